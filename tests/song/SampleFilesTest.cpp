// Tests of the S3M and IT sample-file readers and the sample-file dispatcher: files cut from the fixture modules against the modules themselves, and hand-built headers for the readers' rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatS3M.h"

namespace SampleFilesTest {

namespace {

using ModuleFixtures::DataBytes;
using ModuleFixtures::SameSampleFields;

// ---------------------------------------------------------------------------
// Small helpers

std::string U16(uint32_t V) { return {char(V & 0xFF), char((V >> 8) & 0xFF)}; }
// The low half goes first, so U32(0x11223344) gives the bytes 44 33 22 11. U16 masks its argument
// to 16 bits, which is why V can be passed whole for the low half.
std::string U32(uint32_t V) { return U16(V) + U16(V >> 16); }
// Overwrites as many bytes as it puts in, so B keeps its length as long as the field ends inside
// it. A field reaching past the end would lengthen the string, and a start beyond the end makes
// replace throw. The header builders rely on this to stay at 80 bytes.
void Put(std::string& B, size_t At, const std::string& Bytes) { B.replace(At, Bytes.size(), Bytes); }

void SetStream(TQuvaStream& S, const std::string& Bytes) {
  S.SetAsString(Bytes);
  // Rewound so that a reader starts at the file's first byte, wherever setting the contents leaves
  // the position.
  S.Seek(0);
}

// Loads through the dispatcher, checking that no reader grows the stream.
bool LoadSample(TEngineSample& Sample, const std::string& Bytes) {
  TQuvaStream S;
  SetStream(S, Bytes);
  const bool Result = Sample.LoadFromStream(S);
  // EXPECT rather than ASSERT: a fatal assertion returns void and would not compile in a function
  // that returns bool. The caller still gets the result of the load.
  EXPECT_EQ(S.GetSize(), int32_t(Bytes.size())) << "a reader must never grow the stream";
  return Result;
}


// Hashes the bytes of the decoded frames as DataBytes counts them, not DataSize, which the header
// tests below allow to be larger.
std::string DataMD5(const TEngineSample& S) { return TestSupport::MD5Hex(S.Data.get(), size_t(DataBytes(S))); }

// A sample's fields and decoded data against the same sample as a module reader loaded it.
::testing::AssertionResult SameSample(const TEngineSample& A, const TEngineSample& B) { return SameSampleFields(A, B); }

std::string Fixture(const std::string& Name) {
  return TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name);
}

// ---------------------------------------------------------------------------
// Hand-built headers

// An S3M sample header with its data pointer at 80 (paragraph 5).
std::string S3I(uint32_t Length, uint8_t Flags, uint32_t C5Speed = 8363, uint16_t DataPointer = 5) {
  // Length and the loop points count bytes, not frames. Flags are 1 for a loop, 2 for stereo and 4
  // for 16-bit data. The header fills exactly 80 bytes, so whatever a test appends lies where the
  // default pointer leads: 5 * 16 = 80.
  std::string H(80, '\0');
  H[0] = 1;
  Put(H, 1, "FILE.SMP");
  Put(H, 14, U16(DataPointer));
  Put(H, 16, U32(Length));
  // Volume 64 loads as 256, since the reader multiplies the stored value by four; S3MHeaderRules
  // also has 200 becoming 800.
  H[28] = 64;
  H[31] = char(Flags);
  Put(H, 32, U32(C5Speed));
  Put(H, 48, "s3i sample");
  // The id takes bytes 76 to 79, the last of the header, so a file cut to 79 bytes has lost part
  // of it.
  Put(H, 76, "SCRS");
  return H;
}

// An IT sample header with its data at 80.
std::string ITS(uint32_t Length, uint8_t Flags, uint8_t Conversion = 1, uint32_t C5Speed = 8363,
                uint32_t DataOffset = 80) {
  // Flag bits as the tests use them: 1 data present, 2 16-bit, 4 stereo, 8 compressed, 0x10 loop,
  // 0x20 sustain loop. In Conversion, bit 0 marks signed data, bit 2 the twice-integrated form of
  // compressed data, and 255 selects ADPCM.
  std::string H(80, '\0');
  Put(H, 0, "IMPS");
  Put(H, 4, "FILE.ITS");
  H[0x11] = 48;
  H[0x12] = char(Flags);
  // Loads as volume 160, and the 16 in the panning byte below as panning 64: both are scaled by
  // four. Bit 7 of that panning byte makes the panning active.
  H[0x13] = 40;
  Put(H, 0x14, "its sample");
  H[0x2E] = char(Conversion);
  H[0x2F] = char(0x80 | 16);
  Put(H, 0x30, U32(Length));
  Put(H, 0x34, U32(4));
  Put(H, 0x38, U32(12));
  Put(H, 0x3C, U32(C5Speed));
  Put(H, 0x48, U32(DataOffset));
  H[0x4F] = 2; // ramp down in IT's numbering
  return H;
}

// A minimal 8-bit mono WAV file of the given sample bytes.
std::string WAV8(const std::string& Data) {
  // PCM, one channel, 8000 frames and 8000 bytes a second, one byte per frame. With the RIFF and
  // data chunk headers around these 24 bytes, the sample data starts at byte 44 of the file.
  const std::string Fmt = "fmt " + U32(16) + U16(1) + U16(1) + U32(8000) + U32(8000) + U16(1) + U16(8);
  const std::string Body = "WAVE" + Fmt + "data" + U32(uint32_t(Data.size())) + Data;
  // The RIFF size counts what follows its own 8 bytes. No pad byte is written after odd data, so
  // callers pass an even number of sample bytes.
  return "RIFF" + U32(uint32_t(Body.size())) + Body;
}

// Leaves a sample full of settings, so that a test sees what a reader clears.
void Dirty(TEngineSample& S) {
  // Apart from Length, the values differ from those of a cleared sample (volume 256, C5 speed
  // 8363, relative note 0, no sustain loop), so a setting the reader forgets to reset shows up.
  S.Name = "old";
  S.Length = 0;
  S.Volume = 12;
  S.C5Speed = 44100;
  S.RelativeNote = 5;
  S.SustainLoop = true;
}

// ---------------------------------------------------------------------------
// Files cut from the fixture modules

struct TFixtureCase {
  const char* File;       // under tests/fixtures/instruments
  const char* Module;     // under ../shared/fixtures
  int32_t Slot;           // the sample's slot in the module
  bool IT;                // loaded with the IT reader, else the S3M reader
  uint32_t Length;        // frames
  const char* MD5;        // of the decoded data (expected/sample-md5.tsv)
};

TEST(SampleFiles, FixtureFilesLoadAsTheirModulesHoldThem) {
  OMBRI_REQUIRE_FIXTURES();
  const TFixtureCase Cases[] = {
      {"stereo16.s3i", "modules/quirks/stereo.s3m", 2, false, 128, "4240b3f6af8f7e9d3a9e6599818e28e7"},
      {"purple.s3i", "modules/real/inside_out.s3m", 1, false, 12558, "1105b998f7e341650c1d6c53fb2d5bc2"},
      {"stereo16.its", "modules/quirks/stereo.it", 2, true, 128, "4240b3f6af8f7e9d3a9e6599818e28e7"},
  };
  // The data is held against two references: a fixed MD5 and the sample the module reader makes.
  // The MD5 catches a mistake that both readers share, the module comparison a setting that one of
  // them treats differently.
  for (const TFixtureCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TEngineSample Sample(1);
    Dirty(Sample);
    ASSERT_TRUE(LoadSample(Sample, Fixture(C.File)));
    EXPECT_EQ(Sample.Length, C.Length);
    EXPECT_EQ(DataMD5(Sample), C.MD5);

    TEngineTrack Track;
    TQuvaStream Module;
    SetStream(Module, ModuleFixtures::ReadFixture(C.Module));
    ASSERT_TRUE(C.IT ? LoadIT(Track, Module) : LoadS3M(Track, Module));
    // Fatal, because the lines below dereference the slot.
    ASSERT_TRUE(Track.Samples[C.Slot]);
    EXPECT_TRUE(SameSample(Sample, *Track.Samples[C.Slot]));
    EXPECT_EQ(Sample.FileName, Track.Samples[C.Slot]->FileName);
    // An S3M sample file loads centred at 128, so the panning in the module is no reference for
    // it; an IT file carries its own panning and must match.
    EXPECT_EQ(Sample.Panning, C.IT ? Track.Samples[C.Slot]->Panning : 128);
  }
}

// ---------------------------------------------------------------------------
// S3M sample files

TEST(SampleFiles, S3MLengthsCountBytes) {
  struct TCase {
    const char* Name;
    uint8_t Flags;
    uint32_t Frames;
  } const Cases[] = {
      {"8-bit mono", 0, 2000},
      {"16-bit mono", 4, 1000},
      {"8-bit stereo", 2, 1000},
      {"16-bit stereo", 6, 500},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The loop flag is added to each case so that the loop points are converted along with the
    // length.
    std::string File = S3I(2000, uint8_t(C.Flags | 1));
    Put(File, 20, U32(400));
    Put(File, 24, U32(2000));
    // Unsigned silence.
    for (int32_t I = 0; I < 1000; ++I) File += (C.Flags & 4) ? std::string("\x00\x80", 2) : "\x80\x80";
    TEngineSample S(1);
    ASSERT_TRUE(LoadSample(S, File));
    // Bytes per frame: 1, 2, 2 and 4 in the order of the cases. For 16-bit stereo the loop start
    // of 400 bytes becomes frame 100, and the end of 2000 becomes 500.
    const uint32_t Scale = 2000 / C.Frames;
    EXPECT_EQ(S.Length, C.Frames);
    EXPECT_EQ(S.LoopStart, 400 / Scale);
    EXPECT_EQ(S.LoopEnd, C.Frames);
    EXPECT_TRUE(S.Loop);
    EXPECT_EQ(S.Bits, (C.Flags & 4) ? 16 : 8);
    EXPECT_EQ(S.Channels, (C.Flags & 2) ? 2 : 1);
    EXPECT_EQ(S.Name, "s3i sample");
    EXPECT_EQ(S.FileName, "FILE.SMP");
    EXPECT_EQ(S.Panning, 128);
    EXPECT_FALSE(S.PanningActive);
    // Unsigned silence is 0x80 per byte, or 0x8000 per 16-bit value stored low byte first; taking
    // off that offset leaves zero bytes in both widths.
    for (uint64_t I = 0; I < DataBytes(S); ++I) ASSERT_EQ(S.Data[I], 0) << "unsigned data is made signed";
  }
}

TEST(SampleFiles, S3MStereoDataIsTwoBlocks) {
  // Left block 0x81 0x82, right block 0x7F 0x7E (unsigned): frames (1, -1), (2, -2).
  TEngineSample S(1);
  // The length of 4 is in bytes and covers both channels, which gives two bytes per block and two
  // frames.
  ASSERT_TRUE(LoadSample(S, S3I(4, 2) + "\x81\x82\x7F\x7E"));
  ASSERT_EQ(S.Length, 2u);
  // Decoded stereo is interleaved, so Data[0] and Data[1] are left and right of frame 0, although
  // the file keeps them two bytes apart. Subtracting 0x80 turns 0x81 into 1 and 0x7F into -1.
  EXPECT_EQ(int8_t(S.Data[0]), 1);
  EXPECT_EQ(int8_t(S.Data[1]), -1);
  EXPECT_EQ(int8_t(S.Data[2]), 2);
  EXPECT_EQ(int8_t(S.Data[3]), -2);
}

TEST(SampleFiles, S3MHeaderRules) {
  struct TCase {
    const char* Name;
    std::string File;
    bool Loads;
    // What the sample holds after the load. A refused file is expected to leave the cleared
    // values: length 0, speed 8363 and volume 256.
    uint32_t Length, C5Speed;
    uint16_t Volume;
  } const Cases[] = {
      {"short header", S3I(4, 0).substr(0, 79), false, 0, 8363, 256},
      {"wrong id", S3I(4, 0).replace(76, 4, "SCRI") + "abcd", false, 0, 8363, 256},
      {"no data pointer", S3I(4, 0, 8363, 0) + "abcd", false, 0, 8363, 256},
      {"C5 speed 0 is kept", S3I(4, 0, 0) + "abcd", true, 4, 0, 256},
      {"a speed is kept as it is", S3I(4, 0, 100) + "abcd", true, 4, 100, 256},
      {"volume above 64 is not limited", S3I(4, 0).replace(28, 1, 1, char(200)) + "abcd", true, 4, 8363, 800},
      {"data cut short", S3I(1000, 0) + "abcd", true, 4, 8363, 256},
      {"16-bit data cut inside a value", S3I(1000, 4) + "abc", true, 1, 8363, 256},
      {"data pointer beyond the end", S3I(4, 0, 8363, 0x100) + "abcd", true, 0, 8363, 256},
      {"huge length, no data", S3I(0xFFFFFFF0u, 6), true, 0, 8363, 256},
  };
  // A bad id, a short header or a zero pointer refuses the file, while missing data only shortens
  // the sample. Three bytes of 16-bit data make one frame, and pointer 0x100 leads to byte 4096,
  // past the end, so the load succeeds with no frames.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineSample S(1);
    Dirty(S);
    TQuvaStream Stream;
    SetStream(Stream, C.File);
    // Calls the reader itself, so that a refusal is its own answer and not covered by another
    // reader of the dispatcher.
    EXPECT_EQ(S.LoadS3I(Stream), C.Loads);
    EXPECT_EQ(Stream.GetSize(), int32_t(C.File.size()));
    EXPECT_EQ(S.Length, C.Length);
    EXPECT_LE(DataBytes(S), uint64_t(S.DataSize));
    // Memory follows the bytes that are there, not the declared length: the header claiming
    // 0xFFFFFFF0 bytes comes in a file of 80.
    EXPECT_LE(S.DataSize, C.File.size());
    EXPECT_EQ(S.C5Speed, C.C5Speed);
    EXPECT_EQ(S.Volume, C.Volume);
    EXPECT_FALSE(S.SustainLoop) << "the sample is cleared first";
  }
}

