// Array list of untyped pointers used by the routing graph and by song code collecting references.
#include "foundation/EngineList.h"

#include <algorithm>
#include <bit>

namespace {

bool ValidCount(int32_t N) { return N >= 0 && N <= TEngineList::MaxCapacity; }

} // namespace

TEngineList::~TEngineList() { Clear(); }

void TEngineList::Clear() { SetCount(0); }

void TEngineList::SetCapacity(int32_t N) {
  // Below Count the array would drop live entries; the count is lowered first.
  if (N == Capacity || !ValidCount(N) || N < Count) return;
  if (N == 0) {
    Items.reset();
  } else {
    auto fresh = std::make_unique<void*[]>(static_cast<size_t>(N)); // zero-filled
    std::copy_n(Items.get(), std::min(N, Capacity), fresh.get());
    Items = std::move(fresh);
  }
  Capacity = N;
}

void TEngineList::Grow(int32_t N) {
  if (!ValidCount(N)) return;
  const auto rounded = static_cast<uint32_t>((N + 1024) & ~1023);
  // Near the top of the range the power of two would pass the limit.
  const uint32_t wanted = std::min<uint32_t>(std::bit_ceil(rounded), MaxCapacity);
  SetCapacity(static_cast<int32_t>(wanted));
}

void TEngineList::SetCount(int32_t N) {
  if (!ValidCount(N)) return;
  if (N < Count) {
    Count = N;
    Grow(N);
    return;
  }
  Grow(N);
  if (Capacity < N) return;
  std::fill(Items.get() + Count, Items.get() + N, nullptr);
  Count = N;
}

int32_t TEngineList::Add(void* Item) {
  const int32_t index = Count;
  if (index >= MaxCapacity) return -1;
  SetCount(index + 1);
  if (Count != index + 1) return -1;
  Items[index] = Item;
  return index;
}

void TEngineList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  std::copy(Items.get() + Index + 1, Items.get() + Count, Items.get() + Index);
  SetCount(Count - 1);
}

int32_t TEngineList::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < Count; ++i)
    if (Items[i] == Item) return i;
  return -1;
}

void* TEngineList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count ? Items[Index] : nullptr;
}
