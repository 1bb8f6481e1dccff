// The wave output: opening the device, the feed step, the played position with its wrap-arounds, the heard snapshot.
#include "playback/output/EngineSoundWin32.h"

#include <algorithm>
#include <cstring>

#include "foundation/CPAL.h"
#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/OutputModes.h"

using namespace Platform;

// --- the feed thread

int32_t TEngineSoundWin32Thread::PollInterval(int32_t BufferLengthMs) {
  // An eighth of the buffer length, held between 10 and 40 ms: 200 ms gives 25, 40 ms gives 10
  // instead of 5, and 1000 ms gives 40 instead of 125.
  return std::clamp(BufferLengthMs / 8, 10, 40);
}

void TEngineSoundWin32Thread::Execute() {
  if (Owner == nullptr) return;
  while (CheckSuspend()) {
    // While closed the owner's fields belong to its Open: only Opened is read.
    int32_t Wait = 10;
    {
      // The engine lock covers only the feed step and the delay computed from it. It is released
      // before the rest below, so other threads can take it while this one waits.
      std::lock_guard<std::recursive_mutex> Guard(*EngineLock);
      if (Owner->Opened) {
        Owner->Update();
        Wait = Owner->FeedDelayMs();
      }
    }
    // A delay of 0 means that the next buffer is already done, so it is filled without a rest.
    // This is how the whole ring is filled after opening.
    if (Wait <= 0) continue;
    std::unique_lock<std::mutex> Guard(RestLock);
    // The flag keeps a wake-up that arrived before the wait began from being lost, and lets
    // spurious wake-ups go back to waiting.
    RestSignal.wait_for(Guard, std::chrono::milliseconds(Wait), [this] { return Woken; });
    Woken = false;
  }
}

void TEngineSoundWin32Thread::WakeUp() {
  {
    // Setting the flag under the lock keeps it from falling between the waiting thread's check of
    // Woken and its going to sleep.
    std::lock_guard<std::mutex> Guard(RestLock);
    Woken = true;
  }
  RestSignal.notify_all();
  TEngineThread::WakeUp();
}

void EngineSoundSetFeedRunning(TEngineSoundWin32Thread& Thread, bool& Running, bool Run) {
  if (Run == Running) return;
  Running = Run;
  if (Run) {
    Thread.Resume();
    Thread.WakeUp();
  } else {
    Thread.Suspend(); // the thread pauses at its next pass, outside the lock
  }
}

int32_t EngineSoundFeedDelay(int64_t Frames, int32_t SampleRate, int32_t BufferLengthMs) {
  const int32_t Length = std::max(BufferLengthMs, 0);
  if (Frames <= 0 || SampleRate <= 0) return TEngineSoundWin32Thread::PollInterval(Length);
  // 1000 frames at 44100 Hz are 22.7 ms, rounded up to 23; with buffers of 100 ms the result is 23
  // + 25 = 48. The cap at one buffer length limits the wait to a buffer and a quarter, whatever
  // position the device reports.
  const int64_t Until = std::min<int64_t>((Frames * 1000 + SampleRate - 1) / SampleRate, Length);
  return static_cast<int32_t>(Until + Length / 4);
}

// --- the output

TEngineSoundWin32::TEngineSoundWin32(TEngineTrackMixer* AMixer, TWaveOutSystem* ASystem)
    : TEngineSound(AMixer), System(ASystem != nullptr ? ASystem : &DefaultWaveOutSystem()) {
  SetDriverDefaults(OutputModes::NameOf(OutputModes::omWaveOut));
  FeedThread = MakeEngineThread<TEngineSoundWin32Thread>(this, &EngineLock);
  FeedThread->SetPriority(6);
}

TEngineSoundWin32::~TEngineSoundWin32() {
  // Close leaves the thread paused, so it is resumed before it is ended, and it must be gone
  // before the headers it works on are freed. The last FreeHeaders matters after a failed Open:
  // Close then returns early, although the buffers were already made.
  Close();
  FeedThread->Resume();
  FeedThread->TerminateHard();
  FeedThread.reset();
  FreeHeaders();
}

