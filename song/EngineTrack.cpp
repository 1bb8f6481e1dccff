// The song object: creation and destruction, type names, slot access and the routing graph's channel callbacks.
#include "song/EngineTrack.h"

#include <algorithm>

#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"

namespace {

// GetTrackTypeName indexes this by the type's value, so a new type needs its name at the matching
// position.
const char* const TrackTypeNames[] = {
    "ettNone", "ettMOD", "ettS3M", "ettXM",  "ettIT",  "ettMT2", "ettOXV", "ettQMM",
    "ettMTM",  "ettDMF", "ettMED", "ettSTM", "ettAMF", "ett669", "ettOKT", "ettMDL",
    "ettULT",  "ettWAV", "ettFAR", "ettPTM", "ettAMS", "ettDBM", "ettPSM", "ettAMF0",
};

// The routing graph's channel-mapping callbacks; Context is the song.
void ChannelToIndexCallback(void* Context, TEngineChannel* Channel, int32_t& Index, int32_t& Kind) {
  // The constructor registers the song itself as Context, and this cast relies on it.
  static_cast<const TEngineTrack*>(Context)->ChannelToIndex(Channel, Index, Kind);
}

TEngineChannel* IndexToChannelCallback(void* Context, int32_t Index, int32_t Kind) {
  return static_cast<const TEngineTrack*>(Context)->IndexToChannel(Index, Kind);
}

} // namespace

// The values are in the order lowest period, highest period, effect notation, highest tempo. A
// highest tempo of 0 tells ApplyTypeDefaults to leave the tempo bounds alone.
TEngineTrack::TTypeDefaults TEngineTrack::GetTypeDefaults(TEngineTrackType Type) {
  switch (Type) {
  case ettMOD: return {56, 13696, EngineEffects::enMODXM, 255};
  case ett669: return {112, 13696, EngineEffects::enS3MIT, 255};
  case ettSTM:
  case ettMTM:
  case ettOKT:
  case ettS3M: return {64, 32767, EngineEffects::enS3MIT, 255};
  case ettXM: return {27, 54784, EngineEffects::enMODXM, 255};
  case ettMT2: return {27, 54784, EngineEffects::enFull, 1000};
  case ettIT: return {8, 61440, EngineEffects::enS3MIT, 255};
  // The own formats keep the tempo bounds they store.
  case ettOXV: return {8, 61440, EngineEffects::enFull, 0};
  case ettQMM: return {8, 61440, EngineEffects::enS3MIT, 0};
  default: return {};
  }
}

// Periods are always replaced, notation only without KeepNotation, and tempo bounds only when the
// type names a maximum. ettMT2 gets 1 to 1000 BPM, while ettOXV gets new periods and keeps the
// bounds the song already has.
void TEngineTrack::ApplyTypeDefaults(TEngineTrackType Type, bool KeepNotation) {
  const TTypeDefaults Defaults = GetTypeDefaults(Type);
  TrackType = Type;
  MinPeriod = Defaults.MinPeriod;
  MaxPeriod = Defaults.MaxPeriod;
  if (!KeepNotation) EffectNotation = Defaults.Notation;
  if (Defaults.MaxBPM != 0) {
    MinBPM = 1;
    MinBPMFraction = 0;
    MaxBPM = Defaults.MaxBPM;
    MaxBPMFraction = 0;
  }
}

// Creates the owned objects in the order they depend on each other, sets the starting values and
// ends with Clear, which thus finds all of them in place.
TEngineTrack::TEngineTrack() {
  // The queue heads, MIDI import settings, mixing rate and solo selectors have
  // their creation values from their declarations.
  PluginAutomations = std::make_unique<TEnginePluginAutomations>();
  PluginEffects = std::make_unique<TEnginePluginEffects>();
  MIDIControllerAutomations = std::make_unique<TEngineMIDIControllerAutomations>();
  SaveInPlace = false;
  ResetFilterOnNote = false;
  PlayResetFilterOnNote = true;
  RowsPerBeat = 0;
  HasPluginBlobs = false;

  PreviewChannel = std::make_unique<TEngineChannel>(0, false, TEngineChannel::KindPreview);
  LoadPlugins = true;

  // Slot 0 has its objects from the start. The other slots can be empty, so code that uses them
  // must expect a null pointer.
  Samples[0] = std::make_unique<TEngineSample>(0);
  Instruments[0] = std::make_unique<TEngineInstrument>(0);
  // Each pattern is handed a plain pointer to the plugin automations, so these have to exist
  // before the patterns and be freed after them.
  for (int32_t I = 0; I < PatternObjects; ++I)
    Patterns[I] = std::make_unique<TEnginePattern>(I, PluginAutomations.get());
  PolyphonicTracks = std::make_unique<TEnginePolyphonicTrackList>();
  Order = std::make_unique<TEnginePatternOrder>();
  DrumOrder = std::make_unique<TEnginePatternOrder>();

  ModularManager = std::make_unique<TEngineModularManager>(this, false);
  // The graph keeps the song's address as callback context, so the song must stay at the same
  // address while the graph exists.
  ModularManager->ChannelToIndex = &ChannelToIndexCallback;
  ModularManager->ChannelToIndexContext = this;
  ModularManager->IndexToChannel = &IndexToChannelCallback;
  ModularManager->IndexToChannelContext = this;
  ModularManager->SetSampleRate(44100);
  ModularManager->Tempo = 125;
  ModularManager->TempoFraction = 0;

  SetVoiceCount(256);
  MaxVoices = VoiceCount;
  SetChannelCount(4);
  SetBackgroundChannelCount(128);
  SetDrumChannelCount(0);
  SetAuxChannelCount(0);
  IsMainSong = false;
  Modified = false;

  // The only place where the macros get their defaults; Clear keeps them.
  MIDIConfiguration.SetDefault();

  HighlightBeat = 4;
  HighlightMeasure = 16;
  PatternsPacked = false;
  PatternCompression = 1;
  EffectNotation = EngineEffects::enS3MIT;
  Mixer = nullptr;
  FileName.clear();
  SourceFileName.clear();

  Clear();
}

