// Fuzz target for the WAV reader: any input loads or fails cleanly, never grows the stream, is measured as it loads, and what loads saves and reloads unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

uint64_t FrameBytes(const TEngineSample& S) {
  return uint64_t(S.Length) * S.Channels * (S.Bits / 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TQuvaStream Stream;
  const auto Count = static_cast<int32_t>(Size > 1048576 ? 1048576 : Size);
  Stream.Write(Data, Count);
  Stream.Seek(0);

  // The start of a file, as a preview reads it: a cut data chunk keeps whole frames and
  // nothing past the stream.
  TEngineSample Start(1);
  if (Start.LoadWAV(Stream, nullptr, TEngineSample::TFileExtent::Start)) {
    Check(FrameBytes(Start) <= Start.DataSize && Start.DataSize <= uint64_t(Count) * 4);
    Start.Prepare(true);
  }
  Check(Stream.GetSize() == Count);

  // What a load takes, told from the headers alone: the sample file dispatcher's
  // measure reads any input, and the WAV measure agrees with what a load holds.
  TEngineSample::MeasureFile(Stream);
  const TEngineSample::TFileNeeds Needs = TEngineSample::MeasureWAV(Stream);
  Check(Stream.GetSize() == Count);

  TEngineSample Sample(1);
  int32_t Wsmp = -1;
  const bool Loaded = Sample.LoadWAV(Stream, &Wsmp);
  Check(Stream.GetSize() == Count);
  if (!Loaded) return 0;
  Check(Needs.Recognised && Needs.DataSize == Sample.DataSize);
  Check(Wsmp >= 0 && Wsmp <= Count);
  Check(FrameBytes(Sample) <= Sample.DataSize);
  Sample.Prepare(true);

  TQuvaStream Out;
  Check(Sample.SaveWAV(Out));
  TEngineSample Back(2);
  Check(Back.LoadWAV(Out));
  Back.Prepare(true);
  Check(Back.Bits == Sample.Bits && Back.Channels == Sample.Channels && Back.Float == Sample.Float);
  Check(Back.Length == Sample.Length && Back.C5Speed == Sample.C5Speed);
  Check(std::memcmp(Back.Data.get(), Sample.Data.get(), FrameBytes(Sample)) == 0);
  // The file keeps the points of the loops that are on.
  Check(Back.Loop == Sample.Loop && Back.LoopPingPong == Sample.LoopPingPong &&
        Back.LoopBackward == Sample.LoopBackward);
  Check(!Sample.Loop || (Back.LoopStart == Sample.LoopStart && Back.LoopEnd == Sample.LoopEnd));
  Check(Back.SustainLoop == Sample.SustainLoop &&
        Back.SustainLoopPingPong == Sample.SustainLoopPingPong &&
        Back.SustainLoopBackward == Sample.SustainLoopBackward);
  Check(!Sample.SustainLoop || (Back.SustainLoopStart == Sample.SustainLoopStart &&
                                Back.SustainLoopEnd == Sample.SustainLoopEnd));
  Check(Back.Name == Sample.Name && Back.Volume == Sample.Volume &&
        Back.GlobalVolume == Sample.GlobalVolume && Back.Panning == Sample.Panning &&
        Back.PanningActive == Sample.PanningActive &&
        Back.ResamplingMethod == Sample.ResamplingMethod);
  return 0;
}
