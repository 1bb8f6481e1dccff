// What the help, about and message pages share: one framed text below the header, a
// box with a text view filling it, kept to the screen's size at every frame.
#pragma once
#include <cstdint>

#include <string>

#include "shell/controls/ControlBuilder.h"

class TCustomFixedMemo;

namespace FramedText {

// The screen's size in cells.
int32_t ScreenColumns();
int32_t ScreenRows();

// Frame takes Width x Height cells at its place and Inner fills its inside.
void FitInBox(TCustomBox& Frame, TCustomControl& Inner, int32_t Width, int32_t Height);
// The frame reaches the screen's right edge and its bottom less RowsBelow rows (room
// for a button under it), Inner filling it.
void FitToScreen(TCustomBox& Frame, TCustomControl& Inner, int32_t RowsBelow = 0);

// A built text in a read-only text view (with the empty line that ends it), shown from
// its top left.
void ShowInMemo(TCustomFixedMemo& View, const std::string& Built);

// The frame (at column 1, row 12, 77 x Height cells) and then the text view of type
// TView inside it, in the builder's list; Frame receives the frame.
template <class TView> TView* Make(TControlBuilder& Build, TCustomBox*& Frame, int32_t Height) {
  Frame = Build.Box({1, 12, 77, Height, 17, 0});
  TView* View = Build.Place(new TView(&Build.List), {});
  FitInBox(*Frame, *View, Frame->Width, Frame->Height);
  return View;
}

} // namespace FramedText
