// The block of tagged extension chunks behind XM and IT data: pattern and channel names, message and MIDI macros (XM), plugin blobs and channel routing, equaliser data, the modular routing chunk and the original-IT-filter switch.
#pragma once
#include <cstdint>

#include "foundation/QuvaStream.h"

class TEngineTrack;

// Reads the block that starts at the stream's position. True when it stopped
// at the end of the data or at an id it does not know, with the stream back
// at the block's start; false at the first short read, with the stream where
// that read stopped. What was read before a failure stays in the song.
bool LoadExtensionChunks(TEngineTrack& Track, TQuvaStream& Stream);

// Appends the block at the stream's position ("text" and "MIDI" only with
// WithTextAndMIDI, which the XM writer passes). False when the MIDI body, a
// name chunk's length or a byte of its names is written short.
bool SaveExtensionChunks(TEngineTrack& Track, TQuvaStream& Stream, bool WithTextAndMIDI);

// The body of a "MODU" chunk: the routing graph, per-instrument MIDI and
// plugin settings and the operator delays.
void LoadModularChunk(TEngineTrack& Track, TQuvaStream& Stream);
void SaveModularChunk(TEngineTrack& Track, TQuvaStream& Stream);

// Whether the song holds anything only a "MODU" chunk can carry.
bool NeedsModularChunk(const TEngineTrack& Track);
