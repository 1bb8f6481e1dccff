// The pattern editor model's cursor moves, block marks and cell edits that the keys
// and the wheel run: row and column steps, Home and End, the pattern number, the
// block corners and quick marks, multichannel flags, track views, Delete and
// Insert, and the value views' adjustments.
#include <algorithm>
#include <cstdint>

#include "editors/pattern/PatternEditorModel.h"
#include "song/EngineTrack.h"

using PatternEditorModel::ToInt32;

// ---------------------------------------------------------------------------
// Rows and columns

void TPatternEditorModel::CursorBack(int32_t N) {
  // A nonzero N moves by rows, subtracted in 64 bits so the difference itself cannot overflow. N
  // of 0 steps one channel back instead, passing from channel 0 to the last channel of the row
  // above.
  if (N != 0) {
    CursorRow = ToInt32(int64_t(CursorRow) - N);
  } else {
    CursorChannel--;
    if (CursorChannel >= 0) return;
    // On row 0 the step goes on only in continuous view, which hands row -1 to MoveToRow below.
    // Otherwise the cursor stays in channel 0.
    if (CursorRow != 0 || ContinuousViewActive()) {
      CursorChannel = Track ? std::max(Track->ChannelCount - 1, 0) : 0;
      CursorRow--;
    } else {
      CursorChannel = 0;
      return;
    }
  }
  if (CursorPattern == 255) CursorRow = 0;
  if (!MoveToRow(CursorRow) && CursorRow < 0) CursorRow = 0;
}

void TPatternEditorModel::CursorForward(int32_t N) {
  if (N != 0) {
    CursorRow = ToInt32(int64_t(CursorRow) + N);
  } else {
    CursorChannel++;
    // With no track the count is 0, so a channel step always ends in channel 0 of the next row.
    if (CursorChannel < (Track ? Track->ChannelCount : 0)) return;
    CursorChannel = 0;
    CursorRow++;
  }
  if (CursorPattern == 255) CursorRow = 0;
  if (!MoveToRow(CursorRow)) {
    const TEnginePattern* Pattern = CurrentPatternObject();
    // Reached only when MoveToRow refuses the row; the max keeps the cursor at 0 in a pattern
    // without rows.
    if (Pattern && CursorRow >= Pattern->Rows) CursorRow = std::max(Pattern->Rows - 1, 0);
  }
}

int32_t TPatternEditorModel::LastColumn() const {
  switch (ViewScheme) {
  case 2: return 7;
  case 3: return 4;
  case 4:
  case 5: return 2;
  default: return ColLast;
  }
}

void TPatternEditorModel::StepColumn(bool Right) {
  const int32_t Notation = NotationMode();
  const bool OneLetterEffect = Notation != 2 && Notation != 3;
  const bool TwoDigitParameter = Notation != 3;
  int32_t C = CursorColumn + (Right ? 1 : -1);
  // Columns the notation does not use are jumped in the direction of travel. This has to come
  // before the scheme's own gaps: in scheme 2, a left step from 13 gives 12, becomes 11 here, and
  // only then falls into 8..11 and ends on 7.
  if (OneLetterEffect && C == 12) C = Right ? 13 : 11;
  if (TwoDigitParameter && (C == 14 || C == 15)) C = Right ? 16 : 13;
  const bool PastVolume = C >= 8 && C <= 17;
  switch (ViewScheme) {
  case 2:
    if (C >= 8 && C <= 11) C = Right ? 13 : 7;
    break;
  case 3:
    // 18 stands for the next channel's column 0, so in scheme 3 a right step from 4 gives 5, then
    // 18, and wraps below.
    if (C == 5 || C == 6 || PastVolume) C = Right ? 18 : 4;
    break;
  case 4:
  case 5:
    if ((C >= 3 && C <= 6) || PastVolume) C = Right ? 18 : 2;
    break;
  default:
    break;
  }
  if (C == 1) C = Right ? 2 : 0;
  if (C == 18) {
    C = 0;
    CursorChannel++;
  } else if (C == -1) {
    // Into the previous channel's last shown column. Scheme 2 shows the effect, whose
    // parameter ends on the last column; End stops earlier there (on the volume).
    C = ViewScheme == 2 ? int32_t(ColLast) : LastColumn();
    CursorChannel--;
  }
  CursorColumn = C;
}

void TPatternEditorModel::CursorHome() {
  // The tests read the position from before this press, so the column must be reset last. From
  // channel 3, column 5, the first press reaches column 0, the second channel 0 and the third row
  // 0. In channel 0 the row is reset on the first press already.
  if (CursorChannel == 0) CursorRow = 0;
  if (CursorColumn == 0) CursorChannel = 0;
  CursorColumn = 0;
}

