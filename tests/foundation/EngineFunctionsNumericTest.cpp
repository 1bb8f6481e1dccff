// Tests of the engine's numeric functions: powers, decibels, DLS units, curves, wide integers, conversions, random numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/EngineFunctions.h"

namespace EngineFunctionsNumericTest {

using namespace EngineFunctions;

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t I32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t I32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t I64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t I64Min = std::numeric_limits<int64_t>::min();

// Bit-by-bit division with a 64-bit running remainder: the quotient the song
// timing code was written against (valid for divisors below 2^63).
TEngineUInt128 ShiftSubtract(TEngineUInt128 N, uint64_t D) {
  TEngineUInt128 Q;
  // R is below D before each shift, so for the stated divisors the doubled value plus one bit
  // still fits 64 bits.
  uint64_t R = 0;
  for (int Bit = 127; Bit >= 0; --Bit) {
    const uint64_t In = Bit >= 64 ? (N.Hi >> (Bit - 64)) & 1 : (N.Lo >> Bit) & 1;
    R = (R << 1) | In;
    // For 100 / 7 the remainder first reaches 7 at bit 3 (12, leaving 5), then at bit 2 (11,
    // leaving 4) and bit 1 (8, leaving 1), so the quotient is 8 + 4 + 2 = 14.
    if (R >= D) {
      R -= D;
      if (Bit >= 64) Q.Hi |= uint64_t{1} << (Bit - 64);
      else Q.Lo |= uint64_t{1} << Bit;
    }
  }
  return Q;
}

} // namespace

TEST(EngineFunctionsNumeric, PowersAndLogarithms) {
  EXPECT_NEAR(static_cast<double>(Power(2.0L, 0.5L)), 1.41421356237309505, 1e-15);
  EXPECT_NEAR(static_cast<double>(Log2(8.0L)), 3.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(Log10(1000.0L)), 3.0, 1e-15);
  // The float version gets a wider tolerance than the long double ones above.
  EXPECT_NEAR(Log10Single(100.0f), 2.0f, 1e-6f);
  // The resampler tables rely on whole powers of two being exact.
  for (int N = 0; N <= 5; ++N) EXPECT_EQ(Pow(2.0L, N), std::ldexp(1.0L, N)) << N;
  // 2^(127/12) * 2^32 truncated: the crossfade limit of the 256-tap resampler.
  EXPECT_EQ(static_cast<int64_t>(Pow(2.0L, 127.0L / 12.0L) * 4294967296.0L), 6589624212019);
  for (long double Base : {0.0L, -1.0L, static_cast<long double>(NaN)}) {
    // Power refuses bases that aren't above zero instead of following std::pow, which would give 0
    // for 0^2 and 1 for (-1)^2.
    EXPECT_TRUE(std::isnan(Power(Base, 2.0L))) << static_cast<double>(Base);
  }
}

TEST(EngineFunctionsNumeric, DecibelText) {
  struct Case {
    float Gain;
    const char* Text;
  };
  // The text is 20 * log10(gain) with one decimal: 0.5 gives -6.0206, shown as "-6.0". Zero,
  // negative and NaN gains have no logarithm to show and share one text.
  const Case Cases[] = {{0.5f, "-6.0"}, {1.0f, "0.0"},  {2.0f, "6.0"},    {10.0f, "20.0"},
                        {0.0f, "-Inf."}, {-1.0f, "-Inf."}, {NaN, "-Inf."}};
  for (const Case& C : Cases) EXPECT_EQ(DecibelsToText(C.Gain), C.Text) << C.Gain;
  EXPECT_NEAR(LinearToDecibels(0.5f), -6.0206f, 1e-4f);
}

