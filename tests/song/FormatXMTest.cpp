// Tests of the XM reader and writer: hand-built files for the format's rules and damaged input, the fixture modules against published facts and libopenmpt, and written files read back by libopenmpt and by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"
#include "tests/MemoryLimitGuard.h"

namespace FormatXMTest {

namespace {

using namespace ModuleFixtures;
Bytes ReadFixture(const std::string& RelativePath) { return ReadFixtureBytes(RelativePath); }

// ---------------------------------------------------------------------------
// Small helpers

void Append(Bytes& B, const Bytes& More) { B.insert(B.end(), More.begin(), More.end()); }

bool Load(TEngineTrack& Track, const Bytes& File) { return LoadWith(&LoadXM, Track, File); }

Bytes Save(TEngineTrack& Track) { return SaveWith(&SaveXM, Track); }

std::string AsString(const Bytes& B) { return std::string(B.begin(), B.end()); }

// ---------------------------------------------------------------------------
// A builder of small XM files

struct TSampleSpec {
  uint32_t Length = 0; // bytes, as the header says
  uint32_t LoopStart = 0, LoopLength = 0;
  uint8_t Volume = 64;
  int8_t FineTune = 0;
  uint8_t Type = 0;
  uint8_t Panning = 128;
  int8_t RelativeNote = 0;
  uint8_t Reserved = 0;
  std::string Name;
  Bytes Data; // as stored in the file
};

struct TInstrumentSpec {
  std::string Name;
  int64_t HeaderSize = -1; // -1: 29 without samples, else 241 + the size of After
  Bytes Second = Bytes(212, 0);
  Bytes After = {0, 0}; // the bytes between the second part and the sample headers
  std::vector<TSampleSpec> Samples;
  int32_t DeclaredSamples = -1; // -1: the number of Samples
};

struct TPatternSpec {
  int32_t Rows = 64;
  Bytes Packed;
};

struct TXMSpec {
  std::string Name = "Test";
  uint16_t Version = 0x104;
  int64_t HeaderSize = 276;
  int32_t SongLength = -1; // -1: the size of Orders
  uint16_t Restart = 0;
  uint16_t Channels = 4;
  uint16_t Flags = 1;
  uint16_t Speed = 6, Tempo = 125;
  Bytes Orders = {0};
  std::vector<TPatternSpec> Patterns = {TPatternSpec{}};
  int32_t DeclaredPatterns = -1;
  std::vector<TInstrumentSpec> Instruments;
  int32_t DeclaredInstruments = -1;
  Bytes Tail; // after the XM data

  Bytes Build() const {
    Bytes F(60, 0);
    std::memcpy(F.data(), "Extended Module: ", 17);
    std::memcpy(F.data() + 17, Name.data(), std::min<size_t>(Name.size(), 20));
    F[37] = 0x1A;
    Put16(F, 58, Version);
    F.resize(60 + 20 + 256, 0);
    Put32(F, 60, uint32_t(HeaderSize));
    Put16(F, 64, uint32_t(SongLength < 0 ? Orders.size() : size_t(SongLength)));
    Put16(F, 66, Restart);
    Put16(F, 68, Channels);
    Put16(F, 70, uint32_t(DeclaredPatterns < 0 ? Patterns.size() : size_t(DeclaredPatterns)));
    Put16(F, 72, uint32_t(DeclaredInstruments < 0 ? Instruments.size() : size_t(DeclaredInstruments)));
    Put16(F, 74, Flags);
    Put16(F, 76, Speed);
    Put16(F, 78, Tempo);
    std::copy(Orders.begin(), Orders.begin() + std::min<size_t>(Orders.size(), 256), F.begin() + 80);
    F.resize(size_t(60 + HeaderSize), 0);

    auto PutPatterns = [&] {
      for (const TPatternSpec& P : Patterns) {
        const bool Short = Version <= 0x102;
        Bytes H(Short ? 8 : 9, 0);
        Put32(H, 0, uint32_t(H.size()));
        if (Short) {
          H[5] = uint8_t(P.Rows - 1);
          Put16(H, 6, uint32_t(P.Packed.size()));
        } else {
          Put16(H, 5, uint32_t(P.Rows));
          Put16(H, 7, uint32_t(P.Packed.size()));
        }
        Append(F, H);
        Append(F, P.Packed);
      }
    };
    auto PutHeaders = [&](const TInstrumentSpec& I) {
      Bytes H(29, 0);
      const int32_t Count = I.DeclaredSamples < 0 ? int32_t(I.Samples.size()) : I.DeclaredSamples;
      const int64_t Size = I.HeaderSize >= 0 ? I.HeaderSize : (Count == 0 ? 29 : 241 + int64_t(I.After.size()));
      Put32(H, 0, uint32_t(Size));
      std::memcpy(H.data() + 4, I.Name.data(), std::min<size_t>(I.Name.size(), 22));
      Put16(H, 27, uint32_t(Count));
      Append(F, H);
      if (Count == 0) {
        if (Size > 29) F.resize(F.size() + size_t(Size - 29), 0);
        return;
      }
      Bytes Second = I.Second;
      Put32(Second, 0, 40);
      Append(F, Second);
      Append(F, I.After);
      for (const TSampleSpec& S : I.Samples) {
        Bytes SH(40, 0);
        Put32(SH, 0, S.Length);
        Put32(SH, 4, S.LoopStart);
        Put32(SH, 8, S.LoopLength);
        SH[12] = S.Volume;
        SH[13] = uint8_t(S.FineTune);
        SH[14] = S.Type;
        SH[15] = S.Panning;
        SH[16] = uint8_t(S.RelativeNote);
        SH[17] = S.Reserved;
        std::memcpy(SH.data() + 18, S.Name.data(), std::min<size_t>(S.Name.size(), 22));
        Append(F, SH);
      }
    };
    auto PutData = [&](const TInstrumentSpec& I) {
      for (const TSampleSpec& S : I.Samples) Append(F, S.Data);
    };
    if (Version > 0x103) {
      PutPatterns();
      for (const TInstrumentSpec& I : Instruments) {
        PutHeaders(I);
        PutData(I);
      }
    } else {
      for (const TInstrumentSpec& I : Instruments) PutHeaders(I);
      PutPatterns();
      for (const TInstrumentSpec& I : Instruments) PutData(I);
    }
    Append(F, Tail);
    return F;
  }
};

// Packed cells: a mask byte and the present fields.
struct TPacker {
  Bytes Out;
  TPacker& Cell(uint8_t Note, uint8_t Instrument = 0, uint8_t Volume = 0, uint8_t Effect = 0, uint8_t Parameter = 0) {
    const uint8_t Fields[5] = {Note, Instrument, Volume, Effect, Parameter};
    uint8_t Mask = 0x80;
    for (int32_t I = 0; I < 5; ++I)
      if (Fields[I]) Mask |= uint8_t(1 << I);
    Out.push_back(Mask);
    for (int32_t I = 0; I < 5; ++I)
      if (Fields[I]) Out.push_back(Fields[I]);
    return *this;
  }
  TPacker& Raw(std::initializer_list<uint8_t> Values) {
    Out.insert(Out.end(), Values);
    return *this;
  }
  TPacker& Empty(int32_t Count = 1) {
    for (int32_t I = 0; I < Count; ++I) Out.push_back(0x80);
    return *this;
  }
};

// An extension chunk of one name field.
Bytes NameChunk(const char* Id, const std::string& Name, size_t FieldSize) {
  Bytes C(8 + FieldSize, 0);
  std::memcpy(C.data(), Id, 4);
  Put32(C, 4, uint32_t(FieldSize));
  std::memcpy(C.data() + 8, Name.data(), std::min(Name.size(), FieldSize));
  return C;
}

// An instrument with one 8-bit sample of Frames values 1, 2, 3 ... (deltas of 1).
TInstrumentSpec OneSampleInstrument(const std::string& Name, uint32_t Frames) {
  TInstrumentSpec I;
  I.Name = Name;
  TSampleSpec S;
  S.Name = Name + " sample";
  S.Length = Frames;
  S.Data.assign(Frames, 1);
  I.Samples = {S};
  return I;
}

// ---------------------------------------------------------------------------
// Reading: the header

TEST(FormatXM, HeaderFields) {
  struct TCase {
    const char* Name;
    uint16_t Speed, Tempo;
    int32_t ReadSpeed, ReadTempo;
  };
  const TCase Cases[] = {
      {"speed 0 is 6", 0, 125, 6, 125},  {"speed 40 is 31", 40, 125, 31, 125}, {"BPM 300 is 255", 3, 300, 3, 255},
      {"BPM 20 is 32", 31, 20, 31, 32},  {"BPM 0 is 32", 1, 0, 1, 32},         {"BPM 32 is kept", 6, 32, 6, 32},
      {"BPM 255 is kept", 6, 255, 6, 255},
  };
  for (const TCase& Case : Cases) {
    TXMSpec Spec;
    Spec.Speed = Case.Speed;
    Spec.Tempo = Case.Tempo;
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    EXPECT_EQ(Track.InitialSpeed, Case.ReadSpeed) << Case.Name;
    EXPECT_EQ(Track.Speed, Case.ReadSpeed) << Case.Name;
    EXPECT_EQ(Track.InitialTempo, Case.ReadTempo) << Case.Name;
    EXPECT_EQ(Track.Tempo, Case.ReadTempo) << Case.Name;
  }

  TXMSpec Spec;
  Spec.Name = std::string("Song name \x01\0xyz", 15);
  Spec.Flags = 0x1000 | 0x8000;
  Spec.Channels = 6;
  Spec.Orders = {0, 0, 0};
  Spec.Restart = 2;
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.Name, "Song name");
  EXPECT_FALSE(Track.LinearSlides);
  EXPECT_TRUE(Track.ExtendedFilterRange);
  EXPECT_FALSE(Track.ResetFilterOnNote);
  EXPECT_EQ(Track.ChannelCount, 6);
  EXPECT_EQ(Track.OrderCount, 3);
  EXPECT_EQ(Track.RestartPosition, 2);
  EXPECT_TRUE(Track.Stereo && Track.InstrumentMode && Track.CompatibleGxx);
  EXPECT_EQ(Track.InitialGlobalVolume, 256);
  EXPECT_EQ(Track.MixingVolume, 48);
  for (const auto& Settings : Track.ChannelSettings) EXPECT_EQ(Settings.Panning, 128);
  EXPECT_EQ(Track.MinPeriod, 27);
  EXPECT_EQ(Track.MaxPeriod, 0xD600);
  EXPECT_EQ(Track.EffectNotation, 0);
  EXPECT_EQ(Track.TrackType, ettXM);

  Spec.Flags = 1;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_TRUE(Track.LinearSlides);
  EXPECT_FALSE(Track.ExtendedFilterRange);
  EXPECT_TRUE(Track.ResetFilterOnNote);
}

TEST(FormatXM, RefusedFiles) {
  struct TCase {
    const char* Name;
    void (*Change)(TXMSpec&, Bytes&);
    bool Loads;
  };
  const TCase Cases[] = {
      {"valid", [](TXMSpec&, Bytes&) {}, true},
      {"wrong magic", [](TXMSpec&, Bytes& F) { F[9] = 'm'; }, false},
      {"magic compared as text up to its first zero", [](TXMSpec&, Bytes& F) { F[16] = 0; }, true},
      {"magic without its blank", [](TXMSpec&, Bytes& F) { F[16] = 'x'; }, false},
      {"256 channels", [](TXMSpec&, Bytes& F) { Put16(F, 68, 256); }, true},
      {"257 channels", [](TXMSpec&, Bytes& F) { Put16(F, 68, 257); }, false},
      {"257 instruments", [](TXMSpec&, Bytes& F) { Put16(F, 72, 257); }, false},
      {"fixed header cut", [](TXMSpec&, Bytes& F) { F.resize(79); }, false},
      {"order table cut before the song length", [](TXMSpec&, Bytes& F) { Put16(F, 64, 10); F.resize(85); }, false},
      // A file cut inside its instruments keeps what came before (see below).
      {"instrument header cut", [](TXMSpec&, Bytes& F) { F.resize(F.size() - 20); }, true},
  };
  for (const TCase& Case : Cases) {
    TXMSpec Spec;
    Spec.Instruments = {TInstrumentSpec{}};
    Spec.Instruments[0].Name = "named";
    Bytes F = Spec.Build();
    Case.Change(Spec, F);
    TEngineTrack Track;
    EXPECT_EQ(Load(Track, F), Case.Loads) << Case.Name;
    if (!Case.Loads) {
      EXPECT_TRUE(Track.Name.empty()) << Case.Name;
      EXPECT_EQ(Track.GetInstrument(1), nullptr) << Case.Name;
    }
  }
}

// Ruling: the song length and restart position are clamped to the order table.
TEST(FormatXM, SongLengthAndRestartStayInTheOrderTable) {
  struct TCase {
    uint16_t Length, Restart;
    int32_t ReadLength, ReadRestart;
  };
  const TCase Cases[] = {{3, 1, 3, 1}, {3, 3, 3, 2}, {300, 280, 256, 255}, {0, 5, 0, 0}, {256, 0, 256, 0}};
  for (const TCase& Case : Cases) {
    TXMSpec Spec;
    Spec.Orders.assign(256, 0);
    Spec.SongLength = Case.Length;
    Spec.Restart = Case.Restart;
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Length;
    EXPECT_EQ(Track.OrderCount, Case.ReadLength) << Case.Length;
    EXPECT_EQ(Track.OrderLength, Case.ReadLength) << Case.Length;
    EXPECT_EQ(Track.RestartPosition, Case.ReadRestart) << Case.Length;
    EXPECT_EQ(Track.Order->Get(Case.ReadLength), TEnginePatternOrder::Empty) << Case.Length;
  }
}

// ---------------------------------------------------------------------------
// Reading: patterns

TEST(FormatXM, VolumeBytes) {
  struct TCase {
    uint8_t Byte, Command, Value;
  };
  const TCase Cases[] = {
      {0x05, 0, 5},     {0x10, 1, 0},     {0x50, 1, 64},     {0x51, 0, 0x51}, {0x5F, 0, 0x5F},  {0x63, 4, 3},
      {0x7F, 3, 15},    {0x82, 6, 2},     {0x91, 5, 1},      {0xA3, 7, 48},   {0xB4, 8, 4},     {0xC0, 2, 2},
      {0xCF, 2, 62},    {0xD5, 9, 5},     {0xE6, 10, 6},     {0xF2, 11, 32},
  };
  TXMSpec Spec;
  Spec.Channels = 1;
  TPacker Packer;
  for (const TCase& Case : Cases) Packer.Cell(0, 0, Case.Byte);
  Spec.Patterns = {{64, Packer.Out}};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const TEnginePatternNote Cell = CellAt(Track, 0, int32_t(I), 0);
    EXPECT_EQ(Cell.VolumeCommand, Cases[I].Command) << std::hex << int(Cases[I].Byte);
    EXPECT_EQ(Cell.Volume, Cases[I].Value) << std::hex << int(Cases[I].Byte);
  }
}

