// Placeholder: the mouse is being written.
#include "editors/pattern/CustomPatternEditor.h"

bool TCustomPatternEditor::HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  return TCustomControl::HandleMouse(X, Y, Code);
}
void TCustomPatternEditor::ScrollUp(int32_t) {}
void TCustomPatternEditor::ScrollDown(int32_t) {}
