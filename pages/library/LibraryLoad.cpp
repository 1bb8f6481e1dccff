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
#include "shell/Globals.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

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

// The minor page faults of the calling thread so far.
int64_t ThreadFaults() {
  rusage Usage{};
  return ::getrusage(RUSAGE_THREAD, &Usage) == 0 ? int64_t(Usage.ru_minflt) : 0;
}

} // namespace

TReadGate* ReadGate = nullptr;

// ---------------------------------------------------------------------------
// The stoppable read and the load's thread.

TStoppableStream::TStoppableStream(TReadOnlyFileStream& AFile, StopCheck::TCheck& ACheck) : File(AFile), Check(ACheck) {
  ViewSize = File.GetSize();
  Stop = &Check;
}

int32_t TStoppableStream::ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) {
  if (Buffer == nullptr || Count <= 0 || AtPosition < 0 || AtPosition >= ViewSize) return 0;
  Count = std::min(Count, ViewSize - AtPosition);
  int32_t Done = 0;
  while (Done < Count) {
    const int32_t Block = std::min(Count - Done, ReadBlockSize);
    if (!Check.GoOn(StopCheck::TStage::Read, Block)) break;
    const int32_t Got = File.ReadAt(AtPosition + Done, static_cast<char*>(Buffer) + Done, Block);
    Done += Got;
    if (Got < Block) break;
  }
  return Done;
}

TLoadThread::TLoadThread(const char* Name, std::function<void(TLoadThread&)> Body)
    : Thread([this, Name, Body = std::move(Body)] {
        pthread_setname_np(pthread_self(), Name);
        try {
          Body(*this);
        } catch (...) {
          // A failure other than a want of memory, which the body tells itself: the load
          // gives nothing, and says only that it could not be loaded.
        }
        Finished.store(true, std::memory_order_release);
        if (TReadGate* Gate = ReadGate) Gate->LoadEnded();
      }) {}

TLoadThread::~TLoadThread() {
  Stop();
  if (Thread.joinable()) Thread.join();
}

void TLoadThread::Stop() {
  StopFlag.store(true, std::memory_order_release);
  if (TReadGate* Gate = ReadGate) Gate->Wake();
}

bool TLoadThread::GoOn(StopCheck::TStage Stage, int64_t Bytes) {
  if (TReadGate* Gate = ReadGate; Gate != nullptr && !Gate->Enter(StopFlag, Stage, Bytes)) return false;
  return !Stopped();
}

// ---------------------------------------------------------------------------
// The tests' gate.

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
  std::fill(std::begin(Bytes), std::end(Bytes), 0);
  LastStage = StopCheck::TStage::Read;
  FaultsAtArrival = FaultsAfter = 0;
}

template <class TCondition> bool TReadGate::WaitFor(TCondition Condition) {
  std::unique_lock<std::mutex> Guard(Mutex);
  return Changed.wait_for(Guard, std::chrono::minutes(1), Condition);
}

bool TReadGate::WaitForArrival(int32_t Arrival) {
  return WaitFor([&] { return Arrivals >= Arrival || Ended > 0; }) && Arrivals >= Arrival;
}

bool TReadGate::WaitForEnd(int32_t Loads) {
  return WaitFor([&] { return Ended >= Loads; });
}

int64_t TReadGate::PassedBytes() {
  std::lock_guard<std::mutex> Guard(Mutex);
  int64_t Sum = 0;
  for (const int64_t Stage : Bytes) Sum += Stage;
  return Sum;
}

int64_t TReadGate::PassedBytes(StopCheck::TStage Stage) {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Bytes[size_t(Stage)];
}

StopCheck::TStage TReadGate::ArrivedStage() {
  std::lock_guard<std::mutex> Guard(Mutex);
  return LastStage;
}

int64_t TReadGate::FaultsAfterLastArrival() {
  std::lock_guard<std::mutex> Guard(Mutex);
  return FaultsAfter;
}

int32_t TReadGate::Expired() {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Expiries;
}

bool TReadGate::Enter(const std::atomic<bool>& Stopped, StopCheck::TStage Stage, int64_t BlockBytes) {
  const int64_t Faults = ThreadFaults();
  std::unique_lock<std::mutex> Guard(Mutex);
  ++Arrivals;
  LastStage = Stage;
  if (!Stopped.load()) FaultsAtArrival = Faults;
  Changed.notify_all();
  // A minute at most: a test whose load is never let through fails instead of hanging.
  if (!Changed.wait_for(Guard, std::chrono::minutes(1), [&] { return Opened || Passes > 0 || Stopped.load(); }))
    ++Expiries;
  if (Stopped.load() || (!Opened && Passes <= 0)) return false;
  if (!Opened) --Passes;
  Bytes[size_t(Stage)] += BlockBytes;
  return true;
}

