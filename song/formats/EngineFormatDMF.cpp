// Reader of X-Tracker modules (DMF): the chunks of the song message, order list, track-based patterns, samples with their Huffman-packed data, and jump points.
#include "song/formats/EngineFormatDMF.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineTrack.h"

namespace {

using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;

constexpr int64_t ShortestFile = 256;
constexpr int32_t HeaderSize = 66;
constexpr int32_t PatternWidth = 255;   // channels a pattern is read into
constexpr int32_t OrderPositions = 256;
constexpr int32_t SequenceLimit = 516;  // bytes of a "SEQU" chunk that are read
constexpr int32_t MessageLine = 40;
// Each packed byte yields at most four output bytes: every output byte takes
// at least two bits (its sign and one step down the tree).
constexpr uint64_t MaxOutputPerPackedByte = 4;
// Cells every pattern of a load may have in all without regard to the file's
// size; beyond them each byte of the file pays for this many more.
constexpr int64_t FreePatternCells = int64_t(1) << 20;
constexpr int64_t PatternCellsPerFileByte = 16;
// Track entries and rows the pattern records of a load may walk in all (each
// record walks on to its chunk's end, so records can read the same bytes
// again): a file that asks for more is refused as damaged.
constexpr int64_t FreePatternSteps = int64_t(1) << 24;
constexpr int64_t PatternStepsPerFileByte = 256;

std::string HeaderText(const uint8_t* P, size_t Size) {
  return EngineFunctions::TrimRight(
      EngineFunctions::NullsToSpacesB(std::string(reinterpret_cast<const char*>(P), Size)));
}

// The cells of one pattern as read, stored once the song's channel count is known.
struct TStoredCell {
  uint16_t Row;
  uint8_t Channel;
  TEnginePatternNote Cell;
};
using TStoredCells = std::vector<TStoredCell>;
struct TReadPattern {
  bool Present = false;
  int32_t Rows = 0;
  std::shared_ptr<const TStoredCells> Cells; // shared by the records of the same bytes
};
// What makes a pattern record's reading: the same record read again gives the same pattern.
struct TRecordKey {
  int64_t DataStart; // in the file: records of two chunks never share their bytes
  int32_t Tracks, Beat, Rows;
  auto operator<=>(const TRecordKey&) const = default;
};

struct TLoadState {
  TEngineTrack& Song;
  int64_t FileSize = 0;
  int32_t Version = 0;
  int32_t SampleCount = 0; // J of "SMPI"
  std::array<uint32_t, 256> SampleBytes{};
  std::array<bool, 256> SampleDataRead{}; // since the slot's last "SMPI" record
  std::array<uint8_t, 256> Packing{};
  int32_t UsedChannels = 1; // C
  std::vector<TReadPattern> Patterns = std::vector<TReadPattern>(TEngineTrack::PatternObjects);
  // Cells read so far and the most that are kept: no more can be stored
  // (StorePatterns keeps a prefix of them in pattern order).
  int64_t HeldCells = 0;
  int64_t CellLimit = 0;
  int64_t StepsLeft = 0;
  // The records read so far with their cells (nil: read for no pattern).
  std::map<TRecordKey, std::shared_ptr<const TStoredCells>> ReadRecords{};
};

// --- Text chunks -------------------------------------------------------------

bool ReadText(TEngineTrack& Song, TQuvaByteCursor& Chunk, uint32_t Size) {
  if (int32_t(Size) <= 0) return true;
  if (Chunk.Left() < int64_t(Size)) return false;
  std::string Text(Size, '\0');
  Chunk.Read(Text.data(), Size);
  for (uint32_t K = 1; K <= Size; ++K) {
    if (K % MessageLine == MessageLine - 1) Song.Message += '\r';
    const char Byte = Text[K - 1];
    Song.Message += static_cast<unsigned char>(Byte) < 32 ? ' ' : Byte;
  }
  return true;
}

// --- Order list --------------------------------------------------------------

bool ReadSequence(TEngineTrack& Song, TQuvaByteCursor& Chunk, uint32_t Size) {
  const int32_t Taken = int32_t(std::min<uint32_t>(Size, SequenceLimit));
  uint8_t Bytes[SequenceLimit] = {};
  if (!Chunk.Read(Bytes, Taken)) return false;
  // Fewer than the two loop fields: no restart position and no entries.
  if (Taken >= 2) Song.RestartPosition = GetLE16(Bytes);
  const int32_t Entries = Taken >= 4 ? std::min((Taken - 4) / 2, 255) : 0;
  for (int32_t Position = 0; Position < OrderPositions; ++Position)
    Song.Order->Put(Position, Position < Entries ? GetLE16(Bytes + 4 + 2 * Position) : uint16_t(255));
  Song.UpdateOrderCount();
  return true;
}

// --- Patterns ----------------------------------------------------------------

uint8_t VolumeQuarter(uint8_t P) { return uint8_t(std::min((P + 3) >> 2, 15)); }

void InstrumentEffect(TEnginePatternNote& Cell, uint8_t Type, uint8_t P) {
  switch (Type) {
  case 1:
    if (Cell.Note == TEnginePatternNote::NoteNone) {
      Cell.Note = TEnginePatternNote::NoteCut;
    } else {
      Cell.Effect = fxS3MExtended;
      Cell.Parameter = 0xC0;
    }
    break;
  case 3:
    if (P >= 32) Cell.Effect = fxVolume, Cell.Parameter = uint16_t((P + 3) >> 2);
    break;
  case 4:
    if (P >= 32) Cell.Effect = fxS3MExtended, Cell.Parameter = uint16_t(0xD0 | (P >> 5));
    break;
  case 5:
    if (P >= 32) Cell.Effect = fxRetrigger, Cell.Parameter = uint16_t(P >> 5);
    break;
  case 6: Cell.Effect = fxOffset, Cell.Parameter = P; break;
  case 10: Cell.Effect = fxReverse, Cell.Parameter = P; break;
  case 11: Cell.Effect = fxJumpPoint, Cell.Parameter = P; break;
  default: break;
  }
}

void NoteEffect(TEnginePatternNote& Cell, uint8_t Type, uint8_t P, bool HasVolumeEffect) {
  // Slides and vibrato move to the volume column when the effect column is taken.
  const bool UseVolumeColumn = Cell.Effect != 0 && !HasVolumeEffect && Cell.VolumeCommand == vcNone;
  const uint8_t SlideVolume = P >= 224 ? 55 : uint8_t(P >> 2);
  switch (Type) {
  case 1:
    if (P >= 16) Cell.Effect = fxS3MExtended, Cell.Parameter = uint16_t(0x20 | (P >> 4));
    break;
  case 2:
    if (P >= 32) Cell.Effect = fxS3MExtended, Cell.Parameter = uint16_t(0xD0 | (P >> 5));
    break;
  case 3:
    if (P != 0) Cell.Effect = fxArpeggio, Cell.Parameter = P;
    break;
  case 4:
    if (UseVolumeColumn) Cell.VolumeCommand = vcPortaUp, Cell.Volume = SlideVolume;
    else Cell.Effect = fxPortaUp, Cell.Parameter = std::min<uint8_t>(P, 223);
    break;
  case 5:
    if (UseVolumeColumn) Cell.VolumeCommand = vcPortaDown, Cell.Volume = SlideVolume;
    else Cell.Effect = fxPortaDown, Cell.Parameter = std::min<uint8_t>(P, 223);
    break;
  case 6:
    if (UseVolumeColumn) Cell.VolumeCommand = vcTonePorta, Cell.Volume = P;
    else Cell.Effect = fxTonePorta, Cell.Parameter = P;
    break;
  case 8:
    if (UseVolumeColumn) Cell.VolumeCommand = vcVibrato, Cell.Volume = P;
    else Cell.Effect = fxVibrato, Cell.Parameter = P;
    break;
  case 12:
    if (P >= 32) Cell.Effect = fxS3MExtended, Cell.Parameter = uint16_t(0xC0 | (P >> 5));
    else InstrumentEffect(Cell, 1, P);
    break;
  default: break;
  }
}

void VolumeEffect(TEnginePatternNote& Cell, uint8_t Type, uint8_t P) {
  const bool Free = Cell.VolumeCommand == vcNone;
  const uint8_t Q = VolumeQuarter(P);
  switch (Type) {
  case 1:
  case 2:
    if (P == 255) break;
    if (Free) Cell.VolumeCommand = Type == 1 ? vcSlideUp : vcSlideDown, Cell.Volume = Q;
    else Cell.Effect = fxVolumeSlide, Cell.Parameter = uint16_t(Type == 1 ? Q << 4 : Q);
    break;
  case 7:
    if (Free) Cell.VolumeCommand = vcPanning, Cell.Volume = uint8_t((P + 3) >> 2);
    else Cell.Effect = fxPanning, Cell.Parameter = P;
    break;
  case 8:
  case 9:
    if (Free) Cell.VolumeCommand = Type == 8 ? vcPanSlideLeft : vcPanSlideRight, Cell.Volume = Q;
    else Cell.Effect = fxPanningSlide, Cell.Parameter = uint16_t(Type == 8 ? Q << 4 : Q);
    break;
  default: break;
  }
}

// The bytes of a track entry after its info byte, by the info byte.
constexpr std::array<uint8_t, 256> EntryBytes = [] {
  std::array<uint8_t, 256> Counts{};
  for (int32_t Info = 0; Info < 256; ++Info) {
    int32_t Count = 0;
    for (const int32_t Bit : {0x80, 0x40, 0x20, 0x10}) Count += (Info & Bit) ? 1 : 0;
    for (const int32_t Bit : {0x08, 0x04, 0x02}) Count += (Info & Bit) ? 2 : 0;
    Counts[size_t(Info)] = uint8_t(Count);
  }
  return Counts;
}();

// One track entry's fields from its bytes P after its info byte (EntryBytes[Info] of them).
void ReadTrackEntry(const uint8_t* P, uint8_t Info, TEnginePatternNote& Cell, uint8_t& Skip) {
  if (Info & 0x80) Skip = *P++;
  if (Info & 0x40) Cell.Instrument = *P++;
  if (Info & 0x20) {
    uint8_t Note = *P++;
    if (Note != 0 && Note < 254) Note &= 127;
    if (Note != 0 && Note < 128) Note = uint8_t(Note + 24);
    Cell.Note = Note;
  }
  if (Info & 0x10) Cell.VolumeCommand = vcVolume, Cell.Volume = uint8_t((*P++ + 3) >> 2);
  if (Info & 0x08) {
    InstrumentEffect(Cell, P[0], P[1]);
    P += 2;
  }
  if (Info & 0x04) {
    NoteEffect(Cell, P[0], P[1], (Info & 0x02) != 0);
    P += 2;
  }
  if (Info & 0x02) VolumeEffect(Cell, P[0], P[1]);
}

// Rows of one pattern read from P on; End is the chunk's end (a record reads
// on past its own data, to the chunk's end at most). Target, when given,
// receives the cells. A row cut by the chunk's end fails the load.
bool ReadPatternRows(TLoadState& State, const uint8_t* P, const uint8_t* const End, int32_t Tracks, uint8_t Beat,
                     int32_t Rows, TStoredCells* Target) {
  uint8_t GlobalSkip = 0, Kind = 0, Value = 0;
  bool Pending = false;
  if (Beat >> 4) Kind = 3, Value = uint8_t(Beat >> 4), Pending = true;
  std::array<uint8_t, 256> TrackSkip{};
  std::array<TEnginePatternNote, PatternWidth> Row{};
  int32_t Written = 0; // cells of Row below this may be filled
  const auto Next = [&P, End](uint8_t& Byte) {
    if (P == End) return false;
    Byte = *P++;
    return true;
  };
  for (int32_t R = 0; R < Rows; ++R) {
    State.StepsLeft -= 1 + Tracks;
    if (State.StepsLeft < 0) return false;
    std::fill(Row.begin(), Row.begin() + Written, TEnginePatternNote());
    Written = 0;
    if (GlobalSkip == 0) {
      uint8_t G = 0, Parameter = 0;
      if (!Next(G) || ((G & 0x80) && !Next(GlobalSkip)) || ((G & 0x7F) && !Next(Parameter))) return false;
      switch (G & 0x7F) {
      case 1: Kind = 1, Value = Parameter, Pending = true; break;
      case 2: Kind = 2, Value = Parameter, Pending = true; break;
      case 3: Kind = 3, Value = uint8_t(Parameter >> 4), Pending = true; break;
      default: break;
      }
    } else {
      --GlobalSkip;
    }
    for (int32_t K = 0; K < Tracks; ++K) {
      if (TrackSkip[size_t(K)] > 0) {
        --TrackSkip[size_t(K)];
        continue;
      }
      uint8_t Info = 0;
      if (!Next(Info) || End - P < EntryBytes[Info]) return false;
      TEnginePatternNote Cell;
      ReadTrackEntry(P, Info, Cell, TrackSkip[size_t(K)]);
      P += EntryBytes[Info];
      if (K < PatternWidth && !Cell.IsEmpty()) {
        Row[size_t(K)] = Cell;
        Written = std::max(Written, K + 1);
      }
    }
    State.UsedChannels = std::max(State.UsedChannels, Written);
    if (Pending) {
      Pending = false;
      int32_t Free = 0;
      auto Place = [&](uint16_t Effect, uint16_t Parameter) {
        while (Free < PatternWidth && Row[size_t(Free)].Effect != 0) ++Free;
        if (Free >= PatternWidth) return;
        Row[size_t(Free)].Effect = Effect;
        Row[size_t(Free)].Parameter = Parameter;
        Written = std::max(Written, Free + 1);
        State.UsedChannels = std::max(State.UsedChannels, Free + 1);
      };
      if (Kind == 1) {
        Place(fxTempo, Value);
        Place(fxRowsPerBeat, 16);
      } else if (Kind == 2) {
        Place(fxBPMRowsPerBeatTicks, uint16_t((Value << 8) | (Beat >> 4) | 1));
      } else if (Kind == 3) {
        Place(fxRowsPerBeat, Value);
      }
    }
    if (Target)
      for (int32_t C = 0; C < Written && State.HeldCells < State.CellLimit; ++C)
        if (!Row[size_t(C)].IsEmpty()) {
          Target->push_back({uint16_t(R), uint8_t(C), Row[size_t(C)]});
          ++State.HeldCells;
        }
  }
  return true;
}

bool ReadPatterns(TLoadState& State, TQuvaByteCursor& Chunk) {
  uint8_t Head[3];
  if (!Chunk.Read(Head, 3)) return false;
  const int32_t Count = GetLE16(Head);
  // The chunk's bytes, read once for all its records.
  std::vector<uint8_t> Bytes(size_t(Chunk.Size()));
  if (!Bytes.empty() && !Chunk.ReadAt(0, Bytes.data(), int64_t(Bytes.size()))) return false;
  for (int32_t Number = 0; Number < Count; ++Number) {
    uint8_t PatternHead[8];
    if (!Chunk.Read(PatternHead, 8)) return false;
    const int32_t Tracks = PatternHead[0];
    const uint8_t Beat = PatternHead[1];
    int32_t Rows = GetLE16(PatternHead + 2);
    const int64_t DataStart = Chunk.Position();
    const int64_t DataEnd = std::min<int64_t>(DataStart + GetLE32(PatternHead + 4), Chunk.Size());
    // Every 256 rows read at least one byte (the global entry's skip counter
    // reaches 255 at most): rows the chunk's bytes cannot reach are not kept.
    Rows = int32_t(std::min<int64_t>(Rows, 256 * (Chunk.Left() + 1)));
    TReadPattern* Target = Number < TEngineTrack::PatternObjects ? &State.Patterns[size_t(Number)] : nullptr;
    if (Target) *Target = TReadPattern{true, Rows, {}};
    // A record read before is not read again: its pattern is the earlier one's.
    const TRecordKey Key{Chunk.StreamPosition(), Tracks, Beat, Rows};
    const auto Earlier = State.ReadRecords.find(Key);
    if (Earlier != State.ReadRecords.end() && (!Target || Earlier->second)) {
      if (Target) Target->Cells = Earlier->second;
    } else {
      auto Cells = Target ? std::make_shared<TStoredCells>() : nullptr;
      if (!ReadPatternRows(State, Bytes.data() + DataStart, Bytes.data() + Bytes.size(), Tracks, Beat, Rows,
                           Cells.get()))
        return false;
      if (Target) Target->Cells = Cells;
      State.ReadRecords[Key] = std::move(Cells);
    }
    Chunk.Seek(DataEnd);
  }
  return true;
}

// The patterns read go into the song once its channel count is known, within
// the cells the file's size pays for.
void StorePatterns(TLoadState& State) {
  TEngineTrack& Song = State.Song;
  Song.SetChannelCount(State.UsedChannels);
  const int32_t Channels = Song.ChannelCount;
  int64_t CellsLeft = State.CellLimit;
  for (int32_t Number = 0; Number < TEngineTrack::PatternObjects; ++Number) {
    TReadPattern& Read = State.Patterns[size_t(Number)];
    if (!Read.Present) continue;
    const int32_t Rows = int32_t(std::clamp<int64_t>(CellsLeft / Channels - 1, 0, Read.Rows));
    CellsLeft -= int64_t(Rows + 1) * Channels;
    TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
    Song.PatternCount = std::max(Song.PatternCount, Number + 1);
    Pattern.Resize(Rows, Channels);
    Pattern.ClearNotes();
    // Cells beyond the rows kept, or of channels beyond the pattern's, are left out.
    if (Read.Cells)
      for (const TStoredCell& Cell : *Read.Cells) Pattern.SetNote(Cell.Row, Cell.Channel, Cell.Cell);
    Read = TReadPattern();
  }
  State.ReadRecords.clear();
}

// --- Samples -----------------------------------------------------------------

TEngineSample& SampleSlot(TEngineTrack& Song, int32_t Slot) {
  auto& Owned = Song.Samples[size_t(Slot)];
  if (!Owned) Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
  return *Owned;
}

bool ReadSampleInfo(TLoadState& State, TQuvaByteCursor& Chunk) {
  const uint8_t Count = Chunk.U8();
  if (Chunk.Short()) return false;
  State.SampleCount = Count;
  for (int32_t Slot = 1; Slot <= Count; ++Slot) {
    TEngineSample& Sample = SampleSlot(State.Song, Slot);
    Sample.Clear();
    const uint8_t NameLength = Chunk.U8();
    std::string Name(NameLength, '\0');
    Chunk.Read(Name.data(), NameLength);
    uint8_t Record[16];
    Chunk.Read(Record, 16);
    uint8_t Library[8] = {};
    if (State.Version >= 8) Chunk.Read(Library, 8);
    Chunk.Skip(6);
    if (Chunk.Short()) return false;
    const uint32_t Bytes = GetLE32(Record);
    const uint8_t Volume = Record[14];
    const uint8_t Flags = Record[15];
    Sample.Name = Name;
    Sample.Length = Bytes;
    Sample.LoopStart = GetLE32(Record + 4);
    Sample.LoopEnd = GetLE32(Record + 8);
    Sample.C5Speed = GetLE16(Record + 12);
    Sample.Volume = Volume == 0 ? 256 : uint16_t(Volume + 1);
    Sample.GlobalVolume = 64;
    Sample.Bits = (Flags & 2) ? 16 : 8;
    if (Flags & 2) Sample.Length >>= 1;
    Sample.Channels = (Flags & 16) ? 2 : 1;
    if (Flags & 16) Sample.Length >>= 1;
    Sample.Loop = (Flags & 1) != 0;
    Sample.FileName = State.Version >= 8 ? std::string(reinterpret_cast<const char*>(Library), 8) : std::string();
    State.SampleBytes[size_t(Slot)] = Bytes;
    State.SampleDataRead[size_t(Slot)] = false;
    State.Packing[size_t(Slot)] = uint8_t((Flags & 15) >> 2);
    Sample.SpeedToRelativeNote();
  }
  return true;
}

bool ReadSampleData(TLoadState& State, TQuvaByteCursor& Chunk) {
  for (int32_t Slot = 1; Slot <= State.SampleCount; ++Slot) {
    TEngineSample& Sample = SampleSlot(State.Song, Slot);
    const uint32_t Block = Chunk.LE32();
    if (Chunk.Short()) return false;
    State.SampleDataRead[size_t(Slot)] = true;
    if (Block == 0) {
      Sample.Length = 0;
      Sample.Prepare(true); // no frames, so no loop either
      continue;
    }
    TQuvaByteCursor Data = Chunk.Chunk(Block);
    const uint8_t Bits = Sample.Bits, Channels = Sample.Channels;
    const uint32_t FramesDeclared = Sample.Length;
    const TEngineSample::TFileDataForm Form = Bits == 16 ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8;
    const bool Stereo = Channels == 2;
    uint32_t Decoded = 0;
    if (State.Packing[size_t(Slot)] & 1) {
      std::vector<uint8_t> Packed(size_t(Data.Size()));
      Data.Read(Packed.data(), int64_t(Packed.size()));
      // As much as the packed bytes can hold; more than a sample holds fails the load
      // (TEngineSample::TTooLarge), it is never cut.
      const uint64_t Count =
          std::min<uint64_t>(State.SampleBytes[size_t(Slot)], MaxOutputPerPackedByte * Packed.size());
      TEngineSample::CheckHeldData(Count);
      const std::vector<uint8_t> Unpacked = EngineFormatDMF::UnpackSample(Packed.data(), Packed.size(), uint32_t(Count));
      TQuvaStream Output;
      if (!Unpacked.empty()) Output.Write(Unpacked.data(), int32_t(Unpacked.size()));
      Output.Seek(0);
      Decoded = Sample.ReadFileData(Output, Unpacked.size(), Form, true, Stereo);
    } else {
      const uint64_t Count = std::min<uint64_t>(State.SampleBytes[size_t(Slot)], uint64_t(Data.Size()));
      Decoded = Sample.ReadFileData(Data.PositionedStream(), Count, Form, true, Stereo);
    }
    // The frames the data holds, at most those the record declares.
    Sample.Length = std::min<uint32_t>(FramesDeclared, Decoded / (Bits / 8) / Channels);
    Sample.Prepare(true);
  }
  return true;
}

bool ReadJumpPoints(TLoadState& State, TQuvaByteCursor& Chunk) {
  for (int32_t Slot = 1; Slot <= State.SampleCount; ++Slot) {
    TEngineSample& Sample = SampleSlot(State.Song, Slot);
    const uint8_t Count = Chunk.U8();
    if (Chunk.Short() || Chunk.Left() < 4 * int64_t(Count)) return false;
    Sample.JumpPoints.resize(Count);
    for (int32_t& Point : Sample.JumpPoints) Point = int32_t(Chunk.LE32());
  }
  return true;
}

// --- Song --------------------------------------------------------------------

void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.Name = HeaderText(Header + 13, 30);
  Song.Author = HeaderText(Header + 43, 20);
  Song.Message.clear();
  Song.SetChannelCount(1);
  Song.MinBPM = 1;
  Song.MaxBPM = 255;
  Song.MinBPMFraction = Song.MaxBPMFraction = 0;
  Song.InitialSpeed = Song.Speed = 6;
  Song.InitialTempo = Song.Tempo = 125;
  Song.InitialTempoFraction = Song.TempoFraction = 0;
  Song.RowsPerBeat = Song.CurrentRowsPerBeat = 8;
  Song.InitialGlobalVolume = Song.GlobalVolume = 256;
  Song.MixingVolume = 48;
  Song.Stereo = true;
  Song.LinearSlides = false;
  Song.InstrumentMode = false;
}

