// Tests of the raw deflate decoder and the Huffman table builder, with zlib as the reference encoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/QuvaZIP.h"

namespace QuvaZIPInflateTest {

using namespace QuvaZIP;

namespace {

// A memory stream that remembers the size of every write.
class TCountingStream : public TQuvaStream {
public:
  // Records the size first, then passes the data on, so the stream still holds everything written
  // and GetAsString works on it as on a plain stream.
  int32_t Write(const void* Buffer, int32_t Count) override {
    Writes.push_back(Count);
    return TQuvaStream::Write(Buffer, Count);
  }
  std::vector<int32_t> Writes;
};

// Holds copies of what a run leaves behind, because the state and the streams made inside
// RunInflate are gone once it returns.
struct TInflateRun {
  int32_t Result = 0;
  std::string Output;
  bool OutputFull = false;
  int64_t BytesRead = 0;
};

// Decodes Raw in one Inflate call and copies the outcome out of the state. With a null Target the
// output goes to a local stream; a test passes its own stream when it also wants to look at the
// writes. Result and OutputFull must be read together, since a run stopped by OutputLimit also
// ends with ZIPOk.
TInflateRun RunInflate(const std::string& Raw, TQuvaStream* Target = nullptr, int64_t OutputLimit = MaxExtractSize) {
  TQuvaStream source, ownTarget;
  source.SetAsString(Raw);
  // Puts the source at its first byte, so that decoding does not depend on where SetAsString
  // leaves the position.
  source.Seek(0);
  TQuvaStream& target = Target ? *Target : ownTarget;
  auto state = std::make_unique<TQuvaZIPExtractState>();
  state->Source = &source;
  state->Target = &target;
  state->CompressedSize = static_cast<int64_t>(Raw.size());
  state->SizesKnown = true;
  state->OutputLimit = OutputLimit;
  CRC32Init(state->CRC);
  TInflateRun run;
  run.Result = Inflate(*state);
  run.Output = target.GetAsString();
  run.OutputFull = state->OutputFull;
  run.BytesRead = state->BytesRead;
  return run;
}

// Encodes in a single deflate call. The window bits of -15 select raw deflate with a 32 KiB window
// and no zlib header or checksum, which is the form a ZIP entry holds. EXPECT is used because the
// ASSERT macros need a function that returns void.
std::string RawDeflate(const std::string& Data, int Level, int Strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Strategy), Z_OK);
  // One Z_FINISH call can only reach Z_STREAM_END if the whole result fits, hence a buffer of the
  // upper bound; total_out cuts it down afterwards. The bound depends on level and strategy, so it
  // is asked for after deflateInit2.
  std::string out(deflateBound(&z, Data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes a deflate bit stream: values first bit first, Huffman codes from their top bit.
class TBitWriter {
public:
  // For plain numbers such as header fields and extra bits. Put(2, 2) emits 0 and then 1.
  void Put(uint32_t Value, int Bits) {
    for (int i = 0; i < Bits; ++i) PutBit((Value >> i) & 1);
  }
  // The reverse order of Put: code 110 of length 3 is emitted as 1, 1, 0. A length of 0 emits
  // nothing, so a symbol without a code leaves no trace in the stream.
  void PutCode(uint32_t Code, int Length) {
    for (int i = Length - 1; i >= 0; --i) PutBit((Code >> i) & 1);
  }
  // Pads an unfinished byte with zero bits at the top and leaves the writer unchanged. Three 1
  // bits, for instance, give the single byte 0x07.
  std::string Finish() {
    std::string out = Bytes;
    if (Count) out.push_back(static_cast<char>(Acc));
    return out;
  }

private:
  // Fills each byte from its lowest bit up. Between calls Count stays in 0..7 and Acc has no bits
  // set at or above Count, which is why a plain OR is enough.
  void PutBit(uint32_t Bit) {
    Acc |= Bit << Count;
    if (++Count == 8) {
      Bytes.push_back(static_cast<char>(Acc));
      Acc = 0;
      Count = 0;
    }
  }
  std::string Bytes;
  uint32_t Acc = 0;
  int Count = 0;
};

// Canonical codes for a set of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& Lengths) {
  // Index 0 counts the unused symbols and 16 is the longest length that fits, so a length outside
  // 0..16 would run past the arrays.
  int counts[17] = {};
  for (int l : Lengths) ++counts[l];
  // Unused symbols take up no code space; left in, their count would shift the first code of every
  // length.
  counts[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    // The first code of a length follows the last one of the length before, with a zero bit
    // appended. For lengths {1, 2, 3, 3} the first codes are 0, then (0+1)<<1 = 10 binary, then
    // (2+1)<<1 = 110 binary, so the symbols get 0, 10, 110 and 111.
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(Lengths.size());
  for (size_t s = 0; s < Lengths.size(); ++s)
    if (Lengths[s]) codes[s] = next[Lengths[s]]++;
  return codes;
}

// The order in which the deflate format sends the lengths of the code-length code. Both users walk
// it and look up the length by symbol, so the header comes out right whatever order the lengths
// were set in.
constexpr int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header whose code-length code gives the 16 plain lengths 4
// bits each; returns the bit writer positioned at the block's first symbol.
struct TDynamicBlock {
  TBitWriter W;
  std::vector<int> LitLengths, DistLengths;
  std::vector<uint32_t> LitCodes, DistCodes;

  // Lit needs at least 257 lengths, because the end-of-block symbol 256 must be there, and Dist at
  // least one; the header stores the sizes less these minimums, so 258 literal lengths are sent as
  // 1. The parameter Lit hides the method of that name inside the constructor.
  TDynamicBlock(std::vector<int> Lit, std::vector<int> Dist) : LitLengths(Lit), DistLengths(Dist) {
    W.Put(1, 1); // last block
    W.Put(2, 2); // dynamic
    W.Put(static_cast<uint32_t>(Lit.size() - 257), 5);
    W.Put(static_cast<uint32_t>(Dist.size() - 1), 5);
    W.Put(19 - 4, 4);
    // Sixteen symbols of 4 bits fill the code space exactly, so the canonical code of length l is
    // l itself and the lengths below can be written without a lookup. The repeat symbols 16 to 18
    // get length 0 and cannot be used in this header.
    for (int sym : CodeLengthOrder) W.Put(sym < 16 ? 4 : 0, 3);
    for (int l : Lit) W.PutCode(static_cast<uint32_t>(l), 4);
    for (int l : Dist) W.PutCode(static_cast<uint32_t>(l), 4);
    LitCodes = CanonicalCodes(Lit);
    DistCodes = CanonicalCodes(Dist);
  }
  // Writes the code alone. Symbols that carry extra bits need a W.Put after it; the tests here use
  // literals, 256 and 257, which have none.
  void Lit(int Symbol) { W.PutCode(LitCodes[Symbol], LitLengths[Symbol]); }
  void Dist(int Symbol) { W.PutCode(DistCodes[Symbol], DistLengths[Symbol]); }
};

// Equal arguments give equal data, so a failure can be repeated. Kind 2 takes no random numbers
// and ignores Seed.
std::string MakeData(int Kind, size_t Size, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(Size, '\0');
  switch (Kind) {
    case 0: // incompressible
      for (auto& c : s) c = static_cast<char>(rng());
      break;
    case 1: { // text from a small vocabulary
      static const char* words[] = {"pattern ", "sample ", "order ", "row ", "note ", "C-4 ", "volume ", "\n"};
      // The string starts out with Size zeros; unless it is emptied the loop below would add no
      // words. The resize then cuts the last word to fit.
      s.clear();
      while (s.size() < Size) s += words[rng() % 8];
      s.resize(Size);
      break;
    }
    case 2: // long runs with rare changes
      // The byte value changes every 3001 positions: 0, 7, 14 and so on, wrapping at 256.
      for (size_t i = 0; i < Size; ++i) s[i] = static_cast<char>((i / 3001) * 7);
      break;
    default: // 16-bit sine wave with a little noise
      // Writes the low byte of each sample first. With an odd Size the last byte keeps its zero,
      // since a sample needs two.
      for (size_t i = 0; i + 1 < Size; i += 2) {
        const int v = static_cast<int>(12000 * std::sin(i * 0.013)) + static_cast<int>(rng() % 16);
        s[i] = static_cast<char>(v & 0xFF);
        s[i + 1] = static_cast<char>((v >> 8) & 0xFF);
      }
  }
  return s;
}

} // namespace

// The levels and strategies steer zlib to different block kinds: level 0 gives stored blocks,
// Z_FIXED the fixed codes, Z_HUFFMAN_ONLY literals without matches and Z_RLE matches at distance
// 1. The larger inputs exceed the 32 KiB window, and the first is empty.
TEST(QuvaZIPInflate, AgreesWithZlibOverLevelsStrategiesAndData) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const std::vector<std::string> inputs = {
      std::string(), std::string("x"), MakeData(0, 70000, 1), MakeData(1, 100000, 2),
      MakeData(2, 140000, 3), MakeData(3, 50000, 4), std::string(70000, '\0')};
  for (int level = 0; level <= 9; ++level)
    for (int strategy : strategies)
      for (size_t k = 0; k < inputs.size(); ++k) {
        const std::string raw = RawDeflate(inputs[k], level, strategy);
        const TInflateRun run = RunInflate(raw);
        ASSERT_EQ(run.Result, ZIPOk) << "level " << level << " strategy " << strategy << " input " << k;
        ASSERT_EQ(run.Output, inputs[k]) << "level " << level << " strategy " << strategy << " input " << k;
        // The decoder must account for exactly the stream's bytes, neither leaving some uncounted
        // nor counting bytes it merely looked ahead for.
        EXPECT_EQ(run.BytesRead, static_cast<int64_t>(raw.size()));
      }
}

// Sets up the state by hand because TInflateRun does not carry the CRC. Nothing here updates the
// register between CRC32Init and CRC32Final, so a match shows that Inflate ran its output through
// it.
TEST(QuvaZIPInflate, RunningCRCMatchesZlib) {
  const std::string data = MakeData(1, 80000, 9);
  TQuvaStream source, target;
  const std::string raw = RawDeflate(data, 6, Z_DEFAULT_STRATEGY);
  source.SetAsString(raw);
  source.Seek(0);
  auto state = std::make_unique<TQuvaZIPExtractState>();
  state->Source = &source;
  state->Target = &target;
  state->CompressedSize = static_cast<int64_t>(raw.size());
  CRC32Init(state->CRC);
  ASSERT_EQ(Inflate(*state), ZIPOk);
  CRC32Final(state->CRC);
  EXPECT_EQ(state->CRC, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

TEST(QuvaZIPInflate, HandMadeStreams) {
  struct TCase {
    const char* What;
    std::string Raw;
    int32_t Result;
  };
  TBitWriter type3;
  type3.Put(1, 1);
  type3.Put(3, 2);
  // The strings are given with explicit lengths because they contain zero bytes. The first byte
  // 0x01 means last block, stored; then come the length and its complement, low byte first. Length
  // 5 goes with 0xFFFA, whereas 3 would need 0xFFFC. The literal before "ab" is split, as the hex
  // escape would otherwise swallow both letters.
  const std::vector<TCase> cases = {
      {"stored block of length 0", std::string("\x01\x00\x00\xFF\xFF", 5), ZIPOk},
      {"stored complement wrong", std::string("\x01\x03\x00\xFF\xFF", 5), ZIPErrorData},
      {"block type 3", type3.Finish(), ZIPErrorData},
      {"stored block cut short", std::string("\x01\x05\x00\xFA\xFF" "ab", 7), ZIPErrorRead},
      {"nothing at all", std::string(), ZIPErrorRead},
  };
  for (const TCase& c : cases) {
    const TInflateRun run = RunInflate(c.Raw);
    EXPECT_EQ(run.Result, c.Result) << c.What;
    if (c.Result == ZIPOk) {
      EXPECT_TRUE(run.Output.empty()) << c.What;
    }
  }
}

TEST(QuvaZIPInflate, FixedBlockLongestMatchAtDistanceOne) {
  TBitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  // In the fixed code the literals 0 to 143 have 8-bit codes from 0x30 on, so 'A' (65) becomes
  // 0x71. Symbols 280 to 287 start at 0xC0, which puts 285 at 0xC5. One literal and a match of 258
  // make the 259 bytes expected.
  w.PutCode(0x30 + 'A', 8);   // literal
  w.PutCode(0xC0 + 5, 8);     // symbol 285: length 258
  w.PutCode(0, 5);            // distance code 0: distance 1
  w.PutCode(0, 7);            // end of block
  const TInflateRun run = RunInflate(w.Finish());
  ASSERT_EQ(run.Result, ZIPOk);
  EXPECT_EQ(run.Output, std::string(259, 'A'));
}

TEST(QuvaZIPInflate, OverlappingMatchesOfEveryShortPeriodAcrossTheWindow) {
  // Runs of a random unit of 1..300 bytes, each repeated to a length that is
  // no multiple of its period, so zlib copies them by matches that overlap
  // what they write; over 64 KiB they cross the window's end several times.
  std::mt19937 rng(11);
  std::string data;
  // The period runs from 1 to 300 and starts over, since 300 % 300 + 1 is 1.
  for (int period = 1; data.size() < 150000; period = period % 300 + 1) {
    std::string unit(static_cast<size_t>(period), '\0');
    for (auto& c : unit) c = static_cast<char>(rng());
    // At least three whole periods and one byte more, so that each unit recurs often enough to be
    // matched; for period 300 the length lies between 901 and 1600.
    const size_t length = static_cast<size_t>(period) * 3 + 1 + rng() % 700;
    for (size_t i = 0; i < length; ++i) data.push_back(unit[i % unit.size()]);
  }
  for (int level : {1, 9}) {
    const TInflateRun run = RunInflate(RawDeflate(data, level, Z_DEFAULT_STRATEGY));
    ASSERT_EQ(run.Result, ZIPOk) << level;
    EXPECT_TRUE(run.Output == data) << level;
  }
}

// The fixed distance code has 32 codes of five bits, but the format gives a meaning only to 0 to
// 29. The literal comes first so that some output already exists when the match is read.
TEST(QuvaZIPInflate, FixedBlockInvalidDistanceCodes) {
  for (uint32_t distanceCode : {30u, 31u}) {
    TBitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    w.PutCode(0x30 + 'A', 8);
    w.PutCode(1, 7); // symbol 257: length 3
    w.PutCode(distanceCode, 5);
    w.PutCode(0, 7);
    EXPECT_EQ(RunInflate(w.Finish()).Result, ZIPErrorData) << distanceCode;
  }
}

// Lengths 1, 2 and 2 fill the literal code: 'a' is 0, 256 is 10 and 257 is 11. The lone distance
// code uses only half of its code space, which must be accepted. One literal and a match of three
// bytes give "aaaa".
TEST(QuvaZIPInflate, DynamicBlockWithOneOneBitDistanceCode) {
  std::vector<int> lit(258, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  TDynamicBlock b(lit, {1});
  b.Lit('a');
  b.Lit(257); // length 3
  b.Dist(0);  // distance 1
  b.Lit(256);
  const TInflateRun run = RunInflate(b.W.Finish());
  ASSERT_EQ(run.Result, ZIPOk);
  EXPECT_EQ(run.Output, "aaaa");
}

TEST(QuvaZIPInflate, DynamicBlockRejectsIncompleteLiteralCodeAndRepeatPastEnd) {
  std::vector<int> lit(257, 0);
  lit['a'] = 1;
  lit[256] = 2; // half the space of the second bit stays empty
  TDynamicBlock incomplete(lit, {1});
  incomplete.Lit('a');
  incomplete.Lit(256);
  EXPECT_EQ(RunInflate(incomplete.W.Finish()).Result, ZIPErrorData);

  // Code-length code with symbols 0..14 and 16 at 4 bits each; a repeat of 6
  // after 256 of the 258 lengths runs past the end.
  TBitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(0, 5); // 257 literal/length lengths
  w.Put(0, 5); // 1 distance length
  w.Put(19 - 4, 4);
  // As in TDynamicBlock the sixteen codes fill the space, but symbol 16 takes the place of 15 and
  // so gets the code 1111.
  std::vector<int> cl(19, 0);
  for (int s = 0; s <= 14; ++s) cl[s] = 4;
  cl[16] = 4;
  for (int sym : CodeLengthOrder) w.Put(static_cast<uint32_t>(cl[sym]), 3);
  const std::vector<uint32_t> codes = CanonicalCodes(cl);
  for (int i = 0; i < 256; ++i) w.PutCode(codes[1], 4);
  w.PutCode(codes[16], 4);
  // Symbol 16 has two extra bits that stand for 3 to 6 copies, so 3 means six: 256 + 6 = 262
  // lengths against the 257 + 1 announced.
  w.Put(3, 2); // repeat 6
  // Spare bits behind the fault, so that a decoder reading ahead reports the bad data and not a
  // lack of input.
  w.Put(0, 16);
  EXPECT_EQ(RunInflate(w.Finish()).Result, ZIPErrorData);
}

// The only distance length is 0, so no distance code exists. The header alone is acceptable; the
// failure has to come when symbol 257 asks for a distance.
TEST(QuvaZIPInflate, LengthCodeWithoutDistanceTableIsInvalid) {
  std::vector<int> lit(258, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  TDynamicBlock b(lit, {0});
  b.Lit('a');
  b.Lit(257);
  b.W.Put(0, 16);
  EXPECT_EQ(RunInflate(b.W.Finish()).Result, ZIPErrorData);
}

// An output of exactly one window must arrive as one write with no empty write after it, and one
// byte more must give a second write of size 1.
TEST(QuvaZIPInflate, WindowFlushesAtItsSize) {
  for (size_t size : {size_t(32768), size_t(32769)}) {
    TCountingStream target;
    const std::string data = MakeData(0, size, 5);
    const TInflateRun run = RunInflate(RawDeflate(data, 6, Z_DEFAULT_STRATEGY), &target);
    ASSERT_EQ(run.Result, ZIPOk);
    EXPECT_EQ(run.Output, data);
    const std::vector<int32_t> expected =
        size == 32768 ? std::vector<int32_t>{32768} : std::vector<int32_t>{32768, 1};
    EXPECT_EQ(target.Writes, expected) << size;
  }
}

// A prefix of a valid stream contains nothing wrong except that it ends, so the result has to be
// ZIPErrorRead and not ZIPErrorData. The cuts fall inside the data, in the last byte and near the
// start.
TEST(QuvaZIPInflate, TruncatedStreamRunsOutOfInput) {
  const std::string data = MakeData(1, 60000, 6);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const std::string raw = RawDeflate(data, 9, strategy);
    for (size_t cut : {raw.size() / 2, raw.size() - 1, size_t(3)}) {
      const TInflateRun run = RunInflate(raw.substr(0, cut));
      EXPECT_EQ(run.Result, ZIPErrorRead) << "strategy " << strategy << " cut " << cut;
    }
  }
}

// 40000 is no multiple of the window size, so the limit falls 7232 bytes into the second window.
// Reaching it is not an error by itself: the result stays ZIPOk and OutputFull tells the caller
// that output was cut.
TEST(QuvaZIPInflate, StopsAtTheOutputLimit) {
  // 1 MiB of zeros: decoding stops once the limit is passed, long before the input ends.
  const std::string raw = RawDeflate(std::string(1 << 20, '\0'), 9, Z_DEFAULT_STRATEGY);
  const TInflateRun run = RunInflate(raw, nullptr, 40000);
  EXPECT_EQ(run.Result, ZIPOk);
  EXPECT_TRUE(run.OutputFull);
  EXPECT_EQ(run.Output, std::string(40000, '\0'));
}

TEST(QuvaZIPHuffman, BuildResults) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Lengths;
    int32_t SimpleCount;
    int32_t BitsIn;
    int32_t Result;
    int32_t BitsOut;
  };
  // Each length l takes 1/2^l of the code space: {1, 2, 3, 3} adds up to 1, {1, 2} to 3/4 and {1,
  // 1, 1} to 3/2. The null base tables are no obstacle while all used symbols lie below
  // SimpleCount.
  const std::vector<TCase> cases = {
      {"complete, width shrinks to the longest", {1, 2, 3, 3}, 4, 9, HuffmanComplete, 3},
      {"complete, width grows to the shortest", {2, 2, 2, 2}, 4, 1, HuffmanComplete, 2},
      {"single one-bit code counts as complete", {1, 0, 0}, 3, 7, HuffmanComplete, 1},
      {"incomplete", {1, 2, 0}, 3, 7, HuffmanIncomplete, 2},
      {"oversubscribed", {1, 1, 1}, 3, 7, HuffmanInvalid, 7},
      {"length above 16", {17, 1}, 2, 7, HuffmanInvalid, 7},
      {"non-literal symbol without bases", {1, 1}, 1, 7, HuffmanInvalid, 7},
      {"all zero", {0, 0, 0}, 3, 7, HuffmanComplete, 0},
  };
  for (const TCase& c : cases) {
    TQuvaZIPHuffmanTable table;
    // The width goes in as a wish and comes out as the width in use. The invalid cases leave it at
    // 7, and a set without any code gives 0 and an empty table.
    int32_t bits = c.BitsIn;
    EXPECT_EQ(BuildHuffmanTable(c.Lengths.data(), static_cast<int32_t>(c.Lengths.size()), c.SimpleCount, nullptr,
                                nullptr, table, bits),
              c.Result)
        << c.What;
    EXPECT_EQ(bits, c.BitsOut) << c.What;
    EXPECT_EQ(table.Empty(), c.Result == HuffmanInvalid || c.BitsOut == 0) << c.What;
  }
}

TEST(QuvaZIPHuffman, LongCodesGoThroughSubTablesAndDecode) {
  // Lengths 1..15 plus a second 15 make a complete code; with a first-level
  // width of 4 most symbols sit in sub-tables. Encode every symbol and decode.
  std::vector<int> lengths;
  // The fifteen lengths leave 1/32768 of the code space free, which the second 15 fills. Lengths 1
  // to 4 fit in the first level, so the other twelve symbols need sub-tables.
  for (int l = 1; l <= 15; ++l) lengths.push_back(l);
  lengths.push_back(15);
  std::vector<uint8_t> raw(lengths.begin(), lengths.end());
  TQuvaZIPHuffmanTable table;
  int32_t bits = 4;
  ASSERT_EQ(BuildHuffmanTable(raw.data(), 16, 16, nullptr, nullptr, table, bits), HuffmanComplete);
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  TBitWriter w;
  // Descending and then ascending order makes long codes follow each other as well as short ones.
  // Together they take 270 bits, so only two bits of padding follow the last code.
  for (int s = 15; s >= 0; --s) w.PutCode(codes[s], lengths[s]);
  for (int s = 0; s < 16; ++s) w.PutCode(codes[s], lengths[s]);
  TQuvaStream source;
  source.SetAsString(w.Finish());
  source.Seek(0);
  auto state = std::make_unique<TQuvaZIPExtractState>();
  state->Source = &source;
  state->CompressedSize = source.GetSize();
  std::vector<int> decoded;
  for (int i = 0; i < 32; ++i) {
    // The table must be read with the width that BuildHuffmanTable handed back, not with the one
    // asked for.
    const TQuvaZIPHuffmanEntry* e = HuffmanDecode(*state, table.Root(), bits);
    ASSERT_EQ(e->Op, HuffmanOpLiteral);
    decoded.push_back(e->Value);
  }
  std::vector<int> expected;
  for (int s = 15; s >= 0; --s) expected.push_back(s);
  for (int s = 0; s < 16; ++s) expected.push_back(s);
  EXPECT_EQ(decoded, expected);
  // Decoding the last long code right at the end of the data must not count as running out of
  // input.
  EXPECT_FALSE(state->InputExhausted);
}

}  // namespace QuvaZIPInflateTest
