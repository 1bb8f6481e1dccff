// XM modules: the song header, the order list, the packed patterns and the order of the blocks, read and written.
#include "song/formats/EngineFormatXM.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatExtensions.h"
#include "song/formats/FormatBytes.h"

using FormatBytes::FieldText;

namespace {

using EngineFormatXM::TPatternHeader;
using EngineFormatXM::TReadState;
using EngineFormatXM::TSongHeader;

constexpr int32_t OrderTableSize = 256;
constexpr int32_t MaxFileChannels = 256;
constexpr int32_t MaxFileInstruments = 256;
constexpr int32_t WrittenChannels = 64;
constexpr uint16_t WrittenVersion = 0x104;
constexpr uint16_t NewBlockOrderAbove = 0x103; // later files keep each instrument's data with it
constexpr uint16_t ShortPatternHeaderUpTo = 0x102;
constexpr int32_t MaxPatternRows = 256;

// Header flags.
enum : uint16_t { FlagLinearSlides = 1, FlagExtendedFilterRange = 0x1000, FlagNoFilterReset = 0x8000 };

constexpr uint8_t FileKeyOff = 97;
constexpr uint8_t FileLastNote = 96;
constexpr uint8_t NoteOffset = 12; // file note 1 (C-0 to the tracker) is the song's C-1

// -----------------------------------------------------------------------------
// Cells

// The volume byte of a file cell as a volume-column command and value.
void VolumeFromByte(uint8_t V, TEnginePatternNote& Cell) {
  const uint8_t Low = V & 0x0F;
  if (V >= 0x10 && V <= 0x50) {
    Cell.VolumeCommand = vcVolume;
    Cell.Volume = uint8_t(V - 0x10);
    return;
  }
  switch (V >> 4) {
  case 0x6: Cell.VolumeCommand = vcSlideDown, Cell.Volume = Low; return;
  case 0x7: Cell.VolumeCommand = vcSlideUp, Cell.Volume = Low; return;
  case 0x8: Cell.VolumeCommand = vcFineDown, Cell.Volume = Low; return;
  case 0x9: Cell.VolumeCommand = vcFineUp, Cell.Volume = Low; return;
  case 0xA: Cell.VolumeCommand = vcVibratoSpeed, Cell.Volume = uint8_t(Low * 16); return;
  case 0xB: Cell.VolumeCommand = vcVibrato, Cell.Volume = Low; return;
  case 0xC: Cell.VolumeCommand = vcPanning, Cell.Volume = uint8_t(4 * Low + 2); return;
  case 0xD: Cell.VolumeCommand = vcPanSlideLeft, Cell.Volume = Low; return;
  case 0xE: Cell.VolumeCommand = vcPanSlideRight, Cell.Volume = Low; return;
  case 0xF: Cell.VolumeCommand = vcTonePorta, Cell.Volume = uint8_t(Low * 16); return;
  default:
    // No command: the byte stays in the value field.
    Cell.VolumeCommand = vcNone;
    Cell.Volume = V;
    return;
  }
}

// The volume byte a volume-column command is written as; 0 for none.
uint8_t VolumeToByte(const TEnginePatternNote& Cell) {
  const uint8_t V = Cell.Volume, Low = V & 0x0F, High = V >> 4;
  switch (Cell.VolumeCommand) {
  // A volume above 64 would land in the slide commands.
  case vcVolume: return uint8_t(std::min<uint8_t>(V, 64) + 0x10);
  case vcPanning: return uint8_t(std::min((V >> 2) + 0xC0, 0xCF));
  case vcSlideUp: return uint8_t(0x70 + Low);
  case vcSlideDown: return uint8_t(0x60 + Low);
  case vcFineUp: return uint8_t(0x90 + Low);
  case vcFineDown: return uint8_t(0x80 + Low);
  case vcVibratoSpeed: return uint8_t(Low != 0 && High == 0 ? 0xB0 + Low : 0xA0 + High);
  case vcVibrato: return uint8_t(Low == 0 && High != 0 ? 0xA0 + High : 0xB0 + Low);
  case vcPanSlideLeft: return uint8_t(0xD0 + Low);
  case vcPanSlideRight: return uint8_t(0xE0 + Low);
  case vcTonePorta: return uint8_t(0xF0 + High);
  default: return 0;
  }
}

// One cell from its five file fields (absent ones 0).
TEnginePatternNote CellFromFile(const TEngineTrack& Track, const uint8_t* F) {
  TEnginePatternNote Cell;
  const uint8_t Note = F[0];
  if (Note == FileKeyOff)
    Cell.Note = TEnginePatternNote::NoteOff;
  else if (Note >= 1 && Note <= FileLastNote)
    Cell.Note = uint8_t(Note + NoteOffset);
  else
    Cell.Note = Note;
  Cell.Instrument = F[1] == 255 ? 0 : F[1];
  VolumeFromByte(F[2], Cell);
  if (F[3] != 0 || F[4] != 0) {
    Cell.Effect = F[3];
    Cell.Parameter = F[4];
    Track.EffectFromMODXM(Cell, true);
  }
  return Cell;
}

// Cells row after row, every channel of every row. The decoding stops where the
// packed bytes end, also in the middle of a cell: the cells left stay empty.
void DecodePattern(const TEngineTrack& Track, TEnginePattern& Pattern, const uint8_t* Bytes, size_t Length) {
  size_t At = 0;
  for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
    for (int32_t Channel = 0; Channel < Track.ChannelCount; ++Channel) {
      if (At >= Length) return;
      uint8_t Fields[5] = {};
      const uint8_t First = Bytes[At];
      if (First & 0x80) {
        ++At;
        for (int32_t Bit = 0; Bit < 5; ++Bit) {
          if ((First & (1 << Bit)) == 0) continue;
          if (At >= Length) return;
          Fields[Bit] = Bytes[At++];
        }
      } else {
        if (Length - At < 5) return;
        std::memcpy(Fields, Bytes + At, 5);
        At += 5;
      }
      Pattern.SetNote(Row, Channel, CellFromFile(Track, Fields));
    }
}

// -----------------------------------------------------------------------------
// Reading

// The id is a text field: read up to its first zero, blanks at the end dropped
// (FormatXM.RefusedFiles takes an id with a zero for its last blank).
bool HasXMId(const uint8_t (&Id)[TSongHeader::IdSize]) {
  return FieldText(Id, TSongHeader::IdSize) == EngineFunctions::TrimRight(TSongHeader::IdText);
}

class TXMReader {
public:
  TXMReader(TEngineTrack& Track, TQuvaStream& Stream) : State(Track, Stream) {}
  bool Read();

private:
  bool ReadHeader();
  TReadState State;
  int32_t PatternCountInFile = 0;
};

// The id was tested before the song was cleared.
bool TXMReader::ReadHeader() {
  TEngineTrack& Track = State.Track;
  TQuvaByteCursor& Cursor = State.Cursor;
  TSongHeader H;
  if (!Cursor.ReadRecord(H)) return false;
  if (H.Channels > MaxFileChannels || H.Instruments > MaxFileInstruments) return false;
  // The song length and restart position are only used inside the order table.
  const int32_t Length = std::min<int32_t>(H.SongLength, OrderTableSize);
  // Files written with only the used order entries are shorter than the full
  // table: what is missing of the 256 bytes beyond the used ones is not needed
  // (FormatXM.WrittenHeader reads such a file back; FormatXM.RefusedFiles cuts
  // one inside the used entries).
  uint8_t Orders[OrderTableSize] = {};
  const int64_t TableBytes = std::min<int64_t>(OrderTableSize, Cursor.Left());
  if (TableBytes < Length || !Cursor.Read(Orders, TableBytes)) return false;

  State.Version = H.Version;
  Track.Name = FieldText(H.Name, sizeof H.Name);
  Track.OrderCount = Track.OrderLength = Length;
  Track.RestartPosition = Length > 0 ? std::min<int32_t>(H.RestartPosition, Length - 1) : 0;
  Track.SetChannelCount(H.Channels);
  PatternCountInFile = H.Patterns;
  Track.PatternCount = std::min(PatternCountInFile, TEngineTrack::UsablePatterns);
  Track.InstrumentCount = H.Instruments;
  Track.LinearSlides = (H.Flags & FlagLinearSlides) != 0;
  Track.ExtendedFilterRange = (H.Flags & FlagExtendedFilterRange) != 0;
  Track.ResetFilterOnNote = (H.Flags & FlagNoFilterReset) == 0;
  Track.InitialSpeed = H.Speed == 0 ? 6 : std::min<int32_t>(H.Speed, 31);
  Track.InitialTempo = std::clamp<int32_t>(H.Tempo, 32, 255);
  Track.Order->LoadFromBytes(Orders, Length);

  Track.Stereo = Track.InstrumentMode = Track.CompatibleGxx = true;
  Track.InitialTempoFraction = 0;
  Track.RowsPerBeat = 0;
  Track.InitialGlobalVolume = Track.GlobalVolume = 256;
  Track.MixingVolume = 48;
  for (TEngineChannelSettings& Settings : Track.ChannelSettings) Settings.Panning = 128;
  Track.Speed = Track.InitialSpeed;
  Track.Tempo = Track.InitialTempo;
  Track.TempoFraction = Track.InitialTempoFraction;

  Cursor.Seek(TSongHeader::HeaderSizeAt);
  Cursor.Skip(H.HeaderSize);
  return true;
}

bool TXMReader::Read() {
  TEngineTrack& Track = State.Track;
  Track.Clear();
  if (!ReadHeader()) {
    Track.Clear();
    return false;
  }
  // The header may name more patterns than the song keeps; all are read past.
  const int32_t Kept = Track.PatternCount;
  Track.PatternCount = PatternCountInFile;
  bool Ok;
  if (State.Version > NewBlockOrderAbove) {
    Ok = EngineFormatXM::LoadXMPatterns(State) && EngineFormatXM::LoadXMInstruments(State);
  } else {
    Ok = EngineFormatXM::LoadXMInstruments(State) && EngineFormatXM::LoadXMPatterns(State);
    for (size_t I = 0; Ok && I < State.PendingData.size(); ++I)
      Ok = EngineFormatXM::LoadXMSampleData(State, State.PendingData[I]);
  }
  Track.PatternCount = Kept;
  if (!Ok) {
    Track.Clear();
    return false;
  }

  // The extension block runs from here to the end; whatever it holds or
  // lacks, the module stands.
  if (!State.Cursor.AtEnd()) LoadExtensionChunks(Track, State.Cursor.PositionedStream());

  Track.FreeEmptySlots();
  Track.ApplyTypeDefaults(ettXM);
  return true;
}

// -----------------------------------------------------------------------------
// Writing

class TXMWriter {
public:
  TXMWriter(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Stream(AStream) {}
  bool Write();

private:
  bool Put(const void* Bytes, size_t Count) { return Count == 0 || Stream.Write(Bytes, int32_t(Count)) == int32_t(Count); }
  TEngineTrack& Track;
  TQuvaStream& Stream;
};

bool TXMWriter::Write() {
  Track.ShrinkUnusedPatterns();
  if (!Track.ConvertToFormat(ettXM)) return false; // a sample the file cannot store
  Track.UpdateUsageCounts();
  Track.SavePluginBlobs();
  Stream.Clear();

  int32_t Length = 0;
  while (Length < OrderTableSize && Track.Order->Get(Length) <= 254) ++Length;
  const int32_t Instruments = std::min(Track.InstrumentMode ? Track.InstrumentCount : Track.SampleCount, MaxFileInstruments);
  const int32_t Patterns = std::clamp(Track.PatternCount, 0, TEngineTrack::UsablePatterns);

  TSongHeader H;
  std::memcpy(H.Id, TSongHeader::IdText, TSongHeader::IdSize);
  FormatBytes::PutText(H.Name, Track.Name, sizeof H.Name);
  H.Mark = 0x1A;
  std::memcpy(H.Tracker, "Ombrivaster         ", sizeof H.Tracker);
  H.Version = WrittenVersion;
  H.HeaderSize = uint32_t(TSongHeader::ByteSize - TSongHeader::HeaderSizeAt + Length);
  H.SongLength = uint16_t(Length);
  H.RestartPosition = uint16_t(std::clamp(Track.RestartPosition, 0, 0xFFFF));
  H.Channels = uint16_t(std::clamp(Track.ChannelCount, 0, WrittenChannels));
  H.Patterns = uint16_t(Patterns);
  H.Instruments = uint16_t(Instruments);
  H.Flags = uint16_t((Track.LinearSlides ? FlagLinearSlides : 0) | (Track.ExtendedFilterRange ? FlagExtendedFilterRange : 0) |
                     (Track.ResetFilterOnNote ? 0 : FlagNoFilterReset));
  H.Speed = uint16_t(std::clamp(Track.InitialSpeed, 0, 0xFFFF));
  H.Tempo = uint16_t(std::clamp(Track.InitialTempo, 0, 0xFFFF));
  std::vector<uint8_t> Bytes(size_t(TSongHeader::ByteSize + Length), 0);
  H.ToBytes(Bytes.data());
  Track.Order->SaveToBytes(Bytes.data() + TSongHeader::ByteSize, Length);
  if (!Put(Bytes.data(), Bytes.size())) return false;

  for (int32_t P = 0; P < Patterns; ++P)
    if (!SaveXMPattern(Track, Stream, P)) return false;
  if (!EngineFormatXM::SaveXMInstruments(Track, Stream, Instruments)) return false;
  return SaveExtensionChunks(Track, Stream, true);
}

} // namespace

namespace EngineFormatXM {

bool ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor Cursor(Stream);
  uint8_t Id[TSongHeader::IdSize];
  return Cursor.Read(Id, TSongHeader::IdSize) && HasXMId(Id);
}

bool LoadXMPatterns(TReadState& State) {
  TEngineTrack& Track = State.Track;
  TQuvaByteCursor& Cursor = State.Cursor;
  const bool OldHeader = State.Version <= ShortPatternHeaderUpTo;
  const int32_t HeaderBytes = OldHeader ? TPatternHeader::OldByteSize : TPatternHeader::ByteSize;
  std::vector<uint8_t> Packed;
  int64_t LeftOut = 0; // patterns with cells that no order entry could name
  for (int32_t P = 0; P < Track.PatternCount; ++P) {
    // A header cut by the end of the file ends the patterns; those left stay
    // as the song has them. The cut header counts as unread: in an old file
    // the sample data that follows the patterns is read from its first byte.
    const int64_t HeaderStart = Cursor.Position();
    uint8_t Bytes[TPatternHeader::ByteSize];
    if (!Cursor.Read(Bytes, HeaderBytes)) {
      Cursor.Seek(HeaderStart);
      break;
    }
    TPatternHeader H;
    if (OldHeader)
      H.FromOldBytes(Bytes);
    else
      H.FromBytes(Bytes);
    // A header longer than its fields (as trackers load them) puts the
    // packed data further on.
    if (H.HeaderLength > uint32_t(HeaderBytes)) Cursor.Skip(H.HeaderLength - uint32_t(HeaderBytes));
    if (P >= TEngineTrack::UsablePatterns) {
      if (H.PackedSize > 0) ++LeftOut;
      Cursor.Skip(H.PackedSize);
      continue;
    }
    TEnginePattern& Pattern = *Track.Patterns[size_t(P)];
    Pattern.Clear();
    Packed.assign(size_t(std::min<int64_t>(H.PackedSize, Cursor.Left())), 0);
    Cursor.Read(Packed.data(), int64_t(Packed.size()));
    // A row count the format cannot have gets no cells at that size first.
    if (H.Rows == 0 || H.Rows > MaxPatternRows) {
      Pattern.Resize(Track.IsMainSong ? 64 : 0, Track.ChannelCount);
      continue;
    }
    Pattern.Resize(H.Rows, Track.ChannelCount);
    DecodePattern(Track, Pattern, Packed.data(), Packed.size());
  }
  Track.NoteLeftOut(LeftOut, "pattern", "beyond pattern " + std::to_string(TEngineTrack::UsablePatterns - 1));
  return true;
}

} // namespace EngineFormatXM

