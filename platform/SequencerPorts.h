// The ports of the ALSA sequencer's other clients, as the MIDI input and output layers list them.
#pragma once
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace Platform {

struct TSequencerPort {
  int Client = 0;
  int Port = 0;
  std::string ClientName;
  std::string PortName;
  unsigned int Type = 0; // SND_SEQ_PORT_TYPE_ bits
};

// Every port of the clients other than the system and Sequencer's own whose
// capabilities include all of Wanted, in the sequencer's order.
std::vector<TSequencerPort> ListSequencerPorts(snd_seq_t* Sequencer, unsigned int Wanted);

} // namespace Platform
