// The browsers' check thread and its stop.
#include "pages/browser/BrowserScan.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "shell/window/UnitWin32Core.h"

using BrowserRows::TBrowserRow;

// The thread runs its browser's loop; its wake-up also ends the browser's rests.
class TBrowserScan::TCheckThread : public TEngineThread {
public:
  explicit TCheckThread(TBrowserScan& AScan) : Scan(AScan) {}

protected:
  void Execute() override { Scan.Run(*this); }
  void WakeUp() override {
    Scan.Wake();
    TEngineThread::WakeUp();
  }

private:
  TBrowserScan& Scan;
};

TBrowserScan::TBrowserScan() = default;

TBrowserScan::~TBrowserScan() { Finish(); }

void TBrowserScan::Start() {
  if (Thread) return;
  Thread = MakeEngineThread<TCheckThread>(*this);
  Thread->Resume();
}

void TBrowserScan::Finish() {
  if (!Thread) return;
  DetailsChanged = false;
  Thread->Terminate();
  Wake();
  Thread->TerminateHard();
  WasAbandoned = Thread->IsAbandoned();
  Thread.reset();
}

bool TBrowserScan::StopScan() {
  if (!ScanPending || Idle) return true;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point Start = Clock::now();
  {
    std::lock_guard<std::recursive_mutex> Guard(RowLock);
    StopRequest = true;
  }
  Wake();
  const auto Running = [this] { return ScanPending && StopRequest && !Idle; };
  while (Running() && Clock::now() - Start < std::chrono::milliseconds(StopTimeoutMs))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Running();
}

void TBrowserScan::BeginScan() {
  std::lock_guard<std::recursive_mutex> Guard(RowLock);
  ++Generation;
  DetailsChanged = false;
  NextIndex = 0;
  StopRequest = false;
  ScanPending = true;
  Wake();
}

void TBrowserScan::TakeKnown(TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) const {
  Row.SongType = Known.SongType;
  Row.FileType = Known.FileType;
  Row.FormatText = Known.FormatText;
  Row.Title = Known.Name;
}

void TBrowserScan::Run(TEngineThread& Self) {
  // Named so that a thread list (top -H, /proc/<pid>/task) tells the check threads.
  pthread_setname_np(pthread_self(), "browser-check");
  // Until here the thread waited behind its start gate; from now on it may be in a row.
  Idle = false;
  StopRequest = false;
  while (!Self.Terminated()) {
    if (!ScanPending) {
      DetailsChanged = true;
      RequestRedraw();
      StopRequest = false;
      Rest(Self);
      Nap(Self, 25);
      StopRequest = false;
      continue;
    }
    CheckRow(Self, NextIndex);
    if (StopRequest) {
      ScanPending = false;
      StopRequest = false;
      DetailsChanged = true;
      RequestRedraw();
      Rest(Self);
    }
    // No rest between rows while there are rows: the thread reads files outside
    // the row lock, which is where the page gets its turn.
  }
}

// One step: row N examined when it needs it (the file read outside the lock), its
// values written back and the cache told; then the scan moves on.
void TBrowserScan::CheckRow(TEngineThread& Self, int32_t N) {
  std::unique_lock<std::recursive_mutex> Guard(RowLock);
  const uint64_t Listing = Generation;
  if (N >= 0 && size_t(N) < Rows.size() && !Self.Terminated() && !StopRequest) {
    TBrowserRow Local = Rows[size_t(N)];
    if (NeedsExamining(Local)) {
      const std::string Path = Directory + Local.Item;
      Guard.unlock();
      try {
        TBrowserRow Examined = Local;
        Examine(Examined, Path);
        Local = std::move(Examined);
      } catch (...) {
        // An unreadable file keeps the row as it was.
      }
      Guard.lock();
      // A stop that was taken for done while this step read the file (the thread had
      // just woken) may have let the page list again: the row is no longer N.
      if (Generation != Listing) return;
      // The row shows what the cache now keeps, as a row listed from the cache would.
      std::optional<DirCache::TDirCacheEntry> Known;
      try {
        Known = CacheEntry(Local, DirCache::Lookup(Path, Local.FileTime, Local.FileSize));
        DirCache::Store(Path, *Known);
      } catch (...) {
      }
      if (Known && size_t(N) < Rows.size()) TakeKnown(Rows[size_t(N)], *Known);
    }
    RequestRedraw();
  }
  if (SelectedRow == N) DetailsChanged = true;
  const int32_t Next = N + 1;
  if (Next < 0 || size_t(Next) >= Rows.size()) {
    NextIndex = 0;
    ScanPending = false;
  } else {
    NextIndex = Next;
  }
}

void TBrowserScan::Rest(TEngineThread& Self) {
  std::unique_lock<std::mutex> Guard(WakeLock);
  ++PauseCount;
  Idle = true;
  WakeSignal.wait(Guard, [&] { return Woken || Self.Terminated(); });
  Woken = false;
  Idle = false;
}

void TBrowserScan::Nap(TEngineThread& Self, int32_t Milliseconds) {
  std::unique_lock<std::mutex> Guard(WakeLock);
  ++PauseCount;
  WakeSignal.wait_for(Guard, std::chrono::milliseconds(Milliseconds), [&] { return Self.Terminated(); });
}

void TBrowserScan::Wake() {
  {
    std::lock_guard<std::mutex> Guard(WakeLock);
    Woken = true;
  }
  WakeSignal.notify_all();
}

void TBrowserScan::RequestRedraw() {
  RedrawRequested = true;
  UnitWin32Core::WakeUp();
}
