// Tests of the song's lifecycle: clearing, new songs, the channel arrays and the channel operators of the routing graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "AllocationCounter.h"
#include "RichSong.h"
#include "SongEquality.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineAutomation.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"

namespace EngineTrackLifecycleTest {

namespace {

// The fields of the cell that are not named here stay as the default constructor of
// TEnginePatternNote leaves them.
TEnginePatternNote MakeNote(uint8_t Note, uint8_t Instrument) {
  TEnginePatternNote Cell;
  Cell.Note = Note;
  Cell.Instrument = Instrument;
  return Cell;
}

// A song with much of everything, so that clearing has work to do.
void FillSong(TEngineTrack& Song) {
  // The count comes first because it sizes ChannelSettings, which the loop indexes up to 31. It
  // also matches the 32 columns that pattern 3 gets further down.
  Song.SetChannelCount(32);
  for (int32_t I = 0; I < 32; ++I) {
    Song.ChannelSettings[I].Name = "Channel " + std::to_string(I);
    Song.ChannelSettings[I].Panning = 10;
    Song.ChannelSettings[I].Volume = 20;
  }
  Song.Name = "Song";
  Song.Message = "Message";
  // TrackType is written straight into the field here, where other tests go through SetFormat. The
  // values from here to RowsPerBeat are chosen to differ from what a clear restores: speed 3
  // against 6, tempo 200 against 125, MaxBPM 1024 against 255, MinPeriod 8 against 16, RowsPerBeat
  // 4 against 0. A value equal to the default would hide a forgotten reset.
  Song.TrackType = ettIT;
  Song.InstrumentMode = true;
  Song.LinearSlides = true;
  Song.OldEffects = true;
  Song.EffectNotation = 3;
  Song.InitialSpeed = 3;
  Song.InitialTempo = 200;
  Song.MaxBPM = 1024;
  Song.MinPeriod = 8;
  Song.RowsPerBeat = 4;
  Song.FileName = "song.it";
  Song.SaveInPlace = true;
  // The resize must come before SetNote: a pattern of a new song has no rows, so row 5 exists only
  // after this call. Later tests look for note 49 at row 5, channel 2, and for pattern 3 in order
  // entry 0.
  Song.Patterns[3]->Resize(64, 32);
  Song.Patterns[3]->SetNote(5, 2, MakeNote(49, 1));
  Song.Patterns[3]->Name = "Three";
  Song.Order->Put(0, 3);
  Song.OrderCount = 1;
  // Slots from 1 on are empty in a new song, so the test has to create the objects. Slot 0 is
  // different: the song already owns a sample there, and setting its name is enough.
  Song.Samples[1] = std::make_unique<TEngineSample>(1);
  Song.Samples[1]->Name = "Kick";
  Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  Song.Instruments[1]->Name = "Drums";
  Song.Samples[0]->Name = "Scratch";
  Song.SetDrumChannelCount(2);
  Song.DrumPatternNames[4] = "Drum";
  Song.PluginBlobs[7].WriteDWord(1);
  Song.ITHistory.WriteDWord(2);
  // The plugin pointer is taken before the operator moves into the graph, because Effect is null
  // afterwards. The operator goes on owning the plugin, and the two lists below merely refer to
  // it, so whatever removes the operator has to remove their entries too. The graph now counts 4
  // operators: the 3 of the default graph and this one.
  auto Effect = std::make_unique<TEngineModularEffectOperator>(&Song);
  TEnginePlugin* Plugin = Effect->Plugin.get();
  Song.ModularManager->AddOperator(std::move(Effect));
  Song.PluginAutomations->AddNew()->Plugin = Plugin;
  Song.PluginEffects->AddNew()->Plugin = Plugin;
  Song.MIDIControllerAutomations->AddNew();
}

TEST(EngineTrackLifecycle, ClearEmptiesTheSongAndKeepsWhatItShouldKeep) {
  TEngineTrack Song;
  FillSong(Song);
  // From here to the background channel count, these are values that the clear has to keep. They
  // are looked for again in the second group of checks.
  Song.MIDIConfiguration.SetMacro(TEngineMIDIConfiguration::mcStart, "F0F0");
  Song.SourceFileName = "/music/song.it";
  Song.IsMainSong = true;
  Song.LoadPlugins = false;
  Song.Modified = true;
  Song.HighlightBeat = 3;
  Song.PatternCompression = 2;
  Song.SetMixingRate(48000);
  Song.SetBackgroundChannelCount(64);

  Song.Clear();

  // After a clear a song that had 32 named channels has 4 with empty names and default settings.
  ASSERT_EQ(Song.ChannelCount, 4);
  for (const TEngineChannelSettings& Settings : Song.ChannelSettings) EXPECT_EQ(Settings, TEngineChannelSettings());
  EXPECT_EQ(Song.PatternChannels.size(), 4u);
  EXPECT_EQ(Song.DrumChannelCount, 0);
  EXPECT_TRUE(Song.DrumPatterns.empty());
  EXPECT_EQ(Song.TrackType, ettNone);
  EXPECT_EQ(Song.Name, "");
  EXPECT_EQ(Song.Message, "");
  EXPECT_EQ(Song.FileName, "");
  EXPECT_FALSE(Song.SaveInPlace);
  EXPECT_FALSE(Song.InstrumentMode);
  EXPECT_FALSE(Song.LinearSlides);
  EXPECT_FALSE(Song.OldEffects);
  EXPECT_EQ(Song.EffectNotation, 1);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 125);
  // Speed and Tempo are fields apart from the Initial pair. FillSong changed just the initial
  // ones, and both pairs must come out at 6 and 125.
  EXPECT_EQ(Song.Speed, 6);
  EXPECT_EQ(Song.Tempo, 125);
  EXPECT_EQ(Song.MaxBPM, 255);
  EXPECT_EQ(Song.MinPeriod, 16);
  EXPECT_EQ(Song.RowsPerBeat, 0);
  EXPECT_EQ(Song.OrderCount, 0);
  // 255 is what an order entry outside the used ones holds. Entry 0 held pattern 3 before the
  // clear.
  EXPECT_EQ(Song.Order->Get(0), 255);
  EXPECT_EQ(Song.Patterns[3]->Rows, 0);
  // A pattern without rows still has a channel count, and it has to follow the song's: 32 columns
  // before, 4 now.
  EXPECT_EQ(Song.Patterns[3]->Channels, 4);
  EXPECT_EQ(Song.Patterns[3]->Name, "");
  EXPECT_EQ(Song.DrumPatternNames[4], "");
  EXPECT_EQ(Song.Samples[1], nullptr);
  EXPECT_EQ(Song.Instruments[1], nullptr);
  // Slot 0 keeps an object through a clear, so it is emptied and not freed. The ASSERT guards the
  // dereference on the next line.
  ASSERT_NE(Song.Samples[0], nullptr);
  EXPECT_EQ(Song.Samples[0]->Name, "");
  EXPECT_EQ(Song.PluginBlobs[7].GetSize(), 0);
  EXPECT_EQ(Song.ITHistory.GetSize(), 0);
  EXPECT_EQ(Song.ModularManager->GetCount(), 3); // the default graph
  EXPECT_EQ(Song.PluginAutomations->GetCount(), 0);
  EXPECT_EQ(Song.PluginEffects->GetCount(), 0);
  EXPECT_EQ(Song.MIDIControllerAutomations->GetCount(), 0);

