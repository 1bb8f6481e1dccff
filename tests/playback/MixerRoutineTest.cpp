// The voice filters, amplifiers and mix routine: the voice's slots they read, their recursions and ramps, and the SSE forms against their scalar order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ResamplerTestSupport.h"
#include "playback/EngineMixerRoutines.h"
#include "playback/EngineVoiceFilter.h"

namespace MixerRoutineTest {

namespace {

using namespace ResamplerTest;
using namespace EngineVoiceFilter;
using EngineResampling::AntiDenormal;

// A voice and two work buffers holding Left and Right.
struct TChain {
  TChain(std::vector<float> L, std::vector<float> R) : Left(std::move(L)), Right(std::move(R)) {
    Work.Left = Left.data();
    Work.Right = Right.data();
  }
  void Bind(TEngineTrackMixerRoutine& Routine) {
    Routine.Voice = &Voice;
    Routine.Work = &Work;
  }
  template <typename TRoutine>
  void Run(TRoutine& Routine, TSlot Slot) {
    Bind(Routine);
    const int32_t Count = static_cast<int32_t>(Left.size());
    Slot == TSlot::SSE ? Routine.ProcessSSE(Count) : Routine.Process(Count);
  }
  float* Slots() { return Voice.FilterCoefficients; }

  std::vector<float> Left;
  std::vector<float> Right;
  TEngineVoiceMix Voice;
  TEngineMixerWorkBuffers Work;
};

class MixerRoutine : public SSEModeTest {};

constexpr float Unread = 100.0f; // in slots a routine must not read

// The resonant filters with dyadic values, so that both slots are exact: the
// coefficients A0 and, in the biquad's B0 and B1 slots, B1 and B2; the
// history s1, s2 of each side. The slots of the biquad are filled with values
// that would show if they were read.
TEST_F(MixerRoutine, ResonantFiltersRunTheirRecursionOnTheirSlots) {
  struct TCase {
    bool HighPass;
    float Left[3], Right[3];
    float LeftS1, LeftS2, RightS1, RightS2;
  };
  const TCase Cases[] = {
      {false, {1.5f, 0.625f, 0.34375f}, {0.5f, -0.875f, -0.15625f}, 0.34375f, 0.625f, -0.15625f, -0.875f},
      {true, {1.5f, 0.375f, 0.15625f}, {0.5f, -1.125f, -0.34375f}, 0.15625f, 0.375f, -0.34375f, -1.125f},
  };
  for (const TCase& C : Cases) {
    for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
      SCOPED_TRACE(std::string(C.HighPass ? "high-pass" : "low-pass") + (Slot == TSlot::SSE ? " SSE" : " plain"));
      TChain Chain({1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
      float* S = Chain.Slots();
      for (int32_t I = 0; I < fsCount; ++I) S[I] = Unread;
      S[fsA0] = 0.5f;
      S[fsRetroB1] = 0.25f;
      S[fsRetroB2] = 0.125f;
      S[fsRetroLeftS1] = 2.0f, S[fsRetroLeftS2] = 4.0f, S[fsRetroRightS1] = -8.0f, S[fsRetroRightS2] = 16.0f;
      TEngineTrackMixerFilterLowPassRetro LowPass;
      TEngineTrackMixerFilterHighPassRetro HighPass;
      C.HighPass ? Chain.Run(HighPass, Slot) : Chain.Run(LowPass, Slot);
      for (int32_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Chain.Left[I], C.Left[I]) << I;
        EXPECT_EQ(Chain.Right[I], C.Right[I]) << I;
      }
      EXPECT_EQ(S[fsRetroLeftS1], C.LeftS1);
      EXPECT_EQ(S[fsRetroLeftS2], C.LeftS2);
      EXPECT_EQ(S[fsRetroRightS1], C.RightS1);
      EXPECT_EQ(S[fsRetroRightS2], C.RightS2);
      for (int32_t I = fsBiquadLeft; I < fsCount; ++I) EXPECT_EQ(S[I], Unread) << I;
    }
  }
}

// With A0 = 1 and no feedback both pass the signal; the high-pass keeps
// y - x = 0 as its history. The plain slots add the offset.
TEST_F(MixerRoutine, ResonantFiltersWithoutFeedbackPassTheSignal) {
  TEngineTrackMixerFilterLowPassRetro LowPass;
  TEngineTrackMixerFilterHighPassRetro HighPass;
  for (TEngineTrackMixerFilter* Filter : {static_cast<TEngineTrackMixerFilter*>(&LowPass), static_cast<TEngineTrackMixerFilter*>(&HighPass)}) {
    for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
      TChain Chain({0.75f, -3.0f, 0.0f}, {5.0f, 0.5f, 2.0f});
      Chain.Slots()[fsA0] = 1.0f;
      Chain.Run(*Filter, Slot);
      EXPECT_EQ(Chain.Left, (std::vector<float>{0.75f, -3.0f, Slot == TSlot::Plain ? AntiDenormal : 0.0f}));
      EXPECT_EQ(Chain.Right, (std::vector<float>{5.0f, 0.5f, 2.0f}));
      if (Filter == &HighPass) {
        EXPECT_EQ(Chain.Slots()[fsRetroRightS1], 0.0f);
        EXPECT_EQ(Chain.Slots()[fsRetroRightS2], 0.0f);
      } else {
        EXPECT_EQ(Chain.Slots()[fsRetroRightS1], 2.0f);
        EXPECT_EQ(Chain.Slots()[fsRetroRightS2], 0.5f);
      }
    }
  }
}

// The biquad with dyadic values: y = B0 x + B1 x1 + B2 x2 + A1 y1 + A2 y2 over
// the histories y1, y2, x1, x2 of each side; the resonant filters' history
// and the A0 slot (the normaliser) are not read.
TEST_F(MixerRoutine, BiquadRunsDirectFormOneOnItsSlots) {
  for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
    SCOPED_TRACE(Slot == TSlot::SSE ? "SSE" : "plain");
    TChain Chain({2.0f, 0.0f}, {2.0f, 0.0f});
    float* S = Chain.Slots();
    for (int32_t I = 0; I < fsCount; ++I) S[I] = Unread;
    S[fsB0] = 0.5f, S[fsB1] = 0.25f, S[fsB2] = 0.125f, S[fsA1] = 0.0625f, S[fsA2] = -0.5f;
    const float LeftHistory[4] = {1.0f, 2.0f, 4.0f, 8.0f}; // y1, y2, x1, x2
    const float RightHistory[4] = {-1.0f, 0.0f, 2.0f, 0.0f};
    std::copy(LeftHistory, LeftHistory + 4, S + fsBiquadLeft);
    std::copy(RightHistory, RightHistory + 4, S + fsBiquadRight);
    TEngineTrackMixerFilterBiquad Biquad;
    Chain.Run(Biquad, Slot);
    EXPECT_EQ(Chain.Left, (std::vector<float>{2.0625f, 0.62890625f}));
    EXPECT_EQ(Chain.Right, (std::vector<float>{1.4375f, 1.33984375f}));
    const float LeftAfter[4] = {0.62890625f, 2.0625f, 0.0f, 2.0f};
    const float RightAfter[4] = {1.33984375f, 1.4375f, 0.0f, 2.0f};
    for (int32_t I = 0; I < 4; ++I) {
      EXPECT_EQ(S[fsBiquadLeft + I], LeftAfter[I]) << I;
      EXPECT_EQ(S[fsBiquadRight + I], RightAfter[I]) << I;
    }
    for (int32_t I = fsRetroLeftS1; I <= fsRetroRightS2; ++I) EXPECT_EQ(S[I], Unread) << I;
    EXPECT_EQ(S[fsA0], Unread);
  }
}

