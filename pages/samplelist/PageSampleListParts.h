// What the two source files of the sample list page share beyond its header.
#pragma once
#include "shell/Globals.h"

namespace PageSampleList::Parts {

// The engine lock for a scope: the audio thread plays the samples the page changes,
// and every change holds the lock, also when it ends early.
using TEngineLock = Globals::TSoundLock;

// In sample mode the current instrument names a sample: the list selects it before
// input and drawing, and the selection becomes it after input.
void FollowCurrentInstrument();
void SetCurrentInstrument();

} // namespace PageSampleList::Parts
