// IT modules: the reader and the writer, and the IT instrument and sample headers they share with the stand-alone IT instrument and sample files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;
class TEngineInstrument;
class TEngineSample;

namespace EngineFormatIT {

inline constexpr int32_t InstrumentHeaderSize = 554; // "IMPI"
inline constexpr int32_t SampleHeaderSize = 80;      // "IMPS"

// Fills a cleared instrument from an "IMPI" header (the older layout when
// OldLayout, as files of tracker versions below 0x200 have it) and applies the
// envelopes' loop checks. Does not test the magic. True when the instrument
// plays on a MIDI channel (program below 128, channel 1..16), for which the
// module reader sets the song's plugin-blob flag.
bool ReadInstrumentHeader(const uint8_t* Header, bool OldLayout, TEngineInstrument& Instrument);

// Fills a cleared sample from an "IMPS" header: names, loops, volumes,
// panning, vibrato and C5 speed (0 becomes 8363), Length 0. Does not test the
// magic and reads no data.
void ReadSampleHeader(const uint8_t* Header, TEngineSample& Sample);

// Decodes the data an "IMPS" header describes from the stream's position:
// Length from the header, the decoder by its flags and conversion byte
// (compressed data only when Compressed allows it, the IT2.15 form when
// IT215), every byte count bounded by what the stream holds.
void ReadSampleData(const uint8_t* Header, TEngineSample& Sample, TQuvaStream& Stream, bool Compressed, bool IT215);

// ---------------------------------------------------------------------------
// What the reader and the writer share between their source files.

// A fixed-size name field: cut at its last zero byte, other zero bytes made
// blanks, trailing characters below 33 removed.
std::string NameField(const uint8_t* Field, size_t Size);

// The file's byte of a pattern cell's volume column and back. VolumeFromByte
// gives command 0 and value 0 for the bytes IT leaves unused; VolumeToByte is
// false for commands IT has no byte for.
void VolumeFromByte(uint8_t Byte, uint8_t& Command, uint8_t& Value);
bool VolumeToByte(uint8_t Command, uint8_t Value, uint8_t& Byte);

// Reads pattern Index from its block (Offsets holds every pattern's file
// offset, 0 for none) into Track.Patterns[Index]; a block that cannot be read
// gives an empty pattern (64 rows in the main song, else none). OwnFile
// accepts patterns of 0 rows.
void LoadITPattern(TEngineTrack& Track, TQuvaStream& Stream, int32_t Index, const std::vector<uint32_t>& Offsets,
                   bool OwnFile);

// Empties Target and packs pattern Index's rows into it; false (nothing
// written) for a pattern without rows.
bool SaveITPattern(const TEngineTrack& Track, int32_t Index, TQuvaStream& Target);

// The "IMPI" header of an instrument slot (an empty slot's default header for
// nil) as the writer stores it. A MIDI channel byte that names a plugin is
// written as the blob slot of its operator in Track.BlobPluginOperators.
void BuildInstrumentHeader(const TEngineTrack& Track, const TEngineInstrument* Instrument, uint8_t* Header);

// The "IMPS" header of a sample slot (zeros after the magic for nil).
// Compressed and IT215 say how the data was stored, DataOffset where.
void BuildSampleHeader(const TEngineSample* Sample, uint32_t DataOffset, bool Compressed, bool IT215,
                       uint8_t* Header);

// Frames of a sample that IT stores: 8- or 16-bit integer data in one or two
// channels, as much of Length as the data holds; 0 for anything else.
uint32_t StoredFrames(const TEngineSample* Sample);

// Appends a sample's data uncompressed: 8-bit bytes or 16-bit words, signed,
// a stereo sample as its left block, then its right block.
bool WriteSampleData(const TEngineSample& Sample, TQuvaStream& Stream);

} // namespace EngineFormatIT

// Reads an IT file from position 0 into the cleared song; false when it is
// not IT (song untouched) or a header is cut short (the dispatcher clears the
// song).
bool LoadIT(TEngineTrack& Track, TQuvaStream& Stream);

// Whether a "MODU" chunk lies ahead of the stream's position (the position is
// restored).
bool HasITModularChunk(TQuvaStream& Stream);

// Converts the song to ettIT (it stays converted), empties Stream and writes
// the song as IT; false at the first short write.
bool SaveIT(TEngineTrack& Track, TQuvaStream& Stream);
