// Base class of the library's and the engine's model objects, and the array list that holds them.
#pragma once
#include <cstdint>
#include <memory>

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
// nullptr or -1. The capacity follows every count change, rounded by GrowMask.
class TQuvaClassList : public TQuvaClass {
public:
  static constexpr int32_t MaxCapacity = 536870910;

  TQuvaClassList() = default;
  ~TQuvaClassList() override;
  TQuvaClassList(const TQuvaClassList&) = delete;
  TQuvaClassList& operator=(const TQuvaClassList&) = delete;

  void Clear();
  void ClearNoFree();
  void ClearAndFree();
  void SetCapacity(int32_t N);
  void Grow(int32_t N);
  void SetCount(int32_t N);

  int32_t Add(TQuvaClass* Item);             // the new index, -1 when the list is full
  int32_t Add(std::unique_ptr<TQuvaClass> Item); // hands the item over; owning lists only (-1 otherwise)
  void Delete(int32_t Index);
  void DeleteAndFree(int32_t Index);
  int32_t Remove(TQuvaClass* Item);
  int32_t RemoveAndFree(TQuvaClass* Item);
  TQuvaClass* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, TQuvaClass* Item);

  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return Capacity; }
  // The item array (Count entries), for sorting and fast walks.
  TQuvaClass** GetItems() { return Items.get(); }
  TQuvaClass* const* GetItems() const { return Items.get(); }

  bool OwnsItems = false;
  int32_t GrowMask = 1023; // capacity granularity minus one (a power of two minus one)
  int32_t GrowExtra = 0;   // entries added to every capacity request before rounding

private:
  std::unique_ptr<TQuvaClass*[]> Items;
  int32_t Count = 0;
  int32_t Capacity = 0;
};
