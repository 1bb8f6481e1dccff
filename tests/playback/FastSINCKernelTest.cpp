// The FastSINC kernels: bands, band pairs, weights and limits, slot dispatch, the invariants of every kernel form, and the SSE sums against scalar transcriptions of their orders.
#include <cmath>
#include <cstring>
#include <functional>

#include "FastSINCTestSupport.h"

namespace FastSINCKernelTest {

using namespace FastSINCTest;

namespace {

// ---------------------------------------------------------------------------
// Bands, band pairs, weights, limits, dispatch.

template <class TResampler>
void ExpectNearestBands(std::initializer_list<std::pair<double, int32_t>> Cases) {
  // Each step is tried with both signs, because the band depends on the size of the step and not
  // on the playing direction.
  for (const auto& [Step, Band] : Cases) {
    EXPECT_EQ(TResampler::NearestBand(Fixed(Step)), Band) << TResampler::Taps << " taps, step " << Step;
    EXPECT_EQ(TResampler::NearestBand(-Fixed(Step)), Band) << TResampler::Taps << " taps, step " << -Step;
  }
}

// One expected result of BandPair for a 32.32 step. Tolerance is read only when Weight is not
// negative, since the zero-weight cases are compared exactly.
struct TPairCase {
  int64_t Step;
  int32_t Lower, Upper;
  double Weight;  // negative: exactly 0
  double Tolerance;
};

template <class TResampler>
void ExpectBandPairs(std::initializer_list<TPairCase> Cases) {
  for (const TPairCase& C : Cases) {
    for (int64_t Step : {C.Step, -C.Step}) {
      const TFastSINCBandPair P = TResampler::BandPair(Step);
      // Dividing by 2^32 turns the fixed-point step back into a plain ratio for the failure
      // message.
      const std::string Where = std::to_string(TResampler::Taps) + " taps, step " + std::to_string(Step / 4294967296.0);
      EXPECT_EQ(P.Lower, C.Lower) << Where;
      EXPECT_EQ(P.Upper, C.Upper) << Where;
      if (C.Weight < 0) {
        // A zero weight has to be exact, not just small: the reference further down tests
        // UpperFactor against 0 to decide whether the upper band takes part at all.
        EXPECT_EQ(P.Weight, 0.0) << Where;
        EXPECT_EQ(P.UpperFactor, 0.0f) << Where;
        EXPECT_EQ(P.LowerFactor, 1.0f) << Where;
      } else {
        EXPECT_NEAR(P.Weight, C.Weight, C.Tolerance) << Where;
        EXPECT_EQ(P.UpperFactor, static_cast<float>(P.Weight)) << Where;
        // LowerFactor is rounded from 1 - Weight in long double, not from 1 - UpperFactor. Close
        // to the next band UpperFactor rounds to 1, and subtracting that would lose the small
        // share that the lower band still has.
        EXPECT_EQ(P.LowerFactor, static_cast<float>(1.0L - P.Weight)) << Where;
      }
    }
  }
}

// Bands are a semitone apart, so the nearest one is 12 x log2(step) rounded: 1.5 gives 7.02, hence
// band 7, and 3000 gives about 138.6, which is held at the last band, 127. Steps up to 1 use band
// 0.
TEST(FastSINCBands, OneHundredTwentyEightBands) {
  using R = TEngineTrackMixerResamplerFastSINC256;
  ExpectNearestBands<R>({{0.0, 0}, {0.5, 0}, {1.0, 0}, {1.03, 1}, {1.5, 7}, {2.0, 12}, {3.0, 19}, {3000.0, 127}});
  EXPECT_EQ(R::NearestBand(One + 1), 0);
  // The weight is linear in the step between two band steps, not in semitones. For 1.5 the
  // neighbours are 2^(7/12) = 1.4983 and 2^(8/12) = 1.5874, so the weight is 0.0017 / 0.0891,
  // about 0.019.
  ExpectBandPairs<R>({{Fixed(1.03), 0, 1, (1.03 - 1.0) / (std::exp2(1.0 / 12) - 1.0), 1e-8},
                      {Fixed(1.5), 7, 8, 0.0190015, 1e-6},
                      {Fixed(2.0), 12, 13, -1, 0},
                      {Fixed(0.5), 0, 0, -1, 0},
                      {One, 0, 0, -1, 0},
                      {Fixed(3000.0), 127, 127, -1, 0}});
}

TEST(FastSINCBands, EightyFourBands) {
  using R = TEngineTrackMixerResamplerFastSINC512;
  // The switch between neighbours falls halfway in semitones: 1.029 is 0.49 and stays at band 0,
  // 1.03 is 0.51 and goes to band 1. Likewise 117.3 is 82.49 and 118 is 82.59. Step 128 would be
  // band 84, so it is held at 83.
  ExpectNearestBands<R>({{1.0, 0}, {1.029, 0}, {1.03, 1}, {3.0, 19}, {117.3, 82}, {118.0, 83}, {128.0, 83}});
  // About 120.816 in 32.32, the step of band 83 (2^(83/12)). One unit below it the pair is still
  // 82 and 83; from 120.8160 on, both members are the last band and the weight is 0.
  const int64_t Limit = 518900390976;
  ExpectBandPairs<R>({{One + 1, 0, 1, 0x1p-32 / (std::exp2(1.0 / 12) - 1.0), 1e-15},
                      {Fixed(2.0), 12, 13, -1, 0},
                      {Limit - 1, 82, 83, 1.0 - 4.4672e-11, 1e-14},
                      {Fixed(120.8160), 83, 83, -1, 0},
                      {Fixed(500.0), 83, 83, -1, 0}});
  const TFastSINCBandPair Top = R::BandPair(Limit - 1);
  // The weight is so close to 1 that it becomes 1.0f in single precision, while LowerFactor keeps
  // its own tiny value.
  EXPECT_EQ(Top.UpperFactor, 1.0f);
  EXPECT_NEAR(Top.LowerFactor, 4.4672e-11, 1e-14);
}

TEST(FastSINCBands, SixtyFourBands) {
  using R = TEngineTrackMixerResamplerFastSINC1024;
  // Step 36 is 62.04 semitones and 37 is 62.51, so the rounding to the last band, 63, happens
  // between them.
  ExpectNearestBands<R>({{0.5, 0}, {1.0, 0}, {1.5, 7}, {2.0, 12}, {4.0, 24}, {36.0, 62}, {37.0, 63}, {1000.0, 63}});
  EXPECT_EQ(R::NearestBand(One + 1), 0);
  ExpectBandPairs<R>({{Fixed(1.5), 7, 8, 0.0190015, 1e-6},
                      {Fixed(10.0), 39, 40, 0.8597, 1e-4},
                      {Fixed(37.0), 62, 63, 0.5062, 1e-4},
                      {Fixed(38.0), 62, 63, 0.9744, 1e-4},
                      {One + 1, 0, 1, 0x1p-32 / (std::exp2(1.0 / 12) - 1.0), 1e-15},
                      {Fixed(38.06), 63, 63, -1, 0}});
  // Exact powers of two: 12 log2 lies a hair above the whole number, so the
  // lower band is that number and the weight is exactly 0.
  for (int32_t N = 1; N <= 5; ++N) ExpectBandPairs<R>({{One << N, 12 * N, 12 * N + 1, -1, 0}});
}

// Each limit is the step of the last band in 32.32: 2^(127/12), about 1534.27, for 128 bands;
// 2^(83/12), about 120.82, for 84; and 2^(63/12), about 38.05, for 64. The 8-tap and 256-tap
// resamplers share a limit because they have the same number of bands.
TEST(FastSINCBands, BandFadeLimits) {
  auto Tables = std::make_unique<TEngineFASTSINC>();
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC8(*Tables).BandFadeLimit, 6589624212019);
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC256(*Tables).BandFadeLimit, 6589624212019);
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC512(*Tables).BandFadeLimit, 518900390976);
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC1024(*Tables).BandFadeLimit, 0x260DFC1463);
  EXPECT_EQ(TEngineTrackMixerResamplerFastSINC1024(*Tables).TableMode, 0);
}

