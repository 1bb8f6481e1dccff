// MIDI input over the ALSA sequencer, and the fake device.
#include "platform/MIDIInputDevice.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MIDIInputPorts.h"

namespace Platform {

namespace {

// The short message of a sequencer event; 0 for events that have none.
uint32_t ShortMessage(const snd_seq_event_t& E) {
  // Masking the channel to 4 bits and the data to 7 keeps a value from spilling into its
  // neighbour: note 60 at velocity 100 on channel 2 gives 0x92 | 0x3C00 | 0x640000 = 0x643C92.
  // Every status used below has its top bit set, which leaves 0 free to mean no message.
  auto Pack = [](uint32_t Status, uint32_t Channel, uint32_t D1, uint32_t D2) {
    return (Status | (Channel & 0x0F)) | ((D1 & 0x7F) << 8) | ((D2 & 0x7F) << 16);
  };
  switch (E.type) {
  case SND_SEQ_EVENT_NOTEON:
    return Pack(0x90, E.data.note.channel, E.data.note.note, E.data.note.velocity);
  case SND_SEQ_EVENT_NOTEOFF:
    return Pack(0x80, E.data.note.channel, E.data.note.note, E.data.note.velocity);
  case SND_SEQ_EVENT_KEYPRESS:
    return Pack(0xA0, E.data.note.channel, E.data.note.note, E.data.note.velocity);
  case SND_SEQ_EVENT_CONTROLLER:
    return Pack(0xB0, E.data.control.channel, E.data.control.param, E.data.control.value);
  case SND_SEQ_EVENT_PGMCHANGE:
    return Pack(0xC0, E.data.control.channel, E.data.control.value, 0);
  case SND_SEQ_EVENT_CHANPRESS:
    return Pack(0xD0, E.data.control.channel, E.data.control.value, 0);
  case SND_SEQ_EVENT_PITCHBEND: {
    // ALSA centres the bend on 0 while the short message carries an unsigned 14-bit value, low
    // seven bits first. The centre becomes 8192 and goes out as 0 and 64; the clamp holds the
    // result to 14 bits.
    const int32_t Value = std::clamp(E.data.control.value + 8192, 0, 16383);
    return Pack(0xE0, E.data.control.channel, Value & 0x7F, Value >> 7);
  }
  default:
    return 0;
  }
}

// Open starts Reader, whose Run turns events into callbacks until Close sets Stop. Sequencer and
// Callback are written only while no reader runs, so Stop is the one shared field that has to be
// atomic. The callback must not call Open or Close, as Close would then join the thread it runs
// on.
class TALSAMIDIInputDevice : public TMIDIInputDevice {
public:
  explicit TALSAMIDIInputDevice(const char* Device) : Device(Device ? Device : "") {}
  ~TALSAMIDIInputDevice() override { Close(); }

  bool Open(int32_t PortIndex, TMIDIInputCallback NewCallback) override {
    // A second Open drops the old connection first, so a failed one leaves the device closed.
    Close();
    const std::vector<TMIDIInputPort> Ports = ListMIDIInputPorts(Device.c_str());
    if (PortIndex < 0 || PortIndex >= static_cast<int32_t>(Ports.size())) return false;
    if (snd_seq_open(&Sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
      Sequencer = nullptr;
      return false;
    }
    snd_seq_set_client_name(Sequencer, "Ombrivaster");
    const int Port = snd_seq_create_simple_port(Sequencer, "MIDI In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (Port < 0 || snd_seq_connect_from(Sequencer, Port, Ports[PortIndex].Client, Ports[PortIndex].Port) < 0) {
      snd_seq_close(Sequencer);
      Sequencer = nullptr;
      return false;
    }
    Callback = std::move(NewCallback);
    Stop = false;
    Reader = std::thread([this] { Run(); });
    return true;
  }

  void Close() override {
    // Join before closing: Run may still be in poll or in the callback, and it uses Sequencer and
    // Callback until it ends. The wait is about 50 ms at most, plus a callback already running.
    if (Reader.joinable()) {
      Stop = true;
      Reader.join();
    }
    if (Sequencer != nullptr) snd_seq_close(Sequencer);
    Sequencer = nullptr;
    Callback = nullptr;
  }

private:
  void Run() {
    const int Count = snd_seq_poll_descriptors_count(Sequencer, POLLIN);
    std::vector<pollfd> Fds(static_cast<size_t>(std::max(Count, 1)));
    const int Filled = snd_seq_poll_descriptors(Sequencer, Fds.data(), static_cast<unsigned>(Fds.size()), POLLIN);
    while (!Stop) {
      // Wake at least every 50 ms to see the stop flag.
      if (poll(Fds.data(), static_cast<nfds_t>(Filled), 50) <= 0) continue;
      snd_seq_event_t* Event = nullptr;
      // The sequencer was opened non-blocking, so an empty queue gives a negative result, which
      // ends this loop and returns to poll. One wake can thus deliver several events.
      while (!Stop && snd_seq_event_input(Sequencer, &Event) >= 0 && Event != nullptr) {
        const uint32_t Message = ShortMessage(*Event);
        if (Message != 0 && Callback) Callback(Message, GetTicks());
      }
    }
  }

  std::string Device;
  snd_seq_t* Sequencer = nullptr;
  TMIDIInputCallback Callback;
  std::atomic<bool> Stop{false};
  std::thread Reader;
};

} // namespace

std::unique_ptr<TMIDIInputDevice> CreateMIDIInputDevice(const char* SequencerDevice) {
  return std::make_unique<TALSAMIDIInputDevice>(SequencerDevice);
}

bool TFakeMIDIInputDevice::Open(int32_t PortIndex, TMIDIInputCallback NewCallback) {
  std::lock_guard<std::mutex> Guard(Lock);
  // Clearing first means that a refused index also closes a port that was open.
  Port = -1;
  Callback = nullptr;
  if (PortIndex < 0 || PortIndex >= Ports) return false;
  Port = PortIndex;
  Callback = std::move(NewCallback);
  return true;
}

void TFakeMIDIInputDevice::Close() {
  std::lock_guard<std::mutex> Guard(Lock);
  Port = -1;
  Callback = nullptr;
}

bool TFakeMIDIInputDevice::Send(uint8_t Status, uint8_t Data1, uint8_t Data2, uint32_t TimeMs) {
  // The callback runs with Lock held, so Close cannot return in the middle of one. In turn the
  // callback must not call into this device, as the mutex is not recursive.
  std::lock_guard<std::mutex> Guard(Lock);
  if (Port < 0 || !Callback) return false;
  Callback(static_cast<uint32_t>(Status) | (static_cast<uint32_t>(Data1) << 8) | (static_cast<uint32_t>(Data2) << 16),
           TimeMs);
  return true;
}

int32_t TFakeMIDIInputDevice::OpenPort() const {
  std::lock_guard<std::mutex> Guard(Lock);
  return Port;
}

} // namespace Platform
