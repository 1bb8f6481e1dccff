// The low-latency output (mode 18): a driver's double buffer fed from a
// rendering thread woken at every buffer switch.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineThread.h"
#include "foundation/QuvaGUIDTools.h"
#include "platform/AudioDriver.h"
#include "playback/output/EngineSound.h"

// The driver interface as the output sees it.
using IQuvaASIO = Platform::TAudioDriver;

// One driver object behind IQuvaASIO; every method forwards to the driver.
class TQuvaASIO : public IQuvaASIO {
public:
  explicit TQuvaASIO(std::unique_ptr<Platform::TAudioDriver> ADriver) : Driver(std::move(ADriver)) {}

  int32_t Init(void* SystemHandle) override { return Driver->Init(SystemHandle); }
  void GetDriverName(char* Name) override { Driver->GetDriverName(Name); }
  int32_t GetDriverVersion() override { return Driver->GetDriverVersion(); }
  void GetErrorMessage(char* Text) override { Driver->GetErrorMessage(Text); }
  int32_t Start() override { return Driver->Start(); }
  int32_t Stop() override { return Driver->Stop(); }
  int32_t GetChannels(int32_t& Inputs, int32_t& Outputs) override { return Driver->GetChannels(Inputs, Outputs); }
  int32_t GetLatencies(int32_t& Input, int32_t& Output) override { return Driver->GetLatencies(Input, Output); }
  int32_t GetBufferSize(int32_t& Minimum, int32_t& Maximum, int32_t& Preferred, int32_t& Granularity) override {
    return Driver->GetBufferSize(Minimum, Maximum, Preferred, Granularity);
  }
  int32_t CanSampleRate(double Rate) override { return Driver->CanSampleRate(Rate); }
  int32_t GetSampleRate(double& Rate) override { return Driver->GetSampleRate(Rate); }
  int32_t SetSampleRate(double Rate) override { return Driver->SetSampleRate(Rate); }
  int32_t GetClockSources(Platform::TAudioClockSource* Sources, int32_t& Count) override {
    return Driver->GetClockSources(Sources, Count);
  }
  int32_t SetClockSource(int32_t Reference) override { return Driver->SetClockSource(Reference); }
  int32_t GetSamplePosition(int64_t& Position, int64_t& TimeStamp) override {
    return Driver->GetSamplePosition(Position, TimeStamp);
  }
  int32_t GetChannelInfo(Platform::TAudioChannelInfo& Info) override { return Driver->GetChannelInfo(Info); }
  int32_t CreateBuffers(Platform::TAudioBufferInfo* Infos, int32_t Channels, int32_t BufferSize,
                        const Platform::TAudioCallbacks* Callbacks) override {
    return Driver->CreateBuffers(Infos, Channels, BufferSize, Callbacks);
  }
  int32_t DisposeBuffers() override { return Driver->DisposeBuffers(); }
  int32_t ControlPanel() override { return Driver->ControlPanel(); }
  int32_t Future(int32_t Selector, void* Option) override { return Driver->Future(Selector, Option); }
  int32_t OutputReady() override { return Driver->OutputReady(); }

  // The driver object itself (tests look at their fakes through it).
  Platform::TAudioDriver* Inner() const { return Driver.get(); }

private:
  std::unique_ptr<Platform::TAudioDriver> Driver;
};

namespace QuvaASIO {
// A wrapper around a new driver of the installed class, or none.
std::unique_ptr<TQuvaASIO> OpenDriver(const TGUID& Class);
} // namespace QuvaASIO

class TEngineSoundWin32ASIO;

// The rendering thread: waits for a buffer switch, then renders the half it
// names under the engine lock. The switch's time information and half are
// handed over from the driver's thread without a lock (a sequence count around
// the fields, one writer), and the wake-up never blocks the driver.
class TEngineSoundWin32ASIOThread : public TEngineThread {
public:
  explicit TEngineSoundWin32ASIOThread(TEngineSoundWin32ASIO* AOwner) : Owner(AOwner) {}

  // The driver's side: records the switch and wakes the thread.
  void PostSwitch(const Platform::TAudioTime& Time, int32_t Index);
  // The thread's side: the last switch recorded, whole; the result tells one
  // switch from the next.
  uint32_t ReadSwitch(Platform::TAudioTime& Time, int32_t& Index) const;
  // Forgets a switch recorded but not yet taken (before a new start).
  void ClearSwitch();

