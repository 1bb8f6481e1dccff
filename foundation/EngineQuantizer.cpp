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

// Steps the dither generator: RandomValue becomes a fresh number in [0, 1], taken
// from the 23 low state bits as the mantissa of a number in [2, 4). Every
// operation here is exact, so both routine families see the same numbers.
inline void NextDitherRandom(TEngineQuantizer& Q) {
  Q.PreviousRandom = Q.RandomValue;
  Q.RandomState = Q.RandomState * 5390977u + 51590961u;
  const float F = std::bit_cast<float>((Q.RandomState & 0x7FFFFFu) | 0x40000000u);
  Q.RandomValue = std::fabs(F - 3.0f);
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
// - It works on doubled values (twice the errors, the input, the offset and
//   the dither). With the factor 0.5 the feedback's product and every
//   doubling are exact, and a sum of doubled values rounds to exactly twice
//   the rounded sum of the plain ones; the product leaves the chain.
// - It cuts a stretch of samples into sixteen parts and runs them side by
//   side in the lanes of four SSE registers. The first part starts from the
//   quantiser's state; every other starts a warm-up of some hundred samples
//   early (QuantizerWarmUp), from no error at all. The feedback forgets where it started (two
//   runs through the same samples from different errors meet exactly, bit
//   for bit, within some 30 to 150 samples), so a part whose state at its
//   first sample equals, bit for bit, the state the part before it ended
//   with has computed exactly what one run from the start computes. A part
//   that does not meet (or that met values the doubled form could round
//   otherwise) is done again by the per-sample routine from that state.
// - Samples the doubled arithmetic could round otherwise (an input beyond
//   full scale or not a number, values near the smallest normal numbers,
//   where flushing to zero halves nothing) go through the per-sample routine.

constexpr int32_t DitherChunk = 4096;   // samples per pass at most
constexpr int32_t DitherGroups = 4;     // registers of four lanes
constexpr int32_t DitherLanes = 4 * DitherGroups;
constexpr int32_t DitherLongestWarmUp = 256;
constexpr int32_t DitherShortest = 16;  // a part's own samples at least; shorter stretches go sample by sample
constexpr int32_t DitherSteps = DitherLongestWarmUp + DitherChunk / DitherLanes;

// The generator four steps at a time: s -> s * a^4 + c * (a^3 + a^2 + a + 1).
constexpr uint32_t DitherMultiplier = 5390977u, DitherIncrement = 51590961u;
constexpr uint32_t DitherMultiplier4 = DitherMultiplier * DitherMultiplier * DitherMultiplier * DitherMultiplier;
constexpr uint32_t DitherIncrement4 =
    DitherIncrement * (DitherMultiplier * DitherMultiplier * DitherMultiplier + DitherMultiplier * DitherMultiplier +
                       DitherMultiplier + 1u);

// Below this magnitude a value may be flushed in one form and not the other.
constexpr float TinyMagnitude = 0x1p-100f;

bool IsTiny(float X) { return X != 0.0f && std::fabs(X) < TinyMagnitude; }

// The generator's value of a state, as NextDitherRandom makes it.
float RandomOfState(uint32_t State) {
  return std::fabs(std::bit_cast<float>((State & 0x7FFFFFu) | 0x40000000u) - 3.0f);
}

// The generator's state Steps steps after State: the affine step s -> a s + c
// composed with itself by squaring.
uint32_t DitherStateAfter(uint32_t State, int32_t Steps) {
  uint32_t Multiplier = 1, Increment = 0;                       // the steps so far
  uint32_t PowerMultiplier = DitherMultiplier, PowerIncrement = DitherIncrement; // 2^k steps
  for (uint32_t Left = static_cast<uint32_t>(std::max(Steps, 0)); Left != 0; Left >>= 1) {
    if (Left & 1u) {
      Multiplier *= PowerMultiplier;
      Increment = Increment * PowerMultiplier + PowerIncrement;
    }
    PowerIncrement = PowerIncrement * PowerMultiplier + PowerIncrement;
    PowerMultiplier *= PowerMultiplier;
  }
  return State * Multiplier + Increment;
}

struct TDitherChunk {
  alignas(16) float Input[DitherChunk];   // the samples in output order
  alignas(16) float Dither2[DitherChunk]; // twice each sample's dither
  alignas(16) float Output[DitherSteps][DitherLanes]; // each lane's values, step by step
};

// The generator and the dither of Count samples, four at a time, from the
// quantiser's generator; false when a sample is beyond full scale or not a number.
__attribute__((target("sse4.1"))) bool PrepareDitherChunk(TDitherChunk& C, int32_t Count,
                                                         const TEngineQuantizer& Q) {
  const int32_t Rounded = (Count + 3) & ~3;
  for (int32_t I = Count; I < Rounded; ++I) C.Input[I] = 0.0f;
  const __m128 SignBit = _mm_set1_ps(-0.0f), One = _mm_set1_ps(1.0f);
  const __m128 TwoAmplitude = _mm_set1_ps(2.0f * Q.DitherAmplitude), Three = _mm_set1_ps(3.0f);
  const __m128i Mantissa = _mm_set1_epi32(0x7FFFFF), Exponent = _mm_set1_epi32(0x40000000);
  const __m128i Multiplier = _mm_set1_epi32(static_cast<int32_t>(DitherMultiplier4));
  const __m128i Increment = _mm_set1_epi32(static_cast<int32_t>(DitherIncrement4));
  uint32_t Lanes[4];
  uint32_t S = Q.RandomState;
  for (uint32_t& Lane : Lanes) Lane = S = S * DitherMultiplier + DitherIncrement;
  __m128i States = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lanes));
  __m128 LastRandom = _mm_set1_ps(Q.RandomValue);
  int InRange = 0xF;
  for (int32_t I = 0; I < Rounded; I += 4) {
    InRange &= _mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(SignBit, _mm_load_ps(C.Input + I)), One));
    const __m128 Random = _mm_andnot_ps(
        SignBit, _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(States, Mantissa), Exponent)), Three));
    // Each lane's predecessor: the last lane of the four before, then lanes 0..2.
    const __m128 Before =
        _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(Random), _mm_castps_si128(LastRandom), 12));
    _mm_store_ps(C.Dither2 + I, _mm_mul_ps(_mm_sub_ps(Random, Before), TwoAmplitude));
    LastRandom = Random;
    States = _mm_add_epi32(_mm_mullo_epi32(States, Multiplier), Increment);
  }
  return InRange == 0xF;
}

// Four lanes of the doubled routine: twice Error1 and Error2, and whether a
// lane met a value the doubled form could round otherwise.
struct TDitherLanes {
  __m128 Twice1, Error2, Doubt;
};

struct TDitherConstants {
  __m128 HalfScale, TwoInvScale, TwoOffset, Half, Low, High, SignBit, Tiny;
};

// One sample in each lane: Input2 and Dither2 are twice the input and the
// dither; Watch selects the lanes whose doubts count. Returns the values.
__attribute__((target("sse4.1"))) inline __m128 DitherStep(TDitherLanes& L, __m128 Input2, __m128 Dither2,
                                                          __m128 Watch, const TDitherConstants& K) {
  const __m128 Y = _mm_add_ps(Input2, _mm_sub_ps(L.Twice1, L.Error2)); // twice X1
  const __m128 W = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_add_ps(Y, K.TwoOffset), Dither2), K.Low), K.High);
  const __m128 P = _mm_mul_ps(W, K.HalfScale); // V * Scale
  // Truncated, less one where the sign bit of V is set (-1.0 from the sign bit spread over the word).
  const __m128 Less = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_castps_si128(W), 31));
  const __m128 Value = _mm_add_ps(_mm_round_ps(P, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), Less);
  // A tiny sum (the feedback's half, or the error) might flush in one form only.
  L.Doubt = _mm_or_ps(L.Doubt, _mm_and_ps(Watch, _mm_cmplt_ps(_mm_andnot_ps(K.SignBit, Y), K.Tiny)));
  L.Error2 = _mm_mul_ps(L.Twice1, K.Half);
  L.Twice1 = _mm_sub_ps(Y, _mm_mul_ps(Value, K.TwoInvScale));
  return Value;
}

// Count samples of a prepared chunk (all within full scale) into Out, the
// quantiser's state moved on as one call per sample moves it.
__attribute__((target("sse4.1"))) void DitherChunk16(TEngineQuantizer& Q, TDitherChunk& C, int32_t Count,
                                                    int32_t* Out) {
  // Sample by sample from Q's state: samples First .. Last - 1.
  const auto OneByOne = [&](int32_t First, int32_t Last) {
    for (int32_t I = First; I < Last; ++I) Out[I] = ConvertDitherSSE(Q, C.Input[I]);
  };
  const int32_t WarmUp = std::clamp(QuantizerWarmUp, 0, DitherLongestWarmUp);
  const int32_t Own = (Count - WarmUp) / DitherLanes; // each part's own samples; the first has the warm-up too
  if (Own < DitherShortest || IsTiny(Q.Error1) || IsTiny(Q.Error2)) return OneByOne(0, Count);
  const uint32_t StateAtStart = Q.RandomState;
  const TDitherConstants K{_mm_set1_ps(0.5f * Q.Scale), _mm_set1_ps(2.0f * Q.InvScale),
                           _mm_set1_ps(2.0f * Q.RoundingOffset), _mm_set1_ps(0.5f), _mm_set1_ps(-2.0f),
                           _mm_set1_ps(2.0f), _mm_set1_ps(-0.0f), _mm_set1_ps(TinyMagnitude)};
  // Lane j runs samples j * Own .. j * Own + WarmUp + Own - 1; its own ones
  // from WarmUp + j * Own (the first lane's from 0).
  TDitherLanes G[DitherGroups];
  for (TDitherLanes& L : G) L = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  G[0].Twice1 = _mm_set_ss(Q.Error1 + Q.Error1);
  G[0].Error2 = _mm_set_ss(Q.Error2);
  const __m128 First = _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, -1)), All = _mm_castsi128_ps(_mm_set1_epi32(-1));
  TDitherLanes AtStart[DitherGroups]; // each lane's state at its first own sample
  const int32_t Steps = WarmUp + Own;
  for (int32_t Step = 0; Step < Steps; ++Step) {
    if (Step == WarmUp)
      for (int32_t Group = 0; Group < DitherGroups; ++Group) AtStart[Group] = G[Group];
    for (int32_t Group = 0; Group < DitherGroups; ++Group) {
      const int32_t A = (4 * Group) * Own + Step, B = A + Own, D = B + Own, E = D + Own;
      const __m128 X = _mm_setr_ps(C.Input[A], C.Input[B], C.Input[D], C.Input[E]);
      const __m128 Dither2 = _mm_setr_ps(C.Dither2[A], C.Dither2[B], C.Dither2[D], C.Dither2[E]);
      const __m128 Watch = Step >= WarmUp ? All : Group == 0 ? First : _mm_setzero_ps();
      _mm_store_ps(C.Output[Step] + 4 * Group, DitherStep(G[Group], _mm_add_ps(X, X), Dither2, Watch, K));
    }
  }
  // The parts in turn: a part that met the state its predecessor ended with
  // (and met no doubt) stands; else it is done sample by sample from that state.
  alignas(16) float Twice1[DitherLanes], Error2[DitherLanes], StartTwice1[DitherLanes], StartError2[DitherLanes];
  alignas(16) int32_t Doubt[DitherLanes];
  for (int32_t Group = 0; Group < DitherGroups; ++Group) {
    _mm_store_ps(Twice1 + 4 * Group, G[Group].Twice1);
    _mm_store_ps(Error2 + 4 * Group, G[Group].Error2);
    _mm_store_ps(StartTwice1 + 4 * Group, AtStart[Group].Twice1);
    _mm_store_ps(StartError2 + 4 * Group, AtStart[Group].Error2);
    _mm_store_ps(reinterpret_cast<float*>(Doubt) + 4 * Group, G[Group].Doubt);
  }
  bool InQ = true; // Q holds the state at the part's first sample; else the part before ended in lane Lane - 1
  for (int32_t Lane = 0; Lane < DitherLanes; ++Lane) {
    const int32_t Begin = Lane == 0 ? 0 : WarmUp + Lane * Own, End = WarmUp + (Lane + 1) * Own;
    const float Before1 = InQ ? Q.Error1 + Q.Error1 : Twice1[Lane - 1];
    const float Before2 = InQ ? Q.Error2 : Error2[Lane - 1];
    const bool Met = Lane == 0 || (std::bit_cast<uint32_t>(Before1) == std::bit_cast<uint32_t>(StartTwice1[Lane]) &&
                                   std::bit_cast<uint32_t>(Before2) == std::bit_cast<uint32_t>(StartError2[Lane]) &&
                                   !(InQ && (IsTiny(Q.Error1) || IsTiny(Q.Error2))));
    if (Met && Doubt[Lane] == 0) {
      for (int32_t I = Begin; I < End; ++I) Out[I] = static_cast<int32_t>(C.Output[I - Lane * Own][Lane]);
      InQ = false;
      continue;
    }
    if (!InQ) {
      Q.Error1 = 0.5f * Twice1[Lane - 1];
      Q.Error2 = Error2[Lane - 1];
      Q.RandomState = DitherStateAfter(StateAtStart, Begin);
      Q.RandomValue = RandomOfState(Q.RandomState);
    }
    OneByOne(Begin, End);
    InQ = true;
  }
  const int32_t Covered = WarmUp + DitherLanes * Own;
  if (!InQ) {
    Q.Error1 = 0.5f * Twice1[DitherLanes - 1];
    Q.Error2 = Error2[DitherLanes - 1];
    const uint32_t BeforeLast = DitherStateAfter(StateAtStart, Covered - 1);
    Q.PreviousRandom = RandomOfState(BeforeLast);
    Q.RandomState = DitherStateAfter(BeforeLast, 1);
    Q.RandomValue = RandomOfState(Q.RandomState);
  }
  OneByOne(Covered, Count);
}