TEST(FormatXM, PatternCells) {
  TXMSpec Spec;
  Spec.Channels = 2;
  Spec.Orders = {0, 1, 2};
  Spec.Patterns.assign(3, TPatternSpec{});
  Spec.Patterns[0].Packed = TPacker()
                                .Cell(97)                          // packed key off (mask 0x81)
                                .Raw({97, 0, 0, 0, 0})             // unpacked key off
                                .Cell(1, 255)                      // C-0, instrument 255 means none
                                .Raw({96, 3, 0x40, 0x0F, 0x1F})    // B-7, all five fields
                                .Cell(0, 0, 0, 0x0C, 0x20)         // an effect alone
                                .Cell(120, 2)                      // out of the file's range: kept
                                .Out;
  Spec.Patterns[1].Rows = 0;  // 64 rows in the main song
  Spec.Patterns[2].Rows = 300; // more than 256
  Spec.Patterns[2].Packed = TPacker().Cell(49, 1).Out;
  for (bool MainSong : {true, false}) {
    TEngineTrack Track;
    Track.IsMainSong = MainSong;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, TEnginePatternNote::NoteOff);
    EXPECT_EQ(CellAt(Track, 0, 0, 1).Note, TEnginePatternNote::NoteOff);
    EXPECT_EQ(CellAt(Track, 0, 1, 0).Note, 13);
    EXPECT_EQ(CellAt(Track, 0, 1, 0).Instrument, 0);
    const TEnginePatternNote Full = CellAt(Track, 0, 1, 1);
    EXPECT_EQ(Full.Note, 108);
    EXPECT_EQ(Full.Instrument, 3);
    EXPECT_EQ(Full.VolumeCommand, 1);
    EXPECT_EQ(Full.Volume, 48);
    // Effects go through the song's own XM translation.
    TEnginePatternNote Expected;
    Expected.Effect = 0x0F, Expected.Parameter = 0x1F;
    Track.EffectFromMODXM(Expected, true);
    EXPECT_EQ(Full.Effect, Expected.Effect);
    EXPECT_EQ(Full.Parameter, Expected.Parameter);
    Expected = TEnginePatternNote();
    Expected.Effect = 0x0C, Expected.Parameter = 0x20;
    Track.EffectFromMODXM(Expected, true);
    EXPECT_EQ(CellAt(Track, 0, 2, 0).Effect, Expected.Effect);
    EXPECT_EQ(CellAt(Track, 0, 2, 0).Note, 0);
    EXPECT_EQ(CellAt(Track, 0, 2, 1).Note, 120);
    EXPECT_EQ(CellAt(Track, 0, 2, 1).Instrument, 2);
    EXPECT_TRUE(CellAt(Track, 0, 3, 0).IsEmpty());
    for (int32_t P : {1, 2}) {
      EXPECT_EQ(Track.Patterns[size_t(P)]->Rows, MainSong ? 64 : 0) << P;
      EXPECT_TRUE(Track.Patterns[size_t(P)]->IsEmpty()) << P;
    }
  }
}

TEST(FormatXM, DamagedPackedDataEndsThePattern) {
  struct TCase {
    const char* Name;
    Bytes Packed;
    int32_t Cells; // cells that keep their note
  };
  const TCase Cases[] = {
      {"whole", TPacker().Cell(49, 1).Cell(50, 1).Out, 2},
      {"mask promises a byte beyond the data", TPacker().Cell(49, 1).Raw({0x83, 50}).Out, 1},
      {"unpacked cell cut", TPacker().Cell(49, 1).Raw({50, 1, 0}).Out, 1},
  };
  for (const TCase& Case : Cases) {
    TXMSpec Spec;
    Spec.Channels = 2;
    Spec.Patterns = {{2, Case.Packed}};
    Spec.Instruments = {OneSampleInstrument("after the pattern", 4)};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61) << Case.Name;
    EXPECT_EQ(CellAt(Track, 0, 0, 1).Note, Case.Cells > 1 ? 62 : 0) << Case.Name;
    EXPECT_TRUE(CellAt(Track, 0, 1, 0).IsEmpty()) << Case.Name;
    // The pattern's size, not its cells, says where the instruments start.
    ASSERT_NE(Track.GetSample(1), nullptr) << Case.Name;
    EXPECT_EQ(Track.GetSample(1)->Length, 4u) << Case.Name;
  }

  // Packed data cut by the end of the file, and a pattern header cut short.
  TXMSpec Spec;
  Spec.Patterns = {{64, TPacker().Cell(49, 1).Cell(50, 1).Out}, {64, TPacker().Cell(51).Out}};
  Bytes F = Spec.Build();
  F.resize(F.size() - 2 - 9 - 3);
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, F));
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);
  EXPECT_EQ(CellAt(Track, 0, 0, 1).Note, 0);
  F = Spec.Build();
  F.resize(F.size() - 2 - 5);
  ASSERT_TRUE(Load(Track, F));
  EXPECT_EQ(CellAt(Track, 0, 0, 1).Note, 62);
  EXPECT_TRUE(Track.Patterns[1]->IsEmpty());
}

TEST(FormatXM, PatternsBeyond240AreReadPast) {
  TXMSpec Spec;
  Spec.Channels = 1;
  Spec.Patterns.assign(242, TPatternSpec{});
  Spec.Patterns[239].Packed = TPacker().Cell(49, 1).Out;
  Spec.Patterns[240].Packed = TPacker().Cell(50, 1).Out;
  Spec.Patterns[241].Packed = TPacker().Cell(51, 1).Out;
  Spec.Instruments = {OneSampleInstrument("still read", 3)};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.PatternCount, 240);
  EXPECT_EQ(CellAt(Track, 239, 0, 0).Note, 61);
  EXPECT_EQ(Track.Patterns[240]->Rows, 0);
  ASSERT_NE(Track.GetInstrument(1), nullptr);
  EXPECT_EQ(Track.GetInstrument(1)->Name, "still read");
  EXPECT_EQ(Track.GetSample(1)->Length, 3u);
  // What the song cannot hold is said: the two patterns with cells.
  EXPECT_EQ(Track.LeftOut, std::vector<std::string>{"2 patterns beyond pattern 239"});
}

// Files up to version 0x102 have 8-byte pattern headers with rows - 1; up to
// 0x103 the patterns stand between the instrument headers and all the data.
TEST(FormatXM, OlderBlockOrders) {
  for (uint16_t Version : {0x102, 0x103, 0x104}) {
    TXMSpec Spec;
    Spec.Version = Version;
    Spec.Channels = 1;
    Spec.Patterns = {{256, TPacker().Cell(49, 2).Out}, {1, TPacker().Cell(50, 1).Out}};
    Spec.Instruments = {OneSampleInstrument("one", 5), OneSampleInstrument("two", 7)};
    Spec.Instruments[1].Samples.push_back(Spec.Instruments[1].Samples[0]);
    Spec.Instruments[1].Samples[1].Data.assign(7, 2);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Version;
    EXPECT_EQ(Track.Patterns[0]->Rows, 256) << Version;
    EXPECT_EQ(Track.Patterns[1]->Rows, 1) << Version;
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61) << Version;
    EXPECT_EQ(CellAt(Track, 1, 0, 0).Note, 62) << Version;
    ASSERT_EQ(Track.SampleCount, 3) << Version;
    EXPECT_EQ(Track.GetSample(1)->Length, 5u);
    EXPECT_EQ(ValueAt(*Track.GetSample(1), 4), 5) << Version;
    EXPECT_EQ(ValueAt(*Track.GetSample(2), 6), 7) << Version;
    EXPECT_EQ(ValueAt(*Track.GetSample(3), 6), 14) << Version;
  }
}

// ---------------------------------------------------------------------------
// Reading: instruments and samples

TEST(FormatXM, InstrumentsWithoutSamples) {
  TXMSpec Spec;
  Spec.Instruments.resize(3);
  Spec.Instruments[1].Name = "only a name";
  Spec.Instruments[2] = OneSampleInstrument("third", 2);
  Spec.Instruments[0].HeaderSize = 40; // 11 bytes more than the first part
  Spec.Instruments[1].HeaderSize = 0;  // never fewer than the first part
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.GetInstrument(1), nullptr);
  ASSERT_NE(Track.GetInstrument(2), nullptr);
  EXPECT_EQ(Track.GetInstrument(2)->Name, "only a name");
  ASSERT_NE(Track.GetInstrument(3), nullptr);
  EXPECT_EQ(Track.GetInstrument(3)->Name, "third");
  EXPECT_EQ(Track.GetInstrument(3)->NoteMap.GetSample(61), 1);
  EXPECT_EQ(Track.InstrumentCount, 3);
  EXPECT_EQ(Track.SampleCount, 1);
}

