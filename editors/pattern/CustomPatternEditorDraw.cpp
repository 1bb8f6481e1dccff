// Placeholder: the drawing is being written.
#include "editors/pattern/CustomPatternEditor.h"

void TCustomPatternEditor::Draw() {}
