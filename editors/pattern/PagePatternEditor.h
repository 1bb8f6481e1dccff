// Page 4, the pattern editor: one pattern grid filling the page below the header. The
// grid's cursor pattern and row follow the program-wide edit position before every key,
// mouse event and drawing, and the edit position follows them back afterwards; while
// playback tracing or MIDI recording is on, the grid follows the playing position.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControlList;
class TCustomPatternEditor;

namespace PagePatternEditor {

// The page's controls (owning the editor) and the editor; nil before CreateControls
// and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
extern TCustomPatternEditor* Editor;

// Start-up: the list and the editor for Globals::Track at column 1, row 14, focused.
void CreateControls();
// The engine has been created: the editor edits Globals::Track.
void SetSong();
// Shut-down: the list and with it the editor freed.
void DestroyControls();
// Input while the page is shown; HandleKey answers whether the key was used.
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// Every frame, whatever page is shown: MIDI-triggered recording ends once the song
// has stopped.
void Idle();
// Every drawn frame while the page is shown.
void Draw();

// The page's record in the page table: the routines above, the length dialog's start and
// end with the controls, and the new song handed to the editor.
extern const Pages::TPageRecord Record;

} // namespace PagePatternEditor
