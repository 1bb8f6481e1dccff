// Reader of 669 and extended 669 ("JN") modules: 8 channels, one speed and one break row per pattern.
#include "song/formats/EngineFormat669.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t HeaderSize = 497;
constexpr int32_t SampleHeaderSize = 25;
constexpr int32_t Channels = 8;
constexpr int32_t Rows = 64;
constexpr int32_t PatternBytes = Rows * Channels * 3;
constexpr int32_t ListEntries = 128; // order, speed and break lists
constexpr uint32_t NoLoopMarker = 0xFFFFF;

std::string TextField(const uint8_t* P, size_t Size) {
  return std::string(reinterpret_cast<const char*>(P), Size);
}

void SetEffect(TEnginePatternNote& Cell, uint16_t Effect, uint16_t Parameter) {
  Cell.Effect = Effect;
  Cell.Parameter = Parameter;
}

// The command nibble with its value. A speed is the value plus 2; speed 0 and
// retrigger exist only in the extended form (test FormatSmall669.CellsAndCommands).
void TranslateCommand(TEnginePatternNote& Cell, uint8_t Command, uint8_t Value, bool Extended) {
  switch (Command) {
    // Command "a" slides the pitch up, "b" down.
    case 0: SetEffect(Cell, fxPortaUp, Value); break;
    case 1: SetEffect(Cell, fxPortaDown, Value); break;
    case 2: SetEffect(Cell, fxTonePorta, Value); break;
    case 3: SetEffect(Cell, fxMODExtended, 0x50 + Value); break;
    case 4: SetEffect(Cell, fxVibrato, 0x40 + Value); break;
    case 5:
      if (Value != 0) SetEffect(Cell, fxSpeed, Value + 2);
      else if (Extended) SetEffect(Cell, fxSpeed, 1);
      break;
    case 6:
      if (Value == 0) SetEffect(Cell, fxPanningSlide, 0xFE);
      else if (Value == 1) SetEffect(Cell, fxPanningSlide, 0xFF);
      break;
    case 7:
      if (Extended) SetEffect(Cell, fxRetrigger, Value);
      break;
    default: break;
  }
}

void ReadSampleHeader(TEngineTrack& Song, int32_t Slot, const uint8_t* Header) {
  if (!Song.Samples[Slot]) Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& Sample = *Song.Samples[Slot];
  Sample.Clear();
  Sample.Name.clear();
  Sample.FileName = EngineFunctions::TrimRight(EngineFunctions::NullsToSpacesA(TextField(Header, 13)));
  Sample.Length = QuvaBytes::GetLE32(Header + 13);
  Sample.LoopStart = QuvaBytes::GetLE32(Header + 17);
  Sample.LoopEnd = QuvaBytes::GetLE32(Header + 21);
  Sample.Volume = 256;
  Sample.GlobalVolume = 64;
  Sample.C5Speed = 8363;
  Sample.Panning = 128;
  // Samples without a loop carry the end 0xFFFFF, beyond any sample; taken
  // literally it would loop the whole sample (test FormatSmall669.SamplesLoopsAndData).
  Sample.Loop = Sample.LoopEnd > Sample.LoopStart && Sample.LoopEnd != 0 &&
                Sample.LoopEnd != NoLoopMarker && Sample.LoopEnd <= Sample.Length;
  Sample.SpeedToRelativeNote();
}

// One 64 x 8 pattern; the pattern's speed and break entries are used up by
// the first cell of their row that has no command of its own (test
// FormatSmall669.SpeedAndBreakListsLandInTheFirstFreeCell).
void ReadPattern(TEnginePattern& Pattern, int32_t Number, const uint8_t* Data, uint8_t* Speeds,
                 uint8_t* Breaks, bool Extended) {
  Pattern.Clear();
  Pattern.Resize(Rows, Channels);
  Pattern.ClearNotes();
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Channel = 0; Channel < Channels; ++Channel) {
      const uint8_t* Bytes = Data + (Row * Channels + Channel) * 3;
      TEnginePatternNote Cell;
      if (Bytes[0] < 0xFE) {
        Cell.Note = uint8_t((Bytes[0] >> 2) + 37);
        Cell.Instrument = uint8_t((((Bytes[0] & 3) << 4) | (Bytes[1] >> 4)) + 1);
      }
      if (Bytes[0] != 0xFF) {
        Cell.VolumeCommand = vcVolume;
        Cell.Volume = uint8_t((Bytes[1] & 15) * 4 + 2);
      }
      if (Bytes[2] < 0x80) TranslateCommand(Cell, Bytes[2] >> 4, Bytes[2] & 15, Extended);
      if (Cell.Effect == 0 && Number < ListEntries) {
        if (Breaks[Number] == Row && Breaks[Number] < 63) {
          SetEffect(Cell, fxPatternBreak, 0);
          Breaks[Number] = 255;
        } else if (Speeds[Number] != 0 && Row == 0) {
          SetEffect(Cell, fxSpeed, Speeds[Number]);
          Speeds[Number] = 0;
        }
      }
      Pattern.SetNote(Row, Channel, Cell);
    }
}

