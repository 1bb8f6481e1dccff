// Block processing of the routing graph: pulling, mixing, MIDI forwarding, schedule and delay compensation.
//
// Every routine here is filled in with the mixer, which also brings the render
// routines, click removal, MIDI lists and voices these depend on. Until then
// each one leaves every operator, buffer and flag as it found it.
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"

// Filled in with the mixer.
int32_t TEngineModularOperator::PullInputs(int32_t FrameCount) {
  (void)FrameCount;
  return 0;
}

// Filled in with the mixer.
void TEngineModularOperator::ForwardMIDI() {}

// Filled in with the mixer.
void TEngineModularOperator::MixDelayedOutput(int32_t FrameCount, int32_t Delay) {
  (void)FrameCount;
  (void)Delay;
}

// Filled in with the mixer.
bool TEngineModularFinalOutOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
bool TEngineModularMasterOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
bool TEngineModularChannelOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
bool TEngineModularPluginOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
void TEngineModularPluginOperator::AddOutputEvent(TEngineMIDIEvent* Event) { (void)Event; }

// Filled in with the mixer.
bool TEngineModularMIDIOutDeviceOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
bool TEngineModularAmpiferOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  return false;
}

// Filled in with the mixer.
void TEngineModularProcessThread::ProcessBlock() {}

// Filled in with the mixer.
void TEngineModularManager::Update() {}

// Filled in with the mixer.
bool TEngineModularManager::ProcessBlock(int32_t Frames) {
  (void)Frames;
  return false;
}

// Filled in with the mixer.
void TEngineModularManager::ScheduleOperator(TEngineModularOperator* Operator) { (void)Operator; }

// Filled in with the mixer.
void TEngineModularManager::UpdateLatencies() {}
