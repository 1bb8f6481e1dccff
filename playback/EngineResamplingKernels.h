// The frame loops and small SSE steps that the resampler kernels of EngineResampling*.cpp share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "playback/EngineResampling.h"
#include "playback/EngineVoiceFilter.h"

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

// The voice filters of the fused loop, one frame at a time with the lanes
// and operations of the SSE filter routines (EngineMixerRoutines.cpp): left
// in lane 0, right in lane 1, the history loaded at entry and stored back.
template <TEngineMixTarget::TFilter Kind>
struct TFusedFilter;

template <>
struct TFusedFilter<TEngineMixTarget::NoFilter> {
  explicit TFusedFilter(const float*) {}
  void Run(float&, float&) {}
  void Store(float*) const {}
};

inline __m128 FilterPair(const float* Slots, int32_t Left, int32_t Right) {
  return _mm_setr_ps(Slots[Left], Slots[Right], 0.0f, 0.0f);
}

inline void StoreFilterPair(__m128 V, float* Slots, int32_t Left, int32_t Right) {
  _mm_store_ss(&Slots[Left], V);
  _mm_store_ss(&Slots[Right], _mm_shuffle_ps(V, V, _MM_SHUFFLE(1, 1, 1, 1)));
}

template <bool HighPass>
struct TFusedRetroFilter {
  __m128 A0, B1, B2, S1, S2;
  explicit TFusedRetroFilter(const float* Slots)
      : A0(_mm_set1_ps(Slots[EngineVoiceFilter::fsA0])), B1(_mm_set1_ps(Slots[EngineVoiceFilter::fsRetroB1])),
        B2(_mm_set1_ps(Slots[EngineVoiceFilter::fsRetroB2])),
        S1(FilterPair(Slots, EngineVoiceFilter::fsRetroLeftS1, EngineVoiceFilter::fsRetroRightS1)),
        S2(FilterPair(Slots, EngineVoiceFilter::fsRetroLeftS2, EngineVoiceFilter::fsRetroRightS2)) {}
  void Run(float& L, float& R) {
    const __m128 X = _mm_unpacklo_ps(_mm_set_ss(L), _mm_set_ss(R));
    const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(A0, X), _mm_mul_ps(B2, S2)), _mm_mul_ps(B1, S1));
    L = _mm_cvtss_f32(Y);
    R = _mm_cvtss_f32(_mm_shuffle_ps(Y, Y, _MM_SHUFFLE(1, 1, 1, 1)));
    S2 = S1;
    S1 = HighPass ? _mm_sub_ps(Y, X) : Y;
  }
  void Store(float* Slots) const {
    StoreFilterPair(S1, Slots, EngineVoiceFilter::fsRetroLeftS1, EngineVoiceFilter::fsRetroRightS1);
    StoreFilterPair(S2, Slots, EngineVoiceFilter::fsRetroLeftS2, EngineVoiceFilter::fsRetroRightS2);
  }
};

template <>
struct TFusedFilter<TEngineMixTarget::LowPass> : TFusedRetroFilter<false> {
  using TFusedRetroFilter<false>::TFusedRetroFilter;
};

template <>
struct TFusedFilter<TEngineMixTarget::HighPass> : TFusedRetroFilter<true> {
  using TFusedRetroFilter<true>::TFusedRetroFilter;
};

