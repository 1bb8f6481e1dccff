// The routine sets voices are mixed with, the worker threads of the master mix, and their creation and stop.
#include "playback/EngineTrackMixerInstance.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <immintrin.h>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineTrackMixer.h"

namespace {

// The resampling mode of each slot of an instance's resamplers: nearest,
// linear, cubic spline, polyphase FIR, windowed sinc, then FastSINC 8 .. 1024.
constexpr int32_t ModeOfSlot[TEngineTrackMixerInstance::ResamplerCount] = {0, 1, 2, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11};

} // namespace

// ---------------------------------------------------------------------------
// Instance

TEngineTrackMixerInstance::TEngineTrackMixerInstance(TEngineTrackMixer* AMixer) : Mixer(AMixer) {
  for (size_t Slot = 0; Slot < Resamplers.size(); ++Slot) {
    Resamplers[Slot] = EngineResampling::CreateResampler(ModeOfSlot[Slot]);
    if (Resamplers[Slot]) Resamplers[Slot]->Work = &Work;
  }
  Sinc = static_cast<TEngineTrackMixerResamplerSINC*>(Resamplers[static_cast<size_t>(SlotOfMode(12))].get());
  for (TEngineTrackMixerRoutine* Routine : std::initializer_list<TEngineTrackMixerRoutine*>{
           &FilterNone, &FilterLowPass, &FilterHighPass, &FilterBiquad, &AmplifierNoRamping, &AmplifierRamping, &Mix})
    Routine->Work = &Work;
}

TEngineTrackMixerInstance::~TEngineTrackMixerInstance() = default;

int32_t TEngineTrackMixerInstance::SlotOfMode(int32_t Mode) {
  if (Mode < 0 || Mode >= ResamplerCount) return -1;
  if (Mode <= 3) return Mode;
  return Mode == 12 ? 4 : Mode + 1;
}

void TEngineTrackMixerInstance::SetBufferLength(int32_t Frames) {
  const size_t Size = static_cast<size_t>(std::max(Frames, 0));
  WorkLeft.assign(Size, 0.0f);
  WorkRight.assign(Size, 0.0f);
  Work.Left = WorkLeft.empty() ? nullptr : WorkLeft.data();
  Work.Right = WorkRight.empty() ? nullptr : WorkRight.data();
}

// ---------------------------------------------------------------------------
// Worker threads

TEngineTrackMixerChannelThread::TEngineTrackMixerChannelThread(TEngineTrackMixer* AMixer)
    : StartEvent(EngineThread::NewEvent()), Mixer(AMixer),
      MixerInstance(std::make_unique<TEngineTrackMixerInstance>(AMixer)) {}

TEngineTrackMixerChannelThread::~TEngineTrackMixerChannelThread() {
  // The mixer stops its workers first; this only covers an owner that did not.
  if (!HasEnded()) {
    Terminate();
    EngineThread::SignalEvent(StartEvent);
    TerminateAndWait();
  }
  SetBufferFormat(0, 0);
}

void TEngineTrackMixerChannelThread::SetBufferFormat(int32_t NewFrames, int32_t NewChannels) {
  NewFrames = std::max(NewFrames, 0);
  NewChannels = std::max(NewChannels, 0);
  if (NewFrames == BufferFrames && NewChannels == BufferChannels) return;
  MixerInstance->SetBufferLength(NewFrames);
  OutputBuffers.clear();
  OutputPointers.clear();
  BufferFrames = NewFrames;
  BufferChannels = NewChannels;
  if (NewFrames == 0 && NewChannels == 0) return;
  OutputBuffers.assign(static_cast<size_t>(NewChannels), std::vector<float>(static_cast<size_t>(NewFrames), 0.0f));
  for (auto& Buffer : OutputBuffers) OutputPointers.push_back(Buffer.data());
}

void TEngineTrackMixerChannelThread::MixQueued() {
  if (Mixer == nullptr || Frames <= 0 || BufferFrames < Frames || BufferChannels < 2) return;
  float* const* Out = OutputPointers.data();
  while (TEngineChannel* Voice = Mixer->NextWorkChannel()) {
    if (!DidWork) {
      std::fill_n(Out[0], Frames, 0.0f);
      std::fill_n(Out[1], Frames, 0.0f);
      DidWork = true;
    }
    Mixer->MixChannel(*MixerInstance, ClickRemoval, Out, Frames, *Voice);
  }
}

