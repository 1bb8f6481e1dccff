// Resampler benchmark: nanoseconds per output frame of the nearest, linear, cubic-spline, polyphase-FIR and windowed-sinc resamplers (mono and stereo, plain and SSE), the filters, amplifiers and mix routine, and the start-up tables' build time.
//
// Usage: bench_resamplers [Google Benchmark options], e.g.
//   bench_resamplers --benchmark_filter=Resample/PolyphaseFIR
// The "per_frame" column is the figure to read: the time per output frame in
// seconds with an SI prefix (n nano, u micro). The SSE denormal mode of the
// mixing threads is on. Every resampler plays a
// noise source at a step of 1.37 frames per output frame in blocks of 512
// frames (64 for the windowed sinc, whose cost grows with its tap count).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "playback/EngineMixerRoutines.h"
#include "playback/EngineResampling.h"
#include "playback/EngineVoiceFilter.h"

namespace {

constexpr int32_t Guard = 1100;
constexpr int64_t Step137 = static_cast<int64_t>(1.37 * 4294967296.0);

void SetMixingThreadMode() { _mm_setcsr(_mm_getcsr() | 0x8040u); } // flush-to-zero, denormals-are-zero

void EnsureTables() {
  if (!EngineResampling::CubicSpline) EngineResampling::CubicSpline = std::make_unique<TEngineCubicSpline>();
  if (!EngineResampling::PolyphaseFir) EngineResampling::PolyphaseFir = std::make_unique<TEnginePolyphaseFir>();
}

// A voice over a noise source long enough for one block, and its work buffers.
struct TBench {
  TBench(int32_t Channels, int32_t Block)
      : Source(static_cast<size_t>(Block * 2 + 2 * Guard) * Channels), Left(Block), Right(Block) {
    uint32_t State = 1;
    for (float& X : Source) {
      State = State * 1664525u + 1013904223u;
      X = static_cast<float>(static_cast<int32_t>(State)) * 0x1p-31f;
    }
    Voice.MixSource = Source.data() + static_cast<size_t>(Guard) * Channels;
    Work.Left = Left.data();
    Work.Right = Right.data();
  }
  std::vector<float> Source;
  std::vector<float> Left;
  std::vector<float> Right;
  TEngineVoiceMix Voice;
  TEngineMixerWorkBuffers Work;
};

// Time per output frame, printed in seconds with an SI prefix ("1.5n" is 1.5 ns).
void ReportPerFrame(benchmark::State& State, int32_t Block) {
  State.counters["per_frame"] = benchmark::Counter(static_cast<double>(Block),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Resample(benchmark::State& State, std::function<std::unique_ptr<TEngineTrackMixerResampler>()> Make, int32_t Channels,
              bool SSE, int32_t Block) {
  SetMixingThreadMode();
  EnsureTables();
  TBench B(Channels, Block);
  std::unique_ptr<TEngineTrackMixerResampler> R = Make();
  R->Voice = &B.Voice;
  R->Work = &B.Work;
  B.Voice.Increment = Step137;
  for (auto _ : State) {
    B.Voice.Position = 0x80000000u;
    if (Channels == 1) SSE ? R->ResampleMonoSSE(Block) : R->ResampleMono(Block);
    else SSE ? R->ResampleStereoSSE(Block) : R->ResampleStereo(Block);
    benchmark::DoNotOptimize(B.Left.data());
    benchmark::ClobberMemory();
  }
  ReportPerFrame(State, Block);
}

template <typename TRoutine>
void Process(benchmark::State& State, int32_t FilterKind, bool SSE) {
  SetMixingThreadMode();
  constexpr int32_t Block = 512;
  TBench B(1, Block);
  EngineVoiceFilter::Store(B.Voice, FilterKind,
                           EngineVoiceFilter::IsBiquad(FilterKind)
                               ? EngineVoiceFilter::Biquad(FilterKind, 80.0f, 256.0f, 40.0f, 1.0f, 44100)
                               : EngineVoiceFilter::Resonant(FilterKind == EngineVoiceFilter::fkResonantHighPass, 3000, 60.0f, 44100),
                           1.0f);
  B.Voice.CurrentGainLeft = 0.5f, B.Voice.CurrentGainRight = 0.25f;
  B.Voice.GainStepLeft = 1e-7f, B.Voice.GainStepRight = -1e-7f;
  for (int32_t I = 0; I < Block; ++I) B.Left[I] = B.Source[I], B.Right[I] = B.Source[Block + I];
  TRoutine Routine;
  Routine.Voice = &B.Voice;
  Routine.Work = &B.Work;
  for (auto _ : State) {
    SSE ? Routine.ProcessSSE(Block) : Routine.Process(Block);
    benchmark::ClobberMemory();
  }
  ReportPerFrame(State, Block);
}

void Mix(benchmark::State& State, bool SSE) {
  constexpr int32_t Block = 512;
  TBench B(1, Block);
  std::vector<float> Left(Block), Right(Block);
  TEngineTrackMixerMixer Mixer;
  Mixer.Voice = &B.Voice;
  Mixer.Work = &B.Work;
  for (auto _ : State) {
    SSE ? Mixer.MixSSE(Block, Left.data(), Right.data()) : Mixer.Mix(Block, Left.data(), Right.data());
    benchmark::ClobberMemory();
  }
  ReportPerFrame(State, Block);
}

void BuildCubicSplineTable(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(std::make_unique<TEngineCubicSpline>());
}

void BuildPolyphaseTables(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(std::make_unique<TEnginePolyphaseFir>());
}

void RegisterAll() {
  struct TKind {
    std::string Name;
    std::function<std::unique_ptr<TEngineTrackMixerResampler>()> Make;
    int32_t Block;
  };
  std::vector<TKind> Kinds = {
      {"Nearest", [] { return std::make_unique<TEngineTrackMixerResamplerNearest>(); }, 512},
      {"Linear", [] { return std::make_unique<TEngineTrackMixerResamplerLinear>(); }, 512},
      {"CubicSpline", [] { return std::make_unique<TEngineTrackMixerResamplerCubicSpline>(); }, 512},
      {"PolyphaseFIR", [] { return std::make_unique<TEngineTrackMixerResamplerPolyphaseFIR>(); }, 512},
  };
  for (int32_t Taps = 8; Taps <= 1024; Taps *= 2) {
    Kinds.push_back({"SINC" + std::to_string(Taps),
                     [Taps] {
                       auto R = std::make_unique<TEngineTrackMixerResamplerSINC>();
                       R->TapCount = Taps;
                       return std::unique_ptr<TEngineTrackMixerResampler>(std::move(R));
                     },
                     64});
  }
  for (const TKind& K : Kinds) {
    for (int32_t Channels : {1, 2}) {
      for (bool SSE : {false, true}) {
        // The windowed sinc's SSE slots are its plain ones: measured once.
        if (SSE && K.Name.starts_with("SINC")) continue;
        const std::string Name = "Resample/" + K.Name + (Channels == 1 ? "/Mono" : "/Stereo") + (SSE ? "/SSE" : "/Plain");
        benchmark::RegisterBenchmark(Name.c_str(), Resample, K.Make, Channels, SSE, K.Block);
      }
    }
  }
  using namespace EngineVoiceFilter;
  for (bool SSE : {false, true}) {
    const std::string Slot = SSE ? "/SSE" : "/Plain";
    benchmark::RegisterBenchmark(("Filter/LowPassRetro" + Slot).c_str(), Process<TEngineTrackMixerFilterLowPassRetro>,
                                 fkResonantLowPass, SSE);
    benchmark::RegisterBenchmark(("Filter/HighPassRetro" + Slot).c_str(), Process<TEngineTrackMixerFilterHighPassRetro>,
                                 fkResonantHighPass, SSE);
    benchmark::RegisterBenchmark(("Filter/Biquad" + Slot).c_str(), Process<TEngineTrackMixerFilterBiquad>, fkBiquadLowPass, SSE);
    benchmark::RegisterBenchmark(("Amplifier/NoRamping" + Slot).c_str(), Process<TEngineTrackMixerAmplifierNoRamping>, 0, SSE);
    benchmark::RegisterBenchmark(("Amplifier/Ramping" + Slot).c_str(), Process<TEngineTrackMixerAmplifierRamping>, 0, SSE);
    benchmark::RegisterBenchmark(("Mix" + Slot).c_str(), Mix, SSE);
  }
  benchmark::RegisterBenchmark("Table/CubicSpline", BuildCubicSplineTable)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Table/PolyphaseFIR", BuildPolyphaseTables)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
