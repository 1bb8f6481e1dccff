// The DMF reader: built files (tests/fixtures/modules, made by make_modules.py) for the chunk, pattern, sample and Huffman rules, refusals and bounds, and libopenmpt's reading of the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AllocationCounter.h"
#include "CraftedFiles.h"
#include "FormatMT2IMFDMFOracle.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatDMF.h"
#include "song/formats/EngineLoad.h"
#include "tests/MemoryLimitGuard.h"

namespace FormatDMFTest {

namespace {

using namespace ModuleFixtures;

Bytes Built(const std::string& Name) {
  const std::string Text = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/" + Name);
  return Bytes(Text.begin(), Text.end());
}

bool Load(const Bytes& File, TEngineTrack& Song) { return LoadWith(&LoadDMF, Song, File); }

// The byte offset of a chunk's id in a built file.
size_t ChunkAt(const Bytes& File, const char* Id) {
  for (size_t At = 66; At + 8 <= File.size(); At += 8 + Get32(File, At + 4))
    if (std::memcmp(File.data() + At, Id, 4) == 0) return At;
  return 0;
}

Bytes AsBytes(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

// A file of one pattern record of Tracks tracks and RowCount rows read from
// the bytes Rows, with the padding chunk that makes a file the 256 bytes it
// is at least.
Bytes OnePatternFile(uint8_t Tracks, uint16_t RowCount, const std::string& Rows) {
  using namespace CraftedFiles;
  const std::string Body = U16(1) + U8(0) + U8(Tracks) + U8(0) + U16(RowCount) + U32(uint32_t(Rows.size())) + Rows;
  std::string Text(66, '\0');
  Text.replace(0, 5, "DDMF\x08");
  return AsBytes(Text + "PATT" + U32(uint32_t(Body.size())) + Body + "PADS" + U32(200) + std::string(200, '\0') +
                 "ENDE");
}

TEST(FormatDMF, SongChunks) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("edge8.dmf"), Song));
  EXPECT_EQ(Song.Name, "Dmf Song");
  EXPECT_EQ(Song.Author, "Composer");
  EXPECT_EQ(Song.TrackType, ettOXV);
  // 80 text bytes: carriage returns before bytes 39 and 79; the control bytes
  // become blanks. The two chunks' texts follow one another.
  std::string Expected;
  const std::string Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string Text = Letters + Letters + Letters + "\x01\x02";
  for (size_t K = 1; K <= 40; ++K) {
    if (K % 40 == 39) Expected += '\r';
    Expected += Text[K - 1];
  }
  for (size_t K = 1; K <= Text.size() - 40; ++K) {
    if (K % 40 == 39) Expected += '\r';
    Expected += uint8_t(Text[39 + K]) < 32 ? ' ' : Text[39 + K];
  }
  EXPECT_EQ(Song.Message, Expected);
  // "SEQU" of 10 bytes: the loop start and three entries, then 255.
  EXPECT_EQ(Song.RestartPosition, 1);
  EXPECT_EQ(Song.Order->Get(0), 0);
  EXPECT_EQ(Song.Order->Get(1), 1);
  EXPECT_EQ(Song.Order->Get(2), 0);
  EXPECT_EQ(Song.Order->Get(3), 255);
  EXPECT_EQ(Song.OrderCount, 3);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 125);
  EXPECT_EQ(Song.RowsPerBeat, 8);
  EXPECT_FALSE(Song.InstrumentMode);
}

TEST(FormatDMF, PatternCells) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("edge8.dmf"), Song));
  struct TCase {
    int32_t Row, Channel;
    uint8_t Note, Instrument, VolumeCommand, Volume;
    uint16_t Effect, Parameter;
  };
  const TCase Cases[] = {
      // Note 0x30 is note 72, volume byte 255 volume 64; the global tempo 140
      // lands in the first channel without an effect (replacing the beat's
      // pending rows per beat), the rows per beat of 16 in the next such one.
      {0, 0, 72, 1, vcVolume, 64, fxTempo, 140},
      // The effect column holds the offset: the portamento goes to the volume column.
      {0, 1, 60 + 24, 2, vcPortaUp, 55, fxOffset, 0x20},
      {0, 2, 0x40 + 24, 3, 0, 0, fxRowsPerBeat, 16},
      // A free volume column takes the pan slide.
      {0, 3, 0x48 + 24, 4, vcPanSlideLeft, 10, 0, 0},
      {1, 0, 254, 0, 0, 0, 0, 0},
      {1, 1, 0, 0, 0, 0, 0, 0},
      {1, 2, 0, 0, 0, 0, 0, 0},
      // The volume column is taken: the pan slide goes to the effect column.
      {1, 3, 0, 0, vcVolume, 0, fxPanningSlide, 160},
      // Note byte 128 stores no note.
      {2, 0, 0, 0, 0, 0, 0, 0},
      // Track 2 skipped rows 1..3 and is read again on row 4; the global
      // BPM command gives (value << 8) | beat | 1.
      {4, 0, 0x0C + 24, 1, 0, 0, fxBPMRowsPerBeatTicks, (0x30 << 8) | 4 | 1},
      {4, 2, 0x18 + 24, 2, 0, 0, fxS3MExtended, 0xC2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE("row " + std::to_string(C.Row) + " channel " + std::to_string(C.Channel));
    const TEnginePatternNote Cell = CellAt(Song, 0, C.Row, C.Channel);
    EXPECT_EQ(Cell.Note, C.Note);
    EXPECT_EQ(Cell.Instrument, C.Instrument);
    EXPECT_EQ(Cell.VolumeCommand, C.VolumeCommand);
    EXPECT_EQ(Cell.Volume, C.Volume);
    EXPECT_EQ(Cell.Effect, C.Effect);
    EXPECT_EQ(Cell.Parameter, C.Parameter);
  }
  EXPECT_EQ(Song.Patterns[0]->Rows, 8);
  EXPECT_EQ(Song.Patterns[1]->Rows, 4);
  EXPECT_EQ(CellAt(Song, 1, 0, 1).Note, 0x26 + 24);
  EXPECT_TRUE(CellAt(Song, 1, 1, 1).IsEmpty());
  // Nothing was stored beyond channel 3.
  EXPECT_EQ(Song.ChannelCount, 4);
  EXPECT_EQ(Song.Patterns[0]->Channels, 4);
}