template <>
struct TFusedFilter<TEngineMixTarget::Biquad> {
  // The history slots of each side: y1, y2, x1, x2 from fsBiquadLeft/Right.
  static constexpr int32_t L = EngineVoiceFilter::fsBiquadLeft;
  static constexpr int32_t R = EngineVoiceFilter::fsBiquadRight;
  __m128 B0, B1, B2, A1, A2, Y1, Y2, X1, X2;
  explicit TFusedFilter(const float* Slots)
      : B0(_mm_set1_ps(Slots[EngineVoiceFilter::fsB0])), B1(_mm_set1_ps(Slots[EngineVoiceFilter::fsB1])),
        B2(_mm_set1_ps(Slots[EngineVoiceFilter::fsB2])), A1(_mm_set1_ps(Slots[EngineVoiceFilter::fsA1])),
        A2(_mm_set1_ps(Slots[EngineVoiceFilter::fsA2])), Y1(FilterPair(Slots, L + 0, R + 0)),
        Y2(FilterPair(Slots, L + 1, R + 1)), X1(FilterPair(Slots, L + 2, R + 2)), X2(FilterPair(Slots, L + 3, R + 3)) {}
  void Run(float& Left, float& Right) {
    const __m128 X = _mm_unpacklo_ps(_mm_set_ss(Left), _mm_set_ss(Right));
    __m128 Y = _mm_add_ps(_mm_mul_ps(B0, X), _mm_mul_ps(B1, X1));
    Y = _mm_add_ps(Y, _mm_mul_ps(B2, X2));
    Y = _mm_add_ps(Y, _mm_mul_ps(A2, Y2));
    Y = _mm_add_ps(Y, _mm_mul_ps(A1, Y1));
    Left = _mm_cvtss_f32(Y);
    Right = _mm_cvtss_f32(_mm_shuffle_ps(Y, Y, _MM_SHUFFLE(1, 1, 1, 1)));
    X2 = X1;
    X1 = X;
    Y2 = Y1;
    Y1 = Y;
  }
  void Store(float* Slots) const {
    StoreFilterPair(Y1, Slots, L + 0, R + 0);
    StoreFilterPair(Y2, Slots, L + 1, R + 1);
    StoreFilterPair(X1, Slots, L + 2, R + 2);
    StoreFilterPair(X2, Slots, L + 3, R + 3);
  }
};

// No look-ahead: the default of the fused loop below.
struct TNoLookAhead {
  void operator()(uint64_t) const {}
};

