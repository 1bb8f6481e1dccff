// The routines of a voice's chain after its resampler: the voice filters, the amplifiers and the mix routine.
#pragma once
#include <cstdint>

#include "playback/EngineResampling.h"

// Filters and amplifiers work in place on the first Count frames of both work
// buffers, each side with its own state. Their state lives in the voice (the
// filter history in FilterCoefficients by the slots of EngineVoiceFilter, the
// gains in CurrentGainLeft/Right), so it carries over from segment to segment
// and block to block. As with the resamplers, the plain slots evaluate each
// value in extended precision, round it to single once and add
// EngineResampling::AntiDenormal; the SSE slots compute the same sums in
// single precision without the offset, left to right as written except that
// a filter adds its newest history term last (it shortens the recursion).
class TEngineTrackMixerFilter : public TEngineTrackMixerRoutine {
public:
  virtual void Process(int32_t) {}
  virtual void ProcessSSE(int32_t Count) { Process(Count); }
};

// No filter: the mixer does not run it.
class TEngineTrackMixerFilterNone final : public TEngineTrackMixerFilter {};

// Resonant low-pass (filter kind 0): y = A0 x + B1 s1 + B2 s2, then s2 := s1,
// s1 := y. The plain slot first flushes the four history values.
class TEngineTrackMixerFilterLowPassRetro final : public TEngineTrackMixerFilter {
public:
  void Process(int32_t Count) override;
  void ProcessSSE(int32_t Count) override;
};

// Resonant high-pass (filter kind 1): y as the low-pass, but the history keeps
// the difference: s2 := s1, s1 := y - x.
class TEngineTrackMixerFilterHighPassRetro final : public TEngineTrackMixerFilter {
public:
  void Process(int32_t Count) override;
  void ProcessSSE(int32_t Count) override;
};

// Biquad (filter kinds 16..22), direct form I: y = B0 x + B1 x1 + B2 x2 +
// A1 y1 + A2 y2 (the feedback stored with the sign this needs), then x2 := x1,
// x1 := x, y2 := y1, y1 := y. The plain slot first flushes the eight history
// values.
class TEngineTrackMixerFilterBiquad final : public TEngineTrackMixerFilter {
public:
  void Process(int32_t Count) override;
  void ProcessSSE(int32_t Count) override;
};

class TEngineTrackMixerAmplifier : public TEngineTrackMixerRoutine {
public:
  virtual void Process(int32_t) {}
  virtual void ProcessSSE(int32_t Count) { Process(Count); }
};

// Each side times its current gain (the plain slot flushes its copies of the
// gains first; the SSE slot scales the buffers with EngineFunctions::
// ScaleBufferSSE).
class TEngineTrackMixerAmplifierNoRamping final : public TEngineTrackMixerAmplifier {
public:
  void Process(int32_t Count) override;
  void ProcessSSE(int32_t Count) override;
};

// For every frame the gain first takes one step (gain += step, in single
// precision), then multiplies the frame: the first frame is already one step
// along the ramp. The gains reached are written back to the voice. The plain
// slot flushes its copies of the gains and steps first.
class TEngineTrackMixerAmplifierRamping final : public TEngineTrackMixerAmplifier {
public:
  void Process(int32_t Count) override;
  void ProcessSSE(int32_t Count) override;
};

// Adds the first Count frames of the work buffers into the two output cursors:
// plain output + work + AntiDenormal, SSE with EngineFunctions::AddBufferSSE.
class TEngineTrackMixerMixer final : public TEngineTrackMixerRoutine {
public:
  void Mix(int32_t Count, float* Left, float* Right);
  void MixSSE(int32_t Count, float* Left, float* Right);
};
