// The built-in instrument "TB303": a monophonic bass-line synthesizer played by MIDI notes.
#pragma once
#include "plugins/QVX.h"

namespace QVXTB303 {

// A new, independent "TB303" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

} // namespace QVXTB303
