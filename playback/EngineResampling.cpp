// The nearest, linear and cubic-spline resamplers, the cubic-spline weight table and the start and end of the shared resampler tables.
#include "playback/EngineResampling.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <xmmintrin.h>

#include "foundation/EngineUtils.h"
#include "foundation/EngineStartup.h"
#include "playback/EngineResamplingKernels.h"
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"

using EngineResampling::AntiDenormal;
using namespace EngineResamplingKernels;

namespace {

// ---------------------------------------------------------------------------
// Linear.

// Plain weight: the whole 32-bit fraction, rounded to single.
float LinearWeight(uint32_t Fraction) { return ToSingle(static_cast<long double>(Fraction) * 0x1p-32L); }

// SSE weight: the top 16 bits of the fraction, exactly.
__m128 LinearWeightSSE(uint32_t Fraction) {
  // The shift leaves 0..65535, which the signed conversion and a float both hold exactly; the full
  // 32 bits would turn negative from a fraction of one half on. For example, 0xC0000000 gives
  // 49152 / 65536 = 0.75.
  return _mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), static_cast<int32_t>(Fraction >> 16)), _mm_set_ss(0x1p-16f));
}

// A weight of 0 returns S0 unchanged; S0 = 1, S1 = 3 and W = 0.25 give 1.5. The plain weight can
// round up to exactly 1 for the largest fractions, which yields S1.
long double Lerp(long double S0, long double S1, long double W) { return S0 + (S1 - S0) * W; }

// ---------------------------------------------------------------------------
// Cubic spline.

const TEngineCubicSpline::TRow& CubicRow(const TEngineCubicSpline& Table, uint32_t Fraction) {
  // The low 16 bits of the fraction are dropped, not rounded: 0x40000000 selects row 16384, the
  // weights for T = 0.25.
  return Table.Row(Fraction >> 16);
}

// Stride is the distance between frames in floats: 1 for mono, 2 for interleaved stereo. One frame
// before S and two after it must be readable, also at the edges of the sample data.
long double CubicSum(const float* W, const float* S, ptrdiff_t Stride) {
  return static_cast<long double>(W[0]) * S[-Stride] + static_cast<long double>(W[1]) * S[0] +
         static_cast<long double>(W[2]) * S[Stride] + static_cast<long double>(W[3]) * S[2 * Stride] +
         AntiDenormal;
}

} // namespace

// ---------------------------------------------------------------------------
// Nearest.

void TEngineTrackMixerResamplerNearest::ResampleMono(int32_t Count) {
  // The fraction is ignored, so the position is truncated: a fraction of 0.9 still yields S[0].
  RunMono(*this, Count, [](const float* S, uint32_t) { return ToSingle(static_cast<long double>(S[0]) + AntiDenormal); });
}

void TEngineTrackMixerResamplerNearest::ResampleStereo(int32_t Count) {
  RunStereo(*this, Count, [](const float* S, uint32_t, float& L, float& R) {
    L = ToSingle(static_cast<long double>(S[0]) + AntiDenormal);
    R = ToSingle(static_cast<long double>(S[1]) + AntiDenormal);
  });
}

namespace {

// Lambdas, so that the frame loops inline them.
constexpr auto NearestMonoSSE = [](const float* S, uint32_t) { return S[0]; };

// S points to an interleaved frame, left value first.
constexpr auto NearestStereoSSE = [](const float* S, uint32_t, float& L, float& R) {
  L = S[0];
  R = S[1];
};

} // namespace

void TEngineTrackMixerResamplerNearest::ResampleMonoSSE(int32_t Count) { RunMono(*this, Count, NearestMonoSSE); }

void TEngineTrackMixerResamplerNearest::ResampleStereoSSE(int32_t Count) { RunStereo(*this, Count, NearestStereoSSE); }

bool TEngineTrackMixerResamplerNearest::MixMonoSSE(int32_t Count, TEngineMixTarget& Target) {
  // The same lambda serves the resample slot and this one, so both paths produce identical
  // samples.
  MixMono(*this, Count, Target, NearestMonoSSE);
  // True reports that the segment has been mixed into Target; compare the cubic slots, which
  // return false when they have no table.
  return true;
}

bool TEngineTrackMixerResamplerNearest::MixStereoSSE(int32_t Count, TEngineMixTarget& Target) {
  MixStereo(*this, Count, Target, NearestStereoSSE);
  return true;
}

// ---------------------------------------------------------------------------
// Linear.

void TEngineTrackMixerResamplerLinear::ResampleMono(int32_t Count) {
  RunMono(*this, Count,
          [](const float* S, uint32_t F) { return ToSingle(Lerp(S[0], S[1], LinearWeight(F)) + AntiDenormal); });
}

void TEngineTrackMixerResamplerLinear::ResampleStereo(int32_t Count) {
  RunStereo(*this, Count, [](const float* S, uint32_t F, float& L, float& R) {
    // One weight serves both sides of a frame; the neighbouring frame lies two floats further on.
    const float W = LinearWeight(F);
    L = ToSingle(Lerp(S[0], S[2], W));
    R = ToSingle(Lerp(S[1], S[3], W));
  });
}

namespace {

constexpr auto LinearMonoSSE = [](const float* S, uint32_t F) {
  // Reads S[0] and S[1], so one frame past the current position must be readable even when the
  // fraction is 0.
  const __m128 S0 = _mm_load_ss(S);
  const __m128 Y = _mm_add_ss(S0, _mm_mul_ss(_mm_sub_ss(_mm_load_ss(S + 1), S0), LinearWeightSSE(F)));
  return _mm_cvtss_f32(Y);
};

constexpr auto LinearStereoSSE = [](const float* S, uint32_t F, float& L, float& R) {
  const __m128 Frames = _mm_loadu_ps(S); // L0 R0 L1 R1
  // Moves L1 R1 down to lanes 0 and 1, opposite L0 R0. The upper lanes end up holding L1 R1 in
  // both registers and are not stored.
  const __m128 Next = _mm_movehl_ps(Frames, Frames);
  const __m128 Weight = LinearWeightSSE(F);
  // LinearWeightSSE fills lane 0 only; without this broadcast the right side would have weight 0
  // and stay at R0.
  const __m128 W = _mm_shuffle_ps(Weight, Weight, 0);
  StoreSides(_mm_add_ps(Frames, _mm_mul_ps(_mm_sub_ps(Next, Frames), W)), L, R);
};

} // namespace

void TEngineTrackMixerResamplerLinear::ResampleMonoSSE(int32_t Count) { RunMono(*this, Count, LinearMonoSSE); }

void TEngineTrackMixerResamplerLinear::ResampleStereoSSE(int32_t Count) { RunStereo(*this, Count, LinearStereoSSE); }

bool TEngineTrackMixerResamplerLinear::MixMonoSSE(int32_t Count, TEngineMixTarget& Target) {
  MixMono(*this, Count, Target, LinearMonoSSE);
  return true;
}

bool TEngineTrackMixerResamplerLinear::MixStereoSSE(int32_t Count, TEngineMixTarget& Target) {
  MixStereo(*this, Count, Target, LinearStereoSSE);
  return true;
}

// ---------------------------------------------------------------------------
// Cubic spline.

TEngineCubicSpline::TEngineCubicSpline() : Table(std::make_unique<TRow[]>(RowCount)) {
  for (int32_t I = 0; I < RowCount; ++I) {
    // I / 65536 needs at most 16 significant bits, so the conversion to float is exact and T runs
    // from 0 up to just below 1.
    const long double T = static_cast<float>(static_cast<double>(I) / 65536.0);
    const long double T2 = T * T;
    const long double T3 = T2 * T;
    float* W = Table[I].W;
    // These are the Catmull-Rom weights, and before rounding they sum to 1, so a constant signal
    // keeps its level. T = 0 gives 0, 1, 0, 0, which returns the sample itself; T = 0.5 gives
    // -0.0625, 0.5625, 0.5625, -0.0625.
    W[0] = ToSingle(-0.5L * T3 + T2 - 0.5L * T);
    W[1] = ToSingle(1.5L * T3 - 2.5L * T2 + 1.0L);
    W[2] = ToSingle(-1.5L * T3 + 2.0L * T2 + 0.5L * T);
    W[3] = ToSingle(0.5L * T3 - 0.5L * T2);
  }
}

void TEngineTrackMixerResamplerCubicSpline::ResampleMono(int32_t Count) {
  // The shared table is looked up on each call and not owned, so DoneUnit must not run while a
  // resampler is working.
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  // Create leaves the pointer null when memory ran out; the voice then goes through RunSilence and
  // no weight is read.
  if (!Table) return RunSilence(*this, Count);
  RunMono(*this, Count, [Table](const float* S, uint32_t F) { return ToSingle(CubicSum(CubicRow(*Table, F).W, S, 1)); });
}

void TEngineTrackMixerResamplerCubicSpline::ResampleStereo(int32_t Count) {
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  if (!Table) return RunSilence(*this, Count);
  RunStereo(*this, Count, [Table](const float* S, uint32_t F, float& L, float& R) {
    const float* W = CubicRow(*Table, F).W;
    // With stride 2 the left side reads S[-2], S[0], S[2], S[4]; starting at S + 1 gives the right
    // side S[-1], S[1], S[3], S[5].
    L = ToSingle(CubicSum(W, S, 2));
    R = ToSingle(CubicSum(W, S + 1, 2));
  });
}

