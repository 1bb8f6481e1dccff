// Click removal: an ending voice's last level fades out over the rest of its block and the following blocks.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/EngineCriticalSection.h"

class TEngineTrack;
struct TEngineVoiceMix;

// Every routing-graph operator owns one. The tail a voice leaves is added at
// once to the rest of the block it ended in; what remains at the block's end
// is kept in two accumulators and faded into the following blocks by Process.
// The decay factor is the song's (TEngineTrack::SetMixingRate). The plain
// path (EngineTypes::CPUSSE clear) adds 1e-24 after each multiplication; the
// SSE path lets the tail decay into the flush-to-zero range.
class TEngineClickRemoval {
public:
  // The lock exists only when more than one processor mixes.
  explicit TEngineClickRemoval(TEngineTrack* Song);
  TEngineClickRemoval(const TEngineClickRemoval&) = delete;
  TEngineClickRemoval& operator=(const TEngineClickRemoval&) = delete;

  void Reset();
  // Hands over the last level of a voice that stopped at Left[0] / Right[0];
  // Frames is the rest of the block. The voice's ClickLeft and ClickRight are
  // flushed and then cleared.
  void AddChannel(TEngineVoiceMix& Voice, float* Left, int32_t Frames, float* Right);
  // Adds the accumulated tails to the first Frames samples of both buffers.
  void Process(float* Left, float* Right, int32_t Frames);

  // The per-frame factor k of the song (0.992 at 44100 Hz); 0.992 without a song.
  float GetDecayFactor() const;

  std::unique_ptr<TEngineCriticalSection> Lock;
  float AccumulatedLeft = 0.0f;
  float AccumulatedRight = 0.0f;
  TEngineTrack* Track = nullptr;
};
