// ZIP method 6 (implode): Shannon-Fano coded LZ77 with a 4 KB or 8 KB dictionary, decoded into the extraction window.
#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/QuvaZIP.h"

namespace QuvaZIP {

namespace {

constexpr int32_t LiteralTreeSize = 256;
constexpr int32_t LengthTreeSize = 64;
constexpr int32_t DistanceTreeSize = 64;

constexpr uint16_t FlagLargeDictionary = 2; // 8 KB dictionary, 7 low distance bits
constexpr uint16_t FlagLiteralTree = 4;     // literals are coded; matches start at length 3

// Base tables: symbol k of a tree stands for Start + Step * k.
constexpr std::array<uint16_t, 64> MakeBases(uint16_t Start, uint16_t Step) {
  std::array<uint16_t, 64> bases{};
  for (int32_t k = 0; k < 64; ++k) bases[static_cast<size_t>(k)] = static_cast<uint16_t>(Start + Step * k);
  return bases;
}

constexpr std::array<uint16_t, 64> LengthBases3 = MakeBases(3, 1);
constexpr std::array<uint16_t, 64> LengthBases2 = MakeBases(2, 1);
constexpr std::array<uint16_t, 64> DistanceBases8K = MakeBases(1, 128);
constexpr std::array<uint16_t, 64> DistanceBases4K = MakeBases(1, 64);

// Only the last length code takes 8 extra bits; distances take their low bits raw.
constexpr std::array<uint8_t, 64> LengthExtras = [] {
  std::array<uint8_t, 64> extras{};
  extras[63] = 8;
  return extras;
}();
constexpr std::array<uint8_t, 64> NoExtras{};

struct TExplodeTrees {
  const TQuvaZIPHuffmanEntry* Literal = nullptr;
  const TQuvaZIPHuffmanEntry* Length = nullptr;
  const TQuvaZIPHuffmanEntry* Distance = nullptr;
  int32_t LiteralBits = 0;
  int32_t LengthBits = 0;
  int32_t DistanceBits = 0;
};

bool FlushWindow(TQuvaZIPExtractState& S, uint32_t Count) {
  return Count == 0 || UnzipFlush(S, static_cast<int32_t>(Count));
}

// Reads one coded tree: a count byte, then (codes - 1, bit length - 1) nibble
// pairs in symbol order. The lengths must number exactly Count.
int32_t ExplodeGetTree(TQuvaZIPExtractState& S, uint8_t* Lengths, int32_t Count) {
  int32_t pairs = static_cast<int32_t>(UnzipGetBits(S, 8)) + 1;
  int32_t filled = 0;
  while (pairs-- > 0) {
    const uint32_t pair = UnzipGetBits(S, 8);
    const int32_t bits = (pair & 0x0F) + 1;
    const int32_t codes = (pair >> 4) + 1;
    if (filled + codes > Count) return 4;
    for (int32_t i = 0; i < codes; ++i) Lengths[filled++] = static_cast<uint8_t>(bits);
  }
  return filled == Count ? 0 : 4;
}

// Reads a tree and builds its decoding tables; only a complete code is usable.
int32_t ReadTree(TQuvaZIPExtractState& S, int32_t Count, int32_t SimpleCount, const uint16_t* Bases,
                 const uint8_t* Extras, TQuvaZIPHuffmanTable& Table, int32_t& Bits) {
  uint8_t lengths[LiteralTreeSize] = {};
  const int32_t read = ExplodeGetTree(S, lengths, Count);
  if (S.InputExhausted) return ZIPErrorRead;
  if (read != 0) return ZIPErrorData;
  if (BuildHuffmanTable(lengths, Count, SimpleCount, Bases, Extras, Table, Bits) != HuffmanComplete ||
      !Table.Root())
    return ZIPErrorData;
  return ZIPOk;
}

// The four decoding loops differ only in the literal coding and the number of
// raw low distance bits; one template stands for ExplodeLit8, ExplodeLit4,
// ExplodeNoLit8 and ExplodeNoLit4.
template <bool HasLiteralTree, int32_t LowDistanceBits>
int32_t ExplodeLoop(TQuvaZIPExtractState& S, const TExplodeTrees& T) {
  constexpr uint32_t WindowMask = WindowSize - 1;
  int64_t remaining = S.SizesKnown ? S.UncompressedSize : INT64_MAX;
  uint32_t pos = 0;
  bool flushed = false; // until the first flush, bytes before the output's start read as zeros

  while (remaining > 0 && !S.InputExhausted) {
    if (UnzipGetBits(S, 1)) {
      uint8_t value = 0;
      if constexpr (HasLiteralTree) {
        const TQuvaZIPHuffmanEntry* e = HuffmanDecode(S, T.Literal, T.LiteralBits, true);
        if (e->Op != HuffmanOpLiteral) return ZIPErrorData;
        value = static_cast<uint8_t>(e->Value);
      } else {
        value = static_cast<uint8_t>(UnzipGetBits(S, 8));
      }
      S.Window[pos++] = value;
      --remaining;
      if (pos == WindowSize) {
        if (!FlushWindow(S, pos)) return ZIPErrorWrite;
        if (S.OutputFull) return ZIPOk;
        pos = 0;
        flushed = true;
      }
      continue;
    }

    uint32_t distance = UnzipGetBits(S, LowDistanceBits);
    const TQuvaZIPHuffmanEntry* d = HuffmanDecode(S, T.Distance, T.DistanceBits, true);
    if (d->Op != 0) return ZIPErrorData;
    distance += d->Value;
    const TQuvaZIPHuffmanEntry* l = HuffmanDecode(S, T.Length, T.LengthBits, true);
    if (l->Op != 0 && l->Op != 8) return ZIPErrorData;
    int64_t length = l->Value;
    if (l->Op != 0) length += UnzipGetBits(S, l->Op);

    // Nothing past the stated size is produced.
    length = std::min(length, remaining);
    remaining -= length;
    uint32_t source = (pos - distance) & WindowMask;
    while (length > 0) {
      const uint32_t piece =
          static_cast<uint32_t>(std::min<int64_t>(WindowSize - std::max(source, pos), length));
      if (!flushed && source >= pos) {
        std::memset(S.Window + pos, 0, piece); // reaches back before the first output byte
      } else if (pos > source && pos - source < piece) {
        for (uint32_t i = 0; i < piece; ++i) S.Window[pos + i] = S.Window[source + i];
      } else {
        std::memmove(S.Window + pos, S.Window + source, piece);
      }
      pos += piece;
      source = (source + piece) & WindowMask;
      length -= piece;
      if (pos == WindowSize) {
        if (!FlushWindow(S, pos)) return ZIPErrorWrite;
        if (S.OutputFull) return ZIPOk;
        pos = 0;
        flushed = true;
      }
    }
  }
  if (!FlushWindow(S, pos)) return ZIPErrorWrite;
  if (S.OutputFull) return ZIPOk;
  return S.InputExhausted ? ZIPErrorRead : ZIPOk;
}

} // namespace

int32_t Explode(TQuvaZIPExtractState& S) {
  UnzipResetInput(S);
  const bool literals = (S.Flags & FlagLiteralTree) != 0;
  const bool large = (S.Flags & FlagLargeDictionary) != 0;

  TQuvaZIPHuffmanTable literalTable, lengthTable, distanceTable;
  TExplodeTrees trees;
  trees.LiteralBits = 9;
  trees.LengthBits = 7;
  trees.DistanceBits = S.CompressedSize > 200000 ? 8 : 7; // speed only

  int32_t result = ZIPOk;
  if (literals) {
    result = ReadTree(S, LiteralTreeSize, LiteralTreeSize, nullptr, nullptr, literalTable, trees.LiteralBits);
    if (result != ZIPOk) return result;
  }
  result = ReadTree(S, LengthTreeSize, 0, literals ? LengthBases3.data() : LengthBases2.data(), LengthExtras.data(),
                    lengthTable, trees.LengthBits);
  if (result != ZIPOk) return result;
  result = ReadTree(S, DistanceTreeSize, 0, large ? DistanceBases8K.data() : DistanceBases4K.data(),
                    NoExtras.data(), distanceTable, trees.DistanceBits);
  if (result != ZIPOk) return result;
  trees.Literal = literalTable.Root();
  trees.Length = lengthTable.Root();
  trees.Distance = distanceTable.Root();

  if (literals) return large ? ExplodeLoop<true, 7>(S, trees) : ExplodeLoop<true, 6>(S, trees);
  return large ? ExplodeLoop<false, 7>(S, trees) : ExplodeLoop<false, 6>(S, trees);
}

} // namespace QuvaZIP
