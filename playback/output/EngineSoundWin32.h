// The wave output (output mode 16): a ring of device buffers, each queued again once played, fed by a polling thread.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/EngineThread.h"
#include "platform/WaveOutDevice.h"
#include "playback/output/EngineSound.h"

// The feed thread of the wave and ring outputs: every poll interval (an
// eighth of the buffer length, 10 to 40 ms) it runs one feed step of its
// owner under the engine lock, while the owner is open. The owner pauses it
// while closed.
class TEngineSoundWin32Thread : public TEngineThread {
public:
  TEngineSoundWin32Thread(TEngineSound* AOwner, std::recursive_mutex* AEngineLock)
      : Owner(AOwner), EngineLock(AEngineLock) {}
  ~TEngineSoundWin32Thread() override = default;

  // The poll interval of a buffer length.
  static int32_t PollInterval(int32_t BufferLengthMs);

protected:
  void Execute() override;

private:
  TEngineSound* Owner;
  std::recursive_mutex* EngineLock;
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

// Pauses and resumes a feed thread, keeping its pause count balanced.
void EngineSoundSetFeedRunning(TEngineThread& Thread, bool& Running, bool Run);
