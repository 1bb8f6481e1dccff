// The test driver with a manual clock.
#include "platform/FakeAudioDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Platform {

// Answers with a flag rather than an audio code: 1 for success, 0 for failure. A failed call
// leaves Initialised as it was.
int32_t TFakeAudioDriver::Init(void*) {
  if (Fails(fafInit)) return 0;
  Initialised = true;
  return 1;
}

void TFakeAudioDriver::GetDriverName(char* Name) { CopyText(Name, Setup.Name, 32); }

void TFakeAudioDriver::GetErrorMessage(char* Text) { CopyText(Text, "No error", 124); }

// Counts refused attempts too, so StartCalls can be higher than the number of real starts.
// CreateBuffers has to succeed first.
int32_t TFakeAudioDriver::Start() {
  ++StartCalls;
  if (Fails(fafStart) || !BuffersCreated) return AudioHardwareFault;
  Started = true;
  return AudioOK;
}

// Succeeds even when the driver is not running. DisposeBuffers also calls it on a running driver,
// and that call counts in StopCalls.
int32_t TFakeAudioDriver::Stop() {
  ++StopCalls;
  Started = false;
  return AudioOK;
}

int32_t TFakeAudioDriver::GetChannels(int32_t& Inputs, int32_t& Outputs) {
  if (Fails(fafGetChannels)) return AudioHardwareFault;
  Inputs = Setup.Inputs;
  Outputs = Setup.Outputs;
  return AudioOK;
}

int32_t TFakeAudioDriver::GetLatencies(int32_t& Input, int32_t& Output) {
  if (Fails(fafGetLatencies)) return AudioHardwareFault;
  Input = Setup.InputLatency;
  Output = Setup.OutputLatency;
  return AudioOK;
}

int32_t TFakeAudioDriver::GetBufferSize(int32_t& Minimum, int32_t& Maximum, int32_t& Preferred,
                                        int32_t& Granularity) {
  if (Fails(fafGetBufferSize)) return AudioHardwareFault;
  Minimum = Setup.MinimumBuffer;
  Maximum = Setup.MaximumBuffer;
  Preferred = Setup.PreferredBuffer;
  Granularity = Setup.Granularity;
  return AudioOK;
}

// Compares rates exactly and ignores Setup.Failures. With AcceptedRates {44100, 48000}, a Rate of
// 44100.5 gives AudioNoClock.
int32_t TFakeAudioDriver::CanSampleRate(double Rate) {
  if (Setup.AcceptedRates.empty()) return Rate > 0.0 ? AudioOK : AudioNoClock;
  return std::find(Setup.AcceptedRates.begin(), Setup.AcceptedRates.end(), Rate) != Setup.AcceptedRates.end()
             ? AudioOK
             : AudioNoClock;
}

int32_t TFakeAudioDriver::GetSampleRate(double& Rate) {
  if (Fails(fafGetSampleRate)) return AudioHardwareFault;
  Rate = Setup.SampleRate;
  return AudioOK;
}

int32_t TFakeAudioDriver::SetSampleRate(double Rate) {
  // Recorded before either refusal, so the list also holds the rates that were turned down.
  SetRateCalls.push_back(Rate);
  if (Fails(fafSetSampleRate)) return AudioHardwareFault;
  if (CanSampleRate(Rate) != AudioOK) return AudioNoClock;
  // Overwrites the configured rate, which is what GetSampleRate and SwitchWithTime report from
  // then on.
  Setup.SampleRate = Rate;
  return AudioOK;
}

int32_t TFakeAudioDriver::GetClockSources(TAudioClockSource* Sources, int32_t& Count) {
  return OneClockSource(Sources, Count, "Manual");
}

int32_t TFakeAudioDriver::SetClockSource(int32_t Reference) {
  return Reference == 0 ? AudioOK : AudioInvalidParameter;
}

int32_t TFakeAudioDriver::GetSamplePosition(int64_t& Position, int64_t& TimeStamp) {
  if (Fails(fafGetSamplePosition)) return AudioHardwareFault;
  // The position moves only with Switch or SetSamplePosition, while the time stamp is real time.
  // Two calls in a row can return the same position with different stamps.
  Position = SamplePosition.load();
  TimeStamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  return AudioOK;
}

int32_t TFakeAudioDriver::SampleTypeOf(int32_t Channel) const {
  if (Setup.SampleTypes.empty()) return astFloat32LSB;
  // Clamps to the last entry: with two types, channel 5 uses min(5, 1) = 1. The empty check above
  // must come first, because size() - 1 would wrap round on an empty list.
  const size_t I = std::min(static_cast<size_t>(Channel), Setup.SampleTypes.size() - 1);
  return Setup.SampleTypes[I];
}

