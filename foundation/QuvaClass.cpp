// Base class of the library's and the engine's model objects, and the array list that holds them.
#include "foundation/QuvaClass.h"

#include <algorithm>

namespace {

bool ValidCount(int32_t N) { return N >= 0 && N <= TQuvaClassList::MaxCapacity; }

} // namespace

TQuvaClassList::~TQuvaClassList() { Clear(); }

void TQuvaClassList::Clear() {
  if (OwnsItems)
    ClearAndFree();
  else
    ClearNoFree();
}

void TQuvaClassList::ClearNoFree() { SetCount(0); }

void TQuvaClassList::ClearAndFree() {
  // The entry is cleared before its item goes, so a destructor that looks at
  // the list never meets a freed object.
  for (int32_t i = 0; i < Count; ++i) {
    TQuvaClass* item = Items[i];
    Items[i] = nullptr;
    delete item;
  }
  SetCount(0);
}

void TQuvaClassList::SetCapacity(int32_t N) {
  // Below Count the array would drop live entries; the count is lowered first.
  if (N == Capacity || !ValidCount(N) || N < Count) return;
  if (N == 0) {
    Items.reset();
  } else {
    auto fresh = std::make_unique<TQuvaClass*[]>(static_cast<size_t>(N)); // zero-filled
    std::copy_n(Items.get(), std::min(N, Capacity), fresh.get());
    Items = std::move(fresh);
  }
  Capacity = N;
}

void TQuvaClassList::Grow(int32_t N) {
  if (!ValidCount(N)) return;
  const int64_t mask = std::max(GrowMask, 0);
  int64_t wanted = (static_cast<int64_t>(N) + mask + GrowExtra) & ~mask;
  // Whatever the grow fields hold, the capacity covers N and stays in range.
  wanted = std::clamp<int64_t>(wanted, N, MaxCapacity);
  SetCapacity(static_cast<int32_t>(wanted));
}

void TQuvaClassList::SetCount(int32_t N) {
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

int32_t TQuvaClassList::Add(TQuvaClass* Item) {
  const int32_t index = Count;
  if (index >= MaxCapacity) return -1;
  SetCount(index + 1);
  if (Count != index + 1) return -1;
  Items[index] = Item;
  return index;
}

int32_t TQuvaClassList::Add(std::unique_ptr<TQuvaClass> Item) {
  if (!OwnsItems) return -1;
  const int32_t index = Add(Item.get());
  if (index >= 0) (void)Item.release();
  return index;
}

void TQuvaClassList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  std::copy(Items.get() + Index + 1, Items.get() + Count, Items.get() + Index);
  SetCount(Count - 1);
}

void TQuvaClassList::DeleteAndFree(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  TQuvaClass* item = Items[Index];
  Delete(Index);
  delete item;
}

int32_t TQuvaClassList::Remove(TQuvaClass* Item) {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i] == Item) {
      Delete(i);
      return i;
    }
  }
  return -1;
}

int32_t TQuvaClassList::RemoveAndFree(TQuvaClass* Item) {
  const int32_t index = Remove(Item);
  if (index >= 0) delete Item;
  return index;
}

TQuvaClass* TQuvaClassList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count ? Items[Index] : nullptr;
}

void TQuvaClassList::SetItem(int32_t Index, TQuvaClass* Item) {
  if (Index >= 0 && Index < Count) Items[Index] = Item;
}
