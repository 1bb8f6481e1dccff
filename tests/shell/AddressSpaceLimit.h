// An address space limit for a child process of a test: room for the process as it is and
// a little more, so that an allocation of more than that fails as it would in a program
// near its memory's end.
#pragma once
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace AddressSpaceLimit {

// A sanitizer's shadow memory and its allocator (which ends the process on a failed
// allocation) do not suit an address space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Suits = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Suits = false;
#else
constexpr bool Suits = true;
#endif
#else
constexpr bool Suits = true;
#endif

// Limits the process to its present size (VmSize) and Headroom bytes more; false when
// that could not be done.
inline bool LimitTo(uint64_t Headroom) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  uint64_t SizeKB = 0;
  while (std::getline(Status, Line))
    if (Line.rfind("VmSize:", 0) == 0) SizeKB = std::stoull(Line.substr(7));
  rlimit Limit{};
  if (SizeKB == 0 || getrlimit(RLIMIT_AS, &Limit) != 0) return false;
  Limit.rlim_cur = rlim_t(SizeKB * 1024 + Headroom);
  return setrlimit(RLIMIT_AS, &Limit) == 0;
}

// The least size of a block that needs new address space: the allocator serves smaller
// ones from the free blocks it holds, and when the process has had other threads, from
// their arenas, which grow inside a reservation of 64 MB already counted in VmSize.
inline uint64_t BlockBeyondReach() { return (uint64_t(72) << 20) + mallinfo2().fordblks; }

// Lifts the limit again (to the hard limit).
inline bool Lift() {
  rlimit Limit{};
  if (getrlimit(RLIMIT_AS, &Limit) != 0) return false;
  Limit.rlim_cur = Limit.rlim_max;
  return setrlimit(RLIMIT_AS, &Limit) == 0;
}

} // namespace AddressSpaceLimit
