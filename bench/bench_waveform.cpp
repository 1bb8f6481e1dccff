// Waveform picture benchmark: the time to draw a very long sample into the sample
// list's waveform (22 x 4 cells of the built-in font, 176 x 32 pixels).
//
// Usage: bench_waveform [Google Benchmark options], e.g. --benchmark_filter=Mono16
// "Mono16/950M" is a 1.9 GB mono 16-bit sample (950 million frames; it needs that much
// free memory); the other formats and stereo draw 100 million frames. The data is
// pseudo-random noise over the format's whole range, made once per case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "pages/shared/SampleWaveform.h"
#include "shell/screen/PixelImage.h"
#include "song/EngineSample.h"

namespace {

constexpr int32_t Width = 176, Height = 32;

// A sample of Frames frames of Bits (33: float) and Channels holding noise; null when
// its memory cannot be had.
std::unique_ptr<TEngineSample> MakeNoise(int32_t Format, int32_t Channels, uint64_t Frames) {
  auto S = std::make_unique<TEngineSample>(1);
  S->Bits = uint8_t(Format == 33 ? 32 : Format);
  S->Float = Format == 33;
  S->Channels = uint8_t(Channels);
  const uint64_t Values = Frames * uint64_t(Channels), Bytes = S->Bits / 8;
  TEngineSample::TRenderCopiesDeferral NoFloatCopies; // the picture reads the raw data only
  if (Values * Bytes > TEngineSample::MaxDataSize || !S->SetDataSize(uint32_t(Values * Bytes))) return nullptr;
  uint8_t* P = S->Data.get();
  uint32_t State = 2463534242u;
  for (uint64_t I = 0; I < Values; ++I, P += Bytes) {
    State ^= State << 13, State ^= State >> 17, State ^= State << 5;
    if (S->Float) {
      const float F = float(int32_t(State)) * 0x1p-31f;
      std::memcpy(P, &F, 4);
    } else {
      for (uint64_t B = 0; B < Bytes; ++B) P[B] = uint8_t(State >> (8 * B));
    }
  }
  S->Length = uint32_t(Frames);
  return S;
}

void BM_Waveform(benchmark::State& State, int32_t Format, int32_t Channels, uint64_t Frames) {
  const auto Sample = MakeNoise(Format, Channels, Frames);
  if (!Sample) {
    State.SkipWithError("no memory for the sample");
    return;
  }
  TPixelImage Image(Width, Height);
  const SampleWaveform::TColours Colours{0, 1, 2, 3};
  for (auto _ : State) {
    SampleWaveform::Render(Sample.get(), Image, {0, 0, Width, Height}, Colours);
    benchmark::DoNotOptimize(Image.Pixels.data());
  }
  State.counters["frames_per_s"] =
      benchmark::Counter(double(Frames) * double(State.iterations()), benchmark::Counter::kIsRate);
}

constexpr uint64_t Long = 950'000'000, Medium = 100'000'000;

BENCHMARK_CAPTURE(BM_Waveform, Mono16/950M, 16, 1, Long)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, Mono8/100M, 8, 1, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, Mono16/100M, 16, 1, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, Mono24/100M, 24, 1, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, Mono32/100M, 32, 1, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, MonoFloat/100M, 33, 1, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Waveform, Stereo16/100M, 16, 2, Medium)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
