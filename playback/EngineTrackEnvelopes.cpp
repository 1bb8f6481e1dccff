// The per-tick envelopes of a voice: advancing the five positions through sustain and loops, the envelope modulators, and reading their values.
#include <algorithm>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineVoiceEnvelopes.h"
#include "playback/EngineWaveforms.h"
#include "song/EngineTrack.h"

namespace EngineVoiceEnvelopes {

// Moves a voice's five envelopes and their modulators on by one tick and turns them into values
// for the mixer controls. The envelope index selects three things together: the instrument's
// points, the voice's switch and the voice's position, with volume as the fallback.
// AdvanceEnvelopes wraps each position by the song type's rules, and Evaluate later reads the
// points there. In song types that run ahead, the stored position is one past the tick to read, so
// a voice at position 0 has no value until it has been advanced.
const TEngineEnvelope& Get(const TEngineInstrument& Instrument, int32_t Envelope) {
  switch (Envelope) {
  case evPanning: return Instrument.PanningEnvelope;
  case evPitch: return Instrument.PitchEnvelope;
  case evCutoff: return Instrument.FilterCutoffEnvelope;
  case evResonance: return Instrument.FilterResonanceEnvelope;
  default: return Instrument.VolumeEnvelope;
  }
}

bool& VoiceSwitch(TEngineChannel& Voice, int32_t Envelope) {
  switch (Envelope) {
  case evPanning: return Voice.PanningEnvelopeOn;
  case evPitch: return Voice.PitchEnvelopeOn;
  case evCutoff: return Voice.CutoffEnvelopeOn;
  case evResonance: return Voice.ResonanceEnvelopeOn;
  default: return Voice.VolumeEnvelopeOn;
  }
}

int32_t& Position(TEngineChannel& Voice, int32_t Envelope) {
  switch (Envelope) {
  case evPanning: return Voice.PanningEnvPos;
  case evPitch: return Voice.PitchEnvPos;
  case evCutoff: return Voice.CutoffEnvPos;
  case evResonance: return Voice.ResonanceEnvPos;
  default: return Voice.VolumeEnvPos;
  }
}

bool RunsAhead(uint8_t SongType) { return EngineTrackBehaviours::Of(SongType).EnvelopesRunAhead; }

// On false, Value is left untouched, so the caller must test the result before using it.
bool Evaluate(TEngineChannel& Voice, int32_t Envelope, int32_t Default, float& Value) {
  if (Voice.VoiceInstrument == nullptr) return false;
  const TEngineEnvelope& E = Get(*Voice.VoiceInstrument, Envelope);
  const bool Ahead = RunsAhead(Voice.SongType);
  // In the types that run ahead, an envelope enabled in the instrument is still read after the
  // voice has switched it off. Its position no longer advances, so the value holds.
  if (!VoiceSwitch(Voice, Envelope) && !(Ahead && E.Enabled)) return false;
  if (E.Count == 0) return false;
  const int32_t At = Position(Voice, Envelope) - (Ahead ? 1 : 0);
  if (At < 0) return false;
  Value = E.Evaluate(At, Default, Voice.SongType);
  return true;
}

bool ModulatorOn(const TEngineChannel& Voice, int32_t Envelope) {
  return Voice.VoiceInstrument != nullptr && Get(*Voice.VoiceInstrument, Envelope).LFODepth != 0;
}

// Maps an envelope value around its middle 32 to a signed factor: 0 gives -256, 32 gives 0, 48
// gives 128 and 64 gives 256.
bool EnvelopeFactor(TEngineChannel& Voice, int32_t Envelope, int32_t Default, int32_t& Factor) {
  float X = 0.0f;
  const bool On = Evaluate(Voice, Envelope, Default, X);
  const bool Modulated = ModulatorOn(Voice, Envelope);
  if (!On && !Modulated) return false;
  int64_t D = On ? EngineFunctions::RoundSingle((X - 32.0f) * 8.0f) : 0;
  // The modulator scales the distance from -256, so an envelope at the bottom stays there. With D
  // at 0 and a modulator value of 128 the result is 128. A modulator without a running envelope
  // works from D = 0.
  if (Modulated) D += (D + 256) * Voice.EnvelopeModulators[Envelope].Value / 256;
  Factor = static_cast<int32_t>(std::clamp<int64_t>(D, -256, 256));
  return true;
}

int32_t KeyScale(const TEngineChannel& Voice, const TEngineEnvelope& Envelope) {
  // The division truncates towards zero and the result is not limited: note 61 with centre 48 and
  // separation 16 gives 12 x 16 / 8 = 24.
  return (Voice.Note - Envelope.PitchPanCenter - 1) * Envelope.PitchPanSeparation / 8;
}

} // namespace EngineVoiceEnvelopes

