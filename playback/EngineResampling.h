// The mixer's routine objects and the resampler interface: a resampler turns a voice's sample data into a block of output-rate frames.
#pragma once
#include <cstdint>
#include <memory>

#include "playback/EngineChannel.h"
#include "playback/fastsinc/EngineFASTSINC.h"

// The two float work buffers of one mixer instance, each at least one block long.
struct TEngineMixerWorkBuffers {
  float* Left = nullptr;
  float* Right = nullptr;
};

// The base of every routine of the voice chain (resamplers, filters,
// amplifiers, the mix routine). The mixer sets the voice before each use; the
// routine owns neither the voice nor the buffers.
class TEngineTrackMixerRoutine {
public:
  virtual ~TEngineTrackMixerRoutine() = default;
  TEngineVoiceMix* Voice = nullptr;
  TEngineMixerWorkBuffers* Work = nullptr;
};

// Where a fused slot (below) adds a voice's frames: the two output cursors,
// the gain the amplifier would apply, and the last frame it added.
struct TEngineMixTarget {
  // Unity: the frames as resampled; Constant: times the voice's current gains;
  // Ramp: each side's gain first takes its step, then multiplies the frame,
  // and the gains reached are written back to the voice.
  enum TGain : int32_t { Unity, Constant, Ramp };
  // The voice filter run on each frame before the gain, as the SSE filter
  // routines run it, its history in the voice's filter slots.
  enum TFilter : int32_t { NoFilter, LowPass, HighPass, Biquad };
  float* Left = nullptr;
  float* Right = nullptr;
  TGain Gain = Unity;
  TFilter Filter = NoFilter;
  float LastLeft = 0.0f; // the last frame's values after the gain, as added
  float LastRight = 0.0f;
  // With Peaks set, the largest magnitude of the frames added on each side,
  // found as the SSE voice-peak routine finds it in the work buffers (the
  // same lanes in the same order, so a NaN counts alike).
  bool Peaks = false;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;
};

// A resampler writes Count frames from the voice's position into the work
// buffers (a mono source gives the same value to both) and moves the
// position on by Count increments. The source is the render copy the mixer
// chose (the voice's MixSource: one float per frame, or interleaved
// left/right), indexed by the whole part of the 32.32 position.
class TEngineTrackMixerResampler : public TEngineTrackMixerRoutine {
public:
  int32_t TableMode = 0; // the mixer's lookup mode; only the table-driven sinc resamplers read it

  virtual void ResampleMono(int32_t) {}
  virtual void ResampleStereo(int32_t) {}
  virtual void ResampleMonoSSE(int32_t Count) { ResampleMono(Count); }
  virtual void ResampleStereoSSE(int32_t Count) { ResampleStereo(Count); }
  // The SSE slot, the filter, the amplifier and the mix routine in one pass
  // over the frames: each frame's values are computed as the SSE slot computes
  // them, filtered as the SSE filter routines filter them, scaled as the SSE
  // amplifiers scale them and added to the target's
  // cursors as the SSE mix routine adds them, so the output is the same bit
  // for bit, without the passes over the work buffers (which are left alone).
  // False when the resampler has no fused slot for its current state; the
  // mixer then runs the three routines.
  virtual bool MixMonoSSE(int32_t, TEngineMixTarget&) { return false; }
  virtual bool MixStereoSSE(int32_t, TEngineMixTarget&) { return false; }
};

// The resamplers below share these rules.
// - Frame i of a call is computed at the position the voice had on entry plus
//   i increments (64-bit arithmetic that wraps, so negative increments play
//   backward); the position after the last frame is written back. A count of
//   0 or less writes nothing and leaves the position alone.
// - The whole part of the position is a signed frame index (the copies have
//   guard frames before their start); the fraction is its low 32 bits.
// - The plain slots evaluate each output value in extended precision
//   (long double) and round it to single once; most add AntiDenormal, which
//   keeps a processor without flush-to-zero out of the denormal range. The SSE
//   slots compute in single precision in the order their comments give, and
//   run with flush-to-zero and denormals-are-zero set by the mixing thread.
// - The kernels trust the mixer to keep every read inside the copy's valid
//   range, guard frames included.

// Nearest sample: the frame at the whole part of the position; the fraction is
// ignored. Plain: the value + AntiDenormal. SSE: the value unchanged.
class TEngineTrackMixerResamplerNearest final : public TEngineTrackMixerResampler {
public:
  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
  void ResampleMonoSSE(int32_t Count) override;
  void ResampleStereoSSE(int32_t Count) override;
  bool MixMonoSSE(int32_t Count, TEngineMixTarget& Target) override;
  bool MixStereoSSE(int32_t Count, TEngineMixTarget& Target) override;
};

