// Page 7, the message editor: the song's message in a multi-line editor filling the page.
// Every change of the text is copied into the song at once and marks it modified; the
// editor shows the message of each new, loaded or cleared song.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomStatic;
using TCustomBox = TCustomStatic;
class TCustomControl;
class TCustomControlList;
class TCustomMemo;

namespace PageMessageEditor {

// The page's controls (owning the two below); nil before CreateControls and after
// DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
extern TCustomBox* Box;
extern TCustomMemo* Memo;

// Start-up: the frame and the editor, nothing focused (the first Enter, Tab or click
// focuses the editor).
void CreateControls();
void DestroyControls();
// The editor shows the song's message; the song stays as it is.
void Refresh();
// Every drawn frame while the page is shown.
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
bool HandleMouse(int32_t X, int32_t Y, int32_t Code);

// The editor's text changed: the song's message becomes it, under the engine lock, and
// the song is marked modified. Any sender but the page's editor is ignored.
void OnMessageChange(TCustomControl* Sender);

extern const Pages::TPageRecord Record;

} // namespace PageMessageEditor
