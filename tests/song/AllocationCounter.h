// Counts the bytes the program asks of operator new on the calling thread while a counter is alive, so that tests can bound the memory a piece of work takes and make one allocation fail.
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
  // Calls to operator new counted so far.
  uint64_t Allocations() const;
  // Makes the counted call to operator new numbered Number (0 for the next
  // one) throw std::bad_alloc, as a machine out of memory would; the calls
  // after it succeed again.
  void FailAllocation(uint64_t Number);
  // Makes every counted call for more than Bytes throw std::bad_alloc.
  void FailAbove(uint64_t Bytes);
};

} // namespace AllocationCounter
