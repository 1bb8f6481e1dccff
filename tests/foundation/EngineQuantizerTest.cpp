// Tests of the output quantiser (plain and SSE routines, dither statistics), the SSE mode and the SSE buffer kernels.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "foundation/EngineFunctions.h"

namespace EngineQuantizerTest {

using namespace EngineFunctions;

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEngineQuantizer Make(int32_t Bits, bool Dither, bool UseSSE) {
  TEngineQuantizer Q;
  InitQuantizer(Bits, Dither, Q, 0.5f, UseSSE);
  return Q;
}

// Every test of a conversion runs on both routine families.
class QuantizerPaths : public ::testing::TestWithParam<bool> {
protected:
  bool SSE() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Family, QuantizerPaths, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "SSE" : "x87"; });

} // namespace

TEST_P(QuantizerPaths, PlainConversionTable) {
  struct Case {
    int32_t Bits;
    float X;
    int32_t Result;
  };
  const Case Cases[] = {
      {16, 0.5f, 16384},  // 16383.5: ties to even
      {16, 1.0f, 32767},       {16, -1.0f, -32767},     {16, 0.0f, 0},
      {16, NaN, 0},            {8, 1.0f, 127},          {8, -0.5f, -64},  // -63.5
      {24, 1.0f, 8388607},     {24, -1.0f, -8388607},
      // Scale is 2^31 in single precision: +1.0 must not wrap to a negative spike.
      {32, 1.0f, 2147483647},  {32, -1.0f, -2147483647 - 1}, {32, 0.5f, 1073741824},
      {32, Inf, 2147483647},   {32, -Inf, -2147483647 - 1},
  };
  for (const Case& C : Cases) {
    TEngineQuantizer Q = Make(C.Bits, false, SSE());
    EXPECT_EQ(Quantize(Q, C.X), C.Result) << C.Bits << " bits, " << C.X;
  }
}

TEST_P(QuantizerPaths, SetUpFields) {
  TEngineQuantizer Q = Make(16, true, SSE());
  EXPECT_EQ(Q.MaxValue, 32767);
  EXPECT_EQ(Q.Scale, 32767.0f);
  EXPECT_EQ(Q.InvScale, 1.0f / 32767.0f);
  EXPECT_EQ(Q.DitherAmplitude, Q.InvScale);
  EXPECT_EQ(Q.RoundingOffset, 0.5f * Q.InvScale);
  EXPECT_EQ(Q.ShapingFactor, 0.5f);
  EXPECT_EQ(Q.RandomState, 0xCDEF4567u);
  // 8 bits with dither work at 16 bits.
  EXPECT_EQ(Make(8, true, SSE()).MaxValue, 32767);
  EXPECT_EQ(Make(8, false, SSE()).MaxValue, 127);
  EXPECT_EQ(Make(32, false, SSE()).MaxValue, 2147483647);
  // Out-of-range depths are limited instead of shifting past the word.
  EXPECT_EQ(Make(0, false, SSE()).MaxValue, 1);
  EXPECT_EQ(Make(40, false, SSE()).MaxValue, 2147483647);
}

TEST_P(QuantizerPaths, DitherOnlyWhereTheTableChoosesIt) {
  // A dithered routine answers silence with a spread of values; the plain one with 0.
  struct Case {
    int32_t Bits;
    bool Dithered;
  };
  for (const Case& C : {Case{4, false}, Case{7, false}, Case{8, true}, Case{9, false}, Case{12, false},
                        Case{15, false}, Case{16, true}, Case{24, true}, Case{32, true}}) {
    TEngineQuantizer Q = Make(C.Bits, true, SSE());
    std::map<int32_t, int> Seen;
    for (int I = 0; I < 2000; ++I) Seen[Quantize(Q, 0.0f)]++;
    // (8 bits reduce the dithered 16-bit silence to a constant -1.)
    const bool Dithered = Seen.size() > 1 || Seen.begin()->first != 0;
    EXPECT_EQ(Dithered, C.Dithered) << C.Bits;
    // Dither off never dithers.
    TEngineQuantizer P = Make(C.Bits, false, SSE());
    for (int I = 0; I < 100; ++I) ASSERT_EQ(Quantize(P, 0.0f), 0) << C.Bits;
  }
  // 12 bits with dither on: plain rounding, the same answer every time.
  TEngineQuantizer Q = Make(12, true, SSE());
  for (int I = 0; I < 10; ++I) EXPECT_EQ(Quantize(Q, 0.5f), 1024);  // 1023.5 ties to even
}

