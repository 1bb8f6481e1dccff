// The sample format of a sound device: PCM or float samples, interleaved.
#pragma once
#include <cstdint>

namespace Platform {

constexpr uint16_t wfPCM = 1;   // integer samples; 8 bits unsigned, more bits signed
constexpr uint16_t wfFloat = 3; // 32-bit IEEE float

struct TWaveFormat {
  uint16_t FormatTag = wfPCM;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0; // bytes per frame
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;
};

} // namespace Platform
