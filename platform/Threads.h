// Thread priorities: the seven levels of the engine's threads, best effort on Linux.
#pragma once
#include <pthread.h>

namespace Platform {

// Priority levels in the engine's numbering.
enum TThreadPriorityLevel {
  tplIdle = 0,
  tplLowest = 1,
  tplBelowNormal = 2,
  tplNormal = 3,
  tplAboveNormal = 4,
  tplHighest = 5,
  tplTimeCritical = 6,
};

// Applies a level to a running thread. Time critical asks for SCHED_FIFO, which
// needs a privilege most users lack; the other levels map to nice-like SCHED_OTHER
// (only the calling thread can be re-niced on Linux, so those are applied when
// Thread is the caller). Returns true when the request was honoured.
bool SetThreadPriority(pthread_t Thread, int Level);

} // namespace Platform
