// Page 20, the modular editor (Ctrl+F9): one editor of the song's routing graph filling
// the screen from row 12 down. The page is drawn before the header, which covers the
// graph above row 12. The editor shows Globals::Track, set again before every drawing,
// key and mouse event, so that a loaded or cleared song shows at once.
#pragma once
#include "shell/pages/Pages.h"

namespace PageModularEditor {

// Made: the editor for Globals::Track at column 0, row 12, 80 x 49. Drawn: the editor
// sized to the screen. Activated: the editor focused.
extern const Pages::TPageRecord Record;

} // namespace PageModularEditor
