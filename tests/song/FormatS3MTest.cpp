// Tests of the S3M reader and writer: hand-built files for the format's rules and damaged input, the fixture modules against published facts and libopenmpt, and written files read back by libopenmpt and by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineLoad.h"
#include "tests/MemoryLimitGuard.h"

namespace FormatS3MTest {

namespace {

using namespace ModuleFixtures;
Bytes ReadFixture(const std::string& RelativePath) { return ReadFixtureBytes(RelativePath); }

// ---------------------------------------------------------------------------
// Small helpers

void Append(Bytes& B, const uint8_t* Data, size_t Count) {
  const size_t At = B.size();
  B.resize(At + Count);
  if (Count > 0) std::memcpy(B.data() + At, Data, Count);
}

bool Load(TEngineTrack& Track, const Bytes& File) { return LoadWith(&LoadS3M, Track, File); }

bool ProbeHeader(const Bytes& File) {
  TQuvaStream Stream;
  Fill(Stream, File);
  return EngineFormatS3M::ProbeHeader(Stream);
}

Bytes Save(TEngineTrack& Track) { return SaveWith(&SaveS3M, Track); }

using TestSupport::MD5Hex;

std::vector<std::string> FixtureModules() { return ModuleFixtures::FixtureModules({".s3m"}); }

// ---------------------------------------------------------------------------
// A builder of small S3M files

struct TSampleSpec {
  uint8_t Type = 1;
  std::string Name;
  std::string FileName;
  uint32_t Length = 0;
  uint32_t LoopStart = 0, LoopEnd = 0;
  uint8_t Volume = 64;
  uint8_t Packing = 0;
  uint8_t Flags = 0;
  uint32_t C5Speed = 8363;
  const char* Id = "SCRS";
  Bytes Data; // stored as it stands in the file
};

struct TS3MSpec {
  std::string Name = "Test";
  uint16_t Version = 0x1320;
  uint16_t Flags = 0;
  uint16_t SampleFormat = 2;
  uint8_t GlobalVolume = 64, Speed = 6, Tempo = 125, Master = 0xB0;
  uint8_t Channels[32];
  Bytes Orders = {0};
  std::vector<uint8_t> AfterOrders; // bytes between the order table and the pointers
  bool PanTable = false;
  uint8_t Pan[32] = {};
  std::vector<TSampleSpec> Samples;
  std::vector<Bytes> Patterns; // packed event bytes
  std::vector<bool> PatternLengthCountsItself;

  TS3MSpec() {
    std::memset(Channels, 255, sizeof Channels);
    Channels[0] = 0, Channels[1] = 8, Channels[2] = 1, Channels[3] = 9;
  }

  // Where Build put things, for tests that damage them afterwards.
  struct TLayout {
    size_t SamplePointers = 0, PatternPointers = 0;
    std::vector<size_t> SampleHeaders, Patterns, SampleData;
  };

  Bytes Build(TLayout* LayoutOut = nullptr) const {
    TLayout Layout;
    Bytes F(96, 0);
    std::memcpy(F.data(), Name.data(), std::min<size_t>(Name.size(), 28));
    F[28] = 26;
    F[29] = 16;
    Put16(F, 32, uint32_t(Orders.size()));
    Put16(F, 34, uint32_t(Samples.size()));
    Put16(F, 36, uint32_t(Patterns.size()));
    Put16(F, 38, Flags);
    Put16(F, 40, Version);
    Put16(F, 42, SampleFormat);
    std::memcpy(F.data() + 44, "SCRM", 4);
    F[48] = GlobalVolume, F[49] = Speed, F[50] = Tempo, F[51] = Master;
    F[53] = PanTable ? 252 : 0;
    std::memcpy(F.data() + 64, Channels, 32);
    Append(F, Orders.data(), Orders.size());
    Append(F, AfterOrders.data(), AfterOrders.size());
    Layout.SamplePointers = F.size();
    Layout.PatternPointers = F.size() + 2 * Samples.size();
    F.resize(F.size() + 2 * (Samples.size() + Patterns.size()), 0);
    if (PanTable) Append(F, Pan, 32);
    auto Align = [&] { F.resize((F.size() + 15) / 16 * 16, 0); };
    for (size_t I = 0; I < Samples.size(); ++I) {
      Align();
      Layout.SampleHeaders.push_back(F.size());
      Put16(F, Layout.SamplePointers + 2 * I, uint32_t(F.size() / 16));
      F.resize(F.size() + 80, 0);
    }
    for (size_t I = 0; I < Patterns.size(); ++I) {
      Align();
      Layout.Patterns.push_back(F.size());
      Put16(F, Layout.PatternPointers + 2 * I, uint32_t(F.size() / 16));
      const bool CountsItself = I < PatternLengthCountsItself.size() && PatternLengthCountsItself[I];
      F.resize(F.size() + 2, 0);
      Put16(F, F.size() - 2, uint32_t(Patterns[I].size() + (CountsItself ? 2 : 0)));
      Append(F, Patterns[I].data(), Patterns[I].size());
    }
    for (size_t I = 0; I < Samples.size(); ++I) {
      const TSampleSpec& S = Samples[I];
      Align();
      const size_t Data = F.size();
      Layout.SampleData.push_back(Data);
      Append(F, S.Data.data(), S.Data.size());
      const size_t H = Layout.SampleHeaders[I];
      F[H] = S.Type;
      std::memcpy(F.data() + H + 1, S.FileName.data(), std::min<size_t>(S.FileName.size(), 12));
      F[H + 13] = uint8_t(Data >> 20);
      Put16(F, H + 14, uint32_t(Data >> 4));
      Put32(F, H + 16, S.Length);
      Put32(F, H + 20, S.LoopStart);
      Put32(F, H + 24, S.LoopEnd);
      F[H + 28] = S.Volume;
      F[H + 30] = S.Packing;
      F[H + 31] = S.Flags;
      Put32(F, H + 32, S.C5Speed);
      std::memcpy(F.data() + H + 48, S.Name.data(), std::min<size_t>(S.Name.size(), 28));
      std::memcpy(F.data() + H + 76, S.Id, 4);
    }
    if (LayoutOut) *LayoutOut = Layout;
    return F;
  }
};

// Packed events: a row's Note, Volume and Effect events, then RowEnd.
struct TPacker {
  Bytes Out;
  TPacker& Put(std::initializer_list<uint8_t> Values) {
    for (uint8_t V : Values) Out.push_back(V);
    return *this;
  }
  TPacker& Note(int Channel, uint8_t Note, uint8_t Instrument) {
    return Put({uint8_t(Channel | 0x20), Note, Instrument});
  }
  TPacker& Volume(int Channel, uint8_t Volume) { return Put({uint8_t(Channel | 0x40), Volume}); }
  TPacker& Effect(int Channel, uint8_t Command, uint8_t Info) {
    return Put({uint8_t(Channel | 0x80), Command, Info});
  }
  TPacker& RowEnd(int Count = 1) {
    for (int I = 0; I < Count; ++I) Out.push_back(0);
    return *this;
  }
};

// ---------------------------------------------------------------------------
// Reading: the header and the tables

TEST(FormatS3M, HeaderLimitsAndMagic) {
  struct TCase {
    const char* Name;
    size_t Patterns;
    void (*Change)(Bytes&);
    bool Header; // the probe accepts the header
    bool Loads;
  };
  const TCase Cases[] = {
      {"valid", 1, [](Bytes&) {}, true, true},
      {"240 patterns", 240, [](Bytes&) {}, true, true},
      {"241 patterns", 241, [](Bytes&) {}, false, false},
      {"257 orders", 1, [](Bytes& F) { Put16(F, 32, 257); }, false, false},
      {"257 instruments", 1, [](Bytes& F) { Put16(F, 34, 257); }, false, false},
      {"wrong id", 1, [](Bytes& F) { F[47] = 'N'; }, false, false},
      {"file type 17", 1, [](Bytes& F) { F[29] = 17; }, false, false},
      {"header cut at 95 bytes", 1, [](Bytes& F) { F.resize(95); }, false, false},
      {"byte 28 is not checked", 1, [](Bytes& F) { F[28] = 0; }, true, true},
      {"order table cut short", 1, [](Bytes& F) { Put16(F, 32, 200); F.resize(200); }, true, false},
  };
  for (const TCase& Case : Cases) {
    TS3MSpec Spec;
    Spec.Patterns.assign(Case.Patterns, TPacker().Note(0, 0x40, 1).RowEnd(64).Out);
    Bytes F = Spec.Build();
    Case.Change(F);
    TEngineTrack Track;
    EXPECT_EQ(Load(Track, F), Case.Loads) << Case.Name;
    EXPECT_EQ(ProbeHeader(F), Case.Header) << Case.Name;
    if (Case.Loads) {
      EXPECT_EQ(Track.PatternCount, int32_t(Case.Patterns)) << Case.Name;
      EXPECT_EQ(CellAt(Track, int32_t(Case.Patterns) - 1, 0, 0).Note, 61) << Case.Name;
    }
  }
}

TEST(FormatS3M, HeaderFieldsBecomeSongSettings) {
  TS3MSpec Spec;
  Spec.Name = std::string("Song  \x01", 7);
  Spec.Speed = 0;
  Spec.Tempo = 32;
  Spec.GlobalVolume = 80; // above 64: limited
  Spec.Master = 0x30;     // mono, mixing volume 48
  Spec.Flags = 8 | 16;
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.Name, "Song");
  EXPECT_EQ(Track.InitialSpeed, 6);
  EXPECT_EQ(Track.InitialTempo, 125);
  EXPECT_EQ(Track.Speed, 6);
  EXPECT_EQ(Track.InitialGlobalVolume, 256);
  EXPECT_EQ(Track.MixingVolume, 48);
  EXPECT_FALSE(Track.Stereo);
  EXPECT_TRUE(Track.NullVolumeOptimization);
  EXPECT_TRUE(Track.AmigaLimits);
  EXPECT_FALSE(Track.FastVolumeSlides);
  EXPECT_TRUE(Track.OldEffects);
  EXPECT_EQ(Track.TrackType, ettS3M);
  EXPECT_EQ(Track.MinPeriod, 64);
  EXPECT_EQ(Track.MaxPeriod, 32767);
  EXPECT_EQ(Track.EffectNotation, 1);

