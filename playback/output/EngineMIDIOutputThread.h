// The MIDI output thread: sends the routing graph's MIDI to the devices when the matching audio is heard.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/EngineThread.h"
#include "playback/output/EngineSound.h"

class TEngineTrack;
class TEngineTrackMixer;

// One thread per audio output. It runs passes (RunPass) under the engine lock
// and, inside it, its own lock: a pending reset flushes the devices' queues
// (silencing them on request) and restarts the mixer's position; then it
// waits until the output plays audio of that reset generation; after that it
// sends each event whose millisecond time is due against the heard song
// position. While a reset of a song with MIDI devices waits for its sound, or
// a device holds events still to send, a pass runs every 10 ms; otherwise the
// thread rests until a request, or a mixed buffer that left events to send,
// wakes it.
//
// Created suspended: the creator resumes it once. Stop (or TerminateHard)
// ends it; the owner stops it before freeing the output or the mixer.
class TEngineMIDIOutputThread : public TEngineThread, public TEngineMIDIOutputRequests {
public:
  // The pass period in milliseconds.
  static constexpr int32_t PassMs = 10;

  // Track and Mixer are required; Sound (the audio output) may be nil. None
  // is owned. The thread starts suspended at time-critical priority with a
  // reset pending.
  TEngineMIDIOutputThread(TEngineTrack* ATrack, TEngineSound* ASound, TEngineTrackMixer* AMixer);
  ~TEngineMIDIOutputThread() override;

  // Under the thread's lock: a reset is pending on the next pass, with all
  // notes off (controller 123 on every channel of every open device) or
  // without. Two requests before a pass give one reset; the later one decides
  // whether it silences the devices.
  void RequestAllNotesOff() override;
  void RequestResync() override;
  // Under the engine lock: wakes a resting thread when a MIDI-out device of
  // the song holds events to send.
  void BufferMixed() override;

  // Milliseconds of the monotonic clock.
  static int64_t GetTimeMs();

  // Ends the loop and waits for the thread (a never resumed thread ends at once).
  void Stop();

  // The loop's start (the reset pending since creation counts as done, a
  // later request is kept) and
  // one pass at the time Now (milliseconds of GetTimeMs, or of a test's
  // clock). The thread calls both itself; tests call them on a thread that
  // was never resumed.
  void BeginTiming(int64_t Now);
  // True when the next pass is due a period later; false when nothing will
  // be due until something wakes the thread (it then rests).
  bool RunPass(int64_t Now);

  // State, for the owner and tests (read under the thread's lock).
  bool IsResting() const { return Resting.load(std::memory_order_acquire); }
  bool IsResetPending() const { return ResetPending; }
  bool IsWaitingForSync() const { return WaitingForSync; }
  int64_t GetPositionOffset() const { return PositionOffset; }

  TEngineTrack* Track = nullptr;       // not owned
  TEngineTrackMixer* Mixer = nullptr;  // not owned
  TEngineSound* Sound = nullptr;       // not owned; may be nil
  int64_t LatencyOffset = 0;           // milliseconds subtracted from the send time

protected:
  void Execute() override;
  void WakeUp() override;

private:
  // One pass; true when the next is due a period later.
  bool Pass(int64_t Now);

  bool ResetPending = true;
  bool Requested = false; // a request came after creation
  bool NotesOff = false;
  bool WaitingForSync = false;
  int64_t BaseTime = 0;
  int64_t PositionOffset = 0;

  std::atomic<bool> Resting{false}; // the last pass found nothing due (set under the engine lock)
  std::mutex SleepLock;
  std::condition_variable SleepSignal;
  bool WakeRequested = false;
};
