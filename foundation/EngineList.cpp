// Array list of untyped pointers used by the routing graph and by song code collecting references.
#include "foundation/EngineList.h"

#include <algorithm>
#include <bit>

// The array frees itself: emptying it first would give a list that was never
// filled its 1024 entries, only to free them at once.
TEngineList::~TEngineList() = default;

void TEngineList::Clear() { SetCount(0); }

int64_t TEngineList::CapacityRule(int64_t N) const {
  return static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>((N + 1024) & ~int64_t(1023))));
}
