// The mixer's routine objects and the resampler interface: a resampler turns a voice's sample data into a block of output-rate frames.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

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
};
