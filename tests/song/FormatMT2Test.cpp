// The MT2 reader: built files (tests/fixtures/modules, made by make_modules.py) for the header, patterns, drum part, automation, instruments, samples, external samples and plugin routing, with refusals, bounds and libopenmpt's reading.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "CraftedFiles.h"
#include "FormatMT2IMFDMFOracle.h"
#include "ModuleFixtureSupport.h"
#include "SampleTestSupport.h"
#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMT2.h"
#include "song/formats/EngineLoad.h"

namespace FormatMT2Test {

namespace {

using namespace ModuleFixtures;

Bytes Built(const std::string& Name) {
  const std::string Text = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/" + Name);
  return Bytes(Text.begin(), Text.end());
}

bool Load(const Bytes& File, TEngineTrack& Song) { return LoadWith(&LoadMT2, Song, File); }

// Where the parts of a built file lie.
struct TLayout {
  size_t Area = 0;     // the chunk area's size field
  size_t Patterns = 0; // the first pattern record
};
TLayout LayoutOf(const Bytes& File) {
  TLayout L;
  const uint16_t Drums = Get16(File, 382);
  L.Area = 384 + (Drums > 1 ? 274 : Drums);
  L.Patterns = L.Area + 4 + Get32(File, L.Area);
  return L;
}
size_t Find(const Bytes& File, const std::string& Text) {
  const auto At = std::search(File.begin(), File.end(), Text.begin(), Text.end());
  return At == File.end() ? 0 : size_t(At - File.begin());
}

TEST(FormatMT2, SongChunksAndTiming) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("full.mt2"), Song));
  EXPECT_EQ(Song.TrackType, ettMT2);
  EXPECT_EQ(Song.EffectNotation, 3);
  EXPECT_EQ(Song.MinPeriod, 27);
  EXPECT_EQ(Song.MaxPeriod, 54784);
  EXPECT_EQ(Song.MaxBPM, 1000);
  EXPECT_FALSE(Song.AutomationSeparateVolume);
  EXPECT_EQ(Song.Name, "Mt2 Song");
  // 6 ticks per row, 4 rows per beat, 882 samples per tick: 125 BPM.
  EXPECT_EQ(Song.InitialTempo, 125);
  EXPECT_EQ(Song.InitialTempoFraction, 0);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.RowsPerBeat, 4);
  EXPECT_EQ(Song.HighlightMeasure, 16);
  EXPECT_EQ(Song.RestartPosition, 1);
  EXPECT_EQ(Song.ChannelCount, 4);
  EXPECT_EQ(Song.Order->Get(1), 1);
  EXPECT_EQ(Song.MixingVolume, 64);
  EXPECT_EQ(Song.ChannelSettings[1].Volume, 32);
  EXPECT_EQ(Song.ChannelSettings[3].Volume, 8);
  EXPECT_EQ(Song.DrumChannelSettings[7].Volume, 48);
  EXPECT_EQ(Song.ChannelSettings[0].Name, "Lead");
  EXPECT_EQ(Song.ChannelSettings[2].Name, "");
  EXPECT_EQ(Song.ChannelSettings[3].Name, "Pad");
  EXPECT_EQ(Song.Patterns[1]->Name, "Verse");
  EXPECT_EQ(Song.Message, "Line one\rLine two");

  // The tempo rule's edges: samples per tick of 100 is not above 100.
  Bytes File = Built("full.mt2");
  Put16(File, 114, 100);
  TEngineTrack Slow;
  ASSERT_TRUE(Load(File, Slow));
  EXPECT_EQ(Slow.InitialTempo, 125);
  Put16(File, 114, 441);
  ASSERT_TRUE(Load(File, Slow));
  EXPECT_EQ(Slow.InitialTempo, 250);
}

