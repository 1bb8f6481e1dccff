// Built-in plugin benchmark: the cost of each of the fourteen built-in plugins per stereo frame at 44100 Hz on one thread, called through its plugin record in blocks of 512 frames.
//
// Usage: bench_plugins [Google Benchmark options], e.g.
//   bench_plugins --benchmark_filter=Reverb
// The "per_frame" column is the figure to read: the time per stereo frame in
// seconds with an SI prefix (n nano, u micro). The mixing threads' denormal mode
// (flush-to-zero, denormals-are-zero) is on. Each plugin runs its default
// settings on a noise input, except where the default is a plain copy or silence:
// the delays get a host tempo of 125 BPM, "PhaseInvert" and the equalizer are
// switched on, "Amplifer" is at half gain, and the TB303 plays a held note.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "plugins/builtin/QVXBuiltins.h"

namespace {

constexpr int32_t Block = 512;
constexpr int32_t Rate = 44100;

void SetMixingThreadMode() { _mm_setcsr(_mm_getcsr() | 0x8040u); } // flush-to-zero, denormals-are-zero

std::string NameOf(TQVXInstance* R) {
  int32_t Length = 0;
  R->GetName(R, nullptr, &Length);
  std::string Name(static_cast<size_t>(Length), '\0');
  if (Length > 0) R->GetName(R, Name.data(), &Length);
  return Name;
}

// Settings that make the plugin do its work rather than copy its input.
void MakeAudible(TQVXInstance* R, const std::string& Name) {
  if (Name == "Delay" || Name == "Stereo Delay") R->SetTempo(R, 125, 0);
  if (Name == "PhaseInvert" || Name == "Parametric equalizer") R->SetParameter(R, 0, 1.0f);
  if (Name == "Amplifer") R->SetParameter(R, 0, 0.25f);
  if (Name == "TB303") {
    TQVXEvent On;
    On.Status = 0x90;
    On.Data1 = 45;
    On.Data2 = 100;
    R->ProcessEvent(R, &On);
  }
}

void Process(benchmark::State& State, TQVXCreateFunction Create) {
  SetMixingThreadMode();
  TQVXInstance* R = Create();
  R->Init(R);
  R->SetSampleRate(R, Rate);
  R->SetBufferSize(R, Block, 2);
  R->Reset(R);
  MakeAudible(R, NameOf(R));
  std::vector<float> In[2] = {std::vector<float>(Block), std::vector<float>(Block)};
  std::vector<float> Out[2] = {std::vector<float>(Block), std::vector<float>(Block)};
  uint32_t Seed = 1;
  for (auto& Channel : In) {
    for (float& X : Channel) {
      Seed = Seed * 1664525u + 1013904223u;
      X = static_cast<float>(static_cast<int32_t>(Seed)) * 0x1p-32f;
    }
  }
  float* Ins[2] = {In[0].data(), In[1].data()};
  float* Outs[2] = {Out[0].data(), Out[1].data()};
  for (auto _ : State) {
    R->Process(R, Ins, Outs, Block, 2);
    benchmark::DoNotOptimize(Out[0].data());
    benchmark::ClobberMemory();
  }
  State.counters["per_frame"] = benchmark::Counter(static_cast<double>(Block),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  R->Destroy(R);
}

void RegisterAll() {
  for (const TQVXCreateFunction Create : QVXBuiltins::QVXBuiltinCreateFunctions()) {
    TQVXInstance* R = Create();
    const std::string Name = NameOf(R);
    R->Destroy(R);
    benchmark::RegisterBenchmark(("Plugin/" + Name).c_str(), Process, Create);
  }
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
