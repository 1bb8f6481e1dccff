// The routine sets voices are mixed with, the worker threads of the master mix, and their creation and stop.
#include "playback/EngineTrackMixerInstance.h"

#include <algorithm>
#include <bit>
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

// Asks for the cache lines of a voice that the mixer and the tick use (from
// its start to its parent pointer), all at once rather than one miss after
// the other: a voice's fields move between the rendering thread and the
// thread that mixes it in every shared call.
void PrefetchVoice(const TEngineChannel& Voice) {
  const char* Line = reinterpret_cast<const char*>(&Voice);
  const char* End = reinterpret_cast<const char*>(&Voice.Parent + 1);
  for (int32_t I = 0; I < 16 && Line < End; ++I, Line += 64) _mm_prefetch(Line, _MM_HINT_T0);
}

// The runs in which the parts' sums are added start at multiples of this many
// frames.
constexpr int32_t RunAlign = 16;

// Adds Count floats of each of the SourceCount buffers in Sources, in their
// order, to Destination: element by element the same sums as one pass per
// source.
void AddSums(float* Destination, const float* const* Sources, int32_t SourceCount, int32_t Count) {
  int32_t I = 0;
  if (EngineTypes::CPUSSE)
    for (; I + 4 <= Count; I += 4) {
      __m128 Sum = _mm_loadu_ps(Destination + I);
      for (int32_t S = 0; S < SourceCount; ++S) Sum = _mm_add_ps(Sum, _mm_loadu_ps(Sources[S] + I));
      _mm_storeu_ps(Destination + I, Sum);
    }
  for (; I < Count; ++I) {
    float Sum = Destination[I];
    for (int32_t S = 0; S < SourceCount; ++S) Sum += Sources[S][I];
    Destination[I] = Sum;
  }
}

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
  // As many runs as parts, of whole groups of RunAlign frames.
  const int32_t PerRun = (Frames + Parts - 1) / Parts;
  WorkRunFrames = std::max(RunAlign, (PerRun + RunAlign - 1) / RunAlign * RunAlign);
  WorkRuns = (Frames + WorkRunFrames - 1) / WorkRunFrames;
  WorkRunsLeft.store(WorkRuns, std::memory_order_relaxed);
  WorkNextRun.store(0, std::memory_order_relaxed);
  WorkPartsLeft.store(Parts, std::memory_order_relaxed);
  WorkWake.store(Wake, std::memory_order_relaxed);
  WorkPartsFree.store(Parts >= 64 ? ~uint64_t(0) : (uint64_t(1) << Parts) - 1, std::memory_order_release);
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

int32_t TEngineTrackMixer::TakeWorkPart(int32_t Home) {
  uint64_t Free = WorkPartsFree.load(std::memory_order_relaxed);
  while (Free != 0) {
    // The thread's own part first, else the last one left: the part whose
    // worker was woken last, or not at all.
    const int32_t Part = Home < 64 && (Free >> Home & 1) != 0 ? Home : 63 - std::countl_zero(Free);
    const uint64_t Bit = uint64_t(1) << Part;
    Free = WorkPartsFree.fetch_and(~Bit, std::memory_order_acq_rel);
    if ((Free & Bit) != 0) return Part;
  }
  return -1;
}

void TEngineTrackMixer::OpenPartSums(TEngineTrackMixerChannelThread& Owner, int32_t Frames, float* const*& Out,
                                     TEngineClickRemoval*& Tails) {
  Out = Owner.OutputPointers.data();
  std::fill_n(Out[0], Frames, 0.0f);
  std::fill_n(Out[1], Frames, 0.0f);
  if (Tails != nullptr) {
    Tails = Owner.PartTails.get();
    Tails->Track = Track;
    Tails->AccumulatedLeft = 0.0f;
    Tails->AccumulatedRight = 0.0f;
  }
}

