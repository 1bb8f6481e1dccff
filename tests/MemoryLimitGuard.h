// One guard for the memory test hooks: the largest sample data block and float copy, the blocks still had beyond the first limit, the largest memory stream and the most data a reader takes for one sample, set for the guard's scope and put back after it.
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
  uint64_t HeldBytes = TEngineSample::MaxDataSize; // TEngineSample::HeldDataLimit
};

class TMemoryLimitGuard {
public:
  explicit TMemoryLimitGuard(const TMemoryLimits& Limits = {}) { Set(Limits); }
  // Changes the limits within the guard's scope.
  void Set(const TMemoryLimits& Limits) { Apply(Limits); }
  ~TMemoryLimitGuard() { Apply(TMemoryLimits{}); }
  TMemoryLimitGuard(const TMemoryLimitGuard&) = delete;
  TMemoryLimitGuard& operator=(const TMemoryLimitGuard&) = delete;

private:
  static void Apply(const TMemoryLimits& Limits) {
    TEngineSample::DataBlockLimit = Limits.DataBytes;
    MemoryLimits::DataBlocksBeyondLimit = Limits.DataBlocksBeyond;
    TEngineSampleRenderBlock::ByteLimit = Limits.FloatBytes;
    MemoryLimits::StreamBytes = Limits.StreamBytes;
    TEngineSample::HeldDataLimit = Limits.HeldBytes;
  }
};

} // namespace TestSupport