TEST(FormatXM, InstrumentHeader) {
  TInstrumentSpec I = OneSampleInstrument("Lead", 16);
  I.Samples.push_back(I.Samples[0]);
  Bytes& E = I.Second;
  for (int32_t K = 0; K < 96; ++K) E[4 + K] = K < 48 ? 0 : (K < 90 ? 1 : 5); // 5: no such sample
  // Volume envelope: ticks 10, 250, 4 (wrapped), sustain 1, loop 0..2.
  const uint16_t Ticks[3] = {10, 250, 4};
  for (int32_t P = 0; P < 3; ++P) {
    Put16(E, 100 + 4 * P, Ticks[P]);
    Put16(E, 102 + 4 * P, uint32_t(0x140 + P)); // only the low byte counts
  }
  E[196] = 3, E[198] = 1, E[199] = 0, E[200] = 2, E[204] = 7;
  // Panning envelope: 20 points claimed, sustain 12, loop end before start.
  E[197] = 20, E[201] = 12, E[202] = 3, E[203] = 2, E[205] = 7;
  E[206] = 1, E[207] = 2, E[208] = 3, E[209] = 4; // vibrato type, sweep, depth, rate
  Put16(E, 210, 0x1234);
  // The common header size 263: a 7-byte MIDI block and 15 bytes skipped.
  I.After = {1, 4, 33, 0, 12, 0, 0};
  I.After.resize(22, 0xEE);
  TXMSpec Spec;
  Spec.Instruments = {I, OneSampleInstrument("Next", 3)};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  const TEngineInstrument* In = Track.GetInstrument(1);
  ASSERT_NE(In, nullptr);
  EXPECT_EQ(In->Name, "Lead");
  EXPECT_EQ(In->FadeOut, 0x1234);
  EXPECT_EQ(In->MIDIChannel, 5);
  EXPECT_EQ(In->MIDIProgram, 33);
  EXPECT_EQ(In->PitchRangeSemitones, 12);
  EXPECT_EQ(In->PitchRangeCents, 0);
  EXPECT_TRUE(Track.HasPluginBlobs);
  EXPECT_EQ(In->Panning, 255);
  EXPECT_EQ(In->PanningEnvelope.PitchPanCenter, 60);
  EXPECT_EQ(In->NewNoteAction, 0);
  EXPECT_EQ(In->NoteMap.GetSample(13), 1);
  EXPECT_EQ(In->NoteMap.GetSample(60), 1);
  EXPECT_EQ(In->NoteMap.GetSample(61), 2);
  EXPECT_EQ(In->NoteMap.GetSample(102), 2);
  EXPECT_EQ(In->NoteMap.GetSample(103), 0); // key map index 5: the instrument has 2 samples
  EXPECT_EQ(In->NoteMap.GetNote(61), 61);
  const TEngineEnvelope& V = In->VolumeEnvelope;
  EXPECT_EQ(V.Count, 3);
  EXPECT_EQ(V.Ticks[0], 0);
  EXPECT_EQ(V.Ticks[1], 250);
  EXPECT_EQ(V.Ticks[2], 260);
  EXPECT_EQ(V.Values[2], 0x42);
  EXPECT_TRUE(V.Enabled && V.SustainLoop && V.Loop);
  EXPECT_EQ(V.SustainStart, 1);
  EXPECT_EQ(V.SustainEnd, 1);
  EXPECT_EQ(V.LoopEnd, 2);
  const TEngineEnvelope& P = In->PanningEnvelope;
  EXPECT_EQ(P.Count, 12);
  EXPECT_TRUE(P.Enabled);
  EXPECT_FALSE(P.SustainLoop);
  EXPECT_FALSE(P.Loop);
  for (int32_t Slot : {1, 2}) {
    const TEngineSample* S = Track.GetSample(Slot);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->VibratoType, 1);
    EXPECT_EQ(S->VibratoRate, 2);
    EXPECT_EQ(S->VibratoDepth, 3);
    EXPECT_EQ(S->VibratoSpeed, 4);
  }
  // The instrument after it starts where the header size says.
  ASSERT_NE(Track.GetInstrument(2), nullptr);
  EXPECT_EQ(Track.GetInstrument(2)->Name, "Next");
  EXPECT_EQ(Track.GetInstrument(2)->NoteMap.GetSample(61), 3);
  EXPECT_EQ(Track.GetSample(3)->Length, 3u);
  EXPECT_FALSE(Track.GetInstrument(2)->VolumeEnvelope.Enabled); // no points

  // Header sizes that leave 1..6 bytes of the MIDI block, or none.
  for (int32_t Extra : {0, 1, 3}) {
    Spec.Instruments[0].After.assign(size_t(Extra), 0);
    if (Extra > 0) Spec.Instruments[0].After[0] = 1;
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, Spec.Build())) << Extra;
    EXPECT_EQ(Again.GetInstrument(1)->MIDIChannel, Extra > 0 ? 1 : 0) << Extra;
    EXPECT_EQ(Again.GetInstrument(2)->Name, "Next") << Extra;
  }
}

TEST(FormatXM, SampleHeaders) {
  struct TCase {
    const char* Name;
    TSampleSpec Sample;
    uint32_t Length, LoopStart, LoopEnd;
    bool Loop, PingPong;
    uint8_t Bits, Channels;
  };
  auto Make = [](uint32_t Length, uint32_t LoopStart, uint32_t LoopLength, uint8_t Type) {
    TSampleSpec S;
    S.Length = Length, S.LoopStart = LoopStart, S.LoopLength = LoopLength, S.Type = Type;
    S.Data.assign(Length, 0);
    return S;
  };
  const TCase Cases[] = {
      {"8-bit forward loop", Make(100, 10, 20, 1), 100, 10, 30, true, false, 8, 1},
      {"ping-pong", Make(100, 10, 20, 2), 100, 10, 30, true, true, 8, 1},
      {"loop length 0 clears the loop", Make(200, 100, 0, 1), 200, 100, 100, false, false, 8, 1},
      {"loop start beyond the length", Make(100, 100, 5, 1), 100, 100, 100, false, false, 8, 1},
      {"loop end limited to the length", Make(100, 90, 50, 1), 100, 90, 100, true, false, 8, 1},
      {"16-bit: bytes to values", Make(200, 20, 40, 0x11), 100, 10, 30, true, false, 16, 1},
      {"16-bit stereo: 4000 bytes are 1000 frames", Make(4000, 400, 800, 0x31), 1000, 100, 300, true, false, 16, 2},
      {"8-bit stereo", Make(100, 20, 40, 0x21), 50, 10, 30, true, false, 8, 2},
  };
  for (const TCase& Case : Cases) {
    TInstrumentSpec I;
    I.Name = "i";
    I.Samples = {Case.Sample};
    TXMSpec Spec;
    Spec.Instruments = {I};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    const TEngineSample* S = Track.GetSample(1);
    ASSERT_NE(S, nullptr) << Case.Name;
    EXPECT_EQ(S->Length, Case.Length) << Case.Name;
    EXPECT_EQ(S->Loop, Case.Loop) << Case.Name;
    EXPECT_EQ(S->LoopPingPong, Case.PingPong) << Case.Name;
    if (Case.Loop) {
      EXPECT_EQ(S->LoopStart, Case.LoopStart) << Case.Name;
      EXPECT_EQ(S->LoopEnd, Case.LoopEnd) << Case.Name;
    }
    EXPECT_EQ(S->Bits, Case.Bits) << Case.Name;
    EXPECT_EQ(S->Channels, Case.Channels) << Case.Name;
  }

  // Volume, finetune, panning, relative note, name; the speed follows from them.
  struct TVolume {
    uint8_t Byte;
    uint16_t Volume;
  };
  for (const TVolume& V : {TVolume{64, 256}, TVolume{63, 252}, TVolume{200, 256}, TVolume{0, 0}}) {
    TSampleSpec S = Make(4, 0, 0, 0);
    S.Volume = V.Byte, S.FineTune = -16, S.Panning = 200, S.RelativeNote = -12, S.Name = "Sample name  ";
    TInstrumentSpec I;
    I.Samples = {S};
    TXMSpec Spec;
    Spec.Instruments = {I};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    const TEngineSample* Read = Track.GetSample(1);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->Volume, V.Volume);
    EXPECT_EQ(Read->FineTune, -16);
    EXPECT_EQ(Read->RelativeNote, -12);
    EXPECT_EQ(Read->Panning, 200);
    EXPECT_TRUE(Read->PanningActive);
    EXPECT_EQ(Read->GlobalVolume, 64);
    EXPECT_EQ(Read->Name, "Sample name");
    TEngineSample Expected(0);
    Expected.RelativeNote = -12, Expected.FineTune = -16;
    EXPECT_EQ(Read->C5Speed, Expected.RelativeNoteToSpeed());
    EXPECT_LT(Read->C5Speed, 4200u);
  }
}

TEST(FormatXM, SampleDataDecoding) {
  TInstrumentSpec I;
  I.Name = "data";
  TSampleSpec Mono8;
  Mono8.Length = 4;
  Mono8.Data = {5, 0xFE, 0x80, 1}; // 5, 3, -125, -124
  TSampleSpec Mono16;
  Mono16.Type = 0x10;
  Mono16.Length = 4;
  Mono16.Data = {0x00, 0x80, 0x01, 0x00}; // -32768, -32767
  TSampleSpec Stereo8;
  Stereo8.Type = 0x20;
  Stereo8.Length = 6;
  Stereo8.Data = {1, 1, 1, 10, 0xFF, 0xFF}; // left 1 2 3, right 10 9 8
  TSampleSpec ADPCM;
  ADPCM.Reserved = 0xAD;
  ADPCM.Length = 5;
  for (int32_t K = 0; K < 16; ++K) ADPCM.Data.push_back(uint8_t(K < 8 ? K : K - 16));
  ADPCM.Data.insert(ADPCM.Data.end(), {0x21, 0xF3, 0x02}); // +1 +2, +3 -1, +2
  TSampleSpec After;
  After.Length = 2;
  After.Data = {7, 1};
  I.Samples = {Mono8, Mono16, Stereo8, ADPCM, After};
  TXMSpec Spec;
  Spec.Instruments = {I};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  const int32_t Expected[5][6] = {
      {5, 3, -125, -124}, {-32768, -32767}, {1, 10, 2, 9, 3, 8}, {1, 3, 6, 5, 7}, {7, 8}};
  const uint32_t Values[5] = {4, 2, 6, 5, 2};
  for (int32_t Slot = 1; Slot <= 5; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    ASSERT_NE(S, nullptr) << Slot;
    ASSERT_EQ(S->Length * S->Channels, Values[Slot - 1]) << Slot;
    for (uint32_t V = 0; V < Values[Slot - 1]; ++V) EXPECT_EQ(ValueAt(*S, V), Expected[Slot - 1][V]) << Slot << " " << V;
  }
}

// Sample data cut by the end of the file keeps what arrived.
TEST(FormatXM, SampleDataCutShort) {
  struct TCase {
    const char* Name;
    uint8_t Type, Reserved;
    uint32_t Length;
    size_t Stored;
    uint32_t Frames;
  };
  const TCase Cases[] = {
      {"8-bit mono", 0, 0, 100, 60, 60},
      {"16-bit mono, half a value at the end", 0x10, 0, 200, 61, 30},
      {"8-bit stereo, right block partly there", 0x20, 0, 200, 130, 30},
      {"8-bit stereo, right block missing", 0x20, 0, 200, 90, 0},
      {"16-bit stereo", 0x30, 0, 200, 150, 25},
      {"ADPCM", 0, 0xAD, 100, 16 + 20, 40},
      {"ADPCM without its table", 0, 0xAD, 100, 10, 0},
      {"length beyond the 16 MB limit", 0, 0, 0xFFFFFFFF, 10, 10},
  };
  for (const TCase& Case : Cases) {
    TSampleSpec S;
    S.Name = "kept by its name";
    S.Type = uint8_t(Case.Type | 1);
    S.Reserved = Case.Reserved;
    S.Length = Case.Length;
    S.LoopLength = Case.Length;
    for (size_t I = 0; I < Case.Stored; ++I) S.Data.push_back(uint8_t(I == 0 || (Case.Type & 0x20 && I == Case.Length / 2)));
    TInstrumentSpec I;
    I.Samples = {S};
    TXMSpec Spec;
    Spec.Instruments = {I};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    const TEngineSample* Sample = Track.GetSample(1);
    ASSERT_NE(Sample, nullptr) << Case.Name;
    EXPECT_EQ(Sample->Length, Case.Frames) << Case.Name;
    EXPECT_LE(uint64_t(Sample->Length) * Sample->Channels * (Sample->Bits / 8), Sample->DataSize) << Case.Name;
    EXPECT_LE(Sample->LoopEnd, Sample->Length) << Case.Name;
    if ((Case.Type & 0x20) && Case.Frames > 0) {
      EXPECT_EQ(ValueAt(*Sample, 0), 1) << Case.Name;
      EXPECT_EQ(ValueAt(*Sample, 1), 1) << Case.Name;
    }
  }
}

// Sample slots end at 256: the 257th sample header and the rest of its
// instrument's headers are read past, and so is their data.
TEST(FormatXM, SamplesBeyondSlot256) {
  TXMSpec Spec;
  for (int32_t I = 0; I < 8; ++I) {
    TInstrumentSpec In = OneSampleInstrument("i" + std::to_string(I), 1);
    In.Samples.assign(32, In.Samples[0]);
    for (int32_t K = 0; K < 96; ++K) In.Second[4 + K] = uint8_t(K % 32);
    Spec.Instruments.push_back(In);
  }
  TInstrumentSpec Last = OneSampleInstrument("last", 3);
  Last.Samples[0].Data = {4, 0, 0};
  Spec.Instruments.push_back(OneSampleInstrument("over", 2));
  Spec.Instruments.back().Samples.push_back(Spec.Instruments.back().Samples[0]);
  Spec.Instruments.push_back(Last);
  Spec.Tail = NameChunk("CNAM", "First", 20);
  for (uint16_t Version : {0x103, 0x104}) {
    Spec.Version = Version;
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Version;
    EXPECT_EQ(Track.SampleCount, 256) << Version;
    const TEngineInstrument* Over = Track.GetInstrument(9);
    ASSERT_NE(Over, nullptr);
    EXPECT_EQ(Over->NoteMap.GetSample(61), 0) << Version;
    const TEngineInstrument* In = Track.GetInstrument(10);
    ASSERT_NE(In, nullptr) << Version;
    EXPECT_EQ(In->Name, "last") << Version;
    EXPECT_EQ(In->NoteMap.GetSample(61), 0) << Version;
    EXPECT_EQ(Track.GetSample(257), nullptr) << Version;
    EXPECT_EQ(Track.GetInstrument(8)->NoteMap.GetSample(13 + 31), 256) << Version;
    // The extension block is found right after the data that was read past.
    EXPECT_EQ(Track.ChannelSettings[0].Name, "First") << Version;
    EXPECT_EQ(Track.LeftOut, std::vector<std::string>{"3 samples beyond slot 256"}) << Version;
  }
}