// Mode 2 crossfades bands only while the size of the step lies strictly between 1 and the limit;
// at either end and outside, it falls back to phase interpolation. Mode 1 interpolates phases at
// every step tried, and the other modes tried take the nearest phase.
TEST(FastSINCBands, KernelChoiceByTableModeAndStep) {
  using K = TFastSINCKernel;
  const int64_t L256 = 6589624212019, L512 = 518900390976, L1024 = 0x260DFC1463;
  const struct {
    int32_t Mode;
    // The limit is an argument of its own, so the same step can go either way: 200 is past the
    // 84-band limit of about 120.8 but well inside the 128-band limit of about 1534.
    int64_t Step, Limit;
    K Want;
  } Cases[] = {
      {0, Fixed(1.5), L512, K::NearestPhase},   {3, Fixed(1.5), L512, K::NearestPhase},
      {-1, Fixed(1.5), L512, K::NearestPhase},  {1, Fixed(1.5), L512, K::PhaseLerp},
      {1, L512 + 1, L512, K::PhaseLerp},         {2, One, L512, K::PhaseLerp},
      {2, -One, L512, K::PhaseLerp},             {2, One + 1, L512, K::BandFade},
      {2, -Fixed(2.0), L512, K::BandFade},       {2, 0, L512, K::PhaseLerp},
      {2, Fixed(0.5), L512, K::PhaseLerp},       {2, L512, L512, K::PhaseLerp},
      {2, L512 - 1, L512, K::BandFade},          {2, Fixed(120.0), L512, K::BandFade},
      {2, Fixed(120.9), L512, K::PhaseLerp},     {2, Fixed(200.0), L512, K::PhaseLerp},
      {2, Fixed(200.0), L256, K::BandFade},      {2, Fixed(2000.0), L256, K::PhaseLerp},
      {2, Fixed(38.0), L1024, K::BandFade},      {2, L1024, L1024, K::PhaseLerp},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TEngineTrackMixerResamplerFastSINC512::SelectKernel(C.Mode, C.Step, C.Limit), C.Want)
        << C.Mode << " " << C.Step;
}

