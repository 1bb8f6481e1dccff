// Placeholder: the key commands are being written.
#include "editors/pattern/CustomPatternEditor.h"

bool TCustomPatternEditor::HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) {
  return TCustomControl::HandleKey(Event, Force);
}
void TCustomPatternEditor::CursorBack(int32_t) {}
void TCustomPatternEditor::CursorForward(int32_t) {}
