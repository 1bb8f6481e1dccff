// The routine sets voices are mixed with, and the worker threads that share the master mix.
#pragma once
#include <array>
#include <atomic>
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

  // (Re)allocates both work buffers for Frames frames (none for 0 or less).
  void SetBufferLength(int32_t Frames);
  int32_t GetBufferLength() const { return static_cast<int32_t>(WorkLeft.size()); }

  // The slot of Resamplers that resampling mode Mode (0..12, numbered as the
  // mixer's ResamplingMode) selects; -1 for any other mode.
  static int32_t SlotOfMode(int32_t Mode);
  // The resampler of Mode; nil for a mode outside 0..12 and for a FastSINC
  // mode when the resampler unit was not started.
  TEngineTrackMixerResampler* ResamplerOfMode(int32_t Mode) const {
    const int32_t Slot = SlotOfMode(Mode);
    return Slot < 0 ? nullptr : Resamplers[static_cast<size_t>(Slot)].get();
  }

  TEngineTrackMixer* Mixer = nullptr;
  // Nearest, linear, cubic spline, polyphase FIR, windowed sinc, then FastSINC
  // 8, 16, 32, 64, 128, 256, 512 and 1024 taps.
  std::array<std::unique_ptr<TEngineTrackMixerResampler>, ResamplerCount> Resamplers;
  TEngineTrackMixerResamplerSINC* Sinc = nullptr; // the windowed sinc of Resamplers, for its tap count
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

// A worker of the master mix: it joins every call of the mixer that shares
// its voices and takes voices from the mixer's work list into private buffers
// until none is left; the mixer then adds the private buffers into the
// graph's. Between calls it watches for the next one for a short while (the
// segments of a block follow each other closely), then parks on its start
// event, which the mixer signals only for a parked worker.
class TEngineTrackMixerChannelThread : public TEngineThread {
public:
  explicit TEngineTrackMixerChannelThread(TEngineTrackMixer* Mixer);
  ~TEngineTrackMixerChannelThread() override;

  // Private buffers of Frames floats for Channels channels; nothing when both
  // are unchanged, none when both are 0.
  void SetBufferFormat(int32_t Frames, int32_t Channels);
  // Mixes voices of the work list until it is empty; takes none when the
  // private buffers do not hold the call's frames for left and right.
  void MixQueued();
  // Adds the private buffers into Buffers (the smaller of the two channel
  // counts) over Frames frames.
  void AddToOutput(float* const* Buffers, int32_t ChannelCount, int32_t Frames);

  // How long a worker watches for the next call before it parks.
  static constexpr int32_t SpinMicroseconds = 50;

  TEngineEventPtr StartEvent;
  std::atomic<bool> Parked{false}; // waits on StartEvent, or is about to
  TEngineTrackMixer* Mixer = nullptr;
  // Touched by the worker only while it takes part in a call, by the mixer
  // only between calls.
  bool DidWork = false;
  TEngineClickRemoval* ClickRemoval = nullptr; // of the current call
  int32_t Frames = 0;                          // of the current call
  // Only left and right (buffers 0 and 1) receive voices; they are cleared
  // when the worker takes its first voice of a call.
  std::vector<std::vector<float>> OutputBuffers;
  std::vector<float*> OutputPointers;
  int32_t BufferFrames = 0;
  int32_t BufferChannels = 0;
  std::unique_ptr<TEngineTrackMixerInstance> MixerInstance;

protected:
  void Execute() override;
  void WakeUp() override;

private:
  // Enters the current call unless it is closed; Leave ends the part in it.
  bool JoinCall();
  void LeaveCall();
};
