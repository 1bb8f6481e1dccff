// XM modules: the header records of the format and of XI instrument files, the reader and the writer, and the XM sample headers and sample data they share with the stand-alone XM instrument files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"

class TEngineTrack;
class TEngineInstrument;
class TEngineEnvelope;
class TEngineSample;

namespace EngineFormatXM {

// ---------------------------------------------------------------------------
// On-disk records. Held unpacked; FromBytes/ToBytes convert the exact
// little-endian byte images field by field (ToBytes writes every byte of the
// image, reserved ones as zeros). Text fields stay bytes: each reader applies
// its own text rule.

// The fixed fields of the song header, before the order table.
struct TSongHeader {
  static constexpr int32_t ByteSize = 80;
  static constexpr char IdText[] = "Extended Module: "; // 17 bytes, no zero
  static constexpr int32_t IdSize = 17;
  static constexpr int32_t HeaderSizeAt = 60; // HeaderSize counts from its own field

  uint8_t Id[IdSize] = {};
  uint8_t Name[20] = {};
  uint8_t Mark = 0; // 0x1A
  uint8_t Tracker[20] = {};
  uint16_t Version = 0;
  uint32_t HeaderSize = 0; // from its own field to the first pattern
  uint16_t SongLength = 0;
  uint16_t RestartPosition = 0;
  uint16_t Channels = 0;
  uint16_t Patterns = 0;
  uint16_t Instruments = 0;
  uint16_t Flags = 0;
  uint16_t Speed = 0;
  uint16_t Tempo = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// A pattern's header. Files up to version 0x102 have the older 8-byte form
// with the row count less one in a single byte.
struct TPatternHeader {
  static constexpr int32_t ByteSize = 9;
  static constexpr int32_t OldByteSize = 8;

  uint32_t HeaderLength = 0; // from this field to the packed data
  uint8_t Packing = 0;
  uint16_t Rows = 0;
  uint16_t PackedSize = 0;

  void FromBytes(const uint8_t* Bytes);
  void FromOldBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The first part of an instrument header; the rest is there only with samples.
struct TInstrumentHeader {
  static constexpr int32_t ByteSize = 29;

  uint32_t HeaderSize = 0; // the whole instrument header, both parts and more
  uint8_t Name[22] = {};
  uint8_t Type = 0;
  uint16_t SampleCount = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// One envelope of an instrument: its 12 points (words of tick and value) and
// the bytes that stand apart from them in the settings.
struct TEnvelopeRecord {
  static constexpr int32_t Points = 12;

  uint16_t Ticks[Points] = {};
  uint16_t Values[Points] = {};
  uint8_t Count = 0;
  uint8_t Sustain = 0;
  uint8_t LoopStart = 0;
  uint8_t LoopEnd = 0;
  uint8_t Type = 0;
};

// The instrument's settings from the key map to the fade-out: in an XM after
// the sample header size, in an XI file at the start of its instrument block.
struct TInstrumentSettings {
  static constexpr int32_t ByteSize = 208;
  static constexpr int32_t Keys = 96;

  uint8_t KeyMap[Keys] = {}; // sample index of file notes 1..96
  TEnvelopeRecord VolumeEnvelope;
  TEnvelopeRecord PanningEnvelope;
  // Auto-vibrato, named as the song's samples name it: VibratoRate is the
  // sweep, VibratoSpeed the rate of the format's own terms.
  uint8_t VibratoType = 0;
  uint8_t VibratoRate = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoSpeed = 0;
  uint16_t FadeOut = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The second part of an instrument header, present when it has samples.
struct TInstrumentExtra {
  static constexpr int32_t ByteSize = 4 + TInstrumentSettings::ByteSize;

  uint32_t SampleHeaderSize = 0;
  TInstrumentSettings Settings;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The MIDI settings that may follow the second part.
struct TInstrumentMIDI {
  static constexpr int32_t ByteSize = 7;

  uint8_t Enabled = 0; // 1: the fields below are used
  uint8_t Channel = 0; // 0..15
  uint16_t Program = 0;
  uint16_t PitchWheelRange = 0;
  uint8_t MuteComputer = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// A sample header, in modules and in XI files alike.
struct TSampleHeader {
  static constexpr int32_t ByteSize = 40;
  static constexpr uint8_t ADPCMMark = 0xAD; // in Reserved: 4-bit ADPCM data
  // Type bits.
  enum : uint8_t { TypeLoop = 1, TypePingPong = 2, TypeLoopBits = 3, Type16Bit = 0x10, TypeStereo = 0x20 };

  uint32_t Length = 0;     // bytes
  uint32_t LoopStart = 0;  // bytes
  uint32_t LoopLength = 0; // bytes
  uint8_t Volume = 0;
  int8_t FineTune = 0;
  uint8_t Type = 0;
  uint8_t Panning = 0;
  int8_t RelativeNote = 0;
  uint8_t Reserved = 0;
  uint8_t Name[22] = {};

