// The output quantiser (float mix to device integers, with dither and noise shaping, sample by sample and by blocks), the SSE mode and the SSE buffer kernels.
#include <emmintrin.h>
#include <smmintrin.h>
#include <xmmintrin.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "foundation/EngineClip.h"
#include "foundation/EngineDitherLanes.h"
#include "foundation/EngineFunctions.h"

namespace EngineFunctions {

namespace {

constexpr uint32_t DitherRandomStart = 0xCDEF4567u;

// Saturating int32 of an integral or to-be-truncated value; NaN gives 0.
int32_t SaturateToInt32(long double X) {
  if (std::isnan(X)) return 0;
  if (X >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (X <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(X);
}

int64_t ClampToDepth(int64_t I, int32_t MaxValue) {
  const int64_t Low = -static_cast<int64_t>(MaxValue) - 1;
  if (I < Low) return Low;
  return I > MaxValue ? MaxValue : I;
}

// Steps the dither generator: RandomValue becomes a fresh number in [0, 1].
inline void NextDitherRandom(TEngineQuantizer& Q) {
  Q.PreviousRandom = Q.RandomValue;
  Q.RandomState = Q.RandomState * DitherMultiplier + DitherIncrement;
  Q.RandomValue = RandomOfState(Q.RandomState);
}

// A runaway input (far beyond full scale, or infinite) must not leave the
// feedback poisoned for the rest of the run.
inline void KeepErrorFinite(TEngineQuantizer& Q) {
  if (!std::isfinite(Q.Error1)) Q.Error1 = 0.0f;
}

// ---------------------------------------------------------------------------
// x87 family: products and sums in extended precision, fields stored as single.

int32_t ConvertPlainX87(TEngineQuantizer& Q, float X) {
  // The exact product, rounded once (ties to even).
  return SaturateToInt32(EngineFunctions::RoundTiesToEven(static_cast<long double>(X) * Q.Scale));
}

int32_t ConvertDitherX87(TEngineQuantizer& Q, float X) {
  if (std::isnan(X)) X = 0.0f;  // a NaN from the mix counts as silence
  NextDitherRandom(Q);
  const long double X1 =
      X + (2.0L * Q.Error1 - static_cast<long double>(Q.Error2)) * Q.ShapingFactor;
  const long double Dither =
      (static_cast<long double>(Q.RandomValue) - Q.PreviousRandom) * Q.DitherAmplitude;
  const float V = ClampProc(static_cast<float>(X1 + Q.RoundingOffset + Dither), -1.0f, 1.0f);
  // |V * Scale| <= 2^31 and the product of two singles is exact in extended.
  int64_t I = SaturateToInt32(std::trunc(static_cast<long double>(V) * Q.Scale));
  if (std::signbit(V)) --I;
  I = ClampToDepth(I, Q.MaxValue);
  Q.Error2 = Q.Error1;
  Q.Error1 = static_cast<float>(X1 - static_cast<long double>(I) * Q.InvScale);
  KeepErrorFinite(Q);
  return static_cast<int32_t>(I);
}

// 8-bit output dithered at 16 bits and then reduced; serves both families.
int32_t ConvertDither8(TEngineQuantizer& Q, float X) {
  int32_t T = ConvertDitherX87(Q, X) + 32640;
  if (T < 0) T = 0;
  if (T > 65535) T = 65535;
  return (T >> 8) - 128;
}

// ---------------------------------------------------------------------------
// SSE family: everything in single precision.

int32_t ConvertPlainSSE(TEngineQuantizer& Q, float X) {
  __m128 V = _mm_mul_ss(_mm_set_ss(X), _mm_set_ss(Q.Scale));
  V = _mm_and_ps(V, _mm_cmpord_ss(V, V));  // NaN -> +0
  V = _mm_max_ss(V, _mm_set_ss(-2147483648.0f));
  V = _mm_min_ss(V, _mm_set_ss(2147483648.0f));
  // Rounds by the control register (to nearest, ties to even); 2^31 saturates.
  const int64_t I = _mm_cvtss_si64(V);
  return static_cast<int32_t>(I > std::numeric_limits<int32_t>::max()
                                  ? std::numeric_limits<int32_t>::max()
                                  : I);
}

int32_t ConvertDitherSSE(TEngineQuantizer& Q, float X) {
  NextDitherRandom(Q);
  __m128 In = _mm_set_ss(X);
  In = _mm_and_ps(In, _mm_cmpord_ss(In, In));  // a NaN from the mix counts as silence
  const __m128 E1 = _mm_set_ss(Q.Error1);
  const __m128 Feedback =
      _mm_mul_ss(_mm_sub_ss(_mm_add_ss(E1, E1), _mm_set_ss(Q.Error2)), _mm_set_ss(Q.ShapingFactor));
  const __m128 X1 = _mm_add_ss(In, Feedback);
  const __m128 Dither = _mm_mul_ss(_mm_sub_ss(_mm_set_ss(Q.RandomValue), _mm_set_ss(Q.PreviousRandom)),
                                   _mm_set_ss(Q.DitherAmplitude));
  __m128 V = _mm_add_ss(_mm_add_ss(X1, _mm_set_ss(Q.RoundingOffset)), Dither);
  V = _mm_min_ss(_mm_max_ss(V, _mm_set_ss(-1.0f)), _mm_set_ss(1.0f));
  // |V * Scale| <= 2^31, which the 64-bit conversion holds exactly.
  int64_t I = _mm_cvttss_si64(_mm_mul_ss(V, _mm_set_ss(Q.Scale)));
  I -= _mm_movemask_ps(V) & 1;  // the sign bit of V
  I = ClampToDepth(I, Q.MaxValue);
  Q.Error2 = Q.Error1;
  const __m128 Quantised = _mm_mul_ss(_mm_cvtsi64_ss(_mm_setzero_ps(), I), _mm_set_ss(Q.InvScale));
  Q.Error1 = _mm_cvtss_f32(_mm_sub_ss(X1, Quantised));
  KeepErrorFinite(Q);
  return static_cast<int32_t>(I);
}

// ---------------------------------------------------------------------------
// Blocks of the dithered SSE routine.
//
// One call per sample is what every routine defines, and what a block costs
// with all of them but this one. The dithered routine's error feedback makes
// each sample wait for the one before: a chain of some 60 processor cycles a
// sample, where mixing a few voices costs a fraction of that. For a dithered
// 16-bit quantiser with the shaping factor 0.5 (what the mixer and the
// low-latency output build) the routine below gives the same values and
// leaves the same state, bit for bit, at a small fraction of the cost:
// - It cuts a stretch of samples into parts and runs them side by side in the
//   lanes of vector registers (EngineDitherLanes*), on doubled values where
//   the feedback's product is exact. The first part starts from the
//   quantiser's state; every other starts a warm-up of some hundred samples
//   early (QuantizerWarmUp), from no error at all. The feedback forgets where
//   it started (two runs through the same samples from different errors meet
//   exactly, bit for bit, within some 30 to 150 samples), so a part whose
//   state at its first own sample equals, bit for bit, the state the part
//   before it ended with has computed exactly what one run from the start
//   computes.
// - A part that does not meet is done by the per-sample routine from that
//   state until the routine's state equals one the part recorded (every few
//   samples), from where the part's own values stand; a part that met values
//   the doubled form could round otherwise is done again whole, and so is a
//   stretch with a sample beyond full scale or not a number (unless it is
//   clipped as it is quantised).

bool IsTiny(float X) { return X != 0.0f && std::fabs(X) < TinyMagnitude; }

const bool HasSSE41 = __builtin_cpu_supports("sse4.1");
const bool HasAVX2 = __builtin_cpu_supports("avx2");

// Samples First .. Last - 1 of the pass one by one, from Q's state.
void DitherOneByOne(TEngineQuantizer& Q, const TDitherLanePass& P, int32_t First, int32_t Last) {
  for (int32_t I = First; I < Last; ++I) P.Out[I] = ConvertDitherSSE(Q, P.Sample(I));
}

// Part Lane sample by sample from Q's state at Begin, until Q meets the part's
// own run at one of its recorded states: true (the part's values stand from
// there on) or false (the part done to End sample by sample).
bool CatchUp(TEngineQuantizer& Q, const TDitherLanePass& P, int32_t Lane, int32_t Begin, int32_t End) {
  const int32_t Start = Lane * P.Own;  // the part's first sample, its step 0
  int32_t Done = Begin;
  for (int32_t Step = (Begin - Start) / DitherCheckEvery * DitherCheckEvery + DitherCheckEvery; Start + Step < End;
       Step += DitherCheckEvery) {
    DitherOneByOne(Q, P, Done, Start + Step);
    Done = Start + Step;
    const int32_t Check = Step / DitherCheckEvery;
    if (std::bit_cast<uint32_t>(Q.Error1 + Q.Error1) == std::bit_cast<uint32_t>(P.CheckTwice1[Check][Lane]) &&
        std::bit_cast<uint32_t>(Q.Error2) == std::bit_cast<uint32_t>(P.CheckError2[Check][Lane]) &&
        !IsTiny(Q.Error1) && !IsTiny(Q.Error2))
      return true;
  }
  DitherOneByOne(Q, P, Done, End);
  return false;
}

// The lanes' parts in turn, after a pass: a part that met the state its
// predecessor ended with (and met no doubt) stands; else it is done sample by
// sample from that state until it meets the part's own run, or to its end.
// Q then holds the state after the stretch.
void SettleDitherLanes(TEngineQuantizer& Q, const TDitherLanePass& P) {
  const uint32_t StateAtStart = Q.RandomState;
  bool InQ = true; // Q holds the state at the part's first sample; else the part before ended in lane Lane - 1
  for (int32_t Lane = 0; Lane < P.Lanes; ++Lane) {
    const int32_t Begin = Lane == 0 ? 0 : P.WarmUp + Lane * P.Own;
    const int32_t End = Lane == P.Lanes - 1 ? P.Count : P.WarmUp + (Lane + 1) * P.Own;
    const float Before1 = InQ ? Q.Error1 + Q.Error1 : P.EndTwice1[Lane - 1];
    const float Before2 = InQ ? Q.Error2 : P.EndError2[Lane - 1];
    const bool Met =
        Lane == 0 || (std::bit_cast<uint32_t>(Before1) == std::bit_cast<uint32_t>(P.StartTwice1[Lane]) &&
                      std::bit_cast<uint32_t>(Before2) == std::bit_cast<uint32_t>(P.StartError2[Lane]) &&
                      !(InQ && (IsTiny(Q.Error1) || IsTiny(Q.Error2))));
    if (Met && P.Doubt[Lane] == 0) {
      InQ = false;
      continue;
    }
    if (!InQ) {
      Q.Error1 = 0.5f * P.EndTwice1[Lane - 1];
      Q.Error2 = P.EndError2[Lane - 1];
      Q.RandomState = DitherJumpOf(Begin).After(StateAtStart);
      Q.RandomValue = RandomOfState(Q.RandomState);
    }
    if (P.Doubt[Lane] != 0) {
      DitherOneByOne(Q, P, Begin, End);
      InQ = true;
    } else {
      InQ = !CatchUp(Q, P, Lane, Begin, End);
    }
  }
  if (!InQ) {
    Q.Error1 = 0.5f * P.EndTwice1[P.Lanes - 1];
    Q.Error2 = P.EndError2[P.Lanes - 1];
    const uint32_t BeforeLast = DitherJumpOf(P.Count - 1).After(StateAtStart);
    Q.PreviousRandom = RandomOfState(BeforeLast);
    Q.RandomState = DitherJumpOf(1).After(BeforeLast);
    Q.RandomValue = RandomOfState(Q.RandomState);
  }
}

// The block routine, on the samples as they are, or on ClipLeft and ClipRight
// (Left and Right themselves) limited in place first.
void DitherFrames16(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames, int32_t* Out,
                    float* ClipLeft, float* ClipRight) {
  const int32_t Channels = Right != nullptr ? 2 : 1;
  const int32_t PerPass = DitherStretch / Channels;
  TDitherLanePass P;
  P.WarmUp = std::clamp(QuantizerWarmUp, 0, DitherLongestWarmUp);
  P.DitherAmplitude = Q.DitherAmplitude;
  P.Scale = Q.Scale;
  P.InvScale = Q.InvScale;
  P.RoundingOffset = Q.RoundingOffset;
  for (int32_t Frame = 0; Frame < Frames; Frame += PerPass) {
    P.Left = Left + Frame;
    P.Right = Right != nullptr ? Right + Frame : nullptr;
    P.ClipLeft = ClipLeft != nullptr ? ClipLeft + Frame : nullptr;
    P.ClipRight = ClipRight != nullptr ? ClipRight + Frame : nullptr;
    P.Count = std::min(PerPass, Frames - Frame) * Channels;
    P.Out = Out + static_cast<std::ptrdiff_t>(Frame) * Channels;
    P.RandomState = Q.RandomState;
    P.RandomValue = Q.RandomValue;
    P.Twice1 = Q.Error1 + Q.Error1;
    P.Error2 = Q.Error2;
    // Tiny errors to start from could round otherwise when doubled; a stretch
    // too short for the wide lanes may do for the narrow ones.
    const bool Wide = HasAVX2 && QuantizerAllowAVX2 && (P.Count - P.WarmUp) / DitherLanesAVX2 >= DitherShortest;
    const bool Ran =
        !IsTiny(Q.Error1) && !IsTiny(Q.Error2) && (Wide ? RunDitherLanesAVX2(P) : RunDitherLanesSSE41(P));
    if (Ran) {
      SettleDitherLanes(Q, P);
      continue;
    }
    if (P.ClipLeft != nullptr) ClipSamples(P.ClipLeft, P.Count / Channels);
    if (P.ClipRight != nullptr) ClipSamples(P.ClipRight, P.Count / Channels);
    DitherOneByOne(Q, P, 0, P.Count);
  }
}

void ConvertFramesDither16(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames, int32_t* Out) {
  DitherFrames16(Q, Left, Right, Frames, Out, nullptr, nullptr);
}

} // namespace

float TDitherLanePass::Sample(int32_t I) const {
  if (Right == nullptr) return Left[I];
  return (I & 1) ? Right[I / 2] : Left[I / 2];
}

// The generator's value of a state: a number in [0, 1], taken from the 23 low
// state bits as the mantissa of a number in [2, 4). Every operation here is
// exact, so both routine families and the lanes see the same numbers.
float RandomOfState(uint32_t State) {
  return std::fabs(std::bit_cast<float>((State & 0x7FFFFFu) | 0x40000000u) - 3.0f);
}

// Steps steps of the generator as one: the affine step s -> a s + c composed
// with itself by squaring.
TDitherJump DitherJumpOf(int32_t Steps) {
  TDitherJump Jump;                                                // the steps so far
  TDitherJump Power{DitherMultiplier, DitherIncrement};            // 2^k steps
  for (uint32_t Left = static_cast<uint32_t>(std::max(Steps, 0)); Left != 0; Left >>= 1) {
    if (Left & 1u) Jump = {Jump.Multiplier * Power.Multiplier, Jump.Increment * Power.Multiplier + Power.Increment};
    Power = {Power.Multiplier * Power.Multiplier, Power.Increment * Power.Multiplier + Power.Increment};
  }
  return Jump;
}

void QuantizeFramesEach(TEngineQuantizer& Q, const float* Left, const float* Right, int32_t Frames, int32_t* Out) {
  if (Right == nullptr) {
    for (int32_t I = 0; I < Frames; ++I) Out[I] = Q.Convert(Q, Left[I]);
    return;
  }
  for (int32_t I = 0; I < Frames; ++I) {
    Out[2 * I] = Q.Convert(Q, Left[I]);
    Out[2 * I + 1] = Q.Convert(Q, Right[I]);
  }
}

void ClipAndQuantizeFrames(TEngineQuantizer& Q, float* Left, float* Right, int32_t Frames, int32_t* Out) {
  if (Q.ConvertFrames == &ConvertFramesDither16) return DitherFrames16(Q, Left, Right, Frames, Out, Left, Right);
  ClipSamples(Left, Frames);
  if (Right != nullptr) ClipSamples(Right, Frames);
  QuantizeFrames(Q, Left, Right, Frames, Out);
}

int32_t QuantizeNotSetUp(TEngineQuantizer&, float) { return 0; }

void InitQuantizer(int32_t Bits, bool Dither, TEngineQuantizer& Q, float ShapingFactor,
                   bool UseSSE) {
  Q = TEngineQuantizer{};
  // 2^(Bits - 1) - 1 must be a positive int32.
  if (Bits < 2) Bits = 2;
  if (Bits > 32) Bits = 32;
  const bool Dither8 = Dither && Bits == 8;
  const bool DitherWide = Dither && Bits >= 16;
  const int32_t Depth = Dither8 ? 16 : Bits;
  Q.MaxValue = static_cast<int32_t>((int64_t{1} << (Depth - 1)) - 1);
  Q.Scale = static_cast<float>(Q.MaxValue);
  Q.InvScale = UseSSE ? 1.0f / Q.Scale : static_cast<float>(1.0L / Q.MaxValue);
  Q.DitherAmplitude = Q.InvScale;
  Q.RoundingOffset = 0.5f * Q.InvScale;
  Q.ShapingFactor = ShapingFactor;
  Q.RandomState = DitherRandomStart;
  if (Dither8) {
    Q.Convert = &ConvertDither8;
  } else if (DitherWide) {
    Q.Convert = UseSSE ? &ConvertDitherSSE : &ConvertDitherX87;
    if (UseSSE && HasSSE41 && Bits == 16 && ShapingFactor == 0.5f) Q.ConvertFrames = &ConvertFramesDither16;
  } else {
    Q.Convert = UseSSE ? &ConvertPlainSSE : &ConvertPlainX87;
  }
}

float ClampSingle(float X, float Min, float Max) {
  // Selects rather than sums: exactly X inside, exactly the limit outside (also
  // for huge and infinite X); a NaN stays NaN. Compiles to maxss/minss.
  const float Low = X < Min ? Min : X;
  return Low > Max ? Max : Low;
}

void SetSSEDenormalMode() {
  // Flush-to-zero (0x8000), denormals-are-zero (0x0040), underflow masked (0x0800).
  if (EngineTypes::CPUSSE) _mm_setcsr(_mm_getcsr() | 0x8840u);
}

// ---------------------------------------------------------------------------
// Buffer kernels: 16 floats per step, then 4, then single floats.

namespace {

template <bool Aligned>
inline __m128 Load(const float* P) {
  if constexpr (Aligned) return _mm_load_ps(P);
  else return _mm_loadu_ps(P);
}

template <bool Aligned>
inline void Store(float* P, __m128 V) {
  if constexpr (Aligned) _mm_store_ps(P, V);
  else _mm_storeu_ps(P, V);
}

inline bool AllAligned(const void* A, const void* B, const void* C = nullptr) {
  return ((reinterpret_cast<uintptr_t>(A) | reinterpret_cast<uintptr_t>(B) |
           reinterpret_cast<uintptr_t>(C)) & 15u) == 0;
}

// Dst[i] := Op(A[i], B[i]); Dst may be A.
template <bool Aligned, typename VectorOp, typename ScalarOp>
void BinaryKernel(float* Dst, const float* A, const float* B, int32_t Count, VectorOp Vec,
                  ScalarOp Scalar) {
  int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m128 R0 = Vec(Load<Aligned>(A + I), Load<Aligned>(B + I));
    const __m128 R1 = Vec(Load<Aligned>(A + I + 4), Load<Aligned>(B + I + 4));
    const __m128 R2 = Vec(Load<Aligned>(A + I + 8), Load<Aligned>(B + I + 8));
    const __m128 R3 = Vec(Load<Aligned>(A + I + 12), Load<Aligned>(B + I + 12));
    Store<Aligned>(Dst + I, R0);
    Store<Aligned>(Dst + I + 4, R1);
    Store<Aligned>(Dst + I + 8, R2);
    Store<Aligned>(Dst + I + 12, R3);
  }
  for (; I + 4 <= Count; I += 4) Store<Aligned>(Dst + I, Vec(Load<Aligned>(A + I), Load<Aligned>(B + I)));
  for (; I < Count; ++I) Dst[I] = Scalar(A[I], B[I]);
}

template <typename VectorOp, typename ScalarOp>
void RunBinary(float* Dst, const float* A, const float* B, int32_t Count, VectorOp Vec,
               ScalarOp Scalar) {
  if (Count <= 0) return;
  if (AllAligned(Dst, A, B)) BinaryKernel<true>(Dst, A, B, Count, Vec, Scalar);
  else BinaryKernel<false>(Dst, A, B, Count, Vec, Scalar);
}

} // namespace

void ClipSamples(float* Samples, int32_t Count) {
  const __m128 Low = _mm_set1_ps(-1.0f);
  const __m128 High = _mm_set1_ps(1.0f);
  int32_t I = 0;
  for (; I + 4 <= Count; I += 4) _mm_storeu_ps(Samples + I, ClipFour(_mm_loadu_ps(Samples + I), Low, High));
  for (; I < Count; ++I) Samples[I] = ClipOne(Samples[I]);
}

void AddBufferSSE(const float* Src, float* Dst, int32_t Count) {
  RunBinary(Dst, Dst, Src, Count, [](__m128 D, __m128 S) { return _mm_add_ps(D, S); },
            [](float D, float S) { return D + S; });
}

void MultiplyBuffersSSE(float* Dst, const float* A, const float* B, int32_t Count) {
  RunBinary(Dst, A, B, Count, [](__m128 X, __m128 Y) { return _mm_mul_ps(X, Y); },
            [](float X, float Y) { return X * Y; });
}

void ScaleBufferSSE(float* Buffer, int32_t Count, float Factor) {
  if (Count <= 0) return;
  const __m128 F = _mm_set1_ps(Factor);
  auto Run = [&](auto AlignedTag) {
    constexpr bool Aligned = decltype(AlignedTag)::value;
    int32_t I = 0;
    for (; I + 16 <= Count; I += 16) {
      for (int32_t K = 0; K < 16; K += 4) {
        Store<Aligned>(Buffer + I + K, _mm_mul_ps(Load<Aligned>(Buffer + I + K), F));
      }
    }
    for (; I + 4 <= Count; I += 4) Store<Aligned>(Buffer + I, _mm_mul_ps(Load<Aligned>(Buffer + I), F));
    for (; I < Count; ++I) Buffer[I] = Buffer[I] * Factor;
  };
  if ((reinterpret_cast<uintptr_t>(Buffer) & 15u) == 0) Run(std::true_type{});
  else Run(std::false_type{});
}

} // namespace EngineFunctions
