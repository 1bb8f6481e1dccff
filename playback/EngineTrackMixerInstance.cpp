// The routine sets voices are mixed with, the worker threads of the master mix, and their creation and stop.
#include "playback/EngineTrackMixerInstance.h"

#include <algorithm>
#include <chrono>

#include <immintrin.h>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "playback/EngineClickRemoval.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "song/EngineSample.h"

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

TEngineTrackMixerChannelThread::TEngineTrackMixerChannelThread(TEngineTrackMixer* AMixer, int32_t AIndex)
    : StartEvent(EngineThread::NewEvent()), Mixer(AMixer), Index(AIndex),
      PartTails(std::make_unique<TEngineClickRemoval>(AMixer != nullptr ? AMixer->Track : nullptr)),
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
  if (Mixer == nullptr) return;
  while (!Terminated()) {
    EngineThread::WaitEvent(StartEvent);
    if (Terminated()) break;
    Mixer->WorkerSession(*this);
  }
}

void TEngineTrackMixerChannelThread::WakeUp() {
  EngineThread::SignalEvent(StartEvent);
  TEngineThread::WakeUp();
}

// ---------------------------------------------------------------------------
// The mixer's workers

namespace {

constexpr uint32_t PartIndexMask = 0xFFFF;
constexpr int32_t PartCountShift = 16;

// How long the caller watches for the last part before it sleeps: four times
// the estimate of the largest part, within these bounds. A worker mixing its
// part is done well within it; one that lost its processor is not waited for
// on this thread's processor.
constexpr int64_t JoinSpinLeast = 20'000'000;  // picoseconds
constexpr int64_t JoinSpinMost = 200'000'000;

// Nominal picoseconds per frame of a mono voice for each resampling mode
// (numbered as the mixer's ResamplingMode).
constexpr int64_t FrameCostOfMode[EngineResampling::ResamplingModeCount] = {
    700, 900, 1200, 2500, 1600, 2600, 4600, 8600, 16600, 32600, 64600, 128600, 0};

} // namespace

void TEngineTrackMixer::CreateWorkers(int32_t Count) {
  if (!WorkDoneEvent) WorkDoneEvent = EngineThread::NewEvent();
  for (int32_t I = 0; I < Count; ++I) {
    auto Worker = MakeEngineThread<TEngineTrackMixerChannelThread>(this, static_cast<int32_t>(Workers.size()));
    if (BufferLength > 0) Worker->SetBufferFormat(BufferLength, std::max<int32_t>(InternalChannels, 2));
    Worker->Resume();
    Workers.push_back(std::move(Worker));
  }
  WakeLimit = static_cast<int32_t>(Workers.size());
}

void TEngineTrackMixer::StopWorkers() {
  for (auto& Worker : Workers) {
    Worker->Terminate();
    EngineThread::SignalEvent(Worker->StartEvent);
    Worker->TerminateHard();
  }
  Workers.clear();
}

int64_t TEngineTrackMixer::EstimateMixCost(const TEngineChannel& Voice, int32_t Frames) const {
  // Choosing the routines, the loop checks, a position moved on unheard.
  constexpr int64_t PerVoice = 150'000;
  if (Voice.Gapped || Voice.MixSample == nullptr) return 0;
  const int32_t Mode = ResamplingModeFor(Voice);
  if (Mode < 0) return 0;
  if (Voice.Muted || Voice.Disabled ||
      (Voice.CurrentGainLeft == 0.0f && Voice.CurrentGainRight == 0.0f && Voice.RampSamples == 0))
    return PerVoice;
  int64_t PerFrame = Mode == 12 ? 500 + 350 * int64_t(std::clamp(ResamplingPoints, 1, 1024)) : FrameCostOfMode[Mode];
  if (Voice.MixSample->Channels == 2) PerFrame += PerFrame / 2;
  if (Voice.FilterRunning) PerFrame += 1000;
  if (MetersEnabled != 0 && ChannelMetersEnabled != 0) PerFrame += 200;
  return PerVoice + PerFrame * std::max(Frames, 0);
}

