// The built-in effect "Clipper": limits every sample to -1.0 .. 1.0 while it is on.
#pragma once
#include "plugins/QVX.h"

namespace QVXClipper {

// A new, independent "Clipper" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXClipper
