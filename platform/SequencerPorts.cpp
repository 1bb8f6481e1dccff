// The walk over the sequencer's clients and ports.
#include "platform/SequencerPorts.h"

namespace Platform {

// Visits the clients in turn and, within each, its ports, copying out those that pass the filters.
// One client record and one port record serve the whole walk: a query reads the last number from
// the record and moves it on to the next. The result is empty if a record cannot be allocated.
std::vector<TSequencerPort> ListSequencerPorts(snd_seq_t* Sequencer, unsigned int Wanted) {
  std::vector<TSequencerPort> Ports;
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
      // -1 starts before port 0; without it the walk would go on from the previous client's last
      // port.
      snd_seq_port_info_set_port(Port, -1);
      while (snd_seq_query_next_port(Sequencer, Port) >= 0) {
        if ((snd_seq_port_info_get_capability(Port) & Wanted) != Wanted) continue;
        TSequencerPort Entry;
        Entry.Client = Id;
        Entry.Port = snd_seq_port_info_get_port(Port);
        Entry.ClientName = snd_seq_client_info_get_name(Client);
        Entry.PortName = snd_seq_port_info_get_name(Port);
        Entry.Type = snd_seq_port_info_get_type(Port);
        Ports.push_back(std::move(Entry));
      }
    }
  }
  snd_seq_port_info_free(Port);
  snd_seq_client_info_free(Client);
  return Ports;
}

} // namespace Platform
