// The built-in effect "Stereo Delay": the tempo-synchronised echo of "Delay" with its own rows, ticks and feedback for even (left) and odd (right) channels.
#pragma once
#include "plugins/QVX.h"

namespace QVXStereoDelay {

// A new, independent "Stereo Delay" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXStereoDelay
