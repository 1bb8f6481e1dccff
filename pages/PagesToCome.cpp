// The records of the pages not built yet, and their routines that the shell calls by
// name: each page (or dialog) replaces its part here with its own when it comes.
#include "pages/PagesToCome.h"

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"

using namespace Pages;



namespace PageLoadSample {
void ReadDirectory(bool /*Rescan*/) {} // the sample library page fills this in

const TPageRecord Record = {.Number = pgSampleLibrary,
                            .Title = "Sample Library (Ctrl-F3)",
                            .ReadDirectory = ReadDirectory,
                            .AlwaysRedraw = true,
                            .ShowsVoices = true};
} // namespace PageLoadSample

namespace PageLoadInstrument {
void ReadDirectory(bool /*Rescan*/) {} // the instrument library page fills this in

const TPageRecord Record = {
    .Number = pgInstrumentLibrary, .Title = "Instrument Library (Ctrl-F4)", .ReadDirectory = ReadDirectory};
} // namespace PageLoadInstrument


namespace Globals {
bool SampleListViewFlag = false; // the sample list page reads it
} // namespace Globals
