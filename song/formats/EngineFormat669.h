// Reader of 669 and extended 669 ("JN") modules.
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormat669 {
// True when Stream (read from position 0, the song not touched) starts with a 669 header Load669 takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormat669

// Clears Song and reads a 669 module from position 0 of Stream. False, with the
// song untouched, when the data is not a 669 module; false, with the song
// cleared or holding partial data, when its sample headers or patterns are cut
// short.
bool Load669(TEngineTrack& Song, TQuvaStream& Stream);