  // 4-bit ADPCM data: the mark on an 8-bit mono sample.
  bool IsADPCM() const { return Reserved == ADPCMMark && (Type & (Type16Bit | TypeStereo)) == 0; }
  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The header of an XI instrument file.
struct TXIHeader {
  static constexpr int32_t ByteSize = 66;
  static constexpr char IdText[] = "Extended Instrument: "; // 21 bytes, no zero
  static constexpr int32_t IdSize = 21;
  // The version whose instrument block follows the header directly; the block
  // of other versions stands Version - StandardVersion bytes further on.
  static constexpr uint16_t StandardVersion = 0x102;

  uint8_t Id[IdSize] = {};
  uint8_t Name[22] = {};
  uint8_t Mark = 0; // 0x1A
  uint8_t Tracker[20] = {};
  uint16_t Version = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// The instrument block of an XI file; its sample headers follow it.
struct TXIInstrument {
  static constexpr int32_t ByteSize = TInstrumentSettings::ByteSize + 22 + 2;

  TInstrumentSettings Settings;
  uint16_t SampleCount = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// ---------------------------------------------------------------------------
// What the module reader shares with the XI reader.

// How the data of one sample is stored in the file, from its header.
struct TSampleSource {
  int32_t Slot = 0;   // sample slot it goes to; 0 when the data is only stepped over
  uint32_t Bytes = 0; // the header's length field, as stored
  bool ADPCM = false;
  bool Is16Bit = false;
  bool Stereo = false;
  // The loop in bytes, applied to the sample with its data.
  uint32_t LoopStart = 0, LoopEnd = 0;
  bool Loop = false, PingPong = false;
  // Bytes the data takes in the file.
  uint64_t StoredBytes() const { return ADPCM ? 16 + (uint64_t(Bytes) + 1) / 2 : Bytes; }
};

// Makes a cleared instrument one of this format's family: Name from the file,
// the settings XM has no field for at their neutral values. The IMF reader
// starts its instruments the same way.
void StartInstrument(TEngineInstrument& Instrument, const std::string& Name);
void StartInstrument(TEngineInstrument& Instrument, const uint8_t (&Name)[22]);

// One envelope from its record. StandAlone applies the XI reader's checks
// (first tick as stored, sustain point 12 allowed, loop start before loop end)
// in place of the module reader's.
void ReadEnvelope(const TEnvelopeRecord& Record, TEngineEnvelope& Envelope, bool StandAlone);

// Fills a cleared sample from a sample header: name, volume, finetune,
// panning, relative note and C5 speed. Length and loops stay 0 until the data
// is read. Source receives the storage of the data and the loop (in bytes,
// checked against the length); Slot is left alone.
void ReadSampleHeader(const TSampleHeader& Header, TEngineSample& Sample, TSampleSource& Source);

// Decodes the data Source describes from the start of Data (a window over the
// stored bytes, cut by the end of the file) and sets the sample's loop from
// Source, in frames. A cut sample keeps the frames that arrived. Prepares the
// sample. Data that the window really holds beyond what a sample holds throws
// TEngineSample::TTooLarge.
void ReadSampleData(TEngineSample& Sample, TQuvaByteCursor& Data, const TSampleSource& Source);

// ---------------------------------------------------------------------------
// The steps of the reader, over the state they share.

struct TReadState {
  TEngineTrack& Track;
  TQuvaByteCursor Cursor; // the whole file; at the next byte to read
  uint16_t Version = 0;
  int32_t NextSample = 1; // running sample number
  int64_t SamplesLeftOut = 0; // samples with data beyond the last slot the reader fills
  // Old files (version up to 0x103): per instrument the samples whose data
  // follows the patterns.
  std::vector<std::vector<TSampleSource>> PendingData;

  TReadState(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Cursor(AStream) {}
};

bool LoadXMPatterns(TReadState& State);
bool LoadXMInstruments(TReadState& State);
// Reads the data of one instrument's samples from the cursor on.
bool LoadXMSampleData(TReadState& State, const std::vector<TSampleSource>& Samples);

// Writes instruments (or, in sample mode, samples) 1..Count with their sample
// headers and data; false at the first short write.
bool SaveXMInstruments(TEngineTrack& Track, TQuvaStream& Stream, int32_t Count);

// Whether the stream holds an XM module as far as the loader decides before
// it touches a song: the id text at position 0 (a text field: up to its first
// zero, blanks at its end dropped). Moves the stream's position.
bool ProbeHeader(TQuvaStream& Stream);

} // namespace EngineFormatXM

// Reads an XM file from position 0 into the cleared song; false when it is
// not XM (song untouched) or a header is cut short (song cleared).
bool LoadXM(TEngineTrack& Track, TQuvaStream& Stream);

// Converts the song to ettXM (it stays converted), empties Stream and writes
// the song as XM with the extension chunks behind it; false at the first
// short write.
bool SaveXM(TEngineTrack& Track, TQuvaStream& Stream);

// Writes pattern Index of a song already prepared for XM: the 9-byte pattern
// header and the packed cells of the first 64 channels.
bool SaveXMPattern(TEngineTrack& Track, TQuvaStream& Stream, int32_t Index);