void TPatternEditorModel::CursorEnd() {
  const int32_t Last = LastColumn();
  const int32_t LastChannel = Track ? std::max(Track->ChannelCount - 1, 0) : 0;
  const int32_t Rows = PatternRows();
  // Same scheme as CursorHome, towards the other end: row and channel are tested before the column
  // changes.
  if (CursorChannel == LastChannel && Rows > 0) CursorRow = Rows - 1;
  if (CursorColumn == Last) CursorChannel = LastChannel;
  CursorColumn = Last;
}

void TPatternEditorModel::StepPattern(int32_t Delta) {
  CursorPattern = PatternEditorModel::Wrapped(CursorPattern + Delta, TEngineTrack::UsablePatterns - 1);
}

// ---------------------------------------------------------------------------
// Block marks

void TPatternEditorModel::MarkBlockStart() {
  // The first mark sets both corners, giving a block of one cell; later marks move just their own
  // corner. The corners are not sorted here, so the start may lie after the end.
  if (!BlockMarked) {
    BlockEndChannel = CursorChannel;
    BlockEndRow = CursorRow;
  }
  BlockStartChannel = CursorChannel;
  BlockStartRow = CursorRow;
  BlockMarked = true;
}

void TPatternEditorModel::MarkBlockEnd() {
  if (!BlockMarked) {
    BlockStartChannel = CursorChannel;
    BlockStartRow = CursorRow;
  }
  BlockEndChannel = CursorChannel;
  BlockEndRow = CursorRow;
  BlockMarked = true;
}

void TPatternEditorModel::QuickMark(bool Again) {
  if (!Track) return;
  const int32_t Rows = PatternRows();
  if (!Again) {
    QuickMarkLength = Track->HighlightMeasure;
    BlockStartChannel = BlockEndChannel = CursorChannel;
    BlockStartRow = CursorRow;
  } else if (Rows - CursorRow > QuickMarkLength) {
    QuickMarkLength *= 2;
  }
  BlockEndRow = std::min(CursorRow + QuickMarkLength - 1, Rows - 1);
  BlockMarked = true;
}

void TPatternEditorModel::MarkChannelOrPattern(bool Again) {
  if (!Track) return;
  if (!Again) {
    BlockStartChannel = BlockEndChannel = CursorChannel;
    BlockStartRow = 0;
    BlockEndRow = PatternRows() - 1;
  } else if (BlockStartChannel == BlockEndChannel) {
    BlockStartChannel = 0;
    BlockEndChannel = Track->ChannelCount - 1;
  } else {
    BlockStartChannel = BlockEndChannel = CursorChannel;
  }
  BlockMarked = true;
}

TPatternEditorNotice TPatternEditorModel::UnmarkOrEmptyClipboard() {
  // One stage per call: the mark goes first and the clipboard is kept, the next call empties it,
  // and a further one reports that nothing is left.
  if (BlockMarked) {
    Unmark();
  } else if (!Clipboard.Cells.empty() || Clipboard.Width > 0 || Clipboard.Height > 0) {
    Clipboard.Cells.clear();
    Clipboard.Width = Clipboard.Height = 0;
  } else {
    return TPatternEditorNotice::NoDataInClipboard;
  }
  return TPatternEditorNotice::None;
}

// ---------------------------------------------------------------------------
// Multichannel entry and track views

bool TPatternEditorModel::ToggleMultichannel() {
  const bool InRange = Track && CursorChannel >= 0 && CursorChannel < Track->ChannelCount &&
                       CursorChannel < int32_t(RecordSlots.size());
  // False means either switched off or no such channel, so a caller cannot tell the two apart.
  if (!InRange) return false;
  bool& Flag = RecordSlots[size_t(CursorChannel)].Multichannel;
  Flag = !Flag;
  return Flag;
}

namespace {

// The cursor channel's track view (or the first free entry) gets the scheme that
// NewScheme makes of its old one.
template <typename TNewScheme> void ChangeCursorTrackView(TPatternEditorModel& Model, TNewScheme NewScheme) {
  Model.CompactTrackViews();
  const int32_t I = Model.CurrentTrackView();
  if (I >= 0 && I < int32_t(Model.TrackViews.size())) {
    TPatternEditorTrackView& View = Model.TrackViews[size_t(I)];
    View.Scheme = NewScheme(View.Scheme);
    // Written even if the entry already has this channel, so that a free entry is claimed the same
    // way.
    View.Channel = Model.CursorChannel;
  }
  Model.CompactTrackViews();
}

} // namespace

void TPatternEditorModel::SetTrackView(int32_t Scheme) {
  ChangeCursorTrackView(*this, [Scheme](int32_t) { return Scheme; });
}

void TPatternEditorModel::StepTrackViewScheme() {
  ChangeCursorTrackView(*this, [](int32_t Scheme) { return (Scheme + 1) % 6; });
}

void TPatternEditorModel::ClearTrackViews() { TrackViews.fill(TPatternEditorTrackView{}); }

// ---------------------------------------------------------------------------
// Cell edits

