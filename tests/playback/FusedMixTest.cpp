// The fused SSE voice pass against the routines it stands for: the resampler's SSE slot, the SSE filter, the SSE amplifier, the SSE mix routine and the SSE voice peaks, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ResamplerTestSupport.h"
#include "playback/EngineMixerRoutines.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineVoiceFilter.h"

namespace FusedMixTest {

namespace {

using namespace ResamplerTest;
using namespace EngineVoiceFilter;

class FusedMix : public SSEModeTest {
protected:
  // The 8-tap FastSINC table, so that mode 4 plays its own kernels; it does
  // not outlive the suite.
  static void SetUpTestSuite() {
    EngineResampling::InitUnit();
    ASSERT_TRUE(EngineResampling::FASTSINC->BuildTable(0));
  }
  static void TearDownTestSuite() {
    EngineResampling::DoneUnit();
    EngineResampling::InitUnit();
  }
};

// A voice's filter slots: coefficients that ring, and a history under way.
void SetFilter(TEngineVoiceMix& Voice) {
  float* S = Voice.FilterCoefficients;
  S[fsA0] = 0.31f;
  S[fsA1] = 0.62f;
  S[fsA2] = -0.27f;
  S[fsB0] = 0.45f;
  S[fsB1] = 0.83f;
  S[fsB2] = -0.11f;
  for (int32_t I = fsRetroLeftS1; I <= fsRetroRightS2; ++I) S[I] = 0.05f * float(I) - 0.1f;
  for (int32_t I = fsBiquadLeft; I < fsCount; ++I) S[I] = 0.03f * float(I) - 0.4f;
}

TEST_F(FusedMix, EqualsTheSeparateRoutinesBitForBit) {
  std::mt19937 Random(7);
  std::uniform_real_distribution<float> Sample(-1.0f, 1.0f);
  TEngineTrackMixerFilterLowPassRetro LowPass;
  TEngineTrackMixerFilterHighPassRetro HighPass;
  TEngineTrackMixerFilterBiquad Biquad;
  TEngineTrackMixerFilter* const Filters[] = {nullptr, &LowPass, &HighPass, &Biquad};
  TEngineTrackMixerAmplifierNoRamping Fixed;
  TEngineTrackMixerAmplifierRamping Ramping;
  TEngineTrackMixerMixer Mix;

  // Mode 4 with the table modes of the nearest phase and the phase
  // interpolation (the other modes ignore the table mode).
  for (const int32_t Mode : {0, 1, 2, 3, 4, 104})
    for (const int32_t Channels : {1, 2}) {
      auto Resampler = EngineResampling::CreateResampler(Mode % 100);
      ASSERT_NE(Resampler, nullptr);
      Resampler->TableMode = Mode / 100;
      TRig Rig(4000, Channels, 64);
      for (float& V : Rig.Data) V = Sample(Random);
      for (const int64_t Increment : {Step(0.7311), Step(-1.3702), Step(2.9)})
        for (const auto Gain : {TEngineMixTarget::Unity, TEngineMixTarget::Constant, TEngineMixTarget::Ramp})
          for (const auto Filter : {TEngineMixTarget::NoFilter, TEngineMixTarget::LowPass, TEngineMixTarget::HighPass,
                                    TEngineMixTarget::Biquad})
            for (const int32_t Count : {1, 3, 4, 7, 13, 64}) {
              SCOPED_TRACE(testing::Message() << "mode " << Mode << ", " << Channels << " channels, step " << Increment
                                              << ", gain " << Gain << ", filter " << Filter << ", " << Count
                                              << " frames");
              TEngineVoiceMix Start = Rig.Voice;
              Start.Position = At(2000, 0x9E3779B9u);
              Start.Increment = Increment;
              Start.CurrentGainLeft = Gain == TEngineMixTarget::Unity ? 1.0f : 0.43f;
              Start.CurrentGainRight = Gain == TEngineMixTarget::Unity ? 1.0f : -0.71f;
              Start.GainStepLeft = 0.0137f;
              Start.GainStepRight = -0.0091f;
              SetFilter(Start);
              std::vector<float> Base(size_t(2 * Count));
              for (float& V : Base) V = Sample(Random);

              // The separate routines, as the mixer ran them before.
              TEngineVoiceMix A = Start;
              std::vector<float> OutA = Base;
              Resampler->Voice = &A;
              Resampler->Work = &Rig.Work;
              Channels == 1 ? Resampler->ResampleMonoSSE(Count) : Resampler->ResampleStereoSSE(Count);
              if (TEngineTrackMixerFilter* F = Filters[Filter]) {
                F->Voice = &A;
                F->Work = &Rig.Work;
                F->ProcessSSE(Count);
              }
              if (Gain != TEngineMixTarget::Unity) {
                TEngineTrackMixerAmplifier& Amplifier =
                    Gain == TEngineMixTarget::Ramp ? static_cast<TEngineTrackMixerAmplifier&>(Ramping) : Fixed;
                Amplifier.Voice = &A;
                Amplifier.Work = &Rig.Work;
                Amplifier.ProcessSSE(Count);
              }
              Mix.Voice = &A;
              Mix.Work = &Rig.Work;
              Mix.MixSSE(Count, OutA.data(), OutA.data() + Count);

              // The fused pass.
              TEngineVoiceMix B = Start;
              std::vector<float> OutB = Base;
              TEngineMixTarget Target;
              Target.Left = OutB.data();
              Target.Right = OutB.data() + Count;
              Target.Gain = Gain;
              Target.Filter = Filter;
              // Half the cases also find the voice's peaks.
              Target.Peaks = (int32_t(Gain) + int32_t(Filter) + Count) % 2 == 0;
              Resampler->Voice = &B;
              const bool Fused =
                  Channels == 1 ? Resampler->MixMonoSSE(Count, Target) : Resampler->MixStereoSSE(Count, Target);
              // The FastSINC kernels leave filtered voices to the routines.
              EXPECT_EQ(Fused, Mode % 100 != 4 || Filter == TEngineMixTarget::NoFilter);
              if (!Fused) continue;

              for (size_t I = 0; I < OutA.size(); ++I) ASSERT_EQ(Bits(OutA[I]), Bits(OutB[I])) << "sample " << I;
              EXPECT_EQ(Bits(Target.LastLeft), Bits(Rig.Left[size_t(Count - 1)]));
              EXPECT_EQ(Bits(Target.LastRight), Bits(Rig.Right[size_t(Count - 1)]));
              if (Target.Peaks) {
                TEngineVoiceMix Peaks;
                EngineTrackMixer::MeasureChannelPeakSSE(Rig.Work, Peaks, Count);
                EXPECT_EQ(Bits(Target.PeakLeft), Bits(Peaks.MixPeakLeft));
                EXPECT_EQ(Bits(Target.PeakRight), Bits(Peaks.MixPeakRight));
              }
              EXPECT_EQ(A.Position, B.Position);
              EXPECT_EQ(Bits(A.CurrentGainLeft), Bits(B.CurrentGainLeft));
              EXPECT_EQ(Bits(A.CurrentGainRight), Bits(B.CurrentGainRight));
              EXPECT_EQ(0, std::memcmp(A.FilterCoefficients, B.FilterCoefficients, sizeof(A.FilterCoefficients)));
            }
    }
}

} // namespace

}  // namespace FusedMixTest
