// Reader of Oktalyzer modules (OKT): big-endian IFF-style chunks, one per pattern and per sample's data.
#include "song/formats/EngineFormatOKT.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t IdSize = 8;
constexpr int32_t ChunkHeaderSize = 8;
constexpr int32_t SampleEntrySize = 32;
constexpr int32_t MaxSampleSlot = 255; // pattern cells reach slots 1..255
constexpr int32_t MaxSpeed = 31;
constexpr int32_t DefaultRows = 64;
constexpr int32_t CellBytes = 4;
constexpr int32_t HighestNote = 72; // note bytes beyond would leave the note range

constexpr uint16_t EffectSpeed = 1;
constexpr uint16_t EffectPositionJump = 2;
constexpr uint16_t EffectVolumeSlide = 4;
constexpr uint16_t EffectPortaDown = 5;
constexpr uint16_t EffectPortaUp = 6;
constexpr uint16_t EffectArpeggio = 10;
constexpr uint16_t EffectModExCommand = 34;
constexpr uint16_t EffectVolume = 35;

// One chunk's body: reads stay inside it and inside the stream.
class TChunk {
public:
  TChunk(TQuvaStream& AStream, int64_t AStart, int64_t ADeclared)
      : Source(AStream), Start(AStart), Declared(ADeclared),
        Size(std::min<int64_t>(ADeclared, std::max<int64_t>(0, AStream.GetSize() - AStart))) {}

  // Exactly Count more bytes of the body; false (zeros in Buffer) when it holds fewer.
  bool Read(void* Buffer, int64_t Count) {
    std::memset(Buffer, 0, static_cast<size_t>(Count));
    if (Offset + Count > Size) return false;
    if (Count == 0) return true;
    Source.SetPosition(int32_t(Start + Offset));
    Source.Read(Buffer, int32_t(Count));
    Offset += Count;
    return true;
  }
  bool ReadWord(uint16_t& Value) {
    uint8_t Bytes[2];
    const bool Complete = Read(Bytes, 2);
    Value = uint16_t(Bytes[0] << 8 | Bytes[1]);
    return Complete;
  }
  int64_t Left() const { return Size - Offset; }
  // The length the chunk header gives, which may reach past the file.
  int64_t DeclaredSize() const { return Declared; }
  // True when the file cut the body shorter than its header says.
  bool IsCut() const { return Size < Declared; }
  // The stream, left at the first unread byte of the body.
  TQuvaStream& PositionedStream() {
    Source.SetPosition(int32_t(Start + Offset));
    return Source;
  }

private:
  TQuvaStream& Source;
  const int64_t Start;
  const int64_t Declared;
  const int64_t Size;
  int64_t Offset = 0;
};

uint16_t WordAt(const uint8_t* P) { return uint16_t(P[0] << 8 | P[1]); }
uint32_t DWordAt(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}

struct TCounters {
  int32_t Patterns = 0;   // "PBOD" chunks seen
  int32_t SampleData = 0; // "SBOD" chunks seen
};

void ReadChannelModes(TEngineTrack& Song, TChunk& Body) {
  // A short body reads as single channels.
  uint8_t Modes[8] = {};
  Body.Read(Modes, std::min<int64_t>(8, Body.Left()));
  int32_t Channels = 4;
  for (int32_t Word = 0; Word < 4; ++Word) Channels += Modes[2 * Word + 1];
  Channels = std::min(Channels, TEngineTrack::MaxChannels);
  Song.SetChannelCount(Channels);
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    Song.ChannelSettings[Channel].Volume = 64;
    Song.ChannelSettings[Channel].Panning = (Channel & 1) ? 0 : 255;
  }
}