// ---------------------------------------------------------------------------
// Samples of any length: each sample's data starts where the lengths before it
// put it, and every sample is read whole.

constexpr uint32_t LongFrames = 17000000; // more than 16,000,000 bytes

// The 8-bit values of a sample: never 0, different from one sample to the next.
uint8_t ValueOf(uint32_t I, uint32_t Seed) { return uint8_t((((I + Seed) * 2654435761u) >> 24) | 1); }

// An 8-bit sample of Frames values ValueOf (I, Seed), stored delta-coded.
TSampleSpec ValuedSample(const std::string& Name, uint32_t Frames, uint32_t Seed) {
  TSampleSpec S;
  S.Name = Name;
  S.Length = Frames;
  S.Data.resize(Frames);
  uint8_t Previous = 0;
  for (uint32_t I = 0; I < Frames; ++I) {
    const uint8_t Value = ValueOf(I, Seed);
    S.Data[I] = uint8_t(Value - Previous);
    Previous = Value;
  }
  return S;
}

struct TValuedSample {
  const char* Name;
  uint32_t Frames, Seed;
};
constexpr TValuedSample LongRampTail[] = {{"long", LongFrames, 1}, {"ramp", 1000, 2}, {"tail", 2000, 3}};

// Three instruments of one 8-bit sample each: "long" (17,000,000 bytes), then
// "ramp" (1,000) and "tail" (2,000).
TXMSpec LongRampTailSpec() {
  TXMSpec Spec;
  for (const TValuedSample& V : LongRampTail) {
    TInstrumentSpec I;
    I.Name = V.Name;
    I.Samples = {ValuedSample(V.Name, V.Frames, V.Seed)};
    Spec.Instruments.push_back(std::move(I));
  }
  return Spec;
}

// Slots 1..3 hold the three samples whole, with their data, and their instruments.
::testing::AssertionResult HoldsLongRampTail(const TEngineTrack& Track) {
  for (size_t K = 0; K < std::size(LongRampTail); ++K) {
    const TValuedSample& V = LongRampTail[K];
    const int32_t Slot = int32_t(K) + 1;
    const TEngineSample* S = Track.GetSample(Slot);
    const TEngineInstrument* I = Track.GetInstrument(Slot);
    if (!S || !I) return ::testing::AssertionFailure() << "slot " << Slot << " is empty";
    if (I->Name != V.Name || I->NoteMap.GetSample(61) != Slot)
      return ::testing::AssertionFailure() << "instrument " << Slot << " is \"" << I->Name << "\"";
    if (S->Name != V.Name || S->Length != V.Frames || S->Bits != 8 || S->Channels != 1 || S->ShortOfData)
      return ::testing::AssertionFailure() << "sample " << Slot << " \"" << S->Name << "\": " << S->Length
                                           << " frames of " << int(S->Bits) << " bits";
    for (uint32_t F = 0; F < V.Frames; ++F)
      if (S->Data[F] != ValueOf(F, V.Seed))
        return ::testing::AssertionFailure() << "sample " << Slot << " differs at frame " << F;
  }
  return ::testing::AssertionSuccess();
}

TEST(FormatXM, ALongSampleAndTheSamplesAfterItLoadWhole) {
  TXMSpec Spec = LongRampTailSpec();
  // The newer block order (data after each instrument) and the older one (all
  // data after the patterns).
  for (uint16_t Version : {0x104, 0x103}) {
    SCOPED_TRACE(Version);
    Spec.Version = Version;
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    EXPECT_TRUE(HoldsLongRampTail(Track));
    EXPECT_EQ(Track.GetSample(4), nullptr);
    EXPECT_TRUE(Track.LeftOut.empty());
  }
}

// Sample frames libopenmpt played from the data of a sample of values ValueOf (I,
// Seed), Step frames a step: how far the output holds those values times one gain.
// (Past the end it fades from the last value, which the values do not follow.)
uint64_t PlayedFrames(const std::vector<float>& Left, uint32_t Seed, uint32_t Step) {
  if (Left.empty()) return 0;
  const double Gain = Left[0] / int8_t(ValueOf(0, Seed));
  size_t K = 0;
  while (K < Left.size() && std::fabs(Left[K] - Gain * int8_t(ValueOf(uint32_t(K * Step), Seed))) < 1e-3) ++K;
  return uint64_t(K) * Step;
}

TEST(FormatXM, ALongSampleIsWrittenWholeAndReadBack) {
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, LongRampTailSpec().Build()));
  const Bytes Written = Save(Track);
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, Written));
  EXPECT_TRUE(HoldsLongRampTail(Again));

  // libopenmpt reads the written lengths and data: each sample, played alone three
  // octaves up (C-8: 8 frames a step at the rate of C-5), plays its values to its end.
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const std::string File = AsString(Written);
  OpenMPTOracle::TModule Module;
  ASSERT_TRUE(OpenMPTOracle::Read(File, Module));
  EXPECT_EQ(Module.InstrumentNames, (std::vector<std::string>{"long", "ramp", "tail"}));
  constexpr uint32_t Step = 8;
  for (size_t K = 0; K < std::size(LongRampTail); ++K) {
    const TValuedSample& V = LongRampTail[K];
    SCOPED_TRACE(V.Name);
    std::vector<float> Left, Right;
    ASSERT_TRUE(OpenMPTOracle::RenderNote(File, int32_t(K), 97, 8363, V.Frames / Step + 4096, Left, Right));
    EXPECT_NEAR(double(PlayedFrames(Left, V.Seed, Step)), double(V.Frames), Step);
  }
}

TEST(FormatXM, AnITSongOf10MillionSixteenBitFramesSavedAsXMReopensWhole) {
  constexpr uint32_t Frames = 10000000;
  TEngineTrack Track;
  Track.NewSong(ettIT);
  auto& Place = Track.Samples[1];
  Place = std::make_unique<TEngineSample>(1);
  TEngineSample& S = *Place;
  {
    const TEngineSample::TRenderCopiesDeferral Deferral;
    S.Bits = 16;
    S.Channels = 1;
    ASSERT_TRUE(S.SetDataSize(2 * Frames));
    for (uint32_t F = 0; F < Frames; ++F) QuvaBytes::PutLE16(S.Data.get() + 2 * F, uint16_t(F * 40503u));
    S.Length = Frames;
  }
  S.Name = "voice";
  S.C5Speed = 44100;
  Track.InstrumentMode = false; // the sample plays on its own
  Track.SampleCount = 1;
  const Bytes Written = Save(Track);
  EXPECT_GT(Written.size(), 2 * size_t(Frames));
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, Written));
  const TEngineSample* Read = Again.GetSample(1);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Read->Length, Frames);
  EXPECT_EQ(Read->Bits, 16);
  ASSERT_GE(Read->DataSize, 2 * Frames);
  EXPECT_EQ(std::memcmp(Read->Data.get(), S.Data.get(), 2 * size_t(Frames)), 0);
}

// A file that really holds more data for one sample than a sample holds fails to
// load, saying so; one whose stated length runs past its end keeps what it holds.
// The limit is lowered so that small files reach it.
TEST(FormatXM, MoreDataThanASampleHoldsFailsTheLoad) {
  const TestSupport::TMemoryLimitGuard Limits({.HeldBytes = 1000});
  auto ADPCM = [](uint32_t Values, uint32_t StoredBytes) {
    TSampleSpec S;
    S.Name = "packed";
    S.Length = Values;
    S.Reserved = EngineFormatXM::TSampleHeader::ADPCMMark;
    S.Data.assign(16 + StoredBytes, 0x11);
    return S;
  };
  struct TCase {
    const char* What;
    TSampleSpec Sample;
    TLoadResult Result;
    uint32_t Frames; // of the loaded sample
    bool Last = false; // the file ends inside the sample's data
  };
  TSampleSpec Plain = ValuedSample("plain", 1000, 4);
  TSampleSpec Over = ValuedSample("over", 1001, 4);
  TSampleSpec Stated = ValuedSample("stated", 900, 4);
  Stated.Length = 5000; // the file ends after 900 bytes
  const TCase Cases[] = {
      {"as much as a sample holds", Plain, TLoadResult::Loaded, 1000},
      {"a byte more", Over, TLoadResult::SampleTooLarge, 0},
      {"more stated than the file holds", Stated, TLoadResult::Loaded, 900, true},
      {"packed values up to the limit", ADPCM(1000, 500), TLoadResult::Loaded, 1000},
      {"packed values beyond it", ADPCM(1002, 501), TLoadResult::SampleTooLarge, 0},
      {"packed values stated beyond it, cut by the file", ADPCM(3000, 400), TLoadResult::Loaded, 800, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TXMSpec Spec;
    TInstrumentSpec I;
    I.Name = "one";
    I.Samples = {C.Sample};
    Spec.Instruments = {I};
    if (!C.Last) Spec.Instruments.push_back(OneSampleInstrument("after", 3));
    const Bytes File = Spec.Build();
    TQuvaStream Stream;
    Fill(Stream, File);
    TEngineTrack Track;
    EXPECT_EQ(LoadModule(Track, &Stream), C.Result);
    if (C.Result != TLoadResult::Loaded) {
      EXPECT_EQ(Track.TrackType, ettNone);
      EXPECT_EQ(Track.GetSample(1), nullptr);
      continue;
    }
    ASSERT_NE(Track.GetSample(1), nullptr);
    EXPECT_EQ(Track.GetSample(1)->Length, C.Frames);
    if (!C.Sample.Reserved) {
      EXPECT_EQ(Track.GetSample(1)->ShortOfData, C.Last);
    }
    if (!C.Last) {
      ASSERT_NE(Track.GetSample(2), nullptr);
      EXPECT_EQ(Track.GetSample(2)->Length, 3u);
    }
  }
}

// ---------------------------------------------------------------------------
// Written files as libopenmpt reads them

// Where the blocks of an XM file this writer made lie.
struct TWalk {
  std::vector<size_t> Patterns; // pattern headers
  size_t InstrumentsStart = 0;
  struct TInstrument {
    size_t At = 0, SampleHeaders = 0;
    int32_t Samples = 0;
  };
  std::vector<TInstrument> Instruments;
};

bool Walk(const Bytes& F, TWalk& W) {
  if (F.size() < 80) return false;
  size_t At = 60 + Get32(F, 60);
  for (uint32_t P = 0; P < Get16(F, 70); ++P) {
    if (At + 9 > F.size()) return false;
    W.Patterns.push_back(At);
    At += Get32(F, At) + Get16(F, At + 7);
  }
  W.InstrumentsStart = At;
  for (uint32_t I = 0; I < Get16(F, 72); ++I) {
    if (At + 29 > F.size()) return false;
    TWalk::TInstrument In;
    In.At = At;
    In.Samples = Get16(F, At + 27);
    At += Get32(F, At);
    In.SampleHeaders = At;
    uint64_t Data = 0;
    for (int32_t S = 0; S < In.Samples; ++S) Data += Get32(F, At + 40 * size_t(S));
    At += 40 * size_t(In.Samples) + Data;
    W.Instruments.push_back(In);
  }
  return At <= F.size();
}

// The file with every pattern's packed data removed: nothing the patterns
// say can interfere with a note played by hand.
Bytes WithoutPatternData(const Bytes& F) {
  TWalk W;
  if (!Walk(F, W)) return F;
  Bytes Out(F.begin(), F.begin() + long(W.Patterns.empty() ? W.InstrumentsStart : W.Patterns[0]));
  for (size_t At : W.Patterns) {
    Bytes H(F.begin() + long(At), F.begin() + long(At) + 9);
    Put16(H, 7, 0);
    Append(Out, H);
  }
  Out.insert(Out.end(), F.begin() + long(W.InstrumentsStart), F.end());
  return Out;
}

// How libopenmpt plays sample Index (0-based) of instrument Instrument
// (1-based) of a written file. A copy of the file is changed first: no
// pattern data, every key on that sample, no envelopes or auto-vibrato, and
// the sample at full volume, centred, with relative note and finetune 0, so
// that C-5 plays it at 8363 Hz, one frame per output frame.
bool RenderXMSample(const Bytes& File, int32_t Instrument, int32_t Index, size_t Frames, std::vector<float>& Left,
                    std::vector<float>& Right) {
  Bytes F = WithoutPatternData(File);
  TWalk W;
  if (!Walk(F, W) || Instrument < 1 || size_t(Instrument) > W.Instruments.size()) return false;
  const TWalk::TInstrument& In = W.Instruments[size_t(Instrument - 1)];
  Put16(F, 74, Get16(F, 74) | 1);
  const size_t E = In.At + 29;
  for (int32_t K = 0; K < 96; ++K) F[E + 4 + size_t(K)] = uint8_t(Index);
  F[E + 204] = F[E + 205] = 0;
  F[E + 208] = 0;
  const size_t S = In.SampleHeaders + 40 * size_t(Index);
  F[S + 12] = 64, F[S + 13] = 0, F[S + 15] = 128, F[S + 16] = 0;
  return OpenMPTOracle::RenderNote(AsString(F), Instrument - 1, 61, 8363, Frames, Left, Right);
}

// The rendering holds the sample's values times one gain per side, to within
// half a step of the sample's resolution.
::testing::AssertionResult SameSampleDataAsOpenMPT(const Bytes& File, int32_t Instrument, int32_t Index,
                                                   const TEngineSample& Sample) {
  const uint32_t Frames = Sample.Loop ? Sample.LoopEnd : Sample.Length;
  std::vector<float> Side[2];
  if (!RenderXMSample(File, Instrument, Index, Frames, Side[0], Side[1]))
    return ::testing::AssertionFailure() << "libopenmpt did not play instrument " << Instrument << " sample " << Index;
  return RenderingHoldsSample(Side, Frames, Sample, "instrument " + std::to_string(Instrument) + " sample " + std::to_string(Index));
}

// libopenmpt gives names as UTF-8; only plain ASCII compares directly.
bool IsASCII(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char C) { return uint8_t(C) < 128; });
}