  // Speed 255 and an old tracker's global volume of 0.
  Spec.Speed = 255;
  Spec.Tempo = 33;
  Spec.GlobalVolume = 0;
  Spec.Version = 0x1300;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.InitialSpeed, 6);
  EXPECT_EQ(Track.InitialTempo, 33);
  EXPECT_EQ(Track.InitialGlobalVolume, 256);
  EXPECT_TRUE(Track.FastVolumeSlides);
  Spec.Version = 0x1320;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.InitialGlobalVolume, 0);
}

TEST(FormatS3M, OrderTablePadding) {
  struct TCase {
    const char* Name;
    Bytes Orders, AfterOrders;
  };
  // An order count of 0 reads no order byte: the pointers follow the header.
  const TCase Cases[] = {
      {"odd count, pad byte 255 skipped", {0, 0, 0}, {255}},
      {"even count", {0, 0}, {}},
      {"no orders", {}, {}},
  };
  for (const TCase& Case : Cases) {
    TS3MSpec Spec;
    Spec.Orders = Case.Orders;
    Spec.AfterOrders = Case.AfterOrders;
    Spec.Patterns = {TPacker().Note(0, 0x40, 1).RowEnd(64).Out};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    EXPECT_EQ(Track.OrderCount, int32_t(Case.Orders.size())) << Case.Name;
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61) << Case.Name;
    for (size_t I = 0; I < Case.Orders.size(); ++I) EXPECT_EQ(Track.Order->Get(int32_t(I)), Case.Orders[I]);
    EXPECT_EQ(Track.Order->Get(int32_t(Case.Orders.size())), TEnginePatternOrder::Empty) << Case.Name;
  }

  // Any other byte after an odd table is the first byte of the pointer table.
  TS3MSpec Spec;
  Spec.Orders = {0, 0, 0};
  Spec.Patterns = {TPacker().Note(0, 0x40, 1).RowEnd(64).Out};
  TS3MSpec::TLayout Layout;
  Bytes F = Spec.Build(&Layout);
  ASSERT_EQ(F[Layout.PatternPointers], Layout.Patterns[0] / 16);
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, F));
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);
}

TEST(FormatS3M, ChannelSettingsAndPanTable) {
  TS3MSpec Spec;
  std::memset(Spec.Channels, 255, 32);
  Spec.Channels[0] = 3;    // left
  Spec.Channels[5] = 12;   // right
  Spec.Channels[2] = 0x81; // disabled, in the middle
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  ASSERT_EQ(Track.ChannelCount, 6);
  EXPECT_EQ(Track.ChannelSettings[0].Panning, 64);
  EXPECT_EQ(Track.ChannelSettings[5].Panning, 192);
  for (int32_t I : {0, 5}) {
    EXPECT_FALSE(Track.ChannelSettings[I].Mute);
    EXPECT_FALSE(Track.ChannelSettings[I].Disabled);
  }
  for (int32_t I = 1; I <= 4; ++I) {
    EXPECT_TRUE(Track.ChannelSettings[I].Mute) << I;
    EXPECT_TRUE(Track.ChannelSettings[I].Disabled) << I;
    EXPECT_EQ(Track.ChannelSettings[I].Volume, 64);
  }
  EXPECT_EQ(Track.ChannelSettings[4].Panning, 128); // 0x7F: no side

  // An AdLib channel, and a pan table: bit 5 marks the bytes that count.
  Spec.Channels[1] = 20;
  Spec.PanTable = true;
  Spec.Pan[0] = 0x20 | 0;
  Spec.Pan[1] = 0x20 | 15;
  Spec.Pan[5] = 7; // bit 5 clear: ignored
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ChannelSettings[1].AdLibChannel, 5);
  EXPECT_EQ(Track.ChannelSettings[0].Panning, 0);
  EXPECT_EQ(Track.ChannelSettings[1].Panning, 256);
  EXPECT_EQ(Track.ChannelSettings[5].Panning, 192);

  // A disabled channel (bit 7 set, not 255) after the last one in use keeps
  // its place, muted and disabled, with its notes.
  Spec.Channels[7] = 0x80 | 20;
  Spec.Patterns = {TPacker().Note(7, 0x40, 1).RowEnd(64).Out};
  ASSERT_TRUE(Load(Track, Spec.Build()));
  ASSERT_EQ(Track.ChannelCount, 8);
  EXPECT_TRUE(Track.ChannelSettings[7].Mute);
  EXPECT_TRUE(Track.ChannelSettings[7].Disabled);
  EXPECT_TRUE(Track.ChannelSettings[6].Mute); // 255 before a channel that counts
  EXPECT_EQ(CellAt(Track, 0, 0, 7).Note, 61);

  // No channel in use at all: four channels.
  std::memset(Spec.Channels, 255, 32);
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ChannelCount, 4);
}

// ---------------------------------------------------------------------------
// Reading: patterns

TEST(FormatS3M, PatternEvents) {
  TS3MSpec Spec;
  Spec.Orders = {0, 1, 2};
  Spec.Patterns.push_back(TPacker()
                              .Note(0, 0x40, 1)                      // C-5
                              .Note(1, 0x00, 2)                      // C-1
                              .Note(2, 0xFE, 0)                      // note cut
                              .Note(3, 0xFF, 5)                      // no note, instrument 5
                              .RowEnd()
                              .Volume(0, 160)                        // volume-column panning 32
                              .Volume(1, 200)                        // volume 200, kept as it is
                              .Effect(2, 'T' - 64, 0x80)             // tempo
                              .Effect(3, 'C' - 64, 0x32)             // break to row 32 (decimal digits)
                              .Note(9, 0x40, 1)                      // channel beyond the song: skipped
                              .RowEnd()
                              .Note(0, 0xF3, 0)                      // kept as it is
                              .RowEnd(61)
                              .Note(0, 0x51, 3)                      // row 63
                              .RowEnd()
                              .Note(0, 0x40, 1)                      // past the last row: dropped
                              .Out);
  Spec.Patterns.push_back(Bytes{}); // replaced by a zero pointer below
  Spec.Patterns.push_back(TPacker().Note(1, 0x31, 7).RowEnd(64).Out);
  Spec.PatternLengthCountsItself = {false, false, true};
  TS3MSpec::TLayout Layout;
  Bytes F = Spec.Build(&Layout);
  Put16(F, Layout.PatternPointers + 2, 0);

  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, F));
  ASSERT_EQ(Track.PatternCount, 3);
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Instrument, 1);
  EXPECT_EQ(CellAt(Track, 0, 0, 1).Note, 13);
  EXPECT_EQ(CellAt(Track, 0, 0, 2).Note, TEnginePatternNote::NoteCut);
  EXPECT_EQ(CellAt(Track, 0, 0, 3).Note, 0);
  EXPECT_EQ(CellAt(Track, 0, 0, 3).Instrument, 5);
  EXPECT_EQ(CellAt(Track, 0, 1, 0).VolumeCommand, 2);
  EXPECT_EQ(CellAt(Track, 0, 1, 0).Volume, 32);
  EXPECT_EQ(CellAt(Track, 0, 1, 1).VolumeCommand, 1);
  EXPECT_EQ(CellAt(Track, 0, 1, 1).Volume, 200);
  EXPECT_EQ(CellAt(Track, 0, 1, 2).Effect, 20);
  EXPECT_EQ(CellAt(Track, 0, 1, 2).Parameter, 0x80);
  EXPECT_EQ(CellAt(Track, 0, 1, 3).Effect, 3);
  EXPECT_EQ(CellAt(Track, 0, 1, 3).Parameter, 32);
  EXPECT_EQ(CellAt(Track, 0, 2, 0).Note, 0xF3);
  EXPECT_EQ(CellAt(Track, 0, 63, 0).Note, 5 * 12 + 1 + 13);
  EXPECT_EQ(CellAt(Track, 0, 3, 0).Note, 0);

  // A zero pointer: an empty pattern of 64 rows.
  EXPECT_EQ(Track.Patterns[1]->Rows, 64);
  EXPECT_TRUE(Track.Patterns[1]->IsEmpty());
  // A length that counts its own two bytes reads the same events.
  EXPECT_EQ(CellAt(Track, 2, 0, 1).Note, 3 * 12 + 1 + 13);
  EXPECT_EQ(CellAt(Track, 2, 0, 1).Instrument, 7);
  for (int32_t P = 0; P < 3; ++P) EXPECT_EQ(Track.Patterns[P]->Channels, 4);
}

// Note bytes: a semitone above 11 or an octave beyond the note range is no
// note (the instrument stays); the markers keep their meaning. (libopenmpt
// carries such semitones into the next octave and stops high octaves at B-9.)
TEST(FormatS3M, NoteBytesOutsideTheNoteRange) {
  const struct {
    uint8_t Byte;
    uint8_t Note;
  } Cases[] = {
      {0x00, 13},  {0x0B, 24},  {0x8B, 120}, // B-9, the last note
      {0x0C, 0},   {0x4F, 0},   {0x90, 0},  {0x9B, 0}, {0xE5, 0}, {0xEF, 0},
      {0xF0, 0xF0}, {0xFD, 0xFD}, {0xFE, TEnginePatternNote::NoteCut}, {0xFF, 0},
  };
  TS3MSpec Spec;
  TPacker Packer;
  for (const auto& Case : Cases) Packer.Note(0, Case.Byte, 9).RowEnd();
  Spec.Patterns = {Packer.RowEnd(64 - int(std::size(Cases))).Out};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  for (size_t Row = 0; Row < std::size(Cases); ++Row) {
    const TEnginePatternNote Cell = CellAt(Track, 0, int32_t(Row), 0);
    EXPECT_EQ(Cell.Note, Cases[Row].Note) << "note byte " << int(Cases[Row].Byte);
    EXPECT_EQ(Cell.Instrument, 9) << "note byte " << int(Cases[Row].Byte);
  }
}

TEST(FormatS3M, OldTrackersStereoControl) {
  TS3MSpec Spec;
  Spec.Patterns = {TPacker().Effect(0, 'S' - 64, 0xA5).Effect(1, 'S' - 64, 0xB5).RowEnd(64).Out};
  TEngineTrack Track;
  for (uint16_t Version : {0x1300, 0x1320}) {
    Spec.Version = Version;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Effect, 19);
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Parameter, Version < 0x1320 ? 0x8D : 0xA5);
    EXPECT_EQ(CellAt(Track, 0, 0, 1).Parameter, 0xB5);
    EXPECT_EQ(Track.FastVolumeSlides, Version < 0x1320);
  }
}

TEST(FormatS3M, DamagedPatternsStayEmptyAndTheSongLoads) {
  const Bytes Events = TPacker().Note(0, 0x40, 1).RowEnd().Note(1, 0x40, 1).Effect(2, 1, 3).RowEnd(62).Out;
  struct TCase {
    const char* Name;
    int32_t Rows; // rows that keep their note: 0, 1 or 2
    void (*Damage)(Bytes&, const TS3MSpec::TLayout&);
  };
  const TCase Cases[] = {
      {"intact", 2, [](Bytes&, const TS3MSpec::TLayout&) {}},
      {"event cut inside the bytes", 1,
       [](Bytes& F, const TS3MSpec::TLayout& L) { Put16(F, L.Patterns[0], 3 + 1 + 2); }},
      {"length beyond the file", 0,
       [](Bytes& F, const TS3MSpec::TLayout& L) { Put16(F, L.Patterns[0], uint32_t(F.size())); }},
      {"pointer beyond the file", 0,
       [](Bytes& F, const TS3MSpec::TLayout& L) { Put16(F, L.PatternPointers, 0xFFFF); }},
      {"length word cut by the end of the file", 0,
       [](Bytes& F, const TS3MSpec::TLayout& L) { F.resize(L.Patterns[0] + 1); }},
  };
  for (const TCase& Case : Cases) {
    TS3MSpec Spec;
    Spec.Patterns = {Events};
    TS3MSpec::TLayout Layout;
    Bytes F = Spec.Build(&Layout);
    Case.Damage(F, Layout);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, F)) << Case.Name;
    EXPECT_EQ(Track.Patterns[0]->Rows, 64) << Case.Name;
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, Case.Rows >= 1 ? 61 : 0) << Case.Name;
    EXPECT_EQ(CellAt(Track, 0, 1, 1).Note, Case.Rows >= 2 ? 61 : 0) << Case.Name;
  }
}

// ---------------------------------------------------------------------------
// Reading: samples and AdLib instruments

TEST(FormatS3M, SampleHeadersAndData) {
  TS3MSpec Spec;
  Spec.SampleFormat = 2; // unsigned
  TSampleSpec Mono;
  Mono.Name = "Mono   ";
  Mono.FileName = "MONO.SMP";
  Mono.Length = 4;
  Mono.LoopStart = 1;
  Mono.LoopEnd = 4;
  Mono.Flags = 1;
  Mono.Volume = 70; // beyond 64: kept x 4
  Mono.C5Speed = 500;
  Mono.Data = {0x00, 0x80, 0xFF, 0x81};
  TSampleSpec Stereo16;
  Stereo16.Length = 2;
  Stereo16.Flags = 2 | 4;
  Stereo16.C5Speed = 0;
  Stereo16.Data = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x80}; // left 0, 0x8000; right 0xFFFF, 0x8001
  TSampleSpec Empty;
  Empty.Type = 0;
  TSampleSpec Named;
  Named.Name = "only a name";
  TSampleSpec WrongId;
  WrongId.Length = 2;
  WrongId.Data = {1, 2};
  WrongId.Id = "XXXX";
  Spec.Samples = {Mono, Stereo16, Empty, Named, WrongId};

  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.SampleCount, 5);
  EXPECT_EQ(Track.InstrumentCount, 0);
  EXPECT_FALSE(Track.InstrumentMode);
  const TEngineSample* S = Track.GetSample(1);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Name, "Mono");
  EXPECT_EQ(S->FileName, "MONO.SMP");
  EXPECT_EQ(S->Length, 4u);
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(S->LoopStart, 1u);
  EXPECT_EQ(S->LoopEnd, 4u);
  EXPECT_EQ(S->Volume, 280);
  EXPECT_EQ(S->C5Speed, 1024u);
  EXPECT_EQ(S->Panning, 128);
  EXPECT_EQ(S->Bits, 8);
  EXPECT_EQ(S->Channels, 1);
  EXPECT_EQ(ValueAt(*S, 0), -128);
  EXPECT_EQ(ValueAt(*S, 1), 0);
  EXPECT_EQ(ValueAt(*S, 2), 127);
  EXPECT_EQ(ValueAt(*S, 3), 1);
  const TEngineInstrument* I = Track.GetInstrument(1);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Name, "Mono");
  EXPECT_EQ(I->FadeOut, 0);
  EXPECT_EQ(I->NoteMap.GetSample(61), 1);

  S = Track.GetSample(2);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->C5Speed, 8363u);
  EXPECT_EQ(S->Bits, 16);
  EXPECT_EQ(S->Channels, 2);
  ASSERT_EQ(S->Length, 2u);
  // Interleaved frames (left, right), signed.
  EXPECT_EQ(ValueAt(*S, 0), -32768);
  EXPECT_EQ(ValueAt(*S, 1), 32767);
  EXPECT_EQ(ValueAt(*S, 2), 0);
  EXPECT_EQ(ValueAt(*S, 3), 1);

  EXPECT_EQ(Track.GetSample(3), nullptr);   // empty slot freed
  EXPECT_EQ(Track.GetInstrument(3), nullptr);
  ASSERT_NE(Track.GetSample(4), nullptr);   // a name alone keeps the slot
  EXPECT_EQ(Track.GetSample(4)->Length, 0u);
  EXPECT_EQ(Track.GetSample(5), nullptr);   // neither SCRS nor SCRI: skipped

  // Signed data as the header says.
  Spec.SampleFormat = 1;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(ValueAt(*Track.GetSample(1), 0), 0);
  EXPECT_EQ(ValueAt(*Track.GetSample(1), 1), -128);
}