void FinishSong(TLoadState& State) {
  TEngineTrack& Song = State.Song;
  StorePatterns(State);
  // A sample whose data never came ("SMPI" without "SMPD") keeps its name and
  // settings but none of the frames its record states.
  for (int32_t Slot = 1; Slot <= State.SampleCount; ++Slot)
    if (!State.SampleDataRead[size_t(Slot)]) SampleSlot(Song, Slot).Prepare(true);
  Song.ApplyTypeDefaults(ettOXV, true);
  Song.MinPeriod = 8;
  Song.MaxPeriod = 61440;
}

} // namespace

bool EngineFormatDMF::ProbeHeader(TQuvaStream& Stream) {
  if (Stream.GetSize() < ShortestFile) return false;
  uint8_t Header[HeaderSize];
  if (!TQuvaByteCursor(Stream).Read(Header, HeaderSize) || std::memcmp(Header, "DDMF", 4) != 0) return false;
  return Header[4] >= 1 && Header[4] <= 15;
}

bool LoadDMF(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatDMF::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  File.Read(Header, HeaderSize);
  Song.Clear();
  TLoadState State{Song};
  State.FileSize = File.Size();
  State.CellLimit = FreePatternCells + PatternCellsPerFileByte * State.FileSize;
  State.StepsLeft = FreePatternSteps + PatternStepsPerFileByte * State.FileSize;
  State.Version = Header[4];
  SetSongFields(Song, Header);
  Song.SetChannelCount(256);

  bool Ended = false;
  while (!File.AtEnd()) {
    uint8_t Head[8];
    const int64_t Got = File.ReadSome(Head, 8);
    const bool IsEnd = std::memcmp(Head, "ENDE", 4) == 0;
    if (Got == 4 && IsEnd) {
      Ended = true;
      break;
    }
    if (Got != 8) break;
    if (IsEnd) {
      Ended = true;
      break;
    }
    const uint32_t Size = GetLE32(Head + 4);
    // A chunk that does not fit the file ends the reading.
    if (int64_t(Size) > File.Left()) break;
    const int64_t End = File.Position() + Size;
    TQuvaByteCursor Chunk = File.Chunk(Size);
    bool Ok = true;
    if (std::memcmp(Head, "INFO", 4) == 0) {
      Ok = ReadText(Song, Chunk, Size);
    } else if (std::memcmp(Head, "CMSG", 4) == 0) {
      Chunk.Skip(1);
      Ok = ReadText(Song, Chunk, Size - 1);
    } else if (std::memcmp(Head, "SEQU", 4) == 0) {
      Ok = ReadSequence(Song, Chunk, Size);
    } else if (std::memcmp(Head, "PATT", 4) == 0) {
      Ok = ReadPatterns(State, Chunk);
    } else if (std::memcmp(Head, "SMPI", 4) == 0) {
      Ok = ReadSampleInfo(State, Chunk);
    } else if (std::memcmp(Head, "SMPD", 4) == 0) {
      Ok = ReadSampleData(State, Chunk);
    } else if (std::memcmp(Head, "SMPJ", 4) == 0) {
      Ok = ReadJumpPoints(State, Chunk);
    }
    if (!Ok) break;
    File.Seek(End);
  }
  if (Ended) FinishSong(State);
  Song.FreeEmptySlots();
  return Ended;
}