// Each record reads on to its chunk's end, through the headers after it (three
// rows each: a header of one track, beat 0, 0x40 + 256 k rows and no data reads
// so) and the shared rows: records take the rows an earlier record read from
// where it stood, and at its end go on with a record that read on from there.
// Whatever they took from whom, each pattern holds what reading its record
// alone gives.
TEST(FormatDMF, RecordsReadingTheSameBytesHoldWhatEachReadsAlone) {
  using namespace CraftedFiles;
  const std::string Cells = CraftedFiles::DMFRows(1200);
  const auto Header = [](int32_t Rows) { return U8(1) + U8(0) + U16(uint32_t(Rows)) + U32(0); };
  const std::vector<std::vector<int32_t>> Layouts = {
      {0x140, 0x240, 0x340},                      // each reads on past the one before
      {0x340, 0x240, 0x140},                      // each ends within the one before
      {0x140, 0x340, 0x240, 0x440, 0x140, 0x40}, // ends in between, and reading on twice
      {0x240, 0x240, 0x240, 0x240},
      // Each reads on past all before it: the later ones take what the one
      // that read furthest holds.
      std::vector<int32_t>(12, 0x240),
      {0x240, 0x240, 0x140, 0x240, 0x340, 0x240, 0x240},
  };
  for (const std::vector<int32_t>& Rows : Layouts) {
    SCOPED_TRACE("records of " + std::to_string(Rows.size()));
    std::string Headers;
    for (const int32_t R : Rows) Headers += Header(R);
    TEngineTrack Shared;
    ASSERT_TRUE(Load(AsBytes(DMF(uint32_t(Rows.size()), Headers, Cells)), Shared));
    for (size_t K = 0; K < Rows.size(); ++K) {
      SCOPED_TRACE("record " + std::to_string(K));
      TEngineTrack Alone;
      ASSERT_TRUE(Load(AsBytes(DMF(1, Header(Rows[K]) + Headers.substr(8 * (K + 1)), Cells)), Alone));
      const TEnginePattern& Taken = *Shared.Patterns[K];
      const TEnginePattern& Read = *Alone.Patterns[0];
      ASSERT_EQ(Taken.Rows, Rows[K]);
      ASSERT_EQ(Read.Rows, Rows[K]);
      int32_t Notes = 0;
      for (int32_t R = 0; R < Rows[K]; ++R) {
        ASSERT_EQ(Taken.GetNote(R, 0), Read.GetNote(R, 0)) << "row " << R;
        Notes += Read.GetNote(R, 0).Note != 0 ? 1 : 0;
      }
      EXPECT_GT(Notes, Rows[K] / 2);
    }
  }
}