int32_t TEngineTrackMixer::PlanWorkParts(int32_t Frames) {
  const int32_t Count = WorkListLength;
  WorkParts = 1;
  if (Workers.empty() || Count < 2) return 1;
  // Which voices the cap leaves unheard follows the order they are counted
  // in; only one thread keeps that order.
  if (int64_t(MixedVoices.load(std::memory_order_relaxed)) + Count > MaxChannelsToMix) return 1;
  if (WorkCosts.size() < WorkList.size()) WorkCosts.resize(WorkList.size());
  int64_t Total = 0;
  for (int32_t T = 0; T < Count; ++T) {
    const int64_t Cost = EstimateMixCost(*WorkList[static_cast<size_t>(Count - 1 - T)], Frames);
    WorkCosts[static_cast<size_t>(T)] = Cost;
    Total += Cost;
  }
  int64_t Parts = std::min<int64_t>({Total / MinWorkPartCost, int64_t(Workers.size()) + 1, Count, MaxWorkParts});
  // A part's sums need its worker's buffers.
  while (Parts >= 2) {
    const auto& Worker = *Workers[static_cast<size_t>(Parts - 2)];
    if (Worker.BufferFrames >= Frames && Worker.BufferChannels >= 2) break;
    --Parts;
  }
  if (Parts < 2) return 1;
  // Contiguous runs of about equal cost, each at least one voice: part P
  // starts where the voices before it reach P / Parts of the total, or where
  // only one voice is left for each remaining part.
  const int32_t PartCount = static_cast<int32_t>(Parts);
  WorkPartStart[0] = 0;
  int32_t P = 1;
  int64_t Sum = 0;
  for (int32_t T = 0; T < Count && P < PartCount; ++T) {
    if (T > WorkPartStart[static_cast<size_t>(P - 1)] && (Sum * Parts >= Total * P || T == Count - (PartCount - P)))
      WorkPartStart[static_cast<size_t>(P++)] = T;
    Sum += WorkCosts[static_cast<size_t>(T)];
  }
  WorkPartStart[static_cast<size_t>(Parts)] = Count;
  for (int32_t Q = 0; Q < PartCount; ++Q) {
    WorkPartCost[static_cast<size_t>(Q)] = 0;
    for (int32_t T = WorkPartStart[static_cast<size_t>(Q)]; T < WorkPartStart[static_cast<size_t>(Q + 1)]; ++T)
      WorkPartCost[static_cast<size_t>(Q)] += WorkCosts[static_cast<size_t>(T)];
  }
  WorkParts = PartCount;
  return WorkParts;
}

void TEngineTrackMixer::StartWorkers(int32_t Parts, int32_t Wake, float* const* Buffers, int32_t Frames,
                                     TEngineClickRemoval* ClickRemoval) {
  WorkBuffers = Buffers;
  WorkFrames = Frames;
  WorkClickRemoval = ClickRemoval;
  WorkPartsLeft.store(Parts, std::memory_order_relaxed);
  WorkWake.store(Wake, std::memory_order_relaxed);
  WorkNextPart.store(static_cast<uint32_t>(Parts) << PartCountShift, std::memory_order_release);
  // Workers that watch see the new number; the caller is the root of the
  // wake-up tree and wakes the first two if they sleep.
  WorkCall.fetch_add(1, std::memory_order_seq_cst);
  WakeWorkers(-1, Wake);
}

void TEngineTrackMixer::WakeWorkers(int32_t Parent, int32_t Wake) {
  Wake = std::min(Wake, static_cast<int32_t>(Workers.size()));
  for (int32_t Child = 2 * Parent + 2; Child <= 2 * Parent + 3 && Child < Wake; ++Child) {
    TEngineTrackMixerChannelThread& Worker = *Workers[static_cast<size_t>(Child)];
    // Pairs with the worker's store of false before its last look at
    // WorkCall: either it sees this call or this sees it stopped watching.
    if (!Worker.Polling.load(std::memory_order_seq_cst)) EngineThread::SignalEvent(Worker.StartEvent);
  }
}

