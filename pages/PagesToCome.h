// The pages not built yet, and the parts of them that the shell calls by name. Each page
// has its one record (its title and what the frame must know of it) and the routines the
// shell, the keys and the menus call, which do nothing, or only keep their flags, until
// the page comes; the page's own unit in pages/ or editors/ then takes its record and
// its routines over.
#pragma once
#include <string>

#include "shell/pages/Pages.h"

namespace PageEmpty {
extern const Pages::TPageRecord Record;
} // namespace PageEmpty

namespace PageInfo {
extern const Pages::TPageRecord Record;
} // namespace PageInfo

namespace PageLoadSaveModule {
// The load page and the save page: one page under two numbers, with the same routines.
extern const Pages::TPageRecord LoadRecord;
extern const Pages::TPageRecord SaveRecord;
// After a switch to page 2 (load) or 3 (save): the name field and the focus.
void Activate();
// Lists the module browser's current directory again.
void ReadDirectory(bool Rescan);
} // namespace PageLoadSaveModule

namespace PageInstrumentList {
extern const Pages::TPageRecord Record;
} // namespace PageInstrumentList

namespace PageMessageEditor {
extern const Pages::TPageRecord Record;
} // namespace PageMessageEditor

namespace PageHelp {
extern const Pages::TPageRecord Record;
// Switches to the help page and focuses its text.
void Activate();
// The help page builds its text again at its next drawing (after a load, save, clear);
// the page's Refresh.
void RebuildText();
} // namespace PageHelp

namespace PageMIDIOutputConfiguration {
extern const Pages::TPageRecord Record;
} // namespace PageMIDIOutputConfiguration

namespace PageMIDIScreen {
extern const Pages::TPageRecord Record;
} // namespace PageMIDIScreen

namespace PagePalette {
extern const Pages::TPageRecord Record;
} // namespace PagePalette

namespace PageSettings {
extern const Pages::TPageRecord Record;
} // namespace PageSettings

namespace PageLoadSample {
extern const Pages::TPageRecord Record;
void ReadDirectory(bool Rescan);
} // namespace PageLoadSample

namespace PageLoadInstrument {
extern const Pages::TPageRecord Record;
void ReadDirectory(bool Rescan);
} // namespace PageLoadInstrument

namespace PageAbout {
extern const Pages::TPageRecord Record;
// Makes the about page the current page.
void Activate();
} // namespace PageAbout

namespace PageSampleEditor {
extern const Pages::TPageRecord Record;
} // namespace PageSampleEditor

namespace PageSystemInfo {
extern const Pages::TPageRecord Record;
// Rebuilds the system-information report: on every switch to the page and after every
// switch between the window and full screen.
void Refresh();
} // namespace PageSystemInfo

namespace PageModularEditor {
extern const Pages::TPageRecord Record;
void Activate();
} // namespace PageModularEditor

namespace DirCache {
// Empties the directory cache (Ctrl+E).
void Clear();
// Marks the cache entry of a file invalid, so that the browser checks that file again
// (the save does this for the file it replaces).
void Invalidate(const std::string& FileName);
} // namespace DirCache

namespace Globals {
// The sample list page hides its parameter controls while this is set (F3 on that page).
extern bool SampleListViewFlag;
} // namespace Globals
