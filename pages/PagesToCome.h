// The pages not built yet, and the parts of them that the shell calls by name. Each page
// has its one record (its title and what the frame must know of it) and the routines the
// shell, the keys and the menus call, which do nothing, or only keep their flags, until
// the page comes; the page's own unit in pages/ or editors/ then takes its record and
// its routines over.
#pragma once
#include <string>

#include "shell/pages/Pages.h"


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

namespace PageSampleList {
extern const Pages::TPageRecord Record;
// Reloads the sample parameter controls (and repaints the waveform).
void Refresh(bool Force, bool RedrawWaveform);
} // namespace PageSampleList


namespace PageLoadSample {
extern const Pages::TPageRecord Record;
void ReadDirectory(bool Rescan);
} // namespace PageLoadSample

namespace PageLoadInstrument {
extern const Pages::TPageRecord Record;
void ReadDirectory(bool Rescan);
} // namespace PageLoadInstrument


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