TEST(EngineFunctionsNumeric, DLSUnits) {
  struct TimeCase {
    int32_t Value;
    int32_t Ms;
  };
  // The value is time cents in 16.16 fixed point, 1200 per doubling, relative to one second.
  // 78643200 is 1200 * 65536, so the time is 2^1 seconds or 2000 ms. Results are capped at 32767
  // ms, which 1000000000 (about 2^12.7 seconds) already passes.
  const TimeCase Times[] = {
      {0, 1000},          {78643200, 2000},  {-78643200, 500}, {1000000000, 32767},
      {I32Min, 0},        {I32Min + 1, 0},
      // 2^27.3 seconds: the long end saturates instead of collapsing to 0.
      {I32Max, 32767},
  };
  for (const TimeCase& C : Times) EXPECT_EQ(TimeCentsToMilliseconds(C.Value), C.Ms) << C.Value;

  struct GainCase {
    int32_t Centibels;
    int32_t Gain;
  };
  // Centibels are 16.16 as well and a gain of 65536 is 1.0. -13107200 is -200 centibels or -20 dB,
  // a factor of 0.1, and 6553.6 is truncated to 6553. The largest input saturates.
  for (const GainCase& C : {GainCase{0, 65536}, GainCase{-13107200, 6553}, GainCase{-6553600, 20724},
                            GainCase{I32Max, I32Max}, GainCase{I32Min, 0}}) {
    EXPECT_EQ(CentibelsToGain(C.Centibels), C.Gain) << C.Centibels;
  }
  // The same struct read the other way: Gain is the input and Centibels the expected result. Zero
  // and negative gains stop at -960 centibels, since -960 * 65536 = -62914560.
  for (const GainCase& C : {GainCase{0, 65536}, GainCase{-62914560, 0}, GainCase{-62914560, -5},
                            GainCase{-3945660, 32768}, GainCase{2405434, 100000}}) {
    EXPECT_EQ(GainToCentibels(C.Gain), C.Centibels) << C.Gain;
  }

  struct VolumeCase {
    uint32_t Volume;
    uint32_t Gain;
  };
  // The curve is the square of Volume / 127: 64 gives 0.25395 * 65536, truncated to 16643. Volumes
  // above 127 count as 127.
  for (const VolumeCase& C : {VolumeCase{127, 65536}, VolumeCase{64, 16643}, VolumeCase{0, 0},
                              VolumeCase{128, 65536}, VolumeCase{0xFFFFFFFFu, 65536}}) {
    EXPECT_EQ(MIDIVolumeToGain(C.Volume), C.Gain) << C.Volume;
  }
}

TEST(EngineFunctionsNumeric, InterpolationMeetsItsEndPoints) {
  const float Y0 = -3.0f, Y1 = 5.0f, Y2 = 9.0f, Y3 = 2.0f;
  // The curve runs from Y1 to Y2; Y0 and Y3 only shape it. The ends are compared exactly, because
  // a deviation there would be a step between neighbouring segments.
  EXPECT_EQ(CubicInterpolate(0.0f, Y0, Y1, Y2, Y3), Y1);
  EXPECT_EQ(CubicInterpolate(1.0f, Y0, Y1, Y2, Y3), Y2);
  EXPECT_EQ(CosineInterpolate(0.0f, Y1, Y2), Y1);
  EXPECT_EQ(CosineInterpolate(1.0f, Y1, Y2), Y2);
  // Halfway the cosine weight is one half, so the result is the mean of 5 and 9.
  EXPECT_NEAR(CosineInterpolate(0.5f, Y1, Y2), 7.0f, 1e-6f);
  // Tension and bias bend the curve between the points but must not move its ends.
  for (float Tension : {-0.5f, 0.0f, 0.7f}) {
    for (float Bias : {-1.0f, 0.0f, 0.5f}) {
      EXPECT_EQ(HermiteInterpolate(0.0f, Y0, Y1, Y2, Y3, Tension, Bias), Y1);
      EXPECT_EQ(HermiteInterpolate(1.0f, Y0, Y1, Y2, Y3, Tension, Bias), Y2);
    }
  }
  // Between the points: the cubic's own shape (2, -3, 2, 1 on a line), and the
  // untensioned, unbiased Hermite curve staying on the line.
  EXPECT_EQ(CubicInterpolate(0.25f, 0.0f, 1.0f, 2.0f, 3.0f), 1.34375f);
  // With the coefficients 2, -3, 2, 1 the sum is 0.25 - 0.75 + 1 + 1 = 1.5, so the curve crosses
  // the straight line here, though at 0.25 it lies above it.
  EXPECT_EQ(CubicInterpolate(0.5f, 0.0f, 1.0f, 2.0f, 3.0f), 1.5f);
  for (float Mu : {0.25f, 0.5f, 0.75f}) {
    EXPECT_NEAR(HermiteInterpolate(Mu, 0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f), 1.0f + Mu, 1e-6f);
  }
}