TWaveFormat TEngineSoundWin32::MakeWaveFormat(const TEngineSound& Sound) {
  // The mixer writes float output and float depths above 32 bits as 32-bit
  // float: the device is told what it gets.
  const int32_t SampleBytes = Sound.Mixer != nullptr ? Sound.Mixer->GetSampleBytes() : Sound.Bits / 8;
  TWaveFormat Format;
  Format.FormatTag = Sound.FloatOutput ? wfFloat : wfPCM;
  Format.Channels = static_cast<uint16_t>(Sound.Channels);
  // Stereo with 4-byte samples at 44100 Hz gives 32 bits, 8 bytes a frame and 352800 bytes a
  // second.
  Format.BitsPerSample = static_cast<uint16_t>(SampleBytes * 8);
  Format.BlockAlign = static_cast<uint16_t>(Sound.Channels * SampleBytes);
  Format.SamplesPerSec = static_cast<uint32_t>(Sound.SampleRate);
  Format.AvgBytesPerSec = Format.SamplesPerSec * Format.BlockAlign;
  Format.ExtraSize = 0;
  return Format;
}

void TEngineSoundWin32::FreeHeaders() {
  // The snapshots go back to the mixer first, since the blocks that refer to them live in the
  // records. RecordList holds plain pointers into these records and must be emptied together with
  // the headers.
  for (auto& H : Headers)
    if (H && H->Record && Mixer != nullptr) Mixer->ReleaseBlockSnapshots(H->Record->Block);
  Headers.clear();
  RecordList.clear();
}

bool TEngineSoundWin32::Open() {
  RequestedSignedOutput = RequestedBits != 8;
  if (!TEngineSound::Open()) return false;
  FreeHeaders();
  WaveOutHandle.reset();
  WaveFormat = MakeWaveFormat(*this);

  TWaveOutCaps Caps;
  // Unreadable caps do not stop the opening: the name stays empty and the position is read in
  // bytes instead of samples.
  const bool HaveCaps = System->GetDeviceCaps(DeviceIndex, Caps) == woOK;
  if (DeviceIndex == woMapperDevice)
    DeviceName = "WaveMapper";
  else
    DeviceName = HaveCaps ? QuvaUtils::Trim(Caps.ProductName.substr(0, 31)) : std::string();
  SampleAccurate = HaveCaps && (Caps.Support & woCapsSampleAccurate) != 0;

  const uint32_t Period = DevicePeriodFor(BlockFrames);
  OpenResult = System->Open(WaveOutHandle, DeviceIndex, WaveFormat, 0, Period);
  // A device that answers woSync is asked once more, this time with synchronous operation allowed.
  if (OpenResult == woSync) OpenResult = System->Open(WaveOutHandle, DeviceIndex, WaveFormat, woOpenAllowSync, Period);
  if (OpenResult != woOK)
    WaveOutHandle.reset();
  else
    NoteDevicePeriod(WaveOutHandle->GetPeriodFrames());

  const uint32_t BufferBytes = static_cast<uint32_t>(
      Mixer != nullptr ? Mixer->GetBufferBytes() : int64_t{BlockFrames} * WaveFormat.BlockAlign);
  Headers.resize(static_cast<size_t>(std::max(BufferCount, 0)));
  // The device header points at the data and the record of the same THeader. Each one sits behind
  // its own pointer, so these addresses stay fixed, but Data must not be resized while the header
  // is in use.
  for (auto& H : Headers) {
    H = std::make_unique<THeader>();
    H->Data.assign(BufferBytes, 0);
    H->Record = std::make_unique<TEngineSoundBufferInfo>();
    H->Header.Data = H->Data.data();
    H->Header.BufferLength = BufferBytes;
    H->Header.User = H->Record.get();
    H->Header.Flags = whDone; // the first poll fills it
    RecordList.push_back(H->Record.get());
  }
  NextBuffer = 0;
  LastPlayingBuffer = -1;
  // A newly opened device counts from the start again; an old raw position would make its first
  // reading look like a wrap-around.
  LastRawPosition = 0;
  PositionOffset = 0;
  {
    // Opened is set only after the buffers and counters are ready, because the feed thread uses
    // the other fields as soon as it sees true.
    std::lock_guard<std::recursive_mutex> Guard(EngineLock);
    Opened = OpenResult == woOK;
  }
  *SnapshotCopy = TEngineTrackMixerSnapshot{};
  EngineSoundSetFeedRunning(*FeedThread, FeedRunning, Opened && FeedThreadEnabled);
  return Opened;
}