TEngineTrack::~TEngineTrack() {
  Clear();
  // Both heads are dropped before the node storage goes, so neither is left pointing at freed
  // nodes.
  PluginEventQueue = nullptr;
  PluginEventFreeList = nullptr;
  PluginEventNodes.clear();

  // Patterns reach the plugin automations while they are freed, and the graph's
  // channel operators name channel objects: free in this order.
  PolyphonicTracks.reset();
  for (auto& Sample : Samples) Sample.reset();
  for (auto& Instrument : Instruments) Instrument.reset();
  for (auto& Pattern : Patterns) Pattern.reset();
  MIDIControllerAutomations.reset();
  PluginEffects.reset();
  PluginAutomations.reset();
  Order.reset();
  DrumOrder.reset();
  ModularManager.reset();
  DrumPatterns.clear();
  DrumPatternAutomations.clear();
  DrumInstruments.clear();
  Voices.clear();
  PatternChannels.clear();
  BackgroundChannels.clear();
  DrumChannels.clear();
  AuxChannels.clear();
  PreviewChannel.reset();
}

// A value past the table gives an empty string, so the result is never null.
const char* TEngineTrack::GetTrackTypeName(uint8_t Type) {
  return Type < sizeof(TrackTypeNames) / sizeof(TrackTypeNames[0]) ? TrackTypeNames[Type] : "";
}

// The shift count wraps at 32, so 33 shifts by 1. Negative values round down: -5 shifted by 1
// gives -3, unlike DivideByPowerOfTwo.
int32_t TEngineTrack::ShiftRightSigned(int32_t Value, int32_t Shift) {
  return Value >> (static_cast<uint32_t>(Shift) & 31u);
}

// Rounds toward zero: -5 with a shift of 1 gives -2. The divisor is built in 64 bits, so it stays
// positive even for a shift of 31.
int64_t TEngineTrack::DivideByPowerOfTwo(int64_t Value, int32_t Shift) {
  return Value / (int64_t{1} << (static_cast<uint32_t>(Shift) & 31u));
}

// Returns null for a number out of range as well as for an empty slot. The song keeps ownership,
// so the pointer is valid only until the slot is replaced or freed.
TEngineSample* TEngineTrack::GetSample(int32_t Slot) const {
  return Slot >= 0 && Slot < SlotCount ? Samples[Slot].get() : nullptr;
}

TEngineInstrument* TEngineTrack::GetInstrument(int32_t Slot) const {
  return Slot >= 0 && Slot < SlotCount ? Instruments[Slot].get() : nullptr;
}

// Patterns have their own limit, PatternObjects, not the SlotCount of samples and instruments.
TEnginePattern* TEngineTrack::GetPattern(int32_t Number) const {
  return Number >= 0 && Number < PatternObjects ? Patterns[Number].get() : nullptr;
}

// Searches by address: kind 0 is a pattern channel, kind 1 a drum channel. Both results are set to
// -1 first, which is what a null or unknown channel leaves behind.
void TEngineTrack::ChannelToIndex(const TEngineChannel* Channel, int32_t& Index, int32_t& Kind) const {
  Index = -1;
  Kind = -1;
  if (Channel == nullptr) return;
  // The list may be longer or shorter than ChannelCount. Channels beyond the count are treated as
  // unknown, and the list is never read past its end.
  const int32_t Patterned = std::min<int32_t>(ChannelCount, static_cast<int32_t>(PatternChannels.size()));
  for (int32_t I = 0; I < Patterned; ++I)
    if (PatternChannels[I].get() == Channel) {
      Index = I;
      Kind = 0;
      return;
    }
  for (int32_t I = 0; I < static_cast<int32_t>(DrumChannels.size()); ++I)
    if (DrumChannels[I].get() == Channel) {
      Index = I;
      Kind = 1;
      return;
    }
}

// The way back from ChannelToIndex. Its -1 for an unknown channel gives null here, as does any
// kind other than 0 and 1.
TEngineChannel* TEngineTrack::IndexToChannel(int32_t Index, int32_t Kind) const {
  if (Index < 0) return nullptr;
  if (Kind == 0 && Index < ChannelCount && Index < static_cast<int32_t>(PatternChannels.size()))
    return PatternChannels[Index].get();
  if (Kind == 1 && Index < DrumChannelCount && Index < static_cast<int32_t>(DrumChannels.size()))
    return DrumChannels[Index].get();
  return nullptr;
}
