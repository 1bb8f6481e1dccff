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

// The internal effect numbers, in the order of EngineConstants::EffectNames
// (whose keywords the comments give).
enum TEngineEffect : uint16_t {
  fxNone = 0,
  fxSpeed = 1,                          // speed
  fxPositionJump = 2,                   // posjmp
  fxPatternBreak = 3,                   // patbrk
  fxVolumeSlide = 4,                    // volslide
  fxPortaDown = 5,                      // portadown
  fxPortaUp = 6,                        // portaup
  fxTonePorta = 7,                      // toneporta
  fxVibrato = 8,                        // vibrato
  fxTremor = 9,                         // tremor
  fxArpeggio = 10,                      // arpeggio
  fxVibratoVolumeSlide = 11,            // vibratovolslide
  fxTonePortaVolumeSlide = 12,          // toneportavolslide
  fxChannelVolume = 13,                 // chnvol
  fxChannelVolumeSlide = 14,            // chnvolslide
  fxOffset = 15,                        // ofs
  fxPanningSlide = 16,                  // panslide
  fxRetrigger = 17,                     // retrig
  fxTremolo = 18,                       // tremolo
  fxS3MExtended = 19,                   // s3mexcmd
  fxTempo = 20,                         // tempo
  fxFineVibrato = 21,                   // finevibrato
  fxGlobalVolume = 22,                  // globalvol
  fxGlobalVolumeSlide = 23,             // globalvolslide
  fxPanning = 24,                       // pan
  fxPanbrello = 25,                     // panbrello
  fxMIDIMacro = 26,                     // midimacro
  fxSmoothMIDIMacro = 27,               // smoothmidimacro
  fxKeyOff = 28,                        // keyoff
  fxSetEnvelopePosition = 29,           // setenvpos
  fxSetFilterMode = 30,                 // setfiltermode
  fxCallback = 31,                      // callback
  fxSelectPlugin = 32,                  // selectplugin
  fxExtraFinePorta = 33,                // extrafineportaupdown
  fxMODExtended = 34,                   // modexcmd
  fxVolume = 35,                        // vol
  fxSpeedTempo = 36,                    // speedtempo
  fxSelectPluginPreset = 37,            // selectpluginpreset
  fxBPMRowsPerBeatTicks = 38,           // setbpmrowsperbeatticks
  fxRowsPerBeat = 39,                   // rowsperbeat
  fxTicks = 40,                         // ticks
  fxReverse = 41,                       // reverse
  fxGapper = 42,                        // gapper
  fxPanningPolarity = 43,               // setpanningpolarity
  fxFilterCutoffResonance = 44,         // filtercutoffresonance
  fxFilterCutoffGlide = 45,             // filtercutoffglide
  fxFilterResonanceGlide = 46,          // filterresonanceglide
  fxFilterCutoffGlideResonanceGlide = 47, // filtercutoffglideresonanceglide
  fxFilterCutoffResonanceGlide = 48,    // filtercutoffresonanceglide
  fxFilterResonanceCutoffGlide = 49,    // filterresonancecutoffglide
  fxFilterCutoffCutoffGlide = 50,       // filtercutoffcutoffglide
  fxFilterResonanceResonanceGlide = 51, // filterresonanresonanceglide
  fxFilterBothWithGlides = 52,          // filtercutoffresonancecutoffglideresonanceglide
  fxFilterGainPositive = 53,            // filterdbgainpositive
  fxFilterGainNegative = 54,            // filterdbgainnegative
  fxOffsetDelay = 55,                   // offsetdelay
  fxSendMIDICC = 56,                    // sendmidicc
  fxJumpPoint = 57,                     // jumppoint
  fxNoteSlideUp = 58,                   // noteslideup
  fxNoteSlideDown = 59,                 // noteslidedown
  fxBPM = 60,                           // bpm
  fxFractionalBPM = 61,                 // fractionalbpm
  // The drum part's delay reaches a channel as this number, its parameter the
  // delay in ticks.
  fxDrumDelay = 0xFFFF,
};
static_assert(fxFractionalBPM + 1 == EngineConstants::EffectCount, "one enumerator per keyword");

// The volume-column commands, in the order of EngineConstants::VolumeEffectNames.
enum TEngineVolumeCommand : uint8_t {
  vcNone = 0,
  vcVolume = 1,        // vol
  vcPanning = 2,       // pan
  vcSlideUp = 3,       // volslideup
  vcSlideDown = 4,     // volslidedown
  vcFineUp = 5,        // finevolup
  vcFineDown = 6,      // finevoldown
  vcVibratoSpeed = 7,  // vibratospeed
  vcVibrato = 8,       // vibrato
  vcPanSlideLeft = 9,  // panslideleft
  vcPanSlideRight = 10, // panslideright
  vcTonePorta = 11,    // toneporta
  vcPortaUp = 12,      // portaup
  vcPortaDown = 13,    // portadown
};
static_assert(vcPortaDown + 1 == EngineConstants::VolumeEffectCount, "one enumerator per keyword");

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
// An internal effect of a song of TrackType as the own type reads it: the
// effects whose scale depends on the type (panning, the slides whose top
// values are fine forms) get the own type's scale.
void EffectToOwnType(TEnginePatternNote& Note, uint8_t TrackType);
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
