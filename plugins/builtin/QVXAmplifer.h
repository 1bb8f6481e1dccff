// The built-in effect "Amplifer": a plain gain of up to twice the input.
#pragma once
#include "plugins/QVX.h"

namespace QVXAmplifer {

// A new, independent "Amplifer" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXAmplifer
