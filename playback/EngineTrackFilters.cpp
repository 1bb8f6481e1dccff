// The voice filter control: cut-off and resonance with their glides, key scaling and envelopes, turned into each voice's filter coefficients.
#include <algorithm>
#include <cmath>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineVoiceEnvelopes.h"
#include "playback/EngineVoiceFilter.h"
#include "song/EngineTrack.h"

namespace {

// Limits X to Lo..Hi; NaN becomes Lo, so that no value outside the range
// reaches the coefficient formulas.
float ClampFilterValue(float X, float Lo, float Hi) {
  if (!(X >= Lo)) return Lo;
  return X > Hi ? Hi : X;
}

// One glide of the cut-off or the resonance: the value in use, its target,
// the per-tick step, whether it runs, the ticks done and its length.
struct TFilterGlide {
  float& Value;
  float Target;
  float& Step;
  bool& Gliding;
  int32_t& Tick;
  uint8_t Ticks;
};

// A started glide runs only with a length, and begins at 0 when the history
// restarts (a fresh note opens from the bottom). Its step is fixed on its first
// tick, so a target moved during the glide is not reached by it; without a
// length the value simply follows the target.
void RunGlide(TFilterGlide G, bool ResetHistory, bool Start, bool GlideStep) {
  if (Start) {
    G.Gliding = G.Ticks != 0;
    if (G.Gliding) {
      G.Tick = 0;
      if (ResetHistory) G.Value = 0.0f;
      G.Step = 0.0f;
    }
  }
  if (G.Gliding && GlideStep) {
    if (G.Ticks != 0) {
      if (G.Tick == 0) G.Step = (G.Target - G.Value) / static_cast<float>(G.Ticks);
      G.Value += G.Step;
    } else {
      G.Value = G.Target;
    }
    ++G.Tick;
    if (G.Tick >= G.Ticks) G.Gliding = false;
  } else if (!G.Gliding && G.Ticks == 0) {
    G.Value = G.Target;
  }
}

// An envelope's key scaling: (Note - centre - 1) x amount / 8, truncated.
int32_t KeyScale(const TEngineEnvelope& Envelope, uint8_t Note) {
  return (static_cast<int32_t>(Note) - Envelope.PitchPanCenter - 1) * Envelope.PitchPanSeparation / 8;
}

// The key scaling k and the pitch swing s that shape the cut-off: the cut-off
// envelope's key scaling in songs of the own type, and the pitch envelope's
// swing and key scaling when the instrument sends that (enabled) envelope to
// the filter.
void CutoffScaling(const TEngineTrack& Song, const TEngineChannel& Voice, int32_t& K, int32_t& S) {
  K = 0;
  S = 0;
  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  if (!Instrument) return;
  const TEngineEnvelope& CutoffEnvelope = Instrument->FilterCutoffEnvelope;
  if (Song.Behaviours().CutoffKeyScaling && CutoffEnvelope.PitchPanSeparation != 0 && Voice.Note != 0)
    K = std::clamp(KeyScale(CutoffEnvelope, Voice.Note), -256, 256);
  const TEngineEnvelope& PitchEnvelope = Instrument->PitchEnvelope;
  if (Instrument->PitchEnvelopeAsFilter && PitchEnvelope.Enabled) {
    S = Voice.PitchSwing;
    if (PitchEnvelope.PitchPanSeparation != 0 && Voice.Note != 0)
      K = std::clamp(K + KeyScale(PitchEnvelope, Voice.Note), -256, 256);
  }
}

// The cut-off value 0..127 the coefficients are computed from.
float CutoffValue(const TEngineTrack& Song, const TEngineChannel& Voice) {
  int32_t K;
  int32_t S;
  CutoffScaling(Song, Voice, K, S);
  const float Automation = Voice.AutoCutoff < 0 ? 255.0f : static_cast<float>(Voice.AutoCutoff);
  float C = Voice.Cutoff * Automation / 255.0f;
  C += static_cast<float>(Voice.CutoffSwing) * C / 128.0f;
  C += static_cast<float>(S) * C / 128.0f;
  const float V = static_cast<float>(K) + static_cast<float>(K) * C / 256.0f + C;
  return ClampFilterValue(V, 0.0f, 127.0f);
}

// The resonance value 0..127 the coefficients are computed from.
float ResonanceValue(const TEngineChannel& Voice) {
  const float Automation = Voice.AutoResonance < 0 ? 0.0f : static_cast<float>(Voice.AutoResonance);
  float R = Voice.EnvResonanceOffset * 0.5f + Automation * 0.5f + Voice.Resonance;
  R += static_cast<float>(Voice.ResonanceSwing) * R / 128.0f;
  return ClampFilterValue(R, 0.0f, 127.0f);
}

// The envelope's cut-off factor as the formulas take it: -256..256 as the
// envelopes form it; a value that is not a number counts as neutral.
float CutoffFactorOf(const TEngineChannel& Voice) {
  if (std::isnan(Voice.EnvCutoffFactor)) return 256.0f;
  return ClampFilterValue(Voice.EnvCutoffFactor, -256.0f, 256.0f);
}

// Whether the voice's cut-off varies with the note played or by chance, so
// that a filter not yet running must be computed for the note even when
// nothing else asks for it.
bool CutoffVariesPerNote(const TEngineChannel& Voice) {
  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  if (!Instrument) return false;
  return Voice.CutoffSwing != 0 || Instrument->FilterCutoffEnvelope.PitchPanSeparation != 0 ||
         (Instrument->PitchEnvelopeAsFilter &&
          (Voice.PitchSwing != 0 || Instrument->PitchEnvelope.PitchPanSeparation != 0));
}

bool GlideRuns(const TEngineChannel& Voice) {
  return (Voice.CutoffGliding && Voice.CutoffGlideTicks != 0) ||
         (Voice.ResonanceGliding && Voice.ResonanceGlideTicks != 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Coefficients

int32_t TEngineTrack::CutoffToFrequency(float CutoffFactor, float Cutoff) const {
  const double V = ClampFilterValue(Cutoff, 0.0f, 127.0f);
  const double Steps = ExtendedFilterRange ? 10240.0 : 12288.0;
  const double F = 110.0 * std::pow(2.0, (static_cast<double>(CutoffFactor) + 256.0) * V / Steps + 0.25);
  // A factor that is not a number rounds to 0 and ends at the lower bound.
  int32_t Frequency = static_cast<int32_t>(std::clamp<int64_t>(EngineFunctions::RoundDouble(F), 120, 20000));
  if (static_cast<int64_t>(MixingRate) < 2 * static_cast<int64_t>(Frequency)) Frequency = MixingRate / 2;
  return Frequency;
}

void TEngineTrack::UpdateFilter(TEngineChannel& Voice, bool ResetHistory, bool StartCutoffGlide,
                                bool StartResonanceGlide, bool GlideStep) {
  using namespace EngineVoiceFilter;
  RunGlide({Voice.Cutoff, Voice.TargetCutoff, Voice.CutoffSlideStep, Voice.CutoffGliding, Voice.CutoffGlideTick,
            Voice.CutoffGlideTicks},
           ResetHistory, StartCutoffGlide, GlideStep);
  RunGlide({Voice.Resonance, Voice.TargetResonance, Voice.ResonanceSlideStep, Voice.ResonanceGliding,
            Voice.ResonanceGlideTick, Voice.ResonanceGlideTicks},
           ResetHistory, StartResonanceGlide, GlideStep);
  // Out of range (or not a number, from a caller's target) the values are
  // limited before anything is formed from them.
  Voice.Cutoff = ClampFilterValue(Voice.Cutoff, 0.0f, 127.0f);
  Voice.Resonance = ClampFilterValue(Voice.Resonance, 0.0f, 127.0f);

  const float V = CutoffValue(*this, Voice);
  const float R = ResonanceValue(Voice);
  const float Factor = CutoffFactorOf(Voice);
  const float Gain = static_cast<float>(std::pow(10.0, std::clamp(Voice.FilterGain, -64, 63) / 40.0));
  const int32_t Kind = Voice.FilterType;

  if (OriginalITFilter && Kind == fkResonantLowPass) {
    Store(Voice, Kind, ITLowPass(V, Factor, R, MixingRate), Gain);
  } else if (Kind == fkResonantLowPass || Kind == fkResonantHighPass) {
    Store(Voice, Kind, Resonant(Kind == fkResonantHighPass, CutoffToFrequency(Factor, V), R, MixingRate), Gain);
  } else if (IsBiquad(Kind)) {
    Store(Voice, Kind, Biquad(Kind, V, Factor, R, Gain, MixingRate), Gain);
  }
  // Any other kind (2 among them) keeps the coefficients it has.

  if (ResetHistory)
    ClearHistory(Voice);
  else
    FlushHistory(Voice);
  Voice.FilterRunning = true;
}

// ---------------------------------------------------------------------------
// Per tick

void TEngineTrack::UpdateVoiceFilter(TEngineChannel& Voice, bool FilterChanged) {
  const bool Glide = GlideRuns(Voice);
  if (FilterChanged) {
    // An envelope recomputed the filter this tick; only a glide still steps.
    if (Glide && Voice.FilterRunning) UpdateFilter(Voice, false, false, false, true);
    return;
  }
  if (!Voice.FilterRunning && CutoffVariesPerNote(Voice)) {
    UpdateFilter(Voice, true, false, false, true);
    return;
  }
  if (Voice.AutoCutoff >= 0 || Voice.AutoResonance >= 0 || Glide)
    UpdateFilter(Voice, !Voice.FilterRunning, false, false, true);
}

void TEngineTrack::ScaleFilterCutoff(TEngineChannel& Voice, int32_t Factor) {
  Voice.EnvCutoffFactor = static_cast<float>(Factor) * Voice.EnvCutoffFactor / 256.0f;
  UpdateFilter(Voice, !Voice.FilterRunning, false, false, false);
}

bool TEngineTrack::UpdateCutoffEnvelope(TEngineChannel& Voice) {
  if (!Voice.VoiceInstrument) return false;
  int32_t E;
  if (!EngineVoiceEnvelopes::EnvelopeFactor(Voice, EngineVoiceEnvelopes::evCutoff, 32, E)) return false;
  ScaleFilterCutoff(Voice, E);
  return true;
}

bool TEngineTrack::UpdateResonanceEnvelope(TEngineChannel& Voice) {
  if (!Voice.VoiceInstrument) return false;
  int32_t E;
  if (!EngineVoiceEnvelopes::EnvelopeFactor(Voice, EngineVoiceEnvelopes::evResonance, 0, E)) return false;
  Voice.EnvResonanceOffset = static_cast<float>(E);
  UpdateFilter(Voice, !Voice.FilterRunning, false, false, false);
  return true;
}