// Linear: s0 + (s1 - s0) w between frames h and h + 1. Plain: w = fraction x
// 2^-32 rounded to single; the mono slot adds AntiDenormal, the stereo one
// does not. SSE: w = (fraction >> 16) x 2^-16 (the top 16 bits only), the
// subtraction, the product and the sum each rounded to single.
class TEngineTrackMixerResamplerLinear final : public TEngineTrackMixerResampler {
public:
  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
  void ResampleMonoSSE(int32_t Count) override;
  void ResampleStereoSSE(int32_t Count) override;
  bool MixMonoSSE(int32_t Count, TEngineMixTarget& Target) override;
  bool MixStereoSSE(int32_t Count, TEngineMixTarget& Target) override;
};

// Cubic spline: w0 s[h-1] + w1 s[h] + w2 s[h+1] + w3 s[h+2] with the weights
// of row (fraction >> 16) of EngineResampling::CubicSpline. Plain: summed left
// to right, + AntiDenormal. SSE: the four single products p0..p3 summed as
// (p0 + p2) + (p1 + p3). Without the table (the unit not started) the output
// is silence.
class TEngineTrackMixerResamplerCubicSpline final : public TEngineTrackMixerResampler {
public:
  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
  void ResampleMonoSSE(int32_t Count) override;
  void ResampleStereoSSE(int32_t Count) override;
  bool MixMonoSSE(int32_t Count, TEngineMixTarget& Target) override;
  bool MixStereoSSE(int32_t Count, TEngineMixTarget& Target) override;
};

// Polyphase FIR: 8 taps over frames h-3 .. h+4 from row (fraction >> 20) of
// the EngineResampling::PolyphaseFir table that the step's magnitude selects
// (once per call). Plain: summed left to right, + AntiDenormal. SSE: the
// eight single products p0..p7 summed as ((p0 + p4) + (p2 + p6)) +
// ((p1 + p5) + (p3 + p7)), the same for each side of a stereo source.
// Without the tables the output is silence.
class TEngineTrackMixerResamplerPolyphaseFIR final : public TEngineTrackMixerResampler {
public:
  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
  void ResampleMonoSSE(int32_t Count) override;
  void ResampleStereoSSE(int32_t Count) override;
  bool MixMonoSSE(int32_t Count, TEngineMixTarget& Target) override;
  bool MixStereoSSE(int32_t Count, TEngineMixTarget& Target) override;
};

// The directly computed Kaiser-windowed sinc with TapCount taps and a cut-off
// of min(1, 1 / |step|): every tap's sinc and window are evaluated for every
// output frame (offline quality, far from real time at high tap counts). For
// the frame at h + f the taps are the frames h - T/2 + k, k = 0..T-1, at the
// distance x = (k - f) - T/2; a tap whose window is 0 (|x| >= T/2, always
// k = 0) contributes nothing and is not read. The weights are computed in
// double, the sum is kept in single and the output is the sum + AntiDenormal.
// Fewer than 2 taps give silence (AntiDenormal); more than MaxTapCount are
// limited to it, the widest window the copies' guard frames hold. The SSE
// slots are the plain ones (the base's default).
class TEngineTrackMixerResamplerSINC final : public TEngineTrackMixerResampler {
public:
  static constexpr int32_t MaxTapCount = 1024;

  int32_t TapCount = 0; // the mixer's resampling points, set before each use

  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
};

namespace EngineTrackMixerResamplerSINC {
// I0 by its series, stopped once a term falls below 1e-6 of the sum.
double BesselI0(double X);
long double Log10(long double X);
} // namespace EngineTrackMixerResamplerSINC

// The Catmull-Rom weights of the points at -1, 0, 1 and 2 for 65536 fractions
// t = i / 65536, one 16-byte aligned row of four singles each (1 MiB).
class TEngineCubicSpline {
public:
  static constexpr int32_t RowCount = 65536;
  struct alignas(16) TRow {
    float W[4];
  };

  TEngineCubicSpline(); // computes the table (throws std::bad_alloc when it cannot)
  const TRow& Row(uint32_t Index) const { return Table[Index]; }

private:
  std::unique_ptr<TRow[]> Table;
};

// Three 8-tap Kaiser-windowed sinc tables of 4096 phases each, for steps up to
// 19 frames, up to 24 frames and above 24 frames per output frame. The
// coefficient of phase p and tap i weighs frame h - 3 + i for the output point
// h + p / 4096, at the distance x = 3 - i + p / 4096.
class TEnginePolyphaseFir {
public:
  static constexpr int32_t PhaseCount = 4096;
  static constexpr int32_t TapCount = 8;
  static constexpr int32_t TableCount = 3;
  struct alignas(16) TRow {
    float C[TapCount];
  };
  // The cut-off and Kaiser beta of each table.
  struct TDesign {
    long double Cutoff;
    long double Beta;
  };
  static constexpr TDesign Designs[TableCount] = {{0.97L, 9.6377L}, {0.5L, 8.5L}, {0.425L, 2.7625L}};