TEST(FormatMT2, PackedAndUnpackedPatterns) {
  for (const char* Name : {"full.mt2", "old.mt2"}) {
    SCOPED_TRACE(Name);
    TEngineTrack Song;
    ASSERT_TRUE(Load(Built(Name), Song));
    const TEnginePattern& P = *Song.Patterns[0];
    EXPECT_EQ(P.Rows, 8);
    EXPECT_EQ(P.Channels, 4);
    // Cells lie channel after channel, each channel's rows in order, in both forms.
    EXPECT_EQ(CellAt(Song, 0, 0, 0).Instrument, 1);
    EXPECT_EQ(CellAt(Song, 0, 1, 0).Instrument, 2);
    EXPECT_EQ(CellAt(Song, 0, 2, 0), CellAt(Song, 0, 1, 0)); // a run of two
    EXPECT_TRUE(CellAt(Song, 0, 3, 0).IsEmpty());
    EXPECT_EQ(CellAt(Song, 0, 0, 1).Instrument, 3);
    EXPECT_NE(CellAt(Song, 0, 0, 1).Effect, 0);
    EXPECT_EQ(CellAt(Song, 0, 5, 1).Note, TEnginePatternNote::NoteOff);
    EXPECT_EQ(CellAt(Song, 0, 7, 3).Instrument, 4);
    EXPECT_EQ(Song.Patterns[1]->Rows, 16);
    EXPECT_EQ(CellAt(Song, 1, 4, 1).Instrument, 2);
  }
  // A record of 300 rows is skipped whole; its pattern keeps no rows.
  Bytes File = Built("full.mt2");
  Put16(File, LayoutOf(File).Patterns, 300);
  TEngineTrack Song;
  ASSERT_TRUE(Load(File, Song));
  EXPECT_EQ(Song.Patterns[0]->Rows, 0);
  EXPECT_EQ(Song.Patterns[1]->Rows, 16);
}

// A packed song of 256 channels and one pattern of 256 rows whose cells are Data.
Bytes PackedPatternFile(const std::string& Data) {
  using namespace CraftedFiles;
  std::string Header(382, '\0');
  Header.replace(0, 4, "MT20");
  Header.replace(8, 2, U16(0x250));
  Header.replace(106, 2, U16(1));   // orders
  Header.replace(110, 2, U16(1));   // patterns
  Header.replace(112, 2, U16(256)); // channels
  Header[116] = 6;
  Header[117] = 4;
  Header.replace(118, 4, U32(1)); // packed
  const std::string File = Header + U16(0) + U32(0) + U16(256) + U32(uint32_t(Data.size())) + Data +
                           (Data.size() & 1 ? U8(0) : "") + std::string((255 + 256) * 36, '\0');
  return Bytes(File.begin(), File.end());
}

// A repeated cell runs down its channel and on into the next one, and stops
// at the pattern's end; repeated empty cells move the walk on alone.
TEST(FormatMT2, PackedRepeatsRunAcrossChannels) {
  using namespace CraftedFiles;
  const std::string Data = U8(255) + U8(249) + U8(0) +    // 250 empty cells
                           U8(255) + U8(9) + U8(1) + U8(0x30) + // 10 of note 60
                           U8(1) + U8(0x31) +                 // note 61
                           Repeat(U8(255) + U8(255) + U8(0), 254) + // to channel 255, row 5
                           U8(255) + U8(255) + U8(1) + U8(0x30) + // 256 more, of which 251 fit
                           U8(1) + U8(0x31);                 // beyond the pattern
  TEngineTrack Song;
  ASSERT_TRUE(Load(PackedPatternFile(Data), Song));
  const TEnginePattern& P = *Song.Patterns[0];
  ASSERT_EQ(P.Rows, 256);
  ASSERT_EQ(P.Channels, 256);
  struct TCase {
    int32_t Row, Channel;
    uint8_t Note;
  };
  const TCase Cases[] = {{249, 0, 0},   {250, 0, 60},  {255, 0, 60},   {0, 1, 60},    {3, 1, 60},
                         {4, 1, 61},    {5, 1, 0},     {255, 254, 0},  {4, 255, 0},   {5, 255, 60},
                         {255, 255, 60}};
  for (const TCase& C : Cases)
    EXPECT_EQ(P.GetNote(C.Row, C.Channel).Note, C.Note) << "row " << C.Row << " channel " << C.Channel;
  // Only the three channels with notes hold cells.
  EXPECT_EQ(P.GetStoredByteSize(), 3 * 256 * 10);
}