__attribute__((target("sse4.1"))) void ConvertFramesDither16(TEngineQuantizer& Q, const float* Left,
                                                            const float* Right, int32_t Frames, int32_t* Out) {
  const int32_t Channels = Right != nullptr ? 2 : 1;
  const int32_t PerChunk = DitherChunk / Channels;
  TDitherChunk C;
  for (int32_t Frame = 0; Frame < Frames; Frame += PerChunk) {
    const int32_t N = std::min(PerChunk, Frames - Frame);
    const int32_t Count = N * Channels;
    if (Right == nullptr) {
      std::copy(Left + Frame, Left + Frame + N, C.Input);
    } else {
      for (int32_t I = 0; I < N; ++I) {
        C.Input[2 * I] = Left[Frame + I];
        C.Input[2 * I + 1] = Right[Frame + I];
      }
    }
    int32_t* Values = Out + static_cast<std::ptrdiff_t>(Frame) * Channels;
    if (!PrepareDitherChunk(C, Count, Q)) {
      for (int32_t I = 0; I < Count; ++I) Values[I] = ConvertDitherSSE(Q, C.Input[I]);
      continue;
    }
    DitherChunk16(Q, C, Count, Values);
  }
}

const bool HasSSE41 = __builtin_cpu_supports("sse4.1");

} // namespace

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