  // Left alone.
  EXPECT_EQ(Song.MIDIConfiguration.GetMacro(TEngineMIDIConfiguration::mcStart), "F0F0");
  EXPECT_EQ(Song.SourceFileName, "/music/song.it");
  EXPECT_TRUE(Song.IsMainSong);
  EXPECT_FALSE(Song.LoadPlugins);
  EXPECT_TRUE(Song.Modified);
  EXPECT_EQ(Song.HighlightBeat, 3);
  EXPECT_EQ(Song.PatternCompression, 2);
  EXPECT_EQ(Song.MixingRate, 48000);
  EXPECT_EQ(Song.BackgroundChannelCount, 64);
  EXPECT_EQ(Song.VoiceCount, 256);
}

// A clear stops the song once: every channel comes out as a stop leaves it,
// whatever it played, and the auxiliary channels with their full settings
// (a start's reset would give them only the partial ones).
TEST(EngineTrackLifecycle, ClearLeavesEveryChannelAsAStopLeavesIt) {
  TEngineTrack Song;
  FillSong(Song);
  // Channel 1 alone gets settings of its own. Channel 0 keeps the defaults and shows at the end
  // that the mute and the routing reach just the channel they belong to.
  Song.SetAuxChannelCount(2);
  Song.AuxChannelSettings[1].Mute = true;
  Song.AuxChannelSettings[1].PluginRouting = 5;
  Song.AuxChannelSettings[1].Volume = 33;
  // The pattern channels are made anew; the others stay and are reset.
  const auto AllChannels = [&Song] {
    // The list is built again at each call. One taken before the clear would hold pointers to
    // pattern channels that the clear has since replaced. Drum channels are left out, as a cleared
    // song has none.
    std::vector<TEngineChannel*> All{Song.PreviewChannel.get()};
    for (auto* Channels : {&Song.PatternChannels, &Song.BackgroundChannels, &Song.AuxChannels})
      for (auto& Channel : *Channels) All.push_back(Channel.get());
    return All;
  };
  for (TEngineChannel* Channel : AllChannels()) {
    // The shift is done on a uint64_t, since shifting a 32-bit 7 by 32 places would be undefined.
    Channel->Position = uint64_t(7) << 32;
    Channel->Fading = true;
    Channel->FadeVolume = 99;
    Channel->EffectMemory[3] = 4;
    Channel->MIDINoteState[0] = 1;
    Channel->Cutoff = 20.0f;
    // Volume 1, not muted and routing 9 contradict the settings of aux channel 1, which say 33,
    // muted and 5. When the checks find the latter, they must have been taken from the settings
    // and not left over in the channel.
    Channel->ChannelVolume = 1.0f;
    Channel->Muted = false;
    Channel->PluginRouting = 9;
  }
  // A start's reset runs between the dirtying and the clear, so the channels enter Clear in the
  // state that reset leaves. The expectations below have to hold all the same.
  Song.ResetToStart();

  Song.Clear();

  const TEngineTrack Fresh;
  for (TEngineChannel* Channel : AllChannels()) {
    SCOPED_TRACE(Channel->Kind);
    EXPECT_EQ(Channel->Position, 0u);
    EXPECT_FALSE(Channel->Fading);
    // The expected level is read from a new song, so this test need not repeat the number. The
    // preview channel's value stands for every kind of channel in the list.
    EXPECT_EQ(Channel->FadeVolume, Fresh.PreviewChannel->FadeVolume);
    EXPECT_EQ(Channel->EffectMemory[3], 0);
    EXPECT_EQ(Channel->MIDINoteState[0], 0);
    EXPECT_EQ(Channel->Cutoff, 127.0f);
  }
  for (int32_t I = 0; I < Song.ChannelCount; ++I) {
    // 64 is the volume of default channel settings. FillSong had put 20 into the settings and the
    // loop above put 1 into the channels, so either of them surviving would show here.
    EXPECT_EQ(Song.PatternChannels[I]->ChannelVolume, 64.0f);
    EXPECT_EQ(Song.PatternChannels[I]->PluginRouting, 0);
  }
  const TEngineChannel& Aux = *Song.AuxChannels[1];
  EXPECT_EQ(Aux.ChannelVolume, 33.0f);
  EXPECT_TRUE(Aux.Muted);
  EXPECT_EQ(Aux.PluginRouting, 5);
  EXPECT_FALSE(Song.AuxChannels[0]->Muted);
  EXPECT_EQ(Song.AuxChannels[0]->PluginRouting, 0);
  // Voices holds plain pointers to channels. An entry that outlived the clear could point to a
  // pattern channel that has been destroyed.
  EXPECT_TRUE(std::all_of(Song.Voices.begin(), Song.Voices.end(), [](auto* V) { return V == nullptr; }));
}

// Everything of a cleared song that a load, a save or the player starts from:
// patterns, slots, channels, the graph and the settings, against a new song.
void ExpectSameAsNew(const TEngineTrack& Song) {
  // With what a clear keeps on purpose.
  TEngineTrack Fresh;
  // These values are copied from the cleared song so that they cannot make the comparison fail. If
  // a clear is changed to keep another setting that SameSong compares, that setting has to be
  // copied here as well.
  Fresh.HighlightBeat = Song.HighlightBeat;
  Fresh.HighlightMeasure = Song.HighlightMeasure;
  Fresh.PatternsPacked = Song.PatternsPacked;
  Fresh.PatternCompression = Song.PatternCompression;
  Fresh.MIDIConfiguration = Song.MIDIConfiguration;
  EXPECT_TRUE(SongEquality::SameSong(Fresh, Song)); // the settings, the order and the graph's record
  EXPECT_TRUE(Fresh.PlayState() == Song.PlayState());
  for (int32_t I = 0; I < TEngineTrack::UsablePatterns; ++I) {
    const TEnginePattern& A = *Fresh.Patterns[I];
    const TEnginePattern& B = *Song.Patterns[I];
    SCOPED_TRACE("pattern " + std::to_string(I));
    EXPECT_EQ(B.Rows, A.Rows);
    EXPECT_EQ(B.Channels, A.Channels);
    EXPECT_EQ(B.Name, A.Name);
    // The byte size and HasStoredCells go further than the dimensions: a pattern can report 0 rows
    // while it still holds on to data from the previous song.
    EXPECT_EQ(B.GetByteSize(), A.GetByteSize());
    EXPECT_FALSE(B.HasStoredCells());
    EXPECT_EQ(B.ChannelAutomations.size(), A.ChannelAutomations.size());
    EXPECT_FALSE(B.HasAutomation());
    const TEngineAutomationEnvelope& E = A.MasterVolumeAutomation;
    const TEngineAutomationEnvelope& F = B.MasterVolumeAutomation;
    // The arrays are compared over their full size and not just for the first Count points, so a
    // stale row, value or kind behind the count is found too. The master volume point that the
    // next test puts into pattern 8 exercises this.
    EXPECT_TRUE(F.Count == E.Count && F.DefaultKind == E.DefaultKind && std::memcmp(F.Rows, E.Rows, sizeof E.Rows) == 0 &&
                std::memcmp(F.Values, E.Values, sizeof E.Values) == 0 && std::memcmp(F.Kinds, E.Kinds, sizeof E.Kinds) == 0);
  }
  // The loop starts at 1 because slot 0 holds an object even in a cleared song; for that slot just
  // the names are compared, below.
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    EXPECT_EQ(Song.Samples[Slot], nullptr) << Slot;
    EXPECT_EQ(Song.Instruments[Slot], nullptr) << Slot;
  }
  EXPECT_EQ(Song.Samples[0]->Name, "");
  EXPECT_EQ(Song.Instruments[0]->Name, "");

