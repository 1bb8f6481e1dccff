// The table-driven windowed-sinc resamplers of 8 to 1024 taps: one template over tap count, band count and table kind.
#pragma once
#include <cstdint>
#include <memory>

#include "playback/EngineResampling.h"
#include "playback/fastsinc/EngineFASTSINC.h"

// What a slot passes a block to, by table mode and step.
enum class TFastSINCKernel : int32_t { NearestPhase, PhaseLerp, BandFade };

// The two bands of the band crossfade and their weights: Weight in double,
// UpperFactor (the weight) and LowerFactor (1 - weight) in single precision.
struct TFastSINCBandPair {
  int32_t Lower = 0;
  int32_t Upper = 0;
  double Weight = 0.0;
  float UpperFactor = 0.0f;
  float LowerFactor = 1.0f;
};

// A resampler of Taps taps that reads the FastSINC table of Kind, whose Bands
// bands lie a semitone apart. Every output frame weights the source frames
// index - Taps/2 .. index + Taps/2 - 1 around the voice's 32.32 position with
// the table row of the position's phase (the fraction's top 12 bits) in the
// band that the step calls for. Three kernels per slot:
// - nearest phase: the row of the phase;
// - phase interpolation: the rows of the phase and of the next phase, blended
//   by the fraction's low 20 bits;
// - band crossfade: phase interpolation in the band at or below the step and
//   in the band above it, blended by where the step lies between them.
// The plain kernels sum in tap order in extended precision and add 1e-24 to
// every sum; the SSE kernels sum four taps per lane in single precision, in
// the orders written at the kernels, and add nothing (the mixing thread runs
// with flush-to-zero and denormals-are-zero). Both read the source through the
// voice's MixSource only and write frames 0 .. Count - 1 of both work buffers
// (a mono source gives both the same value) and the advanced position.
//
// Until the table of Kind is built, the slots play through the 8-tap table;
// until that one is built too, they write silence and move the position on.
template <int32_t TapCount, int32_t BandCount, int32_t TableKind>
class TEngineTrackMixerResamplerFastSINC : public TEngineTrackMixerResampler {
public:
  static constexpr int32_t Taps = TapCount;
  static constexpr int32_t Bands = BandCount;
  static constexpr int32_t Kind = TableKind;
  static_assert(Taps == (8 << Kind) && Taps % 8 == 0 && Bands <= 128);

  explicit TEngineTrackMixerResamplerFastSINC(TEngineFASTSINC& ATables);

  // The exclusive upper bound of |step| for the band crossfade:
  // trunc(2^((Bands - 1)/12) x 2^32).
  const int64_t BandFadeLimit;

  // Once-per-call choices from the step (32.32): the band of the nearest-phase
  // and phase-interpolation kernels (12 log2 |step| rounded, ties to even), and
  // the band pair of the crossfade (truncated, and the band above).
  static int32_t NearestBand(int64_t Increment);
  static TFastSINCBandPair BandPair(int64_t Increment);
  static TFastSINCKernel SelectKernel(int32_t Mode, int64_t Increment, int64_t Limit);

  void ResampleMono(int32_t Count) override;
  void ResampleStereo(int32_t Count) override;
  void ResampleMonoSSE(int32_t Count) override;
  void ResampleStereoSSE(int32_t Count) override;
  // The fused slots of the nearest-phase and phase-interpolation kernels (the
  // band crossfade blends a second pass into the first, so it is not fused).
  bool MixMonoSSE(int32_t Count, TEngineMixTarget& Target) override;
  bool MixStereoSSE(int32_t Count, TEngineMixTarget& Target) override;

  // The twelve kernels; each needs the table of Kind (without it: silence).
  void MonoNearestPhase(int32_t Count);
  void MonoPhaseLerp(int32_t Count);
  void MonoBandFade(int32_t Count);
  void StereoNearestPhase(int32_t Count);
  void StereoPhaseLerp(int32_t Count);
  void StereoBandFade(int32_t Count);
  void MonoNearestPhaseSSE(int32_t Count);
  void MonoPhaseLerpSSE(int32_t Count);
  void MonoBandFadeSSE(int32_t Count);
  void StereoNearestPhaseSSE(int32_t Count);
  void StereoPhaseLerpSSE(int32_t Count);
  void StereoBandFadeSSE(int32_t Count);

private:
  void Resample(int32_t Count, int32_t Channels, bool SSE);
  bool Mix(int32_t Count, int32_t Channels, TEngineMixTarget& Target);
  template <TFastSINCKernel Form, int32_t Channels, bool SSE>
  void RunKernel(int32_t Count);
  TEngineFASTSINC* Tables;
};

using TEngineTrackMixerResamplerFastSINC8 = TEngineTrackMixerResamplerFastSINC<8, 128, 0>;
using TEngineTrackMixerResamplerFastSINC16 = TEngineTrackMixerResamplerFastSINC<16, 128, 1>;
using TEngineTrackMixerResamplerFastSINC32 = TEngineTrackMixerResamplerFastSINC<32, 128, 2>;
using TEngineTrackMixerResamplerFastSINC64 = TEngineTrackMixerResamplerFastSINC<64, 128, 3>;
using TEngineTrackMixerResamplerFastSINC128 = TEngineTrackMixerResamplerFastSINC<128, 128, 4>;
using TEngineTrackMixerResamplerFastSINC256 = TEngineTrackMixerResamplerFastSINC<256, 128, 5>;
using TEngineTrackMixerResamplerFastSINC512 = TEngineTrackMixerResamplerFastSINC<512, 84, 6>;
using TEngineTrackMixerResamplerFastSINC1024 = TEngineTrackMixerResamplerFastSINC<1024, 64, 7>;

extern template class TEngineTrackMixerResamplerFastSINC<8, 128, 0>;
extern template class TEngineTrackMixerResamplerFastSINC<16, 128, 1>;
extern template class TEngineTrackMixerResamplerFastSINC<32, 128, 2>;
extern template class TEngineTrackMixerResamplerFastSINC<64, 128, 3>;
extern template class TEngineTrackMixerResamplerFastSINC<128, 128, 4>;
extern template class TEngineTrackMixerResamplerFastSINC<256, 128, 5>;
extern template class TEngineTrackMixerResamplerFastSINC<512, 84, 6>;
extern template class TEngineTrackMixerResamplerFastSINC<1024, 64, 7>;

namespace EngineFASTSINC {

// The resampler of Taps taps (8, 16, .. 1024) reading Tables; nullptr for
// any other tap count. For the mixer instance's set of resamplers.
std::unique_ptr<TEngineTrackMixerResampler> CreateResampler(int32_t Taps, TEngineFASTSINC& Tables);

// The table kind of the resampling modes 4 .. 11 (FastSINC 8 .. 1024); -1 for
// every other mode.
inline int32_t KindOfMode(int32_t Mode) { return Mode >= 4 && Mode <= 11 ? Mode - 4 : -1; }

} // namespace EngineFASTSINC
