// Reader of Imago Orpheus modules (IMF).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatIMF {
// True when Stream (read from position 0, the song not touched) holds an IMF
// header LoadIMF takes: 832 bytes with the id "IM10", at most 240 patterns and
// 256 instruments, in a stream of at least 256 bytes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatIMF

// Clears Song and reads an IMF module ("IM10") from position 0 of Stream; the
// song becomes one of the own type. False, with the song untouched, when the
// header is not one ProbeHeader takes; false, with the song cleared or holding
// partial data, when a pattern, instrument or sample record is cut short or
// an instrument or sample record lacks its id.
bool LoadIMF(TEngineTrack& Song, TQuvaStream& Stream);
