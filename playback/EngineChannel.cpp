// The voice's own operations: creation, reset, settings, copies into background channels, release, stop, key-off, loops and envelope restarts.
#include "playback/EngineChannel.h"

#include <algorithm>

#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

TEngineChannel::TEngineChannel(int32_t AIndex, bool ABackground, int32_t AKind)
    : IsBackground(ABackground), Index(AIndex), Kind(AKind) {
  // Reset carries Routed, Index, Kind and IsBackground over instead of setting them, so they must
  // hold their values before the call. SongType is still 0 here, and ITModeFlag is set for that
  // type.
  Routed = false;
  Reset();
}

const TEngineChannel& TEngineChannel::Idle() {
  // Built through the private idle constructor because the public one calls Reset, which would
  // enter this function again while the static is still being initialised.
  static const TEngineChannel Channel{TIdleState{}};
  return Channel;
}

void TEngineChannel::Reset() {
  // Identity and the graph's binding survive a reset; the song type is the
  // song's, not the voice's.
  const bool KeepBackground = IsBackground;
  // The assignment below overwrites every field, so whatever has to survive waits in locals until
  // it is done.
  const int32_t KeepIndex = Index;
  const int32_t KeepKind = Kind;
  const bool KeepRouted = Routed;
  const uint8_t KeepSongType = SongType;
  const bool KeepStale = SnapshotStale;
  *this = Idle();
  IsBackground = KeepBackground;
  Index = KeepIndex;
  Kind = KeepKind;
  Routed = KeepRouted;
  SongType = KeepSongType;
  // The idle channel's flag is set, and with it MarkSnapshotStale would return early without
  // counting. Restoring the old flag, after IsBackground, lets a background voice that was clean
  // add one to SnapshotMarks.
  SnapshotStale = KeepStale;
  MarkSnapshotStale();
  // Worked out again from the restored SongType, since the copy brought in the idle value.
  ITModeFlag = EngineTrackBehaviours::Of(SongType).SetsITModeFlag;
}

void TEngineChannel::ForgetNote() {
  MarkSnapshotStale();
  const TEngineChannel& Idle = TEngineChannel::Idle();
  // Bounds, loop switches, gains and fade state are not touched; only the references and positions
  // tied to the note go.
  Position = Idle.Position;
  MixSample = Idle.MixSample;
  MixSource = Idle.MixSource;
  Sample = Idle.Sample;
  PlaySample = Idle.PlaySample;
  Instrument = Idle.Instrument;
  VoiceInstrument = Idle.VoiceInstrument;
  // All 33 slots, the MIDI memories included. Tremor, gapper and the global volume slide have
  // fields of their own, which stay.
  std::copy(std::begin(Idle.EffectMemory), std::end(Idle.EffectMemory), std::begin(EffectMemory));
  VolumeEnvPos = Idle.VolumeEnvPos;
  PanningEnvPos = Idle.PanningEnvPos;
  PitchEnvPos = Idle.PitchEnvPos;
  CutoffEnvPos = Idle.CutoffEnvPos;
  ResonanceEnvPos = Idle.ResonanceEnvPos;
  Cell = Idle.Cell;
}

void TEngineChannel::NeutralFilter() {
  // Targets and current values are set together and both glides are stopped, so nothing pulls the
  // filter away from neutral afterwards. FilterType and the coefficients in the mixer's part stay
  // as they are.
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
  // A hard request already pending is kept: Cut(false) after Cut(true) still leaves HardStart set.
  HardStart = HardStart || Hard;
  FadeVolume = 0;
}

void TEngineChannel::Assign(const TEngineChannel& Source) {
  // Copying a voice onto itself changes nothing, so it is not marked stale either.
  if (&Source == this) return;
  const bool KeepBackground = IsBackground;
  const int32_t KeepKind = Kind;
  const uint8_t KeepSongType = SongType;
  const bool KeepStale = SnapshotStale;
  *this = Source;
  IsBackground = KeepBackground;
  Kind = KeepKind;
  SongType = KeepSongType;
  // As in Reset, the voice's own flag comes back before the marking, so that the count depends on
  // this voice and not on Source. Routed, unlike in Reset, is taken from Source.
  SnapshotStale = KeepStale;
  MarkSnapshotStale();
}

void TEngineChannel::AssignFromParent(TEngineChannel& Source) {
  Assign(Source);
  Muted = false;
  Disabled = false;
  VibratoActive = false;
  TremoloActive = false;
  PanbrelloActive = false;
  TonePortaActive = false;
  // Must follow Assign, which has just copied Source's own Parent. The pointer does not own the
  // channel.
  Parent = &Source;
  ActiveEffect = 0;
}

void TEngineChannel::Release() {
  MarkSnapshotStale();
  ActiveMacro = 0;
  std::fill(std::begin(MIDINoteState), std::end(MIDINoteState), uint8_t{0});
  if (!IsBackground && VoiceInstrument != nullptr) {
    // A note fade whose FadeOut is 0 has no speed to fade with, so it falls through to the hard
    // cut, as does a voice without an instrument.
    if (VoiceInstrument->NewNoteAction == TEngineInstrument::ennaNoteFade && VoiceInstrument->FadeOut != 0) {
      Fading = true;
      return;
    }
    if (VoiceInstrument->NewNoteAction == TEngineInstrument::ennaNoteOff) {
      // The result can be dropped because ApplyKeyOff sets Fading itself.
      ApplyKeyOff();
      return;
    }
  }
  Cut(true);
}

