// The engine's re-entrant critical section, with ownership tracked so that
// unmatched leaves are harmless.
#include "foundation/EngineCriticalSection.h"

// A mutex held only briefly guards owner and depth, while other threads sleep on a condition
// variable until the depth is zero.
void TEngineCriticalSection::Enter() {
  const std::thread::id Me = std::this_thread::get_id();
  std::unique_lock<std::mutex> Guard(M);
  if (Depth > 0 && Owner == Me) {
    ++Depth;
    return;
  }
  // Waiting releases M, so the owner can still get into Leave.
  Freed.wait(Guard, [this] { return Depth == 0; });
  Owner = Me;
  Depth = 1;
}

void TEngineCriticalSection::Leave() {
  {
    std::lock_guard<std::mutex> Guard(M);
    if (Depth == 0 || Owner != std::this_thread::get_id()) return;
    if (--Depth > 0) return;
    Owner = std::thread::id();
  }
  // One waiter is enough, since only one can enter.
  Freed.notify_one();
}

bool TEngineCriticalSection::HeldByCaller() const {
  std::lock_guard<std::mutex> Guard(M);
  return Depth > 0 && Owner == std::this_thread::get_id();
}