namespace {

using namespace EngineVoiceEnvelopes;

int32_t PointTick(const TEngineEnvelope& E, int32_t Point) {
  // A point index past the end reads the last point, and an empty envelope reads entry 0, so the
  // index never goes negative.
  return E.Ticks[std::clamp<int32_t>(Point, 0, std::max<int32_t>(E.Count - 1, 0))];
}

// IT and the own type: the sustain loop while the note is held, else the
// loop, else the envelope holds its last point.
int32_t WrapImpulse(const TEngineEnvelope& E, int32_t T, bool Released, bool& Ended) {
  if (E.SustainLoop && !Released) {
    // The end tick itself is still played. A loop from 10 to 20 goes from 20 back to 10 when T
    // reaches 21, and a loop whose two points coincide holds that tick.
    if (T > PointTick(E, E.SustainEnd)) T = PointTick(E, E.SustainStart);
  } else if (E.Loop) {
    if (T > PointTick(E, E.LoopEnd)) T = PointTick(E, E.LoopStart);
  } else if (T > PointTick(E, E.Count - 1)) {
    T = PointTick(E, E.Count - 1);
    // Ended is set only here, so an envelope caught in a loop never reports its end.
    Ended = true;
  }
  return T;
}

// The other types: the loop first (XM keeps a released note out of a loop
// whose end is also its sustain point), then the sustain point or the end.
int32_t WrapOther(const TEngineEnvelope& E, int32_t T, bool Released, bool XM, bool& Ended) {
  // XM jumps on reaching the end tick, the other types one tick later: with a loop from 10 to 20,
  // XM turns 20 into 10 and the others turn 21 into 10. The test is for equality, so a position
  // already beyond the loop runs on.
  if (E.Loop && T == PointTick(E, E.LoopEnd) + (XM ? 0 : 1)) {
    const bool ReleasedAtSustain = XM && Released && E.LoopEnd == E.SustainEnd && E.SustainLoop;
    if (!ReleasedAtSustain) T = PointTick(E, E.LoopStart);
  }
  if (!E.SustainLoop || Released) {
    if (T > PointTick(E, E.Count - 1)) {
      T = PointTick(E, E.Count - 1);
      Ended = true;
    }
  } else if (T == PointTick(E, E.SustainEnd) + 1) {
    T = PointTick(E, E.SustainStart);
  }
  return T;
}

// The volume envelope has run out: IT-like songs fade the note (a background
// voice whose envelope ends at 0 stops at once), the others only a released one.
void VolumeEnvelopeEnded(TEngineChannel& Voice, const TEngineEnvelope& E, bool Background) {
  const bool ITLike = EngineTrackBehaviours::Of(Voice.SongType).BackgroundZeroEnvelopeStops;
  if (Background && ITLike && E.Count > 0 && E.Values[E.Count - 1] == 0) {
    // Clearing the fade and final volumes as well silences the voice at once instead of letting it
    // fade from its present level.
    Voice.Fading = true;
    Voice.FadeVolume = 0;
    Voice.FinalVolume = 0.0f;
  } else if (ITLike || Voice.KeyOff) {
    Voice.Fading = true;
  }
}

} // namespace