// The patterns go into the song within the file's budget of cells: a
// pattern the budget cuts keeps its first rows as its record alone reads
// them, the ones after it keep none. A channel gets a column only where a
// cell lands in the rows kept.
TEST(FormatDMF, ThePatternTheCellBudgetCutsKeepsItsFirstRows) {
  using namespace CraftedFiles;
  const std::string File = DMFOverlappingRecords();
  TEngineTrack Shared;
  ASSERT_TRUE(Load(AsBytes(File), Shared));
  int64_t Cells = 0;
  int32_t Cut = -1;
  for (int32_t P = 0; P < 241; ++P) {
    const TEnginePattern& Pattern = *Shared.Patterns[size_t(P)];
    if (Pattern.Rows > 0) Cells += int64_t(Pattern.Rows + 1) * Pattern.Channels;
    if (Cut < 0 && Pattern.Rows < 0x4040) Cut = P;
    if (Cut >= 0 && P > Cut) {
      EXPECT_EQ(Pattern.Rows, 0) << "pattern " << P;
    }
  }
  EXPECT_LE(Cells, (int64_t(1) << 20) + 16 * int64_t(File.size()));
  ASSERT_GT(Cut, 0);
  const TEnginePattern& Taken = *Shared.Patterns[size_t(Cut)];
  ASSERT_GT(Taken.Rows, 0);
  const std::string Record = U8(1) + U8(0) + U16(0x4040) + U32(0);
  TEngineTrack Alone;
  ASSERT_TRUE(Load(AsBytes(DMF(1, Repeat(Record, size_t(241 - Cut)), Repeat(U8(0) + U8(0x40) + U8(1), 0x4040))), Alone));
  const TEnginePattern& Read = *Alone.Patterns[0];
  ASSERT_EQ(Read.Rows, 0x4040);
  for (int32_t R = 0; R < Taken.Rows; ++R)
    for (int32_t C = 0; C < Taken.Channels; ++C) ASSERT_EQ(Taken.GetNote(R, C), Read.GetNote(R, C)) << "row " << R;
  EXPECT_FALSE(Taken.GetNote(Taken.Rows - 1, 0).IsEmpty());

  // Three tracks of which only the last holds notes, and only from row 2 on;
  // the second pattern keeps rows 0 and 1 only.
  const std::string Rows = Repeat(U8(0) + U8(0) + U8(0) + U8(0), 2) + Repeat(U8(0) + U8(0) + U8(0) + U8(0x20) + U8(0x30), 4);
  const std::string Two = U8(3) + U8(0) + U16(6) + U32(uint32_t(Rows.size())) + Rows +
                          U8(3) + U8(0) + U16(2) + U32(uint32_t(Rows.size())) + Rows;
  TEngineTrack Song;
  ASSERT_TRUE(Load(AsBytes(DMF(2, Two, std::string(200, '\0'))), Song));
  ASSERT_EQ(Song.ChannelCount, 3);
  const TEnginePattern& First = *Song.Patterns[0];
  EXPECT_EQ(First.GetColumn(0), nullptr);
  EXPECT_EQ(First.GetColumn(1), nullptr);
  ASSERT_NE(First.GetColumn(2), nullptr);
  EXPECT_TRUE(First.GetNote(1, 2).IsEmpty());
  EXPECT_EQ(First.GetNote(2, 2).Note, 0x30 + 24);
  EXPECT_EQ(First.GetNote(5, 2).Note, 0x30 + 24);
  const TEnginePattern& Second = *Song.Patterns[1];
  ASSERT_EQ(Second.Rows, 2);
  EXPECT_FALSE(Second.HasStoredCells());
}

// A second "PATT" chunk replaces the patterns of the first: a record there
// at the same place in its chunk as one of the first is read from its own bytes.
TEST(FormatDMF, ALaterPatternChunkIsReadFromItsOwnBytes) {
  using namespace CraftedFiles;
  const auto Chunk = [](uint8_t Note) {
    const std::string Body = U16(1) + U8(0) + U8(1) + U8(0) + U16(2) + U32(5) + U8(0) + U8(0x20) + U8(Note) +
                             U8(0) + U8(0);
    return "PATT" + U32(uint32_t(Body.size())) + Body;
  };
  std::string File(66, '\0');
  File.replace(0, 5, "DDMF\x08");
  File += Chunk(0x10) + Chunk(0x20) + "PADS" + U32(200) + std::string(200, '\0') + "ENDE";
  TEngineTrack Song;
  ASSERT_TRUE(Load(AsBytes(File), Song));
  EXPECT_EQ(CellAt(Song, 0, 0, 0).Note, 0x20 + 24);
}

TEST(FormatDMF, SamplesAndJumpPoints) {
  for (const char* Name : {"edge8.dmf", "edge7.dmf"}) {
    SCOPED_TRACE(Name);
    TEngineTrack Song;
    ASSERT_TRUE(Load(Built(Name), Song));
    struct TCase {
      uint32_t Bytes, Step;
      uint8_t Bits, Channels;
      uint16_t Volume;
      uint32_t Rate;
      size_t Jumps;
    };
    const TCase Cases[] = {
        {200, 3, 8, 1, 256, 8363, 0},  {300, 5, 8, 1, 64, 22050, 1},   {400, 7, 16, 1, 33, 44100, 2},
        {4000, 11, 16, 2, 11, 16000, 0}, {256, 13, 8, 2, 101, 8000, 1},
    };
    for (int32_t Slot = 1; Slot <= 5; ++Slot) {
      SCOPED_TRACE("sample " + std::to_string(Slot));
      const TCase& C = Cases[Slot - 1];
      const TEngineSample* Sample = Song.GetSample(Slot);
      ASSERT_TRUE(Sample);
      EXPECT_EQ(Sample->Bits, C.Bits);
      EXPECT_EQ(Sample->Channels, C.Channels);
      EXPECT_EQ(Sample->Length, C.Bytes / (C.Bits / 8) / C.Channels);
      EXPECT_EQ(Sample->Volume, C.Volume);
      EXPECT_EQ(Sample->C5Speed, C.Rate);
      EXPECT_EQ(Sample->LoopStart, 10u);
      EXPECT_EQ(Sample->Loop, Slot == 1);
      EXPECT_EQ(Sample->JumpPoints.size(), C.Jumps);
      EXPECT_EQ(Sample->FileName, std::string(Name) == "edge8.dmf" ? "LIB" + std::to_string(Slot - 1) +
                                                                        std::string(4, '\0')
                                                                  : "");
      // The data is a ramp of Step per byte; stereo data is stored as a left
      // block and a right block.
      const uint32_t Frames = Sample->Length;
      for (uint32_t Frame : {0u, 1u, Frames / 2, Frames - 1}) {
        const uint32_t Byte = C.Bits == 16 ? 2 * Frame : Frame;
        if (C.Bits == 8) {
          EXPECT_EQ(ValueAt(*Sample, uint64_t(Frame) * C.Channels), int8_t(uint8_t(Byte * C.Step)));
          if (C.Channels == 2) {
            EXPECT_EQ(ValueAt(*Sample, uint64_t(Frame) * 2 + 1), int8_t(uint8_t((Byte + C.Bytes / 2) * C.Step)));
          }
        } else {
          const uint32_t Low = uint8_t(Byte * C.Step), High = uint8_t((Byte + 1) * C.Step);
          EXPECT_EQ(ValueAt(*Sample, uint64_t(Frame) * C.Channels), int16_t(Low | (High << 8)));
        }
      }
    }
    if (std::string(Name) == "edge8.dmf") {
      EXPECT_EQ(Song.GetSample(3)->JumpPoints[1], 200);
    }
  }
}

// A packed sample that can hold more than a sample holds fails the load; the limit
// is lowered to the 300 bytes of the built file's packed sample 2.
TEST(FormatDMF, APackedSampleLargerThanASampleHoldsFailsTheLoad) {
  TestSupport::TMemoryLimitGuard Limits;
  const Bytes File = Built("edge8.dmf");
  for (const auto& [Limit, Result] :
       {std::pair{300u, TLoadResult::Loaded}, std::pair{299u, TLoadResult::SampleTooLarge}}) {
    SCOPED_TRACE(Limit);
    Limits.Set({.HeldBytes = Limit});
    TQuvaStream Stream;
    Fill(Stream, File);
    TEngineTrack Song;
    EXPECT_EQ(LoadModule(Song, &Stream), Result);
  }
}

TEST(FormatDMF, HuffmanUnpacking) {
  // A single node (both flags 0): every walk stops at once and while the sign
  // bits are 0 every byte is 0; a sign bit of 1 flips the delta to 0xFF.
  const uint8_t Single[] = {0x55, 0x00, 0x00};
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Single, sizeof Single, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The delta keeps its value from one byte to the next: one sign bit of 1
  // makes it 0xFF for the bytes after it too.
  const uint8_t Signs[] = {0x55, 0x02};
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Signs, sizeof Signs, 3), (std::vector<uint8_t>{0xFF, 0xFE, 0xFD}));
  // Root with a right leaf of value 5 (node 1): bits of the root: value 0,
  // left 0, right 1; the leaf: value 5, no children. Then per byte: sign 0,
  // one step right (bit 1): each byte adds 5.
  uint8_t Tree[8] = {};
  int32_t Bit = 0;
  auto Put = [&](uint32_t V, int32_t N) {
    for (int32_t I = 0; I < N; ++I, ++Bit) Tree[Bit / 8] |= uint8_t(((V >> I) & 1) << (Bit % 8));
  };
  Put(0, 7), Put(0, 1), Put(1, 1), Put(5, 7), Put(0, 2);
  for (int32_t I = 0; I < 3; ++I) Put(0, 1), Put(1, 1);
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Tree, size_t((Bit + 7) / 8), 3), (std::vector<uint8_t>{5, 10, 15}));
  // Data that ends early reads as zero bits: the output keeps its length.
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Tree, 3, 100).size(), 100u);
  EXPECT_EQ(EngineFormatDMF::UnpackSample(nullptr, 0, 5), std::vector<uint8_t>(5, 0));
  // A tree of all-ones flags stops at 512 nodes.
  const std::vector<uint8_t> Ones(4096, 0xFF);
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Ones.data(), Ones.size(), 64).size(), 64u);
}

