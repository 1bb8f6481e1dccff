// Where many processors pay off: a song built here with 8 channels, each through its own Reverb into the final output, rendered by the track mixer with one processor and with the routing graph's process threads; prints both real-time factors, the speed-up and whether the two renders are bit-identical.
//
// Usage: bench_graph_threads [--seconds N] [--rounds N] [--block FRAMES] [--processors N] [--id XXXX]
//   --seconds N     seconds of audio per render (default 10)
//   --rounds N      timing rounds; a figure is the best round (default 3)
//   --block N       frames per mixer block (default 1024)
//   --processors N  the many-processor run's processor count (default: 8, at
//                   most what this process may run on)
//   --id XXXX       the built-in plugin's unique ID (default REVE, the Reverb)
//
// The plugin comes from the registry of built-in plugins by its unique ID.
// When no plugin has that ID, the first registered effect is measured
// instead; with an empty registry a stand-in registered by this program (a
// bank of eight feedback combs and four all-passes per channel, ID BNCH) is
// measured. The first line of the output says which plugin was measured.
//
// The song: 8 pattern channels, each starting a looped note of its own
// 16-bit sample in the first rows; its graph holds one channel operator per
// channel, each into its own plugin operator, each into the final output (the
// master operator's link is removed: no channel is left to it). The render is
// RenderBlock of a TEngineTrackMixer at 44100 Hz, stereo float, for the given
// number of seconds whatever the song does; the song and the mixer are
// built before the clock starts. EngineTypes::ProcessorCount is 1 for the
// one-processor render (no graph process threads) and N for the other (N - 1
// process threads; with N >= 8 the final output's eight inputs land one per
// thread, its own first input on the calling thread, and are summed in link
// order, which is why the two renders can be compared bit for bit; with fewer
// processors a thread sums several branches and only near-equality holds).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineTypes.h"
#include "foundation/EngineUtils.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "song/EnginePattern.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "tests/playback/TimelineSupport.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int32_t Rate = 44100;
constexpr int32_t Channels = 8;

// ---------------------------------------------------------------------------
// The stand-in plugin: per channel eight feedback combs and four all-passes
// (the lengths of a classic room reverb), all lines allocated when the rate
// or the channel count is set, never in Process.

struct TStandIn {
  static constexpr int32_t CombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr int32_t AllPassLengths[4] = {556, 441, 341, 225};
  struct TLine {
    std::vector<float> Data;
    int32_t At = 0;
    float Memory = 0.0f;
  };
  int32_t Channels = 0;
  std::vector<TLine> Lines; // per channel: 8 combs, then 4 all-passes

  void Allocate(int32_t NewChannels) {
    Channels = std::max(NewChannels, 0);
    Lines.assign(size_t(Channels) * 12, TLine());
    for (int32_t C = 0; C < Channels; ++C)
      for (int32_t L = 0; L < 12; ++L)
        Lines[size_t(C * 12 + L)].Data.assign(size_t(L < 8 ? CombLengths[L] + 23 * C : AllPassLengths[L - 8] + 23 * C),
                                              0.0f);
  }

