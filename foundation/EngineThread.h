// The engine's thread class, its priority table and its auto-reset events.
#pragma once
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// Base of every engine thread (audio feed, MIDI output, mixer and graph workers,
// browser check threads). A derived class overrides Execute with its work loop,
// which runs while Terminated() is false.
//
// Life cycle. The thread is created behind a start gate: the system thread exists
// from construction on, but Execute begins only at the Resume that brings the
// suspend count to 0, so the derived constructor can finish first. A thread asked
// to end (Terminate) before its gate opened never runs Execute.
//
// Suspending. A running thread cannot be stopped from outside at an arbitrary
// instruction here; Suspend sets Suspended and counts, and the work loop pauses at
// its next CheckSuspend (called once per pass). A thread that suspends itself
// pauses inside Suspend until resumed.
//
// Stopping. TerminateHard cannot kill a thread either: it sets Terminated, wakes
// the thread (start gate, pause, and whatever WakeUp of the derived class signals),
// waits up to 250 ms, wakes it once more and waits up to 5000 ms more. A thread
// that still runs then is logged and abandoned: its system thread is detached and
// the state it shares with the base class stays alive with it. Owners that hold the
// thread in a TEngineThreadPtr also keep the derived object alive in that case
// (the deleter leaks an abandoned, still running thread instead of freeing the
// memory its Execute works in). TerminateAndWait waits without limit.
//
// Destroying a thread that was never resumed is safe (the gate opens with
// Terminated set and the thread is joined). Owners stop running threads before
// freeing them; the destructor of a thread that still runs sets Terminated and
// joins it, but by then the derived part is already gone.
//
// Start, stop, Suspend/Resume and SetPriority are meant to be called by one owner
// thread at a time (Resume and Suspend are also safe from the thread itself).
class TEngineThread {
public:
  TEngineThread();
  virtual ~TEngineThread();
  TEngineThread(const TEngineThread&) = delete;
  TEngineThread& operator=(const TEngineThread&) = delete;

  // Index 0..6 (idle, lowest, below normal, normal, above normal, highest, time
  // critical); best effort. Levels the system only lets a thread set on itself are
  // applied by the thread at its start and at its next CheckSuspend.
  void SetPriority(int32_t Index);

  void Suspend();
  void Resume();  // clears Suspended when the suspend count returns to 0
  void Terminate();
  void TerminateHard();
  uint32_t TerminateAndWait();  // WaitObject0 once ended; WaitFailed when called by the thread itself

  // Uncounted entry, for the thread's own work steps.
  void Enter();
  void Leave();
  // Counted entry, for the owners. An Unlock without a matching Lock of the
  // calling thread changes nothing.
  void Lock();
  void Unlock();

  bool Terminated() const;
  bool Suspended() const;
  int32_t LockCount() const;
  uint32_t ThreadID() const;  // the kernel's thread id; 0 when the thread could not be created
  pthread_t Handle() const;
  bool HasEnded() const;      // Execute returned (or was skipped), or no thread exists
  bool IsAbandoned() const;   // TerminateHard gave up on it while it still ran

  static constexpr uint32_t WaitObject0 = 0;
  static constexpr uint32_t WaitFailed = 0xFFFFFFFFu;

protected:
  virtual void Execute() = 0;

  // Called by TerminateHard after Terminated is set (twice: at once and after
  // 250 ms). Derived classes whose loop waits on their own event signal it here
  // and call the base version, which releases the start gate and any pause.
  virtual void WakeUp();

  // For the work loop, once per pass: pauses while the thread is suspended and
  // returns at once when Terminated is set. Returns !Terminated().
  bool CheckSuspend();

private:
  struct TState;
  static void ThreadProc(std::shared_ptr<TState> S, TEngineThread* Self);
  bool OnOwnThread() const;
  bool WaitEnded(int32_t Milliseconds);

  std::shared_ptr<TState> State;
  std::thread Thread;
  pthread_t NativeHandle{};
  bool Abandoned = false;
};

// Deleter for owners: frees a thread unless TerminateHard abandoned it while it
// still runs, in which case the object is deliberately kept (and logged).
struct TEngineThreadDeleter {
  void operator()(TEngineThread* Thread) const;
};

template <class T>
using TEngineThreadPtr = std::unique_ptr<T, TEngineThreadDeleter>;

template <class T, class... TArgs>
TEngineThreadPtr<T> MakeEngineThread(TArgs&&... Args) {
  return TEngineThreadPtr<T>(new T(std::forward<TArgs>(Args)...));
}

// An auto-reset event: a signal wakes one waiter and is consumed by it; a signal
// given while nobody waits stays until the next wait takes it. Signalling an
// event that is already signalled changes nothing.
struct TEngineEvent {
  std::mutex M;
  std::condition_variable CV;
  bool Signalled = false;
};
using TEngineEventPtr = std::unique_ptr<TEngineEvent>;

namespace EngineThread {

// The scheduler priorities of the seven levels, in the numbering of the system the
// engine was designed for; SetPriority passes the level itself to the platform layer.
inline constexpr int32_t ThreadPriorities[7] = {-15, -2, -1, 0, 1, 2, 15};

TEngineEventPtr NewEvent();  // not signalled
void WaitEvent(TEngineEvent* Cell);
void SignalEvent(TEngineEvent* Cell);
void FreeEvent(TEngineEventPtr& Cell);  // nobody may be waiting on it
inline void WaitEvent(const TEngineEventPtr& Cell) { WaitEvent(Cell.get()); }
inline void SignalEvent(const TEngineEventPtr& Cell) { SignalEvent(Cell.get()); }

} // namespace EngineThread