TEST_P(QuantizerPaths, DitherStatisticsOnSilence) {
  TEngineQuantizer Q = Make(16, true, SSE());
  constexpr int N = 200000;
  std::map<int32_t, int> Count;
  double Sum = 0;
  for (int I = 0; I < N; ++I) {
    const int32_t V = Quantize(Q, 0.0f);
    ASSERT_GE(V, -3);
    ASSERT_LE(V, 3);
    Count[V]++;
    Sum += V;
  }
  EXPECT_NEAR(Sum / N, 0.0, 0.01);
  // 0, 1 and -1 by far the most frequent, symmetric around 0.
  EXPECT_GT(Count[0] + Count[1] + Count[-1], N * 85 / 100);
  EXPECT_GT(Count[0], Count[1]);
  EXPECT_GT(Count[1], 4 * Count[2]);
  EXPECT_GT(Count[-1], 4 * Count[-2]);
  EXPECT_NEAR(Count[1], Count[-1], N / 100);
  EXPECT_NEAR(Count[2], Count[-2], N / 200);
}

TEST_P(QuantizerPaths, FirstDitheredSampleStartsFromClearedState) {
  TEngineQuantizer Q = Make(16, true, SSE());
  const uint32_t State = 0xCDEF4567u * 5390977u + 51590961u;
  const float R = std::fabs(std::bit_cast<float>((State & 0x7FFFFFu) | 0x40000000u) - 3.0f);
  // V = half a step + R steps, so the first output is 1 exactly when R >= 0.5.
  const int32_t Expected = R + 0.5f >= 1.0f ? 1 : 0;
  EXPECT_EQ(Quantize(Q, 0.0f), Expected);
  EXPECT_EQ(Q.PreviousRandom, 0.0f);
  EXPECT_EQ(Q.RandomValue, R);
  EXPECT_EQ(Q.RandomState, State);
  EXPECT_EQ(Q.Error2, 0.0f);
  EXPECT_FLOAT_EQ(Q.Error1, -Expected * Q.InvScale);
}

TEST_P(QuantizerPaths, RebuildRestartsTheSequence) {
  TEngineQuantizer Q = Make(16, true, SSE());
  std::vector<int32_t> First;
  for (int I = 0; I < 500; ++I) First.push_back(Quantize(Q, 0.3f * std::sin(I * 0.05f)));
  InitQuantizer(16, true, Q, 0.5f, SSE());
  for (int I = 0; I < 500; ++I) ASSERT_EQ(Quantize(Q, 0.3f * std::sin(I * 0.05f)), First[I]) << I;
}

TEST_P(QuantizerPaths, DitheredSignalIsUnbiasedAndStaysClose) {
  TEngineQuantizer Q = Make(16, true, SSE());
  constexpr int N = 100000;
  double Sum = 0;
  double Worst = 0;
  for (int I = 0; I < N; ++I) {
    const float X = 0.8f * std::sin(I * 0.01f);
    const double Error = Quantize(Q, X) - static_cast<double>(X) * 32767.0;
    Sum += Error;
    Worst = std::max(Worst, std::fabs(Error));
  }
  EXPECT_NEAR(Sum / N, 0.0, 0.01);
  EXPECT_LT(Worst, 4.0);  // dither plus shaped noise, a few steps at most
}

