// Array list of untyped pointers used by the routing graph and by song code collecting references.
#pragma once
#include <cstdint>

#include "foundation/PointerArray.h"

// Never owns what its entries point to. After the first count change the
// capacity is a power of two of at least 1024 entries.
class TEngineList : private TPointerArray<TEngineList, void> {
  using TItemArray = TPointerArray<TEngineList, void>;
  friend TItemArray;

public:
  using TItemArray::MaxCapacity;

  TEngineList() = default;
  ~TEngineList();

  void Clear();
  using TItemArray::SetCapacity;
  using TItemArray::Grow;
  using TItemArray::SetCount;

  using TItemArray::Add; // the new index, -1 when the list is full
  using TItemArray::Delete;
  using TItemArray::IndexOf;
  using TItemArray::GetItem;

  using TItemArray::GetCount;
  using TItemArray::GetCapacity;

private:
  // The next power of two at or above (N + 1024) with its low ten bits cleared.
  int64_t CapacityRule(int64_t N) const;
};
