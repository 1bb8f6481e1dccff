// In sample mode the song's current instrument names a sample: the sample list's
// selection and Globals::CurrentInstrument follow each other.
#pragma once

namespace PageSampleList::Selection {

// The list selects the current instrument's slot (before input and drawing).
void FollowCurrentInstrument();
// The current instrument becomes the selected slot (after input).
void SetCurrentInstrument();

} // namespace PageSampleList::Selection