TEST(FormatMT2, DrumPartAndAutomation) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("full.mt2"), Song));
  ASSERT_EQ(Song.DrumChannelCount, 8);
  EXPECT_EQ(Song.DrumOrder->Get(1), 1);
  for (int32_t Pattern = 0; Pattern < 2; ++Pattern)
    for (int32_t Row = 0; Row < 4; ++Row)
      for (int32_t Channel = 0; Channel < 8; ++Channel) {
        const TEngineDrumCell Cell = Song.GetDrumCell(Channel, Pattern, Row);
        if ((Row + Channel) % 3 == 0) {
          EXPECT_EQ(Cell, (TEngineDrumCell{61, uint8_t((Row + Channel) & 31), 128, 64}));
        } else {
          EXPECT_EQ(Cell, TEngineDrumCell());
        }
      }
  // Pattern 0, channel 1: points at x 0, 1 and 300 (rows 0, 0 and 255).
  const TEnginePatternChannelAutomation& Channel = Song.Patterns[0]->ChannelAutomations[1];
  const TEngineAutomationEnvelope& Volume = Channel.Envelopes[TEnginePatternChannelAutomation::pcaVolume];
  ASSERT_EQ(Volume.Count, 2);
  EXPECT_EQ(Volume.Rows[0], 0);
  EXPECT_EQ(Volume.Values[0], 128);
  EXPECT_EQ(Volume.Rows[1], 255);
  EXPECT_EQ(Volume.Values[1], 0);
  EXPECT_EQ(Volume.DefaultKind, TEngineAutomationEnvelope::aikLinear);
  EXPECT_EQ(Volume.Kinds[0], TEngineAutomationEnvelope::aikDefault);
  EXPECT_EQ(Channel.Envelopes[TEnginePatternChannelAutomation::pcaPanning].Values[0], 128);
  // Cut-off against 11000 and resonance against 128, stored in 8 bits.
  EXPECT_EQ(Channel.Envelopes[TEnginePatternChannelAutomation::pcaFilterCutoff].Values[0], uint8_t(760));
  EXPECT_EQ(Channel.Envelopes[TEnginePatternChannelAutomation::pcaFilterResonance].Values[0], uint8_t(65280));
  EXPECT_FALSE(Song.Patterns[0]->ChannelAutomations[0].HasPoints());
  const TEnginePatternChannelAutomation* Drum = Song.GetDrumAutomation(2, 1);
  ASSERT_TRUE(Drum);
  EXPECT_EQ(Drum->Envelopes[TEnginePatternChannelAutomation::pcaVolume].Rows[1], 8);
  EXPECT_EQ(Drum->Envelopes[TEnginePatternChannelAutomation::pcaVolume].Values[0], 43);
  EXPECT_FALSE(Song.GetDrumAutomation(2, 0));
  const TEngineAutomationEnvelope& Master = Song.Patterns[0]->MasterVolumeAutomation;
  ASSERT_EQ(Master.Count, 2);
  EXPECT_EQ(Master.Rows[0], 1);
  EXPECT_EQ(Master.Values[0], 255);
  EXPECT_EQ(Master.Rows[1], 16);
  EXPECT_FALSE(Song.Patterns[1]->MasterVolumeAutomation.HasPoints());

  // The older file has 4-byte masks and no drum or master sets.
  TEngineTrack Old;
  ASSERT_TRUE(Load(Built("old.mt2"), Old));
  EXPECT_EQ(Old.DrumChannelCount, 0);
  EXPECT_EQ(Old.Patterns[0]->ChannelAutomations[1].Envelopes[0].Count, 2);
  // A drum size of 1 skips one byte and leaves the song without drums.
  Bytes File = Built("old.mt2");
  Put16(File, 382, 1);
  File.insert(File.begin() + 384, 0x55);
  ASSERT_TRUE(Load(File, Old));
  EXPECT_EQ(Old.DrumChannelCount, 0);
  EXPECT_EQ(Old.Patterns[0]->Rows, 8);
}

