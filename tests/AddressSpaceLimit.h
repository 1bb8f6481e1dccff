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

// The process's present size (VmSize) in bytes; 0 when it cannot be read.
inline uint64_t PresentSize() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  uint64_t SizeKB = 0;
  while (std::getline(Status, Line))
    if (Line.rfind("VmSize:", 0) == 0) SizeKB = std::stoull(Line.substr(7));
  return SizeKB * 1024;
}

// Limits the process to its present size and Headroom bytes more; false when that
// could not be done.
inline bool LimitTo(uint64_t Headroom) {
  const uint64_t Size = PresentSize();
  rlimit Limit{};
  if (Size == 0 || getrlimit(RLIMIT_AS, &Limit) != 0) return false;
  Limit.rlim_cur = rlim_t(Size + Headroom);
  return setrlimit(RLIMIT_AS, &Limit) == 0;
}

// The least size of a block that needs new address space: the allocator serves smaller
// ones from the free blocks it holds, and when the process has had other threads, from
// their arenas, which grow inside a reservation of 64 MB already counted in VmSize.
inline uint64_t BlockBeyondReach() { return (uint64_t(72) << 20) + mallinfo2().fordblks; }

// For a scope: the process limited to its present size and Headroom bytes more (never
// above a limit it had), the limit it had put back after. Set() tells whether it took.
class TScope {
public:
  explicit TScope(uint64_t Headroom) {
    const uint64_t Size = PresentSize();
    if (Size == 0 || getrlimit(RLIMIT_AS, &Old) != 0) return;
    rlimit Limited = Old;
    Limited.rlim_cur = rlim_t(Size + Headroom);
    if (Old.rlim_cur != RLIM_INFINITY && Old.rlim_cur < Limited.rlim_cur) Limited.rlim_cur = Old.rlim_cur;
    Limited_ = setrlimit(RLIMIT_AS, &Limited) == 0;
  }
  ~TScope() {
    if (Limited_) setrlimit(RLIMIT_AS, &Old);
  }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;
  bool Set() const { return Limited_; }

private:
  rlimit Old{};
  bool Limited_ = false;
};

// Lifts the limit again (to the hard limit).
inline bool Lift() {
  rlimit Limit{};
  if (getrlimit(RLIMIT_AS, &Limit) != 0) return false;
  Limit.rlim_cur = Limit.rlim_max;
  return setrlimit(RLIMIT_AS, &Limit) == 0;
}

} // namespace AddressSpaceLimit