  EXPECT_EQ(Song.ChannelCount, Fresh.ChannelCount);
  EXPECT_EQ(Song.ChannelSettings, Fresh.ChannelSettings);
  EXPECT_EQ(Song.DrumChannelCount, 0);
  EXPECT_TRUE(Song.DrumChannels.empty() && Song.DrumChannelSettings.empty() && Song.DrumInstruments.empty() &&
              Song.DrumPatterns.empty() && Song.DrumPatternAutomations.empty());
  EXPECT_EQ(Song.AuxChannelSettings, Fresh.AuxChannelSettings);
  // Both songs are listed in the same order, so equal positions mean equal roles. With the 4
  // pattern channels of a cleared song, "channel 0" in a failure message is the preview channel, 1
  // to 4 are the pattern channels, and the background channels begin at 5.
  const auto Channels = [](const TEngineTrack& Of) {
    std::vector<const TEngineChannel*> All{Of.PreviewChannel.get()};
    for (auto* List : {&Of.PatternChannels, &Of.BackgroundChannels, &Of.AuxChannels})
      for (auto& Channel : *List) All.push_back(Channel.get());
    return All;
  };
  const std::vector<const TEngineChannel*> Expected = Channels(Fresh), Actual = Channels(Song);
  // This has to stop the function on failure, as the loop runs over the size of Actual and indexes
  // Expected with it.
  ASSERT_EQ(Actual.size(), Expected.size());
  for (size_t I = 0; I < Actual.size(); ++I) {
    const TEngineChannel& A = *Expected[I];
    const TEngineChannel& B = *Actual[I];
    SCOPED_TRACE("channel " + std::to_string(I));
    // The samples and instruments these could point to are owned by the song's slots and go with
    // the clear, and a pattern channel named as Parent is replaced. A plain pointer does not
    // become null by itself, so each link has to be cut explicitly.
    EXPECT_EQ(B.Sample, nullptr);
    EXPECT_EQ(B.PlaySample, nullptr);
    EXPECT_EQ(B.MixSample, nullptr);
    EXPECT_EQ(B.Instrument, nullptr);
    EXPECT_EQ(B.VoiceInstrument, nullptr);
    EXPECT_EQ(B.Parent, nullptr);
    EXPECT_EQ(B.Position, A.Position);
    EXPECT_EQ(B.Index, A.Index);
    EXPECT_EQ(B.Kind, A.Kind);
    // A reset keeps a voice's song type: background voices keep the last
    // song's until the next type change.
    if (!B.IsBackground) {
      EXPECT_EQ(B.SongType, A.SongType);
    }
    EXPECT_EQ(B.Routed, A.Routed);
    EXPECT_EQ(B.SnapshotStale, A.SnapshotStale);
    EXPECT_EQ(B.ITModeFlag, A.ITModeFlag);
    EXPECT_EQ(B.ChannelVolume, A.ChannelVolume);
    EXPECT_EQ(B.Panning, A.Panning);
    EXPECT_EQ(B.Cutoff, A.Cutoff);
    EXPECT_EQ(B.Fading, A.Fading);
    EXPECT_EQ(B.Muted, A.Muted);
    EXPECT_EQ(B.PluginRouting, A.PluginRouting);
    EXPECT_TRUE(std::equal(std::begin(B.EffectMemory), std::end(B.EffectMemory), std::begin(A.EffectMemory)));
  }
  EXPECT_TRUE(std::all_of(Song.Voices.begin(), Song.Voices.end(), [](auto* V) { return V == nullptr; }));

  const TEngineModularManager& G = *Song.ModularManager;
  const TEngineModularManager& F = *Fresh.ModularManager;
  // The loop below takes operators from both graphs by the same index, so the counts must agree
  // before it starts.
  ASSERT_EQ(G.GetCount(), F.GetCount());
  for (int32_t I = 0; I < G.GetCount(); ++I) {
    const TEngineModularOperator& A = *F.GetOperator(I);
    const TEngineModularOperator& B = *G.GetOperator(I);
    // Applied to a reference, typeid gives the type of the actual operator, so this checks that
    // the default graph has the same kinds of operator in the same places.
    EXPECT_EQ(typeid(B), typeid(A)) << I;
    EXPECT_EQ(B.Inputs.GetCount(), A.Inputs.GetCount()) << I;
    EXPECT_EQ(B.Outputs.GetCount(), A.Outputs.GetCount()) << I;
    EXPECT_EQ(B.Frames, A.Frames) << I;
    EXPECT_EQ(B.Channels, A.Channels) << I;
    EXPECT_EQ(B.State, A.State) << I;
  }
  // The two shortcuts must point to operators the graph owns now. In the default graph the final
  // output sits at index 0 and the master at index 1.
  EXPECT_EQ(G.Master, G.GetOperator(1));
  EXPECT_EQ(G.FinalOut, G.GetOperator(0));
}

// A load leaves the song in any state its reader reaches; a clear (and a
// second one) makes it a new song again, whatever was there, in whatever
// form: cells or only automation or a name in a pattern, patterns without
// rows at another channel count, drum lists without drum channels, voices on
// the freed samples and instruments in every kind of channel.
TEST(EngineTrackLifecycle, AClearedSongIsANewSongWhateverItHeld) {
  TEngineTrack Loaded;
  {
    // The rich song lives in this inner block and is gone before Loaded is cleared, so Loaded has
    // to stand on what the reader gave it. Saving leaves the stream at its end, hence the seek
    // back before loading.
    TEngineTrack Rich;
    RichSong::BuildRichSong(Rich, 1);
    TQuvaStream Stream;
    ASSERT_TRUE(SaveOXVF(Rich, Stream));
    Stream.Seek(0);
    ASSERT_TRUE(LoadFromStream(Loaded, &Stream));
  }
  TEngineTrack Filled;
  FillSong(Filled);
  // Patterns 7 to 10 are each non-empty in one way only: a name, a master volume point, rows with
  // a channel automation but no notes, and 9 channels without rows. A clear that decided by rows
  // or by cells alone whether a pattern needs work would pass over some of them.
  Filled.Patterns[7]->Name = "name only";
  EngineAutomationEnvelope::SetPoint(&Filled.Patterns[8]->MasterVolumeAutomation, 0, 1, 0);
  Filled.Patterns[9]->Resize(16, 32);
  EngineAutomationEnvelope::SetPoint(&Filled.Patterns[9]->ChannelAutomations[5].Envelopes[1], 2, 3, 0);
  Filled.Patterns[10]->Resize(0, 9);
  // The count is set to 0 first and the lists are then enlarged by hand, which makes the lists and
  // the count disagree. A clear that skips the drum part because DrumChannelCount is 0 would leave
  // these entries behind.
  Filled.SetDrumChannelCount(0);
  Filled.DrumPatterns.resize(2);
  Filled.DrumChannelSettings.resize(1);
  // As many channels as a cleared song: the same channel objects may serve.
  TEngineTrack Four;
  FillSong(Four);
  Four.SetChannelCount(4);
  // These three members differ from those of a new channel. If the clear reuses the four objects,
  // it must reset them and not just the playing state.
  Four.PatternChannels[2]->Routed = true;
  Four.PatternChannels[3]->SongType = ettXM;
  Four.PatternChannels[3]->SnapshotStale = false;

  for (TEngineTrack* Song : {&Loaded, &Filled, &Four}) {
    TEngineSample* Sample = nullptr;
    TEngineInstrument* Instrument = nullptr;
    // The scan runs downwards and overwrites, so it ends with the lowest filled slot of each kind;
    // for Filled and Four that is slot 1.
    for (int32_t Slot = TEngineTrack::SlotCount - 1; Slot >= 1; --Slot) {
      if (Song->Samples[Slot]) Sample = Song->Samples[Slot].get();
      if (Song->Instruments[Slot]) Instrument = Song->Instruments[Slot].get();
    }
    ASSERT_NE(Sample, nullptr);
    ASSERT_NE(Instrument, nullptr);
    // Each assignment uses another member or another kind of channel, so a clear that walks just
    // one channel list, or resets just Sample, leaves a pointer behind that ExpectSameAsNew finds.
    Song->PreviewChannel->Sample = Sample;
    Song->PatternChannels.back()->PlaySample = Sample;
    Song->BackgroundChannels[5]->MixSample = Sample;
    Song->BackgroundChannels[6]->VoiceInstrument = Instrument;
    Song->BackgroundChannels[6]->Parent = Song->PatternChannels.back().get();
    Song->Voices[0] = Song->BackgroundChannels[5].get();

    Song->Clear();
    ExpectSameAsNew(*Song);
    // The second clear meets a song whose slots from 1 on are already null and whose patterns have
    // no rows. It must cope with that and change nothing.
    Song->Clear();
    ExpectSameAsNew(*Song);
  }
}

