// WAV sample files: reading RIFF WAVE files and DLS wave lists into a sample, and writing a sample with its loops and settings.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"
#include "song/EngineSample.h"

namespace {

constexpr char ProductName[] = "Ombrivaster";

constexpr uint16_t TagPCM = 1;
constexpr uint16_t TagFloat = 3;
constexpr uint16_t TagIMAADPCM = 17;
constexpr uint16_t TagExtensible = 0xFFFE;

constexpr int64_t SmplHeaderSize = 36;
constexpr int64_t SmplLoopSize = 24;

// Bits of the flags word of the "xtra" chunk.
enum : uint32_t {
  XtraSixteenBit = 1u << 0,
  XtraLoop = 1u << 1,
  XtraLoopPingPong = 1u << 2,
  XtraSustainLoop = 1u << 3,
  XtraSustainPingPong = 1u << 4,
  XtraPanning = 1u << 5,
  XtraStereo = 1u << 6,
  XtraLoopBackward = 1u << 7,
  XtraSustainBackward = 1u << 8,
  XtraResamplingShift = 9,
  XtraResamplingMask = 15,
};

// Loop types of the sampler chunk's loop records.
enum : uint32_t { SmplForward = 0, SmplPingPong = 1, SmplBackward = 2 };

using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;

// A chunk id, also in the form that ends in a zero byte ("fmt" + 0).
bool IsId(const uint8_t* Id, const char* Name) {
  if (std::memcmp(Id, Name, 4) == 0) return true;
  return Name[3] == ' ' && std::memcmp(Id, Name, 3) == 0 && Id[3] == 0;
}

bool IsIdChar(uint8_t C) { return C >= 32 && C <= 126; }

// Where the next chunk starts after a chunk of ChunkSize bytes ending at End.
// Standard files put a zero pad byte after an odd-sized chunk; files of the
// program's older form do not. The byte is skipped only when it is 0 and a
// chunk header (within Limit) follows it.
int64_t NextChunk(TQuvaByteCursor& File, int64_t End, uint32_t ChunkSize, int64_t Limit) {
  if ((ChunkSize & 1) == 0 || End + 1 + 8 > Limit) return End;
  uint8_t B[5];
  if (!File.ReadAt(End, B, 5) || B[0] != 0) return End;
  const bool Header = IsIdChar(B[1]) && IsIdChar(B[2]) && IsIdChar(B[3]) && (IsIdChar(B[4]) || B[4] == 0);
  return Header ? End + 1 : End;
}

std::string NameFromBytes(const uint8_t* P, size_t Count) {
  return EngineFunctions::TrimRight(
      EngineFunctions::CutAtNull(std::string(reinterpret_cast<const char*>(P), Count)));
}

// The standard IMA ADPCM tables.
constexpr int16_t IMAStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t IMAIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Values a mono IMA ADPCM block of Bytes bytes decodes to: the initial value of
// its 4-byte header and two per byte after it.
uint64_t IMABlockValues(uint64_t Bytes) { return Bytes < 4 ? 0 : 2 * (Bytes - 4) + 1; }

// Decodes one mono block into Out (IMABlockValues (Bytes) values).
void DecodeIMABlock(const uint8_t* In, uint64_t Bytes, int16_t* Out) {
  if (Bytes < 4) return;
  int32_t Predictor = static_cast<int16_t>(GetLE16(In));
  int32_t Index = std::min<int32_t>(In[2], 88);
  *Out++ = static_cast<int16_t>(Predictor);
  for (uint64_t I = 4; I < Bytes; ++I) {
    for (int32_t Shift = 0; Shift <= 4; Shift += 4) {
      const uint32_t Code = (In[I] >> Shift) & 15;
      const int32_t Step = IMAStepTable[Index];
      int32_t Diff = Step >> 3;
      if (Code & 4) Diff += Step;
      if (Code & 2) Diff += Step >> 1;
      if (Code & 1) Diff += Step >> 2;
      Predictor += (Code & 8) ? -Diff : Diff;
      Predictor = std::clamp(Predictor, -32768, 32767);
      Index = std::clamp(Index + IMAIndexTable[Code & 7], 0, 88);
      *Out++ = static_cast<int16_t>(Predictor);
    }
  }
}

struct TWAVFormat {
  uint16_t Tag = 0;
  uint16_t Channels = 0;
  uint32_t Rate = 0;
  uint16_t BlockAlign = 0;
  uint16_t Bits = 0;
};

TWAVFormat ParseFormat(const uint8_t* P) {
  TWAVFormat F;
  F.Tag = GetLE16(P);
  F.Channels = GetLE16(P + 2);
  F.Rate = GetLE32(P + 4);
  F.BlockAlign = GetLE16(P + 12);
  F.Bits = GetLE16(P + 14);
  return F;
}

bool IsSupported(const TWAVFormat& F) {
  if (F.Tag == TagIMAADPCM) return F.Channels == 1 && F.Bits == 4;
  if (F.Tag != TagPCM && F.Tag != TagFloat && F.Tag != TagExtensible) return false;
  return (F.Channels == 1 || F.Channels == 2) &&
         (F.Bits == 8 || F.Bits == 16 || F.Bits == 24 || F.Bits == 32);
}

// What the chunk scan found: the first chunk of each kind (header positions,
// -1 for none).
struct TWAVChunks {
  bool HasFmt = false;
  bool HasPcm = false;
  uint8_t Fmt[16] = {};
  uint8_t Pcm[16] = {};
  int64_t Data = -1;
  int64_t Smpl = -1;
  int64_t List = -1;
  int64_t Xtra = -1;
};

bool ScanChunks(TQuvaByteCursor& File, TWAVChunks& C, int32_t* WsmpPosition) {
  const int64_t Size = File.Size();
  int64_t Position = 12;
  while (Position + 8 < Size) {
    uint8_t Header[8];
    if (!File.ReadAt(Position, Header, 8)) return false;
    const uint32_t ChunkSize = GetLE32(Header + 4);
    const int64_t Body = Position + 8;
    if (IsId(Header, "fmt ")) {
      if (!C.HasFmt && !File.ReadAt(Body, C.Fmt, 16)) return false;
      C.HasFmt = true;
    } else if (IsId(Header, "pcm ")) {
      if (!C.HasPcm && !File.ReadAt(Body, C.Pcm, 16)) return false;
      C.HasPcm = true;
    } else if (IsId(Header, "data")) {
      if (C.Data < 0) C.Data = Position;
    } else if (IsId(Header, "smpl")) {
      if (C.Smpl < 0) C.Smpl = Position;
    } else if (std::memcmp(Header, "list", 4) == 0) {
      if (C.List < 0) C.List = Position;
    } else if (IsId(Header, "xtra")) {
      if (C.Xtra < 0) C.Xtra = Position;
    } else if (IsId(Header, "wsmp")) {
      if (WsmpPosition) *WsmpPosition = static_cast<int32_t>(Body);
    }
    Position = NextChunk(File, Body + ChunkSize, ChunkSize, Size);
  }
  return true;
}

// Reads one loop record of the sampler chunk into a loop's fields; a loop
// whose start is not below its end stays off.
bool ReadLoopRecord(TQuvaByteCursor& File, int64_t Position, bool& On, bool& PingPong,
                    bool& Backward, uint32_t& Start, uint32_t& End) {
  uint8_t R[SmplLoopSize];
  if (!File.ReadAt(Position, R, SmplLoopSize)) return false;
  const uint32_t Type = GetLE32(R + 4);
  Start = GetLE32(R + 8);
  End = GetLE32(R + 12);
  On = Start < End;
  PingPong = On && Type == SmplPingPong;
  Backward = On && Type == SmplBackward;
  return true;
}

class TWAVWriter {
public:
  explicit TWAVWriter(TQuvaStream& AStream) : Stream(AStream) {}

