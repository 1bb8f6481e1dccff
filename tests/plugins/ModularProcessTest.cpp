// Tests of the routing graph's block processing: pulling and mixing, gains, states, delay compensation, schedule, MIDI, threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/AllocationCounter.h"

namespace ModularProcessTest {

namespace {

using Op = TEngineModularOperator;
constexpr int32_t Block = 256;

// Sets the engine's processor count and delay compensation for one test and restores them.
struct TEngineFlags {
  TEngineFlags(int32_t Processors, bool PDC) {
    EngineTypes::ProcessorCount = Processors;
    EngineTypes::PDCEnabled = PDC;
  }
  ~TEngineFlags() {
    EngineTypes::ProcessorCount = SavedCount;
    EngineTypes::PDCEnabled = SavedPDC;
  }
  const int32_t SavedCount = EngineTypes::ProcessorCount;
  const bool SavedPDC = EngineTypes::PDCEnabled;
};

// The known signals the test's render routines add: the master mix is
// 1 + i/1000 on the left and its negation on the right at absolute frame i;
// channel c adds (c + 2) x sin(0.01 (c + 1) i) on both sides.
float MasterSignal(int64_t Frame) { return 1.0f + static_cast<float>(Frame % 4096) / 1000.0f; }
float ChannelSignal(int32_t Index, int64_t Frame) {
  return static_cast<float>(Index + 2) * std::sin(0.01f * static_cast<float>((Index + 1) * (Frame % 4096)));
}

// A manager of Block frames and two channels whose render routines add the
// known signals and count their calls; Position counts rendered frames.
struct TGraph {
  // Without SetSize the manager keeps its default block of 2048 frames.
  explicit TGraph(int32_t Processors, bool PDC = false, bool SetSize = true) : Flags(Processors, PDC) {
    M = std::make_unique<TEngineModularManager>(nullptr, false);
    if (SetSize) M->SetBufferSize(Block, 2);
    M->MasterRender = [](void* Context, float* const* Buffers, TEngineClickRemoval*, int32_t Frames) {
      auto* G = static_cast<TGraph*>(Context);
      ++G->MasterCalls;
      for (int32_t I = 0; I < Frames; ++I) {
        Buffers[0][I] += MasterSignal(G->Position + I);
        Buffers[1][I] -= MasterSignal(G->Position + I);
      }
    };
    M->MasterRenderContext = this;
    M->ChannelRender = [](void* Context, TEngineChannel* Channel, float* const* Buffers, int32_t Frames,
                          TEngineClickRemoval*, TEngineTrackMixerInstance*) {
      auto* G = static_cast<TGraph*>(Context);
      int32_t Index = Channel->Index;
      ++G->ChannelCalls[Index];
      for (int32_t I = 0; I < Frames; ++I)
        for (int32_t C = 0; C < 2; ++C) Buffers[C][I] += ChannelSignal(Index, G->Position + I);
    };
    M->ChannelRenderContext = this;
  }

  template <class T>
  T* Add() {
    auto P = std::make_unique<T>(nullptr);
    T* Raw = P.get();
    EXPECT_GE(M->AddOperator(std::move(P)), 0);
    return Raw;
  }
  TEngineModularChannelOperator* AddChannel(int32_t Index) {
    Channels.push_back(std::make_unique<TEngineChannel>(Index, false, 0));
    auto* C = Add<TEngineModularChannelOperator>();
    C->Channel = Channels.back().get();
    C->ChannelIndex = Index;
    return C;
  }
  TEngineModularAmpiferOperator* AddAmp(float Gain) {
    auto* A = Add<TEngineModularAmpiferOperator>();
    A->Gain = Gain;
    return A;
  }
  void Unlink(Op* Source, Op* Target) {
    for (int32_t I = 0; I < Source->Outputs.GetCount(); ++I)
      if (Source->Outputs.Get(I)->Operator == Target && Source->Outputs.Get(I)->Connection != nullptr) {
        M->RemoveOperator(Source->Outputs.Get(I)->Connection);
        return;
      }
    ADD_FAILURE() << "no such link";
  }
  // Renders one block and appends the final output to Left / Right.
  bool Render(int32_t Frames = Block) {
    MasterCalls = 0;
    ChannelCalls.fill(0);
    bool Result = M->ProcessBlock(Frames);
    if (M->FinalOut != nullptr)
      for (int32_t I = 0; I < Frames; ++I) {
        Left.push_back(M->FinalOut->OutputBuffers.Pointers[0][I]);
        Right.push_back(M->FinalOut->OutputBuffers.Pointers[1][I]);
      }
    Position += Frames;
    return Result;
  }

