// The song's operations on its MIDI macro configuration.
#include "song/EngineTrack.h"

void TEngineTrack::SetDefaultMIDIConfiguration() { MIDIConfiguration.SetDefault(); }

void TEngineTrack::SetMIDIMacro(int32_t Slot, const std::string& Text) {
  MIDIConfiguration.SetMacro(Slot, Text);
}
