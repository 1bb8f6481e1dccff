// A second independent reader for module tests: what libxmp sees in a module file
// (its module info), in plain records that compare whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace XMPOracle {

struct TEnvelope {
  int32_t Flags = 0, Points = 0, Scale = 0, Sustain = 0, SustainEnd = 0, LoopStart = 0, LoopEnd = 0;
  std::vector<int32_t> Data; // tick and value per point
  bool operator==(const TEnvelope&) const = default;
};

struct TSubInstrument {
  int32_t Volume = 0, GlobalVolume = 0, Panning = 0, Transpose = 0, Finetune = 0, VibratoWaveform = 0,
          VibratoDepth = 0, VibratoRate = 0, VibratoSweep = 0, RandomVolume = 0, Sample = 0, NewNoteAction = 0,
          DuplicateCheck = 0, DuplicateAction = 0, FilterCutoff = 0, FilterResonance = 0;
  bool operator==(const TSubInstrument&) const = default;
};

struct TInstrument {
  std::string Name;
  int32_t Volume = 0, Fadeout = 0;
  TEnvelope VolumeEnvelope, PanningEnvelope, PitchEnvelope;
  std::vector<TSubInstrument> Subs;
  std::vector<int32_t> KeyMap, KeyTranspose; // sub-instrument and transpose per key
  bool operator==(const TInstrument&) const = default;
};

struct TSample {
  std::string Name;
  int32_t Length = 0, LoopStart = 0, LoopEnd = 0, Flags = 0;
  std::string Data; // the sample's bytes as libxmp holds them
  bool operator==(const TSample&) const = default;
};

struct TModule {
  std::string Name, Type;
  int32_t Patterns = 0, Tracks = 0, Channels = 0, Speed = 0, Tempo = 0, Length = 0, Restart = 0, GlobalVolume = 0;
  std::vector<int32_t> Orders;
  std::vector<TInstrument> Instruments;
  std::vector<TSample> Samples;
  // Every event of every pattern (note, instrument, volume, two effects), channel by
  // channel.
  std::vector<std::vector<uint8_t>> PatternEvents;
  bool operator==(const TModule&) const = default;
};

// Whether libxmp was found when the tests were built.
bool Available();
// Reads a module from memory; false with Error set when libxmp refuses it.
bool Read(const std::string& Bytes, TModule& Module, std::string* Error = nullptr);

} // namespace XMPOracle