// ---------------------------------------------------------------------------
// New songs

struct TNewSongCase {
  // Type is what the caller asks for and ResultType is what the song ends up as. They differ where
  // a type is not converted to: asking for ettSTM gives ettOXV.
  TEngineTrackType Type;
  TEngineTrackType ResultType;
  bool InstrumentMode;
  bool LinearSlides;
  uint8_t Notation;
  int32_t MaxBPM;
  int32_t MinPeriod; // 0: not checked
  int32_t MaxPeriod;
};

void ExpectNewSong(const TEngineTrack& Song, const TNewSongCase& Case) {
  // The name goes into every message because the callers run this function in a loop, and the
  // failing line alone would not tell which type was at fault.
  const char* Name = TEngineTrack::GetTrackTypeName(Case.Type);
  EXPECT_EQ(Song.TrackType, Case.ResultType) << Name;
  EXPECT_EQ(Song.ChannelCount, 32) << Name;
  EXPECT_EQ(Song.Patterns[0]->Rows, 64) << Name;
  EXPECT_EQ(Song.Patterns[0]->Channels, 32) << Name;
  EXPECT_TRUE(Song.Patterns[0]->IsEmpty()) << Name;
  // A new song plays one pattern: entry 0 names pattern 0, entry 1 is the unused value 255, and so
  // the count and the length are both 1. FillSong had put pattern 3 into entry 0.
  EXPECT_EQ(Song.Order->Get(0), 0) << Name;
  EXPECT_EQ(Song.Order->Get(1), 255) << Name;
  EXPECT_EQ(Song.OrderCount, 1) << Name;
  EXPECT_EQ(Song.OrderLength, 1) << Name;
  EXPECT_TRUE(Song.Stereo) << Name;
  EXPECT_EQ(Song.InstrumentMode, Case.InstrumentMode) << Name;
  EXPECT_EQ(Song.LinearSlides, Case.LinearSlides) << Name;
  EXPECT_EQ(Song.EffectNotation, Case.Notation) << Name;
  EXPECT_EQ(Song.MinBPM, 1) << Name;
  EXPECT_EQ(Song.MaxBPM, Case.MaxBPM) << Name;
  // MinPeriod decides for both bounds, so a case that gives 0 there has its MaxPeriod ignored too.
  if (Case.MinPeriod != 0) {
    EXPECT_EQ(Song.MinPeriod, Case.MinPeriod) << Name;
    EXPECT_EQ(Song.MaxPeriod, Case.MaxPeriod) << Name;
  }
  EXPECT_TRUE(Song.EmbeddedMIDIConfiguration) << Name;
  EXPECT_FALSE(Song.SaveInPlace) << Name;
  EXPECT_FALSE(Song.ResetFilterOnNote) << Name;
  // Each channel carries its own copy of the song type, which has to change together with the
  // song's. The cleared channels alone would not show that the type was passed on.
  for (const auto& Channel : Song.PatternChannels) EXPECT_EQ(Channel->SongType, Case.ResultType) << Name;
}

TEST(EngineTrackLifecycle, NewSongOfEachType) {
  // The columns follow the fields of TNewSongCase. The ettXM row, for example, expects instrument
  // mode and linear slides on, notation 0, a tempo limit of 255 and periods from 27 to 54784.
  const TNewSongCase Cases[] = {
      {ettMOD, ettMOD, false, false, 0, 255, 56, 13696},
      {ettS3M, ettS3M, false, false, 1, 255, 64, 32767},
      {ettXM, ettXM, true, true, 0, 255, 27, 54784},
      {ettIT, ettIT, true, true, 1, 255, 8, 61440},
      {ettMT2, ettMT2, true, true, 0, 1000, 27, 54784},
      {ettQMM, ettQMM, true, false, 1, 255, 8, 61440},
      {ettOXV, ettOXV, true, true, 2, 1024, 0, 0},
      // A foreign type is not converted to: the song stays of the own type.
      {ettSTM, ettOXV, true, true, 2, 1024, 0, 0},
  };
  for (const TNewSongCase& Case : Cases) {
    // Every case starts from its own filled song, whose type, tempo limit of 1024 and smallest
    // period of 8 are wrong for most of the types below. NewSong has to replace them and cannot
    // inherit them from the case before.
    TEngineTrack Song;
    FillSong(Song);
    Song.NewSong(Case.Type);
    ExpectNewSong(Song, Case);
    EXPECT_EQ(Song.Samples[1], nullptr);
    EXPECT_EQ(Song.Patterns[3]->Rows, 0);
    EXPECT_EQ(Song.ModularManager->GetCount(), 3);
  }
}

TEST(EngineTrackLifecycle, NewSongWithOptionsOfEachType) {
  // The own type and the other non-family types get notation 3 and keep tempo bounds 1..255.
  const TNewSongCase Cases[] = {
      {ettMOD, ettMOD, false, false, 0, 255, 56, 13696},
      {ettS3M, ettS3M, false, false, 1, 255, 64, 32767},
      {ettXM, ettXM, true, true, 0, 255, 27, 54784},
      {ettIT, ettIT, true, true, 1, 255, 8, 61440},
      {ettOXV, ettOXV, true, true, 3, 255, 0, 0},
  };
  for (const TNewSongCase& Case : Cases) {
    TEngineTrack Song;
    FillSong(Song);
    // The flags are, in order: patterns, drum part, samples, instruments, order, drum order and
    // routing. The type comes last.
    Song.NewSongWithOptions(true, true, true, true, true, true, true, Case.Type);
    ExpectNewSong(Song, Case);
    EXPECT_EQ(Song.Samples[1], nullptr);
    EXPECT_EQ(Song.Instruments[1], nullptr);
    EXPECT_EQ(Song.DrumChannelCount, 0);
    // Clearing the routing removes the effect operator, which takes the count from 4 back to 3.
    // Its plugin goes with it, and so must the automation that referred to it.
    EXPECT_EQ(Song.ModularManager->GetCount(), 3);
    EXPECT_EQ(Song.PluginAutomations->GetCount(), 0);
  }
}

