// A song of the own type that uses every part of the model the own formats store: samples of every depth, instruments with envelopes, patterns with automation, the drum part, the routing graph with plugin automations and plugin effects.
#pragma once
#include <cstdint>

#include "song/EngineTrack.h"

namespace RichSong {

// The cell of Note, Instrument, Effect and Parameter; the other fields empty.
TEnginePatternNote Cell(uint8_t Note, uint8_t Instrument, uint16_t Effect, uint16_t Parameter);

// Makes T the rich song: 6 channels, 3 drum channels, patterns 0..5 (2 with
// automation, 4 with automation only, 5 empty), samples 1..5 and 7,
// instruments 1, 2 and 4, two plugin automations, three plugin effects and
// two MIDI-controller automations. Its values are ones the load dispatcher's
// clean-up leaves alone.
void BuildRichSong(TEngineTrack& T, uint8_t PatternCompression);

} // namespace RichSong
