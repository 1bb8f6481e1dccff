// A memory stream that takes only so many bytes, for tests of writers that must report a short write.
#pragma once
#include <algorithm>
#include <cstdint>

#include "foundation/QuvaStream.h"

namespace TestSupport {

// Accepts the first Budget bytes written to it, then moves nothing.
class TShortStream : public TQuvaStream {
public:
  explicit TShortStream(int32_t ABudget) : Budget(ABudget) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int32_t Moved = std::max(0, std::min(Count, Budget));
    Budget -= Moved;
    return TQuvaStream::Write(Buffer, Moved);
  }

private:
  int32_t Budget;
};

} // namespace TestSupport
