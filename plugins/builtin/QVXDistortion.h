// The built-in effect "Distortion": a symmetric clip at a threshold, a gain, and odd channels inverted unless told otherwise.
#pragma once
#include "plugins/QVX.h"

namespace QVXDistortion {

// A new, independent "Distortion" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXDistortion
