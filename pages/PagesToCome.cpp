// The records of the pages not built yet, and their routines that the shell calls by
// name: each page (or dialog) replaces its part here with its own when it comes.
#include "pages/PagesToCome.h"

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"

using namespace Pages;


namespace PageInstrumentList {
const TPageRecord Record = {.Number = pgInstrumentList, .Title = "Instrument List (F4)", .AlwaysRedraw = true};
} // namespace PageInstrumentList

namespace PageSampleList {
void Refresh(bool /*Force*/, bool /*RedrawWaveform*/) {} // the sample list page fills this in

const TPageRecord Record = {.Number = pgSampleList,
                            .Title = "Sample List (F3)",
                            .Refresh = [] { Refresh(true, true); },
                            .AlwaysRedraw = true,
                            .ShowsVoices = true};
} // namespace PageSampleList


namespace Globals {
bool SampleListViewFlag = false; // the sample list page reads it
} // namespace Globals