  std::atomic<bool> Running{false};

protected:
  void Execute() override;
  void WakeUp() override;

private:
  void Signal();

  TEngineSoundWin32ASIO* Owner;
  uint32_t LastTaken = 0; // the switch rendered last (thread only)
  // The auto-reset event: 1 when signalled.
  std::atomic<uint32_t> SwitchSignal{0};
  // Even when stable, odd while the driver's thread writes.
  std::atomic<uint32_t> Sequence{0};
  std::atomic<uint32_t> SwitchFlags{0};
  std::atomic<int64_t> SwitchPosition{0};
  std::atomic<int64_t> SwitchSystemTime{0};
  std::atomic<double> SwitchRate{0.0};
  std::atomic<int32_t> SwitchIndex{-1};
};

class TEngineSoundWin32ASIO : public TEngineSound {
public:
  static constexpr int32_t OutputMode = 18;
  static constexpr int32_t MaxDriverChannels = 32;

  // Converts Frames mixer samples into a driver buffer of one sample type.
  using TWriter = void (*)(const float* Source, uint8_t* Destination, int32_t Frames,
                           EngineFunctions::TEngineQuantizer& Quantizer);
  struct TSampleFormat {
    TWriter Writer = nullptr; // none: the type is not supported
    int32_t Bits = 0;         // given to the quantiser (floats: their width)
    bool Float = false;
  };
  // The writer, quantiser bits and kind of a driver sample type.
  static TSampleFormat FormatOfSampleType(int32_t SampleType);

  explicit TEngineSoundWin32ASIO(TEngineTrackMixer* AMixer = nullptr);
  ~TEngineSoundWin32ASIO() override;

  bool Close() override;
  bool Open() override;
  bool Start() override;
  void Stop() override;
  bool IsReady() override { return true; }
  int64_t GetPlayedSamples() override;
  int32_t GetPlayingBufferIndex() override;
  TEngineTrackMixerBlockInfo* GetPlayingBufferData() override;
  TEngineTrackMixerSnapshot* GetCurrentSnapshot() override;
  int32_t GetSamplesSinceSnapshot() override;
  int32_t GetSongPosition() override;
  void Lock() override;
  void Unlock() override;

  // Renders the half named by a switch and writes every channel into it; the
  // rendering thread calls it under its lock. Nothing happens (not even
  // OutputReady) while closed, for a half other than 0 and 1, or while the
  // engine lock is counted.
  void FillBuffers(const Platform::TAudioTime& Time, int32_t Index);
  // The mixer's buffers as the driver's channels take them: left and right
  // exchanged when the mixer flips stereo.
  void ChooseChannelBuffers();

  // The driver's callbacks; they reach the output through CurrentOutput.
  static void BufferSwitch(int32_t Index, int32_t DirectProcess);
  static void SampleRateDidChange(double Rate);
  static intptr_t AsioMessage(int32_t Selector, int32_t Value, void* Message, double* Option);
  static Platform::TAudioTime* BufferSwitchTimeInfo(Platform::TAudioTime* Time, int32_t Index, int32_t DirectProcess);
  static std::atomic<TEngineSoundWin32ASIO*> CurrentOutput;

  std::unique_ptr<TQuvaASIO> Driver;
  Platform::TAudioCallbacks Callbacks;
  int32_t InputCount = 0, OutputCount = 0;
  int32_t MinBufferSize = 0, MaxBufferSize = 0, PreferredBufferSize = 0, BufferGranularity = 0;
  double DriverSampleRate = 0.0;
  bool OutputReadySupported = false;
  int32_t InputLatency = 0, OutputLatency = 0;
  std::array<Platform::TAudioBufferInfo, MaxDriverChannels> BufferInfos{};
  std::array<Platform::TAudioChannelInfo, MaxDriverChannels> ChannelInfos{};
  std::array<TEngineSoundBufferInfo, 2> Halves{};
  TGUID DriverClass;
  TEngineThreadPtr<TEngineSoundWin32ASIOThread> ASIOThread;
  std::array<float*, 16> ChannelBuffers{};
  std::array<TWriter, MaxDriverChannels> Writers{};
  std::array<EngineFunctions::TEngineQuantizer, MaxDriverChannels> Quantizers{};

private:
  THeardSnapshot Heard();
  void FreeDriver();
  void PauseThread();
  void ResumeThread();
  bool ThreadPaused = true; // the start gate counts as a pause
  std::vector<float> MonoBuffer; // both sides folded, for a mono device
};