TEST(EngineTrackLifecycle, NewSongWithOptionsKeepsWhatIsNotCleared) {
  TEngineTrack Song;
  FillSong(Song);
  // Nothing but the drum part is cleared: patterns, samples, instruments, order and routing stay.
  Song.NewSongWithOptions(false, true, false, false, false, false, false, ettXM);

  EXPECT_EQ(Song.TrackType, ettOXV); // without Patterns the type is not applied
  EXPECT_EQ(Song.EffectNotation, 3);
  EXPECT_EQ(Song.ChannelCount, 32);
  EXPECT_EQ(Song.Patterns[3]->Rows, 64);
  EXPECT_EQ(Song.Patterns[3]->GetNote(5, 2).Note, 49);
  EXPECT_EQ(Song.Order->Get(0), 3);
  ASSERT_NE(Song.Samples[1], nullptr);
  EXPECT_EQ(Song.Samples[1]->Name, "Kick");
  ASSERT_NE(Song.Instruments[1], nullptr);
  EXPECT_TRUE(Song.InstrumentMode); // restored
  EXPECT_EQ(Song.DrumChannelCount, 0);
  // The default graph's 3 operators and the effect operator that FillSong added.
  EXPECT_EQ(Song.ModularManager->GetCount(), 4);
  // Automations and effects of a plugin that is still in the graph stay.
  EXPECT_EQ(Song.PluginAutomations->GetCount(), 1);
  EXPECT_EQ(Song.PluginEffects->GetCount(), 1);
  // Channel names are emptied in every case; the other settings stay.
  EXPECT_EQ(Song.ChannelSettings[5].Name, "");
  EXPECT_EQ(Song.ChannelSettings[5].Volume, 20);
  EXPECT_TRUE(Song.EmbeddedMIDIConfiguration);
  EXPECT_FALSE(Song.SaveInPlace);
}

TEST(EngineTrackLifecycle, ClearPartsLeavesNoVoiceOnAFreedSample) {
  TEngineTrack Song;
  FillSong(Song);
  // The reference is used again after the call, which works because clearing the samples resets
  // background channels in place and does not replace them.
  TEngineChannel& Background = *Song.BackgroundChannels[3];
  Background.Sample = Song.Samples[1].get();
  Song.PatternChannels[2]->PlaySample = Song.Samples[1].get();
  // Just the third flag, samples, is set. The pattern channels are therefore not rebuilt, and the
  // pointer to the freed sample has to be taken out of them as well as out of the background
  // channels.
  Song.ClearParts(false, false, true, false, false, false, false);
  EXPECT_EQ(Song.Samples[1], nullptr);
  EXPECT_EQ(Background.Sample, nullptr);
  EXPECT_EQ(Song.PatternChannels[2]->PlaySample, nullptr);
}

TEST(EngineTrackLifecycle, StopAndReleaseFadesBackgroundVoicesWhereStopResetsThem) {
  TEngineTrack Song;
  TEngineSample Sample(1);
  // Both passes use the same song and set up the voice again. The plain stop goes first, since it
  // resets the voice completely; the release leaves it sounding.
  for (bool Release : {false, true}) {
    TEngineChannel& Background = *Song.BackgroundChannels[4];
    Background.Sample = &Sample;
    Background.FadeVolume = 1000;
    Background.Fading = false;
    Song.PatternChannels[0]->Sample = &Sample;
    if (Release)
      Song.StopAndRelease();
    else
      Song.Stop();
    EXPECT_EQ(Song.PatternChannels[0]->Sample, nullptr) << Release;
    // A released voice needs its sample to go on sounding while it fades. The pattern channel
    // above loses its sample in both cases.
    EXPECT_EQ(Background.Sample, Release ? &Sample : nullptr) << Release;
    EXPECT_EQ(Background.Fading, Release) << Release;
    // The level drops from 1000 to 0 either way, so it does not tell the two calls apart. The
    // sample and the Fading flag do.
    EXPECT_EQ(Background.FadeVolume, 0) << Release;
  }
}

// ---------------------------------------------------------------------------
// Channel counts

TEST(EngineTrackLifecycle, ChannelCountChangesKeepSettingsAndCells) {
  // Expected is the request limited to 1..256, so 300 gives 256 and -5 gives 1. Recreated tells
  // whether the pattern channels must have been made anew.
  struct TCase {
    int32_t From, To, Expected;
    bool Recreated;
  };
  const TCase Cases[] = {
      {4, 4, 4, false},    // the current value recreates nothing
      {4, 8, 8, true},
      {8, 4, 4, true},
      {4, 300, 256, true},
      {4, 0, 1, true},
      {4, -5, 1, true},
      {1, 0, 1, false},    // already one channel: only its settings are reset
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    Song.SetChannelCount(Case.From);
    for (int32_t I = 0; I < Case.From; ++I) {
      Song.ChannelSettings[I].Name = std::string("C") + std::to_string(I);
      Song.ChannelSettings[I].Volume = 10 + I;
    }
    Song.Patterns[0]->Resize(64, Case.From);
    // One note goes into the first column, which fits at every count, and one into the last. Going
    // from 8 to 4 channels drops column 7 and the second note with it; from 4 to 8, column 3 and
    // its note stay. The rows differ so that the notes do not collide when there is one channel.
    Song.Patterns[0]->SetNote(7, 0, MakeNote(30, 2));
    Song.Patterns[0]->SetNote(9, Case.From - 1, MakeNote(31, 3));
    // What channel 0 played: a channel made anew (in a new object or a kept
    // one) has forgotten it.
    Song.PatternChannels[0]->Position = uint64_t(7) << 32;

    Song.SetChannelCount(Case.To);

    const std::string Label = std::to_string(Case.From) + " -> " + std::to_string(Case.To);
    ASSERT_EQ(Song.ChannelCount, Case.Expected) << Label;
    ASSERT_EQ(Song.ChannelSettings.size(), static_cast<size_t>(Case.Expected)) << Label;
    ASSERT_EQ(Song.PatternChannels.size(), static_cast<size_t>(Case.Expected)) << Label;
    // The shift binds tighter than the comparison, so this asks whether Position still has the
    // value set above. It must have it exactly when nothing was recreated.
    EXPECT_EQ(Song.PatternChannels[0]->Position != uint64_t(7) << 32, Case.Recreated) << Label;
    for (int32_t I = 0; I < Case.Expected; ++I) EXPECT_EQ(Song.PatternChannels[I]->Index, I) << Label;
    // Patterns follow the count, keeping their rows and the cells that still fit.
    EXPECT_EQ(Song.Patterns[0]->Rows, 64) << Label;
    EXPECT_EQ(Song.Patterns[0]->Channels, Case.Expected) << Label;
    // Pattern 5 was not given any rows here, yet its channel count has to follow as well.
    EXPECT_EQ(Song.Patterns[5]->Channels, Case.Expected) << Label;
    EXPECT_EQ(Song.Patterns[0]->GetNote(7, 0).Note, 30) << Label;
    if (Case.From - 1 < Case.Expected) {
      EXPECT_EQ(Song.Patterns[0]->GetNote(9, Case.From - 1).Note, 31) << Label;
    }

    // A request below 1 still leaves one channel, but with default settings, so "C0" and volume 10
    // must be gone. The checks for kept settings do not apply to these cases.
    if (Case.To <= 0) {
      EXPECT_EQ(Song.ChannelSettings[0], TEngineChannelSettings()) << Label;
      continue;
    }
    for (int32_t I = 0; I < Case.Expected; ++I) {
      // From 4 to 8 channels, 0 to 3 keep the names C0 to C3 and the volumes 10 to 13, while 4 to
      // 7 get defaults.
      if (I < Case.From) {
        EXPECT_EQ(Song.ChannelSettings[I].Name, std::string("C") + std::to_string(I)) << Label;
        EXPECT_EQ(Song.ChannelSettings[I].Volume, 10 + I) << Label;
        // A new channel object sounds with its settings at once.
        if (Case.Recreated) {
          EXPECT_EQ(Song.PatternChannels[I]->ChannelVolume, static_cast<float>(10 + I)) << Label;
        }
      } else {
        EXPECT_EQ(Song.ChannelSettings[I], TEngineChannelSettings()) << Label;
      }
    }
  }
}

