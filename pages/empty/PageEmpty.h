// Page 0, the empty page shown after a load: an empty title and nothing else; it takes
// no key, so every key goes on to the keys that no page took.
#pragma once
#include "shell/pages/Pages.h"

namespace PageEmpty {
extern const Pages::TPageRecord Record;
} // namespace PageEmpty
