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

uint32_t TEngineSample::ReadFileData(TQuvaStream& Stream, uint64_t Bytes, TFileDataForm Form, bool Signed,
                                     bool Stereo) {
  const uint64_t ValueBytes = (Form == fdfPCM16 || Form == fdfDelta16) ? 2 : 1;
  auto Decode = [&](TQuvaStream& From, uint32_t Count) {
    switch (Form) {
      case fdfPCM8: ReadPCM8(From, Count, Signed, Stereo); break;
      case fdfPCM16: ReadPCM16(From, Count, Signed, Stereo); break;
      case fdfDelta8: ReadDelta8(From, Count, Stereo); break;
      case fdfDelta16: ReadDelta16(From, Count, Stereo); break;
    }
    return Count;
  };

  const int64_t Position = Stream.GetPosition();
  const int64_t Size = Stream.GetSize();
  const uint64_t Left = Position < Size ? uint64_t(Size - Position) : 0;
  if (Bytes <= Left) return Decode(Stream, uint32_t(Bytes));
  if (!Stereo) return Decode(Stream, uint32_t(Left / ValueBytes * ValueBytes));

  // The right block begins where the file says, half-way through the data;
  // only frames whose right value arrived are kept, both blocks cut alike.
  const uint64_t Block = Bytes / (2 * ValueBytes) * ValueBytes;
  uint64_t Kept = 0;
  if (Left > Block) Kept = std::min((Left - Block) / ValueBytes, Block / ValueBytes) * ValueBytes;
  TQuvaStream Cut;
  if (Kept > 0) {
    Cut.CopyFrom(Stream, int32_t(Kept));
    Stream.Seek(int32_t(Position + int64_t(Block)));
    Cut.CopyFrom(Stream, int32_t(Kept));
    Cut.Seek(0);
  }
  return Decode(Cut, uint32_t(Cut.GetSize()));
}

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
