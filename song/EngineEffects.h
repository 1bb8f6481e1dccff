// The song's effect commands: the internal numbering with its keywords, the translators to and from the module formats' numberings, and the editor's notations.
#pragma once
#include <cstdint>
#include <string>

#include "song/EnginePattern.h"

namespace EngineConstants {

inline constexpr int32_t EffectCount = 62;       // internal effects 0..61
inline constexpr int32_t VolumeEffectCount = 14; // volume-column commands 0..13

// Keywords of the internal effects and of the volume-column commands (the own
// ZIP+XML format writes them); index = number.
extern const char* const EffectNames[EffectCount];
extern const char* const VolumeEffectNames[VolumeEffectCount];

} // namespace EngineConstants

// The translators and notation queries as plain functions of a cell and the few
// song facts they depend on; TEngineTrack's methods of the same names pass its
// own type, sample count and notation.
namespace EngineEffects {

// Effect codes 62..MaxEffectCode have no built-in meaning; they only trigger the
// plugin effects registered under them, and their two-digit code ends at "ZZ".
inline constexpr int32_t MaxEffectCode = 1295;

// Notation modes of TEngineTrack::EffectNotation.
enum : uint8_t {
  enMODXM = 0,       // one MOD/XM character
  enS3MIT = 1,       // one S3M/IT character
  enCompact = 2,     // two base-36 digits, two hexadecimal parameter digits
  enFull = 3,        // two base-36 digits, four hexadecimal parameter digits
};

// Note.Effect holds a MOD/XM number (0..9 "0".."9", 10..35 "A".."Z", 37, 47, 48,
// 49 extensions); it becomes the internal number. SampleCount is the song's, read
// for the 15-sample MOD rule of F 0xFF.
void EffectFromMODXM(TEnginePatternNote& Note, bool XMSemantics, int32_t SampleCount);
// The internal number becomes a MOD/XM number. TrackType is the song's type.
void EffectToMODXM(TEnginePatternNote& Note, bool XMSemantics, uint8_t TrackType);
// Note.Effect holds an S3M/IT number (1..26 "A".."Z", 28, 50..54 extensions).
void EffectFromS3MIT(TEnginePatternNote& Note, bool ITSemantics);
void EffectToS3MIT(TEnginePatternNote& Note, bool ITSemantics, uint8_t TrackType);
// A whole cell from the 7 bytes of an MT2 cell: note, instrument, volume,
// panning, command, parameter 1, parameter 2.
void ConvertMT2Note(TEnginePatternNote& Target, const uint8_t* Cell);
// Merges one of the two effects of an IMF cell into Note; commands with a
// volume-column form go there when Note already has an effect.
void ConvertIMFEffect(TEnginePatternNote& Note, uint8_t Command, uint8_t Parameter);

// The character of an effect in notation 0 or 1: character code 0 for effect 0,
// '?' for an effect without one and for notations 2 and 3.
char GetEffectLetter(uint8_t Notation, int32_t Effect);
// The effect a typed character means in notation 0 or 1 (upper-cased first);
// 0 for characters that mean nothing and always in notations 2 and 3.
int32_t GetEffectFromLetter(uint8_t Notation, char Character);
// Two base-36 digits: Effect div 36, Effect mod 36 ("01", "0Z", "10", "ZZ" for
// 1295); "??" outside 0..1295, which no two digits can show.
std::string GetEffectCode(int32_t Effect);
// The bits of the 16-bit parameter the effect uses: 255 byte, 65535 word, 15
// low nibble (effect 43), 0 for none (0, 41 and every number above 61).
uint16_t GetEffectParameterMask(int32_t Effect);

} // namespace EngineEffects
