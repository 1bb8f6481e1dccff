// Reader of X-Tracker modules (DMF): the chunks of the song message, order list, track-based patterns, samples with their Huffman-packed data, and jump points.
#include "song/formats/EngineFormatDMF.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/EngineSanitizer.h"
#include "foundation/EngineUtils.h"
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
// The largest raw data a sample holds (its size with the spare bytes must fit 32 bits).
constexpr uint64_t MaxSampleBytes = 0x7FFFFFF0u;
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
// Copies a cell as its two words (a 10-byte copy would be a call under AddressSanitizer).
inline void CopyCell(TEnginePatternNote& To, const TEnginePatternNote& From) {
  uint64_t Head;
  uint16_t Tail;
  std::memcpy(&Head, &From, 8);
  std::memcpy(&Tail, reinterpret_cast<const uint8_t*>(&From) + 8, 2);
  std::memcpy(static_cast<void*>(&To), &Head, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&To) + 8, &Tail, 2);
}

// The cells every record of a load read itself, one record's after the
// other's, in row order within each record: a store that only grows until
// the patterns are stored, so that one block holds them all. A row writes
// its cells into room made for all its tracks at once and then keeps as
// many as it may.
class TCellStore {
public:
  size_t size() const { return Count; }
  size_t capacity() const { return Capacity; }
  const TStoredCell* data() const { return Cells.get(); }
  const TStoredCell& operator[](size_t Index) const { return Cells[Index]; }
  void clear() { Count = 0; }
  void swap(TCellStore& Other) noexcept {
    Cells.swap(Other.Cells);
    std::swap(Count, Other.Count);
    std::swap(Capacity, Other.Capacity);
  }
  // Room for More cells after the last; gives the first of them.
  TStoredCell* Room(size_t More) {
    if (Capacity - Count < More) Grow(More);
    return Cells.get() + Count;
  }
  // The first Added cells of the room written become the store's last.
  void Keep(size_t Added) { Count += Added; }

private:
  struct TRelease {
    void operator()(TStoredCell* Block) const { ::operator delete(Block); }
  };
  // The room is raw memory (a cell is plain data): a row writes every field
  // of a cell it keeps.
  void Grow(size_t More) {
    const size_t NewCapacity = std::max<size_t>({2 * Capacity, Count + More, 4096});
    std::unique_ptr<TStoredCell[], TRelease> Grown(
        static_cast<TStoredCell*>(::operator new(NewCapacity * sizeof(TStoredCell))));
    if (Count > 0) std::memcpy(static_cast<void*>(Grown.get()), Cells.get(), Count * sizeof(TStoredCell));
    Cells.swap(Grown);
    Capacity = NewCapacity;
  }
  std::unique_ptr<TStoredCell[], TRelease> Cells;
  size_t Count = 0, Capacity = 0;
};
static_assert(std::is_trivially_copyable_v<TStoredCell>, "stored cells are copied as bytes");
// A stretch of the store's cells, moved down by Shift rows.
struct TCellRun {
  uint32_t Begin, End; // never empty
  int32_t Shift;
  int32_t FirstRow, LastRow; // of its first and last cell, moved
};
// The runs of all records of a load, one record's after the other's (a
// record appends runs only while it is read): a store that only grows until
// the patterns are stored, so that one vector holds them all.
using TRunStore = std::vector<TCellRun>;
// A record's pattern: the runs of the run store from RunBegin to RunEnd,
// which give every cell of the pattern in row order. Rows taken from another
// record refer to that record's cells rather than copy them.
struct TStoredCells {
  uint32_t RunBegin = 0, RunEnd = 0;
  // The store's cells from Open on are the record's own, read since its last
  // run: they make a run (at their own rows) once the record takes rows
  // from another or ends.
  uint32_t Open = 0;