  bool Bytes(const void* P, int64_t Count) {
    const auto* In = static_cast<const uint8_t*>(P);
    while (Count > 0) {
      const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Count, 0x40000000));
      if (Stream.Write(In, Part) != Part) return false;
      In += Part;
      Count -= Part;
    }
    return true;
  }
  bool Word(uint16_t V) { return Stream.WriteWord(V) == 2; }
  bool DWord(uint32_t V) { return Stream.WriteDWord(V) == 4; }
  bool Chunk(const char* Id, uint32_t Size) { return Bytes(Id, 4) && DWord(Size); }
  // The RIFF pad byte after a chunk of odd size.
  bool Pad(uint64_t Size) { return (Size & 1) == 0 || Stream.WriteByte(0) == 1; }

private:
  TQuvaStream& Stream;
};

// Decodes an IMA ADPCM data chunk of D bytes at Body, block by block with the
// block size of the format; data shorter than a block (or a format without a
// block size) is a single block.
uint64_t IMABlockSize(uint64_t D, uint16_t BlockAlign) { return BlockAlign >= 4 && BlockAlign < D ? BlockAlign : D; }

// The values an IMA ADPCM data chunk of D bytes decodes to.
uint64_t IMAValues(uint64_t D, uint16_t BlockAlign) {
  const uint64_t Block = IMABlockSize(D, BlockAlign);
  return Block == 0 ? 0 : (D / Block) * IMABlockValues(Block) + IMABlockValues(D % Block);
}

