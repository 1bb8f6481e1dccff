// One MIDI output device: opening by index, short and system-exclusive messages, closing; and the list of device names.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineCriticalSection.h"
#include "platform/MIDIOutputPorts.h"

class TEngineMIDIEvent;

namespace EngineMIDIOutput {

// The system's MIDI output device names, one per device index (each at most
// 32 characters; empty for a device whose name could not be read). Filled by
// Initialize, emptied by Finalize.
extern std::vector<std::string> DeviceNames;
int32_t GetDeviceCount();

// Lists the devices of the system in use (logging it); Finalize clears the list.
void Initialize();
void Finalize();

// A zero-filled block for a long message's bytes; nil when it cannot be had.
// FreeLongMessage does nothing for nil.
uint8_t* AllocLongMessage(size_t Bytes);
void FreeLongMessage(uint8_t* Block);

// Long messages sent and not yet reported done (their blocks still held).
int32_t LongMessagesInFlight();

} // namespace EngineMIDIOutput

// Closed after creation. Its users (the routing graph's MIDI-out operators
// and the MIDI output thread) hold Lock around their queue work and sends.
class TEngineMIDIOutput {
public:
  TEngineMIDIOutput();
  virtual ~TEngineMIDIOutput();
  TEngineMIDIOutput(const TEngineMIDIOutput&) = delete;
  TEngineMIDIOutput& operator=(const TEngineMIDIOutput&) = delete;

  // Nothing while closed; an event with a system-exclusive block goes as one
  // long message of its length, any other as a short message.
  virtual void SendEvent(const TEngineMIDIEvent& Event);
  // Nothing for status 0.
  virtual void SendShortMessage(uint8_t Status, uint8_t Data1, uint8_t Data2);
  // Copies Length (0..65535) bytes into a message of its own and sends it; the
  // message is freed once the device reports it done, or at once when
  // preparing or sending fails. The device's result code.
  virtual int32_t SendLongMessage(const uint8_t* Data, int32_t Length);
  // Opens the selected device; false (and closed) on failure.
  virtual bool Open();
  // True when the device was open and closed without error; closed afterwards
  // in every case.
  virtual bool Close();

  // Accepted only while closed, when the system has devices, and for an index
  // below the device count or -1 (the default device).
  bool SelectDevice(int32_t Index);

  bool IsClosed() const { return Closed; }
  int32_t GetDevice() const { return Device; }

  TEngineCriticalSection Lock;

private:
  static void DoneCallback(void* Context, Platform::TMIDIOutputHeader* Header);

  std::unique_ptr<Platform::TMIDIOutputDevice> Handle;
  int32_t Device = 0;
  bool Closed = true;
};