  TEnginePolyphaseFir(); // builds the three tables (throws std::bad_alloc when it cannot)

  // Fills PhaseCount rows: c at x = 0, else c sin(pi c x) / (pi c x)
  // I0(Beta sqrt(1 - x^2 / 16)) / I0(Beta), in extended precision.
  static void BuildTable(TRow* Table, long double Cutoff, long double Beta);
  // I0 by its series, stopped once a term falls below 1e-21 of the sum.
  static long double BesselI0(long double X);
  // 0 for a step magnitude of at most 19 frames, 1 up to 24, 2 above.
  static int32_t TableIndexFor(int64_t Increment);

  const TRow* Table(int32_t Index) const { return Tables[Index].get(); }

private:
  std::unique_ptr<TRow[]> Tables[TableCount];
};

namespace EngineResampling {

// Added by the plain kernels to every output value.
constexpr float AntiDenormal = 1e-24f;

// 32.32 positions and increments.
constexpr uint64_t OneFrame = uint64_t(1) << 32;
inline int32_t WholePart(uint64_t Position) { return static_cast<int32_t>(static_cast<uint32_t>(Position >> 32)); }
inline uint32_t FractionPart(uint64_t Position) { return static_cast<uint32_t>(Position); }
// |Increment| as an unsigned 32.32 value (also for the most negative one).
inline uint64_t StepMagnitude(int64_t Increment) {
  return Increment < 0 ? uint64_t(0) - static_cast<uint64_t>(Increment) : static_cast<uint64_t>(Increment);
}

// The frame walk of every resampler slot: Frame(I, Position) for I = 0 ..
// Count - 1 at the entry position plus I increments, then the position after
// the last frame back into the voice.
template <typename TFrame>
inline void ForEachFrame(TEngineVoiceMix& Voice, int32_t Count, TFrame&& Frame) {
  uint64_t Position = Voice.Position;
  const uint64_t Step = static_cast<uint64_t>(Voice.Increment);
  for (int32_t I = 0; I < Count; ++I) {
    Frame(I, Position);
    Position += Step;
  }
  Voice.Position = Position;
}

// The modified Bessel function of the first kind, order 0, by its power series:
// sum := 1, term := 1; for k = 1, 2, ...: term := term (X / 2k)^2, sum += term,
// until term < sum x Stop. The resamplers differ only in the precision and the
// stop they use.
template <typename TFloat>
TFloat BesselI0Series(TFloat X, TFloat Stop) {
  TFloat Sum = 1;
  TFloat Term = 1;
  for (int32_t K = 1; K < 1000; ++K) {
    const TFloat Q = X / static_cast<TFloat>(2 * K);
    Term *= Q * Q;
    Sum += Term;
    if (Term < Sum * Stop) break;
  }
  return Sum;
}

// ln X times the constant 1 / ln 10.
long double Log10(long double X);

// The stop-band attenuation of the windowed-sinc resamplers, -20 log10(2^-16)
// (about 96.33 dB), and the Kaiser beta for an attenuation A: 0.1102 (A - 8.7)
// above 50 dB, 0.5842 (A - 21)^0.4 + 0.07886 (A - 21) from 21 to 50 dB, else 0.
long double SincAttenuation();
long double KaiserBeta(long double Attenuation);

// The shared tables, created by InitUnit and freed by DoneUnit; read-only in
// between. Each stays nil when its memory could not be had (logged), and the
// resampler that reads it then gives silence.
inline std::unique_ptr<TEngineCubicSpline> CubicSpline;
// The FastSINC tables: the object exists from the start; each kind's table is
// built when a resampling mode selects it (RequestTable).
inline std::unique_ptr<TEngineFASTSINC> FASTSINC;
inline std::unique_ptr<TEnginePolyphaseFir> PolyphaseFir;

// Logs "Create resampler lookup tables..." and creates the cubic-spline table,
// the FastSINC tables object and the polyphase tables, in this order; nothing
// when they exist. DoneUnit frees them.
void InitUnit();
void DoneUnit();

// The resampler a mixer's resampling mode selects: 0 nearest, 1 linear, 2
// cubic spline, 3 polyphase FIR, 4..11 FastSINC of 8..1024 taps (reading
// FASTSINC, which must exist), 12 the directly computed windowed sinc; nil
// for any other mode.
constexpr int32_t ResamplingModeCount = 13;
std::unique_ptr<TEngineTrackMixerResampler> CreateResampler(int32_t Mode);

} // namespace EngineResampling
