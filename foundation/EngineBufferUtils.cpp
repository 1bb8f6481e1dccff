// Copies, clearing and clean-up of per-channel float buffer sets around plugin calls.
#include "foundation/EngineBufferUtils.h"

#include <cstring>

namespace EngineBufferUtils {

namespace {

void CopyChannels(float* const* Dst, const float* const* Src, int32_t Count, int32_t Channels) {
  if (Dst == nullptr || Src == nullptr || Count <= 0 || Channels <= 0) return;
  const size_t Bytes = static_cast<size_t>(Count) * sizeof(float);
  for (int32_t I = 0; I < Channels; ++I) {
    if (Dst[I] != nullptr && Src[I] != nullptr) std::memmove(Dst[I], Src[I], Bytes);
  }
}

} // namespace

void CopyBuffersIn(float* const* Buffers, const float* const* Sources, int32_t Count,
                   int32_t Channels) {
  CopyChannels(Buffers, Sources, Count, Channels);
}

void CopyBuffersOut(const float* const* Buffers, float* const* Targets, int32_t Count,
                    int32_t Channels) {
  CopyChannels(Targets, Buffers, Count, Channels);
}

void ClearBuffer(float* P, int32_t Count) {
  if (P == nullptr || Count <= 0) return;
  std::memset(P, 0, static_cast<size_t>(Count) * sizeof(float));  // all-zero bits are +0
}

void FlushDenormals(float* P, int32_t Count) {
  if (P == nullptr || Count <= 0) return;
  // On the bits only: the test can neither make nor meet a denormal.
  for (int32_t I = 0; I < Count; ++I) {
    uint32_t Bits;
    std::memcpy(&Bits, P + I, sizeof(Bits));
    const uint32_t E = Bits & 0x7F800000u;
    if (E == 0 || E == 0x7F800000u) {
      const uint32_t Zero = 0;
      std::memcpy(P + I, &Zero, sizeof(Zero));
    }
  }
}

} // namespace EngineBufferUtils
