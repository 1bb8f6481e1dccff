// The background check of a file browser: the rows of its listing, the check thread
// that examines one row after another (outside the row lock while it reads the file),
// and the way the page stops that thread before it lists another folder. Each browser
// page owns one and says, through the virtual steps, what examining a row means to it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/EngineThread.h"
#include "pages/browser/BrowserRows.h"
#include "pages/browser/DirCache.h"

class TBrowserScan {
public:
  TBrowserScan();
  virtual ~TBrowserScan();
  TBrowserScan(const TBrowserScan&) = delete;
  TBrowserScan& operator=(const TBrowserScan&) = delete;

  // The thread: started with the page's controls (it finds nothing to do and rests),
  // ended cooperatively with them. Stop ends it before a derived scan goes away.
  void Start();
  void Finish();
  // A thread that did not end in time was left running on this object, which must then
  // never be freed.
  bool Abandoned() const { return WasAbandoned; }

  // The rows and the listed folder, guarded by RowLock: the page holds it while it
  // rebuilds them, draws them and reads them in its key callbacks; the thread while it
  // reads a row and writes it back.
  std::recursive_mutex RowLock;
  BrowserRows::TRows Rows;
  std::string Directory; // with a trailing "/"
  uint64_t Generation = 0; // counts the listings (BeginScan)

  // The scan state. NextIndex is the row examined next (written under RowLock).
  std::atomic<bool> ScanPending{false};
  std::atomic<bool> StopRequest{false};
  std::atomic<bool> DetailsChanged{false}; // the selected row was passed, or the scan ended
  std::atomic<int32_t> NextIndex{0};
  std::atomic<int32_t> SelectedRow{-1}; // the file list's selection, kept by the page
  std::atomic<bool> RedrawRequested{false}; // the page turns it into a redraw (TakeRedraw)

  // How long a stop may take before the page gives up.
  static constexpr int32_t StopTimeoutMs = 3000;

  // Asks the thread to abandon its scan and waits until it rests (at most
  // StopTimeoutMs); true at once when no scan runs. False: the thread still runs a step.
  bool StopScan();
  // A new scan of the rows from row 0 (the caller holds RowLock and has rebuilt them).
  void BeginScan();
  // Whether the thread rests (no scan, or a stopped one).
  bool Resting() const { return Idle.load(); }
  // Whether the scan has not yet passed Row.
  bool Unchecked(int32_t Row) const { return ScanPending.load() && Row >= NextIndex.load(); }
  // True once after the thread changed something worth drawing.
  bool TakeRedraw() { return RedrawRequested.exchange(false); }
  // How often the thread has paused (rested or napped) since it started: between
  // rows it never does, only when it has nothing to do.
  uint64_t Pauses() const { return PauseCount.load(); }

protected:
  // Whether the thread must open the file of Row (under RowLock).
  virtual bool NeedsExamining(const BrowserRows::TBrowserRow& Row) const = 0;
  // Reads the file at Path into Row's fields (without RowLock; the file is opened
  // read-only). May throw: the row then keeps its old values.
  virtual void Examine(BrowserRows::TBrowserRow& Row, const std::string& Path) = 0;
  // The cache record of an examined row, given what the cache held for it (under RowLock).
  virtual DirCache::TDirCacheEntry CacheEntry(const BrowserRows::TBrowserRow& Row,
                                              const std::optional<DirCache::TDirCacheEntry>& Previous) const = 0;
  // What a listed row shows of what is known of its file, given the cache record of the
  // examined row (under RowLock). A page's listing builds its rows from the records the
  // cache kept by the same step, so that a row from the cache reads as a fresh one. This
  // one takes the kind, the module type, the format text and the name as the title.
  virtual void TakeKnown(BrowserRows::TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) const;

private:
  class TCheckThread;
  friend class TCheckThread;

  // The thread's loop and its one step over row N.
  void Run(TEngineThread& Thread);
  void CheckRow(TEngineThread& Thread, int32_t N);
  // Rests until woken (or ended); Nap sleeps Milliseconds unless the thread is ended.
  void Rest(TEngineThread& Thread);
  void Nap(TEngineThread& Thread, int32_t Milliseconds);
  void Wake();
  void RequestRedraw();

  std::mutex WakeLock;
  std::condition_variable WakeSignal;
  bool Woken = false; // guarded by WakeLock
  std::atomic<bool> Idle{true};
  std::atomic<uint64_t> PauseCount{0};
  bool WasAbandoned = false;
  TEngineThreadPtr<TEngineThread> Thread;
};
