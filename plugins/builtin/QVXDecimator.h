// The built-in effect "Decimator": quantises the samples it keeps to a number of bits and silences those between them.
#pragma once
#include "plugins/QVX.h"

namespace QVXDecimator {

// A new, independent "Decimator" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXDecimator
