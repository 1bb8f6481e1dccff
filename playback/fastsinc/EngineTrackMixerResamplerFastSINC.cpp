// The FastSINC kernels: band choice, the plain extended-precision sums, the SSE sums in their fixed orders, and the slots.
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstddef>

#include "foundation/EngineFunctions.h"
#include "playback/EngineResamplingKernels.h"

namespace {

using EngineResampling::AntiDenormal;
// An exact power of two, so the 20-bit remainder of a fraction turns into a single float below 1
// without rounding: 0x80000 gives 0.5 and 0xFFFFF stays just under 1.
constexpr float TwoPowMinus20 = 9.5367431640625e-07f;
// Turns a 32.32 magnitude into a real number. Being a power of two, it changes only the exponent
// of the long double it multiplies.
constexpr float TwoPowMinus32 = 2.3283064365386963e-10f;
// log2(e) as the band arithmetic holds it, a few 1e-18 above the true value:
// 12 log2 of an exact power of two then lies a hair above the whole number,
// which the crossfade's truncation keeps.
constexpr long double Log2E = 1.44269504088896341476L;
// The step 1.0 in 32.32. Steps up to this size stay in band 0; only larger ones lower the cut-off.
constexpr int64_t FixedOne = int64_t(1) << 32;

int64_t Magnitude(int64_t Step) {
  // The negation runs in unsigned arithmetic because negating the smallest int64_t as a signed
  // value is undefined.
  return Step < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(Step)) : Step;
}

// 12 log2(|step|) in extended precision, for a magnitude above 1.0.
long double BandValue(int64_t M) {
  const long double X = static_cast<long double>(M) * TwoPowMinus32;
  // std::log is the natural logarithm, so Log2E converts it to base 2, and 12 bands make an
  // octave: a step of 2.0 gives 12, a step of 1.5 about 7.02.
  return std::log(X) * Log2E * 12.0L;
}

int32_t ClampBand(long double V, int32_t Bands) {
  // Written as a negated comparison so that a NaN also ends in band 0 instead of reaching the
  // integer cast.
  if (!(V > 0.0L)) return 0;
  // The upper limit is tested before the cast, so the cast only sees values that fit. With 64
  // bands, 72.0 gives 63, while 7.9 falls through and is cut to 7.
  if (V >= Bands - 1) return Bands - 1;
  return static_cast<int32_t>(V);
}

// Everything a kernel fixes at entry.
struct TCall {
  // The kernels read the start position from the voice and write it back once, when the block is
  // done.
  TEngineVoiceMix* Voice;
  float* Left;
  float* Right;
  // Frame 0 of the source, interleaved for stereo. A window at index 0 begins T/2 frames earlier,
  // so the memory before this pointer must be readable, as must the frames after the last index.
  const float* Source;
  const TFastSINCTable* Table;
  // Signed 32.32 step per output frame; a negative one walks backwards through the source. It
  // stays constant for the whole block, which is why a band can be chosen once per call.
  int64_t Step;
};

// The rows and windows of one output frame: row A of the phase at the frame's
// index, row B of the position one phase (2^20) on, which after phase 4095 is
// phase 0 of the next frame, and the weight of the fraction's low 20 bits.
template <int32_t T>
struct TFrame {
  const float* RowA;
  const float* RowB;
  ptrdiff_t FirstA;  // the first frame of each window
  ptrdiff_t FirstB;
  float W;

  TFrame(const float* Band, uint64_t Pos) {
    // The addition is made on the full 64-bit position so that the carry reaches the index. Index
    // 5 at phase 4095 becomes index 6 at phase 0: row B is then the first row of the band and its
    // window starts one frame later than that of row A.
    const uint64_t Next = Pos + (uint64_t(1) << 20);
    const uint32_t Frac = static_cast<uint32_t>(Pos);
    RowA = Band + static_cast<size_t>(Frac >> 20) * T;
    RowB = Band + static_cast<size_t>(static_cast<uint32_t>(Next) >> 20) * T;
    // The index passes through int32_t so that a position before frame 0 is sign-extended rather
    // than becoming a huge offset. With 8 taps, index 0 gives -4 and index -1 gives -5.
    FirstA = static_cast<ptrdiff_t>(static_cast<int32_t>(static_cast<uint32_t>(Pos >> 32))) - T / 2;
    FirstB = static_cast<ptrdiff_t>(static_cast<int32_t>(static_cast<uint32_t>(Next >> 32))) - T / 2;
    // Only the part of the fraction below one phase counts here; the top 12 bits have already
    // picked the row.
    W = static_cast<float>(Frac & 0xFFFFFu) * TwoPowMinus20;
  }
};