// A denormal, infinite or NaN history value is replaced by 0 before a plain
// run: with a silent input and a huge coefficient on that value the output is
// the offset alone.
TEST_F(MixerRoutine, PlainFiltersFlushTheirHistoryFirst) {
  struct TCase {
    int32_t Kind;
    int32_t History;
    int32_t Coefficient;
  };
  const TCase Cases[] = {
      {fkResonantLowPass, fsRetroLeftS1, fsRetroB1},       {fkResonantHighPass, fsRetroRightS2, fsRetroB2},
      {fkBiquadLowPass, fsBiquadLeft + 0, fsA1},           {fkBiquadLowPass, fsBiquadRight + 1, fsA2},
      {fkBiquadPeaking, fsBiquadLeft + 2, fsB1},           {fkBiquadPeaking, fsBiquadRight + 3, fsB2},
  };
  TEngineTrackMixerFilterLowPassRetro LowPass;
  TEngineTrackMixerFilterHighPassRetro HighPass;
  TEngineTrackMixerFilterBiquad Biquad;
  for (const TCase& C : Cases) {
    for (float Bad : {1e-40f, -1e-42f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
      TChain Chain({0.0f}, {0.0f});
      Chain.Slots()[C.History] = Bad;
      Chain.Slots()[C.Coefficient] = 0x1p100f;
      TEngineTrackMixerFilter& Filter = C.Kind == fkResonantLowPass    ? static_cast<TEngineTrackMixerFilter&>(LowPass)
                                        : C.Kind == fkResonantHighPass ? static_cast<TEngineTrackMixerFilter&>(HighPass)
                                                                       : static_cast<TEngineTrackMixerFilter&>(Biquad);
      Chain.Run(Filter, TSlot::Plain);
      EXPECT_EQ(Chain.Left[0], AntiDenormal) << C.History << " " << Bad;
      EXPECT_EQ(Chain.Right[0], AntiDenormal) << C.History << " " << Bad;
    }
  }
}

// The SSE filters against a scalar transcription of their order, over real
// coefficients of each family, and the plain filters against them loosely.
// Two segments give what one segment of the same frames gives: the history
// carries over through the voice.
TEST_F(MixerRoutine, SSEFiltersMatchTheirScalarOrderAndCarryTheirHistory) {
  constexpr int32_t Count = 96;
  struct TCase {
    int32_t Kind;
    TCoefficients C;
  };
  const TCase Cases[] = {
      {fkResonantLowPass, Resonant(false, 2500, 90.0f, 44100)},
      {fkResonantHighPass, Resonant(true, 800, 30.0f, 44100)},
      {fkResonantLowPass, ITLowPass(60.0f, 256.0f, 110.0f, 48000)},
      {fkBiquadLowPass, Biquad(fkBiquadLowPass, 70.0f, 256.0f, 60.0f, 1.0f, 44100)},
      {fkBiquadPeaking, Biquad(fkBiquadPeaking, 90.0f, 256.0f, 40.0f, 1.8f, 44100)},
      {fkBiquadHighShelf, Biquad(fkBiquadHighShelf, 50.0f, 256.0f, 20.0f, 0.6f, 48000)},
  };
  TNoise Noise(21);
  std::vector<float> InL(Count), InR(Count);
  for (int32_t I = 0; I < Count; ++I) InL[I] = Noise.Next(), InR[I] = Noise.Next();
  TEngineTrackMixerFilterLowPassRetro LowPass;
  TEngineTrackMixerFilterHighPassRetro HighPass;
  TEngineTrackMixerFilterBiquad BiquadFilter;
  for (const TCase& C : Cases) {
    SCOPED_TRACE("kind " + std::to_string(C.Kind));
    TEngineTrackMixerFilter& Filter = C.Kind == fkResonantLowPass    ? static_cast<TEngineTrackMixerFilter&>(LowPass)
                                      : C.Kind == fkResonantHighPass ? static_cast<TEngineTrackMixerFilter&>(HighPass)
                                                                     : static_cast<TEngineTrackMixerFilter&>(BiquadFilter);
    TEngineVoiceMix Start;
    Store(Start, C.Kind, C.C, 1.0f);
    const float* K = Start.FilterCoefficients;

    // The transcription, side by side.
    std::vector<float> Expected[2] = {InL, InR};
    for (std::vector<float>& Side : Expected) {
      float H[4] = {}; // y1, y2, x1, x2 (the resonant filters use y1, y2 as s1, s2)
      for (float& X : Side) {
        float Y;
        if (IsBiquad(C.Kind)) {
          Y = (((K[fsB0] * X + K[fsB1] * H[2]) + K[fsB2] * H[3]) + K[fsA2] * H[1]) + K[fsA1] * H[0];
          H[3] = H[2], H[2] = X, H[1] = H[0], H[0] = Y;
        } else {
          Y = (K[fsA0] * X + K[fsRetroB2] * H[1]) + K[fsRetroB1] * H[0];
          H[1] = H[0], H[0] = C.Kind == fkResonantHighPass ? Y - X : Y;
        }
        X = Y;
      }
    }

    for (TSlot Slot : {TSlot::SSE, TSlot::Plain}) {
      TChain Whole(InL, InR);
      Whole.Voice = Start;
      Whole.Run(Filter, Slot);
      TChain Halves(InL, InR);
      Halves.Voice = Start;
      Halves.Bind(Filter);
      Slot == TSlot::SSE ? Filter.ProcessSSE(Count / 2) : Filter.Process(Count / 2);
      Halves.Work.Left += Count / 2, Halves.Work.Right += Count / 2;
      Slot == TSlot::SSE ? Filter.ProcessSSE(Count - Count / 2) : Filter.Process(Count - Count / 2);
      for (int32_t I = 0; I < Count; ++I) {
        if (Slot == TSlot::SSE) {
          ASSERT_EQ(Bits(Whole.Left[I]), Bits(Expected[0][I])) << I;
          ASSERT_EQ(Bits(Whole.Right[I]), Bits(Expected[1][I])) << I;
        } else {
          ASSERT_NEAR(Whole.Left[I], Expected[0][I], 1e-5f) << I;
          ASSERT_NEAR(Whole.Right[I], Expected[1][I], 1e-5f) << I;
        }
        ASSERT_EQ(Bits(Halves.Left[I]), Bits(Whole.Left[I])) << I;
        ASSERT_EQ(Bits(Halves.Right[I]), Bits(Whole.Right[I])) << I;
      }
      EXPECT_TRUE(Halves.Voice == Whole.Voice);
    }
  }
}

// Gain 0 to 1 over four frames in steps of 0.25 (and 1 down to -1 in steps of
// -0.5 on the right): the first frame is already one step along.
TEST_F(MixerRoutine, RampingAmplifierStepsBeforeEachFrame) {
  TEngineTrackMixerAmplifierRamping Ramp;
  for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
    TChain Chain({1.0f, 1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 2.0f});
    Chain.Voice.CurrentGainLeft = 0.0f;
    Chain.Voice.GainStepLeft = 0.25f;
    Chain.Voice.CurrentGainRight = 1.0f;
    Chain.Voice.GainStepRight = -0.5f;
    Chain.Run(Ramp, Slot);
    const float Zero = Slot == TSlot::Plain ? AntiDenormal : 0.0f;
    EXPECT_EQ(Chain.Left, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(Chain.Right, (std::vector<float>{1.0f, Zero, -1.0f, -2.0f}));
    EXPECT_EQ(Chain.Voice.CurrentGainLeft, 1.0f);
    EXPECT_EQ(Chain.Voice.CurrentGainRight, -1.0f);
    EXPECT_EQ(Chain.Voice.GainStepLeft, 0.25f); // the mixer ends the ramp, not the amplifier
  }
}

// A step that is not exact in binary: the gain is summed step by step in
// single precision (not start + i x step), the same in both slots.
TEST_F(MixerRoutine, RampingAmplifierSumsItsStepsInSingle) {
  constexpr int32_t Count = 300;
  TEngineTrackMixerAmplifierRamping Ramp;
  TNoise Noise(4);
  std::vector<float> In(Count);
  for (float& X : In) X = 0.5f + 0.5f * std::fabs(Noise.Next());
  std::vector<float> Expected(Count);
  float G = 0.1f;
  for (int32_t I = 0; I < Count; ++I) {
    G += 1.0f / 3.0f;
    Expected[I] = G * In[I];
  }
  for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
    TChain Chain(In, In);
    Chain.Voice.CurrentGainLeft = Chain.Voice.CurrentGainRight = 0.1f;
    Chain.Voice.GainStepLeft = Chain.Voice.GainStepRight = 1.0f / 3.0f;
    Chain.Run(Ramp, Slot);
    for (int32_t I = 0; I < Count; ++I) ASSERT_EQ(Bits(Chain.Left[I]), Bits(Expected[I])) << I;
    EXPECT_EQ(Chain.Right, Chain.Left);
    EXPECT_EQ(Chain.Voice.CurrentGainLeft, G);
  }
}

