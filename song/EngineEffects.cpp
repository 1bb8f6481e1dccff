// The song's effect commands: keywords, format translators and notation queries.
#include "song/EngineEffects.h"

#include <algorithm>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "song/EngineTrack.h"
#include "song/EngineTrackBehaviours.h"

namespace EngineConstants {

// These keywords are written into files; the odd spelling of 51 is part of the
// format and must stay.
const char* const EffectNames[EffectCount] = {
    "none",
    "speed",
    "posjmp",
    "patbrk",
    "volslide",
    "portadown",
    "portaup",
    "toneporta",
    "vibrato",
    "tremor",
    "arpeggio",
    "vibratovolslide",
    "toneportavolslide",
    "chnvol",
    "chnvolslide",
    "ofs",
    "panslide",
    "retrig",
    "tremolo",
    "s3mexcmd",
    "tempo",
    "finevibrato",
    "globalvol",
    "globalvolslide",
    "pan",
    "panbrello",
    "midimacro",
    "smoothmidimacro",
    "keyoff",
    "setenvpos",
    "setfiltermode",
    "callback",
    "selectplugin",
    "extrafineportaupdown",
    "modexcmd",
    "vol",
    "speedtempo",
    "selectpluginpreset",
    "setbpmrowsperbeatticks",
    "rowsperbeat",
    "ticks",
    "reverse",
    "gapper",
    "setpanningpolarity",
    "filtercutoffresonance",
    "filtercutoffglide",
    "filterresonanceglide",
    "filtercutoffglideresonanceglide",
    "filtercutoffresonanceglide",
    "filterresonancecutoffglide",
    "filtercutoffcutoffglide",
    "filterresonanresonanceglide",
    "filtercutoffresonancecutoffglideresonanceglide",
    "filterdbgainpositive",
    "filterdbgainnegative",
    "offsetdelay",
    "sendmidicc",
    "jumppoint",
    "noteslideup",
    "noteslidedown",
    "bpm",
    "fractionalbpm",
};

const char* const VolumeEffectNames[VolumeEffectCount] = {
    "none",         "vol",          "pan",           "volslideup",   "volslidedown",
    "finevolup",    "finevoldown",  "vibratospeed",  "vibrato",      "panslideleft",
    "panslideright", "toneporta",   "portaup",       "portadown",
};

} // namespace EngineConstants

