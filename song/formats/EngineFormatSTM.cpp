// Reader of Scream Tracker 2 modules (STM): 4 channels, 31 samples, commands A to L.
#include "song/formats/EngineFormatSTM.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t HeaderSize = 1168;
constexpr int32_t SampleHeaderOffset = 48;
constexpr int32_t SampleHeaderSize = 32;
constexpr int32_t SampleSlots = 31;
constexpr int32_t OrderOffset = 1040;
constexpr int32_t OrderEntries = 128;
constexpr int32_t Channels = 4;
constexpr int32_t Rows = 64;
constexpr int32_t PatternBytes = Rows * Channels * 4;

// Commands A..L (1..12) are the internal effects of the same numbers, from
// the speed to the tone portamento with volume slide.
constexpr uint16_t LastPlainEffect = fxTonePortaVolumeSlide;

bool IsTrackerId(const uint8_t* P) {
  const std::string Id = EngineFunctions::UpperCase(std::string(reinterpret_cast<const char*>(P), 8));
  return Id == "!SCREAM!" || Id == "BMOD2STM";
}

void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.OrderCount = OrderEntries;
  Song.OrderLength = OrderEntries;
  Song.InstrumentCount = 0;
  Song.SampleCount = SampleSlots;
  Song.PatternCount = Header[33];
  Song.Name = EngineFunctions::TrimRight(
      EngineFunctions::NullsToSpacesA(std::string(reinterpret_cast<const char*>(Header), 20)));
  Song.RestartPosition = 0;

  const int32_t Speed = Header[32] >> 4;
  Song.InitialSpeed = Song.Speed = Speed == 0 ? 6 : Speed;
  Song.InitialTempo = Song.Tempo = 125;
  Song.InitialTempoFraction = Song.TempoFraction = 0;
  Song.RowsPerBeat = 0;
  const int32_t GlobalVolume = 4 * Header[34];
  Song.InitialGlobalVolume = Song.GlobalVolume = (GlobalVolume == 0 || GlobalVolume > 256) ? 256 : GlobalVolume;
  Song.MixingVolume = 48;

  Song.SetChannelCount(Channels);
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    Song.ChannelSettings[Channel].Volume = 64;
    Song.ChannelSettings[Channel].Panning = (Channel & 1) ? 0 : 255;
  }
  Song.Stereo = true;
  Song.OldEffects = true;

  Song.Order->LoadFromBytes(Header + OrderOffset, OrderEntries);
  for (int32_t Position = 0; Position < OrderEntries; ++Position)
    if (Song.Order->Get(Position) >= 99) Song.Order->Put(Position, TEnginePatternOrder::Empty);
}

// Returns the sample's data offset (parapointer x 16).
uint32_t ReadSampleHeader(TEngineTrack& Song, int32_t Slot, const uint8_t* Header) {
  if (!Song.Samples[Slot]) Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& Sample = *Song.Samples[Slot];
  Sample.Clear();
  Sample.Name.clear();
  Sample.FileName = EngineFunctions::TrimRight(
      EngineFunctions::CutAtNull(std::string(reinterpret_cast<const char*>(Header), 14)));
  Sample.Length = QuvaBytes::GetLE16(Header + 16);
  Sample.LoopStart = QuvaBytes::GetLE16(Header + 18);
  Sample.LoopEnd = QuvaBytes::GetLE16(Header + 20);
  Sample.Volume = uint16_t(4 * Header[22]);
  Sample.GlobalVolume = 64;
  const uint32_t Speed = QuvaBytes::GetLE16(Header + 24);
  Sample.C5Speed = std::max<uint32_t>(Speed == 0 ? 8363 : Speed, 1024);
  // The tracker plays nothing for a silent sample or one of a few bytes (test
  // FormatSmallSTM.Samples).
  if (Sample.Length < 4 || Header[22] == 0) Sample.Length = 0;
  Sample.Loop = Sample.LoopStart < Sample.LoopEnd && Sample.LoopEnd != 0xFFFF;
  Sample.Panning = 128;
  Sample.SpeedToRelativeNote();
  return uint32_t(QuvaBytes::GetLE16(Header + 14)) * 16;
}

void ReadPattern(TEnginePattern& Pattern, const uint8_t* Data) {
  Pattern.Clear();
  Pattern.Resize(Rows, Channels);
  Pattern.ClearNotes();
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Channel = 0; Channel < Channels; ++Channel) {
      const uint8_t* Bytes = Data + (Row * Channels + Channel) * 4;
      TEnginePatternNote Cell;
      const int32_t Note = 12 * (Bytes[0] >> 4) + (Bytes[0] & 15) + 37;
      // Octaves beyond 6 (251 among them) would reach the values of note fade
      // (test FormatSmallSTM.Cells).
      if (Bytes[0] < 252) Cell.Note = Note <= TEnginePatternNote::NoteLast ? uint8_t(Note) : 0;
      else if (Bytes[0] == 252 || Bytes[0] == 254) Cell.Note = TEnginePatternNote::NoteCut;
      Cell.Instrument = Bytes[1] >> 3;
      const uint8_t Volume = uint8_t((Bytes[1] & 7) | ((Bytes[2] & 0xF0) >> 1));
      if (Volume <= 64) {
        Cell.VolumeCommand = vcVolume;
        Cell.Volume = Volume;
      }
      const uint16_t Command = Bytes[2] & 15;
      if (Command >= 1 && Command <= LastPlainEffect) {
        Cell.Effect = Command;
        Cell.Parameter = Bytes[3];
        if (Command == fxSpeed) Cell.Parameter = Bytes[3] >> 4;
        // The break row is written as two decimal digits.
        if (Command == fxPatternBreak) Cell.Parameter = uint16_t((Bytes[3] >> 4) * 10 + (Bytes[3] & 15));
      }
      Pattern.SetNote(Row, Channel, Cell);
    }
}

} // namespace

bool EngineFormatSTM::ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  if (!File.Read(Header, HeaderSize)) return false;
  if (!IsTrackerId(Header + 20) || Header[29] != 2 || Header[28] != 26) return false;
  return Header[33] <= TEngineTrack::UsablePatterns;
}

bool LoadSTM(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatSTM::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  File.Read(Header, HeaderSize);
  Song.Clear();

  SetSongFields(Song, Header);
  uint32_t DataOffsets[SampleSlots + 1] = {};
  for (int32_t Slot = 1; Slot <= SampleSlots; ++Slot)
    DataOffsets[Slot] =
        ReadSampleHeader(Song, Slot, Header + SampleHeaderOffset + (Slot - 1) * SampleHeaderSize);

  const int32_t PatternCount = Header[33];
  uint8_t PatternData[PatternBytes];
  for (int32_t Number = 0; Number < PatternCount; ++Number) {
    if (!File.Read(PatternData, PatternBytes)) return false;
    ReadPattern(*Song.Patterns[Number], PatternData);
  }

  // Signed 8-bit data at each sample's own offset; an offset beyond the file
  // gives no data, a cut file what it holds.
  for (int32_t Slot = 1; Slot <= SampleSlots; ++Slot) {
    TEngineSample& Sample = *Song.Samples[Slot];
    TQuvaByteCursor Data(Stream, DataOffsets[Slot], Sample.Length);
    const uint32_t Count = uint32_t(Data.Size());
    if (Count > 0) Sample.ReadPCM8(Data.PositionedStream(), Count, true, false);
    Sample.Prepare(true);
  }

  // The tempo bounds are 1..255 as the type has them.
  Song.ApplyTypeDefaults(ettSTM);
  Song.RemoveEmptySlots();
  return true;
}