// libopenmpt's volume column of a cell as this reader read it.
void ExpectedVolumeColumn(const TEnginePatternNote& Cell, uint8_t& Command, uint8_t& Value) {
  Command = Cell.VolumeCommand, Value = Cell.Volume;
  switch (Cell.VolumeCommand) {
  case 2: Value = uint8_t(Cell.Volume & ~3); break;          // 4x + 2 here, 4x there
  case 7: case 11: Value = uint8_t(Cell.Volume >> 4); break; // x16 here
  case 0: Value = 0; break;
  default: break;
  }
}

// What libopenmpt reads of a file this reader read into Track: type, counts,
// orders, pattern rows, every cell's note, instrument and volume column,
// instrument and sample names, and the data of every sample.
::testing::AssertionResult OpenMPTAgreesWithReader(const Bytes& File, const TEngineTrack& Track) {
  if (!OpenMPTOracle::Available()) return ::testing::AssertionSuccess();
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  if (!OpenMPTOracle::Read(AsString(File), Oracle, &Error))
    return ::testing::AssertionFailure() << "libopenmpt refused the file: " << Error;
  auto Fail = [] { return ::testing::AssertionFailure(); };
  if (Oracle.Type != "xm") return Fail() << "libopenmpt sees type " << Oracle.Type;
  if (Oracle.Channels != Track.ChannelCount) return Fail() << Oracle.Channels << " channels, " << Track.ChannelCount;
  if (int32_t(Oracle.Patterns.size()) != Track.PatternCount)
    return Fail() << Oracle.Patterns.size() << " patterns, " << Track.PatternCount;
  if (int32_t(Oracle.Orders.size()) != Track.OrderCount) return Fail() << Oracle.Orders.size() << " orders";
  for (int32_t I = 0; I < Track.OrderCount; ++I)
    if (Oracle.Orders[size_t(I)] != Track.Order->Get(I)) return Fail() << "order " << I;
  if (Oracle.Instruments != Track.InstrumentCount) return Fail() << Oracle.Instruments << " instruments";
  if (Oracle.Samples != Track.SampleCount) return Fail() << Oracle.Samples << " samples, " << Track.SampleCount;
  for (int32_t P = 0; P < Track.PatternCount; ++P) {
    const OpenMPTOracle::TPattern& Pattern = Oracle.Patterns[size_t(P)];
    // A pattern without rows is written with a rows field of 0, which both
    // readers take as 64 empty rows (this one only in the main song).
    const bool Absent = Track.Patterns[size_t(P)]->Rows == 0;
    if (Absent && Pattern.Rows == 64 &&
        std::all_of(Pattern.Cells.begin(), Pattern.Cells.end(), [](const OpenMPTOracle::TCell& C) { return C.Note == 0 && C.Instrument == 0; }))
      continue;
    if (Pattern.Rows != Track.Patterns[size_t(P)]->Rows)
      return Fail() << "pattern " << P << ": " << Pattern.Rows << " rows, " << Track.Patterns[size_t(P)]->Rows;
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t C = 0; C < Oracle.Channels; ++C) {
        const OpenMPTOracle::TCell& Got = Pattern.Cells[size_t(Row) * size_t(Oracle.Channels) + size_t(C)];
        const TEnginePatternNote Cell = CellAt(Track, P, Row, C);
        uint8_t Command, Value;
        ExpectedVolumeColumn(Cell, Command, Value);
        if (Got.Note != Cell.Note || Got.Instrument != Cell.Instrument || Got.VolumeEffect != Command ||
            Got.Volume != Value)
          return Fail() << "pattern " << P << " row " << Row << " channel " << C << ": libopenmpt " << int(Got.Note)
                        << " " << int(Got.Instrument) << " " << int(Got.VolumeEffect) << ":" << int(Got.Volume)
                        << ", here " << int(Cell.Note) << " " << int(Cell.Instrument) << " "
                        << int(Cell.VolumeCommand) << ":" << int(Cell.Volume);
      }
  }
  for (int32_t Slot = 1; Slot <= Track.InstrumentCount; ++Slot) {
    const TEngineInstrument* I = Track.GetInstrument(Slot);
    if (IsASCII(I ? I->Name : "") && Oracle.InstrumentNames[size_t(Slot - 1)] != (I ? I->Name : ""))
      return Fail() << "name of instrument " << Slot << ": " << Oracle.InstrumentNames[size_t(Slot - 1)];
  }
  for (int32_t Slot = 1; Slot <= Track.SampleCount; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    if (IsASCII(S ? S->Name : "") && EngineFunctions::TrimRight(Oracle.SampleNames[size_t(Slot - 1)]) != (S ? S->Name : ""))
      return Fail() << "name of sample " << Slot << ": " << Oracle.SampleNames[size_t(Slot - 1)];
  }
  // Sample data: the file numbers samples instrument after instrument.
  TWalk W;
  if (!Walk(File, W)) return Fail() << "the written file does not walk";
  int32_t Slot = 1;
  for (size_t I = 0; I < W.Instruments.size(); ++I)
    for (int32_t Index = 0; Index < W.Instruments[I].Samples; ++Index, ++Slot) {
      const TEngineSample* S = Track.GetSample(Slot);
      if (!S || S->Length == 0) continue;
      ::testing::AssertionResult Same = SameSampleDataAsOpenMPT(File, int32_t(I + 1), Index, *S);
      if (!Same) return Same;
    }
  return ::testing::AssertionSuccess();
}

// Two samples hold the same sound as XM stores it.
::testing::AssertionResult SameXMSample(const TEngineSample* X, const TEngineSample* Y) {
  auto Fail = [] { return ::testing::AssertionFailure(); };
  const bool XEmpty = !X || X->Length == 0, YEmpty = !Y || Y->Length == 0;
  if (XEmpty || YEmpty) return XEmpty == YEmpty ? ::testing::AssertionSuccess() : Fail() << "one sample is empty";
  if (X->Name.substr(0, 22) != Y->Name) return Fail() << "name " << X->Name << " / " << Y->Name;
  if (X->Length != Y->Length || X->Bits != Y->Bits || X->Channels != Y->Channels)
    return Fail() << X->Name << ": format or length";
  if (X->Loop != Y->Loop || X->LoopPingPong != Y->LoopPingPong ||
      (X->Loop && (X->LoopStart != Y->LoopStart || X->LoopEnd != Y->LoopEnd)))
    return Fail() << X->Name << ": loop";
  if (X->Volume != Y->Volume || std::min<int32_t>(X->Panning, 255) != Y->Panning ||
      X->RelativeNote != Y->RelativeNote || X->FineTune != Y->FineTune)
    return Fail() << X->Name << ": volume, panning or tuning";
  if (X->VibratoType != Y->VibratoType || X->VibratoDepth != Y->VibratoDepth ||
      X->VibratoSpeed != Y->VibratoSpeed || X->VibratoRate != Y->VibratoRate)
    return Fail() << X->Name << ": vibrato";
  if (std::memcmp(X->Data.get(), Y->Data.get(), size_t(X->Length) * X->Channels * (X->Bits / 8)) != 0)
    return Fail() << X->Name << ": data";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameEnvelope(const TEngineEnvelope& X, const TEngineEnvelope& Y) {
  if (X.Count != Y.Count || X.Enabled != Y.Enabled || X.SustainLoop != Y.SustainLoop || X.Loop != Y.Loop)
    return ::testing::AssertionFailure() << "envelope count or switches";
  for (int32_t P = 0; P < X.Count; ++P)
    if (X.Ticks[P] != Y.Ticks[P] || X.Values[P] != Y.Values[P]) return ::testing::AssertionFailure() << "point " << P;
  if ((X.SustainLoop && X.SustainStart != Y.SustainStart) || (X.Loop && (X.LoopStart != Y.LoopStart || X.LoopEnd != Y.LoopEnd)))
    return ::testing::AssertionFailure() << "envelope sustain or loop";
  return ::testing::AssertionSuccess();
}

// Everything XM keeps, between a song that was written and what was read
// back. Sample slots may be numbered anew: each key must reach the same sound.
::testing::AssertionResult SameXMSong(const TEngineTrack& A, const TEngineTrack& B) {
  auto Fail = [] { return ::testing::AssertionFailure(); };
  if (A.Name.substr(0, 20) != B.Name) return Fail() << "name " << A.Name << " / " << B.Name;
  if (A.InitialSpeed != B.InitialSpeed || A.InitialTempo != B.InitialTempo || A.LinearSlides != B.LinearSlides ||
      A.ExtendedFilterRange != B.ExtendedFilterRange || A.ResetFilterOnNote != B.ResetFilterOnNote)
    return Fail() << "timing or flags";
  if (std::min(A.ChannelCount, 64) != B.ChannelCount) return Fail() << "channels " << B.ChannelCount;
  if (A.OrderCount != B.OrderCount || A.RestartPosition != B.RestartPosition) return Fail() << "order count or restart";
  for (int32_t I = 0; I < A.OrderCount; ++I)
    if (A.Order->Get(I) != B.Order->Get(I)) return Fail() << "order " << I;
  if (A.PatternCount != B.PatternCount) return Fail() << "pattern count " << A.PatternCount << " / " << B.PatternCount;
  for (int32_t P = 0; P < A.PatternCount; ++P) {
    if (A.Patterns[size_t(P)]->Rows != B.Patterns[size_t(P)]->Rows) return Fail() << "rows of pattern " << P;
    for (int32_t Row = 0; Row < A.Patterns[size_t(P)]->Rows; ++Row)
      for (int32_t C = 0; C < B.ChannelCount; ++C) {
        TEnginePatternNote X = CellAt(A, P, Row, C), Y = CellAt(B, P, Row, C);
        // A byte without a volume command stays in the value field; it is not written.
        if (X.VolumeCommand == 0) X.Volume = 0;
        if (!(X == Y))
          return Fail() << "pattern " << P << " row " << Row << " channel " << C << ": " << int(X.Note) << " "
                        << int(X.Instrument) << " " << int(X.VolumeCommand) << ":" << int(X.Volume) << " "
                        << X.Effect << ":" << X.Parameter << " / " << int(Y.Note) << " " << int(Y.Instrument) << " "
                        << int(Y.VolumeCommand) << ":" << int(Y.Volume) << " " << Y.Effect << ":" << Y.Parameter;
      }
  }
  if (A.InstrumentCount != B.InstrumentCount) return Fail() << "instrument count";
  for (int32_t Slot = 1; Slot <= A.InstrumentCount; ++Slot) {
    const TEngineInstrument* X = A.GetInstrument(Slot);
    const TEngineInstrument* Y = B.GetInstrument(Slot);
    if (!X || !Y) {
      if ((X && !X->IsEmpty(A)) || (Y && !Y->IsEmpty(B))) return Fail() << "instrument " << Slot << " exists once";
      continue;
    }
    if (EngineFunctions::TrimRight(X->Name.substr(0, 22)) != Y->Name || X->FadeOut != Y->FadeOut) return Fail() << "instrument " << Slot;
    if (X->MIDIChannel != Y->MIDIChannel || (X->MIDIChannel != 0 && X->MIDIProgram != Y->MIDIProgram))
      return Fail() << "MIDI of instrument " << Slot;
    for (const auto& [EX, EY] : {std::pair{&X->VolumeEnvelope, &Y->VolumeEnvelope},
                                 std::pair{&X->PanningEnvelope, &Y->PanningEnvelope}})
      if (::testing::AssertionResult R = SameEnvelope(*EX, *EY); !R) return R << " of instrument " << Slot;
    for (int32_t Key = 13; Key <= 108; ++Key) {
      const TEngineSample* SX = A.GetSample(X->NoteMap.GetSample(Key));
      const TEngineSample* SY = B.GetSample(Y->NoteMap.GetSample(Key));
      if (X->NoteMap.GetSample(Key) == 0) continue; // XM always maps a key to some sample
      if (::testing::AssertionResult R = SameXMSample(SX, SY); !R) return R << " (instrument " << Slot << " key " << Key << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The fixture modules

std::vector<std::string> FixtureModules() { return ModuleFixtures::FixtureModules({".xm"}); }
bool IsPacked(const std::string& File) { return File.rfind("modules/packed/", 0) == 0; }

void ExpectModuleFacts(const TEngineTrack& Track, const std::string& File) {
  for (const auto& Row : TableRows("module-facts.tsv", File)) {
    EXPECT_EQ(Track.Name, EngineFunctions::TrimRight(Row.at("title")));
    EXPECT_EQ(Track.ChannelCount, std::stoi(Row.at("channels")));
    // libxmp adds one blank pattern of its own to every XM; libopenmpt does not.
    EXPECT_EQ(Track.PatternCount + 1, std::stoi(Row.at("patterns")));
    EXPECT_EQ(Track.InstrumentCount, std::stoi(Row.at("instruments")));
    EXPECT_EQ(Track.SampleCount, std::stoi(Row.at("samples")));
    EXPECT_EQ(Track.InitialSpeed, std::stoi(Row.at("initial_speed")));
    EXPECT_EQ(Track.InitialTempo, std::stoi(Row.at("initial_tempo_bpm")));
    EXPECT_EQ(Track.OrderCount, std::stoi(Row.at("song_length")));
    EXPECT_EQ(Track.RestartPosition, std::stoi(Row.at("restart_position")));
    const std::vector<int32_t> Orders = Numbers(Row.at("order_list"));
    for (size_t I = 0; I < Orders.size(); ++I) EXPECT_EQ(Track.Order->Get(int32_t(I)), Orders[I]) << "order " << I;
    for (const TEngineChannelSettings& Settings : Track.ChannelSettings) EXPECT_EQ(Settings.Panning, 128);
  }
}

// libxmp lists an XM's samples instrument after instrument, as the reader
// numbers its sample slots.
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
    const std::string Flags = Row.at("libxmp_flags");
    EXPECT_EQ(S->Loop, Flags.find("loop") != std::string::npos);
    EXPECT_EQ(S->LoopPingPong, Flags.find("bidi") != std::string::npos);
    if (S->Loop) {
      EXPECT_EQ(S->LoopStart, uint32_t(std::stoul(Row.at("loop_start"))));
      EXPECT_EQ(S->LoopEnd, uint32_t(std::stoul(Row.at("loop_end"))));
    }
    if (Row.at("md5") != "-") {
      EXPECT_EQ(TestSupport::MD5Hex(S->Data.get(), size_t(S->Length) * S->Channels * (S->Bits / 8)), Row.at("md5"));
    }
    // "3.2": the second sample of instrument 3.
    const std::string Used = Row.at("used_by_instrument.subinstrument");
    if (Used != "-" && Used.find(' ') == std::string::npos) {
      const int32_t Instrument = std::stoi(Used.substr(0, Used.find('.')));
      const TEngineInstrument* I = Track.GetInstrument(Instrument);
      ASSERT_NE(I, nullptr);
      bool Mapped = false;
      for (int32_t Key = 13; Key <= 108; ++Key) Mapped |= I->NoteMap.GetSample(Key) == Slot;
      EXPECT_TRUE(Mapped) << "instrument " << Instrument;
    }
  }
}

TEST(FormatXM, FixtureModules) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<std::string> Files = FixtureModules();
  ASSERT_GE(Files.size(), 100u);
  int64_t Notes = 0;
  for (const std::string& File : Files) {
    SCOPED_TRACE(File);
    const Bytes Data = ReadFixture(File);
    TEngineTrack Track;
    if (IsPacked(File)) {
      // Packed with a packer this reader does not open.
      EXPECT_FALSE(Load(Track, Data));
      continue;
    }
    ASSERT_TRUE(Load(Track, Data));
    ExpectModuleFacts(Track, File);
    ExpectSampleFacts(Track, File);

    if (!OpenMPTOracle::Available()) continue;
    OpenMPTOracle::TModule Oracle;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(AsString(Data), Oracle, &Error)) << Error;
    EXPECT_EQ(Track.Name, EngineFunctions::TrimRight(Oracle.Title));
    EXPECT_EQ(Track.ChannelCount, Oracle.Channels);
    EXPECT_EQ(Track.PatternCount, int32_t(Oracle.Patterns.size()));
    EXPECT_EQ(Track.InstrumentCount, Oracle.Instruments);
    EXPECT_TRUE(SameCellsAsOracle(Track, Oracle, Notes));
  }
  if (OpenMPTOracle::Available()) {
    EXPECT_GT(Notes, 10000);
  }
}