namespace {

struct TCubicMonoSSE {
  const TEngineCubicSpline* Table;
  float operator()(const float* S, uint32_t F) const {
    // The samples may start at any float and need the unaligned load; the aligned load of the
    // weights requires every TRow to lie on a 16-byte boundary.
    return PairwiseSum(_mm_mul_ps(_mm_loadu_ps(S - 1), _mm_load_ps(CubicRow(*Table, F).W)));
  }
};

// The fused slot's form: the rows read from one base pointer, and four frames
// at once. Their products, transposed, are summed lane by lane in the order
// PairwiseSum gives each frame, (p0 + p2) + (p1 + p3).
struct TCubicMonoQuadSSE {
  // Points to row 0, so the index F >> 16 must stay the same as the one in CubicRow.
  const TEngineCubicSpline::TRow* Rows;
  __attribute__((always_inline)) float operator()(const float* S, uint32_t F) const {
    return PairwiseSum(_mm_mul_ps(_mm_loadu_ps(S - 1), _mm_load_ps(Rows[F >> 16].W)));
  }
  // S and F each hold four entries, one per frame; lane k of the result belongs to frame k.
  __attribute__((always_inline)) __m128 Quad(const float* const* S, const uint32_t* F) const {
    __m128 P0 = _mm_mul_ps(_mm_loadu_ps(S[0] - 1), _mm_load_ps(Rows[F[0] >> 16].W));
    __m128 P1 = _mm_mul_ps(_mm_loadu_ps(S[1] - 1), _mm_load_ps(Rows[F[1] >> 16].W));
    __m128 P2 = _mm_mul_ps(_mm_loadu_ps(S[2] - 1), _mm_load_ps(Rows[F[2] >> 16].W));
    __m128 P3 = _mm_mul_ps(_mm_loadu_ps(S[3] - 1), _mm_load_ps(Rows[F[3] >> 16].W));
    // Before this, each register holds the four tap products of one frame; afterwards P0 holds tap
    // 0 of all four frames, P1 tap 1, and so on.
    _MM_TRANSPOSE4_PS(P0, P1, P2, P3);
    // Keeping this grouping makes a frame's result the same whether it is computed here or by the
    // single-frame operator.
    return _mm_add_ps(_mm_add_ps(P0, P2), _mm_add_ps(P1, P3));
  }
};

struct TCubicStereoSSE {
  const TEngineCubicSpline* Table;
  void operator()(const float* S, uint32_t F, float& L, float& R) const {
    const __m128 W = _mm_load_ps(CubicRow(*Table, F).W);
    // Each weight is doubled to cover a left and right pair: w0 w0 w1 w1 meets the frame before S
    // and the frame at S.
    const __m128 P01 = _mm_mul_ps(_mm_loadu_ps(S - 2), _mm_unpacklo_ps(W, W)); // p0 L R, p1 L R
    const __m128 P23 = _mm_mul_ps(_mm_loadu_ps(S + 2), _mm_unpackhi_ps(W, W)); // p2 L R, p3 L R
    // Adding the registers forms p0 + p2 in the lower pair and p1 + p3 in the upper one, leaving
    // PairwiseSides just the two halves to add, in the order of the mono form.
    StoreSides(PairwiseSides(_mm_add_ps(P01, P23)), L, R);
  }
};

// The weight table is 1 MiB and a voice's fractions wander over all of it:
// the fused slots fetch the row of the frame CubicLead frames ahead.
constexpr int32_t CubicLead = 8;

// Must compute the row index exactly as the kernels do, or it would warm the wrong rows. A
// prefetch is only a hint, so it changes speed and not the output.
struct TCubicLookAhead {
  const TEngineCubicSpline::TRow* Rows;
  __attribute__((always_inline)) void operator()(uint64_t Position) const {
    _mm_prefetch(reinterpret_cast<const char*>(&Rows[EngineResampling::FractionPart(Position) >> 16]), _MM_HINT_T0);
  }
};

} // namespace

void TEngineTrackMixerResamplerCubicSpline::ResampleMonoSSE(int32_t Count) {
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  if (!Table) return RunSilence(*this, Count);
  RunMono(*this, Count, TCubicMonoSSE{Table});
}

void TEngineTrackMixerResamplerCubicSpline::ResampleStereoSSE(int32_t Count) {
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  if (!Table) return RunSilence(*this, Count);
  RunStereo(*this, Count, TCubicStereoSSE{Table});
}

bool TEngineTrackMixerResamplerCubicSpline::MixMonoSSE(int32_t Count, TEngineMixTarget& Target) {
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  // Nothing has been mixed at this point, so false leaves Target as it was; the resample slots
  // above run silence in the same case.
  if (!Table) return false;
  // Taking the address of row 0 as a base works because the table is allocated as one contiguous
  // array.
  const TEngineCubicSpline::TRow* Rows = &Table->Row(0);
  MixMono(*this, Count, Target, TCubicMonoQuadSSE{Rows}, TCubicLookAhead{Rows}, CubicLead);
  return true;
}