bool TEngineSoundWin32::Close() {
  if (!Opened) return false;
  {
    // Taking the lock waits for a running feed step to end, so no step can touch the device during
    // the teardown below.
    std::lock_guard<std::recursive_mutex> Guard(EngineLock);
    Opened = false; // from here on a feed step does nothing
  }
  EngineSoundSetFeedRunning(*FeedThread, FeedRunning, false);
  if (WaveOutHandle) {
    // The reset hands every queued buffer back at once: closing neither waits
    // for the queued sound nor hangs on a stalled device.
    WaveOutHandle->Reset();
    // Headers are unprepared before the device is closed and their memory freed. A header still
    // reported as playing is tried 40 times with 25 ms between, about one second at most for each
    // buffer.
    for (auto& H : Headers)
      for (int32_t Try = 0; Try < 40 && WaveOutHandle->UnprepareHeader(H->Header) == woStillPlaying; ++Try)
        CPAL::Sleep(25);
    WaveOutHandle->Close();
    WaveOutHandle.reset();
  }
  std::lock_guard<std::recursive_mutex> Guard(EngineLock);
  FreeHeaders();
  return true;
}

bool TEngineSoundWin32::Start() {
  TEngineSound::Start();
  return Open();
}

void TEngineSoundWin32::Stop() { Close(); }

// Fills and queues at most one buffer per call, the one at NextBuffer, and leaves without changing
// the ring if that one is not yet free. The feed thread calls it again until the queue is full.
void TEngineSoundWin32::Update() {
  TEngineSound::Update();
  if (!Opened) return;
  // An index outside the ring is only put right here; filling goes on with the next call.
  if (NextBuffer < 0 || NextBuffer >= static_cast<int32_t>(Headers.size())) {
    NextBuffer = 0;
    return;
  }
  if (GetLockCount() > 0) return;
  THeader* H = Headers[static_cast<size_t>(NextBuffer)].get();
  if (H == nullptr || !WaveOutHandle) return;
  WaveOutHandle->UpdateDoneFlags();
  if (!(H->Header.Flags & whDone) || WaveOutHandle->UnprepareHeader(H->Header) == woStillPlaying) return;
  // The flag is cleared before the refill, so that a later done flag stands for the new contents.
  H->Header.Flags &= ~whDone;
  // The start is taken before RenderedFrames grows by this block. Only its low 32 bits are kept,
  // so readers must allow for a wrap-around.
  if (H->Record) H->Record->StartFrame = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RenderedFrames)));
  if (Mixer != nullptr)
    while (!Mixer->FillBuffer(H->Data.data(), H->Record ? &H->Record->Block : nullptr)) {
    }
  RenderedFrames += BlockFrames;
  AfterMix(FramesPerBuffer);
  if (WaveOutHandle->PrepareHeader(H->Header) == woOK) WaveOutHandle->Write(H->Header);
  if (++NextBuffer >= BufferCount) NextBuffer = 0;
}

// The buffer to be filled next is done once the device has played its last
// frame.
int32_t TEngineSoundWin32::FeedDelayMs() {
  const int32_t Poll = TEngineSoundWin32Thread::PollInterval(BufferLengthMs);
  if (!Opened || !WaveOutHandle || NextBuffer < 0 || NextBuffer >= static_cast<int32_t>(Headers.size())) return Poll;
  const THeader* H = Headers[static_cast<size_t>(NextBuffer)].get();
  if (H == nullptr || !H->Record) return Poll;
  const int64_t Played = GetPlayedSamples(); // brings the done flags up to date
  if (H->Header.Flags & whDone) return 0;
  // The unsigned arithmetic carries the difference across the 32-bit wrap-around. With a start of
  // 4294967000 and 1000 frames, End is 704; at a played position of 4294967200 the result is 800
  // frames, as it should be.
  const uint32_t End = static_cast<uint32_t>(H->Record->StartFrame) + static_cast<uint32_t>(BlockFrames);
  const int32_t Left = static_cast<int32_t>(End - static_cast<uint32_t>(static_cast<uint64_t>(Played)));
  return EngineSoundFeedDelay(Left, SampleRate, BufferLengthMs);
}

