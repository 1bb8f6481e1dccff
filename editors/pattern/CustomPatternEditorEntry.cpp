// Placeholder: value entry and MIDI recording are being written.
#include "editors/pattern/CustomPatternEditor.h"

void TCustomPatternEditor::EnterValue(int32_t, const UnitWin32Core::TKeyEvent&) {}
bool TCustomPatternEditor::HandleMIDIEvent(const UnitWin32Core::TKeyEvent&, bool) { return true; }
void TCustomPatternEditor::PreviewCell(int32_t, const TEnginePatternNote&) {}