bool TEngineTrackMixerResamplerCubicSpline::MixStereoSSE(int32_t Count, TEngineMixTarget& Target) {
  const TEngineCubicSpline* Table = EngineResampling::CubicSpline.get();
  if (!Table) return false;
  // The stereo functor has no four-frame form; it shares only the look-ahead with the mono slot.
  MixStereo(*this, Count, Target, TCubicStereoSSE{Table}, TCubicLookAhead{&Table->Row(0)}, CubicLead);
  return true;
}

// ---------------------------------------------------------------------------
// The unit.

namespace EngineResampling {

namespace {

// The factor 1 / ln 10, which turns a natural logarithm into a decimal one: ln 1000 is about
// 6.908, times this gives 3.
constexpr long double InvLn10 = 0.434294481903251827651128918916605082L;

// One table: created, or left nil with a line in the engine log.
template <typename TTable>
void Create(std::unique_ptr<TTable>& Table, const char* Name) {
  // An existing table is kept, so a repeated InitUnit builds only what an earlier call could not.
  if (Table) return;
  try {
    // The assignment happens after construction has succeeded; if the allocation throws, Table
    // stays null, which its users test for.
    Table = std::make_unique<TTable>();
  } catch (const std::bad_alloc&) {
    EngineUtils::Log(std::string("Not enough memory for the ") + Name + " table");
  }
}

} // namespace

// X must be positive: the logarithm of 0 is minus infinity, that of a negative number not a
// number.
long double Log10(long double X) { return std::log(X) * InvLn10; }

// The attenuation in decibels that corresponds to a ratio of 2 to the power of -16, about 96.33.
long double SincAttenuation() { return -20.0L * Log10(0x1p-16L); }

long double KaiserBeta(long double Attenuation) {
  const long double A = Attenuation;
  // Kaiser's empirical formula for the window's shape parameter: the 96.33 dB of SincAttenuation
  // take this branch and give about 9.66.
  if (A > 50.0L) return 0.1102L * (A - 8.7L);
  // The lower bound keeps the base of the power from going negative. At 21 the result is 0, which
  // joins the last branch without a jump.
  if (A >= 21.0L) return 0.5842L * std::pow(A - 21.0L, 0.4L) + 0.07886L * (A - 21.0L);
  return 0.0L;
}

void InitUnit() {
  // When all three tables exist, a further call returns without a log line; otherwise only the
  // missing ones are created below.
  if (CubicSpline && FASTSINC && PolyphaseFir) return;
  EngineUtils::Log("Create resampler lookup tables...");
  Create(CubicSpline, "cubic-spline");
  if (!FASTSINC) FASTSINC = std::make_unique<TEngineFASTSINC>();
  Create(PolyphaseFir, "polyphase FIR");
}

void DoneUnit() {
  // Releases in the reverse order of InitUnit. Resamplers made with a reference to FASTSINC must
  // no longer be used after this; the cubic ones find a null pointer on their next call.
  PolyphaseFir.reset();
  FASTSINC.reset();
  CubicSpline.reset();
}

// The caller owns the result and must handle null, which stands for an unknown mode or a missing
// FASTSINC table.
std::unique_ptr<TEngineTrackMixerResampler> CreateResampler(int32_t Mode) {
  switch (Mode) {
  case 0:
    return std::make_unique<TEngineTrackMixerResamplerNearest>();
  case 1:
    return std::make_unique<TEngineTrackMixerResamplerLinear>();
  case 2:
    return std::make_unique<TEngineTrackMixerResamplerCubicSpline>();
  case 3:
    return std::make_unique<TEngineTrackMixerResamplerPolyphaseFIR>();
  case 12:
    return std::make_unique<TEngineTrackMixerResamplerSINC>();
  default:
    // Both tests must precede the next line: a negative kind would make the shift undefined, and a
    // null FASTSINC would be dereferenced.
    if (EngineFASTSINC::KindOfMode(Mode) < 0 || !FASTSINC) return nullptr;
    // The first argument doubles with each kind: kind 0 gives 8, kind 1 gives 16, kind 2 gives 32.
    return EngineFASTSINC::CreateResampler(8 << EngineFASTSINC::KindOfMode(Mode), *FASTSINC);
  }
}

// The start-up table has the resampler unit's place; the unit fills it when it
// is linked into the program.
const bool UnitInstalled = [] {
  // Runs during static initialisation and only stores the two function pointers, so no table is
  // built yet. ResamplerUnit must not have a dynamic initialiser of its own, which could run later
  // and wipe the entry.
  EngineStartup::ResamplerUnit = {&InitUnit, &DoneUnit};
  return true;
}();

} // namespace EngineResampling
