// The shell's calls into pages and dialogs that own their own parts of the program. Each
// page fills its routine in when it comes; until then a routine does nothing, or only
// keeps its flag.
#pragma once
#include <cstdint>
#include <string>

namespace PageHelp {
// Switches to the help page and focuses its text.
void Activate();
// The help page builds its text again at its next drawing (after a load, save, clear).
void RebuildText();
} // namespace PageHelp

namespace PageSampleList {
// Reloads the sample parameter controls (and repaints the waveform).
void Refresh(bool Force, bool RedrawWaveform);
} // namespace PageSampleList

namespace PageAbout {
// Makes page 17 the current page.
void Activate();
} // namespace PageAbout

namespace PageLoadSaveModule {
// After a switch to page 2 (load) or 3 (save): the name field and the focus.
void Activate();
// Lists the module browser's current directory again.
void ReadDirectory(bool Rescan);
} // namespace PageLoadSaveModule

namespace PageLoadSample {
void ReadDirectory(bool Rescan);
} // namespace PageLoadSample

namespace PageLoadInstrument {
void ReadDirectory(bool Rescan);
} // namespace PageLoadInstrument

namespace PageModularEditor {
void Activate();
} // namespace PageModularEditor

namespace PageSystemInfo {
// Rebuilds the system-information report.
void Refresh();
} // namespace PageSystemInfo

namespace PageOrderEditor {
// The order list shows the drum view; F11 switches to page 11 with it off.
extern bool DrumView;
} // namespace PageOrderEditor

namespace DialogNewSong {
// Opens the "New song" dialog (Ctrl+N).
void Show();
// Stops the player and clears the song under both engine locks, making it an empty song
// of the own type; Globals::FileName is empty and QuickSaveAllowed clear afterwards.
void ClearSong();
} // namespace DialogNewSong

namespace DirCache {
// Empties the directory cache (Ctrl+E).
void Clear();
// Marks the cache entry of a file invalid, so that the browser checks that file again
// (the save does this for the file it replaces).
void Invalidate(const std::string& FileName);
} // namespace DirCache

namespace Globals {
// The sample list page hides its parameter controls while this is set (F3 on page 6).
extern bool SampleListViewFlag;
} // namespace Globals
