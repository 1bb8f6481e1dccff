// VST slot benchmark: the cost per stereo frame of a few of Debian's VST plugins at 44100 Hz, called through the plugin slot (blocks of 1024 frames, which the slot cuts into 512 + 512) and called directly through processReplacing in blocks of 512; the difference is the slot's own work.
//
// Usage: bench_vst [Google Benchmark options], e.g.
//   bench_vst --benchmark_filter=MVerb
// The "per_frame" column is the figure to read. Plugins that are not
// installed (dpf-plugins-vst, dragonfly-reverb-vst) are left out, and the
// program says which.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "plugins/EnginePlugin.h"
#include "plugins/EngineVST.h"

namespace {

constexpr int32_t Rate = 44100;

void SetMixingThreadMode() { _mm_setcsr(_mm_getcsr() | 0x8040u); } // flush-to-zero, denormals-are-zero

void Noise(std::vector<float>& Channel, uint32_t& Seed) {
  for (float& V : Channel) {
    Seed = Seed * 1664525u + 1013904223u;
    V = float(int32_t(Seed >> 8) - (1 << 23)) / float(1 << 24);
  }
}

void ThroughSlot(benchmark::State& State, std::string Path) {
  SetMixingThreadMode();
  constexpr int32_t Block = 1024;
  TEnginePlugin Slot;
  if (!Slot.LoadFromFile(Path)) {
    State.SkipWithError("the plugin did not load");
    return;
  }
  std::vector<float> In[2] = {std::vector<float>(Block), std::vector<float>(Block)};
  std::vector<float> Out[2] = {std::vector<float>(Block), std::vector<float>(Block)};
  uint32_t Seed = 1;
  for (auto& C : In) Noise(C, Seed);
  float* Ins[2] = {In[0].data(), In[1].data()};
  float* Outs[2] = {Out[0].data(), Out[1].data()};
  for (auto _ : State) {
    // The slot works on its inputs in place (a one-input plugin hears the
    // channels folded into the first): the noise drifts but stays noise.
    Slot.Process(Ins, Outs, Block, Rate, 1, 125, 0, 2);
    benchmark::DoNotOptimize(Out[0].data());
  }
  State.counters["per_frame"] =
      benchmark::Counter(double(State.iterations()) * Block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Direct(benchmark::State& State, std::string Path) {
  SetMixingThreadMode();
  constexpr int32_t Block = 512;
  TEngineVST Host;
  Host.SetFileName(Path);
  Host.Open();
  if (!Host.Opened || !Host.CanReplace()) {
    State.SkipWithError("the plugin did not open");
    return;
  }
  const int32_t Pins = std::max(Host.NumInputs, Host.NumOutputs);
  std::vector<std::vector<float>> In(size_t(std::max(Pins, 2)), std::vector<float>(Block));
  std::vector<std::vector<float>> Out(In.size(), std::vector<float>(Block));
  uint32_t Seed = 1;
  for (auto& C : In) Noise(C, Seed);
  std::vector<float*> Ins, Outs;
  for (size_t K = 0; K < In.size(); ++K) {
    Ins.push_back(In[K].data());
    Outs.push_back(Out[K].data());
  }
  for (auto _ : State) {
    Host.ProcessReplacing(Ins.data(), Outs.data(), Block);
    benchmark::DoNotOptimize(Out[0].data());
  }
  State.counters["per_frame"] =
      benchmark::Counter(double(State.iterations()) * Block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RegisterAll() {
  const char* Plugins[] = {"/usr/lib/vst/MVerb-vst.so", "/usr/lib/vst/3BandEQ-vst.so",
                           "/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/lxvst/DragonflyPlateReverb-vst.so"};
  for (const char* Path : Plugins) {
    if (!std::filesystem::exists(Path)) {
      std::printf("%s is not installed: left out\n", Path);
      continue;
    }
    const std::string Name = std::filesystem::path(Path).stem().string();
    benchmark::RegisterBenchmark(("Slot/" + Name).c_str(), ThroughSlot, std::string(Path));
    benchmark::RegisterBenchmark(("Direct/" + Name).c_str(), Direct, std::string(Path));
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
