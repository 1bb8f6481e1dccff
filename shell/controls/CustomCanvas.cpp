// The canvas control.
#include "shell/controls/CustomCanvas.h"

#include "shell/screen/Font.h"
#include "shell/screen/Screen.h"
#include "shell/screen/ScreenDraw.h"

// The canvas takes no part in tabbing, as it has nothing to operate.
TCustomCanvas::TCustomCanvas(TCustomControlList* AList) : TCustomControl(AList) { TabStop = false; }

void TCustomCanvas::Draw() {
  if (!Visible || Texture == nullptr) return;
  // The picture lies above the text drawn before it.
  Globals::FlushSprites();
  // The cell position is widened to 64 bits before it is multiplied, so a large X or Y cannot
  // overflow in the product.
  const int64_t PixelX = int64_t(X) * FontMetrics::CharWidth, PixelY = int64_t(Y) * FontMetrics::CharHeight;
  const bool Drawn = Screen::Current().DrawTexture(*Texture, SourceRect, int32_t(PixelX), int32_t(PixelY));
  // A failed draw is not retried here; it is reported through the flag, or dropped when the owner
  // has set none.
  if (!Drawn && RepaintFlag != nullptr) *RepaintFlag = 1;
}

bool TCustomCanvas::HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) {
  return Visible && Enabled && TCustomControl::HandleKey(Event, Force);
}

bool TCustomCanvas::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  return Visible && Enabled && TCustomControl::HandleMouse(PixelX, PixelY, Code);
}