void TEngineTrackMixer::MixPart(TEngineTrackMixerInstance& MixerInstance, int32_t Part, float* const* Out,
                                TEngineClickRemoval* Tails, int32_t Frames) {
  // The plan left every voice of the call under the cap; the part counts its
  // voices once.
  const int32_t Count = WorkListLength;
  const int32_t First = WorkPartStart[static_cast<size_t>(Part)];
  const int32_t End = WorkPartStart[static_cast<size_t>(Part + 1)];
  int32_t Mixed = 0;
  for (int32_t T = First; T < End; ++T)
    Mixed += MixVoice(MixerInstance, Tails, Out, Frames, *WorkList[static_cast<size_t>(Count - 1 - T)], true);
  MixedVoices.fetch_add(Mixed, std::memory_order_relaxed);
}

void TEngineTrackMixer::MixWorkParts(TEngineTrackMixerInstance& MixerInstance, int32_t Home, int64_t& Cost) {
  for (;;) {
    const int32_t Part = TakeWorkPart(Home);
    if (Part < 0) return;
    float* const* Out = WorkBuffers;
    TEngineClickRemoval* Tails = WorkClickRemoval;
    if (Part > 0) {
      OpenPartSums(*Workers[static_cast<size_t>(Part - 1)], WorkFrames, Out, Tails);
      const int32_t Count = WorkListLength;
      for (int32_t T = WorkPartStart[static_cast<size_t>(Part)]; T < WorkPartStart[static_cast<size_t>(Part + 1)]; ++T)
        PrefetchVoice(*WorkList[static_cast<size_t>(Count - 1 - T)]);
    }
    MixPart(MixerInstance, Part, Out, Tails, WorkFrames);
    Cost += WorkPartCost[static_cast<size_t>(Part)];
    if (WorkPartsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Every part is mixed: the runs open. Pairs with the caller's store
      // before it sleeps.
      WorkNextRun.store(static_cast<uint32_t>(WorkRuns) << PartCountShift, std::memory_order_seq_cst);
      if (JoinSleeping.load(std::memory_order_seq_cst)) EngineThread::SignalEvent(WorkDoneEvent);
    }
  }
}

bool TEngineTrackMixer::AddWorkRun() {
  // Looking first keeps threads that only watch from writing the counter.
  const uint32_t Seen = WorkNextRun.load(std::memory_order_relaxed);
  if ((Seen & PartIndexMask) >= (Seen >> PartCountShift)) return false;
  const uint32_t Taken = WorkNextRun.fetch_add(1, std::memory_order_acq_rel);
  const int32_t Run = static_cast<int32_t>(Taken & PartIndexMask);
  if (Run >= static_cast<int32_t>(Taken >> PartCountShift)) return false;
  // The runs open only once every part of the current call is mixed, and the
  // caller waits for every run: the call's fields hold until this one is done.
  const int32_t First = Run * WorkRunFrames;
  const int32_t Count = std::min(WorkRunFrames, WorkFrames - First);
  const int32_t Sums = WorkParts - 1;
  const float* Sources[MaxWorkParts];
  for (int32_t C = 0; C < 2; ++C) {
    for (int32_t Part = 1; Part <= Sums; ++Part)
      Sources[Part - 1] = Workers[static_cast<size_t>(Part - 1)]->OutputPointers[static_cast<size_t>(C)] + First;
    AddSums(WorkBuffers[C] + First, Sources, Sums, Count);
  }
  if (WorkRunsLeft.fetch_sub(1, std::memory_order_seq_cst) == 1 && JoinSleeping.load(std::memory_order_seq_cst))
    EngineThread::SignalEvent(WorkDoneEvent);
  return true;
}

