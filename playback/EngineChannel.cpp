// The song-facing part of a channel: creation, reset, settings and the immediate cut.
#include "playback/EngineChannel.h"

TEngineChannel::TEngineChannel(int32_t AIndex, bool ABackground, int32_t AKind)
    : IsBackground(ABackground), Index(AIndex), Kind(AKind) {
  Routed = false;
  Reset();
}

void TEngineChannel::Reset() {
  // Identity and the graph's binding survive a reset; the song type is the
  // song's, not the voice's.
  const bool KeepBackground = IsBackground;
  const int32_t KeepIndex = Index;
  const int32_t KeepKind = Kind;
  const bool KeepRouted = Routed;
  const uint8_t KeepSongType = SongType;
  *this = TEngineChannel(TIdleState{});
  IsBackground = KeepBackground;
  Index = KeepIndex;
  Kind = KeepKind;
  Routed = KeepRouted;
  SongType = KeepSongType;
  ITModeFlag = (SongType == 4); // ettIT: the voice record includes nothing of song/
}

void TEngineChannel::NeutralFilter() {
  TargetCutoff = 127.0f;
  Cutoff = 127.0f;
  Resonance = 0.0f;
  TargetResonance = 0.0f;
  CutoffSlideStep = 0.0f;
  ResonanceSlideStep = 0.0f;
  CutoffGliding = false;
  CutoffGlideTick = 0;
  CutoffGlideTicks = 0;
  ResonanceGliding = false;
  ResonanceGlideTick = 0;
  ResonanceGlideTicks = 0;
  EnvCutoffFactor = 256.0f;
  EnvResonanceOffset = 0.0f;
  FilterGain = 0;
}

void TEngineChannel::ApplySettings(const TEngineChannelSettings& Settings) {
  ChannelVolume = static_cast<float>(Settings.Volume);
  NoteVolume = Settings.Volume;
  Panning = Settings.Panning;
  Surround = Settings.Surround;
  Muted = Settings.Mute;
  Disabled = Settings.Disabled;
  RoutingA = Settings.RoutingA;
  RoutingB = Settings.AdLibChannel;
  PluginRouting = Settings.PluginRouting;
  NeutralFilter();
}

// Unlike ApplySettings this leaves the flags, the plugin routing, the glides,
// slide steps and filter gain alone; a start resets the channel just before,
// so the flags and the plugin routing are what differ from a full application
// (EngineTrackPlayStateTest, StartGivesDrumAndAuxChannelsPartialSettingsAndStopsFullOnes).
void TEngineChannel::ApplyPartialSettings(const TEngineChannelSettings& Settings) {
  ChannelVolume = static_cast<float>(Settings.Volume);
  NoteVolume = Settings.Volume;
  Panning = Settings.Panning;
  RoutingA = Settings.RoutingA;
  RoutingB = Settings.AdLibChannel;
  TargetCutoff = 127.0f;
  Cutoff = 127.0f;
  Resonance = 0.0f;
  TargetResonance = 0.0f;
  EnvCutoffFactor = 256.0f;
  EnvResonanceOffset = 0.0f;
}

void TEngineChannel::Cut(bool Hard) {
  Fading = true;
  HardStart = HardStart || Hard;
  FadeVolume = 0;
}
