// Shared helpers of the sample tests: loading bytes into a stream and reading decoded values back.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace SampleTestSupport {

using Bytes = std::vector<uint8_t>;

// Replaces the stream's contents with In and rewinds it for reading.
inline void Fill(TQuvaStream& Stream, const Bytes& In) {
  Stream.Clear();
  if (!In.empty()) Stream.Write(In.data(), int32_t(In.size()));
  Stream.Seek(0);
}

// Signed values of the raw data, Count of them.
inline std::vector<int32_t> ValuesOf(const TEngineSample& Sample, uint64_t Count) {
  std::vector<int32_t> Out;
  for (uint64_t I = 0; I < Count; ++I) {
    if (Sample.Bits == 16)
      Out.push_back(int16_t(uint16_t(Sample.Data[2 * I] | (Sample.Data[2 * I + 1] << 8))));
    else
      Out.push_back(int8_t(Sample.Data[I]));
  }
  return Out;
}

} // namespace SampleTestSupport
