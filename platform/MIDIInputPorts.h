// MIDI input ports as the ALSA sequencer offers them: the names a user picks
// an input by. Without a sequencer device there are no ports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct TMIDIInputPort {
  int32_t Client = 0;
  int32_t Port = 0;
  std::string Name; // "client name: port name"
};

// The ports that send MIDI and accept subscriptions, in the sequencer's order,
// leaving out the system client's timer and announcement ports. Empty when
// SequencerDevice does not exist or the sequencer cannot be opened.
std::vector<TMIDIInputPort> ListMIDIInputPorts(const char* SequencerDevice = "/dev/snd/seq");

} // namespace Platform
