// Tests of the untyped pointer list: power-of-two capacity, removal and lookups.
#include "foundation/EngineList.h"

#include <gtest/gtest.h>

namespace EngineListTest {

namespace {

// Exercises TEngineList through its count, capacity and item calls. Capacity follows the count in
// powers of two, Clear shrinks it again, and deletion closes the gap. The lists store addresses of
// local variables, which the tests compare but don't read through.
TEST(EngineList, CapacityIsAPowerOfTwoOfAtLeast1024) {
  // Capacity is the next power of two strictly above the count, so 1023 fits in 1024 but 1024
  // already needs 2048.
  const struct { int32_t Count, Capacity; } cases[] = {
      {0, 1024},    {1, 1024},    {1023, 1024}, {1024, 2048}, {2047, 2048},
      {2048, 4096}, {3071, 4096}, {3072, 4096}, {4095, 4096}, {4096, 8192},
  };
  for (const auto& c : cases) {
    TEngineList list;
    list.SetCount(c.Count);
    EXPECT_EQ(list.GetCount(), c.Count);
    EXPECT_EQ(list.GetCapacity(), c.Capacity) << "count " << c.Count;
  }
}

TEST(EngineList, ClearKeeps1024Entries) {
  TEngineList list;
  EXPECT_EQ(list.GetCapacity(), 0);
  int value = 0;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(list.Add(&value), i);
  EXPECT_EQ(list.GetCapacity(), 8192);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 1024);
  list.SetCount(-1);
  // Too large a count is ignored, not limited to the maximum: the count stays 0.
  list.SetCount(TEngineList::MaxCapacity + 1);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(EngineList, AddDeleteIndexOf) {
  int v[4] = {};
  TEngineList list;
  for (int& x : v) list.Add(&x);
  list.Add(&v[1]);
  EXPECT_EQ(list.IndexOf(&v[1]), 1); // the first equal entry
  EXPECT_EQ(list.IndexOf(nullptr), -1);

  // Index 5 equals the count, so it is just out of range.
  list.Delete(5);
  list.Delete(-1);
  EXPECT_EQ(list.GetCount(), 5);
  list.Delete(1);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetItem(1), &v[2]);
  // The duplicate moved down from index 4.
  EXPECT_EQ(list.IndexOf(&v[1]), 3);
  EXPECT_EQ(list.GetItem(4), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);

  // Entries the count rises over start as nil.
  list.SetCount(1);
  // Slots 1 and 2 held &v[2] and &v[3] before the cut; those old pointers must not reappear.
  list.SetCount(3);
  EXPECT_EQ(list.GetItem(0), &v[0]);
  EXPECT_EQ(list.GetItem(1), nullptr);
  EXPECT_EQ(list.GetItem(2), nullptr);
}

} // namespace

}  // namespace EngineListTest