  // No runs yet, and no cells read: the record starts reading.
  void Start(const TRunStore& Runs, const TCellStore& Store) {
    RunBegin = RunEnd = uint32_t(Runs.size());
    Open = uint32_t(Store.size());
  }
  // Cell, the store's next, at its row.
  void Add(TCellStore& Store, uint16_t Row, uint8_t Channel, const TEnginePatternNote& Cell) {
    TStoredCell& Slot = *Store.Room(1);
    Slot.Row = Row;
    Slot.Channel = Channel;
    CopyCell(Slot.Cell, Cell);
    Store.Keep(1);
  }
  // The cells read since the last run, as a run.
  void Close(TRunStore& Runs, const TCellStore& Store) {
    const uint32_t End = uint32_t(Store.size());
    if (End == Open) return;
    Runs.push_back({Open, End, 0, Store[Open].Row, Store[End - 1].Row});
    RunEnd = uint32_t(Runs.size());
    Open = End;
  }
  // The cells of Source's rows From .. From + Count - 1, placed from row To
  // on, at most Limit of them (the first ones); gives the number taken.
  int64_t Take(TRunStore& Runs, const TCellStore& Store, const TStoredCells& Source, int32_t From, int32_t Count,
               int32_t To, int64_t Limit) {
    const int32_t Stop = From + Count;
    uint32_t Run = Source.RunBegin;
    const uint32_t RunsEnd = Source.RunEnd;
    // The first run that ends at row From or later.
    for (uint32_t Span = RunsEnd - Run; Span > 0;) {
      const uint32_t Half = Span / 2;
      if (Runs.data()[Run + Half].LastRow < From) {
        Run += Half + 1;
        Span -= Half + 1;
      } else {
        Span = Half;
      }
    }
    const TStoredCell* const Cells = Store.data();
    int64_t Taken = 0;
    for (; Run != RunsEnd && Taken < Limit; ++Run) {
      // A copy: the runs taken go into the same store, which may move.
      const TCellRun Part = Runs.data()[Run];
      if (Part.FirstRow >= Stop) break;
      const int32_t Shift = Part.Shift;
      // The first cell of the run at a moved row of Row or later.
      const auto FirstAt = [Cells, Shift](uint32_t Low, uint32_t High, int32_t Row) {
        while (Low < High) {
          const uint32_t Middle = Low + (High - Low) / 2;
          if (Cells[Middle].Row + Shift < Row) Low = Middle + 1;
          else High = Middle;
        }
        return Low;
      };
      const uint32_t Begin = FirstAt(Part.Begin, Part.End, From);
      uint32_t End = FirstAt(Begin, Part.End, Stop);
      End = uint32_t(std::min<int64_t>(End, Begin + (Limit - Taken)));
      if (End == Begin) continue;
      const int32_t Moved = Shift + To - From;
      Runs.push_back({Begin, End, Moved, Cells[Begin].Row + Moved, Cells[End - 1].Row + Moved});
      RunEnd = uint32_t(Runs.size());
      Taken += End - Begin;
    }
    return Taken;
  }
};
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

// Where a record's reading stands between rows. At a row that starts with no
// skip counting down and no tempo change pending, what the rows after it hold
// depends on the position alone (for a given track count and beat).
struct TRowState {
  int64_t Position = 0;
  uint8_t GlobalSkip = 0, Kind = 0, Value = 0;
  bool Pending = false;
  std::array<uint8_t, 256> TrackSkip{};
  int32_t SkippingTracks = 0; // of TrackSkip, the entries above 0
};

// A record leaves a sync point at every SyncPointRows-th row it reads that
// starts clean (and looks for one at every such row): a record that comes to
// walk the same rows as another meets one within that many rows, while the
// table stays small enough to be cheap to make.
constexpr int32_t SyncPointRows = 8;

// Row Row of record Record started at a position in that clean state: the
// first record with its cells kept to leave a point there, and the first of
// any. A chunk holds at most 65,535 records of at most 65,535 rows, so a
// point packs into 32 bits: (Record + 1) << 16 | Row, 0 for none. Plain data,
// so that a table of them is zeroed in one go.
struct TSyncPoint {
  uint32_t Packed;
  static TSyncPoint At(int32_t Record, int32_t Row) { return {uint32_t(Record + 1) << 16 | uint32_t(Row)}; }
  bool None() const { return Packed == 0; }
  int32_t Record() const { return int32_t(Packed >> 16) - 1; }
  int32_t Row() const { return int32_t(Packed & 0xFFFF); }
};
struct TSyncPoints {
  TSyncPoint WithCells, Any;
};

