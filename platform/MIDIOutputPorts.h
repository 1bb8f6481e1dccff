// MIDI output devices: the list of devices, opening one, short messages and
// long (system-exclusive) messages with a "done" notice, closing. The
// program's system is the ALSA sequencer; tests install a fake.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

// Results of the MIDI output calls.
enum : int32_t {
  MIDIOutOK = 0,
  MIDIOutError = 1,          // unspecified failure
  MIDIOutBadDeviceID = 2,    // no device with that index
  MIDIOutInvalidHandle = 5,  // the device is closed
  MIDIOutNoMemory = 7,
  MIDIOutInvalidParameter = 11,
  MIDIOutUnprepared = 64,    // a long message was sent without being prepared
  MIDIOutStillPlaying = 65,  // a long message is still in flight
};

// Longest device name kept, in characters.
inline constexpr size_t MIDIOutNameLength = 32;

// A long message: the caller keeps the header and the bytes alive until the
// device reports it done (or until a failed prepare or send returns).
struct TMIDIOutputHeader {
  uint8_t* Data = nullptr;
  uint32_t Length = 0;
  void* User = nullptr; // the caller's value, handed back with "done"
  bool Prepared = false;
  bool Done = false;
};

// Called when a long message is finished with. It runs on the thread that
// made the call to the device (a send, or Close), after the system call
// returned: never on a thread of the system.
using TMIDIOutputDone = void (*)(void* Context, TMIDIOutputHeader* Header);

// One open device.
class TMIDIOutputDevice {
public:
  virtual ~TMIDIOutputDevice() = default;
  // Status in bits 0..7, data 1 in bits 8..15, data 2 in bits 16..23.
  virtual int32_t SendShort(uint32_t Message) = 0;
  virtual int32_t Prepare(TMIDIOutputHeader& Header) = 0;
  virtual int32_t Unprepare(TMIDIOutputHeader& Header) = 0;
  // Sends a prepared message; "done" follows.
  virtual int32_t SendLong(TMIDIOutputHeader& Header) = 0;
  // Reports every message still in flight done, then closes.
  virtual int32_t Close() = 0;
};

// The system's MIDI outputs.
class TMIDIOutputSystem {
public:
  virtual ~TMIDIOutputSystem() = default;
  virtual int32_t GetDeviceCount() = 0;
  // The device's name, cut to MIDIOutNameLength characters.
  virtual int32_t GetDeviceName(int32_t Index, std::string& Name) = 0;
  // Index 0..count-1, or -1 for the default device (the first one).
  virtual int32_t Open(int32_t Index, TMIDIOutputDone Done, void* Context, std::unique_ptr<TMIDIOutputDevice>& Device) = 0;
};

// The system in use: the ALSA sequencer unless a test installed another
// (nil restores the sequencer). The caller keeps an installed system alive.
TMIDIOutputSystem& GetMIDIOutputSystem();
void SetMIDIOutputSystem(TMIDIOutputSystem* System);

// The ALSA sequencer: devices are the writable ports of other clients (not
// the system client's); opening one creates our output port and connects it;
// a system-exclusive message goes as one sequencer event. Without
// SequencerDevice there are no devices.
class TALSAMIDIOutputSystem : public TMIDIOutputSystem {
public:
  explicit TALSAMIDIOutputSystem(std::string ASequencerDevice = "/dev/snd/seq")
      : SequencerDevice(std::move(ASequencerDevice)) {}
  int32_t GetDeviceCount() override;
  int32_t GetDeviceName(int32_t Index, std::string& Name) override;
  int32_t Open(int32_t Index, TMIDIOutputDone Done, void* Context, std::unique_ptr<TMIDIOutputDevice>& Device) override;

  // True when the sequencer device exists and can be opened.
  bool Available() const;

private:
  std::string SequencerDevice;
};

} // namespace Platform