void TEngineTrackMixerChannelThread::AddToOutput(float* const* Buffers, int32_t ChannelCount, int32_t Count) {
  const int32_t Channels = std::min(ChannelCount, BufferChannels);
  Count = std::min(Count, BufferFrames);
  for (int32_t C = 0; C < Channels; ++C) {
    const float* Source = OutputPointers[static_cast<size_t>(C)];
    if (EngineTypes::CPUSSE) EngineFunctions::AddBufferSSE(Source, Buffers[C], Count);
    else EngineTrackMixer::AddBuffer(Source, Buffers[C], Count);
  }
}

bool TEngineTrackMixerChannelThread::JoinCall() {
  uint32_t Busy = Mixer->WorkBusy.load(std::memory_order_relaxed);
  while ((Busy & TEngineTrackMixer::WorkClosed) == 0) {
    if (Mixer->WorkBusy.compare_exchange_weak(Busy, Busy + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

void TEngineTrackMixerChannelThread::LeaveCall() { Mixer->WorkBusy.fetch_sub(1, std::memory_order_release); }

void TEngineTrackMixerChannelThread::Execute() {
  EngineFunctions::SetSSEDenormalMode();
  if (Mixer == nullptr) return;
  uint32_t Seen = Mixer->WorkGeneration.load(std::memory_order_acquire);
  while (!Terminated()) {
    uint32_t Generation = Mixer->WorkGeneration.load(std::memory_order_acquire);
    const auto SpinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(SpinMicroseconds);
    for (int32_t I = 0; Generation == Seen && !Terminated(); ++I) {
      _mm_pause();
      if ((I & 63) == 63 && std::chrono::steady_clock::now() >= SpinEnd) break;
      Generation = Mixer->WorkGeneration.load(std::memory_order_acquire);
    }
    if (Generation == Seen) {
      // Parked is set before the last look at the counter, and the mixer
      // counts up before it looks at Parked: one of the two sees the other.
      Parked.store(true, std::memory_order_seq_cst);
      if (Mixer->WorkGeneration.load(std::memory_order_seq_cst) == Seen && !Terminated())
        EngineThread::WaitEvent(StartEvent);
      Parked.store(false, std::memory_order_relaxed);
      continue;
    }
    Seen = Generation;
    if (JoinCall()) {
      MixQueued();
      LeaveCall();
    }
  }
}

void TEngineTrackMixerChannelThread::WakeUp() {
  EngineThread::SignalEvent(StartEvent);
  TEngineThread::WakeUp();
}

// ---------------------------------------------------------------------------
// The mixer's workers

void TEngineTrackMixer::CreateWorkers(int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) {
    auto Worker = MakeEngineThread<TEngineTrackMixerChannelThread>(this);
    if (BufferLength > 0) Worker->SetBufferFormat(BufferLength, std::max<int32_t>(InternalChannels, 2));
    Worker->Resume();
    Workers.push_back(std::move(Worker));
  }
}

void TEngineTrackMixer::StopWorkers() {
  for (auto& Worker : Workers) {
    Worker->Terminate();
    EngineThread::SignalEvent(Worker->StartEvent);
    Worker->TerminateHard();
  }
  Workers.clear();
}

void TEngineTrackMixer::StartWorkers(int32_t Frames, TEngineClickRemoval* ClickRemoval) {
  for (auto& Worker : Workers) {
    Worker->Frames = Frames;
    Worker->ClickRemoval = ClickRemoval;
    Worker->DidWork = false;
  }
  WorkBusy.store(0, std::memory_order_release);
  WorkGeneration.fetch_add(1, std::memory_order_seq_cst);
  for (auto& Worker : Workers)
    if (Worker->Parked.load(std::memory_order_seq_cst)) EngineThread::SignalEvent(Worker->StartEvent);
}

void TEngineTrackMixer::FinishWorkers() {
  // Closed, no worker joins any more; those inside finish their voice.
  uint32_t Busy = WorkBusy.fetch_or(WorkClosed, std::memory_order_acq_rel);
  for (int32_t Polls = 0; (Busy & ~WorkClosed) != 0; ++Polls) {
    if (Polls < 1024) _mm_pause();
    else std::this_thread::yield();
    Busy = WorkBusy.load(std::memory_order_acquire);
  }
}
