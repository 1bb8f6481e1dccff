// Array mechanics shared by the pointer lists: storage, capacity, count changes, insertion, removal and lookups.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

// A list derives from TPointerArray<List, E> privately, publishes the members
// it offers with using-declarations, and supplies CapacityRule(N): the capacity
// its own rounding gives N entries. Every count change runs Grow, which follows
// that rule with two margins (see there). The list must befriend its base so
// that the base can reach CapacityRule. The array itself never frees what its
// entries point to. Bad indexes are ignored or answered with nullptr or -1.
template <typename List, typename E>
class TPointerArray {
public:
  static constexpr int32_t MaxCapacity = 536870910;

  void SetCapacity(int32_t N) {
    // Below Count the array would drop live entries; the count is lowered first.
    if (N == Capacity || !ValidCount(N) || N < Count) return;
    if (N == 0) {
      Items.reset();
    } else {
      auto fresh = std::make_unique<E*[]>(static_cast<size_t>(N)); // zero-filled
      std::copy_n(Items.get(), std::min(N, Capacity), fresh.get());
      Items = std::move(fresh);
    }
    Capacity = N;
  }

  // Sizes the array for N entries by the list's rule, with two margins:
  // growth past the capacity takes at least half as much again, so adding
  // item after item copies the array a logarithmic number of times rather
  // than once per rounding step; and a falling count gives memory back only
  // down to what the rule gives twice the count, so a count that moves to and
  // fro across a rounding step does not copy the array every time.
  void Grow(int32_t N) {
    if (!ValidCount(N)) return;
    int64_t wanted = Rule(N);
    if (wanted > Capacity) {
      wanted = std::max(wanted, Rule(int64_t(Capacity) + Capacity / 2));
    } else {
      wanted = Rule(int64_t(N) * 2);
      if (wanted >= Capacity) return;
    }
    SetCapacity(static_cast<int32_t>(wanted));
  }

  // The entries the count rises over start as nullptr. When the list's rule
  // leaves too little room the count stays as it was.
  void SetCount(int32_t N) {
    if (!ValidCount(N)) return;
    if (N <= Count) {
      Count = N;
      // Giving memory back never fails: without room for a smaller array the
      // larger one stays, so that emptying a list is safe when memory is short.
      try {
        Grow(N);
      } catch (const std::bad_alloc&) {
      }
      return;
    }
    Grow(N);
    if (Capacity < N) return;
    std::fill(Items.get() + Count, Items.get() + N, nullptr);
    Count = N;
  }

  int32_t Add(E* Item) { // the new index, -1 when the list is full
    const int32_t index = Count;
    if (index >= MaxCapacity) return -1;
    SetCount(index + 1);
    if (Count != index + 1) return -1;
    Items[index] = Item;
    return index;
  }

  void Delete(int32_t Index) {
    if (Index < 0 || Index >= Count) return;
    std::copy(Items.get() + Index + 1, Items.get() + Count, Items.get() + Index);
    SetCount(Count - 1);
  }

  int32_t IndexOf(const E* Item) const { // the first equal entry
    for (int32_t i = 0; i < Count; ++i)
      if (Items[i] == Item) return i;
    return -1;
  }

  int32_t Remove(E* Item) { // the index the entry had, -1 when absent
    const int32_t index = IndexOf(Item);
    if (index >= 0) Delete(index);
    return index;
  }

  E* GetItem(int32_t Index) const { return Index >= 0 && Index < Count ? Items[Index] : nullptr; }
  void SetItem(int32_t Index, E* Item) {
    if (Index >= 0 && Index < Count) Items[Index] = Item;
  }

  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return Capacity; }
  // The item array (Count entries), for sorting and fast walks.
  E** GetItems() { return Items.get(); }
  E* const* GetItems() const { return Items.get(); }

protected:
  TPointerArray() = default;
  ~TPointerArray() = default;
  TPointerArray(const TPointerArray&) = delete;
  TPointerArray& operator=(const TPointerArray&) = delete;

  static constexpr bool ValidCount(int32_t N) { return N >= 0 && N <= MaxCapacity; }

private:
  // The list's rule, held to at least N entries and at most MaxCapacity.
  int64_t Rule(int64_t N) const {
    N = std::min<int64_t>(N, MaxCapacity);
    return std::clamp<int64_t>(static_cast<const List&>(*this).CapacityRule(N), N, MaxCapacity);
  }

  std::unique_ptr<E*[]> Items;
  int32_t Count = 0;
  int32_t Capacity = 0;
};
