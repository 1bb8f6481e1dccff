// IT modules: the header records of the format, the reader and the writer, and the IT instrument and sample headers they share with the stand-alone IT instrument and sample files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"

class TEngineTrack;
class TEngineInstrument;
class TEngineSample;

namespace EngineFormatIT {

// ---------------------------------------------------------------------------
// On-disk records. Held unpacked; FromBytes/ToBytes convert the exact
// little-endian byte images field by field (ToBytes writes every byte of the
// image, reserved ones as zeros). Text fields stay bytes: each reader applies
// its own text rule.

// The song header ("IMPM"), before the order list and the offset tables.
struct TSongHeader {
  static constexpr int32_t ByteSize = 192;
  static constexpr char MagicText[] = "IMPM";
  static constexpr int32_t Channels = 64;

  uint8_t Magic[4] = {};
  uint8_t Name[26] = {};
  uint8_t HighlightBeat = 0;
  uint8_t HighlightMeasure = 0;
  uint16_t OrderNumber = 0;
  uint16_t InstrumentNumber = 0;
  uint16_t SampleNumber = 0;
  uint16_t PatternNumber = 0;
  uint16_t Version = 0;    // of the tracker that wrote the file
  uint16_t Compatible = 0; // the oldest tracker version that reads it
  uint16_t Flags = 0;
  uint16_t Special = 0;
  uint8_t GlobalVolume = 0;
  uint8_t MixingVolume = 0;
  uint8_t Speed = 0;
  uint8_t Tempo = 0;
  uint8_t Separation = 0;
  uint8_t PitchWheelDepth = 0;
  uint16_t MessageLength = 0;
  uint32_t MessageOffset = 0;
  uint32_t Reserved = 0; // some trackers sign their files here
  uint8_t ChannelPanning[Channels] = {};
  uint8_t ChannelVolume[Channels] = {};

  bool HasMagic() const;
  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// One envelope of an instrument header: settings and 25 points of value and tick.
struct TEnvelopeRecord {
  static constexpr int32_t ByteSize = 82;
  static constexpr int32_t Points = 25;

  uint8_t Flags = 0;
  uint8_t Count = 0;
  uint8_t LoopStart = 0;
  uint8_t LoopEnd = 0;
  uint8_t SustainStart = 0;
  uint8_t SustainEnd = 0;
  uint8_t Values[Points] = {}; // signed for panning and pitch
  uint16_t Ticks[Points] = {};

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The instrument header ("IMPI") of tracker versions from 0x200 on.
struct TInstrumentHeader {
  static constexpr int32_t ByteSize = 554;
  static constexpr char MagicText[] = "IMPI";
  static constexpr int32_t Keys = 120;

  uint8_t Magic[4] = {};
  uint8_t FileName[12] = {};
  uint8_t NewNoteAction = 0;
  uint8_t DuplicateCheckType = 0;
  uint8_t DuplicateCheckAction = 0;
  uint16_t FadeOut = 0;
  int8_t PitchPanSeparation = 0;
  uint8_t PitchPanCenter = 0;
  uint8_t GlobalVolume = 0;
  uint8_t Panning = 0; // bit 7: not used
  uint8_t RandomVolume = 0;
  uint8_t RandomPanning = 0;
  uint16_t TrackerVersion = 0;
  uint8_t SampleCount = 0; // samples that follow in an instrument file
  uint8_t Name[26] = {};
  uint8_t FilterCutoff = 0;
  uint8_t FilterResonance = 0;
  uint8_t MIDIChannel = 0;
  uint8_t MIDIProgram = 0;
  uint8_t MIDIBankLow = 0;  // bit 7: none
  uint8_t MIDIBankHigh = 0; // bit 7: none
  uint8_t KeyNotes[Keys] = {};
  uint8_t KeySamples[Keys] = {};
  TEnvelopeRecord VolumeEnvelope;
  TEnvelopeRecord PanningEnvelope;
  TEnvelopeRecord PitchEnvelope; // flag 0x80: it drives the filter

  bool HasMagic() const;
  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The instrument header of tracker versions below 0x200: one volume envelope,
// kept as a table of ticks and as up to 25 nodes.
struct TOldInstrumentHeader {
  static constexpr int32_t ByteSize = TInstrumentHeader::ByteSize;
  static constexpr int32_t Keys = TInstrumentHeader::Keys;
  static constexpr int32_t Nodes = 25;
  static constexpr int32_t TableSize = 200;

