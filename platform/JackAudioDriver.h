// The low-latency driver over a JACK client: two output ports, the server's
// rate and period as the driver's, the double buffer fed by the host.
#pragma once
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioDriver.h"

namespace Platform {

// Each process cycle plays one period from a small queue and, once the host
// has answered the previous switch with OutputReady, asks for the other half
// through a buffer switch. OutputReady (on the host's thread) copies the half
// the host just filled into the queue, so the process callback never reads a
// half the host may be writing, and never waits. A host that skips a switch
// gets it again after a few silent cycles.
class TJackAudioDriver : public TAudioDriver {
public:
  static constexpr int32_t Channels = 2;
  static constexpr int32_t QueuePeriods = 4;
  static constexpr int32_t UnansweredCyclesBeforeRepeat = 4;

  TJackAudioDriver() = default;
  ~TJackAudioDriver() override;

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
  int32_t CreateBuffers(TAudioBufferInfo* Infos, int32_t Count, int32_t BufferSize,
                        const TAudioCallbacks* Callbacks) override;
  int32_t DisposeBuffers() override;
  int32_t ControlPanel() override { return AudioNotPresent; }
  int32_t Future(int32_t, void*) override { return AudioInvalidParameter; }
  int32_t OutputReady() override;

  // The server's frames since the client started (a cycle the server ran
  // without this client counts too), and the frames that came from the host.
  int64_t FramesPlayed() const { return Played.load(std::memory_order_acquire); }
  int64_t FramesFromHost() const { return FromHost.load(std::memory_order_acquire); }
  std::string ClientName() const;

private:
  static int ProcessCallback(jack_nframes_t Frames, void* Self);
  void Process(jack_nframes_t Frames);
  void Cycle(jack_nframes_t Frames);
  void Close();

  jack_client_t* Client = nullptr;
  jack_port_t* Ports[Channels] = {};
  int32_t Rate = 0;
  int32_t Period = 0;
  bool Active = false;
  std::string Error = "No error";

  // The double buffer the host writes, per created channel (-1: not created).
  int32_t PortOfSlot[Channels] = {-1, -1};
  int32_t SlotCount = 0;
  std::vector<float> Halves[Channels][2];
  TAudioCallbacks Callbacks;
  bool UseTimeInfo = false;

  // Single-producer (OutputReady) single-consumer (process) queue of periods.
  std::vector<float> Queue[Channels];
  std::atomic<uint64_t> QueueWritten{0}, QueueRead{0}; // frames
  std::atomic<int32_t> RequestedHalf{1};
  std::atomic<bool> Answered{true};
  int32_t UnansweredCycles = 0;

  std::atomic<int64_t> Played{0}, FromHost{0}, CycleTime{0};
  // The server's frame time at the end of this client's last cycle (process
  // thread only; reset by Start).
  bool ClockStarted = false;
  jack_nframes_t ClockEnd = 0;
  // Publishes the set-up to the process thread (Start), and each cycle's work
  // back to whoever stopped the client (Stop): libjack's own hand-over goes
  // through shared memory that no race checker sees.
  std::atomic<bool> Armed{false};
  std::atomic<uint64_t> Cycles{0};
};

} // namespace Platform
