// IT packed patterns: the channel-mask packing with per-channel memory, read into patterns and written from them.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"

namespace {

using EngineFormatIT::TPatternHeader;

// Sizes the per-channel arrays of reader and writer. ParsePattern masks channel numbers to 0..63,
// so this must not drop below 64.
constexpr int32_t FileChannels = EngineFormatIT::TSongHeader::Channels;
// The reader replaces a longer block by an empty pattern; the writer stops at this row.
constexpr int32_t MaxRows = 256;
constexpr int32_t EmptyPatternRows = 64;

// Mask bits: values that follow, then values repeated from the channel's memory.
enum : uint8_t {
  // Each repeat bit is its value bit shifted left by four (1 to 16, 8 to 128). SaveITPattern
  // computes one from the other, so the order of both groups is fixed.
  MaskNote = 1,
  MaskInstrument = 2,
  MaskVolume = 4,
  MaskEffect = 8,
  MaskLastNote = 16,
  MaskLastInstrument = 32,
  MaskLastVolume = 64,
  MaskLastEffect = 128,
};

// Speeds for volume bytes 193..202. VolumeToByte searches for the last entry not above its value,
// so the table has to stay ascending.
constexpr uint8_t PortamentoTable[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// A byte sum that wraps at 8 bits, then the bound.
uint8_t Bounded(uint8_t Value, uint32_t Add, uint8_t Limit) { return std::min<uint8_t>(uint8_t(Value + Add), Limit); }

// The empty pattern of a block that cannot be read.
void EmptyPattern(TEngineTrack& Track, TEnginePattern& Pattern) {
  // The main song gets a playable 64 rows of silence, other tracks a pattern without rows.
  Pattern.Resize(Track.IsMainSong ? EmptyPatternRows : 0, Track.ChannelCount);
  Pattern.ClearNotes();
}

// Unpacks into a pattern already sized and cleared. Data that ends early stops the parsing: cells
// stored so far stay, the one cut off is dropped, and the remaining rows keep their cleared state.
void ParsePattern(TEngineTrack& Track, TEnginePattern& Pattern, const uint8_t* Bytes, size_t Length, int32_t Rows) {
  const int32_t Count = Track.ChannelCount;
  // Masks last from row to row, because a channel byte without bit 7 reuses the channel's previous
  // one. Starting at zero, such a byte with no mask before it brings no values.
  std::array<uint8_t, FileChannels> Masks{};
  // The memory starts all zero (not the empty cell): only note, instrument,
  // volume column and effect are ever taken from it.
  TEnginePatternNote Zero;
  Zero.Panning = Zero.Filter = 0;
  std::array<TEnginePatternNote, FileChannels> Last;
  Last.fill(Zero);
  size_t At = 0;
  int32_t Row = 0;
  while (Row < Rows && At < Length) {
    const uint8_t ChannelByte = Bytes[At++];
    // A zero byte ends the row, so an empty row is a single byte.
    if (ChannelByte == 0) {
      ++Row;
      continue;
    }
    // Channels are stored from 1: 0x81 is channel 0 with a new mask following. Number 0 is taken
    // as channel 0, and 65 wraps round to it, so the index stays inside the arrays.
    const int32_t C = (ChannelByte & 0x7F) == 0 ? 0 : (ChannelByte - 1) & 0x3F;
    // Channels the track lacks are still decoded, since skipping their bytes is the only way to
    // find the next cell.
    const bool Kept = C < Count;
    TEnginePatternNote Cell;
    if ((ChannelByte & 0x80) != 0) {
      if (At >= Length) return;
      Masks[size_t(C)] = Bytes[At++];
    }
    const uint8_t Mask = Masks[size_t(C)];
    TEnginePatternNote& Memory = Last[size_t(C)];
    if (Mask & MaskNote) {
      if (At >= Length) return;
      const uint8_t Note = Bytes[At++];
      // Note bytes shift up by one because 0 means no note in the song; 128 and above, such as cut
      // and off, stay as they are.
      if (Kept) Cell.Note = Memory.Note = Note < 128 ? uint8_t(Note + 1) : Note;
    }
    if (Mask & MaskInstrument) {
      if (At >= Length) return;
      const uint8_t Instrument = Bytes[At++];
      if (Kept) Cell.Instrument = Memory.Instrument = Instrument;
    }
    if (Mask & MaskVolume) {
      if (At >= Length) return;
      const uint8_t Volume = Bytes[At++];
      if (Kept) {
        EngineFormatIT::VolumeFromByte(Volume, Cell.VolumeCommand, Cell.Volume);
        Memory.VolumeCommand = Cell.VolumeCommand;
        Memory.Volume = Cell.Volume;
      }
    }
    if (Mask & MaskEffect) {
      if (Length - At < 2) return;
      const uint8_t Effect = Bytes[At], Parameter = Bytes[At + 1];
      At += 2;
      // Effect 0 uses up its two bytes but leaves the remembered effect alone.
      if (Kept && Effect != 0) {
        Cell.Effect = Effect;
        Cell.Parameter = Parameter;
        // Converted before it is remembered, so that a later repeat copies the song's form and is
        // not converted twice.
        Track.EffectFromS3MIT(Cell, true);
        Memory.Effect = Cell.Effect;
        Memory.Parameter = Cell.Parameter;
      }
    }
    if (!Kept) continue;
    // Repeats come after the new values. If a mask has both bits for a field, the memory already
    // holds the new value and the result is the same.
    if (Mask & MaskLastNote) Cell.Note = Memory.Note;
    if (Mask & MaskLastInstrument) Cell.Instrument = Memory.Instrument;
    if (Mask & MaskLastVolume) {
      Cell.VolumeCommand = Memory.VolumeCommand;
      Cell.Volume = Memory.Volume;
    }
    if (Mask & MaskLastEffect) {
      Cell.Effect = Memory.Effect;
      Cell.Parameter = Memory.Parameter;
    }
    Pattern.SetNote(Row, C, Cell);
  }
}

// What the writer remembers of a channel: its mask and the values last
// written, each with whether one was written at all.
struct TChannelMemory {
  // No cell can produce 0xFF, as a value bit and its repeat bit exclude each other in the writer.
  // The first cell of a channel therefore differs from it and writes its mask.
  uint8_t Mask = 0xFF;
  uint8_t Note = 0, Instrument = 0, Volume = 0;
  uint16_t Effect = 0, Parameter = 0;
  // Needed because 0 is a real value: note byte 0 is the lowest note and volume byte 0 is silence,
  // so a zeroed memory must not pass for a match.
  bool HasNote = false, HasInstrument = false, HasVolume = false, HasEffect = false;
};

} // namespace

namespace EngineFormatIT {

// Each range of bytes is one command with its value counted from the start of the range: 70 is a
// fine slide up by 5, 160 is panning 32. Bytes 125..127 and those above 212 stay vcNone.
void VolumeFromByte(uint8_t V, uint8_t& Command, uint8_t& Value) {
  Command = vcNone;
  Value = 0;
  if (V <= 64) {
    Command = vcVolume, Value = V;
  } else if (V <= 74) {
    Command = vcFineUp, Value = uint8_t(V - 65);
  } else if (V <= 84) {
    Command = vcFineDown, Value = uint8_t(V - 75);
  } else if (V <= 94) {
    Command = vcSlideUp, Value = uint8_t(V - 85);
  } else if (V <= 104) {
    Command = vcSlideDown, Value = uint8_t(V - 95);
  } else if (V <= 114) {
    // The pitch slides move as far as the effect column's with four times
    // the value, and share its memory.
    Command = vcPortaDown, Value = uint8_t((V - 105) * 4);
  } else if (V <= 124) {
    Command = vcPortaUp, Value = uint8_t((V - 115) * 4);
  } else if (V >= 128 && V <= 192) {
    Command = vcPanning, Value = uint8_t(V - 128);
  } else if (V >= 193 && V <= 202) {
    // Byte 197 is entry 4 of the table, speed 16.
    Command = vcTonePorta, Value = PortamentoTable[V - 193];
  } else if (V >= 203 && V <= 212) {
    Command = vcVibrato, Value = uint8_t(V - 203);
  }
}

// The reverse of VolumeFromByte. False means the command has no volume byte, and Byte is then left
// untouched.
bool VolumeToByte(uint8_t Command, uint8_t Value, uint8_t& Byte) {
  switch (Command) {
    case vcVolume: Byte = std::min<uint8_t>(Value, 64); return true;
    case vcPanning: Byte = Bounded(Value, 128, 192); return true;
    case vcSlideUp: Byte = Bounded(Value, 85, 94); return true;
    case vcSlideDown: Byte = Bounded(Value, 95, 104); return true;
    case vcFineUp: Byte = Bounded(Value, 65, 74); return true;
    case vcFineDown: Byte = Bounded(Value, 75, 84); return true;
    // The column has no byte for vibrato speed, so it is written as vibrato with depth 0.
    case vcVibratoSpeed: Byte = 203; return true;
    case vcVibrato: Byte = Bounded(Value, 203, 212); return true;
    case vcTonePorta: {
      // Finds the nearest table speed that is not faster: 20 lies between 16 and 32, picks index 4
      // and is written as 197, which reads back as 16.
      int32_t Index = 0;
      for (int32_t I = 0; I < 10; ++I)
        if (PortamentoTable[I] <= Value) Index = I;
      Byte = uint8_t(std::min(193 + Index, 202));
      return true;
    }
    // Undoes the factor of four from reading: 22 / 4 = 5 gives byte 120, read back as 20.
    case vcPortaUp: Byte = Bounded(Value / 4, 115, 124); return true;
    case vcPortaDown: Byte = Bounded(Value / 4, 105, 114); return true;
    default: return false;
  }
}

// Checks the block fully before unpacking it. One with no offset, too many rows, or a length
// beyond the file or into its neighbour becomes an empty pattern, so a single bad block does not
// stop the others.
void LoadITPattern(TEngineTrack& Track, TQuvaByteCursor& File, int32_t Index, const std::vector<uint32_t>& Offsets,
                   bool OwnFile) {
  TEnginePattern* PatternObject = Track.GetPattern(Index);
  if (!PatternObject || Index >= TEngineTrack::UsablePatterns) return;
  TEnginePattern& Pattern = *PatternObject;
  const int64_t Size = File.Size();
  const int64_t Offset = size_t(Index) < Offsets.size() ? Offsets[size_t(Index)] : 0;
  TPatternHeader Header;
  if (Offset == 0 || !File.ReadRecordAt(Offset, Header)) return EmptyPattern(Track, Pattern);
  const int64_t Length = Header.Length;
  const int32_t Rows = Header.Rows;
  // A pattern with zero rows is accepted only when the caller says the file is its own.
  if (Rows > MaxRows || (Rows == 0 && !OwnFile)) return EmptyPattern(Track, Pattern);
  const int64_t Start = Offset + TPatternHeader::ByteSize;
  if (Start + Length > Size) return EmptyPattern(Track, Pattern);
  // A block that runs into the next pattern's is broken.
  const int64_t Next = size_t(Index) + 1 < Offsets.size() ? Offsets[size_t(Index) + 1] : 0;
  if (Next > 0 && Next < Size && Start + Length > Next) return EmptyPattern(Track, Pattern);

  // The extra byte keeps the buffer from being empty when the block has no data.
  std::vector<uint8_t> Bytes(size_t(Length) + 1);
  if (!File.ReadAt(Start, Bytes.data(), Length)) return EmptyPattern(Track, Pattern);
  Pattern.Resize(Rows, Track.ChannelCount);
  Pattern.ClearNotes();
  ParsePattern(Track, Pattern, Bytes.data(), size_t(Length), Rows);
}

// Target receives the packed rows alone, without the TPatternHeader. It is cleared first, so after
// a false for a missing or empty pattern nothing old remains in it.
bool SaveITPattern(const TEngineTrack& Track, int32_t Index, TQuvaStream& Target) {
  Target.Clear();
  const TEnginePattern* Pattern = Track.GetPattern(Index);
  if (!Pattern || Pattern->Rows <= 0) return false;
  // IT has 64 channels; those beyond are not written.
  const int32_t Channels = std::min(Track.ChannelCount, FileChannels);
  // A pattern block holds at most 256 rows (readers refuse longer ones); the
  // conversion to IT cuts longer patterns into pieces before they get here.
  const int32_t Rows = std::min(Pattern->Rows, MaxRows);
  // Starts fresh for each pattern, as ParsePattern's memory does; carried over, it would write
  // repeats the reader cannot resolve.
  std::array<TChannelMemory, FileChannels> Memory;
  // A channel without a column holds only empty cells, which write nothing.
  std::array<const TEnginePatternNote*, FileChannels> Columns;
  std::array<int32_t, FileChannels> Stored;
  int32_t StoredCount = 0;
  for (int32_t C = 0; C < Channels; ++C)
    if ((Columns[size_t(C)] = Pattern->GetColumn(C))) Stored[size_t(StoredCount++)] = C;
  std::vector<uint8_t> Out;
  // A guess of three bytes per cell and one per row end, only to save reallocations; the vector
  // grows if cells need more.
  Out.reserve(size_t(Rows) * (size_t(StoredCount) * 3 + 1));
  for (int32_t Row = 0; Row < Rows; ++Row) {
    for (int32_t K = 0; K < StoredCount; ++K) {
      const int32_t C = Stored[size_t(K)];
      // A copy, because the effect conversion below rewrites the cell while the pattern is const.
      TEnginePatternNote Cell = Columns[size_t(C)][Row];
      TChannelMemory& M = Memory[size_t(C)];
      uint8_t Mask = 0, NoteByte = 0, VolumeByte = 0;
      if (Cell.Note != 0) {
        Mask |= MaskNote;
        NoteByte = Cell.Note >= TEnginePatternNote::NoteCut ? Cell.Note : uint8_t(Cell.Note - 1);
      }
      if (Cell.Instrument != 0) Mask |= MaskInstrument;
      if (VolumeToByte(Cell.VolumeCommand, Cell.Volume, VolumeByte)) Mask |= MaskVolume;
      if (Cell.Effect != fxNone) {
        Track.EffectToS3MIT(Cell, true);
        if (Cell.Effect != 0) Mask |= MaskEffect; // an effect IT has no command for
      }
      // An empty cell writes nothing and leaves the memory as it was, so the next filled cell can
      // still refer to it.
      if (Mask == 0) continue;
      // If the value equals the remembered one, its bit is swapped for the repeat bit and no byte
      // follows. The result is true when the value is new and has to be remembered.
      auto Repeat = [&Mask](bool Same, uint8_t Bit) {
        if (Same) Mask = uint8_t((Mask & ~Bit) | (Bit << 4));
        return !Same;
      };
      if ((Mask & MaskNote) && Repeat(M.HasNote && M.Note == NoteByte, MaskNote)) M.Note = NoteByte, M.HasNote = true;
      if ((Mask & MaskInstrument) && Repeat(M.HasInstrument && M.Instrument == Cell.Instrument, MaskInstrument))
        M.Instrument = Cell.Instrument, M.HasInstrument = true;
      if ((Mask & MaskVolume) && Repeat(M.HasVolume && M.Volume == VolumeByte, MaskVolume))
        M.Volume = VolumeByte, M.HasVolume = true;
      // Effect and parameter are compared as a pair, in the file's numbering, since they share one
      // mask bit.
      if ((Mask & MaskEffect) &&
          Repeat(M.HasEffect && M.Effect == Cell.Effect && M.Parameter == Cell.Parameter, MaskEffect)) {
        M.Effect = Cell.Effect, M.Parameter = Cell.Parameter, M.HasEffect = true;
      }
      // Three equal cells with note and instrument in channel 0 shrink step by step: 0x81 0x03 and
      // two values, then 0x81 0x30, then just 0x01, as the mask no longer changes.
      if (Mask == M.Mask) {
        Out.push_back(uint8_t(C + 1));
      } else {
        M.Mask = Mask;
        Out.push_back(uint8_t((C + 1) | 0x80));
        Out.push_back(Mask);
      }
      // The order note, instrument, volume, effect is the one ParsePattern reads in.
      if (Mask & MaskNote) Out.push_back(NoteByte);
      if (Mask & MaskInstrument) Out.push_back(Cell.Instrument);
      if (Mask & MaskVolume) Out.push_back(VolumeByte);
      if (Mask & MaskEffect) {
        Out.push_back(uint8_t(Cell.Effect));
        Out.push_back(uint8_t(Cell.Parameter));
      }
    }
    // Ends the row. It cannot be mistaken for a cell, whose channel byte is at least 1.
    Out.push_back(0);
  }
  return Target.Write(Out.data(), int32_t(Out.size())) == int32_t(Out.size());
}

} // namespace EngineFormatIT
