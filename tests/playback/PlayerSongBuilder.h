// Songs built in code for the player's and the mixer's tests: a song of a type with its channels, samples with loops and tuning, instruments with key maps, envelopes and note actions, and cells.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "song/EnginePattern.h"
#include "song/EngineTrack.h"

class TEngineSample;
class TEngineInstrument;
class TEngineEnvelope;

namespace PlayerSongs {

// A new song of Type with Channels pattern channels (one 64-row pattern in
// the order list); InstrumentMode as given. Every channel plays by the type's
// rules and has its settings applied.
std::unique_ptr<TEngineTrack> MakeSong(TEngineTrackType Type, int32_t Channels, bool InstrumentMode = true);

struct TSampleSetup {
  uint32_t Length = 64; // frames
  uint8_t Bits = 8;     // 8 or 16; mono
  bool Loop = false;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  bool LoopPingPong = false;
  bool SustainLoop = false;
  uint32_t SustainLoopStart = 0;
  uint32_t SustainLoopEnd = 0;
  bool SustainLoopPingPong = false;
  uint32_t C5Speed = 8363;
  uint16_t Volume = 256;      // 0..256
  uint16_t GlobalVolume = 64; // 0..64
  bool PanningActive = false;
  uint16_t Panning = 128;
  int32_t RelativeNote = 0;
  int32_t FineTune = 0;
};

// Puts a prepared sample into Slot (1..512), replacing what was there: a ramp
// of values (the shared fixture's), converted to 16 bits when asked.
TEngineSample& AddSample(TEngineTrack& Song, int32_t Slot, const TSampleSetup& Setup = {});

struct TEnvelopeSetup {
  // (tick, value) points; an empty list leaves the envelope off.
  std::vector<std::pair<uint16_t, uint8_t>> Points;
  int32_t LoopStart = -1; // point indices; -1 no loop
  int32_t LoopEnd = -1;
  int32_t SustainStart = -1; // -1 no sustain loop
  int32_t SustainEnd = -1;
  bool Carry = false;
  uint8_t Swing = 0;
};

// Keys FirstKey..LastKey (1..128) play Sample at the key's note plus Transpose.
struct TKeyRange {
  int32_t FirstKey = 1;
  int32_t LastKey = 128;
  uint16_t Sample = 0;
  int32_t Transpose = 0;
};

struct TInstrumentSetup {
  // Without ranges every key plays the sample of the instrument's own slot;
  // ranges then apply in order over keys that play no sample.
  std::vector<TKeyRange> Keys;
  TEnvelopeSetup Volume;
  TEnvelopeSetup Panning;
  TEnvelopeSetup Pitch;
  TEnvelopeSetup Cutoff;
  TEnvelopeSetup Resonance;
  int32_t FadeOut = 0;
  uint8_t NewNoteAction = 0;       // TEngineInstrument::enna...
  uint8_t DuplicateCheckType = 0;  // edct...
  uint8_t DuplicateCheckAction = 0; // edca...
  uint16_t GlobalVolume = 128;     // 0..128
  bool DefaultPanningActive = false;
  uint16_t DefaultPanning = 128;
};

// Puts an instrument into Slot (1..512), replacing what was there.
TEngineInstrument& AddInstrument(TEngineTrack& Song, int32_t Slot, const TInstrumentSetup& Setup = {});

// Fills an envelope from its setup (used by AddInstrument).
void SetEnvelope(TEngineEnvelope& Envelope, const TEnvelopeSetup& Setup);

// A cell into pattern Pattern (given 64 rows when it has none).
void PutCell(TEngineTrack& Song, int32_t Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell);

// A cell with note, instrument and optionally effect and volume column.
TEnginePatternNote Cell(uint8_t Note, uint8_t Instrument, uint16_t Effect = 0, uint16_t Parameter = 0,
                        uint8_t VolumeCommand = 0, uint8_t Volume = 0);

} // namespace PlayerSongs