TEST(EngineFunctionsNumeric, FilterCurves) {
  // At 127 the base (127 + 5) / 132 is 1, so the power drops out and 13000 + 30 remains. The next
  // check uses input 0, where the exponent 1.7 does matter.
  EXPECT_NEAR(FilterCutoffCurve(127.0f), 13030.0f, 0.01f);
  EXPECT_NEAR(FilterCutoffCurve(0.0f), std::pow(5.0 / 132.0, 1.7) * 13000.0 + 30.0, 1e-3);
  EXPECT_NEAR(FilterQCurve(127.0f), 150.1f, 1e-4f);
  // Half the input range gives a sixteenth of the 150, which pins the fourth power; 0.1 is the
  // offset at the bottom.
  EXPECT_NEAR(FilterQCurve(63.5f), 150.0f / 16.0f + 0.1f, 1e-5f);
  EXPECT_NEAR(FilterBandwidthCurve(127.0f), 4.1f, 1e-6f);
}

TEST(EngineFunctionsNumeric, MulDivWrapsAndTruncates) {
  struct Case {
    int64_t A, B, C, Result, Rounded;
  };
  // The rounded form adds C / 2 to the product before dividing: 30 / 4 is 7, but (30 + 2) / 4 is
  // 8. A zero divisor gives -1 from both functions, even when the product is 0. The product is
  // kept to 64 bits, so large factors wrap before the division.
  const Case Cases[] = {
      {10, 3, 4, 7, 8},
      {-10, 3, 4, -7, -7},  // (-30 + 2) / 4 truncates toward zero
      {10, 3, -4, -7, -7},  // C div 2 is -2: (30 - 2) / -4
      {10, 3, 0, -1, -1},
      {0, I64Max, 0, -1, -1},
      {I64Min, 1, -1, I64Min, I64Min},  // the one overflowing quotient wraps
      {I64Max, 2, 2, -1, 0},           // the product wraps to -2
      {int64_t{1} << 40, int64_t{1} << 30, int64_t{1} << 20, 0, 0},  // 2^70 wraps to 0
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(MulDiv64(C.A, C.B, C.C), C.Result) << C.A << "*" << C.B << "/" << C.C;
    EXPECT_EQ(MulDiv64Round(C.A, C.B, C.C), C.Rounded) << C.A << "*" << C.B << "/" << C.C;
  }
}

TEST(EngineFunctionsNumeric, Div128By64) {
  struct Case {
    TEngineUInt128 N;
    uint64_t D;
  };
  // The high half comes first, so {1, 0} is 2^64. The divisors stay below 2^63, as ShiftSubtract
  // needs; larger ones are checked against known quotients further down.
  const Case Cases[] = {
      {{0, 100}, 7},
      {{1, 0}, 2},                                           // 2^64 / 2
      {{0x123456789ABCDEFull, 0xFEDCBA9876543210ull}, 1000003},
      {{~0ull, ~0ull}, 1},
      {{~0ull, ~0ull}, (1ull << 63) - 1},
      {{5, 5}, ~0ull >> 1},
  };
  for (const Case& C : Cases) {
    TEngineUInt128 Q;
    Div128By64(Q, C.N, C.D);
    const TEngineUInt128 Expected = ShiftSubtract(C.N, C.D);
    EXPECT_EQ(Q.Hi, Expected.Hi) << C.D;
    EXPECT_EQ(Q.Lo, Expected.Lo) << C.D;
  }
  TEngineUInt128 Q{7, 7};
  // A zero divisor sets all 128 bits instead of trapping. Q is both the dividend and the result
  // here.
  Div128By64(Q, Q, 0);
  EXPECT_EQ(Q.Hi, ~0ull);
  EXPECT_EQ(Q.Lo, ~0ull);
  // In place, and right beyond 2^63 too: 2^127 / 2^63 and (2^128 - 1) / (2^64 - 1).
  TEngineUInt128 X{1ull << 63, 0};
  Div128By64(X, X, 1ull << 63);
  EXPECT_EQ(X.Hi, 1u);
  EXPECT_EQ(X.Lo, 0u);
  TEngineUInt128 Y{~0ull, ~0ull};
  Div128By64(Y, Y, ~0ull);
  // 2^128 - 1 is (2^64 - 1) * (2^64 + 1), so the quotient is 2^64 + 1: a one in each half.
  EXPECT_EQ(Y.Hi, 1u);
  EXPECT_EQ(Y.Lo, 1u);
}

