// XM modules: the reader and the writer, and the XM sample headers and sample data they share with the stand-alone XM instrument files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;
class TEngineSample;

namespace EngineFormatXM {

inline constexpr int32_t SongHeaderSize = 80;     // the fixed fields before the order table
inline constexpr int32_t InstrumentHeaderSize = 29; // first part of an instrument header
inline constexpr int32_t InstrumentExtraSize = 212; // second part, present with samples
inline constexpr int32_t SampleHeaderSize = 40;
inline constexpr uint32_t MaxSampleBytes = 16000000;

// How the data of one sample is stored in the file, from its header.
struct TSampleSource {
  int32_t Slot = 0;   // sample slot it goes to; 0 when the data is only stepped over
  uint32_t Bytes = 0; // the header's length field (already limited to MaxSampleBytes)
  bool ADPCM = false;
  bool Is16Bit = false;
  bool Stereo = false;
  // The loop in bytes, applied to the sample with its data.
  uint32_t LoopStart = 0, LoopEnd = 0;
  bool Loop = false, PingPong = false;
  // Bytes the data takes in the file.
  uint64_t StoredBytes() const { return ADPCM ? 16 + (uint64_t(Bytes) + 1) / 2 : Bytes; }
};

// Fills a cleared sample from a 40-byte sample header: name, volume,
// finetune, panning, relative note and C5 speed. Length and loops stay 0
// until the data is read. Source receives the storage of the data and the
// loop (in bytes, checked against the length); Slot is left alone.
void ReadSampleHeader(const uint8_t* Header, TEngineSample& Sample, TSampleSource& Source);

// Decodes the data Source describes from the stream's position and sets the
// sample's loop from Source, in frames. Never reads beyond the stream's end:
// a cut sample keeps the frames that arrived. The stream is left right after
// the data (or at its end). Prepares the sample.
void ReadSampleData(TEngineSample& Sample, TQuvaStream& Stream, const TSampleSource& Source);

// The steps of the reader, over the state they share.
struct TReadState {
  TEngineTrack& Track;
  TQuvaStream& Stream;
  int64_t Size = 0;
  int64_t Position = 0; // next byte to read
  uint16_t Version = 0;
  int32_t NextSample = 1; // running sample number
  // Old files (version up to 0x103): per instrument the samples whose data
  // follows the patterns.
  std::vector<std::vector<TSampleSource>> PendingData;

  TReadState(TEngineTrack& ATrack, TQuvaStream& AStream)
      : Track(ATrack), Stream(AStream), Size(AStream.GetSize()) {}
  // Reads exactly Count bytes at Position and advances it; false (position
  // unchanged) when fewer remain.
  bool Take(void* Buffer, int64_t Count);
  // Moves Position by Count, to the end of the data at most.
  void Skip(uint64_t Count);
};

bool LoadXMPatterns(TReadState& State);
bool LoadXMInstruments(TReadState& State);
// Reads the data of one instrument's samples from Position on.
bool LoadXMSampleData(TReadState& State, const std::vector<TSampleSource>& Samples);

// Writes instruments (or, in sample mode, samples) 1..Count with their sample
// headers and data; false at the first short write.
bool SaveXMInstruments(TEngineTrack& Track, TQuvaStream& Stream, int32_t Count);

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