bool LoadIMAADPCM(TEngineSample& S, TQuvaByteCursor& File, int64_t Body, uint64_t D, uint16_t BlockAlign) {
  const uint64_t Block = IMABlockSize(D, BlockAlign);
  const uint64_t Values = IMAValues(D, BlockAlign);
  if (2 * Values > TEngineSample::MaxDataSize) return false;
  // Every byte of the packed and decoded buffers is written before it is read, so
  // neither is cleared first; a short read fails the load, so nothing is filled after it.
  const auto Packed = std::make_unique_for_overwrite<uint8_t[]>(D);
  if (!File.Seek(Body) || File.ReadSome(Packed.get(), int64_t(D)) != int64_t(D)) return false;
  S.Bits = 16;
  S.Channels = 1;
  S.Float = false;
  // A fresh block: the decoding writes every value, and the bytes after them are zero.
  if (!S.SetDataSize(static_cast<uint32_t>(2 * Values))) throw std::bad_alloc();
  const auto Decoded = std::make_unique_for_overwrite<int16_t[]>(Values);
  // Runs of whole blocks of about StopCheck::BlockBytes of decoded values, the read
  // stream's stop check asked before each: a stopped load decodes no further run.
  const uint64_t Run = Block == 0 ? 1 : std::max(Block, uint64_t(StopCheck::BlockBytes) / 4 / Block * Block);
  uint64_t Out = 0;
  for (uint64_t RunStart = 0; RunStart < D && Block != 0; RunStart += Run) {
    const uint64_t RunEnd = std::min(D, RunStart + Run);
    if (!StopCheck::GoOn(File.Stop(), StopCheck::TStage::Decode, int64_t(4 * (RunEnd - RunStart)))) {
      S.ShortOfData = true;
      return false;
    }
    const uint64_t First = Out;
    for (uint64_t In = RunStart; In < RunEnd; In += Block) {
      const uint64_t Bytes = std::min(Block, D - In);
      DecodeIMABlock(Packed.get() + In, Bytes, Decoded.get() + Out);
      Out += IMABlockValues(Bytes);
    }
    for (uint64_t I = First; I < Out; ++I) QuvaBytes::PutLE16(S.Data.get() + 2 * I, static_cast<uint16_t>(Decoded[I]));
  }
  S.Length = static_cast<uint32_t>(Values);
  return true;
}