void TEngineTrackMixer::WorkerSession(TEngineTrackMixerChannelThread& Worker) {
  using TClock = std::chrono::steady_clock;
  const auto PollTime = std::chrono::microseconds(WorkerPollTime);
  Worker.Polling.store(true, std::memory_order_seq_cst);
  uint32_t Seen = Worker.SeenCall;
  // Whether this worker takes part in call Seen: only the threads of a call
  // add its runs, since the sums they read sit in their caches.
  bool Joined = false;
  auto Idle = TClock::now();
  for (int32_t Spin = 0;; ++Spin) {
    const uint32_t Call = WorkCall.load(std::memory_order_seq_cst);
    if (Call != Seen) {
      // A call this worker has not looked at, or a later one: either way a
      // worker more or less only changes who mixes which part.
      Seen = Call;
      const int32_t Wake = WorkWake.load(std::memory_order_relaxed);
      Joined = Worker.Index < Wake;
      if (Joined) {
        WakeWorkers(Worker.Index, Wake);
        int64_t Cost = 0;
        MixWorkParts(*Worker.MixerInstance, Worker.Index + 1, Cost);
        Worker.MixedCost += Cost;
        Idle = TClock::now();
        Spin = 0;
      }
      // A call that does without this worker leaves it watching: the next
      // may want it again, and a sleeping worker costs the caller a signal.
      continue;
    }
    // The runs of the call open when its last part is done; a worker of the
    // call adds any it finds.
    if (Joined && AddWorkRun()) {
      Spin = 0;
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

void TEngineTrackMixer::FinishWorkers() {
  // Take runs while any is left; watch while the parts and runs others hold
  // are likely to come soon, then sleep until the thread that finishes the
  // last part or run signals.
  int64_t Largest = 0;
  for (int32_t Part = 0; Part < WorkParts; ++Part) Largest = std::max(Largest, WorkPartCost[static_cast<size_t>(Part)]);
  const auto Until = std::chrono::steady_clock::now() +
                     std::chrono::nanoseconds(std::clamp(4 * Largest, JoinSpinLeast, JoinSpinMost) / 1000);
  for (int32_t I = 0; WorkRunsLeft.load(std::memory_order_acquire) != 0; ++I) {
    if (AddWorkRun()) continue;
    _mm_pause();
    if ((I & 63) == 63 && std::chrono::steady_clock::now() >= Until) {
      JoinSleeping.store(true, std::memory_order_seq_cst);
      while (WorkRunsLeft.load(std::memory_order_seq_cst) != 0)
        if (!AddWorkRun()) {
          // Pairs with the store that opens the runs and the count of the
          // last run: either this sees them or their thread sees the flag.
          const uint32_t Runs = WorkNextRun.load(std::memory_order_seq_cst);
          if ((Runs & PartIndexMask) < (Runs >> PartCountShift)) continue;
          if (WorkRunsLeft.load(std::memory_order_seq_cst) == 0) break;
          EngineThread::WaitEvent(WorkDoneEvent);
        }
      JoinSleeping.store(false, std::memory_order_relaxed);
      break;
    }
  }
  // The voices the workers mixed, back for the tick.
  const int32_t Count = WorkListLength;
  for (int32_t T = WorkPartStart[1]; T < Count; ++T) PrefetchVoice(*WorkList[static_cast<size_t>(Count - 1 - T)]);
  // The click tails beyond the call, in part order.
  if (WorkClickRemoval != nullptr)
    for (int32_t Part = 1; Part < WorkParts; ++Part) {
      const TEngineClickRemoval& Tails = *Workers[static_cast<size_t>(Part - 1)]->PartTails;
      WorkClickRemoval->AccumulatedLeft += Tails.AccumulatedLeft;
      WorkClickRemoval->AccumulatedRight += Tails.AccumulatedRight;
    }
}

void TEngineTrackMixer::MixShared(int32_t Parts, float* const* Buffers, int32_t Frames,
                                  TEngineClickRemoval* ClickRemoval) {
  // A worker for every part but the caller's: the plan made the parts worth one.
  ++SharedCalls;
  StartWorkers(Parts, Parts - 1, Buffers, Frames, ClickRemoval);
  int64_t Cost = 0;
  MixWorkParts(*Instance, 0, Cost);
  FinishWorkers();
  CallerMixedCost += Cost;
}
