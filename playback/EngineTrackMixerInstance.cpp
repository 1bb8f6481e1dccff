// The routine sets voices are mixed with, the worker threads of the master mix, and their creation and stop.
#include "playback/EngineTrackMixerInstance.h"

#include <algorithm>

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
    : StartEvent(EngineThread::NewEvent()), DoneEvent(EngineThread::NewEvent()), Mixer(AMixer),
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

void TEngineTrackMixerChannelThread::Execute() {
  EngineFunctions::SetSSEDenormalMode();
  for (;;) {
    EngineThread::WaitEvent(StartEvent);
    if (Terminated()) {
      EngineThread::SignalEvent(DoneEvent);
      return;
    }
    MixQueued();
    EngineThread::SignalEvent(DoneEvent);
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
