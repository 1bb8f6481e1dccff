// The voice filter's coefficient formulas: the resonant low- and high-pass, the IT-flag low-pass and the seven biquad kinds.
#include "playback/EngineVoiceFilter.h"

#include <cmath>
#include <utility>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"

namespace EngineVoiceFilter {

namespace {

// A mixing rate of 0 or less would divide by zero: it counts as 1.
double RateOf(int32_t MixingRate) { return MixingRate < 1 ? 1.0 : static_cast<double>(MixingRate); }

float Flushed(double X) {
  float F = static_cast<float>(X);
  EngineFunctions::FlushDenormal(F);
  return F;
}

} // namespace

TCoefficients Resonant(bool HighPass, int32_t Frequency, float Resonance, int32_t MixingRate) {
  const double W = 6.28318530716 * (Frequency < 1 ? 1.0 : static_cast<double>(Frequency)) / RateOf(MixingRate);
  const double D = std::pow(10.0, -0.1875 * static_cast<double>(Resonance) / 20.0);
  double E = (1.0 - 2.0 * D) * W;
  if (E > 2.0) E = 2.0;
  E = (2.0 * D - E) / W;
  const double G = 1.0 / (W * W);
  const double S = E + 1.0 + G;
  TCoefficients C;
  C.A0 = static_cast<float>(HighPass ? 1.0 - 1.0 / S : 1.0 / S);
  C.B1 = static_cast<float>((2.0 * G + E) / S);
  C.B2 = static_cast<float>(-G / S);
  return C;
}

TCoefficients ITLowPass(float Cutoff, float CutoffFactor, float Resonance, int32_t MixingRate) {
  const double X = (static_cast<double>(CutoffFactor) + 256.0) * static_cast<double>(Cutoff) / 12288.0 + 0.25;
  // Rate / (2 pi 110 2^X), written so that it stays finite for any X.
  const double F = 0.0014468631190172304 * RateOf(MixingRate) * std::pow(0.5, X);
  const double D = std::exp(-0.021586735246781249999 * static_cast<double>(Resonance));
  double E = (1.0 - D) / F;
  if (E > 2.0) E = 2.0;
  const double A0 = 1.0 / (F * F + F * (D - E) + 1.0);
  const double B2 = -F * F * A0;
  TCoefficients C;
  C.A0 = static_cast<float>(A0);
  C.B1 = static_cast<float>(1.0 - A0 - B2);
  C.B2 = static_cast<float>(B2);
  return C;
}

TCoefficients Biquad(int32_t Kind, float Cutoff, float CutoffFactor, float Resonance, float Gain,
                     int32_t MixingRate) {
  const double Frequency = EngineFunctions::FilterCutoffCurve(
      static_cast<float>(static_cast<double>(Cutoff) * (static_cast<double>(CutoffFactor) + 256.0) / 512.0));
  const double W = 2.0 * M_PI * Frequency / RateOf(MixingRate);
  const double Cs = std::cos(W);
  const double Sn = std::sin(W);
  const double R = static_cast<double>(Resonance) + 0.000001;
  const double G = Gain;
  double Alpha;
  double K;
  if (Kind <= fkBiquadNotch) {
    const double Q = EngineFunctions::FilterQCurve(static_cast<float>((Cutoff + 70.0) / 197.0 * R));
    Alpha = Sn / Q;
    K = std::sqrt(2.0 * G);
  } else {
    const double BW = EngineFunctions::FilterBandwidthCurve(static_cast<float>(R));
    Alpha = Sn * std::sin(W * BW / Sn);
    K = BW == 0.0 ? std::sqrt(2.0 * G) : std::sqrt(2.0 * G) / BW - G * G;
  }
  const double L = K * Sn;

  double B0 = 0, B1 = 0, B2 = 0, A0 = 0, A1 = 0, A2 = 0; // a0, a1, a2 of the table
  switch (Kind) {
  case fkBiquadLowPass:
    B0 = (1.0 - Cs) / 2.0, B1 = 1.0 - Cs, B2 = (1.0 - Cs) / 2.0;
    A0 = 1.0 + Alpha, A1 = -2.0 * Cs, A2 = 1.0 - Alpha;
    break;
  case fkBiquadHighPass:
    B0 = (1.0 + Cs) / 2.0, B1 = -(1.0 + Cs), B2 = (1.0 + Cs) / 2.0;
    A0 = 1.0 + Alpha, A1 = -2.0 * Cs, A2 = 1.0 - Alpha;
    break;
  case fkBiquadBandPass:
    B0 = Alpha, B1 = 0.0, B2 = -Alpha;
    A0 = 1.0 + Alpha, A1 = -2.0 * Cs, A2 = 1.0 - Alpha;
    break;
  case fkBiquadNotch:
    B0 = 1.0, B1 = -2.0 * Cs, B2 = 1.0;
    A0 = 1.0 + Alpha, A1 = -2.0 * Cs, A2 = 1.0 - Alpha;
    break;
  case fkBiquadPeaking:
    B0 = 1.0 + Alpha * G, B1 = -2.0 * Cs, B2 = 1.0 - Alpha * G;
    A0 = 1.0 + Alpha / G, A1 = -2.0 * Cs, A2 = 1.0 - Alpha / G;
    break;
  case fkBiquadLowShelf:
    B0 = G * ((G + 1.0) - (G - 1.0) * Cs + L);
    B1 = 2.0 * G * ((G - 1.0) - (G + 1.0) * Cs);
    B2 = G * ((G + 1.0) - (G - 1.0) * Cs - L);
    A0 = (G + 1.0) + (G - 1.0) * Cs + L;
    A1 = -2.0 * ((G - 1.0) + (G + 1.0) * Cs);
    A2 = (G + 1.0) + (G - 1.0) * Cs - L;
    break;
  case fkBiquadHighShelf:
    B0 = G * ((G + 1.0) + (G - 1.0) * Cs + L);
    B1 = -2.0 * G * ((G - 1.0) + (G + 1.0) * Cs);
    B2 = G * ((G + 1.0) + (G - 1.0) * Cs - L);
    A0 = (G + 1.0) - (G - 1.0) * Cs + L;
    A1 = 2.0 * ((G - 1.0) - (G + 1.0) * Cs);
    A2 = (G + 1.0) - (G - 1.0) * Cs - L;
    break;
  default:
    return {};
  }

  // Where the formula puts the poles outside the unit circle (the shelves at
  // high gain or bandwidth, the peaking filter at high bandwidth, any kind at
  // a cut-off beyond half the mixing rate) they are mirrored inside: the
  // reversed denominator has the same magnitude on the unit circle, so the
  // filter keeps the response the formula describes and decays.
  if (A0 != 0.0 && A2 != 0.0 && !IsStable(-A1 / A0, -A2 / A0) && IsStable(-A1 / A2, -A0 / A2)) std::swap(A0, A2);

  TCoefficients C;
  C.A0 = Flushed(A0);
  if (A0 == 0.0) return C;
  C.A1 = Flushed(-A1 / A0);
  C.A2 = Flushed(-A2 / A0);
  C.B0 = Flushed(B0 / A0);
  C.B1 = Flushed(B1 / A0);
  C.B2 = Flushed(B2 / A0);
  return C;
}

bool IsStable(double F1, double F2) {
  // The poles of z^2 - F1 z - F2 lie inside the unit circle exactly when the
  // pair is inside this triangle; NaN fails both tests.
  return std::fabs(F2) < 1.0 && std::fabs(F1) < 1.0 - F2;
}

void Store(TEngineVoiceMix& Voice, int32_t Kind, const TCoefficients& C, float Gain) {
  float* Slots = Voice.FilterCoefficients;
  TCoefficients Used = C;
  const bool Stable = IsBiquad(Kind) ? IsStable(C.A1, C.A2) : IsStable(C.B1, C.B2);
  if (!Stable) {
    // A filter whose output would grow without bound is no filter at all:
    // the voice is heard as it is.
    Used = TCoefficients();
    Used.A0 = IsBiquad(Kind) ? C.A0 : 1.0f;
    Used.B0 = IsBiquad(Kind) ? 1.0f : 0.0f;
  }
  Slots[fsGain] = Gain;
  Slots[fsA0] = Used.A0;
  if (IsBiquad(Kind)) {
    Slots[fsA1] = Used.A1;
    Slots[fsA2] = Used.A2;
    Slots[fsB0] = Used.B0;
    Slots[fsB1] = Used.B1;
    Slots[fsB2] = Used.B2;
  } else {
    Slots[fsA1] = 0.0f;
    Slots[fsA2] = 0.0f;
    Slots[fsRetroB1] = Used.B1;
    Slots[fsRetroB2] = Used.B2;
    Slots[fsB2] = 0.0f;
  }
  EngineFunctions::FlushDenormal(Slots[fsGain]);
  for (int32_t I = fsA0; I <= fsB2; ++I) EngineFunctions::FlushDenormal(Slots[I]);
}

void ClearHistory(TEngineVoiceMix& Voice) {
  float* Slots = Voice.FilterCoefficients;
  for (int32_t I = fsRetroLeftS1; I <= fsRetroRightS2; ++I) Slots[I] = 0.0f;
  for (int32_t I = fsBiquadLeft; I < fsCount; ++I) Slots[I] = 0.0f;
}

void FlushHistory(TEngineVoiceMix& Voice) {
  float* Slots = Voice.FilterCoefficients;
  for (int32_t I = fsRetroLeftS1; I <= fsRetroRightS2; ++I) EngineFunctions::FlushDenormal(Slots[I]);
  for (int32_t I = fsBiquadLeft; I < fsCount; ++I) EngineFunctions::FlushDenormal(Slots[I]);
}

} // namespace EngineVoiceFilter