TEST_P(QuantizerPaths, DitheredResultsStayInsideTheDepth) {
  for (int32_t Bits : {8, 16, 24, 32}) {
    TEngineQuantizer Q = Make(Bits, true, SSE());
    const int64_t Max = Bits == 8 ? 127 : (int64_t{1} << (Bits - 1)) - 1;
    int64_t Low = 0, High = 0;
    for (int I = 0; I < 20000; ++I) {
      const float X = std::sin(I * 0.003f) * (I < 10000 ? 1.0f : 1.5f);  // and beyond full scale
      const int64_t V = Quantize(Q, X);
      Low = std::min(Low, V);
      High = std::max(High, V);
    }
    EXPECT_EQ(High, Max) << Bits;
    EXPECT_EQ(Low, -Max - 1) << Bits;
  }
  TEngineQuantizer Q = Make(32, true, SSE());
  for (int I = 0; I < 100; ++I) ASSERT_EQ(Quantize(Q, 1.0f), 2147483647);
  TEngineQuantizer E = Make(8, true, SSE());
  for (int I = 0; I < 100; ++I) ASSERT_EQ(Quantize(E, 0.0f), -1);  // 16-bit 0 maps to -1
  for (int I = 0; I < 100; ++I) ASSERT_EQ(Quantize(E, 1.0f), 127);
  for (int I = 0; I < 100; ++I) ASSERT_EQ(Quantize(E, -1.0f), -128);
}

TEST_P(QuantizerPaths, ABadSampleDoesNotPoisonTheFeedback) {
  TEngineQuantizer Q = Make(16, true, SSE());
  for (float Bad : {NaN, Inf, -Inf, 3.0e38f}) {
    Quantize(Q, Bad);
    // The shaped error of a huge sample dies away (by about 0.7 per sample).
    for (int I = 0; I < 1000; ++I) Quantize(Q, 0.0f);
    EXPECT_TRUE(std::isfinite(Q.Error1)) << Bad;
    // Dithered silence again, not a stuck value.
    std::map<int32_t, int> Seen;
    for (int I = 0; I < 1000; ++I) Seen[Quantize(Q, 0.0f)]++;
    EXPECT_GE(Seen.size(), 3u) << Bad;
    EXPECT_GE(Seen.begin()->first, -3) << Bad;
    EXPECT_LE(Seen.rbegin()->first, 3) << Bad;
  }
}

TEST(EngineQuantizer, FamiliesAgree) {
  // Plain: the x87 family rounds the exact product, the SSE family its single
  // rounding, so they may differ by one step now and then; at 32 bits never,
  // as the scale 2^31 makes the single product exact.
  uint32_t Seed = 1;
  for (int32_t Bits : {8, 16, 24, 32}) {
    TEngineQuantizer A = Make(Bits, false, false);
    TEngineQuantizer B = Make(Bits, false, true);
    int Different = 0;
    for (int I = 0; I < 200000; ++I) {
      Seed = Seed * 1664525u + 1013904223u;
      const float X = static_cast<float>(Seed / 4294967296.0 * 2.0 - 1.0);
      const int64_t D = static_cast<int64_t>(Quantize(A, X)) - Quantize(B, X);
      ASSERT_LE(std::abs(D), 1) << Bits << " bits, " << X;
      Different += D != 0;
    }
    if (Bits == 32) {
      EXPECT_EQ(Different, 0);
    }
  }
  // Dithered: identical on silence, where every step is exact in single
  // precision; within two steps of each other on a signal.
  TEngineQuantizer A = Make(16, true, false);
  TEngineQuantizer B = Make(16, true, true);
  for (int I = 0; I < 50000; ++I) ASSERT_EQ(Quantize(A, 0.0f), Quantize(B, 0.0f)) << I;
  for (int32_t Bits : {16, 24}) {
    A = Make(Bits, true, false);
    B = Make(Bits, true, true);
    for (int I = 0; I < 100000; ++I) {
      const float X = 0.8f * std::sin(I * 0.01f);
      ASSERT_LE(std::abs(Quantize(A, X) - Quantize(B, X)), 2) << Bits << " bits, sample " << I;
    }
  }
}