float Horizontal(__m128 V) {
  // The lanes are joined as (V0 + V2) + (V1 + V3). Single-precision addition is not associative,
  // so another order could change the last bits of the output.
  const __m128 Pairs = _mm_add_ps(V, _mm_movehl_ps(V, V));  // V0 + V2, V1 + V3
  return _mm_cvtss_f32(_mm_add_ss(Pairs, _mm_shuffle_ps(Pairs, Pairs, 1)));
}

__m128 LerpLanes(__m128 A, __m128 B, float W) {
  // Computes A + (B - A) W in each lane. Blending before the lanes are joined means one horizontal
  // sum per channel instead of two.
  return _mm_add_ps(A, _mm_mul_ps(_mm_sub_ps(B, A), _mm_set1_ps(W)));
}

// All kernels for one table shape, T taps by B bands, as static functions without state. Shape,
// channel count and SSE choice are mostly template parameters, so the inner loops run with fixed
// lengths and no per-frame branches on them. A slot of a larger tap count also uses the 8-tap,
// 128-band instance while its own table is not ready.
template <int32_t T, int32_t B>
struct TKernels {
  // Groups of four taps per row: 2 for 8 taps, 256 for 1024.
  static constexpr int32_t Vectors = T / 4;

  // ---- Plain sums: tap order, one extended-precision chain, + 1e-24 --------

  template <int32_t Stride>
  static long double Dot(const float* Row, const float* X) {
    // The chain starts from the first product, and the cast before the multiplication keeps the
    // product itself from being rounded to single precision.
    long double Acc = static_cast<long double>(Row[0]) * X[0];
    // Stride is the channel count, so the sum stays on one channel of interleaved frames; the
    // caller has already moved X to that channel's first sample.
    for (int32_t K = 1; K < T; ++K) Acc += static_cast<long double>(Row[K]) * X[K * Stride];
    return Acc + AntiDenormal;
  }

  // The phase interpolation of one channel, from the two sums rounded to
  // single: (B - A) w + A in extended precision, not yet rounded.
  template <int32_t Stride>
  static long double LerpPlain(const TFrame<T>& F, const float* X) {
    // Both sums are rounded to single before they are blended. Dropping the casts would change the
    // output bits, as the blend would then work on the unrounded sums.
    const float A = static_cast<float>(Dot<Stride>(F.RowA, X + F.FirstA * Stride));
    const float Bv = static_cast<float>(Dot<Stride>(F.RowB, X + F.FirstB * Stride));
    return (static_cast<long double>(Bv) - A) * F.W + A;
  }

  // ---- SSE sums -------------------------------------------------------------

  static __m128 Product(const float* Row, const float* X, int32_t K) {
    // The source window may start at any frame, so it needs the unaligned load. The row may use
    // the aligned one because rows start on 16-byte boundaries and K moves by whole vectors; a
    // misaligned row would fault.
    return _mm_mul_ps(_mm_loadu_ps(X + 4 * K), _mm_load_ps(Row + 4 * K));
  }

