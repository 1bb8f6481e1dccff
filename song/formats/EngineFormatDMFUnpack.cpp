// The DMF sample packing: a Huffman tree of deltas, read a bit at a time, or four output bytes at a time where every walk ends within the first eight bits.
#include "song/formats/EngineFormatDMF.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/EngineSanitizer.h"

namespace {

// The sample unpacker's view of a walk's first UnpackLookBits bits from the
// root: how many it reads, whether the walk ends there, the delta it leaves
// (Keep: the delta stays as it was, no step was taken) and the node it stands
// at otherwise.
constexpr int32_t UnpackLookBits = 8;
struct TFirstSteps {
  uint8_t Read = 0;
  bool Ends = true;
  uint8_t Keep = 0xFF, Delta = 0;
  int16_t Node = 0;
};

// A walk's first steps as the four-byte groups use them, in one word: the
// bits read with the sign (low byte), Keep and Delta (the next two).
uint32_t PackedSteps(const TFirstSteps& Steps) {
  return uint32_t(1 + Steps.Read) | uint32_t(Steps.Keep) << 8 | uint32_t(Steps.Delta) << 16;
}

// The 64 bits from bit Bits of Packed on, the first in the low bit (eight
// bytes from Bits / 8 on must be readable).
[[gnu::always_inline]] inline uint64_t LookAhead(const uint8_t* Packed, uint64_t Bits) {
  uint64_t Ahead;
  std::memcpy(&Ahead, Packed + (Bits >> 3), 8);
  if constexpr (std::endian::native == std::endian::big) Ahead = __builtin_bswap64(Ahead);
  return Ahead >> (Bits & 7);
}

// Groups groups of four output bytes into Out, each from one look at the 57
// bits from bit Bits of Packed on (all walks end within the first steps
// Table gives as PackedSteps, so a group reads at most 36 of them); Bits,
// Delta and Sum move on. No branch here depends on the bytes.
[[gnu::noinline]] OMBRI_NO_COVERAGE void UnpackGroups(const uint32_t* Table, const uint8_t* Packed, uint64_t& Bits,
                                        uint8_t& Delta, uint8_t& Sum, uint8_t* Out, uint32_t Groups) {
  uint64_t At = Bits;
  uint8_t D = Delta, S = Sum;
  // A copy of its own: look-ups in an array of known size and alignment take
  // fewer of the sanitizers' checks than through a pointer.
  uint32_t Words[size_t(1) << UnpackLookBits];
  std::memcpy(Words, Table, sizeof Words);
  const auto Step = [&Words](uint64_t& Ahead, uint64_t& At, uint8_t& D, uint8_t& S) {
    const uint32_t Steps = Words[(Ahead >> 1) & ((1u << UnpackLookBits) - 1)];
    D = uint8_t(((D & uint8_t(Steps >> 8)) | uint8_t(Steps >> 16)) ^ uint8_t(0 - (Ahead & 1)));
    S = uint8_t(S + D);
    const uint32_t Read = Steps & 0xFF;
    At += Read;
    Ahead >>= Read & 63;
    return S;
  };
  for (; Groups > 0; --Groups) {
    uint64_t Ahead = LookAhead(Packed, At);
    uint8_t Four[4];
    Four[0] = Step(Ahead, At, D, S);
    Four[1] = Step(Ahead, At, D, S);
    Four[2] = Step(Ahead, At, D, S);
    Four[3] = Step(Ahead, At, D, S);
    std::memcpy(Out, Four, 4);
    Out += 4;
  }
  Bits = At;
  Delta = D;
  Sum = S;
}

} // namespace

