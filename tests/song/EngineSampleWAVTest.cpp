// Tests of reading and writing WAV sample files, checked against sox and hand-built files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace EngineSampleWAVTest {

namespace {

// ---------------------------------------------------------------------------
// Small file builders.

std::string U16(uint16_t V) { return {char(V & 0xFF), char(V >> 8)}; }
// The low half goes first, so the bytes are little-endian: 125000 (0x1E848) becomes 48 E8 01 00.
std::string U32(uint32_t V) { return U16(uint16_t(V)) + U16(uint16_t(V >> 16)); }

// The size field counts the body without the pad byte. "abc" gives 12 bytes in all: id, size 3,
// three letters and a zero. With Pad off the next chunk starts right after the body, at an odd
// offset.
std::string Chunk(const std::string& Id, const std::string& Body, bool Pad = true) {
  std::string C = Id + U32(uint32_t(Body.size())) + Body;
  if (Pad && (Body.size() & 1)) C += '\0';
  return C;
}

std::string Fmt(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint16_t Bits, uint16_t Align = 0,
                const std::string& Id = "fmt ") {
  // An Align of 0 asks for the frame size, such as 3 for 24-bit mono. With 4 bits and one channel
  // the division gives 0 again, which is how the ADPCM case without a block size comes about.
  if (Align == 0) Align = uint16_t(Channels * Bits / 8);
  return Chunk(Id, U16(Tag) + U16(Channels) + U32(Rate) + U32(Rate * Align) + U16(Align) + U16(Bits));
}

// The size field counts the four type bytes and the chunks. Data that a test appends after this
// call is not counted in it.
std::string Wav(const std::string& Chunks, const std::string& Magic = "RIFF",
                const std::string& Type = "WAVE") {
  return Magic + U32(uint32_t(4 + Chunks.size())) + Type + Chunks;
}

// A record is six 32-bit words, 24 bytes. Type 0 is a forward loop, 1 ping-pong and 2 backward.
// Start and End reach the sample unchanged.
std::string LoopRecord(uint32_t Type, uint32_t Start, uint32_t End) {
  return U32(0) + U32(Type) + U32(Start) + U32(End) + U32(0) + U32(0);
}

// The header is nine words, 36 bytes, with the record count at byte 28. The cases with a truncated
// or overstated chunk build these 36 bytes by hand and depend on that layout.
std::string Smpl(const std::vector<std::string>& Records) {
  std::string Body = U32(0) + U32(0) + U32(22675) + U32(60) + U32(0) + U32(0) + U32(0) +
                     U32(uint32_t(Records.size())) + U32(0);
  for (const auto& R : Records) Body += R;
  return Chunk("smpl", Body);
}

// The rewind matters when a stream is used a second time, as after MeasureFile, because the next
// read starts at the current position.
void SetStream(TQuvaStream& S, const std::string& Bytes) {
  S.SetAsString(Bytes);
  S.Seek(0);
}

// The stream ends with this call, while the callers go on reading the sample. Wsmp, where given,
// receives the position of the wsmp chunk's body.
bool Load(TEngineSample& Sample, const std::string& Bytes, int32_t* Wsmp = nullptr) {
  TQuvaStream S;
  SetStream(S, Bytes);
  return Sample.LoadWAV(S, Wsmp);
}

// The size comes from Length, Channels and Bits and not from DataSize, so those three must be
// right first. The widening to 64 bits comes before the multiplications so that they cannot
// overflow.
std::string DataBytes(const TEngineSample& S) {
  const uint64_t N = uint64_t(S.Length) * S.Channels * (S.Bits / 8);
  return std::string(reinterpret_cast<const char*>(S.Data.get()), N);
}

int16_t Value16(const TEngineSample& S, uint32_t I) {
  return int16_t(uint16_t(S.Data[2 * I] | (S.Data[2 * I + 1] << 8)));
}

// ---------------------------------------------------------------------------
// sox as the independent reader and writer.

#define REQUIRE_SOX() OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("sox"))

// Success means exit status 0. The redirection is appended to the end of the command, and callers
// put file names in single quotes, so a path must not contain one.
bool RunShell(const std::string& Command) { return std::system((Command + " 2>/dev/null").c_str()) == 0; }

std::string RunOutput(const std::string& Command) {
  std::string Out;
  FILE* P = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!P) return Out;
  char Buffer[4096];
  size_t N;
  while ((N = fread(Buffer, 1, sizeof(Buffer), P)) > 0) Out.append(Buffer, N);
  // A failing command loses whatever it printed, so callers can take an empty result as failure.
  if (pclose(P) != 0) Out.clear();
  return Out;
}

// sox's decode of File as raw little-endian values of the sample's own width
// (16 bits for IMA ADPCM, which we decode to 16 bits).
std::string SoxDecode(const TestSupport::TempDir& Dir, const std::string& File, const TEngineSample& S) {
  // The name is the same on each call, so a later decode in the same directory overwrites the
  // earlier one. The width and encoding come from the loaded sample. 8-bit data is signed too,
  // because the sample holds it that way.
  const std::string Raw = Dir.File("decoded.raw");
  const std::string Encoding = S.Float ? "floating-point" : "signed-integer";
  // A failed run yields a text instead of an empty string, which would pass for the data of an
  // empty sample.
  if (!RunShell("sox '" + File + "' -t raw -e " + Encoding + " -b " + std::to_string(S.Bits) + " '" +
           Raw + "'"))
    return "<sox failed>";
  return TestSupport::ReadFileBytes(Raw);
}