  // The mono sum of a row and of the nearest phase: P0, then groups of seven
  // products (S + ((P3 + P4) + (P5 + P6))) + (P0 + (P1 + P2)) counted from the
  // group's first, then the products left over from the last one down.
  static __m128 MonoDotA(const float* Row, const float* X) {
    __m128 S = Product(Row, X, 0);
    int32_t C = 1;
    // The group runs only if its last product, C + 6, exists. With 32 taps (8 vectors) one group
    // covers products 1 to 7 and nothing is left; with 8 taps (2 vectors) no group fits and
    // product 1 goes to the loop below.
    for (; C + 6 < Vectors; C += 7) {
      const __m128 High = _mm_add_ps(_mm_add_ps(Product(Row, X, C + 3), Product(Row, X, C + 4)),
                                     _mm_add_ps(Product(Row, X, C + 5), Product(Row, X, C + 6)));
      const __m128 Low = _mm_add_ps(Product(Row, X, C),
                                    _mm_add_ps(Product(Row, X, C + 1), Product(Row, X, C + 2)));
      // High is added to the running sum before Low; merging the two first would round
      // differently.
      S = _mm_add_ps(_mm_add_ps(S, High), Low);
    }
    // C now marks the first product not yet summed. With 1024 taps, 36 groups end at product 252,
    // and this adds 255, 254 and 253 in that order.
    for (int32_t K = Vectors - 1; K >= C; --K) S = _mm_add_ps(S, Product(Row, X, K));
    return S;
  }

  // The mono sum of the next phase's row: P0, then groups of six products
  // S + ((P0 + (P3 + P2)) + (P1 + (P4 + P5))), then the rest from the last down.
  static __m128 MonoDotB(const float* Row, const float* X) {
    __m128 S = Product(Row, X, 0);
    int32_t C = 1;
    // Six products per group instead of seven, so this sum rounds differently from MonoDotA even
    // over the same data; the two are not interchangeable. With 64 taps (16 vectors) the groups
    // cover products 1 to 12, and 15, 14 and 13 follow.
    for (; C + 5 < Vectors; C += 6) {
      const __m128 First = _mm_add_ps(Product(Row, X, C),
                                      _mm_add_ps(Product(Row, X, C + 3), Product(Row, X, C + 2)));
      const __m128 Second = _mm_add_ps(Product(Row, X, C + 1),
                                       _mm_add_ps(Product(Row, X, C + 4), Product(Row, X, C + 5)));
      S = _mm_add_ps(S, _mm_add_ps(First, Second));
    }
    for (int32_t K = Vectors - 1; K >= C; --K) S = _mm_add_ps(S, Product(Row, X, K));
    return S;
  }

  // The stereo sums of a row: four interleaved frames split into a left and a
  // right vector, both times the same four taps, each added in ascending order.
  static void StereoDot(const float* Row, const float* X, __m128& L, __m128& R) {
    for (int32_t K = 0; K < Vectors; ++K) {
      // Four stereo frames take eight floats while the row moves on by four taps. A holds L0 R0 L1
      // R1 and Bv holds L2 R2 L3 R3.
      const __m128 A = _mm_loadu_ps(X + 8 * K);
      const __m128 Bv = _mm_loadu_ps(X + 8 * K + 4);
      const __m128 Taps = _mm_load_ps(Row + 4 * K);
      // Mask 0x88 takes lanes 0 and 2 of both vectors, giving L0 L1 L2 L3; 0xDD takes lanes 1 and
      // 3, the right samples.
      const __m128 PL = _mm_mul_ps(_mm_shuffle_ps(A, Bv, 0x88), Taps);
      const __m128 PR = _mm_mul_ps(_mm_shuffle_ps(A, Bv, 0xDD), Taps);
      // The callers pass L and R uninitialised, so the first round must assign them rather than
      // add.
      L = K == 0 ? PL : _mm_add_ps(L, PL);
      R = K == 0 ? PR : _mm_add_ps(R, PR);
    }
  }

  // ---- One output frame ---------------------------------------------------------

  template <int32_t Channels, bool SSE>
  static void Nearest(const float* Band, uint64_t Pos, const float* X, float* Out) {
    // The phase is cut off, not rounded: fractions 0x80000000 and 0x800FFFFF both read row 2048.
    const float* Row = Band + static_cast<size_t>(static_cast<uint32_t>(Pos) >> 20) * T;
    const ptrdiff_t First =
        static_cast<ptrdiff_t>(static_cast<int32_t>(static_cast<uint32_t>(Pos >> 32))) - T / 2;
    if constexpr (SSE) {
      if constexpr (Channels == 1) {
        Out[0] = Horizontal(MonoDotA(Row, X + First));
      } else {
        __m128 L, R;
        StereoDot(Row, X + 2 * First, L, R);
        Out[0] = Horizontal(L);
        Out[1] = Horizontal(R);
      }
    } else {
      // C picks the channel's first sample and the stride skips the other channel, so stereo walks
      // the same row twice.
      for (int32_t C = 0; C < Channels; ++C)
        Out[C] = static_cast<float>(Dot<Channels>(Row, X + First * Channels + C));
    }
  }

