// Processor facts: feature bits of identification leaf 1 and the usable core count.
#pragma once
#include <cstdint>

namespace Platform {

struct TCpuFeatures {
  bool Identified = false; // identification instruction available
  bool MMX = false;
  bool SSE = false;
  bool SSE2 = false;
  bool SSE3 = false;
};

TCpuFeatures ReadCpuFeatures();

// Processors this process may run on (at least 1).
int32_t ProcessorCount();

} // namespace Platform
