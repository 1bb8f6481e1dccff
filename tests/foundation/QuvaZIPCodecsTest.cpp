// Tests of the old ZIP codecs: explode on imploded fixtures, unshrink on hand-built streams, shrink round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"

namespace QuvaZIPCodecsTest {

namespace {

using Bytes = std::vector<uint8_t>;

// Bits packed from the least significant bit of each byte up, as ZIP's codecs read them.
struct TBitWriter {
  // Out holds the finished bytes. Acc collects the next byte from its low bit up, and Count is the
  // number of bits already in it, 0 to 7 between calls.
  Bytes Out;
  uint32_t Acc = 0;
  int Count = 0;
  // Appends the low N bits of Value, lowest first. Put(1, 1).Put('A', 8) yields the byte 0x83: the
  // flag in bit 0 and the low seven bits of 0x41 above it. The top bit of the letter waits in Acc.
  TBitWriter& Put(uint32_t Value, int N) {
    for (int i = 0; i < N; ++i) {
      Acc |= ((Value >> i) & 1u) << Count;
      if (++Count == 8) {
        Out.push_back(static_cast<uint8_t>(Acc));
        Acc = 0;
        Count = 0;
      }
    }
    return *this;
  }
  // An implode code: its bits inverted, most significant first.
  TBitWriter& PutCode(uint32_t Canonical, int N) {
    // The complement applies before the mask, so exactly one inverted bit is written per step.
    // Code 9 in six bits is 001001 and goes out as 1, 1, 0, 1, 1, 0.
    for (int i = N - 1; i >= 0; --i) Put(~(Canonical >> i) & 1u, 1);
    return *this;
  }
  // Must be called last, as a partly filled byte is missing from Out until then. Its unused high
  // bits are zero.
  Bytes Finish() {
    if (Count) Out.push_back(static_cast<uint8_t>(Acc));
    Count = 0;
    Acc = 0;
    return Out;
  }
};

// Output holds whatever reached the target, even when Result reports an error.
struct TDecoded {
  int32_t Result;
  std::string Output;
};

// Runs a decoder directly on an extraction state the way the archive reader sets it up.
TDecoded RunDecoder(int32_t (*Decoder)(QuvaZIP::TQuvaZIPExtractState&), const Bytes& Data, int64_t Size,
                    uint16_t Flags = 0, bool SizesKnown = true, int64_t CompressedSize = -1) {
  TQuvaStream source, target;
  source.Write(Data.data(), static_cast<int32_t>(Data.size()));
  // Writing leaves the position at the end, so the stream has to be rewound before the decoder can
  // read.
  source.Seek(0);
  auto state = std::make_unique<QuvaZIP::TQuvaZIPExtractState>();
  QuvaZIP::TQuvaZIPExtractState& S = *state;
  S.Source = &source;
  S.Target = &target;
  S.Flags = Flags;
  S.SizesKnown = SizesKnown;
  // By default the stated size is the real one. Passing another CompressedSize imitates a header
  // that claims less or more input than the stream holds. With SizesKnown false, both sizes become
  // a very large number and only the output limit remains realistic.
  S.CompressedSize = SizesKnown ? (CompressedSize >= 0 ? CompressedSize : static_cast<int64_t>(Data.size())) : 0x7FFFFFFF;
  S.UncompressedSize = SizesKnown ? Size : 0x7FFFFFFF;
  S.OutputLimit = SizesKnown ? Size : QuvaZIP::MaxExtractSize;
  QuvaZIP::CRC32Init(S.CRC);
  const int32_t result = Decoder(S);
  return {result, target.GetAsString()};
}

uint32_t CRC32Of(const std::string& S) {
  uint32_t crc;
  QuvaZIP::CRC32Init(crc);
  QuvaZIP::CRC32Update(crc, S.data(), static_cast<int32_t>(S.size()));
  QuvaZIP::CRC32Final(crc);
  return crc;
}

// One-entry archive (local header, data, central directory, end record).
std::string MakeZip(uint16_t Method, uint16_t Flags, const std::string& Name, const std::string& Packed,
                    const std::string& Original) {
  std::string out;
  // ZIP stores its numbers with the low byte first. u32 relies on this too and writes the low half
  // before the high half.
  auto u16 = [&](uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t crc = CRC32Of(Original);
  // The checksum is taken over the original data and not the packed bytes, so an extractor can use
  // it to check what it decoded.
  u32(0x04034B50), u16(10), u16(Flags), u16(Method), u16(0), u16(0), u32(crc);
  u32(uint32_t(Packed.size())), u32(uint32_t(Original.size())), u16(uint32_t(Name.size())), u16(0);
  out += Name + Packed;
  // The end record needs the offset of the central directory, so it is noted before the directory
  // is appended. It equals 30 bytes of local header plus the lengths of the name and the data.
  const uint32_t central = uint32_t(out.size());
  u32(0x02014B50), u16(10), u16(10), u16(Flags), u16(Method), u16(0), u16(0), u32(crc);
  u32(uint32_t(Packed.size())), u32(uint32_t(Original.size())), u16(uint32_t(Name.size()));
  u16(0), u16(0), u16(0), u16(0), u32(0x20), u32(0);
  out += Name;
  const uint32_t centralSize = uint32_t(out.size()) - central;
  u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(centralSize), u32(central), u16(0);
  return out;
}

// Records the size of every write the extraction makes.
class TRecordingStream : public TQuvaStream {
public:
  std::vector<int32_t> Writes;
  // Notes the requested size and passes the call on, so the target still collects the data.
  int32_t Write(const void* Buffer, int32_t Count) override {
    Writes.push_back(Count);
    return TQuvaStream::Write(Buffer, Count);
  }
};

int32_t ExtractFromBytes(const std::string& Archive, TQuvaStream& Target) {
  TQuvaStream source;
  source.SetAsString(Archive);
  return QuvaZIP::ExtractEntry(source, Target, 0);
}

std::string ShrinkString(const std::string& Input) {
  TQuvaStream source, target;
  source.SetAsString(Input);
  EXPECT_TRUE(TQuvaZIP::Shrink(source, target));
  return target.GetAsString();
}

// Reads a shrunk stream's codes on its own and counts its control sequences.
struct TShrinkScan {
  // Stays -1 when the codes never get wider, which no real count can be.
  int DataCodesBeforeFirstGrowth = -1;
  int Growths = 0;
  int PartialClears = 0;
  int FinalCodeSize = 9;
};

TShrinkScan ScanShrunk(const std::string& Packed) {
  TShrinkScan scan;
  int64_t bitsLeft = int64_t(Packed.size()) * 8;
  int64_t bitPos = 0;
  auto read = [&](int n) {
    uint32_t v = 0;
    // Bit position 13, for example, is bit 5 of byte 1. The bits fill v from the lowest up, the
    // same order in which TBitWriter puts them.
    for (int i = 0; i < n; ++i, ++bitPos) v |= uint32_t((uint8_t(Packed[size_t(bitPos >> 3)]) >> (bitPos & 7)) & 1) << i;
    bitsLeft -= n;
    return v;
  };
  int dataCodes = 0;
  // The padding at the end is at most seven bits, fewer than any code, so it is never taken for
  // one.
  while (bitsLeft >= scan.FinalCodeSize) {
    const uint32_t code = read(scan.FinalCodeSize);
    // Code 256 is the escape that introduces a control code, so it is not counted as data.
    if (code != 256) {
      ++dataCodes;
      continue;
    }
    // The control code still has the old width; a growth applies only from the next code on.
    const uint32_t control = read(scan.FinalCodeSize);
    if (control == 1) {
      if (scan.Growths++ == 0) scan.DataCodesBeforeFirstGrowth = dataCodes;
      ++scan.FinalCodeSize;
    } else if (control == 2) {
      ++scan.PartialClears;
    }
  }
  return scan;
}

// Data that keeps an LZW table busy: words, numbers and random bytes in varying mixes.
std::string VariedData(size_t Size, uint32_t Seed) {
  // The generator is seeded, so a test does not depend on chance from run to run.
  std::mt19937 rng(Seed);
  static const char* words[] = {"sample", "pattern", "order", "C-5", "D#4", "volume", "speed", "tempo", "loop"};
  std::string s;
  while (s.size() < Size) {
    switch (rng() % 3) {
    case 0:
      for (int i = 0; i < 20; ++i) s += std::string(words[rng() % 9]) + " ";
      break;
    case 1:
      s += std::to_string(rng()) + "," + std::to_string(rng() % 1000) + ";";
      break;
    default:
      for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(rng()));
    }
  }
  // The last chunk usually goes past the target size, so the excess is cut off.
  s.resize(Size);
  return s;
}

// ---- Explode -------------------------------------------------------------------------

TEST(QuvaZIPExplode, DecodesImplodedFixturesToTheirOriginals) {
  const std::string dir = TestSupport::TestDataDir() + "/implode/";
  // flags: bit 1 the 8 KB dictionary, bit 2 the literal tree
  for (const char* name : {"lit8", "lit4", "nolit8", "nolit4", "zerostart"}) {
    SCOPED_TRACE(name);
    const std::string archive = TestSupport::ReadFileBytes(dir + name + ".zip");
    const std::string original = TestSupport::ReadFileBytes(dir + name + ".bin");
    ASSERT_FALSE(archive.empty());
    ASSERT_FALSE(original.empty());
    TRecordingStream target;
    ASSERT_EQ(ExtractFromBytes(archive, target), QuvaZIP::ZIPOk);
    // Compared inside EXPECT_TRUE, so a mismatch does not print tens of thousands of binary bytes.
    EXPECT_TRUE(target.GetAsString() == original);
    if (std::string(name) == "lit8") { // 40000 bytes: one full window, then the rest
      EXPECT_EQ(target.Writes, (std::vector<int32_t>{32768, 7232}));
    }
  }
}

TEST(QuvaZIPExplode, StopsAtTheStatedSizeAndReportsInputThatRunsOut) {
  const std::string dir = TestSupport::TestDataDir() + "/implode/";
  const std::string archive = TestSupport::ReadFileBytes(dir + "lit8.zip");
  const std::string original = TestSupport::ReadFileBytes(dir + "lit8.bin");
  ASSERT_GT(archive.size(), 30u + 8u);
  // Bytes 18 to 21 of a local header hold the packed size. Only the low two are read, so the
  // fixture's packed data must stay below 64 KB.
  const uint32_t packedSize = uint8_t(archive[18]) | uint8_t(archive[19]) << 8;
  // Skips the 30 fixed bytes of the header and the name of 8 characters; this relies on the entry
  // having no extra field.
  const Bytes packed(archive.begin() + 30 + 8, archive.begin() + 30 + 8 + packedSize); // name is "lit8.bin"

  // Flags 6 sets bits 1 and 2, the 8 KB dictionary and the literal tree with which this fixture
  // was packed. Stopping early at the stated size is a success and not an error.
  const TDecoded shorter = RunDecoder(QuvaZIP::Explode, packed, 1000, 6);
  EXPECT_EQ(shorter.Result, QuvaZIP::ZIPOk);
  EXPECT_EQ(shorter.Output, original.substr(0, 1000));

  // The stream still holds all the data, but the stated size is halved. The decoder must respect
  // that size and report the end of its input.
  const TDecoded cut = RunDecoder(QuvaZIP::Explode, packed, int64_t(original.size()), 6, true, packedSize / 2);
  EXPECT_EQ(cut.Result, QuvaZIP::ZIPErrorRead);

  // Without sizes the decoder can only run until the input is used up.
  EXPECT_EQ(RunDecoder(QuvaZIP::Explode, packed, 0, 6, false).Result, QuvaZIP::ZIPErrorRead);
}

// Builds a stored tree: the number of pairs less one, then the pairs. In each pair the high half
// is a repeat count less one and the low half a code length less one, so 0xF5 stands for 16 codes
// of 6 bits and four of them make 64. At least one pair is needed.
Bytes Tree(std::initializer_list<uint8_t> Pairs) {
  Bytes tree;
  tree.push_back(static_cast<uint8_t>(Pairs.size() - 1));
  for (uint8_t pair : Pairs) tree.push_back(pair);
  return tree;
}

TEST(QuvaZIPExplode, RefusesTreesThatDoNotDescribeExactlyTheirSymbols) {
  const Bytes complete = Tree({0xF5, 0xF5, 0xF5, 0xF5}); // 64 codes of 6 bits
  struct TCase {
    const char* What;
    Bytes LengthTree;
  };
  const std::vector<TCase> cases = {
      {"63 lengths", Tree({0xF5, 0xF5, 0xF5, 0xE5})},
      {"65 lengths", Tree({0xF5, 0xF5, 0xF5, 0xF5, 0x05})},
      {"incomplete code", Tree({0xF6, 0xF6, 0xF6, 0xF6})}, // 64 codes of 7 bits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The faulty tree for the lengths comes first and the complete distance tree second, so only
    // the first can cause the refusal.
    Bytes data = c.LengthTree;
    data.insert(data.end(), complete.begin(), complete.end());
    // Spare zero bytes follow, so the decoder cannot fail merely because its input ran out.
    data.resize(data.size() + 16, 0);
    EXPECT_EQ(RunDecoder(QuvaZIP::Explode, data, 10, 0).Result, QuvaZIP::ZIPErrorData);
  }
}

TEST(QuvaZIPExplode, AMatchBeforeTheFirstByteProducesZeros) {
  // 4 KB dictionary, no literal tree, both trees 64 codes of 6 bits (symbol k has code k).
  Bytes data = Tree({0xF5, 0xF5, 0xF5, 0xF5});
  const Bytes tree = data;
  data.insert(data.end(), tree.begin(), tree.end());
  TBitWriter bits;
  bits.Put(1, 1).Put('A', 8);                 // literal A
  bits.Put(0, 1).Put(9, 6).PutCode(0, 6);      // distance 1 + 9 (reaches 9 bytes before the start)
  bits.PutCode(9, 6);                          // length 2 + 9
  bits.Put(1, 1).Put('B', 8);                 // literal B
  const Bytes stream = bits.Finish();
  data.insert(data.end(), stream.begin(), stream.end());

  // The match starts at output position 1 with distance 10 and length 11, so it copies from
  // positions -9 to 1. That gives nine zeros, the A at position 0, and then the zero the match
  // itself has just written at position 1. The explicit length 3 is needed because the literal
  // contains a zero.
  const std::string expected = std::string("A") + std::string(9, '\0') + std::string("A\0B", 3);
  const TDecoded decoded = RunDecoder(QuvaZIP::Explode, data, int64_t(expected.size()), 0);
  EXPECT_EQ(decoded.Result, QuvaZIP::ZIPOk);
  EXPECT_EQ(decoded.Output, expected);
}

// ---- Unshrink -------------------------------------------------------------------------

Bytes Codes(std::initializer_list<std::pair<uint32_t, int>> CodesAndSizes) {
  // Packs pairs of code and width, so a case can change the width in the middle of a stream as the
  // control codes demand.
  TBitWriter bits;
  for (const auto& [code, size] : CodesAndSizes) bits.Put(code, size);
  return bits.Finish();
}

TEST(QuvaZIPUnshrink, DecodesHandBuiltStreams) {
  struct TCase {
    const char* What;
    Bytes Data;
    int32_t Result;
    std::string Output;
  };
  // In "string codes", reading b defines 257 as "ab", and reading 257 defines 258 as "b" plus the
  // first byte of "ab". The output is therefore a, b, ab, ba. In "code size 14" the fifth growth
  // would lead from 13 to 14 bits and is refused.
  const std::vector<TCase> cases = {
      {"one code", Codes({{'z', 9}}), QuvaZIP::ZIPOk, "z"},
      {"nothing at all", {}, QuvaZIP::ZIPOk, ""},
      // 257 is the code about to be assigned: the previous string plus its first byte
      {"code not yet defined", Codes({{'a', 9}, {257, 9}}), QuvaZIP::ZIPOk, "aaa"},
      {"string codes", Codes({{'a', 9}, {'b', 9}, {257, 9}, {258, 9}}), QuvaZIP::ZIPOk, "ababba"},
      // a partial clear before any code is assigned leaves 257 as the next code
      {"clear at the start", Codes({{'a', 9}, {256, 9}, {2, 9}, {'b', 9}, {257, 9}}), QuvaZIP::ZIPOk, "abab"},
      {"wider codes", Codes({{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}), QuvaZIP::ZIPOk, "abab"},
      {"control code 3", Codes({{'a', 9}, {256, 9}, {3, 9}}), QuvaZIP::ZIPErrorData, ""},
      {"code size 14",
       Codes({{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13},
              {1, 13}}),
       QuvaZIP::ZIPErrorData, ""},
      // 300 is free and becomes the previous code; the new code then extends a free code
      {"chain through a free code", Codes({{'a', 9}, {300, 9}, {258, 9}}), QuvaZIP::ZIPErrorData, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The stated size is 100 bytes more than the stream yields, so decoding ends with the input
    // and not at the output limit. Using up the input this way still counts as success.
    const TDecoded decoded = RunDecoder(QuvaZIP::Unshrink, c.Data, int64_t(c.Output.size()) + 100);
    EXPECT_EQ(decoded.Result, c.Result);
    if (c.Result == QuvaZIP::ZIPOk) {
      EXPECT_EQ(decoded.Output, c.Output);
    }
  }
}

TEST(QuvaZIPUnshrink, NeedsSizesAndStopsWhenTheInputRunsOut) {
  const Bytes data = Codes({{'a', 9}, {'b', 9}, {257, 9}});
  EXPECT_EQ(RunDecoder(QuvaZIP::Unshrink, data, 4, 0, false).Result, QuvaZIP::ZIPErrorMethod);
  // The header claims more data than there is: the input runs out.
  EXPECT_EQ(RunDecoder(QuvaZIP::Unshrink, data, 100, 0, true, 40).Result, QuvaZIP::ZIPErrorRead);
  // Output stops at the stated size.
  const TDecoded limited = RunDecoder(QuvaZIP::Unshrink, data, 3);
  EXPECT_EQ(limited.Result, QuvaZIP::ZIPOk);
  // The complete output would be "abab", so the limit falls in the middle of the string for code
  // 257 and that string must be cut.
  EXPECT_EQ(limited.Output, "aba");
}

// ---- Shrink -------------------------------------------------------------------------------

TEST(QuvaZIPShrink, WritesOneNineBitCodeForOneByteAndNothingForNone) {
  EXPECT_EQ(ShrinkString("A"), std::string("\x41\x00", 2));
  // A byte above 127 must not be sign-extended on the way to its code, or the ninth bit would be
  // set and the second byte would be 1.
  EXPECT_EQ(ShrinkString("\xC1"), std::string("\xC1\x00", 2));
  EXPECT_EQ(ShrinkString(""), "");
}

TEST(QuvaZIPShrink, WidensCodesRightAfterCode511AndNeverBeyond13Bits) {
  const std::string input = VariedData(200000, 7);
  const std::string packed = ShrinkString(input);
  const TShrinkScan scan = ScanShrunk(packed);
  // Codes 257..511 are assigned by the first 255 codes written.
  EXPECT_EQ(scan.DataCodesBeforeFirstGrowth, 255);
  // Four growths lead from 9 bits to 13. The input is large enough to fill the table, so a fifth
  // one would show here.
  EXPECT_EQ(scan.Growths, 4);
  EXPECT_EQ(scan.FinalCodeSize, 13);
}

TEST(QuvaZIPShrink, RoundTripsThroughSeveralPartialClears) {
  struct TCase {
    const char* What;
    std::string Input;
    // The least number of partial clears the input has to cause, so that a case cannot pass
    // without using the code it is meant for. Zero asks for none.
    int MinClears;
  };
  std::string noise(150000, '\0');
  std::mt19937 rng(99);
  for (char& c : noise) c = static_cast<char>(rng());
  std::string slow; // long strings: the table fills with long chains before clearing
  // The multiplication modulo the prime 100003 scatters the row numbers without repeating one,
  // while the rest of each line stays the same and lets the strings grow long.
  for (int i = 0; i < 12000; ++i) slow += "row " + std::to_string(i * 7919 % 100003) + ": C-5 01 v64 .. ";
  const std::vector<TCase> cases = {
      {"varied", VariedData(400000, 3), 5},
      {"random bytes", noise, 5},
      {"long strings", slow, 3},
      {"run of one byte", std::string(300000, 'x'), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string packed = ShrinkString(c.Input);
    EXPECT_GE(ScanShrunk(packed).PartialClears, c.MinClears);
    TQuvaStream target;
    // Extraction goes through a complete archive with method 1, shrink, so the sizes from the
    // header are used as well as the decoder.
    ASSERT_EQ(ExtractFromBytes(MakeZip(1, 0, "data", packed, c.Input), target), QuvaZIP::ZIPOk);
    EXPECT_TRUE(target.GetAsString() == c.Input);
  }
}

TEST(QuvaZIPShrink, ShrunkEntriesPassInfoZipsUnzip) {
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("unzip"));
  TestSupport::TempDir dir;
  const std::string input = VariedData(300000, 11);
  const std::string packed = ShrinkString(input);
  // Makes sure that the sample contains partial clears before unzip judges it; without them the
  // result would say little.
  ASSERT_GE(ScanShrunk(packed).PartialClears, 3);
  ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("shrunk.zip"), MakeZip(1, 0, "data.bin", packed, input)));
  // unzip extracts into the current directory, so the shell first changes to the temporary one.
  // Its messages are discarded and only the exit status is used.
  const std::string command = "cd '" + dir.Path() + "' && unzip -qq shrunk.zip >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(TestSupport::ReadFileBytes(dir.File("data.bin")) == input);
}

} // namespace

}  // namespace QuvaZIPCodecsTest
