// Loading a sample file into a slot of the song from the sample library. What the song
// cannot hold is refused before the file is read, saying why: sample data longer than a
// sample holds, or a sample larger than the memory the program can still have. What it
// can hold is read and prepared by a thread of its own while frames go on, and then
// takes the slot's place at once; until then, and after a failure, the slot stays as
// it was.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TEngineSample;

namespace LibraryLoad {

enum class TVerdict : uint8_t {
  Load,     // read it
  TooLong,  // more sample data than a sample holds (or a file the streams cannot read)
  NoMemory, // the sample needs more memory than the program can have
};

struct TCheck {
  TVerdict Verdict = TVerdict::Load;
  uint64_t Needed = 0;    // bytes the loaded sample takes (0 when not told)
  uint64_t Available = 0; // bytes the program could still have
};

// The memory the program can still have: the least of the room its address-space limit
// leaves and the system's available memory with its free swap; UINT64_MAX when neither
// is known.
uint64_t AvailableMemory();
// What the sample library asks for that figure (tests put a fixed one in).
extern uint64_t (*MemoryProbe)();

// Whether the sample file at Path may be loaded with Available bytes of memory, from
// its size and headers alone. A file that is no sample file is left to the load, which
// then fails.
TCheck Check(const std::string& Path, uint64_t Available);

// The messages of a refused or failed load of Item: too long for a sample; not enough
// memory (with what it needs and what was free when both are known).
std::string TooLongText(const std::string& Item);
std::string NoMemoryText(const std::string& Item, uint64_t Needed = 0, uint64_t Available = 0);
// A byte count as the messages show it: "512 MB", "5.7 GB".
std::string SizeText(uint64_t Bytes);

// The loads read their files in blocks of this size; a stopped load reads no further block.
constexpr int32_t ReadBlockSize = 1 << 20;

// A hold on the loads' threads for tests: while one is installed (ReadGate), a load's
// thread waits here before each block it reads until the gate lets the block pass or
// the load is stopped.
class TReadGate {
public:
  // Lets Blocks more blocks pass.
  void Pass(int32_t Blocks = 1);
  // Lets every block pass from now on.
  void Open();
  // Holds every block again, the counts starting from 0 (with no load at the gate).
  void Hold();
  // Waits until a block has come to the gate for the Arrival-th time (1: the first), or
  // until Loads loads have ended; false when that did not happen within a minute.
  bool WaitForArrival(int32_t Arrival);
  bool WaitForEnd(int32_t Loads = 1);
  // The bytes of the blocks let through so far.
  int64_t PassedBytes();
  // The waits that gave up after a minute without being let through or stopped.
  int32_t Expired();

  // A load's thread before a block of Bytes: false when the load was stopped meanwhile.
  bool Enter(const std::atomic<bool>& Stopped, int32_t Bytes);
  // A load was stopped: its thread leaves the gate.
  void Wake();
  // A load's thread is done.
  void LoadEnded();

private:
  template <class TCondition> bool WaitFor(TCondition Condition);

  std::mutex Mutex;
  std::condition_variable Changed;
  bool Opened = false;
  int32_t Passes = 0;   // blocks let through without waiting
  int32_t Arrivals = 0; // blocks that came to the gate
  int32_t Ended = 0;    // loads that ended
  int32_t Expiries = 0;
  int64_t Bytes = 0; // of the blocks let through
};
extern TReadGate* ReadGate;

// One sample file read into a sample of its own and prepared, on a thread of its own.
class TSampleLoad {
public:
  TSampleLoad(const std::string& Path, uint32_t Slot);
  // Stops the read at its next block and waits for the thread.
  ~TSampleLoad();
  TSampleLoad(const TSampleLoad&) = delete;
  TSampleLoad& operator=(const TSampleLoad&) = delete;

  // Whether the thread has finished; then the fields below hold its answer.
  bool Done() const { return Finished.load(std::memory_order_acquire); }

  std::unique_ptr<TEngineSample> Sample; // the prepared sample; none after a failure
  bool OutOfMemory = false;              // the failure was for want of memory

private:
  void Run(const std::string& Path, uint32_t Slot);
  // Has the thread read no further block and give up (leaving no sample).
  void Stop();

  std::atomic<bool> Finished{false};
  std::atomic<bool> Stopped{false};
  std::thread Thread;
};

} // namespace LibraryLoad