// What OpenMPT's own tests assert of its XM test file, as far as the format holds it.
TEST(FormatXM, OpenMPTTestFile) {
  OMBRI_REQUIRE_FIXTURES();
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, ReadFixture("modules/quirks/openmpt/test.xm")));
  EXPECT_EQ(Track.Name, "Test Module");
  EXPECT_EQ(Track.InitialTempo, 139);
  EXPECT_EQ(Track.InitialSpeed, 5);
  EXPECT_TRUE(Track.LinearSlides);
  EXPECT_EQ(Track.RestartPosition, 1);
  EXPECT_EQ(Track.ChannelCount, 2);
  EXPECT_EQ(Track.OrderCount, 2);
  EXPECT_EQ(Track.Order->Get(0), 0);
  EXPECT_EQ(Track.Order->Get(1), 1);
  EXPECT_EQ(Track.SampleCount, 3);
  EXPECT_EQ(Track.GetSample(1)->Name, "Pulse Sample");
  EXPECT_EQ(Track.GetSample(2)->Name, "Empty Sample");
  EXPECT_EQ(Track.GetSample(3)->Name, "Unassigned Sample");
  const TEngineSample& S = *Track.GetSample(1);
  EXPECT_EQ(S.Bits, 8);
  EXPECT_EQ(S.Channels, 1);
  EXPECT_EQ(S.Length, 16u);
  EXPECT_EQ(S.FineTune, 35);
  EXPECT_EQ(S.RelativeNote, 1);
  EXPECT_EQ(S.Volume, 128);
  EXPECT_EQ(S.Panning, 160);
  EXPECT_TRUE(S.PanningActive);
  EXPECT_TRUE(S.Loop && S.LoopPingPong);
  EXPECT_EQ(S.LoopStart, 1u);
  EXPECT_EQ(S.LoopEnd, 8u);
  EXPECT_EQ(S.VibratoType, 1);
  EXPECT_EQ(S.VibratoRate, 3);
  EXPECT_EQ(S.VibratoSpeed, 4);
  EXPECT_EQ(S.VibratoDepth, 5);
  for (uint32_t I = 0; I < 16; ++I) EXPECT_EQ(ValueAt(S, I), I < 6 ? 18 : 0) << I;
  const TEngineInstrument& In = *Track.GetInstrument(1);
  EXPECT_EQ(In.FadeOut, 1024);
  for (int32_t Entry = 0; Entry < 96; ++Entry) EXPECT_EQ(In.NoteMap.GetSample(Entry + 13), Entry == 48 ? 2 : 1) << Entry;
  EXPECT_TRUE(In.VolumeEnvelope.Enabled);
  EXPECT_TRUE(In.VolumeEnvelope.SustainLoop);
  EXPECT_EQ(In.VolumeEnvelope.Count, 3);
  EXPECT_EQ(In.VolumeEnvelope.Ticks[2], 96);
  EXPECT_EQ(In.VolumeEnvelope.Values[2], 0);
  EXPECT_EQ(In.VolumeEnvelope.SustainStart, 1);
  EXPECT_FALSE(In.PanningEnvelope.Enabled);
  EXPECT_TRUE(In.PanningEnvelope.Loop);
  EXPECT_EQ(In.PanningEnvelope.Count, 12);
  EXPECT_EQ(In.PanningEnvelope.LoopStart, 9);
  EXPECT_EQ(In.PanningEnvelope.LoopEnd, 11);
  EXPECT_EQ(In.PanningEnvelope.Ticks[9], 46);
  EXPECT_EQ(In.PanningEnvelope.Values[9], 23);
  ASSERT_EQ(Track.PatternCount, 2);
  EXPECT_EQ(Track.Patterns[0]->Rows, 64);
  EXPECT_TRUE(Track.Patterns[0]->IsEmpty());
  EXPECT_EQ(Track.Patterns[1]->Rows, 32);
  EXPECT_EQ(CellAt(Track, 1, 0, 0).VolumeCommand, 7);
  EXPECT_EQ(CellAt(Track, 1, 0, 0).Volume, 15 * 16);
  EXPECT_EQ(CellAt(Track, 1, 0, 1).Note, 13);
  EXPECT_EQ(CellAt(Track, 1, 1, 1).Note, 108);
  EXPECT_EQ(CellAt(Track, 1, 2, 1).Note, TEnginePatternNote::NoteOff);
  for (int32_t Row = 10; Row <= 25; ++Row) {
    EXPECT_EQ(CellAt(Track, 1, Row, 0).VolumeCommand, 2) << Row;
    EXPECT_EQ(CellAt(Track, 1, Row, 0).Volume, 4 * (Row - 10) + 2) << Row;
  }
  EXPECT_TRUE(CellAt(Track, 1, 30, 0).IsEmpty());
  EXPECT_TRUE(CellAt(Track, 1, 31, 0).IsEmpty());
  const TEnginePatternNote Last = CellAt(Track, 1, 31, 1);
  EXPECT_EQ(Last.Note, 73);
  EXPECT_EQ(Last.Instrument, 45);
  EXPECT_EQ(Last.VolumeCommand, 4);
  EXPECT_EQ(Last.Volume, 5);
  // The extension block: the message, pattern and channel names.
  EXPECT_EQ(Track.Message.rfind("OpenMPT Module Loader Test Suite", 0), 0u);
  EXPECT_EQ(Track.Patterns[0]->Name, "First Pattern");
  EXPECT_EQ(Track.Patterns[1]->Name, "Second Pattern");
  EXPECT_EQ(Track.ChannelSettings[0].Name, "First Channel");
  EXPECT_EQ(Track.ChannelSettings[1].Name, "Second Channel");
}

// libopenmpt's effects of every cell agree between the original and the written
// file, but for the cells listed here with the reason.
::testing::AssertionResult SameEffectsAsOriginal(const std::string& File, const Bytes& Original, const Bytes& Written) {
  struct TKnownChange {
    const char* File;
    int32_t Pattern, Row, Channel;
  };
  const TKnownChange Known[] = {
      // A4F and AF4: a volume slide keeps only the nibble that plays (up wins).
      {"modules/quirks/finefx_ft2.xm", 0, 4, 0},
      {"modules/quirks/finefx_ft2.xm", 0, 5, 0},
      // libopenmpt merges a tone portamento in both columns only in files its
      // own tracker wrote; in ours it keeps both.
      {"modules/quirks/mpt_xm_double_toneporta.xm", 0, 1, 0},
  };
  OpenMPTOracle::TModule A, B;
  if (!OpenMPTOracle::Read(AsString(Original), A) || !OpenMPTOracle::Read(AsString(Written), B))
    return ::testing::AssertionFailure() << "libopenmpt refused a file";
  std::ostringstream Out;
  for (size_t P = 0; P < A.Patterns.size() && P < B.Patterns.size(); ++P)
    for (int32_t Row = 0; Row < A.Patterns[P].Rows && Row < B.Patterns[P].Rows; ++Row)
      for (int32_t C = 0; C < std::min(A.Channels, B.Channels); ++C) {
        const OpenMPTOracle::TCell& X = A.Patterns[P].Cells[size_t(Row) * size_t(A.Channels) + size_t(C)];
        const OpenMPTOracle::TCell& Y = B.Patterns[P].Cells[size_t(Row) * size_t(B.Channels) + size_t(C)];
        const bool Listed = std::any_of(std::begin(Known), std::end(Known), [&](const TKnownChange& K) {
          return File == K.File && K.Pattern == int32_t(P) && K.Row == Row && K.Channel == C;
        });
        if (!Listed && (X.Effect != Y.Effect || X.Parameter != Y.Parameter))
          Out << "pattern " << P << " row " << Row << " channel " << C << ": effect "
                                               << int(X.Effect) << ":" << int(X.Parameter) << " became "
                                               << int(Y.Effect) << ":" << int(Y.Parameter) << " vol " << int(X.VolumeEffect) << ":" << int(X.Volume) << " / " << int(Y.VolumeEffect) << ":" << int(Y.Volume) << "\n";
      }
  if (!Out.str().empty()) return ::testing::AssertionFailure() << Out.str();
  return ::testing::AssertionSuccess();
}

