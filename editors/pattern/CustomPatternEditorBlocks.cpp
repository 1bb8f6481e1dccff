// The pattern editor's undo list of whole-pattern copies, and the operations on
// the marked block and on the editor's own clipboard.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "editors/pattern/CustomPatternEditor.h"
#include "shell/Globals.h"
#include "shell/dialogs/Dialog.h"
#include "song/EngineTrack.h"

namespace {

// The engine lock for one scope, released also on an early return.
class TBlockSoundLock {
public:
  TBlockSoundLock() { Globals::LockSound(); }
  ~TBlockSoundLock() { Globals::UnlockSound(); }
  TBlockSoundLock(const TBlockSoundLock&) = delete;
  TBlockSoundLock& operator=(const TBlockSoundLock&) = delete;
};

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

TCustomPatternEditorUndoList::~TCustomPatternEditorUndoList() { Clear(); }

void TCustomPatternEditorUndoList::Clear() {
  Items.clear();
  Items.shrink_to_fit();
  Count = 0;
  Capacity = 0;
}

void TCustomPatternEditorUndoList::SetCapacity(int32_t N) {
  N = std::max(N, 0);
  Items.resize(static_cast<size_t>(N));
  Capacity = N;
  Count = std::min(Count, Capacity);
}

void TCustomPatternEditorUndoList::SetCount(int32_t N) {
  N = std::max(N, 0);
  if (N > Capacity) SetCapacity(N);
  for (int32_t i = Count; i < N; ++i) Items[static_cast<size_t>(i)] = TCustomPatternEditorUndoItem();
  Count = N;
}

int32_t TCustomPatternEditorUndoList::Add(const TCustomPatternEditorUndoItem& Item) {
  if (Count == Capacity) {
    int32_t Delta = 4;
    if (Capacity > 64)
      Delta = Capacity / 4;
    else if (Capacity > 8)
      Delta = 16;
    SetCapacity(Capacity + Delta);
  }
  Items[static_cast<size_t>(Count)] = Item;
  return Count++;
}

void TCustomPatternEditorUndoList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  std::move(Items.begin() + Index + 1, Items.begin() + Count, Items.begin() + Index);
  --Count;
  Items[static_cast<size_t>(Count)] = TCustomPatternEditorUndoItem();
}

