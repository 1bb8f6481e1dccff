// Reader of Oktalyzer modules (OKT).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatOKT {
// True when Stream (read from position 0, the song not touched) starts with the id LoadOKT takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatOKT

// Clears Song and reads an Oktalyzer module ("OKTASONG") from position 0 of
// Stream. False, with the song untouched, when the id does not match; false,
// with the song cleared or holding partial data, when a chunk header is cut
// short or a chunk is too short for its values.
bool LoadOKT(TEngineTrack& Song, TQuvaStream& Stream);
