// The voice filters, the amplifiers and the mix routine, each in a plain and an SSE form.
#include "playback/EngineMixerRoutines.h"

#include <xmmintrin.h>

#include "foundation/EngineFunctions.h"
#include "playback/EngineResamplingKernels.h"
#include "playback/EngineVoiceFilter.h"

using EngineResampling::AntiDenormal;
using EngineResamplingKernels::StoreSides;
using EngineResamplingKernels::ToSingle;
using namespace EngineVoiceFilter;

namespace {

// Last is inclusive and the values are flushed in the voice itself, so a caller names the first
// and last slot of a run that must lie consecutively in the slot enumeration.
void FlushSlots(float* Slots, int32_t First, int32_t Last) {
  for (int32_t I = First; I <= Last; ++I) EngineFunctions::FlushDenormal(Slots[I]);
}

// Frame I of both work buffers as lanes 0 and 1.
__m128 LoadSides(const TEngineMixerWorkBuffers& Work, int32_t I) {
  // The single loads clear the upper lanes, so lanes 2 and 3 are zero; the loops below compute
  // them along but store only lanes 0 and 1.
  return _mm_unpacklo_ps(_mm_load_ss(Work.Left + I), _mm_load_ss(Work.Right + I));
}

// Two history values of the left and right side as lanes 0 and 1, and back.
__m128 LoadPair(const float* Slots, int32_t Left, int32_t Right) { return _mm_setr_ps(Slots[Left], Slots[Right], 0.0f, 0.0f); }
void StorePair(__m128 V, float* Slots, int32_t Left, int32_t Right) { StoreSides(V, Slots[Left], Slots[Right]); }

// ---------------------------------------------------------------------------
// The resonant filters: one side with its history S1, S2.

template <bool HighPass>
void RetroSide(float* Buffer, int32_t Count, const float* Slots, float& S1, float& S2) {
  // Widening the coefficients makes the whole sum of a frame run in extended precision, so
  // ToSingle is the one rounding per output value.
  const long double A0 = Slots[fsA0];
  const long double B1 = Slots[fsRetroB1];
  const long double B2 = Slots[fsRetroB2];
  // The history is kept in locals during the loop, because a store to Buffer could otherwise alias
  // the float references S1 and S2 and force reloads on each frame.
  float H1 = S1;
  float H2 = S2;
  for (int32_t I = 0; I < Count; ++I) {
    const float X = Buffer[I];
    const float Y = ToSingle(A0 * X + B1 * H1 + B2 * H2 + AntiDenormal);
    Buffer[I] = Y;
    // The older value must move first, or H1 would be lost. With A0 = 0.5, B1 = 0.25, B2 = 0 and
    // input 1, 0 (offset ignored), the low-pass gives 0.5, then 0.125; the high-pass stores 0.5 -
    // 1 = -0.5 and gives 0.5, then -0.125.
    H2 = H1;
    H1 = HighPass ? Y - X : Y;
  }
  S1 = H1;
  S2 = H2;
}

template <bool HighPass>
void RetroPlain(TEngineVoiceMix& Voice, TEngineMixerWorkBuffers& Work, int32_t Count) {
  float* Slots = Voice.FilterCoefficients;
  // One flush covers both sides, so it has to come before the first RetroSide call; that function
  // then updates the same slots through its references.
  FlushSlots(Slots, fsRetroLeftS1, fsRetroRightS2);
  RetroSide<HighPass>(Work.Left, Count, Slots, Slots[fsRetroLeftS1], Slots[fsRetroLeftS2]);
  RetroSide<HighPass>(Work.Right, Count, Slots, Slots[fsRetroRightS1], Slots[fsRetroRightS2]);
}

template <bool HighPass>
void RetroSSE(TEngineVoiceMix& Voice, TEngineMixerWorkBuffers& Work, int32_t Count) {
  float* Slots = Voice.FilterCoefficients;
  const __m128 A0 = _mm_set1_ps(Slots[fsA0]);
  const __m128 B1 = _mm_set1_ps(Slots[fsRetroB1]);
  const __m128 B2 = _mm_set1_ps(Slots[fsRetroB2]);
  // Both sides share one recursion: lane 0 is left and lane 1 right, while each coefficient is
  // broadcast to all lanes.
  __m128 S1 = LoadPair(Slots, fsRetroLeftS1, fsRetroRightS1);
  __m128 S2 = LoadPair(Slots, fsRetroLeftS2, fsRetroRightS2);
  for (int32_t I = 0; I < Count; ++I) {
    const __m128 X = LoadSides(Work, I);
    // The newest history value is added last: the recursion then waits on
    // one product and one sum per frame instead of one product and two sums.
    const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(A0, X), _mm_mul_ps(B2, S2)), _mm_mul_ps(B1, S1));
    StoreSides(Y, Work.Left[I], Work.Right[I]);
    S2 = S1;
    S1 = HighPass ? _mm_sub_ps(Y, X) : Y;
  }
  // Without this write-back the next segment would restart from stale history and click at the
  // border.
  StorePair(S1, Slots, fsRetroLeftS1, fsRetroRightS1);
  StorePair(S2, Slots, fsRetroLeftS2, fsRetroRightS2);
}

