// The pattern grid's mouse: a click places the cursor, a left drag marks a block
// (scrolling when the pointer leaves the grid), a right release unmarks, the
// wheel moves the cursor by rows.
#include "editors/pattern/CustomPatternEditor.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/Font.h"
#include "song/EngineTrack.h"

namespace {

using PatternEditorModel::ToInt32;

// A grid row limited as the view shows it: through ClampRow in the continuous
// view, else to the pattern's rows.
int32_t LimitViewRow(const TPatternEditorModel& M, int32_t Rows, int64_t Row) {
  if (M.ContinuousViewActive()) return M.ClampRow(ToInt32(Row));
  return ToInt32(std::max<int64_t>(std::min<int64_t>(Row, int64_t(Rows) - 1), 0));
}

// What lies under the pointer: the channel and cell column drawn in its screen
// column (-1 none) and the grid row (RowNone below RowNoneLimit: none).
struct TMouseHit {
  int32_t Channel = -1;
  int32_t Column = -1;
  int32_t Row = TCustomPatternEditor::RowNone;
};

TMouseHit HitAt(const TCustomPatternEditor& E, int64_t PX, int64_t PY, int32_t Rows) {
  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  TMouseHit Hit;
  const int64_t Column = PX / CW;
  if (Column >= 0 && Column < int64_t(E.HitTable.size())) {
    Hit.Channel = std::max(E.HitTable[size_t(Column)].HitChannel, -1);
    Hit.Column = std::max(E.HitTable[size_t(Column)].HitColumn, -1);
  }
  if (PY >= (int64_t(E.Y) + 1) * CH && PY < (int64_t(E.Y) + E.Height - 2) * CH)
    Hit.Row = LimitViewRow(E.Model, Rows, E.Model.ViewTopRow + (PY - (int64_t(E.Y) + 1) * CH) / CH);
  return Hit;
}

// A marking drag outside the grid scrolls by one channel and one row per event
// and puts the block's moving corner at the edge the pointer left by.
void DragOutside(TCustomPatternEditor& E, int64_t PixelX, int64_t PixelY, int32_t Rows, TMouseHit& Hit) {
  TPatternEditorModel& M = E.Model;
  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int32_t Channels = M.Track ? M.Track->ChannelCount : 0;
  const bool Continuous = M.ContinuousViewActive();
  const int32_t LastGridRow = E.Height - 4; // of the view, from its top row
  auto LimitChannel = [&](int32_t Channel) { return std::max(std::min(Channel, Channels - 1), 0); };
  auto CentreCursor = [&] {
    const int64_t Middle = int64_t(M.ViewTopRow) + (E.Height - 3) / 2;
    M.CursorRow = ToInt32(std::max<int64_t>(std::min<int64_t>(Middle, int64_t(Rows) - 1), 0));
  };

  if (PixelX < (int64_t(E.X) + 2) * CW) {
    M.FirstChannel = ToInt32(int64_t(M.FirstChannel) - 1);
    const int64_t LastShown = int64_t(M.FirstChannel) + E.VisibleChannels - 1;
    if (LastShown < M.CursorChannel) M.CursorChannel = ToInt32(LastShown);
    if (int64_t(M.FirstChannel) + E.VisibleChannels - 1 >= Channels)
      M.FirstChannel = ToInt32(int64_t(Channels) - E.VisibleChannels);
    Hit.Channel = LimitChannel(M.FirstChannel);
    M.CursorChannel = LimitChannel(M.CursorChannel);
  } else if (PixelX >= (int64_t(E.X) + E.Width) * CW) {
    M.FirstChannel = ToInt32(int64_t(M.FirstChannel) + 1);
    if (M.FirstChannel > M.CursorChannel) M.CursorChannel = M.FirstChannel;
    Hit.Channel = LimitChannel(ToInt32(int64_t(M.FirstChannel) + E.VisibleChannels - 1));
    M.CursorChannel = LimitChannel(M.CursorChannel);
  }

  if (PixelY < (int64_t(E.Y) + 1) * CH) {
    M.ViewTopRow = ToInt32(int64_t(M.ViewTopRow) - 1);
    if (Globals::CentraliseCursor) {
      CentreCursor();
    } else {
      if (int64_t(M.ViewTopRow) + LastGridRow < M.CursorRow) M.CursorRow = ToInt32(int64_t(M.ViewTopRow) + LastGridRow);
      if (int64_t(M.ViewTopRow) + LastGridRow >= Rows) M.ViewTopRow = ToInt32(int64_t(Rows) - LastGridRow - 1);
    }
    Hit.Row = LimitViewRow(M, Rows, M.ViewTopRow);
  } else if (PixelY >= (int64_t(E.Y) + E.Height - 2) * CH) {
    M.ViewTopRow = ToInt32(int64_t(M.ViewTopRow) + 1);
    if (Globals::CentraliseCursor) {
      CentreCursor();
    } else {
      if (M.ViewTopRow > M.CursorRow) M.CursorRow = M.ViewTopRow;
      if (int64_t(M.ViewTopRow) + LastGridRow >= Rows) M.ViewTopRow = ToInt32(int64_t(Rows) - LastGridRow - 1);
    }
    Hit.Row = LimitViewRow(M, Rows, int64_t(M.ViewTopRow) + LastGridRow);
  }

  if (M.ShiftMarkActive) {
    M.BlockMarked = true;
    M.BlockStartChannel = M.ShiftAnchorChannel;
    M.BlockStartRow = M.ShiftAnchorRow;
    if (Hit.Channel >= 0) M.BlockEndChannel = Hit.Channel;
    if (Continuous ? Hit.Row > TCustomPatternEditor::RowNoneLimit : Hit.Row >= 0) M.BlockEndRow = Hit.Row;
  }
}

// The left button released: the end of a drag orders the block; a click (press and
// release on the same cell) puts the cursor there.
void LeftRelease(TCustomPatternEditor& E, const TMouseHit& Hit, bool DoubleClick) {
  TPatternEditorModel& M = E.Model;
  if (E.MouseDragMode == 0) {
    if (E.MarkingInProgress) M.ShiftMarkActive = E.MarkingInProgress = false;
    M.NormalizeBlock();
  } else if (Hit.Channel == E.MousePressChannel && Hit.Column == E.MousePressColumn && Hit.Row == E.MousePressRow) {
    if (Hit.Channel >= 0) M.CursorChannel = Hit.Channel;
    if (Hit.Column >= 0) M.CursorColumn = Hit.Column;
    if (Hit.Row >= TCustomPatternEditor::RowNoneLimit) {
      if (M.ContinuousViewActive())
        M.MoveToRow(Hit.Row);
      else
        M.CursorRow = Hit.Row;
    }
  }
  E.MousePressChannel = E.MousePressColumn = -1;
  E.MousePressRow = TCustomPatternEditor::RowNone;
  E.MouseDragMode = -1;
  E.Changed();
  if (DoubleClick) E.Entered();
}

// The left button held (pressed or moved): the first move onto another cell starts
// a marking drag, anchored at the cell of the previous event.
void LeftHeld(TCustomPatternEditor& E, TMouseHit& Hit, int64_t PX, int64_t PY, int32_t Rows) {
  TPatternEditorModel& M = E.Model;
  const int32_t RowNoneLimit = TCustomPatternEditor::RowNoneLimit;
  if (E.MousePressChannel < 0) E.MousePressChannel = Hit.Channel;
  if (E.MousePressColumn < 0) E.MousePressColumn = Hit.Column;
  if (M.ContinuousViewActive()) {
    if (E.MousePressRow < RowNoneLimit) E.MousePressRow = Hit.Row;
    E.MousePressRow = M.ClampRow(E.MousePressRow);
  } else if (E.MousePressRow < 0) {
    E.MousePressRow = Hit.Row;
  }
  const bool Moved = Hit.Channel != E.MousePressChannel || Hit.Row != E.MousePressRow;
  const bool Valid =
      Hit.Channel >= 0 && Hit.Row >= RowNoneLimit && E.MousePressChannel >= 0 && E.MousePressRow >= RowNoneLimit;
  const bool Following = M.SongPlaying() && (M.MIDIRecordingActive || M.PlaybackTracing);
  if (Moved && Valid && !E.MarkingInProgress && !Following) {
    M.ShiftMarkActive = true;
    M.ShiftAnchorChannel = E.MousePressChannel;
    M.ShiftAnchorRow = E.MousePressRow;
    E.MarkingInProgress = true;
    E.MouseDragMode = 0;
  }
  if (E.MouseDragMode == 0) DragOutside(E, PX, PY, Rows, Hit);
  E.MousePressChannel = Hit.Channel;
  E.MousePressColumn = Hit.Column;
  E.MousePressRow = Hit.Row;
  E.SetFocus();
  E.Changed();
}

// The wheel moves the focused editor's cursor by the cursor step.
void Wheel(TCustomPatternEditor& E, int32_t Code) {
  if (E.IsFocused()) {
    E.ClickCount = 0;
    const int32_t Step = E.Model.CursorStep == 0 ? 1 : E.Model.CursorStep;
    if (Code == Keys::MouseWheelDown)
      E.Model.CursorForward(Step);
    else
      E.Model.CursorBack(Step);
    E.Changed();
  } else if (!E.List) {
    E.ClickCount = 0;
  }
}

} // namespace

