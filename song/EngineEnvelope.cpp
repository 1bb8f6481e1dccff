// Instrument envelopes and key maps: clearing, copying, evaluation and key look-ups.
#include "song/EngineEnvelope.h"

#include <algorithm>
#include <cstring>

#include "foundation/EngineFunctions.h"

namespace {

// TEngineTrackType's value of the own module type: the only type whose
// envelopes honour the interpolation kind of each segment.
constexpr uint8_t OwnSongType = 6;

} // namespace

// ---------------------------------------------------------------------------
// TEngineEnvelope

TEngineEnvelope::TEngineEnvelope(uint8_t AEnvelopeKind) : EnvelopeKind(AEnvelopeKind) { Clear(); }

uint8_t TEngineEnvelope::DefaultLevel() const {
  switch (EnvelopeKind) {
    case ekPanning:
    case ekPitch:
      return 32;
    case ekFilterResonance:
      return 0;
    default:
      return 64;
  }
}

void TEngineEnvelope::Clear() {
  std::memset(Ticks, 0, sizeof(Ticks));
  std::memset(Values, 0, sizeof(Values));
  std::memset(Kinds, eikDefault, sizeof(Kinds));
  const uint8_t Level = DefaultLevel();
  Ticks[0] = 0;
  Ticks[1] = 100;
  Values[0] = Level;
  Values[1] = Level;
  Count = 2;
  LoopStart = 0;
  LoopEnd = 0;
  SustainStart = 0;
  SustainEnd = 0;
  Enabled = false;
  Loop = false;
  SustainLoop = false;
  Carry = false;
  Swing = 0;
  PitchPanCenter = 60;
  PitchPanSeparation = 0;
  LFOWaveform = 0;
  LFOSpeed = 0;
  LFODepth = 0;
  LFOSweep = 0;
  LFOOffset = 0;
  DefaultKind = eikLinear;
}

void TEngineEnvelope::Assign(const TEngineEnvelope& Source) {
  if (&Source != this) *this = Source;
}

float TEngineEnvelope::Evaluate(int32_t Position, int32_t ValueBeforeFirst, uint8_t SongType) const {
  // Count is a file's word; never read past the arrays for a larger one.
  const int32_t N = std::min<int32_t>(Count, MaxPoints);
  if (N <= 0) return 0.0f;

  // The end point: the first point (the last one excepted) at or after Position.
  int32_t EndIndex = N - 1;
  for (int32_t I = 0; I < N - 1; ++I) {
    if (static_cast<int32_t>(Ticks[I]) >= Position) {
      EndIndex = I;
      break;
    }
  }
  const int32_t EndTick = Ticks[EndIndex];
  const int32_t EndValue = Values[EndIndex];

  // StartIndex -1 stands for the virtual point at tick 0 before the first point.
  int32_t StartIndex;
  int32_t StartTick;
  int32_t StartValue;
  if (Position >= EndTick) {
    StartIndex = EndIndex;
    StartTick = EndTick;
    StartValue = EndValue;
  } else if (EndIndex != 0) {
    StartIndex = EndIndex - 1;
    StartTick = Ticks[StartIndex];
    StartValue = Values[StartIndex];
  } else {
    StartIndex = -1;
    StartTick = 0;
    StartValue = ValueBeforeFirst;
  }

  Position = std::min(Position, EndTick);

  uint8_t Kind = Kinds[std::max(StartIndex, 0)];
  if (Kind == eikDefault) Kind = DefaultKind;
  if (SongType != OwnSongType) Kind = eikLinear;

  if (Kind == eikStep) return static_cast<float>(Position >= EndTick ? EndValue : StartValue);
  if (Kind > eikHermite || StartTick >= EndTick || StartTick >= Position)
    return static_cast<float>(StartValue);

  if (Kind == eikLinear) {
    const int64_t Product = static_cast<int64_t>(Position - StartTick) *
                            (static_cast<int64_t>(EndValue) - StartValue);
    return static_cast<float>(StartValue) +
           static_cast<float>(Product) / static_cast<float>(EndTick - StartTick);
  }

  const float T = static_cast<float>(Position - StartTick) / static_cast<float>(EndTick - StartTick);
  const float Y1 = static_cast<float>(StartValue);
  const float Y2 = static_cast<float>(EndValue);
  if (Kind == eikCosine) return EngineFunctions::CosineInterpolate(T, Y1, Y2);

  // The neighbours of the segment; at either end of the envelope the segment's
  // own end value stands in for the missing one.
  const float Y0 = StartIndex > 0 ? static_cast<float>(Values[StartIndex - 1]) : Y1;
  const float Y3 = EndIndex + 1 < N ? static_cast<float>(Values[EndIndex + 1]) : Y2;
  if (Kind == eikCubic) return EngineFunctions::CubicInterpolate(T, Y0, Y1, Y2, Y3);
  return EngineFunctions::HermiteInterpolate(T, Y0, Y1, Y2, Y3, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// TEngineNoteMapper

TEngineNoteMapper::TEngineNoteMapper(uint16_t ADefaultSample) : DefaultSample(ADefaultSample) {
  Clear();
}

void TEngineNoteMapper::Clear() {
  for (int32_t K = 0; K < KeyCount; ++K) {
    Samples[K] = 0;
    Notes[K] = static_cast<uint8_t>(K + 1);
  }
}

void TEngineNoteMapper::SetDefault() {
  for (int32_t K = 0; K < KeyCount; ++K) {
    Samples[K] = DefaultSample;
    Notes[K] = static_cast<uint8_t>(K + 1);
  }
}

void TEngineNoteMapper::Assign(const TEngineNoteMapper& Source) {
  if (&Source == this) return;
  std::memcpy(Samples, Source.Samples, sizeof(Samples));
  std::memcpy(Notes, Source.Notes, sizeof(Notes));
}

uint8_t TEngineNoteMapper::GetNote(int32_t Key) const {
  if (Key < 1 || Key > KeyCount) return 0;
  return Notes[Key - 1];
}

uint16_t TEngineNoteMapper::GetSample(int32_t Key) const {
  if (Key < 1 || Key > KeyCount) return 0;
  const uint16_t Sample = Samples[Key - 1];
  return Sample > MaxSampleNumber ? 0 : Sample;
}
