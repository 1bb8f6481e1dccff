// The pattern grid's mouse: a click places the cursor, a left drag marks a block
// (scrolling when the pointer leaves the grid), a right release unmarks, the
// wheel moves the cursor by rows.
#include "editors/pattern/CustomPatternEditor.h"

#include <algorithm>
#include <limits>

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/Font.h"
#include "song/EngineTrack.h"

namespace Keys = UnitWin32Core;

namespace {

int32_t MouseToInt32(int64_t Value) {
  return int32_t(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A grid row limited as the view shows it: through ClampRow in the continuous
// view, else to the pattern's rows.
int32_t LimitViewRow(const TCustomPatternEditor& E, int32_t Rows, int64_t Row) {
  if (E.ContinuousViewActive()) return E.ClampRow(MouseToInt32(Row));
  return MouseToInt32(std::max<int64_t>(std::min<int64_t>(Row, int64_t(Rows) - 1), 0));
}

// What lies under the pointer: the channel and cell column drawn in its screen
// column (-1 none) and the grid row (RowNone below RowNoneLimit: none).
struct TMouseHit {
  int32_t Channel = -1;
  int32_t Column = -1;
  int32_t Row = TCustomPatternEditor::RowNone;
};

// A marking drag outside the grid scrolls by one channel and one row per event
// and puts the block's moving corner at the edge the pointer left by.
void DragOutside(TCustomPatternEditor& E, int64_t PixelX, int64_t PixelY, int32_t Rows, TMouseHit& Hit) {
  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int32_t Channels = E.Track ? E.Track->ChannelCount : 0;
  const bool Continuous = E.ContinuousViewActive();
  const int32_t M = E.Height - 4;
  auto LimitChannel = [&](int32_t Channel) { return std::max(std::min(Channel, Channels - 1), 0); };
  auto CentreCursor = [&] {
    const int64_t Middle = int64_t(E.ViewTopRow) + (E.Height - 3) / 2;
    E.CursorRow = MouseToInt32(std::max<int64_t>(std::min<int64_t>(Middle, int64_t(Rows) - 1), 0));
  };

  if (PixelX < (int64_t(E.X) + 2) * CW) {
    E.FirstChannel = MouseToInt32(int64_t(E.FirstChannel) - 1);
    const int64_t LastShown = int64_t(E.FirstChannel) + E.VisibleChannels - 1;
    if (LastShown < E.CursorChannel) E.CursorChannel = MouseToInt32(LastShown);
    if (int64_t(E.FirstChannel) + E.VisibleChannels - 1 >= Channels)
      E.FirstChannel = MouseToInt32(int64_t(Channels) - E.VisibleChannels);
    Hit.Channel = LimitChannel(E.FirstChannel);
    E.CursorChannel = LimitChannel(E.CursorChannel);
  } else if (PixelX >= (int64_t(E.X) + E.Width) * CW) {
    E.FirstChannel = MouseToInt32(int64_t(E.FirstChannel) + 1);
    if (E.FirstChannel > E.CursorChannel) E.CursorChannel = E.FirstChannel;
    Hit.Channel = LimitChannel(MouseToInt32(int64_t(E.FirstChannel) + E.VisibleChannels - 1));
    E.CursorChannel = LimitChannel(E.CursorChannel);
  }

  if (PixelY < (int64_t(E.Y) + 1) * CH) {
    E.ViewTopRow = MouseToInt32(int64_t(E.ViewTopRow) - 1);
    if (Globals::CentraliseCursor) {
      CentreCursor();
    } else {
      if (int64_t(E.ViewTopRow) + M < E.CursorRow) E.CursorRow = MouseToInt32(int64_t(E.ViewTopRow) + M);
      if (int64_t(E.ViewTopRow) + M >= Rows) E.ViewTopRow = MouseToInt32(int64_t(Rows) - M - 1);
    }
    Hit.Row = LimitViewRow(E, Rows, E.ViewTopRow);
  } else if (PixelY >= (int64_t(E.Y) + E.Height - 2) * CH) {
    E.ViewTopRow = MouseToInt32(int64_t(E.ViewTopRow) + 1);
    if (Globals::CentraliseCursor) {
      CentreCursor();
    } else {
      if (E.ViewTopRow > E.CursorRow) E.CursorRow = E.ViewTopRow;
      if (int64_t(E.ViewTopRow) + M >= Rows) E.ViewTopRow = MouseToInt32(int64_t(Rows) - M - 1);
    }
    Hit.Row = LimitViewRow(E, Rows, int64_t(E.ViewTopRow) + M);
  }

  if (E.ShiftMarkActive) {
    E.BlockMarked = true;
    E.BlockStartChannel = E.ShiftAnchorChannel;
    E.BlockStartRow = E.ShiftAnchorRow;
    if (Hit.Channel >= 0) E.BlockEndChannel = Hit.Channel;
    if (Continuous ? Hit.Row > TCustomPatternEditor::RowNoneLimit : Hit.Row >= 0) E.BlockEndRow = Hit.Row;
  }
}

} // namespace

bool TCustomPatternEditor::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible || !Enabled) return false;
  if (ViewChannelTracking) TrackViewsFollowCursor();
  TEnginePattern* Pattern = CurrentPatternObject();
  EnsureRows(Pattern);
  const int32_t Rows = Pattern ? Pattern->Rows : 0;
  if (TCustomControl::HandleMouse(PixelX, PixelY, Code)) return true;

  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int64_t PX = PixelX, PY = PixelY;
  const bool Continuous = ContinuousViewActive();