TEST(SampleFiles, S3MStereoCutShortKeepsTheFramesWhoseRightValueArrived) {
  // 4 frames declared (8 bytes); left block 1..4 arrived, right block only 11, 12.
  TEngineSample S(1);
  // The right block starts at half the declared length, byte 4 of the data. Halving the 6 bytes
  // that arrived would start it at byte 3 and make the first right value 4 instead of 11.
  ASSERT_TRUE(LoadSample(S, S3I(8, 2) + "\x81\x82\x83\x84\x8B\x8C"));
  ASSERT_EQ(S.Length, 2u);
  EXPECT_EQ(int8_t(S.Data[0]), 1);
  EXPECT_EQ(int8_t(S.Data[1]), 11);
  EXPECT_EQ(int8_t(S.Data[2]), 2);
  EXPECT_EQ(int8_t(S.Data[3]), 12);
}

// ---------------------------------------------------------------------------
// IT sample files

TEST(SampleFiles, ITHeaderRules) {
  struct TCase {
    const char* Name;
    std::string File;
    bool Loads;
    // Speeds from 1 to 255 are raised to 256 and speed 0 becomes 8363, whereas the S3M reader
    // keeps both as they are.
    uint32_t Length, C5Speed;
    int32_t RelativeNote;
  } const Cases[] = {
      {"short header", ITS(4, 1).substr(0, 79), false, 0, 8363, 0},
      {"wrong id", ITS(4, 1).replace(0, 4, "IMPI") + "abcd", false, 0, 8363, 0},
      {"no data offset", ITS(4, 1, 1, 8363, 0) + "abcd", false, 0, 8363, 0},
      {"C5 speed 0", ITS(4, 1, 1, 0) + "abcd", true, 4, 8363, 0},
      {"C5 speed 100", ITS(4, 1, 1, 100) + "abcd", true, 4, 256, -60},
      {"C5 speed 255", ITS(4, 1, 1, 255) + "abcd", true, 4, 256, -60},
      {"C5 speed 16726", ITS(4, 1, 1, 16726) + "abcd", true, 4, 16726, 12},
      {"no data-present flag", ITS(4, 0x10) + "abcd", true, 0, 8363, 0},
      {"length 0", ITS(0, 1) + "abcd", true, 0, 8363, 0},
      {"data offset at the end", ITS(4, 1, 1, 8363, 84) + "abcd", true, 0, 8363, 0},
      {"data offset beyond the end", ITS(4, 1, 1, 8363, 1000) + "abcd", true, 0, 8363, 0},
      {"data cut short", ITS(1000, 1) + "abcd", true, 4, 8363, 0},
      {"huge compressed length", ITS(0x7FFFFFF0u, 0x0F) + std::string(4, '\0'), true, 16, 8363, 0},
  };
  // The huge compressed case has four data bytes, 32 bits. At one bit per value at the least, that
  // is 32 values or 16 stereo frames, which is the length expected in place of the declared one.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineSample S(1);
    Dirty(S);
    TQuvaStream Stream;
    SetStream(Stream, C.File);
    EXPECT_EQ(S.LoadITS(Stream), C.Loads);
    EXPECT_EQ(Stream.GetSize(), int32_t(C.File.size()));
    EXPECT_EQ(S.Length, C.Length);
    EXPECT_LE(DataBytes(S), uint64_t(S.DataSize));
    // Compressed data holds at least one bit per value.
    EXPECT_LE(uint64_t(S.DataSize), 8 * 2 * uint64_t(C.File.size()));
    EXPECT_EQ(S.C5Speed, C.C5Speed);
    // Semitones from 8363: 16726 is twice that, so 12, and 12 * log2(256 / 8363) is about -60.4,
    // so -60.
    EXPECT_EQ(S.RelativeNote, C.RelativeNote);
    EXPECT_EQ(S.Name, C.Loads ? "its sample" : "");
  }
}

