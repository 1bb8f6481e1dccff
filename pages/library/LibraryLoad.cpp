// The sample library's loads: the check before a file is read and the thread that reads it.
#include "pages/library/LibraryLoad.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>

#include "foundation/QuvaStream.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "song/EngineSample.h"

namespace LibraryLoad {

namespace {

constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();

static_assert(TEngineSample::MaxDataSize == uint32_t(TQuvaStream::MaxSize),
              "a sample holds what a memory stream holds");

// The value of Name (kB) in a /proc file of "Name: value kB" lines; Unknown when absent.
uint64_t ProcKB(const char* File, const std::string& Name) {
  std::ifstream In(File);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.compare(0, Name.size(), Name) != 0) continue;
    const unsigned long long Value = std::strtoull(Line.c_str() + Name.size(), nullptr, 10);
    return uint64_t(Value) * 1024;
  }
  return Unknown;
}

// A file read in blocks, each block first asking the load whether it goes on: a stopped
// load reads nothing more, so that its reader meets the end of the data at once.
class TStoppableStream : public TQuvaReadOnlyStream {
public:
  TStoppableStream(TReadOnlyFileStream& AFile, const std::atomic<bool>& AStopped) : File(AFile), Stopped(AStopped) {
    ViewSize = File.GetSize();
  }
  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override {
    if (Buffer == nullptr || Count <= 0 || AtPosition < 0 || AtPosition >= ViewSize) return 0;
    Count = std::min(Count, ViewSize - AtPosition);
    int32_t Done = 0;
    while (Done < Count) {
      const int32_t Block = std::min(Count - Done, ReadBlockSize);
      if (!GoOn(Block)) break;
      const int32_t Got = File.ReadAt(AtPosition + Done, static_cast<char*>(Buffer) + Done, Block);
      Done += Got;
      if (Got < Block) break;
    }
    return Done;
  }

private:
  bool GoOn(int32_t Block) const {
    if (TReadGate* Gate = ReadGate; Gate != nullptr && !Gate->Enter(Stopped, Block)) return false;
    return !Stopped.load(std::memory_order_acquire);
  }
  TReadOnlyFileStream& File;
  const std::atomic<bool>& Stopped;
};

} // namespace

TReadGate* ReadGate = nullptr;

void TReadGate::Pass(int32_t Blocks) {
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    Passes += Blocks;
  }
  Changed.notify_all();
}

void TReadGate::Open() {
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    Opened = true;
  }
  Changed.notify_all();
}

void TReadGate::Hold() {
  std::lock_guard<std::mutex> Guard(Mutex);
  Opened = false;
  Passes = Arrivals = Ended = Expiries = 0;
  Bytes = 0;
}

template <class TCondition> bool TReadGate::WaitFor(TCondition Condition) {
  std::unique_lock<std::mutex> Guard(Mutex);
  return Changed.wait_for(Guard, std::chrono::minutes(1), Condition);
}

bool TReadGate::WaitForArrival(int32_t Arrival) {
  return WaitFor([&] { return Arrivals >= Arrival; });
}

bool TReadGate::WaitForEnd(int32_t Loads) {
  return WaitFor([&] { return Ended >= Loads; });
}

int64_t TReadGate::PassedBytes() {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Bytes;
}

int32_t TReadGate::Expired() {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Expiries;
}

bool TReadGate::Enter(const std::atomic<bool>& Stopped, int32_t BlockBytes) {
  std::unique_lock<std::mutex> Guard(Mutex);
  ++Arrivals;
  Changed.notify_all();
  // A minute at most: a test whose load is never let through fails instead of hanging.
  if (!Changed.wait_for(Guard, std::chrono::minutes(1), [&] { return Opened || Passes > 0 || Stopped.load(); }))
    ++Expiries;
  if (Stopped.load() || (!Opened && Passes <= 0)) return false;
  if (!Opened) --Passes;
  Bytes += BlockBytes;
  return true;
}

void TReadGate::Wake() {
  { std::lock_guard<std::mutex> Guard(Mutex); }
  Changed.notify_all();
}

void TReadGate::LoadEnded() {
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    ++Ended;
  }
  Changed.notify_all();
}

