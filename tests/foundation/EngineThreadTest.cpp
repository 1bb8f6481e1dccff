// Engine threads (start gate, pausing, stopping, locks), critical sections and events.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "foundation/EngineCriticalSection.h"
#include "foundation/EngineThread.h"

namespace EngineThreadTest {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls Pred for up to ten seconds (slow machines, sanitizers).
bool WaitUntil(const std::function<bool()>& Pred) {
  const auto Deadline = Clock::now() + std::chrono::seconds(10);
  while (!Pred()) {
    if (Clock::now() > Deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

int64_t MillisecondsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - Start).count();
}

// A work loop of the usual shape: one pass per millisecond, honouring pauses.
class TLoopThread : public TEngineThread {
public:
  explicit TLoopThread(std::atomic<bool>* Ran = nullptr) : RanFlag(Ran) {}
  std::atomic<int> Passes{0};

protected:
  void Execute() override {
    if (RanFlag) *RanFlag = true;
    while (CheckSuspend()) {
      ++Passes;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

private:
  std::atomic<bool>* RanFlag;
};

// Passes stop growing within a generous time once the loop is paused.
bool PassesSettle(const TLoopThread& T) {
  for (int Try = 0; Try < 50; ++Try) {
    const int Before = T.Passes;
    std::this_thread::sleep_for(milliseconds(100));
    if (T.Passes == Before) return true;
  }
  return false;
}

} // namespace

TEST(EngineThread, ExecuteWaitsForResumeAndEndsOnTerminateAndWait) {
  std::atomic<bool> Ran{false};
  TLoopThread T(&Ran);
  EXPECT_NE(T.ThreadID(), 0u);
  EXPECT_TRUE(T.Suspended());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(Ran.load()) << "the work loop must not start before Resume";

  T.Resume();
  EXPECT_FALSE(T.Suspended());
  ASSERT_TRUE(WaitUntil([&] { return T.Passes > 0; }));
  EXPECT_EQ(T.TerminateAndWait(), TEngineThread::WaitObject0);
  EXPECT_TRUE(T.HasEnded());
  EXPECT_TRUE(T.Terminated());
}

TEST(EngineThread, ThreadsNeverResumedEndWithoutRunningTheirWork) {
  std::atomic<bool> Ran{false};
  { TLoopThread Destroyed(&Ran); } // must neither hang nor call Execute on a half-destroyed object
  {
    TLoopThread Stopped(&Ran);
    const auto Start = Clock::now();
    Stopped.TerminateHard();
    EXPECT_TRUE(Stopped.HasEnded());
    EXPECT_FALSE(Stopped.IsAbandoned());
    EXPECT_LT(MillisecondsSince(Start), 5000);
  }
  EXPECT_FALSE(Ran.load());
}

TEST(EngineThread, SuspendsCountAndTheLoopPausesUntilTheLastResume) {
  TLoopThread T;
  T.Resume();
  T.Resume(); // extra Resume of a running thread: nothing to undo
  ASSERT_TRUE(WaitUntil([&] { return T.Passes > 0; }));

  T.Suspend();
  T.Suspend();
  EXPECT_TRUE(T.Suspended());
  ASSERT_TRUE(PassesSettle(T));
  const int Paused = T.Passes;

  T.Resume();
  EXPECT_TRUE(T.Suspended()) << "suspended twice, resumed once";
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(T.Passes, Paused);

  T.Resume();
  EXPECT_FALSE(T.Suspended());
  EXPECT_TRUE(WaitUntil([&] { return T.Passes > Paused; }));

  // The extra Resume above must not have banked a credit against this Suspend.
  T.Suspend();
  EXPECT_TRUE(T.Suspended());
  ASSERT_TRUE(PassesSettle(T));
  T.TerminateHard(); // a paused loop sees the flag
  EXPECT_TRUE(T.HasEnded());
  EXPECT_FALSE(T.IsAbandoned());
}

namespace {

// A check thread that suspends itself once its work is done.
class TSelfSuspending : public TEngineThread {
public:
  std::atomic<bool> BackFromSuspend{false};

protected:
  void Execute() override {
    Suspend();
    BackFromSuspend = true;
  }
};

// A worker that sleeps on its own start event between jobs.
class TEventWorker : public TEngineThread {
public:
  TEventWorker() : Start(EngineThread::NewEvent()) {}
  ~TEventWorker() override { EngineThread::FreeEvent(Start); }
  TEngineEventPtr Start;
  std::atomic<int> Jobs{0};

protected:
  void Execute() override {
    while (!Terminated()) {
      EngineThread::WaitEvent(Start);
      if (Terminated()) break;
      ++Jobs;
    }
  }
  void WakeUp() override {
    EngineThread::SignalEvent(Start);
    TEngineThread::WakeUp();
  }
};

} // namespace

TEST(EngineThread, StopPatternsOfTheOwnersEndTheThreadPromptly) {
  {
    TSelfSuspending T;
    T.Resume();
    ASSERT_TRUE(WaitUntil([&] { return T.Suspended(); }));
    EXPECT_FALSE(T.BackFromSuspend.load());
    T.Terminate();
    T.Resume();
    const auto Start = Clock::now();
    T.TerminateHard();
    EXPECT_LT(MillisecondsSince(Start), 5000);
    EXPECT_TRUE(T.HasEnded());
    EXPECT_TRUE(T.BackFromSuspend.load());
  }
  {
    TEventWorker W;
    W.Resume();
    EngineThread::SignalEvent(W.Start);
    ASSERT_TRUE(WaitUntil([&] { return W.Jobs == 1; }));
    const auto Start = Clock::now();
    W.TerminateHard(); // WakeUp signals the worker's own event
    EXPECT_LT(MillisecondsSince(Start), 5000);
    EXPECT_TRUE(W.HasEnded());
    EXPECT_FALSE(W.IsAbandoned());
    EXPECT_EQ(W.Jobs, 1);
  }
}

namespace {

// Blocked somewhere no flag or wake-up reaches, until the test lets it go.
class TStuckThread : public TEngineThread {
public:
  explicit TStuckThread(std::shared_future<void> Go) : Release(std::move(Go)) {}
  std::atomic<bool> Blocked{false};
  std::atomic<bool> TouchedSelfAfterRelease{false};

protected:
  void Execute() override {
    Blocked = true;
    Release.wait();
    TouchedSelfAfterRelease = true; // the object must still exist here
  }

private:
  std::shared_future<void> Release;
};

} // namespace

TEST(EngineThread, TerminateHardGivesUpOnAStuckThreadAndKeepsItsObjectAlive) {
  std::promise<void> Go;
  auto T = MakeEngineThread<TStuckThread>(Go.get_future().share());
  T->Resume();
  ASSERT_TRUE(WaitUntil([&] { return T->Blocked.load(); }));

  const auto Start = Clock::now();
  T->TerminateHard();
  EXPECT_GE(MillisecondsSince(Start), 5200) << "250 ms, then 5000 ms more";
  EXPECT_TRUE(T->IsAbandoned());
  EXPECT_FALSE(T->HasEnded());

  TStuckThread* Raw = T.get();
  T.reset(); // the owner frees it: the deleter must keep a still running thread
  Go.set_value();
  ASSERT_TRUE(WaitUntil([&] { return Raw->HasEnded(); }));
  EXPECT_TRUE(Raw->TouchedSelfAfterRelease.load());
}

TEST(EngineThread, CountedLockNestsAndIgnoresUnmatchedUnlock) {
  TLoopThread T;
  T.Unlock(); // unmatched: harmless
  EXPECT_EQ(T.LockCount(), 0);
  T.Lock();
  T.Lock();
  EXPECT_EQ(T.LockCount(), 2);

  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    T.Unlock(); // holds nothing: must not take our entry back
    T.Enter();  // the work step's uncounted entry
    Entered = true;
    T.Leave();
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(T.LockCount(), 2);
  T.Unlock();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(Entered.load()) << "one Unlock of two must keep the lock";
  EXPECT_EQ(T.LockCount(), 1);
  T.Unlock();
  Other.join();
  EXPECT_TRUE(Entered.load());
  EXPECT_EQ(T.LockCount(), 0);

  // Enter is not counted, so Unlock cannot release it.
  T.Enter();
  T.Unlock();
  EXPECT_EQ(T.LockCount(), 0);
  Entered = false;
  std::thread Third([&] {
    T.Lock();
    Entered = true;
    T.Unlock();
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(Entered.load());
  T.Leave();
  Third.join();
  EXPECT_TRUE(Entered.load());
}

TEST(EngineThread, PriorityThatOnlyTheThreadMaySetIsAppliedByItsLoop) {
  TLoopThread T;
  T.Resume();
  T.SetPriority(7);  // out of range: ignored
  T.SetPriority(-1);
  T.SetPriority(1);  // lowest: a nice value of 10, settable only by the thread itself
  EXPECT_TRUE(WaitUntil([&] {
    errno = 0;
    const int Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(T.ThreadID()));
    return errno == 0 && Nice == 10;
  }));
  T.TerminateAndWait();
}

TEST(EngineCriticalSection, NestsExcludesAndIgnoresStrayLeave) {
  TEngineCriticalSection CS;
  CS.Leave(); // nothing held: harmless
  CS.Enter();
  CS.Enter();
  EXPECT_TRUE(CS.HeldByCaller());

  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    EXPECT_FALSE(CS.HeldByCaller());
    CS.Leave(); // not the owner: must not release ours
    CS.Enter();
    Entered = true;
    CS.Leave();
  });
  std::this_thread::sleep_for(milliseconds(100));
  CS.Leave();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(Entered.load());
  CS.Leave();
  Other.join();
  EXPECT_TRUE(Entered.load());
  EXPECT_FALSE(CS.HeldByCaller());
}

TEST(EngineEvent, EarlySignalStaysUntilOneWaitConsumesIt) {
  TEngineEventPtr Ev = EngineThread::NewEvent();
  EngineThread::SignalEvent(Ev);
  EngineThread::SignalEvent(Ev); // already signalled: no second credit
  EngineThread::WaitEvent(Ev);   // returns at once

  std::atomic<bool> Woken{false};
  std::thread Waiter([&] {
    EngineThread::WaitEvent(Ev);
    Woken = true;
  });
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_FALSE(Woken.load()) << "the event must have reset after the first wait";
  EngineThread::SignalEvent(Ev);
  Waiter.join();
  EXPECT_TRUE(Woken.load());
  EngineThread::FreeEvent(Ev);
  EXPECT_EQ(Ev, nullptr);
}

TEST(EngineEvent, EachSignalWakesExactlyOneWaiter) {
  TEngineEventPtr Ev = EngineThread::NewEvent();
  std::atomic<int> Woken{0};
  std::thread Waiters[3];
  for (std::thread& W : Waiters) W = std::thread([&] {
      EngineThread::WaitEvent(Ev);
      ++Woken;
    });
  std::this_thread::sleep_for(milliseconds(100));
  for (int Signal = 1; Signal <= 3; ++Signal) {
    EngineThread::SignalEvent(Ev);
    ASSERT_TRUE(WaitUntil([&] { return Woken >= Signal; }));
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(Woken, Signal);
  }
  for (std::thread& W : Waiters) W.join();
}

}  // namespace EngineThreadTest
