// The frame loops and small SSE steps that the resampler kernels of EngineResampling*.cpp share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <xmmintrin.h>

#include "playback/EngineResampling.h"

namespace EngineResamplingKernels {

// A mono source's frame at the position's whole part, or the first float
// (left) of a stereo source's frame there.
inline const float* MonoFrame(const TEngineVoiceMix& Voice, uint64_t Position) {
  return static_cast<const float*>(Voice.MixSource) + EngineResampling::WholePart(Position);
}
inline const float* StereoFrame(const TEngineVoiceMix& Voice, uint64_t Position) {
  return static_cast<const float*>(Voice.MixSource) + 2 * static_cast<ptrdiff_t>(EngineResampling::WholePart(Position));
}

// The two slot shapes: Value(Frame, Fraction) gives one output value of a mono
// source for both sides; Values(Frame, Fraction, Left, Right) the two of a
// stereo source.
template <typename TValue>
void RunMono(TEngineTrackMixerResampler& R, int32_t Count, TValue&& Value) {
  float* Left = R.Work->Left;
  float* Right = R.Work->Right;
  TEngineVoiceMix& Voice = *R.Voice;
  EngineResampling::ForEachFrame(Voice, Count, [&](int32_t I, uint64_t Position) {
    const float Y = Value(MonoFrame(Voice, Position), EngineResampling::FractionPart(Position));
    Left[I] = Y;
    Right[I] = Y;
  });
}

template <typename TValues>
void RunStereo(TEngineTrackMixerResampler& R, int32_t Count, TValues&& Values) {
  float* Left = R.Work->Left;
  float* Right = R.Work->Right;
  TEngineVoiceMix& Voice = *R.Voice;
  EngineResampling::ForEachFrame(Voice, Count, [&](int32_t I, uint64_t Position) {
    Values(StereoFrame(Voice, Position), EngineResampling::FractionPart(Position), Left[I], Right[I]);
  });
}

// Silence for a resampler whose table is missing; the position still moves.
inline void RunSilence(TEngineTrackMixerResampler& R, int32_t Count) {
  float* Left = R.Work->Left;
  float* Right = R.Work->Right;
  EngineResampling::ForEachFrame(*R.Voice, Count, [&](int32_t I, uint64_t) {
    Left[I] = 0.0f;
    Right[I] = 0.0f;
  });
}

// An extended-precision result of a plain kernel, rounded to single once.
inline float ToSingle(long double X) { return static_cast<float>(X); }

// Lanes 0 and 1 of V into Left and Right.
inline void StoreSides(__m128 V, float& Left, float& Right) {
  _mm_store_ss(&Left, V);
  _mm_store_ss(&Right, _mm_shuffle_ps(V, V, _MM_SHUFFLE(1, 1, 1, 1)));
}

// (v0 + v2) + (v1 + v3).
inline float PairwiseSum(__m128 V) {
  const __m128 Pairs = _mm_add_ps(V, _mm_movehl_ps(V, V));
  return _mm_cvtss_f32(_mm_add_ss(Pairs, _mm_shuffle_ps(Pairs, Pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

// Lanes (v0 + v2, v1 + v3): the left and right sums of a vector that holds
// two interleaved stereo products.
inline __m128 PairwiseSides(__m128 V) { return _mm_add_ps(V, _mm_movehl_ps(V, V)); }

} // namespace EngineResamplingKernels
