// The built-in effect "PhaseInvert": turns every channel upside down while it is on.
#pragma once
#include "plugins/QVX.h"

namespace QVXPhaseInvert {

// A new, independent "PhaseInvert" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXPhaseInvert
