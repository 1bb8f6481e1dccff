// The IMF reader: the fixture modules against libopenmpt and libxmp's sample table, and built files for the header, cell, instrument and sample rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatMT2IMFDMFOracle.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIMF.h"
#include "song/formats/EngineLoad.h"

namespace FormatIMFTest {

namespace {

using namespace ModuleFixtures;

// A small IMF file: header, patterns, instruments with their samples.
struct TIMFBuilder {
  // Sizes and loop points are in bytes, whatever the sample width. A 16-bit reading halves them:
  // the 1000 bytes with a loop of 200 to 800 in EdgeCaseFile become 500 frames with a loop of 100
  // to 400.
  struct TSample {
    uint32_t Bytes = 0;
    uint32_t LoopStart = 0, LoopEnd = 0, Rate = 8363;
    uint8_t Volume = 64, Panning = 128, Flags = 0;
  };
  struct TInstrument {
    std::string Name;
    // Entries count from the instrument's own first sample. The reader adds one and the samples of
    // the instruments before it, so entry 1 of the first instrument is song sample 2, and entry 0
    // of the second, after two earlier samples, is song sample 3.
    uint8_t KeyMap[120] = {};
    // Head bytes in record order: point count, sustain point, loop start, loop end, flags. Flags
    // of 7 switch on the envelope, its sustain and its loop together.
    uint8_t VolumeHead[8] = {};
    // Each point is a pair of tick and value, both stored as 16-bit words.
    uint16_t VolumePoints[16][2] = {};
    uint16_t PanningPoints[16][2] = {};
    uint16_t FilterPoints[16][2] = {};
    uint16_t FadeOut = 0;
    std::vector<TSample> Samples;
  };
  struct TPattern {
    uint16_t Rows = 64;
    Bytes Data;
  };
  std::string Name = "Built";
  std::vector<uint8_t> Orders = {0};
  uint16_t OrderCount = 0xFFFF; // 0xFFFF: the size of Orders
  std::vector<TPattern> Patterns = {TPattern()};
  std::vector<TInstrument> Instruments;
  // As with OrderCount, 0xFFFF takes the count from the list. Another value changes the header
  // word alone and adds no blocks, so a case can claim 241 patterns while the file still holds
  // two.
  uint16_t PatternCountField = 0xFFFF, InstrumentCountField = 0xFFFF;

  // Blocks are laid end to end and no offset is stored, so each block's place follows from the
  // sizes of those before it. Cases that damage a fixed byte depend on this order: patterns first,
  // then each instrument record directly followed by its own samples, each header before its data.
  Bytes Build() const {
    // 832 bytes are 64 of header, 32 channel records of 16 bytes each (64 to 576) and 256 order
    // bytes (576 to 832).
    Bytes F(832, 0);
    std::memcpy(F.data(), Name.data(), Name.size());
    Put16(F, 32, OrderCount == 0xFFFF ? uint16_t(Orders.size()) : OrderCount);
    Put16(F, 34, PatternCountField == 0xFFFF ? uint16_t(Patterns.size()) : PatternCountField);
    Put16(F, 36, InstrumentCountField == 0xFFFF ? uint16_t(Instruments.size()) : InstrumentCountField);
    F[48] = 5;
    F[49] = 140;
    F[50] = 64; // master volume and amplification: unused here, checked by libopenmpt
    F[51] = 48;
    std::memcpy(F.data() + 60, "IM10", 4);
    for (int C = 0; C < 32; ++C) {
      F[64 + 16 * C] = uint8_t('a' + C % 26);
      F[64 + 16 * C + 14] = uint8_t(C * 8);
      F[64 + 16 * C + 15] = uint8_t(C % 3);
    }
    // The order table ends where the first pattern begins, so Orders must hold at most 256
    // entries. A larger count is claimed through OrderCount instead.
    for (size_t I = 0; I < Orders.size(); ++I) F[576 + I] = Orders[I];
    for (const TPattern& P : Patterns) {
      const size_t At = F.size();
      F.resize(At + 4);
      // The length word counts its own four-byte head too: the 23 data bytes of the first
      // edge-case pattern are stored as 27.
      Put16(F, At, uint16_t(P.Data.size() + 4));
      Put16(F, At + 2, P.Rows);
      F.insert(F.end(), P.Data.begin(), P.Data.end());
    }
    for (const TInstrument& I : Instruments) {
      Bytes R(384, 0);
      std::memcpy(R.data(), I.Name.data(), I.Name.size());
      std::memcpy(R.data() + 32, I.KeyMap, 120);
      for (int P = 0; P < 16; ++P) {
        Put16(R, 160 + 4 * P, I.VolumePoints[P][0]);
        Put16(R, 162 + 4 * P, I.VolumePoints[P][1]);
        Put16(R, 224 + 4 * P, I.PanningPoints[P][0]);
        Put16(R, 226 + 4 * P, I.PanningPoints[P][1]);
        Put16(R, 288 + 4 * P, I.FilterPoints[P][0]);
        Put16(R, 290 + 4 * P, I.FilterPoints[P][1]);
      }
      // The three envelope heads lie eight bytes apart at 352, 360 and 368, each with its flags in
      // the fifth byte. That is why the flags of the other two envelopes go to 364 and 372.
      std::memcpy(R.data() + 352, I.VolumeHead, 8);
      R[360] = 3;   // panning envelope: 3 points, enabled
      R[364] = 1;
      R[368] = 2;   // filter envelope: 2 points, loop flag only
      R[372] = 4;
      Put16(R, 376, I.FadeOut);
      Put16(R, 378, uint16_t(I.Samples.size()));
      std::memcpy(R.data() + 380, "II10", 4);
      F.insert(F.end(), R.begin(), R.end());
      for (const TSample& S : I.Samples) {
        Bytes H(64, 0);
        Put32(H, 16, S.Bytes);
        Put32(H, 20, S.LoopStart);
        Put32(H, 24, S.LoopEnd);
        Put32(H, 28, S.Rate);
        H[32] = S.Volume;
        H[33] = S.Panning;
        H[48] = S.Flags;
        std::memcpy(H.data() + 60, "IS10", 4);
        F.insert(F.end(), H.begin(), H.end());
        // A fixed ramp lets the tests compute any stored value: byte 3 is 3 * 7 + 1 = 22, and the
        // first 16-bit value is made of the bytes 1 and 8.
        for (uint32_t B = 0; B < S.Bytes; ++B) F.push_back(uint8_t(B * 7 + 1));
      }
    }
    return F;
  }
};

// A file covering the cell rules, the order list, two instruments with their
// envelopes and 8- and 16-bit samples.
TIMFBuilder EdgeCaseFile() {
  TIMFBuilder B;
  // The 255 stands between two patterns on purpose: here it is a marker to skip, read as 254, and
  // does not end the list. All three entries must survive.
  B.Orders = {0, 255, 1};
  // In a cell's first byte the low five bits are the channel, 0x20 announces note and instrument,
  // and 0x40 one effect with its parameter; a zero byte ends the row. A note's high digit is its
  // octave and its low digit the semitone, read as 12 * high + low + 13: 0x30 gives 49 and 0x4B
  // gives 72. A low digit of 0 to 11 with a high digit up to 9 is a note; 0xA0 and 0xFF read as
  // 255.
  TIMFBuilder::TPattern P0;
  P0.Rows = 4;
  // Row 0: channel 5 note 0x30 instrument 7 with an effect; channel 6 note 0x00,
  // channel 7 note 0x4B, channel 8 note 0xA0, channel 9 note 0x9B.
  P0.Data = {0x25 | 0x40, 0x30, 7, 0x01, 0x03, 0x26, 0x00, 1, 0x27, 0x4B, 2, 0x28, 0xA0, 1, 0x29, 0x9B, 2, 0,
             // Row 1 empty; row 2: channel 31 note 0xFF.
             0, 0x3F, 0xFF, 1, 0};
  TIMFBuilder::TPattern P1;
  // The pattern claims no rows yet carries a cell, so a reader that decoded the data regardless
  // would leave a note in the 64 rows the main song gets.
  P1.Rows = 0;
  P1.Data = {0x21, 0x40, 1, 0};
  B.Patterns = {P0, P1};

  TIMFBuilder::TInstrument First;
  First.Name = "First";
  First.VolumeHead[0] = 20; // more points than the record holds
  First.VolumeHead[1] = 2;
  First.VolumeHead[2] = 1;
  First.VolumeHead[3] = 3;
  First.VolumeHead[4] = 7;
  for (int P = 0; P < 16; ++P) {
    First.VolumePoints[P][0] = uint16_t(P * 10);
    First.VolumePoints[P][1] = uint16_t(0x100 + P);
    // 0x1FF has more than eight bits, which tells the two scalings apart: panning is shifted right
    // by two and gives 127, while the filter keeps the low eight bits and gives 255.
    First.PanningPoints[P][1] = 0x1FF;
    First.FilterPoints[P][1] = 0x1FF;
  }
  First.FadeOut = 300;
  TIMFBuilder::TSample Eight;
  Eight.Bytes = 100;
  Eight.LoopStart = 10;
  Eight.LoopEnd = 90;
  Eight.Flags = 1 | 8;
  Eight.Volume = 64;
  TIMFBuilder::TSample Wide;
  Wide.Bytes = 1000;
  Wide.LoopStart = 200;
  Wide.LoopEnd = 800;
  Wide.Flags = 1 | 2 | 4;
  Wide.Volume = 32;
  Wide.Rate = 22050;
  First.Samples = {Eight, Wide};
  First.KeyMap[60] = 1;
  TIMFBuilder::TInstrument Second;
  Second.Name = "Second";
  TIMFBuilder::TSample Third;
  Third.Bytes = 50;
  Second.Samples = {Third};
  B.Instruments = {First, Second};
  return B;
}

bool Load(const Bytes& File, TEngineTrack& Song) { return LoadWith(&LoadIMF, Song, File); }

// Both kinds of song are loaded from the same bytes because only a main song gets rows for a
// pattern that has none; everything else must come out alike.
TEST(FormatIMF, CellsOrdersAndPatternSizes) {
  const Bytes File = EdgeCaseFile().Build();
  for (const bool Main : {false, true}) {
    TEngineTrack Song;
    Song.IsMainSong = Main;
    ASSERT_TRUE(Load(File, Song));
    const TEnginePatternNote Cell = CellAt(Song, 0, 0, 5);
    EXPECT_EQ(Cell.Note, 49);
    EXPECT_EQ(Cell.Instrument, 7);
    EXPECT_NE(Cell.Effect, 0);
    EXPECT_EQ(CellAt(Song, 0, 0, 6).Note, 13);
    EXPECT_EQ(CellAt(Song, 0, 0, 7).Note, 72);
    EXPECT_EQ(CellAt(Song, 0, 0, 8).Note, 255);
    EXPECT_EQ(CellAt(Song, 0, 0, 9).Note, 132);
    EXPECT_TRUE(CellAt(Song, 0, 1, 5).IsEmpty());
    EXPECT_EQ(CellAt(Song, 0, 2, 31).Note, 255);
    EXPECT_EQ(Song.Patterns[0]->Rows, 4);
    EXPECT_EQ(Song.Patterns[0]->Channels, 32);
    // A pattern of 0 rows: 64 empty rows in the edited song, none elsewhere.
    EXPECT_EQ(Song.Patterns[1]->Rows, Main ? 64 : 0);
    if (Main) {
      EXPECT_TRUE(Song.Patterns[1]->IsEmpty());
    }
    EXPECT_EQ(Song.Order->Get(0), 0);
    EXPECT_EQ(Song.Order->Get(1), 254);
    EXPECT_EQ(Song.Order->Get(2), 1);
    EXPECT_EQ(Song.Order->Get(3), 255);
    EXPECT_EQ(Song.OrderCount, 3);
    EXPECT_EQ(Song.TrackType, ettOXV);
    EXPECT_EQ(Song.EffectNotation, 2);
    EXPECT_EQ(Song.InitialSpeed, 5);
    EXPECT_EQ(Song.InitialTempo, 140);
    EXPECT_EQ(Song.Name, "Built");
    EXPECT_EQ(Song.ChannelCount, 32);
    EXPECT_EQ(Song.ChannelSettings[1].Name, "b");
    EXPECT_EQ(Song.ChannelSettings[3].Panning, 24);
    EXPECT_TRUE(Song.ChannelSettings[1].Mute);
    EXPECT_TRUE(Song.ChannelSettings[2].Disabled);
    EXPECT_TRUE(Song.InstrumentMode);
    EXPECT_TRUE(Song.LinearSlides);
  }
}

TEST(FormatIMF, InstrumentsEnvelopesAndSamples) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(EdgeCaseFile().Build(), Song));
  const TEngineInstrument* First = Song.GetInstrument(1);
  const TEngineInstrument* Second = Song.GetInstrument(2);
  ASSERT_TRUE(First && Second);
  EXPECT_EQ(First->Name, "First");
  EXPECT_EQ(First->FadeOut, 300);
  EXPECT_EQ(First->Panning, 255);
  EXPECT_FALSE(First->PanningActive);
  const TEngineEnvelope& Volume = First->VolumeEnvelope;
  // The count is kept as stated although the record holds 16 points. Points 16 to 19 must then
  // read as zero and not as bytes of the envelope that follows.
  EXPECT_EQ(Volume.Count, 20);
  EXPECT_EQ(Volume.SustainStart, 2);
  EXPECT_EQ(Volume.SustainEnd, 2);
  EXPECT_EQ(Volume.LoopStart, 1);
  EXPECT_EQ(Volume.LoopEnd, 3);
  EXPECT_TRUE(Volume.Enabled && Volume.SustainLoop && Volume.Loop);
  EXPECT_EQ(Volume.Ticks[15], 150);
  EXPECT_EQ(Volume.Values[15], 15); // the low 8 bits
  EXPECT_EQ(Volume.Ticks[16], 0);
  EXPECT_EQ(Volume.Values[19], 0);
  EXPECT_EQ(First->PanningEnvelope.Values[0], 0x1FF >> 2 & 0xFF);
  EXPECT_TRUE(First->PanningEnvelope.Enabled);
  EXPECT_EQ(First->FilterCutoffEnvelope.Values[0], 0xFF);
  EXPECT_TRUE(First->FilterCutoffEnvelope.Loop && !First->FilterCutoffEnvelope.Enabled);
  EXPECT_EQ(First->NoteMap.Samples[0], 1);
  EXPECT_EQ(First->NoteMap.Samples[60], 2);
  // The second instrument's key map counts from after the first one's samples.
  EXPECT_EQ(Second->NoteMap.Samples[0], 3);

  const TEngineSample* Eight = Song.GetSample(1);
  const TEngineSample* Wide = Song.GetSample(2);
  ASSERT_TRUE(Eight && Wide && Song.GetSample(3));
  EXPECT_EQ(Eight->Length, 100u);
  EXPECT_EQ(Eight->Bits, 8);
  // File volumes run to 64 and song volumes to 256, so each is multiplied by four: 64 becomes 256
  // here and 32 becomes 128 for the other sample.
  EXPECT_EQ(Eight->Volume, 256);
  EXPECT_TRUE(Eight->Loop && Eight->PanningActive && !Eight->LoopPingPong);
  EXPECT_EQ(ValueAt(*Eight, 3), 22);
  EXPECT_EQ(Wide->Length, 500u);
  EXPECT_EQ(Wide->LoopStart, 100u);
  EXPECT_EQ(Wide->LoopEnd, 400u);
  EXPECT_EQ(Wide->Bits, 16);
  EXPECT_EQ(Wide->Volume, 128);
  EXPECT_EQ(Wide->C5Speed, 22050u);
  EXPECT_TRUE(Wide->LoopPingPong);
  EXPECT_EQ(ValueAt(*Wide, 0), int16_t(1 | (8 << 8)));
  EXPECT_EQ(Song.SampleCount, 3);
}

TEST(FormatIMF, RefusalsAndLimits) {
  struct TCase {
    const char* Name;
    std::function<void(TIMFBuilder&)> Change;
    std::function<void(Bytes&)> Damage;
    bool Loads;
  };
  const auto Nothing = [](Bytes&) {};
  // Change acts on the builder and Damage on the finished bytes. Offsets into the bytes count the
  // blocks: 832, then 4 + 23 for the first pattern and 4 + 4 for the second, lead to the first
  // instrument, whose id is at 380. Cutting at 832 + 10 ends inside the first pattern's 27 bytes.
  const TCase Cases[] = {
      {"241 patterns", [](TIMFBuilder& B) { B.PatternCountField = 241; }, Nothing, false},
      {"257 instruments", [](TIMFBuilder& B) { B.InstrumentCountField = 257; }, Nothing, false},
      {"another id", [](TIMFBuilder&) {}, [](Bytes& F) { F[63] = '1'; }, false},
      {"a cut pattern", [](TIMFBuilder&) {}, [](Bytes& F) { F.resize(832 + 10); }, false},
      {"an instrument without its id", [](TIMFBuilder&) {},
       [](Bytes& F) { F[832 + 4 + 23 + 4 + 4 + 380] = 'X'; }, false},
      {"cut inside the last sample's data", [](TIMFBuilder&) {}, [](Bytes& F) { F.resize(F.size() - 20); }, true},
      {"an order count beyond the table",
       [](TIMFBuilder& B) {
         B.OrderCount = 300;
         // The table is filled exactly, so only the count of 300 goes beyond it and the builder
         // stays within its 256 bytes.
         B.Orders.assign(256, 0);
       },
       Nothing, true},
      {"a pattern of 65535 rows and no data", [](TIMFBuilder& B) { B.Patterns[0] = {65535, {}}; }, Nothing, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TIMFBuilder B = EdgeCaseFile();
    Case.Change(B);
    Bytes File = B.Build();
    Case.Damage(File);
    TEngineTrack Song;
    EXPECT_EQ(Load(File, Song), Case.Loads);
    // The limits below are checked on accepted files only; a refused load makes no promise here
    // about the song's contents.
    if (!Case.Loads) continue;
    EXPECT_LE(Song.OrderCount, 256);
    EXPECT_LE(Song.Patterns[0]->Rows, 256);
  }
  TEngineTrack Song;
  TIMFBuilder Cut = EdgeCaseFile();
  Cut.Instruments[1].Samples[0].Bytes = 50;
  Bytes File = Cut.Build();
  // The last sample's data ends the file, so cutting 20 bytes leaves 50 - 20 = 30 of its frames.
  File.resize(File.size() - 20);
  ASSERT_TRUE(Load(File, Song));
  EXPECT_EQ(Song.GetSample(3)->Length, 30u); // only the bytes there are
}

// Every IMF fixture: notes, instruments, orders and instrument counts against
// libopenmpt; sample lengths against libxmp's table. The file of 256 bytes in
// the malformed folder ends inside its header and is refused.
TEST(FormatIMF, FixturesAgreeWithTheOracles) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<std::string> Files = FixtureModules({".imf"});
  ASSERT_GE(Files.size(), 5u);
  // Counts the table rows compared, so that the test cannot pass merely because the tables had no
  // rows for these files.
  int32_t SamplesChecked = 0;
  for (const std::string& Path : Files) {
    SCOPED_TRACE(Path);
    const Bytes File = ReadFixtureBytes(Path);
    TEngineTrack Song;
    ASSERT_TRUE(Load(File, Song));
    for (const TRow& Row : TableRows("sample-md5.tsv", Path)) {
      // The table numbers samples from 0 and the song from 1.
      const TEngineSample* Sample = Song.GetSample(std::stoi(Row.at("sample_index")) + 1);
      ASSERT_TRUE(Sample);
      EXPECT_EQ(Sample->Length, std::stoul(Row.at("length_frames")));
      EXPECT_EQ(TestSupport::MD5Hex(Sample->Data.get(), DataBytes(*Sample)), Row.at("md5"));
      ++SamplesChecked;
    }
    ForeignOracle::ExpectAgreement(Song, std::string(File.begin(), File.end()), ForeignOracle::IMFDifferences());
  }
  EXPECT_GT(SamplesChecked, 10);
  TEngineTrack Song;
  EXPECT_FALSE(Load(ReadFixtureBytes("malformed/load_imf_truncated.imf"), Song));
}

TEST(FormatIMF, BuiltFileAgreesWithLibopenmpt) {
  const Bytes File = EdgeCaseFile().Build();
  TEngineTrack Song;
  ASSERT_TRUE(Load(File, Song));
  ForeignOracle::ExpectAgreement(Song, std::string(File.begin(), File.end()), ForeignOracle::IMFDifferences());
}

TEST(FormatIMF, TheDispatcherTriesIt) {
  // The reader is not named here: the song type and the first instrument's name must show that the
  // dispatcher chose it.
  const Bytes File = EdgeCaseFile().Build();
  TQuvaStream Stream;
  Fill(Stream, File);
  TEngineTrack Song;
  ASSERT_TRUE(LoadFromStream(Song, Stream));
  EXPECT_EQ(Song.TrackType, ettOXV);
  EXPECT_EQ(Song.GetInstrument(1)->Name, "First");
}

} // namespace

}  // namespace FormatIMFTest
