// The chunk container of the own module format, shared by its writer, its reader and the reader of the older form: the primitive encodings, the load context and the chunk handlers of each group of chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"

class TEngineTrack;
struct TEngineAutomationEnvelope;
class TEngineEnvelope;
struct TEngineChannelSettings;
class TEngineSample;
class TEngineInstrument;

namespace EngineFormatOXVF {

// Writes chunks into the file stream. The primitives append to the body of
// the open chunk and do nothing when none is open; EndChunk writes the id (cut
// at a NUL, upper-cased, trailing blanks removed, padded to four bytes), the
// body's length and the body. One buffer holds each body in turn.
class TChunkWriter {
public:
  explicit TChunkWriter(TQuvaStream& File);
  void BeginChunk(const std::string& Id);
  void EndChunk();
  bool ChunkOpen() const { return Open; }

  void WriteByte(uint8_t Value);
  void WriteBool(bool Value);
  void WriteWord(uint16_t Value);
  void WriteDWord(uint32_t Value);
  // A length byte and at most 255 bytes of text.
  void WriteShortString(const std::string& Text);
  // A u32 length and the text.
  void WriteLongString(const std::string& Text);
  void WriteBytes(const void* Data, size_t Size);
  // The whole content of Source (its position is left at its end).
  void WriteStream(TQuvaStream& Source);

  // A u32 straight into the file stream at its position.
  void WriteHeaderSize(uint32_t Size);
  TQuvaStream& File() { return FileStream; }

private:
  // Appends to the open body; nothing (false) when none is open or the body
  // would pass the largest size of a stream.
  bool Append(const void* Data, size_t Size);

  TQuvaStream& FileStream;
  bool Open = false;
  std::vector<uint8_t> Body;
  std::string Id;
};

// Reads one chunk body. A value not wholly present reads as 0 (the rest of
// the body passed over); a string whose length is 0 or whose bytes are not all
// present reads as "".
//
// A reader made on a stream follows the stream's position: a handler may hand
// Stream() to a decoder of streams and go on reading after it. A reader made
// on bytes in memory (the reading loop's, over the file's own bytes) keeps its
// position itself and reads them in place; its Stream() is a copy of the body,
// made on first use, which the reader then follows.
class TChunkReader {
public:
  explicit TChunkReader(TQuvaStream& Body);
  // Size bytes at Data, which must stay as they are while the reader reads.
  TChunkReader(const uint8_t* Data, size_t Size);
  TChunkReader(const TChunkReader&) = delete;
  TChunkReader& operator=(const TChunkReader&) = delete;

  uint8_t ReadByte();
  int8_t ReadSignedByte();
  bool ReadBool();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  int32_t ReadInt();
  std::string ReadShortString();
  std::string ReadLongString();
  // Copies up to Size bytes and zeroes the rest of Data; the bytes copied.
  size_t ReadBytes(void* Data, size_t Size);
  // Bytes left in the body; every count read from a body is bounded by it.
  uint64_t Remaining() const;
  // Passes over Count bytes (at most what is left).
  void Skip(uint64_t Count);
  // The next Count bytes (at most what is left) in place, passed over; Taken
  // is how many. Valid until the next call on the reader.
  const uint8_t* Take(uint64_t Count, size_t& Taken);
  TQuvaStream& Stream();

private:
  // The position from the followed stream (none: the reader's own), and back.
  void Fetch();
  void Store();
  template <size_t N> bool Fixed(uint8_t (&Bytes)[N]);

