// Raw deflate decoding for ZIP method 8, and the Huffman table builder that explode shares.
#include <algorithm>
#include <cstring>

#include "foundation/QuvaZIP.h"

namespace QuvaZIP {

namespace {

// Decodes a raw deflate stream block by block into a circular window. Inflate loops over the
// blocks and InflateBlock picks the stored, fixed or dynamic decoder; the latter two get tables
// from BuildHuffmanTable and run the same InflateCodes loop, which reads symbols through
// HuffmanDecode. The window and S.WindowPos carry over from block to block, so a match can reach
// into an earlier block. A full window is flushed at once, and what is left goes out after the
// last block. Running out of input shows in S.InputExhausted rather than in what the bit reader
// returns, so it has to be checked before a result is believed.
constexpr int32_t MaxCodeLength = 16;
constexpr int32_t MaxSymbols = 320; // 288 literal/length + 32 distance lengths of one block

// Order in which a dynamic block lists its code-length code lengths.
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length codes 257..287; 286 and 287 never occur in valid data.
constexpr uint16_t LengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// Doubles as the Op of the table entry: a count of extra bits, or the invalid mark that makes the
// decoder refuse the symbol.
constexpr uint8_t LengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, HuffmanOpInvalid, HuffmanOpInvalid};

// Distance codes 0..31; 30 and 31 never occur in valid data.
constexpr uint16_t DistanceBases[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,  33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769, 1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
constexpr uint8_t DistanceExtras[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,                6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, HuffmanOpInvalid, HuffmanOpInvalid};

// Static, because HuffmanDecode returns its address to callers.
constexpr TQuvaZIPHuffmanEntry InvalidEntry{};

// Mirrors the low Length bits: code 110 (6) of length 3 becomes 011 (3).
uint32_t ReverseBits(uint32_t Code, int32_t Length) {
  uint32_t result = 0;
  for (int32_t i = 0; i < Length; ++i) {
    result = (result << 1) | (Code & 1);
    Code >>= 1;
  }
  return result;
}

// Symbols below SimpleCount stand for themselves; the others index Bases and Extras from
// SimpleCount on. Symbol 256 ends a block only if SimpleCount covers it, so explode's 256 literals
// never produce that entry. Bits is what remains to be dropped at this table level, not
// necessarily the whole code length.
TQuvaZIPHuffmanEntry EntryForSymbol(int32_t Symbol, int32_t Bits, int32_t SimpleCount, const uint16_t* Bases,
                                    const uint8_t* Extras) {
  TQuvaZIPHuffmanEntry e;
  e.Bits = static_cast<uint8_t>(Bits);
  if (Symbol < SimpleCount) {
    if (Symbol == 256 && SimpleCount >= 257) {
      e.Op = HuffmanOpEndOfBlock;
    } else {
      e.Op = HuffmanOpLiteral;
      e.Value = static_cast<uint16_t>(Symbol);
    }
  } else {
    e.Op = Extras[Symbol - SimpleCount];
    e.Value = Bases[Symbol - SimpleCount];
  }
  return e;
}

} // namespace

// Each table is its own heap block, so links and root pointers stay valid while later tables are
// added. Entries start out default-constructed, and slots no code reaches keep that state.
TQuvaZIPHuffmanEntry* TQuvaZIPHuffmanTable::Allocate(int32_t Count) {
  Tables.push_back(std::make_unique<TQuvaZIPHuffmanEntry[]>(static_cast<size_t>(Count)));
  return Tables.back().get();
}

void FreeHuffmanTable(TQuvaZIPHuffmanTable& Table) { Table.Free(); }

// Canonical codes, shortest first and by symbol within a length, stored
// bit-reversed because the bit reader hands out the first code bit in bit 0.
// Codes longer than the first-level width go to sub-tables just wide enough for
// the codes that share their first-level prefix.
int32_t BuildHuffmanTable(const uint8_t* Lengths, int32_t Count, int32_t SimpleCount, const uint16_t* Bases,
                          const uint8_t* Extras, TQuvaZIPHuffmanTable& Table, int32_t& Bits) {
  Table.Free();
  if (!Lengths || Count < 0 || Count > MaxSymbols) return HuffmanInvalid;

  int32_t counts[MaxCodeLength + 1] = {};
  for (int32_t s = 0; s < Count; ++s) {
    if (Lengths[s] > MaxCodeLength) return HuffmanInvalid;
    ++counts[Lengths[s]];
    // The base tables may be null as long as no symbol at or above SimpleCount has a code.
    if (Lengths[s] != 0 && s >= SimpleCount && (!Bases || !Extras)) return HuffmanInvalid;
  }
  // No symbol has a code: this counts as complete but allocates nothing, so callers must test for
  // a missing root table themselves.
  if (counts[0] == Count) {
    Bits = 0;
    return HuffmanComplete;
  }

  // Counts the codes still unassigned at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 =
  // 0, a complete code; anything left above zero at the end is a gap.
  int32_t left = 1;
  for (int32_t len = 1; len <= MaxCodeLength; ++len) {
    left = (left << 1) - counts[len];
    if (left < 0) return HuffmanInvalid; // more codes than the code space holds
  }
  int32_t shortest = 1;
  while (counts[shortest] == 0) ++shortest;
  int32_t longest = MaxCodeLength;
  while (counts[longest] == 0) --longest;
  // The requested width is only a wish: with a longest code of 7 bits, a request for 9 becomes 7.
  // The caller gets the real width back in Bits and must pass that one to HuffmanDecode.
  const int32_t root = std::clamp(Bits, shortest, longest);
  Bits = root;

  // Symbols sorted by code length, then by value.
  int32_t offsets[MaxCodeLength + 2] = {};
  // offsets[len] is where the symbols of that length start in sorted; the next loop advances it
  // with each symbol placed.
  for (int32_t len = 1; len <= MaxCodeLength; ++len) offsets[len + 1] = offsets[len] + counts[len];
  uint16_t sorted[MaxSymbols];
  for (int32_t s = 0; s < Count; ++s)
    if (Lengths[s] != 0) sorted[offsets[Lengths[s]]++] = static_cast<uint16_t>(s);
  const int32_t used = Count - counts[0];

  TQuvaZIPHuffmanEntry* rootTable = Table.Allocate(1 << root);
  const uint32_t rootMask = (uint32_t(1) << root) - 1;
  TQuvaZIPHuffmanEntry* sub = nullptr;
  int32_t subBits = 0;
  // No masked prefix can equal this, so the first long code always opens a sub-table.
  uint32_t subPrefix = UINT32_MAX;
  int32_t remaining[MaxCodeLength + 1];
  std::memcpy(remaining, counts, sizeof(remaining));
  uint32_t code = 0;

  for (int32_t i = 0; i < used; ++i) {
    const int32_t symbol = sorted[i];
    const int32_t len = Lengths[symbol];
    const uint32_t reversed = ReverseBits(code, len);
    if (len <= root) {
      const TQuvaZIPHuffmanEntry e = EntryForSymbol(symbol, len, SimpleCount, Bases, Extras);
      // A short code owns every slot whose low len bits match it, whatever follows: with root 3,
      // the 2-bit reversed code 1 fills slots 1 and 5.
      for (uint32_t index = reversed; index <= rootMask; index += uint32_t(1) << len) rootTable[index] = e;
    } else {
      const uint32_t prefix = reversed & rootMask;
      // Canonical order keeps codes with the same prefix next to each other, so remembering one
      // current sub-table is enough.
      if (prefix != subPrefix) {
        // Widen the sub-table until the codes still to come under this prefix fill it.
        int32_t width = len - root;
        // Example: root 7, longest 10, two 9-bit and four 10-bit codes left. Width 2 has room for
        // 4, minus 2 leaves 2; width 3 doubles that to 4 and reaches the longest length, giving 8
        // slots. The code being placed must still be counted in remaining here.
        int32_t room = 1 << width;
        while (width + root < longest) {
          room -= remaining[width + root];
          if (room <= 0) break;
          ++width;
          room <<= 1;
        }
        sub = Table.Allocate(1 << width);
        subBits = width;
        subPrefix = prefix;
        TQuvaZIPHuffmanEntry link;
        // HuffmanDecode recovers the sub-table width as Op - 16.
        link.Op = static_cast<uint8_t>(16 + width);
        link.Bits = static_cast<uint8_t>(root);
        link.Link = sub;
        rootTable[prefix] = link;
      }
      const TQuvaZIPHuffmanEntry e = EntryForSymbol(symbol, len - root, SimpleCount, Bases, Extras);
      for (uint32_t index = reversed >> root; index < (uint32_t(1) << subBits); index += uint32_t(1) << (len - root))
        sub[index] = e;
    }
    --remaining[len];
    ++code;
    // Lengths 1, 2, 2 yield the codes 0, 10, 11: add one, then append zeros when the length grows.
    // The test keeps the last round from reading past the used part of sorted.
    if (i + 1 < used) code <<= Lengths[sorted[i + 1]] - len;
  }
  // A lone 1-bit code leaves a gap too but passes as complete, which lets a block use a single
  // distance code.
  return left > 0 && longest > 1 ? HuffmanIncomplete : HuffmanComplete;
}

// Peeks at Bits bits, follows links into sub-tables and drops only the bits the code really used.
// Root must not be null. An invalid entry is returned without dropping its bits; extra bits are
// left for the caller to read.
const TQuvaZIPHuffmanEntry* HuffmanDecode(TQuvaZIPExtractState& S, const TQuvaZIPHuffmanEntry* Root, int32_t Bits,
                                          bool Inverted) {
  UnzipNeedBits(S, Bits);
  // Explode's codes are stored complemented, so the lookup index is inverted while the buffer
  // itself stays as it is.
  uint32_t bits = Inverted ? ~S.BitBuffer : S.BitBuffer;
  const TQuvaZIPHuffmanEntry* e = &Root[bits & ((uint32_t(1) << Bits) - 1)];
  while (e->Op > HuffmanOpLiteral && e->Op != HuffmanOpInvalid) {
    if (!e->Link) return &InvalidEntry;
    const int32_t width = e->Op - 16;
    UnzipDumpBits(S, e->Bits);
    UnzipNeedBits(S, width);
    bits = Inverted ? ~S.BitBuffer : S.BitBuffer;
    e = &e->Link[bits & ((uint32_t(1) << width) - 1)];
  }
  if (e->Op != HuffmanOpInvalid) UnzipDumpBits(S, e->Bits);
  return e;
}

namespace {

// Hands a full window to the target and starts it again.
int32_t FlushFullWindow(TQuvaZIPExtractState& S) {
  if (!UnzipFlush(S, WindowSize)) return ZIPErrorWrite;
  // Only the position restarts; the old bytes stay in place for later matches to copy.
  S.WindowPos = 0;
  return ZIPOk;
}

// Decodes symbols until the end-of-block code. ZIPOk is also returned when the output limit is
// reached, so the caller has to look at S.OutputFull to tell the two apart.
int32_t InflateCodes(TQuvaZIPExtractState& S, const TQuvaZIPHuffmanEntry* LiteralTable,
                     const TQuvaZIPHuffmanEntry* DistanceTable, int32_t LiteralBits, int32_t DistanceBits) {
  if (!LiteralTable) return ZIPErrorData; // not even an end-of-block code
  while (!S.InputExhausted) {
    const TQuvaZIPHuffmanEntry* e = HuffmanDecode(S, LiteralTable, LiteralBits);
    if (e->Op == HuffmanOpLiteral) {
      S.Window[S.WindowPos++] = static_cast<uint8_t>(e->Value);
      if (S.WindowPos == WindowSize) {
        if (FlushFullWindow(S) != ZIPOk) return ZIPErrorWrite;
        if (S.OutputFull) return ZIPOk;
      }
      continue;
    }
    if (e->Op == HuffmanOpEndOfBlock) return ZIPOk;
    // Ops up to 13 are extra-bit counts. A block without distance codes is valid as long as it
    // holds literals only, so the missing table matters first when a match turns up.
    if (e->Op > 13 || !DistanceTable) return ZIPErrorData;
    // Symbol 269 has base 19 and 2 extra bits; if those read 3, the length is 22. These bits
    // precede the distance code, so they must be read first.
    uint32_t length = e->Value + UnzipGetBits(S, e->Op);

    const TQuvaZIPHuffmanEntry* d = HuffmanDecode(S, DistanceTable, DistanceBits);
    if (d->Op > 13) return ZIPErrorData; // invalid code or distance code 30/31
    const uint32_t distance = d->Value + UnzipGetBits(S, d->Op);

    // The window is circular; before the first flush it still holds zeros there.
    uint32_t source = (S.WindowPos - distance) & (WindowSize - 1);
    while (length > 0) {
      const uint32_t dest = S.WindowPos;
      // Stops where source or destination first meets the window's end. With source 10 bytes
      // before it and length 25, 10 bytes are copied, source wraps to 0 and 15 remain.
      const uint32_t piece = std::min<uint32_t>(WindowSize - std::max(source, dest), length);
      if (dest > source && dest - source < piece) {
        // Overlapping forward: the bytes repeat with the period of the
        // distance. Each run copies whole periods already written, twice as
        // many as the run before, so no run reads what it writes.
        const uint32_t period = dest - source;
        // Period 3 and piece 20 copy runs of 3, 6 and 11 bytes.
        for (uint32_t done = 0; done < piece;) {
          const uint32_t run = std::min(period + done, piece - done);
          std::memcpy(S.Window + dest + done, S.Window + source, run);
          done += run;
        }
      } else {
        // Source may lie just ahead of the destination after wrapping, so the ranges can still
        // overlap; memmove reads the old bytes before they are overwritten.
        std::memmove(S.Window + dest, S.Window + source, piece);
      }
      S.WindowPos = static_cast<uint16_t>(dest + piece);
      source = (source + piece) & (WindowSize - 1);
      length -= piece;
      if (dest + piece == WindowSize) {
        if (FlushFullWindow(S) != ZIPOk) return ZIPErrorWrite;
        if (S.OutputFull) return ZIPOk;
      }
    }
  }
  return ZIPErrorRead;
}

int32_t InflateStored(TQuvaZIPExtractState& S) {
  // Stored data starts on a byte boundary: with 13 bits buffered, 5 are dropped and one whole byte
  // stays.
  UnzipDumpBits(S, S.BitCount & 7);
  const uint32_t length = UnzipGetBits(S, 16);
  const uint32_t complement = UnzipGetBits(S, 16);
  // The second field is the length's complement, so 0x0005 must be followed by 0xFFFA. A length of
  // zero is valid and copies nothing.
  if (length != (~complement & 0xFFFF)) return ZIPErrorData;
  for (uint32_t i = 0; i < length && !S.InputExhausted; ++i) {
    S.Window[S.WindowPos++] = static_cast<uint8_t>(UnzipGetBits(S, 8));
    if (S.WindowPos == WindowSize) {
      if (FlushFullWindow(S) != ZIPOk) return ZIPErrorWrite;
      if (S.OutputFull) return ZIPOk;
    }
  }
  return S.InputExhausted ? ZIPErrorRead : ZIPOk;
}

struct TFixedTables {
  TQuvaZIPHuffmanTable Literal, Distance;
  int32_t LiteralBits = 7, DistanceBits = 5;
  TFixedTables() {
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    // All 288 symbols take part although the last two are invalid: without them the code would
    // have a gap.
    BuildHuffmanTable(lengths, 288, 257, LengthBases, LengthExtras, Literal, LiteralBits);
    // Only 30 of the 32 five-bit codes are assigned, hence the incomplete result.
    std::fill(lengths, lengths + 30, 5);
    BuildHuffmanTable(lengths, 30, 0, DistanceBases, DistanceExtras, Distance, DistanceBits); // incomplete: fine
  }
};

int32_t InflateFixed(TQuvaZIPExtractState& S) {
  // Built once, read-only afterwards (safe to share between threads).
  static const TFixedTables fixed;
  return InflateCodes(S, fixed.Literal.Root(), fixed.Distance.Root(), fixed.LiteralBits, fixed.DistanceBits);
}

int32_t InflateDynamic(TQuvaZIPExtractState& S) {
  const int32_t literalCount = static_cast<int32_t>(UnzipGetBits(S, 5)) + 257;
  const int32_t distanceCount = static_cast<int32_t>(UnzipGetBits(S, 5)) + 1;
  const int32_t codeLengthCount = static_cast<int32_t>(UnzipGetBits(S, 4)) + 4;

  uint8_t lengths[MaxSymbols] = {};
  // Lengths the block leaves out stay zero, meaning the symbol is unused.
  for (int32_t i = 0; i < codeLengthCount; ++i) lengths[CodeLengthOrder[i]] = static_cast<uint8_t>(UnzipGetBits(S, 3));
  TQuvaZIPHuffmanTable codeLengthTable;
  int32_t codeLengthBits = 7;
  // The Empty test is needed because nineteen zero lengths are reported as complete.
  if (BuildHuffmanTable(lengths, 19, 19, nullptr, nullptr, codeLengthTable, codeLengthBits) != HuffmanComplete ||
      codeLengthTable.Empty())
    return ZIPErrorData;

  const int32_t total = literalCount + distanceCount;
  std::fill(lengths, lengths + 19, 0);
  int32_t previous = 0;
  // Literal and distance lengths form one list, so a repeat may run across the border between
  // them. Every pass advances i or returns, so the loop ends even when input runs out.
  for (int32_t i = 0; i < total;) {
    const TQuvaZIPHuffmanEntry* e = HuffmanDecode(S, codeLengthTable.Root(), codeLengthBits);
    if (e->Op != HuffmanOpLiteral) return ZIPErrorData;
    int32_t repeat;
    int32_t value;
    if (e->Value < 16) {
      lengths[i++] = static_cast<uint8_t>(e->Value);
      previous = e->Value;
      continue;
    } else if (e->Value == 16) {
      repeat = 3 + static_cast<int32_t>(UnzipGetBits(S, 2));
      value = previous;
    } else if (e->Value == 17) {
      repeat = 3 + static_cast<int32_t>(UnzipGetBits(S, 3));
      value = previous = 0;
    } else {
      // 11 to 138 zeros.
      repeat = 11 + static_cast<int32_t>(UnzipGetBits(S, 7));
      value = previous = 0;
    }
    // Checked before the fill, which keeps writes within total, at most 288 + 32 = 320 entries.
    if (i + repeat > total) return ZIPErrorData;
    std::fill(lengths + i, lengths + i + repeat, static_cast<uint8_t>(value));
    i += repeat;
  }
  // Must come before the tables are built, or lengths made of padding bits would be taken for
  // data.
  if (S.InputExhausted) return ZIPErrorRead;
  codeLengthTable.Free();

  TQuvaZIPHuffmanTable literalTable, distanceTable;
  int32_t literalBits = 9, distanceBits = 6;
  if (BuildHuffmanTable(lengths, literalCount, 257, LengthBases, LengthExtras, literalTable, literalBits) !=
      HuffmanComplete)
    return ZIPErrorData;
  // Unlike the literal code, the distance code may have gaps; only an oversubscribed or malformed
  // set is refused here.
  if (BuildHuffmanTable(lengths + literalCount, distanceCount, 0, DistanceBases, DistanceExtras, distanceTable,
                        distanceBits) == HuffmanInvalid)
    return ZIPErrorData;
  return InflateCodes(S, literalTable.Root(), distanceTable.Root(), literalBits, distanceBits);
}

// IsLast is set before the body is decoded, so it holds a value even when the block fails.
int32_t InflateBlock(TQuvaZIPExtractState& S, bool& IsLast) {
  IsLast = UnzipGetBits(S, 1) != 0;
  switch (UnzipGetBits(S, 2)) {
    case 0: return InflateStored(S);
    case 1: return InflateFixed(S);
    case 2: return InflateDynamic(S);
    default: return ZIPErrorData;
  }
}

} // namespace

int32_t Inflate(TQuvaZIPExtractState& S) {
  UnzipResetInput(S);
  S.WindowPos = 0;
  bool isLast = false;
  do {
    // The order of the checks decides what is reported: a failed write comes first, then exhausted
    // input, since data errors after that point may stem from padding bits, and only then the
    // block's own result.
    const int32_t result = InflateBlock(S, isLast);
    if (result == ZIPErrorWrite) return result;
    // Zero bits read past the end can look like valid codes (seven of them are
    // the fixed end-of-block code): a block that took any is incomplete.
    if (S.InputExhausted) return ZIPErrorRead;
    if (result != ZIPOk) return result;
    if (S.OutputFull) return ZIPOk;
  } while (!isLast);
  // Sends the partly filled window; right after a full flush the position is 0 and nothing is left
  // to send.
  if (S.WindowPos > 0 && !UnzipFlush(S, S.WindowPos)) return ZIPErrorWrite;
  return ZIPOk;
}

} // namespace QuvaZIP