// The fused loop of one gain form (its frame functions are forced inline: a
// call per frame would cost more than the passes the loop saves): Frame(Position, Left, Right) computes one
// frame as the SSE slot does; four frames at a time are scaled and added to
// the cursors with the single-precision operations of the SSE amplifiers and
// mix routine (each lane alone, so four at once round as one at a time).
// LookAhead(Position) is called with the position Lead increments ahead of
// each frame, for a kernel that prefetches its table rows.
template <TEngineMixTarget::TGain Gain, TEngineMixTarget::TFilter Filter, typename TFrame, typename TLookAhead>
void MixFramesAs(TEngineVoiceMix& Voice, int32_t Count, TEngineMixTarget& Target, TFrame& Frame,
                 TLookAhead& LookAhead, int32_t Lead) {
  TFusedFilter<Filter> Filtered(Voice.FilterCoefficients);
  uint64_t Position = Voice.Position;
  const uint64_t Step = static_cast<uint64_t>(Voice.Increment);
  uint64_t AheadPosition = Position + Step * static_cast<uint64_t>(Lead);
  float* OutLeft = Target.Left;
  float* OutRight = Target.Right;
  float GainLeft = Voice.CurrentGainLeft;
  float GainRight = Voice.CurrentGainRight;
  const float StepLeft = Voice.GainStepLeft;
  const float StepRight = Voice.GainStepRight;
  const __m128 ConstantLeft = _mm_set1_ps(GainLeft);
  const __m128 ConstantRight = _mm_set1_ps(GainRight);
  __m128 LastLeft = _mm_setzero_ps();
  __m128 LastRight = _mm_setzero_ps();
  const bool Peaks = Target.Peaks;
  const __m128 Magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 PeakLeft = _mm_setzero_ps();
  __m128 PeakRight = _mm_setzero_ps();
  int32_t I = 0;
  for (; I + 4 <= Count; I += 4) {
    // Four frames in registers, joined into one vector per side (a vector
    // load of four scalar stores would stall on the store forwarding).
    __m128 VL, VR;
    if constexpr (Filter == TEngineMixTarget::NoFilter && requires { Frame.Quad(Position, Step, VL, VR); }) {
      // A kernel that computes four frames at once, lane by lane as one at a time.
      for (int32_t K = 0; K < 4; ++K, AheadPosition += Step) LookAhead(AheadPosition);
      Frame.Quad(Position, Step, VL, VR);
      Position += 4 * Step;
    } else {
      float L0, R0, L1, R1, L2, R2, L3, R3;
      auto One = [&](float& L, float& R) __attribute__((always_inline)) {
        LookAhead(AheadPosition);
        AheadPosition += Step;
        Frame(Position, L, R);
        Filtered.Run(L, R);
        Position += Step;
      };
      One(L0, R0);
      One(L1, R1);
      One(L2, R2);
      One(L3, R3);
      VL = _mm_setr_ps(L0, L1, L2, L3);
      VR = _mm_setr_ps(R0, R1, R2, R3);
    }
    if constexpr (Gain == TEngineMixTarget::Constant) {
      VL = _mm_mul_ps(VL, ConstantLeft);
      VR = _mm_mul_ps(VR, ConstantRight);
    } else if constexpr (Gain == TEngineMixTarget::Ramp) {
      const float GL0 = GainLeft += StepLeft, GR0 = GainRight += StepRight;
      const float GL1 = GainLeft += StepLeft, GR1 = GainRight += StepRight;
      const float GL2 = GainLeft += StepLeft, GR2 = GainRight += StepRight;
      const float GL3 = GainLeft += StepLeft, GR3 = GainRight += StepRight;
      VL = _mm_mul_ps(_mm_setr_ps(GL0, GL1, GL2, GL3), VL);
      VR = _mm_mul_ps(_mm_setr_ps(GR0, GR1, GR2, GR3), VR);
    }
    _mm_storeu_ps(OutLeft + I, _mm_add_ps(_mm_loadu_ps(OutLeft + I), VL));
    _mm_storeu_ps(OutRight + I, _mm_add_ps(_mm_loadu_ps(OutRight + I), VR));
    if (Peaks) {
      PeakLeft = _mm_max_ps(PeakLeft, _mm_and_ps(VL, Magnitude));
      PeakRight = _mm_max_ps(PeakRight, _mm_and_ps(VR, Magnitude));
    }
    LastLeft = _mm_shuffle_ps(VL, VL, _MM_SHUFFLE(3, 3, 3, 3));
    LastRight = _mm_shuffle_ps(VR, VR, _MM_SHUFFLE(3, 3, 3, 3));
  }
  for (; I < Count; ++I) {
    float L, R;
    LookAhead(AheadPosition);
    AheadPosition += Step;
    Frame(Position, L, R);
    Filtered.Run(L, R);
    Position += Step;
    __m128 VL = _mm_set_ss(L);
    __m128 VR = _mm_set_ss(R);
    if constexpr (Gain == TEngineMixTarget::Constant) {
      VL = _mm_mul_ss(VL, ConstantLeft);
      VR = _mm_mul_ss(VR, ConstantRight);
    } else if constexpr (Gain == TEngineMixTarget::Ramp) {
      GainLeft += StepLeft;
      GainRight += StepRight;
      VL = _mm_mul_ss(_mm_set_ss(GainLeft), VL);
      VR = _mm_mul_ss(_mm_set_ss(GainRight), VR);
    }
    _mm_store_ss(OutLeft + I, _mm_add_ss(_mm_load_ss(OutLeft + I), VL));
    _mm_store_ss(OutRight + I, _mm_add_ss(_mm_load_ss(OutRight + I), VR));
    if (Peaks) {
      PeakLeft = _mm_max_ss(PeakLeft, _mm_and_ps(VL, Magnitude));
      PeakRight = _mm_max_ss(PeakRight, _mm_and_ps(VR, Magnitude));
    }
    LastLeft = VL;
    LastRight = VR;
  }
  if (Peaks) {
    // The largest of the four lanes.
    PeakLeft = _mm_max_ps(PeakLeft, _mm_movehl_ps(PeakLeft, PeakLeft));
    PeakLeft = _mm_max_ss(PeakLeft, _mm_shuffle_ps(PeakLeft, PeakLeft, 1));
    PeakRight = _mm_max_ps(PeakRight, _mm_movehl_ps(PeakRight, PeakRight));
    PeakRight = _mm_max_ss(PeakRight, _mm_shuffle_ps(PeakRight, PeakRight, 1));
    Target.PeakLeft = _mm_cvtss_f32(PeakLeft);
    Target.PeakRight = _mm_cvtss_f32(PeakRight);
  }
  Voice.Position = Position;
  Filtered.Store(Voice.FilterCoefficients);
  if constexpr (Gain == TEngineMixTarget::Ramp) {
    Voice.CurrentGainLeft = GainLeft;
    Voice.CurrentGainRight = GainRight;
  }
  Target.LastLeft = _mm_cvtss_f32(LastLeft);
  Target.LastRight = _mm_cvtss_f32(LastRight);
}

