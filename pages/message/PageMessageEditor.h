// Page 7, the message editor: the song's message in a multi-line editor filling the page.
// Every change of the text is copied into the song at once and marks it modified; the
// editor shows the message of each new, loaded or cleared song.
#pragma once
#include "shell/pages/Pages.h"

class TCustomControl;

namespace PageMessageEditor {

// The editor shows the song's message; the song stays as it is.
void Refresh();

// The editor's text changed: the song's message becomes it, under the engine lock, and
// the song is marked modified. Any sender but the page's editor is ignored.
void OnMessageChange(TCustomControl* Sender);

// Made: the frame and the editor, nothing focused (the first Enter, Tab or click focuses
// the editor). Drawn: both fitted to the screen.
extern const Pages::TPageRecord Record;

} // namespace PageMessageEditor
