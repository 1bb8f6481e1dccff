// The MIDI output thread's loop: resets, waiting for the heard audio of a reset, and sending due events.
#include "playback/output/EngineMIDIOutputThread.h"

#include <chrono>

#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineMIDIOutput.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineMIDIEvent.h"
#include "song/EngineTrack.h"

namespace {
constexpr int32_t TimeCriticalPriority = 6;

// True when the graph has a MIDI-out device.
bool HasDevices(const TEngineModularManager* Graph) {
  bool Any = false;
  if (Graph != nullptr) Graph->ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>([&Any](auto&) { Any = true; });
  return Any;
}

// True when a MIDI-out device of the graph holds events still to send.
bool HasEventsToSend(const TEngineModularManager* Graph) {
  bool Any = false;
  if (Graph == nullptr) return Any;
  Graph->ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>([&Any](TEngineModularMIDIOutDeviceOperator& Device) {
    if (Any || !Device.Output || !Device.PendingEvents) return;
    Device.Output->Lock.Enter();
    Any = Device.PendingEvents->GetCount() > 0;
    Device.Output->Lock.Leave();
  });
  return Any;
}
} // namespace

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
  WakeUp();
}

void TEngineMIDIOutputThread::RequestResync() {
  Lock();
  ResetPending = true;
  NotesOff = false;
  Requested = true;
  Unlock();
  WakeUp();
}

void TEngineMIDIOutputThread::BufferMixed() {
  if (!Resting.load(std::memory_order_acquire)) return;
  if (HasEventsToSend(Track != nullptr ? Track->ModularManager.get() : nullptr)) WakeUp();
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
    const bool Due = RunPass(GetTimeMs());
    std::unique_lock<std::mutex> Guard(SleepLock);
    if (Due)
      SleepSignal.wait_for(Guard, std::chrono::milliseconds(PassMs), [this] { return WakeRequested; });
    else
      SleepSignal.wait(Guard, [this] { return WakeRequested; });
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
// Whether the thread rests is decided under the engine lock, so that a buffer
// mixed after the pass finds it out (BufferMixed).
bool TEngineMIDIOutputThread::RunPass(int64_t Now) {
  if (Sound != nullptr) Sound->Lock();
  Enter();
  bool Due = true;
  try {
    Due = Pass(Now);
  } catch (...) {
    // Whatever the pass threw, it is skipped; the next one comes a period later.
  }
  Resting.store(!Due, std::memory_order_release);
  Leave();
  if (Sound != nullptr) Sound->Unlock();
  return Due;
}

// Waiting for the sound of a reset is worth passes only for a song with MIDI
// devices; without one the thread rests, and a mixed buffer that queued events
// (a device came since) wakes it to synchronise then.
bool TEngineMIDIOutputThread::Pass(int64_t Now) {
  TEngineModularManager* Graph = Track != nullptr ? Track->ModularManager.get() : nullptr;
  if (ResetPending) {
    ResetPending = false;
    WaitingForSync = true;
    if (Graph != nullptr) {
      Graph->SendAllMIDIOut();
      if (NotesOff) Graph->MIDIOutAllNotesOff();
    }
    if (Mixer != nullptr) Mixer->ResetPosition();
    return HasDevices(Graph);
  }
  if (WaitingForSync) {
    if (Mixer == nullptr) return HasDevices(Graph);
    if (Sound != nullptr) {
      const TEngineTrackMixerSnapshot* Heard = Sound->GetCurrentSnapshot();
      if (Heard == nullptr ||
          Heard->ResetGeneration != Mixer->ResetGeneration.load(std::memory_order_acquire))
        return HasDevices(Graph);
      WaitingForSync = false;
      BaseTime = Now;
      PositionOffset = Sound->GetSongPositionMs();
    } else {
      if (!Mixer->Rendered.load(std::memory_order_acquire)) return HasDevices(Graph);
      WaitingForSync = false;
      BaseTime = Now;
      PositionOffset = 0;
    }
    return HasEventsToSend(Graph);
  }
  // The heard position now: where it was at synchronisation plus the time
  // since; an event is due once the heard position reaches its time.
  if (Graph != nullptr) Graph->SendDueMIDIOut((Now - BaseTime) + PositionOffset - LatencyOffset);
  return HasEventsToSend(Graph);
}
