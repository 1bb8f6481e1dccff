// What the per-tick update reads of a voice's five envelopes: which one sounds this tick, its value, its modulator and its key scaling.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

class TEngineChannel;
class TEngineEnvelope;
class TEngineInstrument;

namespace EngineVoiceEnvelopes {

// Envelope numbers, in the order the voice advances them.
enum : int32_t { evVolume = 0, evPanning = 1, evPitch = 2, evCutoff = 3, evResonance = 4, evCount = 5 };

const TEngineEnvelope& Get(const TEngineInstrument& Instrument, int32_t Envelope);
bool& VoiceSwitch(TEngineChannel& Voice, int32_t Envelope);
int32_t& Position(TEngineChannel& Voice, int32_t Envelope);

// XM and IT run their envelope positions one tick ahead of the tick heard.
bool RunsAhead(uint8_t SongType);
// True (with the value in Value) when the envelope of the voice's instrument
// is on (in XM and IT songs also when the instrument enables it), has points
// and the voice's position has reached it.
bool Evaluate(TEngineChannel& Voice, int32_t Envelope, int32_t Default, float& Value);
// True when the envelope's modulator has a depth.
bool ModulatorOn(const TEngineChannel& Voice, int32_t Envelope);
// The factor -256..256 of a pitch, cut-off or resonance envelope this tick:
// (value - 32) x 8, rounded (Default before the first point), moved by the
// modulator when it runs; the modulator's value alone when only it runs.
// False when neither runs.
bool EnvelopeFactor(TEngineChannel& Voice, int32_t Envelope, int32_t Default, int32_t& Factor);
// (Note - centre - 1) x amount / 8, truncated.
int32_t KeyScale(const TEngineChannel& Voice, const TEngineEnvelope& Envelope);

} // namespace EngineVoiceEnvelopes