  uint8_t Magic[4] = {};
  uint8_t FileName[12] = {};
  uint8_t Flags = 0; // 1 on, 2 loop, 4 sustain loop
  uint8_t LoopStart = 0;
  uint8_t LoopEnd = 0;
  uint8_t SustainStart = 0;
  uint8_t SustainEnd = 0;
  uint16_t FadeOut = 0;
  uint8_t NewNoteAction = 0;
  uint8_t DuplicateCheck = 0;
  uint16_t TrackerVersion = 0;
  uint8_t SampleCount = 0;
  uint8_t Name[26] = {};
  uint8_t KeyNotes[Keys] = {};
  uint8_t KeySamples[Keys] = {};
  uint8_t VolumeTable[TableSize] = {};
  uint8_t NodeTicks[Nodes] = {}; // 254 ends the nodes
  uint8_t NodeValues[Nodes] = {};

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The sample header ("IMPS"), in modules and in sample and instrument files.
struct TSampleHeader {
  static constexpr int32_t ByteSize = 80;
  static constexpr char MagicText[] = "IMPS";
  // Flags.
  enum : uint8_t {
    FlagData = 1,
    Flag16Bit = 2,
    FlagStereo = 4,
    FlagCompressed = 8,
    FlagLoop = 16,
    FlagSustainLoop = 32,
    FlagPingPong = 64,
    FlagSustainPingPong = 128,
  };
  // Conversion bits.
  enum : uint8_t { ConvertSigned = 1, ConvertIT215 = 4, ConvertADPCM = 255 };

  uint8_t Magic[4] = {};
  uint8_t FileName[12] = {};
  uint8_t GlobalVolume = 0;
  uint8_t Flags = 0;
  uint8_t Volume = 0;
  uint8_t Name[26] = {};
  uint8_t Conversion = 0;
  uint8_t Panning = 0; // bit 7: used
  uint32_t Length = 0; // frames
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint32_t C5Speed = 0;
  uint32_t SustainLoopStart = 0;
  uint32_t SustainLoopEnd = 0;
  uint32_t DataOffset = 0;
  uint8_t VibratoSpeed = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoRate = 0;
  uint8_t VibratoType = 0;

  bool HasMagic() const;
  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// A pattern block's header; the packed rows follow.
struct TPatternHeader {
  static constexpr int32_t ByteSize = 8;

  uint16_t Length = 0; // bytes of packed rows
  uint16_t Rows = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

inline constexpr int32_t InstrumentHeaderSize = TInstrumentHeader::ByteSize;
inline constexpr int32_t SampleHeaderSize = TSampleHeader::ByteSize;

// Fills a cleared instrument from an instrument header and applies the
// envelopes' loop checks. Does not test the magic. True when the instrument
// plays on a MIDI channel (program below 128, channel 1..16), for which the
// module reader sets the song's plugin-blob flag.
bool ReadInstrumentHeader(const TInstrumentHeader& Header, TEngineInstrument& Instrument);
bool ReadInstrumentHeader(const TOldInstrumentHeader& Header, TEngineInstrument& Instrument);
// The same from the header's bytes, in the older layout when OldLayout (as
// files of tracker versions below 0x200 have it).
bool ReadInstrumentHeader(const uint8_t* Header, bool OldLayout, TEngineInstrument& Instrument);

// Fills a cleared sample from a sample header: names, loops, volumes,
// panning, vibrato and C5 speed (0 becomes 8363), Length 0. Does not test the
// magic and reads no data.
void ReadSampleHeader(const TSampleHeader& Header, TEngineSample& Sample);
void ReadSampleHeader(const uint8_t* Header, TEngineSample& Sample);

// Decodes the data a sample header describes from the start of Data (a window
// that ends with the file): Length from the header, the decoder by its flags
// and conversion byte (compressed data only when Compressed allows it, the
// IT2.15 form when IT215), every byte count bounded by what the window holds.
void ReadSampleData(const TSampleHeader& Header, TEngineSample& Sample, TQuvaByteCursor& Data, bool Compressed,
                    bool IT215);

// Whether the stream holds an IT module as far as the loader decides before
// it touches a song: "IMPM" at position 0. Moves the stream's position.
bool ProbeHeader(TQuvaStream& Stream);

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
// offset, 0 for none; File is the whole file) into Track.Patterns[Index]; a
// block that cannot be read gives an empty pattern (64 rows in the main song,
// else none). OwnFile accepts patterns of 0 rows.
void LoadITPattern(TEngineTrack& Track, TQuvaByteCursor& File, int32_t Index, const std::vector<uint32_t>& Offsets,
                   bool OwnFile);

// Empties Target and packs pattern Index's rows into it; false (nothing
// written) for a pattern without rows.
bool SaveITPattern(const TEngineTrack& Track, int32_t Index, TQuvaStream& Target);

// The instrument header of an instrument slot (an empty slot's default header
// for nil) as the writer stores it, in bytes. A MIDI channel byte that names a
// plugin is written as the blob slot of its operator in
// Track.BlobPluginOperators.
void BuildInstrumentHeader(const TEngineTrack& Track, const TEngineInstrument* Instrument, uint8_t* Header);

// The sample header of a sample slot (zeros after the magic for nil), in bytes.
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