// The sync points by track count, beat and position in the chunk, in one
// table of open addressing.
class TSyncTable {
public:
  // The points left at a position, nil when there are none.
  const TSyncPoints* Find(int32_t Tracks, uint8_t Beat, int64_t Position) const {
    if (Count == 0) return nullptr;
    const uint64_t Key = MakeKey(Tracks, Beat, Position);
    const size_t Mask = Size - 1;
    for (size_t At = Hash(Key) & Mask;; At = (At + 1) & Mask) {
      const TSlot& Slot = Slots[At];
      if (Slot.Key == Key) return &Slot.Points;
      if (Slot.Key == 0) return nullptr;
    }
  }
  // The points of a position, none yet when it is new.
  TSyncPoints& At(int32_t Tracks, uint8_t Beat, int64_t Position) {
    const uint64_t Key = MakeKey(Tracks, Beat, Position);
    if (2 * (Count + 1) > Size) Grow();
    const size_t Mask = Size - 1;
    for (size_t At = Hash(Key) & Mask;; At = (At + 1) & Mask) {
      TSlot& Slot = Slots[At];
      if (Slot.Key == Key) return Slot.Points;
      if (Slot.Key == 0) {
        Slot.Key = Key;
        ++Count;
        return Slot.Points;
      }
    }
  }
  // No points, in the block the table has.
  void Empty() {
    if (Count > 0) std::memset(static_cast<void*>(Slots.get()), 0, Size * sizeof(TSlot));
    Count = 0;
  }
  size_t BlockBytes() const { return Size * sizeof(TSlot); }

private:
  static constexpr uint64_t Used = uint64_t(1) << 63;
  struct TSlot {
    uint64_t Key; // 0: free
    TSyncPoints Points;
  };
  struct TFree {
    void operator()(TSlot* Block) const { std::free(Block); }
  };
  // Positions lie within a chunk, below 2^32; the top bit marks a used slot.
  static uint64_t MakeKey(int32_t Tracks, uint8_t Beat, int64_t Position) {
    return Used | (uint64_t(Tracks) << 48) | (uint64_t(Beat) << 40) | uint64_t(Position);
  }
  static size_t Hash(uint64_t Key) { return size_t((Key * 0x9E3779B97F4A7C15u) >> 20); }
  void Grow() {
    // Zeroed memory is a table of free slots: a large block comes zeroed from
    // the system, and its pages cost only once they are used.
    const size_t NewSize = std::max<size_t>(2 * Size, 1024);
    std::unique_ptr<TSlot[], TFree> Old(static_cast<TSlot*>(std::calloc(NewSize, sizeof(TSlot))));
    if (!Old) throw std::bad_alloc();
    Old.swap(Slots);
    const size_t OldSize = Size;
    Size = NewSize;
    const size_t Mask = Size - 1;
    for (size_t K = 0; K < OldSize; ++K) {
      const TSlot& Slot = Old[K];
      if (Slot.Key == 0) continue;
      size_t At = Hash(Slot.Key) & Mask;
      while (Slots[At].Key != 0) At = (At + 1) & Mask;
      Slots[At] = Slot;
    }
  }
  std::unique_ptr<TSlot[], TFree> Slots;
  size_t Size = 0, Count = 0;
};

