// TEMPORARY: empty bodies so the tree links while the mixer's pieces are written.
// Each section goes away with the file that implements it.
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineTrackMixerSnapshot.h"

// --- render loop (EngineTrackMixerRender.cpp)
bool TEngineTrackMixer::FillBuffer(uint8_t*, TEngineTrackMixerBlockInfo*) { return true; }
bool TEngineTrackMixer::RenderBlock(TEngineTrackMixerBlockInfo*) { return true; }
void TEngineTrackMixer::Render(int32_t, TEngineTrackMixerBlockInfo*) {}
void TEngineTrackMixer::ProcessTick() {}
int32_t TEngineTrackMixer::RenderSegment(int32_t, int64_t, float**, int32_t) { return 0; }

// --- snapshots (EngineTrackMixerSnapshots.cpp)
void TEngineTrackMixer::AddSnapshot(int32_t) {}
void TEngineTrackMixer::FillSnapshot(int32_t, TEngineTrackMixerSnapshot&) {}
void TEngineTrackMixer::ReleaseBlockSnapshots(TEngineTrackMixerBlockInfo&) {}
void TEngineTrackMixer::HandOverSnapshots(TEngineTrackMixerBlockInfo&, int32_t) {}
void TEngineTrackMixer::FreeSnapshotList(TEngineTrackMixerSnapshot*) {}
