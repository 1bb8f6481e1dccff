// Tests of the object list: capacity rounding, ownership, removal and bad indexes.
#include "foundation/QuvaClass.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QuvaClassListTest {

namespace {

// Counts how often items were destroyed.
class TTracked : public TQuvaClass {
public:
  explicit TTracked(int* Destroyed) : Destroyed_(Destroyed) {}
  ~TTracked() override { ++*Destroyed_; }

private:
  int* Destroyed_;
};

struct CapacityCase {
  int32_t GrowMask, GrowExtra, Count, Capacity;
};

TEST(QuvaClassList, CapacityFollowsTheCount) {
  const CapacityCase cases[] = {
      {1023, 0, 0, 0},     {1023, 0, 1, 1024},  {1023, 0, 1024, 1024}, {1023, 0, 1025, 2048},
      {1023, 1, 0, 1024},  {1023, 1, 1023, 1024}, {1023, 1, 1024, 2048}, {15, 0, 16, 16},
      {15, 0, 17, 32},     {15, 0, 0, 0},
      {0, -5, 10, 10}, // odd grow fields never leave the count without room
  };
  for (const CapacityCase& c : cases) {
    TQuvaClassList list;
    list.GrowMask = c.GrowMask;
    list.GrowExtra = c.GrowExtra;
    list.SetCount(c.Count);
    EXPECT_EQ(list.GetCount(), c.Count);
    EXPECT_EQ(list.GetCapacity(), c.Capacity)
        << "mask " << c.GrowMask << " extra " << c.GrowExtra << " count " << c.Count;
  }
}

TEST(QuvaClassList, AddGrowsAndShrinksWithTheCount) {
  TQuvaClassList list;
  TQuvaClass item;
  EXPECT_EQ(list.GetCapacity(), 0);
  EXPECT_EQ(list.Add(&item), 0);
  EXPECT_EQ(list.GetCapacity(), 1024);
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(list.Add(&item), i);
  EXPECT_EQ(list.GetCapacity(), 1024);
  EXPECT_EQ(list.Add(&item), 1024);
  EXPECT_EQ(list.GetCapacity(), 2048);
  list.SetCount(1500);
  list.SetCount(10);
  EXPECT_EQ(list.GetCapacity(), 1024);
  EXPECT_EQ(list.GetItem(9), &item);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);

  list.SetCount(-1);
  list.SetCount(TQuvaClassList::MaxCapacity + 1);
  list.SetCapacity(-1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
}

// Every capacity change copies the array: adding item after item must change
// it a logarithmic number of times, and a count that moves to and fro across a
// rounding step must not change it every time.
TEST(QuvaClassList, ReallocatesRarely) {
  const struct {
    int32_t GrowMask, Items, MaxChanges;
  } cases[] = {{15, 100000, 24}, {1023, 100000, 14}};
  TQuvaClass item;
  for (const auto& c : cases) {
    TQuvaClassList list;
    list.GrowMask = c.GrowMask;
    int32_t changes = 0, capacity = 0;
    const auto count = [&] {
      if (list.GetCapacity() != capacity) ++changes;
      capacity = list.GetCapacity();
    };
    for (int32_t i = 0; i < c.Items; ++i) {
      ASSERT_EQ(list.Add(&item), i);
      count();
    }
    EXPECT_LE(changes, c.MaxChanges) << "mask " << c.GrowMask;
    EXPECT_LT(list.GetCapacity(), c.Items / 2 * 3 + c.GrowMask + 1) << "mask " << c.GrowMask;

    // To and fro across the step at 16 (or 1024) entries.
    list.SetCount(c.GrowMask + 1);
    count();
    changes = 0;
    for (int i = 0; i < 1000; ++i) {
      list.Add(&item);
      count();
      list.Delete(list.GetCount() - 1);
      count();
    }
    EXPECT_LE(changes, 1) << "mask " << c.GrowMask;
  }
}

TEST(QuvaClassList, EntriesTheCountRisesOverStartEmpty) {
  TQuvaClassList list;
  TQuvaClass a;
  for (int i = 0; i < 5; ++i) list.Add(&a);
  list.SetCount(2);
  list.SetCount(5);
  EXPECT_EQ(list.GetItem(1), &a);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(list.GetItem(i), nullptr) << i;
  list.SetCapacity(3); // below the count: refused
  EXPECT_EQ(list.GetCapacity(), 1024);
  EXPECT_EQ(list.GetCount(), 5);
}

TEST(QuvaClassList, DeleteRemoveAndBadIndexes) {
  TQuvaClass items[5];
  TQuvaClassList list;
  for (auto& item : items) list.Add(&item);

  list.Delete(5);
  list.Delete(-1);
  EXPECT_EQ(list.GetCount(), 5);
  list.Delete(4);
  EXPECT_EQ(list.GetCount(), 4);
  list.Delete(0);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(0), &items[1]);
  EXPECT_EQ(list.GetItem(2), &items[3]);

  TQuvaClass stranger;
  EXPECT_EQ(list.Remove(&stranger), -1);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Remove(&items[2]), 1);
  EXPECT_EQ(list.GetItem(1), &items[3]);

  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.GetItem(2), nullptr);
  list.SetItem(2, &stranger);
  list.SetItem(-1, &stranger);
  list.SetItem(0, &stranger);
  EXPECT_EQ(list.GetItem(0), &stranger);
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(QuvaClassList, OwningListFreesEachItemOnce) {
  int destroyed = 0;
  {
    TQuvaClassList list;
    list.OwnsItems = true;
    for (int i = 0; i < 4; ++i) list.Add(std::make_unique<TTracked>(&destroyed));
    list.Add(static_cast<TQuvaClass*>(nullptr));
    TQuvaClass* second = list.GetItem(1);

    EXPECT_EQ(list.RemoveAndFree(second), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.Remove(second), -1); // no entry still points at it

    EXPECT_EQ(list.GetItem(3), nullptr);
    list.DeleteAndFree(3); // a nil entry is only removed
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.GetCount(), 3);

    list.DeleteAndFree(0);
    EXPECT_EQ(destroyed, 2);
    list.DeleteAndFree(7);
    EXPECT_EQ(list.GetCount(), 2);

    TTracked outsider(&destroyed);
    EXPECT_EQ(list.RemoveAndFree(&outsider), -1); // not in the list: left alone
    EXPECT_EQ(destroyed, 2);
  } // the outsider, then the list with its two items
  EXPECT_EQ(destroyed, 5);
}

TEST(QuvaClassList, ClearFreesOnlyWhenOwning) {
  int destroyed = 0;
  std::vector<std::unique_ptr<TTracked>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<TTracked>(&destroyed));
  {
    TQuvaClassList refs;
    for (auto& item : held) refs.Add(item.get());
    refs.Clear();
    EXPECT_EQ(refs.GetCount(), 0);
    for (auto& item : held) refs.Add(item.get());
  }
  EXPECT_EQ(destroyed, 0);

  TQuvaClassList owner;
  owner.OwnsItems = true;
  for (auto& item : held) owner.Add(item.release());
  owner.Clear();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(owner.GetCount(), 0);

  // Only an owning list takes an item over; otherwise the item goes back.
  TQuvaClassList refs;
  EXPECT_EQ(refs.Add(std::make_unique<TTracked>(&destroyed)), -1);
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(refs.GetCount(), 0);
}

} // namespace

}  // namespace QuvaClassListTest