  // Phase interpolation: SSE blends the lanes before they are joined.
  static void LerpSSE(const TFrame<T>& F, const float* X, int32_t Channels, float* Out) {
    if (Channels == 1) {
      // The row of the phase goes through MonoDotA and the next one through MonoDotB; the fixed
      // summation orders depend on this pairing. Stereo uses StereoDot for both rows.
      Out[0] = Horizontal(LerpLanes(MonoDotA(F.RowA, X + F.FirstA), MonoDotB(F.RowB, X + F.FirstB), F.W));
    } else {
      __m128 AL, AR, BL, BR;
      StereoDot(F.RowA, X + 2 * F.FirstA, AL, AR);
      StereoDot(F.RowB, X + 2 * F.FirstB, BL, BR);
      Out[0] = Horizontal(LerpLanes(AL, BL, F.W));
      Out[1] = Horizontal(LerpLanes(AR, BR, F.W));
    }
  }

  static void Store(const TCall& Call, uint32_t I, int32_t Channels, const float* V) {
    Call.Left[I] = V[0];
    // For mono, V[1] was never written, so it must not be read here.
    Call.Right[I] = Channels == 1 ? V[0] : V[1];
  }

  // Kept apart from the loops so that the position changes only after the last pass over the
  // block; the band crossfade needs the old position for its second pass.
  static void Finish(const TCall& Call, uint64_t Pos) { Call.Voice->Position = Pos; }

  // ---- The three kernels -----------------------------------------------------

  template <int32_t Channels, bool SSE>
  static void NearestPhase(const TCall& Call, uint32_t Count) {
    const float* Band = Call.Table->Bands[NearestBandOf(Call.Step)];
    uint64_t Pos = Call.Voice->Position;
    // The step is added as an unsigned number, so a negative one wraps modulo 2^64 and moves the
    // position back: -0.5 adds 0xFFFFFFFF80000000.
    for (uint32_t I = 0; I < Count; ++I, Pos += static_cast<uint64_t>(Call.Step)) {
      float V[2];
      Nearest<Channels, SSE>(Band, Pos, Call.Source, V);
      Store(Call, I, Channels, V);
    }
    Finish(Call, Pos);
  }

  // One pass of phase interpolation over the block in one band; with Blend the
  // pass mixes its values into what the first pass stored (Pair's factors).
  template <int32_t Channels, bool SSE, bool Blend>
  static uint64_t LerpPass(const TCall& Call, uint32_t Count, int32_t BandIndex,
                           const TFastSINCBandPair& Pair) {
    const float* Band = Call.Table->Bands[BandIndex];
    float* Buffers[2] = {Call.Left, Call.Right};
    uint64_t Pos = Call.Voice->Position;
    for (uint32_t I = 0; I < Count; ++I, Pos += static_cast<uint64_t>(Call.Step)) {
      const TFrame<T> F(Band, Pos);
      float V[2];
      if constexpr (SSE) {
        LerpSSE(F, Call.Source, Channels, V);
        if constexpr (Blend) {
          for (int32_t C = 0; C < Channels; ++C) {
            const float Old = Buffers[C][I];
            // The SSE form needs only the upper factor, as Old + (New - Old) f; the plain form
            // below multiplies each side by its own factor. The two can therefore differ in the
            // last bits.
            V[C] = (V[C] - Old) * Pair.UpperFactor + Old;
          }
        }
      } else {
        for (int32_t C = 0; C < Channels; ++C) {
          const long double Value = LerpPlain<Channels>(F, Call.Source + C);
          if constexpr (!Blend) {
            V[C] = static_cast<float>(Value);
          } else {
            // Mono rounds its upper-band value before the blend, stereo not.
            const long double Upper = Channels == 1 ? static_cast<float>(Value) : Value;
            // The lower-band value comes back from the work buffer and so has already been rounded
            // to single; the upper one takes its rounding from the line above.
            V[C] = static_cast<float>(static_cast<long double>(Buffers[C][I]) * Pair.LowerFactor +
                                      Upper * Pair.UpperFactor);
          }
        }
      }
      Store(Call, I, Channels, V);
    }
    // The end position is returned rather than stored, because a second pass may still have to
    // start from the voice's old position.
    return Pos;
  }

  template <int32_t Channels, bool SSE>
  static void PhaseLerp(const TCall& Call, uint32_t Count) {
    // The empty pair is never read, since Blend is false.
    Finish(Call, LerpPass<Channels, SSE, false>(Call, Count, NearestBandOf(Call.Step), {}));
  }

  template <int32_t Channels, bool SSE>
  static void BandFade(const TCall& Call, uint32_t Count) {
    const TFastSINCBandPair Pair = BandPairOf(Call.Step);
    // Fills the work buffers with the lower band, which the second pass then reads; the order of
    // the two passes cannot be swapped.
    uint64_t End = LerpPass<Channels, SSE, false>(Call, Count, Pair.Lower, Pair);
    // With a factor of 0 the second pass would only reproduce the stored values, so its cost is
    // saved. Both passes begin at the same position and take the same steps, so End is the same
    // either way.
    if (Pair.UpperFactor != 0.0f) End = LerpPass<Channels, SSE, true>(Call, Count, Pair.Upper, Pair);
    Finish(Call, End);
  }

  // ---- Band choice -------------------------------------------------------------

  static int32_t NearestBandOf(int64_t Step) {
    const int64_t M = Magnitude(Step);
    // At original speed or slower the full-bandwidth band 0 is right, and the logarithm is
    // skipped.
    if (M <= FixedOne) return 0;
    // A step of 1.5 lies at 7.02 and takes band 7. A step of 64 lies at 72, which a 64-band table
    // clamps to band 63.
    return ClampBand(EngineFunctions::RoundTiesToEven(BandValue(M)), B);
  }

  static TFastSINCBandPair BandPairOf(int64_t Step) {
    TFastSINCBandPair Pair;
    const int64_t M = Magnitude(Step);
    if (M > FixedOne) {
      // A step of exactly 2.0 must truncate to 12, which is what the slightly high Log2E ensures;
      // a value just under 12 would pick the pair 11 and 12 instead. Steps of at most 1.0 skip
      // this and keep both bands at 0.
      Pair.Lower = ClampBand(std::trunc(BandValue(M)), B);
      // In the top band both indices are equal, which leaves the weight at 0 below.
      Pair.Upper = Pair.Lower + 1 < B ? Pair.Lower + 1 : B - 1;
    }
    const double Fb = static_cast<double>(EngineFunctions::Pow(2.0L, Pair.Lower / 12.0L));
    const double Fa = static_cast<double>(EngineFunctions::Pow(2.0L, Pair.Upper / 12.0L));
    // Equal bands would divide by zero; they keep the default weight 0 and so play the lower band
    // alone.
    if (Fb < Fa) {
      const long double X = static_cast<long double>(M) * TwoPowMinus32;
      // The weight is linear in the step, not in semitones. For a step of 1.5 the bands are 7
      // (1.4983) and 8 (1.5874), so the weight is 0.0017 / 0.0891, about 0.019.
      Pair.Weight = static_cast<double>((X - Fb) / (static_cast<long double>(Fa) - Fb));
    }
    Pair.UpperFactor = static_cast<float>(Pair.Weight);
    // Taken from the double weight rather than from UpperFactor, so each factor is rounded to
    // single just once.
    Pair.LowerFactor = static_cast<float>(1.0L - static_cast<long double>(Pair.Weight));
    return Pair;
  }

  static int64_t BandFadeLimit() {
    // The step that belongs to the last band: about 38.05 for 64 bands and 1534 for 128. From
    // there on no higher band exists to fade into.
    return static_cast<int64_t>(
        std::trunc(EngineFunctions::Pow(2.0L, (B - 1) / 12.0L) * static_cast<long double>(FixedOne)));
  }

  static TFastSINCKernel Select(int32_t Mode, int64_t Step, int64_t Limit) {
    if (Mode == 1) return TFastSINCKernel::PhaseLerp;
    if (Mode != 2) return TFastSINCKernel::NearestPhase;
    const int64_t M = Magnitude(Step);
    // Both bounds are exclusive. At 1.0 and below, or from the limit on, the pair has only one
    // band to offer, so a single interpolating pass does the work.
    return M > FixedOne && M < Limit ? TFastSINCKernel::BandFade : TFastSINCKernel::PhaseLerp;
  }

  template <int32_t Channels, bool SSE>
  static void Run(const TCall& Call, uint32_t Count, TFastSINCKernel Kernel) {
    // The kernel is chosen once per block, outside the frame loops.
    switch (Kernel) {
      case TFastSINCKernel::NearestPhase: NearestPhase<Channels, SSE>(Call, Count); break;
      case TFastSINCKernel::PhaseLerp: PhaseLerp<Channels, SSE>(Call, Count); break;
      case TFastSINCKernel::BandFade: BandFade<Channels, SSE>(Call, Count); break;
    }
  }

  // The fused forms of the nearest-phase and phase-interpolation kernels;
  // false for the band crossfade.
  template <int32_t Channels>
  static bool MixFused(const TCall& Call, int32_t Count, TFastSINCKernel Kernel, TEngineMixTarget& Target) {
    // The filtered forms are left to the separate routines here: eight tap
    // counts times the kernels would make too many copies of the loop.
    if (Kernel == TFastSINCKernel::BandFade || Target.Filter != TEngineMixTarget::NoFilter) return false;
    // Serves both fused forms, which use the same rounded band choice as their separate routines.
    const float* Band = Call.Table->Bands[NearestBandOf(Call.Step)];
    const float* Source = Call.Source;
    if (Kernel == TFastSINCKernel::NearestPhase) {
      EngineResamplingKernels::MixFrames<false>(*Call.Voice, Count, Target, [&](uint64_t Pos, float& L, float& R) __attribute__((always_inline)) {
        float V[2];
        // The same per-frame SSE routine as in NearestPhase, so the resampled values match those
        // of the unfused slot.
        Nearest<Channels, true>(Band, Pos, Source, V);
        L = V[0];
        R = Channels == 1 ? V[0] : V[1];
      });
      return true;
    }
    EngineResamplingKernels::MixFrames<false>(*Call.Voice, Count, Target, [&](uint64_t Pos, float& L, float& R) __attribute__((always_inline)) {
      float V[2];
      LerpSSE(TFrame<T>(Band, Pos), Source, Channels, V);
      L = V[0];
      R = Channels == 1 ? V[0] : V[1];
    });
    return true;
  }

  static bool Mix(const TCall& Call, int32_t Count, int32_t Mode, int64_t Limit, int32_t Channels,
                  TEngineMixTarget& Target) {
    const TFastSINCKernel Kernel = Select(Mode, Call.Step, Limit);
    // Turns the run-time channel count into a template argument; a count other than 1 is treated
    // as stereo.
    return Channels == 1 ? MixFused<1>(Call, Count, Kernel, Target) : MixFused<2>(Call, Count, Kernel, Target);
  }

  static void Dispatch(const TCall& Call, uint32_t Count, int32_t Mode, int64_t Limit,
                       int32_t Channels, bool SSE) {
    const TFastSINCKernel Kernel = Select(Mode, Call.Step, Limit);
    if (Channels == 1)
      SSE ? Run<1, true>(Call, Count, Kernel) : Run<1, false>(Call, Count, Kernel);
    else
      SSE ? Run<2, true>(Call, Count, Kernel) : Run<2, false>(Call, Count, Kernel);
  }
};

// No table to read yet: silence, and the position moves on as it would.
void Silence(const TCall& Call, uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I) Call.Left[I] = Call.Right[I] = 0.0f;
  // One multiplication replaces Count additions and wraps modulo 2^64 just as they would, so
  // negative steps work too: a step of 1.5 over 4 frames moves on by 6.0.
  Call.Voice->Position += static_cast<uint64_t>(Call.Step) * Count;
}

TCall MakeCall(TEngineVoiceMix* Voice, TEngineMixerWorkBuffers* Work, const TFastSINCTable* Table) {
  // Left and Right are the work buffers, so each call overwrites their first Count frames. Table
  // may be null only when the call goes to Silence.
  return {Voice, Work->Left, Work->Right, static_cast<const float*>(Voice->MixSource), Table,
          Voice->Increment};
}

// A negative count becomes 0; cast directly, it would turn into billions of frames.
uint32_t Frames(int32_t Count) { return Count > 0 ? static_cast<uint32_t>(Count) : 0u; }

} // namespace

template <int32_t T, int32_t B, int32_t K>
TEngineTrackMixerResamplerFastSINC<T, B, K>::TEngineTrackMixerResamplerFastSINC(TEngineFASTSINC& ATables)
    : BandFadeLimit(TKernels<T, B>::BandFadeLimit()), Tables(&ATables) {}

template <int32_t T, int32_t B, int32_t K>
int32_t TEngineTrackMixerResamplerFastSINC<T, B, K>::NearestBand(int64_t Increment) {
  return TKernels<T, B>::NearestBandOf(Increment);
}

template <int32_t T, int32_t B, int32_t K>
TFastSINCBandPair TEngineTrackMixerResamplerFastSINC<T, B, K>::BandPair(int64_t Increment) {
  return TKernels<T, B>::BandPairOf(Increment);
}

template <int32_t T, int32_t B, int32_t K>
TFastSINCKernel TEngineTrackMixerResamplerFastSINC<T, B, K>::SelectKernel(int32_t Mode, int64_t Increment,
                                                                          int64_t Limit) {
  return TKernels<T, B>::Select(Mode, Increment, Limit);
}

template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::Resample(int32_t Count, int32_t Channels, bool SSE) {
  // The table is looked up anew for every block, so a slot changes from the 8-tap table to its own
  // at a block boundary once the build is complete, never within a block.
  if (const TFastSINCTable* Own = Tables->Table(Kind)) {
    TKernels<T, B>::Dispatch(MakeCall(Voice, Work, Own), Frames(Count), TableMode, BandFadeLimit,
                             Channels, SSE);
  } else if (const TFastSINCTable* Small = Tables->Table(0)) {
    using TSmall = TKernels<8, 128>;
    // The fallback needs the limit of the 8-tap table: the member BandFadeLimit belongs to this
    // slot's own band count, which is lower for 512 and 1024 taps.
    TSmall::Dispatch(MakeCall(Voice, Work, Small), Frames(Count), TableMode, TSmall::BandFadeLimit(),
                     Channels, SSE);
  } else {
    Silence(MakeCall(Voice, Work, nullptr), Frames(Count));
  }
}

template <int32_t T, int32_t B, int32_t K>
bool TEngineTrackMixerResamplerFastSINC<T, B, K>::Mix(int32_t Count, int32_t Channels, TEngineMixTarget& Target) {
  if (const TFastSINCTable* Own = Tables->Table(Kind))
    return TKernels<T, B>::Mix(MakeCall(Voice, Work, Own), Count, TableMode, BandFadeLimit, Channels, Target);
  if (const TFastSINCTable* Small = Tables->Table(0)) {
    using TSmall = TKernels<8, 128>;
    return TSmall::Mix(MakeCall(Voice, Work, Small), Count, TableMode, TSmall::BandFadeLimit(), Channels, Target);
  }
  // Without a table nothing has been touched, neither the target nor the position, so the block
  // can still go through the separate slots, which write the silence.
  return false;
}

template <int32_t T, int32_t B, int32_t K>
bool TEngineTrackMixerResamplerFastSINC<T, B, K>::MixMonoSSE(int32_t Count, TEngineMixTarget& Target) {
  return Mix(Count, 1, Target);
}
template <int32_t T, int32_t B, int32_t K>
bool TEngineTrackMixerResamplerFastSINC<T, B, K>::MixStereoSSE(int32_t Count, TEngineMixTarget& Target) {
  return Mix(Count, 2, Target);
}

template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::ResampleMono(int32_t Count) { Resample(Count, 1, false); }
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::ResampleStereo(int32_t Count) { Resample(Count, 2, false); }
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::ResampleMonoSSE(int32_t Count) { Resample(Count, 1, true); }
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::ResampleStereoSSE(int32_t Count) { Resample(Count, 2, true); }

// The twelve kernels: the kernel of their name over the table of Kind.
template <int32_t T, int32_t B, int32_t K>
template <TFastSINCKernel Form, int32_t Channels, bool SSE>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::RunKernel(int32_t Count) {
  // The caller fixes the kernel, so the table mode and Select play no part here, and there is no
  // detour through the 8-tap table.
  const TCall Call = MakeCall(Voice, Work, Tables->Table(Kind));
  if (Call.Table)
    TKernels<T, B>::template Run<Channels, SSE>(Call, Frames(Count), Form);
  else
    Silence(Call, Frames(Count));
}

template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoNearestPhase(int32_t Count) {
  RunKernel<TFastSINCKernel::NearestPhase, 1, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoPhaseLerp(int32_t Count) {
  RunKernel<TFastSINCKernel::PhaseLerp, 1, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoBandFade(int32_t Count) {
  RunKernel<TFastSINCKernel::BandFade, 1, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoNearestPhase(int32_t Count) {
  RunKernel<TFastSINCKernel::NearestPhase, 2, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoPhaseLerp(int32_t Count) {
  RunKernel<TFastSINCKernel::PhaseLerp, 2, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoBandFade(int32_t Count) {
  RunKernel<TFastSINCKernel::BandFade, 2, false>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoNearestPhaseSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::NearestPhase, 1, true>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoPhaseLerpSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::PhaseLerp, 1, true>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::MonoBandFadeSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::BandFade, 1, true>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoNearestPhaseSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::NearestPhase, 2, true>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoPhaseLerpSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::PhaseLerp, 2, true>(Count);
}
template <int32_t T, int32_t B, int32_t K>
void TEngineTrackMixerResamplerFastSINC<T, B, K>::StereoBandFadeSSE(int32_t Count) {
  RunKernel<TFastSINCKernel::BandFade, 2, true>(Count);
}

// The member bodies live in this file, so each shape must be instantiated here to match its extern
// declaration in the header. A new shape also needs an alias and a case in CreateResampler.
template class TEngineTrackMixerResamplerFastSINC<8, 128, 0>;
template class TEngineTrackMixerResamplerFastSINC<16, 128, 1>;
template class TEngineTrackMixerResamplerFastSINC<32, 128, 2>;
template class TEngineTrackMixerResamplerFastSINC<64, 128, 3>;
template class TEngineTrackMixerResamplerFastSINC<128, 128, 4>;
template class TEngineTrackMixerResamplerFastSINC<256, 128, 5>;
// The band counts 84 and 64 must agree with TEngineFASTSINC::Bands for kinds 6 and 7. A larger
// number here would let the band choice reach entries of the table that have no rows.
template class TEngineTrackMixerResamplerFastSINC<512, 84, 6>;
template class TEngineTrackMixerResamplerFastSINC<1024, 64, 7>;

namespace EngineFASTSINC {

std::unique_ptr<TEngineTrackMixerResampler> CreateResampler(int32_t Taps, TEngineFASTSINC& Tables) {
  // Maps a run-time tap count to its compiled shape. The resampler keeps a pointer to Tables,
  // which must therefore outlive it.
  switch (Taps) {
    case 8: return std::make_unique<TEngineTrackMixerResamplerFastSINC8>(Tables);
    case 16: return std::make_unique<TEngineTrackMixerResamplerFastSINC16>(Tables);
    case 32: return std::make_unique<TEngineTrackMixerResamplerFastSINC32>(Tables);
    case 64: return std::make_unique<TEngineTrackMixerResamplerFastSINC64>(Tables);
    case 128: return std::make_unique<TEngineTrackMixerResamplerFastSINC128>(Tables);
    case 256: return std::make_unique<TEngineTrackMixerResamplerFastSINC256>(Tables);
    case 512: return std::make_unique<TEngineTrackMixerResamplerFastSINC512>(Tables);
    case 1024: return std::make_unique<TEngineTrackMixerResamplerFastSINC1024>(Tables);
    // Counts between the powers of two, such as 24, end here too, so the caller has to check the
    // result.
    default: return nullptr;
  }
}

} // namespace EngineFASTSINC