// ---------------------------------------------------------------------------
// The biquad: one side with its history y1, y2, x1, x2 from slot History.

enum : int32_t { hY1 = 0, hY2 = 1, hX1 = 2, hX2 = 3 };

// History must point to four consecutive floats in the order of the enumeration above. The left
// and right side pass different bases but share the coefficients in Slots.
void BiquadSide(float* Buffer, int32_t Count, const float* Slots, float* History) {
  const long double B0 = Slots[fsB0];
  const long double B1 = Slots[fsB1];
  const long double B2 = Slots[fsB2];
  const long double A1 = Slots[fsA1];
  const long double A2 = Slots[fsA2];
  float Y1 = History[hY1], Y2 = History[hY2], X1 = History[hX1], X2 = History[hX2];
  for (int32_t I = 0; I < Count; ++I) {
    // The input is copied before the buffer is overwritten in place, since X1 and X2 must remember
    // inputs, not outputs.
    const float X = Buffer[I];
    const float Y = ToSingle(B0 * X + B1 * X1 + B2 * X2 + A1 * Y1 + A2 * Y2 + AntiDenormal);
    Buffer[I] = Y;
    X2 = X1;
    X1 = X;
    Y2 = Y1;
    Y1 = Y;
  }
  // With a Count of 0 the loop is skipped and the same four values are written back unchanged.
  History[hY1] = Y1, History[hY2] = Y2, History[hX1] = X1, History[hX2] = X2;
}

// ---------------------------------------------------------------------------
// The ramping amplifier's plain side.

void RampSide(float* Buffer, int32_t Count, float& Gain, float Step) {
  float G = Gain;
  for (int32_t I = 0; I < Count; ++I) {
    // The step is added in single precision, so the rounding accumulates as in the SSE ramp. From
    // gain 0 with step 0.25, four frames are multiplied by 0.25, 0.5, 0.75 and 1, and 1 is handed
    // back as the start for the next call.
    G += Step;
    Buffer[I] = ToSingle(static_cast<long double>(G) * Buffer[I] + AntiDenormal);
  }
  Gain = G;
}

// The offset is added after the product, so a gain of 0 leaves AntiDenormal in the buffer and not
// an exact zero.
void ScaleSide(float* Buffer, int32_t Count, float Gain) {
  for (int32_t I = 0; I < Count; ++I) Buffer[I] = ToSingle(static_cast<long double>(Gain) * Buffer[I] + AntiDenormal);
}

// Output is accumulated, not overwritten: it must already hold defined samples, and what earlier
// voices added stays in the sum.
void MixSide(const float* Work, float* Output, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) Output[I] = ToSingle(static_cast<long double>(Output[I]) + Work[I] + AntiDenormal);
}

} // namespace

// ---------------------------------------------------------------------------
// Filters.

void TEngineTrackMixerFilterLowPassRetro::Process(int32_t Count) { RetroPlain<false>(*Voice, *Work, Count); }
void TEngineTrackMixerFilterLowPassRetro::ProcessSSE(int32_t Count) { RetroSSE<false>(*Voice, *Work, Count); }
// The template argument changes only which value enters the history; the output formula is the one
// the low-pass uses.
void TEngineTrackMixerFilterHighPassRetro::Process(int32_t Count) { RetroPlain<true>(*Voice, *Work, Count); }
void TEngineTrackMixerFilterHighPassRetro::ProcessSSE(int32_t Count) { RetroSSE<true>(*Voice, *Work, Count); }

void TEngineTrackMixerFilterBiquad::Process(int32_t Count) {
  float* Slots = Voice->FilterCoefficients;
  // The flush runs to the last slot of the enumeration, which relies on the two biquad histories
  // standing at its end; a slot added behind them would be flushed too.
  FlushSlots(Slots, fsBiquadLeft, fsCount - 1);
  BiquadSide(Work->Left, Count, Slots, Slots + fsBiquadLeft);
  BiquadSide(Work->Right, Count, Slots, Slots + fsBiquadRight);
}

