// The effect commands' shared words, and the commands without a handler of the song's own, which the dispatcher calls.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

struct TEngineChannelRow;

namespace EngineTrackEffects {

// The note in a cell that strikes a sample.
inline bool IsPlayedNote(int32_t Note) { return Note >= 1 && Note <= 120; }

// A parameter of 0 takes the memory; any other is stored there.
inline int32_t Remember(uint8_t& Memory, int32_t Parameter) {
  if (Parameter == 0) return Memory;
  Memory = uint8_t(Parameter);
  return Parameter;
}

// Volume and panning (playback/EngineTrackEffectsVolume.cpp), on the new-row
// tick unless said.
void SetVolume(TEngineChannel& Channel, int32_t Parameter);
void SetChannelVolume(TEngineChannel& Channel, int32_t Parameter);
// On every tick but XM's first tick of a row at speeds above 1.
void SetGlobalVolume(TEngineTrack& Track, int32_t Parameter);
void SetPanning(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);
void SetPanningPolarity(TEngineChannel& Channel, int32_t Parameter);
// ExxPanning of the extended commands: the nibble as a position.
void SetPanningNibble(TEngineTrack& Track, TEngineChannel& Channel, int32_t Nibble, bool ClearSwing);

// Pitch (playback/EngineTrackEffectsPitch.cpp).
void Arpeggio(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);

// The other channel commands (playback/EngineTrackEffectsExtended.cpp).
void Tremor(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);
// The sample offset of ofs (Value the 16-bit parameter) and offsetdelay
// (the parameter's high byte), on the tick the dispatcher chose.
void SampleOffset(TEngineTrack& Track, TEngineChannel& Channel, const TEngineChannelRow& Row, int32_t Value);
void KeyOff(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);
void SetEnvelopePosition(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);
void SetFilterMode(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter);
// Effects 44, 50, 51 and 52 with the 16-bit parameter.
void FilterEffect(TEngineTrack& Track, TEngineChannel& Channel, uint16_t Effect, int32_t FullParameter);
void JumpPoint(TEngineChannel& Channel, int32_t Parameter);
// Plays the voice backward; FlipLoop also turns a one-way loop around.
void ReversePlayback(TEngineChannel& Channel, bool FlipLoop);
// midimacro (Smooth false) and smoothmidimacro.
void MIDIMacro(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool Smooth);

} // namespace EngineTrackEffects