void TReadGate::Wake() {
  { std::lock_guard<std::mutex> Guard(Mutex); }
  Changed.notify_all();
}

void TReadGate::LoadEnded() {
  const int64_t Faults = ThreadFaults();
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    FaultsAfter = Faults - FaultsAtArrival;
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
  if (Needed == 0 || Available == Unknown) return Dialog::NotEnoughMemoryText(Item);
  return "Not enough memory for \"" + Item + "\": it needs " + SizeText(Needed) + ", " + SizeText(Available) +
         " free!";
}

TSampleLoad::TSampleLoad(const std::string& Path)
    : Load("sample-load", [this, Path](TLoadThread& Thread) { Run(Thread, Path); }) {}

void TSampleLoad::Run(TLoadThread& Thread, const std::string& Path) {
  std::unique_ptr<TEngineSample> Loaded;
  bool Good = false, Memory = false;
  try {
    Loaded = std::make_unique<TEngineSample>(0);
    TReadOnlyFileStream File(Path);
    TStoppableStream Blocks(File, Thread);
    {
      // The float copies are built below, where a want of memory for them is told.
      TEngineSample::TRenderCopiesDeferral Deferred;
      // A file that ended or failed before its data is refused, not padded.
      Good = Loaded->LoadFromStream(Blocks) && !Loaded->ShortOfData && !Thread.Stopped();
      if (Good) Loaded->Prepare(true, &Thread);
    }
    // A build that fails while the load goes on fails for want of memory.
    if (Good && !Thread.Stopped() && !Loaded->PrepareRenderCopies(&Thread)) {
      Good = false;
      Memory = !Thread.Stopped();
    }
    Memory = Memory || Loaded->ShortOfMemory;
    Good = Good && !Thread.Stopped();
  } catch (const std::bad_alloc&) {
    Good = false;
    Memory = true;
  }
  if (Good && !Memory) Sample = std::move(Loaded);
  OutOfMemory = Memory;
}

TInstrumentLoad::TInstrumentLoad(const std::string& Path)
    : Own(std::make_unique<TEngineTrack>()),
      Load("instrument-load", [this, Path](TLoadThread& Thread) { Run(Thread, Path); }) {}

void TInstrumentLoad::Run(TLoadThread& Thread, const std::string& Path) {
  bool Good = false, Memory = false;
  try {
    Own->LoadPlugins = false; // its instrument and samples are all it is read for
    auto& Instrument = Own->Instruments[1];
    Instrument = std::make_unique<TEngineInstrument>(1);
    TReadOnlyFileStream File(Path);
    TStoppableStream Blocks(File, Thread);
    {
      // The float copies are built below, where a want of memory for them is told.
      TEngineSample::TRenderCopiesDeferral Deferred;
      // A file that ended or failed before its sample data is refused, not padded.
      Good = Instrument->LoadFromStream(*Own, Blocks, 1) && !Instrument->ShortOfData && !Thread.Stopped();
      Memory = Instrument->ShortOfMemory;
      TooLarge = Instrument->TooLarge;
    }
    const TEngineInstrument::TSlotFlags Used = Instrument->UsedSampleSlots();
    for (int32_t Slot = 1; Good && Slot <= TEngineInstrument::MaxSlot; ++Slot) {
      TEngineSample* Sample = Used[size_t(Slot)] ? Own->Samples[size_t(Slot)].get() : nullptr;
      if (!Sample) continue;
      Memory = Memory || Sample->ShortOfMemory;
      // A build that fails while the load goes on fails for want of memory.
      if (!Thread.Stopped() && !Sample->PrepareRenderCopies(&Thread)) Memory = Memory || !Thread.Stopped();
      Good = !Memory && !Thread.Stopped();
    }
  } catch (const std::bad_alloc&) {
    Good = false;
    Memory = true;
  }
  if (Good) Song = std::move(Own);
  OutOfMemory = Memory;
}

uint32_t ShowLoading() {
  Globals::Redraw = true;
  return Dialog::ShowProgress("Loading...");
}

void ShowNotBegun(const std::string& Item) { Dialog::ShowMessage(NoMemoryText(Item)); }

bool Ended(bool Done, uint32_t Box) {
  Globals::Redraw = true; // frames go on while the file is read
  if (!Done || (Dialog::IsOpen(Box) && !Dialog::IsTop(Box))) return false;
  Dialog::Close(Box);
  return true;
}

bool SameSong(uint32_t Song, const std::string& What) {
  if (Globals::Track && Song == Globals::Track->Generation) return true;
  Globals::ShowStatusMessage(What + " load dropped: the song changed", 3000);
  return false;
}

} // namespace LibraryLoad