int32_t TFakeAudioDriver::GetChannelInfo(TAudioChannelInfo& Info) {
  if (Fails(fafGetChannelInfo)) return AudioHardwareFault;
  // The caller fills in Channel and IsInput; the direction picks which count limits the channel.
  const int32_t Count = Info.IsInput ? Setup.Inputs : Setup.Outputs;
  if (Info.Channel < 0 || Info.Channel >= Count) return AudioInvalidParameter;
  Info.IsActive = 0;
  // An input is never active, since CreateBuffers accepts outputs only.
  for (const TChannel& C : Created)
    if (!Info.IsInput && C.Channel == Info.Channel) Info.IsActive = 1;
  Info.ChannelGroup = 0;
  Info.SampleType = SampleTypeOf(Info.Channel);
  CopyText(Info.Name, (Info.IsInput ? "In " : "Out ") + std::to_string(Info.Channel + 1), 32);
  return AudioOK;
}

int32_t TFakeAudioDriver::CreateBuffers(TAudioBufferInfo* Infos, int32_t Channels, int32_t Size,
                                        const TAudioCallbacks* NewCallbacks) {
  if (Fails(fafCreateBuffers)) return AudioHardwareFault;
  // A second set of buffers is refused until DisposeBuffers has run.
  if (BuffersCreated) return AudioInvalidMode;
  if (Size < 1 || Channels < 1 || NewCallbacks == nullptr) return AudioInvalidParameter;
  // Drops channels that an earlier call added before it was refused partway through the loop.
  Created.clear();
  for (int32_t I = 0; I < Channels; ++I) {
    TAudioBufferInfo& Info = Infos[I];
    if (Info.IsInput || Info.Channel < 0 || Info.Channel >= Setup.Outputs) return AudioInvalidParameter;
    TChannel C;
    C.Channel = Info.Channel;
    // An unknown type still gets 4 bytes a sample, so a stray write stays inside.
    const int32_t SampleBytes = AudioSampleBytes(SampleTypeOf(Info.Channel));
    C.Bytes = (SampleBytes > 0 ? SampleBytes : 4) * Size;
    // Bytes the host never writes stay 0xEE, so they can be told apart from written zeros.
    for (auto& Half : C.Halves) Half.assign(static_cast<size_t>(C.Bytes), 0xEE);
    Created.push_back(std::move(C));
  }
  // Runs only after every channel was accepted, so a refused call leaves the Buffers pointers in
  // Infos untouched. The pointers stay valid until DisposeBuffers.
  for (int32_t I = 0; I < Channels; ++I)
    for (int32_t H = 0; H < 2; ++H) Infos[I].Buffers[H] = Created[static_cast<size_t>(I)].Halves[H].data();
  BufferSize = Size;
  // Copies the structure, so the caller's own need not outlive this call.
  Callbacks = *NewCallbacks;
  BuffersCreated = true;
  return AudioOK;
}

int32_t TFakeAudioDriver::DisposeBuffers() {
  ++DisposeCalls;
  // Stops before the memory goes, as clearing Created ends the pointers handed out by
  // CreateBuffers.
  if (Started) Stop();
  Created.clear();
  BuffersCreated = false;
  return AudioOK;
}

int32_t TFakeAudioDriver::OutputReady() {
  // Counted before the failure test, so refused calls count as well.
  OutputReadyCalls.fetch_add(1);
  return Fails(fafOutputReady) ? AudioNotPresent : AudioOK;
}

void TFakeAudioDriver::Switch(int32_t Index) {
  // Moves on before the callback, so a GetSamplePosition made inside it already sees the new
  // value: with 256-frame buffers the first switch reports 256.
  SamplePosition.fetch_add(BufferSize);
  if (Callbacks.BufferSwitch) Callbacks.BufferSwitch(Index, 0);
}

// Leaves SamplePosition alone: the given position reaches the host only through Time, so
// GetSamplePosition does not follow it.
void TFakeAudioDriver::SwitchWithTime(int32_t Index, int64_t Position) {
  TAudioTime Time;
  Time.Flags = atfSamplePositionValid | atfSampleRateValid;
  Time.SamplePosition = Position;
  Time.SampleRate = Setup.SampleRate;
  if (Callbacks.BufferSwitchTimeInfo) Callbacks.BufferSwitchTimeInfo(&Time, Index, 0);
}

// Slot must be below CreatedChannels() and Half must be 0 or 1; neither is checked here.
uint8_t* TFakeAudioDriver::HalfData(int32_t Slot, int32_t Half) {
  return Created[static_cast<size_t>(Slot)].Halves[Half].data();
}

int32_t TFakeAudioDriver::HalfBytes(int32_t Slot) const { return Created[static_cast<size_t>(Slot)].Bytes; }

} // namespace Platform
