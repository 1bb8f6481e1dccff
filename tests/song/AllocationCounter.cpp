// A replacement of the global operator new and delete that counts what the calling thread asks for while an AllocationCounter::TScope is alive.
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// A size header in front of each block lets delete take back what new counted.
constexpr std::size_t HeaderSize = alignof(std::max_align_t);

// These are per thread, so a scope counts only its own thread's calls, and no locking is needed.
thread_local bool Counting = false;
thread_local uint64_t Asked = 0;
thread_local int64_t Held = 0;
thread_local int64_t Peak = 0;
thread_local uint64_t Calls = 0;
// The largest value doubles as "off": no Size can be greater than it, and Calls does not get that
// far in practice.
constexpr uint64_t NoFailure = ~uint64_t{0};
thread_local uint64_t FailingCall = NoFailure;
thread_local uint64_t FailingSize = NoFailure;

void* Allocate(std::size_t Size) {
  // Calls goes up before the comparison throws, so a failed call is still numbered, but Asked and
  // Held stay unchanged.
  if (Counting && (Calls++ == FailingCall || Size > FailingSize)) throw std::bad_alloc();
  void* Block = std::malloc(Size + HeaderSize);
  if (!Block) throw std::bad_alloc();
  *static_cast<std::size_t*>(Block) = Counting ? Size : 0; // 0: not counted
  if (Counting) {
    Asked += Size;
    Held += static_cast<int64_t>(Size);
    if (Held > Peak) Peak = Held;
  }
  // Skipping a header of the strictest fundamental alignment keeps the caller's pointer as aligned
  // as malloc's block.
  return static_cast<char*>(Block) + HeaderSize;
}

void Release(void* Pointer) noexcept {
  if (!Pointer) return;
  void* Block = static_cast<char*>(Pointer) - HeaderSize;
  const std::size_t Size = *static_cast<std::size_t*>(Block);
  // A block from before the scope carries 0 and changes nothing. One counted in an earlier scope
  // takes its full size off, so Held can go below zero.
  if (Counting) Held -= static_cast<int64_t>(Size);
  std::free(Block);
}

} // namespace

void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
// A forced failure arrives here as a null pointer instead of an exception.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept { return operator new(Size, Tag); }
void operator delete(void* Pointer) noexcept { Release(Pointer); }
void operator delete[](void* Pointer) noexcept { Release(Pointer); }
// The size passed in is ignored, since the header already holds what was counted.
void operator delete(void* Pointer, std::size_t) noexcept { Release(Pointer); }
void operator delete[](void* Pointer, std::size_t) noexcept { Release(Pointer); }
void operator delete(void* Pointer, const std::nothrow_t&) noexcept { Release(Pointer); }
void operator delete[](void* Pointer, const std::nothrow_t&) noexcept { Release(Pointer); }

namespace AllocationCounter {

TScope::TScope() {
  Asked = 0;
  Held = 0;
  Peak = 0;
  Calls = 0;
  FailingCall = NoFailure;
  FailingSize = NoFailure;
  Counting = true;
}

TScope::~TScope() {
  Counting = false;
  FailingCall = NoFailure;
  FailingSize = NoFailure;
}

uint64_t TScope::Bytes() const { return Asked; }

// Peak starts at 0 and only rises, so the cast never meets a negative value.
uint64_t TScope::PeakBytes() const { return static_cast<uint64_t>(Peak); }

int64_t TScope::HeldBytes() const { return Held; }

uint64_t TScope::Allocations() const { return Calls; }

// After 3 calls, Number 0 sets FailingCall to 3: the next call matches and throws, leaving Calls
// at 4, past the match.
void TScope::FailAllocation(uint64_t Number) { FailingCall = Calls + Number; }

// A request of exactly Bytes still succeeds.
void TScope::FailAbove(uint64_t Bytes) { FailingSize = Bytes; }

} // namespace AllocationCounter
