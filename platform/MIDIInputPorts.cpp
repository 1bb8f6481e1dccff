// MIDI input port names from the ALSA sequencer.
#include "platform/MIDIInputPorts.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include "platform/SequencerPorts.h"

namespace Platform {

std::vector<TMIDIInputPort> ListMIDIInputPorts(const char* SequencerDevice) {
  std::vector<TMIDIInputPort> Ports;
  // Without the device libasound would only report an error on the console.
  if (SequencerDevice == nullptr || access(SequencerDevice, R_OK) != 0) return Ports;
  snd_seq_t* Sequencer = nullptr;
  if (snd_seq_open(&Sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return Ports;
  for (const TSequencerPort& Found : ListSequencerPorts(Sequencer, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) {
    if ((Found.Type & SND_SEQ_PORT_TYPE_MIDI_GENERIC) == 0) continue;
    TMIDIInputPort Entry;
    Entry.Client = Found.Client;
    Entry.Port = Found.Port;
    Entry.Name = Found.ClientName + ": " + Found.PortName;
    Ports.push_back(std::move(Entry));
  }
  snd_seq_close(Sequencer);
  return Ports;
}

} // namespace Platform
