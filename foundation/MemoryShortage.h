// Allocations that failed and were dealt with where they failed: a sample left empty, an
// optional block of a file passed over, an archive entry skipped. The code there goes on,
// so a load cannot see from its result that something of what it read is missing; each
// such place notes the failure on its thread, and the load, on that same thread, watches
// the count while its readers work. What is noted is never a fault of the file: only
// memory that could not be had.
#pragma once
#include <cstdint>

namespace MemoryShortage {

// Counts one failure on the calling thread.
void Note();
// The failures the calling thread has noted so far.
uint64_t Count();

// Whether a failure was noted on its thread since it was made.
class TWatch {
public:
  TWatch() : Start(Count()) {}
  bool Seen() const { return Count() != Start; }

private:
  uint64_t Start;
};

} // namespace MemoryShortage