// Reads a PCM or float data chunk of D bytes at Body.
bool LoadPCM(TEngineSample& S, TQuvaByteCursor& File, int64_t Body, uint64_t D, const TWAVFormat& F) {
  S.Float = F.Tag == TagFloat;
  if (!File.Seek(Body)) return false;
  TQuvaStream& Stream = File.PositionedStream();
  // The decoders take stereo as two blocks; WAV data is already interleaved,
  // so it is read as one block of values and then called stereo.
  if (F.Bits == 8) {
    S.ReadPCM8(Stream, static_cast<uint32_t>(D), false, false);
  } else if (F.Bits == 16) {
    S.ReadPCM16(Stream, static_cast<uint32_t>(D), true, false);
  } else {
    S.Bits = static_cast<uint8_t>(F.Bits);
    S.Channels = 1;
    if (!S.SetDataSize(static_cast<uint32_t>(D))) throw std::bad_alloc();
    std::memset(S.Data.get() + D, 0, 16);
    // A short read fails the load: what did not arrive is not filled.
    if (File.ReadSome(S.Data.get(), int64_t(D)) != int64_t(D)) return false;
  }
  if (S.DataSize != D) return false; // the memory could not be had
  S.Channels = static_cast<uint8_t>(F.Channels);
  S.Length = static_cast<uint32_t>(D / (uint64_t(F.Channels) * (F.Bits / 8)));
  return true;
}

// The sampler chunk at Position: with two records or more the first is the
// sustain loop and the second the normal loop; a single record is the normal
// loop. Records gets the number of records read.
bool ReadSampler(TQuvaByteCursor& File, int64_t Position, TEngineSample& S, int32_t& Records) {
  uint8_t H[8 + SmplHeaderSize];
  if (!File.ReadAt(Position, H, sizeof(H))) return false;
  const uint32_t ChunkSize = GetLE32(H + 4);
  // Only records inside the chunk count: what follows it is another chunk.
  const uint64_t Fit = ChunkSize >= SmplHeaderSize ? (ChunkSize - SmplHeaderSize) / SmplLoopSize : 0;
  const uint64_t Stored = std::min<uint64_t>(GetLE32(H + 8 + 28), Fit);
  int64_t Record = Position + 8 + SmplHeaderSize;
  if (Stored >= 2) {
    if (!ReadLoopRecord(File, Record, S.SustainLoop, S.SustainLoopPingPong, S.SustainLoopBackward,
                        S.SustainLoopStart, S.SustainLoopEnd))
      return false;
    Record += SmplLoopSize;
  }
  if (Stored >= 1 &&
      !ReadLoopRecord(File, Record, S.Loop, S.LoopPingPong, S.LoopBackward, S.LoopStart, S.LoopEnd))
    return false;
  Records = static_cast<int32_t>(std::min<uint64_t>(Stored, 2));
  return true;
}

// The name from the "INAM" entry of a lower-case "list" chunk of kind "INFO".
bool ReadInfoList(TQuvaByteCursor& File, int64_t ListPosition, TEngineSample& S) {
  uint8_t H[12];
  if (!File.ReadAt(ListPosition, H, 12)) return false;
  if (std::memcmp(H + 8, "INFO", 4) != 0) return true;
  const int64_t ListEnd = ListPosition + 8 + int64_t(GetLE32(H + 4));
  int64_t Position = ListPosition + 12;
  while (Position + 8 <= ListEnd) {
    uint8_t Sub[8];
    if (!File.ReadAt(Position, Sub, 8)) return false;
    const uint32_t SubSize = GetLE32(Sub + 4);
    if (std::memcmp(Sub, "INAM", 4) == 0) {
      if (SubSize == 0 || SubSize > 255) break;
      uint8_t Text[255];
      if (!File.ReadAt(Position + 8, Text, SubSize)) return false;
      S.Name = NameFromBytes(Text, SubSize);
    }
    Position = NextChunk(File, Position + 8 + SubSize, SubSize, ListEnd);
  }
  return true;
}

