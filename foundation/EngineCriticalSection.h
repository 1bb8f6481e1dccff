// A re-entrant critical section for the engine's objects (graph operators, click
// removal, MIDI output devices and the lock of every engine thread).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The owning thread may enter again; each Enter needs its Leave. A Leave from a
// thread that does not hold the section changes nothing, so a stray Leave can
// never release somebody else's entry.
class TEngineCriticalSection {
public:
  TEngineCriticalSection() = default;
  ~TEngineCriticalSection() = default;
  TEngineCriticalSection(const TEngineCriticalSection&) = delete;
  TEngineCriticalSection& operator=(const TEngineCriticalSection&) = delete;

  void Enter();
  void Leave();
  // True when the calling thread holds at least one entry.
  bool HeldByCaller() const;

private:
  mutable std::mutex M;
  std::condition_variable Freed;
  std::thread::id Owner;  // default id while nobody holds the section
  int32_t Depth = 0;      // entries of Owner not yet left
};
