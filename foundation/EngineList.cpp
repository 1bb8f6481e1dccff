// Array list of untyped pointers used by the routing graph and by song code collecting references.
#include "foundation/EngineList.h"

#include <algorithm>
#include <bit>

TEngineList::~TEngineList() { Clear(); }

void TEngineList::Clear() { SetCount(0); }

void TEngineList::Grow(int32_t N) {
  if (!ValidCount(N)) return;
  const auto rounded = static_cast<uint32_t>((N + 1024) & ~1023);
  // Near the top of the range the power of two would pass the limit.
  const uint32_t wanted = std::min<uint32_t>(std::bit_ceil(rounded), MaxCapacity);
  SetCapacity(static_cast<int32_t>(wanted));
}
