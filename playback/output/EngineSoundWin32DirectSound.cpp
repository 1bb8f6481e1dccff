// The ring output: opening the device and its ring, the feed step that follows the play cursor, the heard snapshot under the cursor.
#include "playback/output/EngineSoundWin32DirectSound.h"

#include <algorithm>
#include <cstring>

#include "foundation/QuvaGUIDTools.h"
#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/OutputModes.h"

using namespace Platform;

// Plays the mixer through a looping DirectSound buffer used as a ring of BufferCount blocks. Open
// creates the device and the ring, fills it with silence and starts it; Update then renders the
// block at CurrentBlock once the play cursor is outside it, copies it into the ring and moves on
// by one. FeedDelayMs tells how long the next step can wait. The position queries turn the cursor
// back into a block and search that block's snapshots. Opened changes under EngineLock, which the
// feed thread is given too.
TEngineSoundWin32DirectSound::TEngineSoundWin32DirectSound(TEngineTrackMixer* AMixer, TDirectSoundSystem* ASystem)
    : TEngineSound(AMixer), System(ASystem != nullptr ? ASystem : &DefaultDirectSoundSystem()) {
  SetDriverDefaults(OutputModes::NameOf(OutputModes::omDirectSound));
  FeedThread = MakeEngineThread<TEngineSoundWin32DirectSoundThread>(this, &EngineLock);
  FeedThread->SetPriority(6);
}

// Close does nothing after a failed Open, so the device is released once more at the end. A paused
// thread is resumed before it is terminated, and it is gone before the buffers it feeds.
TEngineSoundWin32DirectSound::~TEngineSoundWin32DirectSound() {
  Close();
  FeedThread->Resume();
  FeedThread->TerminateHard();
  FeedThread.reset();
  ReleaseDevice();
}

bool TEngineSoundWin32DirectSound::EnumDeviceCallback(const TGUID* Guid, const std::string& Description,
                                                      const std::string&, void* Output) {
  auto* Self = static_cast<TEngineSoundWin32DirectSound*>(Output);
  // Open passes itself as Output and must have set DeviceGUIDValue beforehand. Returning true
  // keeps the enumeration going, match or not.
  if (Guid != nullptr && Self != nullptr && *Guid == Self->DeviceGUIDValue)
    Self->DeviceName = QuvaUtils::Trim(Description);
  return true;
}

// Copes with a partly opened device, since each part may be null. The buffers go before the device
// that made them, and the snapshots return to the mixer before the blocks holding them are
// destroyed.
void TEngineSoundWin32DirectSound::ReleaseDevice() {
  if (SecondaryBuffer) SecondaryBuffer->Stop();
  SecondaryBuffer.reset();
  PrimaryBuffer.reset();
  Device.reset();
  for (auto& B : Blocks)
    if (B && B->Record && Mixer != nullptr) Mixer->ReleaseBlockSnapshots(B->Record->Block);
  Blocks.clear();
}