  TEngineFlags Flags;
  std::unique_ptr<TEngineModularManager> M;
  std::vector<std::unique_ptr<TEngineChannel>> Channels;
  int64_t Position = 0;
  int32_t MasterCalls = 0;
  std::array<int32_t, 8> ChannelCalls{}; // per channel index (fixed: counting allocates nothing)
  std::vector<float> Left, Right;
};

TEST(ModularProcess, DefaultGraphRendersTheTrackerMixUnchanged) {
  TGraph G(1);
  for (int32_t B = 0; B < 3; ++B) EXPECT_TRUE(G.Render());
  ASSERT_EQ(G.Left.size(), 3u * Block);
  for (size_t I = 0; I < G.Left.size(); ++I) {
    ASSERT_EQ(G.Left[I], MasterSignal(static_cast<int64_t>(I))) << I;
    ASSERT_EQ(G.Right[I], -MasterSignal(static_cast<int64_t>(I))) << I;
  }
  EXPECT_EQ(G.MasterCalls, 1);
  // Without render routines the sources are silent.
  G.M->MasterRender = nullptr;
  G.Render();
  EXPECT_EQ(G.Left.back(), 0.0f);
}

// Which signals reach the final output, as a function of the absolute frame.
struct TMixCase {
  const char* Name;
  std::function<void(TGraph&)> Build;
  std::function<float(int64_t)> Expected; // left side
  int32_t MasterCallsPerBlock;
};

TEST(ModularProcess, InputsMixThroughTheirConnectionsWithGainsAndStates) {
  const TMixCase Cases[] = {
      {"no inputs: silence", [](TGraph& G) { G.Unlink(G.M->Master, G.M->FinalOut); },
       [](int64_t) { return 0.0f; }, 1},
      {"two inputs: their sum",
       [](TGraph& G) { ASSERT_TRUE(G.AddChannel(0)->ConnectTo(G.M->FinalOut)); },
       [](int64_t F) { return MasterSignal(F) + ChannelSignal(0, F); }, 1},
      {"ampifer gain 0: silence",
       [](TGraph& G) {
         auto* A = G.AddAmp(0.0f);
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       [](int64_t) { return 0.0f; }, 1},
      {"ampifer gain 1: bit for bit",
       [](TGraph& G) {
         auto* A = G.AddAmp(1.0f);
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       [](int64_t F) { return MasterSignal(F); }, 1},
      {"ampifer gain 0.5 and a direct link",
       [](TGraph& G) {
         auto* A = G.AddAmp(0.5f);
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       [](int64_t F) { return MasterSignal(F) + MasterSignal(F) * 0.5f; }, 1},
      {"shared upstream runs once per block",
       [](TGraph& G) {
         auto* A1 = G.AddAmp(2.0f);
         auto* A2 = G.AddAmp(3.0f);
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(A1) && G.M->Master->ConnectTo(A2));
         ASSERT_TRUE(A1->ConnectTo(G.M->FinalOut) && A2->ConnectTo(G.M->FinalOut));
       },
       [](int64_t F) { return MasterSignal(F) * 2.0f + MasterSignal(F) * 3.0f; }, 1},
      {"muted ampifer: processed, silent",
       [](TGraph& G) {
         auto* A = G.AddAmp(2.0f);
         A->State = EngineModular::StateMute;
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       [](int64_t) { return 0.0f; }, 1},
      {"ampifer off: its input is not pulled through it",
       [](TGraph& G) {
         auto* A = G.AddAmp(2.0f);
         A->State = EngineModular::StateOff;
         auto* C = G.AddChannel(1);
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(C->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
         // The channel and the unlinked master still run once each, as
         // operators that reach nothing.
       },
       [](int64_t) { return 0.0f; }, 1},
      {"unloaded effect plugin passes audio through",
       [](TGraph& G) {
         auto* P = G.Add<TEngineModularEffectOperator>();
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
       },
       [](int64_t F) { return MasterSignal(F); }, 1},
      {"unloaded instrument plugin without inputs: silence",
       [](TGraph& G) { ASSERT_TRUE(G.Add<TEngineModularInternalInstrumentOperator>()->ConnectTo(G.M->FinalOut)); },
       [](int64_t F) { return MasterSignal(F); }, 1},
      {"muted plugin: silent",
       [](TGraph& G) {
         auto* P = G.Add<TEngineModularEffectOperator>();
         P->State = EngineModular::StateMute;
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
       },
       [](int64_t) { return 0.0f; }, 1},
      {"final output muted", [](TGraph& G) { G.M->FinalOut->State = EngineModular::StateMute; },
       [](int64_t) { return 0.0f; }, 1},
      {"master off", [](TGraph& G) { G.M->Master->State = EngineModular::StateOff; }, [](int64_t) { return 0.0f; },
       0},
  };
  for (const TMixCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGraph G(1);
    C.Build(G);
    for (int32_t B = 0; B < 2; ++B) {
      G.Render();
      EXPECT_EQ(G.MasterCalls, C.MasterCallsPerBlock);
    }
    for (size_t I = 0; I < G.Left.size(); ++I) ASSERT_FLOAT_EQ(G.Left[I], C.Expected(static_cast<int64_t>(I))) << I;
  }
}

TEST(ModularProcess, OperatorsOutsideTheFinalOutputRunOncePerBlock) {
  TGraph G(1);
  auto* C = G.AddChannel(2);
  auto* A = G.AddAmp(1.0f);
  ASSERT_TRUE(C->ConnectTo(A)); // a chain that reaches nothing
  G.Render();
  EXPECT_EQ(G.ChannelCalls[2], 1);
  EXPECT_FALSE(A->Pending);
  EXPECT_FALSE(A->Process(Block)); // already ran in this block
  EXPECT_EQ(A->OutputBuffers.Pointers[0][7], ChannelSignal(2, 7));
  // The final output holds only the master mix.
  EXPECT_EQ(G.Left[7], MasterSignal(7));
}

TEST(ModularProcess, WithoutDelayCompensationEveryOffsetIsZero) {
  TGraph G(1, false);
  auto* P = G.Add<TEngineModularEffectOperator>();
  P->Plugin->LatencySamples = 100;
  P->DelayEnabled = true;
  P->DelayMilliseconds = int64_t{10} << 32;
  ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
  G.Render();
  EXPECT_EQ(G.M->GraphDelay, 0);
  for (int32_t I = 0; I < G.M->GetCount(); ++I) {
    Op* O = G.M->GetOperator(I);
    EXPECT_EQ(O->InputOffset, 0);
    EXPECT_EQ(O->OutputLatency, 0);
    EXPECT_EQ(O->OwnLatency, 0);
    EXPECT_EQ(O->InputDelay.Length, 0);
  }
  EXPECT_EQ(G.Left[5], 2.0f * MasterSignal(5));
}

// Delay compensation: the offsets a graph gets and what it renders.
struct TLatencyCase {
  const char* Name;
  std::function<void(TGraph&)> Build;
  int32_t GraphDelay;
  std::function<float(int64_t)> Expected; // left side at absolute frame F
};

float Late(float (*Signal)(int64_t), int64_t Frame, int64_t By) { return Frame >= By ? Signal(Frame - By) : 0.0f; }

TEST(ModularProcess, DelayCompensationAlignsParallelBranches) {
  const TLatencyCase Cases[] = {
      {"a 100-sample plugin on one branch makes the other source render 100 late",
       [](TGraph& G) {
         auto* P = G.Add<TEngineModularEffectOperator>();
         P->Plugin->LatencySamples = 100;
         G.Unlink(G.M->Master, G.M->FinalOut);
         ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
         ASSERT_TRUE(G.AddChannel(0)->ConnectTo(G.M->FinalOut));
       },
       100,
       [](int64_t F) { return MasterSignal(F) + (F >= 100 ? ChannelSignal(0, F - 100) : 0.0f); }},
      {"a source reached directly and through the plugin: the direct path goes through the input delay",
       [](TGraph& G) {
         auto* P = G.Add<TEngineModularEffectOperator>();
         P->Plugin->LatencySamples = 100;
         ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
       },
       100, [](int64_t F) { return MasterSignal(F) + Late(MasterSignal, F, 100); }},
      {"a manual delay of 10 ms at 44100 Hz is 441 samples",
       [](TGraph& G) {
         auto* A = G.AddAmp(1.0f);
         A->DelayEnabled = true;
         A->DelayMilliseconds = int64_t{10} << 32;
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       441, [](int64_t F) { return MasterSignal(F) + Late(MasterSignal, F, 441); }},
      {"a negative manual delay counts as none",
       [](TGraph& G) {
         auto* A = G.AddAmp(1.0f);
         A->DelayEnabled = true;
         A->DelayMilliseconds = -(int64_t{10} << 32);
         ASSERT_TRUE(G.M->Master->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
       },
       0, [](int64_t F) { return 2.0f * MasterSignal(F); }},
  };
  for (int32_t Processors : {1, 4}) {
    for (const TLatencyCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Processors > 1 ? " (threads)" : ""));
      TGraph G(Processors, true);
      C.Build(G);
      for (int32_t B = 0; B < 5; ++B) G.Render();
      EXPECT_EQ(G.M->GraphDelay, C.GraphDelay);
      for (size_t I = 0; I < G.Left.size(); ++I)
        ASSERT_NEAR(G.Left[I], C.Expected(static_cast<int64_t>(I)), 1e-5f) << I;
    }
  }
}

TEST(ModularProcess, OffsetsOfTwoParallelBranches) {
  TGraph G(1, true);
  auto* P = G.Add<TEngineModularEffectOperator>();
  P->Plugin->LatencySamples = 100;
  G.Unlink(G.M->Master, G.M->FinalOut);
  ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
  auto* C = G.AddChannel(0);
  ASSERT_TRUE(C->ConnectTo(G.M->FinalOut));
  G.M->Update();
  struct {
    Op* O;
    int64_t Own, InputOffset, OutputLatency;
  } Rows[] = {{G.M->FinalOut, 0, 100, 100}, {P, 100, 0, 100}, {G.M->Master, 0, 0, 0}, {C, 0, 100, 100}};
  for (auto& R : Rows) {
    EXPECT_EQ(R.O->OwnLatency, R.Own);
    EXPECT_EQ(R.O->InputOffset, R.InputOffset);
    EXPECT_EQ(R.O->OutputLatency, R.OutputLatency);
  }
  // Delay lines hold the graph delay and a block.
  EXPECT_GE(C->OutputDelay.Length, 100 + Block);
}

TEST(ModularProcess, ScheduleSpreadsIndependentBranchesAndKeepsSharedOnesTogether) {
  {
    TGraph G(1);
    EXPECT_TRUE(G.M->ProcessThreads.empty());
  }
  {
    // Three independent inputs of sizes 3, 2 and 1 over two free threads.
    TGraph G(3);
    ASSERT_EQ(G.M->ProcessThreads.size(), 2u);
    auto* Small = G.M->Master;
    auto* Mid = G.AddAmp(1.0f);
    auto* Big = G.AddAmp(1.0f);
    auto* BigIn = G.AddAmp(1.0f);
    ASSERT_TRUE(G.AddChannel(0)->ConnectTo(Mid) && Mid->ConnectTo(G.M->FinalOut));
    ASSERT_TRUE(G.AddChannel(1)->ConnectTo(BigIn) && BigIn->ConnectTo(Big) && Big->ConnectTo(G.M->FinalOut));
    (void)Small;
    G.M->Update();
    TEngineModularFinalOutOperator* F = G.M->FinalOut;
    ASSERT_EQ(F->Threads.GetCount(), 2);
    ASSERT_EQ(F->LocalInputs.GetCount(), 1);
    EXPECT_EQ(F->LocalInputs.GetItem(0), Big);
    EXPECT_EQ(F->Threads.GetItem(0), G.M->ProcessThreads[0].get());
    EXPECT_EQ(F->Threads.GetItem(0)->Operators.GetItem(0), Mid);
    EXPECT_EQ(F->Threads.GetItem(1)->Operators.GetItem(0), G.M->Master);
    G.Render();
    EXPECT_FLOAT_EQ(G.Left[9], MasterSignal(9) + ChannelSignal(0, 9) + ChannelSignal(1, 9));
  }
  {
    // Two inputs sharing an upstream channel land in one set; the unused thread goes back.
    TGraph G(3);
    auto* C = G.AddChannel(0);
    auto* A1 = G.AddAmp(2.0f);
    auto* A2 = G.AddAmp(3.0f);
    ASSERT_TRUE(C->ConnectTo(A1) && C->ConnectTo(A2));
    ASSERT_TRUE(A1->ConnectTo(G.M->FinalOut) && A2->ConnectTo(G.M->FinalOut));
    G.M->Update();
    TEngineModularFinalOutOperator* F = G.M->FinalOut;
    ASSERT_EQ(F->LocalInputs.GetCount(), 2);
    EXPECT_EQ(F->LocalInputs.GetItem(0), A1);
    EXPECT_EQ(F->LocalInputs.GetItem(1), A2);
    ASSERT_EQ(F->Threads.GetCount(), 1);
    EXPECT_EQ(F->Threads.GetItem(0)->Operators.GetItem(0), G.M->Master);
    G.Render();
    EXPECT_EQ(G.ChannelCalls[0], 1);
    EXPECT_FLOAT_EQ(G.Left[3], MasterSignal(3) + 5.0f * ChannelSignal(0, 3));
  }
}

TEST(ModularProcess, MIDIIsForwardedShiftedAndDroppedWhenMuted) {
  {
    TGraph G(1);
    G.M->Master->GetMIDIEvents().Add(5, 0x90, 60, 100);
    G.Render();
    EXPECT_EQ(G.M->Master->GetMIDIEvents().GetCount(), 0);
    ASSERT_EQ(G.M->FinalOut->GetMIDIEvents().GetCount(), 1);
    EXPECT_EQ(G.M->FinalOut->GetMIDIEvents().Get(0)->Time, 5);
    EXPECT_EQ(G.M->FinalOut->GetMIDIEvents().Get(0)->Data1, 60);
  }
  {
    // Forwarded into a later input offset, an event is shifted by the difference.
    TGraph G(1, true);
    auto* P = G.Add<TEngineModularEffectOperator>();
    P->Plugin->LatencySamples = 100;
    G.Unlink(G.M->Master, G.M->FinalOut);
    ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
    auto* C = G.AddChannel(0);
    ASSERT_TRUE(C->ConnectTo(G.M->FinalOut));
    C->GetMIDIEvents().Add(5, 0x90, 61, 100);
    G.M->Master->GetMIDIEvents().Add(7, 0x90, 62, 100);
    G.Render();
    std::map<int32_t, int32_t> TimeOfNote;
    for (int32_t I = 0; I < G.M->FinalOut->GetMIDIEvents().GetCount(); ++I)
      TimeOfNote[G.M->FinalOut->GetMIDIEvents().Get(I)->Data1] = G.M->FinalOut->GetMIDIEvents().Get(I)->Time;
    EXPECT_EQ(TimeOfNote, (std::map<int32_t, int32_t>{{61, 5}, {62, 107}}));
  }
  {
    // A plugin's own MIDI joins the operator's; a muted operator passes none.
    for (bool Muted : {false, true}) {
      TGraph G(1);
      auto* P = G.Add<TEngineModularEffectOperator>();
      ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
      TEngineMIDIEvent Sent;
      Sent.Time = 3;
      Sent.Status = 0xB0;
      P->Plugin->OnMIDIOutput(P->Plugin->OnMIDIOutputContext, &Sent);
      P->AddOutputEvent(nullptr);
      P->GetMIDIEvents().Add(1, 0x90, 64, 1);
      if (Muted) P->State = EngineModular::StateMute;
      G.Render();
      EXPECT_EQ(P->GetMIDIEvents().GetCount(), 0);
      EXPECT_EQ(P->PluginMIDIOut->GetCount(), Muted ? 1 : 0);
      // The final output also holds the master's block events: none here.
      EXPECT_EQ(G.M->FinalOut->GetMIDIEvents().GetCount(), Muted ? 0 : 2);
    }
  }
}

// A graph with parallel branches, shared upstream operators, gains, an
// unloaded plugin with a reported latency and a manual delay: rendered with
// one processor and with several, the outputs agree within 1e-5 (inputs are
// summed in a different order on threads; the signals stay below 40 in size,
// where float rounding of a handful of additions is below 1e-5).
TEST(ModularProcess, OneAndSeveralProcessThreadsRenderTheSame) {
  auto Build = [](TGraph& G) {
    auto* P = G.Add<TEngineModularEffectOperator>();
    P->Plugin->LatencySamples = 37;
    auto* Shared = G.AddAmp(0.75f);
    ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
    for (int32_t C = 0; C < 6; ++C) {
      auto* Ch = G.AddChannel(C);
      auto* A = G.AddAmp(0.5f + 0.25f * static_cast<float>(C));
      if (C == 2) {
        A->DelayEnabled = true;
        A->DelayMilliseconds = int64_t{3} << 32;
      }
      ASSERT_TRUE(Ch->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
      if (C % 2 == 0) {
        ASSERT_TRUE(Ch->ConnectTo(Shared));
      }
    }
    ASSERT_TRUE(Shared->ConnectTo(G.M->FinalOut));
  };
  std::vector<float> Reference[2];
  for (int32_t Processors : {1, 4, 8}) {
    SCOPED_TRACE(Processors);
    TGraph G(Processors, true);
    Build(G);
    for (int32_t B = 0; B < 6; ++B) G.Render(B == 3 ? Block / 2 : Block);
    if (Processors == 1) {
      Reference[0] = G.Left;
      Reference[1] = G.Right;
      EXPECT_EQ(G.M->FinalOut->Threads.GetCount(), 0);
      continue;
    }
    EXPECT_GT(G.M->FinalOut->Threads.GetCount(), 0);
    ASSERT_EQ(G.Left.size(), Reference[0].size());
    for (size_t I = 0; I < G.Left.size(); ++I) {
      ASSERT_NEAR(G.Left[I], Reference[0][I], 1e-5f) << I;
      ASSERT_NEAR(G.Right[I], Reference[1][I], 1e-5f) << I;
    }
  }
}

// Threads serve with the manager's default buffer size, and a new block size
// reaches the threads' delay lines as well as the operators'.
TEST(ModularProcess, ThreadsFollowTheManagersBlockSize) {
  TGraph G(4, true, false);
  // Local: Master -> Amp -> P (100 samples) -> F. Thread 1: Ch0 -> F directly
  // (early: through the thread's delay line) and Ch0 -> P2 (50) -> F.
  // Thread 2: Ch1 -> B -> F.
  auto* Amp = G.AddAmp(2.0f);
  auto* P = G.Add<TEngineModularEffectOperator>();
  P->Plugin->LatencySamples = 100;
  auto* P2 = G.Add<TEngineModularEffectOperator>();
  P2->Plugin->LatencySamples = 50;
  auto* B = G.AddAmp(3.0f);
  auto* Ch0 = G.AddChannel(0);
  auto* Ch1 = G.AddChannel(1);
  G.Unlink(G.M->Master, G.M->FinalOut);
  ASSERT_TRUE(G.M->Master->ConnectTo(Amp) && Amp->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
  ASSERT_TRUE(Ch0->ConnectTo(G.M->FinalOut) && Ch0->ConnectTo(P2) && P2->ConnectTo(G.M->FinalOut));
  ASSERT_TRUE(Ch1->ConnectTo(B) && B->ConnectTo(G.M->FinalOut));
  auto Expected = [](int64_t F) {
    auto Ch = [F](int32_t Index, int64_t By) { return F >= By ? ChannelSignal(Index, F - By) : 0.0f; };
    return 2.0f * MasterSignal(F) + Ch(0, 100) + Ch(0, 50) + 3.0f * Ch(1, 100);
  };
  G.Render(2048);
  TEngineModularFinalOutOperator* F = G.M->FinalOut;
  ASSERT_EQ(F->Threads.GetCount(), 2);
  EXPECT_EQ(F->Threads.GetItem(0)->Operators.GetCount(), 2);
  EXPECT_EQ(F->Threads.GetItem(1)->Operators.GetItem(0), B);
  EXPECT_EQ(G.M->GraphDelay, 100);
  for (size_t I = 0; I < G.Left.size(); ++I) ASSERT_NEAR(G.Left[I], Expected(static_cast<int64_t>(I)), 1e-5f) << I;
  // After a change of block size the delay lines start empty again.
  G.M->SetBufferSize(512, 2);
  G.Left.clear();
  for (int32_t Blocks = 0; Blocks < 3; ++Blocks) G.Render(512);
  for (size_t I = 100; I < G.Left.size(); ++I)
    ASSERT_NEAR(G.Left[I], Expected(static_cast<int64_t>(I + 2048)), 1e-5f) << I;
}

// After the first block (which builds the schedule and sizes the delay
// lines), blocks allocate nothing on the thread that renders them.
TEST(ModularProcess, BlocksAllocateNothingAfterWarmUp) {
  for (int32_t Processors : {1, 4}) {
    SCOPED_TRACE(Processors);
    TGraph G(Processors, true);
    auto* P = G.Add<TEngineModularEffectOperator>();
    P->Plugin->LatencySamples = 100;
    ASSERT_TRUE(G.M->Master->ConnectTo(P) && P->ConnectTo(G.M->FinalOut));
    for (int32_t C = 0; C < 3; ++C) {
      auto* A = G.AddAmp(0.5f);
      ASSERT_TRUE(G.AddChannel(C)->ConnectTo(A) && A->ConnectTo(G.M->FinalOut));
    }
    G.Left.reserve(8 * Block);
    G.Right.reserve(8 * Block);
    G.Render();
    AllocationCounter::TScope Count;
    for (int32_t B = 0; B < 4; ++B) G.Render();
    EXPECT_EQ(Count.Bytes(), 0u);
  }
}

TEST(ModularProcess, GraphWithoutFinalOutputRendersNothingAndStillProcessesItsOperators) {
  TGraph G(1);
  G.M->RemoveOperator(G.M->FinalOut);
  ASSERT_EQ(G.M->FinalOut, nullptr);
  EXPECT_FALSE(G.Render());
  EXPECT_EQ(G.MasterCalls, 1);
}

} // namespace

}  // namespace ModularProcessTest
