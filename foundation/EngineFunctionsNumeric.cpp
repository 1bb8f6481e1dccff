// Powers, logarithms, DLS units, curves, wide integer arithmetic, conversions and the random generator.
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/EngineFunctions.h"

namespace EngineFunctions {

namespace {

constexpr long double Pi = 3.141592653589793238462643383279502884L;

// Saturating truncation of an extended value to int32 (NaN gives 0).
int32_t TruncToInt32(long double X) {
  if (std::isnan(X)) return 0;
  if (X >= 2147483648.0L) return std::numeric_limits<int32_t>::max();
  if (X <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(X);
}

// Saturating conversion of an already whole (or to be truncated) value to int64.
int64_t TruncToInt64(long double X) {
  if (std::isnan(X)) return 0;
  if (X >= 9223372036854775808.0L) return std::numeric_limits<int64_t>::max();
  if (X <= -9223372036854775808.0L) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(X);
}

} // namespace

// ---------------------------------------------------------------------------
// Powers and logarithms.

long double Power(long double Base, long double Exponent) {
  if (!(Base > 0.0L)) return std::numeric_limits<long double>::quiet_NaN();
  // Through base 2, so that whole powers of two come out exact.
  return std::exp2(Exponent * std::log2(Base));
}

long double Pow(long double Base, long double Exponent) { return Power(Base, Exponent); }

long double Log2(long double X) { return std::log(X) / std::log(2.0L); }

long double Log10(long double X) { return std::log(X) / std::log(10.0L); }

float Log10Single(float X) {
  return static_cast<float>(std::log(static_cast<long double>(X)) * InvLn10);
}

float LinearToDecibels(float Gain) { return 20.0f * Log10Single(Gain); }

std::string DecibelsToText(float Gain) {
  if (!(Gain > 0.0f)) return "-Inf.";
  char Buffer[64];
  // to_chars: one decimal regardless of the process's locale.
  const auto Result =
      std::to_chars(Buffer, Buffer + sizeof(Buffer), LinearToDecibels(Gain),
                    std::chars_format::fixed, 1);
  return std::string(Buffer, Result.ptr);
}

// ---------------------------------------------------------------------------
// DLS units.

int32_t TimeCentsToMilliseconds(int32_t V) {
  if (V == std::numeric_limits<int32_t>::min()) return 0;  // "no time"
  const long double Ms = 1000.0L * std::exp2(static_cast<long double>(V) / 78643200.0L);
  const int32_t T = FastTrunc(static_cast<float>(Ms));
  return T < -32767 ? -32767 : (T > 32767 ? 32767 : T);
}

int32_t CentibelsToGain(int32_t V) {
  return TruncToInt32(65536.0L * Power(10.0L, static_cast<long double>(V) / 13107200.0L));
}

int32_t GainToCentibels(int32_t G) {
  if (G <= 0) return -62914560;  // -96 dB
  return TruncToInt32(13107200.0L * Log10(static_cast<long double>(G) / 65536.0L));
}

uint32_t MIDIVolumeToGain(uint32_t V) {
  if (V > 127) V = 127;
  return V * V * 65536u / 16129u;
}

// ---------------------------------------------------------------------------
// Interpolation. The products are formed in extended precision; the named
// intermediates are single-precision values.

float CosineInterpolate(float Mu, float Y1, float Y2) {
  const float D = static_cast<float>((1.0L - std::cos(Pi * Mu)) / 2.0L);
  return static_cast<float>((1.0L - D) * Y1 + static_cast<long double>(D) * Y2);
}

float CubicInterpolate(float Mu, float Y0, float Y1, float Y2, float Y3) {
  const long double M = Mu;
  const float Mu2 = static_cast<float>(M * M);
  const float A0 = static_cast<float>(static_cast<long double>(Y3) - Y2 - Y0 + Y1);
  const float A1 = static_cast<float>(static_cast<long double>(Y0) - Y1 - A0);
  const float A2 = static_cast<float>(static_cast<long double>(Y2) - Y0);
  return static_cast<float>(A0 * M * Mu2 + static_cast<long double>(A1) * Mu2 + A2 * M + Y1);
}

float HermiteInterpolate(float Mu, float Y0, float Y1, float Y2, float Y3, float Tension,
                         float Bias) {
  const long double M = Mu;
  const float Mu2 = static_cast<float>(M * M);
  const float Mu3 = static_cast<float>(static_cast<long double>(Mu2) * M);
  // Tangents in the written order of the operations.
  const long double B = Bias;
  const long double T = Tension;
  const long double D10 = static_cast<long double>(Y1) - Y0;
  const long double D21 = static_cast<long double>(Y2) - Y1;
  const long double D32 = static_cast<long double>(Y3) - Y2;
  const float M0 = static_cast<float>(D10 * (1.0L + B) * (1.0L - T) / 2.0L +
                                      D21 * (1.0L - B) * (1.0L - T) / 2.0L);
  const float M1 = static_cast<float>(D21 * (1.0L + B) * (1.0L - T) / 2.0L +
                                      D32 * (1.0L - B) * (1.0L - T) / 2.0L);
  const long double L2 = Mu2;
  const long double L3 = Mu3;
  const float A0 = static_cast<float>(2.0L * L3 - 3.0L * L2 + 1.0L);
  const float A1 = static_cast<float>(L3 - 2.0L * L2 + M);
  const float A2 = static_cast<float>(L3 - L2);
  const float A3 = static_cast<float>(-2.0L * L3 + 3.0L * L2);
  return static_cast<float>(static_cast<long double>(A0) * Y1 +
                            static_cast<long double>(A1) * M0 +
                            static_cast<long double>(A2) * M1 +
                            static_cast<long double>(A3) * Y2);
}

// ---------------------------------------------------------------------------
// Filter curves.

float FilterCutoffCurve(float X) {
  return static_cast<float>(Power((X + 5.0L) / 132.0L, 1.7L) * 13000.0L + 30.0L);
}

float FilterQCurve(float X) {
  return static_cast<float>(Power(X / 127.0L, 4.0L) * 150.0L + 0.1L);
}

float FilterBandwidthCurve(float X) {
  return static_cast<float>(Power(X / 127.0L, 4.0L) * 4.0L + 0.1L);
}

// ---------------------------------------------------------------------------
// Integer arithmetic.

namespace {

// Signed division truncating toward zero where the one overflowing quotient
// (the most negative value by -1) wraps to itself.
int64_t WrappingDiv(int64_t N, int64_t D) {
  if (D == -1) return static_cast<int64_t>(0u - static_cast<uint64_t>(N));
  return N / D;
}

} // namespace

int64_t MulDiv64(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return -1;
  const auto Product = static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B));
  return WrappingDiv(Product, C);
}

