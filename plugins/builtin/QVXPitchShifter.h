// The built-in effect "PitchShifter": shifts the pitch by up to two octaves without changing the speed.
#pragma once
#include <cstdint>

#include "plugins/QVX.h"

namespace QVXPitchShifter {

// A new, independent "PitchShifter" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

// The change of the tap delays per sample in 1/4096 samples for the stored
// "Tune" and "FineTune"; 0 is no shift, 4096 one octave up.
int32_t PhaseStep(float Tune, float FineTune);

} // namespace QVXPitchShifter