// The packed deltas are signed whatever the header's sample format says
// (mm2flash.s3m, whose header says unsigned, matches its published sums only so).
TEST(FormatS3M, ADPCMSamplesAreSigned) {
  TS3MSpec Spec;
  TSampleSpec S;
  S.Length = 4;
  S.Packing = 4;
  for (int32_t I = 0; I < 16; ++I) S.Data.push_back(uint8_t(I < 8 ? I : I - 16)); // delta table
  S.Data.push_back(0x21);                                                           // +1, +2
  S.Data.push_back(0xF3);                                                           // +3, -1
  for (uint16_t Format : {1, 2}) {
    Spec.SampleFormat = Format;
    Spec.Samples = {S};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    const TEngineSample* Sample = Track.GetSample(1);
    ASSERT_NE(Sample, nullptr);
    ASSERT_EQ(Sample->Length, 4u);
    const int32_t Expected[4] = {1, 3, 6, 5};
    for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(ValueAt(*Sample, uint64_t(I)), Expected[I]) << "format " << Format;
  }
}

// Packed data that holds more values than a sample holds fails the load, where the
// file holds them; the limit is lowered so that a small file reaches it.
TEST(FormatS3M, PackedDataBeyondWhatASampleHoldsFailsTheLoad) {
  const TestSupport::TMemoryLimitGuard Limits({.HeldBytes = 100});
  struct TCase {
    uint32_t Length;
    size_t PackedBytes;
    TLoadResult Result;
  };
  for (const TCase& C : {TCase{100, 50, TLoadResult::Loaded}, TCase{102, 51, TLoadResult::SampleTooLarge},
                         TCase{1000, 40, TLoadResult::Loaded}}) {
    SCOPED_TRACE(C.Length);
    TS3MSpec Spec;
    TSampleSpec S;
    S.Length = C.Length;
    S.Packing = 4;
    S.Data.assign(16 + C.PackedBytes, 0x11);
    Spec.Samples = {S};
    TQuvaStream Stream;
    Fill(Stream, Spec.Build());
    TEngineTrack Track;
    EXPECT_EQ(LoadModule(Track, &Stream), C.Result);
    if (C.Result == TLoadResult::Loaded) {
      EXPECT_EQ(Track.GetSample(1)->Length, std::min<uint32_t>(C.Length, 2 * C.PackedBytes));
    }
  }
}

TEST(FormatS3M, SampleDataCutByTheEndOfTheFile) {
  struct TCase {
    const char* Name;
    uint8_t Flags, Packing;
    uint32_t Length;
    size_t StoredBytes; // bytes of data the file still holds
    uint32_t Frames;    // frames the sample keeps
  };
  const TCase Cases[] = {
      {"8-bit mono", 0, 0, 100, 60, 60},
      {"16-bit mono, half a value at the end", 4, 0, 100, 61, 30},
      {"8-bit stereo, right block partly there", 2, 0, 100, 130, 30},
      {"8-bit stereo, right block missing", 2, 0, 100, 90, 0},
      {"16-bit stereo", 6, 0, 50, 150, 25},
      {"ADPCM", 0, 4, 100, 16 + 20, 40},
      {"ADPCM without its table", 0, 4, 100, 10, 0},
      {"length of 4 gigaframes", 0, 0, 0xFFFFFFFF, 10, 10},
  };
  for (const TCase& Case : Cases) {
    TS3MSpec Spec;
    Spec.SampleFormat = 1;
    TSampleSpec S;
    S.Name = "kept by its name";
    S.Length = Case.Length;
    S.Flags = Case.Flags;
    S.Packing = Case.Packing;
    S.LoopStart = 0;
    S.LoopEnd = Case.Length;
    S.Flags |= 1;
    for (size_t I = 0; I < Case.StoredBytes; ++I) S.Data.push_back(uint8_t(I + 1));
    Spec.Samples = {S};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    const TEngineSample* Sample = Track.GetSample(1);
    ASSERT_NE(Sample, nullptr) << Case.Name;
    EXPECT_EQ(Sample->Length, Case.Frames) << Case.Name;
    EXPECT_LE(uint64_t(Sample->Length) * Sample->Channels * (Sample->Bits / 8), Sample->DataSize) << Case.Name;
    EXPECT_LE(Sample->LoopEnd, Sample->Length) << Case.Name;
    if (Case.Flags == 2 && Case.Frames > 0) {
      // Frame i is (left byte i, right byte at Length + i).
      EXPECT_EQ(ValueAt(*Sample, 0), 1) << Case.Name;
      EXPECT_EQ(ValueAt(*Sample, 1), int32_t(Case.Length + 1)) << Case.Name;
    }
  }
}

TEST(FormatS3M, PointersBeyondTheFile) {
  TS3MSpec Spec;
  TSampleSpec S;
  S.Name = "kept by its name";
  S.Length = 10;
  S.Data = Bytes(10, 1);
  Spec.Samples = {S};
  TS3MSpec::TLayout Layout;

  // A sample header out of reach fails the load; sample data out of reach
  // leaves an empty sample.
  Bytes F = Spec.Build(&Layout);
  Put16(F, Layout.SamplePointers, 0xFFFF);
  TEngineTrack Track;
  EXPECT_FALSE(Load(Track, F));

  F = Spec.Build(&Layout);
  F[Layout.SampleHeaders[0] + 13] = 0xFF;
  ASSERT_TRUE(Load(Track, F));
  ASSERT_NE(Track.GetSample(1), nullptr);
  EXPECT_EQ(Track.GetSample(1)->Length, 0u);

  // A cut pointer table or pan table fails the load.
  F = Spec.Build(&Layout);
  F.resize(Layout.SamplePointers + 1);
  EXPECT_FALSE(Load(Track, F));
  Spec.PanTable = true;
  F = Spec.Build(&Layout);
  F.resize(Layout.PatternPointers + 10);
  EXPECT_FALSE(Load(Track, F));
}

TEST(FormatS3M, AdLibInstruments) {
  struct TCase {
    const char* Name;
    uint8_t Channel, Program; // MIDI channel (slot 2 mod 9 + 1), 0 none
    uint16_t Bank;
  };
  const TCase Cases[] = {
      {"GM12:piano", 3, 12, 0},
      {"GM12", 3, 1, 0},
      {"GP3%7:x", 3, 3, 7},
      {"GM300", 3, 30, 0},
      {"GM", 3, 0, 0},
      {"piano", 0, 255, 0xC000},
  };
  for (const TCase& Case : Cases) {
    TS3MSpec Spec;
    TSampleSpec AdLib;
    AdLib.Type = 2;
    AdLib.Id = "SCRI";
    AdLib.Name = Case.Name;
    AdLib.Length = 0x1234; // OPL register bytes, not a length
    AdLib.C5Speed = 16726;
    TSampleSpec Plain;
    Plain.Length = 2;
    Plain.Data = {1, 2};
    Spec.Samples = {Plain, AdLib};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    EXPECT_EQ(Track.TrackType, ettIT) << Case.Name;
    EXPECT_TRUE(Track.InstrumentMode) << Case.Name;
    EXPECT_EQ(Track.InstrumentCount, 2) << Case.Name;
    EXPECT_EQ(Track.MinPeriod, 8);
    EXPECT_EQ(Track.MaxPeriod, 61440);
    const TEngineInstrument* I = Track.GetInstrument(2);
    ASSERT_NE(I, nullptr) << Case.Name;
    EXPECT_EQ(I->Name, Case.Name);
    EXPECT_EQ(I->MIDIChannel, Case.Channel) << Case.Name;
    EXPECT_EQ(I->MIDIProgram, Case.Program) << Case.Name;
    EXPECT_EQ(I->MIDIBank, Case.Bank) << Case.Name;
    EXPECT_EQ(I->FadeOut, 65535);
    const TEngineSample* S = Track.GetSample(2);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Length, 0u);
    EXPECT_EQ(S->C5Speed, 16726u);
    EXPECT_EQ(S->RelativeNote, 12);
  }
}

// ---------------------------------------------------------------------------
// The fixture modules

void ExpectModuleFacts(const TEngineTrack& Track, const std::string& File) {
  for (const auto& Row : TableRows("module-facts.tsv", File)) {
    EXPECT_EQ(Track.Name, EngineFunctions::TrimRight(Row.at("title")));
    EXPECT_EQ(Track.ChannelCount, std::stoi(Row.at("channels")));
    // libxmp leaves out trailing empty patterns (inside_out.s3m declares 25 and
    // uses 22); the reader keeps the header's count, as libopenmpt does.
    const int32_t Patterns = std::stoi(Row.at("patterns"));
    EXPECT_GE(Track.PatternCount, Patterns);
    for (int32_t P = Patterns; P < Track.PatternCount; ++P) EXPECT_TRUE(Track.Patterns[P]->IsEmpty()) << P;
    EXPECT_EQ(Track.SampleCount, std::stoi(Row.at("samples")));
    EXPECT_EQ(Track.InitialSpeed, std::stoi(Row.at("initial_speed")));
    EXPECT_EQ(Track.InitialTempo, std::stoi(Row.at("initial_tempo_bpm")));
    EXPECT_EQ(Track.InitialGlobalVolume / 4, std::stoi(Row.at("global_volume")));
    EXPECT_EQ(Track.RestartPosition, std::stoi(Row.at("restart_position")));
    const std::vector<int32_t> Orders = Numbers(Row.at("order_list"));
    EXPECT_EQ(Track.OrderCount, std::stoi(Row.at("song_length")));
    for (size_t I = 0; I < Orders.size(); ++I) EXPECT_EQ(Track.Order->Get(int32_t(I)), Orders[I]) << "order " << I;
    // libxmp's pan scale differs (the default left is 0x30 to it, pan-table
    // nibbles are times 16): they agree within one pan-table step.
    const std::vector<int32_t> Pan = Numbers(Row.at("channel_pan"));
    for (size_t I = 0; I < Pan.size() && I < Track.ChannelSettings.size(); ++I)
      EXPECT_NEAR(Track.ChannelSettings[I].Panning, Pan[I] * 256 / 255, 17) << "channel " << I;
  }
}