int64_t MulDiv64Round(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return -1;
  const uint64_t Product = static_cast<uint64_t>(A) * static_cast<uint64_t>(B);
  const auto Sum = static_cast<int64_t>(Product + static_cast<uint64_t>(C / 2));
  return WrappingDiv(Sum, C);
}

void Div128By64(TEngineUInt128& Quotient, const TEngineUInt128& Dividend, uint64_t Divisor) {
  if (Divisor == 0) {
    Quotient.Hi = ~0ull;
    Quotient.Lo = ~0ull;
    return;
  }
  // Bit-by-bit division with a 64-bit remainder gives this same quotient for
  // every divisor below 2^63; the wide division is right for the others too.
  const unsigned __int128 N = (static_cast<unsigned __int128>(Dividend.Hi) << 64) | Dividend.Lo;
  const unsigned __int128 Q = N / Divisor;
  Quotient.Hi = static_cast<uint64_t>(Q >> 64);
  Quotient.Lo = static_cast<uint64_t>(Q);
}

int64_t ClampInt64(int64_t Value, int64_t Min, int64_t Max) {
  if (Value < Min) return Min;
  return Value < Max ? Value : Max;
}

uint32_t NextPowerOfTwo(uint32_t X) {
  if (X == 0 || X > 0x80000000u) return 0;
  return std::bit_ceil(X);
}

int32_t SignedNibbleToByte(int32_t N) {
  if (N < 0) N = 0;
  if (N > 15) N = 15;
  return (N >= 8 ? N - 16 : N) * 16;
}

int32_t ByteToSignedNibble(int32_t V) {
  int32_t N = V / 16;
  if (N < -8) N = -8;
  if (N > 7) N = 7;
  return N < 0 ? N + 16 : N;
}

// ---------------------------------------------------------------------------
// Truncation and rounding.

int32_t FastTrunc(float X) {
  const uint32_t Bits = std::bit_cast<uint32_t>(X);
  const int32_t Exponent = static_cast<int32_t>((Bits >> 23) & 0xFFu) - 127;
  const bool Negative = (Bits & 0x80000000u) != 0;
  if (Exponent < 0) return 0;  // magnitude below 1
  if (Exponent == 128 && (Bits & 0x7FFFFFu) != 0) return 0;  // NaN
  if (Exponent >= 31) {  // 2^31 and beyond, infinities: saturate
    return Negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  const uint32_t Mantissa = (Bits & 0x7FFFFFu) | 0x800000u;
  const uint32_t Magnitude =
      Exponent >= 23 ? Mantissa << (Exponent - 23) : Mantissa >> (23 - Exponent);
  return Negative ? static_cast<int32_t>(0u - Magnitude) : static_cast<int32_t>(Magnitude);
}

int64_t TruncSingle(float X) { return TruncToInt64(std::trunc(static_cast<long double>(X))); }

long double RoundTiesToEven(long double X) {
  const long double Nearest = std::round(X); // ties away from zero
  if (std::fabs(X - std::trunc(X)) != 0.5L) return Nearest;
  return 2.0L * std::round(X / 2.0L);        // a tie: the even neighbour
}

namespace {

// Ties to even in integer arithmetic, for magnitudes below 2^62 (false for
// the rest and NaN): there the truncation and the fraction it leaves are
// exact, so the result is RoundTiesToEven's without its extended-precision
// library calls (the player rounds envelopes and frequencies on every tick).
template <typename TFloat>
bool RoundInRange(TFloat X, int64_t& Result) {
  if (!(std::fabs(X) < static_cast<TFloat>(4611686018427387904.0))) return false;
  const int64_t Whole = static_cast<int64_t>(X);
  const TFloat Fraction = X - static_cast<TFloat>(Whole);
  Result = Whole;
  if (Fraction > static_cast<TFloat>(0.5)) ++Result;
  else if (Fraction < static_cast<TFloat>(-0.5)) --Result;
  else if (Fraction == static_cast<TFloat>(0.5)) Result += Whole & 1;
  else if (Fraction == static_cast<TFloat>(-0.5)) Result -= Whole & 1;
  return true;
}

} // namespace

int64_t RoundSingle(float X) {
  int64_t Result;
  return RoundInRange(X, Result) ? Result : TruncToInt64(RoundTiesToEven(X));
}

int64_t RoundDouble(double X) {
  int64_t Result;
  return RoundInRange(X, Result) ? Result : TruncToInt64(RoundTiesToEven(X));
}

// ---------------------------------------------------------------------------
// Random numbers.

uint16_t RandomWord() {
  const uint32_t Seed = RandomSeed * 123u;
  RandomSeed = ((Seed & 0xFFu) << 8) | ((Seed >> 8) & 0xFFu);
  return static_cast<uint16_t>(RandomSeed);
}

// ---------------------------------------------------------------------------
// Denormal clean-up of one value (the bit test cannot itself meet a denormal).

void FlushDenormal(float& X) {
  const uint32_t E = std::bit_cast<uint32_t>(X) & 0x7F800000u;
  if (E == 0 || E == 0x7F800000u) X = 0.0f;
}

} // namespace EngineFunctions
