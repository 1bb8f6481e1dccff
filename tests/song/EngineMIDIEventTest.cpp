// Tests of MIDI events and event lists: copying with system-exclusive data, scaled copies, sorting by time.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "song/EngineMIDIEvent.h"

namespace EngineMIDIEventTest {

namespace {

// The order the list's sort must give: the step-back exchange sort, which
// swaps neighbours only when the first is later.
std::vector<int32_t> ReferenceOrder(const std::vector<int32_t>& Times) {
  std::vector<int32_t> Ids(Times.size());
  for (size_t I = 0; I < Ids.size(); ++I) Ids[I] = static_cast<int32_t>(I);
  size_t I = 0;
  while (I + 1 < Ids.size()) {
    if (Times[Ids[I]] > Times[Ids[I + 1]]) {
      std::swap(Ids[I], Ids[I + 1]);
      I = I == 0 ? 1 : I - 1;
    } else {
      ++I;
    }
  }
  return Ids;
}

TEST(EngineMIDIEvent, AssignMakesAnIndependentCopyOfTheSysExBlock) {
  const uint8_t Block[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  TEngineMIDIEvent Source;
  Source.Time = 42;
  Source.Status = 0xF0;
  Source.Data1 = 1;
  Source.Data2 = 2;
  Source.Data3 = 3;
  Source.SetSysEx(Block, 6);

  TEngineMIDIEvent Copy;
  Copy.Assign(Source);
  Source.Clear();
  EXPECT_EQ(Source.SysExData, nullptr);
  EXPECT_EQ(Source.SysExLength, 0);
  EXPECT_EQ(Source.Time, 0);
  ASSERT_NE(Copy.SysExData, nullptr);
  EXPECT_EQ(Copy.SysExLength, 6);
  EXPECT_EQ(0, std::memcmp(Copy.SysExData.get(), Block, 6));
  EXPECT_EQ(Copy.Time, 42);
  EXPECT_EQ(Copy.Status, 0xF0);
  EXPECT_EQ(Copy.Data3, 3);

  // A source without a block leaves none, even when the target had one.
  Copy.Assign(Source);
  EXPECT_EQ(Copy.SysExData, nullptr);
  EXPECT_EQ(Copy.SysExLength, 0);
  // A length that claims bytes with no block behind it gives no block.
  Source.SysExLength = 9;
  Copy.Assign(Source);
  EXPECT_EQ(Copy.SysExLength, 0);
  // Assigning to itself keeps the block.
  Copy.SetSysEx(Block, 6);
  Copy.Assign(Copy);
  EXPECT_EQ(Copy.SysExLength, 6);
  EXPECT_EQ(Copy.SysExData[5], 0xF7);
}

TEST(EngineMIDIEventList, SortByTimeKeepsTheOrderOfEqualTimes) {
  TEngineMIDIEventList L;
  const int32_t Times[] = {5, 3, 3, 1};
  for (int32_t I = 0; I < 4; ++I) L.Add(Times[I], 0x90, static_cast<uint8_t>(I), 100);
  L.SortByTime();
  const int32_t SortedTimes[] = {1, 3, 3, 5};
  const uint8_t Ids[] = {3, 1, 2, 0};
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(L.Get(I)->Time, SortedTimes[I]);
    EXPECT_EQ(L.Get(I)->Data1, Ids[I]);
  }
}

TEST(EngineMIDIEventList, SortByTimeMatchesTheExchangeSortOnRandomLists) {
  std::mt19937 Random(7);
  for (int32_t Round = 0; Round < 50; ++Round) {
    const size_t N = Random() % 300;
    std::vector<int32_t> Times(N);
    // Few distinct values (negatives and the extremes too) so that ties abound.
    const int32_t Pool[] = {INT32_MIN, -5, 0, 0, 1, 2, 2, 3, 1000, INT32_MAX};
    for (auto& T : Times) T = Pool[Random() % 10];
    TEngineMIDIEventList L;
    for (size_t I = 0; I < N; ++I) L.Add(Times[I], 0x80, static_cast<uint8_t>(I & 0x7F), static_cast<uint8_t>(I >> 7));
    L.SortByTime();
    const std::vector<int32_t> Expected = ReferenceOrder(Times);
    ASSERT_EQ(L.GetCount(), static_cast<int32_t>(N));
    for (size_t I = 0; I < N; ++I) {
      const TEngineMIDIEvent* E = L.Get(static_cast<int32_t>(I));
      ASSERT_EQ(E->Data1 | E->Data2 << 7, Expected[I]) << "round " << Round << " position " << I;
    }
  }
}

TEST(EngineMIDIEventList, AddFromScaledTurnsSamplePositionsIntoMilliseconds) {
  TEngineMIDIEventList Source;
  for (int32_t T : {0, 44100, 22, 23, -23, INT32_MAX}) Source.Add(T, 0xB0, 7, 100);
  struct {
    int32_t Rate, Offset;
    std::vector<int32_t> Expected;
  } const Cases[] = {
      {44100, 0, {0, 1000, 0, 1, 0, 48695774}},
      {44100, 44100, {1000, 2000, 1000, 1001, 999, 48696774}},
      // Division truncates toward zero: (-23000 + 500) div 1000 is -22.
      {1000, 0, {0, 44100, 22, 23, -22, INT32_MAX}},
      // A rate that makes the time grow past 32 bits is limited to them.
      {1, 0, {0, 44100000, 22000, 23000, -23000, INT32_MAX}},
      {0, 0, {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& C : Cases) {
    TEngineMIDIEventList L;
    L.Add(-7, 0, 0, 0); // what is already there stays first
    L.AddFromScaled(Source, C.Rate, C.Offset);
    ASSERT_EQ(L.GetCount(), 7);
    EXPECT_EQ(L.Get(0)->Time, -7);
    for (size_t I = 0; I < C.Expected.size(); ++I)
      EXPECT_EQ(L.Get(static_cast<int32_t>(I + 1))->Time, C.Expected[I])
          << "rate " << C.Rate << " event " << I;
    EXPECT_EQ(L.Get(1)->Status, 0xB0);
  }
}

TEST(EngineMIDIEventList, AddFromCopiesInOrderWithTheOffset) {
  TEngineMIDIEventList Source;
  Source.Add(10, 0x90, 60, 100);
  TEngineMIDIEvent* SysEx = Source.AddNew();
  const uint8_t Block[3] = {0xF0, 1, 0xF7};
  SysEx->Status = 0xF0;
  SysEx->Time = INT32_MAX - 1;
  SysEx->SetSysEx(Block, 3);

  TEngineMIDIEventList L;
  L.AddFrom(Source, 5);
  ASSERT_EQ(L.GetCount(), 2);
  EXPECT_EQ(L.Get(0)->Time, 15);
  EXPECT_EQ(L.Get(0)->Data1, 60);
  EXPECT_EQ(L.Get(1)->Time, INT32_MAX); // limited, not wrapped to a negative time
  ASSERT_EQ(L.Get(1)->SysExLength, 3);
  EXPECT_NE(L.Get(1)->SysExData.get(), SysEx->SysExData.get());

  // A list may append copies of itself.
  L.AddFrom(L, -15);
  ASSERT_EQ(L.GetCount(), 4);
  EXPECT_EQ(L.Get(2)->Time, 0);
}

TEST(EngineMIDIEventList, GrowsOneItemAtATimeAndPutHandsBackTheReplacedEvent) {
  TEngineMIDIEventList L;
  EXPECT_TRUE(L.OwnsItems);
  for (int32_t I = 0; I < 1024; ++I) L.AddNew();
  EXPECT_EQ(L.GetCapacity(), 2048); // the extra entry tips 1024 over the mask

  TEngineMIDIEvent* First = L.Get(0);
  First->Time = 99;
  auto Fresh = std::make_unique<TEngineMIDIEvent>();
  TEngineMIDIEvent* FreshRaw = Fresh.get();
  std::unique_ptr<TEngineMIDIEvent> Replaced = L.Put(0, std::move(Fresh));
  EXPECT_EQ(Replaced.get(), First);
  EXPECT_EQ(Replaced->Time, 99);
  EXPECT_EQ(L.Get(0), FreshRaw);

  // Outside the list nothing is stored and the event comes back.
  auto Stray = std::make_unique<TEngineMIDIEvent>();
  TEngineMIDIEvent* StrayRaw = Stray.get();
  EXPECT_EQ(L.Put(1024, std::move(Stray)).get(), StrayRaw);
  EXPECT_EQ(L.Put(-1, nullptr), nullptr);
  EXPECT_EQ(L.Get(1024), nullptr);
  EXPECT_EQ(L.Get(-1), nullptr);
}

} // namespace

}  // namespace EngineMIDIEventTest