// A record whose rows were read (with their cells, or for no pattern), and
// the state after its last row (EndKnown: it was read to its end rather than
// taken whole from another).
struct TReadRecord {
  const TStoredCells* Cells = nullptr; // nil: read for no pattern
  int32_t Rows = 0;
  bool EndKnown = false;
  TRowState End;
  // The first records that read on from End after taking rows from this one
  // (in whatever state End is), as sync points.
  TSyncPoints ReadOn{};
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
  TCellStore CellStore{};
  TRunStore RunStore{};
  // Records that start elsewhere but walk on into bytes an earlier record
  // read (a record reads on to its chunk's end) take those rows from it.
  std::vector<TReadRecord> Records{};
  TSyncTable SyncPoints{};
  // The record being read read on from these records' ends, at these rows.
  std::vector<std::pair<int32_t, int32_t>> ReadOns{};
  // A bit per position of the chunk: set where SyncPoints holds a point of
  // any track count and beat (most rows need not look there).
  std::vector<uint64_t> SyncMarks{};
  // The row being read, for all records (a file may hold thousands of short
  // ones): cells of Row from RowWritten on are empty.
  std::array<TEnginePatternNote, PatternWidth> Row{};
  int32_t RowWritten = 0;
  // The bytes of the pattern chunk being read.
  std::vector<uint8_t> ChunkBytes{};

  // The blocks of the thread's last load, empty: a load mostly fits in them.
  void TakeKeptBuffers();
  ~TLoadState();
};

// The pattern reading's buffers, kept by each thread from one load to the
// next up to a size: a load reads into blocks already there instead of
// growing fresh ones (a file of many overlapping records used to spend a
// fifth of its reading on that).
struct TKeptBuffers {
  TCellStore CellStore;
  TRunStore RunStore;
  std::vector<TReadRecord> Records;
  TSyncTable SyncPoints;
  std::vector<uint64_t> SyncMarks;
  std::vector<uint8_t> ChunkBytes;
};
constexpr size_t KeptBufferBytes = size_t(4) << 20; // each, at most

TKeptBuffers& KeptBuffers() {
  thread_local TKeptBuffers Kept;
  return Kept;
}

void TLoadState::TakeKeptBuffers() {
  TKeptBuffers& Kept = KeptBuffers();
  CellStore.swap(Kept.CellStore);
  RunStore.swap(Kept.RunStore);
  Records.swap(Kept.Records);
  std::swap(SyncPoints, Kept.SyncPoints);
  SyncMarks.swap(Kept.SyncMarks);
  ChunkBytes.swap(Kept.ChunkBytes);
}

TLoadState::~TLoadState() {
  TKeptBuffers& Kept = KeptBuffers();
  const auto Keep = [](auto& Buffer, auto& Slot) {
    Buffer.clear();
    if (Buffer.capacity() * sizeof(Buffer[0]) <= KeptBufferBytes) Slot.swap(Buffer);
  };
  Keep(CellStore, Kept.CellStore);
  Keep(RunStore, Kept.RunStore);
  Keep(Records, Kept.Records);
  Keep(SyncMarks, Kept.SyncMarks);
  Keep(ChunkBytes, Kept.ChunkBytes);
  SyncPoints.Empty();
  if (SyncPoints.BlockBytes() <= KeptBufferBytes) std::swap(SyncPoints, Kept.SyncPoints);
}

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

// A pattern chunk's bytes are followed by this many zeros: a row reads its
// global entry (up to three bytes) before it checks them against the chunk's
// end, and its tracks' entries (each up to eleven bytes, 255 tracks at most)
// before it checks where they ended. A row that read past the end fails the
// load wherever it crossed it.
constexpr size_t RowReadSlack = 3 + 255 * 11 + 8;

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