void ExpectSampleFacts(const TEngineTrack& Track, const std::string& File) {
  for (const auto& Row : TableRows("sample-md5.tsv", File)) {
    const int32_t Slot = std::stoi(Row.at("sample_index")) + 1;
    const uint32_t Length = uint32_t(std::stoul(Row.at("length_frames")));
    const TEngineSample* S = Track.GetSample(Slot);
    SCOPED_TRACE("sample " + std::to_string(Slot));
    if (Length == 0) {
      EXPECT_TRUE(S == nullptr || S->Length == 0);
      continue;
    }
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Length, Length);
    EXPECT_EQ(S->Bits, std::stoi(Row.at("bits")));
    EXPECT_EQ(S->Channels, std::stoi(Row.at("channels")));
    const bool Loop = Row.at("libxmp_flags").find("loop") != std::string::npos;
    EXPECT_EQ(S->Loop, Loop);
    const uint32_t LoopStart = uint32_t(std::stoul(Row.at("loop_start")));
    const uint32_t LoopEnd = uint32_t(std::stoul(Row.at("loop_end")));
    if (Loop || LoopEnd != 0) {
      EXPECT_EQ(S->LoopStart, LoopStart);
      EXPECT_EQ(S->LoopEnd, LoopEnd);
    }
    if (Row.at("md5") != "-") {
      EXPECT_EQ(MD5Hex(S->Data.get(), size_t(S->Length) * S->Channels * (S->Bits / 8)), Row.at("md5"));
    }
  }
}

TEST(FormatS3M, FixtureModules) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<std::string> Files = FixtureModules();
  ASSERT_FALSE(Files.empty());
  int64_t Notes = 0;
  for (const std::string& File : Files) {
    SCOPED_TRACE(File);
    const Bytes Data = ReadFixture(File);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Data));
    ExpectModuleFacts(Track, File);
    ExpectSampleFacts(Track, File);

    if (!OpenMPTOracle::Available()) continue;
    OpenMPTOracle::TModule Oracle;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(std::string(Data.begin(), Data.end()), Oracle, &Error)) << Error;
    EXPECT_EQ(Track.Name, Oracle.Title);
    EXPECT_EQ(Track.PatternCount, int32_t(Oracle.Patterns.size()));
    for (int32_t I = 0; I < Track.OrderCount; ++I) {
      // libopenmpt's markers are 65534 ("+++") and 65535 ("---").
      const int32_t Expected = I < int32_t(Oracle.Orders.size()) ? Oracle.Orders[I] & 0xFF : 255;
      EXPECT_EQ(Track.Order->Get(I), Expected) << "order " << I;
    }
    EXPECT_TRUE(SameCellsAsOracle(Track, Oracle, Notes));
  }
  if (OpenMPTOracle::Available()) {
    EXPECT_GT(Notes, 10000);
  }
}

// What OpenMPT's own tests assert about its test.s3m, as far as the S3M form
// holds it (expected/openmpt-test-files.md).
TEST(FormatS3M, OpenMPTTestFile) {
  OMBRI_REQUIRE_FIXTURES();
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, ReadFixture("modules/quirks/openmpt/test.s3m")));
  EXPECT_EQ(Track.Name, "S3M_Test__________________X");
  EXPECT_EQ(Track.InitialTempo, 33);
  EXPECT_EQ(Track.InitialSpeed, 254);
  EXPECT_EQ(Track.InitialGlobalVolume, 128);
  EXPECT_EQ(Track.MixingVolume, 16);
  EXPECT_TRUE(Track.Stereo);
  EXPECT_TRUE(Track.FastVolumeSlides);
  // Its second and fourth channels are disabled and keep their places.
  ASSERT_EQ(Track.ChannelCount, 4);
  EXPECT_TRUE(Track.ChannelSettings[3].Mute);
  EXPECT_TRUE(Track.ChannelSettings[3].Disabled);
  EXPECT_EQ(Track.ChannelSettings[0].Panning, 0);
  EXPECT_EQ(Track.ChannelSettings[1].Panning, 256);
  EXPECT_EQ(Track.ChannelSettings[2].Panning, 85);
  EXPECT_TRUE(Track.ChannelSettings[1].Mute);
  EXPECT_FALSE(Track.ChannelSettings[2].Mute);
  // The AdLib instrument in slot 4 switches the song to instrument mode.
  EXPECT_EQ(Track.TrackType, ettIT);
  EXPECT_EQ(Track.SampleCount, 4);
  EXPECT_EQ(Track.InstrumentCount, 4);

  const TEngineSample* S = Track.GetSample(1);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Name, "Sample_1__________________X");
  EXPECT_EQ(S->FileName, "Filename_1_X");
  EXPECT_EQ(S->Bits, 8);
  EXPECT_EQ(S->Channels, 1);
  EXPECT_EQ(S->Length, 60u);
  EXPECT_EQ(S->C5Speed, 9001u);
  EXPECT_EQ(S->Volume, 128);
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(S->LoopStart, 16u);
  EXPECT_EQ(S->LoopEnd, 60u);
  for (uint64_t I = 0; I < 60; ++I)
    if (I != 30) {
      EXPECT_EQ(ValueAt(*S, I), I < 30 ? 127 : -128) << I;
    }

  S = Track.GetSample(2);
  ASSERT_NE(S, nullptr);
  // A header of type 0 is an empty slot: only its names are taken (OpenMPT
  // also keeps its speed 16384 and volume 2, which play nothing).
  EXPECT_EQ(S->Name, "Empty");
  EXPECT_EQ(S->Length, 0u);

  S = Track.GetSample(3);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Name, "Stereo / 16-Bit");
  EXPECT_EQ(S->FileName, "Filename_3_X");
  EXPECT_EQ(S->Bits, 16);
  EXPECT_EQ(S->Channels, 2);
  EXPECT_EQ(S->Length, 16u);
  EXPECT_EQ(S->C5Speed, 16000u);
  EXPECT_EQ(S->Volume, 0);
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(S->LoopStart, 0u);
  EXPECT_EQ(S->LoopEnd, 16u);
  for (uint64_t I = 4; I <= 10; ++I) EXPECT_EQ(ValueAt(*S, I), -32768) << I;

  S = Track.GetSample(4);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Name, "adlib");
  EXPECT_EQ(S->FileName, "");
  EXPECT_EQ(S->C5Speed, 8363u);
  EXPECT_EQ(S->Length, 0u);
  ASSERT_NE(Track.GetInstrument(4), nullptr);
  EXPECT_EQ(Track.GetInstrument(4)->Name, "adlib");

  const int32_t Orders[] = {0, 254, 255, 1, 0, 255};
  EXPECT_EQ(Track.OrderCount, 6);
  for (int32_t I = 0; I < 6; ++I) EXPECT_EQ(Track.Order->Get(I), Orders[I]) << I;
  EXPECT_EQ(Track.PatternCount, 2);
  EXPECT_EQ(Track.Patterns[0]->Rows, 64);
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 13);
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Instrument, 1);
  EXPECT_EQ(CellAt(Track, 0, 1, 0).Note, 108);
  EXPECT_EQ(CellAt(Track, 0, 2, 0).Note, TEnginePatternNote::NoteCut);
  EXPECT_EQ(CellAt(Track, 0, 3, 0).Note, 0);
  EXPECT_EQ(CellAt(Track, 0, 3, 0).Instrument, 99);
  const uint8_t VolumeColumn[4][2] = {{1, 0}, {1, 64}, {2, 0}, {2, 64}};
  for (int32_t Row = 0; Row < 4; ++Row) {
    EXPECT_EQ(CellAt(Track, 0, Row, 1).VolumeCommand, VolumeColumn[Row][0]) << Row;
    EXPECT_EQ(CellAt(Track, 0, Row, 1).Volume, VolumeColumn[Row][1]) << Row;
  }
  EXPECT_TRUE(CellAt(Track, 0, 4, 0).IsEmpty());
  EXPECT_TRUE(CellAt(Track, 0, 5, 0).IsEmpty());
  EXPECT_FALSE(Track.Patterns[1]->IsEmpty());
}

// ---------------------------------------------------------------------------
// Writing