bool TEngineSoundWin32DirectSound::Open() {
  // Eight-bit wave samples are unsigned, wider ones signed; set ahead of the base Open.
  RequestedSignedOutput = RequestedBits != 8;
  if (!TEngineSound::Open()) return false;
  // What a failed open left behind goes now.
  ReleaseDevice();
  WaveFormat = TEngineSoundWin32::MakeWaveFormat(*this);
  BlockBytes = Mixer != nullptr ? Mixer->GetBufferBytes() : BlockFrames * WaveFormat.BlockAlign;
  RingBytes = static_cast<int32_t>(static_cast<uint32_t>(BlockBytes) * static_cast<uint32_t>(BufferCount));
  // Catches a ring size that wrapped. Blocks of 4096 bytes times 4 give 16384, which divides back
  // to 4096; 1073741824 times 4 wraps to 0 and is refused.
  if (BlockBytes <= 0 || BufferCount <= 0 || RingBytes / BufferCount != BlockBytes) return false;

  DeviceGUIDValue = TGUID{};
  uint32_t Result;
  if (!DeviceGUID.empty()) {
    TGUID Parsed;
    QuvaGUIDTools::StringToGUID(DeviceGUID, Parsed);
    DeviceGUIDValue.D1 = Parsed.D1;
    DeviceGUIDValue.D2 = Parsed.D2;
    DeviceGUIDValue.D3 = Parsed.D3;
    std::memcpy(DeviceGUIDValue.D4, Parsed.D4, sizeof(Parsed.D4));
    Result = System->Create(&DeviceGUIDValue, Device);
  } else {
    // A null identifier selects the default device.
    Result = System->Create(nullptr, Device);
  }
  if (Result != dsOK) return false;
  TDirectSoundCaps Caps;
  if (Device->GetCaps(Caps) != dsOK) return false;
  if (System->Enumerate(&EnumDeviceCallback, this) != dsOK) return false;
  // DirectSound lets the primary buffer's format be set only from this level upwards.
  if (Device->SetCooperativeLevel(WindowHandle, dsLevelPriority) != dsOK) return false;

  // The primary buffer is described without size or format; its format is set by a separate call.
  BufferDesc = {dsbPrimaryBuffer, 0, nullptr};
  if (Device->CreateSoundBuffer(BufferDesc, PrimaryBuffer) != dsOK) return false;
  if (PrimaryBuffer->SetFormat(WaveFormat) != dsOK) return false;
  BufferDesc = {dsbExactCursor | dsbGlobalFocus | dsbCtrlVolume | dsbCtrlFrequency, static_cast<uint32_t>(RingBytes),
                &WaveFormat, DevicePeriodFor(BlockFrames)};
  if (Device->CreateSoundBuffer(BufferDesc, SecondaryBuffer) != dsOK) return false;
  NoteDevicePeriod(SecondaryBuffer->GetPeriodFrames());

  uint8_t *Region1 = nullptr, *Region2 = nullptr;
  uint32_t Bytes1 = 0, Bytes2 = 0;
  if (SecondaryBuffer->Lock(0, static_cast<uint32_t>(RingBytes), Region1, Bytes1, Region2, Bytes2,
                            dsbLockEntireBuffer) == dsOK) {
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and zero for the other formats.
    const uint8_t Silence = WaveFormat.FormatTag == wfPCM && WaveFormat.BitsPerSample == 8 ? 0x80 : 0;
    if (Region1 != nullptr) std::memset(Region1, Silence, Bytes1);
    if (Region2 != nullptr) std::memset(Region2, Silence, Bytes2);
    SecondaryBuffer->Unlock(Region1, Bytes1, Region2, Bytes2);
  }
  Blocks.resize(static_cast<size_t>(BufferCount));
  for (auto& B : Blocks) {
    B = std::make_unique<TBlock>();
    B->Data.assign(static_cast<size_t>(BlockBytes), 0);
    B->Size = BlockBytes;
    B->Record = std::make_unique<TEngineSoundBufferInfo>();
  }
  // The cursor starts in block 0 too, so Update waits until it has moved on; the first block heard
  // is the silence written above.
  CurrentBlock = 0;
  SecondaryBuffer->Play(0, 0, dsbPlayLooping);
  {
    std::lock_guard<std::recursive_mutex> Guard(EngineLock);
    Opened = true;
  }
  // With the feed thread disabled, nothing here fills the ring until Update is called from
  // elsewhere.
  EngineSoundSetFeedRunning(*FeedThread, FeedRunning, FeedThreadEnabled);
  return true;
}

bool TEngineSoundWin32DirectSound::Close() {
  if (!Opened) return false;
  {
    std::lock_guard<std::recursive_mutex> Guard(EngineLock);
    Opened = false; // from here on a feed step does nothing
  }
  // Called with EngineLock released, because the feed thread uses the same lock and could be
  // waiting for it.
  EngineSoundSetFeedRunning(*FeedThread, FeedRunning, false);
  std::lock_guard<std::recursive_mutex> Guard(EngineLock);
  ReleaseDevice();
  return true;
}

bool TEngineSoundWin32DirectSound::Start() {
  TEngineSound::Start();
  return Open();
}

void TEngineSoundWin32DirectSound::Stop() { Close(); }

void TEngineSoundWin32DirectSound::Update() {
  TEngineSound::Update();
  if (!Opened) return;
  if (!SecondaryBuffer || BlockBytes == 0) {
    CurrentBlock = 0;
    return;
  }
  if (GetLockCount() > 0) return;
  uint32_t PlayCursor = 0, WriteCursor = 0;
  if (SecondaryBuffer->GetCurrentPosition(PlayCursor, WriteCursor) != dsOK) return;
  // The block being played must not be overwritten. With 4096-byte blocks, a cursor at 5000 lies
  // in block 1, so block 0 can be filled; the next call then finds the cursor in CurrentBlock and
  // returns.
  if (static_cast<int64_t>(PlayCursor / static_cast<uint32_t>(BlockBytes)) == CurrentBlock) return;
  if (CurrentBlock < 0 || CurrentBlock >= static_cast<int32_t>(Blocks.size())) return;
  TBlock* B = Blocks[static_cast<size_t>(CurrentBlock)].get();
  if (B == nullptr || !B->Record) return;
  // Frames counted since the start, cut to the low 32 bits so that a long run wraps.
  B->Record->StartFrame = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RenderedFrames)));
  if (Mixer != nullptr)
    while (!Mixer->FillBuffer(B->Data.data(), &B->Record->Block)) {
    }
  RenderedFrames += BlockFrames;
  AfterMix(FramesPerBuffer);
  uint8_t *Region1 = nullptr, *Region2 = nullptr;
  uint32_t Bytes1 = 0, Bytes2 = 0;
  // The range starts on a block boundary and ends within the ring, so it does not wrap and the
  // first region is enough for the copy.
  if (SecondaryBuffer->Lock(static_cast<uint32_t>(BlockBytes) * static_cast<uint32_t>(CurrentBlock),
                            static_cast<uint32_t>(BlockBytes), Region1, Bytes1, Region2, Bytes2, 0) == dsOK) {
    if (Region1 != nullptr && Bytes1 != 0)
      std::memcpy(Region1, B->Data.data(), std::min<size_t>(Bytes1, B->Data.size()));
    SecondaryBuffer->Unlock(Region1, Bytes1, Region2, Bytes2);
  }
  if (++CurrentBlock >= BufferCount) CurrentBlock = 0;
}

