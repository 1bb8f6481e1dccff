// Click removal: an ending voice's last level fades out over the rest of its block and the following blocks.
#include "playback/EngineClickRemoval.h"

#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

namespace {

// One decaying level added to Count frames; the level after the last frame.
float AddTail(float Level, float K, float* Out, int32_t Count) {
  if (!EngineTypes::CPUSSE) {
    for (int32_t I = 0; I < Count; ++I) {
      Level = Level * K + 1e-24f;
      Out[I] += Level;
    }
  } else {
    for (int32_t I = 0; I < Count; ++I) {
      Level *= K;
      Out[I] += Level;
    }
  }
  return Level;
}

class TLockScope {
public:
  explicit TLockScope(TEngineCriticalSection* Section) : S(Section) {
    if (S != nullptr) S->Enter();
  }
  ~TLockScope() {
    if (S != nullptr) S->Leave();
  }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

private:
  TEngineCriticalSection* S;
};

} // namespace

TEngineClickRemoval::TEngineClickRemoval(TEngineTrack* Song) : Track(Song) {
  if (EngineTypes::ProcessorCount >= 2) Lock = std::make_unique<TEngineCriticalSection>();
  Reset();
}

void TEngineClickRemoval::Reset() {
  TLockScope Guard(Lock.get());
  AccumulatedLeft = 0.0f;
  AccumulatedRight = 0.0f;
}

float TEngineClickRemoval::GetDecayFactor() const {
  return Track != nullptr ? static_cast<float>(Track->DecayFactor) : 0.992f;
}

void TEngineClickRemoval::AddChannel(TEngineVoiceMix& Voice, float* Left, int32_t Frames, float* Right) {
  if (Frames <= 0) return;
  EngineFunctions::FlushDenormal(Voice.ClickLeft);
  EngineFunctions::FlushDenormal(Voice.ClickRight);
  if (Voice.ClickLeft == 0.0f && Voice.ClickRight == 0.0f) return;
  float K = GetDecayFactor();
  // The immediate tail goes into the caller's own buffers: no lock needed.
  float L = AddTail(Voice.ClickLeft, K, Left, Frames);
  float R = AddTail(Voice.ClickRight, K, Right, Frames);
  Voice.ClickLeft = 0.0f;
  Voice.ClickRight = 0.0f;
  TLockScope Guard(Lock.get());
  AccumulatedLeft += L;
  AccumulatedRight += R;
}

void TEngineClickRemoval::Process(float* Left, float* Right, int32_t Frames) {
  if (Frames <= 0) return;
  TLockScope Guard(Lock.get());
  EngineFunctions::FlushDenormal(AccumulatedLeft);
  EngineFunctions::FlushDenormal(AccumulatedRight);
  if (AccumulatedLeft == 0.0f && AccumulatedRight == 0.0f) return;
  float K = GetDecayFactor();
  AccumulatedLeft = AddTail(AccumulatedLeft, K, Left, Frames);
  AccumulatedRight = AddTail(AccumulatedRight, K, Right, Frames);
}