// ---------------------------------------------------------------------------
// Synthetic tables of all eight kinds, shared by the tests below.

class FastSINCKernels : public TDenormalModeTest {
protected:
  // The tables are built once for the whole suite and shared by its tests, so a test must not
  // change them. Kind k stands for 8 << k taps, from 8 up to 1024.
  static void SetUpTestSuite() {
    Tables = new TEngineFASTSINC;
    for (int32_t Kind = 0; Kind < 8; ++Kind) {
      Synthetic[Kind] = new TSyntheticTable(Kind, 2, 17 + Kind);
      Tables->InstallTable(Kind, Synthetic[Kind]->Bands);
    }
  }
  static void TearDownTestSuite() {
    // The resampler tables go first, so they never outlive the synthetic bands that were installed
    // in them.
    delete Tables;
    // S is a reference to the array slot, so clearing it resets the static pointer itself and not
    // a copy.
    for (TSyntheticTable*& S : Synthetic) delete S, S = nullptr;
  }
  static TEngineFASTSINC* Tables;
  static TSyntheticTable* Synthetic[8];
};
TEngineFASTSINC* FastSINCKernels::Tables = nullptr;
TSyntheticTable* FastSINCKernels::Synthetic[8] = {};

// Repeatable noise from a xorshift generator. The wide margins matter: the longest window reaches
// 512 frames back, so a voice at frame 50 already reads from frame -462.
TSource RandomSource(int32_t Channels, uint32_t Seed, bool EqualSides = false) {
  TSource S(Channels, -600, 1800);  // frames -600 .. 1199
  // A xorshift state of 0 would stay 0 for good; adding 1 keeps seed 0 from starting there.
  uint32_t State = Seed * 747796405u + 1u;
  for (int32_t F = -600; F < 1200; ++F)
    for (int32_t C = 0; C < Channels; ++C) {
      State ^= State << 13, State ^= State >> 17, State ^= State << 5;
      // The top 24 bits scale exactly to a float from -1 up to just below 1; 0x800000, for
      // example, gives 0. With EqualSides the right side copies the left one, which has been
      // written just before it, and the generator still advances.
      S.At(F, C) = EqualSides && C == 1 ? S.At(F, 0) : static_cast<float>(State >> 8) * 0x1p-23f - 1.0f;
    }
  return S;
}

struct TSlotCall {
  int32_t Channels;
  bool SSE;
};
constexpr TSlotCall Slots[] = {{1, false}, {2, false}, {1, true}, {2, true}};

// Picks the slot by channel count and SSE alone. Which kernel then runs depends on the table mode
// and step that were attached beforehand, so Attach has to come first.
void CallSlot(TEngineTrackMixerResampler& R, TSlotCall S, int32_t Count) {
  if (S.SSE)
    S.Channels == 1 ? R.ResampleMonoSSE(Count) : R.ResampleStereoSSE(Count);
  else
    S.Channels == 1 ? R.ResampleMono(Count) : R.ResampleStereo(Count);
}

// Mode 2 at 1.5 runs the band crossfade with a weight that is not 0.
constexpr struct {
  int32_t Mode;
  // A negative step plays backward. Step 2.0 lies exactly on band 12, so mode 2 runs there with an
  // upper factor of 0, unlike at 1.5. SilenceAndEmptyBlocks finds the latter form by its step, so
  // the two must be changed together.
  double Step;
} Forms[] = {{0, 0.7}, {1, -1.7}, {2, 1.5}, {2, 2.0}};

