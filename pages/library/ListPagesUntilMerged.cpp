// Stand-ins for the sample and instrument list pages' selected slots until those pages
// come: the libraries load into slot 1.
#include "pages/PagesToCome.h"

namespace PageSampleList {
int32_t SelectedSlot() { return 1; }
} // namespace PageSampleList

namespace PageInstrumentList {
int32_t SelectedSlot() { return 1; }
void Refresh(bool /*Force*/) {}
} // namespace PageInstrumentList