// The settings of our own "xtra" chunk, and its name when it has one.
bool ReadExtra(TQuvaByteCursor& File, int64_t Position, TEngineSample& S, int32_t SmplRecords) {
  uint8_t H[8 + 16];
  if (!File.ReadAt(Position, H, sizeof(H))) return false;
  const uint8_t* X = H + 8;
  const uint32_t Flags = GetLE32(X);
  S.LoopPingPong = Flags & XtraLoopPingPong;
  S.SustainLoop = Flags & XtraSustainLoop;
  S.SustainLoopPingPong = Flags & XtraSustainPingPong;
  S.PanningActive = Flags & XtraPanning;
  S.LoopBackward = Flags & XtraLoopBackward;
  S.SustainLoopBackward = Flags & XtraSustainBackward;
  S.ResamplingMethod = static_cast<uint8_t>((Flags >> XtraResamplingShift) & XtraResamplingMask);
  S.Panning = GetLE16(X + 4);
  S.Volume = GetLE16(X + 6);
  S.GlobalVolume = GetLE16(X + 8);
  S.VibratoType = X[12];
  S.VibratoRate = X[13];
  S.VibratoDepth = X[14];
  S.VibratoSpeed = X[15];
  // A single loop record is the normal loop, except in our own files whose
  // sample had only a sustain loop: there the record is that sustain loop.
  if (SmplRecords == 1 && !(Flags & XtraLoop) && (Flags & XtraSustainLoop)) {
    S.SustainLoopStart = S.LoopStart;
    S.SustainLoopEnd = S.LoopEnd;
    S.SustainLoop = S.LoopStart < S.LoopEnd;
    S.Loop = false;
    S.LoopStart = 0;
    S.LoopEnd = 0;
  }
  if (GetLE32(H + 4) >= 48) {
    uint8_t Text[32];
    if (!File.ReadAt(Position + 8 + 16, Text, 32)) return false;
    S.Name = NameFromBytes(Text, 32);
  }
  return true;
}

// The headers of a WAV file up to its data chunk: the chunks, the format in use
// and the data chunk's declared size D. False for a file that is no WAV file of
// a supported format.
bool ReadHeaders(TQuvaByteCursor& File, TWAVChunks& C, TWAVFormat& Format, uint64_t& D, int32_t* WsmpPosition) {
  uint8_t Header[12];
  if (!File.ReadAt(0, Header, 12)) return false;
  if (std::memcmp(Header, "RIFF", 4) != 0 && std::memcmp(Header, "LIST", 4) != 0) return false;
  if (std::memcmp(Header + 8, "WAVE", 4) != 0 && std::memcmp(Header + 8, "wave", 4) != 0) return false;
  if (WsmpPosition) *WsmpPosition = 0;

  if (!ScanChunks(File, C, WsmpPosition)) return false;
  if (!C.HasFmt) return false;
  Format = ParseFormat(C.Fmt);
  if (C.HasPcm && Format.Tag != TagPCM && Format.Tag != TagFloat) Format = ParseFormat(C.Pcm);
  if (!IsSupported(Format) || C.Data < 0) return false;

  uint8_t DataHeader[8];
  if (!File.ReadAt(C.Data, DataHeader, 8)) return false;
  D = GetLE32(DataHeader + 4);
  return true;
}

} // namespace

TEngineSample::TFileNeeds TEngineSample::MeasureWAV(TQuvaStream& Stream) {
  TFileNeeds Needs;
  TQuvaByteCursor File(Stream);
  TWAVChunks C;
  TWAVFormat Format;
  uint64_t D = 0;
  if (!ReadHeaders(File, C, Format, D, nullptr)) return Needs;
  Needs.Recognised = true;
  if (Format.Tag == TagIMAADPCM) {
    // The packed bytes and the decoded values are held beside the data while it is decoded.
    Needs.Values = IMAValues(D, Format.BlockAlign);
    Needs.DataSize = 2 * Needs.Values;
    Needs.Passing = D + Needs.DataSize;
  } else {
    Needs.DataSize = D;
    Needs.Values = D / (Format.Bits / 8);
  }
  Needs.Channels = uint8_t(Format.Tag == TagIMAADPCM ? 1 : Format.Channels);
  return Needs;
}