// How libopenmpt plays one sample of a written S3M file. A copy of the file
// is changed first: its pattern pointers are cleared (no pattern command may
// interfere) and the sample's C-5 speed becomes 8363 Hz, at which libopenmpt
// steps exactly one frame per output frame (at some other speeds its period
// rounding does not). The sample is triggered at C-5 through libopenmpt's
// interactive interface and rendered at 8363 Hz without interpolation or
// volume ramping. Left and Right receive Frames output frames. False when
// libopenmpt is absent or refuses.
bool RenderSampleWithOpenMPT(Bytes File, int32_t Slot, size_t Frames, std::vector<float>& Left,
                             std::vector<float>& Right) {
  constexpr uint32_t Rate = 8363;
  const size_t SamplePointers = 96 + Get16(File, 32);
  const size_t PatternPointers = SamplePointers + 2 * size_t(Get16(File, 34));
  for (size_t I = 0; I < Get16(File, 36); ++I) Put16(File, PatternPointers + 2 * I, 0);
  Put32(File, size_t(Get16(File, SamplePointers + 2 * size_t(Slot - 1))) * 16 + 32, Rate);
  return OpenMPTOracle::RenderNote(std::string(File.begin(), File.end()), Slot - 1, 61, int32_t(Rate), Frames, Left,
                                   Right);
}

// The output of RenderSampleWithOpenMPT holds the sample's values times one
// gain per side, to within half a step of the sample's resolution.
::testing::AssertionResult SameSampleDataAsOpenMPT(const Bytes& File, int32_t Slot, const TEngineSample& Sample) {
  // A loop that ends before the sample does sends playback back at its end.
  const uint32_t Frames = Sample.Loop ? Sample.LoopEnd : Sample.Length;
  std::vector<float> Side[2];
  if (!RenderSampleWithOpenMPT(File, Slot, Frames, Side[0], Side[1]))
    return ::testing::AssertionFailure() << "libopenmpt did not play sample " << Slot;
  return RenderingHoldsSample(Side, Frames, Sample, "sample " + std::to_string(Slot));
}

// Orders, patterns, every cell's note, instrument and volume column, and the
// data of every sample of a written file as libopenmpt reads it, against the
// song that was written.
::testing::AssertionResult OpenMPTReadsTheSong(const Bytes& File, const TEngineTrack& Track) {
  if (!OpenMPTOracle::Available()) return ::testing::AssertionSuccess();
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  if (!OpenMPTOracle::Read(std::string(File.begin(), File.end()), Oracle, &Error))
    return ::testing::AssertionFailure() << "libopenmpt refused the file: " << Error;
  if (Oracle.Type != "s3m") return ::testing::AssertionFailure() << "libopenmpt sees type " << Oracle.Type;
  if (Oracle.Channels != Track.ChannelCount)
    return ::testing::AssertionFailure() << Oracle.Channels << " channels, written " << Track.ChannelCount;
  if (int32_t(Oracle.Patterns.size()) != Track.PatternCount)
    return ::testing::AssertionFailure() << Oracle.Patterns.size() << " patterns, written " << Track.PatternCount;
  for (int32_t I = 0; I < Track.OrderCount; ++I) {
    const int32_t Expected = I < int32_t(Oracle.Orders.size()) ? Oracle.Orders[I] & 0xFF : 255;
    if (Expected != Track.Order->Get(I))
      return ::testing::AssertionFailure() << "order " << I << " is " << Expected << ", written "
                                           << Track.Order->Get(I);
  }
  for (int32_t P = 0; P < Track.PatternCount; ++P)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t C = 0; C < Oracle.Channels; ++C) {
        const OpenMPTOracle::TCell& Got = Oracle.Patterns[P].Cells[size_t(Row) * Oracle.Channels + C];
        const TEnginePatternNote Cell = Track.Patterns[P]->GetNote(Row, C);
        const bool VolumeColumn = Cell.VolumeCommand == 1 || Cell.VolumeCommand == 2;
        if (Got.Note != Cell.Note || Got.Instrument != Cell.Instrument ||
            Got.VolumeEffect != (VolumeColumn ? Cell.VolumeCommand : 0) || Got.Volume != (VolumeColumn ? Cell.Volume : 0))
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": libopenmpt " << int(Got.Note) << " "
                 << int(Got.Instrument) << " " << int(Got.VolumeEffect) << " " << int(Got.Volume) << ", written "
                 << int(Cell.Note) << " " << int(Cell.Instrument) << " " << int(Cell.VolumeCommand) << " "
                 << int(Cell.Volume);
      }
  for (int32_t Slot = 1; Slot <= Track.SampleCount; ++Slot) {
    const TEngineSample* Sample = Track.GetSample(Slot);
    if (!Sample || Sample->Length == 0) continue;
    ::testing::AssertionResult Same = SameSampleDataAsOpenMPT(File, Slot, *Sample);
    if (!Same) return Same;
  }
  return ::testing::AssertionSuccess();
}

// Everything S3M keeps, compared between two songs.
::testing::AssertionResult SameS3MSong(const TEngineTrack& A, const TEngineTrack& B) {
  auto Fail = [] { return ::testing::AssertionFailure(); };
  if (A.Name.substr(0, 27) != B.Name) return Fail() << "name " << A.Name << " / " << B.Name;
  if (A.InitialSpeed != B.InitialSpeed || A.InitialTempo != B.InitialTempo ||
      A.InitialGlobalVolume != B.InitialGlobalVolume || A.MixingVolume != B.MixingVolume || A.Stereo != B.Stereo)
    return Fail() << "timing, volumes or stereo";
  if (A.FastVolumeSlides != B.FastVolumeSlides || A.AmigaLimits != B.AmigaLimits ||
      A.NullVolumeOptimization != B.NullVolumeOptimization)
    return Fail() << "flags";
  if (A.ChannelCount != B.ChannelCount) return Fail() << "channels " << A.ChannelCount << " / " << B.ChannelCount;
  for (int32_t C = 0; C < A.ChannelCount; ++C)
    if (A.ChannelSettings[C].Mute != B.ChannelSettings[C].Mute) return Fail() << "mute of channel " << C;
  if (A.OrderCount != B.OrderCount) return Fail() << "order count";
  for (int32_t I = 0; I < TEnginePatternOrder::EntryCount; ++I)
    if (A.Order->Get(I) != B.Order->Get(I)) return Fail() << "order " << I;
  if (A.PatternCount != B.PatternCount) return Fail() << "pattern count";
  for (int32_t P = 0; P < A.PatternCount; ++P)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t C = 0; C < A.ChannelCount; ++C)
        if (!(A.Patterns[P]->GetNote(Row, C) == B.Patterns[P]->GetNote(Row, C))) {
          const TEnginePatternNote X = A.Patterns[P]->GetNote(Row, C), Y = B.Patterns[P]->GetNote(Row, C);
          return Fail() << "pattern " << P << " row " << Row << " channel " << C << ": " << int(X.Note) << " "
                        << int(X.Instrument) << " " << int(X.VolumeCommand) << ":" << int(X.Volume) << " "
                        << X.Effect << ":" << X.Parameter << " / " << int(Y.Note) << " " << int(Y.Instrument) << " "
                        << int(Y.VolumeCommand) << ":" << int(Y.Volume) << " " << Y.Effect << ":" << Y.Parameter;
        }
  if (A.SampleCount != B.SampleCount) return Fail() << "sample count";
  for (int32_t Slot = 1; Slot <= A.SampleCount; ++Slot) {
    const TEngineSample* X = A.GetSample(Slot);
    const TEngineSample* Y = B.GetSample(Slot);
    if (!X || !Y) {
      if ((X && !X->IsEmpty()) || (Y && !Y->IsEmpty())) return Fail() << "sample " << Slot << " exists once";
      continue;
    }
    if (X->Name.substr(0, 27) != Y->Name || X->FileName.substr(0, 12) != Y->FileName)
      return Fail() << "names of sample " << Slot;
    if (X->Length != Y->Length) return Fail() << "length of sample " << Slot;
    if (X->Length == 0) continue;
    if (X->Bits != Y->Bits || X->Channels != Y->Channels) return Fail() << "format of sample " << Slot;
    if (X->Loop != Y->Loop || X->LoopStart != Y->LoopStart || X->LoopEnd != Y->LoopEnd)
      return Fail() << "loop of sample " << Slot;
    if (X->C5Speed != Y->C5Speed || X->Volume != Y->Volume) return Fail() << "speed or volume of sample " << Slot;
    if (std::memcmp(X->Data.get(), Y->Data.get(), size_t(X->Length) * X->Channels * (X->Bits / 8)) != 0)
      return Fail() << "data of sample " << Slot;
  }
  return ::testing::AssertionSuccess();
}

