// The wave output (output mode 16): a ring of device buffers, each queued again once played, fed by a thread that waits for the next one to be played.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/EngineThread.h"
#include "platform/WaveOutDevice.h"
#include "playback/output/EngineSound.h"

// The feed thread of the wave and ring outputs: while the owner is open it
// runs one feed step of it under the engine lock, then waits until the device
// will have played the buffer that is to be filled next (the owner's
// FeedDelayMs), so that it wakes about once per buffer. The owner pauses it
// while closed and wakes it when it opens a device.
class TEngineSoundWin32Thread : public TEngineThread {
public:
  TEngineSoundWin32Thread(TEngineSound* AOwner, std::recursive_mutex* AEngineLock)
      : Owner(AOwner), EngineLock(AEngineLock) {}
  ~TEngineSoundWin32Thread() override = default;

  // The poll interval of a buffer length: the wait when the device's position
  // says a buffer should be done and it is not yet.
  static int32_t PollInterval(int32_t BufferLengthMs);

  // Ends the current wait at once.
  void WakeUp() override;

protected:
  void Execute() override;

private:
  TEngineSound* Owner;
  std::recursive_mutex* EngineLock;
  std::mutex RestLock;
  std::condition_variable RestSignal;
  bool Woken = false;
};

class TEngineSoundWin32 : public TEngineSound {
public:
  static constexpr int32_t OutputMode = 16;

  // System nil: the program's backend (SDL2).
  explicit TEngineSoundWin32(TEngineTrackMixer* AMixer, Platform::TWaveOutSystem* ASystem = nullptr);
  ~TEngineSoundWin32() override;

  bool Close() override;
  bool Open() override;
  bool Start() override;
  void Stop() override;
  void Update() override;
  int32_t FeedDelayMs() override;
  int64_t GetPlayedSamples() override;
  int32_t GetPlayingBufferIndex() override;
  TEngineTrackMixerBlockInfo* GetPlayingBufferData() override;
  TEngineTrackMixerSnapshot* GetCurrentSnapshot() override;
  int32_t GetSamplesSinceSnapshot() override;
  int32_t GetSongPosition() override;

  // The device format of the active settings, as the mixer writes it: PCM
  // or float, the sample size of the mixer's converted buffer.
  static Platform::TWaveFormat MakeWaveFormat(const TEngineSound& Sound);

  // Tests step the feed themselves: with this false before Start the feed
  // thread stays paused.
  bool FeedThreadEnabled = true;

  // One device buffer: the header, its data, its record.
  struct THeader {
    Platform::TWaveHeader Header;
    std::vector<uint8_t> Data;
    std::unique_ptr<TEngineSoundBufferInfo> Record;
  };

  Platform::TWaveFormat WaveFormat;
  uint32_t OpenResult = 0;
  std::unique_ptr<Platform::TWaveOutDevice> WaveOutHandle;
  std::vector<std::unique_ptr<THeader>> Headers;
  int32_t NextBuffer = 0;
  int32_t LastPlayingBuffer = -1;
  TEngineThreadPtr<TEngineSoundWin32Thread> FeedThread;
  uint32_t LastRawPosition = 0;
  int64_t PositionOffset = 0;
  bool SampleAccurate = false;

private:
  // Hands every record's snapshots back to the mixer and frees the headers.
  void FreeHeaders();
  THeardSnapshot HeardSnapshot();

  Platform::TWaveOutSystem* System;
  std::vector<const TEngineSoundBufferInfo*> RecordList; // the records, for the snapshot search
  bool FeedRunning = false;
};

// Pauses and resumes a feed thread, keeping its pause count balanced; a
// resumed thread feeds at once.
void EngineSoundSetFeedRunning(TEngineSoundWin32Thread& Thread, bool& Running, bool Run);

// The feed thread's wait for a buffer whose last frame the device reaches
// Frames frames from now, at SampleRate with buffers of BufferLengthMs: that
// time rounded up plus a quarter of a buffer (a device takes the queued sound
// in blocks of its own, and the buffer is done only once the block that holds
// its end is taken; a fill that much late still has the rest of the queue in
// front of it); the poll interval when the frames are not positive (the
// buffer should be done and is not).
int32_t EngineSoundFeedDelay(int64_t Frames, int32_t SampleRate, int32_t BufferLengthMs);
