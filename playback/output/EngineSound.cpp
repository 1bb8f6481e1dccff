// The audio output interface and silent output: settings, buffer geometry, the heard snapshot, the song position and the engine lock.
#include "playback/output/EngineSound.h"

#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace {

// Acts as the base of device outputs and, used directly, as a silent one. Open makes the requested
// settings active, works out the buffer size and hands the format to the mixer. The position
// queries build on the virtual GetCurrentSnapshot and GetSongPosition, while FindHeardSnapshot
// matches a play position with the snapshots of the buffers. Requests to the MIDI thread go out
// under the engine lock. Frame arithmetic wraps at 32 bits and is done unsigned, because signed
// overflow is undefined in C++.
int32_t Wrap32(uint32_t Value) { return static_cast<int32_t>(Value); }

} // namespace

TEngineSound::TEngineSound(TEngineTrackMixer* AMixer)
    : Mixer(AMixer), SnapshotCopy(std::make_unique<TEngineTrackMixerSnapshot>()) {}

TEngineSound::~TEngineSound() = default;

void TEngineSound::SetDriverDefaults(const char* AAPIName) {
  DeviceIndex = 0;
  // Differs from the active index 0, so SettingsChanged holds before the first Open.
  RequestedDeviceIndex = -1;
  APIName = AAPIName;
}

bool TEngineSound::Close() { return false; }

bool TEngineSound::SettingsChanged() {
  return RequestedDeviceIndex != DeviceIndex || RequestedSampleRate != SampleRate || RequestedChannels != Channels ||
         RequestedBits != Bits || RequestedFloatOutput != FloatOutput ||
         RequestedBufferLengthMs != BufferLengthMs || RequestedBufferCount != BufferCount ||
         RequestedDeviceGUID != DeviceGUID || RequestedSignedOutput != SignedOutput || !Opened;
}

int32_t TEngineSound::ComputeFramesPerBuffer(int32_t LengthMs, int32_t Rate) {
  // The product wraps before the division: at 44100 Hz, lengths above 48695 ms leave the signed
  // range. 75 ms gives 3307500 / 1000 = 3307 frames.
  const int32_t Frames = Wrap32(static_cast<uint32_t>(LengthMs) * static_cast<uint32_t>(Rate)) / 1000;
  // Adding 7 and clearing the low three bits rounds up: 3307 becomes 3314, then 3312.
  return Wrap32((static_cast<uint32_t>(Frames) + 7u) & ~7u);
}

uint32_t TEngineSound::DevicePeriodFor(int32_t BlockFrames) {
  // The factor 4 tests whether the doubled period still fits half a block. For 1000 frames it
  // stops at 256, since 256 * 4 exceeds 1000; for 3312 it reaches the cap of 1024.
  uint32_t Period = 1;
  while (Period < 1024 && int64_t{Period} * 4 <= BlockFrames) Period *= 2;
  return Period;
}

void TEngineSound::NoteDevicePeriod(uint32_t Period) {
  // Widened so that doubling cannot overflow. With blocks of 3312 frames, a period of 1656 passes
  // and 1657 sets the notice.
  if (int64_t{Period} * 2 <= BlockFrames) return;
  DeviceNotice = "Soundcard takes " + std::to_string(Period) + " frames at a time, more than half a " +
                 std::to_string(BufferLengthMs) + " ms buffer: the sound may break up";
}

bool TEngineSound::Open() {
  // An open output whose settings did not change stays as it is.
  if (!SettingsChanged()) return false;
  // Runs while the active values still describe the old device, so an overriding Close can rely on
  // them.
  Close();
  DeviceIndex = RequestedDeviceIndex;
  SampleRate = RequestedSampleRate;
  Channels = RequestedChannels;
  Bits = RequestedBits;
  FloatOutput = RequestedFloatOutput;
  SignedOutput = RequestedSignedOutput;
  DeviceGUID = RequestedDeviceGUID;
  BufferLengthMs = RequestedBufferLengthMs;
  BufferCount = RequestedBufferCount;
  FramesPerBuffer = ComputeFramesPerBuffer(BufferLengthMs, SampleRate);
  // Nothing renders now: the output's own feed thread is paused while closed.
  if (Mixer != nullptr) {
    Mixer->Bits = static_cast<uint8_t>(Bits);
    Mixer->OutputChannels = static_cast<uint8_t>(Channels);
    Mixer->SampleRate = SampleRate;
    Mixer->FloatOutput = FloatOutput;
    Mixer->SignedOutput = SignedOutput;
    Mixer->SetBufferLength(FramesPerBuffer);
    // Read back from the mixer, so that BlockFrames is the length it reports and not the one asked
    // for.
    BlockFrames = Mixer->GetBufferLength();
  } else {
    BlockFrames = FramesPerBuffer;
  }
  // Positions count from this open, so the old device's notice and snapshot are dropped with them.
  RenderedFrames = 0;
  DeviceNotice.clear();
  *SnapshotCopy = TEngineTrackMixerSnapshot{};
  return true;
}

bool TEngineSound::Start() { return false; }

