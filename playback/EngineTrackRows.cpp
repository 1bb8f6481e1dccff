// Row processing: each channel's cell of the current row on every tick.
#include "playback/EngineTrackRow.h"

#include "song/EngineTrack.h"

// Placeholders until the row processing is wired in.
void TEngineTrack::ProcessRows() {}
void EngineTrack::ApplyNoteColumns(TEngineTrack&, TEngineChannel&) {}