void TEngineChannel::Stop() {
  HardStart = true;
  Fading = true;
  FadeVolume = 0;
  EnvCutoffFactor = 256.0f;
  EnvResonanceOffset = 0.0f;
  ActiveMacro = 0;
  PortaTarget = 0;
  FilterType = 0;
  VolumeSwing = PanningSwing = PitchSwing = CutoffSwing = ResonanceSwing = 0;
  std::fill(std::begin(MIDINoteState), std::end(MIDINoteState), uint8_t{0});
  // Only these three slots are cleared; the other effect memories outlast the stop.
  for (int32_t Slot : {MemoryMIDIVelocity, MemoryMIDIPortamento, MemoryMIDIRetrigger}) EffectMemory[Slot] = 0;
  HasPendingCell = false;
  PendingCell = TEngineChannelCell();
}

void TEngineChannel::TakeSampleLoops(const TEngineSample* Sample, bool ResetDirection) {
  // Sample is the parameter here and hides the field of the same name, which is not changed. The
  // loop bounds and EndPosition are not set either.
  LoopOn = Sample != nullptr && Sample->Loop;
  LoopPingPong = Sample != nullptr && Sample->LoopPingPong;
  SustainLoopOn = Sample != nullptr && Sample->SustainLoop;
  SustainPingPong = Sample != nullptr && Sample->SustainLoopPingPong;
  LoopReverse = Sample != nullptr && Sample->LoopBackward;
  SustainReverse = Sample != nullptr && Sample->SustainLoopBackward;
  SamplePanning = Sample != nullptr && Sample->PanningActive;
  if (ResetDirection) {
    PlayingBackward = false;
    UseLoopCopy = false;
    UsePostSustainCopy = false;
  }
}

// Leaving the sustain loop continues in the sample's normal loop when it has
// one, else plays on to the sample's end. Only a held sustain loop of a voice
// that still sounds changes the loop state.
bool TEngineChannel::ApplyKeyOff() {
  // Remembered so that a repeated key-off neither leaves a sustain loop again nor reports an ended
  // voice as newly released.
  const bool WasKeyOff = KeyOff;
  KeyOff = true;
  // Without an enabled volume envelope the fade begins at once, whatever FadeOut says. This comes
  // before the check for an ended voice, so it applies there too.
  Fading = Fading || (VoiceInstrument != nullptr && !VoiceInstrument->VolumeEnvelope.Enabled);
  if (EndPosition == 0) return !WasKeyOff;
  if (SustainLoopOn && Sample != nullptr && !WasKeyOff) {
    SustainLoopOn = false;
    SustainPingPong = false;
    SustainReverse = false;
    // Both selectors are set for the case with a normal loop, where the sustain loop's
    // continuation takes precedence; the branch without one clears them again.
    UseLoopCopy = true;
    UsePostSustainCopy = true;
    if (Sample->Loop) {
      LoopPingPong = Sample->LoopPingPong;
      LoopReverse = Sample->LoopBackward;
      LoopOn = true;
      LoopStart = Sample->LoopStart;
      LoopEnd = Sample->LoopEnd;
      // With LoopStart 1000, LoopEnd 3000 and Length 5000 this gives 3000. A voice at frame 3500
      // then moves back by 2000 to frame 1500, and its fraction is kept because only the upper 32
      // bits change.
      EndPosition = std::min(Sample->Length, LoopEnd);
      // Folded back by one loop length; a position below the loop start cannot
      // lie beyond its end, so this never goes below zero.
      if ((Position >> 32) > EndPosition && EndPosition > LoopStart)
        Position -= uint64_t(EndPosition - LoopStart) << 32;
    } else {
      LoopOn = false;
      LoopPingPong = false;
      LoopReverse = false;
      UseLoopCopy = false;
      UsePostSustainCopy = false;
      LoopStart = 0;
      LoopEnd = Sample->Length;
      EndPosition = Sample->Length;
    }
    // Only a ping-pong loop may go on backward; a voice caught on the sustain loop's way back
    // otherwise has to turn forward.
    if (!LoopPingPong) PlayingBackward = false;
  }
  if (VoiceInstrument == nullptr) return false;
  const bool Fades = VoiceInstrument->VolumeEnvelope.Loop || EngineTrackBehaviours::Of(SongType).KeyOffFadesWithoutLoop;
  // A FadeOut of 0 starts no fade here, but one begun earlier, such as by the disabled envelope
  // above, stays and is returned.
  Fading = Fading || (VoiceInstrument->FadeOut != 0 && Fades);
  return Fading;
}

void TEngineChannel::ResetEnvelopes(bool Force, const TEngineInstrument* Instrument) {
  // Entries stay null without an instrument, so an unforced call then restarts nothing. The order
  // must match Positions and EnvelopeModulators, as one index serves all three.
  const TEngineEnvelope* Envelopes[5] = {};
  if (Instrument != nullptr) {
    Envelopes[0] = &Instrument->VolumeEnvelope;
    Envelopes[1] = &Instrument->PanningEnvelope;
    Envelopes[2] = &Instrument->PitchEnvelope;
    Envelopes[3] = &Instrument->FilterCutoffEnvelope;
    Envelopes[4] = &Instrument->FilterResonanceEnvelope;
  }
  int32_t* Positions[5] = {&VolumeEnvPos, &PanningEnvPos, &PitchEnvPos, &CutoffEnvPos, &ResonanceEnvPos};
  for (int32_t E = 0; E < 5; ++E) {
    if (!Force && (Envelopes[E] == nullptr || Envelopes[E]->Carry)) continue;
    *Positions[E] = 0;
    // The modulator's Value is left as it was; only its ramp and waveform position restart.
    EnvelopeModulators[E].DepthRamp = 0;
    EnvelopeModulators[E].Position = 0;
  }
}