TEST_F(FastSINCKernels, MonoSourcesGiveEqualSidesAndPositionsAdvanceByCountSteps) {
  const TSource Source = RandomSource(1, 3);
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    auto R = EngineFASTSINC::CreateResampler(8 << Kind, *Tables);
    for (const auto& F : Forms)
      for (bool SSE : {false, true}) {
        // The top 12 bits of the fraction pick the phase and the low 20 the weight: 0xFFF80000 is
        // phase 4095 with weight one half. The phase after it is phase 0 of the next frame, so the
        // first output already needs that carry.
        const uint64_t Start = (uint64_t(100) << 32) + 0xFFF80000u;  // phase 4095 first
        TRun Run(Source, Start, Fixed(F.Step), 9);
        Run.Attach(*R, F.Mode);
        CallSlot(*R, {1, SSE}, 9);
        // The product is taken modulo 2^64, which makes the sum right for negative steps too.
        EXPECT_EQ(Run.Voice.Position, Start + 9 * static_cast<uint64_t>(Fixed(F.Step)));
        for (int32_t I = 0; I < 9; ++I) ASSERT_TRUE(SameBits(Run.Left[I], Run.Right[I])) << Kind << " " << I;
        // The buffers hold one entry more than the block. It must still be NaN, which shows that
        // the kernel did not write past Count.
        EXPECT_TRUE(std::isnan(Run.Left[9]) && std::isnan(Run.Right[9]));
      }
  }
}

TEST_F(FastSINCKernels, StereoSidesDependOnTheirOwnChannelOnly) {
  const TSource Equal = RandomSource(2, 5, true);
  TSource Changed = Equal;
  // Only the right channel is moved; the left one stays bit for bit the same in both sources.
  for (int32_t F = -600; F < 1200; ++F) Changed.At(F, 1) += 0.25f;
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    auto R = EngineFASTSINC::CreateResampler(8 << Kind, *Tables);
    for (const auto& F : Forms)
      for (bool SSE : {false, true}) {
        TRun A(Equal, (uint64_t(90) << 32) + 0x80123456u, Fixed(F.Step), 7);
        A.Attach(*R, F.Mode);
        CallSlot(*R, {2, SSE}, 7);
        // Run A has already advanced its position by 7 steps, so taking them off again gives run B
        // the same start.
        TRun B(Changed, A.Voice.Position - 7 * static_cast<uint64_t>(Fixed(F.Step)), Fixed(F.Step), 7);
        B.Attach(*R, F.Mode);
        CallSlot(*R, {2, SSE}, 7);
        for (int32_t I = 0; I < 7; ++I) {
          ASSERT_TRUE(SameBits(A.Left[I], A.Right[I])) << Kind << " " << F.Mode << " " << I;
          ASSERT_TRUE(SameBits(A.Left[I], B.Left[I])) << Kind << " " << F.Mode << " " << I;
          // The right side has to change, or a kernel that read the left channel twice would pass
          // the checks above.
          ASSERT_FALSE(SameBits(A.Right[I], B.Right[I])) << Kind << " " << F.Mode << " " << I;
        }
      }
  }
}

// With the fraction's low 20 bits 0 at every frame the phase weight is 0 and
// the phase interpolation gives the nearest phase's values.
TEST_F(FastSINCKernels, WeightZeroEqualsTheNearestPhase) {
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    auto R = EngineFASTSINC::CreateResampler(8 << Kind, *Tables);
    for (TSlotCall S : Slots) {
      const TSource Source = RandomSource(S.Channels, 9);
      // Phase 4095 with weight 0. A step of 1.25 adds 0x40000000 to the fraction, which moves the
      // phase by 1024 and leaves the low 20 bits at 0 on every frame.
      const uint64_t Start = (uint64_t(50) << 32) + (uint64_t(4095) << 20);
      std::vector<float> Out[2];
      for (int32_t Mode : {0, 1}) {
        TRun Run(Source, Start, Fixed(1.25), 8);
        Run.Attach(*R, Mode);
        CallSlot(*R, S, 8);
        Out[Mode] = Run.Left;
        // Right loses its spare NaN entry here, but Left keeps its own in the middle of the joined
        // list, which is why the comparison skips NaN.
        Out[Mode].insert(Out[Mode].end(), Run.Right.begin(), Run.Right.end() - 1);
      }
      for (size_t I = 0; I < Out[0].size(); ++I)
        if (!std::isnan(Out[0][I])) {
          ASSERT_TRUE(SameBits(Out[0][I], Out[1][I])) << Kind << " " << I;
        }
    }
  }
}