void TEngineSound::Stop() {}

bool TEngineSound::IsReady() { return true; }

void TEngineSound::Update() {
  if (Mixer != nullptr && Mixer->Track != nullptr && Mixer->Track->ModularManager)
    Mixer->Track->ModularManager->IdlePlugins();
}

int32_t TEngineSound::FeedDelayMs() { return 10; }

int64_t TEngineSound::GetPlayedSamples() { return 0; }

int32_t TEngineSound::GetPlayingBufferIndex() { return -1; }

TEngineTrackMixerBlockInfo* TEngineSound::GetPlayingBufferData() { return nullptr; }

TEngineTrackMixerSnapshot* TEngineSound::GetCurrentSnapshot() { return nullptr; }

int32_t TEngineSound::GetSamplesSinceSnapshot() {
  const TEngineTrackMixerSnapshot* Snapshot = GetCurrentSnapshot();
  if (Snapshot == nullptr) return 0;
  // Unsigned subtraction stays right across a wrap: position 5 with a snapshot at 4294967290 gives
  // 11 frames.
  return Wrap32(static_cast<uint32_t>(GetSongPosition()) - static_cast<uint32_t>(Snapshot->MixerPosition));
}

int32_t TEngineSound::GetSongPosition() { return 0; }

int64_t TEngineSound::GetSongPositionMs() {
  if (SampleRate == 0) return 0;
  // The position is widened before the multiplication, which would overflow 32 bits after about
  // 4.3 million frames.
  return int64_t{static_cast<uint32_t>(GetSongPosition())} * 1000 / int64_t{SampleRate};
}

bool TEngineSound::CopySnapshot(TEngineTrackMixerSnapshot& Destination) {
  const TEngineTrackMixerSnapshot* Snapshot = GetCurrentSnapshot();
  if (Snapshot == nullptr) {
    Destination = TEngineTrackMixerSnapshot{};
    return false;
  }
  Destination = *Snapshot;
  return true;
}

// The MIDI output thread's requests run under the engine lock, taken before
// the thread's own; whatever they throw, the lock is released.
void TEngineSound::ResetMIDIOutput() {
  // The lock is recursive, so a thread that already holds it may call this.
  Lock();
  try {
    if (MIDIOutputThread != nullptr) MIDIOutputThread->RequestAllNotesOff();
  } catch (...) {
  }
  Unlock();
}

void TEngineSound::ResyncMIDIOutput() {
  Lock();
  try {
    if (MIDIOutputThread != nullptr) MIDIOutputThread->RequestResync();
  } catch (...) {
  }
  Unlock();
}

void TEngineSound::AfterMix(int32_t) {
  if (MIDIOutputThread != nullptr) MIDIOutputThread->BufferMixed();
}

TEngineSound::THeardSnapshot TEngineSound::FindHeardSnapshot(int64_t Played,
                                                             std::span<const TEngineSoundBufferInfo* const> Buffers) {
  THeardSnapshot Heard;
  // Starting at 0 shuts out snapshots whose 32-bit time has wrapped to a negative value.
  int64_t Best = 0;
  for (const TEngineSoundBufferInfo* Buffer : Buffers) {
    if (Buffer == nullptr) continue;
    for (TEngineTrackMixerSnapshot* S = Buffer->Block.Snapshots; S != nullptr; S = S->NextInBlock) {
      const int64_t Time = Wrap32(static_cast<uint32_t>(Buffer->StartFrame) + static_cast<uint32_t>(S->BlockFrame));
      if (Time <= Played && Time >= Best) {
        Best = Time;
        Heard.Snapshot = S;
      }
    }
  }
  // Returns before the copy, so SnapshotCopy keeps its earlier contents when nothing qualifies.
  if (Heard.Snapshot == nullptr) return Heard;
  *SnapshotCopy = *Heard.Snapshot;
  // With Played 5000 and snapshots at 0, 3312 and 6624, the one at 3312 is heard and Since is
  // 1688; a MixerPosition of 100000 then gives song position 101688.
  const uint32_t Since = static_cast<uint32_t>(static_cast<uint64_t>(Played) - static_cast<uint64_t>(Best));
  Heard.SamplesSince = Wrap32(Since);
  Heard.SongPosition = Wrap32(Since + static_cast<uint32_t>(static_cast<uint64_t>(Heard.Snapshot->MixerPosition)));
  return Heard;
}

void TEngineSound::Lock() {
  EngineLock.lock();
  // Written only once the mutex is held, so it names the current holder.
  Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  LockCount.fetch_add(1, std::memory_order_relaxed);
}

void TEngineSound::Unlock() {
  // An unmatched call, or one from a thread that holds no entry, does nothing.
  if (Owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (LockCount.load(std::memory_order_relaxed) <= 0) return;
  // Owner is cleared at the last level and before the mutex is released; done afterwards, it could
  // erase the id of the next holder, whose Unlock would then do nothing.
  if (LockCount.fetch_sub(1, std::memory_order_relaxed) == 1)
    Owner.store(std::thread::id{}, std::memory_order_relaxed);
  EngineLock.unlock();
}