bool ReadSampleEntries(TEngineTrack& Song, TChunk& Body) {
  Song.SampleCount = int32_t(std::min<int64_t>(Body.DeclaredSize() / SampleEntrySize, MaxSampleSlot));
  for (int32_t Slot = 1; Slot <= Song.SampleCount; ++Slot) {
    uint8_t Entry[SampleEntrySize];
    if (!Body.Read(Entry, SampleEntrySize)) return false;
    if (!Song.Samples[Slot]) Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& Sample = *Song.Samples[Slot];
    Sample.Clear();
    Sample.Name = EngineFunctions::TrimRight(
        EngineFunctions::NullsToSpacesA(std::string(reinterpret_cast<const char*>(Entry), 20)));
    Sample.FileName.clear();
    Sample.Length = DWordAt(Entry + 20) & ~1u;
    // Loop start and length count 16-bit words, as everywhere on the Amiga.
    Sample.LoopStart = 2u * WordAt(Entry + 24);
    Sample.LoopEnd = Sample.LoopStart + 2u * WordAt(Entry + 26);
    // A loop of one word is the Amiga's way of saying "no loop".
    Sample.Loop = Sample.LoopEnd > Sample.LoopStart + 2;
    Sample.Volume = uint16_t(std::min(4 * Entry[29], 256));
    Sample.GlobalVolume = 64;
    Sample.Panning = 128;
    Sample.C5Speed = 8363;
    Sample.SpeedToRelativeNote();
  }
  return true;
}

void TranslateCommand(TEnginePatternNote& Cell, uint8_t Command, uint8_t P) {
  auto Set = [&Cell](uint16_t Effect, uint16_t Parameter) {
    Cell.Effect = Effect;
    Cell.Parameter = Parameter;
  };
  const uint8_t Low = P & 15;
  switch (Command) {
    case 1: case 17: case 30:
      if (P != 0) Set(EffectPortaUp, P);
      break;
    case 2: case 13: case 21:
      if (P != 0) Set(EffectPortaDown, P);
      break;
    case 10: case 11: case 12: Set(EffectArpeggio, P); break;
    case 15: Set(EffectModExCommand, Low); break;
    case 25: Set(EffectPositionJump, P); break;
    case 28: Set(EffectSpeed, P); break;
    case 31:
      // Volume column of the tracker: set, slides down and up, fine slides down and up.
      if (P < 0x40) Set(EffectVolume, P);
      else if (P < 0x50) Set(EffectVolumeSlide, Low == 0 ? 15 : Low);
      else if (P < 0x60) Set(EffectVolumeSlide, Low == 0 ? 0xF0 : Low << 4);
      else if (P < 0x70) Set(EffectModExCommand, Low == 0 ? 0xBF : 0xB0 | Low);
      else if (P < 0x80) Set(EffectModExCommand, Low == 0 ? 0xAF : 0xA0 | Low);
      break;
    default: break;
  }
}

bool ReadPatternBody(TEngineTrack& Song, TChunk& Body, int32_t Number) {
  uint16_t Rows = 0;
  if (!Body.ReadWord(Rows)) return false;
  const int32_t RowCount = Rows == 0 ? DefaultRows : Rows;
  const int32_t Channels = Song.ChannelCount;
  if (Body.Left() < int64_t(RowCount) * Channels * CellBytes) return false;
  TEnginePattern& Pattern = *Song.Patterns[Number];
  Pattern.Clear();
  Pattern.Resize(RowCount, Channels);
  Pattern.ClearNotes();
  for (int32_t Row = 0; Row < RowCount; ++Row)
    for (int32_t Channel = 0; Channel < Channels; ++Channel) {
      uint8_t Bytes[CellBytes];
      Body.Read(Bytes, CellBytes);
      TEnginePatternNote Cell;
      if (Bytes[0] > 0 && Bytes[0] <= HighestNote) {
        Cell.Note = uint8_t(Bytes[0] + 48);
        Cell.Instrument = uint8_t(Bytes[1] + 1); // 255 + 1 names no slot and becomes 0
      }
      TranslateCommand(Cell, Bytes[2], Bytes[3]);
      Pattern.SetNote(Row, Channel, Cell);
    }
  return true;
}

