// Page 4, the pattern editor: one pattern grid filling the page below the header. The
// grid's cursor pattern and row follow the program-wide edit position before every key,
// mouse event and drawing, and the edit position follows them back afterwards; while
// playback tracing or MIDI recording is on, the grid follows the playing position.
#pragma once
#include <cstdint>

#include "shell/pages/Pages.h"

namespace PagePatternEditor {

// The engine has been created: the editor edits Globals::Track.
void SetSong();

// The page's record in the page table. Made: the editor for Globals::Track at column 1,
// row 14, focused. Before every key, mouse event and drawing the editor takes up the
// edit position, and the edit position follows it back afterwards; every frame, whatever
// page is shown, MIDI-triggered recording ends once the song has stopped; a new song is
// handed to the editor; after a load or a clear, which put the edit position at the
// song's start, the cursor goes to the first channel's first column and the view scrolls
// back to the first channel and row; a position notice puts its view and cursor at the order and row,
// a renumbering of the slots drops its undo entries.
extern const Pages::TPageRecord Record;

} // namespace PagePatternEditor
