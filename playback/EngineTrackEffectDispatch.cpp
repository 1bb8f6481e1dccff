// The dispatch of a row's channel effects and volume-column commands to their handlers.
#include "playback/EngineTrackRow.h"

#include "song/EngineTrack.h"

// Placeholders until the channel effects are wired in.
void EngineTrack::DispatchEffect(TEngineTrack&, TEngineChannel&, TEngineChannelRow&) {}
void EngineTrack::DispatchVolumeCommand(TEngineTrack&, TEngineChannel&, TEngineChannelRow&) {}