// Rows of one pattern read from Begin + Start on; End is the chunk's end
// (RowReadSlack zeros follow it). Target, when given, receives the cells. Rows
// another record read from the same state are taken from it (with its cells
// when Target is given), and cost the steps reading them would.
bool ReadPatternRows(TLoadState& State, const uint8_t* const Begin, int64_t Start, const uint8_t* const End,
                     int32_t Tracks, uint8_t Beat, int32_t Rows, TStoredCells* Target) {
  TRowState S;
  uint8_t& GlobalSkip = S.GlobalSkip;
  uint8_t& Kind = S.Kind;
  uint8_t& Value = S.Value;
  bool& Pending = S.Pending;
  uint8_t* const TrackSkip = S.TrackSkip.data();
  if (Beat >> 4) Kind = 3, Value = uint8_t(Beat >> 4), Pending = true;
  TEnginePatternNote* const Row = State.Row.data();
  int32_t& Written = State.RowWritten;
  const int32_t Self = int32_t(State.Records.size());
  State.Records.push_back({Target, Rows, false, {}});
  State.ReadOns.clear();
  if (Target) Target->Start(State.RunStore, State.CellStore);
  const uint8_t* P = Begin + Start;
  // Tracks beyond the pattern's width are read but not kept, and so are the
  // cells of a record read for no pattern.
  const int32_t KeptTracks = std::min(Tracks, PatternWidth);
  const int64_t CellLimit = Target ? State.CellLimit : 0;
  const int64_t StepsPerRow = 1 + Tracks;
  TSyncPoint Hop{}; // a record whose row Hop.Row() started in the state S holds now
  for (int32_t R = 0; R < Rows;) {
    TSyncPoint Found = Hop;
    Hop = TSyncPoint{};
    // No point found yet, no skip counting down and no change pending (one test).
    if ((Found.Packed | GlobalSkip | uint32_t(Pending) | uint32_t(S.SkippingTracks)) == 0) {
      const int64_t Position = P - Begin;
      uint64_t& Marks = State.SyncMarks[size_t(Position >> 6)];
      const uint64_t Mark = uint64_t(1) << (Position & 63);
      if (R % SyncPointRows == 0) {
        TSyncPoints& Points = State.SyncPoints.At(Tracks, Beat, Position);
        Marks |= Mark;
        Found = Target ? Points.WithCells : Points.Any;
        if (Points.Any.None()) Points.Any = TSyncPoint::At(Self, R);
        if (Target && Points.WithCells.None()) Points.WithCells = TSyncPoint::At(Self, R);
      } else if (Marks & Mark) {
        if (const TSyncPoints* Points = State.SyncPoints.Find(Tracks, Beat, Position))
          Found = Target ? Points->WithCells : Points->Any;
      }
    }
    if (!Found.None() && Found.Record() != Self) {
      TReadRecord& Source = State.Records[size_t(Found.Record())];
      if (Source.EndKnown || Source.Rows - Found.Row() >= Rows - R) {
        const int32_t From = Found.Row();
        const int32_t Count = std::min(Source.Rows - From, Rows - R);
        State.StepsLeft -= int64_t(Count) * StepsPerRow;
        if (State.StepsLeft < 0) return false;
        if (Target) Target->Close(State.RunStore, State.CellStore);
        if (Target)
          State.HeldCells += Target->Take(State.RunStore, State.CellStore, *Source.Cells, From, Count, R,
                                          std::max<int64_t>(State.CellLimit - State.HeldCells, 0));
        R += Count;
        if (R >= Rows) return true; // the end state is unknown: the record stays without one
        S = Source.End;
        P = Begin + S.Position;
        Hop = Target ? Source.ReadOn.WithCells : Source.ReadOn.Any;
        if (Source.ReadOn.Any.None()) Source.ReadOn.Any = TSyncPoint::At(Self, R);
        if (Target && Source.ReadOn.WithCells.None()) Source.ReadOn.WithCells = TSyncPoint::At(Self, R);
        State.ReadOns.push_back({Found.Record(), R});
        continue;
      }
    }
    if (GlobalSkip > 0 && !Pending && S.SkippingTracks == Tracks) {
      // The global entry and every track skip: rows that read nothing and
      // hold nothing, as many as all of them still skip, go by at once.
      int32_t Stretch = std::min<int32_t>(GlobalSkip, Rows - R);
      for (int32_t K = 0; K < Tracks; ++K) Stretch = std::min<int32_t>(Stretch, TrackSkip[K]);
      State.StepsLeft -= int64_t(Stretch) * StepsPerRow;
      if (State.StepsLeft < 0) return false;
      GlobalSkip = uint8_t(GlobalSkip - Stretch);
      for (int32_t K = 0; K < Tracks; ++K) {
        TrackSkip[K] = uint8_t(TrackSkip[K] - Stretch);
        if (TrackSkip[K] == 0) --S.SkippingTracks;
      }
      R += Stretch;
      continue;
    }
    State.StepsLeft -= StepsPerRow;
    if (State.StepsLeft < 0) return false;
    if (GlobalSkip == 0) {
      const uint8_t G = *P++;
      if (G & 0x80) GlobalSkip = *P++;
      const uint8_t Parameter = (G & 0x7F) ? *P++ : 0;
      if (P > End) return false;
      switch (G & 0x7F) {
      case 1: Kind = 1, Value = Parameter, Pending = true; break;
      case 2: Kind = 2, Value = Parameter, Pending = true; break;
      case 3: Kind = 3, Value = uint8_t(Parameter >> 4), Pending = true; break;
      default: break;
      }
    } else {
      --GlobalSkip;
    }
    // A row without a tempo change to place keeps its cells as they come
    // (written into room for all its tracks, the first ones the cell limit
    // leaves room for kept); one with a change gathers them first, to place
    // it in a free effect.
    const bool Gather = Pending;
    TStoredCell* const Cells = State.CellStore.Room(size_t(KeptTracks));
    int32_t Read = 0, LastTrack = -1;
    for (int32_t K = 0; K < Tracks; ++K) {
      if (TrackSkip[K] > 0) {
        // Eight tracks at a time that all skip this row and still the next
        // (no counter below 2, so none runs out: each counts down by one).
        if (K + 8 <= Tracks) {
          uint64_t Skips;
          std::memcpy(&Skips, TrackSkip + K, 8);
          constexpr uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
          if (((Skips - 2 * Ones) & ~Skips & Highs) == 0) {
            Skips -= Ones;
            std::memcpy(TrackSkip + K, &Skips, 8);
            K += 7;
            continue;
          }
        }
        if (--TrackSkip[K] == 0) --S.SkippingTracks;
        continue;
      }
      const uint8_t Info = *P++;
      if (Info == 0) {
        // An empty entry, and eight at a time the empty entries of tracks
        // after it that do not skip (a zero byte each).
        while (K + 9 <= Tracks) {
          uint64_t Entries, Skips;
          std::memcpy(&Entries, P, 8);
          std::memcpy(&Skips, TrackSkip + K + 1, 8);
          if ((Entries | Skips) != 0) break;
          P += 8;
          K += 8;
        }
        continue;
      }
      TEnginePatternNote Cell;
      ReadTrackEntry(P, Info, Cell, TrackSkip[K]);
      P += EntryBytes[Info];
      if (TrackSkip[K] != 0) ++S.SkippingTracks;
      if (K < KeptTracks && !Cell.IsEmpty()) {
        if (Gather) {
          Row[K] = Cell;
          Written = std::max(Written, K + 1);
        } else {
          TStoredCell& Stored = Cells[Read++];
          Stored.Row = uint16_t(R);
          Stored.Channel = uint8_t(K);
          CopyCell(Stored.Cell, Cell);
          LastTrack = K;
        }
      }
    }
    // Past the end, or an entry whose bytes are missing.
    if (P > End) return false;
    State.UsedChannels = std::max(State.UsedChannels, LastTrack + 1);
    if (Read > 0) {
      const int32_t Kept = int32_t(std::clamp<int64_t>(CellLimit - State.HeldCells, 0, Read));
      State.CellStore.Keep(size_t(Kept));
      State.HeldCells += Kept;
    }
    if (Gather) {
      State.UsedChannels = std::max(State.UsedChannels, Written);
      Pending = false;
      int32_t Free = 0;
      auto Place = [&](uint16_t Effect, uint16_t Parameter) {
        while (Free < PatternWidth && Row[Free].Effect != 0) ++Free;
        if (Free >= PatternWidth) return;
        Row[Free].Effect = Effect;
        Row[Free].Parameter = Parameter;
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
      if (Target && Written > 0) {
        const int64_t Room = State.CellLimit - State.HeldCells;
        int64_t Added = 0;
        for (int32_t C = 0; C < Written && Added < Room; ++C)
          if (!Row[C].IsEmpty()) {
            Target->Add(State.CellStore, uint16_t(R), uint8_t(C), Row[C]);
            ++Added;
          }
        State.HeldCells += Added;
      }
      // The row buffer is empty again for the next row that gathers.
      for (int32_t C = 0; C < Written; ++C) Row[C] = TEnginePatternNote();
      Written = 0;
    }
    ++R;
  }
  if (Target) Target->Close(State.RunStore, State.CellStore);
  TReadRecord& Record = State.Records[size_t(Self)];
  Record.EndKnown = true;
  Record.End = S;
  Record.End.Position = P - Begin;
  // Where this record read on from another's end, it now holds the most rows
  // from there on of all records that did, if it holds more than the one
  // named so far: a later record then takes them at once rather than from
  // each record that read a few rows further in turn (records that all read
  // on past one another made that walk as long as the records before them).
  for (const std::pair<int32_t, int32_t>& ReadOn : State.ReadOns) {
    TReadRecord& Source = State.Records[size_t(ReadOn.first)];
    const int32_t From = ReadOn.second;
    const auto Further = [&](TSyncPoint& Point) {
      if (Point.None() || Point.Record() == Self) return;
      const TReadRecord& Holder = State.Records[size_t(Point.Record())];
      const int32_t Held = Holder.Rows - Point.Row();
      if (Rows - From > Held || (Rows - From == Held && !Holder.EndKnown)) Point = TSyncPoint::At(Self, From);
    };
    Further(Source.ReadOn.Any);
    if (Target) Further(Source.ReadOn.WithCells);
  }
  return true;
}


bool ReadPatterns(TLoadState& State, TQuvaByteCursor& Chunk) {
  uint8_t Head[3];
  if (!Chunk.Read(Head, 3)) return false;
  const int32_t Count = GetLE16(Head);
  // The chunk's bytes, read once for all its records; positions in them are
  // this chunk's alone.
  State.Records.clear();
  State.SyncPoints.Empty();
  State.SyncMarks.assign(size_t(Chunk.Size() >> 6) + 1, 0);
  const int64_t ChunkSize = Chunk.Size();
  std::vector<uint8_t>& Bytes = State.ChunkBytes;
  Bytes.resize(size_t(ChunkSize) + RowReadSlack);
  std::fill(Bytes.begin() + ChunkSize, Bytes.end(), uint8_t(0));
  if (ChunkSize > 0 && !Chunk.ReadAt(0, Bytes.data(), ChunkSize)) return false;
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
      if (!ReadPatternRows(State, Bytes.data(), Chunk.Position(), Bytes.data() + ChunkSize, Tracks, Beat, Rows,
                           Cells.get()))
        return false;
      if (Target) Target->Cells = Cells;
      State.ReadRecords[Key] = std::move(Cells);
    }
    Chunk.Seek(DataEnd);
  }
  return true;
}

