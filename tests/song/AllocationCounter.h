// Counts the bytes the program asks of operator new on the calling thread while a counter is alive, so that tests can bound the memory a piece of work takes.
#pragma once
#include <cstdint>

namespace AllocationCounter {

// Counting starts at construction and stops at destruction; counters do not
// nest (an inner one restarts the count). Only operator new is seen: memory
// taken with malloc and realloc (the memory streams' buffers) is not counted.
class TScope {
public:
  TScope();
  ~TScope();
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;
  // Bytes asked for so far (what was freed again still counts).
  uint64_t Bytes() const;
  // Largest number of bytes held at once, counted from construction.
  uint64_t PeakBytes() const;
  // Bytes asked for since construction and not given back yet.
  int64_t HeldBytes() const;
};

} // namespace AllocationCounter