  static TQVXInstance* Create() {
    auto* Self = new TQVXInstance;
    Self->Data = new TStandIn;
    Self->Destroy = [](TQVXInstance* S) {
      delete static_cast<TStandIn*>(S->Data);
      delete S;
    };
    Self->Init = [](TQVXInstance*) -> int32_t { return 1; };
    Self->Reset = [](TQVXInstance* S) {
      for (TLine& L : static_cast<TStandIn*>(S->Data)->Lines) {
        std::fill(L.Data.begin(), L.Data.end(), 0.0f);
        L.Memory = 0.0f;
      }
    };
    Self->GetVendor = [](TQVXInstance*, char* B, int32_t* L) {
      if (L != nullptr && B == nullptr) *L = 5;
      else if (L != nullptr && *L > 0 && *L <= 5) std::memcpy(B, "bench", size_t(*L));
    };
    Self->GetName = [](TQVXInstance*, char* B, int32_t* L) {
      if (L != nullptr && B == nullptr) *L = 8;
      else if (L != nullptr && *L > 0 && *L <= 8) std::memcpy(B, "Stand-in", size_t(*L));
    };
    Self->GetVersion = [](TQVXInstance*) -> int32_t { return 1; };
    Self->GetUniqueID = [](TQVXInstance*) -> int32_t { return QVXFourCC("BNCH"); };
    Self->GetFlags = [](TQVXInstance*) -> int32_t { return QVXFlagEffect; };
    Self->GetNumParameters = [](TQVXInstance*) -> int32_t { return 0; };
    Self->GetParameterName = [](TQVXInstance*, int32_t, char* B, int32_t* L) {
      if (L != nullptr && B == nullptr) *L = 0;
    };
    Self->GetParameterLabel = Self->GetParameterName;
    Self->GetParameterDisplay = Self->GetParameterName;
    Self->GetParameterRange = [](TQVXInstance*, int32_t, int32_t*, int32_t*) {};
    Self->GetParameter = [](TQVXInstance*, int32_t, float* V) {
      if (V != nullptr) *V = 0.0f;
    };
    Self->SetParameter = [](TQVXInstance*, int32_t, float) {};
    Self->GetChunk = [](TQVXInstance*, void* B, int32_t* L) {
      if (L != nullptr && B == nullptr) *L = 0;
    };
    Self->SetChunk = [](TQVXInstance*, void*, int32_t*) {};
    Self->SetTempo = [](TQVXInstance*, int32_t, int32_t) {};
    Self->SetSampleRate = [](TQVXInstance*, int32_t) {};
    Self->SetBufferSize = [](TQVXInstance* S, int32_t, int32_t NewChannels) {
      auto* P = static_cast<TStandIn*>(S->Data);
      if (NewChannels != P->Channels) P->Allocate(NewChannels);
    };
    Self->Idle = [](TQVXInstance*) {};
    Self->Process = [](TQVXInstance* S, float** In, float** Out, int32_t Frames, int32_t Count) {
      auto* P = static_cast<TStandIn*>(S->Data);
      for (int32_t C = 0; C < Count; ++C) {
        if (C >= P->Channels) {
          std::copy(In[C], In[C] + Frames, Out[C]);
          continue;
        }
        TLine* L = &P->Lines[size_t(C * 12)];
        for (int32_t I = 0; I < Frames; ++I) {
          const float X = In[C][I] * 0.015f;
          float Sum = 0.0f;
          for (int32_t K = 0; K < 8; ++K) {
            TLine& Comb = L[K];
            const float Y = Comb.Data[size_t(Comb.At)];
            Comb.Memory = Y * 0.8f + Comb.Memory * 0.2f;
            Comb.Data[size_t(Comb.At)] = X + Comb.Memory * 0.84f;
            if (++Comb.At == int32_t(Comb.Data.size())) Comb.At = 0;
            Sum += Y;
          }
          for (int32_t K = 8; K < 12; ++K) {
            TLine& A = L[K];
            const float B = A.Data[size_t(A.At)];
            A.Data[size_t(A.At)] = Sum + B * 0.5f;
            if (++A.At == int32_t(A.Data.size())) A.At = 0;
            Sum = B - Sum;
          }
          Out[C][I] = In[C][I] * 0.7f + Sum * 0.3f;
        }
      }
    };
    Self->ProcessEvent = [](TQVXInstance*, TQVXEvent*) {};
    return Self;
  }
};

// ---------------------------------------------------------------------------
// The song

