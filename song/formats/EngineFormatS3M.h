// S3M modules: the reader, the writer, the header probe and the on-disk header records they share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatS3M {

inline constexpr int32_t HeaderSize = 96;
inline constexpr int32_t SampleHeaderSize = 80;
inline constexpr int32_t FileChannels = 32;
// The counts of the song header that the reader takes.
inline constexpr int32_t MaxOrders = 256;
inline constexpr int32_t MaxSlots = 256;
inline constexpr int32_t MaxPatterns = 240;

// The song header at the start of the file. Held unpacked; FromBytes/ToBytes
// convert the exact little-endian image of HeaderSize bytes field by field.
// Text fields keep their raw bytes: the reader and the recogniser trim them
// each in their own way.
struct TS3MHeader {
  std::array<uint8_t, 28> Name{};
  uint8_t EndOfText = 0; // 26 in files of the trackers; not checked
  uint8_t FileType = 0;  // 16 for a module
  std::array<uint8_t, 2> Reserved1{};
  uint16_t OrderCount = 0;
  uint16_t SlotCount = 0; // instruments and samples share their slots
  uint16_t PatternCount = 0;
  uint16_t Flags = 0;
  uint16_t Version = 0;      // of the tracker that wrote the file
  uint16_t SampleFormat = 0; // 1 signed, 2 unsigned sample data
  std::array<uint8_t, 4> Magic{}; // "SCRM"
  uint8_t GlobalVolume = 0;
  uint8_t Speed = 0;
  uint8_t Tempo = 0;
  uint8_t MasterVolume = 0; // bit 7: stereo; bits 0..6 the mixing volume
  uint8_t ClickRemoval = 0;
  uint8_t DefaultPanning = 0; // 252: a panning table follows the pointers
  std::array<uint8_t, 8> Reserved2{};
  uint16_t Special = 0;
  std::array<uint8_t, FileChannels> Channels{};

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
  // "SCRM", file type 16 and counts within the reader's limits (orders and
  // instruments at most 256, patterns at most 240).
  bool IsModule() const;
};

// One instrument slot's header ("SCRS" for a sample, "SCRI" for an AdLib
// instrument, whose bytes 16..27 then hold OPL registers that decode here as
// the sample fields). Held unpacked, converted field by field.
struct TS3MSampleHeader {
  // Flags.
  enum : uint8_t { FlagLoop = 1, FlagStereo = 2, Flag16Bit = 4 };

  uint8_t Type = 0; // 1 sample, 2..7 AdLib
  std::array<uint8_t, 12> FileName{};
  uint8_t DataHigh = 0;  // bits 20..27 of the data's file offset
  uint16_t DataLow = 0;  // bits 4..19 of it
  uint32_t Length = 0;   // frames
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint8_t Volume = 0;
  uint8_t Reserved1 = 0;
  uint8_t Packing = 0; // 4: ADPCM
  uint8_t Flags = 0;
  uint32_t C5Speed = 0;
  std::array<uint8_t, 12> Reserved2{};
  std::array<uint8_t, 28> Name{};
  std::array<uint8_t, 4> Magic{};

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
  uint32_t DataOffset() const { return uint32_t(DataLow) * 16 + uint32_t(DataHigh) * 1048576; }
  // Offset must lie below 2^28 and is kept to a multiple of 16.
  void SetDataOffset(uint32_t Offset) {
    DataHigh = uint8_t(Offset >> 20);
    DataLow = uint16_t(Offset >> 4);
  }
  // "SCRS" or "SCRI"; a slot with any other id stays empty.
  bool HasKnownMagic() const;
};

// The S3M reader's "not this format" decision, taken before it touches the
// song: the first HeaderSize bytes of Stream are there and form an S3M header
// (TS3MHeader::IsModule). The file browsers' recogniser asks the same.
// Stream's position is changed.
bool ProbeHeader(TQuvaStream& Stream);
// The same, also handing out the header record as read (also on refusal,
// for as many bytes as there were; the rest zero).
bool ProbeHeader(TQuvaStream& Stream, TS3MHeader& Header);

} // namespace EngineFormatS3M

// Clears the song and reads an S3M file from position 0; false when the data
// is not S3M (song untouched) or its tables or sample headers are cut short. A song
// whose AdLib instruments put it into instrument mode loads as ettIT, any
// other as ettS3M.
bool LoadS3M(TEngineTrack& Track, TQuvaStream& Stream);

// Converts the song to ettS3M (it stays converted), empties Stream and writes
// the song as S3M; false at the first short write, or when the patterns do not
// fit the first megabyte of the file that S3M's 16-bit pattern pointers reach.
bool SaveS3M(TEngineTrack& Track, TQuvaStream& Stream);
