// Clearing the song, new songs, and the channel arrays with the routing graph's channel bindings.
#include <algorithm>
#include <utility>

#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// ---------------------------------------------------------------------------
// Pieces shared by Clear, ClearParts and the new songs

void TEngineTrack::FreeSampleSlot(int32_t Slot) {
  if (Slot < 1 || Slot >= SlotCount || !Samples[Slot]) return;
  StopSampleVoices(Samples[Slot].get());
  Samples[Slot].reset();
}

void TEngineTrack::FreeInstrumentSlot(int32_t Slot) {
  if (Slot < 1 || Slot >= SlotCount || !Instruments[Slot]) return;
  StopInstrumentVoices(Instruments[Slot].get());
  Instruments[Slot].reset();
}

void TEngineTrack::ClearSampleSlots() {
  Samples[0]->Clear();
  for (int32_t I = 1; I < SlotCount; ++I)
    if (Samples[I]) FreeSampleSlot(I);
}

void TEngineTrack::ClearInstrumentSlots() {
  Instruments[0]->Clear();
  for (int32_t I = 1; I < SlotCount; ++I)
    if (Instruments[I]) FreeInstrumentSlot(I);
}

void TEngineTrack::FreeSlotsBeforeStop() {
  Samples[0]->Clear();
  Instruments[0]->Clear();
  for (auto Slot = Samples.begin() + 1; Slot != Samples.end(); ++Slot)
    if (*Slot) Slot->reset();
  for (auto Slot = Instruments.begin() + 1; Slot != Instruments.end(); ++Slot)
    if (*Slot) Slot->reset();
}

void TEngineTrack::ClearPatternsAndNames() {
  std::for_each(Patterns.begin(), Patterns.begin() + UsablePatterns,
                [](const std::unique_ptr<TEnginePattern>& Pattern) { Pattern->Clear(); }); // also empties the name
}

void TEngineTrack::ClearDrumPart() {
  for (auto& DrumName : DrumPatternNames) DrumName.clear();
  // Empty cells and zeroed envelopes are what a drum pattern without its own reads as.
  for (auto& Cells : DrumPatterns) Cells.clear();
  for (auto& Blocks : DrumPatternAutomations) Blocks.clear();
}

void TEngineTrack::ResetSongSettings(bool WithCounts) {
  // Counts and order bookkeeping.
  PatternCount = 0;
  LastUsedPattern = 0;
  LastOrderPosition = 0;
  if (WithCounts) {
    InstrumentCount = 0;
    SampleCount = 0;
    OrderCount = 0;
    OrderLength = 0;
  }
  MinBPM = 1;
  MinBPMFraction = 0;
  MaxBPM = 255;
  MaxBPMFraction = 0;
  Name.clear();
  Message.clear();
  Author.clear();
  Copyright.clear();
  TrackType = ettNone;

  // Format flags and song defaults.
  Stereo = false;
  OldEffects = false;
  AmigaLimits = false;
  InstrumentMode = false;
  CompatibleGxx = false;
  EmbeddedMIDIConfiguration = false;
  LinearSlides = false;
  FastVolumeSlides = false;
  ExtendedFilterRange = false;
  NullVolumeOptimization = false;
  OriginalITFilter = false;
  ResetFilterOnNote = false;
  EffectNotation = EngineEffects::enS3MIT;
  AutomationSeparateVolume = true;
  StereoSeparation = 128;
  InitialGlobalVolume = 256;
  InitialSpeed = 6;
  InitialTempo = 125;
  InitialTempoFraction = 0;
  RestartPosition = 0;
  MinPeriod = 16;
  MaxPeriod = 32767;
  MixingVolume = 48;
  HasPluginBlobs = false;

  // The player's position, requests and loop count as a cleared song has
  // them. Both callers then start and stop the player, which puts back the
  // timing, counters and volume from the initial values just set (the tempo
  // is clamped with the fraction set here).
  PlayState() = GetClearedState();
}