void TEngineTrack::AdvanceEnvelopes(TEngineChannel& Voice, bool Background) {
  if (Voice.VoiceInstrument == nullptr) return;
  const TEngineTrackBehaviours& B = EngineTrackBehaviours::Of(Voice.SongType);
  const bool Ahead = B.EnvelopesRunAhead;
  for (int32_t N = 0; N < evCount; ++N) {
    // An envelope that is switched off keeps its position and resumes from there when switched on
    // again.
    if (!VoiceSwitch(Voice, N)) continue;
    const TEngineEnvelope& E = Get(*Voice.VoiceInstrument, N);
    int32_t& Pos = Position(Voice, N);
    // Both conventions make Evaluate read the wrapped tick. From position 5, running ahead handles
    // tick 5 and stores 6, while the others handle and store 6.
    const int32_t T = Ahead ? Pos : Pos + 1;
    bool Ended = false;
    const int32_t Wrapped = B.ImpulseEnvelopeWrap ? WrapImpulse(E, T, Voice.KeyOff, Ended)
                                                  : WrapOther(E, T, Voice.KeyOff, B.XMEnvelopeWrap, Ended);
    // The end is reported again on each tick spent at the last point, which lets a note released
    // later still begin its fade.
    if (Ended && N == evVolume) VolumeEnvelopeEnded(Voice, E, Background);
    Pos = Wrapped + (Ahead ? 1 : 0);
  }
  // Modulators step even for envelopes that are switched off, since EnvelopeFactor can use a
  // modulator alone.
  for (int32_t N = 0; N < evCount; ++N) StepEnvelopeModulator(Voice, N);
}

void TEngineTrack::StepEnvelopeModulator(TEngineChannel& Voice, int32_t Envelope) {
  if (Envelope < 0 || Envelope >= evCount) return;
  TEngineChannel::TEnvelopeModulator& M = Voice.EnvelopeModulators[Envelope];
  if (Voice.VoiceInstrument == nullptr || Get(*Voice.VoiceInstrument, Envelope).LFODepth == 0) {
    M.Value = 256;
    return;
  }
  const TEngineEnvelope& E = Get(*Voice.VoiceInstrument, Envelope);
  const int32_t Full = E.LFODepth * 256;
  // The depth grows by LFOSweep a tick up to its full value: depth 10 gives 2560, reached from 0
  // in ten ticks with a sweep of 256. A sweep of 0 gives full depth at once.
  M.DepthRamp = E.LFOSweep == 0 ? Full : std::min(M.DepthRamp + E.LFOSweep, Full);
  // Every wave repeats after 256 steps, so the position is kept below 256.
  int32_t Q = (M.Position + E.LFOSpeed) & 255;
  int32_t W;
  switch (E.LFOWaveform) {
  case 1: W = (Q & 0x80) == 0 ? 64 : -64; break;
  // A rising ramp that starts at 0, climbs to 63 at mid-cycle, jumps to -64 and returns to -1. The
  // next case is the falling counterpart.
  case 2: W = ((Q / 2 + 64) & 127) - 64; break;
  case 3: W = ((64 - Q / 2) & 127) - 64; break;
  case 4:
    W = EngineWaveforms::Noise64[Q & 63];
    // The extra step moves the noise on by LFOSpeed + 1, so it changes even at speed 0.
    Q = (Q + 1) & 255;
    break;
  default: W = EngineWaveforms::NegativeSine256[Q]; break;
  }
  M.Position = Q;
  // Full swing needs a depth of 32: 64 x 8192 / 2048 = 256. The offset counts double and shifts
  // the wave before the limit is applied.
  M.Value = std::clamp(W * M.DepthRamp / 2048 + 2 * E.LFOOffset, -256, 256);
}