TEST(FormatXM, FixturesWrittenAndReadBack) {
  OMBRI_REQUIRE_FIXTURES();
  for (const std::string& File : FixtureModules()) {
    if (IsPacked(File)) continue;
    SCOPED_TRACE(File);
    const Bytes Original = ReadFixture(File);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Original));
    const Bytes Written = Save(Track);
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, Written));
    EXPECT_TRUE(SameXMSong(Track, Again));
    EXPECT_TRUE(OpenMPTAgreesWithReader(Written, Again));
    if (OpenMPTOracle::Available()) {
      EXPECT_TRUE(SameEffectsAsOriginal(File, Original, Written));
    }
    // Writing what was read back gives the same file, but where an instrument
    // name ended in blanks (the reader trims them).
    Bytes Rewritten = Save(Again);
    TWalk W;
    ASSERT_TRUE(Walk(Written, W));
    ASSERT_EQ(Rewritten.size(), Written.size());
    for (const TWalk::TInstrument& I : W.Instruments)
      for (size_t K = 22; K-- > 0 && Written[I.At + 4 + K] == ' ';) Rewritten[I.At + 4 + K] = ' ';
    EXPECT_TRUE(Rewritten == Written) << "writing what was read back gives another file";
  }
}

// A file cut inside its instruments loads with what came before the cut, as
// other players load such files (the fixture "JUHO - Ihana paiva.xm" is one).
TEST(FormatXM, FileCutInsideTheInstruments) {
  TXMSpec Spec;
  Spec.Patterns = {{64, TPacker().Cell(49, 1).Out}};
  Spec.Instruments = {OneSampleInstrument("first", 10), OneSampleInstrument("second", 10),
                      OneSampleInstrument("third", 10)};
  const Bytes Whole = Spec.Build();
  // Cut inside the second instrument's sample header, and inside its data.
  for (size_t Cut : {size_t(29 + 212 + 2 + 40 + 10 + 29 + 212 + 2 + 20), size_t(2 * (29 + 212 + 2 + 40) + 10 + 4)}) {
    const Bytes F(Whole.begin(), Whole.end() - long(3 * (29 + 214 + 40 + 10)) + long(Cut));
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, F)) << Cut;
    EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);
    ASSERT_NE(Track.GetSample(1), nullptr);
    EXPECT_EQ(Track.GetSample(1)->Length, 10u);
    EXPECT_EQ(Track.GetInstrument(2)->Name, "second");
    EXPECT_EQ(Track.GetInstrument(3), nullptr);
    EXPECT_EQ(Track.InstrumentCount, 3);
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(FormatXM, WrittenHeader) {
  TEngineTrack Track;
  Track.NewSong(ettXM);
  Track.Name = "A name longer than twenty characters";
  Track.Order->Clear();
  Track.Order->Put(0, 0);
  Track.Order->Put(1, 1);
  Track.Order->Put(3, 0); // after the end marker: not written
  Track.Patterns[1]->Resize(32, Track.ChannelCount);
  Track.RestartPosition = 1;
  Track.InitialSpeed = 7;
  Track.InitialTempo = 150;
  Track.LinearSlides = false;
  Track.ExtendedFilterRange = true;
  Track.ResetFilterOnNote = false;
  Track.EmbeddedMIDIConfiguration = false;
  const Bytes F = Save(Track);
  ASSERT_GE(F.size(), 82u);
  EXPECT_EQ(AsString(Bytes(F.begin(), F.begin() + 17)), "Extended Module: ");
  EXPECT_EQ(AsString(Bytes(F.begin() + 17, F.begin() + 37)), "A name longer than t");
  EXPECT_EQ(F[37], 0x1A);
  EXPECT_EQ(AsString(Bytes(F.begin() + 38, F.begin() + 58)), "Ombrivaster         ");
  EXPECT_EQ(Get16(F, 58), 0x104);
  EXPECT_EQ(Get32(F, 60), 22u); // song length 2, header 82 bytes
  EXPECT_EQ(Get16(F, 64), 2);
  EXPECT_EQ(Get16(F, 66), 1);
  EXPECT_EQ(Get16(F, 68), Track.ChannelCount);
  EXPECT_EQ(Get16(F, 70), 2);
  EXPECT_EQ(Get16(F, 74), 0x1000 | 0x8000);
  EXPECT_EQ(Get16(F, 76), 7);
  EXPECT_EQ(Get16(F, 78), 150);
  EXPECT_EQ(F[80], 0);
  EXPECT_EQ(F[81], 1);
  // Empty patterns: a 9-byte header with packed size 0.
  EXPECT_EQ(Get32(F, 82), 9u);
  EXPECT_EQ(Get16(F, 87), 64);
  EXPECT_EQ(Get16(F, 89), 0);
  EXPECT_EQ(Get16(F, 91 + 5), 32);
  EXPECT_EQ(Get16(F, 91 + 7), 0);

  // What was written, shorter than a full 256-entry order table, reads back.
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, F));
  EXPECT_EQ(Again.Name, "A name longer than t");
  EXPECT_EQ(Again.OrderCount, 2);
  EXPECT_EQ(Again.Order->Get(1), 1);
  EXPECT_EQ(Again.Order->Get(3), TEnginePatternOrder::Empty);
  EXPECT_EQ(Again.RestartPosition, 1);
  EXPECT_EQ(Again.InitialSpeed, 7);
  EXPECT_EQ(Again.InitialTempo, 150);
  EXPECT_FALSE(Again.LinearSlides);
  EXPECT_TRUE(Again.ExtendedFilterRange);
  EXPECT_FALSE(Again.ResetFilterOnNote);
  EXPECT_EQ(Again.Patterns[1]->Rows, 32);
}

TEST(FormatXM, WrittenCells) {
  struct TCase {
    const char* Name;
    uint8_t Note, VolumeCommand, Volume;
    Bytes Expected; // the packed cell
  };
  const TCase Cases[] = {
      {"note 108 is file note 96", 108, 0, 0, {0x83, 96, 1}},
      {"note 109 is no note", 109, 0, 0, {0x82, 1}},
      {"note 12 is no note", 12, 0, 0, {0x82, 1}},
      {"note off", TEnginePatternNote::NoteOff, 0, 0, {0x83, 97, 1}},
      {"volume 64", 61, 1, 64, {0x87, 49, 1, 0x50}},
      {"volume above 64 stays a volume", 61, 1, 80, {0x87, 49, 1, 0x50}},
      {"panning", 61, 2, 255, {0x87, 49, 1, 0xCF}},
      {"fine volume down", 61, 6, 0x23, {0x87, 49, 1, 0x83}},
      {"vibrato speed of a low nibble", 61, 7, 0x05, {0x87, 49, 1, 0xB5}},
      {"vibrato speed", 61, 7, 0x50, {0x87, 49, 1, 0xA5}},
      {"vibrato of a high nibble", 61, 8, 0x30, {0x87, 49, 1, 0xA3}},
      {"tone portamento", 61, 11, 0x40, {0x87, 49, 1, 0xF4}},
      {"volume byte without a command", 61, 0, 5, {0x83, 49, 1}},
      {"portamento up has no volume byte", 61, 12, 5, {0x83, 49, 1}},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Track;
    Track.NewSong(ettXM);
    Track.SetChannelCount(1);
    Track.Patterns[0]->Resize(1, 1);
    TEnginePatternNote Cell;
    Cell.Note = Case.Note, Cell.Instrument = 1, Cell.VolumeCommand = Case.VolumeCommand, Cell.Volume = Case.Volume;
    Track.Patterns[0]->SetNote(0, 0, Cell);
    const Bytes F = Save(Track);
    const size_t At = 60 + Get32(F, 60);
    ASSERT_EQ(Get16(F, At + 7), Case.Expected.size()) << Case.Name;
    EXPECT_EQ(Bytes(F.begin() + long(At + 9), F.begin() + long(At + 9 + Case.Expected.size())), Case.Expected)
        << Case.Name;
  }

  // All five fields present: five raw bytes.
  TEngineTrack Track;
  Track.NewSong(ettXM);
  Track.SetChannelCount(1);
  Track.Patterns[0]->Resize(1, 1);
  TEnginePatternNote Cell;
  Cell.Note = 61, Cell.Instrument = 2, Cell.VolumeCommand = 1, Cell.Volume = 32, Cell.Effect = 0x0A, Cell.Parameter = 0x30;
  Track.EffectFromMODXM(Cell, true);
  Track.Patterns[0]->SetNote(0, 0, Cell);
  const Bytes F = Save(Track);
  const size_t At = 60 + Get32(F, 60);
  EXPECT_EQ(Bytes(F.begin() + long(At + 9), F.begin() + long(At + 14)), (Bytes{49, 2, 0x30, 0x0A, 0x30}));
}

TEST(FormatXM, AtMost64ChannelsAreWritten) {
  TEngineTrack Track;
  Track.NewSong(ettXM);
  Track.SetChannelCount(100);
  Track.Patterns[0]->Resize(2, 100);
  for (int32_t C : {0, 63, 64, 99}) {
    TEnginePatternNote Cell;
    Cell.Note = uint8_t(13 + C), Cell.Instrument = 1;
    Track.Patterns[0]->SetNote(1, C, Cell);
  }
  const Bytes F = Save(Track);
  EXPECT_EQ(Get16(F, 68), 64);
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, F));
  ASSERT_EQ(Again.ChannelCount, 64);
  EXPECT_EQ(CellAt(Again, 0, 1, 0).Note, 13);
  EXPECT_EQ(CellAt(Again, 0, 1, 63).Note, 13 + 63);
  for (int32_t C = 1; C < 63; ++C) EXPECT_TRUE(CellAt(Again, 0, 1, C).IsEmpty()) << C;
  EXPECT_TRUE(CellAt(Again, 0, 0, 0).IsEmpty());
}

// A sample of Frames frames with values from a pattern of its own.
TEngineSample* MakeSample(TEngineTrack& Track, int32_t Slot, uint8_t Bits, uint8_t Channels, uint32_t Frames,
                          const std::string& Name) {
  Track.Samples[size_t(Slot)] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& S = *Track.Samples[size_t(Slot)];
  S.Bits = Bits;
  S.Channels = Channels;
  EXPECT_TRUE(S.SetDataSize(Frames * Channels * (Bits / 8u)));
  for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t((I * 37 + uint32_t(Slot) * 11) ^ (I >> 3));
  S.Length = Frames;
  S.Name = Name;
  S.Volume = 256;
  S.Panning = 128;
  S.PanningActive = true;
  S.RelativeNoteToSpeed();
  S.Prepare(true);
  return &S;
}