// Past the data's end every bit is 0: each byte walks left from the root, and
// the walk also stops where a byte of the data would end.
TEST(FormatDMF, HuffmanUnpackingPastTheDataRepeats) {
  // Once the sign made the delta 0xFF, each byte subtracts 1, for any length.
  const uint8_t Signs[] = {0x55, 0x02};
  const std::vector<uint8_t> Falling = EngineFormatDMF::UnpackSample(Signs, sizeof Signs, 3000);
  for (uint32_t I : {0u, 1u, 7u, 8u, 255u, 2999u}) EXPECT_EQ(Falling[I], uint8_t(0xFF - I)) << I;
  // Root (value 0) with node 1 (value 1) on the left and a leaf of 7 on the
  // right; node 1 has leaves of 2 (left) and 4. The 45 bits of the tree leave
  // 3 zero bits of its last byte, then zeros: each byte takes a sign and two
  // left steps (adds 2), except where the first step ends a byte, where the
  // walk stops at node 1 (adds 1): bits 45-47, 48-50, 51-53, 54-55|stop,
  // 56-58, ...
  uint8_t Tree[6] = {};
  int32_t Bit = 0;
  auto Put = [&](uint32_t V, int32_t N) {
    for (int32_t I = 0; I < N; ++I, ++Bit) Tree[Bit / 8] |= uint8_t(((V >> I) & 1) << (Bit % 8));
  };
  Put(0, 7), Put(3, 2), Put(1, 7), Put(3, 2), Put(2, 7), Put(0, 2), Put(4, 7), Put(0, 2), Put(7, 7), Put(0, 2);
  ASSERT_EQ(Bit, 45);
  const std::vector<uint8_t> Out = EngineFormatDMF::UnpackSample(Tree, sizeof Tree, 3000);
  EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + 10), (std::vector<uint8_t>{2, 4, 6, 7, 9, 11, 12, 14, 16, 17}));
  // From byte 2 on every three bytes add 5.
  for (uint32_t M : {100u, 998u}) {
    EXPECT_EQ(Out[2 + 3 * M], uint8_t(6 + 5 * M)) << M;
    EXPECT_EQ(Out[3 + 3 * M], uint8_t(7 + 5 * M)) << M;
    EXPECT_EQ(Out[4 + 3 * M], uint8_t(9 + 5 * M)) << M;
  }
}

// Bits as the sample unpacker reads them: from the low bit of each byte up.
struct THuffmanBits {
  std::vector<uint8_t> Data;
  int32_t Bit = 0;
  void Put(uint32_t V, int32_t N) {
    for (int32_t I = 0; I < N; ++I, ++Bit) {
      if (Bit % 8 == 0) Data.push_back(0);
      Data.back() |= uint8_t(((V >> I) & 1) << (Bit % 8));
    }
  }
};

// Many bytes of data, read a look of several bytes at a time while the data
// lasts. A root without a left child and with an inner node on the right
// (leaves 9 and 11) gives walks of no step (the delta stays), or two. A tree
// whose inner nodes each hold a leaf on the left and the next inner node on
// the right gives walks of up to thirteen steps; there the data ends in the
// middle of a walk, which stops at the inner node it reached, and the zeros
// after it take one step left each.
TEST(FormatDMF, HuffmanUnpackingOfLongData) {
  {
    SCOPED_TRACE("short walks");
    THuffmanBits Bits;
    Bits.Put(0, 7), Bits.Put(2, 2), Bits.Put(7, 7), Bits.Put(3, 2), Bits.Put(9, 7), Bits.Put(0, 2), Bits.Put(11, 7),
        Bits.Put(0, 2);
    std::vector<uint8_t> Expected;
    uint8_t Delta = 0, Sum = 0;
    for (int32_t N = 0; N < 203; ++N) {
      const bool Sign = N % 5 == 2;
      const int32_t Path = N % 7 < 2 ? 0 : N % 3 == 1 ? 1 : 2; // none, left leaf, right leaf
      Bits.Put(Sign ? 1 : 0, 1);
      if (Path == 0) Bits.Put(0, 1);
      else Bits.Put(1, 1), Bits.Put(Path == 2 ? 1 : 0, 1), Delta = uint8_t(Path == 2 ? 11 : 9);
      Delta = uint8_t(Sign ? Delta ^ 0xFF : Delta);
      Expected.push_back(Sum = uint8_t(Sum + Delta));
    }
    EXPECT_EQ(EngineFormatDMF::UnpackSample(Bits.Data.data(), Bits.Data.size(), uint32_t(Expected.size())), Expected);
  }
  SCOPED_TRACE("long walks");
  constexpr int32_t Inner = 12;
  THuffmanBits Bits;
  // Inner node K has value K and leaf K the value 60 + K; the last inner
  // node's right child is a leaf of 99.
  for (int32_t K = 0; K < Inner; ++K) Bits.Put(uint32_t(K), 7), Bits.Put(3, 2), Bits.Put(uint32_t(60 + K), 7), Bits.Put(0, 2);
  Bits.Put(99, 7), Bits.Put(0, 2);
  std::vector<uint8_t> Expected;
  uint8_t Sum = 0;
  auto Walk = [&](bool Sign, int32_t Rights, uint8_t Reached) {
    Bits.Put(Sign ? 1 : 0, 1);
    Bits.Put(0xFFFF, Rights);
    if (Rights < Inner) Bits.Put(0, 1);
    Sum = uint8_t(Sum + (Sign ? Reached ^ 0xFF : Reached));
    Expected.push_back(Sum);
  };
  for (int32_t N = 0; N < 300; ++N) {
    const int32_t Rights = (N * 5) % (Inner + 1);
    Walk(N % 7 == 3, Rights, uint8_t(Rights < Inner ? 60 + Rights : 99));
  }
  // A walk the data's last bit ends at inner node 1 to 7 (after the sign),
  // then two walks left in the zeros past the data.
  if ((Bits.Bit + 1) % 8 == 0) Walk(false, 0, 60);
  const int32_t Rights = 7 - Bits.Bit % 8;
  Bits.Put(0, 1);
  Bits.Put(0xFFFF, Rights);
  ASSERT_EQ(Bits.Bit % 8, 0);
  Sum = uint8_t(Sum + Rights);
  Expected.push_back(Sum);
  for (int32_t N = 0; N < 2; ++N) Expected.push_back(Sum = uint8_t(Sum + 60));
  EXPECT_EQ(EngineFormatDMF::UnpackSample(Bits.Data.data(), Bits.Data.size(), uint32_t(Expected.size())), Expected);
}

// A pattern's last row is read whole or the load fails: a chunk that ends
// anywhere inside that row (in its global entry, at its track's info byte or
// among the entry's bytes) is refused, and one that ends right after it loads.
TEST(FormatDMF, ARowCutByTheChunksEndFailsTheLoad) {
  using namespace CraftedFiles;
  // A global entry with a skip counter and a tempo change (3 bytes), then
  // for the one track an entry with every field (1 + 10 bytes).
  const std::string Global = U8(0x81) + U8(0) + U8(140);
  const std::string Entry = U8(0xFE) + U8(0) + U8(3) + U8(0x20) + U8(40) + U8(6) + U8(9) + U8(4) + U8(8) + U8(1) + U8(200);
  struct TCase {
    uint8_t Tracks;
    std::string FirstRow, LastRow;
  };
  const TCase Cases[] = {{1, U8(0) + U8(0x20) + U8(0x10), Global + Entry}, {0, U8(0), Global}};
  for (const TCase& Case : Cases) {
    const auto File = [&](size_t Cut) {
      return OnePatternFile(Case.Tracks, 2, Case.FirstRow + Case.LastRow.substr(0, Case.LastRow.size() - Cut));
    };
    SCOPED_TRACE(std::to_string(Case.Tracks) + " tracks");
    TEngineTrack Whole;
    ASSERT_TRUE(Load(File(0), Whole));
    ASSERT_EQ(Whole.Patterns[0]->Rows, 2);
    // The tempo goes to the first channel whose effect is free.
    EXPECT_EQ(CellAt(Whole, 0, 1, Case.Tracks).Effect, fxTempo);
    if (Case.Tracks == 1) {
      EXPECT_EQ(CellAt(Whole, 0, 0, 0).Note, 0x10 + 24);
      EXPECT_EQ(CellAt(Whole, 0, 1, 0).Instrument, 3);
      EXPECT_EQ(CellAt(Whole, 0, 1, 0).Note, 0x20 + 24);
    }
    for (size_t Cut = 1; Cut <= Case.LastRow.size(); ++Cut) {
      SCOPED_TRACE("the last " + std::to_string(Cut) + " bytes cut");
      TEngineTrack Song;
      EXPECT_FALSE(Load(File(Cut), Song));
    }
  }
}

// Rows of twenty tracks, most entries empty, one track skipping two rows:
// the cells land in their tracks' channels, and a chunk cut anywhere in the
// last row fails the load.
TEST(FormatDMF, WideRowsOfEmptyEntries) {
  using namespace CraftedFiles;
  const auto Empty = [](size_t Count) { return std::string(Count, '\0'); };
  const auto Note = [](uint8_t Value) { return U8(0x20) + U8(Value); };
  const std::string Rows = U8(0) + Empty(11) + U8(0xA0) + U8(2) + U8(0x30) + Empty(5) + Note(0x31) + Empty(2) +
                           U8(0) + Empty(11) + Empty(7) + Note(0x32) +
                           U8(0) + Empty(3) + Note(0x33) + Empty(7) + Empty(8) +
                           U8(0) + Empty(11) + Note(0x34) + Empty(8);
  const auto File = [&](size_t Cut) { return OnePatternFile(20, 4, Rows.substr(0, Rows.size() - Cut)); };
  TEngineTrack Song;
  ASSERT_TRUE(Load(File(0), Song));
  ASSERT_EQ(Song.ChannelCount, 20);
  ASSERT_EQ(Song.Patterns[0]->Rows, 4);
  const std::vector<std::pair<std::pair<int32_t, int32_t>, uint8_t>> Notes = {
      {{0, 11}, 0x30}, {{0, 17}, 0x31}, {{1, 19}, 0x32}, {{2, 3}, 0x33}, {{3, 11}, 0x34}};
  int32_t Held = 0;
  for (int32_t R = 0; R < 4; ++R)
    for (int32_t C = 0; C < 20; ++C) Held += CellAt(Song, 0, R, C).IsEmpty() ? 0 : 1;
  EXPECT_EQ(Held, int32_t(Notes.size()));
  for (const auto& [Place, Value] : Notes)
    EXPECT_EQ(CellAt(Song, 0, Place.first, Place.second).Note, Value + 24) << Place.first << ":" << Place.second;
  for (size_t Cut = 1; Cut <= 20; ++Cut) {
    TEngineTrack Short;
    EXPECT_FALSE(Load(File(Cut), Short)) << Cut << " bytes cut";
  }
}