TEST(FormatMT2, InstrumentsAndEnvelopeLayouts) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("full.mt2"), Song));
  const TEngineInstrument* Piano = Song.GetInstrument(1);
  ASSERT_TRUE(Piano);
  EXPECT_EQ(Piano->Name, "Piano");
  EXPECT_EQ(Piano->FadeOut, 512);
  EXPECT_EQ(Piano->NewNoteAction, 2);
  EXPECT_EQ(Piano->DuplicateCheckType, 1);
  EXPECT_EQ(Piano->DuplicateCheckAction, 1);
  EXPECT_EQ(Piano->GlobalVolume, 128);
  EXPECT_EQ(Piano->NoteMap.Notes[0], 1);
  // MT2 key j plays song key j + 12.
  EXPECT_EQ(Piano->NoteMap.Samples[12], 1);
  EXPECT_EQ(Piano->NoteMap.Samples[59], 1);
  EXPECT_EQ(Piano->NoteMap.Samples[60], 2);
  EXPECT_EQ(Piano->NoteMap.Samples[107], 2);
  EXPECT_EQ(Piano->NoteMap.Samples[11], 0);
  // All four envelopes stored: flags, count, sustain, loop and points.
  const TEngineEnvelope* Envelopes[4] = {&Piano->VolumeEnvelope, &Piano->PanningEnvelope, &Piano->PitchEnvelope,
                                         &Piano->FilterCutoffEnvelope};
  for (int32_t E = 0; E < 4; ++E) {
    SCOPED_TRACE("envelope " + std::to_string(E));
    EXPECT_EQ(Envelopes[E]->Enabled, (E & 1) != 0);
    EXPECT_EQ(Envelopes[E]->SustainLoop, (E & 2) != 0);
    EXPECT_EQ(Envelopes[E]->Count, 4 + E);
    EXPECT_EQ(Envelopes[E]->SustainStart, 1);
    EXPECT_EQ(Envelopes[E]->LoopEnd, 3);
    EXPECT_EQ(Envelopes[E]->Ticks[15], 75 + E);
    EXPECT_EQ(Envelopes[E]->Values[15], (16 * 15 + E) & 255);
  }
  // Only the envelopes of the mask's bits: volume and pitch; then panning and filter.
  const TEngineInstrument* Strings = Song.GetInstrument(2);
  ASSERT_TRUE(Strings);
  EXPECT_EQ(Strings->VolumeEnvelope.Count, 4);
  EXPECT_EQ(Strings->PanningEnvelope.Count, 0);
  EXPECT_EQ(Strings->PitchEnvelope.Count, 6);
  EXPECT_EQ(Strings->FilterCutoffEnvelope.Count, 0);
  const TEngineInstrument* Wide = Song.GetInstrument(4);
  ASSERT_TRUE(Wide);
  EXPECT_EQ(Wide->VolumeEnvelope.Count, 0);
  EXPECT_EQ(Wide->PanningEnvelope.Count, 5);
  EXPECT_EQ(Wide->FilterCutoffEnvelope.Count, 7);
  // An entry without data is an empty instrument, freed at the end.
  EXPECT_FALSE(Song.GetInstrument(3));
  // The drum samples became instruments after the last one with data.
  for (int32_t I = 0; I < 8; ++I) {
    const TEngineInstrument* Drum = Song.GetInstrument(5 + I);
    ASSERT_TRUE(Drum) << I;
    EXPECT_EQ(Drum->Name, "Drum " + std::to_string(I + 1));
    EXPECT_EQ(Song.DrumInstruments[size_t(I)], 5 + I);
    const uint16_t DrumSample = uint16_t(I % 6 + 1);
    EXPECT_EQ(Drum->NoteMap.Samples[0], DrumSample);
    EXPECT_EQ(Drum->NoteMap.Samples[120], DrumSample);
  }

  // Older files: always volume and panning envelopes, never pitch or filter.
  TEngineTrack Old;
  ASSERT_TRUE(Load(Built("old.mt2"), Old));
  for (int32_t Slot : {1, 2, 4}) {
    const TEngineInstrument* I = Old.GetInstrument(Slot);
    ASSERT_TRUE(I) << Slot;
    EXPECT_EQ(I->VolumeEnvelope.Count, 3);
    EXPECT_TRUE(I->VolumeEnvelope.Enabled && !I->VolumeEnvelope.Loop);
    EXPECT_EQ(I->PanningEnvelope.Count, 4);
    EXPECT_TRUE(I->PanningEnvelope.Enabled && I->PanningEnvelope.Loop);
    EXPECT_EQ(I->PanningEnvelope.Values[2], 17);
    EXPECT_EQ(I->PitchEnvelope.Count, 0);
    EXPECT_EQ(I->FilterCutoffEnvelope.Count, 0);
  }
  EXPECT_EQ(Old.GetInstrument(1)->NoteMap.Samples[60], 2);
}