// Silence: the plain kernels give the anti-denormal constant (the crossfade
// when its weight is 0), the SSE kernels exactly 0. Count 0 writes nothing.
TEST_F(FastSINCKernels, SilenceAndEmptyBlocks) {
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    auto R = EngineFASTSINC::CreateResampler(8 << Kind, *Tables);
    for (TSlotCall S : Slots) {
      TSource Source(S.Channels, -600, 1400);
      for (const auto& F : Forms) {
        // The two band factors are rounded separately and need not add up to exactly 1, so the
        // mixed constant need not come back as the same float.
        if (F.Step == 1.5) continue;  // a weight that is not 0
        TRun Run(Source, (uint64_t(64) << 32) + 0x7654321u, Fixed(F.Step), 5);
        Run.Attach(*R, F.Mode);
        CallSlot(*R, S, 5);
        for (int32_t I = 0; I < 5; ++I) {
          ASSERT_EQ(Run.Left[I], S.SSE ? 0.0f : 1.0e-24f) << Kind << " " << F.Mode;
          ASSERT_EQ(Run.Right[I], S.SSE ? 0.0f : 1.0e-24f) << Kind << " " << F.Mode;
        }
        TRun Empty(Source, (uint64_t(64) << 32) + 0x7654321u, Fixed(F.Step), 0);
        Empty.Attach(*R, F.Mode);
        CallSlot(*R, S, 0);
        EXPECT_TRUE(std::isnan(Empty.Left[0]) && std::isnan(Empty.Right[0]));
        // An empty block must also leave the voice where it was, fraction included.
        EXPECT_EQ(Empty.Voice.Position, (uint64_t(64) << 32) + 0x7654321u);
      }
    }
  }
}

// The slots pass the block to the kernel their table mode and step call for.
TEST_F(FastSINCKernels, SlotsRunTheChosenKernel) {
  TEngineTrackMixerResamplerFastSINC512 R(*Tables);
  const TSource Mono = RandomSource(1, 11), Stereo = RandomSource(2, 12);
  using TKernel = void (TEngineTrackMixerResamplerFastSINC512::*)(int32_t);
  using T = TEngineTrackMixerResamplerFastSINC512;
  const struct {
    int32_t Mode;
    int64_t Step;
    TSlotCall Slot;
    TKernel Kernel;
  } Cases[] = {
      {0, Fixed(3.0), {1, false}, &T::MonoNearestPhase},      {7, Fixed(3.0), {2, false}, &T::StereoNearestPhase},
      {1, Fixed(3.0), {1, true}, &T::MonoPhaseLerpSSE},       {2, R.BandFadeLimit - 1, {1, false}, &T::MonoBandFade},
      {2, R.BandFadeLimit, {1, false}, &T::MonoPhaseLerp},    {2, -Fixed(1.5), {2, false}, &T::StereoBandFade},
      {2, Fixed(1.5), {1, true}, &T::MonoBandFadeSSE},        {2, Fixed(1.5), {2, true}, &T::StereoBandFadeSSE},
      {-1, Fixed(1.5), {2, true}, &T::StereoNearestPhaseSSE}, {2, One, {2, true}, &T::StereoPhaseLerpSSE},
  };
  for (const auto& C : Cases) {
    const TSource& Source = C.Slot.Channels == 1 ? Mono : Stereo;
    // The steps just below the limit are the long ones: the fourth frame lies near 300 + 3 x 120.8
    // = 662, and 256 frames of window beyond that still fit in the source, which ends at 1199.
    const uint64_t Start = (uint64_t(300) << 32) + 0x31415926u;
    TRun BySlot(Source, Start, C.Step, 4), Direct(Source, Start, C.Step, 4);
    BySlot.Attach(R, C.Mode);
    CallSlot(R, C.Slot, 4);
    // The resampler is shared, so it has to be pointed at the second run's voice and buffers
    // before the direct call.
    Direct.Attach(R, C.Mode);
    (R.*C.Kernel)(4);
    for (int32_t I = 0; I < 4; ++I) {
      // Only a comparison of bits can tell a plain kernel from its SSE form, whose results agree
      // up to rounding.
      EXPECT_TRUE(SameBits(BySlot.Left[I], Direct.Left[I])) << C.Mode << " " << C.Step;
      EXPECT_TRUE(SameBits(BySlot.Right[I], Direct.Right[I])) << C.Mode << " " << C.Step;
    }
  }
}