// Float data passes through sox's 32-bit integers, which round values below 2^-8 or so.
void ExpectSameFloats(const std::string& Ours, const std::string& Sox) {
  // The sizes must agree before the loop, which reads both strings by the size of the first.
  ASSERT_EQ(Ours.size(), Sox.size());
  for (size_t I = 0; I + 4 <= Ours.size(); I += 4) {
    float A, B;
    std::memcpy(&A, Ours.data() + I, 4);
    std::memcpy(&B, Sox.data() + I, 4);
    // One step of a 32-bit integer scaled to -1..1 is 2^-31, about 4.7e-10, so the tolerance is a
    // little over two steps.
    ASSERT_NEAR(A, B, 1e-9) << "value " << I / 4;
  }
}

// Options and Synth go into the command line, while Bits and Float are what the loaded sample must
// report. Channels serves both purposes. For IMA ADPCM Bits is 16, the width after decoding, and
// not the 4 bits of the file.
struct TSoxCase {
  const char* Name;
  const char* Options; // output options of the generating sox command
  const char* Synth;
  int Channels;
  uint8_t Bits;
  bool Float;
};

TEST(EngineSampleWAV, FilesMadeBySoxLoadWithTheValuesSoxDecodes) {
  REQUIRE_SOX();
  const TSoxCase Cases[] = {
      // 1001 frames: an odd data chunk, so sox writes a pad byte after it.
      {"u8 mono", "-b 8 -e unsigned-integer", "synth 1001s sine 300", 1, 8, false},
      {"u8 stereo", "-b 8 -e unsigned-integer", "synth 0.05 sine 300 sine 500", 2, 8, false},
      {"s16 mono", "-b 16 -e signed-integer", "synth 0.05 sine 300", 1, 16, false},
      {"s16 stereo", "-b 16 -e signed-integer", "synth 0.05 sine 300 square 500", 2, 16, false},
      {"s24 mono", "-b 24 -e signed-integer", "synth 333s sine 300", 1, 24, false},
      {"s24 stereo", "-b 24 -e signed-integer", "synth 0.05 sine 300 sine 500", 2, 24, false},
      {"s32 mono", "-b 32 -e signed-integer", "synth 0.05 sine 300", 1, 32, false},
      {"s32 stereo", "-b 32 -e signed-integer", "synth 0.05 sine 300 sine 500", 2, 32, false},
      {"f32 mono", "-b 32 -e floating-point", "synth 0.05 sine 300", 1, 32, true},
      {"f32 stereo", "-b 32 -e floating-point", "synth 0.05 sine 300 sine 500", 2, 32, true},
      {"IMA ADPCM, many blocks", "-e ima-adpcm", "synth 0.5 sine 440", 1, 16, false},
  };
  TestSupport::TempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir.File("made.wav");
    // sox applies options to the file name that follows them: the rate belongs to the null input
    // -n, the channels and the case's options to the output file. The file is overwritten from
    // case to case.
    ASSERT_TRUE(RunShell(std::string("sox -r 22050 -n -c ") + std::to_string(C.Channels) + " " +
                    C.Options + " '" + File + "' " + C.Synth));
    TEngineSample S(1);
    ASSERT_TRUE(Load(S, TestSupport::ReadFileBytes(File)));
    EXPECT_EQ(S.Bits, C.Bits);
    EXPECT_EQ(S.Channels, C.Channels);
    EXPECT_EQ(S.Float, C.Float);
    EXPECT_EQ(S.C5Speed, 22050u);
    // The shortest case has 333 frames, so this holds for them all and rules out a load that
    // succeeds with next to no data.
    EXPECT_GT(S.Length, 300u);
    const std::string Sox = SoxDecode(Dir, File, S);
    if (C.Float)
      ExpectSameFloats(DataBytes(S), Sox);
    else
      EXPECT_TRUE(DataBytes(S) == Sox) << "decoded values differ from sox's";
  }
}

TEST(EngineSampleWAV, SharedSampleFilesLoadWithTheValuesSoxDecodes) {
  OMBRI_REQUIRE_FIXTURES();
  REQUIRE_SOX();
  TestSupport::TempDir Dir;
  const std::string Folder = TestSupport::FixturesDir() + "/samples/";
  // send.wav carries its name in an upper-case "LIST" chunk, which is not ours.
  for (const char* Name : {"blip.wav", "blip8.wav", "buzz.wav", "send.wav"}) {
    SCOPED_TRACE(Name);
    TEngineSample S(1);
    ASSERT_TRUE(Load(S, TestSupport::ReadFileBytes(Folder + Name)));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the raw bytes of both samples.
    EXPECT_TRUE(DataBytes(S) == SoxDecode(Dir, Folder + Name, S));
    EXPECT_EQ(S.Name, "");
  }
}

// ---------------------------------------------------------------------------
// Writing: sox must accept our files and decode the same values, and our own
// reader must restore the sample.

void FillPattern(TEngineSample& S, uint32_t Seed) {
  // Length, Channels, Bits and Float must be set before the call, since they decide the size and
  // the kind of the values.
  const uint64_t Values = uint64_t(S.Length) * S.Channels;
  ASSERT_TRUE(S.SetDataSize(uint32_t(Values * (S.Bits / 8))));
  uint64_t X = Seed;
  for (uint64_t I = 0; I < Values; ++I) {
    // A linear congruential generator that wraps at 64 bits, which unsigned arithmetic defines.
    // The same seed gives the same data on each run.
    X = X * 6364136223846793005u + 1442695040888963407u;
    if (S.Float) {
      // Multiples of 2^-15 in -1..1 pass exactly through sox's integers.
      const float F = float(int32_t(X >> 48) - 32768) / 32768.0f;
      std::memcpy(S.Data.get() + 4 * I, &F, 4);
    } else {
      // The bytes come from bit 24 upwards, so a 24-bit value takes bits 24 to 47. The lowest bits
      // of such a generator repeat after short periods and are left out.
      for (int B = 0; B < S.Bits / 8; ++B) S.Data[I * (S.Bits / 8) + B] = uint8_t(X >> (24 + 8 * B));
    }
  }
}

