// The per-thread count of allocations that failed and were dealt with where they failed.
#include "foundation/MemoryShortage.h"

namespace MemoryShortage {

namespace {
thread_local uint64_t Failures = 0;
} // namespace

void Note() { ++Failures; }

uint64_t Count() { return Failures; }

} // namespace MemoryShortage
