// Small plugins of the program's own interface, compiled into the tests: a gain stage in a few forms, and records a host must refuse.
#pragma once
#include <cstdint>
#include <vector>

#include "plugins/QVX.h"

namespace QVXTestPlugins {

// "Test Gain" by "Ombrivaster tests", ID "TGAI", version 3, flags 1: one
// parameter "Gain" (label "x2", range 0..200) stored as the float given;
// Process writes input x 2 x Gain (the default 0.5 passes the input). The
// chunk is the float, 4 bytes.
inline constexpr int32_t GainID = QVXFourCC("TGAI");
TQVXInstance* CreateGain();
// The same plugin with flags 5 (effect that needs input), ID "TGNI".
inline constexpr int32_t NeedsInputID = QVXFourCC("TGNI");
TQVXInstance* CreateGainNeedsInput();
// Returns no record.
TQVXInstance* CreateNothing();
// A full record whose Init returns 0.
TQVXInstance* CreateFailingInit();
// A record without a Process routine.
TQVXInstance* CreateIncomplete();

// Records made and freed by the functions above (all forms together).
int32_t LiveInstances();
// When set, every Process call of a gain plugin appends its frame count.
inline std::vector<int32_t>* ProcessedBlocks = nullptr;

} // namespace QVXTestPlugins
