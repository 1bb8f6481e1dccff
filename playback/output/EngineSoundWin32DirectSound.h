// The ring output (output mode 17): one looping sound buffer in blocks of one mixer buffer, each refilled after the play cursor has left it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirectSoundDevice.h"
#include "playback/output/EngineSoundWin32.h"

// Its feed loop is the wave output's.
class TEngineSoundWin32DirectSoundThread : public TEngineSoundWin32Thread {
public:
  using TEngineSoundWin32Thread::TEngineSoundWin32Thread;
};

class TEngineSoundWin32DirectSound : public TEngineSound {
public:
  static constexpr int32_t OutputMode = 17;

  // System nil: the program's backend (SDL2).
  explicit TEngineSoundWin32DirectSound(TEngineTrackMixer* AMixer, Platform::TDirectSoundSystem* ASystem = nullptr);
  ~TEngineSoundWin32DirectSound() override;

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

  // The enumeration callback of Open: the description of the device whose
  // GUID is the output's becomes its DeviceName. Always goes on.
  static bool EnumDeviceCallback(const TGUID* Guid, const std::string& Description,
                                 const std::string& Module, void* Output);

  // Tests step the feed themselves: with this false before Start the feed
  // thread stays paused.
  bool FeedThreadEnabled = true;

  struct TBlock {
    std::vector<uint8_t> Data;
    int32_t Size = 0;
    std::unique_ptr<TEngineSoundBufferInfo> Record;
  };

  Platform::TWaveFormat WaveFormat;
  std::vector<std::unique_ptr<TBlock>> Blocks;
  int32_t CurrentBlock = 0;
  int32_t BlockBytes = 0;
  int32_t RingBytes = 0;
  std::unique_ptr<Platform::TDirectSoundDevice> Device;
  std::unique_ptr<Platform::TDirectSoundBuffer> SecondaryBuffer;
  std::unique_ptr<Platform::TDirectSoundBuffer> PrimaryBuffer;
  Platform::TSoundBufferDesc BufferDesc;
  TGUID DeviceGUIDValue;
  TEngineThreadPtr<TEngineSoundWin32DirectSoundThread> FeedThread;

private:
  // Releases the sound buffers and the device, and frees the blocks
  // (their snapshots back to the mixer).
  void ReleaseDevice();
  THeardSnapshot HeardSnapshot();

  Platform::TDirectSoundSystem* System;
  bool FeedRunning = false;
};
