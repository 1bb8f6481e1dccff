// Page 8, the context help: the keys of the page shown before it (on the pattern editor
// also the effect commands of the song's type and notation), then the global keys, in a
// read-only text view with a "Done" button back to that page. The text is built when the
// help page is drawn for another page than last time, or for the pattern editor after
// the song's type changed; a load, save or clear and a change of the effect notation
// have it built again.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"
#include "song/EngineTrack.h"

class TCustomStatic;
using TCustomBox = TCustomStatic;
class TCustomControl;
class TCustomFixedMemo;

namespace PageHelp {

// The text being built: lines each ending in a carriage return, each starting with its
// colour code.
extern std::string Text;
// The page whose help the text holds (the Done button returns there); -2 before the
// first build, -1 when the next drawing must build the text again.
extern int32_t PreviousPage;
// The song's type at the last build.
extern TEngineTrackType PreviousSongType;

// The help page builds its text again at its next drawing (after a load, save, clear,
// or a change of the effect notation); the page's Refresh.
void RebuildText();

// The Done button's click and Enter in the text view: back to the page the help
// describes (without its Activate), when there is one; any other sender does nothing.
void OnDoneClick(TCustomControl* Sender);

// Building the text: the one empty line every text starts with, a line, a rule between
// empty lines.
void ClearText();
void AddLine(const std::string& Line);
void AddSeparator();
// The sections: the global keys (last in every text), and the pattern editor's effect
// summary for the song's type and effect notation with its keys.
void AddGlobalKeys();
void AddPatternEditorKeys();
// The section of the page Page, followed by a rule; nothing for a page without one.
void AddPageSection(int32_t Page);

// The text cells of the screen, as the pages lay themselves out by them.
int32_t ScreenColumns();
int32_t ScreenRows();
// Box at its place with the size given, Inner filling it inside its frame.
void FitInBox(TCustomBox& Box, TCustomControl& Inner, int32_t Width, int32_t Height);
// A built text in a read-only text view (with the empty line that ends it), shown from
// its top left.
void ShowInMemo(TCustomFixedMemo& View, const std::string& Built);

// Made: the controls, the text view focused, nothing built yet. Drawn: the text built
// when due, the controls laid out for the screen's size. Activated: the text focused;
// the text and its scroll stay.
extern const Pages::TPageRecord Record;

} // namespace PageHelp