// The plain and the SSE kernels compute the same values in other orders and
// precisions: they agree up to single rounding of the sums.
TEST_F(FastSINCKernels, PlainAndSSEAgreeUpToRounding) {
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    const int32_t Taps = 8 << Kind;
    auto R = EngineFASTSINC::CreateResampler(Taps, *Tables);
    for (int32_t Channels : {1, 2}) {
      const TSource Source = RandomSource(Channels, 21 + Kind);
      for (const auto& F : Forms) {
        std::vector<float> Out[2];
        for (bool SSE : {false, true}) {
          TRun Run(Source, (uint64_t(200) << 32) + 0xABCDEF01u, Fixed(F.Step), 12);
          Run.Attach(*R, F.Mode);
          CallSlot(*R, {Channels, SSE}, 12);
          // The flag serves as the index: entry 0 holds the plain result and entry 1 the SSE
          // result.
          Out[SSE] = Run.Left;
          Out[SSE].insert(Out[SSE].end(), Run.Right.begin(), Run.Right.end() - 1);
        }
        // Rows of random coefficients of up to 2/Taps against values up to 1.
        const double Tolerance = (Taps + 8) * 2.0 * 0x1p-24 * 4;
        // The allowed difference grows with the tap count: 8 taps give 16 x 2 x 2^-24 x 4, about
        // 7.6e-6, and 1024 taps about 4.9e-4.
        for (size_t I = 0; I < Out[0].size(); ++I)
          if (!std::isnan(Out[0][I])) {
            ASSERT_NEAR(Out[0][I], Out[1][I], Tolerance) << Kind << " " << F.Mode;
          }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The SSE sums of 256, 512 and 1024 taps against scalar transcriptions of
// their stated orders, bit for bit; the plain sums against the tap-order chain.
// Lane n of vector k holds tap 4k + n; P(k) below is one lane's product.

using TLane = std::function<float(int32_t)>;

// Adds lanes 0 and 2, then 1 and 3, then both sums. Float addition is not associative, so the
// grouping here and in the orders below is part of the expected result and must not be simplified.
float Join(const float S[4]) { return (S[0] + S[2]) + (S[1] + S[3]); }

// The first-row order of each tap count, as written for it.
float OrderA(int32_t Taps, const TLane& V) {
  // Each product enters once. 256 taps make 64 vectors: vector 0, then 9 groups of 7. 512 taps
  // make 128: vector 0, 18 groups and vector 127. The last branch is for 1024 taps only: vectors 0
  // to 7, 35 groups up to 252, then 255, 254 and 253 from the top down.
  float S = V(0);
  if (Taps == 256) {
    for (int32_t C = 1; C <= 57; C += 7)
      S = (S + ((V(C + 3) + V(C + 4)) + (V(C + 5) + V(C + 6)))) + (V(C) + (V(C + 1) + V(C + 2)));
  } else if (Taps == 512) {
    for (int32_t G = 1; G <= 120; G += 7)
      S = (S + ((V(G + 3) + V(G + 4)) + (V(G + 5) + V(G + 6)))) + (V(G) + (V(G + 1) + V(G + 2)));
    S = S + V(127);
  } else {
    S = (V(0) + ((V(4) + V(5)) + (V(6) + V(7)))) + (V(1) + (V(2) + V(3)));
    for (int32_t G = 0; G <= 34; ++G) {
      auto U = [&](int32_t N) { return V(8 + 7 * G + N - 1); };
      S = (S + ((U(4) + U(5)) + (U(6) + U(7)))) + (U(1) + (U(2) + U(3)));
    }
    S = ((S + V(255)) + V(254)) + V(253);
  }
  return S;
}

// The next phase's order of each tap count.
float OrderB(int32_t Taps, const TLane& V) {
  // Here the groups have 6 vectors, so the remainders differ: for 256 taps 10 groups end at vector
  // 60 and leave 63, 62 and 61; for 512 taps 21 groups end at 126; for 1024 taps vectors 0 to 6
  // and 41 groups end at 252.
  float S = V(0);
  if (Taps == 256) {
    for (int32_t C = 1; C <= 55; C += 6)
      S = S + ((V(C) + (V(C + 3) + V(C + 2))) + (V(C + 1) + (V(C + 4) + V(C + 5))));
    S = ((S + V(63)) + V(62)) + V(61);
  } else if (Taps == 512) {
    for (int32_t G = 1; G <= 121; G += 6)
      S = S + ((V(G) + (V(G + 3) + V(G + 2))) + (V(G + 1) + (V(G + 4) + V(G + 5))));
    S = S + V(127);
  } else {
    S = V(0) + ((V(1) + (V(3) + V(4))) + (V(2) + (V(5) + V(6))));
    for (int32_t G = 0; G <= 40; ++G) {
      auto U = [&](int32_t N) { return V(7 + 6 * G + N); };
      S = S + ((U(0) + (U(2) + U(3))) + (U(1) + (U(4) + U(5))));
    }
    S = ((S + V(255)) + V(254)) + V(253);
  }
  return S;
}

float Ascending(int32_t Taps, const TLane& V) {
  float S = V(0);
  for (int32_t K = 1; K < Taps / 4; ++K) S = S + V(K);
  return S;
}

// Recomputes single output samples from the installed table and the source, for one position and
// channel at a time. X points at frame 0, so windows may start at negative offsets inside the
// source's margin.
struct TReference {
  int32_t Taps;
  const TFastSINCTable* Table;
  const float* X;
  int32_t Channels;

  const float* Row(int32_t Band, uint64_t Pos) const {
    // The cast drops the frame number and the shift keeps the 12-bit phase. A fraction of
    // 0xFFF12345 gives phase 4095, which starts 4095 x 256 coefficients into a 256-tap band.
    return Table->Bands[Band] + static_cast<size_t>(static_cast<uint32_t>(Pos) >> 20) * Taps;
  }
  const float* Window(uint64_t Pos, int32_t C) const {
    // The window starts half the taps before the current frame: at frame 250 with 1024 taps it
    // begins at frame -262. Stereo data is interleaved, so C selects the side.
    return X + (static_cast<int32_t>(Pos >> 32) - Taps / 2) * Channels + C;
  }
  // The four lane sums of one row and window in one order.
  void Lanes(int32_t Band, uint64_t Pos, int32_t C, bool Second, float Out[4]) const {
    const float* R = Row(Band, Pos);
    const float* W = Window(Pos, C);
    for (int32_t N = 0; N < 4; ++N) {
      const TLane V = [&](int32_t K) { return W[(4 * K + N) * Channels] * R[4 * K + N]; };
      // Stereo sums run in plain ascending order for both phases; Second matters for mono only.
      Out[N] = Channels == 2 ? Ascending(Taps, V) : Second ? OrderB(Taps, V) : OrderA(Taps, V);
    }
  }
  float SSENearest(int32_t Band, uint64_t Pos, int32_t C) const {
    float S[4];
    Lanes(Band, Pos, C, false, S);
    return Join(S);
  }
  float SSELerp(int32_t Band, uint64_t Pos, int32_t C) const {
    float A[4], B[4], V[4];
    Lanes(Band, Pos, C, false, A);
    // Adding 2^20 moves to the next phase. From phase 4095 it carries into the frame number, so
    // Row returns phase 0 and Window moves on by one frame, with no special case needed.
    Lanes(Band, Pos + (uint64_t(1) << 20), C, true, B);
    // The low 20 bits as a fraction of one phase: 0x12345 is 74565 / 1048576, about 0.071.
    const float W = static_cast<float>(static_cast<uint32_t>(Pos) & 0xFFFFF) * 0x1p-20f;
    // The lanes are interpolated before they are joined; joining first would round differently.
    for (int32_t N = 0; N < 4; ++N) V[N] = (B[N] - A[N]) * W + A[N];
    return Join(V);
  }
  float PlainDot(int32_t Band, uint64_t Pos, int32_t C) const {
    const float* R = Row(Band, Pos);
    const float* W = Window(Pos, C);
    // The sum is kept in long double and rounded to float once, after the small constant is added.
    // That constant makes silence come out as 1.0e-24 instead of 0.
    long double S = static_cast<long double>(R[0]) * W[0];
    for (int32_t K = 1; K < Taps; ++K) S = S + static_cast<long double>(R[K]) * W[K * Channels];
    return static_cast<float>(S + 1.0e-24f);
  }
  long double PlainLerp(int32_t Band, uint64_t Pos, int32_t C) const {
    // Both phases are already rounded to float before they are mixed. The mix itself is returned
    // unrounded, because the callers round it at different points.
    const float A = PlainDot(Band, Pos, C), B = PlainDot(Band, Pos + (uint64_t(1) << 20), C);
    const float W = static_cast<float>(static_cast<uint32_t>(Pos) & 0xFFFFF) * 0x1p-20f;
    return (static_cast<long double>(B) - A) * W + A;
  }
};

template <class TResampler>
void ExpectTranscriptionsMatch(TEngineFASTSINC& Tables) {
  TResampler R(Tables);
  using T = TResampler;
  const int32_t Taps = T::Taps;
  for (int32_t Channels : {1, 2}) {
    const TSource Source = RandomSource(Channels, 31 + Taps);
    const TReference Ref{Taps, Tables.Table(T::Kind), Source.Frame0(), Channels};
    // 0.6 stays on band 0 with no upper share, the two 1.5 cases fade between bands 7 and 8 in
    // both directions, and 2.7 (17.2 semitones) fades between 17 and 18.
    for (double StepValue : {0.6, -1.5, 1.5, 2.7}) {
      const int64_t Step = Fixed(StepValue);
      const uint64_t Start = (uint64_t(250) << 32) + 0xFFF12345u;  // phase 4095 first
      const int32_t Count = 5;
      const TFastSINCBandPair Pair = T::BandPair(Step);
      const int32_t Band = T::NearestBand(Step);
      // Pairs a kernel with the reference that predicts it, so one loop can check all six forms of
      // a channel count.
      struct TForm {
        void (T::*Kernel)(int32_t);
        std::function<float(uint64_t, int32_t)> Want;  // at a frame's position, for a channel
      };
      const TForm Forms[] = {
          {Channels == 1 ? &T::MonoNearestPhaseSSE : &T::StereoNearestPhaseSSE,
           [&](uint64_t P, int32_t C) { return Ref.SSENearest(Band, P, C); }},
          {Channels == 1 ? &T::MonoPhaseLerpSSE : &T::StereoPhaseLerpSSE,
           [&](uint64_t P, int32_t C) { return Ref.SSELerp(Band, P, C); }},
          {Channels == 1 ? &T::MonoBandFadeSSE : &T::StereoBandFadeSSE,
           [&](uint64_t P, int32_t C) {
             const float Old = Ref.SSELerp(Pair.Lower, P, C);
             if (Pair.UpperFactor == 0.0f) return Old;
             const float V = Ref.SSELerp(Pair.Upper, P, C);
             // The SSE crossfade uses the upper factor alone, on the difference of the bands; the
             // plain one below multiplies each band by its own factor. The results can differ in
             // the last bit, so the two formulas are not interchangeable.
             return (V - Old) * Pair.UpperFactor + Old;
           }},
          {Channels == 1 ? &T::MonoNearestPhase : &T::StereoNearestPhase,
           [&](uint64_t P, int32_t C) { return Ref.PlainDot(Band, P, C); }},
          {Channels == 1 ? &T::MonoPhaseLerp : &T::StereoPhaseLerp,
           [&](uint64_t P, int32_t C) { return static_cast<float>(Ref.PlainLerp(Band, P, C)); }},
          {Channels == 1 ? &T::MonoBandFade : &T::StereoBandFade,
           [&](uint64_t P, int32_t C) {
             const float Old = static_cast<float>(Ref.PlainLerp(Pair.Lower, P, C));
             if (Pair.UpperFactor == 0.0f) return Old;
             long double Upper = Ref.PlainLerp(Pair.Upper, P, C);
             if (Channels == 1) Upper = static_cast<float>(Upper);  // mono rounds it first
             return static_cast<float>(static_cast<long double>(Old) * Pair.LowerFactor + Upper * Pair.UpperFactor);
           }},
      };
      for (const TForm& F : Forms) {
        TRun Run(Source, Start, Step, Count);
        // Mode 0 serves for every form, because the kernel is called directly and not chosen by a
        // slot.
        Run.Attach(R, 0);
        (R.*F.Kernel)(Count);
        for (int32_t I = 0; I < Count; ++I) {
          // Each position is worked out from the start, modulo 2^64, so backward steps come out
          // right: at -1.5, frame 2 lies exactly 3 frames before the start.
          const uint64_t P = Start + static_cast<uint64_t>(Step) * I;
          for (int32_t C = 0; C < Channels; ++C) {
            const float Want = F.Want(P, C);
            const float Got = (C == 0 ? Run.Left : Run.Right)[I];
            ASSERT_TRUE(SameBits(Got, Want)) << Taps << " taps, " << Channels << " channels, step "
                                              << StepValue << ", frame " << I << ": " << Got << " vs " << Want;
          }
        }
      }
    }
  }
}

// OrderA and OrderB know these three tap counts only and treat any other as 1024, so a further
// size needs its own branch there before it is added here.
TEST_F(FastSINCKernels, SumsFollowTheirStatedOrdersBitForBit) {
  ExpectTranscriptionsMatch<TEngineTrackMixerResamplerFastSINC256>(*Tables);
  ExpectTranscriptionsMatch<TEngineTrackMixerResamplerFastSINC512>(*Tables);
  ExpectTranscriptionsMatch<TEngineTrackMixerResamplerFastSINC1024>(*Tables);
}

} // namespace

}  // namespace FastSINCKernelTest