  TQuvaStream* Followed = nullptr;
  std::unique_ptr<TQuvaStream> Copy; // Stream() of a reader made on bytes
  std::unique_ptr<uint8_t[]> Held;   // the bytes of a followed stream without a buffer of its own
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;
  size_t Position = 0;
};

// The state of one load, shared by the handlers.
struct TLoadContext {
  explicit TLoadContext(TEngineTrack& T) : Track(T) {}
  TEngineTrack& Track;
  bool OlderFormat = false;        // an "OXVM" file
  bool OldEffectNumbering = false; // "OXVM": effects of "PATT" are in the format's own numbering
  int32_t StoredSampleCount = 0;   // "OXVM" "INFO": 256 or more makes "SMPL" indices 16-bit
  bool Abort = false;              // set by a handler that refuses the whole file
  // Of a file's start (LoadOXVFStart): the stream of its first bytes, from which
  // alone the sample data chunks are read; nil: they are read with the others.
  TQuvaStream* DataStart = nullptr;
  // Set for the handler of a sample data chunk that runs past DataStart's end:
  // its body holds only the part there.
  bool BodyCut = false;
  // The automation record of this format (the older form differs).
  void (*ReadAutomation)(TChunkReader& Body, TEngineAutomationEnvelope& Envelope) = nullptr;
};

using TChunkHandler = void (*)(TLoadContext& Context, TChunkReader& Body);

struct TChunkHandlerEntry {
  char Id[5];
  TChunkHandler Handler;
};

// True when Stream (read from position 0, the song not touched) starts with
// the 8-byte header of a file of either form: Magic and the file's size. The
// rule of both forms' ProbeHeader and of ReadChunks.
bool ProbeMagic(TQuvaStream& Stream, const char* Magic);

// The reading loop shared by both forms: clears the song, checks the 8-byte
// header and Magic, walks the chunks (each body handed to its handler as a
// stream of its own; an "INFO" after the first is passed over) until "DONE",
// which also counts the used patterns, samples and instruments. False for a
// short header, another magic, a short chunk header, a walk that ends without
// "DONE", or a handler's Abort.
bool ReadChunks(TLoadContext& Context, TQuvaStream& Stream, const char* Magic, const TChunkHandlerEntry* Handlers,
                size_t HandlerCount);

// Song-level chunks.
// "INFO" flag bits 0..11, alike in both forms.
void ReadSongFlags(TEngineTrack& Track, uint16_t Flags);
// What "INFO" sets besides its fields: tempo bounds 1..255 without fractions,
// no tempo fraction, the channel count (at most 256) and the drum channels.
void SetInfoCountsAndDefaults(TEngineTrack& Track, uint16_t Channels, uint16_t DrumChannels);
// Channel settings as "CHAN" and "DRCI" hold them: name, flags (bit 0
// surround, bit 1 mute, bit 2 disabled), panning, volume.
void SetChannelFlags(TEngineChannelSettings& Settings, uint8_t Flags);
void WriteChannelRecord(TChunkWriter& Writer, const TEngineChannelSettings& Settings);
void ReadChannelRecord(TChunkReader& Body, TEngineChannelSettings& Settings);
void ReadNAME(TLoadContext& Context, TChunkReader& Body);
void ReadAUTH(TLoadContext& Context, TChunkReader& Body);
void ReadCOPY(TLoadContext& Context, TChunkReader& Body);
void ReadMESS(TLoadContext& Context, TChunkReader& Body);
void ReadMIDI(TLoadContext& Context, TChunkReader& Body);
void ReadITHI(TLoadContext& Context, TChunkReader& Body);
void ReadMODU(TLoadContext& Context, TChunkReader& Body);
void ReadMPDC(TLoadContext& Context, TChunkReader& Body);
void ReadMPEQ(TLoadContext& Context, TChunkReader& Body);
void ReadMPFX(TLoadContext& Context, TChunkReader& Body);
void ReadMPCF(TLoadContext& Context, TChunkReader& Body);

// Pattern and automation chunks.
void WritePatternChunks(TEngineTrack& Track, TChunkWriter& Writer); // "PATT", "PAEX", "PAAU"
void WritePluginChunks(TEngineTrack& Track, TChunkWriter& Writer);  // "PLAU", "PLEF"
void WriteMCAU(TEngineTrack& Track, TChunkWriter& Writer);
void ReadPATT(TLoadContext& Context, TChunkReader& Body);
void ReadPAEX(TLoadContext& Context, TChunkReader& Body);
void WriteAutomation(TChunkWriter& Writer, const TEngineAutomationEnvelope& Envelope);
void ReadAutomation(TChunkReader& Body, TEngineAutomationEnvelope& Envelope);
void ReadPAAU(TLoadContext& Context, TChunkReader& Body);
void ReadPLAU(TLoadContext& Context, TChunkReader& Body);
void ReadPLEF(TLoadContext& Context, TChunkReader& Body);
void ReadMCAU(TLoadContext& Context, TChunkReader& Body);

// Sample and instrument chunks.
void WriteSampleChunks(TEngineTrack& Track, TChunkWriter& Writer);     // "SAIN", "SADA", "SAJP"
void WriteInstrumentChunks(TEngineTrack& Track, TChunkWriter& Writer); // "INST"
void WriteEnvelope(TChunkWriter& Writer, const TEngineEnvelope& Envelope);
void ReadEnvelope(TChunkReader& Body, TEngineEnvelope& Envelope);
void ReadSAIN(TLoadContext& Context, TChunkReader& Body);
void ReadSADA(TLoadContext& Context, TChunkReader& Body);
void ReadSAJP(TLoadContext& Context, TChunkReader& Body);
void ReadINST(TLoadContext& Context, TChunkReader& Body);
// Shared with the reader of the older form, whose sample and instrument
// chunks hold the same fields in other places.
// The sample of slot Index (created when missing), cleared.
TEngineSample& ClearedSample(TEngineTrack& Track, int32_t Index);
// The instrument of slot Index (created when missing), cleared.
TEngineInstrument& ClearedInstrument(TEngineTrack& Track, int32_t Index);
// The flag byte of "SAIN" (and of the older "SMPL").
uint8_t SampleFlags(const TEngineSample& Sample);
void SetSampleFlags(TEngineSample& Sample, uint8_t Flags);
// The bytes of data a sample header asks for: Length x Channels x (Bits / 8)
// in 64 bits. False for a stored form no sample has (channels other than 1
// and 2, bits other than 8, 16, 24 and 32) unless Length is 0.
bool StoredDataSize(const TEngineSample& Sample, uint64_t& Size);
// Sizes the sample's data to Size bytes (Size at most what the body holds)
// and reads them; false, with the data untouched, when the memory cannot be had.
bool ReadSampleData(TChunkReader& Body, TEngineSample& Sample, uint64_t Size);
// The fields of "SAIN" from the length to the bits (a C5 speed of 0 read as
// 8363), which the older "SMPL" holds after its data size.
void ReadSampleFields(TChunkReader& Body, TEngineSample& Sample);
// The fields of "INST" from the name to the key map, which the older form shares.
void ReadInstrumentHead(TChunkReader& Body, TEngineInstrument& Instrument);
// The start of an envelope record, alike in both forms: flags (returned),
// point count (at most MaxPoints kept; Dropped the points read past),
// loop and sustain points, swing and pitch-pan settings.
uint8_t ReadEnvelopeHead(TChunkReader& Body, TEngineEnvelope& Envelope, uint64_t& Dropped);
// The ticks and values of Envelope.Count points, Dropped more read past.
void ReadEnvelopePoints(TChunkReader& Body, TEngineEnvelope& Envelope, uint64_t Dropped);

// Drum part chunks.
void WriteDrumChunks(TEngineTrack& Track, TChunkWriter& Writer); // "DRCI", "DPNA", "DPCH", "DPAU", "DPOR"
void ReadDRCI(TLoadContext& Context, TChunkReader& Body);
void ReadDPNA(TLoadContext& Context, TChunkReader& Body);
void ReadDPCH(TLoadContext& Context, TChunkReader& Body);
void ReadDPAU(TLoadContext& Context, TChunkReader& Body);
void ReadDPOR(TLoadContext& Context, TChunkReader& Body);

} // namespace EngineFormatOXVF
