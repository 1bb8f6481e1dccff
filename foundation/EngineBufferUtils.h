// Copies, clearing and clean-up of per-channel float buffer sets around plugin calls.
#pragma once
#include <cstdint>

namespace EngineBufferUtils {

// Buffers and Sources/Targets are arrays of Channels pointers, each to at least
// Count floats. Nothing happens for a null array, a Count or Channels below 1;
// a null channel pointer is skipped.
void CopyBuffersIn(float* const* Buffers, const float* const* Sources, int32_t Count,
                   int32_t Channels);
void CopyBuffersOut(const float* const* Buffers, float* const* Targets, int32_t Count,
                    int32_t Channels);

void ClearBuffer(float* P, int32_t Count);

// Replaces zero, negative zero, denormals, infinities and NaN by +0, leaving the
// buffer holding only normal numbers and +0.
void FlushDenormals(float* P, int32_t Count);

} // namespace EngineBufferUtils