// libopenmpt's effects and volume column of every cell of the song's channels
// agree between the original file and the written one, but for the cells the
// writer has reason to change (listed here with the reason).
::testing::AssertionResult SameEffectsAsOriginal(const std::string& File, const Bytes& Original,
                                                 const Bytes& Written, int32_t ChannelCount) {
  struct TKnownChange {
    const char* File;
    int32_t Pattern, Row, Channel;
  };
  const TKnownChange Known[] = {
      // T00: the conversion to S3M limits tempos, which makes it T01.
      {"modules/playback-cases/s3m/ParamMemory.s3m", 1, 42, 0},
      {"modules/quirks/openmpt/test.s3m", 0, 19, 3},
  };
  OpenMPTOracle::TModule A, B;
  if (!OpenMPTOracle::Read(std::string(Original.begin(), Original.end()), A) ||
      !OpenMPTOracle::Read(std::string(Written.begin(), Written.end()), B))
    return ::testing::AssertionFailure() << "libopenmpt refused a file";
  // The writer leaves out trailing patterns that are empty and not played.
  for (size_t P = 0; P < A.Patterns.size() && P < B.Patterns.size(); ++P)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t C = 0; C < ChannelCount; ++C) {
        const OpenMPTOracle::TCell& X = A.Patterns[P].Cells[size_t(Row) * A.Channels + C];
        const OpenMPTOracle::TCell& Y = B.Patterns[P].Cells[size_t(Row) * B.Channels + C];
        if (X.Effect == Y.Effect && X.Parameter == Y.Parameter && X.VolumeEffect == Y.VolumeEffect &&
            X.Volume == Y.Volume)
          continue;
        const bool Listed = std::any_of(std::begin(Known), std::end(Known), [&](const TKnownChange& K) {
          return File == K.File && K.Pattern == int32_t(P) && K.Row == Row && K.Channel == C;
        });
        if (!Listed)
          return ::testing::AssertionFailure() << "pattern " << P << " row " << Row << " channel " << C << ": effect "
                                               << int(X.Effect) << ":" << int(X.Parameter) << " became "
                                               << int(Y.Effect) << ":" << int(Y.Parameter);
      }
  return ::testing::AssertionSuccess();
}

TEST(FormatS3M, FixturesWrittenAndReadBack) {
  OMBRI_REQUIRE_FIXTURES();
  for (const std::string& File : FixtureModules()) {
    SCOPED_TRACE(File);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, ReadFixture(File)));
    const Bytes Written = Save(Track);
    EXPECT_TRUE(OpenMPTReadsTheSong(Written, Track));
    if (OpenMPTOracle::Available()) {
      EXPECT_TRUE(SameEffectsAsOriginal(File, ReadFixture(File), Written, Track.ChannelCount));
    }
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, Written));
    EXPECT_TRUE(SameS3MSong(Track, Again));
    // Writing what was read back gives the same file, but for the channel
    // settings: a panning of 192 is stored as 11 of 15 in the pan table and
    // reads back as 188, which marks its channel 11 instead of 12 (still right).
    Bytes Rewritten = Save(Again);
    ASSERT_EQ(Rewritten.size(), Written.size());
    for (size_t C = 64; C < 96; ++C) {
      EXPECT_EQ(Rewritten[C] < 8, Written[C] < 8) << "channel " << C - 64;
      EXPECT_EQ(Rewritten[C] == 255, Written[C] == 255) << "channel " << C - 64;
      Rewritten[C] = Written[C];
    }
    size_t Differ = 0;
    while (Differ < Written.size() && Rewritten[Differ] == Written[Differ]) ++Differ;
    EXPECT_EQ(Differ, Written.size()) << "the files differ from this byte on";
  }
}

// A song built in code with what S3M stores without loss.
void BuildSong(TEngineTrack& Track) {
  Track.NewSong(ettS3M);
  Track.Name = "A song name longer than the field";
  Track.InitialSpeed = 5;
  Track.InitialTempo = 140;
  Track.InitialGlobalVolume = 192;
  Track.MixingVolume = 40;
  Track.Stereo = true;
  Track.FastVolumeSlides = true;
  Track.SetChannelCount(5);
  const int32_t Panning[5] = {128, 0, 256, 200, 64};
  for (int32_t C = 0; C < 5; ++C) Track.ChannelSettings[C].Panning = Panning[C];
  Track.ChannelSettings[3].Mute = true;
  Track.Order->Clear();
  const uint16_t Orders[] = {0, 1, 254, 0};
  for (int32_t I = 0; I < 4; ++I) Track.Order->Put(I, Orders[I]);

  for (int32_t P = 0; P < 2; ++P) Track.Patterns[P]->Resize(64, 5);
  auto Set = [&](int32_t P, int32_t Row, int32_t C, uint8_t Note, uint8_t Instrument, uint8_t VolumeCommand = 0,
                 uint8_t Volume = 0, uint16_t Effect = 0, uint16_t Parameter = 0) {
    TEnginePatternNote Cell;
    Cell.Note = Note, Cell.Instrument = Instrument, Cell.VolumeCommand = VolumeCommand, Cell.Volume = Volume;
    Cell.Effect = Effect, Cell.Parameter = Parameter;
    Track.Patterns[P]->SetNote(Row, C, Cell);
  };
  Set(0, 0, 0, 61, 1, 1, 40);
  Set(0, 0, 1, 13, 2, 0, 0, 1, 3);        // speed 3
  Set(0, 0, 4, 120, 4, 2, 32);            // B-9, volume-column panning
  Set(0, 1, 0, TEnginePatternNote::NoteCut, 0);
  Set(0, 2, 2, 0, 2, 1, 64, 19, 0x81);    // instrument alone; S81
  Set(0, 3, 3, 73, 1, 0, 0, 4, 0x0F);     // in the muted channel; D0F
  Set(0, 63, 4, 37, 5, 0, 0, 20, 0x90);   // tempo
  Set(1, 63, 4, 48, 1);

  auto MakeSample = [&](int32_t Slot, uint8_t Bits, uint8_t Channels, uint32_t Frames, uint32_t C5Speed) {
    Track.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& S = *Track.Samples[Slot];
    S.Bits = Bits;
    S.Channels = Channels;
    EXPECT_TRUE(S.SetDataSize(Frames * Channels * (Bits / 8)));
    for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t(I * 37 + Slot * 11);
    S.Length = Frames;
    S.C5Speed = C5Speed;
    S.Name = "Sample " + std::to_string(Slot);
    S.FileName = "SMP" + std::to_string(Slot) + ".RAW";
    return &S;
  };
  TEngineSample* S = MakeSample(1, 8, 1, 32, 8363);
  S->Loop = true;
  S->LoopStart = 4;
  S->LoopEnd = 32;
  S->Volume = 200;
  S->Prepare(true);
  MakeSample(2, 16, 2, 5, 22050)->Prepare(true);
  MakeSample(4, 8, 1, 17, 44100)->Prepare(true);
  Track.Samples[5] = std::make_unique<TEngineSample>(5);
  Track.Samples[5]->Name = "name only";
}

