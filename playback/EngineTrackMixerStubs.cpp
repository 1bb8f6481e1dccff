// TEMPORARY: empty bodies so the tree links while the mixer's pieces are written.
// Each section goes away with the file that implements it.
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineTrackMixerSnapshot.h"

// --- voice mixing (EngineTrackMixerVoices.cpp, EngineTrackMixerInstance.cpp)
void TEngineTrackMixer::MixChannels(float* const*, TEngineClickRemoval*, int32_t) {}
void TEngineTrackMixer::MixChannelTree(TEngineChannel*, float* const*, int32_t, TEngineClickRemoval*,
                                       TEngineTrackMixerInstance*) {}
void TEngineTrackMixer::MixChannel(TEngineTrackMixerInstance&, TEngineClickRemoval*, float* const*, int32_t,
                                   TEngineChannel&) {}
// MixChannels keeps asking for voices until this returns null, so with this body such a loop ends
// at its first test.
TEngineChannel* TEngineTrackMixer::NextWorkChannel() { return nullptr; }
// MixVoice takes a count below 1 as the end of the voice: it clears the sample and the gains and
// leaves its segment loop. A positive count would promise frames that are ready to play.
int32_t TEngineTrackMixer::PrepareLoopSegment(TEngineVoiceMix&, int32_t) { return 0; }
// False leaves the voice in the mix, whichever channel is soloed.
bool TEngineTrackMixer::IsSoloExcluded(const TEngineChannel&) const { return false; }
void TEngineTrackMixer::CreateWorkers(int32_t) {}
void TEngineTrackMixer::StopWorkers() {}
// In Mixer(Mixer) the outer name is the member and the inner one the parameter.
TEngineTrackMixerInstance::TEngineTrackMixerInstance(TEngineTrackMixer* Mixer) : Mixer(Mixer) {}
TEngineTrackMixerInstance::~TEngineTrackMixerInstance() = default;
void TEngineTrackMixerInstance::SetBufferLength(int32_t) {}
TEngineTrackMixerChannelThread::TEngineTrackMixerChannelThread(TEngineTrackMixer* Mixer) : Mixer(Mixer) {}
TEngineTrackMixerChannelThread::~TEngineTrackMixerChannelThread() = default;
void TEngineTrackMixerChannelThread::SetBufferFormat(int32_t, int32_t) {}
void TEngineTrackMixerChannelThread::Execute() {}
void TEngineTrackMixerChannelThread::WakeUp() {}
