// The audio output interface; its lock is the engine lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// The silent output, and the base of every device output. Only the lock part
// exists so far: a counted, re-entrant lock that the GUI takes around every
// change of the song or the engine and that the output's renderer holds while
// it mixes a buffer.
class TEngineSound {
public:
  TEngineSound() = default;
  virtual ~TEngineSound() = default;
  TEngineSound(const TEngineSound&) = delete;
  TEngineSound& operator=(const TEngineSound&) = delete;

  // Takes the engine lock; calls nest.
  virtual void Lock();
  // Releases one level; an unmatched call does nothing.
  virtual void Unlock();

  int32_t GetLockCount() const { return LockCount.load(std::memory_order_relaxed); }

protected:
  std::recursive_mutex EngineLock;
  std::atomic<int32_t> LockCount{0};
  std::atomic<std::thread::id> Owner{}; // thread holding the counted entries
};
