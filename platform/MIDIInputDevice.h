// MIDI input from one port of the ALSA sequencer, in the multimedia layer's
// short-message form, delivered on a thread of the device; and a fake device
// for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

// One short message: status in the low byte, then the two data bytes; the time
// in milliseconds of GetTicks. Runs on the device's own thread.
using TMIDIInputCallback = std::function<void(uint32_t Message, uint32_t TimeMs)>;

class TMIDIInputDevice {
public:
  virtual ~TMIDIInputDevice() = default;
  // Opens the input port of that index (ListMIDIInputPorts' order) and starts
  // delivering. False when there is no such port or it cannot be opened.
  virtual bool Open(int32_t PortIndex, TMIDIInputCallback Callback) = 0;
  // Stops delivering; no callback runs once it returns.
  virtual void Close() = 0;
};

// The ALSA sequencer's input.
std::unique_ptr<TMIDIInputDevice> CreateMIDIInputDevice(const char* SequencerDevice = "/dev/snd/seq");

// A device with a given number of ports whose messages the test sends.
class TFakeMIDIInputDevice : public TMIDIInputDevice {
public:
  explicit TFakeMIDIInputDevice(int32_t Ports = 1) : Ports(Ports) {}
  bool Open(int32_t PortIndex, TMIDIInputCallback Callback) override;
  void Close() override;
  // Delivers one message on the calling thread, as the driver's thread would;
  // false while closed.
  bool Send(uint8_t Status, uint8_t Data1, uint8_t Data2, uint32_t TimeMs = 0);
  int32_t OpenPort() const;

private:
  int32_t Ports;
  mutable std::mutex Lock;
  int32_t Port = -1;
  TMIDIInputCallback Callback;
};

} // namespace Platform