std::unique_ptr<TEngineTrack> BuildSong(TQVXCreateFunction Create, int32_t Processors) {
  EngineTypes::ProcessorCount = Processors; // the graph's process threads are made with the song
  auto Song = std::make_unique<TEngineTrack>();
  Song->NewSong(ettOXV);
  Song->SetChannelCount(Channels);
  Song->InstrumentMode = false;
  Song->UpdateChannelFormats();
  Song->MixingVolume = 128;
  TEnginePattern& Pattern = *Song->Patterns[0];
  if (Pattern.Rows == 0) Pattern.Resize(64, Song->ChannelCount);
  for (int32_t C = 0; C < Channels; ++C) {
    auto& Place = Song->Samples[size_t(C + 1)];
    Place = std::make_unique<TEngineSample>(uint32_t(C + 1));
    Place->Bits = 8;
    Place->Channels = 1;
    const uint32_t Length = 4000;
    if (!Place->SetDataSize(Length)) return nullptr;
    for (uint32_t I = 0; I < Length; ++I)
      Place->Data[I] = uint8_t(std::lround(90.0 * std::sin(0.05 * (C + 1) * I) + 30.0 * std::sin(0.31 * I)));
    Place->Length = Length;
    Place->Loop = true;
    Place->LoopStart = 0;
    Place->LoopEnd = Length;
    Place->C5Speed = 8363 + 700 * uint32_t(C);
    Place->Prepare(true);
    TEnginePatternNote Cell;
    Cell.Note = uint8_t(48 + 5 * C);
    Cell.Instrument = uint8_t(C + 1);
    Pattern.SetNote(C, C, Cell);
  }
  for (int32_t I = 0; I < Song->ChannelCount; ++I) {
    Song->PatternChannels[size_t(I)]->Reset();
    Song->PatternChannels[size_t(I)]->ApplySettings(Song->ChannelSettings[size_t(I)]);
  }

  TEngineModularManager& G = *Song->ModularManager;
  for (int32_t I = 0; I < G.FinalOut->Inputs.GetCount(); ++I)
    if (G.FinalOut->Inputs.Get(I)->Operator == G.Master && G.FinalOut->Inputs.Get(I)->Connection != nullptr) {
      G.RemoveOperator(G.FinalOut->Inputs.Get(I)->Connection);
      break;
    }
  for (int32_t C = 0; C < Channels; ++C) {
    auto Channel = std::make_unique<TEngineModularChannelOperator>(Song.get());
    Channel->Channel = Song->PatternChannels[size_t(C)].get();
    Channel->ChannelIndex = C;
    Channel->ChannelKind = 0;
    auto Plugin = std::make_unique<TEngineModularInternalEffectOperator>(Song.get());
    if (!Plugin->Plugin->LoadInternal(Create)) return nullptr;
    TEngineModularOperator* ChannelOp = Channel.get();
    TEngineModularOperator* PluginOp = Plugin.get();
    G.AddOperator(std::move(Channel));
    G.AddOperator(std::move(Plugin));
    if (!ChannelOp->ConnectTo(PluginOp) || !PluginOp->ConnectTo(G.FinalOut)) return nullptr;
  }
  return Song;
}

struct TResult {
  double Seconds = 1e30;
  std::vector<float> Kept; // left, then right, per block
  int32_t Threads = 0;     // process threads serving the final output
};

// One render of Frames frames; Keep stores the output.
bool RenderOnce(TQVXCreateFunction Create, int32_t Processors, int64_t Frames, int32_t Block, bool Keep,
                TResult& Result) {
  auto Song = BuildSong(Create, Processors);
  if (!Song) return false;
  Timelines::StartOnce(*Song);
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SampleRate = Rate;
  Mixer.SetBufferLength(Block);
  if (Keep) Result.Kept.reserve(size_t(Frames) * 2 + size_t(Block) * 2);
  const auto Start = TClock::now();
  for (int64_t Done = 0; Done < Frames; Done += Block) {
    Mixer.RenderBlock(nullptr);
    if (Keep)
      for (int32_t C = 0; C < 2; ++C)
        Result.Kept.insert(Result.Kept.end(), Mixer.Buffers[size_t(C)].begin(), Mixer.Buffers[size_t(C)].begin() + Block);
  }
  Result.Seconds = std::min(Result.Seconds, std::chrono::duration<double>(TClock::now() - Start).count());
  Result.Threads = Song->ModularManager->FinalOut->Threads.GetCount();
  return true;
}

// The plugin alone: nanoseconds per stereo frame over Frames frames of a
// sine in blocks of Block, one thread (the weight each branch carries).
double PluginCost(TQVXCreateFunction Create, int64_t Frames, int32_t Block) {
  TEnginePlugin Slot;
  if (!Slot.LoadInternal(Create)) return 0.0;
  Slot.Configure(Rate, Block, 0, 0, 2);
  Slot.Reset(Rate, Block, 125, 0, 2);
  const size_t Length = static_cast<size_t>(Block);
  std::vector<float> L(Length), R(Length), OutL(Length), OutR(Length);
  float* In[2] = {L.data(), R.data()};
  float* Out[2] = {OutL.data(), OutR.data()};
  double Best = 1e30;
  for (int32_t Round = 0; Round < 3; ++Round) {
    const auto Start = TClock::now();
    for (int64_t Done = 0; Done < Frames; Done += Block) {
      for (int32_t I = 0; I < Block; ++I) L[size_t(I)] = R[size_t(I)] = 0.25f * std::sin(0.01f * float(Done + I));
      Slot.Process(In, Out, Block, Rate, 1, 125, 0, 2);
    }
    Best = std::min(Best, std::chrono::duration<double>(TClock::now() - Start).count());
  }
  return Best * 1e9 / double(Frames);
}

} // namespace

