// Limiting output samples to -1..1, a NaN becoming 0: what the mixer does before an integer conversion, and what the quantiser does where it clips as it quantises.
#pragma once
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>

#include "foundation/EngineFunctions.h"

namespace EngineFunctions {

// Four samples limited to -1..1; a NaN becomes 0.
inline __m128 ClipFour(__m128 X, __m128 Low, __m128 High) {
  X = _mm_and_ps(X, _mm_cmpord_ps(X, X));
  return _mm_min_ps(_mm_max_ps(X, Low), High);
}

// One sample limited likewise.
inline float ClipOne(float X) { return std::isnan(X) ? 0.0f : ClampProc(X, -1.0f, 1.0f); }

// Count samples limited in place: four at a time, the rest one by one.
void ClipSamples(float* Samples, int32_t Count);

} // namespace EngineFunctions