TEST_F(MixerRoutine, FixedGainAmplifierScalesEachSide) {
  struct TCase {
    float GainLeft, GainRight;
    TSlot Slot;
    float Left, Right; // of the inputs 3 and -1.5
  };
  const TCase Cases[] = {
      {0.5f, -2.0f, TSlot::Plain, 1.5f, 3.0f},
      {0.5f, -2.0f, TSlot::SSE, 1.5f, 3.0f},
      {1e-40f, 0.0f, TSlot::Plain, AntiDenormal, AntiDenormal}, // its denormal copy flushed
      {1e-40f, 0.0f, TSlot::SSE, 0.0f, 0.0f},                   // read as 0 with denormals-are-zero
  };
  TEngineTrackMixerAmplifierNoRamping Amplifier;
  for (const TCase& C : Cases) {
    TChain Chain({3.0f, 3.0f, 3.0f, 3.0f, 3.0f}, {-1.5f, -1.5f, -1.5f, -1.5f, -1.5f});
    Chain.Voice.CurrentGainLeft = C.GainLeft;
    Chain.Voice.CurrentGainRight = C.GainRight;
    Chain.Run(Amplifier, C.Slot);
    EXPECT_EQ(Chain.Left, std::vector<float>(5, C.Left));
    EXPECT_EQ(Chain.Right, std::vector<float>(5, C.Right));
    EXPECT_EQ(Chain.Voice.CurrentGainLeft, C.GainLeft);
  }
}

