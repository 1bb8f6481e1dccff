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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"
#include "pages/browser/ReadOnlyFileStream.h"

class TEngineSample;
class TEngineTrack;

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
// thread waits here before each block of every stage of its work (StopCheck::TStage:
// reading the file, decoding, building the float copies) until the gate lets the block
// pass or the load is stopped.
class TReadGate {
public:
  // Lets Blocks more blocks pass.
  void Pass(int32_t Blocks = 1);
  // Lets every block pass from now on.
  void Open();
  // Holds every block again, the counts starting from 0 (with no load at the gate).
  void Hold();
  // Waits until a block has come to the gate for the Arrival-th time (1: the first),
  // false when a load ended first or that did not happen within a minute; or waits
  // until Loads loads have ended.
  bool WaitForArrival(int32_t Arrival);
  bool WaitForEnd(int32_t Loads = 1);
  // The bytes of the blocks let through so far, of every stage or of one.
  int64_t PassedBytes();
  int64_t PassedBytes(StopCheck::TStage Stage);
  // The stage of the block that came to the gate last.
  StopCheck::TStage ArrivedStage();
  // The minor page faults of the last load's thread from the last block that came to
  // the gate before the load was stopped to the load's end: the memory its thread first
  // touched meanwhile, in pages.
  int64_t FaultsAfterLastArrival();
  // The waits that gave up after a minute without being let through or stopped.
  int32_t Expired();

  // A load's thread before a block of Bytes of Stage: false when the load was stopped
  // meanwhile.
  bool Enter(const std::atomic<bool>& Stopped, StopCheck::TStage Stage, int64_t Bytes);
  // A load was stopped: its thread leaves the gate.
  void Wake();
  // A load's thread is done (called on that thread).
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
  int64_t Bytes[StopCheck::StageCount] = {}; // of the blocks let through, by stage
  StopCheck::TStage LastStage = StopCheck::TStage::Read;
  int64_t FaultsAtArrival = 0; // of the arriving thread, when its last block before a stop came
  int64_t FaultsAfter = 0;     // of the last load, from its last arrival to its end
};
extern TReadGate* ReadGate;

// A file read in blocks of ReadBlockSize, each block first asking Check whether the load
// goes on: a stopped load reads nothing more, so that its reader meets the end of the
// data at once. Check is also the stream's stop check (TQuvaStream::Stop), which the
// decoders of what it reads ask.
class TStoppableStream : public TQuvaReadOnlyStream {
public:
  TStoppableStream(TReadOnlyFileStream& AFile, StopCheck::TCheck& ACheck);
  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override;

private:
  TReadOnlyFileStream& File;
  StopCheck::TCheck& Check;
};

// The thread of a load that a stop ends within one block, whatever the load is doing:
// reading its file (through a TStoppableStream with this load as its check), decoding
// the data (whose decoders ask that stream's check) or building the float copies (to
// which the body gives this load as their check). In tests the ReadGate holds each
// block. A class running a load keeps one as its last member, so that the thread
// is stopped and joined before the fields the body writes go.
class TLoadThread : public StopCheck::TCheck {
public:
  // Runs Body (this load) on a thread of its own named Name (15 characters at most).
  // Body reports its failures in the fields it writes; an exception that escapes it
  // ends the load with those fields as they were (nothing loaded, and not for want of
  // memory). Throws std::system_error when no thread can be had.
  TLoadThread(const char* Name, std::function<void(TLoadThread&)> Body);
  // Stops the load and waits for its thread.
  ~TLoadThread();
  TLoadThread(const TLoadThread&) = delete;
  TLoadThread& operator=(const TLoadThread&) = delete;

  // Whether Body has returned; what it wrote before is then seen by the caller.
  bool Done() const { return Finished.load(std::memory_order_acquire); }
  // Whether the load was stopped: what Body made must then be dropped.
  bool Stopped() const { return StopFlag.load(std::memory_order_acquire); }
  // Has the load give up at its next block.
  void Stop();
  // The stop flag and, in tests, the ReadGate.
  bool GoOn(StopCheck::TStage Stage, int64_t Bytes) override;

private:
  std::atomic<bool> Finished{false};
  std::atomic<bool> StopFlag{false};
  std::thread Thread; // last: started once the rest is there
};

// One sample file read into a sample of its own and prepared, on a thread of its own.
// Destroying it stops the load at its next block and waits for the thread.
class TSampleLoad {
public:
  // The sample is made for no slot: it goes into one by exchanging contents.
  explicit TSampleLoad(const std::string& Path);

  // Whether the thread has finished; then the fields below hold its answer.
  bool Done() const { return Load.Done(); }

  std::unique_ptr<TEngineSample> Sample; // the prepared sample; none after a failure or a stop
  bool OutOfMemory = false;              // the failure was for want of memory

private:
  void Run(TLoadThread& Thread, const std::string& Path);

  TLoadThread Load; // last: see TLoadThread
};

// One instrument file read into a song of its own, its samples' float copies built, on a
// thread of its own. Destroying it stops the load at its next block and waits for the
// thread.
class TInstrumentLoad {
public:
  explicit TInstrumentLoad(const std::string& Path);

  // Whether the thread has finished; then the fields below hold its answer.
  bool Done() const { return Load.Done(); }

  // The song whose instrument 1, with its samples, is the loaded instrument; none after
  // a failure or a stop.
  std::unique_ptr<TEngineTrack> Song;
  bool OutOfMemory = false; // the failure was for want of memory
  bool TooLarge = false;    // the file holds more data for one sample than a sample holds

private:
  void Run(TLoadThread& Thread, const std::string& Path);

  std::unique_ptr<TEngineTrack> Own; // made on the caller's thread, read into on the load's
  TLoadThread Load;                  // last: see TLoadThread
};

// A load of Item begun for a slot of the song behind a progress box of its own, while
// frames go on.
template <class TLoad> struct TPendingLoad {
  TPendingLoad(const std::string& AItem, const std::string& APath, int32_t ASlot, uint32_t ASong)
      : Item(AItem), Path(APath), Slot(ASlot), Song(ASong), Load(APath) {}
  std::string Item, Path;
  int32_t Slot = 0;
  uint32_t Song = 0; // the song's generation at Enter: the song the load is for
  uint32_t Box = 0;  // its progress box (0: none could be opened)
  TLoad Load;        // last: its thread stops before the rest goes
};

// The progress box of a load just begun ("Loading..."), and the message when none could
// begin for want of memory or a thread.
uint32_t ShowLoading();
void ShowNotBegun(const std::string& Item);

// Begins a load of Item (at Path) for Slot of the song of generation Song behind its
// progress box; false, with the failure told, when it could not begin.
template <class TLoad>
bool Begin(std::unique_ptr<TPendingLoad<TLoad>>& Pending, const std::string& Item, const std::string& Path,
           int32_t Slot, uint32_t Song) {
  try {
    Pending = std::make_unique<TPendingLoad<TLoad>>(Item, Path, Slot, Song);
  } catch (const std::exception&) { // no memory or no thread
    Pending.reset();
    ShowNotBegun(Item);
    return false;
  }
  Pending->Box = ShowLoading();
  return true;
}

// Every frame while a load runs: whether it is over now, with its progress box closed.
// That is once its thread is Done and its box, when open, is on top again (a dialog
// opened over it is answered first).
bool Ended(bool Done, uint32_t Box);
// Whether the song is still the one a load began for (Song: its generation then). A
// song loaded or made new meanwhile gets nothing, which the status line says.
bool SameSong(uint32_t Song, const std::string& What);

} // namespace LibraryLoad
