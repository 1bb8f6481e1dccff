// The sample editor's place: a record with no routines, which the page table draws as
// its title alone and passes no key or mouse event.
#include "pages/empty/PageSampleEditor.h"

namespace PageSampleEditor {
const Pages::TPageRecord Record = {.Number = Pages::pgSampleEditor, .Title = "Sample Editor"};
} // namespace PageSampleEditor