bool TEngineSample::LoadWAV(TQuvaStream& Stream, int32_t* WsmpPosition, TFileExtent Extent, TQuvaStream* WholeFile) {
  try {
    Clear();
    // The data comes from Stream; the chunks, of a file's start, from the whole
    // file when there is one, so that those after a long data chunk are read too.
    TQuvaByteCursor File(Stream);
    TQuvaByteCursor Chunks(Extent == TFileExtent::Start && WholeFile != nullptr ? *WholeFile : Stream);
    TWAVChunks C;
    TWAVFormat Format;
    uint64_t D = 0;
    if (!ReadHeaders(Chunks, C, Format, D, WsmpPosition)) return false;
    const int64_t DataBody = C.Data + 8;
    // Nothing is allocated for data the file does not hold; of a file's start,
    // the whole frames (or IMA ADPCM blocks) it holds are read.
    const uint64_t Held = uint64_t(std::max<int64_t>(File.Size() - DataBody, 0));
    if (D > Held && Extent == TFileExtent::Whole) return false;
    if (D > Held) {
      ShortOfData = true;
      const uint64_t Unit = Format.Tag == TagIMAADPCM ? Format.BlockAlign : uint64_t(Format.Channels) * (Format.Bits / 8);
      D = Held - Held % std::max<uint64_t>(Unit, 1);
    }
    if (D > MaxDataSize) return false; // more than a sample holds

    C5Speed = Format.Rate;
    Panning = 128;
    Volume = 256;
    const bool DataRead = Format.Tag == TagIMAADPCM
                              ? LoadIMAADPCM(*this, File, DataBody, D, Format.BlockAlign)
                              : LoadPCM(*this, File, DataBody, D, Format);
    if (!DataRead) return false;

    int32_t SmplRecords = 0;
    if (C.Smpl >= 0 && !ReadSampler(Chunks, C.Smpl, *this, SmplRecords)) return false;
    if (C.List >= 0 && !ReadInfoList(Chunks, C.List, *this)) return false;
    if (C.Xtra >= 0 && !ReadExtra(Chunks, C.Xtra, *this, SmplRecords)) return false;
    return true;
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true;
    return false;
  }
}