// Sixteen tracks that skip rows after the first, for one, two and three rows:
// each reads again on the row after its skip, the others go on skipping.
TEST(FormatDMF, TracksSkippingRowsTogether) {
  using namespace CraftedFiles;
  const auto Skip = [](int32_t Track) { return Track == 5 ? 1 : Track == 12 ? 2 : 3; };
  std::string Rows = U8(0);
  for (int32_t K = 0; K < 16; ++K) Rows += U8(0xA0) + U8(uint32_t(Skip(K))) + U8(uint32_t(0x10 + K));
  Rows += U8(0);                                                           // row 1: every track skips
  Rows += U8(0) + U8(0x20) + U8(0x40);                                     // row 2: track 5
  Rows += U8(0) + U8(0) + U8(0x20) + U8(0x41);                             // row 3: tracks 5 and 12
  Rows += U8(0);                                                           // row 4: every track
  for (int32_t K = 0; K < 16; ++K) Rows += Skip(K) < 3 ? U8(0) : U8(0x20) + U8(uint32_t(0x50 + K));
  TEngineTrack Song;
  ASSERT_TRUE(Load(OnePatternFile(16, 5, Rows), Song));
  ASSERT_EQ(Song.Patterns[0]->Rows, 5);
  for (int32_t R = 0; R < 5; ++R)
    for (int32_t K = 0; K < 16; ++K) {
      uint8_t Expected = 0;
      if (R == 0) Expected = uint8_t(0x10 + K);
      if (R == 2 && K == 5) Expected = 0x40;
      if (R == 3 && K == 12) Expected = 0x41;
      if (R == 4 && Skip(K) == 3) Expected = uint8_t(0x50 + K);
      const TEnginePatternNote Cell = CellAt(Song, 0, R, K);
      if (Expected == 0) {
        EXPECT_TRUE(Cell.IsEmpty()) << R << ":" << K;
      } else {
        EXPECT_EQ(Cell.Note, Expected + 24) << R << ":" << K;
      }
    }
}

TEST(FormatDMF, RefusalsAndBounds) {
  const Bytes Good = Built("edge8.dmf");
  const size_t Patt = ChunkAt(Good, "PATT");
  const size_t Smpi = ChunkAt(Good, "SMPI");
  const size_t Smpd = ChunkAt(Good, "SMPD");
  ASSERT_TRUE(Patt && Smpi && Smpd);
  struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Change;
    bool Loads;
  };
  const TCase Cases[] = {
      {"version 0", [](Bytes& F) { F[4] = 0; }, false},
      {"version 16", [](Bytes& F) { F[4] = 16; }, false},
      {"version 15", [](Bytes& F) { F[4] = 15; }, true},
      {"without ENDE", [](Bytes& F) { F.resize(F.size() - 4); }, false},
      {"ENDE and two more bytes", [](Bytes& F) { F.insert(F.end(), {'X', 'X'}); }, false},
      {"ENDE with a size", [](Bytes& F) { F.insert(F.end(), {1, 2, 3, 4}); }, true},
      {"a PATT chunk of 2 bytes",
       [Patt](Bytes& F) {
         F.resize(Patt + 10);
         Put32(F, Patt + 4, 2);
         F.insert(F.end(), {'E', 'N', 'D', 'E'});
       },
       false},
      {"a chunk beyond the file", [Patt](Bytes& F) { Put32(F, Patt + 4, 0x7FFFFFFF); }, false},
      {"a pattern of 65535 rows", [Patt](Bytes& F) { Put16(F, Patt + 8 + 3 + 2, 0xFFFF); }, false},
      {"a pattern whose data size is huge", [Patt](Bytes& F) { Put32(F, Patt + 8 + 3 + 4, 0xFFFFFFF0); }, false},
      // Sample 1's length claims 2 GB of packed output from a few bytes.
      {"a packed length of 0x7FFFFFFF", [Smpi](Bytes& F) {
         F[Smpi + 8 + 1 + 1 + 5 + 4 + 4 + 4 + 2 + 1] |= 4;
         Put32(F, Smpi + 8 + 1 + 1 + 5, 0x7FFFFFFF);
       }, true},
      {"an unpacked length beyond the data", [Smpi](Bytes& F) { Put32(F, Smpi + 8 + 1 + 1 + 5, 0xFFFFFFFF); }, true},
      {"a sample block beyond its chunk", [Smpd](Bytes& F) { Put32(F, Smpd + 8, 0xFFFFFFFF); }, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Good;
    Case.Change(File);
    TEngineTrack Song;
    AllocationCounter::TScope Counter;
    EXPECT_EQ(Load(File, Song), Case.Loads);
    // Whatever the fields claim, a file of a few kilobytes costs a bounded
    // amount of memory.
    EXPECT_LT(Counter.PeakBytes(), uint64_t(200) << 20);
    if (!Case.Loads) continue;
    for (int32_t Slot = 1; Slot <= 5; ++Slot)
      if (const TEngineSample* Sample = Song.GetSample(Slot)) {
        EXPECT_LE(Sample->Length, 4 * File.size());
      }
  }
}

