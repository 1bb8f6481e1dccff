// The polyphase FIR resampler and its three tables, and the directly computed windowed-sinc resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "ResamplerTestSupport.h"
#include "playback/EngineResampling.h"

namespace ResamplerFIRTest {

namespace {

using namespace ResamplerTest;
using EngineResampling::AntiDenormal;

class FIRResampler : public SSEModeTest {};

TEST(ResamplerBessel, SeriesMatchTheLibraryFunction) {
  for (double X : {0.0, 0.5, 1.0, 2.7625, 4.0, 8.5, 9.6377, 9.65678, 20.0}) {
    const double Expected = std::cyl_bessel_i(0.0, X);
    // The library's own value is good to a few units in the last place.
    EXPECT_NEAR(static_cast<double>(TEnginePolyphaseFir::BesselI0(X)), Expected, Expected * 3e-15) << X;
    // The windowed sinc stops once a term is below 1e-6 of the sum.
    EXPECT_NEAR(EngineTrackMixerResamplerSINC::BesselI0(X), Expected, Expected * 1e-6) << X;
  }
}

// The step's magnitude picks the table, compared strictly on 32.32 values.
TEST(PolyphaseFirTable, StepChoosesTheTable) {
  struct TCase {
    int64_t Increment;
    int32_t Table;
  };
  const TCase Cases[] = {
      {Step(1.5), 0},  {Step(2.0), 0},       {Step(19.0), 0},         {Step(19.0) + 1, 1}, {Step(20.0), 1},
      {Step(24.0), 1}, {Step(24.0) + 1, 2},  {Step(30.0), 2},         {-Step(20.0), 1},    {-Step(30.0), 2},
      {0, 0},          {INT64_MIN, 2},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TEnginePolyphaseFir::TableIndexFor(C.Increment), C.Table) << C.Increment;
}

// Every coefficient against the formula with the library's I0, at a spread of
// phases including the window's edge (phase 0, tap 7: x = -4).
TEST(PolyphaseFirTable, CoefficientsAreKaiserWindowedSinc) {
  EnsureTables();
  const TEnginePolyphaseFir& Fir = *EngineResampling::PolyphaseFir;
  for (int32_t T = 0; T < TEnginePolyphaseFir::TableCount; ++T) {
    const double C = static_cast<double>(TEnginePolyphaseFir::Designs[T].Cutoff);
    const double B = static_cast<double>(TEnginePolyphaseFir::Designs[T].Beta);
    EXPECT_EQ(Fir.Table(T)[0].C[3], static_cast<float>(C)) << T;
    for (int32_t P : {0, 1, 777, 2048, 4095}) {
      for (int32_t I = 0; I < TEnginePolyphaseFir::TapCount; ++I) {
        const double X = 3 - I + P / 4096.0;
        if (X == 0.0) continue;
        const double PiCX = std::numbers::pi * C * X;
        const double Expected = C * std::sin(PiCX) / PiCX * std::cyl_bessel_i(0.0, B * std::sqrt(1.0 - X * X / 16.0)) /
                                std::cyl_bessel_i(0.0, B);
        EXPECT_NEAR(Fir.Table(T)[P].C[I], Expected, std::fabs(Expected) * 1.2e-7 + 1e-12) << T << " " << P << " " << I;
      }
    }
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Fir.Table(1)[3].C) % 16, 0u);
}

// An impulse at frame h - 3 + i gives coefficient i of the row (fraction >> 20)
// of the table the step chose: the kernel's tap alignment, row and table
// choice in one. At fraction 0 with the first table the frame itself weighs
// 0.97 and its neighbours the sinc's side lobes.
TEST_F(FIRResampler, PolyphaseImpulseGivesTheChosenRow) {
  struct TCase {
    double Step;
    uint32_t Fraction;
    int32_t Table;
  };
  const TCase Cases[] = {{2.0, 0, 0}, {0.5, 0x12345678u, 0}, {-19.0, 0xFFF00000u, 0},
                         {20.0, 0x80000000u, 1}, {-30.0, 0x000FFFFFu, 2}};
  const TEnginePolyphaseFir& Fir = *EngineResampling::PolyphaseFir;
  TEngineTrackMixerResamplerPolyphaseFIR Poly;
  for (int32_t Channels : {1, 2}) {
    for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
      for (const TCase& C : Cases) {
        const float* Row = Fir.Table(C.Table)[C.Fraction >> 20].C;
        for (int32_t I = 0; I < 8; ++I) {
          TRig Rig(20, Channels, 1);
          Rig.Frame(10 - 3 + I, Channels - 1) = 1.0f;
          Rig.Run(Poly, Slot, 1, At(10, C.Fraction), Step(C.Step));
          const float Out = Channels == 2 ? Rig.Right[0] : Rig.Left[0];
          EXPECT_EQ(Out, Row[I]) << C.Step << " tap " << I;
        }
      }
    }
  }
  EXPECT_EQ(Fir.Table(0)[0].C[3], 0.97f);
  EXPECT_NE(Fir.Table(0)[0].C[4], 0.0f); // sin(0.97 pi) is not 0
}

