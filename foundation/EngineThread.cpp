// Engine threads over std::thread with a start gate, cooperative pausing and
// stopping, and auto-reset events over a condition variable.
#include "foundation/EngineThread.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>

#include "foundation/EngineCriticalSection.h"
#include "foundation/EngineUtils.h"
#include "platform/Threads.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Everything the system thread touches outside Execute lives here, shared by the
// object and the thread, so an abandoned thread never reaches freed memory on
// its way out.
struct TEngineThread::TState {
  std::mutex M;               // guards SuspendCount and the changes of the flags below
  std::condition_variable CV; // gate, pause, id published, ended
  int32_t SuspendCount = 1;   // created behind the start gate
  bool IdKnown = false;
  uint32_t ThreadID = 0;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Suspended{true};
  std::atomic<bool> Ended{false};
  std::atomic<int32_t> LockCount{0};
  std::atomic<int32_t> PendingPriority{-1};
  TEngineCriticalSection Lock;
};

namespace {

void ApplyPendingPriority(std::atomic<int32_t>& Pending) {
  const int32_t Level = Pending.exchange(-1);
  if (Level >= 0) Platform::SetThreadPriority(pthread_self(), Level);
}

} // namespace

TEngineThread::TEngineThread() : State(std::make_shared<TState>()) {
  try {
    Thread = std::thread(&TEngineThread::ThreadProc, State, this);
  } catch (const std::system_error&) {
    State->Ended = true; // no thread: nothing will ever run or need stopping
    State->Suspended = false;
    return;
  }
  NativeHandle = Thread.native_handle();
  std::unique_lock<std::mutex> Guard(State->M);
  State->CV.wait(Guard, [this] { return State->IdKnown; });
}

TEngineThread::~TEngineThread() {
  if (Abandoned) {
    if (!State->Ended) EngineUtils::Log("An abandoned engine thread was freed while it still runs");
    return; // detached already; the thread keeps its own reference to the state
  }
  if (!Thread.joinable()) return;
  if (OnOwnThread()) {
    Thread.detach();
    return;
  }
  Terminate(); // opens the gate of a thread that never started; it then skips Execute
  Thread.join();
}

void TEngineThread::ThreadProc(std::shared_ptr<TState> S, TEngineThread* Self) {
  bool Run;
  {
    std::unique_lock<std::mutex> Guard(S->M);
    S->ThreadID = static_cast<uint32_t>(gettid());
    S->IdKnown = true;
    S->CV.notify_all();
    S->CV.wait(Guard, [&S] { return S->SuspendCount == 0 || S->Terminated; });
    Run = !S->Terminated;
  }
  if (Run) {
    ApplyPendingPriority(S->PendingPriority);
    try {
      Self->Execute();
    } catch (...) {
      EngineUtils::Log("An engine thread ended by an exception");
    }
  }
  // Self may be gone from here on (an abandoned thread); only the state is used.
  {
    std::lock_guard<std::mutex> Guard(S->M);
    S->Ended = true;
  }
  S->CV.notify_all();
}

// Compares kernel ids rather than reading Thread, which the owner may be joining
// or detaching at the same moment.
bool TEngineThread::OnOwnThread() const {
  return State->ThreadID != 0 && State->ThreadID == static_cast<uint32_t>(gettid());
}

void TEngineThread::SetPriority(int32_t Index) {
  if (Index < Platform::tplIdle || Index > Platform::tplTimeCritical) return;
  if (!Thread.joinable()) return;
  if (Platform::SetThreadPriority(NativeHandle, Index)) return;
  if (!OnOwnThread()) State->PendingPriority = Index;
}

void TEngineThread::Suspend() {
  std::unique_lock<std::mutex> Guard(State->M);
  State->Suspended = true;
  ++State->SuspendCount;
  if (OnOwnThread())
    State->CV.wait(Guard, [this] { return State->SuspendCount == 0 || State->Terminated; });
}

void TEngineThread::Resume() {
  {
    std::lock_guard<std::mutex> Guard(State->M);
    if (State->SuspendCount <= 0) return;
    if (--State->SuspendCount > 0) return;
    State->Suspended = false;
  }
  State->CV.notify_all();
}