// The block to be filled next is free once the play cursor has left it.
int32_t TEngineSoundWin32DirectSound::FeedDelayMs() {
  const int32_t Poll = TEngineSoundWin32Thread::PollInterval(BufferLengthMs);
  if (!Opened || !SecondaryBuffer || BlockBytes <= 0 || WaveFormat.BlockAlign == 0 || CurrentBlock < 0 ||
      CurrentBlock >= static_cast<int32_t>(Blocks.size()))
    return Poll;
  uint32_t PlayCursor = 0, WriteCursor = 0;
  if (SecondaryBuffer->GetCurrentPosition(PlayCursor, WriteCursor) != dsOK) return Poll;
  const int64_t Block = PlayCursor / static_cast<uint32_t>(BlockBytes);
  // No wait while the cursor is elsewhere, so a feed that has fallen behind catches up block by
  // block.
  if (Block != CurrentBlock) return 0;
  // Bytes until the cursor leaves its block: at 5000 with 4096-byte blocks, 8192 - 5000 = 3192, or
  // 798 frames of 4 bytes.
  const int64_t Left = (Block + 1) * BlockBytes - int64_t{PlayCursor};
  return EngineSoundFeedDelay(Left / WaveFormat.BlockAlign, SampleRate, BufferLengthMs);
}

int64_t TEngineSoundWin32DirectSound::GetPlayedSamples() {
  if (!SecondaryBuffer || WaveFormat.BlockAlign == 0) return 0;
  uint32_t PlayCursor = 0, WriteCursor = 0;
  if (SecondaryBuffer->GetCurrentPosition(PlayCursor, WriteCursor) != dsOK) return 0;
  // A place within the ring, not a running total: it falls back to 0 whenever the cursor wraps.
  return PlayCursor / WaveFormat.BlockAlign;
}

int32_t TEngineSoundWin32DirectSound::GetPlayingBufferIndex() {
  const int64_t Played = std::max<int64_t>(GetPlayedSamples(), 0);
  return BlockFrames == 0 ? 0 : static_cast<int32_t>(Played / BlockFrames);
}

TEngineTrackMixerBlockInfo* TEngineSoundWin32DirectSound::GetPlayingBufferData() {
  const int32_t Index = GetPlayingBufferIndex();
  // Covers a closed output, whose block list is empty.
  if (Index < 0 || Index >= static_cast<int32_t>(Blocks.size())) return nullptr;
  TBlock* B = Blocks[static_cast<size_t>(Index)].get();
  return B != nullptr && B->Record ? &B->Record->Block : nullptr;
}

// Only the block under the cursor counts, its snapshots timed from the
// block's place in the ring.
TEngineSound::THeardSnapshot TEngineSoundWin32DirectSound::HeardSnapshot() {
  const int64_t Played = GetPlayedSamples();
  if (BlockFrames <= 0) return {};
  int64_t Index = Played / BlockFrames;
  if (Index >= BufferCount) Index = BufferCount - 1;
  if (Index < 0 || Index >= static_cast<int64_t>(Blocks.size())) return {};
  const TBlock* B = Blocks[static_cast<size_t>(Index)].get();
  if (B == nullptr || !B->Record) return {};
  // Works on a copy, so the record's own running StartFrame stays unchanged.
  TEngineSoundBufferInfo Placed = *B->Record;
  // The played position counts from the start of the ring, so the block must as well: with
  // 1024-frame blocks, block 2 starts at 2048 and a position of 2100 is 52 frames into it.
  Placed.StartFrame = static_cast<int32_t>(static_cast<uint32_t>(Index) * static_cast<uint32_t>(BlockFrames));
  const TEngineSoundBufferInfo* One[1] = {&Placed};
  return FindHeardSnapshot(Played, One);
}

TEngineTrackMixerSnapshot* TEngineSoundWin32DirectSound::GetCurrentSnapshot() {
  // The search is made for what it leaves in SnapshotCopy, which this output keeps owning.
  HeardSnapshot();
  return SnapshotCopy.get();
}

int32_t TEngineSoundWin32DirectSound::GetSamplesSinceSnapshot() { return HeardSnapshot().SamplesSince; }

int32_t TEngineSoundWin32DirectSound::GetSongPosition() { return HeardSnapshot().SongPosition; }
