// Sample files: S3M and IT sample files, and the dispatcher that recognises a sample file (S3M, IT or WAV) by its content.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

constexpr int64_t FileHeaderSize = 80; // both the "SCRS" and the "IMPS" header

// S3M sample header flags.
enum : uint8_t { S3MLoop = 1, S3MStereo = 2, S3M16Bit = 4 };
// IT sample header flags and conversion bits.
enum : uint8_t { ITDataPresent = 1 };
enum : uint8_t { ITConvertIT215 = 4 };

// Stand-alone IT samples never play slower than this.
constexpr uint32_t MinITSpeed = 256;
constexpr uint32_t DefaultSpeed = 8363;

// Moves to Position, or to the end when Position lies beyond it, so that what
// is read from there is only what the file holds.
void SeekWithin(TQuvaStream& Stream, int64_t Position) {
  Stream.Seek(static_cast<int32_t>(std::clamp<int64_t>(Position, 0, Stream.GetSize())));
}

} // namespace

bool TEngineSample::LoadS3I(TQuvaStream& Stream) {
  Clear();
  uint8_t H[FileHeaderSize];
  if (!ReadAt(Stream, 0, H, FileHeaderSize) || std::memcmp(H + 76, "SCRS", 4) != 0) return false;
  const uint16_t DataPointer = Get16(H + 14);
  if (DataPointer == 0) return false;

  Name = FieldText(H + 48, 28);
  FileName = FieldText(H + 1, 12);
  const uint32_t Bytes = Get32(H + 16);
  const uint32_t FileLoopStart = Get32(H + 20);
  const uint32_t FileLoopEnd = Get32(H + 24);
  // Unlike the module reader, a sample file's volume is taken unlimited and
  // its C5 speed as it stands, 0 included.
  Volume = uint16_t(4u * H[28]);
  C5Speed = Get32(H + 32);
  Panning = 128;
  const uint8_t Flags = H[31];
  Loop = (Flags & S3MLoop) != 0;
  const bool Stereo = (Flags & S3MStereo) != 0;
  const bool Wide = (Flags & S3M16Bit) != 0;

  // The header counts bytes, stereo as a left block and a right block.
  SeekWithin(Stream, int64_t(DataPointer) * 16);
  const uint32_t Count = ReadFileData(Stream, Bytes, Wide ? fdfPCM16 : fdfPCM8, false, Stereo);
  const uint32_t FrameBytes = (Wide ? 2u : 1u) * (Stereo ? 2u : 1u);
  Length = Count / FrameBytes;
  LoopStart = FileLoopStart / FrameBytes;
  LoopEnd = FileLoopEnd / FrameBytes;
  Prepare(true);
  return true;
}

void TEngineSample::ReadITSampleFile(const uint8_t* Header, TQuvaStream& Stream) {
  EngineFormatIT::ReadSampleHeader(Header, *this);
  // The module reader's text rule does not apply: a file's field ends at its
  // first zero byte.
  Name = FieldText(Header + 0x14, 26);
  FileName = FieldText(Header + 4, 12);
  const uint32_t HeaderLength = Get32(Header + 0x30);
  LoopEnd = std::min(LoopEnd, HeaderLength);
  if (C5Speed == 0) C5Speed = DefaultSpeed;
  if (C5Speed < MinITSpeed) C5Speed = MinITSpeed;

  const uint32_t DataOffset = Get32(Header + 0x48);
  if (DataOffset != 0 && int64_t(DataOffset) < Stream.GetSize() && HeaderLength != 0 &&
      (Header[0x12] & ITDataPresent) != 0) {
    Stream.Seek(int32_t(DataOffset));
    // There is no tracker version here: compressed data is always decoded,
    // its form given by the conversion byte alone.
    EngineFormatIT::ReadSampleData(Header, *this, Stream, true, (Header[0x2E] & ITConvertIT215) != 0);
  }
  SpeedToRelativeNote();
  Prepare(true);
}

bool TEngineSample::LoadITS(TQuvaStream& Stream) {
  Clear();
  uint8_t H[FileHeaderSize];
  if (!ReadAt(Stream, 0, H, FileHeaderSize) || std::memcmp(H, "IMPS", 4) != 0 || Get32(H + 0x48) == 0)
    return false;
  ReadITSampleFile(H, Stream);
  return true;
}

bool TEngineSample::LoadFromStream(TQuvaStream& Stream) {
  bool Loaded = false;
  try {
    Loaded = LoadS3I(Stream) || LoadITS(Stream) || LoadWAV(Stream);
  } catch (const std::bad_alloc&) {
    Loaded = false;
  }
  if (!Loaded) Clear();
  SpeedToRelativeNote();
  return Loaded;
}
