// The routine sets voices are mixed with, and the worker threads that share the master mix.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/EngineThread.h"
#include "playback/EngineMixerRoutines.h"

class TEngineTrackMixer;
class TEngineChannel;
class TEngineClickRemoval;

// One complete, private set of routines with its own work buffers. The mixer
// owns one for its rendering thread, every worker owns one and every channel
// operator of the graph owns one, so no two threads ever share a routine.
class TEngineTrackMixerInstance {
public:
  static constexpr int32_t ResamplerCount = 13;

  explicit TEngineTrackMixerInstance(TEngineTrackMixer* Mixer);
  ~TEngineTrackMixerInstance();
  TEngineTrackMixerInstance(const TEngineTrackMixerInstance&) = delete;
  TEngineTrackMixerInstance& operator=(const TEngineTrackMixerInstance&) = delete;

  // (Re)allocates both work buffers for Frames frames.
  void SetBufferLength(int32_t Frames);
  int32_t GetBufferLength() const { return static_cast<int32_t>(WorkLeft.size()); }

  TEngineTrackMixer* Mixer = nullptr;
  // Nearest, linear, cubic spline, polyphase FIR, windowed sinc, then FastSINC
  // 8, 16, 32, 64, 128, 256, 512 and 1024 taps.
  std::array<std::unique_ptr<TEngineTrackMixerResampler>, ResamplerCount> Resamplers;
  TEngineTrackMixerFilterNone FilterNone;
  TEngineTrackMixerFilterLowPassRetro FilterLowPass;
  TEngineTrackMixerFilterHighPassRetro FilterHighPass;
  TEngineTrackMixerFilterBiquad FilterBiquad;
  TEngineTrackMixerAmplifierNoRamping AmplifierNoRamping;
  TEngineTrackMixerAmplifierRamping AmplifierRamping;
  TEngineTrackMixerMixer Mix;
  TEngineChannel* CurrentVoice = nullptr;
  TEngineMixerWorkBuffers Work; // points into WorkLeft and WorkRight
  std::vector<float> WorkLeft;
  std::vector<float> WorkRight;
};

// A worker of the master mix: parked on its start event, it takes voices from
// the mixer's work list into private buffers until none is left, then signals
// its done event. The mixer adds the private buffers into the graph's.
class TEngineTrackMixerChannelThread : public TEngineThread {
public:
  explicit TEngineTrackMixerChannelThread(TEngineTrackMixer* Mixer);
  ~TEngineTrackMixerChannelThread() override;

  // Private buffers of Frames floats for Channels channels; nothing when both
  // are unchanged, none when both are 0.
  void SetBufferFormat(int32_t Frames, int32_t Channels);
  // Mixes voices of the work list until it is empty.
  void MixQueued();
  // Adds the private buffers into Buffers (the smaller of the two channel
  // counts) over Frames frames.
  void AddToOutput(float* const* Buffers, int32_t ChannelCount, int32_t Frames);

  TEngineEventPtr StartEvent;
  TEngineEventPtr DoneEvent;
  TEngineTrackMixer* Mixer = nullptr;
  bool DidWork = false;
  TEngineClickRemoval* ClickRemoval = nullptr; // of the current call
  int32_t Frames = 0;                          // of the current call
  std::vector<std::vector<float>> OutputBuffers;
  std::vector<float*> OutputPointers;
  int32_t BufferFrames = 0;
  int32_t BufferChannels = 0;
  std::unique_ptr<TEngineTrackMixerInstance> MixerInstance;

protected:
  void Execute() override;
  void WakeUp() override;
};
