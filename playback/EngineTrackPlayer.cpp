// The player services the song model calls: tempo clamp, resets and stops, voice silencing and the timed plugin-parameter queue.
#include <algorithm>
#include <limits>

#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// ---------------------------------------------------------------------------
// Tempo

void TEngineTrack::ClampTempo(int32_t& ATempo, int32_t& AFraction) const {
  // 16.16 values formed in 64 bits, so that a bound of 65535 cannot overflow.
  auto Form = [](int32_t Whole, int32_t Fraction) {
    // The mask keeps the fraction within 16 bits, so it cannot carry into the whole part: tempo
    // 125 with fraction 32768 forms 125 x 65536 + 32768 = 8224768, which stands for 125.5.
    return static_cast<int64_t>(Whole) * 65536 + (static_cast<uint32_t>(Fraction) & 0xFFFFu);
  };
  int64_t Value = Form(ATempo, AFraction);
  const int64_t Minimum = Form(MinBPM, MinBPMFraction);
  const int64_t Maximum = Form(MaxBPM, MaxBPMFraction);
  // A value outside the bounds takes the bound's fraction as well as its whole part: with a
  // maximum of 255 and fraction 0, a tempo of 300.5 comes back as 255 and 0, not 255.5.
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
// Resets and stops

void TEngineTrack::ResetRouting() {
  // Runs before the manager test, so pending changes are dropped even in a song without a plugin
  // manager.
  ClearPluginEventQueue();
  if (!ModularManager) return;
  ModularManager->SetSampleRate(MixingRate);
  ModularManager->ResetOperators();
  // The MIDI state joins with the tracker-to-MIDI unit; there is none to reset yet.
}

// Silences the channels for StopPlayback. Reset comes before ApplySettings so that the song's
// stored settings are what the channel ends up with. Each settings array is read at its channel's
// index and must be at least as long as the channel array; background channels have no stored
// settings.
void TEngineTrack::ResetAllChannels(bool Release) {
  PreviewChannel->Reset();
  for (int32_t I = 0; I < static_cast<int32_t>(PatternChannels.size()); ++I) {
    PatternChannels[I]->Reset();
    PatternChannels[I]->ApplySettings(ChannelSettings[I]);
  }
  for (auto& Background : BackgroundChannels) {
    if (Release) {
      // A background voice is always released by a cut that fades it out.
      Background->ActiveMacro = 0;
      Background->Cut(true);
    } else {
      Background->Reset();
    }
  }
  for (int32_t I = 0; I < static_cast<int32_t>(DrumChannels.size()); ++I) {
    DrumChannels[I]->Reset();
    DrumChannels[I]->ApplySettings(DrumChannelSettings[I]);
  }
  for (int32_t I = 0; I < static_cast<int32_t>(AuxChannels.size()); ++I) {
    AuxChannels[I]->Reset();
    AuxChannels[I]->ApplySettings(AuxChannelSettings[I]);
  }
  // Nulls the entries without shortening Voices, whose length is the song's voice count. The
  // active count drops to 0 with them, so no null entry still counts as chosen.
  std::fill(Voices.begin(), Voices.end(), nullptr);
  ActiveVoiceCount = 0;
}

// Reloads the song's initial values and resets the channels, where StopPlayback keeps the speed,
// tempo, remaining loops and play time it finds. CurrentOrder and NextOrder are left to the
// caller; ClearRowVisits at the end ties the row counts to whatever CurrentOrder holds by then.
void TEngineTrack::ResetToStart() {
  ClearPluginEventQueue();
  PeakVoiceCount = 0;
  Speed = InitialSpeed;
  Tempo = InitialTempo;
  ClampTempo(Tempo, TempoFraction);
  TempoFraction = InitialTempoFraction;
  TimingSpeed = Speed;
  CurrentRowsPerBeat = RowsPerBeat;
  RandomSeed = 0x1234ABCD;
  PatternDelay = 0;
  PatternDelayLeft = 0;
  FinePatternDelay = 0;
  // Both counters start at the full row length instead of 0, the place of a row that has run out:
  // with Speed 6 both hold 6. Speed must therefore be loaded first.
  TickCounter = Speed;
  RowTick = Speed;
  CurrentRow = 0;
  NextRow = 0;
  CarryRow = 0;
  LoopsLeft = LoopCount;
  SongEnded = false;
  IsRowStartTick = false;
  IsNewRow = false;
  QuadSurround = false;
  LocalFilters = false;

  GlobalVolume = InitialGlobalVolume;
  // Maps 0..256 to 0..1, so 128 gives 0.5. Current and target are equal and the step is 0, so no
  // ramp carries over from earlier playing.
  GlobalVolumeCurrent = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  GlobalVolumeTarget = GlobalVolumeCurrent;
  GlobalVolumeStep = 0.0f;
  OrderVisits.fill(0);

  PreviewChannel->Reset();
  for (int32_t I = 0; I < static_cast<int32_t>(PatternChannels.size()); ++I) {
    PatternChannels[I]->Reset();
    PatternChannels[I]->ApplySettings(ChannelSettings[I]);
  }
  for (auto& Background : BackgroundChannels) Background->Reset();
  for (int32_t I = 0; I < static_cast<int32_t>(DrumChannels.size()); ++I) {
    DrumChannels[I]->Reset();
    // Drum and Aux channels take only partial settings here, while ResetAllChannels applies them
    // in full, so that method cannot simply replace these loops.
    DrumChannels[I]->ApplyPartialSettings(DrumChannelSettings[I]);
  }
  for (int32_t I = 0; I < static_cast<int32_t>(AuxChannels.size()); ++I) {
    AuxChannels[I]->Reset();
    AuxChannels[I]->ApplyPartialSettings(AuxChannelSettings[I]);
  }
  std::fill(Voices.begin(), Voices.end(), nullptr);
  ActiveVoiceCount = 0;
  for (int32_t I = 0; I < PolyphonicTracks->GetCount(); ++I) EnginePolyphonicTrack::CutVoices(PolyphonicTracks->Get(I));

  ResetRouting();
  RampLength = DefaultRampLength();
  PlayTime = 0;
  SnapGlobalVolume = true;
  ClearRowVisits();
}

void TEngineTrack::Stop() { StopPlayback(false); }

// As Stop, but background voices fade out instead of being cut at once.
void TEngineTrack::StopAndRelease() { StopPlayback(true); }

// Release decides how background and polyphonic voices end; pattern, drum and Aux channels are
// reset either way.
void TEngineTrack::StopPlayback(bool Release) {
  ClearPluginEventQueue();
  RandomSeed = 0x1234ABCD;
  PatternDelay = 0;
  PatternDelayLeft = 0;
  FinePatternDelay = 0;
  // Speed is not reloaded by a stop, so the counters take the speed in force, which may differ
  // from InitialSpeed.
  TickCounter = Speed;
  RowTick = Speed;
  CurrentRow = 0;
  NextRow = 0;
  CarryRow = 0;
  SongEnded = false;
  GlobalVolume = InitialGlobalVolume;
  GlobalVolumeTarget = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  GlobalVolumeStep = 0.0f;
  OrderVisits.fill(0);
  ResetAllChannels(Release);
  for (int32_t I = 0; I < PolyphonicTracks->GetCount(); ++I) {
    if (Release)
      EnginePolyphonicTrack::CutVoices(PolyphonicTracks->Get(I));
    else
      EnginePolyphonicTrack::ResetVoices(PolyphonicTracks->Get(I));
  }
  ResetRouting();
  RampLength = DefaultRampLength();
  // GlobalVolumeCurrent was not changed above; the flag makes the next tick jump to the new
  // target.
  if (Release) SnapGlobalVolume = true;
  ClearRowVisits();
}

// The ramp lasts 1.46 ms: a rate of 44100 gives 64 samples and 48000 gives 70. Rates below 5480
// would give fewer than 8 samples and are raised to 8.
int32_t TEngineTrack::DefaultRampLength() const {
  return std::max(static_cast<int32_t>(static_cast<int64_t>(MixingRate) * 146 / 100000), 8);
}

// ---------------------------------------------------------------------------
// Silencing the voices of one sample or instrument

namespace {

bool PlaysSample(const TEngineChannel& Channel, const TEngineSample* Sample) {
  // Any of the channel's references counts: the sample is about to change or go.
  return Channel.Sample == Sample || Channel.PlaySample == Sample || Channel.MixSample == Sample;
}

// A null Instrument would match a channel whose references are empty, so StopInstrumentVoices
// handles null before it gets here.
bool PlaysInstrument(const TEngineChannel& Channel, const TEngineInstrument* Instrument) {
  return Channel.Instrument == Instrument || Channel.VoiceInstrument == Instrument;
}

// Resets the channels for which Plays is true and gives them their stored settings again. The
// preview channel is reset without asking the test.
template <typename Test>
void StopVoicesWhere(TEngineTrack& Song, Test Plays) {
  Song.PreviewChannel->Reset();
  for (size_t I = 0; I < Song.PatternChannels.size(); ++I)
    if (Plays(*Song.PatternChannels[I])) {
      Song.PatternChannels[I]->Reset();
      Song.PatternChannels[I]->ApplySettings(Song.ChannelSettings[I]);
    }
  for (size_t I = 0; I < Song.DrumChannels.size(); ++I)
    if (Plays(*Song.DrumChannels[I])) {
      Song.DrumChannels[I]->Reset();
      Song.DrumChannels[I]->ApplySettings(Song.DrumChannelSettings[I]);
    }
  for (size_t I = 0; I < Song.AuxChannels.size(); ++I)
    if (Plays(*Song.AuxChannels[I])) {
      Song.AuxChannels[I]->Reset();
      Song.AuxChannels[I]->ApplySettings(Song.AuxChannelSettings[I]);
    }
  for (auto& Background : Song.BackgroundChannels)
    if (Plays(*Background)) Background->Reset();
}

} // namespace

// Null stops the preview channel alone; otherwise that channel stops too, along with each channel
// that refers to the sample.
void TEngineTrack::StopSampleVoices(const TEngineSample* Sample) {
  if (Sample == nullptr) {
    PreviewChannel->Reset();
    return;
  }
  StopVoicesWhere(*this, [Sample](const TEngineChannel& Channel) { return PlaysSample(Channel, Sample); });
}

void TEngineTrack::StopInstrumentVoices(const TEngineInstrument* Instrument) {
  if (Instrument == nullptr) {
    PreviewChannel->Reset();
    return;
  }
  StopVoicesWhere(*this,
                  [Instrument](const TEngineChannel& Channel) { return PlaysInstrument(Channel, Instrument); });
}

// ---------------------------------------------------------------------------
// Timed plugin-parameter events

void TEngineTrack::ClearPluginEventQueue() {
  // An empty queue has no last node to link from, so it must return here.
  if (PluginEventQueue == nullptr) return;
  TEngineTrackPluginEvent* Last = PluginEventQueue;
  while (Last->Next != nullptr) Last = Last->Next;
  // Joins the whole queue to the front of the free list. The tail is linked before the heads
  // change, or the spare nodes would be lost.
  Last->Next = PluginEventFreeList;
  PluginEventFreeList = PluginEventQueue;
  PluginEventQueue = nullptr;
}

void TEngineTrack::QueuePluginParameter(TEngineModularPluginOperator* Operator, int32_t Parameter, float Value) {
  if (Operator == nullptr) return;
  const int64_t Delay = Operator->InputOffset;
  // Without a delay the change applies at once and never enters the queue.
  if (Delay == 0) {
    if (Operator->Plugin) Operator->Plugin->SetParameter(Parameter, Value);
    return;
  }
  TEngineTrackPluginEvent* Event = PluginEventFreeList;
  if (Event != nullptr) {
    PluginEventFreeList = Event->Next;
  } else {
    // Allocates only when no spare node is left. The vector holds pointers, so its growth does not
    // move nodes that are already linked.
    PluginEventNodes.push_back(std::make_unique<TEngineTrackPluginEvent>());
    Event = PluginEventNodes.back().get();
  }
  Event->Due = Delay;
  Event->Operator = Operator;
  Event->Parameter = Parameter;
  Event->Value = Value;

  // After the last event due no later, so that equal times keep their order.
  TEngineTrackPluginEvent** Link = &PluginEventQueue;
  while (*Link != nullptr && (*Link)->Due <= Delay) Link = &(*Link)->Next;
  // With events due at 100, 200 and 300, a new one due at 200 goes between the old 200 and 300.
  Event->Next = *Link;
  *Link = Event;
}

int64_t TEngineTrack::GetNextPluginEventTime() const {
  return PluginEventQueue != nullptr ? PluginEventQueue->Due : std::numeric_limits<int64_t>::max();
}

// Takes the head whether or not it is due; the caller compares GetNextPluginEventTime first. On an
// empty queue the outputs stay as they were.
bool TEngineTrack::PopPluginEvent(TEngineModularPluginOperator*& Operator, int32_t& Parameter, float& Value) {
  TEngineTrackPluginEvent* Event = PluginEventQueue;
  if (Event == nullptr) return false;
  PluginEventQueue = Event->Next;
  Operator = Event->Operator;
  Parameter = Event->Parameter;
  Value = Event->Value;
  Event->Next = PluginEventFreeList;
  PluginEventFreeList = Event;
  return true;
}

// Taking the same amount from each event keeps the queue sorted.
void TEngineTrack::ShiftPluginEventTimes(int64_t Samples) {
  for (TEngineTrackPluginEvent* Event = PluginEventQueue; Event != nullptr; Event = Event->Next) Event->Due -= Samples;
}

int32_t TEngineTrack::CountEventNodes(const TEngineTrackPluginEvent* Chain) {
  int32_t Count = 0;
  for (; Chain != nullptr; Chain = Chain->Next) ++Count;
  return Count;
}