void TEngineThread::Terminate() {
  {
    std::lock_guard<std::mutex> Guard(State->M);
    State->Terminated = true;
  }
  State->CV.notify_all();
}

void TEngineThread::WakeUp() {
  { std::lock_guard<std::mutex> Guard(State->M); }
  State->CV.notify_all();
}

bool TEngineThread::WaitEnded(int32_t Milliseconds) {
  std::unique_lock<std::mutex> Guard(State->M);
  return State->CV.wait_for(Guard, std::chrono::milliseconds(Milliseconds),
                            [this] { return State->Ended.load(); });
}

void TEngineThread::TerminateHard() {
  Terminate();
  if (!Thread.joinable() || OnOwnThread()) return;
  WakeUp();
  bool Ended = WaitEnded(250);
  if (!Ended) {
    // Nothing can end a thread forcibly here; a second wake-up catches a loop that
    // went back to waiting after the first one.
    WakeUp();
    Ended = WaitEnded(5000);
  }
  if (Ended) {
    Thread.join();
    return;
  }
  EngineUtils::Log("An engine thread did not end within 5250 ms of its stop request; it is left running");
  Abandoned = true;
  Thread.detach();
}

uint32_t TEngineThread::TerminateAndWait() {
  Terminate();
  if (OnOwnThread()) return WaitFailed;
  if (Thread.joinable()) {
    Thread.join();
  } else if (Abandoned) {
    std::unique_lock<std::mutex> Guard(State->M);
    State->CV.wait(Guard, [this] { return State->Ended.load(); });
  }
  return WaitObject0;
}

bool TEngineThread::CheckSuspend() {
  ApplyPendingPriority(State->PendingPriority);
  if (State->Suspended.load()) {
    std::unique_lock<std::mutex> Guard(State->M);
    State->CV.wait(Guard, [this] { return State->SuspendCount == 0 || State->Terminated; });
  }
  return !State->Terminated.load();
}

void TEngineThread::Enter() { State->Lock.Enter(); }
void TEngineThread::Leave() { State->Lock.Leave(); }

void TEngineThread::Lock() {
  State->Lock.Enter();
  State->LockCount.fetch_add(1);
}

void TEngineThread::Unlock() {
  // The count belongs to whoever holds the lock, so only the holder may take it back.
  if (!State->Lock.HeldByCaller() || State->LockCount.load() <= 0) return;
  State->LockCount.fetch_sub(1);
  State->Lock.Leave();
}

bool TEngineThread::Terminated() const { return State->Terminated.load(); }
bool TEngineThread::Suspended() const { return State->Suspended.load(); }
int32_t TEngineThread::LockCount() const { return State->LockCount.load(); }
uint32_t TEngineThread::ThreadID() const { return State->ThreadID; }
pthread_t TEngineThread::Handle() const { return NativeHandle; }
bool TEngineThread::HasEnded() const { return State->Ended.load(); }
bool TEngineThread::IsAbandoned() const { return Abandoned; }

void TEngineThreadDeleter::operator()(TEngineThread* Thread) const {
  if (!Thread) return;
  if (Thread->IsAbandoned() && !Thread->HasEnded()) {
    EngineUtils::Log("An engine thread still runs after its stop; its object is kept");
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(Thread); // kept on purpose, not lost
#endif
    return;
  }
  delete Thread;
}

namespace EngineThread {

TEngineEventPtr NewEvent() { return std::make_unique<TEngineEvent>(); }

void WaitEvent(TEngineEvent* Cell) {
  if (!Cell) return;
  std::unique_lock<std::mutex> Guard(Cell->M);
  Cell->CV.wait(Guard, [Cell] { return Cell->Signalled; });
  Cell->Signalled = false;
}

void SignalEvent(TEngineEvent* Cell) {
  if (!Cell) return;
  {
    std::lock_guard<std::mutex> Guard(Cell->M);
    Cell->Signalled = true;
  }
  Cell->CV.notify_one();
}

void FreeEvent(TEngineEventPtr& Cell) { Cell.reset(); }

} // namespace EngineThread
