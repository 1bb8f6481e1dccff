// The lane pass of the dithered 16-bit quantiser: a stretch of samples cut into parts that run side by side in the lanes of vector registers, in an SSE4.1 form and an AVX2 form.
#pragma once

#include <cstdint>

namespace EngineFunctions {

constexpr int32_t DitherStretch = 8192;   // samples per pass at most
constexpr int32_t DitherLanesSSE41 = 16;  // parts per pass in each form
constexpr int32_t DitherLanesAVX2 = 24;
constexpr int32_t DitherMostLanes = DitherLanesAVX2;
constexpr int32_t DitherShortest = 16;    // a part's own samples at least
constexpr int32_t DitherLongestWarmUp = 256;
constexpr int32_t DitherCheckEvery = 8;   // steps between the parts' recorded states
constexpr int32_t DitherMostChecks = (DitherLongestWarmUp + DitherStretch / DitherLanesSSE41 + DitherLanesSSE41 + 8) /
                                         DitherCheckEvery + 1;
// Below this magnitude a value may be flushed to zero in the doubled form and
// not in the plain one, or the other way round.
constexpr float TinyMagnitude = 0x1p-100f;

// One stretch for the lanes. The quantiser's block routine (EngineQuantizer.cpp)
// fills the inputs, and checks where each part met the one before it.
//
// Part j runs the samples from j * Own on, from no error at all (the first
// from the quantiser's errors), for WarmUp + Own samples; the last part runs
// to the end of the stretch. Its own samples are those after its warm-up (all
// of the first part's): their values go into Out, and stand from where the
// part's state equals, bit for bit, that of one run through the stretch: at
// its first own sample, where its predecessor ended, or at a state recorded
// later that the one-sample routine reaches when it takes over.
struct TDitherLanePass {
  // In.
  const float* Left = nullptr;
  const float* Right = nullptr;  // null for one channel
  // Where set (to Left and Right themselves), the samples are first limited
  // in place to -1..1, a NaN becoming 0, and quantised as limited.
  float* ClipLeft = nullptr;
  float* ClipRight = nullptr;
  int32_t Count = 0;             // samples (frames times channels), at most DitherStretch
  int32_t WarmUp = 0;            // at most DitherLongestWarmUp
  uint32_t RandomState = 0;      // the dither generator before the first sample
  float RandomValue = 0.0f;      // and its last value
  float DitherAmplitude = 0.0f;
  float Scale = 0.0f;
  float InvScale = 0.0f;
  float RoundingOffset = 0.0f;
  float Twice1 = 0.0f;           // the quantiser's errors: twice Error1,
  float Error2 = 0.0f;           // and Error2
  int32_t* Out = nullptr;        // Count values
  // Out.
  int32_t Lanes = 0;             // the parts
  int32_t Own = 0;               // each part's own samples (the last part's also the rest)
  // Each part's errors (twice Error1, and Error2) at its first own sample, and
  // after its last; and whether it met a value that its doubled arithmetic
  // could round otherwise than the one-sample routine.
  float StartTwice1[DitherMostLanes] = {};
  float StartError2[DitherMostLanes] = {};
  float EndTwice1[DitherMostLanes] = {};
  float EndError2[DitherMostLanes] = {};
  int32_t Doubt[DitherMostLanes] = {};
  // Each part's errors every DitherCheckEvery steps from its start: a part
  // that did not meet its predecessor at its first own sample may still meet
  // the run of the one-sample routine a few samples on.
  float CheckTwice1[DitherMostChecks][DitherMostLanes];
  float CheckError2[DitherMostChecks][DitherMostLanes];

  // Sample I of the stretch, in output order, as it stands.
  float Sample(int32_t I) const;
};

// Runs the parts; false, with Out untouched, when a sample is beyond full
// scale or not a number, or the stretch is too short for the parts.
bool RunDitherLanesSSE41(TDitherLanePass& P);  // needs SSE4.1
bool RunDitherLanesAVX2(TDitherLanePass& P);   // needs AVX2

// The dither generator: s -> s * DitherMultiplier + DitherIncrement; its
// steps taken Steps at once, and the value a state gives.
constexpr uint32_t DitherMultiplier = 5390977u;
constexpr uint32_t DitherIncrement = 51590961u;
struct TDitherJump {
  uint32_t Multiplier = 1, Increment = 0;
  uint32_t After(uint32_t State) const { return State * Multiplier + Increment; }
};
TDitherJump DitherJumpOf(int32_t Steps);
float RandomOfState(uint32_t State);

} // namespace EngineFunctions