TEST(SampleFiles, ITSampleWithoutDataKeepsItsSettings) {
  TEngineSample S(1);
  // Bit 0 of the flags is clear, so the 100 bytes that follow the header are not read as sample
  // data even though the length and offset fit them.
  ASSERT_TRUE(LoadSample(S, ITS(100, 0x10 | 0x20) + std::string(100, '\x11')));
  EXPECT_EQ(S.Length, 0u);
  // Preparing a sample without frames leaves it no loop.
  EXPECT_FALSE(S.Loop);
  EXPECT_EQ(S.Volume, 160);
  EXPECT_EQ(S.GlobalVolume, 48);
  EXPECT_EQ(S.Panning, 64);
  EXPECT_TRUE(S.PanningActive);
  // The header stores 2 for ramp down, which is number 1 in the engine's own order.
  EXPECT_EQ(S.VibratoType, 1);
  EXPECT_EQ(S.Name, "its sample");
  EXPECT_EQ(S.FileName, "FILE.ITS");
}

TEST(SampleFiles, ITDataDecoders) {
  // The ADPCM data opens with 16 signed steps, here 0 to 7 and -8 to -1, followed by 4-bit
  // indexes, low half first. The bytes 0x21 0x0F pick steps 1, 2, -1 and 0, whose running sum is
  // 1, 3, 2, 2. The first literal needs its explicit length because it begins with a NUL.
  const std::string Table = std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8) + "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";
  struct TCase {
    const char* Name;
    uint8_t Flags, Conversion;
    uint32_t Length;
    std::string Data;
    uint8_t Bits, Channels;
    std::vector<int32_t> Values; // interleaved
  } const Cases[] = {
      {"8-bit signed", 1, 1, 3, "\x01\xFF\x80", 8, 1, {1, -1, -128}},
      {"8-bit unsigned", 1, 0, 3, std::string("\x00\x80\xFF", 3), 8, 1, {-128, 0, 127}},
      {"16-bit signed", 3, 1, 2, std::string("\x01\x00\xFF\xFF", 4), 16, 1, {1, -1}},
      {"16-bit unsigned", 3, 0, 2, std::string("\x00\x00\x00\x80", 4), 16, 1, {-32768, 0}},
      {"8-bit stereo blocks", 5, 1, 2, "\x01\x02\x0B\x0C", 8, 2, {1, 11, 2, 12}},
      {"ADPCM", 1, 255, 4, Table + "\x21\x0F", 8, 1, {1, 3, 2, 2}},
      {"ADPCM with a stereo header is mono", 5, 255, 4, Table + "\x21\x0F", 8, 1, {1, 3, 2, 2}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineSample S(1);
    ASSERT_TRUE(LoadSample(S, ITS(C.Length, C.Flags, C.Conversion) + C.Data));
    EXPECT_EQ(S.Bits, C.Bits);
    EXPECT_EQ(S.Channels, C.Channels);
    // Fatal, as the loop below indexes the data by the expected count. The ADPCM case with a
    // stereo header must give four mono values, not two frames.
    ASSERT_EQ(uint64_t(S.Length) * S.Channels, C.Values.size());
    for (size_t I = 0; I < C.Values.size(); ++I) {
      // Joins the two bytes low first and lets the int16_t cast restore the sign: 0xFF 0xFF
      // becomes 0xFFFF and then -1.
      const int32_t V = S.Bits == 16 ? int16_t(uint16_t(S.Data[2 * I] | (S.Data[2 * I + 1] << 8))) : int8_t(S.Data[I]);
      EXPECT_EQ(V, C.Values[I]) << "value " << I;
    }
  }
}

