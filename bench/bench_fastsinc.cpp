// FastSINC benchmark: nanoseconds per output frame of every kernel form of the eight tap counts, and the table build time per kind on one thread and on all cores.
//
// Usage: bench_fastsinc [Google Benchmark options], e.g. --benchmark_filter=Kernel
// The kernels read synthetic tables (random rows; bands alternate between two
// blocks, so a crossfade reads two bands' memory as with a real table) and
// render blocks of 256 frames at a step of 1.37 (bands 5 and 6, crossfade
// weight 0.44), with flush-to-zero and denormals-are-zero set as on every
// mixing thread. "per_frame" is the time per output frame (per stereo pair for
// stereo). The builds compute the real tables, one build per run.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "playback/fastsinc/EngineFASTSINC.h"
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"

namespace {

constexpr int32_t BlockFrames = 256;
constexpr double Step = 1.37;

struct TFree {
  void operator()(float* P) const { std::free(P); }
};

// Synthetic tables of every kind, made once.
struct TBenchTables {
  TEngineFASTSINC Tables;
  std::vector<std::unique_ptr<float, TFree>> Blocks;

  TBenchTables() {
    uint32_t State = 12345;
    for (int32_t Kind = 0; Kind < TEngineFASTSINC::KindCount; ++Kind) {
      const int32_t Taps = TEngineFASTSINC::Taps(Kind);
      const size_t Floats = static_cast<size_t>(TEngineFASTSINC::Phases) * Taps;
      const float* Bands[128] = {};
      for (int32_t B = 0; B < 2; ++B) {
        Blocks.emplace_back(static_cast<float*>(std::aligned_alloc(64, Floats * sizeof(float))));
        float* P = Blocks.back().get();
        for (size_t I = 0; I < Floats; ++I) {
          State ^= State << 13, State ^= State >> 17, State ^= State << 5;
          P[I] = (static_cast<float>(State >> 8) * 0x1p-24f - 0.5f) * (2.0f / Taps);
        }
        Bands[B] = P;
      }
      for (int32_t B = 2; B < 128; ++B) Bands[B] = Bands[B % 2];
      Tables.InstallTable(Kind, Bands);
    }
  }
};

TBenchTables& Shared() {
  static TBenchTables T;
  return T;
}

void Kernel(benchmark::State& State) {
  const int32_t Kind = static_cast<int32_t>(State.range(0));
  const int32_t Mode = static_cast<int32_t>(State.range(1));  // 0 nearest, 1 phase lerp, 2 crossfade
  const int32_t Channels = static_cast<int32_t>(State.range(2));
  const bool SSE = State.range(3) != 0;
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  auto R = EngineFASTSINC::CreateResampler(Taps, Shared().Tables);

  const int32_t Margin = Taps / 2 + 2, Frames = static_cast<int32_t>(BlockFrames * Step) + 2 * Margin + 4;
  std::vector<float> Source(static_cast<size_t>(Frames) * Channels);
  for (size_t I = 0; I < Source.size(); ++I) Source[I] = std::sin(0.01f * I);
  std::vector<float> Left(BlockFrames), Right(BlockFrames);
  TEngineMixerWorkBuffers Work{Left.data(), Right.data()};
  TEngineVoiceMix Voice;
  Voice.MixSource = Source.data() + static_cast<size_t>(Margin) * Channels;
  Voice.Increment = static_cast<int64_t>(Step * 4294967296.0);
  R->Voice = &Voice;
  R->Work = &Work;
  R->TableMode = Mode;
  for (auto _ : State) {
    Voice.Position = 0x12345678u;
    if (SSE)
      Channels == 1 ? R->ResampleMonoSSE(BlockFrames) : R->ResampleStereoSSE(BlockFrames);
    else
      Channels == 1 ? R->ResampleMono(BlockFrames) : R->ResampleStereo(BlockFrames);
    benchmark::DoNotOptimize(Left.data());
    benchmark::DoNotOptimize(Right.data());
  }
  State.counters["per_frame"] = benchmark::Counter(static_cast<double>(State.iterations()) * BlockFrames,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  static const char* const Modes[] = {"NearestPhase", "PhaseLerp", "BandFade"};
  State.SetLabel(std::to_string(Taps) + " taps " + (Channels == 1 ? "Mono" : "Stereo") + Modes[Mode] +
                 (SSE ? "SSE" : ""));
}

void Build(benchmark::State& State) {
  const int32_t Kind = static_cast<int32_t>(State.range(0));
  const int32_t Threads = State.range(1) == 0 ? 1 : static_cast<int32_t>(std::thread::hardware_concurrency());
  for (auto _ : State) {
    TEngineFASTSINC Tables;
    if (!Tables.BuildTable(Kind, Threads)) State.SkipWithError("no memory for the table");
  }
  State.SetLabel(std::to_string(TEngineFASTSINC::Taps(Kind)) + " taps, " + std::to_string(Threads) + " threads");
}

} // namespace

BENCHMARK(Kernel)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, {1, 2}, {0, 1}})
    ->ArgNames({"kind", "mode", "channels", "sse"});
BENCHMARK(Build)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->ArgNames({"kind", "allcores"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // as every mixing thread runs
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
