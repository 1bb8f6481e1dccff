// Page 17, the about page: the program's name in a frame and its version, in a read-only
// text view. Like the help page it leaves the last drawn page alone, so help opened from
// here describes the page shown before it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomStatic;
using TCustomBox = TCustomStatic;
class TCustomControlList;
class TCustomFixedMemo;

namespace PageAbout {

// The about text, built once at start-up: lines each ending in a carriage return, each
// starting with its colour code.
extern std::string Text;

// The page's controls (owning the two below); nil before CreateControls and after
// DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
extern TCustomBox* Box;
extern TCustomFixedMemo* Memo;

// Start-up: the controls, the text view focused and holding the about text.
void CreateControls();
void DestroyControls();
// Every drawn frame while the page is shown.
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
bool HandleMouse(int32_t X, int32_t Y, int32_t Code);
// Makes the about page the current page.
void Activate();

// Building the text: the one empty line it starts with, a line, the about lines.
void ClearText();
void AddLine(const std::string& Line);
void BuildText();

extern const Pages::TPageRecord Record;

} // namespace PageAbout
