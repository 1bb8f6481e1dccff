// The song's effect translators and notation queries, answered with the song's own type, sample count and notation.
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

// Each call goes straight to EngineEffects with whatever song state it takes, read at the moment
// of the call, so equal arguments can give different results once the song's fields change.
void TEngineTrack::EffectFromMODXM(TEnginePatternNote& Note, bool XMSemantics) const {
  // Clear leaves SampleCount at 0, so a reader that depends on the real count sets it before
  // translating cells.
  EngineEffects::EffectFromMODXM(Note, XMSemantics, SampleCount);
}

void TEngineTrack::EffectToMODXM(TEnginePatternNote& Note, bool XMSemantics) const {
  // XMSemantics and TrackType are passed independently; nothing here checks that they agree.
  EngineEffects::EffectToMODXM(Note, XMSemantics, TrackType);
}

void TEngineTrack::EffectFromS3MIT(TEnginePatternNote& Note, bool ITSemantics) const {
  EngineEffects::EffectFromS3MIT(Note, ITSemantics);
}

void TEngineTrack::EffectToS3MIT(TEnginePatternNote& Note, bool ITSemantics) const {
  EngineEffects::EffectToS3MIT(Note, ITSemantics, TrackType);
}

void TEngineTrack::ConvertMT2Note(TEnginePatternNote& Target, const uint8_t* Cell) const {
  EngineEffects::ConvertMT2Note(Target, Cell);
}

void TEngineTrack::ConvertIMFEffect(TEnginePatternNote& Note, uint8_t Command, uint8_t Parameter) const {
  EngineEffects::ConvertIMFEffect(Note, Command, Parameter);
}

char TEngineTrack::GetEffectLetter(int32_t Effect) const {
  return EngineEffects::GetEffectLetter(EffectNotation, Effect);
}

// Reads the same EffectNotation as GetEffectLetter, so letters convert back under the notation
// that produced them.
int32_t TEngineTrack::GetEffectFromLetter(char Character) const {
  return EngineEffects::GetEffectFromLetter(EffectNotation, Character);
}

std::string TEngineTrack::GetEffectCode(int32_t Effect) { return EngineEffects::GetEffectCode(Effect); }

uint16_t TEngineTrack::GetEffectParameterMask(int32_t Effect) {
  return EngineEffects::GetEffectParameterMask(Effect);
}
