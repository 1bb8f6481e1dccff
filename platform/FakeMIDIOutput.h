// MIDI output devices for tests: named devices, a manual clock, and a record
// of every message sent and of every "done" notice.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MIDIOutputPorts.h"

namespace Platform {

struct TFakeMIDIMessage {
  int32_t Device = 0; // the index opened (-1 resolved to 0)
  int64_t Time = 0;   // the manual clock when it was sent
  std::vector<uint8_t> Bytes;
  bool Long = false;
};

class TFakeMIDIOutputSystem : public TMIDIOutputSystem {
public:
  explicit TFakeMIDIOutputSystem(std::vector<std::string> ANames = {"Fake Synth"}) : Names(std::move(ANames)) {}
  ~TFakeMIDIOutputSystem() override;

  int32_t GetDeviceCount() override { return int32_t(Names.size()); }
  int32_t GetDeviceName(int32_t Index, std::string& Name) override;
  int32_t Open(int32_t Index, TMIDIOutputDone Done, void* Context, std::unique_ptr<TMIDIOutputDevice>& Device) override;

  // The manual clock: long messages whose transfer ended by the new time are
  // reported done, on the calling thread.
  void Advance(int64_t Milliseconds);
  int64_t Now() const { return Clock; }
  int32_t LongMessagesInFlight() const { return int32_t(InFlight.size()); }

  std::vector<std::string> Names;
  std::vector<TFakeMIDIMessage> Sent;
  std::vector<int32_t> OpenCalls; // the index of every successful open
  int32_t CloseCalls = 0;
  int32_t DoneCalls = 0;
  int32_t OpenDevices = 0;
  // A long message is done this many milliseconds after it was sent.
  int64_t LongMessageMs = 1;
  bool FailOpen = false, FailPrepare = false, FailShort = false;

private:
  friend class TFakeMIDIOutputDevice;
  struct TFlight {
    class TFakeMIDIOutputDevice* Device;
    TMIDIOutputHeader* Header;
    int64_t DoneAt;
  };
  void Finish(class TFakeMIDIOutputDevice* Only, int64_t Until);

  int64_t Clock = 0;
  std::vector<TFlight> InFlight;
  std::vector<class TFakeMIDIOutputDevice*> Devices;
};

} // namespace Platform
