// Reader of X-Tracker modules (DMF).
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatDMF {
// True when Stream (read from position 0, the song not touched) starts with a
// DMF header LoadDMF takes: "DDMF" and a version of 1..15, in a stream of at
// least 256 bytes.
bool ProbeHeader(TQuvaStream& Stream);

// The sample data's Huffman packing: Count bytes unpacked from Packed (a
// tree, then per byte a sign bit and a walk down the tree giving a delta).
// Packed data that ends early reads as zero bits; the result always has Count
// bytes. Callers bound Count (LoadDMF: by what the packed bytes can produce).
std::vector<uint8_t> UnpackSample(const uint8_t* Packed, size_t Size, uint32_t Count);
} // namespace EngineFormatDMF

// Clears Song and reads a DMF module ("DDMF") from position 0 of Stream; the
// song becomes one of the own type (which the load names for the own format,
// see LoadModuleFile). False, with the song untouched, when the header is not one
// ProbeHeader takes; false, with the song cleared or holding partial data,
// when a chunk or a byte a chunk needs is missing or the chunks end without
// "ENDE".
bool LoadDMF(TEngineTrack& Song, TQuvaStream& Stream);