TEST(FormatMT2, SamplesTuningAndData) {
  for (const char* Name : {"full.mt2", "old.mt2"}) {
    SCOPED_TRACE(Name);
    TEngineTrack Song;
    ASSERT_TRUE(Load(Built(Name), Song));
    struct TCase {
      int32_t Slot;
      uint8_t Bits, Channels;
      uint32_t Length;
      bool PingPong;
      uint16_t Panning;
      uint32_t C5Speed;
    };
    // Sample 2: base note 61 and a group pitch of half a semitone; sample 4 a
    // group pitch of -1 semitone.
    const TCase Cases[] = {
        {1, 8, 1, 100, false, 128, 44100},  {2, 16, 1, 200, false, 128, 22696},
        {3, 8, 2, 100, true, 128, 44100},   {4, 16, 2, 1000, false, 138, 41625},
    };
    for (const TCase& C : Cases) {
      SCOPED_TRACE("sample " + std::to_string(C.Slot));
      const TEngineSample* Sample = Song.GetSample(C.Slot);
      ASSERT_TRUE(Sample);
      EXPECT_EQ(Sample->Bits, C.Bits);
      EXPECT_EQ(Sample->Channels, C.Channels);
      EXPECT_EQ(Sample->Length, C.Length);
      EXPECT_EQ(DataBytes(*Sample), uint64_t(C.Length) * C.Channels * C.Bits / 8);
      EXPECT_TRUE(Sample->Loop);
      EXPECT_EQ(Sample->LoopPingPong, C.PingPong);
      EXPECT_EQ(Sample->LoopStart, 4u);
      EXPECT_EQ(Sample->LoopEnd, 12u);
      EXPECT_EQ(Sample->Volume, 128);
      EXPECT_TRUE(Sample->PanningActive);
      EXPECT_EQ(Sample->Panning, C.Panning);
      EXPECT_EQ(Sample->C5Speed, C.C5Speed);
    }
    // The delta-coded ramps.
    EXPECT_EQ(ValueAt(*Song.GetSample(1), 3), 9 - 128);
    EXPECT_EQ(ValueAt(*Song.GetSample(2), 5), 1500 - 32768);
    // Vibrato comes from the instrument of the group.
    EXPECT_EQ(Song.GetSample(1)->VibratoType, 1);
    EXPECT_EQ(Song.GetSample(2)->VibratoSpeed, 4);
    // The external sample is not beside a module without a folder; the empty
    // slot 6 is freed.
    EXPECT_EQ(Song.GetSample(5)->Length, 0u);
    EXPECT_EQ(Song.GetSample(5)->Name, "External");
    EXPECT_FALSE(Song.GetSample(6));
  }
}

// A WAV file of 64 frames to stand for an external sample.
void WriteWAV(const std::string& Path) {
  const std::string Bytes = SampleTestSupport::SmallWAVBytes();
  ASSERT_FALSE(Bytes.empty());
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}

TEST(FormatMT2, ExternalSamplesOnlyFromTheModulesOrTheSamplesFolder) {
  TestSupport::TempDir Dir;
  const std::string Root = Dir.Path();
  std::filesystem::create_directories(Root + "/songs/ext");
  std::filesystem::create_directories(Root + "/library");
  const Bytes Original = Built("full.mt2");
  const size_t At = Find(Original, "ext\\kick.wav");
  ASSERT_NE(At, 0u);
  struct TCase {
    const char* Name;
    const char* Stored; // 12 bytes, as the reference's length says
    const char* WAV;    // where the file lies, under Root
    bool FromLibrary;   // the Samples folder is Root/library
    bool Found;
  };
  const TCase Cases[] = {
      {"beside the module, named with a folder", "ext\\kick.wav", "songs/kick.wav", false, true},
      {"the same name with a path, the file only there", "ext/kick.wav", "songs/ext/kick.wav", false, false},
      {"a name with \"..\"", "..\\kick.wav ", "kick.wav", false, false},
      {"a name with \"..\" beside the module", "../kick.wav ", "songs/kick.wav", false, false},
      {"in the Samples folder", "ext\\kick.wav", "library/kick.wav", true, true},
      {"nowhere", "ext\\kick.wav", "elsewhere.wav", true, false},
  };
  const std::string KeptSamples = EngineUtils::SamplesDirectory;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove(Root + "/songs/kick.wav");
    std::filesystem::remove(Root + "/songs/ext/kick.wav");
    std::filesystem::remove(Root + "/library/kick.wav");
    std::filesystem::remove(Root + "/kick.wav");
    WriteWAV(Root + "/" + Case.WAV);
    EngineUtils::SamplesDirectory = Case.FromLibrary ? Root + "/library" : "";
    Bytes File = Original;
    std::memcpy(File.data() + At, Case.Stored, 12);
    TEngineTrack Song;
    Song.SourceFileName = Root + "/songs/tune.mt2";
    ASSERT_TRUE(Load(File, Song));
    const TEngineSample* Sample = Song.GetSample(5);
    ASSERT_TRUE(Sample);
    EXPECT_EQ(Sample->Length, Case.Found ? 64u : 0u);
    EXPECT_EQ(Sample->Name, "External");
    EXPECT_EQ(Sample->FileName, Case.Found ? "kick.wav" : "");
    if (Case.Found) {
      EXPECT_EQ(ValueAt(*Sample, 10), 20);
    }
  }
  EngineUtils::SamplesDirectory = KeptSamples;
  EXPECT_EQ(EngineFormatMT2::FindExternalSample("kick.wav", "tune.mt2"), "") << "never the current directory";
}

// The reader alone (no clean-up after it) leaves an external sample that is
// not found without frames, whatever length and loop its record states.
TEST(FormatMT2, AnExternalSampleNotFoundHoldsNoFrames) {
  Bytes File = Built("full.mt2");
  const size_t At = Find(File, "External");
  ASSERT_NE(At, 0u);
  Put32(File, At + 36, 1000); // the record's length in bytes
  const std::string KeptSamples = EngineUtils::SamplesDirectory;
  EngineUtils::SamplesDirectory.clear();
  TEngineTrack Song;
  ASSERT_TRUE(Load(File, Song));
  EngineUtils::SamplesDirectory = KeptSamples;
  const TEngineSample* Sample = Song.GetSample(5);
  ASSERT_TRUE(Sample);
  EXPECT_EQ(Sample->Name, "External");
  EXPECT_EQ(Sample->Length, 0u);
  EXPECT_EQ(Sample->LoopEnd, 0u);
  EXPECT_FALSE(Sample->Loop);
  for (int32_t Slot = 1; Slot <= 4; ++Slot) {
    SCOPED_TRACE(Slot);
    EXPECT_LE(DataBytes(*Song.GetSample(Slot)), uint64_t(Song.GetSample(Slot)->DataSize));
  }
}

TEST(FormatMT2, PluginSlotsAndRouting) {
  TEngineTrack Song;
  ASSERT_TRUE(Load(Built("full.mt2"), Song));
  TEngineModularManager& Graph = *Song.ModularManager;
  TEngineModularPluginOperator* Reverb = Graph.FindPluginOperatorByNumber(0);
  TEngineModularPluginOperator* Delay = Graph.FindPluginOperatorByNumber(1);
  TEngineModularPluginOperator* Equaliser = Graph.FindPluginOperatorByNumber(2);
  ASSERT_TRUE(Reverb && Delay && Equaliser);
  for (TEngineModularPluginOperator* Operator : {Reverb, Delay, Equaliser}) {
    EXPECT_TRUE(dynamic_cast<TEngineModularEffectOperator*>(Operator));
    EXPECT_FALSE(Operator->Plugin->Loaded);
    EXPECT_TRUE(Operator->ShowNumber);
    EXPECT_EQ(Operator->State, EngineModular::StateOn);
    EXPECT_EQ(Operator->Plugin->WetDryRatio, 0.0f);
  }
  // The stored names and state bytes, exactly.
  EXPECT_EQ(Reverb->Plugin->FileName, "Reverb.dll");
  EXPECT_EQ(Equaliser->Plugin->FileName, "Master EQ");
  const std::string ReverbState("\0\1\2\3\4\5\6\0state", 13);
  EXPECT_EQ(Reverb->Plugin->RawState.GetAsString(), ReverbState);
  EXPECT_EQ(Delay->Plugin->ParameterCount, 3);
  const float Parameters[3] = {0.25f, 0.5f, 1.0f};
  EXPECT_EQ(Delay->Plugin->RawState.GetAsString(), std::string(reinterpret_cast<const char*>(Parameters), 12));
  // Two plugins on output 3: the second feeds the first, the first Master,
  // and channel 3 feeds the second.
  EXPECT_TRUE(Delay->HasOutputTo(Reverb));
  EXPECT_TRUE(Reverb->HasOutputTo(Graph.Master));
  const TEngineModularChannelOperator* Channel3 = Graph.FindOperatorOf<TEngineModularChannelOperator>(
      [](const TEngineModularChannelOperator& C) { return C.ChannelIndex == 3; });
  ASSERT_TRUE(Channel3);
  EXPECT_EQ(Channel3->Channel, Song.PatternChannels[3].get());
  EXPECT_TRUE(Channel3->HasOutputTo(Delay));
  // The plugin beyond the channels replaces Master -> FinalOut; Master feeds it.
  EXPECT_TRUE(Equaliser->HasOutputTo(Graph.FinalOut));
  EXPECT_FALSE(Graph.Master->HasOutputTo(Graph.FinalOut));
  EXPECT_TRUE(Graph.Master->HasOutputTo(Equaliser));
  const TEngineModularMIDIOutDeviceOperator* Device = Graph.FindOperatorOf<TEngineModularMIDIOutDeviceOperator>(
      [](const TEngineModularMIDIOutDeviceOperator&) { return true; });
  ASSERT_TRUE(Device);
  EXPECT_TRUE(Graph.Master->HasOutputTo(Device));
  // The layout: the device sits up and left of Master; the graph is centred.
  EXPECT_EQ(Device->X, Graph.Master->X - 100.0f);
  EXPECT_EQ(Device->Y, Graph.Master->Y - 100.0f);
  EXPECT_LT(Graph.FinalOut->X, Equaliser->X);
  EXPECT_LT(Equaliser->X, Graph.Master->X);
  // Only the channel that a plugin receives gets a channel operator.
  int32_t Channels = 0;
  Graph.ForEachOperatorOf<TEngineModularChannelOperator>([&](const TEngineModularChannelOperator&) { ++Channels; });
  EXPECT_EQ(Channels, 1);
}