// The mix routine adds the work buffers into the output cursors; zeros leave
// the output as it was, apart from the plain slot's offset.
TEST_F(MixerRoutine, MixAddsTheWorkBuffersIntoTheOutput) {
  struct TCase {
    float WorkLeft, WorkRight;
    TSlot Slot;
    std::vector<float> Left, Right;
  };
  const std::vector<float> Start = {0.0f, 0.5f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const TCase Cases[] = {
      {0.0f, 0.0f, TSlot::Plain, {AntiDenormal, 0.5f, -3.0f, AntiDenormal, AntiDenormal, AntiDenormal, 0},
       {AntiDenormal, 0.5f, -3.0f, AntiDenormal, AntiDenormal, AntiDenormal, 0}},
      {0.0f, 0.0f, TSlot::SSE, Start, Start},
      {1.0f, -0.25f, TSlot::Plain, {1.0f, 1.5f, -2.0f, 1, 1, 1, 1}, {-0.25f, 0.25f, -3.25f, -0.25f, -0.25f, -0.25f, -0.25f}},
      {1.0f, -0.25f, TSlot::SSE, {1.0f, 1.5f, -2.0f, 1, 1, 1, 1}, {-0.25f, 0.25f, -3.25f, -0.25f, -0.25f, -0.25f, -0.25f}},
  };
  TEngineTrackMixerMixer Mixer;
  for (const TCase& C : Cases) {
    TChain Chain(std::vector<float>(6, C.WorkLeft), std::vector<float>(6, C.WorkRight));
    Chain.Bind(Mixer);
    std::vector<float> Left = Start, Right = Start;
    // Six frames at the cursors: the seventh output frame stays.
    C.Slot == TSlot::SSE ? Mixer.MixSSE(6, Left.data(), Right.data()) : Mixer.Mix(6, Left.data(), Right.data());
    std::vector<float> WantLeft = C.Left, WantRight = C.Right;
    WantLeft[6] = WantRight[6] = 0.0f;
    EXPECT_EQ(Left, WantLeft) << C.WorkLeft;
    EXPECT_EQ(Right, WantRight) << C.WorkLeft;
  }
}

} // namespace

}  // namespace MixerRoutineTest
