// The records of the pages not built yet, and their routines that the shell calls by
// name: each page (or dialog) replaces its part here with its own when it comes.
#include "pages/PagesToCome.h"

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"

using namespace Pages;



namespace Globals {
bool SampleListViewFlag = false; // the sample list page reads it
} // namespace Globals