namespace EngineEffects {

namespace {

uint8_t LowByte(uint16_t Value) { return static_cast<uint8_t>(Value & 0xFF); }

// A pattern-break row written as two decimal digits in the nibbles: 0x32 is 32.
// Nibbles above 9 count as they are, so 0xFF is 165.
uint8_t RowFromDecimal(uint8_t Parameter) {
  return static_cast<uint8_t>((Parameter >> 4) * 10 + (Parameter & 15));
}

// The inverse for every row the decimal form can give back. The plain (row div
// 10) x 16 + row mod 10 overflows the byte from row 160 on; those rows keep the
// high digit 15 (0xFA..0xFF read back as 160..165), and rows beyond 165, which
// no parameter byte can carry, become 165.
uint8_t RowToDecimal(uint32_t Row) {
  Row = std::min<uint32_t>(Row, 165);
  const uint32_t High = std::min<uint32_t>(Row / 10, 15);
  return static_cast<uint8_t>(High * 16 + (Row - High * 10));
}

// Effects the MOD/XM numbering shares with the S3M/IT one apply their high
// nibble and drop the low one when both are set (slides that can only go one way).
uint8_t KeepHighNibble(uint8_t Parameter) {
  return (Parameter & 0xF0) != 0 ? static_cast<uint8_t>(Parameter & 0xF0) : Parameter;
}

// Song types whose cells carry S3M/IT semantics (extra-fine slides as 0xEx,
// 0xFx, panning 0..255 and so on) as the MOD/XM writer sees them.
bool IsS3MITSemanticsType(uint8_t Type) {
  return Type == ettS3M || Type == ettIT || Type == ettOXV || Type == ettQMM;
}

bool IsMODXMSemanticsType(uint8_t Type) { return Type == ettMOD || Type == ettXM; }

// Types whose panning effect runs 0..255 (the others use 0..0x80 and 0xA4),
// as the player reads it.
bool HasFullPanningRange(uint8_t Type) {
  return Type == ettXM || Type == ettIT || Type == ettMT2 || Type == ettOXV || Type == ettQMM;
}

// A panning of the 0..0x80 scale in the 0..255 one: 0xA4 (surround) becomes
// the S3M/IT surround command where the target has it, else the middle; the
// values the player ignores give no effect.
void PanningToFullRange(uint16_t& Effect, uint32_t& Parameter, bool SurroundCommand) {
  if (Parameter <= 0x80) {
    Parameter = std::min<uint32_t>(2u * Parameter, 255);
  } else if (Parameter == 0xA4) {
    if (SurroundCommand) {
      Effect = fxS3MExtended;
      Parameter = 0x91;
    } else {
      Parameter = 0x80;
    }
  } else {
    Effect = 0;
    Parameter = 0;
  }
}

} // namespace

void EffectFromMODXM(TEnginePatternNote& Note, bool XMSemantics, int32_t SampleCount) {
  const uint8_t P = LowByte(Note.Parameter);
  uint8_t Q = P;
  uint16_t E = fxNone;
  switch (Note.Effect) {
    case 0: E = P != 0 ? fxArpeggio : fxNone; break;
    case 1: E = fxPortaUp; break;
    case 2: E = fxPortaDown; break;
    case 3: E = fxTonePorta; break;
    case 4: E = fxVibrato; break;
    case 5: E = fxTonePortaVolumeSlide; Q = KeepHighNibble(P); break;
    case 6: E = fxVibratoVolumeSlide; Q = KeepHighNibble(P); break;
    case 7: E = fxTremolo; break;
    case 8: E = fxPanning; break;
    case 9: E = fxOffset; break;
    case 10: E = fxVolumeSlide; Q = KeepHighNibble(P); break;
    case 11: E = fxPositionJump; break;
    case 12: E = fxVolume; break;
    case 13: E = fxPatternBreak; Q = RowFromDecimal(P); break;
    case 14: E = fxMODExtended; break;
    case 15:
      // F 0xFF in a 15-sample module is a stop command of the oldest trackers.
      E = (!XMSemantics && P == 255 && SampleCount == 15) ? fxNone : fxSpeedTempo;
      break;
    case 16: E = fxGlobalVolume; break;
    case 17: E = fxGlobalVolumeSlide; Q = KeepHighNibble(P); break;
    case 20: E = fxKeyOff; break;
    case 21: E = fxSetEnvelopePosition; break;
    case 22: E = fxChannelVolume; break;
    case 23: E = fxChannelVolumeSlide; break;
    case 25: E = fxPanningSlide; Q = KeepHighNibble(P); break;
    case 27: E = fxRetrigger; break;
    case 29: E = fxTremor; break;
    case 32:
    case 49: E = fxCallback; break;
    case 33: E = fxExtraFinePorta; break;
    case 34: E = fxPanbrello; break;
    case 35: E = fxMIDIMacro; break;
    case 37: E = fxSmoothMIDIMacro; break;
    case 47: E = fxSelectPlugin; break;
    case 48: E = fxSetFilterMode; break;
    default: E = fxNone; break;
  }
  Note.Effect = E;
  Note.Parameter = Q;
}

void EffectToMODXM(TEnginePatternNote& Note, bool XMSemantics, uint8_t TrackType) {
  const uint8_t P = LowByte(Note.Parameter);
  const uint8_t X = P & 15;
  uint32_t Q = P;
  uint16_t E = 0;
  switch (Note.Effect) {
    // F 0x20 and up is a tempo: the fastest speed F carries is 0x1F.
    case fxSpeed: E = 15; Q = std::min<uint8_t>(P, 31); break;
    case fxPositionJump: E = 11; break;
    case fxPatternBreak: E = 13; Q = RowToDecimal(P); break;
    case fxVolumeSlide:
      E = 10;
      // S3M/IT keep fine slides inside the slide (DxF up, DFx down, once per
      // row); MOD/XM have EAx and EBx for them.
      if (IsS3MITSemanticsType(TrackType) && (P >> 4) != 0 && X != 0) {
        if (X == 15) {
          E = 14;
          Q = 0xA0u + (P >> 4);
        } else if ((P >> 4) == 15) {
          E = 14;
          Q = 0xB0u + X;
        }
      }
      break;
    case fxPortaDown:
    case fxPortaUp: {
      const bool Down = Note.Effect == fxPortaDown;
      E = Down ? 2 : 1;
      // S3M/IT keep fine and extra-fine slides inside the slide; MOD/XM have
      // E1x/E2x, and extra-fine steps are a quarter of a fine step.
      if (IsS3MITSemanticsType(TrackType) && P >= 0xE0) {
        E = 14;
        Q = (Down ? 0x20 : 0x10) + (P >= 0xF0 ? X : X / 4);
      }
      break;
    }
    case fxTonePorta: E = 3; break;
    case fxVibrato: E = 4; break;
    case fxTremor: E = 29; break;
    case fxArpeggio: E = 0; break;
    case fxVibratoVolumeSlide: E = 6; break;
    case fxTonePortaVolumeSlide: E = 5; break;
    case fxChannelVolume: E = 22; break;
    case fxChannelVolumeSlide: E = 23; break;
    case fxOffset: E = 9; break;
    case fxPanningSlide: E = 25; break;
    case fxRetrigger: E = 27; break;
    case fxTremolo: E = 7; break;
    case fxS3MExtended:
      switch (P >> 4) {
        case 1: E = 14; Q = 0x30 + X; break;
        case 2: E = 14; Q = 0x50 + X; break;
        case 3: E = 14; Q = 0x40 + X; break;
        case 4: E = 14; Q = 0x70 + X; break;
        case 5:
        case 6:
        case 7:
        case 10: E = 0; Q = 0; break;
        case 9: E = 33; break;
        case 11: E = 14; Q = 0x60 + X; break;
        default: E = 14; break; // 0, 8, 12..15 read the same as E commands
      }
      break;
    case fxTempo:
      // F 20 and up is a tempo in MOD and XM; below 32 the S3M/IT command is
      // a tempo slide, which MOD/XM cannot express.
      if (P >= 32) {
        E = 15;
      } else {
        E = 0;
        Q = 0;
      }
      break;
    case fxGlobalVolume: E = 16; break;
    case fxGlobalVolumeSlide: E = 17; break;
    case fxPanning:
      E = 8;
      // XM's 8xx runs 0..255, MOD's 0..0x80 as the player reads them.
      if (XMSemantics && !HasFullPanningRange(TrackType))
        PanningToFullRange(E, Q, false);
      else if (!XMSemantics && HasFullPanningRange(TrackType))
        Q = P / 2;
      break;
    case fxPanbrello: E = 34; break;
    case fxMIDIMacro: E = 35; break;
    case fxSmoothMIDIMacro: E = 37; break;
    case fxKeyOff: E = 20; break;
    case fxSetEnvelopePosition: E = 21; break;
    case fxSetFilterMode: E = 48; break;
    case fxCallback: E = 32; break;
    case fxSelectPlugin: E = 47; break;
    case fxExtraFinePorta: E = 33; break;
    case fxMODExtended: E = 14; break;
    case fxVolume: E = 12; break;
    case fxSpeedTempo: E = 15; break;
    case fxBPM:
      // F carries tempos 33..255; other BPMs become the nearest of those.
      E = 15;
      Q = std::clamp<uint32_t>(Note.Parameter, 33, 255);
      break;
    default: E = 0; Q = 0; break; // 0, 21, 37..59, 61 and plugin effect codes
  }
  Note.Effect = E;
  Note.Parameter = static_cast<uint16_t>(Q);
  // MOD has no volume column: its value becomes the C command where the cell
  // has no effect; an effect (a speed, a break, a jump) stays and the volume
  // is lost.
  if (!XMSemantics && Note.VolumeCommand == vcVolume) {
    if (Note.Effect == 0 && Note.Parameter == 0) {
      Note.Effect = 12;
      Note.Parameter = Note.Volume;
    }
    Note.VolumeCommand = vcNone;
    Note.Volume = 0;
  }
}

void EffectFromS3MIT(TEnginePatternNote& Note, bool ITSemantics) {
  uint8_t P = LowByte(Note.Parameter);
  uint16_t E = fxNone;
  const uint16_t Number = Note.Effect;
  if (Number >= 1 && Number <= 26) {
    E = Number;
    if (E == fxPatternBreak && !ITSemantics) P = RowFromDecimal(P);
  } else {
    switch (Number) {
      case 28: E = fxSmoothMIDIMacro; break;
      case 50: E = fxKeyOff; break;
      case 51: E = fxSetEnvelopePosition; break;
      case 52: E = fxSelectPlugin; break;
      case 53: E = fxSetFilterMode; break;
      case 54: E = fxCallback; break;
      default: E = fxNone; break;
    }
  }
  Note.Effect = E;
  Note.Parameter = P;
}

void EffectToS3MIT(TEnginePatternNote& Note, bool ITSemantics, uint8_t TrackType) {
  const uint8_t P = LowByte(Note.Parameter);
  const uint8_t X = P & 15;
  uint32_t Q = P;
  uint16_t E = 0;
  const uint16_t Effect = Note.Effect;
  switch (Effect) {
    case fxSpeed:
    case fxPositionJump:
    case fxVolumeSlide: E = Effect; break;
    case fxPatternBreak:
      E = fxPatternBreak;
      if (!ITSemantics) Q = RowToDecimal(P);
      break;
    case fxPortaDown:
    case fxPortaUp:
      // 0xE0 and up would read as the fine slides S3M/IT keep in this command.
      E = Effect;
      if (IsMODXMSemanticsType(TrackType) && P >= 0xE0) Q = 0xDF;
      break;
    case fxPanning:
      E = fxPanning;
      if (ITSemantics && !HasFullPanningRange(TrackType)) {
        PanningToFullRange(E, Q, true);
      } else if (!ITSemantics && HasFullPanningRange(TrackType)) {
        Q = P / 2;
      }
      break;
    case fxSmoothMIDIMacro: E = 28; break;
    case fxKeyOff: E = 50; break;
    case fxSetEnvelopePosition: E = 51; break;
    case fxSetFilterMode: E = 53; break;
    case fxCallback: E = 54; break;
    case fxSelectPlugin: E = 52; break;
    case fxExtraFinePorta:
      switch (P >> 4) {
        // A zero step has no extra-fine S3M/IT form of its own.
        case 1: E = X != 0 ? fxPortaUp : 0; Q = X != 0 ? 0xE0u + X : 0; break;
        case 2: E = X != 0 ? fxPortaDown : 0; Q = X != 0 ? 0xE0u + X : 0; break;
        case 5:
        case 6:
        case 7:
        case 9:
        case 10: E = fxS3MExtended; break;
        default: E = 0; Q = 0; break;
      }
      break;
    case fxMODExtended:
      switch (P >> 4) {
        case 0: E = 30; break; // filter: no S3M/IT letter, the number reads back as nothing
        case 1: E = fxPortaUp; Q = 0xF0u + X; break;
        case 2: E = fxPortaDown; Q = 0xF0u + X; break;
        case 3: E = fxS3MExtended; Q = 0x10u + X; break;
        case 4: E = fxS3MExtended; Q = 0x30u + X; break;
        case 5: E = fxS3MExtended; Q = 0x20u + X; break;
        case 6: E = fxS3MExtended; Q = 0xB0u + X; break;
        case 7: E = fxS3MExtended; Q = 0x40u + X; break;
        case 9: E = fxRetrigger; Q = X; break;
        case 10: E = X != 0 ? fxVolumeSlide : 0; Q = X != 0 ? X * 16u + 15 : 0; break;
        case 11: E = X != 0 ? fxVolumeSlide : 0; Q = X != 0 ? 0xF0u + X : 0; break;
        default: E = fxS3MExtended; break; // 8, 12..15 read the same as S commands
      }
      break;
    case fxVolume:
      E = fxVolume;
      if (TrackType != ettOXV && Note.VolumeCommand == vcNone) {
        Note.VolumeCommand = vcVolume;
        Note.Volume = P;
        E = 0;
        Q = 0;
      }
      break;
    case fxSpeedTempo: {
      // The value 0x20 is a speed or a tempo as the song's own type plays it.
      const uint8_t MaxSpeed = EngineTrackBehaviours::Of(TrackType).SpeedUpTo32 ? 0x20 : 0x1F;
      E = P <= MaxSpeed ? fxSpeed : fxTempo;
      break;
    }
    case fxBPM:
      // T sets tempos 0x20..0xFF; other BPMs become the nearest of those.
      E = fxTempo;
      Q = std::clamp<uint32_t>(Note.Parameter, 0x20, 0xFF);
      break;
    default:
      if (Effect >= fxTonePorta && Effect <= fxMIDIMacro) {
        E = Effect;
      } else if (Effect == 0 && !ITSemantics) {
        // S3M keeps a parameter without a command: its players' shared
        // effect memory takes it.
        E = 0;
      } else {
        E = 0; // 37..59, 61, plugin effect codes, and IT's lone parameters
        Q = 0;
      }
      break;
  }
  Note.Effect = E;
  Note.Parameter = static_cast<uint16_t>(Q);
}

void EffectToOwnType(TEnginePatternNote& Note, uint8_t TrackType) {
  const uint8_t P = LowByte(Note.Parameter);
  uint32_t Q = P;
  uint16_t E = Note.Effect;
  switch (E) {
    case fxPanning:
      if (!HasFullPanningRange(TrackType)) PanningToFullRange(E, Q, true);
      break;
    case fxSpeedTempo:
      // The own type plays 0x20 as a speed; where the song played it as a
      // tempo, it becomes one.
      if (P == 0x20 && !EngineTrackBehaviours::Of(TrackType).SpeedUpTo32) E = fxTempo;
      break;
    case fxPortaDown:
    case fxPortaUp:
      // The own type reads 0xE0 and up as fine slides, as S3M/IT do.
      if (IsMODXMSemanticsType(TrackType) && P >= 0xE0) Q = 0xDF;
      break;
    default: return;
  }
  Note.Effect = E;
  Note.Parameter = static_cast<uint16_t>(Q);
}

void ConvertMT2Note(TEnginePatternNote& Target, const uint8_t* Cell) {
  const uint8_t NoteByte = Cell[0];
  const uint8_t VolumeByte = Cell[2];
  const uint8_t Command = Cell[4];
  const uint8_t Parameter1 = Cell[5];
  const uint8_t Parameter2 = Cell[6];

  TEnginePatternNote Note; // panning and filter: none; the MT2 panning byte is unused
  if (NoteByte == 0)
    Note.Note = 0;
  else if (NoteByte <= 96)
    Note.Note = static_cast<uint8_t>(NoteByte + 12);
  else
    Note.Note = TEnginePatternNote::NoteOff;
  Note.Instrument = Cell[1];

  const uint8_t Low = VolumeByte & 15;
  if (VolumeByte >= 0x10 && VolumeByte <= 0x90) {
    Note.VolumeCommand = vcVolume;
    Note.Volume = static_cast<uint8_t>((VolumeByte - 16) / 2);
  } else {
    switch (VolumeByte >> 4) {
      case 0xA: Note.VolumeCommand = vcSlideDown; Note.Volume = Low; break;
      case 0xB: Note.VolumeCommand = vcSlideUp; Note.Volume = Low; break;
      case 0xC: Note.VolumeCommand = vcFineDown; Note.Volume = Low; break;
      case 0xD: Note.VolumeCommand = vcFineUp; Note.Volume = Low; break;
      default: break;
    }
  }

  Note.Effect = fxNone;
  Note.Parameter = static_cast<uint16_t>(Parameter2 * 256 + Parameter1);
  if (Command != 0 || Parameter1 != 0 || Parameter2 != 0) {
    switch (Command) {
      case 0: // an XM command in parameter 2, its parameter in parameter 1
        Note.Effect = Parameter2;
        EffectFromMODXM(Note, true, 0);
        break;
      case 16: // an IT command the same way
        Note.Effect = Parameter2;
        EffectFromS3MIT(Note, true);
        break;
      case 8:
        Note.Effect = fxPanningPolarity;
        Note.Parameter = Parameter1;
        Note.Panning = Parameter2;
        break;
      case 9: Note.Effect = fxOffset; break;
      case 12:
      case 128: Note.Effect = fxVolume; break;
      case 15: Note.Effect = fxBPMRowsPerBeatTicks; break;
      case 29: Note.Effect = fxGapper; break;
      case 32: Note.Effect = fxFilterCutoffResonance; break;
      case 36: Note.Effect = fxReverse; break;
      case 157: Note.Effect = fxOffsetDelay; break;
      case 204: Note.Effect = fxSendMIDICC; break;
      default: Note.Effect = fxNone; break;
    }
  }
  Target = Note;
}

void ConvertIMFEffect(TEnginePatternNote& Note, uint8_t Command, uint8_t Parameter) {
  // Commands that change nothing else still write back the note's effect with
  // the low byte of its parameter.
  const bool Occupied = Note.Effect != 0;
  uint16_t E = Note.Effect;
  uint16_t Q = LowByte(Note.Parameter);
  const uint8_t High = Parameter >> 4;
  const uint8_t Low = Parameter & 15;
  const auto SetEffect = [&](uint16_t Effect, uint32_t Value) {
    E = Effect;
    Q = static_cast<uint16_t>(Value & 0xFF);
  };
  const auto SetVolume = [&](uint8_t VolumeCommand, uint32_t Value) {
    Note.VolumeCommand = VolumeCommand;
    Note.Volume = static_cast<uint8_t>(Value);
  };

  switch (Command) {
    case 1: SetEffect(fxSpeed, Parameter); break;
    case 2: SetEffect(fxTempo, Parameter); break;
    case 3: Occupied ? SetVolume(vcTonePorta, Parameter) : SetEffect(fxTonePorta, Parameter); break;
    case 4: SetEffect(fxTonePortaVolumeSlide, Parameter); break;
    case 5: Occupied ? SetVolume(vcVibrato, Parameter) : SetEffect(fxVibrato, Parameter); break;
    case 6: SetEffect(fxVibratoVolumeSlide, Parameter); break;
    case 7: SetEffect(fxFineVibrato, Parameter); break;
    case 8: SetEffect(fxTremolo, Parameter); break;
    case 9: SetEffect(fxArpeggio, Parameter); break;
    case 10:
      if (!Occupied)
        SetEffect(fxPanning, Parameter);
      else if (Note.VolumeCommand == vcNone)
        SetVolume(vcPanning, Parameter / 4);
      else
        Note.Panning = Parameter;
      break;
    case 11:
      if (!Occupied)
        SetEffect(fxPanningSlide, Parameter);
      else if (Low != 0)
        SetVolume(vcPanSlideLeft, Low);
      else if (High != 0)
        SetVolume(vcPanSlideRight, High);
      break;
    case 12:
      if (Parameter <= 64) SetVolume(vcVolume, Parameter);
      break;
    case 13:
    case 14:
      if (Occupied) {
        if (Low != 0)
          SetVolume(vcSlideDown, Low);
        else if (High != 0)
          SetVolume(vcSlideUp, High);
      } else if (Command == 13) {
        SetEffect(fxVolumeSlide, Parameter);
      } else if (Low != 0) {
        SetEffect(fxVolumeSlide, Parameter | 0xF0); // fine slide down
      } else if (High != 0) {
        SetEffect(fxVolumeSlide, Parameter | 0x0F); // fine slide up
      }
      break;
    case 16: SetEffect(fxNoteSlideUp, Parameter); break;
    case 17: SetEffect(fxNoteSlideDown, Parameter); break;
    case 18: Occupied ? SetVolume(vcPortaUp, Parameter / 4) : SetEffect(fxPortaUp, Parameter); break;
    case 19: Occupied ? SetVolume(vcPortaDown, Parameter / 4) : SetEffect(fxPortaDown, Parameter); break;
    case 20:
    case 21: {
      // Fine slides: below 0x40 in extra-fine steps of a quarter.
      const bool ExtraFine = Parameter < 0x40;
      const uint8_t Amount = ExtraFine ? Parameter / 4 : Parameter / 16;
      if (Occupied)
        SetVolume(Command == 20 ? vcPortaUp : vcPortaDown, Amount / 4);
      else
        SetEffect(Command == 20 ? fxPortaUp : fxPortaDown, Amount | (ExtraFine ? 0xE0 : 0xF0));
      break;
    }
    case 22:
      if (Occupied)
        Note.Filter = Parameter;
      else
        SetEffect(fxMIDIMacro, Parameter);
      break;
    case 23:
      if (Occupied)
        Note.Filter = static_cast<uint8_t>(Low + 128);
      else
        SetEffect(fxMIDIMacro, Low + 128);
      break;
    case 24: SetEffect(fxOffset, Parameter); break;
    case 25: SetEffect(fxS3MExtended, 0xA0 + Low); break;
    case 26:
      if (!Occupied)
        SetEffect(fxKeyOff, Parameter);
      else if (Note.Note != 0)
        Note.Note = TEnginePatternNote::NoteOff;
      break;
    case 27: SetEffect(fxRetrigger, Parameter); break;
    case 28: SetEffect(fxTremor, Parameter); break;
    case 29: SetEffect(fxPositionJump, Parameter); break;
    case 30: SetEffect(fxPatternBreak, RowFromDecimal(Parameter)); break;
    case 31: SetEffect(fxGlobalVolume, Parameter); break;
    case 32: SetEffect(fxGlobalVolumeSlide, Parameter); break;
    case 33:
      switch (High) {
        case 1: SetEffect(fxMODExtended, Low); break;
        case 3: SetEffect(fxS3MExtended, 0x10 + Low); break;
        case 5: SetEffect(fxS3MExtended, 0x30 + Low); break;
        case 8: SetEffect(fxS3MExtended, 0x40 + Low); break;
        case 10: SetEffect(fxS3MExtended, 0xB0 + Low); break;
        case 11: SetEffect(fxS3MExtended, 0xE0 + Low); break;
        case 12: SetEffect(fxS3MExtended, 0xC0 + Low); break;
        case 13: SetEffect(fxS3MExtended, 0xD0 + Low); break;
        case 14: SetEffect(fxS3MExtended, 0x77); break;
        case 15: SetEffect(fxMODExtended, 0xF0 + Low); break;
        default: break; // 0, 2, 4, 6, 7, 9
      }
      break;
    default: break; // 0, 15 and above 33
  }
  Note.Effect = E;
  Note.Parameter = Q;
}

// ---------------------------------------------------------------------------
// Notation

namespace {

// Characters of the internal effects 0..36 in notations 0 and 1; '?' = none.
constexpr char MODXMLetters[37] = {'\0', '?', 'B', 'D', 'A', '2', '1', '3', '4', 'T', '0', '6', '5',
                                   'M',  'N', '9', 'P', 'R', '7', '?', '?', '?', 'G', 'H', '8', 'Y',
                                   'Z',  'S', 'K', 'L', 'O', 'W', '?', 'X', 'E', 'C', 'F'};
constexpr char S3MITLetters[37] = {'\0', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
                                   'M',  'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y',
                                   'Z',  '0', '1', '2', '3', '4', '5', '?', '?', '?', '?'};

const char* LettersOf(uint8_t Notation) {
  if (Notation == enMODXM) return MODXMLetters;
  if (Notation == enS3MIT) return S3MITLetters;
  return nullptr;
}

enum : uint8_t { pmNone = 0, pmByte = 1, pmWord = 2, pmNibble = 3 };

constexpr uint8_t ParameterKinds[EngineConstants::EffectCount] = {
    pmNone,                                                                         // 0
    pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, // 1..10
    pmByte, pmByte, pmByte, pmByte, pmWord, pmByte, pmByte, pmByte, pmByte, pmByte, // 11..20
    pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, // 21..30
    pmWord, pmByte, pmByte, pmByte, pmByte, pmByte, pmByte, pmWord, pmByte, pmByte, // 31..40
    pmNone, pmByte, pmNibble, pmByte, pmWord, pmWord, pmWord, pmWord, pmWord, pmWord, // 41..50
    pmWord, pmWord, pmByte, pmByte, pmWord, pmWord, pmWord, pmByte, pmByte, pmWord, // 51..60
    pmWord,                                                                         // 61
};

} // namespace

char GetEffectLetter(uint8_t Notation, int32_t Effect) {
  const char* Letters = LettersOf(Notation);
  if (Letters == nullptr || Effect < 0 || Effect > 36) return '?';
  return Letters[Effect];
}

int32_t GetEffectFromLetter(uint8_t Notation, char Character) {
  const char* Letters = LettersOf(Notation);
  const char C = QuvaUtils::UpCase(Character);
  if (Letters == nullptr || C == '\0' || C == '?') return 0;
  for (int32_t Effect = 1; Effect <= 36; ++Effect)
    if (Letters[Effect] == C) return Effect;
  return 0;
}

std::string GetEffectCode(int32_t Effect) {
  if (Effect < 0 || Effect > MaxEffectCode) return "??";
  std::string Code(2, '0');
  Code[0] = EngineFunctions::DigitToChar(static_cast<uint8_t>(Effect / 36));
  Code[1] = EngineFunctions::DigitToChar(static_cast<uint8_t>(Effect % 36));
  return Code;
}

uint16_t GetEffectParameterMask(int32_t Effect) {
  if (Effect < 0 || Effect >= EngineConstants::EffectCount) return 0;
  switch (ParameterKinds[Effect]) {
    case pmByte: return 0xFF;
    case pmWord: return 0xFFFF;
    case pmNibble: return 0x0F;
    default: return 0;
  }
}

} // namespace EngineEffects
