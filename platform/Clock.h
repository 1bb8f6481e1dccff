// Millisecond clock and sleep: stands in for the multimedia timer and Sleep.
#pragma once
#include <cstdint>

namespace Platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
uint32_t GetTicks();

// Suspends the calling thread; values of 0 or less just yield.
void Delay(int32_t Milliseconds);

} // namespace Platform
