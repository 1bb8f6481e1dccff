// Base class of the library's and the engine's model objects, and the array list that holds them.
#include "foundation/QuvaClass.h"

#include <algorithm>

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
  for (int32_t i = 0; i < GetCount(); ++i) {
    TQuvaClass* item = GetItem(i);
    SetItem(i, nullptr);
    delete item;
  }
  SetCount(0);
}

void TQuvaClassList::Grow(int32_t N) {
  if (!ValidCount(N)) return;
  const int64_t mask = std::max(GrowMask, 0);
  int64_t wanted = (static_cast<int64_t>(N) + mask + GrowExtra) & ~mask;
  // Whatever the grow fields hold, the capacity covers N and stays in range.
  wanted = std::clamp<int64_t>(wanted, N, MaxCapacity);
  SetCapacity(static_cast<int32_t>(wanted));
}

int32_t TQuvaClassList::Add(std::unique_ptr<TQuvaClass> Item) {
  if (!OwnsItems) return -1;
  const int32_t index = Add(Item.get());
  if (index >= 0) (void)Item.release();
  return index;
}

void TQuvaClassList::DeleteAndFree(int32_t Index) {
  TQuvaClass* item = GetItem(Index); // nullptr for a bad index, which Delete ignores
  Delete(Index);
  delete item;
}

int32_t TQuvaClassList::RemoveAndFree(TQuvaClass* Item) {
  const int32_t index = Remove(Item);
  if (index >= 0) delete Item;
  return index;
}
