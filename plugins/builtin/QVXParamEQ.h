// The built-in effect "Parametric equalizer": ten band-pass filters weighted by their gains and added to a quarter of the input.
#pragma once
#include <cstdint>

#include "plugins/QVX.h"

namespace QVXParamEQ {

// A new, independent "Parametric equalizer" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

// One band's filter: y = Alpha·(x[n] - x[n-2]) + Gamma·y[n-1] - Beta·y[n-2].
struct TBandCoefficients {
  float Beta = 0.0f;
  float Alpha = 0.0f;
  float Gamma = 0.0f;
};
// The band at centre Frequency (Hz) with Octave bandwidth (16.16 octaves); all
// zero (a silent band) when the band's equation has no real solution, when the
// centre is at or above half the rate, or when the filter would not be stable.
TBandCoefficients BandCoefficients(int32_t Frequency, int32_t Octave, double InverseRate);

} // namespace QVXParamEQ
