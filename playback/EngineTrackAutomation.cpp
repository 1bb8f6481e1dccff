// Pattern automation and the plugin-effect column, once per tick before the rows are read.
#include "song/EngineTrack.h"

// Placeholders until the automation passes are wired in.
void TEngineTrack::ProcessAutomation() {}
void TEngineTrack::ProcessPluginEffects() {}