void TEngineTrack::ResetPatternChannels(int32_t Count) {
  if (Count <= 1 || Count > MaxChannels) {
    for (int32_t I = 0; I < UsablePatterns; ++I) Patterns[I]->Resize(0, ChannelCount);
    SetChannelCount(0); // resets the first channel's settings
    SetChannelCount(Count);
    return;
  }
  TFreshPatternPart Fresh = BuildFreshPatternPart(Count, false);
  InstallPatternChannels(Fresh);
}

TEngineTrack::TFreshPatternPart TEngineTrack::BuildFreshPatternPart(int32_t Count, bool WithFirstPattern) const {
  TFreshPatternPart Fresh;
  Fresh.Channels = MakeChannels(Count, TEngineChannel::KindPattern);
  Fresh.Settings.assign(static_cast<size_t>(Count), TEngineChannelSettings());
  if (!WithFirstPattern) return Fresh;
  Fresh.FirstPattern = std::make_unique<TEnginePattern>(0, nullptr);
  Fresh.FirstPattern->Resize(64, Count);
  return Fresh;
}

// What going down to one channel and up to the fresh count does, in one pass
// over the patterns and with the channels built aside: every setting a new
// channel's, and a channel operator keeps only a binding to the first pattern
// channel (on the way through one channel the others had none).
void TEngineTrack::InstallPatternChannels(TFreshPatternPart& Fresh) {
  const auto Count = static_cast<int32_t>(Fresh.Channels.size());
  UnbindChannelOperators();
  ModularManager->ForEachOperatorOf<TEngineModularChannelOperator>([](TEngineModularChannelOperator& Operator) {
    if (Operator.ChannelKind == TEngineChannel::KindPattern && Operator.ChannelIndex > 0) {
      Operator.ChannelIndex = -1;
      Operator.ChannelKind = -1;
    }
  });
  ChannelCount = Count;
  ForgetChannels(PatternChannels);
  PatternChannels.swap(Fresh.Channels);
  WakeBackgroundVoices();
  ChannelSettings.swap(Fresh.Settings);
  for (int32_t I = 0; I < Count; ++I) {
    PatternChannels[I]->SongType = TrackType;
    PatternChannels[I]->ApplySettings(ChannelSettings[I]);
  }
  // A pattern without rows has no grid: sizing it to no rows only sets its
  // channel count, which for most patterns of a cleared song is Count already.
  std::for_each(Patterns.begin(), Patterns.begin() + UsablePatterns,
                [Count](const std::unique_ptr<TEnginePattern>& Pattern) {
                  if (Pattern->Rows != 0 || Pattern->Channels != Count) Pattern->Resize(0, Count);
                });
  RebindChannelOperators();
}

void TEngineTrack::EmptyChannelNames() {
  for (auto& Settings : ChannelSettings) Settings.Name.clear();
  for (auto& Settings : DrumChannelSettings) Settings.Name.clear();
}

void TEngineTrack::SetupFirstPattern() {
  SetChannelCount(32);
  Patterns[0]->Resize(64, ChannelCount);
  Patterns[0]->ClearNotes();
  Order->Put(0, 0);
  OrderCount = 1;
  OrderLength = 1;
}

// As SetupFirstPattern, on a song whose pattern channels are the fresh ones.
void TEngineTrack::InstallFirstPattern(TFreshPatternPart& Fresh) {
  Patterns[0]->SwapGrid(*Fresh.FirstPattern);
  Patterns[0]->ClearNotes();
  Order->Put(0, 0);
  OrderCount = 1;
  OrderLength = 1;
}

// The two new-song operations differ on purpose for the other types: the
// dialog's variant gives the full notation and keeps the tempo bounds, the
// plain one the compact notation with tempos up to 1024 (EngineTrackLifecycleTest,
// NewSongOfEachType and NewSongWithOptionsOfEachType).
void TEngineTrack::ApplyNewSongNotation(bool WithOptions) {
  if (IsMODXMFamily(TrackType)) {
    EffectNotation = EngineEffects::enMODXM;
  } else if (IsS3MITFamily(TrackType)) {
    EffectNotation = EngineEffects::enS3MIT;
  } else if (WithOptions) {
    EffectNotation = EngineEffects::enFull;
  } else {
    MaxBPM = 1024;
    EffectNotation = EngineEffects::enCompact;
  }
}

// ---------------------------------------------------------------------------
// Clear, ClearParts, new songs

void TEngineTrack::Clear() {
  ++Generation;
  ClearPluginEventQueue();
  SaveInPlace = false;
  FileName.clear();
  LeftOut.clear();

  ModularManager->FreeOperators();
  // The operators these named are gone; a stale entry could match a new
  // operator that happens to reuse the address.
  BlobPluginOperators.fill(nullptr);

  RowsPerBeat = 0;
  // Without drum channels the only work left would be what the stop below
  // does again (an empty voice list, background voices woken).
  if (DrumChannelCount != 0 || !DrumChannels.empty() || !DrumChannelSettings.empty() || !DrumInstruments.empty() ||
      !DrumPatterns.empty() || !DrumPatternAutomations.empty())
    SetDrumChannelCount(0);

  // The stop below resets every channel, whatever it played: the slots go
  // without a search of the channels for each one's voices.
  FreeSlotsBeforeStop();

  ClearPatternsAndNames();
  ClearDrumPart();
  PolyphonicTracks->Clear();
  Order->Clear();
  DrumOrder->Clear();
  EQFXData.Clear();
  ITHistory.Clear();
  for (auto& Blob : PluginBlobs) Blob.Clear();
  MIDIControllerAutomations->Clear();
  PluginAutomations->Clear();
  PluginEffects->Clear();

  ResetSongSettings(true);

  ResetPatternChannels(4);

  // The start's play state, then a stop. The stop resets every channel and
  // the routing in full, so a whole ResetToStart before it would only reset
  // them twice: of its work the play state and the solo selectors remain
  // (its voice cuts have no tracks left to cut).
  ClearPluginEventQueue();
  PlayState() = GetStartState();
  PassSoloSelectors();
  Stop(); // resets the routing too
  ClearRowVisits();

  EmptyChannelNames();
}

