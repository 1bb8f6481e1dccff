// One guard for the memory test hooks: the largest sample data block and float copy, the blocks still had beyond the first limit and the largest memory stream, set for the guard's scope and put back after it.
#pragma once
#include <cstdint>
#include <limits>

#include "foundation/MemoryLimits.h"
#include "song/EngineSample.h"

namespace TestSupport {

struct TMemoryLimits {
  uint64_t DataBytes = UINT64_MAX;   // TEngineSample::DataBlockLimit
  uint32_t DataBlocksBeyond = 0;     // of those larger, how many are still had
  uint64_t FloatBytes = UINT64_MAX;  // TEngineSampleRenderBlock::ByteLimit
  int64_t StreamBytes = std::numeric_limits<int64_t>::max(); // a memory stream's capacity
};

class TMemoryLimitGuard {
public:
  explicit TMemoryLimitGuard(const TMemoryLimits& Limits) { Set(Limits); }
  ~TMemoryLimitGuard() { Set(TMemoryLimits{}); }
  TMemoryLimitGuard(const TMemoryLimitGuard&) = delete;
  TMemoryLimitGuard& operator=(const TMemoryLimitGuard&) = delete;

private:
  static void Set(const TMemoryLimits& Limits) {
    TEngineSample::DataBlockLimit = Limits.DataBytes;
    MemoryLimits::DataBlocksBeyondLimit = Limits.DataBlocksBeyond;
    TEngineSampleRenderBlock::ByteLimit = Limits.FloatBytes;
    MemoryLimits::StreamBytes = Limits.StreamBytes;
  }
};

} // namespace TestSupport
