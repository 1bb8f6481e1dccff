// The sample library's loads: the check before a file is read and the thread that reads it.
#include "pages/library/LibraryLoad.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

} // namespace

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
  if (Thread.joinable()) Thread.join();
}

void TSampleLoad::Run(const std::string& Path, uint32_t Slot) {
  pthread_setname_np(pthread_self(), "sample-load");
  std::unique_ptr<TEngineSample> Loaded;
  bool Good = false, Memory = false;
  try {
    Loaded = std::make_unique<TEngineSample>(Slot);
    TReadOnlyFileStream File(Path);
    {
      // The float copies are built below, where a want of memory for them is told.
      TEngineSample::TRenderCopiesDeferral Deferred;
      // A file that ended or failed before its data is refused, not padded.
      Good = Loaded->LoadFromStream(File) && !Loaded->ShortOfData;
      if (Good) Loaded->Prepare(true);
    }
    Memory = Loaded->ShortOfMemory || (Good && !Loaded->PrepareRenderCopies());
  } catch (const std::bad_alloc&) {
    Good = false;
    Memory = true;
  }
  if (Good && !Memory) Sample = std::move(Loaded);
  OutOfMemory = Memory;
  Loaded.reset();
  Finished.store(true, std::memory_order_release);
}

} // namespace LibraryLoad