TEST(EngineFunctionsNumeric, SmallIntegerHelpers) {
  EXPECT_EQ(ClampInt64(5, 0, 10), 5);
  EXPECT_EQ(ClampInt64(-5, 0, 10), 0);
  EXPECT_EQ(ClampInt64(15, 0, 10), 10);
  // The widest possible bounds must leave even the smallest value alone.
  EXPECT_EQ(ClampInt64(I64Min, I64Min, I64Max), I64Min);

  struct PowerCase {
    uint32_t X, Result;
  };
  // Powers of two and 0 come back unchanged. Above 2^31 the next power would be 2^32, which
  // doesn't fit, so the result is 0 and a caller has to expect that.
  for (const PowerCase& C : {PowerCase{0, 0}, PowerCase{1, 1}, PowerCase{3, 4}, PowerCase{1024, 1024},
                             PowerCase{1025, 2048}, PowerCase{0x80000000u, 0x80000000u},
                             PowerCase{0x80000001u, 0}, PowerCase{0xFFFFFFFFu, 0}}) {
    EXPECT_EQ(NextPowerOfTwo(C.X), C.Result) << C.X;
  }

  struct NibbleCase {
    int32_t In, Out;
  };
  // The input is clamped to 0..15, read as a signed 4-bit number and multiplied by 16: 7 gives
  // 112, 8 means -8 and gives -128, and 20 counts as 15, which is -1 and gives -16.
  for (const NibbleCase& C : {NibbleCase{0, 0}, NibbleCase{7, 112}, NibbleCase{8, -128},
                              NibbleCase{15, -16}, NibbleCase{20, -16}, NibbleCase{-3, 0}}) {
    EXPECT_EQ(SignedNibbleToByte(C.In), C.Out) << C.In;
  }
  // The way back clamps to -128..127 and divides by 16 toward zero, so -15 gives 0 where an
  // arithmetic shift would give 15. A negative quotient is stored in four bits: -128 / 16 is -8,
  // stored as 8.
  for (const NibbleCase& C : {NibbleCase{0, 0}, NibbleCase{-16, 15}, NibbleCase{-15, 0},
                              NibbleCase{-200, 8}, NibbleCase{200, 7}, NibbleCase{112, 7},
                              NibbleCase{-128, 8}, NibbleCase{I32Min, 8}, NibbleCase{I32Max, 7}}) {
    EXPECT_EQ(ByteToSignedNibble(C.In), C.Out) << C.In;
  }
  // The two nibble forms are inverse on the nibble's range.
  for (int32_t N = 0; N < 16; ++N) EXPECT_EQ(ByteToSignedNibble(SignedNibbleToByte(N)), N);
}

