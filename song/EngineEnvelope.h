// Instrument envelopes (points, loops, pitch-pan, random variation, LFO settings) and the key map of an instrument.
#pragma once
#include <cstdint>

// One envelope of an instrument: up to 256 points of (tick, value, kind of the
// segment that starts there). The player runs loops, sustain, carry and the
// LFO; the envelope only holds their settings and answers its value at a tick.
class TEngineEnvelope {
public:
  static constexpr int32_t MaxPoints = 256;

  // Values of EnvelopeKind.
  enum : uint8_t { ekVolume = 1, ekPanning = 2, ekPitch = 3, ekFilterCutoff = 4, ekFilterResonance = 5 };
  // Segment kinds of Kinds and DefaultKind.
  enum : uint8_t {
    eikStep = 0,
    eikLinear = 1,
    eikCosine = 2,
    eikCubic = 3,
    eikHermite = 4,
    eikDefault = 128, // the point uses DefaultKind
  };

  // Create: the envelope of the given kind, cleared.
  explicit TEngineEnvelope(uint8_t AEnvelopeKind);

  // Two points at ticks 0 and 100 at the level the kind rests at (64 volume and
  // cutoff, 32 panning and pitch, 0 resonance), every switch and setting off.
  void Clear();
  // Copies every field, the envelope kind included.
  void Assign(const TEngineEnvelope& Source);
  // The value at tick Position. Before the first point the curve starts at tick 0
  // from ValueBeforeFirst. Only songs of the own type honour the segment kinds;
  // every other type interpolates linearly. SongType is a TEngineTrackType value.
  float Evaluate(int32_t Position, int32_t ValueBeforeFirst, uint8_t SongType) const;

  // The level of both points after Clear for an envelope of this kind.
  uint8_t DefaultLevel() const;

  uint16_t Ticks[MaxPoints] = {};  // ascending
  uint8_t Values[MaxPoints] = {};
  uint8_t Kinds[MaxPoints] = {};
  uint8_t EnvelopeKind = 0;
  uint16_t Count = 0;              // points in use, 0..256
  uint16_t LoopStart = 0;          // point indices
  uint16_t LoopEnd = 0;
  uint16_t SustainStart = 0;       // equal to SustainEnd for a single sustain point
  uint16_t SustainEnd = 0;
  // IT envelope flag bits 0..3 in this order.
  bool Enabled = false;
  bool Loop = false;
  bool SustainLoop = false;
  bool Carry = false;
  uint8_t Swing = 0;               // random variation (random volume or panning)
  uint8_t PitchPanCenter = 60;     // note
  int8_t PitchPanSeparation = 0;
  uint8_t LFOWaveform = 0;         // 1 square, 2 ramp, 3 inverted ramp, 4 random; else sine
  uint8_t LFOSpeed = 0;            // phase step per tick
  uint8_t LFODepth = 0;            // 0 switches the LFO off
  uint8_t LFOSweep = 0;            // depth growth per tick; 0 full depth at once
  int8_t LFOOffset = 0;
  uint8_t DefaultKind = eikLinear;
};

// The key map of an instrument: for each of the keys 1..128 the sample that
// sounds and the note it plays.
class TEngineNoteMapper {
public:
  static constexpr int32_t KeyCount = 128;
  // Sample numbers above this are not samples a key can play.
  static constexpr uint16_t MaxSampleNumber = 512;

  // Create: remembers DefaultSample and clears the map.
  explicit TEngineNoteMapper(uint16_t ADefaultSample);

  // Every key plays sample 0 (none) at its own note.
  void Clear();
  // Every key plays DefaultSample at its own note.
  void SetDefault();
  // Copies the samples and notes, not DefaultSample.
  void Assign(const TEngineNoteMapper& Source);
  // The note of key 1..128; 0 for any other key.
  uint8_t GetNote(int32_t Key) const;
  // The sample of key 1..128; 0 for any other key and for stored numbers of 0
  // or above 512.
  uint16_t GetSample(int32_t Key) const;

  uint16_t Samples[KeyCount] = {}; // index Key - 1; 0 = no sample
  uint8_t Notes[KeyCount] = {};    // index Key - 1
  uint16_t DefaultSample = 0;
};