int main(int argc, char** argv) {
  double Seconds = 10.0;
  int32_t Rounds = 3;
  int32_t Block = 1024;
  int32_t Many = 8;
  std::string ID = "REVE";
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--seconds" && I + 1 < argc) Seconds = std::max(0.1, std::atof(argv[++I]));
    else if (Arg == "--rounds" && I + 1 < argc) Rounds = std::max(1, std::atoi(argv[++I]));
    else if (Arg == "--block" && I + 1 < argc) Block = std::clamp(std::atoi(argv[++I]), 16, 1 << 16);
    else if (Arg == "--processors" && I + 1 < argc) Many = std::clamp(std::atoi(argv[++I]), 2, 64);
    else if (Arg == "--id" && I + 1 < argc && std::strlen(argv[I + 1]) == 4) ID = argv[++I];
    else {
      std::printf("bench_graph_threads: unknown option %s\n", Arg.c_str());
      return 1;
    }
  }
  cpu_set_t Allowed;
  CPU_ZERO(&Allowed);
  sched_getaffinity(0, sizeof Allowed, &Allowed);
  const int32_t Available = std::max(1, CPU_COUNT(&Allowed));

  EngineUtils::CheckCPU();
  EngineResampling::InitUnit();
  EngineQVX::InitializeHost();

  const char Code[5] = {ID[0], ID[1], ID[2], ID[3], 0};
  TQVXCreateFunction Create = EngineQVX::FindCreateFunction(QVXFourCC(Code));
  std::string Measured;
  if (Create != nullptr) {
    Measured = "built-in " + ID;
  } else {
    for (const auto& Item : EngineQVX::Registry())
      if (Item->IsEffect) {
        Create = Item->CreateFunction;
        Measured = "built-in \"" + Item->Name + "\" (no plugin with ID " + ID + " is registered)";
        break;
      }
  }
  if (Create == nullptr) {
    EngineQVX::RegisterPlugin(&TStandIn::Create);
    Create = &TStandIn::Create;
    Measured = "the stand-in comb reverb BNCH (the registry holds no effect; no plugin with ID " + ID + ")";
  }
  const int64_t Frames = int64_t(Seconds * Rate);
  std::printf("plugin measured: %s\n", Measured.c_str());
  std::printf("8 channels, each through its own plugin; %.1f s at %d Hz, blocks of %d, best of %d rounds; "
              "%d processors available to this process\n",
              Seconds, Rate, Block, Rounds, Available);
  if (Available < Many)
    std::printf("note: only %d processors are available; the %d-processor run has more threads than processors\n",
                Available, Many);

  std::printf("plugin alone: %.1f ns per stereo frame (one thread, blocks of %d)\n",
              PluginCost(Create, std::min<int64_t>(Frames, 10 * Rate), Block), Block);

  TResult One, All;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    if (!RenderOnce(Create, 1, Frames, Block, Round == 0, One) || !RenderOnce(Create, Many, Frames, Block, Round == 0, All)) {
      std::printf("bench_graph_threads: the song could not be built\n");
      return 1;
    }
  }
  const bool Identical = One.Kept.size() == All.Kept.size() &&
                         std::memcmp(One.Kept.data(), All.Kept.data(), One.Kept.size() * sizeof(float)) == 0;
  const double Audio = double(Frames) / Rate;
  const double Speedup = One.Seconds / All.Seconds;
  std::printf("%-14s %9s %9s %8s\n", "processors", "seconds", "RTF", "threads");
  std::printf("%-14d %9.3f %9.1f %8d\n", 1, One.Seconds, Audio / One.Seconds, One.Threads);
  std::printf("%-14d %9.3f %9.1f %8d\n", Many, All.Seconds, Audio / All.Seconds, All.Threads);
  std::printf("speed-up %d processors / 1: %.2f (aim: at least 3.00, %s)\n", Many, Speedup,
              Speedup >= 3.0 ? "met" : "not met");
  // With fewer process threads than branches, a thread sums several branches
  // and the final output adds the threads' sums: another order of float
  // additions than one thread's, so only near-equality can be expected.
  const bool OwnThreadEach = Many >= Channels;
  std::printf("outputs bit-identical: %s%s\n", Identical ? "yes" : "no",
              OwnThreadEach ? "" : " (fewer threads than branches: sums in another order, not expected to be)");
  EngineQVX::DeinitializeHost();
  return Identical || !OwnThreadEach ? 0 : 2;
}