bool TEngineSample::SaveWAV(TQuvaStream& Stream) const {
  try {
    Stream.Clear();
    TWAVWriter W(Stream);
    // A sample without data still makes a file that every reader accepts.
    const bool HasFormat = (Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32) &&
                           (Channels == 1 || Channels == 2);
    const uint16_t FileBits = HasFormat ? Bits : 8;
    const uint16_t FileChannels = HasFormat ? Channels : 1;
    const uint16_t BlockAlign = static_cast<uint16_t>(FileBits / 8 * FileChannels);
    // The frames of the sample, never the spare bytes a data block may hold beyond them.
    const uint64_t DataBytes =
        HasFormat && Data ? std::min<uint64_t>(DataSize, uint64_t(Length) * BlockAlign) : 0;
    if (DataBytes > 0x7FFF0000u) return false;

    if (!W.Chunk("RIFF", 0) || !W.Bytes("WAVE", 4)) return false;
    if (!W.Chunk("fmt ", 16) || !W.Word(Float ? TagFloat : TagPCM) || !W.Word(FileChannels) ||
        !W.DWord(C5Speed) || !W.DWord(C5Speed * uint32_t(BlockAlign)) || !W.Word(BlockAlign) ||
        !W.Word(FileBits))
      return false;

    if (!W.Chunk("data", static_cast<uint32_t>(DataBytes))) return false;
    if (FileBits == 8) {
      // Unsigned in the file.
      uint8_t Buffer[65536];
      for (uint64_t Done = 0; Done < DataBytes;) {
        const uint64_t Part = std::min<uint64_t>(DataBytes - Done, sizeof(Buffer));
        for (uint64_t I = 0; I < Part; ++I) Buffer[I] = uint8_t(Data[Done + I] + 128);
        if (!W.Bytes(Buffer, int64_t(Part))) return false;
        Done += Part;
      }
    } else if (!W.Bytes(Data.get(), int64_t(DataBytes))) {
      return false;
    }
    if (!W.Pad(DataBytes)) return false;

    auto LoopType = [](bool Backward, bool PingPong) {
      return Backward ? SmplBackward : PingPong ? SmplPingPong : SmplForward;
    };
    auto LoopRecord = [&](uint32_t Type, uint32_t Start, uint32_t End) {
      return W.DWord(0) && W.DWord(Type) && W.DWord(Start) && W.DWord(End) && W.DWord(0) &&
             W.DWord(0);
    };
    const uint32_t LoopsOn = uint32_t(Loop) + uint32_t(SustainLoop);
    if (!W.Chunk("smpl", uint32_t(SmplHeaderSize + SmplLoopSize * LoopsOn)) || !W.DWord(0) ||
        !W.DWord(0) || !W.DWord(C5Speed > 256 ? 1000000000u / C5Speed : 22675u) || !W.DWord(60) ||
        !W.DWord(0) || !W.DWord(0) || !W.DWord(0) || !W.DWord(LoopsOn) || !W.DWord(0))
      return false;
    // With one record a reader takes it as the normal loop; the "xtra" flags
    // tell our reader when it is the sustain loop.
    if (SustainLoop &&
        !LoopRecord(LoopType(SustainLoopBackward, SustainLoopPingPong), SustainLoopStart,
                    SustainLoopEnd))
      return false;
    if (Loop && !LoopRecord(LoopType(LoopBackward, LoopPingPong), LoopStart, LoopEnd)) return false;

    const uint64_t ProductLength = sizeof(ProductName) - 1;
    const uint64_t ListSize = 4 + (Name.empty() ? 0 : 8 + Name.size()) + 8 + ProductLength;
    if (ListSize > 0xFFFFFFFFull) return false;
    if (!W.Chunk("list", uint32_t(ListSize)) || !W.Bytes("INFO", 4)) return false;
    if (!Name.empty() &&
        (!W.Chunk("INAM", uint32_t(Name.size())) || !W.Bytes(Name.data(), int64_t(Name.size()))))
      return false;
    if (!W.Chunk("ISFT", uint32_t(ProductLength)) || !W.Bytes(ProductName, int64_t(ProductLength)))
      return false;
    if (!W.Pad(ListSize)) return false;

    uint32_t Flags = (uint32_t(ResamplingMethod) & XtraResamplingMask) << XtraResamplingShift;
    if (Bits == 16) Flags |= XtraSixteenBit;
    if (Loop) Flags |= XtraLoop;
    if (LoopPingPong) Flags |= XtraLoopPingPong;
    if (SustainLoop) Flags |= XtraSustainLoop;
    if (SustainLoopPingPong) Flags |= XtraSustainPingPong;
    if (PanningActive) Flags |= XtraPanning;
    if (Channels == 2) Flags |= XtraStereo;
    if (LoopBackward) Flags |= XtraLoopBackward;
    if (SustainLoopBackward) Flags |= XtraSustainBackward;
    if (!W.Chunk("xtra", 16) || !W.DWord(Flags) || !W.Word(Panning) || !W.Word(Volume) ||
        !W.Word(GlobalVolume) || !W.Word(0) || !W.Bytes(&VibratoType, 1) ||
        !W.Bytes(&VibratoRate, 1) || !W.Bytes(&VibratoDepth, 1) || !W.Bytes(&VibratoSpeed, 1))
      return false;

    const int32_t Size = Stream.GetSize();
    if (Stream.Seek(0) != 0 || !W.Chunk("RIFF", uint32_t(Size - 8))) return false;
    return Stream.Seek(Size) == Size;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
