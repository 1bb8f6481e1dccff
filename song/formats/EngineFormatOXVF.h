// The program's own chunked module format (".oxv", "OXVF") and its older form ("OXVM", read only).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

// Converts the song to the own type (it stays converted), empties Stream and
// writes the song; always true (it writes into memory).
bool SaveOXVF(TEngineTrack& Track, TQuvaStream& Stream);

// Reads an "OXVF" file from position 0 into the cleared song; false when it is
// not one (song untouched) or is cut short.
bool LoadOXVF(TEngineTrack& Track, TQuvaStream& Stream);

// Reads a file of the older form ("OXVM").
bool LoadOXVM(TEngineTrack& Track, TQuvaStream& Stream);