  const bool Inside = PX >= X * CW && PX < (int64_t(X) + Width) * CW && PY >= Y * CH &&
                      PY < (int64_t(Y) + Height - 1) * CH;
  const bool Taken = Inside || MouseDragMode >= 0; // a drag goes on outside
  if (Taken) {
    Globals::Redraw = true;
    TMouseHit Hit;
    const int64_t Column = PX / CW;
    if (Column >= 0 && Column < int64_t(HitTable.size())) {
      Hit.Channel = std::max(HitTable[size_t(Column)].HitChannel, -1);
      Hit.Column = std::max(HitTable[size_t(Column)].HitColumn, -1);
    }
    if (PY >= (int64_t(Y) + 1) * CH && PY < (int64_t(Y) + Height - 2) * CH)
      Hit.Row = LimitViewRow(*this, Rows, ViewTopRow + (PY - (int64_t(Y) + 1) * CH) / CH);

    switch (Code) {
    case Keys::MouseRightReleased:
      BlockMarked = false;
      break;
    case Keys::MouseLeftReleased: {
      if (MouseDragMode == 0) {
        if (MarkingInProgress) ShiftMarkActive = MarkingInProgress = false;
        NormalizeBlock();
      } else if (Hit.Channel == MousePressChannel && Hit.Column == MousePressColumn && Hit.Row == MousePressRow) {
        if (Hit.Channel >= 0) CursorChannel = Hit.Channel;
        if (Hit.Column >= 0) CursorColumn = Hit.Column;
        if (Hit.Row >= RowNoneLimit) {
          if (Continuous)
            MoveToRow(Hit.Row);
          else
            CursorRow = Hit.Row;
        }
      }
      MousePressChannel = MousePressColumn = -1;
      MousePressRow = RowNone;
      MouseDragMode = -1;
      const bool DoubleClick = CountClick(PixelX, PixelY);
      if (OnChange) OnChange(this);
      if (DoubleClick && OnEnter) OnEnter(this);
      break;
    }
    case Keys::MouseLeft: {
      if (MousePressChannel < 0) MousePressChannel = Hit.Channel;
      if (MousePressColumn < 0) MousePressColumn = Hit.Column;
      if (Continuous) {
        if (MousePressRow < RowNoneLimit) MousePressRow = Hit.Row;
        MousePressRow = ClampRow(MousePressRow);
      } else if (MousePressRow < 0) {
        MousePressRow = Hit.Row;
      }
      // The drag starts at the first move onto another cell, anchored at the
      // cell of the previous event.
      const bool Moved = Hit.Channel != MousePressChannel || Hit.Row != MousePressRow;
      const bool Valid = Hit.Channel >= 0 && Hit.Row >= RowNoneLimit && MousePressChannel >= 0 &&
                         MousePressRow >= RowNoneLimit;
      const bool Following = SongPlaying() && (MIDIRecordingActive || PlaybackTracing);
      if (Moved && Valid && !MarkingInProgress && !Following) {
        ShiftMarkActive = true;
        ShiftAnchorChannel = MousePressChannel;
        ShiftAnchorRow = MousePressRow;
        MarkingInProgress = true;
        MouseDragMode = 0;
      }
      if (MouseDragMode == 0) DragOutside(*this, PX, PY, Rows, Hit);
      MousePressChannel = Hit.Channel;
      MousePressColumn = Hit.Column;
      MousePressRow = Hit.Row;
      SetFocus();
      if (OnChange) OnChange(this);
      break;
    }
    case Keys::MouseMiddle:
    case Keys::MouseRight:
      SetFocus();
      ClickCount = 0;
      break;
    default:
      break;
    }
  } else if (Code == Keys::MouseLeftReleased) {
    // A left release off the editor ends the gesture as well: a press position
    // kept from it would turn the next click into a drag from the old cell.
    MousePressChannel = MousePressColumn = -1;
    MousePressRow = RowNone;
  }

  if (Keys::IsMouseWheel(Code)) {
    if (IsFocused()) {
      ClickCount = 0;
      const int32_t Step = CursorStep == 0 ? 1 : CursorStep;
      if (Code == Keys::MouseWheelDown)
        ScrollDown(Step);
      else
        ScrollUp(Step);
      if (OnChange) OnChange(this);
    } else if (!List) {
      ClickCount = 0;
    }
  }
  return Taken;
}

void TCustomPatternEditor::ScrollUp(int32_t N) {
  CursorRow = MouseToInt32(int64_t(CursorRow) - N);
  if (CursorPattern == 255) CursorRow = 0;
  if (!MoveToRow(CursorRow) && CursorRow < 0) CursorRow = 0;
}

void TCustomPatternEditor::ScrollDown(int32_t N) {
  CursorRow = MouseToInt32(int64_t(CursorRow) + N);
  if (CursorPattern == 255) CursorRow = 0;
  if (MoveToRow(CursorRow)) return;
  const TEnginePattern* Pattern = CurrentPatternObject();
  if (Pattern && CursorRow >= Pattern->Rows) CursorRow = Pattern->Rows - 1;
}
