// The pattern editor's undo list of whole-pattern copies, and the operations on
// the marked block and on the editor's own clipboard.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "editors/pattern/PatternEditorModel.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t EditablePatterns = 240;

bool PatternNumberValid(int32_t Number) { return Number >= 0 && Number < EditablePatterns; }

bool NoteIsPlayable(int32_t Note) {
  return Note >= TEnginePatternNote::NoteFirst && Note <= TEnginePatternNote::NoteLast;
}

// A playable note moved by Semitones; 0 (no note) when it leaves the playable range.
uint8_t ShiftedNote(uint8_t Note, int64_t Semitones) {
  const int64_t Shifted = int64_t(Note) + Semitones;
  return (Shifted >= TEnginePatternNote::NoteFirst && Shifted <= TEnginePatternNote::NoteLast) ? uint8_t(Shifted) : 0;
}

// Edit mask bits: which fields template and mask operations take.
enum : uint8_t {
  MaskNote = 1,
  MaskInstrument = 2,
  MaskVolume = 4,
  MaskPanning = 8,
  MaskFilter = 16,
  MaskEffect = 32,
};

// Volume commands whose value is limited to 64 when amplified.
constexpr uint8_t VolumeCommandVolume = 1;
constexpr uint8_t VolumeCommandPanning = 2;

} // namespace

// ---------------------------------------------------------------------------
// The undo list

int32_t TCustomPatternEditorUndoList::Add(TCustomPatternEditorUndoItem Item) {
  Items.push_back(std::move(Item));
  return Count() - 1;
}

void TCustomPatternEditorUndoList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
}

