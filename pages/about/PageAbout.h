// Page 17, the about page: the program's name in a frame and its version, in a read-only
// text view. Like the help page it leaves the last drawn page alone, so help opened from
// here describes the page shown before it.
#pragma once
#include <string>

#include "shell/pages/Pages.h"

namespace PageAbout {

// The about text, built once at start-up: lines each ending in a carriage return, each
// starting with its colour code.
extern std::string Text;

// Building the text: the one empty line it starts with, a line, the about lines.
void ClearText();
void AddLine(const std::string& Line);
void BuildText();

// Made: the controls, the text view focused and holding the about text. Drawn: both
// fitted to the screen.
extern const Pages::TPageRecord Record;

} // namespace PageAbout
