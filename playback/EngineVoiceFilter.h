// The voice filter's coefficient formulas and the layout of a voice's coefficient and history slots.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

struct TEngineVoiceMix;

namespace EngineVoiceFilter {

// Slots of TEngineVoiceMix::FilterCoefficients. The player writes the gain and
// the six coefficients; the mixer's filters read the coefficients and keep
// their history in the rest. A resonant filter keeps its B1 and B2 in the
// biquad's B0 and B1 slots. Each biquad history is y1, y2, x1, x2.
enum : int32_t {
  fsGain = 0,
  fsRetroLeftS1 = 1,
  fsRetroLeftS2 = 2,
  fsRetroRightS1 = 3,
  fsRetroRightS2 = 4,
  fsA0 = 5,
  fsA1 = 6,
  fsA2 = 7,
  fsB0 = 8,
  fsB1 = 9,
  fsB2 = 10,
  fsRetroB1 = fsB0,
  fsRetroB2 = fsB1,
  fsBiquadLeft = 11,
  fsBiquadRight = 15,
  fsCount = 19,
};

// Filter kinds of TEngineVoiceMix::FilterType.
enum : int32_t {
  fkResonantLowPass = 0,
  fkResonantHighPass = 1,
  fkBiquadLowPass = 16,
  fkBiquadHighPass = 17,
  fkBiquadBandPass = 18,
  fkBiquadNotch = 19,
  fkBiquadPeaking = 20,
  fkBiquadLowShelf = 21,
  fkBiquadHighShelf = 22,
};

inline bool IsBiquad(int32_t Kind) { return Kind >= fkBiquadLowPass && Kind <= fkBiquadHighShelf; }

// One set of coefficients by the biquad's letters: y = B0 x + B1 x1 + B2 x2 +
// A1 y1 + A2 y2 (the feedback added as stored); A0 holds the normalising a0.
// A resonant filter computes y = A0 x + B1 s1 + B2 s2 and leaves B0 unused
// here (Store moves its B1 and B2 into their slots).
struct TCoefficients {
  float A0 = 0.0f;
  float A1 = 0.0f;
  float A2 = 0.0f;
  float B0 = 0.0f;
  float B1 = 0.0f;
  float B2 = 0.0f;
};

// The two-pole resonant filter at Frequency Hz (at least 1) and resonance
// 0..127; the high-pass shares the feedback and takes A0 = 1 - 1/s.
TCoefficients Resonant(bool HighPass, int32_t Frequency, float Resonance, int32_t MixingRate);

// The low-pass of songs with the IT-filter flag, from the cut-off value 0..127,
// the envelope's cut-off factor (256 neutral) and the resonance 0..127.
TCoefficients ITLowPass(float Cutoff, float CutoffFactor, float Resonance, int32_t MixingRate);

// Biquad Kind 16..22 from the cut-off value 0..127, the envelope's cut-off
// factor, the resonance 0..127 and the linear gain G (10^(dB/40)). Poles the
// formula puts outside the unit circle are mirrored inside (a0 and a2 change
// places), which keeps the magnitude response; A0 holds the normaliser used.
// With a0 = 0 every coefficient but A0 is 0; values that are zero, denormal,
// infinite or not a number become 0.
TCoefficients Biquad(int32_t Kind, float Cutoff, float CutoffFactor, float Resonance, float Gain,
                     int32_t MixingRate);

// Whether the recursion y = ... + F1 y1 + F2 y2 decays: both poles strictly
// inside the unit circle.
bool IsStable(double F1, double F2);

// Writes Gain and the coefficients of Kind into the voice's slots: a filter
// that still would not decay (only degenerate rates and values come this far)
// is replaced by one that passes the signal unchanged, and
// every slot that is zero, denormal, infinite or not a number becomes 0. The
// history is left alone.
void Store(TEngineVoiceMix& Voice, int32_t Kind, const TCoefficients& C, float Gain);

// The twelve history values of both filter forms to 0.
void ClearHistory(TEngineVoiceMix& Voice);
// Each history value that is denormal, infinite or not a number to 0.
void FlushHistory(TEngineVoiceMix& Voice);

} // namespace EngineVoiceFilter