uint64_t AvailableMemory() {
  uint64_t Room = Unknown;
  rlimit Limit{};
  if (::getrlimit(RLIMIT_AS, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t Used = ProcKB("/proc/self/status", "VmSize:");
    if (Used != Unknown) Room = uint64_t(Limit.rlim_cur) > Used ? uint64_t(Limit.rlim_cur) - Used : 0;
  }
  const uint64_t Free = ProcKB("/proc/meminfo", "MemAvailable:");
  const uint64_t Swap = ProcKB("/proc/meminfo", "SwapFree:");
  if (Free != Unknown) Room = std::min(Room, Free + (Swap != Unknown ? Swap : 0));
  return Room;
}

uint64_t (*MemoryProbe)() = AvailableMemory;

TCheck Check(const std::string& Path, uint64_t Available) {
  TCheck Result;
  Result.Available = Available;
  // The streams read files below 2 GiB; a larger one holds more than a sample can.
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) &&
      uint64_t(Info.st_size) > uint64_t(std::numeric_limits<int32_t>::max())) {
    Result.Verdict = TVerdict::TooLong;
    return Result;
  }
  TReadOnlyFileStream File(Path);
  const TEngineSample::TFileNeeds Needs = TEngineSample::MeasureFile(File);
  if (!Needs.Recognised) return Result;
  if (Needs.DataSize > TEngineSample::MaxDataSize) {
    Result.Verdict = TVerdict::TooLong;
    return Result;
  }
  Result.Needed = Needs.MemoryBytes();
  if (Result.Needed > Available) Result.Verdict = TVerdict::NoMemory;
  return Result;
}

std::string SizeText(uint64_t Bytes) {
  constexpr uint64_t MB = uint64_t(1) << 20, GB = uint64_t(1) << 30;
  char Text[32];
  if (Bytes >= GB)
    std::snprintf(Text, sizeof Text, "%.1f GB", double(Bytes) / double(GB));
  else
    std::snprintf(Text, sizeof Text, "%llu MB", static_cast<unsigned long long>((Bytes + MB - 1) / MB));
  return Text;
}

std::string TooLongText(const std::string& Item) {
  return "\"" + Item + "\" is too long for a sample (" + SizeText(TEngineSample::MaxDataSize) + " at most)!";
}

std::string NoMemoryText(const std::string& Item, uint64_t Needed, uint64_t Available) {
  if (Needed == 0 || Available == Unknown) return "Not enough memory to load \"" + Item + "\"!";
  return "Not enough memory for \"" + Item + "\": it needs " + SizeText(Needed) + ", " + SizeText(Available) +
         " free!";
}

TSampleLoad::TSampleLoad(const std::string& Path, uint32_t Slot) : Thread([this, Path, Slot] { Run(Path, Slot); }) {}

TSampleLoad::~TSampleLoad() {
  Stop();
  if (Thread.joinable()) Thread.join();
}

void TSampleLoad::Stop() {
  Stopped.store(true, std::memory_order_release);
  if (TReadGate* Gate = ReadGate) Gate->Wake();
}

void TSampleLoad::Run(const std::string& Path, uint32_t Slot) {
  pthread_setname_np(pthread_self(), "sample-load");
  std::unique_ptr<TEngineSample> Loaded;
  bool Good = false, Memory = false;
  try {
    Loaded = std::make_unique<TEngineSample>(Slot);
    TReadOnlyFileStream File(Path);
    TStoppableStream Blocks(File, Stopped);
    {
      // The float copies are built below, where a want of memory for them is told.
      TEngineSample::TRenderCopiesDeferral Deferred;
      // A file that ended or failed before its data is refused, not padded.
      Good = Loaded->LoadFromStream(Blocks) && !Loaded->ShortOfData && !Stopped.load();
      if (Good) Loaded->Prepare(true);
    }
    Memory = Loaded->ShortOfMemory || (Good && !Stopped.load() && !Loaded->PrepareRenderCopies());
    Good = Good && !Stopped.load();
  } catch (const std::bad_alloc&) {
    Good = false;
    Memory = true;
  }
  if (Good && !Memory) Sample = std::move(Loaded);
  OutOfMemory = Memory;
  Loaded.reset();
  Finished.store(true, std::memory_order_release);
  if (TReadGate* Gate = ReadGate) Gate->LoadEnded();
}

} // namespace LibraryLoad