void TEngineTrack::NoteLeftOut(int64_t Count, const std::string& Noun, const std::string& Where) {
  if (Count < 1) return;
  LeftOut.push_back(std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s") + (Where.empty() ? "" : " ") + Where);
}

void TEngineTrack::ClearParts(bool APatterns, bool DrumPart, bool ASamples, bool AInstruments, bool AOrder,
                              bool ADrumOrder, bool Routing) {
  TFreshPatternPart Fresh;
  if (APatterns) Fresh = BuildFreshPatternPart(32, false);
  TEngineModularDefaultGraph Graph;
  if (Routing) Graph = ModularManager->BuildDefaultGraph();
  ClearPartsWith(APatterns ? &Fresh : nullptr, DrumPart, ASamples, AInstruments, AOrder, ADrumOrder,
                 Routing ? &Graph : nullptr);
}

void TEngineTrack::ClearPartsWith(TFreshPatternPart* Fresh, bool DrumPart, bool ASamples, bool AInstruments,
                                  bool AOrder, bool ADrumOrder, TEngineModularDefaultGraph* FreshGraph) {
  const bool APatterns = Fresh != nullptr;
  const bool Routing = FreshGraph != nullptr;
  ++Generation;
  ClearPluginEventQueue();
  SetFormat(ettOXV);
  RowsPerBeat = 0;
  SaveInPlace = false;
  ResetFilterOnNote = false;
  FileName.clear();

  if (APatterns) {
    ClearPatternsAndNames();
    MIDIControllerAutomations->Clear();
    PluginAutomations->Clear();
  }
  if (DrumPart) {
    SetDrumChannelCount(0);
    ClearDrumPart();
  }
  if (ASamples) {
    ClearSampleSlots();
    SampleCount = 0;
  }
  if (AInstruments) {
    ClearInstrumentSlots();
    InstrumentCount = 0;
  }
  if (AOrder) {
    Order->Clear();
    OrderCount = 0;
    OrderLength = 0;
  }
  if (ADrumOrder) DrumOrder->Clear();
  if (Routing) {
    ModularManager->FreeOperators(std::move(*FreshGraph));
    BlobPluginOperators.fill(nullptr);
    EQFXData.Clear();
    for (auto& Blob : PluginBlobs) Blob.Clear();
    PluginAutomations->Clear();
    PluginEffects->Clear();
  }

  PolyphonicTracks->Clear();
  ITHistory.Clear();
  ResetSongSettings(false);

  if (APatterns) InstallPatternChannels(*Fresh);

  HasPluginBlobs = false;
  ResetToStart();
  StopAndRelease();
  ResetRouting();
  if (!Routing) RemoveDanglingPluginReferences();
  ClearRowVisits();
  EmptyChannelNames();
}

void TEngineTrack::NewSong(TEngineTrackType Type) {
  Clear();
  RowsPerBeat = 0;
  Stereo = true;
  LinearSlides = true;
  InstrumentMode = true;
  ResetFilterOnNote = false;
  for (auto& Instrument : Instruments)
    if (Instrument) Instrument->Clear();

  TrackType = ettOXV;
  SetupFirstPattern();

  SetFormat(Type);

  EmbeddedMIDIConfiguration = true;
  SaveInPlace = false;
  ApplyNewSongNotation(false);
}

void TEngineTrack::NewSongWithOptions(bool APatterns, bool DrumPart, bool ASamples, bool AInstruments, bool AOrder,
                                      bool ADrumOrder, bool Routing, TEngineTrackType Type) {
  // Every new piece is built before the first part is cleared: a song that
  // cannot get the memory for them stays as it was.
  TFreshPatternPart Fresh;
  if (APatterns) Fresh = BuildFreshPatternPart(32, true);
  TEngineModularDefaultGraph Graph;
  if (Routing) Graph = ModularManager->BuildDefaultGraph();
  const bool KeptInstrumentMode = InstrumentMode;
  ClearPartsWith(APatterns ? &Fresh : nullptr, DrumPart, ASamples, AInstruments, AOrder, ADrumOrder,
                 Routing ? &Graph : nullptr);
  InstrumentMode = KeptInstrumentMode;
  Stereo = true;
  LinearSlides = true;

  if (AInstruments) {
    InstrumentMode = true;
    for (auto& Instrument : Instruments)
      if (Instrument) Instrument->Clear();
  }

  TrackType = ettOXV;

  if (APatterns) {
    InstallFirstPattern(Fresh);
    SetFormat(Type);
  }

  EmbeddedMIDIConfiguration = true;
  SaveInPlace = false;
  ApplyNewSongNotation(true);
}

// ---------------------------------------------------------------------------
// Channel arrays

void TEngineTrack::ForgetChannels(const std::vector<std::unique_ptr<TEngineChannel>>& Channels) {
  // The player rebuilds the voice list on its next tick; until then it must not
  // name channels that are about to be freed.
  std::fill(Voices.begin(), Voices.end(), nullptr);
  ActiveVoiceCount = 0;
  for (auto& Background : BackgroundChannels) {
    if (Background->Parent == nullptr) continue;
    for (const auto& Channel : Channels)
      if (Background->Parent == Channel.get()) {
        Background->Parent = nullptr;
        break;
      }
  }
}

void TEngineTrack::CreateChannels(std::vector<std::unique_ptr<TEngineChannel>>& Channels, int32_t Count,
                                  int32_t Kind) {
  ForgetChannels(Channels);
  Channels.clear();
  WakeBackgroundVoices();
  Channels = MakeChannels(Count, Kind);
}

std::vector<std::unique_ptr<TEngineChannel>> TEngineTrack::MakeChannels(int32_t Count, int32_t Kind) const {
  std::vector<std::unique_ptr<TEngineChannel>> Channels;
  Channels.reserve(static_cast<size_t>(std::max(Count, 0)));
  const bool Background = Kind == TEngineChannel::KindBackground;
  for (int32_t I = 0; I < Count; ++I) {
    Channels.push_back(std::make_unique<TEngineChannel>(Background ? -1 : I, Background, Kind));
    // A new channel plays by the song's rules at once, not from the next type change.
    Channels.back()->SongType = TrackType;
    Channels.back()->Reset();
  }
  return Channels;
}

void TEngineTrack::SetChannelCount(int32_t Count) {
  UnbindChannelOperators();
  if (Count <= 0) {
    if (!ChannelSettings.empty()) ChannelSettings[0] = TEngineChannelSettings();
    Count = 1;
  }
  Count = std::min(Count, MaxChannels);
  if (Count != static_cast<int32_t>(ChannelSettings.size())) {
    ChannelCount = Count;
    CreateChannels(PatternChannels, Count, TEngineChannel::KindPattern);
    ChannelSettings.resize(static_cast<size_t>(Count));
    // Channels created while a song plays sound with their own settings at once.
    for (int32_t I = 0; I < Count; ++I) PatternChannels[I]->ApplySettings(ChannelSettings[I]);
    for (int32_t I = 0; I < UsablePatterns; ++I) Patterns[I]->Resize(Patterns[I]->Rows, Count);
  }
  RebindChannelOperators();
}

void TEngineTrack::ChangeChannelCount(int32_t Count) { SetChannelCount(Count); }

void TEngineTrack::SetBackgroundChannelCount(int32_t Count) {
  UnbindChannelOperators();
  BackgroundChannelCount = std::clamp(Count, 1, MaxBackgroundChannels);
  CreateChannels(BackgroundChannels, BackgroundChannelCount, TEngineChannel::KindBackground);
  RebindChannelOperators();
}

void TEngineTrack::SetDrumChannelCount(int32_t Count) {
  UnbindChannelOperators();
  DrumChannelCount = std::clamp(Count, 0, MaxDrumChannels);
  const size_t NewCount = static_cast<size_t>(DrumChannelCount);
  CreateChannels(DrumChannels, DrumChannelCount, TEngineChannel::KindDrum);
  DrumChannelSettings.resize(NewCount);
  DrumInstruments.resize(NewCount, 0);
  // A new drum channel's patterns read as empty cells and zeroed envelopes;
  // their memory comes with the first write (SetDrumCell, EditDrumAutomation).
  DrumPatterns.resize(NewCount);
  DrumPatternAutomations.resize(NewCount);
  for (size_t I = 0; I < NewCount; ++I) DrumChannels[I]->ApplySettings(DrumChannelSettings[I]);
  RebindChannelOperators();
}

void TEngineTrack::SetAuxChannelCount(int32_t Count) {
  UnbindChannelOperators();
  AuxChannelCount = std::clamp(Count, 0, MaxAuxChannels);
  CreateChannels(AuxChannels, AuxChannelCount, TEngineChannel::KindAux);
  AuxChannelSettings.resize(static_cast<size_t>(AuxChannelCount));
  RebindChannelOperators();
}

void TEngineTrack::SetVoiceCount(int32_t Count) {
  VoiceCount = std::max(Count, 1);
  Voices.assign(static_cast<size_t>(VoiceCount), nullptr);
  ActiveVoiceCount = 0;
}

void TEngineTrack::SetMixingRate(int32_t Rate) {
  // A rate below 1 Hz would make every per-sample factor meaningless.
  MixingRate = Rate < 1 ? 1 : Rate;
  DecayFactor = 1.0 - (44100.0 / static_cast<double>(MixingRate)) * 0.008;
}

// ---------------------------------------------------------------------------
// Channel operators of the routing graph

void TEngineTrack::UnbindChannelOperators() {
  if (!ModularManager) return;
  ModularManager->ForEachOperatorOf<TEngineModularChannelOperator>([this](TEngineModularChannelOperator& Operator) {
    ChannelToIndex(Operator.Channel, Operator.ChannelIndex, Operator.ChannelKind);
  });
}

void TEngineTrack::RebindChannelOperators() {
  if (!ModularManager) return;
  ModularManager->ForEachOperatorOf<TEngineModularChannelOperator>([this](TEngineModularChannelOperator& Operator) {
    Operator.Channel = IndexToChannel(Operator.ChannelIndex, Operator.ChannelKind);
    if (Operator.Channel != nullptr) Operator.Channel->Routed = true;
  });
}
