// The DMF sample packing: a Huffman tree of deltas, read a bit at a time.
#include "song/formats/EngineFormatDMF.h"

#include <array>
#include <vector>

std::vector<uint8_t> EngineFormatDMF::UnpackSample(const uint8_t* Packed, size_t Size, uint32_t Count) {
  // The bits are read from the low bit of each byte up; past the data every
  // bit reads 0. Bits counts the bits read so far.
  const uint64_t DataBits = uint64_t(Size) * 8;
  uint64_t Bits = 0;
  const auto ReadBit = [&]() -> uint32_t {
    const uint64_t At = Bits++;
    return At < DataBits ? (Packed[At >> 3] >> (At & 7)) & 1 : 0;
  };
  const auto ReadBits = [&](int32_t Count) {
    uint8_t Result = 0;
    for (int32_t I = 0; I < Count; ++I) Result = uint8_t(Result | (ReadBit() << I));
    return Result;
  };
  struct TNode {
    uint8_t Value = 0;
    int32_t Left = -1, Right = -1;
  };
  constexpr int32_t MaxNodes = 512;
  std::array<TNode, MaxNodes> Nodes{};
  int32_t NodeCount = 0;
  // The tree, depth first; a node's children come after it, so the depth is
  // bounded by the node count.
  const auto ReadTree = [&](auto& Self) -> void {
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

  // Each byte: a sign bit, then a walk from the root that leaves the delta of
  // the last node it reached. A link to no node, or to one the tree never read
  // (a full tree's last links), ends the walk, and so does reaching a node
  // with a missing child, or the bit that spends the data or any later whole
  // byte of zeros (so a walk past the data takes at most eight steps).
  std::vector<uint8_t> Output(Count);
  uint8_t Delta = 0, Sum = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    const bool Sign = ReadBit() != 0;
    int32_t Node = 0;
    for (;;) {
      const int32_t Link = ReadBit() ? Nodes[size_t(Node)].Right : Nodes[size_t(Node)].Left;
      if (Link < 0 || Link >= MaxNodes) break;
      Node = Link;
      const TNode& Reached = Nodes[size_t(Node)];
      Delta = Reached.Value;
      if ((Bits >= DataBits && (Bits & 7) == 0) || Reached.Left == -1 || Reached.Right == -1) break;
    }
    if (Sign) Delta ^= 0xFF;
    Sum = uint8_t(Sum + Delta);
    Output[I] = Sum;
  }
  return Output;
}
