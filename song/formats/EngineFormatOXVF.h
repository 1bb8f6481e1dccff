// The program's own chunked module format (".oxv", "OXVF") and its older form ("OXVM", read only).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatOXVF {
// True when Stream (read from position 0, the song not touched) starts with the header LoadOXVF takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatOXVF

namespace EngineFormatOXVM {
// True when Stream (read from position 0, the song not touched) starts with the header LoadOXVM takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatOXVM

// Converts the song to the own type (it stays converted), empties Stream and
// writes the song; always true (it writes into memory).
bool SaveOXVF(TEngineTrack& Track, TQuvaStream& Stream);

// Reads an "OXVF" file from position 0 into the cleared song; false when it is
// not one (song untouched) or is cut short.
bool LoadOXVF(TEngineTrack& Track, TQuvaStream& Stream);

// Reads a file of the older form ("OXVM").
bool LoadOXVM(TEngineTrack& Track, TQuvaStream& Stream);
