// The player's state as one value: what a start and the two stops put back, field by field, and what they leave alone.
#include <gtest/gtest.h>

#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

namespace EngineTrackPlayStateTest {

namespace {

// A state in which every field differs from what any reset gives, so that
// a field a reset forgets, or one it should leave alone and does not, shows.
TEngineTrackPlayState DirtyState() {
  TEngineTrackPlayState S;
  S.Speed = 17;
  S.Tempo = 99;
  S.TempoFraction = 0x8000;
  S.GlobalVolume = 11;
  S.CurrentRowsPerBeat = 13;
  S.TimingSpeed = 19;
  S.CurrentOrder = 7;
  S.CurrentPattern = 8;
  S.CurrentRow = 9;
  S.NextOrder = 10;
  S.NextRow = 12;
  S.CarryRow = 14;
  S.QueuedOrder = 15;
  S.PatternDelay = 3;
  S.PatternDelayLeft = 2;
  S.FinePatternDelay = 4;
  S.BreakRow = 21;
  S.JumpOrder = 22;
  S.LoopRow = 23;
  S.TickCounter = 24;
  S.RowTick = 25;
  S.IsRowStartTick = true;
  S.IsNewRow = true;
  S.PlayResetFilterOnNote = false;
  S.DecayFactor = 0.5;
  S.RandomSeed = 77;
  S.LoopCount = 2;
  S.LoopsLeft = 0;
  S.SongEnded = true;
  S.Playing = false;
  S.PatternMode = true;
  S.QuadSurround = true;
  S.LocalFilters = true;
  S.SnapGlobalVolume = false;
  S.GlobalVolumeCurrent = 0.25f;
  S.GlobalVolumeTarget = 0.125f;
  S.GlobalVolumeStep = 0.01f;
  S.RampLength = 3;
  S.PeakVoiceCount = 30;
  S.ActiveVoiceCount = 31;
  S.MaxVoices = 32;
  S.PlayTime = 12345;
  S.SoloChannel = 1;
  S.SoloInstrument = 2;
  S.SoloSample = 3;
  S.OrderVisits.fill(5);
  S.RowVisits.fill(6);
  S.RowVisitsOrder = 33;
  return S; // the queue heads stay nil: the resets walk the queue
}

struct TStartCase {
  const char* Name;
  int32_t InitialTempo;
  int32_t MinBPM, MinBPMFraction, MaxBPM, MaxBPMFraction;
  int32_t MixingRate;
  int32_t Tempo;      // expected after the start
  int32_t RampLength; // expected
};

// The start clamps the initial tempo with the fraction in force before it
// (0x8000 in the dirty state) and only then takes the initial fraction (0x4000). For bounds
// in order the whole part is the same either way; with crossed bounds the old
// fraction decides, which "crossed bounds" pins.
const TStartCase StartCases[] = {
    {"in range", 140, 1, 0, 255, 0, 44100, 140, 64},
    {"above the maximum", 300, 1, 0, 255, 0, 22050, 255, 32},
    {"below the minimum", 20, 32, 0x8000, 255, 0, 5000, 32, 8}, // 5000 Hz gives 7 frames, raised to 8
    {"crossed bounds", 150, 150, 0x6000, 100, 0, 44100, 100, 64}, // with 0x4000 or 0 it would stay 150
};

TEST(EngineTrackPlayState, StartPutsBackEveryPlayFieldAndLeavesThePositionItIsGiven) {
  for (const TStartCase& Case : StartCases) {
    TEngineTrack Song;
    Song.InitialSpeed = 3;
    Song.InitialTempo = Case.InitialTempo;
    Song.InitialTempoFraction = 0x4000;
    Song.MinBPM = Case.MinBPM;
    Song.MinBPMFraction = Case.MinBPMFraction;
    Song.MaxBPM = Case.MaxBPM;
    Song.MaxBPMFraction = Case.MaxBPMFraction;
    Song.RowsPerBeat = 4;
    Song.InitialGlobalVolume = 128;
    Song.SetMixingRate(Case.MixingRate);
    const TEngineTrackPlayState Dirty = DirtyState();
    Song.PlayState() = Dirty;

    TEngineTrackPlayState Expected = Dirty; // position, requests, switches, selectors stay
    Expected.Speed = 3;
    Expected.Tempo = Case.Tempo;
    Expected.TempoFraction = 0x4000;
    Expected.TimingSpeed = 3;
    Expected.CurrentRowsPerBeat = 4;
    Expected.RandomSeed = 0x1234ABCD;
    Expected.PatternDelay = Expected.PatternDelayLeft = Expected.FinePatternDelay = 0;
    Expected.TickCounter = Expected.RowTick = 3; // the first tick fetches a row
    Expected.CurrentRow = Expected.NextRow = Expected.CarryRow = 0;
    Expected.LoopsLeft = 2;
    Expected.SongEnded = Expected.IsRowStartTick = Expected.IsNewRow = false;
    Expected.QuadSurround = Expected.LocalFilters = false;
    Expected.GlobalVolume = 128;
    Expected.GlobalVolumeCurrent = Expected.GlobalVolumeTarget = 0.5f;
    Expected.GlobalVolumeStep = 0.0f;
    Expected.SnapGlobalVolume = true;
    Expected.RampLength = Case.RampLength;
    Expected.PeakVoiceCount = Expected.ActiveVoiceCount = 0;
    Expected.PlayTime = 0;
    Expected.OrderVisits.fill(0);
    Expected.RowVisits.fill(0);
    Expected.RowVisitsOrder = 7; // the current order position

    Song.ResetToStart();
    EXPECT_TRUE(Song.PlayState() == Expected) << Case.Name;
    EXPECT_EQ(Song.Tempo, Case.Tempo) << Case.Name;
  }
}

// Clearing the song gives the position, timing, delays, requests, random
// generator and loop count of a new state and keeps every other field.
TEST(EngineTrackPlayState, ClearedStateResetsThePositionAndTimingAndKeepsTheRest) {
  TEngineTrack Song;
  TEngineTrackPlayState Dirty = DirtyState();
  Dirty.CurrentDrumPattern = 41;
  Dirty.EndAtNextRow = true;
  Dirty.GlobalVolumeSlideMemory = 42;
  Dirty.SamplesPerTick = 43;
  Dirty.SamplesPerTickFraction = 44;
  Song.PlayState() = Dirty;

  TEngineTrackPlayState Expected = Dirty;
  Expected.Speed = 6;
  Expected.Tempo = 125;
  Expected.TempoFraction = 0;
  Expected.GlobalVolume = 256;
  Expected.RandomSeed = TEngineTrackPlayState::StartRandomSeed;
  Expected.CurrentOrder = Expected.CurrentPattern = Expected.CurrentRow = 0;
  Expected.NextOrder = Expected.NextRow = Expected.CarryRow = 0;
  Expected.PatternDelay = Expected.PatternDelayLeft = Expected.FinePatternDelay = 0;
  Expected.BreakRow = Expected.JumpOrder = Expected.LoopRow = -1;
  Expected.TickCounter = Expected.RowTick = 0;
  Expected.LoopCount = -1;
  EXPECT_TRUE(Song.GetClearedState() == Expected);
}

TEST(EngineTrackPlayState, StopsPutBackTheRowTheCountersAndTheGlobalVolumeOnly) {
  for (bool Release : {false, true}) {
    TEngineTrack Song;
    Song.InitialSpeed = 3; // a stop keeps the speed in force
    Song.InitialGlobalVolume = 64;
    Song.SetMixingRate(48000);
    const TEngineTrackPlayState Dirty = DirtyState();
    Song.PlayState() = Dirty;

    TEngineTrackPlayState Expected = Dirty;
    Expected.RandomSeed = 0x1234ABCD;
    Expected.PatternDelay = Expected.PatternDelayLeft = Expected.FinePatternDelay = 0;
    Expected.TickCounter = Expected.RowTick = 17;
    Expected.CurrentRow = Expected.NextRow = Expected.CarryRow = 0;
    Expected.SongEnded = false;
    Expected.GlobalVolume = 64;
    Expected.GlobalVolumeTarget = 0.25f; // the factor in use ramps there
    Expected.GlobalVolumeStep = 0.0f;
    Expected.SnapGlobalVolume = Release;
    Expected.RampLength = 70;
    Expected.ActiveVoiceCount = 0;
    Expected.OrderVisits.fill(0);
    Expected.RowVisits.fill(0);
    Expected.RowVisitsOrder = 7;

    if (Release)
      Song.StopAndRelease();
    else
      Song.Stop();
    EXPECT_TRUE(Song.PlayState() == Expected) << Release;
  }
}

// A start gives drum and auxiliary channels only the volume, panning and
// routing of their settings; a stop gives them all of them. Both forget the
// voice list.
TEST(EngineTrackPlayState, StartGivesDrumAndAuxChannelsPartialSettingsAndStopsFullOnes) {
  TEngineTrack Song;
  Song.SetDrumChannelCount(1);
  Song.SetAuxChannelCount(1);
  for (auto* Settings : {&Song.DrumChannelSettings[0], &Song.AuxChannelSettings[0]}) {
    Settings->Volume = 20;
    Settings->Mute = true;
  }
  for (int32_t Step = 0; Step < 2; ++Step) {
    Song.Voices[0] = Song.PatternChannels[0].get();
    Song.ActiveVoiceCount = 1;
    if (Step == 0)
      Song.ResetToStart();
    else
      Song.Stop();
    for (TEngineChannel* Channel : {Song.DrumChannels[0].get(), Song.AuxChannels[0].get()}) {
      EXPECT_EQ(Channel->NoteVolume, 20) << Step;
      EXPECT_EQ(Channel->Muted, Step == 1) << Step;
    }
    EXPECT_EQ(Song.Voices[0], nullptr) << Step;
    EXPECT_EQ(Song.ActiveVoiceCount, 0) << Step;
  }
}

} // namespace

}  // namespace EngineTrackPlayStateTest