// The fused slot's frame walk over the target's gain form and filter (see
// TEngineMixTarget and the resampler's MixMonoSSE). WithFilters false leaves
// out the filtered forms (the caller has checked that the target has none).
template <TEngineMixTarget::TFilter Filter, typename TFrame, typename TLookAhead>
void MixFramesWith(TEngineVoiceMix& Voice, int32_t Count, TEngineMixTarget& Target, TFrame& Frame,
                   TLookAhead& LookAhead, int32_t Lead) {
  switch (Target.Gain) {
  case TEngineMixTarget::Unity:
    MixFramesAs<TEngineMixTarget::Unity, Filter>(Voice, Count, Target, Frame, LookAhead, Lead);
    break;
  case TEngineMixTarget::Constant:
    MixFramesAs<TEngineMixTarget::Constant, Filter>(Voice, Count, Target, Frame, LookAhead, Lead);
    break;
  case TEngineMixTarget::Ramp:
    MixFramesAs<TEngineMixTarget::Ramp, Filter>(Voice, Count, Target, Frame, LookAhead, Lead);
    break;
  }
}

template <bool WithFilters = true, typename TFrame, typename TLookAhead = TNoLookAhead>
void MixFrames(TEngineVoiceMix& Voice, int32_t Count, TEngineMixTarget& Target, TFrame&& Frame,
               TLookAhead&& LookAhead = {}, int32_t Lead = 0) {
  if (Count <= 0) return;
  if constexpr (WithFilters) {
    switch (Target.Filter) {
    case TEngineMixTarget::LowPass:
      return MixFramesWith<TEngineMixTarget::LowPass>(Voice, Count, Target, Frame, LookAhead, Lead);
    case TEngineMixTarget::HighPass:
      return MixFramesWith<TEngineMixTarget::HighPass>(Voice, Count, Target, Frame, LookAhead, Lead);
    case TEngineMixTarget::Biquad:
      return MixFramesWith<TEngineMixTarget::Biquad>(Voice, Count, Target, Frame, LookAhead, Lead);
    case TEngineMixTarget::NoFilter: break;
    }
  }
  MixFramesWith<TEngineMixTarget::NoFilter>(Voice, Count, Target, Frame, LookAhead, Lead);
}

// A mono kernel's frame for the fused loop, with Value's four-frame form
// when it has one: Value.Quad(Frames, Fractions) of four frames' sources and
// fractions, giving the four values in the lanes.
template <typename TValue>
struct TMonoFrame {
  TEngineVoiceMix& Voice;
  TValue& Value;
  __attribute__((always_inline)) void operator()(uint64_t Position, float& Left, float& Right) const {
    Left = Right = Value(MonoFrame(Voice, Position), EngineResampling::FractionPart(Position));
  }
};

template <typename TValue>
struct TMonoQuadFrame : TMonoFrame<TValue> {
  __attribute__((always_inline)) void Quad(uint64_t Position, uint64_t Step, __m128& Left, __m128& Right) const {
    const uint64_t P1 = Position + Step, P2 = P1 + Step, P3 = P2 + Step;
    const float* const Frames[4] = {MonoFrame(this->Voice, Position), MonoFrame(this->Voice, P1),
                                    MonoFrame(this->Voice, P2), MonoFrame(this->Voice, P3)};
    const uint32_t Fractions[4] = {EngineResampling::FractionPart(Position), EngineResampling::FractionPart(P1),
                                   EngineResampling::FractionPart(P2), EngineResampling::FractionPart(P3)};
    Left = Right = this->Value.Quad(Frames, Fractions);
  }
};

// The fused forms of RunMono and RunStereo.
template <typename TValue, typename TLookAhead = TNoLookAhead>
void MixMono(TEngineTrackMixerResampler& R, int32_t Count, TEngineMixTarget& Target, TValue&& Value,
             TLookAhead&& LookAhead = {}, int32_t Lead = 0) {
  TEngineVoiceMix& Voice = *R.Voice;
  if constexpr (requires(const float* const* F, const uint32_t* W) { Value.Quad(F, W); })
    MixFrames(Voice, Count, Target, TMonoQuadFrame<TValue>{{Voice, Value}}, LookAhead, Lead);
  else
    MixFrames(Voice, Count, Target, TMonoFrame<TValue>{Voice, Value}, LookAhead, Lead);
}

template <typename TValues, typename TLookAhead = TNoLookAhead>
void MixStereo(TEngineTrackMixerResampler& R, int32_t Count, TEngineMixTarget& Target, TValues&& Values,
               TLookAhead&& LookAhead = {}, int32_t Lead = 0) {
  TEngineVoiceMix& Voice = *R.Voice;
  MixFrames(
      Voice, Count, Target,
      [&](uint64_t Position, float& Left, float& Right) __attribute__((always_inline)) {
        Values(StereoFrame(Voice, Position), EngineResampling::FractionPart(Position), Left, Right);
      },
      LookAhead, Lead);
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
