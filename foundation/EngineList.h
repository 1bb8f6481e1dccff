// Array list of untyped pointers used by the routing graph and by song code collecting references.
#pragma once
#include <cstdint>
#include <memory>

// Never owns what its entries point to. After the first count change the
// capacity is a power of two of at least 1024 entries.
class TEngineList {
public:
  static constexpr int32_t MaxCapacity = 536870910;

  TEngineList() = default;
  ~TEngineList();
  TEngineList(const TEngineList&) = delete;
  TEngineList& operator=(const TEngineList&) = delete;

  void Clear();
  void SetCapacity(int32_t N);
  void Grow(int32_t N);
  void SetCount(int32_t N);

  int32_t Add(void* Item); // the new index, -1 when the list is full
  void Delete(int32_t Index);
  int32_t IndexOf(const void* Item) const;
  void* GetItem(int32_t Index) const;

  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return Capacity; }

private:
  std::unique_ptr<void*[]> Items;
  int32_t Count = 0;
  int32_t Capacity = 0;
};
