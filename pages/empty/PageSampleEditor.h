// Page 18, the sample editor's place: its title and nothing else. No key or menu leads
// to it; the page table serves the number with this record.
#pragma once
#include "shell/pages/Pages.h"

namespace PageSampleEditor {
extern const Pages::TPageRecord Record;
} // namespace PageSampleEditor
