// The track mixer's output conversion: float blocks into clipped, dithered device samples.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/EngineClip.h"
#include "playback/EngineTrackMixer.h"

namespace {

using EngineFunctions::ClipFour;
using EngineFunctions::ClipOne;
using EngineFunctions::ClipSamples;
using EngineFunctions::TEngineQuantizer;

// Halving a sum of two singles. The plain form keeps extended precision until
// one rounding to single; the SSE form adds in single precision. They can
// differ only where the single sum overflows or leaves the normal range.
struct TFoldPlain {
  static float Fold(float L, float R) {
    return static_cast<float>((static_cast<long double>(L) + R) * 0.5L);
  }
};
struct TFoldSSE {
  static float Fold(float L, float R) { return (L + R) * 0.5f; }
};

// One quantiser value as a little-endian device sample. Unsigned samples are
// the signed value plus half the range, wrapping within the sample width.
template <int Bytes, bool Signed>
inline uint8_t* PutSample(uint8_t* Destination, int32_t Value) {
  uint32_t U = static_cast<uint32_t>(Value);
  if constexpr (!Signed) U += uint32_t{1} << (Bytes * 8 - 1);
  for (int I = 0; I < Bytes; ++I) Destination[I] = static_cast<uint8_t>(U >> (8 * I));
  return Destination + Bytes;
}

// Count quantiser values as device samples; signed 16-bit ones (the default
// format) eight at a time, as the quantiser keeps them within that range.
template <int Bytes, bool Signed>
uint8_t* PutSamples(uint8_t* Destination, const int32_t* Values, int32_t Count) {
  int32_t I = 0;
  if constexpr (Bytes == 2 && Signed) {
    for (; I + 8 <= Count; I += 8, Destination += 16) {
      const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Values + I));
      const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Values + I + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Destination), _mm_packs_epi32(Low, High));
    }
  }
  for (; I < Count; ++I) Destination = PutSample<Bytes, Signed>(Destination, Values[I]);
  return Destination;
}

// The quantiser runs once per written sample, in output order (left before
// right), so its dither and noise-shaping state follows the interleaved stream;
// it takes the samples a stretch at a time (long ones: its fast block routine
// works best on thousands of samples, up to 8192 at once, so that the default
// 75 ms block goes in one).
// Two channels are limited to -1..1 in place as they are quantised; one
// channel is folded from two already limited.
template <int Bytes, bool Signed, class TFold>
void WriteInteger(uint8_t* Destination, float* L, float* R, int32_t Frames, int32_t Channels,
                  TEngineQuantizer& Q) {
  constexpr int32_t Stretch = 4096;
  int32_t Values[2 * Stretch];
  float Folded[Stretch];
  for (int32_t Start = 0; Start < Frames; Start += Stretch) {
    const int32_t Count = std::min(Stretch, Frames - Start);
    if (Channels == 1) {
      for (int32_t I = 0; I < Count; ++I) Folded[I] = TFold::Fold(L[Start + I], R[Start + I]);
      EngineFunctions::QuantizeFrames(Q, Folded, nullptr, Count, Values);
    } else {
      EngineFunctions::ClipAndQuantizeFrames(Q, L + Start, R + Start, Count, Values);
    }
    Destination = PutSamples<Bytes, Signed>(Destination, Values, Count * Channels);
  }
}

using TIntegerWriter = void (*)(uint8_t*, float*, float*, int32_t, int32_t, TEngineQuantizer&);

template <class TFold>
TIntegerWriter ChooseIntegerWriter(int32_t Bits, bool Signed) {
  switch (Bits) {
    case 8: return Signed ? &WriteInteger<1, true, TFold> : &WriteInteger<1, false, TFold>;
    case 16: return Signed ? &WriteInteger<2, true, TFold> : &WriteInteger<2, false, TFold>;
    case 24: return Signed ? &WriteInteger<3, true, TFold> : &WriteInteger<3, false, TFold>;
    case 32: return Signed ? &WriteInteger<4, true, TFold> : &WriteInteger<4, false, TFold>;
    default: return nullptr;
  }
}

// The float samples go out as they are; Destination need not be aligned.
inline uint8_t* PutFloat(uint8_t* Destination, float Value) {
  std::memcpy(Destination, &Value, sizeof(float));
  return Destination + sizeof(float);
}

void WriteFloatPlain(uint8_t* Destination, const float* L, const float* R, int32_t Frames, int32_t Channels) {
  if (Channels == 1) {
    for (int32_t I = 0; I < Frames; ++I) Destination = PutFloat(Destination, TFoldPlain::Fold(L[I], R[I]));
    return;
  }
  for (int32_t I = 0; I < Frames; ++I) {
    Destination = PutFloat(Destination, L[I]);
    Destination = PutFloat(Destination, R[I]);
  }
}

