// Sample files: S3M and IT sample files, and the dispatcher that recognises a sample file (S3M, IT or WAV) by its content.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/FormatBytes.h"

using EngineFormatIT::TSampleHeader;
using EngineFormatS3M::TS3MSampleHeader;
using FormatBytes::FieldText;

namespace {

// Stand-alone IT samples never play slower than this (SampleFiles.ITHeaderRules).
constexpr uint32_t MinITSpeed = 256;
constexpr uint32_t DefaultSpeed = 8363;

} // namespace

bool TEngineSample::LoadS3I(TQuvaStream& Stream) {
  Clear();
  TQuvaByteCursor Cursor(Stream);
  uint8_t Raw[EngineFormatS3M::SampleHeaderSize];
  if (!Cursor.Read(Raw, sizeof Raw)) return false;
  TS3MSampleHeader H;
  H.FromBytes(Raw);
  // Only a sample ("SCRS"); the data pointer's high byte is not looked at.
  if (std::memcmp(H.Magic.data(), "SCRS", 4) != 0 || H.DataLow == 0) return false;

  Name = FieldText(H.Name.data(), H.Name.size());
  FileName = FieldText(H.FileName.data(), H.FileName.size());
  // Unlike the module reader, a sample file's volume is taken unlimited and
  // its C5 speed as it stands, 0 included (SampleFiles.S3MHeaderRules).
  Volume = uint16_t(4u * H.Volume);
  C5Speed = H.C5Speed;
  Panning = 128;
  Loop = (H.Flags & TS3MSampleHeader::FlagLoop) != 0;
  const bool Stereo = (H.Flags & TS3MSampleHeader::FlagStereo) != 0;
  const bool Wide = (H.Flags & TS3MSampleHeader::Flag16Bit) != 0;
  const uint32_t FileLoopStart = H.LoopStart;
  const uint32_t FileLoopEnd = H.LoopEnd;

  // The header counts bytes, stereo as a left block and a right block. Data
  // placed beyond the end of the file is none.
  TQuvaByteCursor Data(Stream, int64_t(H.DataLow) * 16, Cursor.Size());
  const uint32_t Count = ReadFileData(Data.PositionedStream(), H.Length, Wide ? fdfPCM16 : fdfPCM8, false, Stereo);
  const uint32_t FrameBytes = (Wide ? 2u : 1u) * (Stereo ? 2u : 1u);
  Length = Count / FrameBytes;
  LoopStart = FileLoopStart / FrameBytes;
  LoopEnd = FileLoopEnd / FrameBytes;
  Prepare(true);
  return true;
}

void TEngineSample::ReadITSampleFile(const TSampleHeader& Header, TQuvaStream& Stream) {
  EngineFormatIT::ReadSampleHeader(Header, *this);
  // The module reader's text rule does not apply: a file's field ends at its
  // first zero byte.
  Name = FieldText(Header.Name, sizeof Header.Name);
  FileName = FieldText(Header.FileName, sizeof Header.FileName);
  LoopEnd = std::min(LoopEnd, Header.Length);
  if (C5Speed == 0) C5Speed = DefaultSpeed;
  if (C5Speed < MinITSpeed) C5Speed = MinITSpeed;

  const int64_t Size = Stream.GetSize();
  if (Header.DataOffset != 0 && Header.Length != 0 && (Header.Flags & TSampleHeader::FlagData) != 0) {
    if (int64_t(Header.DataOffset) < Size) {
      // There is no tracker version here: compressed data is always decoded,
      // its form given by the conversion byte alone.
      TQuvaByteCursor Data(Stream, Header.DataOffset, Size);
      EngineFormatIT::ReadSampleData(Header, *this, Data, true,
                                     (Header.Conversion & TSampleHeader::ConvertIT215) != 0);
    } else {
      ShortOfData = true; // the data lay beyond the end of the file
    }
  }
  SpeedToRelativeNote();
  Prepare(true);
}

bool TEngineSample::LoadITS(TQuvaStream& Stream) {
  Clear();
  TQuvaByteCursor Cursor(Stream);
  TSampleHeader H;
  if (!Cursor.ReadRecord(H) || !H.HasMagic() || H.DataOffset == 0) return false;
  ReadITSampleFile(H, Stream);
  return true;
}

TEngineSample::TFileNeeds TEngineSample::MeasureFile(TQuvaStream& Stream) {
  // As the readers take them: S3M and IT sample files read no more data than
  // they hold (an upper bound for compressed IT data: at least one bit a value).
  TQuvaByteCursor Cursor(Stream);
  const uint64_t Size = uint64_t(std::max<int64_t>(Cursor.Size(), 0));
  uint8_t Raw[EngineFormatS3M::SampleHeaderSize];
  if (Cursor.ReadAt(0, Raw, sizeof Raw)) {
    TS3MSampleHeader S3M;
    S3M.FromBytes(Raw);
    if (std::memcmp(S3M.Magic.data(), "SCRS", 4) == 0 && S3M.DataLow != 0) {
      const uint64_t Start = uint64_t(S3M.DataLow) * 16;
      TFileNeeds Needs;
      Needs.Recognised = true;
      Needs.DataSize = std::min<uint64_t>(S3M.Length, Size > Start ? Size - Start : 0);
      Needs.Values = (S3M.Flags & TS3MSampleHeader::Flag16Bit) != 0 ? Needs.DataSize / 2 : Needs.DataSize;
      Needs.Channels = (S3M.Flags & TS3MSampleHeader::FlagStereo) != 0 ? 2 : 1;
      return Needs;
    }
  }
  TQuvaByteCursor ITCursor(Stream);
  TSampleHeader IT;
  if (ITCursor.ReadRecord(IT) && IT.HasMagic() && IT.DataOffset != 0) {
    const uint64_t ValueBytes = (IT.Flags & TSampleHeader::Flag16Bit) != 0 ? 2 : 1;
    const uint64_t Channels = (IT.Flags & TSampleHeader::FlagStereo) != 0 ? 2 : 1;
    const uint64_t Left = Size > IT.DataOffset ? Size - IT.DataOffset : 0;
    const uint64_t Held = (IT.Flags & TSampleHeader::FlagCompressed) != 0 ? Left * 8 * ValueBytes : Left;
    TFileNeeds Needs;
    Needs.Recognised = true;
    Needs.DataSize = (IT.Flags & TSampleHeader::FlagData) != 0
                         ? std::min<uint64_t>(uint64_t(IT.Length) * ValueBytes * Channels, Held)
                         : 0;
    Needs.Values = Needs.DataSize / ValueBytes;
    Needs.Channels = uint8_t(Channels);
    return Needs;
  }
  return MeasureWAV(Stream);
}

bool TEngineSample::LoadFromStream(TQuvaStream& Stream, TFileExtent Extent, TQuvaStream* WholeFile) {
  bool Loaded = false;
  ShortOfMemory = false;
  try {
    Loaded = LoadS3I(Stream) || LoadITS(Stream) || LoadWAV(Stream, nullptr, Extent, WholeFile);
  } catch (const TTooLarge&) {
    Loaded = false; // more data than a sample holds: refused, never cut
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true;
    Loaded = false;
  }
  if (!Loaded) Clear();
  SpeedToRelativeNote();
  return Loaded;
}