// QuantizeFrames against one Quantize per sample: the values and the whole state
// afterwards, bit for bit, for every routine, one channel and two, short and
// long calls, and signals that test the block routine's shortcuts: loud and
// clipped, silent, tiny and denormal, beyond full scale and not numbers; with
// the SSE denormal mode of the mixing threads and without; and with warm-ups
// too short for every part of a block to meet the one before, or for any; in
// the AVX2 lanes (where the processor has them) and the SSE4.1 ones.
TEST(EngineQuantizer, BlocksGiveWhatSamplesGive) {
  uint32_t Seed = 7;
  auto Noise = [&Seed] {
    Seed = Seed * 1664525u + 1013904223u;
    return static_cast<float>(Seed / 4294967296.0 * 2.0 - 1.0);
  };
  using TSignal = float (*)(int, float);
  struct Signal {
    const char* Name;
    TSignal Make;
  };
  const Signal Signals[] = {
      {"sine", [](int I, float) { return 0.7f * std::sin(I * 0.01f); }},
      {"noise at full scale", [](int, float N) { return N; }},
      {"silence", [](int, float) { return 0.0f; }},
      {"clipped", [](int I, float N) { return I % 3 == 0 ? 1.0f : (I % 3 == 1 ? -1.0f : N); }},
      {"tiny and denormal", [](int I, float N) { return N * (I % 2 ? 1e-30f : 1e-39f); }},
      {"fading to nothing", [](int I, float) { return std::ldexp(0.5f, -I / 8); }},
      {"half beyond full scale", [](int, float N) { return 1.5f * N; }},
      // As loud as the 16-bit lanes go without their clamp to full scale.
      {"just short of full scale", [](int, float N) { return std::copysign(1.0f - 8.0f * (1.0f / 32767.0f), N); }},
      {"beyond full scale and not numbers",
       [](int I, float N) { return I % 97 == 5 ? NaN : (I % 101 == 7 ? Inf : (I % 89 == 3 ? 3.0f * N : 0.3f * N)); }},
  };
  const unsigned int SavedCsr = _mm_getcsr();
  const int32_t SavedWarmUp = QuantizerWarmUp;
  struct TRestore {
    unsigned int Csr;
    int32_t WarmUp;
    ~TRestore() {
      _mm_setcsr(Csr);
      QuantizerWarmUp = WarmUp;
      QuantizerAllowAVX2 = true;
    }
  } Restore{SavedCsr, SavedWarmUp};
  struct Setting {
    unsigned int Mode; // the SSE control word: denormals kept, or flushed as the mixing threads do
    int32_t WarmUp;
    bool AVX2;         // the wide lanes where the processor has them, or the SSE4.1 ones
  };
  std::vector<Setting> Settings;
  for (const unsigned int Mode : {(SavedCsr | 0x0800u) & ~0x8040u, SavedCsr | 0x8840u})
    for (const int32_t WarmUp : {SavedWarmUp, 20, 0})
      for (const bool AVX2 : {true, false}) Settings.push_back({Mode, WarmUp, AVX2});
  for (const Setting& Set : Settings) {
    _mm_setcsr(Set.Mode);
    QuantizerWarmUp = Set.WarmUp;
    QuantizerAllowAVX2 = Set.AVX2;
    for (const bool SSE : {false, true}) {
      for (const int32_t Bits : {8, 16, 24, 32}) {
        for (const int32_t Channels : {1, 2}) {
          for (const Signal& S : Signals) {
            SCOPED_TRACE(::testing::Message() << S.Name << ", " << Bits << " bits, " << Channels << " channels, "
                                              << (SSE ? "SSE" : "x87") << ", denormal mode " << (Set.Mode & 0x8840u)
                                              << ", warm-up " << Set.WarmUp << (Set.AVX2 ? "" : ", no AVX2"));
            // Each sample as it is, and limited to -1..1 (a NaN as 0) in place
            // as ClipAndQuantizeFrames does it.
            TEngineQuantizer One = Make(Bits, true, SSE), Block = Make(Bits, true, SSE);
            TEngineQuantizer OneClipped = Make(Bits, true, SSE), BlockClipped = Make(Bits, true, SSE);
            const auto ExpectSameState = [](const TEngineQuantizer& A, const TEngineQuantizer& B) {
              EXPECT_EQ(std::bit_cast<uint32_t>(A.Error1), std::bit_cast<uint32_t>(B.Error1));
              EXPECT_EQ(std::bit_cast<uint32_t>(A.Error2), std::bit_cast<uint32_t>(B.Error2));
              EXPECT_EQ(A.RandomValue, B.RandomValue);
              EXPECT_EQ(A.PreviousRandom, B.PreviousRandom);
              EXPECT_EQ(A.RandomState, B.RandomState);
            };
            const auto Clip = [](float X) { return std::isnan(X) ? 0.0f : std::clamp(X, -1.0f, 1.0f); };
            int Sample = 0;
            // 2003 frames: a pass whose end is no whole register; 5000 frames:
            // two passes of two channels, or one long pass of one.
            for (const int32_t Frames : {1, 3, 64, 127, 2000, 5, 2003, 5000}) {
              std::vector<float> Left(static_cast<size_t>(Frames)), Right(static_cast<size_t>(Frames));
              std::vector<int32_t> Expected, ExpectedClipped, Got(static_cast<size_t>(Frames * Channels));
              std::vector<float> Limited;
              for (int32_t F = 0; F < Frames; ++F) {
                Left[size_t(F)] = S.Make(Sample++, Noise());
                Right[size_t(F)] = S.Make(Sample++, Noise());
                for (int32_t C = 0; C < Channels; ++C) {
                  const float X = C == 0 ? Left[size_t(F)] : Right[size_t(F)];
                  Expected.push_back(Quantize(One, X));
                  ExpectedClipped.push_back(Quantize(OneClipped, Clip(X)));
                  Limited.push_back(Clip(X));
                }
              }
              QuantizeFrames(Block, Left.data(), Channels == 2 ? Right.data() : nullptr, Frames, Got.data());
              ASSERT_EQ(Got, Expected) << Frames << " frames";
              ExpectSameState(Block, One);
              ClipAndQuantizeFrames(BlockClipped, Left.data(), Channels == 2 ? Right.data() : nullptr, Frames,
                                    Got.data());
              ASSERT_EQ(Got, ExpectedClipped) << Frames << " frames, limited";
              ExpectSameState(BlockClipped, OneClipped);
              std::vector<float> LimitedInPlace;
              for (int32_t F = 0; F < Frames; ++F) {
                LimitedInPlace.push_back(Left[size_t(F)]);
                if (Channels == 2) LimitedInPlace.push_back(Right[size_t(F)]);
              }
              ASSERT_EQ(LimitedInPlace, Limited) << Frames << " frames";
              if (HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

TEST(EngineQuantizer, SSEChoiceFollowsTheProcessorCheckByDefault) {
  const bool Saved = EngineTypes::CPUSSE;
  for (bool Has : {false, true}) {
    EngineTypes::CPUSSE = Has;
    TEngineQuantizer Q;
    InitQuantizer(16, false, Q, 0.5f);
    TEngineQuantizer Explicit = Make(16, false, Has);
    EXPECT_EQ(Q.Convert, Explicit.Convert) << Has;
    EXPECT_NE(Q.Convert, Make(16, false, !Has).Convert) << Has;
  }
  EngineTypes::CPUSSE = Saved;
}

TEST(EngineQuantizer, NotSetUpGivesSilence) {
  TEngineQuantizer Q;
  EXPECT_EQ(Quantize(Q, 0.7f), 0);
}

TEST(EngineQuantizer, ClampSingle) {
  struct Case {
    float X, Min, Max, Result;
  };
  const Case Cases[] = {
      {2.0f, -1.0f, 1.0f, 1.0f},    {-0.25f, -1.0f, 1.0f, -0.25f}, {-3.0f, -1.0f, 1.0f, -1.0f},
      {1.0f, -1.0f, 1.0f, 1.0f},    {0.3f, -1.0f, 1.0f, 0.3f},     {1e-30f, -1.0f, 1.0f, 1e-30f},
      {1e30f, -1.0f, 1.0f, 1.0f},   {Inf, -1.0f, 1.0f, 1.0f},      {-Inf, -1.0f, 1.0f, -1.0f},
      {5.0f, 2.0f, 4.0f, 4.0f},
  };
  for (const Case& C : Cases) EXPECT_EQ(ClampSingle(C.X, C.Min, C.Max), C.Result) << C.X;
  EXPECT_TRUE(std::isnan(ClampSingle(NaN, -1.0f, 1.0f)));
  EXPECT_EQ(ClampProc, &ClampSingle);
}

TEST(EngineQuantizer, SSEDenormalModeOnlyWithSSE) {
  const bool Saved = EngineTypes::CPUSSE;
  const unsigned int SavedCsr = _mm_getcsr();
  _mm_setcsr(SavedCsr & ~0x8840u);
  EngineTypes::CPUSSE = false;
  SetSSEDenormalMode();
  EXPECT_EQ(_mm_getcsr() & 0x8840u, 0u);
  EngineTypes::CPUSSE = true;
  SetSSEDenormalMode();
  EXPECT_EQ(_mm_getcsr() & 0x8840u, 0x8840u);
  // A product in the denormal range now flushes to zero.
  volatile float Small = 1e-20f;
  volatile float Product = Small * Small;
  EXPECT_EQ(Product, 0.0f);
  _mm_setcsr(SavedCsr);
  EngineTypes::CPUSSE = Saved;
}

TEST(EngineQuantizer, BufferKernelsOverEveryTailAndAlignment) {
  constexpr int32_t Guard = 8;
  for (int32_t Count : {0, 1, 3, 4, 5, 15, 16, 17, 20, 21, 37, 64}) {
    for (int32_t Offset : {0, 1, 2}) {  // 0: 16-byte aligned; else unaligned
      SCOPED_TRACE(::testing::Message() << Count << " floats, offset " << Offset);
      alignas(16) float A[100], B[100], D[100];
      for (int32_t I = 0; I < 100; ++I) {
        A[I] = 0.5f + static_cast<float>(I) * 0.25f;
        B[I] = 3.0f - static_cast<float>(I) * 0.125f;
        D[I] = -1.0f;
      }
      float* Dst = D + Offset;
      const float* Src = B + Offset;

      AddBufferSSE(Src, Dst, Count);
      for (int32_t I = 0; I < Count; ++I) ASSERT_EQ(Dst[I], -1.0f + Src[I]) << I;
      for (int32_t I = Count; I < Count + Guard; ++I) ASSERT_EQ(Dst[I], -1.0f) << I;

      ScaleBufferSSE(Dst, Count, 3.0f);
      for (int32_t I = 0; I < Count; ++I) ASSERT_EQ(Dst[I], (-1.0f + Src[I]) * 3.0f) << I;
      for (int32_t I = Count; I < Count + Guard; ++I) ASSERT_EQ(Dst[I], -1.0f) << I;

      // Mixed alignment: A stays aligned while the others move.
      MultiplyBuffersSSE(Dst, A, Src, Count);
      for (int32_t I = 0; I < Count; ++I) ASSERT_EQ(Dst[I], A[I] * Src[I]) << I;
      for (int32_t I = Count; I < Count + Guard; ++I) ASSERT_EQ(Dst[I], -1.0f) << I;
      for (int32_t I = 0; I < Offset; ++I) ASSERT_EQ(D[I], -1.0f);
    }
  }
}

TEST(EngineQuantizer, BufferKernelsStayInsideExactAllocations) {
  // 21 floats ending exactly at the end of the allocation, one float off the
  // 16-byte grid: the sanitizer build catches any access past the last float.
  auto Raw = std::make_unique<float[]>(22);
  auto Other = std::make_unique<float[]>(22);
  float* Dst = Raw.get() + 1;
  float* Src = Other.get() + 1;
  for (int32_t I = 0; I < 21; ++I) {
    Dst[I] = static_cast<float>(I);
    Src[I] = 1.0f;
  }
  AddBufferSSE(Src, Dst, 21);
  ScaleBufferSSE(Dst, 21, 2.0f);
  MultiplyBuffersSSE(Dst, Dst, Src, 21);
  for (int32_t I = 0; I < 21; ++I) EXPECT_EQ(Dst[I], (static_cast<float>(I) + 1.0f) * 2.0f) << I;
  // Nothing at all for empty and negative counts.
  AddBufferSSE(nullptr, nullptr, 0);
  ScaleBufferSSE(nullptr, -4, 2.0f);
  MultiplyBuffersSSE(nullptr, nullptr, nullptr, -1);
}

}  // namespace EngineQuantizerTest
