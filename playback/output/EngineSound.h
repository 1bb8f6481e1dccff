// The audio output interface, which is also the silent output: settings, buffer geometry, the heard snapshot, the song position and the engine lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "playback/EngineTrackMixerSnapshot.h"

class TEngineTrackMixer;

// What an output asks of the MIDI output thread that belongs to it. The
// thread takes the requests under its own lock and performs them on its next
// pass; an exception thrown here is ignored by the output.
class TEngineMIDIOutputRequests {
public:
  virtual ~TEngineMIDIOutputRequests() = default;
  // A reset with all notes off.
  virtual void RequestAllNotesOff() = 0;
  // A resynchronisation of the clock, notes left alone.
  virtual void RequestResync() = 0;
  // The output mixed a buffer (under the engine lock): MIDI events it queued
  // may be due soon.
  virtual void BufferMixed() {}
};

// What a driver keeps per device buffer. StartFrame is the low 32 bits of
// the output's RenderedFrames when the buffer was filled: the device position
// of its first frame. The mixer fills Block while it renders the buffer; the
// snapshots Block links stay on the mixer's heard list until the mixer renders
// into Block again, so a driver that frees a record hands them back first
// (TEngineTrackMixer::ReleaseBlockSnapshots, under the engine lock).
struct TEngineSoundBufferInfo {
  int32_t StartFrame = 0;
  TEngineTrackMixerBlockInfo Block;
};

// The base of every device output and, instantiated directly, the silent
// output: it never opens, renders nothing, and answers position 0 and no
// snapshot. Its lock is the engine lock: the GUI takes it around every change
// of the song or the engine, a driver's feed thread while it renders.
class TEngineSound {
public:
  // The mixer renders the buffers (not owned; may be nil).
  explicit TEngineSound(TEngineTrackMixer* AMixer = nullptr);
  virtual ~TEngineSound();
  TEngineSound(const TEngineSound&) = delete;
  TEngineSound& operator=(const TEngineSound&) = delete;

  // Closes the device; true when it was open. The silent output: false.
  virtual bool Close();
  // True when a requested value differs from the active one, or when the
  // output is not open.
  virtual bool SettingsChanged();
  // Applies the requested settings (drivers then open their device). False,
  // with nothing done, when the settings did not change; otherwise Close, the
  // requested values become active, the buffer geometry follows and the mixer
  // gets its format, and the result is true.
  virtual bool Open();
  // Opens and starts feeding; false when the output cannot play (always for
  // the silent output).
  virtual bool Start();
  virtual void Stop();
  virtual bool IsReady();
  // One feed step under the lock: the idle step of the song's routing graph.
  virtual void Update();
  // After a feed step, under the lock: the milliseconds the feed thread may
  // wait before the next one, until the device will have finished its next
  // buffer (0: a buffer is wanted now). The silent output is never fed: the
  // poll interval of the smallest buffers.
  virtual int32_t FeedDelayMs();

  // What is being heard. The silent output plays nothing: position 0, buffer
  // -1, no record and no snapshot.
  virtual int64_t GetPlayedSamples();
  virtual int32_t GetPlayingBufferIndex();
  virtual TEngineTrackMixerBlockInfo* GetPlayingBufferData();
  // The heard snapshot (a driver's private copy), or nil. Callers hold the
  // engine lock.
  virtual TEngineTrackMixerSnapshot* GetCurrentSnapshot();
  // Frames heard since the heard snapshot: GetSongPosition less the low 32
  // bits of its MixerPosition; 0 without a snapshot.
  virtual int32_t GetSamplesSinceSnapshot();
  // The mixer's position at the heard snapshot plus the frames heard since,
  // in 32 bits; 0 without a snapshot.
  virtual int32_t GetSongPosition();
  // GetSongPosition taken as unsigned, in milliseconds at SampleRate
  // (truncating); 0 when SampleRate is 0.
  virtual int64_t GetSongPositionMs();
  // The heard snapshot copied whole into Destination, true; without one the
  // record is zero-filled and the result is false.
  virtual bool CopySnapshot(TEngineTrackMixerSnapshot& Destination);
  // Asks the MIDI output thread, under the engine lock, for a reset with all
  // notes off or for a resynchronisation.
  virtual void ResetMIDIOutput();
  virtual void ResyncMIDIOutput();
  // Called by every driver after each rendered buffer, under the engine lock:
  // tells the MIDI output thread.
  virtual void AfterMix(int32_t Frames);

