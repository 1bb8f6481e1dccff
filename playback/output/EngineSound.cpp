// The audio output interface: the engine lock.
#include "playback/output/EngineSound.h"

void TEngineSound::Lock() {
  EngineLock.lock();
  Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  LockCount.fetch_add(1, std::memory_order_relaxed);
}

void TEngineSound::Unlock() {
  // An unmatched call, or one from a thread that holds no entry, does nothing.
  if (Owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (LockCount.load(std::memory_order_relaxed) <= 0) return;
  if (LockCount.fetch_sub(1, std::memory_order_relaxed) == 1)
    Owner.store(std::thread::id{}, std::memory_order_relaxed);
  EngineLock.unlock();
}
