// The quantiser's lane pass in SSE4.1: four lanes a register, four registers.
#include <smmintrin.h>

#include "foundation/EngineDitherLanes.h"

namespace EngineFunctions {

namespace {

// Supplies the same vector operations on 128-bit registers and runs the kernel on four of them, 16
// lanes in all. The kernel reaches the instructions only through this stateless struct, so its
// arithmetic matches the wider form step for step and just the register width and the number of
// parts differ.
struct TSSE41 {
  static constexpr int W = 4;
  using F = __m128;
  using I = __m128i;

  static F Load(const float* P) { return _mm_loadu_ps(P); }
  static void Store(float* P, F X) { _mm_storeu_ps(P, X); }
  static I LoadInts(const uint32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
  static void StoreInts(int32_t* P, I X) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), X); }
  static F Set(float X) { return _mm_set1_ps(X); }
  static I SetInt(uint32_t X) { return _mm_set1_epi32(static_cast<int32_t>(X)); }
  // Lane 0 is the stretch's first part, the one that continues the quantiser's errors; the others
  // start from zero.
  static F FirstOnly(float X) { return _mm_set_ss(X); }

  static F Add(F A, F B) { return _mm_add_ps(A, B); }
  static F Sub(F A, F B) { return _mm_sub_ps(A, B); }
  static F Mul(F A, F B) { return _mm_mul_ps(A, B); }
  static F Min(F A, F B) { return _mm_min_ps(A, B); }
  static F Max(F A, F B) { return _mm_max_ps(A, B); }
  static F And(F A, F B) { return _mm_and_ps(A, B); }
  static F Abs(F A) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), A); }
  static F Ordered(F A) { return _mm_cmpord_ps(A, A); }  // all bits set but where A is a NaN
  // Truncation alone takes -2.5 to -2; the kernel then subtracts one by the sign bit, giving -3.
  static F RoundToZero(F A) { return _mm_round_ps(A, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  // IfSet where the sign bit of Sign is set, else IfClear.
  static F SelectBySign(F Sign, F IfSet, F IfClear) { return _mm_blendv_ps(IfClear, IfSet, Sign); }
  static I TruncToInts(F A) { return _mm_cvttps_epi32(A); }
  static I AsInts(F A) { return _mm_castps_si128(A); }
  static F AsFloats(I A) { return _mm_castsi128_ps(A); }
  static I AddInts(I A, I B) { return _mm_add_epi32(A, B); }
  // Keeps the low 32 bits, so the generators wrap like uint32_t.
  static I MulInts(I A, I B) { return _mm_mullo_epi32(A, B); }
  static I AndInts(I A, I B) { return _mm_and_si128(A, B); }
  static I OrInts(I A, I B) { return _mm_or_si128(A, B); }
  // A signed comparison, which orders float magnitudes correctly only because the kernel clears
  // the sign bits first.
  static I MaxInts(I A, I B) { return _mm_max_epi32(A, B); }

  // A[0], B[0], A[1], B[1], ... into Out.
  static void Interleave(F A, F B, float* Out) {
    _mm_storeu_ps(Out, _mm_unpacklo_ps(A, B));
    _mm_storeu_ps(Out + 4, _mm_unpackhi_ps(A, B));
  }
  static void Transpose(F* Rows) { _MM_TRANSPOSE4_PS(Rows[0], Rows[1], Rows[2], Rows[3]); }
};

#include "foundation/EngineDitherLanesKernel.h"

} // namespace

// With a warm-up of 96, 352 samples are enough here: (352 - 96) / 16 = 16.
bool RunDitherLanesSSE41(TDitherLanePass& P) {
  TDitherLanes<TSSE41, 4> Lanes;
  static_assert(decltype(Lanes)::Lanes == DitherLanesSSE41);
  return Lanes.Run(P);
}

} // namespace EngineFunctions
