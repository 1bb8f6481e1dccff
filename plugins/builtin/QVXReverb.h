// The built-in effect "Reverb": per side a pre-delay, up to sixteen allpass stages of growing delay and a one-pole low-pass.
#pragma once
#include "plugins/QVX.h"

namespace QVXReverb {

// A new, independent "Reverb" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXReverb
