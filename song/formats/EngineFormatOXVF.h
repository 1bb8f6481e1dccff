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

// LoadOXVF of a file's start under its own Magic (an own instrument file's
// "OXVI"): Start holds the first bytes of WholeFile. The chunks are walked and
// read in the whole file, wherever they lie, but the sample data ("SADA") only
// as far as Start holds it: a sample whose data runs past Start keeps the whole
// frames there and is told short of data (TEngineSample::ShortOfData).
bool LoadOXVFStart(TEngineTrack& Track, TQuvaStream& Start, TQuvaStream& WholeFile, const char* Magic);

// Reads a file of the older form ("OXVM").
bool LoadOXVM(TEngineTrack& Track, TQuvaStream& Stream);