  // Takes the engine lock; calls nest.
  virtual void Lock();
  // Releases one level; an unmatched call does nothing.
  virtual void Unlock();

  int32_t GetLockCount() const { return LockCount.load(std::memory_order_relaxed); }

  // Frames per device buffer for a length in milliseconds at a rate, rounded
  // up to a multiple of 8 (75 ms at 44100 Hz: 3312), in wrapping 32-bit
  // arithmetic.
  static int32_t ComputeFramesPerBuffer(int32_t BufferLengthMs, int32_t SampleRate);
  // The frames a device is asked to take at a time for blocks of BlockFrames: the
  // largest power of two up to half a block, at most 1024 (at least 1). While the
  // device takes one period the buffers still queued must hold the next one, and the
  // feed refills a buffer only once it has all been taken: with two buffers, a period
  // of half a block leaves the feed half a block's time to be late.
  static uint32_t DevicePeriodFor(int32_t BlockFrames);

  // ===========================================================================
  // The data model. The active values are set by Open; the creator writes the
  // requested ones, WindowHandle and MIDIOutputThread before the first Start.

  TEngineTrackMixer* Mixer = nullptr; // not owned
  int64_t RenderedFrames = 0;         // frames handed to the device since the last open
  int32_t FramesPerBuffer = 0;
  int32_t BufferLengthMs = 0;
  int32_t BufferCount = 0;
  int32_t DeviceIndex = -1; // -1 the system's default device
  int32_t BlockFrames = 0;  // frames the mixer renders per buffer
  int32_t Bits = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  std::string DeviceGUID; // 38-character GUID text; empty for the default device
  std::string RequestedDeviceGUID;
  std::string DeviceName;
  std::string APIName; // empty for the silent output
  bool FloatOutput = false;
  bool SignedOutput = false;
  int32_t RequestedDeviceIndex = 0;
  int32_t RequestedSampleRate = 44100;
  int32_t RequestedChannels = 2;
  int32_t RequestedBits = 16;
  int32_t RequestedBufferLengthMs = 75;
  int32_t RequestedBufferCount = 4;
  bool RequestedFloatOutput = false;
  bool RequestedSignedOutput = true;
  TEngineMIDIOutputRequests* MIDIOutputThread = nullptr; // not owned
  bool Opened = false;
  void* WindowHandle = nullptr; // the main window
  // What the last open has to tell the user of the device, for the status line (a
  // device that takes more than half a block at a time); empty: nothing.
  std::string DeviceNotice;

protected:
  // A driver's constructor: device 0 active, the default device (-1)
  // requested, and the name of its programming interface.
  void SetDriverDefaults(const char* AAPIName);

  // The heard snapshot of a driver. Played is the device's play position P;
  // each buffer's snapshots have the time T = its StartFrame + their
  // BlockFrame, added in 32 bits and widened with sign. The heard one has the
  // greatest T with 0 <= T <= P; of equal times the one met later wins
  // (buffers in the given order, a buffer's snapshots in list order). A
  // snapshot found is copied into SnapshotCopy. Buffers may hold nil entries.
  struct THeardSnapshot {
    TEngineTrackMixerSnapshot* Snapshot = nullptr; // in the mixer's lists; nil when none qualifies
    int32_t SamplesSince = 0;                      // P - T in 32 bits; 0 without a snapshot
    int32_t SongPosition = 0; // P - T + the low 32 bits of MixerPosition, in 32 bits; 0 without
  };
  THeardSnapshot FindHeardSnapshot(int64_t Played, std::span<const TEngineSoundBufferInfo* const> Buffers);

  // A driver's device takes Period frames at a time (0: it does not say): more than
  // half a block, and DeviceNotice says that the sound may break.
  void NoteDevicePeriod(uint32_t Period);

  // A driver's private copy of the heard snapshot, zero-filled at
  // construction and by every Open.
  std::unique_ptr<TEngineTrackMixerSnapshot> SnapshotCopy;

  std::recursive_mutex EngineLock;
  std::atomic<int32_t> LockCount{0};
  std::atomic<std::thread::id> Owner{}; // thread holding the counted entries
};