// The SSE slots against a scalar transcription of their order:
// ((p0 + p4) + (p2 + p6)) + ((p1 + p5) + (p3 + p7)).
TEST_F(FIRResampler, PolyphaseSSEMatchesItsScalarOrderBitForBit) {
  constexpr int32_t Frames = 2000;
  constexpr int32_t Count = 64;
  TEngineTrackMixerResamplerPolyphaseFIR Poly;
  TNoise Noise(5);
  for (int32_t Channels : {1, 2}) {
    TRig Rig(Frames, Channels, Count);
    for (int32_t I = -8; I < Frames + 8; ++I)
      for (int32_t Side = 0; Side < Channels; ++Side) Rig.Frame(I, Side) = Noise.Next();
    for (double S : {0.7, -1.3, 19.5, 26.0}) {
      const uint64_t Start = At(S > 0 ? 10 : Frames - 10, Noise.NextWord());
      const int64_t Increment = Step(S) + (Noise.NextWord() >> 8);
      const TEnginePolyphaseFir::TRow* Table = EngineResampling::PolyphaseFir->Table(TEnginePolyphaseFir::TableIndexFor(Increment));
      Rig.Run(Poly, TSlot::SSE, Count, Start, Increment);
      uint64_t P = Start;
      for (int32_t I = 0; I < Count; ++I, P += static_cast<uint64_t>(Increment)) {
        const float* W = Table[EngineResampling::FractionPart(P) >> 20].C;
        for (int32_t Side = 0; Side < Channels; ++Side) {
          float Pr[8];
          for (int32_t K = 0; K < 8; ++K) Pr[K] = W[K] * Rig.Frame(EngineResampling::WholePart(P) - 3 + K, Side);
          const float Expected = ((Pr[0] + Pr[4]) + (Pr[2] + Pr[6])) + ((Pr[1] + Pr[5]) + (Pr[3] + Pr[7]));
          ASSERT_EQ(Bits(Side == 0 ? Rig.Left[I] : Rig.Right[I]), Bits(Expected)) << S << " frame " << I;
        }
      }
    }
  }
}

// The weight of the tap at distance d = (frame - h) from the output point
// h + f, by the formula with the library's I0, for T taps at cut-off G.
double SincWeight(int32_t Taps, double G, int32_t D, double F) {
  const double Half = Taps / 2;
  const double X = D - F;
  if (std::fabs(X / Half) >= 1.0) return 0.0;
  const double PiX = std::numbers::pi * X;
  const double Sinc = std::fabs(PiX) < 1e-18 ? G : std::sin(G * PiX) / PiX;
  const double Beta = 9.656781767;
  return Sinc * std::cyl_bessel_i(0.0, Beta * std::sqrt(1.0 - (X / Half) * (X / Half))) / std::cyl_bessel_i(0.0, Beta);
}

// Which frames the windowed sinc reads and weighs: an impulse at each frame
// around the position. With T = 8 the taps are h-4 .. h+3, and h-4 always
// lies on the window's edge; h+4 is inside the window at a fraction above 0
// but is no tap. The cut-off is min(1, 1 / |step|).
TEST_F(FIRResampler, WindowedSincTapRangeAndWeights) {
  struct TCase {
    int32_t Taps;
    double Step;
    double Cutoff;
    uint32_t Fraction;
  };
  const TCase Cases[] = {{8, 2.0, 0.5, 0x40000000u}, {8, 0.5, 1.0, 0x40000000u}, {8, 1.5, 1.0 / 1.5, 0},
                         {16, -3.0, 1.0 / 3.0, 0xB3333333u}, {7, 2.0, 0.5, 0x80000000u}};
  TEngineTrackMixerResamplerSINC Sinc;
  for (const TCase& C : Cases) {
    Sinc.TapCount = C.Taps;
    const int32_t Half = C.Taps / 2;
    const double F = C.Fraction * 0x1p-32;
    for (int32_t D = -Half - 2; D <= Half + 2; ++D) {
      TRig Rig(40, 1, 1);
      Rig.Frame(20 + D) = 1.0f;
      Rig.Run(Sinc, TSlot::Plain, 1, At(20, C.Fraction), Step(C.Step));
      const bool Tap = D > -Half && D < C.Taps - Half && std::fabs((D - F) / Half) < 1.0;
      const double Expected = Tap ? SincWeight(C.Taps, C.Cutoff, D, F) : 0.0;
      SCOPED_TRACE("taps " + std::to_string(C.Taps) + " step " + std::to_string(C.Step) + " d " + std::to_string(D));
      if (!Tap) {
        EXPECT_EQ(Rig.Left[0], AntiDenormal);
      } else {
        EXPECT_NEAR(Rig.Left[0], Expected, std::fabs(Expected) * 3e-6 + 1e-9);
      }
      if (C.Taps == 8 && (D == -3 || D == 3)) {
        EXPECT_NE(Rig.Left[0], AntiDenormal); // the outermost weighed frames
      }
    }
  }
}

// Fewer than two taps give silence; more than 1024 are limited to 1024.
TEST_F(FIRResampler, WindowedSincTapCountLimits) {
  TRig Rig(100, 1, 8);
  TNoise Noise(9);
  for (int32_t I = -TRig::Guard; I < 100 + TRig::Guard; ++I) Rig.Frame(I) = Noise.Next();
  TEngineTrackMixerResamplerSINC Sinc;
  for (int32_t Taps : {-8, 0, 1}) {
    Sinc.TapCount = Taps;
    Rig.Run(Sinc, TSlot::Plain, 8, At(50, 0x1234u), Step(1.7));
    for (int32_t I = 0; I < 8; ++I) EXPECT_EQ(Rig.Left[I], AntiDenormal) << Taps;
    EXPECT_EQ(Rig.Voice.Position, At(50, 0x1234u) + 8 * static_cast<uint64_t>(Step(1.7)));
  }
  Sinc.TapCount = 1024;
  Rig.Run(Sinc, TSlot::Plain, 2, At(50, 0x55555555u), Step(2.5));
  const std::vector<float> Limit = Rig.Left;
  Sinc.TapCount = 4096;
  Rig.Run(Sinc, TSlot::Plain, 2, At(50, 0x55555555u), Step(2.5));
  EXPECT_EQ(Rig.Left[0], Limit[0]);
  EXPECT_EQ(Rig.Left[1], Limit[1]);
}

} // namespace

}  // namespace ResamplerFIRTest
