// Reader of MultiTracker modules (MTM).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatMTM {
// True when Stream (read from position 0, the song not touched) starts with an MTM header LoadMTM takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatMTM

// Clears Song and reads an MTM module from position 0 of Stream. False, with the
// song untouched, when the data is not an MTM module; false, with the song
// cleared or holding partial data, when a sample header, the order table, a
// track or the comment is cut short.
bool LoadMTM(TEngineTrack& Song, TQuvaStream& Stream);