// Reading the position also updates LastRawPosition and PositionOffset, so it is not a plain
// getter. One fall of the raw counter is counted as one wrap-around, which means it must be read
// at least once between two of them.
int64_t TEngineSoundWin32::GetPlayedSamples() {
  uint32_t Raw = 0;
  bool Read = false;
  if (WaveOutHandle) {
    if (SampleAccurate) {
      Read = WaveOutHandle->GetPosition(TWaveTimeFormat::Samples, Raw) == woOK;
    } else if (WaveOutHandle->GetPosition(TWaveTimeFormat::Bytes, Raw) == woOK) {
      Read = true;
      // A byte position becomes frames: 17640 bytes at 4 bytes a frame are 4410. A block size of 0
      // gives 0 instead of a division by zero.
      Raw = WaveFormat.BlockAlign == 0 ? 0 : Raw / WaveFormat.BlockAlign;
    }
  }
  // Without a device the position stays where it was.
  if (!Read) return int64_t{LastRawPosition} + PositionOffset;
  if (Raw < LastRawPosition) {
    if (LastRawPosition <= woSampleCounterWrap) {
      PositionOffset += woSampleCounterWrap;
    } else {
      // A counter that had passed the known wrap value is taken to have restarted. The old
      // position is kept as the base, and a small new reading counts as one full block: with
      // blocks of 1000 frames and Raw at 200, 800 is added, so the result lies 1000 after the last
      // position.
      PositionOffset += LastRawPosition;
      if (static_cast<uint32_t>(BlockFrames) >= Raw) PositionOffset += static_cast<uint32_t>(BlockFrames) - Raw;
    }
  }
  LastRawPosition = Raw;
  return int64_t{Raw} + PositionOffset;
}

// Picks the buffer with the latest start that the played position has reached. With starts at
// 4410, 8820 and 13230 and a position of 9000 it is the one at 8820. If none qualifies, the
// previous answer stands, which is -1 after opening.
int32_t TEngineSoundWin32::GetPlayingBufferIndex() {
  const int64_t Played = GetPlayedSamples();
  int64_t Best = 0;
  for (size_t I = 0; I < Headers.size(); ++I) {
    const THeader* H = Headers[I].get();
    if (H == nullptr || !H->Record) continue;
    const int64_t Start = H->Record->StartFrame;
    if (Start <= Played && Start > Best) {
      Best = Start;
      LastPlayingBuffer = static_cast<int32_t>(I);
    }
  }
  return LastPlayingBuffer;
}

// The result points into the header itself and ends with it in FreeHeaders. It is null while no
// buffer has been found.
TEngineTrackMixerBlockInfo* TEngineSoundWin32::GetPlayingBufferData() {
  const int32_t Index = GetPlayingBufferIndex();
  if (Index < 0 || Index >= static_cast<int32_t>(Headers.size())) return nullptr;
  THeader* H = Headers[static_cast<size_t>(Index)].get();
  return H != nullptr && H->Record ? &H->Record->Block : nullptr;
}

TEngineSound::THeardSnapshot TEngineSoundWin32::HeardSnapshot() {
  return FindHeardSnapshot(GetPlayedSamples(), RecordList);
}

TEngineTrackMixerSnapshot* TEngineSoundWin32::GetCurrentSnapshot() {
  // The search runs for the current position and its result is dropped; the caller gets the
  // output's own copy and must not free it.
  HeardSnapshot();
  return SnapshotCopy.get();
}

// Each of these getters searches anew, so two calls in a row may answer for different played
// positions.
int32_t TEngineSoundWin32::GetSamplesSinceSnapshot() { return HeardSnapshot().SamplesSince; }

int32_t TEngineSoundWin32::GetSongPosition() { return HeardSnapshot().SongPosition; }
