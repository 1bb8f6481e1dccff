// Array list of untyped pointers used by the routing graph and by song code collecting references.
#include "foundation/EngineList.h"

#include <algorithm>
#include <bit>

TEngineList::~TEngineList() { Clear(); }

void TEngineList::Clear() { SetCount(0); }

int64_t TEngineList::CapacityRule(int64_t N) const {
  return static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>((N + 1024) & ~int64_t(1023))));
}