void TEngineTrackMixerFilterBiquad::ProcessSSE(int32_t Count) {
  float* Slots = Voice->FilterCoefficients;
  const __m128 B0 = _mm_set1_ps(Slots[fsB0]);
  const __m128 B1 = _mm_set1_ps(Slots[fsB1]);
  const __m128 B2 = _mm_set1_ps(Slots[fsB2]);
  const __m128 A1 = _mm_set1_ps(Slots[fsA1]);
  const __m128 A2 = _mm_set1_ps(Slots[fsA2]);
  // Slot bases of the two histories: adding an h index gives the same slot that BiquadSide reaches
  // through its History pointer.
  constexpr int32_t L = fsBiquadLeft;
  constexpr int32_t R = fsBiquadRight;
  __m128 Y1 = LoadPair(Slots, L + hY1, R + hY1);
  __m128 Y2 = LoadPair(Slots, L + hY2, R + hY2);
  __m128 X1 = LoadPair(Slots, L + hX1, R + hX1);
  __m128 X2 = LoadPair(Slots, L + hX2, R + hX2);
  for (int32_t I = 0; I < Count; ++I) {
    const __m128 X = LoadSides(*Work, I);
    // Floating-point addition is not associative, so regrouping these sums would change the low
    // bits of the output and, through the feedback, those of later frames.
    __m128 Y = _mm_add_ps(_mm_mul_ps(B0, X), _mm_mul_ps(B1, X1));
    Y = _mm_add_ps(Y, _mm_mul_ps(B2, X2));
    // The newest output is added last (see the retro filters).
    Y = _mm_add_ps(Y, _mm_mul_ps(A2, Y2));
    Y = _mm_add_ps(Y, _mm_mul_ps(A1, Y1));
    StoreSides(Y, Work->Left[I], Work->Right[I]);
    X2 = X1;
    // X still holds the input in its register; the work buffer cannot be read again for it, as it
    // now contains Y.
    X1 = X;
    Y2 = Y1;
    Y1 = Y;
  }
  StorePair(Y1, Slots, L + hY1, R + hY1);
  StorePair(Y2, Slots, L + hY2, R + hY2);
  StorePair(X1, Slots, L + hX1, R + hX1);
  StorePair(X2, Slots, L + hX2, R + hX2);
}

// ---------------------------------------------------------------------------
// Amplifiers.

void TEngineTrackMixerAmplifierNoRamping::Process(int32_t Count) {
  // The gains stay constant here, so the flushed copies are not written back and the voice keeps
  // its own values.
  float GainLeft = Voice->CurrentGainLeft;
  float GainRight = Voice->CurrentGainRight;
  EngineFunctions::FlushDenormal(GainLeft);
  EngineFunctions::FlushDenormal(GainRight);
  ScaleSide(Work->Left, Count, GainLeft);
  ScaleSide(Work->Right, Count, GainRight);
}

void TEngineTrackMixerAmplifierNoRamping::ProcessSSE(int32_t Count) {
  EngineFunctions::ScaleBufferSSE(Work->Left, Count, Voice->CurrentGainLeft);
  EngineFunctions::ScaleBufferSSE(Work->Right, Count, Voice->CurrentGainRight);
}

void TEngineTrackMixerAmplifierRamping::Process(int32_t Count) {
  float Gains[2] = {Voice->CurrentGainLeft, Voice->CurrentGainRight};
  float Steps[2] = {Voice->GainStepLeft, Voice->GainStepRight};
  // A step flushed to zero simply holds its gain for the whole segment.
  for (float* V : {&Gains[0], &Gains[1], &Steps[0], &Steps[1]}) EngineFunctions::FlushDenormal(*V);
  RampSide(Work->Left, Count, Gains[0], Steps[0]);
  RampSide(Work->Right, Count, Gains[1], Steps[1]);
  // The ramp has no target check: after Count frames the gain is the start plus Count steps, so
  // the caller must end the segment where the ramp ends.
  Voice->CurrentGainLeft = Gains[0];
  Voice->CurrentGainRight = Gains[1];
}

void TEngineTrackMixerAmplifierRamping::ProcessSSE(int32_t Count) {
  __m128 Gain = _mm_setr_ps(Voice->CurrentGainLeft, Voice->CurrentGainRight, 0.0f, 0.0f);
  const __m128 Step = _mm_setr_ps(Voice->GainStepLeft, Voice->GainStepRight, 0.0f, 0.0f);
  for (int32_t I = 0; I < Count; ++I) {
    // As in RampSide, the addition precedes the multiplication; swapping them would shift the ramp
    // by one frame against the plain form.
    Gain = _mm_add_ps(Gain, Step);
    StoreSides(_mm_mul_ps(Gain, LoadSides(*Work, I)), Work->Left[I], Work->Right[I]);
  }
  StoreSides(Gain, Voice->CurrentGainLeft, Voice->CurrentGainRight);
}

// ---------------------------------------------------------------------------
// The mix routine.

void TEngineTrackMixerMixer::Mix(int32_t Count, float* Left, float* Right) {
  // The cursors arrive by value and are not advanced for the caller, who has to move them by Count
  // itself.
  MixSide(Work->Left, Left, Count);
  MixSide(Work->Right, Right, Count);
}

void TEngineTrackMixerMixer::MixSSE(int32_t Count, float* Left, float* Right) {
  // The source comes first and the accumulated destination second.
  EngineFunctions::AddBufferSSE(Work->Left, Left, Count);
  EngineFunctions::AddBufferSSE(Work->Right, Right, Count);
}
