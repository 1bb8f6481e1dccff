// MIDI input port names from the ALSA sequencer.
#include "platform/MIDIInputPorts.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

namespace Platform {

std::vector<TMIDIInputPort> ListMIDIInputPorts(const char* SequencerDevice) {
  std::vector<TMIDIInputPort> Ports;
  // Without the device libasound would only report an error on the console.
  if (SequencerDevice == nullptr || access(SequencerDevice, R_OK) != 0) return Ports;
  snd_seq_t* Sequencer = nullptr;
  if (snd_seq_open(&Sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return Ports;
  const int Self = snd_seq_client_id(Sequencer);
  snd_seq_client_info_t* Client = nullptr;
  snd_seq_port_info_t* Port = nullptr;
  snd_seq_client_info_malloc(&Client);
  snd_seq_port_info_malloc(&Port);
  if (Client != nullptr && Port != nullptr) {
    snd_seq_client_info_set_client(Client, -1);
    while (snd_seq_query_next_client(Sequencer, Client) >= 0) {
      const int Id = snd_seq_client_info_get_client(Client);
      if (Id == SND_SEQ_CLIENT_SYSTEM || Id == Self) continue;
      snd_seq_port_info_set_client(Port, Id);
      snd_seq_port_info_set_port(Port, -1);
      while (snd_seq_query_next_port(Sequencer, Port) >= 0) {
        const unsigned int Wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        if ((snd_seq_port_info_get_capability(Port) & Wanted) != Wanted) continue;
        if ((snd_seq_port_info_get_type(Port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC) == 0) continue;
        TMIDIInputPort Entry;
        Entry.Client = Id;
        Entry.Port = snd_seq_port_info_get_port(Port);
        Entry.Name = std::string(snd_seq_client_info_get_name(Client)) + ": " + snd_seq_port_info_get_name(Port);
        Ports.push_back(std::move(Entry));
      }
    }
  }
  snd_seq_port_info_free(Port);
  snd_seq_client_info_free(Client);
  snd_seq_close(Sequencer);
  return Ports;
}

} // namespace Platform
