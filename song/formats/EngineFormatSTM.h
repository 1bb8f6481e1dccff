// Reader of Scream Tracker 2 modules (STM).
#pragma once
#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatSTM {
// True when Stream (read from position 0, the song not touched) starts with an STM header LoadSTM takes.
bool ProbeHeader(TQuvaStream& Stream);
} // namespace EngineFormatSTM

// Clears Song and reads an STM module ("!SCREAM!" or "BMOD2STM") from position 0
// of Stream. False, with the song untouched, when the data is not an STM module;
// false, with the song cleared or holding partial data, when its patterns are
// cut short.
bool LoadSTM(TEngineTrack& Song, TQuvaStream& Stream);
