// The empty page: a record with no routines, which the page table draws as its title
// alone (the empty title) and passes no key or mouse event.
#include "pages/empty/PageEmpty.h"

namespace PageEmpty {
const Pages::TPageRecord Record = {.Number = Pages::pgEmpty};
} // namespace PageEmpty
