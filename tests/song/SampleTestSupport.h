// Shared helpers of the sample tests: loading bytes into a stream and reading decoded values back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"
#include "song/EngineSample.h"

namespace SampleTestSupport {

using Bytes = std::vector<uint8_t>;

// Replaces the stream's contents with In and rewinds it for reading.
inline void Fill(TQuvaStream& Stream, const Bytes& In) {
  Stream.Clear();
  if (!In.empty()) Stream.Write(In.data(), int32_t(In.size()));
  Stream.Seek(0);
}

// The bytes of a WAV file of 64 frames, 8-bit mono at 22050 Hz, frame I holding I * 2
// (a module's external sample, say); empty when it could not be written.
inline std::string SmallWAVBytes() {
  TEngineSample Sample(1);
  Sample.Bits = 8;
  Sample.Channels = 1;
  if (!Sample.SetDataSize(64)) return {};
  for (uint32_t I = 0; I < 64; ++I) Sample.Data[I] = uint8_t(I * 2);
  Sample.Length = 64;
  Sample.C5Speed = 22050;
  Sample.Prepare(true);
  TQuvaStream Stream;
  return Sample.SaveWAV(Stream) ? Stream.GetAsString() : std::string();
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

// A load's stop check that lets the first Allowed blocks go on and stops every later
// one, counting the blocks it stopped: 1 when the work gave up at once.
struct TStopAfter final : StopCheck::TCheck {
  explicit TStopAfter(int32_t AAllowed) : Allowed(AAllowed) {}
  bool GoOn(StopCheck::TStage, int64_t) override {
    if (Allowed > 0) {
      --Allowed;
      return true;
    }
    ++Refused;
    return false;
  }
  int32_t Allowed;
  int32_t Refused = 0;
};

} // namespace SampleTestSupport