TEST(FormatMT2, RefusalsAndBounds) {
  const Bytes Good = Built("full.mt2");
  const TLayout L = LayoutOf(Good);
  const size_t VST = Find(Good, "VST2");
  ASSERT_TRUE(VST);
  struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Change;
    bool Loads;
  };
  const TCase Cases[] = {
      {"another id", [](Bytes& F) { F[3] = '1'; }, false},
      {"257 instruments", [](Bytes& F) { Put16(F, 122, 257); }, false},
      {"257 samples", [](Bytes& F) { Put16(F, 124, 257); }, false},
      {"cut inside the header", [](Bytes& F) { F.resize(300); }, false},
      {"cut inside the patterns", [L](Bytes& F) { F.resize(L.Patterns + 20); }, false},
      {"a pattern's data beyond the file", [L](Bytes& F) { Put32(F, L.Patterns + 2, 0x7FFFFFFF); }, false},
      {"cut inside the sample records", [](Bytes& F) { F.resize(F.size() - 6000); }, false},
      {"a plugin state of 4 GB", [VST](Bytes& F) { Put32(F, VST + 8 + 4 + 124, 0xFFFFFFFF); }, false},
      {"a parameter count of 1 G", [VST](Bytes& F) {
         Put32(F, VST + 8 + 4 + 128 + 13 + 64 + 124, 0x40000000);
       }, false},
      {"two billion plugins", [VST](Bytes& F) { Put32(F, VST + 8, 0x7FFFFFFF); }, false},
      {"a chunk area beyond the file", [L](Bytes& F) { Put32(F, L.Area, 0xFFFFFFF0); }, false},
      {"cut inside the external sample's reference", [](Bytes& F) { F.resize(F.size() - 10); }, false},
      // The external sample made an embedded one without data: the data of
      // sample 4 comes last, and is cut.
      {"the last sample's data cut",
       [](Bytes& F) {
         F[Find(F, "External") + 46] = 0;
         F.resize(F.size() - 28 - 1000);
       },
       true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Good;
    Case.Change(File);
    TEngineTrack Song;
    AllocationCounter::TScope Counter;
    EXPECT_EQ(Load(File, Song), Case.Loads);
    EXPECT_LT(Counter.PeakBytes(), uint64_t(64) << 20);
    if (!Case.Loads) continue;
    for (int32_t Slot = 1; Slot <= 4; ++Slot)
      if (const TEngineSample* Sample = Song.GetSample(Slot)) {
        EXPECT_LE(DataBytes(*Sample), uint64_t(Sample->DataSize));
      }
  }
}

TEST(FormatMT2, AMessageOfLengthZeroAsksFor32000Bytes) {
  // The length minus 1, taken unsigned, is limited to 32000. (The older file:
  // in the newer one the chunks after the message, the plugin list among
  // them, would be skipped and its automation then misread.)
  Bytes File = Built("old.mt2");
  const size_t Message = Find(File, std::string("MSG\0", 4));
  ASSERT_NE(Message, 0u);
  Put32(File, Message + 4, 0);
  File.resize(File.size() + 32000, 'x'); // bytes after the sample data are not read
  TEngineTrack Song;
  ASSERT_TRUE(Load(File, Song));
  EXPECT_EQ(Song.Message.substr(0, 17), "Line one\rLine two");
  EXPECT_GT(Song.Message.size(), 31000u);
  File.resize(Message + 8 + 1000);
  EXPECT_FALSE(Load(File, Song));
}

TEST(FormatMT2, BuiltFilesAgreeWithLibopenmpt) {
  for (const bool Old : {false, true}) {
    const char* Name = Old ? "old.mt2" : "full.mt2";
    SCOPED_TRACE(Name);
    const Bytes File = Built(Name);
    TEngineTrack Song;
    ASSERT_TRUE(Load(File, Song));
    ForeignOracle::ExpectAgreement(Song, std::string(File.begin(), File.end()),
                                   ForeignOracle::MT2Differences(!Old, Old));
  }
}

TEST(FormatMT2, TheDispatcherTriesIt) {
  TQuvaStream Stream;
  Fill(Stream, Built("full.mt2"));
  TEngineTrack Song;
  ASSERT_TRUE(LoadFromStream(Song, Stream));
  EXPECT_EQ(Song.TrackType, ettMT2);
  EXPECT_EQ(Song.GetInstrument(1)->Name, "Piano");
}

} // namespace

}  // namespace FormatMT2Test