// The reader alone (no clean-up after it) leaves no sample claiming frames
// whose data never came, nor a loop in them; the names stay.
TEST(FormatDMF, SamplesWithoutTheirDataHoldNoFrames) {
  const Bytes Good = Built("edge8.dmf");
  const size_t Smpi = ChunkAt(Good, "SMPI");
  const size_t Smpd = ChunkAt(Good, "SMPD");
  ASSERT_TRUE(Smpi && Smpd);
  const size_t SmpdEnd = Smpd + 8 + Get32(Good, Smpd + 4);
  struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Change;
  };
  const TCase Cases[] = {
      {"no SMPD chunk", [&](Bytes& F) { F.erase(F.begin() + long(Smpd), F.begin() + long(SmpdEnd)); }},
      {"SMPI again after SMPD",
       [&](Bytes& F) {
         const Bytes Info(Good.begin() + long(Smpi), Good.begin() + long(Smpd));
         F.insert(F.begin() + long(SmpdEnd), Info.begin(), Info.end());
       }},
      {"a block of 0 bytes for every sample", [&](Bytes& F) {
         F.resize(Smpd + 8);
         Put32(F, Smpd + 4, 20);
         F.insert(F.end(), 20, 0);
         F.insert(F.end(), {'E', 'N', 'D', 'E'});
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Good;
    Case.Change(File);
    TEngineTrack Song;
    ASSERT_TRUE(Load(File, Song));
    for (int32_t Slot = 1; Slot <= 5; ++Slot) {
      SCOPED_TRACE("sample " + std::to_string(Slot));
      const TEngineSample* Sample = Song.GetSample(Slot);
      ASSERT_TRUE(Sample);
      EXPECT_FALSE(Sample->Name.empty());
      EXPECT_EQ(Sample->Length, 0u);
      EXPECT_EQ(Sample->LoopEnd, 0u);
      EXPECT_FALSE(Sample->Loop);
    }
  }
}

TEST(FormatDMF, BuiltFilesAgreeWithLibopenmpt) {
  for (const char* Name : {"edge8.dmf", "edge7.dmf"}) {
    SCOPED_TRACE(Name);
    const Bytes File = Built(Name);
    TEngineTrack Song;
    ASSERT_TRUE(Load(File, Song));
    ForeignOracle::ExpectAgreement(Song, std::string(File.begin(), File.end()), ForeignOracle::DMFDifferences());
  }
}

TEST(FormatDMF, TheDispatcherTriesIt) {
  TQuvaStream Stream;
  Fill(Stream, Built("edge8.dmf"));
  TEngineTrack Song;
  ASSERT_TRUE(LoadFromStream(Song, Stream));
  EXPECT_EQ(Song.TrackType, ettOXV);
  EXPECT_EQ(Song.GetSample(2)->Name, "packed");
}

} // namespace

namespace {

// libopenmpt names no sample lengths: each unlooped sample is played once in
// a copy of the built file whose patterns are silent. libopenmpt reads the
// stereo flag's samples as mono ones of twice the frames.
TEST(FormatDMF, SampleLengthsAsLibopenmptPlaysThem) {
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  Bytes File = Built("edge8.dmf");
  TEngineTrack Song;
  ASSERT_TRUE(Load(File, Song));
  // One pattern of one row without notes in place of the patterns.
  const size_t Patt = ChunkAt(File, "PATT");
  const size_t PattEnd = Patt + 8 + Get32(File, Patt + 4);
  const Bytes Silent = {'P', 'A', 'T', 'T', 13, 0, 0, 0, 1, 0, 1, /* head */ 1, 0, 1, 0, 2, 0, 0, 0, 0, 0};
  File.erase(File.begin() + long(Patt), File.begin() + long(PattEnd));
  File.insert(File.begin() + long(Patt), Silent.begin(), Silent.end());
  for (int32_t Slot = 2; Slot <= 5; ++Slot) {
    const TEngineSample& Sample = *Song.GetSample(Slot);
    ASSERT_FALSE(Sample.Loop);
    const int64_t Played = ForeignOracle::PlayedLength(std::string(File.begin(), File.end()), Slot - 1,
                                                       int32_t(Sample.C5Speed), 2 * Sample.Length + 4000);
    EXPECT_NEAR(double(Played), double(Sample.Length * Sample.Channels), 2.0) << "sample " << Slot;
  }
}

} // namespace

}  // namespace FormatDMFTest
