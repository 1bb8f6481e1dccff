// The MIDI output thread's loop: resets, waiting for the heard audio of a reset, and sending due events.
#include "playback/output/EngineMIDIOutputThread.h"

#include <chrono>

#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace {
constexpr int32_t TimeCriticalPriority = 6;
}

TEngineMIDIOutputThread::TEngineMIDIOutputThread(TEngineTrack* ATrack, TEngineSound* ASound,
                                                 TEngineTrackMixer* AMixer)
    : Track(ATrack), Mixer(AMixer), Sound(ASound) {
  SetPriority(TimeCriticalPriority);
}

TEngineMIDIOutputThread::~TEngineMIDIOutputThread() { Stop(); }

void TEngineMIDIOutputThread::RequestAllNotesOff() {
  Lock();
  ResetPending = true;
  NotesOff = true;
  Requested = true;
  Unlock();
}

void TEngineMIDIOutputThread::RequestResync() {
  Lock();
  ResetPending = true;
  NotesOff = false;
  Requested = true;
  Unlock();
}

int64_t TEngineMIDIOutputThread::GetTimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TEngineMIDIOutputThread::Stop() {
  if (HasEnded()) return;
  Terminate();
  WakeUp();
  TerminateAndWait();
}

void TEngineMIDIOutputThread::WakeUp() {
  {
    std::lock_guard<std::mutex> Guard(SleepLock);
    WakeRequested = true;
  }
  SleepSignal.notify_all();
  TEngineThread::WakeUp();
}

void TEngineMIDIOutputThread::Execute() {
  Enter();
  BeginTiming(GetTimeMs());
  Leave();
  while (CheckSuspend()) {
    RunPass(GetTimeMs());
    std::unique_lock<std::mutex> Guard(SleepLock);
    SleepSignal.wait_for(Guard, std::chrono::milliseconds(PassMs), [this] { return WakeRequested; });
    WakeRequested = false;
  }
}

void TEngineMIDIOutputThread::BeginTiming(int64_t Now) {
  BaseTime = Now;
  PositionOffset = 0;
  // The reset pending since creation counts as done; one asked for since
  // (between Resume and the loop's start) is kept.
  if (!Requested) ResetPending = false;
}

// The engine lock first, then the thread's own; released in reverse order.
void TEngineMIDIOutputThread::RunPass(int64_t Now) {
  if (Sound != nullptr) Sound->Lock();
  Enter();
  try {
    Pass(Now);
  } catch (...) {
    // Whatever the pass threw, it is skipped; the next one comes a period later.
  }
  Leave();
  if (Sound != nullptr) Sound->Unlock();
}

void TEngineMIDIOutputThread::Pass(int64_t Now) {
  TEngineModularManager* Graph = Track != nullptr ? Track->ModularManager.get() : nullptr;
  if (ResetPending) {
    ResetPending = false;
    WaitingForSync = true;
    if (Graph != nullptr) {
      Graph->SendAllMIDIOut();
      if (NotesOff) Graph->MIDIOutAllNotesOff();
    }
    if (Mixer != nullptr) Mixer->ResetPosition();
    return;
  }
  if (WaitingForSync) {
    if (Mixer == nullptr) return;
    if (Sound != nullptr) {
      const TEngineTrackMixerSnapshot* Heard = Sound->GetCurrentSnapshot();
      if (Heard == nullptr ||
          Heard->ResetGeneration != Mixer->ResetGeneration.load(std::memory_order_acquire))
        return;
      WaitingForSync = false;
      BaseTime = Now;
      PositionOffset = Sound->GetSongPositionMs();
    } else {
      if (!Mixer->Rendered.load(std::memory_order_acquire)) return;
      WaitingForSync = false;
      BaseTime = Now;
      PositionOffset = 0;
    }
    return;
  }
  // The heard position now: where it was at synchronisation plus the time
  // since; an event is due once the heard position reaches its time.
  if (Graph != nullptr) Graph->SendDueMIDIOut((Now - BaseTime) + PositionOffset - LatencyOffset);
}
