// A low-latency audio driver for tests: configurable channels, sample types,
// rates and failures, and a manual clock that issues the buffer switches on the
// caller's thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioDriver.h"

namespace Platform {

// Operations a fake can be told to fail (with AudioHardwareFault; Init with 0).
enum TFakeAudioFailure : uint32_t {
  fafInit = 1u << 0,
  fafGetChannels = 1u << 1,
  fafGetBufferSize = 1u << 2,
  fafGetSampleRate = 1u << 3,
  fafSetSampleRate = 1u << 4,
  fafCreateBuffers = 1u << 5,
  fafGetChannelInfo = 1u << 6,
  fafGetLatencies = 1u << 7,
  fafStart = 1u << 8,
  fafOutputReady = 1u << 9,
  fafGetSamplePosition = 1u << 10,
};

struct TFakeAudioDriverSetup {
  std::string Name = "Fake Driver";
  int32_t Inputs = 0;
  int32_t Outputs = 2;
  // Sample type of output channel i (the last entry serves the rest).
  std::vector<int32_t> SampleTypes{astFloat32LSB};
  double SampleRate = 48000.0;
  // Rates CanSampleRate and SetSampleRate accept; empty: every rate above 0.
  std::vector<double> AcceptedRates;
  int32_t MinimumBuffer = 64, MaximumBuffer = 2048, PreferredBuffer = 256, Granularity = -1;
  int32_t InputLatency = 0, OutputLatency = 512;
  uint32_t Failures = 0;
};

class TFakeAudioDriver : public TAudioDriver {
public:
  explicit TFakeAudioDriver(TFakeAudioDriverSetup Setup) : Setup(std::move(Setup)) {}

  int32_t Init(void* SystemHandle) override;
  void GetDriverName(char* Name) override;
  int32_t GetDriverVersion() override { return 1; }
  void GetErrorMessage(char* Text) override;
  int32_t Start() override;
  int32_t Stop() override;
  int32_t GetChannels(int32_t& Inputs, int32_t& Outputs) override;
  int32_t GetLatencies(int32_t& Input, int32_t& Output) override;
  int32_t GetBufferSize(int32_t& Minimum, int32_t& Maximum, int32_t& Preferred, int32_t& Granularity) override;
  int32_t CanSampleRate(double Rate) override;
  int32_t GetSampleRate(double& Rate) override;
  int32_t SetSampleRate(double Rate) override;
  int32_t GetClockSources(TAudioClockSource* Sources, int32_t& Count) override;
  int32_t SetClockSource(int32_t Reference) override;
  int32_t GetSamplePosition(int64_t& Position, int64_t& TimeStamp) override;
  int32_t GetChannelInfo(TAudioChannelInfo& Info) override;
  int32_t CreateBuffers(TAudioBufferInfo* Infos, int32_t Channels, int32_t BufferSize,
                        const TAudioCallbacks* Callbacks) override;
  int32_t DisposeBuffers() override;
  int32_t ControlPanel() override { return AudioOK; }
  int32_t Future(int32_t, void*) override { return AudioInvalidParameter; }
  int32_t OutputReady() override;

  // The manual clock: the device has played one more half (SamplePosition grows
  // by the buffer size) and asks for half Index through BufferSwitch.
  void Switch(int32_t Index);
  // Asks for half Index through BufferSwitchTimeInfo with the given position.
  void SwitchWithTime(int32_t Index, int64_t Position);
  void SetSamplePosition(int64_t Position) { SamplePosition.store(Position); }

  // Bytes of half Half of the created channel Slot (in CreateBuffers order).
  uint8_t* HalfData(int32_t Slot, int32_t Half);
  int32_t HalfBytes(int32_t Slot) const;
  int32_t ChannelOfSlot(int32_t Slot) const { return Created[static_cast<size_t>(Slot)].Channel; }
  int32_t CreatedChannels() const { return static_cast<int32_t>(Created.size()); }
  int32_t CreatedBufferSize() const { return BufferSize; }
  int32_t SampleTypeOf(int32_t Channel) const;

  TFakeAudioDriverSetup Setup;
  std::vector<double> SetRateCalls;
  std::atomic<int32_t> OutputReadyCalls{0};
  bool Initialised = false, Started = false, BuffersCreated = false;
  int32_t StartCalls = 0, StopCalls = 0, DisposeCalls = 0;

private:
  struct TChannel {
    int32_t Channel = 0;
    int32_t Bytes = 0;
    std::vector<uint8_t> Halves[2];
  };
  bool Fails(uint32_t Operation) const { return (Setup.Failures & Operation) != 0; }

  std::vector<TChannel> Created;
  int32_t BufferSize = 0;
  TAudioCallbacks Callbacks;
  std::atomic<int64_t> SamplePosition{0};
};

} // namespace Platform
