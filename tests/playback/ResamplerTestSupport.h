// Shared rig of the resampler and mixer-routine tests: a voice over a source with guard frames, work buffers, the tables, and the SSE denormal mode.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>
#include <xmmintrin.h>

#include "foundation/EngineFunctions.h"
#include "playback/EngineResampling.h"

namespace ResamplerTest {

// The plain and SSE slots, chosen by tests that compare them.
enum class TSlot { Plain, SSE };

// A 32.32 position of frame Whole (negative in the guard before the start).
inline uint64_t At(int64_t Whole, uint32_t Fraction = 0) {
  return (static_cast<uint64_t>(Whole) << 32) | Fraction;
}
inline int64_t Step(double Frames) { return static_cast<int64_t>(Frames * 4294967296.0); }

inline uint32_t Bits(float X) { return std::bit_cast<uint32_t>(X); }

// The shared tables the kernels read, made once for the test program without
// going through the unit's start (which writes the engine log).
inline void EnsureTables() {
  if (!EngineResampling::CubicSpline) EngineResampling::CubicSpline = std::make_unique<TEngineCubicSpline>();
  if (!EngineResampling::PolyphaseFir) EngineResampling::PolyphaseFir = std::make_unique<TEnginePolyphaseFir>();
}

// A voice playing Frames (interleaved when Channels is 2) with Guard zero
// frames on both sides, as the render copies have, and Count-frame work buffers.
class TRig {
public:
  static constexpr int32_t Guard = 1100;

  TRig(int32_t AFrames, int32_t AChannels, int32_t Count = 256)
      : Channels(AChannels), Data(static_cast<size_t>(AFrames + 2 * Guard) * AChannels, 0.0f), Left(Count), Right(Count) {
    Voice.MixSource = Data.data() + static_cast<size_t>(Guard) * Channels;
    Work.Left = Left.data();
    Work.Right = Right.data();
  }

  float& Frame(int32_t Index, int32_t Side = 0) { return Data[static_cast<size_t>(Guard + Index) * Channels + Side]; }

  // Count frames from Position at Increment through the slot of the source's
  // channel count.
  void Run(TEngineTrackMixerResampler& R, TSlot Slot, int32_t Count, uint64_t Position, int64_t Increment) {
    Voice.Position = Position;
    Voice.Increment = Increment;
    R.Voice = &Voice;
    R.Work = &Work;
    if (Channels == 1) Slot == TSlot::SSE ? R.ResampleMonoSSE(Count) : R.ResampleMono(Count);
    else Slot == TSlot::SSE ? R.ResampleStereoSSE(Count) : R.ResampleStereo(Count);
  }

  int32_t Channels;
  std::vector<float> Data;
  std::vector<float> Left;
  std::vector<float> Right;
  TEngineVoiceMix Voice;
  TEngineMixerWorkBuffers Work;
};

// Tests that run SSE kernels: flush-to-zero and denormals-are-zero on, as on
// every mixing thread, and the thread's mode put back afterwards.
class SSEModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    _mm_setcsr(SavedCsr | 0x8040u);
    EnsureTables();
  }
  void TearDown() override { _mm_setcsr(SavedCsr); }

  const unsigned SavedCsr = _mm_getcsr();
};

// A reproducible source of values in -1..1 (no library generator, so every
// platform draws the same).
class TNoise {
public:
  explicit TNoise(uint32_t Seed) : State(Seed) {}
  float Next() {
    State = State * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(State)) * 0x1p-31f;
  }
  uint32_t NextWord() {
    State = State * 1664525u + 1013904223u;
    return State;
  }

private:
  uint32_t State;
};

} // namespace ResamplerTest