TEST(EngineTrackLifecycle, OtherChannelCountsAreLimitedToTheirRanges) {
  struct TCase {
    // Pairing each setter with the field it changes lets one loop test them all. The call below
    // needs parentheses around Song.*Case.Set, because a function call binds tighter than the .*
    // operator.
    void (TEngineTrack::*Set)(int32_t);
    int32_t TEngineTrack::*Count;
    const char* Name;
    // The lower limits differ: a song keeps at least one background channel and one voice, while
    // drum and aux channels may go down to 0.
    int32_t Request, Expected;
  };
  const TCase Cases[] = {
      {&TEngineTrack::SetBackgroundChannelCount, &TEngineTrack::BackgroundChannelCount, "background", 0, 1},
      {&TEngineTrack::SetBackgroundChannelCount, &TEngineTrack::BackgroundChannelCount, "background", 1000, 256},
      {&TEngineTrack::SetDrumChannelCount, &TEngineTrack::DrumChannelCount, "drum", -3, 0},
      {&TEngineTrack::SetAuxChannelCount, &TEngineTrack::AuxChannelCount, "aux", -1, 0},
      {&TEngineTrack::SetAuxChannelCount, &TEngineTrack::AuxChannelCount, "aux", 5000, 4096},
      {&TEngineTrack::SetVoiceCount, &TEngineTrack::VoiceCount, "voices", 0, 1},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    (Song.*Case.Set)(Case.Request);
    EXPECT_EQ(Song.*Case.Count, Case.Expected) << Case.Name << " " << Case.Request;
  }
  TEngineTrack Song;
  // The channel list and the settings list have to grow together, since both are indexed by the
  // aux channel number.
  Song.SetAuxChannelCount(3);
  EXPECT_EQ(Song.AuxChannels.size(), 3u);
  EXPECT_EQ(Song.AuxChannelSettings.size(), 3u);
  EXPECT_EQ(Song.AuxChannels[2]->Kind, TEngineChannel::KindAux);
  EXPECT_EQ(Song.AuxChannels[2]->Index, 2);
  Song.SetVoiceCount(12);
  EXPECT_EQ(Song.Voices.size(), 12u);
}

TEST(EngineTrackLifecycle, DrumChannelsGetEmptyCellsAndKeepExistingContent) {
  TEngineTrack Song;
  Song.SetDrumChannelCount(2);
  ASSERT_EQ(Song.DrumChannels.size(), 2u);
  ASSERT_EQ(Song.DrumChannelSettings.size(), 2u);
  ASSERT_EQ(Song.DrumInstruments.size(), 2u);
  ASSERT_EQ(Song.DrumPatterns.size(), 2u);
  ASSERT_EQ(Song.DrumPatternAutomations.size(), 2u);
  EXPECT_EQ(Song.DrumChannels[1]->Kind, TEngineChannel::KindDrum);
  EXPECT_EQ(Song.DrumChannels[1]->Index, 1);
  // An empty drum cell is not all zeros: its last two fields are 255. Code that zeroes a cell does
  // not empty it.
  const TEngineDrumCell Empty{0, 0, 255, 255};
  // Reading a drum pattern that was not written yet gives an empty cell and needs no storage
  // behind it.
  EXPECT_EQ(Song.GetDrumCell(1, 239, 255), Empty);
  EXPECT_EQ(Song.GetDrumAutomation(1, 100), nullptr); // reads as zeroed envelopes

  Song.SetDrumCell(0, 5, 6, {40, 0, 255, 255});
  // EditDrumAutomation creates the entry when there is none, where GetDrumAutomation just looks
  // and returns null. Code that is going to write needs the former.
  EngineAutomationEnvelope::SetPoint(&Song.EditDrumAutomation(0, 5)->Envelopes[0], 1, 2, 0);
  Song.DrumChannelSettings[0].Volume = 30;
  Song.DrumInstruments[0] = 7;
  // Growing from 2 to 3 channels must carry the cells, automation, settings and instrument of
  // channel 0 over, and must give channel 2 empty ones.
  Song.SetDrumChannelCount(3);
  EXPECT_EQ(Song.GetDrumCell(0, 5, 6).Note, 40);
  ASSERT_NE(Song.GetDrumAutomation(0, 5), nullptr);
  EXPECT_TRUE(Song.GetDrumAutomation(0, 5)->HasPoints());
  EXPECT_EQ(Song.DrumChannelSettings[0].Volume, 30);
  EXPECT_EQ(Song.DrumInstruments[0], 7);
  EXPECT_EQ(Song.GetDrumCell(2, 5, 6), Empty);
  // GetDrumCell has just read this pattern as empty, and it still does not exist: reading creates
  // nothing.
  EXPECT_EQ(Song.GetDrumPattern(2, 5), nullptr);

  // Clearing the drum part frees what was written.
  Song.ClearParts(false, true, false, false, false, false, false);
  // Clearing the drum part brought the count to 0, so a channel is needed again before index 0 can
  // be asked about. If the clear had dropped the count but kept the data, the old pattern and
  // automation would reappear here.
  Song.SetDrumChannelCount(1);
  EXPECT_EQ(Song.GetDrumPattern(0, 5), nullptr);
  EXPECT_EQ(Song.GetDrumAutomation(0, 5), nullptr);
  EXPECT_EQ(Song.DrumChannelSettings[2], TEngineChannelSettings());
  EXPECT_EQ(Song.DrumInstruments[2], 0);
}

