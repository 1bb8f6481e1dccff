// The nearest, linear and cubic-spline resamplers, the cubic weight table and the start of the shared resampler tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ResamplerTestSupport.h"
#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "platform/Process.h"
#include "playback/EngineResampling.h"

namespace ResamplerSimpleTest {

namespace {

using namespace ResamplerTest;
using EngineResampling::AntiDenormal;

class SimpleResampler : public SSEModeTest {};

// Increment 0.5 over the frames 0, 1: the frames at 0, 0.5 and 1.0. Only the
// plain mono slot adds the offset.
TEST_F(SimpleResampler, LinearHalfStepGivesTheMidpoint) {
  struct TCase {
    int32_t Channels;
    TSlot Slot;
    float First;
  };
  for (const TCase& C : {TCase{1, TSlot::Plain, AntiDenormal}, TCase{1, TSlot::SSE, 0.0f},
                         TCase{2, TSlot::Plain, 0.0f}, TCase{2, TSlot::SSE, 0.0f}}) {
    // The third output lies at 1.0, where the linear formula reads frame 1 and its successor, so
    // frame 2 needs a value too. In stereo only the left side is filled, hence only Left is
    // checked.
    TRig Rig(4, C.Channels, 3);
    Rig.Frame(1, 0) = 1.0f;
    Rig.Frame(2, 0) = 1.0f; // the frame after the last output point
    TEngineTrackMixerResamplerLinear Linear;
    Rig.Run(Linear, C.Slot, 3, At(0), Step(0.5));
    // Frame 0 is zero, so the offset stands alone here. At 0.5 and 1.0 it is too small to change
    // the float, which lets all four cases share those two expectations.
    EXPECT_EQ(Rig.Left[0], C.First);
    EXPECT_EQ(Rig.Left[1], 0.5f);
    EXPECT_EQ(Rig.Left[2], 1.0f);
    // The position is left one step past the last output: 3 x 0.5 = 1.5, whole part 1 and fraction
    // 0x80000000.
    EXPECT_EQ(Rig.Voice.Position, At(1, 0x80000000u));
  }
}

// Where the slots read the fraction: nearest ignores it, linear SSE uses only
// its top 16 bits, plain linear all 32.
TEST_F(SimpleResampler, FractionBitsEachSlotUses) {
  TRig Rig(4, 1, 1);
  // The two frames differ by exactly 1, so a linear result is 0.25 plus the weight and shows
  // directly which fraction bits took part.
  Rig.Frame(0) = 0.25f;
  Rig.Frame(1) = 1.25f;
  TEngineTrackMixerResamplerNearest Nearest;
  TEngineTrackMixerResamplerLinear Linear;
  struct TCase {
    TEngineTrackMixerResampler* R;
    TSlot Slot;
    uint32_t Fraction;
    float Expected;
  };
  // The fraction 0x00000100 is 2^8 / 2^32 = 2^-24. Floats just above 0.25 are 2^-25 apart, so even
  // this small step survives the addition.
  const TCase Cases[] = {
      {&Nearest, TSlot::Plain, 0xFFFFFFFFu, 0.25f},
      {&Nearest, TSlot::SSE, 0xFFFFFFFFu, 0.25f},
      {&Linear, TSlot::SSE, 0x0000FFFFu, 0.25f},              // below 2^-16: weight 0
      {&Linear, TSlot::SSE, 0x4000FFFFu, 0.5f},               // 0x4000 / 65536 = 0.25
      {&Linear, TSlot::Plain, 0x00010000u, 0.25f + 0x1p-16f}, // 2^-16 of the difference 1
      {&Linear, TSlot::Plain, 0x00000100u, 0.25f + 0x1p-24f}, // the whole fraction counts
  };
  for (const TCase& C : Cases) {
    Rig.Run(*C.R, C.Slot, 1, At(0, C.Fraction), 0);
    EXPECT_EQ(Rig.Left[0], C.Expected) << std::hex << C.Fraction;
  }
}

TEST_F(SimpleResampler, NearestAddsTheOffsetOnlyInThePlainSlots) {
  TEngineTrackMixerResamplerNearest Nearest;
  for (int32_t Channels : {1, 2}) {
    TRig Rig(4, Channels, 2);
    // The source is all zeros, so the output is nothing but the offset. This run leaves it in both
    // buffers, and the SSE run below must overwrite it to give 0.0.
    Rig.Run(Nearest, TSlot::Plain, 2, At(1), Step(1.0));
    EXPECT_EQ(Rig.Left[1], AntiDenormal);
    EXPECT_EQ(Rig.Right[1], AntiDenormal);
    Rig.Run(Nearest, TSlot::SSE, 2, At(1), Step(1.0));
    EXPECT_EQ(Rig.Left[1], 0.0f);
    EXPECT_EQ(Rig.Right[1], 0.0f);
  }
}

// Row (fraction >> 16) weighs the frames h-1 .. h+2 in this order. Sources of
// powers of two and dyadic weights make every slot's sum exact.
TEST_F(SimpleResampler, CubicSplineWeighsFramesAroundThePositionByItsRow) {
  struct TCase {
    uint32_t Fraction;
    float Left;  // over 1, 2, 4, 8
    float Right; // over 16, 32, 64, 128
  };
  const TCase Cases[] = {
      {0x00000000u, 2.0f, 32.0f},       // row 0 is 0, 1, 0, 0: the frame itself
      {0x0000FFFFu, 2.0f, 32.0f},       // still row 0
      {0x80000000u, 2.8125f, 45.0f},    // -0.0625, 0.5625, 0.5625, -0.0625
      {0x4000ABCDu, 2.3828125f, 38.125f}, // row 16384: -0.0703125, 0.8671875, 0.2265625, -0.0234375
  };
  TEngineTrackMixerResamplerCubicSpline Cubic;
  for (int32_t Channels : {1, 2}) {
    TRig Rig(8, Channels, 1);
    for (int32_t I = 0; I < 4; ++I) {
      // Position 3 makes h = 3, so the weighted frames 2 to 5 hold 1, 2, 4, 8. Row 32768 then
      // gives -0.0625 + 1.125 + 2.25 - 0.5 = 2.8125, and the right side, 16 times as large, gives
      // 45.
      Rig.Frame(2 + I, 0) = static_cast<float>(1 << I);
      if (Channels == 2) Rig.Frame(2 + I, 1) = static_cast<float>(16 << I);
    }
    for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
      for (const TCase& C : Cases) {
        Rig.Run(Cubic, Slot, 1, At(3, C.Fraction), 0);
        EXPECT_EQ(Rig.Left[0], C.Left) << std::hex << C.Fraction;
        // A mono source goes to both work buffers, so its right output repeats the left one.
        EXPECT_EQ(Rig.Right[0], Channels == 2 ? C.Right : C.Left) << std::hex << C.Fraction;
      }
    }
  }
}

TEST(CubicSplineTable, RowsAreCatmullRomWeightsThatSumToOne) {
  // This test has no fixture to make the tables, and the dereference below needs one even when the
  // test runs alone.
  EnsureTables();
  const TEngineCubicSpline& Table = *EngineResampling::CubicSpline;
  struct TCase {
    uint32_t Row;
    float W[4];
  };
  const TCase Exact[] = {
      {0, {0.0f, 1.0f, 0.0f, 0.0f}},
      {16384, {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f}},
      {32768, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
  };
  for (const TCase& C : Exact)
    for (int32_t K = 0; K < 4; ++K) EXPECT_EQ(Table.Row(C.Row).W[K], C.W[K]) << C.Row << " " << K;
  for (uint32_t Row = 0; Row < TEngineCubicSpline::RowCount; ++Row) {
    const float* W = Table.Row(Row).W;
    const double T = Row / 65536.0;
    // The weights of h-1, h, h+1 and h+2 as polynomials in T. For T = 0.5 the first is -0.0625 +
    // 0.25 - 0.25 = -0.0625, as in the exact rows.
    const double Expected[4] = {-0.5 * T * T * T + T * T - 0.5 * T, 1.5 * T * T * T - 2.5 * T * T + 1.0,
                                -1.5 * T * T * T + 2.0 * T * T + 0.5 * T, 0.5 * T * T * T - 0.5 * T * T};
    // 6e-8 is about one float step just below 1 (2^-24), and the bound on the sum leaves room for
    // that error in all four weights.
    for (int32_t K = 0; K < 4; ++K) ASSERT_NEAR(W[K], Expected[K], 6e-8) << Row << " " << K;
    ASSERT_NEAR(static_cast<double>(W[0]) + W[1] + W[2] + W[3], 1.0, 2.5e-7) << Row;
  }
  // Aligned SSE loads need addresses divisible by 16. Checking row 1 brings the distance between
  // rows into the test, not just the start of the table.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Table.Row(1).W) % 16, 0u);
}

// The SSE slots against a scalar transcription of their order: the linear
// weight (fraction >> 16) x 2^-16, s0 + (s1 - s0) w; the cubic products
// summed (p0 + p2) + (p1 + p3). Bit for bit, mono and stereo.
TEST_F(SimpleResampler, SSESlotsMatchTheirScalarOrderBitForBit) {
  constexpr int32_t Frames = 600;
  constexpr int32_t Count = 200;
  const TEngineCubicSpline& Table = *EngineResampling::CubicSpline;
  auto LinearRef = [](const float* S, ptrdiff_t Stride, uint32_t F) {
    const float W = static_cast<float>(F >> 16) * 0x1p-16f;
    return S[0] + (S[Stride] - S[0]) * W;
  };
  auto CubicRef = [&](const float* S, ptrdiff_t Stride, uint32_t F) {
    const float* W = Table.Row(F >> 16).W;
    // The stride is the channel count, so S[-Stride] is the same side of the previous frame. The
    // grouping in the return matters, since float addition rounds differently in another order.
    const float P0 = W[0] * S[-Stride], P1 = W[1] * S[0], P2 = W[2] * S[Stride], P3 = W[3] * S[2 * Stride];
    return (P0 + P2) + (P1 + P3);
  };
  TEngineTrackMixerResamplerLinear Linear;
  TEngineTrackMixerResamplerCubicSpline Cubic;
  TNoise Noise(3);
  for (int32_t Channels : {1, 2}) {
    TRig Rig(Frames, Channels, Count);
    for (int32_t I = -4; I < Frames + 4; ++I)
      for (int32_t Side = 0; Side < Channels; ++Side) Rig.Frame(I, Side) = Noise.Next();
    for (int32_t Trial = 0; Trial < 8; ++Trial) {
      const uint64_t Start = At(250, Noise.NextWord());
      // A random part of -0.5 to 0.5 frame plus (Trial - 3.5) / 2 gives steps between -2.25 and
      // 2.25, so both directions are played. From frame 250, 199 steps can reach about -198 or
      // 698, past the noise but well inside the guard frames.
      const int64_t Increment = static_cast<int64_t>(Noise.NextWord()) - (int64_t(1) << 31) + Step(Trial - 3.5) / 2;
      for (auto [R, Ref] : {std::pair<TEngineTrackMixerResampler*, std::function<float(const float*, ptrdiff_t, uint32_t)>>{
                                &Linear, LinearRef},
                            {&Cubic, CubicRef}}) {
        Rig.Run(*R, TSlot::SSE, Count, Start, Increment);
        uint64_t P = Start;
        // The unsigned sum wraps, so adding a negative increment steps backwards.
        for (int32_t I = 0; I < Count; ++I, P += static_cast<uint64_t>(Increment)) {
          const float* S = &Rig.Frame(EngineResampling::WholePart(P), 0);
          const uint32_t F = EngineResampling::FractionPart(P);
          ASSERT_EQ(Bits(Rig.Left[I]), Bits(Ref(S, Channels, F))) << Trial << " " << I;
          // S + Channels - 1 is the right sample in stereo and S itself in mono. Comparing bits
          // also tells 0.0 from -0.0, which == would not.
          ASSERT_EQ(Bits(Rig.Right[I]), Bits(Ref(S + Channels - 1, Channels, F))) << Trial << " " << I;
        }
      }
    }
  }
}

// The unit's start logs one line and creates the tables; its end frees them.
TEST(EngineResamplingUnit, StartLogsAndCreatesTheTablesEndFreesThem) {
  TestSupport::TempDir Tmp;
  Platform::SetExecutablePathOverride(Tmp.File("ombrivaster"));
  Platform::SetCommandLine({"ombrivaster", "-log"});
  EngineUtils::ResetLogState();
  // Fixture tests may have made tables without starting the unit, so this puts the unit into a
  // known empty state first.
  EngineResampling::DoneUnit();
  EXPECT_EQ(EngineResampling::CubicSpline, nullptr);
  EXPECT_EQ(EngineResampling::PolyphaseFir, nullptr);

  EngineResampling::InitUnit();
  EXPECT_NE(EngineResampling::CubicSpline, nullptr);
  EXPECT_NE(EngineResampling::FASTSINC, nullptr);
  EXPECT_NE(EngineResampling::PolyphaseFir, nullptr);
  // The whole file is compared, so any further log line would fail here.
  EXPECT_EQ(TestSupport::ReadFileBytes(Tmp.File("log.txt")), "Create resampler lookup tables...\r\n");

  const TEngineCubicSpline* Kept = EngineResampling::CubicSpline.get();
  EngineResampling::InitUnit(); // already running: nothing is made again
  EXPECT_EQ(EngineResampling::CubicSpline.get(), Kept);

  Platform::SetCommandLine(std::vector<std::string>{});
  Platform::SetExecutablePathOverride("");
  EngineUtils::ResetLogState();
}

TEST(EngineResamplingUnit, LogarithmAndKaiserParameters) {
  // Doubles near 3 are about 4e-16 apart, so a tolerance of 1e-17 asks for exactly 3.0 after the
  // cast.
  EXPECT_NEAR(static_cast<double>(EngineResampling::Log10(1000.0L)), 3.0, 1e-17);
  EXPECT_NEAR(static_cast<double>(EngineTrackMixerResamplerSINC::Log10(0.01L)), -2.0, 1e-17);
  const double A = static_cast<double>(EngineResampling::SincAttenuation());
  EXPECT_NEAR(A, 96.3296, 1e-4);
  struct TCase {
    double Attenuation;
    double Beta;
  };
  // Above 50 beta is 0.1102 x (A - 8.7), so 60 gives 0.1102 x 51.3. The value 50 itself still
  // belongs to the middle formula on A - 21, which gives about 4.534 where the upper one would
  // give 4.551. At 21 and below beta is 0.
  for (const TCase& C : {TCase{A, 9.65678}, TCase{60.0, 0.1102 * 51.3}, TCase{50.0, 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0},
                         TCase{30.0, 0.5842 * std::pow(9.0, 0.4) + 0.07886 * 9.0}, TCase{21.0, 0.0}, TCase{20.9, 0.0}})
    EXPECT_NEAR(static_cast<double>(EngineResampling::KaiserBeta(C.Attenuation)), C.Beta, 1e-5) << C.Attenuation;
}

} // namespace

}  // namespace ResamplerSimpleTest
