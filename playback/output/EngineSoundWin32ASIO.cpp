// The low-latency output: driver set-up, the buffer switch hand-over, the
// rendering thread and the sample-type writers.
#include "playback/output/EngineSoundWin32ASIO.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/OutputModes.h"

// Plays the mixer through a driver that asks for the two halves of its double buffer in turn. Open
// fits the mixer to the driver's rate, block size and sample types and starts it. From then on a
// buffer switch goes from the static callbacks through CurrentOutput to PostSwitch, which records
// it and wakes the rendering thread; Execute reads it and has FillBuffers render and write the
// named half. Opened changes under the thread's lock, and Close clears it and pauses the thread
// before the driver's buffers go. Position queries match the driver's sample position against the
// snapshots kept with both halves.
std::atomic<TEngineSoundWin32ASIO*> TEngineSoundWin32ASIO::CurrentOutput{nullptr};

namespace {

using Platform::AudioOK;

// Integers go out little-endian in Bytes bytes; the big-endian types reverse
// each sample afterwards.
template <int Bytes, bool Swap>
void WriteInteger(const float* Source, uint8_t* Destination, int32_t Frames, EngineFunctions::TEngineQuantizer& Q) {
  for (int32_t I = 0; I < Frames; ++I, Destination += Bytes) {
    const uint32_t Value = static_cast<uint32_t>(EngineFunctions::Quantize(Q, Source[I]));
    // The lowest byte goes first: 0x1234 in two bytes is written as 34 12, and the swapped form
    // turns it into 12 34. Working on the unsigned value keeps the shifts well defined for
    // negative samples.
    for (int B = 0; B < Bytes; ++B) Destination[B] = static_cast<uint8_t>(Value >> (8 * B));
    if constexpr (Swap) std::reverse(Destination, Destination + Bytes);
  }
}

template <class TFloat, bool Swap>
void WriteFloat(const float* Source, uint8_t* Destination, int32_t Frames, EngineFunctions::TEngineQuantizer&) {
  for (int32_t I = 0; I < Frames; ++I, Destination += sizeof(TFloat)) {
    const TFloat Value = static_cast<TFloat>(Source[I]);
    // Copied bytewise because a driver buffer is passed as plain bytes, with no promise of
    // alignment for TFloat.
    std::memcpy(Destination, &Value, sizeof(TFloat));
    if constexpr (Swap) std::reverse(Destination, Destination + sizeof(TFloat));
  }
}

// The mixer renders float buffers and its own conversion is not used here, but
// its format must be one it defines: the 18- and 20-bit depths are given to it
// as 24, floats as 32.
int32_t MixerBits(int32_t Bits, bool Float) {
  // Tested first, since a 64-bit float type would otherwise reach the clamp; both float widths
  // give 32.
  if (Float) return 32;
  if (Bits > 16 && Bits < 24) return 24;
  return std::clamp(Bits, 8, 32);
}

// Rates beyond this are taken for a driver's nonsense.
constexpr double HighestUsableRate = 1000000.0;

// The finite test refuses NaN and infinity, and the lower bound of 1 keeps the rounded rate from
// becoming 0, which Open later divides by.
bool UsableRate(double Rate) { return std::isfinite(Rate) && Rate >= 1.0 && Rate <= HighestUsableRate; }

int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

// ---------------------------------------------------------------------------
// The driver wrapper.

std::unique_ptr<TQuvaASIO> QuvaASIO::OpenDriver(const TGUID& Class) {
  std::unique_ptr<Platform::TAudioDriver> Made = Platform::CreateAudioDriver(QuvaGUIDTools::GUIDToString(Class));
  if (!Made) return nullptr;
  return std::make_unique<TQuvaASIO>(std::move(Made));
}

// ---------------------------------------------------------------------------
// The rendering thread.

void TEngineSoundWin32ASIOThread::Signal() {
  // The flag is set before the notify, so a thread just about to wait sees 1 and does not sleep.
  // The release pairs with the acquiring exchange in Execute.
  SwitchSignal.store(1, std::memory_order_release);
  SwitchSignal.notify_one();
}

void TEngineSoundWin32ASIOThread::PostSwitch(const Platform::TAudioTime& Time, int32_t Index) {
  // One writer (the driver's thread): the count is odd while the fields change.
  const uint32_t Count = Sequence.load(std::memory_order_relaxed);
  // A count of 4 becomes 5 while the fields change and 6 once they are whole. The fence keeps the
  // field writes from being seen ahead of the odd count, and the final release store publishes
  // them.
  Sequence.store(Count + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  SwitchFlags.store(Time.Flags, std::memory_order_relaxed);
  SwitchPosition.store(Time.SamplePosition, std::memory_order_relaxed);
  SwitchSystemTime.store(Time.SystemTime, std::memory_order_relaxed);
  SwitchRate.store(Time.SampleRate, std::memory_order_relaxed);
  SwitchIndex.store(Index, std::memory_order_relaxed);
  Sequence.store(Count + 2, std::memory_order_release);
  Signal();
}

// Copies the fields and accepts them only if the count was even before and is unchanged after;
// otherwise a write ran in between and the copy may mix two switches, so it starts again. The
// count returned is even and identifies the switch.
uint32_t TEngineSoundWin32ASIOThread::ReadSwitch(Platform::TAudioTime& Time, int32_t& Index) const {
  for (;;) {
    const uint32_t Before = Sequence.load(std::memory_order_acquire);
    if ((Before & 1u) != 0) {
      std::this_thread::yield();
      continue;
    }
    Time.Flags = SwitchFlags.load(std::memory_order_relaxed);
    Time.SamplePosition = SwitchPosition.load(std::memory_order_relaxed);
    Time.SystemTime = SwitchSystemTime.load(std::memory_order_relaxed);
    Time.SampleRate = SwitchRate.load(std::memory_order_relaxed);
    Index = SwitchIndex.load(std::memory_order_relaxed);
    // Keeps the field loads ahead of the second look at the count; without it a torn copy could
    // pass the comparison.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Sequence.load(std::memory_order_relaxed) == Before) return Before;
  }
}

void TEngineSoundWin32ASIOThread::ClearSwitch() {
  // The half -1 is one that FillBuffers refuses, so a thread that still wakes for this entry
  // renders nothing. Since this writes the fields as the driver's thread does, it must run while
  // the driver delivers no switches; Open calls it before starting the driver.
  PostSwitch(Platform::TAudioTime{}, -1);
  // PostSwitch has just raised the signal, so it is lowered again afterwards.
  SwitchSignal.store(0, std::memory_order_release);
}

void TEngineSoundWin32ASIOThread::WakeUp() {
  // The switch wait ends only when the signal is no longer 0, so without this a thread told to end
  // would stay asleep until the next buffer switch.
  Signal();
  TEngineThread::WakeUp();
}

// Runs until terminated, one pass per wake-up. If two switches are posted before the thread gets
// to run, the count moves on by 4 and the later one alone is rendered.
void TEngineSoundWin32ASIOThread::Execute() {
  if (Owner == nullptr) return;
  Running.store(true);
  for (;;) {
    // The auto-reset event: one wake-up serves every switch posted meanwhile.
    while (SwitchSignal.exchange(0, std::memory_order_acquire) == 0 && !Terminated())
      SwitchSignal.wait(0, std::memory_order_acquire);
    if (Terminated() || !CheckSuspend()) break;
    Enter();
    // Read after Enter, because Open and Close change it under the thread's lock; a render
    // therefore cannot begin once Close has cleared it.
    if (Owner->Opened) {
      Platform::TAudioTime Time;
      int32_t Index = -1;
      // A wake-up left by a switch that the last render already took
      // renders nothing.
      const uint32_t Taken = ReadSwitch(Time, Index);
      if (Taken != LastTaken) {
        LastTaken = Taken;
        Owner->FillBuffers(Time, Index);
      }
    }
    Leave();
  }
  Running.store(false);
}

// ---------------------------------------------------------------------------
// Sample types.

TEngineSoundWin32ASIO::TSampleFormat TEngineSoundWin32ASIO::FormatOfSampleType(int32_t SampleType) {
  using namespace Platform;
  switch (SampleType) {
    case astInt16MSB: return {&WriteInteger<2, true>, 16, false};
    case astInt24MSB: return {&WriteInteger<3, true>, 24, false};
    case astInt32MSB: return {&WriteInteger<4, true>, 32, false};
    case astFloat32MSB: return {&WriteFloat<float, true>, 32, true};
    case astFloat64MSB: return {&WriteFloat<double, true>, 64, true};
    // The four types from here on hold fewer significant bits in a four-byte container: the sample
    // is quantised to 16, 18, 20 or 24 bits but still written as four bytes, so the destination
    // advances by 4 per frame.
    case astInt32MSB16: return {&WriteInteger<4, true>, 16, false};
    case astInt32MSB18: return {&WriteInteger<4, true>, 18, false};
    case astInt32MSB20: return {&WriteInteger<4, true>, 20, false};
    case astInt32MSB24: return {&WriteInteger<4, true>, 24, false};
    case astInt16LSB: return {&WriteInteger<2, false>, 16, false};
    case astInt24LSB: return {&WriteInteger<3, false>, 24, false};
    case astInt32LSB: return {&WriteInteger<4, false>, 32, false};
    case astFloat32LSB: return {&WriteFloat<float, false>, 32, true};
    case astFloat64LSB: return {&WriteFloat<double, false>, 64, true};
    case astInt32LSB16: return {&WriteInteger<4, false>, 16, false};
    case astInt32LSB18: return {&WriteInteger<4, false>, 18, false};
    case astInt32LSB20: return {&WriteInteger<4, false>, 20, false};
    case astInt32LSB24: return {&WriteInteger<4, false>, 24, false};
    // An empty format has no writer; Open accepts such a channel and FillBuffers leaves its buffer
    // untouched.
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// The output.

TEngineSoundWin32ASIO::TEngineSoundWin32ASIO(TEngineTrackMixer* AMixer) : TEngineSound(AMixer) {
  // The driver's callbacks carry no object pointer, so they find their output here; the output
  // constructed last receives them.
  CurrentOutput.store(this, std::memory_order_release);
  SetDriverDefaults(OutputModes::NameOf(OutputModes::omASIO));
  Callbacks.BufferSwitch = &BufferSwitch;
  Callbacks.SampleRateDidChange = &SampleRateDidChange;
  Callbacks.Message = &AsioMessage;
  Callbacks.BufferSwitchTimeInfo = &BufferSwitchTimeInfo;
  ASIOThread = MakeEngineThread<TEngineSoundWin32ASIOThread>(this);
  ASIOThread->SetPriority(6);
}

TEngineSoundWin32ASIO::~TEngineSoundWin32ASIO() {
  Close();
  if (ASIOThread) {
    ASIOThread->TerminateHard(); // wakes it from the switch wait, the pause and the start gate
    ASIOThread.reset();
  }
  // Cleared only if it still points to this object, so that destroying an older output does not
  // cut off a newer one.
  TEngineSoundWin32ASIO* Self = this;
  CurrentOutput.compare_exchange_strong(Self, nullptr, std::memory_order_acq_rel);
}

void TEngineSoundWin32ASIO::PauseThread() {
  // The flag keeps Suspend and Resume paired however often these two are called. It starts out
  // true, so the first ResumeThread after construction opens the start gate.
  if (ThreadPaused || !ASIOThread) return;
  ASIOThread->Suspend();
  ThreadPaused = true;
}

void TEngineSoundWin32ASIO::ResumeThread() {
  if (!ThreadPaused || !ASIOThread) return;
  ASIOThread->Resume();
  ThreadPaused = false;
}

// Clean-up for an Open that fails part way: Opened is still false then, so Close would return
// without touching the driver.
void TEngineSoundWin32ASIO::FreeDriver() {
  if (!Driver) return;
  Driver->Stop();
  Driver->DisposeBuffers();
  Driver.reset();
}

bool TEngineSoundWin32ASIO::Start() {
  TEngineSound::Start();
  return Open();
}

void TEngineSoundWin32ASIO::Stop() { Close(); }

bool TEngineSoundWin32ASIO::Open() {
  if (!TEngineSound::Open()) return false;
  QuvaGUIDTools::StringToGUID(DeviceGUID, DriverClass);
  Driver = QuvaASIO::OpenDriver(DriverClass);
  if (!Driver) return false;
  auto Fail = [this] {
    FreeDriver();
    return false;
  };
  // Init reports success as 1, unlike the calls below, which return AudioOK.
  if (Driver->Init(WindowHandle) != 1) return Fail();
  char Name[256] = {};
  Driver->GetDriverName(Name);
  // Guarantees an end to the text for Trim even if the driver filled all 256 bytes.
  Name[255] = 0;
  DeviceName = QuvaUtils::Trim(Name);

  if (Driver->GetChannels(InputCount, OutputCount) != AudioOK) return Fail();
  if (Driver->GetBufferSize(MinBufferSize, MaxBufferSize, PreferredBufferSize, BufferGranularity) != AudioOK)
    return Fail();
  if (Driver->GetSampleRate(DriverSampleRate) != AudioOK) return Fail();
  // The mixer renders at the rate the driver really runs at: the requested
  // one when the driver takes it, otherwise the driver's own.
  const double Wanted = SampleRate;
  if (DriverSampleRate != Wanted && UsableRate(Wanted) && Driver->CanSampleRate(Wanted) == AudioOK) {
    // The result is not tested here; reading the rate back tells what the driver really settled
    // on.
    Driver->SetSampleRate(Wanted);
    if (Driver->GetSampleRate(DriverSampleRate) != AudioOK) return Fail();
  }
  if (!UsableRate(DriverSampleRate)) {
    // Last resort when the driver reports a rate such as 0 or NaN: ask for 44100 and go on only if
    // a usable rate can then be read back.
    if (Driver->SetSampleRate(44100.0) != AudioOK || Driver->GetSampleRate(DriverSampleRate) != AudioOK ||
        !UsableRate(DriverSampleRate))
      return Fail();
  }
  SampleRate = static_cast<int32_t>(std::lround(DriverSampleRate));

  OutputReadySupported = Driver->OutputReady() == AudioOK;

  // A block longer than the mixer's maximum is refused, because FillBuffers renders a whole half
  // as one mixer block.
  if (OutputCount < 1 || PreferredBufferSize < 1 || PreferredBufferSize > TEngineTrackMixer::MaxBufferLength)
    return Fail();
  Channels = std::min(OutputCount, MaxDriverChannels);
  BlockFrames = PreferredBufferSize;
  BufferCount = 2;
  // Entries are prepared for as many as 32 outputs, but the next line limits the channels in use
  // to two. A driver with 8 outputs gets 8 entries prepared and buffers created for channels 0 and
  // 1.
  for (int32_t I = 0; I < Channels; ++I) BufferInfos[static_cast<size_t>(I)] = {0, I, {nullptr, nullptr}};
  Channels = std::min(Channels, 2);
  if (Driver->CreateBuffers(BufferInfos.data(), Channels, BlockFrames, &Callbacks) != AudioOK) return Fail();

  for (int32_t I = 0; I < Channels; ++I) {
    Platform::TAudioChannelInfo& Info = ChannelInfos[static_cast<size_t>(I)];
    // Reset before each query; Channel and IsInput then tell the driver which channel is meant,
    // and it fills in the rest.
    Info = Platform::TAudioChannelInfo{};
    Info.Channel = I;
    Info.IsInput = 0;
    if (Driver->GetChannelInfo(Info) != AudioOK) return Fail();
    const TSampleFormat Format = FormatOfSampleType(Info.SampleType);
    Writers[static_cast<size_t>(I)] = Format.Writer;
    // An unsupported type leaves Bits and FloatOutput as they were. If the channels differ, the
    // last supported one decides what the mixer is told, while each keeps its own writer.
    if (Format.Writer != nullptr) {
      Bits = Format.Bits;
      FloatOutput = Format.Float;
    }
    // The clamp brings the 64 of a double type down to 32; the float writers do not use the
    // quantiser.
    EngineFunctions::InitQuantizer(std::clamp(Bits, 2, 32), Mixer != nullptr && Mixer->Dithering,
                                   Quantizers[static_cast<size_t>(I)], 0.5f);
  }
  if (Driver->GetLatencies(InputLatency, OutputLatency) != AudioOK) return Fail();

  // Whole milliseconds, rounded down: 512 frames at 48000 give 10.
  BufferLengthMs = SampleRate != 0 ? BlockFrames * 1000 / SampleRate : 0;
  // The requested settings take over what the driver granted.
  RequestedSampleRate = SampleRate;
  RequestedChannels = Channels;
  RequestedBufferLengthMs = BufferLengthMs;
  RequestedBufferCount = 2;
  RequestedBits = Bits;
  RequestedFloatOutput = FloatOutput;
  FramesPerBuffer = BlockFrames;
  if (Mixer != nullptr) {
    Mixer->Bits = static_cast<uint8_t>(MixerBits(Bits, FloatOutput));
    Mixer->OutputChannels = static_cast<uint8_t>(Channels);
    Mixer->FloatOutput = FloatOutput;
    Mixer->SampleRate = SampleRate;
    Mixer->SetBufferLength(FramesPerBuffer);
  }
  // Sized once here, so that folding to mono allocates nothing while rendering.
  MonoBuffer.assign(static_cast<size_t>(BlockFrames), 0.0f);
  RenderedFrames = 0;
  for (TEngineSoundBufferInfo& Half : Halves) Half.StartFrame = 0;
  // Must come before the driver starts: a switch left from an earlier run would otherwise be
  // rendered into the new buffers.
  ASIOThread->ClearSwitch();

  // Switches may arrive from here on, while the thread is still paused. They are just recorded,
  // and the thread takes the latest once ResumeThread lets it go.
  if (Driver->Start() != AudioOK) return Fail();
  *SnapshotCopy = TEngineTrackMixerSnapshot{};
  ASIOThread->Lock();
  Opened = true;
  ASIOThread->Unlock();
  ResumeThread();
  return true;
}

bool TEngineSoundWin32ASIO::Close() {
  if (!Opened) return false;
  // Taking the lock waits for a render in progress, so the driver's buffers are not disposed of
  // while FillBuffers writes to them.
  ASIOThread->Lock();
  Opened = false;
  ASIOThread->Unlock();
  PauseThread();
  try {
    if (Driver) {
      Driver->Stop();
      Driver->DisposeBuffers();
    }
    Driver.reset();
  } catch (...) {
    return true;
  }
  // The halves' snapshots go back to the mixer; nothing renders any more.
  Lock();
  for (TEngineSoundBufferInfo& Half : Halves) {
    if (Mixer != nullptr) Mixer->ReleaseBlockSnapshots(Half.Block);
    Half.StartFrame = 0;
  }
  Unlock();
  return true;
}

void TEngineSoundWin32ASIO::Lock() {
  // The thread's lock comes first and the base lock second, and Unlock releases them in reverse.
  // Holding both keeps the rendering thread out of its pass.
  ASIOThread->Lock();
  TEngineSound::Lock();
}

void TEngineSoundWin32ASIO::Unlock() {
  TEngineSound::Unlock();
  ASIOThread->Unlock();
}

void TEngineSoundWin32ASIO::ChooseChannelBuffers() {
  ChannelBuffers.fill(nullptr);
  if (Mixer == nullptr) return;
  for (size_t I = 0; I < ChannelBuffers.size(); ++I)
    if (!Mixer->Buffers[I].empty()) ChannelBuffers[I] = Mixer->Buffers[I].data();
  // Exchanges the two pointers, not the samples, so the mixer's own buffers stay as rendered.
  if (Mixer->FlipStereo) std::swap(ChannelBuffers[0], ChannelBuffers[1]);
  // A mono device hears both sides.
  if (Channels == 1 && ChannelBuffers[0] != nullptr && ChannelBuffers[1] != nullptr) {
    const int32_t Frames = std::min<int32_t>(BlockFrames, static_cast<int32_t>(MonoBuffer.size()));
    // The average goes to a separate buffer, leaving the mixer's left side intact: 0.5 and 0.25
    // give 0.375. Halving keeps two full-scale sides within range.
    for (int32_t I = 0; I < Frames; ++I) MonoBuffer[static_cast<size_t>(I)] = (ChannelBuffers[0][I] + ChannelBuffers[1][I]) * 0.5f;
    ChannelBuffers[0] = MonoBuffer.data();
  }
}

void TEngineSoundWin32ASIO::FillBuffers(const Platform::TAudioTime& Time, int32_t Index) {
  if (!Opened || (Index != 0 && Index != 1) || GetLockCount() > 0) return;
  // An exception ends this block's work but does not leave the rendering thread, and OutputReady
  // below is still called.
  try {
    TEngineSoundBufferInfo& Half = Halves[static_cast<size_t>(Index)];
    // Without a valid position the running count goes on.
    if ((Time.Flags & Platform::atfSamplePositionValid) != 0) RenderedFrames = Time.SamplePosition;
    // Keeps the low 32 bits, so a long run wraps instead of overflowing: a count of 4294967301 is
    // stored as 5.
    Half.StartFrame = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RenderedFrames)));
    if (Mixer != nullptr) {
      // Repeated until RenderBlock reports the block as done.
      while (!Mixer->RenderBlock(&Half.Block)) {
      }
      Mixer->ClipOutput(BlockFrames);
    }
    // Advanced after StartFrame is stored, so the next half follows on when a switch brings no
    // valid position: from 1024 with 512-frame blocks to 1536.
    RenderedFrames += BlockFrames;
    // Comes before the buffers are chosen, because the mono fold copies samples and would miss a
    // later change to the mixer's buffers.
    AfterMix(FramesPerBuffer);
    ChooseChannelBuffers();
    for (int32_t I = 0; I < Channels; ++I) {
      const size_t C = static_cast<size_t>(I);
      void* Target = BufferInfos[C].Buffers[Index];
      if (Writers[C] != nullptr && Target != nullptr && ChannelBuffers[C] != nullptr)
        Writers[C](ChannelBuffers[C], static_cast<uint8_t*>(Target), BlockFrames, Quantizers[C]);
    }
  } catch (...) {
  }
  if (Driver) Driver->OutputReady();
}

// Answers 0 without a driver or when the query fails, so callers cannot tell these cases from a
// true start position.
int64_t TEngineSoundWin32ASIO::GetPlayedSamples() {
  if (!Driver) return 0;
  int64_t Position = 0, Stamp = 0;
  if (Driver->GetSamplePosition(Position, Stamp) != AudioOK) return 0;
  return Position;
}

TEngineSound::THeardSnapshot TEngineSoundWin32ASIO::Heard() {
  const TEngineSoundBufferInfo* Buffers[2] = {&Halves[0], &Halves[1]};
  return FindHeardSnapshot(GetPlayedSamples(), Buffers);
}

int32_t TEngineSoundWin32ASIO::GetPlayingBufferIndex() {
  const THeardSnapshot Found = Heard();
  if (Found.Snapshot == nullptr) return 0;
  // Searches the second half's chain for the snapshot heard. Half 0 is the answer for everything
  // else, including when nothing was found.
  for (const TEngineTrackMixerSnapshot* S = Halves[1].Block.Snapshots; S != nullptr; S = S->NextInBlock)
    if (S == Found.Snapshot) return 1;
  return 0;
}

TEngineTrackMixerBlockInfo* TEngineSoundWin32ASIO::GetPlayingBufferData() {
  const int32_t Index = GetPlayingBufferIndex();
  return Index == 0 || Index == 1 ? &Halves[static_cast<size_t>(Index)].Block : nullptr;
}

TEngineTrackMixerSnapshot* TEngineSoundWin32ASIO::GetCurrentSnapshot() {
  // Called for its effect on SnapshotCopy; the pointer returned stays owned by this output, and a
  // later query may change what it points to.
  Heard();
  return SnapshotCopy.get();
}

int32_t TEngineSoundWin32ASIO::GetSamplesSinceSnapshot() { return Heard().SamplesSince; }

int32_t TEngineSoundWin32ASIO::GetSongPosition() { return Heard().SongPosition; }

// ---------------------------------------------------------------------------
// The driver's callbacks.

void TEngineSoundWin32ASIO::BufferSwitch(int32_t Index, int32_t DirectProcess) {
  TEngineSoundWin32ASIO* Output = CurrentOutput.load(std::memory_order_acquire);
  if (Output == nullptr) return;
  Platform::TAudioTime Time;
  int64_t Position = 0, Stamp = 0;
  // This form of the callback brings no time information, so the position is asked for here. If
  // that fails the flags stay at their default, and FillBuffers goes by its running count.
  if (Output->Driver && Output->Driver->GetSamplePosition(Position, Stamp) == AudioOK) {
    Time.SystemTime = NowMilliseconds();
    Time.SamplePosition = Position;
    Time.Flags = Platform::atfSystemTimeValid | Platform::atfSamplePositionValid;
  }
  BufferSwitchTimeInfo(&Time, Index, DirectProcess);
}

Platform::TAudioTime* TEngineSoundWin32ASIO::BufferSwitchTimeInfo(Platform::TAudioTime* Time, int32_t Index,
                                                                   int32_t) {
  TEngineSoundWin32ASIO* Output = CurrentOutput.load(std::memory_order_acquire);
  if (Output == nullptr || Time == nullptr || !Output->ASIOThread) return nullptr;
  // Runs on the driver's thread, so it just records and signals; the rendering is left to the
  // other thread.
  Output->ASIOThread->PostSwitch(*Time, Index);
  return nullptr;
}

// Ignored: the rate is taken from the driver in Open.
void TEngineSoundWin32ASIO::SampleRateDidChange(double) {}

intptr_t TEngineSoundWin32ASIO::AsioMessage(int32_t Selector, int32_t Value, void*, double*) {
  switch (Selector) {
    case Platform::amSelectorSupported:
      // Value names another selector, and the reply says whether that one is answered: 1 for those
      // listed, 0 for the rest.
      return (Value == 2 || Value == 3 || Value == 5 || Value == 6 || Value == 7 || Value == 8) ? 1 : 0;
    case Platform::amEngineVersion: return 2;
    case Platform::amResetRequest: return 1;
    case Platform::amBufferSizeChange: return 1;
    case Platform::amResyncRequest: return 0;
    case Platform::amLatenciesChanged: return 1;
    // Makes a driver that knows time information call BufferSwitchTimeInfo and deliver the
    // position with the switch.
    case Platform::amSupportsTimeInfo: return 1;
    case Platform::amSupportsTimeCode: return 0;
    default: return 0;
  }
}
