// The built-in effect "Compressor/Limiter": a feed-forward compressor on channel pairs with peak or RMS detection.
#pragma once
#include "plugins/QVX.h"

namespace QVXCompressor {

// A new, independent "Compressor/Limiter" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXCompressor
