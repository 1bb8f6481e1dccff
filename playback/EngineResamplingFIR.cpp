// The polyphase FIR resampler with its three Kaiser-windowed sinc tables, and the directly computed windowed-sinc resampler.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <xmmintrin.h>

#include "playback/EngineResampling.h"
#include "playback/EngineResamplingKernels.h"

using EngineResampling::AntiDenormal;
using namespace EngineResamplingKernels;

namespace {

// Held in extended precision for the table build; the per-frame windowed sinc narrows it to
// double.
constexpr long double Pi = 3.141592653589793238462643383279502884L;

// ---------------------------------------------------------------------------
// Polyphase FIR.

const TEnginePolyphaseFir::TRow* PolyphaseTable(int64_t Increment) {
  // Null as long as no tables exist, so each slot tests the result before it reaches PolyphaseRow,
  // which indexes without a check.
  const TEnginePolyphaseFir* Fir = EngineResampling::PolyphaseFir.get();
  return Fir ? Fir->Table(TEnginePolyphaseFir::TableIndexFor(Increment)) : nullptr;
}

// The top 12 bits of the fraction give a row from 0 to 4095, which matches PhaseCount exactly:
// half a frame, 0x80000000, gives row 2048. A different PhaseCount needs a different shift.
const float* PolyphaseRow(const TEnginePolyphaseFir::TRow* Table, uint32_t Fraction) { return Table[Fraction >> 20].C; }

// Taps 0..7 over frames h-3 .. h+4 of one side (Stride 1 mono, 2 stereo).
long double PolyphaseSum(const float* C, const float* S, ptrdiff_t Stride) {
  long double Sum = 0.0L;
  // The index must be signed, as taps 0 to 2 lie before S: with Stride 2, tap 0 reads S[-6] and
  // tap 7 reads S[8].
  for (ptrdiff_t I = 0; I < TEnginePolyphaseFir::TapCount; ++I) Sum += static_cast<long double>(C[I]) * S[(I - 3) * Stride];
  return Sum + AntiDenormal;
}

// ---------------------------------------------------------------------------
// Windowed sinc.

// What one call of the windowed-sinc resampler keeps fixed.
struct TSincSetup {
  int32_t Taps = 0;
  // Rounded down, so 5 taps give 2. It is both the reach of the window in frames and the distance
  // from h back to tap 0.
  int32_t Half = 0;
  double Cutoff = 1.0; // min(1, 1 / |step|)
  double Beta = 0.0;
  double Norm = 1.0;   // I0(Beta)
};

// Run once per call, because the step and the tap count stay fixed while the frames are walked.
TSincSetup SincSetup(int32_t TapCount, int64_t Increment) {
  TSincSetup Setup;
  Setup.Taps = std::min(TapCount, TEngineTrackMixerResamplerSINC::MaxTapCount);
  // Tap counts below 2, negative ones included, end up below 1 here, which ForEachSincTap takes as
  // nothing to do.
  Setup.Half = Setup.Taps / 2;
  const double Step = static_cast<double>(EngineResampling::StepMagnitude(Increment));
  // A step of two frames gives 2^32 / 2^33 = 0.5, halving the pass band to hold back aliasing. A
  // step of 0 divides to infinity, and the minimum makes that 1.
  Setup.Cutoff = std::min(1.0, static_cast<double>(EngineResampling::OneFrame) / Step);
  // The attenuation of about 96.33 dB falls in the top branch: 0.1102 x (96.33 - 8.7), about 9.66.
  Setup.Beta = static_cast<double>(EngineResampling::KaiserBeta(EngineResampling::SincAttenuation()));
  Setup.Norm = EngineTrackMixerResamplerSINC::BesselI0(Setup.Beta);
  return Setup;
}

// Calls Tap(K, Weight) for every tap of the frame at fraction Fraction whose
// window is not 0; K counts from the frame h - Half.
template <typename TTap>
void ForEachSincTap(const TSincSetup& Setup, uint32_t Fraction, TTap&& Tap) {
  // Also keeps Half from being a zero divisor below.
  if (Setup.Half < 1) return;
  const double F = static_cast<double>(Fraction) * 0x1p-32;
  const double Half = Setup.Half;
  for (int32_t K = 0; K < Setup.Taps; ++K) {
    // With 8 taps and F = 0.25, K = 3, 4 and 5 lie at -1.25, -0.25 and 0.75.
    const double X = (static_cast<double>(K) - F) - Half;
    const double R = X / Half;
    // Must come before the square root, whose argument would turn negative outside the window.
    // Since Tap does the reading, a skipped tap's frame is never touched.
    if (std::fabs(R) >= 1.0) continue;
    const double PiX = static_cast<double>(Pi) * X;
    // At F = 0 the tap K = Half has X = 0, where the quotient would be 0 / 0; its limit there is
    // the cut-off.
    const double Sinc = std::fabs(PiX) < 1e-18 ? Setup.Cutoff : std::sin(Setup.Cutoff * PiX) / PiX;
    // Dividing by I0(Beta) makes the window 1 at its centre.
    const double Window = EngineTrackMixerResamplerSINC::BesselI0(Setup.Beta * std::sqrt(1.0 - R * R)) / Setup.Norm;
    Tap(K, Sinc * Window);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// The polyphase tables.

long double TEnginePolyphaseFir::BesselI0(long double X) { return EngineResampling::BesselI0Series(X, 1e-21L); }

void TEnginePolyphaseFir::BuildTable(TRow* Table, long double Cutoff, long double Beta) {
  const long double Norm = BesselI0(Beta);
  for (int32_t P = 0; P < PhaseCount; ++P) {
    for (int32_t I = 0; I < TapCount; ++I) {
      // X runs from -4 (tap 7, phase 0) to just under 4 (tap 0, last phase), so 1 - X^2 / 16 below
      // never goes negative. It is exactly 0 only for tap 3 at phase 0.
      const long double X = static_cast<long double>(3 - I) + static_cast<long double>(P) / PhaseCount;
      long double C = Cutoff;
      if (X != 0.0L) {
        const long double PiCX = Pi * Cutoff * X;
        C = Cutoff * std::sin(PiCX) / PiCX * BesselI0(Beta * std::sqrt(1.0L - X * X / 16.0L)) / Norm;
      }
      Table[P].C[I] = static_cast<float>(C);
    }
  }
}

// The magnitude makes backward playback choose like forward: a step of -20 frames gives 1. Both
// limits are strict, so exactly 24 frames still gives 1 and exactly 19 gives 0.
int32_t TEnginePolyphaseFir::TableIndexFor(int64_t Increment) {
  const uint64_t Step = EngineResampling::StepMagnitude(Increment);
  // The larger limit is tested first, as a step above 24 frames would pass the next test too.
  if (Step > 24 * EngineResampling::OneFrame) return 2;
  if (Step > 19 * EngineResampling::OneFrame) return 1;
  return 0;
}

TEnginePolyphaseFir::TEnginePolyphaseFir() {
  for (int32_t T = 0; T < TableCount; ++T) {
    // The rows come 16-byte aligned from TRow's alignas, which the aligned coefficient loads of
    // the SSE kernels rely on. If a later allocation throws, the tables already built are freed
    // with the member array.
    Tables[T] = std::make_unique<TRow[]>(PhaseCount);
    BuildTable(Tables[T].get(), Designs[T].Cutoff, Designs[T].Beta);
  }
}

// ---------------------------------------------------------------------------
// The polyphase FIR resampler.

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleMono(int32_t Count) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  if (!Table) return RunSilence(*this, Count);
  RunMono(*this, Count, [Table](const float* S, uint32_t F) { return ToSingle(PolyphaseSum(PolyphaseRow(Table, F), S, 1)); });
}

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleStereo(int32_t Count) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  if (!Table) return RunSilence(*this, Count);
  RunStereo(*this, Count, [Table](const float* S, uint32_t F, float& L, float& R) {
    const float* C = PolyphaseRow(Table, F);
    L = ToSingle(PolyphaseSum(C, S, 2));
    // Starting one float later with the same stride of 2 picks the right samples, weighted by the
    // same row.
    R = ToSingle(PolyphaseSum(C, S + 1, 2));
  });
}

namespace {

// Shared by the plain SSE slot and the fused one, so both compute identical bits. It has no Quad
// form, so the fused loop calls it frame by frame.
struct TPolyphaseMonoSSE {
  const TEnginePolyphaseFir::TRow* Table;
  float operator()(const float* S, uint32_t F) const {
    const float* C = PolyphaseRow(Table, F);
    // The source may start at any float and needs the unaligned load; C and C + 4 both lie on
    // 16-byte boundaries.
    const __m128 Low = _mm_mul_ps(_mm_loadu_ps(S - 3), _mm_load_ps(C));  // p0..p3
    const __m128 High = _mm_mul_ps(_mm_loadu_ps(S + 1), _mm_load_ps(C + 4)); // p4..p7
    // Adding the halves first gives p0 + p4 to p3 + p7. Another grouping would round differently
    // and change the output bits.
    return PairwiseSum(_mm_add_ps(Low, High));
  }
};

struct TPolyphaseStereoSSE {
  const TEnginePolyphaseFir::TRow* Table;
  void operator()(const float* S, uint32_t F, float& L, float& R) const {
    const float* C = PolyphaseRow(Table, F);
    // The unpacks below double each coefficient, c0 c0 c1 c1, so one product weighs the left and
    // right samples of two frames alike.
    const __m128 C03 = _mm_load_ps(C);
    const __m128 C47 = _mm_load_ps(C + 4);
    // Each product vector holds two taps, left and right: p0 p1, p2 p3, p4 p5, p6 p7.
    const __m128 P01 = _mm_mul_ps(_mm_loadu_ps(S - 6), _mm_unpacklo_ps(C03, C03));
    const __m128 P23 = _mm_mul_ps(_mm_loadu_ps(S - 2), _mm_unpackhi_ps(C03, C03));
    const __m128 P45 = _mm_mul_ps(_mm_loadu_ps(S + 2), _mm_unpacklo_ps(C47, C47));
    const __m128 P67 = _mm_mul_ps(_mm_loadu_ps(S + 6), _mm_unpackhi_ps(C47, C47));
    // (p0 + p4, p1 + p5) + (p2 + p6, p3 + p7), then the two halves: the mono order.
    StoreSides(PairwiseSides(_mm_add_ps(_mm_add_ps(P01, P45), _mm_add_ps(P23, P67))), L, R);
  }
};

} // namespace

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleMonoSSE(int32_t Count) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  if (!Table) return RunSilence(*this, Count);
  RunMono(*this, Count, TPolyphaseMonoSSE{Table});
}

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleStereoSSE(int32_t Count) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  if (!Table) return RunSilence(*this, Count);
  RunStereo(*this, Count, TPolyphaseStereoSSE{Table});
}

