// MIDI output over the ALSA sequencer, and the choice of the system in use.
#include "platform/MIDIOutputPorts.h"

#include "platform/SequencerPorts.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <vector>

namespace Platform {

namespace {

// Lists the sequencer ports that accept MIDI and sends messages to one of them. Calls that list or
// open get a sequencer handle of their own from OpenSequencer and walk the ports afresh, so an
// index holds only while the set of ports stays the same. Open connects a new port to the chosen
// one and hands handle, port and encoder to a TALSAMIDIOutputDevice, which owns handle and encoder
// until Close. Short messages pass through the encoder, long ones go as one event, and both leave
// by Output. InstalledSystem is not owned; null selects the built-in system.
TMIDIOutputSystem* InstalledSystem = nullptr;

using TPortAddress = TSequencerPort;

// Opens the sequencer quietly: without the device libasound would report an
// error on the console.
snd_seq_t* OpenSequencer(const std::string& Device, int Streams) {
  // Device only decides whether to try: the open itself goes to ALSA's "default" sequencer. A
  // missing path and a failed open both come back as null.
  if (access(Device.c_str(), R_OK | W_OK) != 0) return nullptr;
  snd_seq_t* Sequencer = nullptr;
  if (snd_seq_open(&Sequencer, "default", Streams, 0) < 0) return nullptr;
  return Sequencer;
}

// The writable ports of the other clients, in the sequencer's order.
std::vector<TPortAddress> ListWritablePorts(snd_seq_t* Sequencer) {
  return ListSequencerPorts(Sequencer, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

class TALSAMIDIOutputDevice : public TMIDIOutputDevice {
public:
  TALSAMIDIOutputDevice(snd_seq_t* ASequencer, int APort, snd_midi_event_t* AEncoder, TMIDIOutputDone ADone,
                        void* AContext)
      : Sequencer(ASequencer), Port(APort), Encoder(AEncoder), Done(ADone), Context(AContext) {}
  ~TALSAMIDIOutputDevice() override { Close(); }

  int32_t SendShort(uint32_t Message) override {
    if (Sequencer == nullptr) return MIDIOutInvalidHandle;
    const uint8_t Status = uint8_t(Message);
    uint8_t Bytes[3] = {Status, uint8_t(Message >> 8), uint8_t(Message >> 16)};
    long Count = 3;
    // The length follows from the status. Program change and channel pressure share their top
    // three bits, so 0xC5 and 0xD3 both mask to 0xC0 and take two bytes, as do 0xF1 and 0xF3. 0xF6
    // and the real-time statuses from 0xF8 up stand alone.
    if ((Status & 0xE0) == 0xC0 || Status == 0xF1 || Status == 0xF3) Count = 2;
    else if (Status == 0xF6 || Status >= 0xF8) Count = 1;
    snd_seq_event_t Event;
    snd_seq_ev_clear(&Event);
    // Drops whatever an earlier, incomplete message left in the encoder, which would otherwise mix
    // with these bytes.
    snd_midi_event_reset_encode(Encoder);
    if (snd_midi_event_encode(Encoder, Bytes, Count, &Event) <= 0 || Event.type == SND_SEQ_EVENT_NONE)
      return MIDIOutInvalidParameter;
    return Output(Event);
  }

  int32_t Prepare(TMIDIOutputHeader& Header) override {
    if (Sequencer == nullptr) return MIDIOutInvalidHandle;
    if (Header.Data == nullptr || Header.Length == 0) return MIDIOutInvalidParameter;
    Header.Prepared = true;
    Header.Done = false;
    return MIDIOutOK;
  }

  int32_t Unprepare(TMIDIOutputHeader& Header) override {
    Header.Prepared = false;
    return MIDIOutOK;
  }

  // The sequencer copies the bytes: once the event is out, the message is done.
  int32_t SendLong(TMIDIOutputHeader& Header) override {
    if (Sequencer == nullptr) return MIDIOutInvalidHandle;
    if (!Header.Prepared) return MIDIOutUnprepared;
    snd_seq_event_t Event;
    snd_seq_ev_clear(&Event);
    snd_seq_ev_set_sysex(&Event, Header.Length, Header.Data);
    const int32_t Result = Output(Event);
    // On failure no notice is sent, so the caller has the header back as soon as this returns.
    if (Result != MIDIOutOK) return Result;
    Header.Done = true;
    if (Done != nullptr) Done(Context, &Header);
    return MIDIOutOK;
  }

  int32_t Close() override {
    // A null Sequencer marks the device closed, so the destructor can follow an explicit Close
    // without freeing anything twice.
    if (Sequencer == nullptr) return MIDIOutInvalidHandle;
    snd_seq_drain_output(Sequencer);
    snd_midi_event_free(Encoder);
    snd_seq_close(Sequencer);
    Sequencer = nullptr;
    Encoder = nullptr;
    return MIDIOutOK;
  }

private:
  int32_t Output(snd_seq_event_t& Event) {
    // The event goes to the subscribers of our port, among them the one Open connected, and
    // bypasses the sequencer's queues, so it is not held back for a set time.
    snd_seq_ev_set_source(&Event, Port);
    snd_seq_ev_set_subs(&Event);
    snd_seq_ev_set_direct(&Event);
    return snd_seq_event_output_direct(Sequencer, &Event) < 0 ? MIDIOutError : MIDIOutOK;
  }

  snd_seq_t* Sequencer;
  int Port;
  snd_midi_event_t* Encoder;
  TMIDIOutputDone Done;
  void* Context;
};

} // namespace

TMIDIOutputSystem& GetMIDIOutputSystem() {
  static TALSAMIDIOutputSystem Sequencer;
  return InstalledSystem != nullptr ? *InstalledSystem : Sequencer;
}

void SetMIDIOutputSystem(TMIDIOutputSystem* System) { InstalledSystem = System; }

bool TALSAMIDIOutputSystem::Available() const {
  snd_seq_t* Sequencer = OpenSequencer(SequencerDevice, SND_SEQ_OPEN_OUTPUT);
  if (Sequencer == nullptr) return false;
  snd_seq_close(Sequencer);
  return true;
}

int32_t TALSAMIDIOutputSystem::GetDeviceCount() {
  snd_seq_t* Sequencer = OpenSequencer(SequencerDevice, SND_SEQ_OPEN_OUTPUT);
  if (Sequencer == nullptr) return 0;
  const size_t Count = ListWritablePorts(Sequencer).size();
  snd_seq_close(Sequencer);
  return int32_t(Count);
}

int32_t TALSAMIDIOutputSystem::GetDeviceName(int32_t Index, std::string& Name) {
  Name.clear();
  snd_seq_t* Sequencer = OpenSequencer(SequencerDevice, SND_SEQ_OPEN_OUTPUT);
  if (Sequencer == nullptr) return MIDIOutBadDeviceID;
  const std::vector<TPortAddress> Ports = ListWritablePorts(Sequencer);
  snd_seq_close(Sequencer);
  if (Index < 0 || size_t(Index) >= Ports.size()) return MIDIOutBadDeviceID;
  Name = Ports[size_t(Index)].PortName.substr(0, MIDIOutNameLength);
  return MIDIOutOK;
}

int32_t TALSAMIDIOutputSystem::Open(int32_t Index, TMIDIOutputDone Done, void* Context,
                                    std::unique_ptr<TMIDIOutputDevice>& Device) {
  // A device the caller still holds is destroyed first, even if this open then fails.
  Device.reset();
  snd_seq_t* Sequencer = OpenSequencer(SequencerDevice, SND_SEQ_OPEN_OUTPUT);
  if (Sequencer == nullptr) return MIDIOutBadDeviceID;
  const std::vector<TPortAddress> Ports = ListWritablePorts(Sequencer);
  if (Index == -1 && !Ports.empty()) Index = 0;
  if (Index < 0 || size_t(Index) >= Ports.size()) {
    snd_seq_close(Sequencer);
    return MIDIOutBadDeviceID;
  }
  snd_seq_set_client_name(Sequencer, "Ombrivaster");
  const int Port = snd_seq_create_simple_port(Sequencer, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  snd_midi_event_t* Encoder = nullptr;
  // The encoder is made last in the chain, so on failure there is just Sequencer to close, which
  // also removes the port. A 16-byte buffer is enough, since the encoder sees short messages of up
  // to three bytes and system-exclusive data goes around it.
  if (Port < 0 || snd_seq_connect_to(Sequencer, Port, Ports[size_t(Index)].Client, Ports[size_t(Index)].Port) < 0 ||
      snd_midi_event_new(16, &Encoder) < 0) {
    snd_seq_close(Sequencer);
    return MIDIOutError;
  }
  snd_midi_event_no_status(Encoder, 1);
  Device = std::make_unique<TALSAMIDIOutputDevice>(Sequencer, Port, Encoder, Done, Context);
  return MIDIOutOK;
}

} // namespace Platform
