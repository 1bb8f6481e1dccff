// The built-in effect "Bass Booster": a low-shelf biquad per channel with its own shelf term.
#pragma once
#include "plugins/QVX.h"

namespace QVXBassBooster {

// A new, independent "Bass Booster" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

// The filter as Process uses it: a1 and a2 with their signs flipped, all divided by a0.
struct TCoefficients {
  float Beta = 0.0f; // the shelf term of the design in use
  float B0 = 0.0f, B1 = 0.0f, B2 = 0.0f, A0 = 0.0f, A1 = 0.0f, A2 = 0.0f;
};
// From the three stored parameters (normalised) and the sample rate: the
// plugin's own shelf where its filter is stable, else a stable low shelf of the
// same frequency and boost.
TCoefficients ComputeCoefficients(float Frequency, float Bandwidth, float Boost, float SampleRate);

} // namespace QVXBassBooster
