// Engine-wide facts fixed once at start-up by the processor check and the options.
#pragma once
#include <cstdint>

namespace EngineTypes {

inline int32_t ProcessorCount = 1; // 1 with -nomulticore
inline bool CPUMMX = false;
inline bool CPUSSE = false;        // selects the SSE kernels
inline bool CPUSSE2 = false;
inline bool CPUSSE3 = false;
inline bool PDCEnabled = false;    // -pdc: the routing graph compensates plugin delays

} // namespace EngineTypes