bool LoadXM(TEngineTrack& Track, TQuvaStream& Stream) {
  // The song is cleared only once the id matches: a refusal costs nothing.
  if (!EngineFormatXM::ProbeHeader(Stream)) return false;
  return TXMReader(Track, Stream).Read();
}

bool SaveXM(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TXMWriter(Track, Stream).Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SaveXMPattern(TEngineTrack& Track, TQuvaStream& Stream, int32_t Index) {
  const TEnginePattern* Pattern = Track.GetPattern(Index);
  if (!Pattern) return false;
  // A pattern holds at most 256 rows (readers refuse longer ones); the
  // conversion to XM cuts longer patterns into pieces before they get here.
  const int32_t Rows = std::clamp(Pattern->Rows, 0, MaxPatternRows);
  const int32_t Channels = std::clamp(Track.ChannelCount, 0, WrittenChannels);
  std::vector<uint8_t> Packed;
  if (!Pattern->IsEmpty()) {
    Packed.reserve(size_t(Rows) * size_t(Channels) * 2);
    for (int32_t Row = 0; Row < Rows; ++Row)
      for (int32_t Channel = 0; Channel < Channels; ++Channel) {
        TEnginePatternNote Cell = Pattern->GetNote(Row, Channel);
        Track.EffectToMODXM(Cell, true);
        uint8_t Note = 0;
        if (Cell.Note == TEnginePatternNote::NoteCut || Cell.Note == TEnginePatternNote::NoteOff)
          Note = FileKeyOff;
        else if (Cell.Note >= 1 + NoteOffset && Cell.Note <= FileLastNote + NoteOffset)
          Note = uint8_t(Cell.Note - NoteOffset);
        const uint8_t Fields[5] = {Note, Cell.Instrument, VolumeToByte(Cell), uint8_t(Cell.Effect),
                                   uint8_t(Cell.Parameter)};
        const uint8_t Mask = uint8_t((Fields[0] ? 1 : 0) | (Fields[1] ? 2 : 0) | (Fields[2] > 15 ? 4 : 0) |
                                     (Fields[3] ? 8 : 0) | (Fields[4] ? 16 : 0));
        if (Mask == 31) {
          Packed.insert(Packed.end(), Fields, Fields + 5);
          continue;
        }
        Packed.push_back(uint8_t(0x80 | Mask));
        for (int32_t Bit = 0; Bit < 5; ++Bit)
          if (Mask & (1 << Bit)) Packed.push_back(Fields[Bit]);
      }
  }
  // A pattern too dense for the 16-bit size cannot be stored.
  if (Packed.size() > 0xFFFF) return false;
  TPatternHeader Header;
  Header.HeaderLength = TPatternHeader::ByteSize;
  Header.Rows = uint16_t(Rows);
  Header.PackedSize = uint16_t(Packed.size());
  uint8_t H[TPatternHeader::ByteSize];
  Header.ToBytes(H);
  return Stream.Write(H, TPatternHeader::ByteSize) == TPatternHeader::ByteSize &&
         (Packed.empty() || Stream.Write(Packed.data(), int32_t(Packed.size())) == int32_t(Packed.size()));
}
