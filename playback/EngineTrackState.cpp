// The player's state and transport: the tempo clamp, the state a start gives, the resets and stops, and silencing the voices of one sample or instrument.
#include <algorithm>
#include <limits>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackFlow.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// ---------------------------------------------------------------------------
// Tempo

void TEngineTrack::ClampTempo(int32_t& ATempo, int32_t& AFraction) const {
  // 16.16 values formed in 64 bits, so that a bound of 65535 cannot overflow.
  auto Form = [](int32_t Whole, int32_t Fraction) {
    return static_cast<int64_t>(Whole) * 65536 + (static_cast<uint32_t>(Fraction) & 0xFFFFu);
  };
  int64_t Value = Form(ATempo, AFraction);
  const int64_t Minimum = Form(MinBPM, MinBPMFraction);
  const int64_t Maximum = Form(MaxBPM, MaxBPMFraction);
  if (Minimum >= Value)
    Value = Minimum;
  else if (Maximum <= Value)
    Value = Maximum;
  // Arithmetic shift keeps a (nonsensical) negative bound consistent with its fraction.
  ATempo = static_cast<int32_t>(std::clamp<int64_t>(Value >> 16, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  AFraction = static_cast<int32_t>(Value & 0xFFFF);
}

// ---------------------------------------------------------------------------
// The play state of a start and a stop

namespace {

// Volume ramp length of about 1.46 ms at the mixing rate, at least 8 frames.
int32_t DefaultRampLength(int32_t MixingRate) {
  return std::max(static_cast<int32_t>(static_cast<int64_t>(MixingRate) * 146 / 100000), 8);
}

// What every start and stop puts back in State, with the speed State has: the
// next tick fetches row 0 of the next order position, the global volume goes
// back to the song's (the factor in use ramps there), and the counters,
// delays, random generator and voice count start afresh.
void Rewind(TEngineTrackPlayState& State, const TEngineTrack& Song) {
  State.RandomSeed = TEngineTrackPlayState::StartRandomSeed;
  State.PatternDelay = 0;
  State.PatternDelayLeft = 0;
  State.FinePatternDelay = 0;
  State.TickCounter = State.Speed;
  State.RowTick = State.Speed;
  State.CurrentRow = 0;
  State.NextRow = 0;
  State.CarryRow = 0;
  State.SongEnded = false;
  State.EndAtNextRow = false;
  State.GlobalVolume = Song.InitialGlobalVolume;
  State.GlobalVolumeTarget = static_cast<float>(State.GlobalVolume) * (1.0f / 256.0f);
  State.GlobalVolumeStep = 0.0f;
  State.OrderVisits.fill(0);
  State.ActiveVoiceCount = 0;
  State.RampLength = DefaultRampLength(Song.MixingRate);
  State.ClearRowVisits();
}

// The song's timing as a start and a song wrap take it: speed, tempo, rows
// per beat and the timing speed.
void TakeSongTiming(TEngineTrackPlayState& State, const TEngineTrack& Song) {
  State.Speed = Song.InitialSpeed;
  // The initial tempo is clamped with the fraction in force before the start,
  // and only then the initial fraction is taken. This is intended: for bounds
  // in order the whole part comes out the same with any fraction; with crossed
  // bounds the old fraction decides (EngineTrackPlayStateTest, "crossed bounds").
  State.Tempo = Song.InitialTempo;
  Song.ClampTempo(State.Tempo, State.TempoFraction);
  State.TempoFraction = Song.InitialTempoFraction;
  State.TimingSpeed = State.Speed;
  State.CurrentRowsPerBeat = Song.RowsPerBeat;
}

} // namespace

TEngineTrackPlayState TEngineTrack::GetStartState() const {
  // A start leaves the order position and pattern, the jump requests, the
  // transport switches, the loop count, the selectors and the queue as they are.
  TEngineTrackPlayState State = PlayState();
  State.PeakVoiceCount = 0;
  TakeSongTiming(State, *this);
  State.LoopsLeft = State.LoopCount;
  State.IsRowStartTick = false;
  State.IsNewRow = false;
  State.QuadSurround = false;
  State.LocalFilters = false;
  Rewind(State, *this);
  State.GlobalVolumeCurrent = State.GlobalVolumeTarget; // no ramp into a start
  State.PlayTime = 0;
  State.SnapGlobalVolume = true;
  return State;
}

TEngineTrackPlayState TEngineTrack::GetClearedState() const {
  const TEngineTrackPlayState& Now = PlayState();
  TEngineTrackPlayState State;
  State.TickCounter = 0;
  State.RowTick = 0;
  // Kept: what the start and stop that follow a clear put back or leave alone.
  State.CurrentRowsPerBeat = Now.CurrentRowsPerBeat;
  State.TimingSpeed = Now.TimingSpeed;
  State.CurrentDrumPattern = Now.CurrentDrumPattern;
  State.QueuedOrder = Now.QueuedOrder;
  State.IsRowStartTick = Now.IsRowStartTick;
  State.IsNewRow = Now.IsNewRow;
  State.PlayResetFilterOnNote = Now.PlayResetFilterOnNote;
  State.DecayFactor = Now.DecayFactor;
  State.LoopsLeft = Now.LoopsLeft;
  State.SongEnded = Now.SongEnded;
  State.EndAtNextRow = Now.EndAtNextRow;
  State.Playing = Now.Playing;
  State.PatternMode = Now.PatternMode;
  State.QuadSurround = Now.QuadSurround;
  State.LocalFilters = Now.LocalFilters;
  State.GlobalVolumeSlideMemory = Now.GlobalVolumeSlideMemory;
  State.SnapGlobalVolume = Now.SnapGlobalVolume;
  State.GlobalVolumeCurrent = Now.GlobalVolumeCurrent;
  State.GlobalVolumeTarget = Now.GlobalVolumeTarget;
  State.GlobalVolumeStep = Now.GlobalVolumeStep;
  State.RampLength = Now.RampLength;
  State.SamplesPerTick = Now.SamplesPerTick;
  State.SamplesPerTickFraction = Now.SamplesPerTickFraction;
  State.PeakVoiceCount = Now.PeakVoiceCount;
  State.ActiveVoiceCount = Now.ActiveVoiceCount;
  State.MaxVoices = Now.MaxVoices;
  State.PlayTime = Now.PlayTime;
  State.SoloChannel = Now.SoloChannel;
  State.SoloInstrument = Now.SoloInstrument;
  State.SoloSample = Now.SoloSample;
  State.OrderVisits = Now.OrderVisits;
  State.RowVisits = Now.RowVisits;
  State.RowVisitsOrder = Now.RowVisitsOrder;
  State.PluginEventQueue = Now.PluginEventQueue;
  State.PluginEventFreeList = Now.PluginEventFreeList;
  return State;
}

// ---------------------------------------------------------------------------
// The voices of the polyphonic tracks

void EnginePolyphonicTrack::CutVoices(TEnginePolyphonicTrack* Track) {
  if (Track == nullptr) return;
  for (int32_t I = TEnginePolyphonicTrack::FirstVoice; I < TEnginePolyphonicTrack::EntryCount; ++I)
    if (TEngineChannel* Voice = Track->Channels[static_cast<size_t>(I)]) Voice->Cut(true);
}

void EnginePolyphonicTrack::ResetVoices(TEnginePolyphonicTrack* Track) {
  if (Track == nullptr) return;
  for (int32_t I = TEnginePolyphonicTrack::FirstVoice; I < TEnginePolyphonicTrack::EntryCount; ++I)
    if (TEngineChannel* Voice = Track->Channels[static_cast<size_t>(I)]) Voice->ForgetNote();
}

// ---------------------------------------------------------------------------
// The channels of a reset

namespace {

// How a reset treats the kinds of channels. Pattern channels are always reset
// and given their settings, the preview channel reset.
struct TChannelReset {
  bool PartialDrumAuxSettings = false; // a start: drum and auxiliary channels get only their partial settings
  bool ReleaseBackground = false;      // background voices fade out instead of stopping at once
};

bool AnyChannel(const TEngineChannel&) { return true; }

// Resets every channel of one kind for which Plays holds and gives it its own
// settings record back.
template <typename Test>
void ResetWithSettings(const std::vector<std::unique_ptr<TEngineChannel>>& Channels,
                       const std::vector<TEngineChannelSettings>& Settings, bool Partial, Test Plays) {
  for (size_t I = 0; I < Channels.size(); ++I) {
    TEngineChannel& Channel = *Channels[I];
    if (!Plays(Channel)) continue;
    Channel.Reset();
    if (Partial)
      Channel.ApplyPartialSettings(Settings[I]);
    else
      Channel.ApplySettings(Settings[I]);
  }
}

// The preview channel always; every other channel for which Plays holds.
template <typename Test>
void ResetChannelsWhere(TEngineTrack& Song, TChannelReset How, Test Plays) {
  Song.PreviewChannel->Reset();
  ResetWithSettings(Song.PatternChannels, Song.ChannelSettings, false, Plays);
  for (auto& Background : Song.BackgroundChannels) {
    if (!Plays(*Background)) continue;
    Background->MarkSnapshotStale();
    if (How.ReleaseBackground) {
      // Releasing a background voice is always a cut that fades it out
      // (EngineTrackLifecycleTest, StopAndReleaseFadesBackgroundVoicesWhereStopResetsThem).
      Background->ActiveMacro = 0;
      Background->Cut(true);
    } else {
      Background->Reset();
    }
  }
  Song.WakeBackgroundVoices();
  ResetWithSettings(Song.DrumChannels, Song.DrumChannelSettings, How.PartialDrumAuxSettings, Plays);
  ResetWithSettings(Song.AuxChannels, Song.AuxChannelSettings, How.PartialDrumAuxSettings, Plays);
}

// Every channel as a start or stop leaves it, and the voice list empty (the
// play state's ActiveVoiceCount is 0 already).
void ResetAllChannels(TEngineTrack& Song, TChannelReset How) {
  ResetChannelsWhere(Song, How, AnyChannel);
  std::fill(Song.Voices.begin(), Song.Voices.end(), nullptr);
}

void StopPlayback(TEngineTrack& Song, bool Release) {
  Song.ClearPluginEventQueue();
  Rewind(Song.PlayState(), Song);
  if (Release) Song.SnapGlobalVolume = true;
  ResetAllChannels(Song, {false, Release});
  for (int32_t I = 0; I < Song.PolyphonicTracks->GetCount(); ++I) {
    if (Release)
      EnginePolyphonicTrack::CutVoices(Song.PolyphonicTracks->Get(I));
    else
      EnginePolyphonicTrack::ResetVoices(Song.PolyphonicTracks->Get(I));
  }
  Song.ResetRouting();
}

} // namespace

// ---------------------------------------------------------------------------
// Resets and stops

void TEngineTrack::ResetRouting() {
  ClearPluginEventQueue();
  if (ModularManager) {
    ModularManager->SetSampleRate(MixingRate);
    ModularManager->ResetOperators();
  }
  ResetMIDI();
}

int32_t TEngineTrack::GetTicksPerRow() const { return EngineTrackFlow::TicksPerRow(PlayState()); }

void TEngineTrack::ResetToStart() {
  ClearPluginEventQueue();
  PlayState() = GetStartState();
  ResetAllChannels(*this, {true, false});
  for (int32_t I = 0; I < PolyphonicTracks->GetCount(); ++I) EnginePolyphonicTrack::CutVoices(PolyphonicTracks->Get(I));
  ResetRouting();
  PassSoloSelectors();
}

void TEngineTrack::ResetForLoop() {
  ClearPluginEventQueue();
  TakeSongTiming(PlayState(), *this);
  RandomSeed = TEngineTrackPlayState::StartRandomSeed;
  PatternDelay = PatternDelayLeft = FinePatternDelay = 0;
  QuadSurround = LocalFilters = false;
  GlobalVolume = InitialGlobalVolume; // the ramp factors go on from where they are
  OrderVisits.fill(0);
  PreviewChannel->Reset();
  for (size_t I = 0; I < PatternChannels.size(); ++I) {
    PatternChannels[I]->ApplySettings(ChannelSettings[I]);
    PatternChannels[I]->Stop();
  }
  for (auto& Background : BackgroundChannels) Background->Reset();
  WakeBackgroundVoices();
  ResetWithSettings(DrumChannels, DrumChannelSettings, true, AnyChannel);
  ResetWithSettings(AuxChannels, AuxChannelSettings, true, AnyChannel);
  for (int32_t I = 0; I < PolyphonicTracks->GetCount(); ++I) EnginePolyphonicTrack::CutVoices(PolyphonicTracks->Get(I));
  ResetRouting();
  RampLength = DefaultRampLength(MixingRate);
  UpdateSamplesPerTick();
  PlayTime = 0;
  ClearRowVisits();
}

void TEngineTrack::StopVoices() {
  ClearPluginEventQueue();
  ResetAllChannels(*this, {false, false});
  ActiveVoiceCount = 0; // the voice list was emptied with the channels
  for (int32_t I = 0; I < PolyphonicTracks->GetCount(); ++I)
    EnginePolyphonicTrack::ResetVoices(PolyphonicTracks->Get(I));
  ResetRouting();
  RampLength = DefaultRampLength(MixingRate);
  UpdateSamplesPerTick();
  ClearRowVisits();
}

void TEngineTrack::ReleaseAllNotes() {
  OrderVisits.fill(0);
  PreviewChannel->Release();
  for (auto& Channel : PatternChannels) Channel->Release();
  for (auto& Background : BackgroundChannels) Background->Release();
  WakeBackgroundVoices();
  ResetWithSettings(DrumChannels, DrumChannelSettings, false, AnyChannel);
  ResetWithSettings(AuxChannels, AuxChannelSettings, false, AnyChannel);
  ResetRouting();
  ClearRowVisits();
}

void TEngineTrack::Stop() { StopPlayback(*this, false); }

// As Stop, but background voices fade out instead of being cut at once.
void TEngineTrack::StopAndRelease() { StopPlayback(*this, true); }

// ---------------------------------------------------------------------------
// Silencing the voices of one sample or instrument

namespace {

bool PlaysSample(const TEngineChannel& Channel, const TEngineSample* Sample) {
  // Any of the channel's references counts: the sample is about to change or go.
  return Channel.Sample == Sample || Channel.PlaySample == Sample || Channel.MixSample == Sample;
}

bool PlaysInstrument(const TEngineChannel& Channel, const TEngineInstrument* Instrument) {
  return Channel.Instrument == Instrument || Channel.VoiceInstrument == Instrument;
}

} // namespace

// The preview channel stops whatever it plays (EngineTrackTest,
// StopSampleVoicesSilencesOnlyTheChannelsOfThatSample).
void TEngineTrack::StopSampleVoices(const TEngineSample* Sample) {
  if (Sample == nullptr) {
    PreviewChannel->Reset();
    return;
  }
  ResetChannelsWhere(*this, {}, [Sample](const TEngineChannel& Channel) { return PlaysSample(Channel, Sample); });
}

void TEngineTrack::StopInstrumentVoices(const TEngineInstrument* Instrument) {
  if (Instrument == nullptr) {
    PreviewChannel->Reset();
    return;
  }
  ResetChannelsWhere(*this, {},
                     [Instrument](const TEngineChannel& Channel) { return PlaysInstrument(Channel, Instrument); });
}
