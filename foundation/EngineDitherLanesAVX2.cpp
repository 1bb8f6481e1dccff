// The quantiser's lane pass in AVX2: eight lanes a register, three registers.
#include <immintrin.h>

#include "foundation/EngineDitherLanes.h"

namespace EngineFunctions {

namespace {

// Supplies the dither kernel's vector operations on 256-bit registers and runs the kernel on three
// of them, 24 lanes in all. The struct holds no state: the kernel takes it as V, loads and
// transposes blocks through it, steps the arithmetic, then transposes back and stores integers.
// Struct and kernel share the unnamed namespace, so code built for AVX2 stays private to this
// unit.
struct TAVX2 {
  static constexpr int W = 8;
  using F = __m256;
  using I = __m256i;

  // Unaligned, since parts start at multiples of Own, which need not be a multiple of 8.
  static F Load(const float* P) { return _mm256_loadu_ps(P); }
  static void Store(float* P, F X) { _mm256_storeu_ps(P, X); }
  static I LoadInts(const uint32_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
  static void StoreInts(int32_t* P, I X) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), X); }
  static F Set(float X) { return _mm256_set1_ps(X); }
  static I SetInt(uint32_t X) { return _mm256_set1_epi32(static_cast<int32_t>(X)); }
  static F FirstOnly(float X) { return _mm256_setr_ps(X, 0, 0, 0, 0, 0, 0, 0); }

  static F Add(F A, F B) { return _mm256_add_ps(A, B); }
  static F Sub(F A, F B) { return _mm256_sub_ps(A, B); }
  static F Mul(F A, F B) { return _mm256_mul_ps(A, B); }
  static F Min(F A, F B) { return _mm256_min_ps(A, B); }
  // With a NaN in either operand the result is B, so the kernel masks NaNs through Ordered first
  // to get 0 rather than -1.
  static F Max(F A, F B) { return _mm256_max_ps(A, B); }
  static F And(F A, F B) { return _mm256_and_ps(A, B); }
  static F Abs(F A) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), A); }
  static F Ordered(F A) { return _mm256_cmp_ps(A, A, _CMP_ORD_Q); }  // all bits set but where A is a NaN
  static F RoundToZero(F A) { return _mm256_round_ps(A, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  // IfSet where the sign bit of Sign is set, else IfClear.
  static F SelectBySign(F Sign, F IfSet, F IfClear) { return _mm256_blendv_ps(IfClear, IfSet, Sign); }
  static I TruncToInts(F A) { return _mm256_cvttps_epi32(A); }
  static I AsInts(F A) { return _mm256_castps_si256(A); }
  static F AsFloats(I A) { return _mm256_castsi256_ps(A); }
  static I AddInts(I A, I B) { return _mm256_add_epi32(A, B); }
  static I MulInts(I A, I B) { return _mm256_mullo_epi32(A, B); }
  static I AndInts(I A, I B) { return _mm256_and_si256(A, B); }
  static I OrInts(I A, I B) { return _mm256_or_si256(A, B); }
  static I MaxInts(I A, I B) { return _mm256_max_epi32(A, B); }

  // A[0], B[0], A[1], B[1], ... into Out.
  static void Interleave(F A, F B, float* Out) {
    // Low is A0 B0 A1 B1 | A4 B4 A5 B5, so the halves must be regrouped: 0x20 joins both lower
    // halves, 0x31 both upper ones.
    const F Low = _mm256_unpacklo_ps(A, B), High = _mm256_unpackhi_ps(A, B);  // within each half
    _mm256_storeu_ps(Out, _mm256_permute2f128_ps(Low, High, 0x20));
    _mm256_storeu_ps(Out + 8, _mm256_permute2f128_ps(Low, High, 0x31));
  }
  static void Transpose(F* Rows) {
    F T[8], U[8];
    #pragma GCC unroll 8
    for (int K = 0; K < 8; K += 2) {
      T[K] = _mm256_unpacklo_ps(Rows[K], Rows[K + 1]);
      T[K + 1] = _mm256_unpackhi_ps(Rows[K], Rows[K + 1]);
    }
    #pragma GCC unroll 8
    for (int K = 0; K < 8; K += 4) {
      // U[0] now holds element 0 of rows 0 to 3 below and their element 4 above; U[4] holds the
      // same of rows 4 to 7.
      U[K] = _mm256_shuffle_ps(T[K], T[K + 2], 0x44);
      U[K + 1] = _mm256_shuffle_ps(T[K], T[K + 2], 0xEE);
      U[K + 2] = _mm256_shuffle_ps(T[K + 1], T[K + 3], 0x44);
      U[K + 3] = _mm256_shuffle_ps(T[K + 1], T[K + 3], 0xEE);
    }
    #pragma GCC unroll 8
    for (int K = 0; K < 4; ++K) {
      Rows[K] = _mm256_permute2f128_ps(U[K], U[K + 4], 0x20);
      Rows[K + 4] = _mm256_permute2f128_ps(U[K], U[K + 4], 0x31);
    }
  }
};

#include "foundation/EngineDitherLanesKernel.h"

} // namespace

// With a warm-up of 96, at least 480 samples are needed: (480 - 96) / 24 = 16.
bool RunDitherLanesAVX2(TDitherLanePass& P) {
  TDitherLanes<TAVX2, 3> Lanes;
  static_assert(decltype(Lanes)::Lanes == DitherLanesAVX2);
  return Lanes.Run(P);
}

} // namespace EngineFunctions
