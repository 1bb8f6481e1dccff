// The framed text's place on the screen.
#include "pages/shared/FramedText.h"

#include "shell/controls/CustomEdit.h"
#include "shell/screen/Font.h"
#include "shell/Globals.h"
#include "shell/screen/ScreenState.h"

namespace FramedText {

// Integer division counts whole cells only, so a partly visible column at the edge is left out.
int32_t ScreenColumns() { return Globals::ScreenWidth / FontMetrics::CharWidth; }
int32_t ScreenRows() { return Globals::ScreenHeight / FontMetrics::CharHeight; }

void ShowInMemo(TCustomFixedMemo& View, const std::string& Built) {
  View.Text = Built + '\r';
  // Without this, a new text would open at the previous one's scroll position.
  View.ScrollX = View.ScrollY = 0;
}

void FitInBox(TCustomBox& Frame, TCustomControl& Inner, int32_t Width, int32_t Height) {
  Frame.Width = Width;
  Frame.Height = Height;
  // The border takes one cell on each side: a 77-wide frame at column 1 gives Inner column 2 and
  // width 75. Nothing is clamped, so a size below 2 turns negative.
  Inner.X = Frame.X + 1;
  Inner.Y = Frame.Y + 1;
  Inner.Width = Width - 2;
  Inner.Height = Height - 2;
}

void FitToScreen(TCustomBox& Frame, TCustomControl& Inner, int32_t RowsBelow) {
  // Frame keeps its X and Y; at column 1 of 100 it becomes 98 wide.
  FitInBox(Frame, Inner, ScreenColumns() - (Frame.X + 1), ScreenRows() - (Frame.Y + 1) - RowsBelow);
}

} // namespace FramedText