bool TEngineTrackMixer::MixWorkParts(TEngineTrackMixerInstance& MixerInstance, int64_t& Cost) {
  bool Last = false;
  for (;;) {
    const uint32_t Taken = WorkNextPart.fetch_add(1, std::memory_order_acq_rel);
    const int32_t Part = static_cast<int32_t>(Taken & PartIndexMask);
    if (Part >= static_cast<int32_t>(Taken >> PartCountShift)) return Last;
    float* const* Out = WorkBuffers;
    TEngineClickRemoval* Tails = WorkClickRemoval;
    if (Part > 0) {
      TEngineTrackMixerChannelThread& Owner = *Workers[static_cast<size_t>(Part - 1)];
      Out = Owner.OutputPointers.data();
      std::fill_n(Out[0], WorkFrames, 0.0f);
      std::fill_n(Out[1], WorkFrames, 0.0f);
      if (Tails != nullptr) {
        Tails = Owner.PartTails.get();
        Tails->Track = Track;
        Tails->AccumulatedLeft = 0.0f;
        Tails->AccumulatedRight = 0.0f;
      }
    }
    // The plan left every voice of the call under the cap; the part counts
    // its voices once.
    const int32_t Count = WorkListLength;
    int32_t Mixed = 0;
    for (int32_t T = WorkPartStart[static_cast<size_t>(Part)]; T < WorkPartStart[static_cast<size_t>(Part + 1)]; ++T)
      Mixed += MixVoice(MixerInstance, Tails, Out, WorkFrames, *WorkList[static_cast<size_t>(Count - 1 - T)], true);
    MixedVoices.fetch_add(Mixed, std::memory_order_relaxed);
    Cost += WorkPartCost[static_cast<size_t>(Part)];
    Last = WorkPartsLeft.fetch_sub(1, std::memory_order_seq_cst) == 1;
  }
}

void TEngineTrackMixer::WorkerSession(TEngineTrackMixerChannelThread& Worker) {
  using TClock = std::chrono::steady_clock;
  const auto PollTime = std::chrono::microseconds(WorkerPollTime);
  Worker.Polling.store(true, std::memory_order_seq_cst);
  uint32_t Seen = Worker.SeenCall;
  auto Idle = TClock::now();
  for (int32_t Spin = 0;; ++Spin) {
    const uint32_t Call = WorkCall.load(std::memory_order_seq_cst);
    if (Call != Seen) {
      // A call this worker has not looked at, or a later one: either way a
      // worker more or less only changes who mixes which part.
      Seen = Call;
      const int32_t Wake = WorkWake.load(std::memory_order_relaxed);
      if (Worker.Index < Wake) {
        WakeWorkers(Worker.Index, Wake);
        int64_t Cost = 0;
        const bool Last = MixWorkParts(*Worker.MixerInstance, Cost);
        Worker.MixedCost += Cost;
        // Pairs with the caller's store before it looks at the parts left.
        if (Last && JoinSleeping.load(std::memory_order_seq_cst)) EngineThread::SignalEvent(WorkDoneEvent);
        Idle = TClock::now();
        Spin = 0;
      }
      // A call that does without this worker leaves it watching: the next
      // may want it again, and a sleeping worker costs the caller a signal.
      continue;
    }
    if ((Spin & 63) != 63 || (TClock::now() - Idle < PollTime && !Worker.Terminated())) {
      _mm_pause();
      continue;
    }
    // No call that wanted this worker for a while: sleep, unless a call
    // started while the flag still said this one watches.
    Worker.Polling.store(false, std::memory_order_seq_cst);
    if (WorkCall.load(std::memory_order_seq_cst) == Seen || Worker.Terminated()) break;
    Worker.Polling.store(true, std::memory_order_seq_cst);
  }
  Worker.SeenCall = Seen;
}

void TEngineTrackMixer::FinishWorkers(bool CallerFinished) {
  if (!CallerFinished) {
    // A worker is finishing the last part: watch while that is likely to
    // come soon, then sleep until the worker that finishes it signals.
    int64_t Largest = 0;
    for (int32_t Part = 0; Part < WorkParts; ++Part) Largest = std::max(Largest, WorkPartCost[static_cast<size_t>(Part)]);
    const auto Until = std::chrono::steady_clock::now() +
                       std::chrono::nanoseconds(std::clamp(4 * Largest, JoinSpinLeast, JoinSpinMost) / 1000);
    for (int32_t I = 0; WorkPartsLeft.load(std::memory_order_acquire) != 0; ++I) {
      _mm_pause();
      if ((I & 63) == 63 && std::chrono::steady_clock::now() >= Until) break;
    }
    if (WorkPartsLeft.load(std::memory_order_acquire) != 0) {
      JoinSleeping.store(true, std::memory_order_seq_cst);
      while (WorkPartsLeft.load(std::memory_order_seq_cst) != 0) EngineThread::WaitEvent(WorkDoneEvent);
      JoinSleeping.store(false, std::memory_order_relaxed);
    }
  }
  // The sums and the tails beyond the call, in part order.
  for (int32_t Part = 1; Part < WorkParts; ++Part) {
    TEngineTrackMixerChannelThread& Owner = *Workers[static_cast<size_t>(Part - 1)];
    Owner.AddToOutput(WorkBuffers, 2, WorkFrames);
    if (WorkClickRemoval != nullptr) {
      WorkClickRemoval->AccumulatedLeft += Owner.PartTails->AccumulatedLeft;
      WorkClickRemoval->AccumulatedRight += Owner.PartTails->AccumulatedRight;
    }
  }
}

void TEngineTrackMixer::MixShared(int32_t Parts, float* const* Buffers, int32_t Frames,
                                  TEngineClickRemoval* ClickRemoval) {
  constexpr int32_t RetryAfter = 32; // shared calls mixed alone before a worker is tried again
  WakeLimit = std::clamp(WakeLimit, 0, static_cast<int32_t>(Workers.size()));
  int32_t Wake = std::min(WakeLimit, Parts - 1);
  if (Wake == 0 && ++CallsAlone >= RetryAfter) {
    CallsAlone = 0;
    Wake = std::min(2, Parts - 1);
  }
  using TClock = std::chrono::steady_clock;
  const auto Start = TClock::now();
  StartWorkers(Parts, Wake, Buffers, Frames, ClickRemoval);
  int64_t Cost = 0;
  const bool Last = MixWorkParts(*Instance, Cost);
  const auto Mixed = TClock::now();
  FinishWorkers(Last);
  ++SharedCalls;
  CallerMixedCost += Cost;
  if (Wake == 0 || Cost == 0) return;
  // What the call would have taken on this thread alone, at the speed the
  // caller mixed its own parts, against what it took.
  int64_t Total = 0;
  for (int32_t Part = 0; Part < Parts; ++Part) Total += WorkPartCost[static_cast<size_t>(Part)];
  const double Own = std::chrono::duration<double>(Mixed - Start).count();
  const double Took = std::chrono::duration<double>(TClock::now() - Start).count();
  const double Alone = Own * double(Total) / double(Cost);
  // One slow call says little (a worker was asleep, a processor was taken
  // for a moment); several in a row mean the workers do not pay here.
  constexpr int32_t LossesToShrink = 4;
  if (Took > Alone) {
    if (++SharedLosses >= LossesToShrink) {
      WakeLimit = Wake / 2;
      SharedLosses = 0;
    }
  } else if (Took * 1.1 < Alone) {
    SharedLosses = 0;
    if (Wake >= WakeLimit) WakeLimit = Wake + 1;
  }
}