// A song built in code with what XM stores.
void BuildSong(TEngineTrack& Track) {
  Track.NewSong(ettXM);
  Track.Name = "Built in code";
  Track.Message = "First line\rSecond line";
  Track.InitialSpeed = 5;
  Track.InitialTempo = 140;
  Track.SetChannelCount(5);
  Track.ChannelSettings[0].Name = "Lead";
  Track.ChannelSettings[3].Name = "Drums and more, cut";
  Track.Order->Clear();
  for (int32_t I = 0; I < 3; ++I) Track.Order->Put(I, uint16_t(I == 1 ? 1 : 0));
  Track.RestartPosition = 2;
  Track.Patterns[0]->Resize(64, 5);
  Track.Patterns[1]->Resize(48, 5);
  Track.Patterns[0]->Name = "Intro";
  Track.Patterns[1]->Name = "A pattern name of thirty-two chars";
  auto Set = [&](int32_t P, int32_t Row, int32_t C, uint8_t Note, uint8_t Instrument, uint8_t VolumeCommand = 0,
                 uint8_t Volume = 0, uint16_t Effect = 0, uint16_t Parameter = 0) {
    TEnginePatternNote Cell;
    Cell.Note = Note, Cell.Instrument = Instrument, Cell.VolumeCommand = VolumeCommand, Cell.Volume = Volume;
    if (Effect || Parameter) {
      Cell.Effect = Effect, Cell.Parameter = Parameter;
      Track.EffectFromMODXM(Cell, true);
    }
    Track.Patterns[size_t(P)]->SetNote(Row, C, Cell);
  };
  Set(0, 0, 0, 61, 1, 1, 40);
  Set(0, 0, 1, 13, 2, 0, 0, 0x0F, 3);      // speed 3
  Set(0, 0, 4, 108, 1, 2, 4 * 7 + 2);      // B-8, volume-column panning
  Set(0, 1, 0, TEnginePatternNote::NoteOff, 0);
  Set(0, 2, 2, 0, 2, 3, 5, 0x0E, 0x91);    // instrument alone, slide up, E91
  Set(0, 3, 3, 73, 1, 7, 0x30, 0x04, 0x37); // vibrato speed 3, vibrato
  Set(0, 4, 3, 74, 1, 8, 0x04);            // vibrato depth 4
  Set(0, 5, 3, 75, 3, 11, 0x20, 0x03, 0x10); // tone portamento in both columns
  Set(0, 63, 4, 37, 2, 10, 2, 0x0F, 0x90);  // tempo
  Set(1, 47, 4, 48, 3, 6, 1);

  MakeSample(Track, 1, 8, 1, 300, "Looped 8-bit");
  Track.Samples[1]->Loop = true;
  Track.Samples[1]->LoopStart = 20;
  Track.Samples[1]->LoopEnd = 250;
  Track.Samples[1]->Volume = 200;
  Track.Samples[1]->RelativeNote = 3;
  Track.Samples[1]->FineTune = -20;
  Track.Samples[1]->RelativeNoteToSpeed();
  Track.Samples[1]->VibratoType = 2;
  Track.Samples[1]->VibratoDepth = 7;
  Track.Samples[1]->VibratoSpeed = 9;
  Track.Samples[1]->VibratoRate = 11;
  Track.Samples[1]->Prepare(true);
  // XM keeps one auto-vibrato per instrument: the samples of one instrument share it.
  MakeSample(Track, 2, 16, 2, 150, "Stereo 16-bit");
  Track.Samples[2]->VibratoType = 2;
  Track.Samples[2]->VibratoDepth = 7;
  Track.Samples[2]->VibratoSpeed = 9;
  Track.Samples[2]->VibratoRate = 11;
  MakeSample(Track, 3, 16, 1, 200, "Ping-pong 16-bit");
  Track.Samples[3]->Loop = Track.Samples[3]->LoopPingPong = true;
  Track.Samples[3]->LoopStart = 50;
  Track.Samples[3]->LoopEnd = 200;
  Track.Samples[3]->Panning = 40;
  Track.Samples[3]->Prepare(true);

  for (int32_t Slot = 1; Slot <= 3; ++Slot) Track.Instruments[size_t(Slot)] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& Strings = *Track.Instruments[1];
  Strings.Name = "Strings";
  Strings.FadeOut = 2048;
  for (int32_t Key = 13; Key <= 108; ++Key) Strings.NoteMap.Samples[Key - 1] = uint16_t(Key < 61 ? 1 : 2);
  TEngineEnvelope& V = Strings.VolumeEnvelope;
  V.Count = 4;
  const uint16_t Ticks[4] = {0, 10, 300, 301};
  const uint8_t Values[4] = {64, 32, 48, 0};
  for (int32_t P = 0; P < 4; ++P) V.Ticks[P] = Ticks[P], V.Values[P] = Values[P];
  V.Enabled = V.SustainLoop = V.Loop = true;
  V.SustainStart = V.SustainEnd = 1;
  V.LoopStart = 1, V.LoopEnd = 2;
  Strings.PanningEnvelope.Count = 2;
  Strings.PanningEnvelope.Ticks[1] = 20;
  Strings.PanningEnvelope.Values[0] = 0, Strings.PanningEnvelope.Values[1] = 64;
  Strings.PanningEnvelope.Enabled = true;
  TEngineInstrument& Bass = *Track.Instruments[2];
  Bass.Name = "Bass for MIDI channels three"; // cut to 22 characters
  for (int32_t Key = 1; Key <= 120; ++Key) Bass.NoteMap.Samples[Key - 1] = 3;
  Bass.MIDIChannel = 3;
  Bass.MIDIProgram = 10;
  Bass.PitchRangeSemitones = 2;
  Track.Instruments[3]->Name = "Named, no samples";
  // The file stores 12 points of each envelope, and the reader keeps even the
  // unused ones rising: so that the file reads back byte for byte, they rise.
  for (int32_t Slot = 1; Slot <= 3; ++Slot)
    for (TEngineEnvelope* E : {&Track.Instruments[size_t(Slot)]->VolumeEnvelope, &Track.Instruments[size_t(Slot)]->PanningEnvelope})
      for (int32_t P = std::max<int32_t>(E->Count, 1); P < 12; ++P) E->Ticks[P] = E->Ticks[P - 1];
}

TEST(FormatXM, BuiltSongWrittenAndReadBack) {
  TEngineTrack Track;
  BuildSong(Track);
  // An instrument name fills the whole 22-byte field: every character is kept.
  const std::string FullName = "Twenty-two characters!";
  ASSERT_EQ(FullName.size(), 22u);
  Track.Instruments[1]->Name = FullName;
  const Bytes Written = Save(Track);
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, Written));
  EXPECT_TRUE(SameXMSong(Track, Again));
  EXPECT_EQ(Again.Name, "Built in code");
  EXPECT_EQ(Again.GetInstrument(1)->Name, FullName);
  EXPECT_EQ(Again.Message, Track.Message);
  EXPECT_EQ(Again.GetInstrument(2)->MIDIChannel, 3);
  EXPECT_EQ(Again.GetInstrument(2)->PitchRangeSemitones, 2);
  EXPECT_EQ(Again.GetInstrument(3)->Name, "Named, no samples");
  EXPECT_EQ(Again.SampleCount, 3);
  EXPECT_TRUE(Save(Again) == Written);

  // Header sizes: 243 with samples, 248 with MIDI data, 29 for neither.
  TWalk W;
  ASSERT_TRUE(Walk(Written, W));
  ASSERT_EQ(W.Instruments.size(), 3u);
  EXPECT_EQ(Get32(Written, W.Instruments[0].At), 243u);
  EXPECT_EQ(Get32(Written, W.Instruments[1].At), 248u);
  EXPECT_EQ(Get32(Written, W.Instruments[2].At), 29u);
  EXPECT_EQ(W.Instruments[0].Samples, 2);

  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  EXPECT_TRUE(OpenMPTAgreesWithReader(Written, Again));
  OpenMPTOracle::TModule Oracle;
  ASSERT_TRUE(OpenMPTOracle::Read(AsString(Written), Oracle));
  ASSERT_FALSE(Oracle.InstrumentNames.empty());
  EXPECT_EQ(Oracle.InstrumentNames[0], FullName);
  // The extension chunks: names and the message.
  ASSERT_EQ(Oracle.PatternNames.size(), 2u);
  EXPECT_EQ(Oracle.PatternNames[0], "Intro");
  // libopenmpt keeps 31 characters of a full 32-byte pattern name field.
  EXPECT_EQ(Oracle.PatternNames[1], "A pattern name of thirty-two ch");
  ASSERT_EQ(Oracle.ChannelNames.size(), 5u);
  EXPECT_EQ(Oracle.ChannelNames[0], "Lead");
  EXPECT_EQ(Oracle.ChannelNames[1], "");
  EXPECT_EQ(Oracle.ChannelNames[3], "Drums and more, cut");
  EXPECT_NE(Oracle.Message.find("Second line"), std::string::npos);

  // The sample comparison notices a changed value.
  Bytes Damaged = Written;
  const size_t Data = W.Instruments[0].SampleHeaders + 2 * 40 + 100;
  Damaged[Data] = uint8_t(Damaged[Data] + 40);
  EXPECT_FALSE(SameSampleDataAsOpenMPT(Damaged, 1, 0, *Again.GetSample(1)));
}

TEST(FormatXM, KeyMapOfManySamples) {
  TEngineTrack Track;
  Track.NewSong(ettXM);
  for (int32_t Slot = 1; Slot <= 40; ++Slot) MakeSample(Track, Slot, 8, 1, 4, "s" + std::to_string(Slot));
  Track.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  TEngineInstrument& I = *Track.Instruments[1];
  for (int32_t K = 0; K < 96; ++K) I.NoteMap.Samples[K + 12] = uint16_t(1 + K % 40);
  const Bytes F = Save(Track);
  TWalk W;
  ASSERT_TRUE(Walk(F, W));
  ASSERT_EQ(W.Instruments.size(), 1u);
  EXPECT_EQ(W.Instruments[0].Samples, 32);
  for (int32_t K = 0; K < 96; ++K) {
    // Keys whose sample found no place (the 33rd and later) play the first.
    const int32_t Index = K % 40 < 32 ? K % 40 : 0;
    EXPECT_EQ(F[W.Instruments[0].At + 29 + 4 + size_t(K)], Index) << K;
  }
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, F));
  EXPECT_EQ(Again.SampleCount, 32);
  EXPECT_EQ(Again.GetInstrument(1)->NoteMap.GetSample(13 + 45), 6);
  EXPECT_EQ(Again.GetSample(6)->Name, "s6");
}

// Without instruments, instrument i of the file carries sample i alone.
TEST(FormatXM, SampleModeWritesOneInstrumentPerSample) {
  TEngineTrack Track;
  Track.NewSong(ettXM);
  Track.InstrumentMode = false;
  MakeSample(Track, 1, 8, 1, 10, "one");
  MakeSample(Track, 3, 16, 1, 10, "three");
  const Bytes F = Save(Track);
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, F));
  EXPECT_EQ(Again.InstrumentCount, 3);
  EXPECT_EQ(Again.GetInstrument(2), nullptr);
  ASSERT_NE(Again.GetInstrument(3), nullptr);
  EXPECT_EQ(Again.GetInstrument(3)->NoteMap.GetSample(61), 2);
  EXPECT_EQ(Again.GetSample(2)->Name, "three");
  EXPECT_EQ(Again.GetSample(2)->Bits, 16);
  EXPECT_EQ(Again.GetInstrument(1)->NoteMap.GetSample(100), 1);
}

TEST(FormatXM, WriterFailures) {
  TEngineTrack Track;
  BuildSong(Track);
  TestSupport::TempDir Dir;
  TQuvaFileStream NoFile(Dir.File("missing/dir/song.xm"));
  ASSERT_FALSE(NoFile.HasFile());
  EXPECT_FALSE(SaveXM(Track, NoFile));

  // A pattern whose packed cells need more than the 16-bit size field holds.
  Track.SetChannelCount(64);
  Track.Patterns[0]->Resize(256, 64);
  for (int32_t Row = 0; Row < 256; ++Row)
    for (int32_t C = 0; C < 64; ++C) {
      TEnginePatternNote Cell;
      Cell.Note = 61, Cell.Instrument = 1, Cell.VolumeCommand = 1, Cell.Volume = 30, Cell.Effect = 0x0A;
      Cell.Parameter = 0x10;
      Track.EffectFromMODXM(Cell, true);
      Track.Patterns[0]->SetNote(Row, C, Cell);
    }
  TQuvaStream Stream;
  EXPECT_FALSE(SaveXM(Track, Stream));
  Track.Patterns[0]->Resize(128, 64);
  EXPECT_TRUE(SaveXM(Track, Stream));
}

// ---------------------------------------------------------------------------
// Damaged input

::testing::AssertionResult SongIsSound(const TEngineTrack& Track) {
  if (Track.ChannelCount < 1 || Track.ChannelCount > 256) return ::testing::AssertionFailure() << "channel count";
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    const TEnginePattern& Pattern = *Track.Patterns[size_t(P)];
    if (Pattern.Rows < 0 || Pattern.Rows > 256 || (Pattern.Rows != 0 && Pattern.Channels != Track.ChannelCount))
      return ::testing::AssertionFailure() << "pattern " << P << " is " << Pattern.Rows << "x" << Pattern.Channels;
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    if (!S) continue;
    if (S->Length > 0 && uint64_t(S->Length) * S->Channels * (S->Bits / 8) > S->DataSize)
      return ::testing::AssertionFailure() << "sample " << Slot << " claims more frames than its data";
    if (S->LoopEnd > S->Length) return ::testing::AssertionFailure() << "loop of sample " << Slot;
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (const TEngineInstrument* I = Track.GetInstrument(Slot))
      for (const TEngineEnvelope* E : {&I->VolumeEnvelope, &I->PanningEnvelope})
        if (E->Count > 12) return ::testing::AssertionFailure() << "envelope of instrument " << Slot;
  return ::testing::AssertionSuccess();
}

// The damaged XM files of the fixtures, and every fixture cut short and with
// bytes changed at random: each loads into a sound song or is refused, and the
// stream never grows.
TEST(FormatXM, DamagedFilesLoadOrFailCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  for (const char* Name : {"load_xm_invalid_comment_length.xm", "load_xm_invalid_instsize.xm",
                           "load_xm_invalid_pattern_length.xm", "load_xm_orders_mismatch.xm",
                           "load_xm_zero_samples.xm", "play_xm_bad_env_sustain.xm", "play_xm_bad_instrument.xm",
                           "play_xm_vol_env_clamp.xm"}) {
    TEngineTrack Track;
    if (Load(Track, ReadFixture(std::string("malformed/") + Name))) {
      EXPECT_TRUE(SongIsSound(Track)) << Name;
    }
  }
  uint32_t Random = 4321;
  for (const std::string& File : FixtureModules()) {
    if (IsPacked(File)) continue;
    const Bytes Original = ReadFixture(File);
    for (int32_t Try = 0; Try < 8; ++Try) {
      const Bytes Damaged = DamagedCopy(Original, Random, Try % 2 == 0, 2048);
      TEngineTrack Track;
      if (Load(Track, Damaged)) {
        EXPECT_TRUE(SongIsSound(Track)) << File << " try " << Try;
      }
    }
  }
}

} // namespace

}  // namespace FormatXMTest
