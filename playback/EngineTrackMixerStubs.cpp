// TEMPORARY: empty bodies so the tree links while the mixer's pieces are written.
// Each section goes away with the file that implements it.
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineTrackMixerSnapshot.h"

// --- snapshots (EngineTrackMixerSnapshots.cpp)
void TEngineTrackMixer::AddSnapshot(int32_t) {}
void TEngineTrackMixer::FillSnapshot(int32_t, TEngineTrackMixerSnapshot&) {}
void TEngineTrackMixer::ReleaseBlockSnapshots(TEngineTrackMixerBlockInfo&) {}
void TEngineTrackMixer::HandOverSnapshots(TEngineTrackMixerBlockInfo&, int32_t) {}
void TEngineTrackMixer::FreeSnapshotList(TEngineTrackMixerSnapshot*) {}
