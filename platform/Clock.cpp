// Millisecond clock over steady_clock, sleep over nanosleep.
#include "platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sched.h>

namespace Platform {

// Serves milliseconds from the steady clock, cut to their low 32 bits, and sleeps that resume with
// the remaining time when a signal interrupts them.
uint32_t GetTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void Delay(int32_t Milliseconds) {
  if (Milliseconds <= 0) {
    sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a full second or
  // more.
  timespec req{Milliseconds / 1000, static_cast<long>(Milliseconds % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

} // namespace Platform