void ReadSampleBody(TEngineTrack& Song, TChunk& Body, TCounters& Counters) {
  ++Counters.SampleData;
  if (Counters.SampleData > Song.SampleCount) return;
  TEngineSample* Sample = Song.Samples[Counters.SampleData].get();
  if (!Sample) return;
  const uint32_t Count = uint32_t(std::min<int64_t>(Sample->Length, Body.Left()));
  if (Count > 0) Sample->ReadPCM8(Body.PositionedStream(), Count, true, false);
  Sample->Prepare(true);
}

bool ReadChunk(TEngineTrack& Song, const uint8_t* Id, TChunk& Body, TCounters& Counters) {
  auto Is = [Id](const char* Name) { return std::memcmp(Id, Name, 4) == 0; };
  uint16_t Value = 0;
  if (Is("CMOD")) {
    ReadChannelModes(Song, Body);
  } else if (Is("SAMP")) {
    return ReadSampleEntries(Song, Body);
  } else if (Is("SPEE")) {
    if (!Body.ReadWord(Value)) return false;
    Song.InitialSpeed = Song.Speed = std::clamp<int32_t>(Value, 1, MaxSpeed);
  } else if (Is("SLEN")) {
    if (!Body.ReadWord(Value)) return false;
    Song.PatternCount = std::min<int32_t>(Value, TEngineTrack::UsablePatterns);
  } else if (Is("PLEN")) {
    if (!Body.ReadWord(Value)) return false;
    Song.OrderCount = Song.OrderLength = std::min<int32_t>(Value, TEnginePatternOrder::EntryCount);
  } else if (Is("PATT")) {
    // Positions beyond the order count (set by "PLEN") are ignored.
    const int64_t Used = std::min<int64_t>(Body.Left(), Song.OrderCount);
    for (int64_t Position = 0; Position < Used; ++Position) {
      uint8_t Entry = 0;
      Body.Read(&Entry, 1);
      Song.Order->Put(int32_t(Position), Entry);
    }
    if (Body.IsCut()) return false;
  } else if (Is("PBOD")) {
    const int32_t Number = Counters.Patterns++;
    if (Number < TEngineTrack::UsablePatterns) return ReadPatternBody(Song, Body, Number);
  } else if (Is("SBOD")) {
    ReadSampleBody(Song, Body, Counters);
  }
  return true;
}

} // namespace

bool LoadOKT(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (Stream.GetSize() < IdSize) return false;
  Stream.SetPosition(0);
  char Id[IdSize];
  if (Stream.Read(Id, IdSize) != IdSize || std::memcmp(Id, "OKTASONG", IdSize) != 0) return false;
  Song.Clear();

  Song.Stereo = true;
  Song.OldEffects = true;
  Song.AmigaLimits = true;
  Song.SetChannelCount(4);
  Song.InstrumentCount = 0;
  Song.SampleCount = 0;
  Song.PatternCount = 0;
  Song.OrderCount = 0;
  Song.OrderLength = 0;
  Song.RowsPerBeat = 0;

  TCounters Counters;
  int64_t Position = IdSize;
  while (Position < Stream.GetSize()) {
    Stream.SetPosition(int32_t(Position));
    uint8_t Header[ChunkHeaderSize];
    if (Stream.Read(Header, ChunkHeaderSize) != ChunkHeaderSize) return false;
    const int64_t Declared = DWordAt(Header + 4);
    TChunk Body(Stream, Position + ChunkHeaderSize, Declared);
    if (!ReadChunk(Song, Header, Body, Counters)) return false;
    Position += ChunkHeaderSize + Declared;
  }

  // Samples whose data never came hold nothing.
  for (int32_t Slot = 1; Slot <= Song.SampleCount; ++Slot)
    if (Song.Samples[Slot] && Song.Samples[Slot]->DataSize == 0) Song.Samples[Slot]->Prepare(true);

  Song.MinPeriod = 64;
  Song.MaxPeriod = 32767;
  Song.TrackType = ettOKT;
  Song.EffectNotation = 1;
  Song.RemoveEmptySlots();
  return true;
}