void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.OrderCount = ListEntries;
  Song.OrderLength = ListEntries;
  Song.InstrumentCount = 0;
  Song.SampleCount = Header[110];
  Song.PatternCount = Header[111];
  Song.Name.clear();
  Song.RestartPosition = Header[112];
  Song.InitialSpeed = Song.Speed = 4;
  Song.InitialTempo = Song.Tempo = 78;
  Song.InitialTempoFraction = Song.TempoFraction = 0;
  Song.RowsPerBeat = 0;
  Song.InitialGlobalVolume = Song.GlobalVolume = 256;
  Song.MixingVolume = 48;

  Song.SetChannelCount(Channels);
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    Song.ChannelSettings[Channel].Volume = 64;
    Song.ChannelSettings[Channel].Panning = (Channel & 1) ? 48 : 208;
  }
  Song.Stereo = true;
  Song.OldEffects = true;
  Song.LinearSlides = true;

  std::string Message = EngineFunctions::TrimRight(EngineFunctions::NullsToSpacesB(TextField(Header + 2, 108)));
  Message.erase(std::remove(Message.begin(), Message.end(), '\n'), Message.end());
  Song.Message = Message;

  Song.Order->LoadFromBytes(Header + 113, ListEntries);
  for (int32_t Position = 0; Position < ListEntries; ++Position)
    if (Song.Order->Get(Position) >= 99) Song.Order->Put(Position, TEnginePatternOrder::Empty);
}

} // namespace

bool EngineFormat669::ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  if (!File.Read(Header, HeaderSize)) return false;
  const bool Extended = Header[0] == 'J' && Header[1] == 'N';
  if (!(Header[0] == 'i' && Header[1] == 'f') && !Extended) return false;
  return Header[111] <= TEngineTrack::UsablePatterns;
}

bool Load669(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormat669::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  File.Read(Header, HeaderSize);
  const bool Extended = Header[0] == 'J' && Header[1] == 'N';
  Song.Clear();

  SetSongFields(Song, Header);
  const int32_t SampleCount = Header[110];
  const int32_t PatternCount = Header[111];

  for (int32_t Slot = 1; Slot <= SampleCount; ++Slot) {
    uint8_t SampleHeader[SampleHeaderSize];
    if (!File.Read(SampleHeader, SampleHeaderSize)) return false;
    ReadSampleHeader(Song, Slot, SampleHeader);
  }

  uint8_t Speeds[ListEntries];
  uint8_t Breaks[ListEntries];
  std::memcpy(Speeds, Header + 241, ListEntries);
  std::memcpy(Breaks, Header + 369, ListEntries);
  uint8_t PatternData[PatternBytes];
  for (int32_t Number = 0; Number < PatternCount; ++Number) {
    if (!File.Read(PatternData, PatternBytes)) return false;
    ReadPattern(*Song.Patterns[Number], Number, PatternData, Speeds, Breaks, Extended);
  }

  // Unsigned 8-bit data, sample after sample; a cut file gives what it holds.
  for (int32_t Slot = 1; Slot <= SampleCount; ++Slot) {
    if (!Song.Samples[Slot]) continue;
    TEngineSample& Sample = *Song.Samples[Slot];
    const uint32_t Count = uint32_t(std::min<int64_t>(Sample.Length, File.Left()));
    if (Count > 0) {
      Sample.ReadPCM8(File.PositionedStream(), Count, false, false);
      // The next sample starts where the decoder stopped (it reads nothing
      // when the memory for the data cannot be had).
      File.Seek(Stream.GetPosition());
    }
    Sample.Prepare(true);
  }

  // The tempo bounds are 1..255 as the type has them.
  Song.ApplyTypeDefaults(ett669);
  Song.RemoveEmptySlots();
  return true;
}
