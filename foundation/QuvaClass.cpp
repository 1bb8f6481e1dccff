// Base class of the library's and the engine's model objects, and the array list that holds them.
#include "foundation/QuvaClass.h"

#include <algorithm>

TQuvaClassList::~TQuvaClassList() {
  // The array frees itself: emptying it first would give a list that was
  // never filled its first capacity, only to free that at once.
  if (OwnsItems) FreeItems();
}

void TQuvaClassList::Clear() {
  if (OwnsItems)
    ClearAndFree();
  else
    ClearNoFree();
}

void TQuvaClassList::ClearNoFree() { SetCount(0); }

void TQuvaClassList::ClearAndFree() {
  FreeItems();
  SetCount(0);
}

void TQuvaClassList::FreeItems() {
  // The entry is cleared before its item goes, so a destructor that looks at
  // the list never meets a freed object.
  for (int32_t i = 0; i < GetCount(); ++i) {
    TQuvaClass* item = GetItem(i);
    SetItem(i, nullptr);
    delete item;
  }
}

int64_t TQuvaClassList::CapacityRule(int64_t N) const {
  // Whatever the grow fields hold, the base keeps the capacity at N or more.
  const int64_t mask = std::max(GrowMask, 0);
  return (N + mask + GrowExtra) & ~mask;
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