TEST(SampleFiles, ITCompressedFormComesFromTheConversionByte) {
  OMBRI_REQUIRE_FIXTURES();
  // One IT2.14 block of 4879 8-bit values as stored in an IT file.
  const std::string Block = ModuleFixtures::ReadFixture("samples/it-sample-8bit.raw");
  TEngineSample Plain(1), As215(1);
  // 0x09 is data present plus compressed. The two files differ in the conversion byte alone, 1
  // against 5, so a difference in the decoded data comes from its bit 2.
  ASSERT_TRUE(LoadSample(Plain, ITS(4879, 0x09, 1) + Block));
  ASSERT_TRUE(LoadSample(As215, ITS(4879, 0x09, 5) + Block));
  ASSERT_EQ(Plain.Length, 4879u);
  EXPECT_EQ(DataMD5(Plain), ModuleFixtures::TableRows("sample-md5.tsv", "samples/it-sample-8bit.raw").at(0).at("md5"));
  EXPECT_NE(DataMD5(As215), DataMD5(Plain)) << "conversion bit 2 selects the twice-integrated form";
}

// ---------------------------------------------------------------------------
// The dispatcher

TEST(SampleFiles, DispatcherOrderAndRefusal) {
  // A WAV file that also carries an S3M sample header's id and data pointer
  // in its bytes loads as the S3M sample: WAV comes last.
  std::string Both = WAV8(std::string(200, char(0x90)));
  // Byte 76 lies inside the sample data, which starts at 44, so the WAV stays valid. Bytes 14 and
  // 15 are the end of the "fmt " id, 0x2074 as a pointer: not zero, and far beyond the file's 244
  // bytes.
  Put(Both, 76, "SCRS");
  TEngineSample AsS3I(1), AsWAV(1), Dispatched(1);
  TQuvaStream Stream;
  SetStream(Stream, Both);
  ASSERT_TRUE(AsS3I.LoadS3I(Stream));
  ASSERT_TRUE(AsWAV.LoadWAV(Stream));
  ASSERT_TRUE(LoadSample(Dispatched, Both));
  // The dispatcher derives the relative note from the speed after loading, which the direct call
  // to LoadS3I leaves out; without this step the two samples would differ.
  AsS3I.SpeedToRelativeNote();
  EXPECT_TRUE(SameSample(Dispatched, AsS3I));
  // Shows that the two readings can be told apart, so that the match above means something.
  EXPECT_FALSE(SameSample(Dispatched, AsWAV));

  // An "IMPS" file without data offset is refused by the IT reader and then by WAV.
  TEngineSample Refused(1);
  Dirty(Refused);
  EXPECT_FALSE(LoadSample(Refused, ITS(4, 1, 1, 8363, 0) + "abcd"));
  EXPECT_TRUE(Refused.IsEmpty());

  // A plain WAV file loads, with its relative note from the rate.
  TEngineSample Wav(1);
  ASSERT_TRUE(LoadSample(Wav, WAV8(std::string(10, char(0x80)))));
  EXPECT_EQ(Wav.Length, 10u);
  EXPECT_EQ(Wav.C5Speed, 8000u);
  // 12 * log2(8000 / 8363) is about -0.77, which rounds to -1.
  EXPECT_EQ(Wav.RelativeNote, -1);

  // Nothing accepts these: the sample is left cleared.
  for (const std::string& Junk : {std::string(), std::string("RIFF"), std::string(300, 'x')}) {
    // An index other than 1 shows that clearing keeps the sample's slot number while the settings
    // go back to their defaults.
    TEngineSample S(7);
    Dirty(S);
    EXPECT_FALSE(LoadSample(S, Junk));
    EXPECT_TRUE(S.IsEmpty());
    EXPECT_EQ(S.Index, 7u);
    EXPECT_EQ(S.Volume, 256);
    EXPECT_EQ(S.C5Speed, 8363u);
    EXPECT_EQ(S.RelativeNote, 0);
    EXPECT_FALSE(S.SustainLoop);
  }
}

} // namespace

}  // namespace SampleFilesTest