std::vector<uint8_t> EngineFormatDMF::UnpackSample(const uint8_t* Packed, size_t Size, uint32_t Count) {
  // The bits are read from the low bit of each byte up; past the data every
  // bit reads 0. Bits counts the bits read so far.
  const uint64_t DataBits = uint64_t(Size) * 8;
  uint64_t Bits = 0;
  const auto ReadBit = [&]() -> uint32_t {
    const uint64_t At = Bits++;
    return At < DataBits ? (Packed[At >> 3] >> (At & 7)) & 1 : 0;
  };
  struct TNode {
    uint8_t Value = 0;
    int32_t Left = -1, Right = -1;
  };
  constexpr int32_t MaxNodes = 512;
  std::array<TNode, MaxNodes> Nodes{};
  int32_t NodeCount = 0;
  auto ReadBits = [&](int32_t Count) {
    uint8_t Result = 0;
    for (int32_t I = 0; I < Count; ++I) Result = uint8_t(Result | (ReadBit() << I));
    return Result;
  };
  // The tree, depth first; a node's children come after it, so the depth is
  // bounded by the node count.
  auto ReadTree = [&](auto& Self) -> void {
    if (NodeCount >= MaxNodes) return;
    TNode& Node = Nodes[size_t(NodeCount)];
    Node.Value = ReadBits(7);
    const bool HasLeft = ReadBits(1) != 0;
    const bool HasRight = ReadBits(1) != 0;
    const int32_t Index = NodeCount++;
    if (HasLeft) {
      Nodes[size_t(Index)].Left = NodeCount;
      Self(Self);
    }
    if (HasRight) {
      Nodes[size_t(Index)].Right = NodeCount;
      Self(Self);
    }
  };
  ReadTree(ReadTree);
  // The walk's steps: a link to no node, or to one the tree never read (a
  // full tree's last links), ends the walk (-1 here), and so does reaching a
  // node with a missing child, or the bit that spends the data or any later
  // whole byte of zeros.
  int16_t Next[2 * MaxNodes];
  bool Stop[MaxNodes];
  uint8_t Value[MaxNodes];
  for (size_t N = 0; N < size_t(MaxNodes); ++N) {
    const TNode& Node = Nodes[N];
    Next[2 * N] = int16_t(Node.Left >= 0 && Node.Left < MaxNodes ? Node.Left : -1);
    Next[2 * N + 1] = int16_t(Node.Right >= 0 && Node.Right < MaxNodes ? Node.Right : -1);
    Stop[N] = Node.Left == -1 || Node.Right == -1;
    Value[N] = Node.Value;
  }
  uint8_t Delta = 0, Sum = 0;
  // The rest of a walk that stands at Node, each bit at a time.
  const auto WalkOn = [&](int32_t Node) {
    for (;;) {
      const int32_t Link = Next[2 * Node + int32_t(ReadBit())];
      if (Link < 0) return;
      Node = Link;
      Delta = Value[Node];
      if ((Bits >= DataBits && (Bits & 7) == 0) || Stop[Node]) return;
    }
  };

  // What the first LookBits bits of a walk from the root do.
  constexpr int32_t LookBits = UnpackLookBits;
  std::array<TFirstSteps, size_t(1) << LookBits> FirstSteps{};
  // Depth first over the tree's paths of up to LookBits steps: a path of Read
  // bits gives every pattern that starts with it.
  const auto Fill = [&](uint32_t Path, const TFirstSteps& Steps) {
    for (uint32_t Pattern = Path; Pattern < FirstSteps.size(); Pattern += uint32_t(1) << Steps.Read)
      FirstSteps[Pattern] = Steps;
  };
  const auto Map = [&](auto& Self, int32_t Node, int32_t Depth, uint32_t Path) -> void {
    for (uint32_t Bit = 0; Bit < 2; ++Bit) {
      const uint32_t Taken = Path | (Bit << Depth);
      const int32_t Link = Next[2 * Node + int32_t(Bit)];
      TFirstSteps Steps;
      Steps.Read = uint8_t(Depth + 1);
      if (Link < 0) {
        if (Depth > 0) Steps.Keep = 0, Steps.Delta = Value[Node];
        Fill(Taken, Steps);
        continue;
      }
      Steps.Keep = 0;
      Steps.Delta = Value[Link];
      if (!Stop[Link] && Depth + 1 < LookBits) {
        Self(Self, Link, Depth + 1, Taken);
        continue;
      }
      Steps.Ends = Stop[Link];
      Steps.Node = int16_t(Link);
      Fill(Taken, Steps);
    }
  };
  Map(Map, 0, 0, 0);

  std::vector<uint8_t> Output(Count);
  uint8_t* Out = Output.data();
  uint32_t I = 0;
  // While eight whole bytes are left from the one being read, a sign and the
  // first steps come from one look at the next bits, and no walk can spend
  // the data before them.
  const TFirstSteps* const Table = FirstSteps.data();
  const uint64_t FastEnd = Size >= 8 ? 8 * uint64_t(Size - 7) : 0; // reading from bit FastEnd on, fewer are left
  bool WalksEndEarly = true;
  for (const TFirstSteps& Steps : FirstSteps) WalksEndEarly = WalksEndEarly && Steps.Ends;
  // Where every walk ends within the first steps, four bytes at a time: they
  // read at most 36 bits of the 57 one look gives. As many groups as surely
  // start before Count and FastEnd run without checking either.
  if (WalksEndEarly) {
    std::array<uint32_t, size_t(1) << LookBits> GroupSteps;
    for (size_t Pattern = 0; Pattern < GroupSteps.size(); ++Pattern) GroupSteps[Pattern] = PackedSteps(FirstSteps[Pattern]);
    while (Bits < FastEnd) {
      const uint32_t Groups = uint32_t(std::min<uint64_t>((Count - I) / 4, (FastEnd - Bits + 35) / 36));
      if (Groups == 0) break;
      UnpackGroups(GroupSteps.data(), Packed, Bits, Delta, Sum, Out + I, Groups);
      I += 4 * Groups;
    }
  }
  while (I < Count && Bits < FastEnd) {
    const uint64_t Ahead = LookAhead(Packed, Bits);
    const TFirstSteps& Steps = Table[(Ahead >> 1) & ((1u << LookBits) - 1)];
    Bits += 1 + Steps.Read;
    Delta = uint8_t((Delta & Steps.Keep) | Steps.Delta);
    if (!Steps.Ends) WalkOn(Steps.Node);
    Delta ^= uint8_t(0 - (Ahead & 1));
    Sum = uint8_t(Sum + Delta);
    Out[I++] = Sum;
  }
  // Once the data is spent every bit reads 0, and what a byte does depends
  // only on Delta and on the bits left of the byte being read: where a pair
  // of them comes again, the deltas added since repeat from there on.
  std::array<uint32_t, 8> SpentAt{};   // a byte index + 1 per bits left, 0: none yet
  std::array<uint8_t, 8> SpentDelta{};
  size_t BitsLeft = 0;
  for (; I < Count; ++I) {
    BitsLeft = size_t(-Bits & 7);
    // The last byte read is the data's last, and its bits left are zeros.
    if ((Bits + 7) >> 3 >= Size && (BitsLeft == 0 || Bits >= DataBits || (Packed[Bits >> 3] >> (Bits & 7)) == 0)) {
      if (SpentAt[BitsLeft] != 0 && SpentDelta[BitsLeft] == Delta) break;
      SpentAt[BitsLeft] = I + 1;
      SpentDelta[BitsLeft] = Delta;
    }
    const bool Sign = ReadBit() != 0;
    WalkOn(0);
    if (Sign) Delta ^= 0xFF;
    Sum = uint8_t(Sum + Delta);
    Out[I] = Sum;
  }
  if (I < Count) {
    // Byte I starts as byte First did: each byte from here adds what the byte
    // Period before it added.
    const uint32_t First = SpentAt[BitsLeft] - 1, Period = I - First;
    for (; I < Count; ++I) {
      const uint32_t Earlier = I - Period;
      Sum = uint8_t(Sum + Out[Earlier] - (Earlier > 0 ? Out[Earlier - 1] : 0));
      Out[I] = Sum;
    }
  }
  return Output;
}