// The two loops over stored cells below take what was read already: no
// branch of theirs depends on the bytes, and in a fuzzing build their
// comparison callbacks took most of their time. They are built without
// coverage instrumentation and kept out of the instrumented code around them.

// The channels of Count stored cells from Cells on, as bits of Used.
[[gnu::noinline]] OMBRI_NO_COVERAGE void MarkChannels(const TStoredCell* Cells, size_t Count, uint64_t* Used) {
  for (size_t I = 0; I < Count; ++I) Used[Cells[I].Channel >> 6] |= uint64_t(1) << (Cells[I].Channel & 63);
}

// Count stored cells from Cells on into the columns of their channels, at
// their rows moved by Shift (every column given, every row inside).
[[gnu::noinline]] OMBRI_NO_COVERAGE void CopyCells(const TStoredCell* Cells, size_t Count, int32_t Shift,
                                     TEnginePatternNote* const* Columns) {
  for (size_t I = 0; I < Count; ++I) {
    const TStoredCell& Cell = Cells[I];
    CopyCell(Columns[Cell.Channel][Cell.Row + Shift], Cell.Cell);
  }
}

// The patterns read go into the song once its channel count is known, within
// the cells the file's size pays for.
void StorePatterns(TLoadState& State) {
  TEngineTrack& Song = State.Song;
  Song.SetChannelCount(State.UsedChannels);
  const int32_t Channels = Song.ChannelCount;
  int64_t CellsLeft = State.CellLimit;
  const TStoredCell* const Store = State.CellStore.data();
  std::array<TEnginePatternNote*, 256> Columns{}; // by a stored cell's channel
  for (int32_t Number = 0; Number < TEngineTrack::PatternObjects; ++Number) {
    TReadPattern& Read = State.Patterns[size_t(Number)];
    if (!Read.Present) continue;
    const int32_t Rows = int32_t(std::clamp<int64_t>(CellsLeft / Channels - 1, 0, Read.Rows));
    CellsLeft -= int64_t(Rows + 1) * Channels;
    TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
    Song.PatternCount = std::max(Song.PatternCount, Number + 1);
    Pattern.Resize(Rows, Channels);
    Pattern.ClearNotes();
    if (!Read.Cells || Rows <= 0) {
      Read = TReadPattern();
      continue;
    }
    // The cells of each run that lie in the rows kept (the runs go down the
    // rows, and so do the cells of a run): rows beyond those kept, or before
    // the first, are left out.
    const auto Kept = [&](const TCellRun& Run) {
      const auto FirstAt = [Store, &Run](uint32_t Low, uint32_t High, int32_t Row) {
        while (Low < High) {
          const uint32_t Middle = Low + (High - Low) / 2;
          if (Store[Middle].Row + Run.Shift < Row) Low = Middle + 1;
          else High = Middle;
        }
        return Low;
      };
      const uint32_t Begin = Run.FirstRow >= 0 ? Run.Begin : FirstAt(Run.Begin, Run.End, 0);
      const uint32_t End = Run.LastRow < Rows ? Run.End : FirstAt(Begin, Run.End, Rows);
      return std::pair<uint32_t, uint32_t>(Begin, End);
    };
    // A channel's column is made when a cell comes to it.
    const TCellRun* const RunsBegin = State.RunStore.data() + Read.Cells->RunBegin;
    const TCellRun* const RunsEnd = State.RunStore.data() + Read.Cells->RunEnd;
    std::array<uint64_t, 4> Used{};
    for (const TCellRun* Run = RunsBegin; Run != RunsEnd; ++Run) {
      if (Run->FirstRow >= Rows) break;
      const auto [Begin, End] = Kept(*Run);
      MarkChannels(Store + Begin, End - Begin, Used.data());
    }
    bool Inside = true;
    Columns.fill(nullptr);
    for (int32_t Channel = 0; Channel < 256; ++Channel) {
      if (!(Used[size_t(Channel) >> 6] >> (Channel & 63) & 1)) continue;
      if (Channel < Channels) Columns[size_t(Channel)] = Pattern.EditColumn(Channel);
      else Inside = false;
    }
    for (const TCellRun* Run = RunsBegin; Run != RunsEnd; ++Run) {
      if (Run->FirstRow >= Rows) break;
      const auto [Begin, End] = Kept(*Run);
      if (Inside) {
        CopyCells(Store + Begin, End - Begin, Run->Shift, Columns.data());
        continue;
      }
      // Cells of channels beyond the pattern's are left out.
      for (const TStoredCell* Cell = Store + Begin; Cell != Store + End; ++Cell)
        if (Cell->Channel < Channels) CopyCell(Columns[Cell->Channel][Cell->Row + Run->Shift], Cell->Cell);
    }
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
      const uint64_t Count = std::min<uint64_t>({State.SampleBytes[size_t(Slot)], MaxSampleBytes,
                                                  MaxOutputPerPackedByte * Packed.size()});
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
  Song.SourceFileName = EngineUtils::ChangeFileExt(Song.SourceFileName, ".oxv");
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
  State.TakeKeptBuffers();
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
