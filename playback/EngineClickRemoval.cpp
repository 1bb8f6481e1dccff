// Click removal: an ending voice's last level fades out over the rest of its block and the following blocks.
#include "playback/EngineClickRemoval.h"

#include <xmmintrin.h>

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
    return Level;
  }
  // Four frames at a time: the lanes hold the level one to four frames on,
  // and each step moves them four frames further. Tails run for thousands
  // of frames before they flush to zero, so this is worth the few rounding
  // differences from one frame at a time.
  int32_t I = 0;
  if (Count >= 8) {
    const float K2 = K * K;
    const float K4 = K2 * K2;
    __m128 Lanes = _mm_setr_ps(Level * K, Level * K2, Level * K2 * K, Level * K4);
    const __m128 Step = _mm_set1_ps(K4);
    __m128 Written = Lanes;
    for (; I + 4 <= Count; I += 4) {
      _mm_storeu_ps(Out + I, _mm_add_ps(_mm_loadu_ps(Out + I), Lanes));
      Written = Lanes;
      Lanes = _mm_mul_ps(Lanes, Step);
    }
    Level = _mm_cvtss_f32(_mm_shuffle_ps(Written, Written, _MM_SHUFFLE(3, 3, 3, 3)));
  }
  for (; I < Count; ++I) {
    Level *= K;
    Out[I] += Level;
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