TEST(EngineTrackLifecycle, ChannelMappingTable) {
  TEngineTrack Song;
  Song.SetChannelCount(6);
  Song.SetDrumChannelCount(2);
  struct TCase {
    const TEngineChannel* Channel;
    // Kind 0 stands for a pattern channel and 1 for a drum channel. The pair -1, -1 means that the
    // song has no such number for the channel.
    int32_t Index, Kind;
  };
  // A channel that no list of the song contains. The lookup must go by the object's address,
  // because this one was also built with index 0.
  TEngineChannel Stranger(0, false, 0);
  const TCase Cases[] = {
      {Song.PatternChannels[0].get(), 0, 0}, {Song.PatternChannels[5].get(), 5, 0},
      {Song.DrumChannels[1].get(), 1, 1},    {Song.BackgroundChannels[0].get(), -1, -1},
      {Song.PreviewChannel.get(), -1, -1},   {&Stranger, -1, -1},
      {nullptr, -1, -1},
  };
  for (const TCase& Case : Cases) {
    // 99 is no valid answer, so a call that left either variable untouched would fail even in the
    // cases that expect -1.
    int32_t Index = 99, Kind = 99;
    Song.ChannelToIndex(Case.Channel, Index, Kind);
    EXPECT_EQ(Index, Case.Index);
    EXPECT_EQ(Kind, Case.Kind);
  }
  // The way back: with 6 pattern and 2 drum channels, 5 and 1 are the last valid indices. The next
  // ones up, a negative index and an unknown kind give null.
  EXPECT_EQ(Song.IndexToChannel(5, 0), Song.PatternChannels[5].get());
  EXPECT_EQ(Song.IndexToChannel(6, 0), nullptr);
  EXPECT_EQ(Song.IndexToChannel(1, 1), Song.DrumChannels[1].get());
  EXPECT_EQ(Song.IndexToChannel(2, 1), nullptr);
  EXPECT_EQ(Song.IndexToChannel(-1, 0), nullptr);
  EXPECT_EQ(Song.IndexToChannel(0, 2), nullptr);
}

// A channel operator of Song bound to Channel, added to the song's graph.
TEngineModularChannelOperator* AddChannelOperator(TEngineTrack& Song, TEngineChannel* Channel) {
  auto Operator = std::make_unique<TEngineModularChannelOperator>(&Song);
  Operator->Channel = Channel;
  // The pointer is taken before the move empties Operator. The graph owns the object from then on,
  // so callers may look at it but must not delete it.
  auto* Raw = Operator.get();
  Song.ModularManager->AddOperator(std::move(Operator));
  return Raw;
}

// Clearing the patterns makes every pattern channel and its settings anew at
// 32 channels; of the operators bound to pattern channels only the first
// channel's keeps its binding, and the drum channels' keep theirs.
TEST(EngineTrackLifecycle, ClearingThePatternsRebuildsTheChannelsAndTheirBindings) {
  TEngineTrack Song;
  auto Add = [&Song](TEngineChannel* Channel) { return AddChannelOperator(Song, Channel); };
  Song.SetChannelCount(8);
  Song.SetDrumChannelCount(2);
  // 7 differs from the default volume of 64, so settings carried over into the 32 new channels
  // would be noticed.
  for (auto& Settings : Song.ChannelSettings) Settings.Volume = 7;
  Song.Patterns[5]->Resize(16, 8);
  Song.Patterns[5]->SetNote(1, 7, MakeNote(30, 1));
  TEngineModularChannelOperator* First = Add(Song.PatternChannels[0].get());
  TEngineModularChannelOperator* Fourth = Add(Song.PatternChannels[3].get());
  TEngineModularChannelOperator* Drum = Add(Song.DrumChannels[1].get());
  Song.PatternChannels[0]->Position = uint64_t(7) << 32;

  Song.ClearParts(true, false, false, false, false, false, false);

  ASSERT_EQ(Song.ChannelCount, 32);
  ASSERT_EQ(Song.PatternChannels.size(), 32u);
  // Channel 31 did not exist before the call and is certainly new. Channel 0 matching it shows
  // that the position set above is gone.
  EXPECT_EQ(Song.PatternChannels[0]->Position, Song.PatternChannels[31]->Position); // made anew
  for (int32_t I = 0; I < 32; ++I) {
    EXPECT_EQ(Song.ChannelSettings[I], TEngineChannelSettings());
    EXPECT_EQ(Song.PatternChannels[I]->Index, I);
    EXPECT_EQ(Song.PatternChannels[I]->ChannelVolume, 64.0f);
  }
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    EXPECT_EQ(Song.Patterns[P]->Rows, 0);
    EXPECT_EQ(Song.Patterns[P]->Channels, 32);
  }
  EXPECT_FALSE(Song.Patterns[5]->HasStoredCells());
  EXPECT_EQ(First->Channel, Song.PatternChannels[0].get());
  // Routed has to agree with the bindings: it is set for the channel whose operator kept it and
  // off for channel 3, whose operator lost it.
  EXPECT_TRUE(Song.PatternChannels[0]->Routed);
  // The old channel 3 object is no longer the operator's to use. The binding becomes null and does
  // not move to the new channel with the same index.
  EXPECT_EQ(Fourth->Channel, nullptr);
  EXPECT_FALSE(Song.PatternChannels[3]->Routed);
  EXPECT_EQ(Drum->Channel, Song.DrumChannels[1].get());
}

TEST(EngineTrackLifecycle, ChannelOperatorsFollowTheirChannelThroughCountChanges) {
  TEngineTrack Song;
  auto Add = [&Song](TEngineChannel* Channel) { return AddChannelOperator(Song, Channel); };
  // A new song has 4 pattern channels, so channel 3 used below is the last one.
  Song.SetDrumChannelCount(2);
  TEngineModularChannelOperator* Third = Add(Song.PatternChannels[3].get());
  TEngineModularChannelOperator* Drum = Add(Song.DrumChannels[1].get());
  Song.PatternChannels[3]->Position = uint64_t(7) << 32;

  // Growing: bound to the channel 3 made anew.
  Song.SetChannelCount(8);
  // Channel 7 was added by the growth, so it shows what a new channel's position is. Channel 3
  // must have it too, in place of the one set above.
  EXPECT_EQ(Song.PatternChannels[3]->Position, Song.PatternChannels[7]->Position);
  EXPECT_EQ(Third->Channel, Song.PatternChannels[3].get());
  EXPECT_TRUE(Third->Channel->Routed);
  EXPECT_EQ(Drum->Channel, Song.DrumChannels[1].get());
  // A search by channel must find the operator under the new channel, so the graph may not go on
  // relying on the old address.
  EXPECT_EQ(Song.ModularManager->FindChannelOperator(Song.PatternChannels[3].get()), Third);

  // The drum part is rebuilt: drum bindings follow, pattern bindings stay.
  Song.SetDrumChannelCount(4);
  EXPECT_EQ(Drum->Channel, Song.DrumChannels[1].get());
  EXPECT_EQ(Third->Channel, Song.PatternChannels[3].get());

  // Shrinking to three channels: channel 3 is gone, so is the binding.
  Song.SetChannelCount(3);
  EXPECT_EQ(Third->Channel, nullptr);
  EXPECT_EQ(Drum->Channel, Song.DrumChannels[1].get());
  // With one drum channel left, index 1 is out of range and its operator loses its binding, just
  // as the pattern channel's did.
  Song.SetDrumChannelCount(1);
  EXPECT_EQ(Drum->Channel, nullptr);
}