void WriteFloatSSE(uint8_t* Destination, const float* L, const float* R, int32_t Frames, int32_t Channels) {
  auto* Out = reinterpret_cast<float*>(Destination);
  int32_t I = 0;
  if (Channels == 1) {
    const __m128 Half = _mm_set1_ps(0.5f);
    for (; I + 4 <= Frames; I += 4)
      _mm_storeu_ps(Out + I, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(L + I), _mm_loadu_ps(R + I)), Half));
    for (; I < Frames; ++I) PutFloat(Destination + I * 4, TFoldSSE::Fold(L[I], R[I]));
    return;
  }
  for (; I + 4 <= Frames; I += 4) {
    const __m128 Left = _mm_loadu_ps(L + I);
    const __m128 Right = _mm_loadu_ps(R + I);
    _mm_storeu_ps(Out + 2 * I, _mm_unpacklo_ps(Left, Right));
    _mm_storeu_ps(Out + 2 * I + 4, _mm_unpackhi_ps(Left, Right));
  }
  for (; I < Frames; ++I) {
    PutFloat(Destination + I * 8, L[I]);
    PutFloat(Destination + I * 8 + 4, R[I]);
  }
}

// ClipOutput of the two channels L and R (Frames each) and WriteFloatSSE of
// the stereo result in one pass: the buffers keep their clipped values.
void ClipAndWriteFloatStereoSSE(uint8_t* Destination, float* L, float* R, int32_t Frames) {
  auto* Out = reinterpret_cast<float*>(Destination);
  const __m128 Low = _mm_set1_ps(-1.0f);
  const __m128 High = _mm_set1_ps(1.0f);
  int32_t I = 0;
  for (; I + 4 <= Frames; I += 4) {
    const __m128 Left = ClipFour(_mm_loadu_ps(L + I), Low, High);
    const __m128 Right = ClipFour(_mm_loadu_ps(R + I), Low, High);
    _mm_storeu_ps(L + I, Left);
    _mm_storeu_ps(R + I, Right);
    _mm_storeu_ps(Out + 2 * I, _mm_unpacklo_ps(Left, Right));
    _mm_storeu_ps(Out + 2 * I + 4, _mm_unpackhi_ps(Left, Right));
  }
  for (; I < Frames; ++I) {
    L[I] = ClipOne(L[I]);
    R[I] = ClipOne(R[I]);
    PutFloat(Destination + I * 8, L[I]);
    PutFloat(Destination + I * 8 + 4, R[I]);
  }
}

} // namespace

void TEngineTrackMixer::ClipOutput(int32_t Frames, int32_t FirstChannel) {
  const int32_t Channels = std::clamp(static_cast<int32_t>(InternalChannels), 0, MaxInternalChannels);
  for (int32_t C = std::max(FirstChannel, 0); C < Channels; ++C) {
    std::vector<float>& Samples = Buffers[static_cast<size_t>(C)];
    float* Buffer = Samples.data();
    const int32_t Count = std::clamp(Frames, 0, static_cast<int32_t>(Samples.size()));
    // A NaN has no place in -1..1: it is silence from here on.
    ClipSamples(Buffer, Count);
  }
}

void TEngineTrackMixer::ConvertOutput(uint8_t* Destination, int32_t Frames) {
  const size_t Held = std::min(Buffers[0].size(), Buffers[1].size());
  Frames = std::clamp(Frames, 0, static_cast<int32_t>(std::min<size_t>(Held, static_cast<size_t>(MaxBufferLength))));
  if (Destination == nullptr || Frames == 0) return;
  if (OutputChannels != 1 && OutputChannels != 2) return;
  const bool SSE = EngineTypes::CPUSSE;
  // Stereo float output with clipping, the program's usual case: both in one
  // pass over the two buffers, the others clipped as ClipOutput does.
  if (Clipping && FloatOutput && SSE && OutputChannels == 2) {
    float* ClipL = Buffers[0].data();
    float* ClipR = Buffers[1].data();
    const int32_t Channels = std::clamp(static_cast<int32_t>(InternalChannels), 0, MaxInternalChannels);
    if (Channels >= 2) {
      if (FlipStereo) std::swap(ClipL, ClipR);
      ClipAndWriteFloatStereoSSE(Destination, ClipL, ClipR, Frames);
      for (int32_t C = 2; C < Channels; ++C) {
        std::vector<float>& Samples = Buffers[static_cast<size_t>(C)];
        ClipSamples(Samples.data(), std::clamp(Frames, 0, static_cast<int32_t>(Samples.size())));
      }
      return;
    }
  }
  // Integer output is always clipped; float output while Clipping is on. Two
  // channels of integer output are clipped as they are quantised.
  const bool ClipAsQuantised = !FloatOutput && OutputChannels == 2;
  if (Clipping || !FloatOutput) ClipOutput(Frames, ClipAsQuantised ? 2 : 0);
  float* L = Buffers[0].data();
  float* R = Buffers[1].data();
  if (FlipStereo) std::swap(L, R);
  if (FloatOutput) {
    if (SSE) WriteFloatSSE(Destination, L, R, Frames, OutputChannels);
    else WriteFloatPlain(Destination, L, R, Frames, OutputChannels);
    return;
  }
  const TIntegerWriter Write =
      SSE ? ChooseIntegerWriter<TFoldSSE>(Bits, SignedOutput) : ChooseIntegerWriter<TFoldPlain>(Bits, SignedOutput);
  if (Write != nullptr) Write(Destination, L, R, Frames, OutputChannels, Quantizer);
}