bool TCustomPatternEditor::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible || !Enabled) return false;
  if (Model.ViewChannelTracking) Model.TrackViewsFollowCursor();
  TEnginePattern* Pattern = Model.CurrentPatternObject();
  Model.EnsureRows(Pattern);
  const int32_t Rows = Pattern ? Pattern->Rows : 0;
  if (TCustomControl::HandleMouse(PixelX, PixelY, Code)) return true;

  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int64_t PX = PixelX, PY = PixelY;
  const bool Inside = PX >= X * CW && PX < (int64_t(X) + Width) * CW && PY >= Y * CH &&
                      PY < (int64_t(Y) + Height - 1) * CH;
  const bool Taken = Inside || MouseDragMode >= 0; // a drag goes on outside
  if (Taken) {
    Globals::Redraw = true;
    TMouseHit Hit = HitAt(*this, PX, PY, Rows);
    switch (Code) {
    case Keys::MouseRightReleased: Model.BlockMarked = false; break;
    case Keys::MouseLeftReleased: LeftRelease(*this, Hit, CountClick(PixelX, PixelY)); break;
    case Keys::MouseLeft: LeftHeld(*this, Hit, PX, PY, Rows); break;
    case Keys::MouseMiddle:
    case Keys::MouseRight:
      SetFocus();
      ClickCount = 0;
      break;
    default: break;
    }
  } else if (Code == Keys::MouseLeftReleased) {
    // A left release off the editor ends the gesture as well: a press position
    // kept from it would turn the next click into a drag from the old cell.
    MousePressChannel = MousePressColumn = -1;
    MousePressRow = RowNone;
  }
  if (Keys::IsMouseWheel(Code)) Wheel(*this, Code);
  return Taken;
}