// Pattern channel objects a smaller count leaves over are kept for a larger
// one: whatever they played, they come back as new channels, as do the ones
// made afresh beyond them.
TEST(EngineTrackLifecycle, ChannelsMadeAgainAreNewChannelsWhateverTheyPlayed) {
  struct TCase {
    int32_t From, Down, Up;
  };
  // The first and last cases return to the starting count and so can use up all leftover objects.
  // From 64 to 4 to 10 needs just some of them. From 8 to 2 to 64 needs far more than the 6 left
  // over, which mixes kept and newly made channels.
  const TCase Cases[] = {{32, 4, 32}, {64, 4, 10}, {8, 2, 64}, {16, 1, 16}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.From << " -> " << Case.Down << " -> " << Case.Up);
    TEngineTrack Song;
    // Runs at both counts: the first time it marks the objects that the smaller count will set
    // aside, the second time those still in use. Every member it writes is compared at the end.
    const auto Dirty = [&Song] {
      for (auto& Channel : Song.PatternChannels) {
        Channel->Position = uint64_t(7) << 32;
        Channel->FadeVolume = 99;
        Channel->EffectMemory[3] = 4;
        Channel->Cutoff = 20.0f;
        Channel->Routed = true;
        Channel->SnapshotStale = false;
        Channel->Index = 77;
      }
    };
    Song.SetChannelCount(Case.From);
    Dirty();
    Song.SetChannelCount(Case.Down);
    Dirty();
    // The type changes while the leftover objects are set aside, so they miss any update made to
    // the channels in use. They must still come back with the type ettIT.
    Song.SetFormat(ettIT);
    Song.SetChannelCount(Case.Up);
    // The reference song takes the same format and final count without the detour, so a difference
    // in any channel comes from the reuse.
    TEngineTrack Fresh;
    Fresh.SetFormat(ettIT);
    Fresh.SetChannelCount(Case.Up);
    ASSERT_EQ(Song.PatternChannels.size(), size_t(Case.Up));
    for (int32_t I = 0; I < Case.Up; ++I) {
      const TEngineChannel& A = *Fresh.PatternChannels[size_t(I)];
      const TEngineChannel& B = *Song.PatternChannels[size_t(I)];
      SCOPED_TRACE(I);
      EXPECT_EQ(B.Index, I);
      EXPECT_EQ(B.Kind, A.Kind);
      EXPECT_FALSE(B.IsBackground);
      EXPECT_EQ(B.Routed, A.Routed);
      EXPECT_EQ(B.SnapshotStale, A.SnapshotStale);
      EXPECT_EQ(B.SongType, A.SongType);
      EXPECT_EQ(B.ITModeFlag, A.ITModeFlag);
      EXPECT_EQ(B.Position, A.Position);
      EXPECT_EQ(B.FadeVolume, A.FadeVolume);
      EXPECT_EQ(B.EffectMemory[3], A.EffectMemory[3]);
      EXPECT_EQ(B.Cutoff, A.Cutoff);
      EXPECT_EQ(B.ChannelVolume, A.ChannelVolume);
    }
  }
}

TEST(EngineTrackLifecycle, RebuildingChannelsLeavesNoPointersToFreedChannels) {
  TEngineTrack Song;
  // Neither the parent link nor the voice list owns the channel it names. Going from 4 to 6
  // channels makes channel 1 anew, so both would dangle unless the rebuild clears them.
  Song.BackgroundChannels[0]->Parent = Song.PatternChannels[1].get();
  Song.Voices[0] = Song.PatternChannels[1].get();
  Song.ActiveVoiceCount = 1;
  Song.SetChannelCount(6);
  EXPECT_EQ(Song.BackgroundChannels[0]->Parent, nullptr);
  EXPECT_EQ(Song.Voices[0], nullptr);
  EXPECT_EQ(Song.ActiveVoiceCount, 0);
}

// A full song with operators and queued plugin parameters, destroyed; the bytes it
// still held when it went.
int64_t BytesLeftByAFullSong() {
  // The scope opens before the song is made and outlives it, so that it sees both the allocations
  // and the matching releases.
  AllocationCounter::TScope Counted;
  auto Song = std::make_unique<TEngineTrack>();
  FillSong(*Song);
  auto Channel = std::make_unique<TEngineModularChannelOperator>(Song.get());
  Channel->Channel = Song->PatternChannels[2].get();
  Song->ModularManager->AddOperator(std::move(Channel));
  EXPECT_NE(Song->PluginEffects->Get(0), nullptr);
  auto Effect = std::make_unique<TEngineModularEffectOperator>(Song.get());
  Effect->InputOffset = 64;
  auto* EffectRaw = Effect.get();
  Song->ModularManager->AddOperator(std::move(Effect));
  // The two changes stay queued, as nothing plays the song before it is destroyed. The queue's
  // memory has to be freed with the rest.
  Song->QueuePluginParameter(EffectRaw, 0, 0.5f);
  Song->QueuePluginParameter(EffectRaw, 1, 0.5f);
  // Shows that the counter really measured the song. Without it, a final 0 could also mean that
  // nothing was counted.
  EXPECT_GT(Counted.HeldBytes(), 0);
  // The song has to go before the bytes are read. The operator pointers above were moved from, so
  // they hold nothing that would count.
  Song.reset();
  return Counted.HeldBytes();
}

TEST(EngineTrackLifecycle, DestroyingAFullSongFreesEverything) {
  // Every owned object goes: what a song took, it gives back. The first song may
  // leave what a thread keeps for the next one; the second finds it there. (Under
  // the sanitizers, no freed object is touched on the way.)
  BytesLeftByAFullSong();
  EXPECT_EQ(BytesLeftByAFullSong(), 0);
}

// A new song that runs out of memory half-way leaves the song as it was,
// whichever of its allocations fails: the dialog reports the failure and the
// user keeps the song to save.
TEST(EngineTrackLifecycle, NewSongWithOptionsThatFailsLeavesTheSongAsItWas) {
  struct TClearCase {
    const char* Name;
    // The flags stand in the order in which ClearParts and NewSongWithOptions take them.
    bool Patterns, DrumPart, Samples, Instruments, Order, DrumOrder, Routing;
  };
  const TClearCase Cases[] = {
      {"everything", true, true, true, true, true, true, true},
      {"patterns and routing, samples kept", true, false, false, false, true, false, true},
      {"samples and instruments only", false, false, true, true, false, false, false},
  };
  // Built by the same function with the same argument as the song in each run below, so it serves
  // as the picture of that song before the call.
  TEngineTrack Expected;
  RichSong::BuildRichSong(Expected, 1);
  // Saving brings the counts and packing the comparison reads up to date, on both songs alike.
  TQuvaStream Saved;
  ASSERT_TRUE(SaveOXVF(Expected, Saved));
  for (const TClearCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    bool Completed = false;
    // Every allocation in turn, until the call needs no more than were made to fail.
    for (uint64_t Failing = 0; !Completed && Failing < 100000; ++Failing) {
      // Each run needs a song of its own: the point of failure moves on by one allocation each
      // time and has to meet the same starting state. The first run that does not throw ends the
      // loop.
      TEngineTrack Song;
      RichSong::BuildRichSong(Song, 1);
      TQuvaStream SavedToo;
      ASSERT_TRUE(SaveOXVF(Song, SavedToo));
      // Counting starts after the song has been built and saved, so that the failure falls into
      // NewSongWithOptions and not into the preparation.
      AllocationCounter::TScope Counted;
      Counted.FailAllocation(Failing);
      try {
        Song.NewSongWithOptions(Case.Patterns, Case.DrumPart, Case.Samples, Case.Instruments, Case.Order,
                                Case.DrumOrder, Case.Routing, ettOXV);
        Completed = true;
      } catch (const std::bad_alloc&) {
        ASSERT_TRUE(SongEquality::SameSong(Expected, Song)) << "allocation " << Failing << " failed";
      }
    }
    // Reaching the limit of 100000 without one complete call fails here, so a call that keeps
    // running out of memory cannot pass.
    EXPECT_TRUE(Completed);
  }
}

} // namespace

}  // namespace EngineTrackLifecycleTest