TEST(FormatS3M, WrittenLayout) {
  TEngineTrack Track;
  BuildSong(Track);
  const Bytes F = Save(Track);
  ASSERT_GE(F.size(), 96u);
  EXPECT_EQ(std::string(F.begin(), F.begin() + 28), std::string("A song name longer than the") + '\0');
  EXPECT_EQ(F[28], 26);
  EXPECT_EQ(F[29], 16);
  EXPECT_EQ(Get16(F, 32), 4);  // orders
  EXPECT_EQ(Get16(F, 34), 5);  // sample slots
  EXPECT_EQ(Get16(F, 36), 2);  // patterns
  EXPECT_EQ(Get16(F, 38), 64); // fast volume slides
  EXPECT_EQ(Get16(F, 40), 0x6000);
  EXPECT_EQ(Get16(F, 42), 2);
  EXPECT_EQ(std::string(F.begin() + 44, F.begin() + 48), "SCRM");
  EXPECT_EQ(F[48], 48);
  EXPECT_EQ(F[49], 5);
  EXPECT_EQ(F[50], 140);
  EXPECT_EQ(F[51], 0x80 | 40);
  EXPECT_EQ(F[52], 16);
  EXPECT_EQ(F[53], 252);
  // Channel settings by panning (128 is a right channel); a muted channel is
  // disabled in its place, those the song does not have are unused.
  const uint8_t Settings[6] = {8, 0, 15, 0x80 | 12, 4, 255};
  for (int32_t C = 0; C < 6; ++C) EXPECT_EQ(F[64 + C], Settings[C]) << C;
  const size_t PanTable = 96 + 4 + 2 * (5 + 2);
  const uint8_t Pan[6] = {0x28, 0x20, 0x2F, 0x2C, 0x24, 0};
  for (int32_t C = 0; C < 6; ++C) EXPECT_EQ(F[PanTable + C], Pan[C]) << C;

  // Every header, pattern and sample starts at a multiple of 16 and is
  // followed by 1..16 pad bytes (128 after sample data).
  std::vector<size_t> Data;
  for (int32_t Slot = 1; Slot <= 5; ++Slot) {
    const size_t Header = size_t(Get16(F, 100 + 2 * (Slot - 1))) * 16;
    ASSERT_LT(Header + 80, F.size());
    EXPECT_EQ(std::string(F.begin() + Header + 76, F.begin() + Header + 80), "SCRS");
    EXPECT_EQ(F[Header], Slot == 3 ? 0 : 1) << Slot;
    Data.push_back(size_t(F[Header + 13]) << 20 | size_t(Get16(F, Header + 14)) << 4);
    if (Slot == 1) {
      EXPECT_EQ(Get32(F, Header + 16), 32u);
      EXPECT_EQ(Get32(F, Header + 20), 4u);
      EXPECT_EQ(Get32(F, Header + 24), 32u);
      EXPECT_EQ(F[Header + 28], 50);
      EXPECT_EQ(F[Header + 31], 1);
      EXPECT_EQ(Get32(F, Header + 32), 8363u);
    }
    if (Slot == 2) {
      EXPECT_EQ(F[Header + 31], 2 | 4);
    }
  }
  size_t Previous = 0;
  for (int32_t P = 0; P < 2; ++P) {
    const size_t At = size_t(Get16(F, 110 + 2 * P)) * 16;
    EXPECT_GT(At, Previous);
    Previous = At;
    const size_t Packed = Get16(F, At);
    const size_t End = At + 2 + Packed;
    // The length counts the packed bytes only: the last row ends right there.
    EXPECT_EQ(F[End - 1], 0);
    const size_t Next = P == 0 ? size_t(Get16(F, 112)) * 16 : Data[0];
    EXPECT_GE(Next - End, 1u);
    EXPECT_LE(Next - End, 16u);
    for (size_t I = End; I < Next; ++I) EXPECT_EQ(F[I], 0);
  }
  // Sample 1 (32 bytes) ends on a boundary: 16 bytes of 128 follow. The empty
  // slot 3 takes no room.
  EXPECT_EQ(Data[0] % 16, 0u);
  EXPECT_EQ(Data[1], Data[0] + 32 + 16);
  for (size_t I = Data[0] + 32; I < Data[1]; ++I) EXPECT_EQ(F[I], 128);
  EXPECT_EQ(Data[2], Data[1] + 32);     // 20 bytes and 12 of padding
  EXPECT_EQ(Data[3], Data[2]);          // slot 3 has no sample
  EXPECT_EQ(Data[4], Data[3] + 32);     // 17 bytes and 15 of padding
  EXPECT_EQ(F.size(), Data[4] + 16);    // the name-only sample: padding alone
  // Unsigned data; a stereo sample as its left block, then its right block.
  const TEngineSample& Stereo = *Track.GetSample(2);
  for (int32_t Frame = 0; Frame < 5; ++Frame)
    for (int32_t Side = 0; Side < 2; ++Side)
      EXPECT_EQ(int32_t(Get16(F, Data[1] + size_t(Side * 5 + Frame) * 2)) - 32768,
                ValueAt(Stereo, uint64_t(Frame) * 2 + Side));
  EXPECT_EQ(F[Data[0]], uint8_t(Track.GetSample(1)->Data[0] ^ 0x80));
}

TEST(FormatS3M, BuiltSongWrittenAndReadBack) {
  TEngineTrack Track;
  BuildSong(Track);
  const Bytes Written = Save(Track);
  EXPECT_TRUE(OpenMPTReadsTheSong(Written, Track));
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, Written));
  EXPECT_TRUE(SameS3MSong(Track, Again));
  EXPECT_EQ(Again.Name, "A song name longer than the");
  EXPECT_EQ(Again.ChannelCount, 5);
  EXPECT_EQ(Save(Again), Written);
}

// What the S3M form cannot hold, cell by cell.
TEST(FormatS3M, CellsS3MCannotHold) {
  struct TCase {
    const char* Name;
    uint8_t Note, VolumeCommand, Volume;
    uint8_t ReadNote, ReadVolumeCommand, ReadVolume;
  };
  const TCase Cases[] = {
      {"note below C-1", 12, 0, 0, 13, 0, 0},
      {"note fade (the conversion makes it a cut)", 130, 0, 0, TEnginePatternNote::NoteCut, 0, 0},
      {"note off", TEnginePatternNote::NoteOff, 0, 0, TEnginePatternNote::NoteCut, 0, 0},
      {"volume slide in the volume column", 61, 3, 5, 61, 0, 0},
      {"volume and panning kept", 61, 2, 64, 61, 2, 64},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Track;
    Track.NewSong(ettS3M);
    Track.Patterns[0]->Resize(64, Track.ChannelCount);
    TEnginePatternNote Cell;
    Cell.Note = Case.Note, Cell.Instrument = 1, Cell.VolumeCommand = Case.VolumeCommand, Cell.Volume = Case.Volume;
    Track.Patterns[0]->SetNote(5, 0, Cell);
    const Bytes Written = Save(Track);
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, Written)) << Case.Name;
    const TEnginePatternNote Read = CellAt(Again, 0, 5, 0);
    EXPECT_EQ(Read.Note, Case.ReadNote) << Case.Name;
    EXPECT_EQ(Read.Instrument, 1) << Case.Name;
    EXPECT_EQ(Read.VolumeCommand, Case.ReadVolumeCommand) << Case.Name;
    EXPECT_EQ(Read.Volume, Case.ReadVolume) << Case.Name;
  }
}

TEST(FormatS3M, WriterFailures) {
  // A stream that takes no bytes: the first write falls short.
  TEngineTrack Track;
  BuildSong(Track);
  TestSupport::TempDir Dir;
  TQuvaFileStream NoFile(Dir.File("missing/dir/song.s3m"));
  ASSERT_FALSE(NoFile.HasFile());
  EXPECT_FALSE(SaveS3M(Track, NoFile));

  // Patterns beyond the first megabyte cannot be pointed to: 100 full
  // patterns of 32 channels need about 1.2 MB.
  Track.SetChannelCount(32);
  for (int32_t P = 0; P < 100; ++P) {
    Track.Patterns[P]->Resize(64, 32);
    Track.Order->Put(P, uint16_t(P));
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t C = 0; C < 32; ++C) {
        TEnginePatternNote Cell;
        Cell.Note = 61, Cell.Instrument = 1, Cell.VolumeCommand = 1, Cell.Volume = 30, Cell.Effect = 4;
        Cell.Parameter = 1;
        Track.Patterns[P]->SetNote(Row, C, Cell);
      }
  }
  TQuvaStream Stream;
  EXPECT_FALSE(SaveS3M(Track, Stream));
  // 80 of them fit.
  for (int32_t P = 80; P < 100; ++P) {
    Track.Patterns[P]->ClearNotes();
    Track.Order->Put(P, TEnginePatternOrder::Empty);
  }
  EXPECT_TRUE(SaveS3M(Track, Stream));
}

// ---------------------------------------------------------------------------
// Damaged input

// What every loaded song must satisfy, whatever the file held.
::testing::AssertionResult SongIsSound(const TEngineTrack& Track) {
  if (Track.ChannelCount < 1 || Track.ChannelCount > 32) return ::testing::AssertionFailure() << "channel count";
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    const TEnginePattern& Pattern = *Track.Patterns[P];
    if (Pattern.Rows != 0 && (Pattern.Rows != 64 || Pattern.Channels != Track.ChannelCount))
      return ::testing::AssertionFailure() << "pattern " << P << " is " << Pattern.Rows << "x" << Pattern.Channels;
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    if (!S) continue;
    if (S->Length > 0 && uint64_t(S->Length) * S->Channels * (S->Bits / 8) > S->DataSize)
      return ::testing::AssertionFailure() << "sample " << Slot << " claims more frames than its data";
    if (S->LoopEnd > S->Length) return ::testing::AssertionFailure() << "loop of sample " << Slot;
  }
  return ::testing::AssertionSuccess();
}

// The damaged S3M files of the fixtures, and every fixture cut short at many
// points and with bytes changed at random: each either loads into a sound
// song or is refused, and the stream never grows.
TEST(FormatS3M, DamagedFilesLoadOrFailCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  for (const char* Name : {"adlib.s3m-corrupted", "load_s3m_invalid_sample_size.s3m",
                           "load_s3m_invalid_sample_size2.s3m", "play_s3m_low_period_vibrato.s3m"}) {
    TEngineTrack Track;
    if (Load(Track, ReadFixture(std::string("malformed/") + Name))) {
      EXPECT_TRUE(SongIsSound(Track)) << Name;
    }
  }
  uint32_t Random = 12345;
  for (const std::string& File : FixtureModules()) {
    const Bytes Original = ReadFixture(File);
    for (int32_t Try = 0; Try < 12; ++Try) {
      const Bytes Damaged = DamagedCopy(Original, Random, Try % 3 == 0, 1024);
      TEngineTrack Track;
      if (Load(Track, Damaged)) {
        EXPECT_TRUE(SongIsSound(Track)) << File << " try " << Try;
      }
    }
  }
}

} // namespace

}  // namespace FormatS3MTest
