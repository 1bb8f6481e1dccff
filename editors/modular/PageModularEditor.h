// Page 20, the modular editor (Ctrl+F9): one editor of the song's routing graph filling
// the screen from row 12 down. The page is drawn before the header, which covers the
// graph above row 12. The editor shows Globals::Track, set again before every call, so
// that a loaded or cleared song shows at once.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControlList;
class TCustomModularEditor;

namespace PageModularEditor {

// The page's controls (owning the editor) and the editor; nil before CreateControls
// and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
extern TCustomModularEditor* Editor;

// Start-up: the list and the editor for Globals::Track at column 0, row 12, 80 x 49.
void CreateControls();
void DestroyControls();
// Every drawn frame while the page is shown: the editor sized to the screen.
void Draw();
// Input while the page is shown; the answers say whether the event was used.
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
bool HandleMouse(int32_t X, int32_t Y, int32_t Code);
// After a switch to the page: the editor focused.
void Activate();

extern const Pages::TPageRecord Record;

} // namespace PageModularEditor