bool TEngineTrackMixerResamplerPolyphaseFIR::MixMonoSSE(int32_t Count, TEngineMixTarget& Target) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  // Refuses before the position or the target is touched, so the mixer can still run the separate
  // routines on the same frames.
  if (!Table) return false;
  MixMono(*this, Count, Target, TPolyphaseMonoSSE{Table});
  return true;
}

bool TEngineTrackMixerResamplerPolyphaseFIR::MixStereoSSE(int32_t Count, TEngineMixTarget& Target) {
  const TEnginePolyphaseFir::TRow* Table = PolyphaseTable(Voice->Increment);
  // As in the mono form, nothing has moved yet when this returns false.
  if (!Table) return false;
  MixStereo(*this, Count, Target, TPolyphaseStereoSSE{Table});
  return true;
}

// ---------------------------------------------------------------------------
// The windowed-sinc resampler.

double EngineTrackMixerResamplerSINC::BesselI0(double X) { return EngineResampling::BesselI0Series(X, 1e-6); }

long double EngineTrackMixerResamplerSINC::Log10(long double X) { return EngineResampling::Log10(X); }

void TEngineTrackMixerResamplerSINC::ResampleMono(int32_t Count) {
  const TSincSetup Setup = SincSetup(TapCount, Voice->Increment);
  RunMono(*this, Count, [&Setup](const float* S, uint32_t F) {
    // Tap 0 belongs to frame h - Half, so First[K] is the frame that ForEachSincTap weighs as tap
    // K.
    const float* First = S - Setup.Half;
    float Sum = 0.0f;
    // Each step adds in double and rounds to single, so the result depends on the taps arriving in
    // ascending order.
    ForEachSincTap(Setup, F, [&](int32_t K, double Weight) { Sum = static_cast<float>(Sum + Weight * First[K]); });
    return Sum + AntiDenormal;
  });
}

void TEngineTrackMixerResamplerSINC::ResampleStereo(int32_t Count) {
  const TSincSetup Setup = SincSetup(TapCount, Voice->Increment);
  RunStereo(*this, Count, [&Setup](const float* S, uint32_t F, float& L, float& R) {
    // Two floats per frame, so the way back to tap 0 doubles, and tap K has its left sample at 2K
    // and its right one at 2K + 1.
    const float* First = S - 2 * static_cast<ptrdiff_t>(Setup.Half);
    float SumL = 0.0f;
    float SumR = 0.0f;
    // One walk serves both sides, as evaluating the weights is the costly part.
    ForEachSincTap(Setup, F, [&](int32_t K, double Weight) {
      SumL = static_cast<float>(SumL + Weight * First[2 * K]);
      SumR = static_cast<float>(SumR + Weight * First[2 * K + 1]);
    });
    L = SumL + AntiDenormal;
    R = SumR + AntiDenormal;
  });
}
