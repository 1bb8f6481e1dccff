// The player's MIDI macro interpreter: the internal filter and plugin-parameter commands of a macro text.
#include "song/EngineTrack.h"

// Placeholder until the interpreter is wired in.
void TEngineTrack::ExecuteMIDIMacro(TEngineChannel&, const uint8_t (&)[TEngineMIDIConfiguration::MacroLength], int32_t,
                                    bool) {}
