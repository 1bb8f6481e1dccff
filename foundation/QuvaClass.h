// Base class of the library's and the engine's model objects, and the array list that holds them.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/PointerArray.h"

// Derived classes do their own initialisation in their constructors; the
// destructor is virtual so that an owning list can free any of them.
class TQuvaClass {
public:
  TQuvaClass() = default;
  virtual ~TQuvaClass() = default;

protected:
  // Copying only through a derived class, never by slicing through the base.
  TQuvaClass(const TQuvaClass&) = default;
  TQuvaClass& operator=(const TQuvaClass&) = default;
};

// An array list of objects that either owns its items (freeing them when it is
// cleared) or only refers to them. Bad indexes are ignored or answered with
// nullptr or -1. The capacity follows every count change, rounded by GrowMask
// (growing geometrically, see TPointerArray::Grow).
class TQuvaClassList : public TQuvaClass, private TPointerArray<TQuvaClassList, TQuvaClass> {
  using TItemArray = TPointerArray<TQuvaClassList, TQuvaClass>;
  friend TItemArray;

public:
  using TItemArray::MaxCapacity;

  TQuvaClassList() = default;
  ~TQuvaClassList() override;

  void Clear();
  void ClearNoFree();
  void ClearAndFree();
  using TItemArray::SetCapacity;
  using TItemArray::Grow;
  using TItemArray::SetCount;

  using TItemArray::Add;                         // the new index, -1 when the list is full
  int32_t Add(std::unique_ptr<TQuvaClass> Item); // hands the item over; owning lists only (-1 otherwise)
  using TItemArray::Delete;
  void DeleteAndFree(int32_t Index);
  using TItemArray::Remove;
  int32_t RemoveAndFree(TQuvaClass* Item);
  using TItemArray::GetItem;
  using TItemArray::SetItem;

  using TItemArray::GetCount;
  using TItemArray::GetCapacity;
  using TItemArray::GetItems; // the item array (Count entries), for sorting and fast walks

  bool OwnsItems = false;
  int32_t GrowMask = 1023; // capacity granularity minus one (a power of two minus one)
  int32_t GrowExtra = 0;   // entries added to every capacity request before rounding

private:
  // (N + GrowMask + GrowExtra) with the bits of GrowMask cleared.
  int64_t CapacityRule(int64_t N) const;
  // Deletes every item; the count stays (its entries nil).
  void FreeItems();
};