bool TPatternEditorModel::ShiftCellsOfChannel(bool Insert) {
  if (!Track) return false;
  TPatternEditorLock Lock(Host);
  const int32_t End = RowCount(true);
  // A cursor outside the rows has no cells below it to move.
  if (CursorRow < 0 || CursorRow >= End) return false;
  // Opened after the range checks, so a refused call leaves no undo entry.
  TPatternEditorUndoScope UndoEntry(*this);
  TEnginePatternNote Cell;
  if (Insert) {
    // Runs from the bottom up so each cell is read before it is overwritten; the last row's cell
    // drops out. With 4 rows and the cursor on 1, row 2 goes to 3, row 1 to 2, and row 1 is
    // blanked.
    for (int32_t R = End - 1; R > CursorRow; --R) {
      GetCell(R - 1, CursorChannel, Cell);
      SetCell(R, CursorChannel, Cell);
    }
    SetCell(CursorRow, CursorChannel, TEnginePatternNote());
  } else {
    // Deleting pulls cells up, so it runs top down. On the last row the loop does nothing and the
    // cell is just blanked.
    for (int32_t R = CursorRow; R <= End - 2; ++R) {
      GetCell(R + 1, CursorChannel, Cell);
      SetCell(R, CursorChannel, Cell);
    }
    SetCell(End - 1, CursorChannel, TEnginePatternNote());
  }
  Track->UpdatePatternUsage();
  Track->Modified = true;
  return true;
}

namespace {

// Value moved by Delta (either sign), kept within 0..Max.
int32_t Stepped(int32_t Value, int32_t Delta, int32_t Max) { return std::clamp(Value + Delta, 0, Max); }

// The field of value view Mode (1..6) in Cell changed by Delta; an empty field
// starts at its first value instead.
void AdjustField(TEnginePatternNote& Cell, uint8_t Mode, int32_t Delta) {
  switch (Mode) {
  case 1:
    // Values above NoteLast count as empty here, so adjusting one replaces it with note 1,
    // whatever the sign of Delta.
    if (Cell.Note == TEnginePatternNote::NoteNone || Cell.Note > TEnginePatternNote::NoteLast)
      Cell.Note = 1;
    else
      Cell.Note = uint8_t(Stepped(Cell.Note, Delta, TEnginePatternNote::NoteLast));
    break;
  case 2:
    // Stepping 1 down gives 0, which is the empty value, so the next step in either direction
    // starts again at 1.
    Cell.Instrument = Cell.Instrument == 0 ? 1 : uint8_t(Stepped(Cell.Instrument, Delta, 255));
    break;
  case 3:
    if (Cell.VolumeCommand == 0) {
      Cell.VolumeCommand = 1;
      Cell.Volume = 0;
    } else {
      // Volume commands 1 and 2 stop at 64, the others use the whole byte.
      Cell.Volume = uint8_t(Stepped(Cell.Volume, Delta, Cell.VolumeCommand <= 2 ? 64 : 255));
    }
    break;
  case 4:
    Cell.Panning = Cell.Panning == TEnginePatternNote::NoPanning ? 0 : uint8_t(Stepped(Cell.Panning, Delta, 127));
    break;
  case 5:
    Cell.Filter = Cell.Filter == TEnginePatternNote::NoFilter ? 0 : uint8_t(Stepped(Cell.Filter, Delta, 127));
    break;
  case 6:
    if (Cell.Effect != 0) {
      const int32_t Mask = TEngineTrack::GetEffectParameterMask(Cell.Effect);
      const int32_t Moved = Cell.Parameter + Delta;
      // Only the side being moved towards is limited, so a parameter above the mask can be stepped
      // down gradually instead of dropping to the mask at once.
      Cell.Parameter = uint16_t(Delta > 0 ? std::min(Moved, Mask) : std::max(Moved, 0));
    }
    break;
  default:
    break;
  }
}

} // namespace

void TPatternEditorModel::AdjustValue(int32_t Delta) {
  if (!Track) return;
  // Mode 7 edits the automation envelope instead of the cell; without an envelope it leaves before
  // taking an undo step.
  if (ValueViewMode == 7) {
    if (!GetAutomationEnvelope(CursorPattern, CursorChannel)) return;
    TPatternEditorLock Lock(Host);
    PushUndo();
    AddToAutomationValue(CursorPattern, CursorChannel, CursorRow, Delta);
    Track->Modified = true;
    return;
  }
  TEnginePatternNote Cell;
  if (!GetCell(CursorRow, CursorChannel, Cell)) return;
  TEnginePatternNote New = Cell;
  AdjustField(New, ValueViewMode, Delta);
  // A value already at its limit, or a cell without an effect in mode 6, comes back unchanged and
  // must not add an undo step or set Modified.
  if (New == Cell) return;
  TPatternEditorLock Lock(Host);
  PushUndo();
  SetCell(CursorRow, CursorChannel, New);
  Track->Modified = true;
}
