// Reader of Oktalyzer modules (OKT): big-endian IFF-style chunks, one per pattern and per sample's data.
#include "song/formats/EngineFormatOKT.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineEffects.h"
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

struct TCounters {
  int32_t Patterns = 0;   // "PBOD" chunks seen
  int32_t SampleData = 0; // "SBOD" chunks seen
  // What the song cannot hold: samples with data beyond the last slot a cell can
  // name, patterns beyond the last one an order list can name.
  int64_t SamplesLeftOut = 0;
  int64_t PatternsLeftOut = 0;
};

void ReadChannelModes(TEngineTrack& Song, TQuvaByteCursor& Body) {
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

bool ReadSampleEntries(TEngineTrack& Song, TQuvaByteCursor& Body, TCounters& Counters) {
  Song.SampleCount = int32_t(std::min<int64_t>(Body.Declared() / SampleEntrySize, MaxSampleSlot));
  for (int32_t Slot = 1; Slot <= Song.SampleCount; ++Slot) {
    uint8_t Entry[SampleEntrySize];
    if (!Body.Read(Entry, SampleEntrySize)) return false;
    if (!Song.Samples[Slot]) Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& Sample = *Song.Samples[Slot];
    Sample.Clear();
    Sample.Name = EngineFunctions::TrimRight(
        EngineFunctions::NullsToSpacesA(std::string(reinterpret_cast<const char*>(Entry), 20)));
    Sample.FileName.clear();
    Sample.Length = QuvaBytes::GetBE32(Entry + 20) & ~1u;
    // Loop start and length count 16-bit words, as everywhere on the Amiga.
    Sample.LoopStart = 2u * QuvaBytes::GetBE16(Entry + 24);
    Sample.LoopEnd = Sample.LoopStart + 2u * QuvaBytes::GetBE16(Entry + 26);
    // A loop of one word is the Amiga's way of saying "no loop" (test
    // FormatSmallOKT.SamplesAndTheirData).
    Sample.Loop = Sample.LoopEnd > Sample.LoopStart + 2;
    Sample.Volume = uint16_t(std::min(4 * Entry[29], 256));
    Sample.GlobalVolume = 64;
    Sample.Panning = 128;
    Sample.C5Speed = 8363;
    Sample.SpeedToRelativeNote();
  }
  // The entries beyond the last slot, read only to say what is left out.
  for (uint8_t Entry[SampleEntrySize]; Body.Read(Entry, SampleEntrySize);)
    if ((QuvaBytes::GetBE32(Entry + 20) & ~1u) > 0) ++Counters.SamplesLeftOut;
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
      if (P != 0) Set(fxPortaUp, P);
      break;
    case 2: case 13: case 21:
      if (P != 0) Set(fxPortaDown, P);
      break;
    case 10: case 11: case 12: Set(fxArpeggio, P); break;
    case 15: Set(fxMODExtended, Low); break;
    case 25: Set(fxPositionJump, P); break;
    case 28: Set(fxSpeed, P); break;
    case 31:
      // Volume column of the tracker: set, slides down and up, fine slides down and up.
      if (P < 0x40) Set(fxVolume, P);
      else if (P < 0x50) Set(fxVolumeSlide, Low == 0 ? 15 : Low);
      else if (P < 0x60) Set(fxVolumeSlide, Low == 0 ? 0xF0 : Low << 4);
      else if (P < 0x70) Set(fxMODExtended, Low == 0 ? 0xBF : 0xB0 | Low);
      else if (P < 0x80) Set(fxMODExtended, Low == 0 ? 0xAF : 0xA0 | Low);
      break;
    default: break;
  }
}

bool ReadPatternBody(TEngineTrack& Song, TQuvaByteCursor& Body, int32_t Number) {
  const uint16_t Rows = Body.BE16();
  if (Body.Short()) return false;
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

void ReadSampleBody(TEngineTrack& Song, TQuvaByteCursor& Body, TCounters& Counters) {
  ++Counters.SampleData;
  if (Counters.SampleData > Song.SampleCount) return;
  TEngineSample* Sample = Song.Samples[Counters.SampleData].get();
  if (!Sample) return;
  const uint32_t Count = uint32_t(std::min<int64_t>(Sample->Length, Body.Left()));
  if (Count > 0) Sample->ReadPCM8(Body.PositionedStream(), Count, true, false);
  Sample->Prepare(true);
}

bool ReadChunk(TEngineTrack& Song, const uint8_t* Id, TQuvaByteCursor& Body, TCounters& Counters) {
  auto Is = [Id](const char* Name) { return std::memcmp(Id, Name, 4) == 0; };
  // A value the body holds only in part refuses the file.
  const auto ReadWord = [&Body](uint16_t& Value) {
    Value = Body.BE16();
    return !Body.Short();
  };
  uint16_t Value = 0;
  if (Is("CMOD")) {
    ReadChannelModes(Song, Body);
  } else if (Is("SAMP")) {
    return ReadSampleEntries(Song, Body, Counters);
  } else if (Is("SPEE")) {
    if (!ReadWord(Value)) return false;
    Song.InitialSpeed = Song.Speed = std::clamp<int32_t>(Value, 1, MaxSpeed);
  } else if (Is("SLEN")) {
    if (!ReadWord(Value)) return false;
    Song.PatternCount = std::min<int32_t>(Value, TEngineTrack::UsablePatterns);
  } else if (Is("PLEN")) {
    if (!ReadWord(Value)) return false;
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
    ++Counters.PatternsLeftOut;
  } else if (Is("SBOD")) {
    ReadSampleBody(Song, Body, Counters);
  }
  return true;
}

} // namespace

bool EngineFormatOKT::ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  char Id[IdSize];
  return File.Read(Id, IdSize) && std::memcmp(Id, "OKTASONG", IdSize) == 0;
}

bool LoadOKT(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatOKT::ProbeHeader(Stream)) return false;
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
  TQuvaByteCursor File(Stream);
  File.Skip(IdSize);
  while (!File.AtEnd()) {
    uint8_t Header[ChunkHeaderSize];
    if (!File.Read(Header, ChunkHeaderSize)) return false;
    TQuvaByteCursor Body = File.Chunk(QuvaBytes::GetBE32(Header + 4));
    if (!ReadChunk(Song, Header, Body, Counters)) return false;
  }

  // Samples whose data never came hold nothing.
  for (int32_t Slot = 1; Slot <= Song.SampleCount; ++Slot)
    if (Song.Samples[Slot] && Song.Samples[Slot]->DataSize == 0) Song.Samples[Slot]->Prepare(true);

  Song.ApplyTypeDefaults(ettOKT);
  Song.RemoveEmptySlots();
  Song.NoteLeftOut(Counters.PatternsLeftOut, "pattern",
                   "beyond pattern " + std::to_string(TEngineTrack::UsablePatterns - 1));
  Song.NoteLeftOut(Counters.SamplesLeftOut, "sample", "beyond slot " + std::to_string(MaxSampleSlot));
  return true;
}
