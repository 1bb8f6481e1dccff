// The pages not built yet, and the parts of them that the shell calls by name. Each page
// has its one record (its title and what the frame must know of it) and the routines the
// shell, the keys and the menus call, which do nothing, or only keep their flags, until
// the page comes; the page's own unit in pages/ or editors/ then takes its record and
// its routines over.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"



namespace Globals {
// The sample list page hides its parameter controls while this is set (F3 on that page).
extern bool SampleListViewFlag;
} // namespace Globals