// Compares what a WAV file written here carries. Index is not compared, as the two samples are
// created with different ones, and neither are FileName, RelativeNote, FineTune and JumpPoints.
void ExpectSameSample(const TEngineSample& A, const TEngineSample& B) {
  EXPECT_EQ(A.Bits, B.Bits);
  EXPECT_EQ(A.Channels, B.Channels);
  EXPECT_EQ(A.Float, B.Float);
  EXPECT_EQ(A.Length, B.Length);
  EXPECT_TRUE(DataBytes(A) == DataBytes(B)) << "data differs";
  EXPECT_EQ(A.C5Speed, B.C5Speed);
  EXPECT_EQ(A.Loop, B.Loop);
  EXPECT_EQ(A.LoopStart, B.LoopStart);
  EXPECT_EQ(A.LoopEnd, B.LoopEnd);
  EXPECT_EQ(A.LoopPingPong, B.LoopPingPong);
  EXPECT_EQ(A.LoopBackward, B.LoopBackward);
  EXPECT_EQ(A.SustainLoop, B.SustainLoop);
  EXPECT_EQ(A.SustainLoopStart, B.SustainLoopStart);
  EXPECT_EQ(A.SustainLoopEnd, B.SustainLoopEnd);
  EXPECT_EQ(A.SustainLoopPingPong, B.SustainLoopPingPong);
  EXPECT_EQ(A.SustainLoopBackward, B.SustainLoopBackward);
  EXPECT_EQ(A.Panning, B.Panning);
  EXPECT_EQ(A.PanningActive, B.PanningActive);
  EXPECT_EQ(A.Volume, B.Volume);
  EXPECT_EQ(A.GlobalVolume, B.GlobalVolume);
  EXPECT_EQ(A.VibratoType, B.VibratoType);
  EXPECT_EQ(A.VibratoRate, B.VibratoRate);
  EXPECT_EQ(A.VibratoDepth, B.VibratoDepth);
  EXPECT_EQ(A.VibratoSpeed, B.VibratoSpeed);
  EXPECT_EQ(A.ResamplingMethod, B.ResamplingMethod);
  EXPECT_EQ(A.Name, B.Name);
}

// The cases fill this by position, so a new field or another order means changing each row.
struct TWriteCase {
  const char* What;
  uint8_t Bits, Channels;
  bool Float;
  uint32_t Length, Rate;
  const char* Name;
  // Loop: on, start, end, ping-pong, backward; then the same for the sustain loop.
  bool Loop;
  uint32_t LoopStart, LoopEnd;
  bool LoopPingPong, LoopBackward;
  bool Sustain;
  uint32_t SustainStart, SustainEnd;
  bool SustainPingPong, SustainBackward;
};

TEST(EngineSampleWAV, WrittenFilesPassSoxAndReadBackIdentically) {
  REQUIRE_SOX();
  // The edges lie in the numbers: 1001 x 1 and 333 x 3 = 999 bytes are odd data sizes, the loop
  // 0..700 covers a whole sample of 700 frames, the sustain loop 100..101 is one frame long, and
  // the 32-character name is as long as the name field of the xtra chunk.
  const TWriteCase Cases[] = {
      {"16-bit mono, forward loop", 16, 1, false, 2000, 22050, "Lead", true, 10, 200, false, false,
       false, 0, 0, false, false},
      {"8-bit mono, odd size, both loops", 8, 1, false, 1001, 8363, "", true, 100, 900, false, true,
       true, 5, 50, true, false},
      {"8-bit stereo, sustain loop only", 8, 2, false, 500, 44100, "Pad", false, 0, 0, false, false,
       true, 3, 30, false, true},
      {"24-bit mono, odd size, ping-pong loop", 24, 1, false, 333, 48000, "Odd name", true, 1, 332,
       true, false, false, 0, 0, false, false},
      {"24-bit stereo", 24, 2, false, 300, 11025, "", false, 0, 0, false, false, false, 0, 0,
       false, false},
      {"32-bit stereo, backward sustain and ping-pong loop", 32, 2, false, 700, 96000,
       "0123456789abcdef0123456789abcdef", true, 0, 700, true, false, true, 100, 101, false, true},
      {"32-bit float mono", 32, 1, true, 800, 32000, "Float", true, 400, 800, false, false, false,
       0, 0, false, false},
  };
  TestSupport::TempDir Dir;
  uint32_t Seed = 1;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineSample S(3);
    S.Bits = C.Bits;
    S.Channels = C.Channels;
    S.Float = C.Float;
    S.Length = C.Length;
    // Seed goes up here, so the settings below see the next number: the first case is filled with
    // seed 1 and gets panning 42 and volume 202. The settings thus differ from case to case, and
    // PanningActive alternates.
    FillPattern(S, Seed++);
    S.C5Speed = C.Rate;
    S.Name = C.Name;
    S.Loop = C.Loop;
    S.LoopStart = C.LoopStart;
    S.LoopEnd = C.LoopEnd;
    S.LoopPingPong = C.LoopPingPong;
    S.LoopBackward = C.LoopBackward;
    S.SustainLoop = C.Sustain;
    S.SustainLoopStart = C.SustainStart;
    S.SustainLoopEnd = C.SustainEnd;
    S.SustainLoopPingPong = C.SustainPingPong;
    S.SustainLoopBackward = C.SustainBackward;
    S.Panning = uint16_t(40 + Seed);
    S.PanningActive = Seed & 1;
    S.Volume = uint16_t(200 + Seed);
    S.GlobalVolume = uint16_t(30 + Seed);
    S.VibratoType = 1;
    S.VibratoRate = uint8_t(Seed);
    S.VibratoDepth = 3;
    S.VibratoSpeed = 4;
    // Runs from 6 to 12 over the seven cases, which fits the four bits the xtra flags have for it.
    S.ResamplingMethod = uint8_t(4 + Seed);
    S.Prepare(true);

    TQuvaStream Out;
    ASSERT_TRUE(S.SaveWAV(Out));
    const std::string Bytes = Out.GetAsString();
    // 8-bit mono with 1001 frames and 24-bit mono with 333 frames have odd data, so without pad
    // bytes their sizes could come out odd.
    EXPECT_EQ(Bytes.size() % 2, 0u) << "chunks are padded to even sizes";
    const std::string File = Dir.File("written.wav");
    ASSERT_TRUE(TestSupport::WriteFileBytes(File, Bytes));

    const std::string Info = RunOutput("sox --i '" + File + "'");
    ASSERT_FALSE(Info.empty()) << "sox --i refused the file";
    // The searched texts include the column spacing of sox's report, so they depend on its exact
    // layout.
    EXPECT_NE(Info.find("Channels       : " + std::to_string(C.Channels)), std::string::npos) << Info;
    EXPECT_NE(Info.find("Sample Rate    : " + std::to_string(C.Rate)), std::string::npos) << Info;
    EXPECT_NE(Info.find("= " + std::to_string(C.Length) + " samples"), std::string::npos) << Info;
    if (C.Float)
      ExpectSameFloats(DataBytes(S), SoxDecode(Dir, File, S));
    else
      EXPECT_TRUE(DataBytes(S) == SoxDecode(Dir, File, S)) << "sox decodes other values";

    // A fresh sample starts from the defaults, so a setting that the file did not carry would show
    // up as a difference from S.
    TEngineSample Back(4);
    TQuvaStream In;
    SetStream(In, Bytes);
    ASSERT_TRUE(Back.LoadWAV(In));
    Back.Prepare(true);
    ExpectSameSample(S, Back);
  }
}

