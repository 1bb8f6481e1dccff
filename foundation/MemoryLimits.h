// Limits that tests set on the program's large blocks of memory, so that a want of memory can be had at will where it would otherwise need a machine without it.
#pragma once
#include <cstdint>
#include <limits>

namespace MemoryLimits {

// A memory stream that would grow beyond this many bytes fails as if the memory could
// not be had (std::bad_alloc).
inline int64_t StreamBytes = std::numeric_limits<int64_t>::max();
// Of the sample data blocks larger than TEngineSample::DataBlockLimit, this many are
// still had before the next one fails: a load can have its data and want the copy it
// makes of it.
inline uint32_t DataBlocksBeyondLimit = 0;

} // namespace MemoryLimits