const TCustomPatternEditorUndoItem* TCustomPatternEditorUndoList::GetItem(int32_t Index) const {
  return Index < 0 || Index >= Count() ? nullptr : &Items[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------
// Undo

namespace {

// A copy of Pattern that does not outlive nor touch the song's plugin automation list.
std::unique_ptr<TEnginePattern> CopyOfPattern(const TEnginePattern* Pattern) {
  auto Copy = std::make_unique<TEnginePattern>(-1, nullptr);
  Copy->Assign(Pattern);
  return Copy;
}

} // namespace

void TPatternEditorModel::PushUndo() {
  if (Track == nullptr || !PatternNumberValid(CursorPattern)) return;
  if (UndoList.Count() >= UndoLimit) UndoList.Delete(0);
  TCustomPatternEditorUndoItem Item;
  Item.Snapshot = CopyOfPattern(Track->GetPattern(CursorPattern));
  Item.Pattern = CursorPattern;
  Item.CursorRow = CursorRow;
  Item.CursorChannel = CursorChannel;
  Item.ViewTopRow = ViewTopRow;
  Item.FirstChannel = FirstChannel;
  Item.BlockMarked = BlockMarked ? 1 : 0;
  Item.BlockStartChannel = BlockStartChannel;
  Item.BlockEndChannel = BlockEndChannel;
  Item.BlockStartRow = BlockStartRow;
  Item.BlockEndRow = BlockEndRow;
  UndoList.Add(std::move(Item));
}

void TPatternEditorModel::BeginUndoOperation() {
  UndoCollecting = false;
  if (Track == nullptr || !PatternNumberValid(CursorPattern)) return;
  PushUndo();
  UndoCollecting = UndoList.Count() > 0;
}

void TPatternEditorModel::KeepForUndo(const TEnginePattern& Pattern, int32_t Row, int32_t Channel,
                                      const TEnginePatternNote& Cell) {
  if (!UndoCollecting || UndoList.Count() == 0) return;
  TCustomPatternEditorUndoItem& Item = UndoList.Items.back();
  if (Pattern.Number == Item.Pattern) return;
  for (const TCustomPatternEditorUndoPattern& Kept : Item.OtherPatterns)
    if (Kept.Pattern == Pattern.Number) return;
  // A write the pattern ignores (outside its grid) or one that changes nothing needs no copy.
  if (Row < 0 || Row >= Pattern.Rows || Channel < 0 || Channel >= Pattern.Channels) return;
  if (Pattern.GetNote(Row, Channel) == Cell) return;
  Item.OtherPatterns.push_back({Pattern.Number, CopyOfPattern(&Pattern)});
}

void TPatternEditorModel::RestoreUndo(int32_t Index) {
  TPatternEditorLock Lock(Host);
  const TCustomPatternEditorUndoItem* Entry = UndoList.GetItem(Index);
  if (Track == nullptr || Entry == nullptr) return;
  const TCustomPatternEditorUndoItem& Item = *Entry;
  if (Item.Pattern >= EditablePatterns) return;

  if (TEnginePattern* Target = Track->GetPattern(Item.Pattern)) {
    Target->Assign(Item.Snapshot.get());
    if (Item.Pattern == CursorPattern) {
      CursorRow = Item.CursorRow;
      CursorChannel = Item.CursorChannel;
      ViewTopRow = Item.ViewTopRow;
      FirstChannel = Item.FirstChannel;
      BlockMarked = (Item.BlockMarked & 0xFF) != 0;
      BlockStartChannel = Item.BlockStartChannel;
      BlockEndChannel = Item.BlockEndChannel;
      BlockStartRow = Item.BlockStartRow;
      BlockEndRow = Item.BlockEndRow;
    }
    Track->Modified = true;
  }
  // The other patterns the operation changed come back with it.
  for (const TCustomPatternEditorUndoPattern& Kept : Item.OtherPatterns)
    if (TEnginePattern* Target = PatternNumberValid(Kept.Pattern) ? Track->GetPattern(Kept.Pattern) : nullptr) {
      Target->Assign(Kept.Snapshot.get());
      Track->Modified = true;
    }
  UndoList.Delete(Index);
}

namespace {

bool EntryHolds(const TCustomPatternEditorUndoItem& Item, int32_t Pattern) {
  if (Item.Pattern == Pattern) return true;
  for (const TCustomPatternEditorUndoPattern& Kept : Item.OtherPatterns)
    if (Kept.Pattern == Pattern) return true;
  return false;
}

} // namespace

// The newest entry that holds the cursor pattern, the pattern it was made on or another
// one its operation changed. Newer entries that hold one of its patterns are taken back
// first, newest first: bringing its copies back over their changes would leave those
// entries to restore states that never followed one another. Only entries with other
// patterns can meet so.
void TPatternEditorModel::Undo() {
  int32_t Found = UndoList.Count() - 1;
  while (Found >= 0 && !EntryHolds(*UndoList.GetItem(Found), CursorPattern)) --Found;
  if (Found < 0) return;
  std::vector<int32_t> Patterns;
  std::vector<bool> Taken(static_cast<size_t>(UndoList.Count()), false);
  auto Take = [&](int32_t Index) {
    const TCustomPatternEditorUndoItem& Item = *UndoList.GetItem(Index);
    Taken[static_cast<size_t>(Index)] = true;
    Patterns.push_back(Item.Pattern);
    for (const TCustomPatternEditorUndoPattern& Kept : Item.OtherPatterns) Patterns.push_back(Kept.Pattern);
  };
  Take(Found);
  for (bool Grew = true; Grew;) {
    Grew = false;
    for (int32_t i = Found + 1; i < UndoList.Count(); ++i) {
      if (Taken[static_cast<size_t>(i)]) continue;
      const TCustomPatternEditorUndoItem& Item = *UndoList.GetItem(i);
      if (std::none_of(Patterns.begin(), Patterns.end(), [&](int32_t P) { return EntryHolds(Item, P); })) continue;
      Take(i);
      Grew = true;
    }
  }
  for (int32_t i = UndoList.Count() - 1; i >= Found; --i)
    if (Taken[static_cast<size_t>(i)]) RestoreUndo(i);
}

void TPatternEditorModel::ClearUndo() { UndoList.Clear(); }

// ---------------------------------------------------------------------------
// The common frame of the operations on the marked block

namespace {

// After a change of cells, under the engine lock: the song's pattern usage and
// its modified flag.
void CellsChanged(TPatternEditorModel& Model) {
  Model.Track->UpdatePatternUsage();
  Model.Track->Modified = true;
}

// Steps shared by the block operations: an undo entry, then the checks; Body runs
// on a marked, normalised block and may have a notice of its own.
template <typename TBody> TPatternEditorNotice WithMarkedBlock(TPatternEditorModel& Model, TBody Body) {
  if (!PatternNumberValid(Model.CursorPattern)) return TPatternEditorNotice::None;
  TPatternEditorUndoScope UndoEntry(Model);
  if (Model.CurrentPatternObject() == nullptr) return TPatternEditorNotice::None;
  if (!Model.BlockMarked) return TPatternEditorNotice::NoBlockMarked;
  Model.NormalizeBlock();
  if constexpr (std::is_void_v<std::invoke_result_t<TBody>>) {
    Body();
    return TPatternEditorNotice::None;
  } else {
    return Body();
  }
}

// Under the engine lock: Change(Cell) for every readable cell of the block; the
// cell is written back when it returns true.
template <typename TChange> void ChangeBlockCells(TPatternEditorModel& Model, TChange Change) {
  TPatternEditorLock Lock(Model.Host);
  for (int32_t Channel = Model.BlockStartChannel; Channel <= Model.BlockEndChannel; ++Channel)
    for (int32_t Row = Model.BlockStartRow; Row <= Model.BlockEndRow; ++Row) {
      TEnginePatternNote Cell;
      if (!Model.GetCell(Row, Channel, Cell)) continue;
      if (Change(Cell)) Model.SetCell(Row, Channel, Cell);
    }
  CellsChanged(Model);
}

template <typename TChange> TPatternEditorNotice ChangeMarkedBlock(TPatternEditorModel& Model, TChange Change) {
  return WithMarkedBlock(Model, [&] { ChangeBlockCells(Model, Change); });
}

// Rows strictly between the block's first and last row of each channel move
// evenly from the first row's value towards the last's. The divisor is the row
// count, so the last value itself is never reached before the last row.
// Value(Cell) reads the slid value; Apply(Cell, First, Value) writes it together
// with the command taken from the first cell.
template <typename TValue, typename TApply>
TPatternEditorNotice SlideMarkedBlock(TPatternEditorModel& Model, TValue Value, TApply Apply) {
  return WithMarkedBlock(Model, [&] {
    TPatternEditorLock Lock(Model.Host);
    const int64_t Height = int64_t(Model.BlockEndRow) - Model.BlockStartRow + 1;
    for (int32_t Channel = Model.BlockStartChannel; Channel <= Model.BlockEndChannel; ++Channel) {
      TEnginePatternNote First, Last;
      if (!Model.GetCell(Model.BlockStartRow, Channel, First) || !Model.GetCell(Model.BlockEndRow, Channel, Last))
        continue;
      const int64_t From = Value(First);
      const int64_t Span = Value(Last) - From;
      for (int64_t f = 1; f <= Height - 2; ++f) {
        const int32_t Row = static_cast<int32_t>(Model.BlockStartRow + f);
        TEnginePatternNote Cell;
        if (!Model.GetCell(Row, Channel, Cell)) continue;
        Apply(Cell, First, From + f * Span / Height); // C++ division truncates toward zero
        Model.SetCell(Row, Channel, Cell);
      }
    }
    CellsChanged(Model);
  });
}

} // namespace

void TPatternEditorModel::SetBlockInstrument(int32_t Instrument) {
  if (!PatternNumberValid(CursorPattern)) return;
  TPatternEditorUndoScope UndoEntry(*this);
  if (CurrentPatternObject() == nullptr || Instrument <= 0) return;
  const uint8_t Number = static_cast<uint8_t>(std::min(Instrument, 255));
  auto Change = [Number](TEnginePatternNote& Cell) {
    if (Cell.Instrument != 0) Cell.Instrument = Number;
    return true;
  };
  if (BlockMarked) {
    NormalizeBlock();
    ChangeBlockCells(*this, Change);
    return;
  }
  // Without a block the cursor cell alone.
  TPatternEditorLock Lock(Host);
  TEnginePatternNote Cell;
  if (GetCell(CursorRow, CursorChannel, Cell)) {
    Change(Cell);
    SetCell(CursorRow, CursorChannel, Cell);
  }
  CellsChanged(*this);
}

TPatternEditorNotice TPatternEditorModel::SetBlockVolume() {
  const TEnginePatternNote Source = LastCell;
  return ChangeMarkedBlock(*this, [&Source](TEnginePatternNote& Cell) {
    Cell.VolumeCommand = Source.VolumeCommand;
    Cell.Volume = Source.Volume;
    return true;
  });
}

TPatternEditorNotice TPatternEditorModel::SlideBlockVolume() {
  return SlideMarkedBlock(
      *this, [](const TEnginePatternNote& Cell) { return int64_t(Cell.Volume); },
      [](TEnginePatternNote& Cell, const TEnginePatternNote& First, int64_t Value) {
        Cell.VolumeCommand = First.VolumeCommand;
        Cell.Volume = static_cast<uint8_t>(Value);
      });
}

TPatternEditorNotice TPatternEditorModel::WipeBlockVolume() {
  return ChangeMarkedBlock(*this, [](TEnginePatternNote& Cell) {
    Cell.VolumeCommand = 0;
    Cell.Volume = 0;
    return true;
  });
}

TPatternEditorNotice TPatternEditorModel::WipeStrayVolumes() {
  return ChangeMarkedBlock(*this, [](TEnginePatternNote& Cell) {
    if (Cell.Note != 0 || Cell.Instrument != 0) return false;
    Cell.VolumeCommand = 0;
    Cell.Volume = 0;
    return true;
  });
}

TPatternEditorNotice TPatternEditorModel::AmplifyBlockVolume(int32_t Percent) {
  return ChangeMarkedBlock(*this, [Percent](TEnginePatternNote& Cell) {
    if (Cell.VolumeCommand == 0) return false;
    const int64_t Limit =
        (Cell.VolumeCommand == VolumeCommandVolume || Cell.VolumeCommand == VolumeCommandPanning) ? 64 : 255;
    Cell.Volume = static_cast<uint8_t>(std::clamp<int64_t>(int64_t(Cell.Volume) * Percent / 100, 0, Limit));
    return true;
  });
}

TPatternEditorNotice TPatternEditorModel::SlideBlockEffect() {
  return SlideMarkedBlock(
      *this, [](const TEnginePatternNote& Cell) { return int64_t(Cell.Parameter); },
      [](TEnginePatternNote& Cell, const TEnginePatternNote& First, int64_t Value) {
        Cell.Effect = First.Effect;
        Cell.Parameter = static_cast<uint16_t>(Value);
      });
}

TPatternEditorNotice TPatternEditorModel::WipeBlockEffects() {
  return ChangeMarkedBlock(*this, [](TEnginePatternNote& Cell) {
    Cell.Effect = 0;
    Cell.Parameter = 0;
    return true;
  });
}

TPatternEditorNotice TPatternEditorModel::TransposeBlock(int32_t Semitones) {
  return ChangeMarkedBlock(*this, [Semitones](TEnginePatternNote& Cell) {
    if (NoteIsPlayable(Cell.Note)) Cell.Note = ShiftedNote(Cell.Note, Semitones);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Swap

namespace {

// Whether the cell lies inside the grid of the pattern that holds the row. Cells
// outside a grid read as empty and take no writes, so a swap with them would
// silently lose the other side's cell.
bool CellInGrid(const TPatternEditorModel& Model, int32_t Row, int32_t Channel) {
  const TEnginePattern* Pattern = Model.CurrentPatternObject();
  if (Pattern == nullptr || Channel < 0) return false;
  if (Row >= 0 && Row < Pattern->Rows) return Channel < Pattern->Channels;
  TPatternEditorModel::TRowLocation Location;
  if (!Model.LocateRow(Row, Location) || Location.Pattern == nullptr) return false;
  return Location.Row >= 0 && Location.Row < Location.Pattern->Rows && Channel < Location.Pattern->Channels;
}

// The block exchanged with the area of its size at the cursor; refused when the
// two overlap.
TPatternEditorNotice SwapWithCursorArea(TPatternEditorModel& Model) {
  const int32_t Width = Model.BlockEndChannel - Model.BlockStartChannel + 1;
  const int32_t Height = Model.BlockEndRow - Model.BlockStartRow + 1;
  const int64_t ChannelSpan = std::max<int64_t>(Model.BlockEndChannel, int64_t(Model.CursorChannel) + Width - 1) -
                              std::min(Model.BlockStartChannel, Model.CursorChannel) + 1;
  const int64_t RowSpan = std::max<int64_t>(Model.BlockEndRow, int64_t(Model.CursorRow) + Height - 1) -
                          std::min(Model.BlockStartRow, Model.CursorRow) + 1;
  if (ChannelSpan < 2 * int64_t(Width) && RowSpan < 2 * int64_t(Height)) return TPatternEditorNotice::SwapBlocksOverlap;
  TPatternEditorLock Lock(Model.Host);
  for (int32_t r = 0; r < Height; ++r)
    for (int32_t c = 0; c < Width; ++c) {
      const int32_t BlockRow = Model.BlockStartRow + r, BlockChannel = Model.BlockStartChannel + c;
      const int32_t AreaRow = Model.CursorRow + r, AreaChannel = Model.CursorChannel + c;
      TEnginePatternNote BlockCell, AreaCell;
      if (!Model.GetCell(BlockRow, BlockChannel, BlockCell) || !Model.GetCell(AreaRow, AreaChannel, AreaCell)) continue;
      if (!CellInGrid(Model, BlockRow, BlockChannel) || !CellInGrid(Model, AreaRow, AreaChannel)) continue;
      Model.SetCell(BlockRow, BlockChannel, AreaCell);
      Model.SetCell(AreaRow, AreaChannel, BlockCell);
    }
  CellsChanged(Model);
  return TPatternEditorNotice::None;
}

} // namespace

TPatternEditorNotice TPatternEditorModel::SwapBlock() {
  return WithMarkedBlock(*this, [this] { return SwapWithCursorArea(*this); });
}

// ---------------------------------------------------------------------------
// Copy and cut

void TPatternEditorModel::CopyBlock() {
  if (!BlockMarked) return;
  NormalizeBlock();
  if (CurrentPatternObject() == nullptr) return;
  const int32_t Width = BlockEndChannel - BlockStartChannel + 1;
  const int32_t Height = BlockEndRow - BlockStartRow + 1;
  Clipboard.Width = Width;
  Clipboard.Height = Height;
  Clipboard.Cells.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), TEnginePatternNote());
  for (int32_t r = 0; r < Height; ++r)
    for (int32_t c = 0; c < Width; ++c) {
      TEnginePatternNote Cell;
      if (!GetCell(BlockStartRow + r, BlockStartChannel + c, Cell)) Cell = TEnginePatternNote();
      Clipboard.Cells[static_cast<size_t>(r) * static_cast<size_t>(Width) + static_cast<size_t>(c)] = Cell;
    }
}

void TPatternEditorModel::CutBlock() {
  if (!BlockMarked) return;
  NormalizeBlock();
  if (!PatternNumberValid(CursorPattern)) return;
  TPatternEditorUndoScope UndoEntry(*this);
  if (CurrentPatternObject() == nullptr) return;
  const int32_t End = RowCount(true);
  CopyBlock();
  const int32_t Height = BlockEndRow - BlockStartRow + 1;
  {
    TPatternEditorLock Lock(Host);
    // The rows below the block move up over it inside the block's channels.
    for (int32_t Channel = BlockStartChannel; Channel <= BlockEndChannel; ++Channel)
      for (int32_t Row = BlockStartRow; Row < End; ++Row) {
        TEnginePatternNote Cell;
        if (!GetCell(static_cast<int32_t>(std::min<int64_t>(int64_t(Row) + Height, INT32_MAX)), Channel, Cell))
          Cell = TEnginePatternNote();
        SetCell(Row, Channel, Cell);
      }
    CellsChanged(*this);
  }
  // A block reaching into an earlier pattern puts the cursor into that pattern
  // (the block moves along with its rows) rather than onto a negative row.
  const int32_t StartChannel = BlockStartChannel;
  MoveToRow(BlockStartRow);
  CursorChannel = StartChannel;
}

// ---------------------------------------------------------------------------
// Paste, overwrite and mix

namespace {

// The clipboard cell C combined with the pattern cell P by template mode.
// Adjusted is C with its note made to fit the song's type: a note taken from
// the clipboard is always taken from there.
TEnginePatternNote CombineByTemplate(int32_t Mode, uint8_t Mask, const TEnginePatternNote& C,
                                     const TEnginePatternNote& Adjusted, const TEnginePatternNote& P) {
  auto TakeMasked = [Mask, &C, &Adjusted](TEnginePatternNote Result) {
    if (Mask & MaskNote) Result.Note = Adjusted.Note;
    if (Mask & MaskInstrument) Result.Instrument = C.Instrument;
    if (Mask & MaskVolume) {
      Result.VolumeCommand = C.VolumeCommand;
      Result.Volume = C.Volume;
    }
    if (Mask & MaskPanning) Result.Panning = C.Panning;
    if (Mask & MaskFilter) Result.Filter = C.Filter;
    if (Mask & MaskEffect) {
      Result.Effect = C.Effect;
      Result.Parameter = C.Parameter;
    }
    return Result;
  };
  // Fills each field of Into that From has (non-empty) and Into's test allows.
  auto Fill = [](TEnginePatternNote Into, const TEnginePatternNote& From, uint8_t NoteFrom, bool OnlyEmpty) {
    if (OnlyEmpty ? Into.Note == 0 : From.Note != 0) Into.Note = NoteFrom;
    if (OnlyEmpty ? Into.Instrument == 0 : From.Instrument != 0) Into.Instrument = From.Instrument;
    if (OnlyEmpty ? Into.VolumeCommand == 0 : From.VolumeCommand != 0) {
      Into.VolumeCommand = From.VolumeCommand;
      Into.Volume = From.Volume;
    }
    if (OnlyEmpty ? Into.Panning == TEnginePatternNote::NoPanning : From.Panning != TEnginePatternNote::NoPanning)
      Into.Panning = From.Panning;
    if (OnlyEmpty ? Into.Filter == TEnginePatternNote::NoFilter : From.Filter != TEnginePatternNote::NoFilter)
      Into.Filter = From.Filter;
    if (OnlyEmpty ? Into.Effect == 0 : From.Effect != 0) {
      Into.Effect = From.Effect;
      Into.Parameter = From.Parameter;
    }
    return Into;
  };
  switch (Mode) {
  case 2: // pattern data first: P's empty fields from C
    return Fill(P, C, Adjusted.Note, true);
  case 3: // clipboard data first: C's non-empty fields over P
    return Fill(P, C, Adjusted.Note, false);
  case 4: {
    TEnginePatternNote Result = P;
    Result.Note = Adjusted.Note;
    return Result;
  }
  case 5:
    return TakeMasked(TEnginePatternNote());
  case 6:
    return TakeMasked(P);
  default: // 0 and 1: the clipboard cell
    return Adjusted;
  }
}

bool TemplateInsertsRows(int32_t Mode) { return Mode == 0 || Mode == 5; }

// The cursor goes down by the clipboard's height; where no row is there it stays
// on the pattern's last row.
void MoveCursorBelowPaste(TPatternEditorModel& Model, int32_t Height) {
  const int32_t Target = static_cast<int32_t>(std::min<int64_t>(int64_t(Model.CursorRow) + Height, INT32_MAX));
  const TEnginePattern* Pattern = Model.CurrentPatternObject();
  const int32_t Rows = Pattern ? Pattern->Rows : 0;
  if (!Model.MoveToRow(Target) && Target >= Rows) Model.CursorRow = Rows - 1;
}

TEnginePatternNote ClipboardCell(const TCustomPatternEditorClipboard& Clipboard, int32_t Row, int32_t Column) {
  return Clipboard.Cells[static_cast<size_t>(Row) * static_cast<size_t>(Clipboard.Width) + static_cast<size_t>(Column)];
}

// Inserts Count rows at Row of Channel: the rows from there to End - 1 move down,
// those pushed past the reachable rows are lost.
void OpenRows(TPatternEditorModel& Model, int32_t Row, int32_t Channel, int32_t End, int32_t Count) {
  for (int64_t From = int64_t(End) - 1; From >= Row; --From) {
    TEnginePatternNote Cell;
    if (!Model.GetCell(static_cast<int32_t>(From), Channel, Cell)) continue;
    const int64_t To = From + Count;
    if (To <= INT32_MAX) Model.SetCell(static_cast<int32_t>(To), Channel, Cell);
  }
}

} // namespace

namespace {

// Paste with Transposed: every playable clipboard note moves by Note minus the
// first clipboard cell's note.
void PasteClipboard(TPatternEditorModel& Model, bool Transposed, int32_t Note) {
  const TCustomPatternEditorClipboard& Clipboard = Model.Clipboard;
  if (!Clipboard.Valid() || Model.CurrentPatternObject() == nullptr) return;
  TPatternEditorUndoScope UndoEntry(Model);
  TPatternEditorLock Lock(Model.Host);
  const int32_t End = Model.RowCount(true);
  int64_t Offset = 0;
  if (Transposed && NoteIsPlayable(Clipboard.Cells[0].Note)) Offset = int64_t(Note) - Clipboard.Cells[0].Note;

  for (int32_t j = 0; j < Clipboard.Height; ++j)
    for (int32_t k = 0; k < Clipboard.Width; ++k) {
      const int64_t Row64 = int64_t(Model.CursorRow) + j, Channel64 = int64_t(Model.CursorChannel) + k;
      if (Row64 > INT32_MAX || Channel64 > INT32_MAX) continue;
      const int32_t Row = static_cast<int32_t>(Row64), Channel = static_cast<int32_t>(Channel64);
      if (j == 0 && TemplateInsertsRows(Model.TemplateMode))
        OpenRows(Model, Model.CursorRow, Channel, End, Clipboard.Height);

      TEnginePatternNote C = ClipboardCell(Clipboard, j, k);
      Model.Track->ConvertNoteToFormat(C);
      if (Transposed && NoteIsPlayable(C.Note)) C.Note = ShiftedNote(C.Note, Offset);
      TEnginePatternNote Adjusted = C;
      Model.AdjustNoteForFormat(Adjusted);
      TEnginePatternNote P;
      if (!Model.GetCell(Row, Channel, P)) P = TEnginePatternNote();
      Model.SetCell(Row, Channel, CombineByTemplate(Model.TemplateMode, Model.EditMask, C, Adjusted, P));
    }
  MoveCursorBelowPaste(Model, Clipboard.Height);
  CellsChanged(Model);
}

// The frame of overwrite and the mixes: Combine(P, C) gives the cell written at
// each clipboard place, C converted to the song's format.
template <typename TCombine> void PutClipboard(TPatternEditorModel& Model, TCombine Combine) {
  const TCustomPatternEditorClipboard& Clipboard = Model.Clipboard;
  for (int32_t j = 0; j < Clipboard.Height; ++j)
    for (int32_t k = 0; k < Clipboard.Width; ++k) {
      const int64_t Row64 = int64_t(Model.CursorRow) + j, Channel64 = int64_t(Model.CursorChannel) + k;
      if (Row64 > INT32_MAX || Channel64 > INT32_MAX) continue;
      const int32_t Row = static_cast<int32_t>(Row64), Channel = static_cast<int32_t>(Channel64);
      TEnginePatternNote C = ClipboardCell(Clipboard, j, k);
      Model.Track->ConvertNoteToFormat(C);
      TEnginePatternNote P;
      if (!Model.GetCell(Row, Channel, P)) P = TEnginePatternNote();
      Model.SetCell(Row, Channel, Combine(P, C));
    }
}

bool ClipboardPasteAllowed(const TPatternEditorModel& Model) {
  return Model.Clipboard.Valid() && Model.CurrentPatternObject() != nullptr;
}

} // namespace

void TPatternEditorModel::PasteBlock() { PasteClipboard(*this, false, 0); }

void TPatternEditorModel::PasteTransposed(int32_t Note) { PasteClipboard(*this, true, Note); }

void TPatternEditorModel::OverwriteBlock() {
  if (!ClipboardPasteAllowed(*this)) return;
  TPatternEditorUndoScope UndoEntry(*this);
  TPatternEditorLock Lock(Host);
  PutClipboard(*this, [this](const TEnginePatternNote&, TEnginePatternNote C) {
    AdjustNoteForFormat(C);
    return C;
  });
  MoveCursorBelowPaste(*this, Clipboard.Height);
  CellsChanged(*this);
}

void TPatternEditorModel::MixBlockRows() {
  if (!ClipboardPasteAllowed(*this)) return;
  TPatternEditorUndoScope UndoEntry(*this);
  TPatternEditorLock Lock(Host);
  PutClipboard(*this, [this](const TEnginePatternNote& P, TEnginePatternNote C) {
    // The volume value alone does not make a cell occupied.
    const bool Empty = P.Note == 0 && P.Instrument == 0 && P.VolumeCommand == 0 &&
                       P.Panning == TEnginePatternNote::NoPanning && P.Filter == TEnginePatternNote::NoFilter &&
                       P.Effect == 0 && P.Parameter == 0;
    if (!Empty) return P;
    AdjustNoteForFormat(C);
    return C;
  });
  CellsChanged(*this);
}

void TPatternEditorModel::MixBlockFields() {
  if (!ClipboardPasteAllowed(*this)) return;
  TPatternEditorUndoScope UndoEntry(*this);
  TPatternEditorLock Lock(Host);
  PutClipboard(*this, [this](TEnginePatternNote P, const TEnginePatternNote& C) {
    if (P.Note == 0) {
      P.Note = C.Note;
      AdjustNoteForFormat(P);
    }
    if (P.Instrument == 0) P.Instrument = C.Instrument;
    if (P.VolumeCommand == 0) {
      P.VolumeCommand = C.VolumeCommand;
      P.Volume = C.Volume;
    }
    if (P.Panning == TEnginePatternNote::NoPanning) P.Panning = C.Panning;
    if (P.Filter == TEnginePatternNote::NoFilter) P.Filter = C.Filter;
    if (P.Effect == 0) P.Effect = C.Effect;
    if (P.Parameter == 0) P.Parameter = C.Parameter;
    return P;
  });
  CellsChanged(*this);
}