TEST(EngineFunctionsNumeric, FloatToIntegerConversionsSaturate) {
  struct Case {
    float X;
    int32_t Fast;
    int64_t Trunc, Round;
  };
  // Fast saturates at the 32-bit limits, Trunc and Round at the 64-bit ones, so 3.0e9f is cut only
  // in the first column. NaN gives 0 in all three. 16777217 is 2^24 + 1, which a float can't hold,
  // so the input is already 16777216.
  const Case Cases[] = {
      {-2.7f, -2, -2, -3},
      {2.5f, 2, 2, 2},  // ties to even
      {3.5f, 3, 3, 4},
      {-0.49f, 0, 0, 0},
      {0.5f, 0, 0, 0},
      {1.0f, 1, 1, 1},
      {16777217.0f, 16777216, 16777216, 16777216},
      {-2147483648.0f, I32Min, -2147483648ll, -2147483648ll},
      {3.0e9f, I32Max, 3000000000ll, 3000000000ll},
      {-3.0e9f, I32Min, -3000000000ll, -3000000000ll},
      {1e30f, I32Max, I64Max, I64Max},
      {Inf, I32Max, I64Max, I64Max},
      {-Inf, I32Min, I64Min, I64Min},
      {NaN, 0, 0, 0},
      {1e-40f, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.X);
    EXPECT_EQ(FastTrunc(C.X), C.Fast);
    EXPECT_EQ(TruncSingle(C.X), C.Trunc);
    EXPECT_EQ(RoundSingle(C.X), C.Round);
    // Widening a float to double is exact, so both roundings must give the same result.
    EXPECT_EQ(RoundDouble(C.X), C.Round);
  }
  // FastTrunc works from the bits: it must agree with the compiler's truncation
  // wherever that is defined.
  for (int32_t E = -3; E < 31; ++E) {
    // The last factor is the largest float below 2, so all fraction bits are set. With exponents
    // up to 30 the values stay below 2^31, where the cast used for comparison is defined.
    for (float M : {1.0f, 1.3f, 1.5f, 1.9999999f}) {
      const float X = std::ldexp(M, E);
      ASSERT_EQ(FastTrunc(X), static_cast<int32_t>(X)) << X;
      ASSERT_EQ(FastTrunc(-X), static_cast<int32_t>(-X)) << -X;
    }
  }
  // Doubles of this size are 0.5 apart, so the tie is held exactly. It goes to the even neighbour:
  // up to ...250 here, down to ...248 in the next line.
  EXPECT_EQ(RoundDouble(2251799813685249.5), 2251799813685250);  // 2^51 + 1.5: a tie
  EXPECT_EQ(RoundDouble(2251799813685248.5), 2251799813685248);
  // Ties, their neighbours and the values next to whole numbers, at every
  // scale up to past 2^62 where the rounding changes method: both roundings
  // agree with the extended-precision one.
  for (int32_t E = -2; E < 66; ++E)
    for (const long double M : {1.0L, 1.25L, 1.5L, 1.75L}) {
      const long double Base = std::ldexp(M, E);
      // Half a unit on either side turns whole numbers into ties. At large exponents the half is
      // lost in the conversion to float or double, so the comparison below starts from the
      // converted value, not from X.
      for (const long double X : {Base, Base + 0.5L, Base - 0.5L, -Base, -Base - 0.5L, -Base + 0.5L}) {
        const float F = static_cast<float>(X);
        const double D = static_cast<double>(X);
        // The second target, 2 * F, lies away from zero for either sign, so the loop covers the
        // value and its neighbours on both sides. The expected value is clamped before the cast,
        // because casting one outside the int64_t range is undefined.
        for (const float Y : {F, std::nextafter(F, 0.0f), std::nextafter(F, 2.0f * F)})
          ASSERT_EQ(RoundSingle(Y), static_cast<int64_t>(std::clamp(RoundTiesToEven(Y), -0x1p63L, 0x1p63L - 1.0L)))
              << Y;
        for (const double Y : {D, std::nextafter(D, 0.0), std::nextafter(D, 2.0 * D)})
          ASSERT_EQ(RoundDouble(Y), static_cast<int64_t>(std::clamp(RoundTiesToEven(Y), -0x1p63L, 0x1p63L - 1.0L)))
              << Y;
      }
    }
}

TEST(EngineFunctionsNumeric, RandomSequenceFromTheStartSeed) {
  // The seed is a global of the engine, so the test puts it back at the end.
  const uint32_t Saved = RandomSeed;
  RandomSeed = 123;
  // The order matters: each result becomes the seed of the next call.
  const uint16_t Expected[] = {6459, 22815, 58833, 27499};
  for (uint16_t E : Expected) EXPECT_EQ(RandomWord(), E);
  // The seed keeps only the result's 16 bits.
  EXPECT_EQ(RandomSeed, 27499u);
  RandomSeed = Saved;
}

TEST(EngineFunctionsNumeric, InitUnitRestoresTheStartState) {
  const uint32_t SavedSeed = RandomSeed;
  const int32_t SavedLayout = KeyboardLayout;
  RandomSeed = 99;
  KeyboardLayout = klAZERTY;
  // A wrong value on purpose, so the check below passes only if InitUnit computes the logarithm
  // anew.
  Ln10 = 0.0;
  InitUnit();
  EXPECT_EQ(RandomSeed, 123u);
  EXPECT_EQ(KeyboardLayout, klQWERTY);
  EXPECT_DOUBLE_EQ(Ln10, std::log(10.0));
  EXPECT_DOUBLE_EQ(InvLn10, 1.0 / std::log(10.0));
  // The first number of the sequence from seed 123, which shows that the restored seed is the one
  // RandomWord uses.
  EXPECT_EQ(RandomWord(), 6459);
  DoneUnit();
  // Restored after DoneUnit, so that nothing the unit calls do to the globals outlasts the test.
  RandomSeed = SavedSeed;
  KeyboardLayout = SavedLayout;
}

}  // namespace EngineFunctionsNumericTest
