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

// A worker of the master mix. A call that holds enough work is cut into
// parts, contiguous runs of the work list fixed before any thread starts;
// every thread of the call (the caller included) takes whole parts until none
// is left, its own first (part 0 for the caller, p for worker p - 1), so that
// a part's voices and buffers mostly stay with one processor. Part 0 is mixed
// straight into the graph's buffers, part p >= 1 into the private buffers
// (and click tails) of worker p - 1, whichever thread mixes it. When the last
// part is done the frames of the call are cut into runs, and the threads of
// the call take whole runs, adding the parts' buffers into the graph's in
// part order. The sums therefore never depend on which thread took which part
// or run. A call that wakes no worker is mixed by the caller part after part,
// each part's sums (in one worker's buffers, reused) added as soon as it is
// done: every frame gets the same additions in the same order.
// Between the calls of a render a worker watches for the next call for a
// short while (Polling), since the calls of one block follow each other
// within microseconds and a wake-up costs about as much as a part; then it
// sleeps on its start event. A sleeping worker is signalled by its parent in
// the wake-up tree (the caller for workers 0 and 1) when a call wants it.
class TEngineTrackMixerChannelThread : public TEngineThread {
public:
  TEngineTrackMixerChannelThread(TEngineTrackMixer* Mixer, int32_t Index);
  ~TEngineTrackMixerChannelThread() override;

  // Private buffers of Frames floats for Channels channels; nothing when both
  // are unchanged, none when both are 0.
  void SetBufferFormat(int32_t Frames, int32_t Channels);

  TEngineEventPtr StartEvent;
  TEngineTrackMixer* Mixer = nullptr;
  int32_t Index = 0; // in the mixer's Workers
  // The part this worker's buffers hold: its voices' sums (left and right
  // only; cleared when the part starts) and the click tails they left beyond
  // the call, added to the call's click removal after the call.
  std::vector<std::vector<float>> OutputBuffers;
  std::vector<float*> OutputPointers;
  int32_t BufferFrames = 0;
  int32_t BufferChannels = 0;
  std::unique_ptr<TEngineClickRemoval> PartTails;
  std::unique_ptr<TEngineTrackMixerInstance> MixerInstance;
  // Set while the worker watches for calls; a parent signals only a worker
  // that does not (see TEngineTrackMixer::WorkerSession).
  std::atomic<bool> Polling{false};
  // The last call this worker looked at (the mixer's WorkCall).
  uint32_t SeenCall = 0;
  // The estimated cost (picoseconds) of the parts this worker mixed, for the
  // benchmark's view of how the work was split.
  int64_t MixedCost = 0;

protected:
  void Execute() override;
  void WakeUp() override;
};