void TCustomPatternEditorUndoList::GetItem(int32_t Index, TCustomPatternEditorUndoItem& Item) const {
  if (Index < 0 || Index >= Count)
    Item = TCustomPatternEditorUndoItem();
  else
    Item = Items[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------
// Undo

void TCustomPatternEditor::PushUndo() {
  if (Track == nullptr || !PatternNumberValid(CursorPattern)) return;
  if (UndoList->Count >= UndoLimit) {
    TCustomPatternEditorUndoItem Oldest;
    UndoList->GetItem(0, Oldest);
    delete Oldest.Snapshot;
    UndoList->Delete(0);
  }
  // The copy has no plugin automation list: it must not outlive nor touch the song's.
  auto Snapshot = std::make_unique<TEnginePattern>(-1, nullptr);
  Snapshot->Assign(Track->GetPattern(CursorPattern));

  TCustomPatternEditorUndoItem Item;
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
  Item.Snapshot = Snapshot.release(); // the list's entry owns it from here
  UndoList->Add(Item);
}

void TCustomPatternEditor::RestoreUndo(int32_t Index) {
  TBlockSoundLock Lock;
  if (Track == nullptr || Index < 0 || Index >= UndoList->Count) return;
  TCustomPatternEditorUndoItem Item;
  UndoList->GetItem(Index, Item);
  if (Item.Pattern >= EditablePatterns) return;

  if (TEnginePattern* Target = Track->GetPattern(Item.Pattern)) {
    Target->Assign(Item.Snapshot);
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
  delete Item.Snapshot;
  UndoList->Delete(Index);
}

void TCustomPatternEditor::Undo() {
  for (int32_t i = UndoList->Count - 1; i >= 0; --i) {
    TCustomPatternEditorUndoItem Item;
    UndoList->GetItem(i, Item);
    if (Item.Pattern == CursorPattern) {
      RestoreUndo(i);
      return;
    }
  }
}

void TCustomPatternEditor::ClearUndo() {
  if (!UndoList) return;
  for (int32_t i = 0; i < UndoList->Count; ++i) delete UndoList->Items[static_cast<size_t>(i)].Snapshot;
  UndoList->Clear();
}

// ---------------------------------------------------------------------------
// The common frame of the operations on the marked block

namespace {

// Steps shared by the block operations: an undo entry, then the checks. True when
// the operation goes on with a marked, normalised block.
bool BeginBlockChange(TCustomPatternEditor& Editor) {
  if (!PatternNumberValid(Editor.CursorPattern)) return false;
  Editor.PushUndo();
  if (Editor.CurrentPatternObject() == nullptr) return false;
  if (!Editor.BlockMarked) {
    Dialog::ShowMessage("No block is marked");
    return false;
  }
  Editor.NormalizeBlock();
  return true;
}

// Under the engine lock: Change(Cell) for every readable cell of the block; the
// cell is written back when it returns true. Then the song's usage and its
// modified flag.
template <typename TChange> void ChangeBlockCells(TCustomPatternEditor& Editor, TChange Change) {
  TBlockSoundLock Lock;
  for (int32_t Channel = Editor.BlockStartChannel; Channel <= Editor.BlockEndChannel; ++Channel)
    for (int32_t Row = Editor.BlockStartRow; Row <= Editor.BlockEndRow; ++Row) {
      TEnginePatternNote Cell;
      if (!Editor.GetCell(Row, Channel, Cell)) continue;
      if (Change(Cell)) Editor.SetCell(Row, Channel, Cell);
    }
  Editor.Track->UpdatePatternUsage();
  Editor.Track->Modified = true;
}

// Rows strictly between the block's first and last row of each channel move
// evenly from the first row's value towards the last's. The divisor is the row
// count, so the last value itself is never reached before the last row.
// Value(Cell) reads the slid value; Apply(Cell, First, Value) writes it together
// with the command taken from the first cell.
template <typename TValue, typename TApply>
void SlideBlockColumns(TCustomPatternEditor& Editor, TValue Value, TApply Apply) {
  TBlockSoundLock Lock;
  const int64_t Height = int64_t(Editor.BlockEndRow) - Editor.BlockStartRow + 1;
  for (int32_t Channel = Editor.BlockStartChannel; Channel <= Editor.BlockEndChannel; ++Channel) {
    TEnginePatternNote First, Last;
    if (!Editor.GetCell(Editor.BlockStartRow, Channel, First) || !Editor.GetCell(Editor.BlockEndRow, Channel, Last))
      continue;
    const int64_t From = Value(First);
    const int64_t Span = Value(Last) - From;
    for (int64_t f = 1; f <= Height - 2; ++f) {
      const int32_t Row = static_cast<int32_t>(Editor.BlockStartRow + f);
      TEnginePatternNote Cell;
      if (!Editor.GetCell(Row, Channel, Cell)) continue;
      Apply(Cell, First, From + f * Span / Height); // C++ division truncates toward zero
      Editor.SetCell(Row, Channel, Cell);
    }
  }
  Editor.Track->UpdatePatternUsage();
  Editor.Track->Modified = true;
}

} // namespace

void TCustomPatternEditor::SetBlockInstrument() {
  if (!PatternNumberValid(CursorPattern)) return;
  PushUndo();
  if (CurrentPatternObject() == nullptr) return;
  if (Globals::CurrentInstrument <= 0) return;
  const uint8_t Instrument = static_cast<uint8_t>(std::min(Globals::CurrentInstrument, 255));
  auto Change = [Instrument](TEnginePatternNote& Cell) {
    if (Cell.Instrument != 0) Cell.Instrument = Instrument;
    return true;
  };
  if (BlockMarked) {
    NormalizeBlock();
    ChangeBlockCells(*this, Change);
    return;
  }
  // Without a block the cursor cell alone.
  TBlockSoundLock Lock;
  TEnginePatternNote Cell;
  if (GetCell(CursorRow, CursorChannel, Cell)) {
    Change(Cell);
    SetCell(CursorRow, CursorChannel, Cell);
  }
  Track->UpdatePatternUsage();
  Track->Modified = true;
}

void TCustomPatternEditor::SetBlockVolume() {
  if (!BeginBlockChange(*this)) return;
  const TEnginePatternNote Source = LastCell;
  ChangeBlockCells(*this, [&Source](TEnginePatternNote& Cell) {
    Cell.VolumeCommand = Source.VolumeCommand;
    Cell.Volume = Source.Volume;
    return true;
  });
}

void TCustomPatternEditor::SlideBlockVolume() {
  if (!BeginBlockChange(*this)) return;
  SlideBlockColumns(
      *this, [](const TEnginePatternNote& Cell) { return int64_t(Cell.Volume); },
      [](TEnginePatternNote& Cell, const TEnginePatternNote& First, int64_t Value) {
        Cell.VolumeCommand = First.VolumeCommand;
        Cell.Volume = static_cast<uint8_t>(Value);
      });
}

void TCustomPatternEditor::WipeBlockVolume() {
  if (!BeginBlockChange(*this)) return;
  ChangeBlockCells(*this, [](TEnginePatternNote& Cell) {
    Cell.VolumeCommand = 0;
    Cell.Volume = 0;
    return true;
  });
}

void TCustomPatternEditor::WipeStrayVolumes() {
  if (!BeginBlockChange(*this)) return;
  ChangeBlockCells(*this, [](TEnginePatternNote& Cell) {
    if (Cell.Note != 0 || Cell.Instrument != 0) return false;
    Cell.VolumeCommand = 0;
    Cell.Volume = 0;
    return true;
  });
}

void TCustomPatternEditor::AmplifyBlockVolume(int32_t Percent) {
  if (!BeginBlockChange(*this)) return;
  ChangeBlockCells(*this, [Percent](TEnginePatternNote& Cell) {
    if (Cell.VolumeCommand == 0) return false;
    const int64_t Limit =
        (Cell.VolumeCommand == VolumeCommandVolume || Cell.VolumeCommand == VolumeCommandPanning) ? 64 : 255;
    Cell.Volume = static_cast<uint8_t>(std::clamp<int64_t>(int64_t(Cell.Volume) * Percent / 100, 0, Limit));
    return true;
  });
}

void TCustomPatternEditor::SlideBlockEffect() {
  if (!BeginBlockChange(*this)) return;
  SlideBlockColumns(
      *this, [](const TEnginePatternNote& Cell) { return int64_t(Cell.Parameter); },
      [](TEnginePatternNote& Cell, const TEnginePatternNote& First, int64_t Value) {
        Cell.Effect = First.Effect;
        Cell.Parameter = static_cast<uint16_t>(Value);
      });
}

void TCustomPatternEditor::WipeBlockEffects() {
  if (!BeginBlockChange(*this)) return;
  ChangeBlockCells(*this, [](TEnginePatternNote& Cell) {
    Cell.Effect = 0;
    Cell.Parameter = 0;
    return true;
  });
}

void TCustomPatternEditor::TransposeBlock(int32_t Semitones) {
  if (!BeginBlockChange(*this)) return;
  ChangeBlockCells(*this, [Semitones](TEnginePatternNote& Cell) {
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
bool CellInGrid(const TCustomPatternEditor& Editor, int32_t Row, int32_t Channel) {
  const TEnginePattern* Pattern = Editor.CurrentPatternObject();
  if (Pattern == nullptr || Channel < 0) return false;
  if (Row >= 0 && Row < Pattern->Rows) return Channel < Pattern->Channels;
  TCustomPatternEditor::TRowLocation Location;
  if (!Editor.LocateRow(Row, Location) || Location.Pattern == nullptr) return false;
  return Location.Row >= 0 && Location.Row < Location.Pattern->Rows && Channel < Location.Pattern->Channels;
}

} // namespace

void TCustomPatternEditor::SwapBlock() {
  if (!BeginBlockChange(*this)) return;
  const int32_t Width = BlockEndChannel - BlockStartChannel + 1;
  const int32_t Height = BlockEndRow - BlockStartRow + 1;
  const int64_t ChannelSpan = std::max<int64_t>(BlockEndChannel, int64_t(CursorChannel) + Width - 1) -
                              std::min(BlockStartChannel, CursorChannel) + 1;
  const int64_t RowSpan =
      std::max<int64_t>(BlockEndRow, int64_t(CursorRow) + Height - 1) - std::min(BlockStartRow, CursorRow) + 1;
  if (ChannelSpan < 2 * int64_t(Width) && RowSpan < 2 * int64_t(Height)) {
    Dialog::ShowMessage("Swap blocks overlap");
    return;
  }
  TBlockSoundLock Lock;
  for (int32_t r = 0; r < Height; ++r)
    for (int32_t c = 0; c < Width; ++c) {
      const int32_t BlockRow = BlockStartRow + r, BlockChannel = BlockStartChannel + c;
      const int32_t AreaRow = CursorRow + r, AreaChannel = CursorChannel + c;
      TEnginePatternNote BlockCell, AreaCell;
      if (!GetCell(BlockRow, BlockChannel, BlockCell) || !GetCell(AreaRow, AreaChannel, AreaCell)) continue;
      if (!CellInGrid(*this, BlockRow, BlockChannel) || !CellInGrid(*this, AreaRow, AreaChannel)) continue;
      SetCell(BlockRow, BlockChannel, AreaCell);
      SetCell(AreaRow, AreaChannel, BlockCell);
    }
  Track->UpdatePatternUsage();
  Track->Modified = true;
}

// ---------------------------------------------------------------------------
// Copy and cut

void TCustomPatternEditor::CopyBlock() {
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

void TCustomPatternEditor::CutBlock() {
  if (!BlockMarked) return;
  NormalizeBlock();
  if (!PatternNumberValid(CursorPattern)) return;
  PushUndo();
  if (CurrentPatternObject() == nullptr) return;
  const int32_t End = RowCount(true);
  CopyBlock();
  const int32_t Height = BlockEndRow - BlockStartRow + 1;
  {
    TBlockSoundLock Lock;
    // The rows below the block move up over it inside the block's channels.
    for (int32_t Channel = BlockStartChannel; Channel <= BlockEndChannel; ++Channel)
      for (int32_t Row = BlockStartRow; Row < End; ++Row) {
        TEnginePatternNote Cell;
        if (!GetCell(static_cast<int32_t>(std::min<int64_t>(int64_t(Row) + Height, INT32_MAX)), Channel, Cell))
          Cell = TEnginePatternNote();
        SetCell(Row, Channel, Cell);
      }
    Track->UpdatePatternUsage();
    Track->Modified = true;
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
void MoveCursorBelowPaste(TCustomPatternEditor& Editor, int32_t Height) {
  const int32_t Target = static_cast<int32_t>(std::min<int64_t>(int64_t(Editor.CursorRow) + Height, INT32_MAX));
  const TEnginePattern* Pattern = Editor.CurrentPatternObject();
  const int32_t Rows = Pattern ? Pattern->Rows : 0;
  if (!Editor.MoveToRow(Target) && Target >= Rows) Editor.CursorRow = Rows - 1;
}

TEnginePatternNote ClipboardCell(const TCustomPatternEditorClipboard& Clipboard, int32_t Row, int32_t Column) {
  return Clipboard.Cells[static_cast<size_t>(Row) * static_cast<size_t>(Clipboard.Width) + static_cast<size_t>(Column)];
}

// Inserts Count rows at Row of Channel: the rows from there to End - 1 move down,
// those pushed past the reachable rows are lost.
void OpenRows(TCustomPatternEditor& Editor, int32_t Row, int32_t Channel, int32_t End, int32_t Count) {
  for (int64_t From = int64_t(End) - 1; From >= Row; --From) {
    TEnginePatternNote Cell;
    if (!Editor.GetCell(static_cast<int32_t>(From), Channel, Cell)) continue;
    const int64_t To = From + Count;
    if (To <= INT32_MAX) Editor.SetCell(static_cast<int32_t>(To), Channel, Cell);
  }
}

} // namespace

namespace {

// Paste with Transposed: every playable clipboard note moves by Note minus the
// first clipboard cell's note.
void PasteClipboard(TCustomPatternEditor& Editor, bool Transposed, int32_t Note) {
  const TCustomPatternEditorClipboard& Clipboard = Editor.Clipboard;
  if (!Clipboard.Valid() || Editor.CurrentPatternObject() == nullptr) return;
  Editor.PushUndo();
  TBlockSoundLock Lock;
  const int32_t End = Editor.RowCount(true);
  int64_t Offset = 0;
  if (Transposed && NoteIsPlayable(Clipboard.Cells[0].Note)) Offset = int64_t(Note) - Clipboard.Cells[0].Note;

  for (int32_t j = 0; j < Clipboard.Height; ++j)
    for (int32_t k = 0; k < Clipboard.Width; ++k) {
      const int64_t Row64 = int64_t(Editor.CursorRow) + j, Channel64 = int64_t(Editor.CursorChannel) + k;
      if (Row64 > INT32_MAX || Channel64 > INT32_MAX) continue;
      const int32_t Row = static_cast<int32_t>(Row64), Channel = static_cast<int32_t>(Channel64);
      if (j == 0 && TemplateInsertsRows(Editor.TemplateMode))
        OpenRows(Editor, Editor.CursorRow, Channel, End, Clipboard.Height);

      TEnginePatternNote C = ClipboardCell(Clipboard, j, k);
      Editor.Track->ConvertNoteToFormat(C);
      if (Transposed && NoteIsPlayable(C.Note)) C.Note = ShiftedNote(C.Note, Offset);
      TEnginePatternNote Adjusted = C;
      Editor.AdjustNoteForFormat(Adjusted);
      TEnginePatternNote P;
      if (!Editor.GetCell(Row, Channel, P)) P = TEnginePatternNote();
      Editor.SetCell(Row, Channel, CombineByTemplate(Editor.TemplateMode, Editor.EditMask, C, Adjusted, P));
    }
  MoveCursorBelowPaste(Editor, Clipboard.Height);
  Editor.Track->UpdatePatternUsage();
  Editor.Track->Modified = true;
}

// The frame of overwrite and the mixes: Combine(P, C) gives the cell written at
// each clipboard place, C converted to the song's format.
template <typename TCombine> void PutClipboard(TCustomPatternEditor& Editor, TCombine Combine) {
  const TCustomPatternEditorClipboard& Clipboard = Editor.Clipboard;
  for (int32_t j = 0; j < Clipboard.Height; ++j)
    for (int32_t k = 0; k < Clipboard.Width; ++k) {
      const int64_t Row64 = int64_t(Editor.CursorRow) + j, Channel64 = int64_t(Editor.CursorChannel) + k;
      if (Row64 > INT32_MAX || Channel64 > INT32_MAX) continue;
      const int32_t Row = static_cast<int32_t>(Row64), Channel = static_cast<int32_t>(Channel64);
      TEnginePatternNote C = ClipboardCell(Clipboard, j, k);
      Editor.Track->ConvertNoteToFormat(C);
      TEnginePatternNote P;
      if (!Editor.GetCell(Row, Channel, P)) P = TEnginePatternNote();
      Editor.SetCell(Row, Channel, Combine(P, C));
    }
}

bool ClipboardPasteAllowed(const TCustomPatternEditor& Editor) {
  return Editor.Clipboard.Valid() && Editor.CurrentPatternObject() != nullptr;
}

} // namespace

void TCustomPatternEditor::PasteBlock() { PasteClipboard(*this, false, 0); }

void TCustomPatternEditor::PasteTransposed(int32_t Note) { PasteClipboard(*this, true, Note); }

void TCustomPatternEditor::OverwriteBlock() {
  if (!ClipboardPasteAllowed(*this)) return;
  PushUndo();
  TBlockSoundLock Lock;
  PutClipboard(*this, [this](const TEnginePatternNote&, TEnginePatternNote C) {
    AdjustNoteForFormat(C);
    return C;
  });
  MoveCursorBelowPaste(*this, Clipboard.Height);
  Track->UpdatePatternUsage();
  Track->Modified = true;
}

void TCustomPatternEditor::MixBlockRows() {
  if (!ClipboardPasteAllowed(*this)) return;
  PushUndo();
  TBlockSoundLock Lock;
  PutClipboard(*this, [this](const TEnginePatternNote& P, TEnginePatternNote C) {
    // The volume value alone does not make a cell occupied.
    const bool Empty = P.Note == 0 && P.Instrument == 0 && P.VolumeCommand == 0 &&
                       P.Panning == TEnginePatternNote::NoPanning && P.Filter == TEnginePatternNote::NoFilter &&
                       P.Effect == 0 && P.Parameter == 0;
    if (!Empty) return P;
    AdjustNoteForFormat(C);
    return C;
  });
  Track->UpdatePatternUsage();
  Track->Modified = true;
}

void TCustomPatternEditor::MixBlockFields() {
  if (!ClipboardPasteAllowed(*this)) return;
  PushUndo();
  TBlockSoundLock Lock;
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
  Track->UpdatePatternUsage();
  Track->Modified = true;
}
