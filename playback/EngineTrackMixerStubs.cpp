// TEMPORARY: empty bodies so the tree links while the mixer's pieces are written.
// Each section goes away with the file that implements it.
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineTrackMixerSnapshot.h"
