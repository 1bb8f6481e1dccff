// The built-in effect "BitCrusher": a gain of up to 2^32 followed by a clip to -1.0 .. 1.0.
#pragma once
#include "plugins/QVX.h"

namespace QVXBitCrusher {

// A new, independent "BitCrusher" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXBitCrusher
