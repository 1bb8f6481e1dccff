// The browsers' check thread on a scan of its own making: rows examined in order outside
// the row lock and written back, the cache told only of examined rows, a stop that
// waits for the row in hand, and a stop given up on a thread stuck in a file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/browser/BrowserScan.h"
#include "pages/browser/DirCache.h"

namespace BrowserScanTest {

namespace {

using BrowserRows::TBrowserRow;

// Examines a row by giving it a title from its name; can be made to wait in Examine.
class TTestScan : public TBrowserScan {
public:
  ~TTestScan() override {
    Release();
    Finish();
  }
  void Hold() {
    std::lock_guard<std::mutex> Guard(Gate);
    Held = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> Guard(Gate);
      Held = false;
    }
    GateSignal.notify_all();
  }
  // Waits until Examine was entered (with a bound); true when it was.
  bool WaitInside() {
    std::unique_lock<std::mutex> Guard(Gate);
    return GateSignal.wait_for(Guard, std::chrono::seconds(30), [this] { return Inside; });
  }
  std::vector<std::string> Examined; // in the order the thread examined them

protected:
  bool NeedsExamining(const TBrowserRow& Row) const override { return Row.SongType == 0; }
  void Examine(TBrowserRow& Row, const std::string& Path) override {
    std::unique_lock<std::mutex> Guard(Gate);
    Inside = true;
    GateSignal.notify_all();
    GateSignal.wait(Guard, [this] { return !Held; });
    Examined.push_back(Path);
    Row.SongType = 1;
    Row.Title = "seen " + Row.Item;
  }
  DirCache::TDirCacheEntry CacheEntry(const TBrowserRow& Row,
                                      const std::optional<DirCache::TDirCacheEntry>&) const override {
    return DirCache::TDirCacheEntry{.Name = Row.Title, .SongType = Row.SongType, .FileSize = Row.FileSize,
                                    .FileTime = Row.FileTime};
  }

private:
  std::mutex Gate;
  std::condition_variable GateSignal;
  bool Held = false, Inside = false;
};

class BrowserScan : public ::testing::Test {
protected:
  void SetUp() override { DirCache::LoadFrom("/nonexistent/dircache.dat"); }
  void TearDown() override { DirCache::SaveTo("/nonexistent/dircache.dat", false); }
  void List(const std::vector<std::string>& Names, uint8_t KnownType = 0) {
    std::lock_guard<std::recursive_mutex> Guard(Scan.RowLock);
    Scan.Directory = "/music/";
    Scan.Rows.clear();
    for (const std::string& Name : Names) Scan.Rows.push_back(TBrowserRow{.Item = Name, .SongType = KnownType});
    Scan.BeginScan();
  }
  void WaitForScan() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Scan.ScanPending && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(Scan.ScanPending);
  }
  TTestScan Scan;
};

TEST_F(BrowserScan, ExaminesEveryRowInOrderAndTellsTheCache) {
  Scan.Start();
  List({"a.it", "b.xm", "c.s3m"});
  WaitForScan();
  EXPECT_EQ(Scan.Examined, (std::vector<std::string>{"/music/a.it", "/music/b.xm", "/music/c.s3m"}));
  std::lock_guard<std::recursive_mutex> Guard(Scan.RowLock);
  EXPECT_EQ(Scan.Rows[1].Title, "seen b.xm");
  EXPECT_EQ(DirCache::Lookup("/music/c.s3m", 0, 0)->Name, "seen c.s3m");
  EXPECT_EQ(Scan.NextIndex, 0);
}

// A long listing is examined row after row without a pause: the thread pauses only
// on its way in (woken, it waits a moment) and once at the end.
TEST_F(BrowserScan, NoPauseBetweenRows) {
  Scan.Start();
  std::vector<std::string> Names;
  for (int32_t I = 0; I < 500; ++I) Names.push_back(std::to_string(I) + ".it");
  List(Names);
  WaitForScan();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Scan.Resting() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Scan.Examined.size(), Names.size());
  EXPECT_LE(Scan.Pauses(), 3u);
}

TEST_F(BrowserScan, KnownRowsArePassedWithoutOpeningThem) {
  Scan.Start();
  List({"a.it", "b.xm"}, 4);
  WaitForScan();
  EXPECT_TRUE(Scan.Examined.empty());
  EXPECT_EQ(DirCache::Count(), 0);
}

TEST_F(BrowserScan, AStopWaitsForTheRowInHandAndLeavesTheRestUnexamined) {
  Scan.Start();
  Scan.Hold();
  List({"a.it", "b.xm", "c.s3m"});
  ASSERT_TRUE(Scan.WaitInside());
  // The thread reads a.it without the row lock; the stop waits until it is done with it.
  std::thread Releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Scan.Release();
  });
  EXPECT_TRUE(Scan.StopScan());
  Releaser.join();
  EXPECT_FALSE(Scan.ScanPending);
  EXPECT_EQ(Scan.Examined, std::vector<std::string>{"/music/a.it"});
  std::lock_guard<std::recursive_mutex> Guard(Scan.RowLock);
  EXPECT_EQ(Scan.Rows[0].Title, "seen a.it");
  EXPECT_EQ(Scan.Rows[1].Title, "");
}

TEST_F(BrowserScan, AThreadStuckInAFileIsGivenUpOnAfterThreeSeconds) {
  Scan.Start();
  Scan.Hold();
  List({"stuck.it", "b.xm"});
  ASSERT_TRUE(Scan.WaitInside());
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Scan.StopScan());
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(TBrowserScan::StopTimeoutMs));
  // Freed, it takes the stop still asked of it.
  Scan.Release();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Scan.Resting() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Scan.Resting());
  EXPECT_FALSE(Scan.ScanPending);
  EXPECT_TRUE(Scan.StopScan());
}

} // namespace

} // namespace BrowserScanTest