TEST(EngineSampleWAV, EmptySampleWritesAFileThatReadsBackEmpty) {
  // A new sample has 0 bits and 0 channels, which no format chunk can describe. It is written as
  // 8-bit mono, and that is what comes back.
  TEngineSample S(1);
  TQuvaStream Out;
  ASSERT_TRUE(S.SaveWAV(Out));
  TEngineSample Back(2);
  TQuvaStream In;
  SetStream(In, Out.GetAsString());
  ASSERT_TRUE(Back.LoadWAV(In));
  EXPECT_EQ(Back.Length, 0u);
  EXPECT_EQ(Back.Bits, 8);
  EXPECT_EQ(Back.Channels, 1);
  // The round trip above needs no tool, so without sox this part is passed over and the rest of
  // the test still counts.
  if (TestSupport::HaveTool("sox")) {
    TestSupport::TempDir Dir;
    ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("e.wav"), Out.GetAsString()));
    EXPECT_TRUE(RunShell("sox --i '" + Dir.File("e.wav") + "' >/dev/null"));
  }
}

TEST(EngineSampleWAV, SaveWritesTheChunksInOrderWithTheProductInTheList) {
  TEngineSample S(1);
  S.Bits = 16;
  S.Channels = 1;
  S.Length = 4;
  ASSERT_TRUE(S.SetDataSize(8));
  std::memset(S.Data.get(), 0, 8);
  S.C5Speed = 100; // at most 256: the sample period falls back to 22675 ns
  TQuvaStream Out;
  ASSERT_TRUE(S.SaveWAV(Out));
  const std::string B = Out.GetAsString();
  // The whole file is compared byte for byte, which fixes the order fmt, data, smpl, list, xtra.
  // The ISFT text has 11 characters and no pad byte of its own, so the list body is 4 + 8 + 11 =
  // 23 bytes and the pad byte follows the list. The xtra chunk has 16 bytes, as there is no name
  // to add.
  const std::string Expected =
      Wav(Fmt(1, 1, 100, 16) + Chunk("data", std::string(8, '\0')) + Smpl({}) +
          Chunk("list", "INFO" + Chunk("ISFT", "Ombrivaster", false)) +
          Chunk("xtra", U32(1) + U16(0) + U16(256) + U16(64) + U16(0) + std::string(4, '\0')));
  EXPECT_TRUE(B == Expected);
  // The list holds only "INFO" and "ISFT": 12 + the product name's length.
  EXPECT_NE(B.find("list" + U32(12 + 11) + "INFO"), std::string::npos);

  S.C5Speed = 8000;
  S.Name = "ab";
  ASSERT_TRUE(S.SaveWAV(Out));
  const std::string B2 = Out.GetAsString();
  EXPECT_NE(B2.find(U32(125000) + U32(60)), std::string::npos); // 10^9 / 8000 ns
  // A name of two characters adds its 8-byte header and 2 bytes, so 10 to the list's size, and it
  // stands before the product name.
  EXPECT_NE(B2.find("list" + U32(12 + 11 + 10) + "INFO" + "INAM" + U32(2) + "abISFT"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Reading hand-built files.

TEST(EngineSampleWAV, FormatsAndLengths) {
  // Length is the data size over the frame size: 4000 / (2 x 2) = 1000. An ADPCM block gives one
  // value from its 4-byte header and two from each further byte. 104 bytes make 1 + 200 = 201, and
  // blocks of 8 make 9. So 18 bytes give 2 x 9 with two bytes dropped, and 13 bytes give 9 + 3 =
  // 12, because 5 bytes still form a short block. Without a block size all the data is one block.
  struct {
    const char* What;
    std::string File;
    bool Ok;
    uint32_t Length;
    uint8_t Bits, Channels;
    bool Float;
  } const Cases[] = {
      {"16-bit stereo, 4000 bytes", Wav(Fmt(1, 2, 44100, 16) + Chunk("data", std::string(4000, 'x'))),
       true, 1000, 16, 2, false},
      {"extensible 24-bit mono", Wav(Fmt(0xFFFE, 1, 44100, 24) + Chunk("data", std::string(30, 'x'))),
       true, 10, 24, 1, false},
      {"float tag", Wav(Fmt(3, 1, 44100, 32) + Chunk("data", std::string(40, 'x'))), true, 10, 32,
       1, true},
      {"lower-case wave list with fmt and a zero byte", Wav(Fmt(1, 1, 8000, 8, 0, std::string("fmt\0", 4)) +
       Chunk("data", "abc"), "LIST", "wave"), true, 3, 8, 1, false},
      {"pcm chunk stands in for an unknown fmt tag",
       Wav(Fmt(0x55, 1, 8000, 4) + Fmt(1, 2, 8000, 16, 0, "pcm ") + Chunk("data", std::string(8, 'x'))),
       true, 2, 16, 2, false},
      {"pcm chunk ignored after a PCM fmt",
       Wav(Fmt(1, 1, 8000, 8) + Fmt(1, 2, 8000, 16, 0, "pcm ") + Chunk("data", std::string(8, 'x'))),
       true, 8, 8, 1, false},
      {"only the first fmt counts",
       Wav(Fmt(1, 1, 8000, 16) + Fmt(1, 2, 8000, 8) + Chunk("data", std::string(8, 'x'))), true, 4,
       16, 1, false},
      {"IMA ADPCM, one 104-byte block", Wav(Fmt(17, 1, 8000, 4, 256) + Chunk("data", std::string(104, '\0'))),
       true, 201, 16, 1, false},
      {"IMA ADPCM without a block size", Wav(Fmt(17, 1, 8000, 4, 0) + Chunk("data", std::string(104, '\0'))),
       true, 201, 16, 1, false},
      {"IMA ADPCM, blocks of 8 and 2 spare bytes",
       Wav(Fmt(17, 1, 8000, 4, 8) + Chunk("data", std::string(18, '\0'))), true, 18, 16, 1, false},
      {"IMA ADPCM, blocks of 8 and a short block of 5",
       Wav(Fmt(17, 1, 8000, 4, 8) + Chunk("data", std::string(13, '\0'))), true, 12, 16, 1, false},
      {"IMA ADPCM, empty data", Wav(Fmt(17, 1, 8000, 4, 8) + Chunk("data", "") + Chunk("junk", "zz")),
       true, 0, 16, 1, false},
      {"short header", "RIFF" + U32(4) + "WAV", false, 0, 0, 0, false},
      {"not RIFF", Wav(Fmt(1, 1, 8000, 8) + Chunk("data", "ab"), "RIFX"), false, 0, 0, 0, false},
      {"not WAVE", Wav(Fmt(1, 1, 8000, 8) + Chunk("data", "ab"), "RIFF", "AVI "), false, 0, 0, 0, false},
      {"no fmt", Wav(Chunk("data", "abcd")), false, 0, 0, 0, false},
      {"no data", Wav(Fmt(1, 1, 8000, 8) + Chunk("junk", "abcd")), false, 0, 0, 0, false},
      {"unknown tag", Wav(Fmt(2, 1, 8000, 16) + Chunk("data", "abcd")), false, 0, 0, 0, false},
      {"three channels", Wav(Fmt(1, 3, 8000, 16) + Chunk("data", "abcdef")), false, 0, 0, 0, false},
      {"12 bits", Wav(Fmt(1, 1, 8000, 12) + Chunk("data", "abcd")), false, 0, 0, 0, false},
      {"stereo IMA ADPCM", Wav(Fmt(17, 2, 8000, 4) + Chunk("data", "abcdefgh")), false, 0, 0, 0, false},
      {"short fmt", Wav(Chunk("data", "ab") + "fmt " + U32(16) + "abcd"), false, 0, 0, 0, false},
      {"data larger than the file", Wav(Fmt(1, 1, 8000, 8) + "data" + U32(0x7FFFFFF0) + "abcd"),
       false, 0, 0, 0, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TQuvaStream In;
    SetStream(In, C.File);
    TEngineSample S(1);
    ASSERT_EQ(S.LoadWAV(In), C.Ok);
    // A chunk size that points past the end must not make the stream grow.
    EXPECT_EQ(In.GetSize(), int32_t(C.File.size()));
    // For a refused file the return value and the stream size are all that is checked. What the
    // sample holds then is left open.
    if (!C.Ok) continue;
    EXPECT_EQ(S.Length, C.Length);
    EXPECT_EQ(S.Bits, C.Bits);
    EXPECT_EQ(S.Channels, C.Channels);
    EXPECT_EQ(S.Float, C.Float);
    // None of these files has an xtra chunk, so this is what loading itself sets: panning 128,
    // where a new sample has 0.
    EXPECT_EQ(S.Panning, 128);
    EXPECT_EQ(S.Volume, 256);
  }
}

// What a load will take is told from the headers alone, and agrees with the load: the
// raw bytes it holds, the values of its float copy, and room for both. Sample files of
// the other kinds (the dispatcher's order) are told as well; anything else is not.
TEST(EngineSampleWAV, AFilesNeedsAreToldFromItsHeadersAsTheLoadMeetsThem) {
  // Two of these files are 16-bit stereo and one is 8-bit, read from the test data folder and not
  // built here.
  const auto Fixture = [](const char* Name) {
    return TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name);
  };
  struct {
    const char* What;
    std::string File;
  } const Cases[] = {
      {"8-bit mono", Wav(Fmt(1, 1, 8000, 8) + Chunk("data", std::string(301, 'x')))},
      {"16-bit stereo", Wav(Fmt(1, 2, 44100, 16) + Chunk("data", std::string(4000, 'x')))},
      {"24-bit stereo", Wav(Fmt(1, 2, 44100, 24) + Chunk("data", std::string(600, 'x')))},
      {"float", Wav(Fmt(3, 1, 44100, 32) + Chunk("data", std::string(40, 'x')))},
      {"IMA ADPCM in blocks", Wav(Fmt(17, 1, 8000, 4, 8) + Chunk("data", std::string(13, '\0')))},
      {"IT sample file", Fixture("stereo16.its")},
      {"S3M sample file", Fixture("stereo16.s3i")},
      {"8-bit S3M sample file", Fixture("purple.s3i")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Stops the case when a fixture came back empty, before there is anything to measure.
    ASSERT_FALSE(C.File.empty());
    TQuvaStream In;
    SetStream(In, C.File);
    const TEngineSample::TFileNeeds Needs = TEngineSample::MeasureFile(In);
    TEngineSample S(1);
    // Measuring has read from the stream, so it is set up again for the load to start at the first
    // byte.
    SetStream(In, C.File);
    ASSERT_TRUE(S.LoadFromStream(In));
    // The float copy must exist at its full size before its BlockSize can be compared with the
    // estimate below.
    S.Prepare(true);
    EXPECT_TRUE(Needs.Recognised);
    EXPECT_EQ(Needs.DataSize, S.DataSize);
    // Values counts across the channels: 4000 bytes of 16-bit stereo are 2000 values in 1000
    // frames. For ADPCM the decoded size counts, so 13 bytes in the file become 12 values and 24
    // bytes.
    EXPECT_EQ(Needs.Values, S.DataSize / (S.Bits / 8));
    EXPECT_EQ(Needs.Channels, S.Channels);
    // The estimate may be larger than the real need but not smaller: the raw bytes with 16 spare
    // ones, plus the float copy including the margins around its frames.
    EXPECT_GE(Needs.MemoryBytes(), uint64_t(S.DataSize) + 16 + S.RenderData.BlockSize() * sizeof(float));
  }
  // The second one is a proper WAV file whose format tag 2 the load refuses, so the measurement
  // does not recognise it either.
  for (const std::string& Other : {std::string("plain text, no sample"), Wav(Fmt(2, 1, 8000, 16) + Chunk("data", "ab"))}) {
    TQuvaStream In;
    SetStream(In, Other);
    EXPECT_FALSE(TEngineSample::MeasureFile(In).Recognised) << Other;
  }
  // A data chunk larger than the file: its declared size, more than a sample holds.
  TQuvaStream In;
  // The declared size would be negative as a signed 32-bit number. It has to be handled as
  // unsigned to come out above the limit, so that a caller can turn the file down by its size.
  SetStream(In, Wav(Fmt(1, 1, 8000, 8)) + "data" + U32(0xFFFFFFF0) + "abcd");
  EXPECT_GT(TEngineSample::MeasureFile(In).DataSize, TEngineSample::MaxDataSize);
}

// The start of a file (a preview's bounded read): a data chunk that runs past the end
// keeps the whole frames (or ADPCM blocks) there are, where the whole file fails.
TEST(EngineSampleWAV, TheStartOfAFileKeepsTheWholeFramesItHolds) {
  // 1003 bytes hold 250 frames of 4 with 3 left over, and 31 bytes hold 10 values of 3. The 21
  // ADPCM bytes are two blocks of 8, or 18 values. The 5 bytes left would count as a short block
  // in a complete file but are dropped here. A single byte is no whole frame, yet the load
  // succeeds with length 0.
  struct {
    const char* What;
    std::string File;
    uint32_t Length;
  } const Cases[] = {
      {"16-bit stereo cut inside a frame", Wav(Fmt(1, 2, 44100, 16)) + "data" + U32(4000) + std::string(1003, 'x'), 250},
      {"24-bit mono cut inside a value", Wav(Fmt(1, 1, 44100, 24)) + "data" + U32(3000) + std::string(31, 'x'), 10},
      {"8-bit mono", Wav(Fmt(1, 1, 8000, 8)) + "data" + U32(0x7FFFFFF0) + "abcd", 4},
      {"IMA ADPCM, two blocks of 8 and part of a third", Wav(Fmt(17, 1, 8000, 4, 8)) + "data" + U32(800) +
       std::string(21, '\0'), 18},
      {"one byte of data", Wav(Fmt(1, 2, 44100, 16)) + "data" + U32(4000) + "x", 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TQuvaStream In;
    SetStream(In, C.File);
    TEngineSample S(1);
    EXPECT_FALSE(S.LoadWAV(In));
    // The same stream and sample are used right after the failed load with no rewind in between,
    // so LoadWAV has to find the header wherever the first call stopped.
    ASSERT_TRUE(S.LoadWAV(In, nullptr, TEngineSample::TFileExtent::Start));
    EXPECT_EQ(S.Length, C.Length);
    EXPECT_EQ(In.GetSize(), int32_t(C.File.size()));
    // The dispatcher passes the extent on.
    TEngineSample D(1);
    SetStream(In, C.File);
    EXPECT_TRUE(D.LoadFromStream(In, TEngineSample::TFileExtent::Start));
    EXPECT_EQ(D.Length, C.Length);
  }
}

TEST(EngineSampleWAV, EightBitDataIsUnsignedInTheFile) {
  TEngineSample S(1);
  // The sample holds signed values, so 128 is taken from each byte of the file: 0x80 becomes 0,
  // 0xFF 127 and 0x00 -128. The explicit length keeps the final zero byte in the string.
  ASSERT_TRUE(Load(S, Wav(Fmt(1, 1, 8000, 8) + Chunk("data", std::string("\x80\xFF\x00", 3)))));
  EXPECT_EQ(int8_t(S.Data[0]), 0);
  EXPECT_EQ(int8_t(S.Data[1]), 127);
  EXPECT_EQ(int8_t(S.Data[2]), -128);
  EXPECT_EQ(S.C5Speed, 8000u);
}

TEST(EngineSampleWAV, IMAADPCMDecodesWithTheStandardTables) {
  // Block 1: initial value 0, index 0; code 7 then code 0. Block 2: starts at
  // 32767 (index 88), where code 7 must clip; code 15 then falls by the full step.
  const std::string Data = U16(0) + U16(0) + "\x07" + U16(32767) + U16(88) + "\xF7";
  TEngineSample S(1);
  // A block size of 5 is a 4-byte header and one byte with two codes, the low half first: 0x07 is
  // code 7 then 0, and 0xF7 is 7 then 15. Each block gives 3 values, so the length is 6.
  ASSERT_TRUE(Load(S, Wav(Fmt(17, 1, 8000, 4, 5) + Chunk("data", Data))));
  ASSERT_EQ(S.Length, 6u);
  // Index 0 has step 7, so code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to 8. There the step
  // is 16, and code 0 adds 16 / 8 = 2 for 13. In block 2 the index stays at its limit of 88 with
  // step 32767, and code 15 takes away 4095 + 32767 + 16383 + 8191 = 61436, which ends at -28669
  // and needs no clipping.
  const int16_t Expected[] = {0, 11, 13, 32767, 32767, 32767 - (32767 >> 3) - 32767 - 16383 - 8191};
  for (uint32_t I = 0; I < 6; ++I) EXPECT_EQ(Value16(S, I), Expected[I]) << "value " << I;
}

TEST(EngineSampleWAV, SamplerLoops) {
  const std::string Base = Fmt(1, 1, 8000, 8) + Chunk("data", std::string(100, 'x'));
  // With one record it is the normal loop, with two the first becomes the sustain loop. An empty
  // range switches the loop and its ping-pong flag off but keeps the positions, as with 7 and 7.
  // In the last case the chunk announces 2 records and ends after its 36-byte header, so the
  // record bytes in the junk chunk behind it must not be taken for loops.
  struct {
    const char* What;
    std::string Smpl;
    bool Loop;
    uint32_t LoopStart, LoopEnd;
    bool PingPong, Backward;
    bool Sustain;
    uint32_t SustainStart, SustainEnd;
    bool SustainPingPong, SustainBackward;
  } const Cases[] = {
      {"one record is the normal loop", Smpl({LoopRecord(1, 10, 20)}), true, 10, 20, true, false,
       false, 0, 0, false, false},
      {"two records: sustain, then normal", Smpl({LoopRecord(2, 5, 9), LoopRecord(0, 10, 20)}), true,
       10, 20, false, false, true, 5, 9, false, true},
      {"a third record is ignored",
       Smpl({LoopRecord(0, 5, 9), LoopRecord(0, 10, 20), LoopRecord(0, 30, 40)}), true, 10, 20,
       false, false, true, 5, 9, false, false},
      {"start equal to end switches the loop off", Smpl({LoopRecord(1, 20, 20), LoopRecord(1, 7, 7)}),
       false, 7, 7, false, false, false, 20, 20, false, false},
      {"records the chunk does not hold are not read",
       Chunk("smpl", std::string(28, '\0') + U32(2) + U32(0)) + Chunk("junk", LoopRecord(0, 1, 50)),
       false, 0, 0, false, false, false, 0, 0, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineSample S(1);
    ASSERT_TRUE(Load(S, Wav(Base + C.Smpl)));
    EXPECT_EQ(S.Loop, C.Loop);
    EXPECT_EQ(S.LoopStart, C.LoopStart);
    EXPECT_EQ(S.LoopEnd, C.LoopEnd);
    EXPECT_EQ(S.LoopPingPong, C.PingPong);
    EXPECT_EQ(S.LoopBackward, C.Backward);
    EXPECT_EQ(S.SustainLoop, C.Sustain);
    EXPECT_EQ(S.SustainLoopStart, C.SustainStart);
    EXPECT_EQ(S.SustainLoopEnd, C.SustainEnd);
    EXPECT_EQ(S.SustainLoopPingPong, C.SustainPingPong);
    EXPECT_EQ(S.SustainLoopBackward, C.SustainBackward);
  }
  TEngineSample S(1);
  // The chunk claims 60 bytes, a header and one record, but the file ends 20 bytes into the
  // 36-byte header.
  EXPECT_FALSE(Load(S, Wav(Base + "smpl" + U32(60) + std::string(20, '\0'))))
      << "a short sampler header";
  // Here the header is complete and announces one record, of which 8 of the 24 bytes are there.
  // Unlike a record that the chunk size leaves no room for, this makes the load fail.
  EXPECT_FALSE(Load(S, Wav(Base + "smpl" + U32(60) + std::string(28, '\0') + U32(1) + U32(0) +
                           U32(0) + U32(0)))) << "a short loop record";
}

TEST(EngineSampleWAV, NamesAndExtraSettings) {
  const std::string Base = Fmt(1, 1, 8000, 8) + Chunk("data", "abcd");
  // The 16 bytes are the flags, then panning 77, volume 99 and global volume 33, an unchecked
  // word, and the vibrato type, rate, depth and speed. The values all differ, so two swapped
  // fields would be noticed.
  const std::string Xtra16 = U32(0x1FFF) + U16(77) + U16(99) + U16(33) + U16(0) + "\x02\x03\x04\x05";
  // A name ends at a zero byte and loses its trailing blanks, so "Pad\0xy" gives "Pad" and "Bass
  // " gives "Bass". Sub-chunks are found with and without pad bytes. The xtra chunk may carry 32
  // more bytes for a name, blank-filled here, and that name wins over the one in the list.
  struct {
    const char* What;
    std::string Chunks;
    std::string Name;
  } const Cases[] = {
      {"our list", Chunk("list", "INFO" + Chunk("INAM", "Bass  ", false) + Chunk("ISFT", "x", false)),
       "Bass"},
      {"our list with padded sub-chunks",
       Chunk("list", "INFO" + Chunk("ISFT", "odd") + Chunk("INAM", std::string("Pad\0xy", 6))), "Pad"},
      {"an upper-case LIST is not ours", Chunk("LIST", "INFO" + Chunk("INAM", "Bass", false)), ""},
      {"an empty INAM ends the walk",
       Chunk("list", "INFO" + Chunk("INAM", "", false) + Chunk("INAM", "Late", false)), ""},
      {"a list that is not INFO", Chunk("list", "adtl" + Chunk("INAM", "Bass", false)), ""},
      {"xtra name replaces the list name",
       Chunk("list", "INFO" + Chunk("INAM", "Bass", false)) +
           Chunk("xtra", Xtra16 + "Extra name" + std::string(22, ' ')),
       "Extra name"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineSample S(1);
    ASSERT_TRUE(Load(S, Wav(Base + C.Chunks)));
    EXPECT_EQ(S.Name, C.Name);
  }

  TEngineSample S(1);
  ASSERT_TRUE(Load(S, Wav(Base + Chunk("xtra", Xtra16))));
  // Bits 0, 1 and 6 describe the data and the sampler loop; the rest are settings.
  EXPECT_FALSE(S.Loop);
  // The flags 0x1FFF have all 13 low bits set, yet the file stays mono as its format chunk says,
  // and without a smpl chunk there is no normal loop.
  EXPECT_EQ(S.Channels, 1);
  EXPECT_TRUE(S.LoopPingPong && S.SustainLoop && S.SustainLoopPingPong && S.PanningActive &&
              S.LoopBackward && S.SustainLoopBackward);
  // The method takes four of the flag bits, so with all of them set it reads 15.
  EXPECT_EQ(S.ResamplingMethod, 15);
  EXPECT_EQ(S.Panning, 77);
  EXPECT_EQ(S.Volume, 99);
  EXPECT_EQ(S.GlobalVolume, 33);
  EXPECT_EQ(S.VibratoType, 2);
  EXPECT_EQ(S.VibratoRate, 3);
  EXPECT_EQ(S.VibratoDepth, 4);
  EXPECT_EQ(S.VibratoSpeed, 5);

  // The chunk claims its 16 bytes of settings and holds 4.
  EXPECT_FALSE(Load(S, Wav(Base + "xtra" + U32(16) + "abcd"))) << "a short xtra chunk";
  // The cut leaves 8 bytes of chunk header, the 16 settings bytes and 6 of the 32 name bytes. A
  // name that has begun must be complete.
  EXPECT_FALSE(Load(S, Wav(Base + Chunk("xtra", Xtra16 + std::string(32, 'n')).substr(0, 30))))
      << "a short xtra name";
  // The INAM text claims 20 bytes, and the file ends after 3 of them.
  EXPECT_FALSE(Load(S, Wav(Base + "list" + U32(40) + "INFO" + "INAM" + U32(20) + "abc")))
      << "a short name";
}

TEST(EngineSampleWAV, OddChunksWithAndWithoutThePadByte) {
  for (bool Pad : {false, true}) {
    SCOPED_TRACE(Pad ? "padded" : "not padded");
    TEngineSample S(1);
    int32_t Wsmp = -1;
    const std::string Head = Fmt(1, 1, 8000, 8) + Chunk("data", "abc", Pad);
    // The substr drops the id and size that Smpl wrote, so that Chunk can wrap the body anew. That
    // body has 36 + 24 = 60 bytes and needs no pad byte. The odd ones are data with 3 bytes and
    // wsmp with 5, and the chunk after each must be found in both rounds.
    const std::string File = Wav(Head + Chunk("smpl", Smpl({LoopRecord(0, 1, 3)}).substr(8), Pad) +
                                 Chunk("wsmp", "12345", Pad) + Chunk("xtra", std::string(16, '\0')));
    ASSERT_TRUE(Load(S, File, &Wsmp));
    EXPECT_EQ(S.Length, 3u);
    EXPECT_TRUE(S.Loop);
    EXPECT_EQ(S.LoopEnd, 3u);
    // The reported position is that of the chunk's body, 8 bytes after the start of its id.
    EXPECT_EQ(Wsmp, int32_t(File.find("wsmp") + 8));
    // The xtra chunk is all zeros, and without it the volume would be 256, so a 0 can come from
    // that chunk alone.
    EXPECT_EQ(S.Volume, 0) << "the xtra chunk after the odd chunk was found";
  }
  // A zero byte after an odd chunk that no chunk header follows is data of the next chunk.
  TEngineSample S(1);
  int32_t Wsmp = -1;
  // The file ends with a lone zero byte, too little for a chunk header, and still loads. Wsmp goes
  // from -1 to 0, so the load writes it even when there is no such chunk.
  ASSERT_TRUE(Load(S, Wav(Fmt(1, 1, 8000, 8) + Chunk("data", "abc", false) + std::string("\0", 1)), &Wsmp));
  EXPECT_EQ(S.Length, 3u);
  EXPECT_EQ(Wsmp, 0);
}

} // namespace

}  // namespace EngineSampleWAVTest
