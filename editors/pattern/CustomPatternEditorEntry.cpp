// Pattern editor value entry (typed characters into the cell under the cursor) and MIDI
// recording (notes and pitch bends played on, and written into, the pattern channels).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "editors/pattern/CustomPatternEditor.h"
#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/PlayCommands.h"
#include "song/EngineEffects.h"
#include "song/EnginePluginEffect.h"
#include "song/EngineTrack.h"

using UnitWin32Core::TKeyEvent;

namespace {

// The note fade the backslash key writes (any value 121..253 fades).
constexpr uint8_t NoteFade = 253;

constexpr int32_t MIDINoteOff = 128;
constexpr int32_t MIDINoteOn = 144;
constexpr int32_t MIDIPitchBend = 224;

bool IsDigit(int32_t Ch) { return Ch >= '0' && Ch <= '9'; }
bool IsLetter(int32_t Ch) { return Ch >= 'A' && Ch <= 'Z'; }
bool IsHexDigit(int32_t Ch) { return IsDigit(Ch) || (Ch >= 'A' && Ch <= 'F'); }

// The edit-mask bit of a cursor column.
uint8_t MaskBitOfColumn(int32_t Column) {
  if (Column <= 2) return 0x01;
  if (Column <= 4) return 0x02;
  if (Column <= 7) return 0x04;
  if (Column <= 9) return 0x08;
  if (Column <= 11) return 0x10;
  return 0x20;
}

uint8_t Byte(int32_t Value) { return static_cast<uint8_t>(static_cast<uint32_t>(Value) & 0xFFu); }

// The field under the cursor column copied from Source (the Space key). The note
// column copies every field the edit mask lets through.
void CopyColumnFields(TEnginePatternNote& Cell, const TEnginePatternNote& Source, int32_t Column, uint8_t Mask) {
  if (Column <= 2) {
    if (Mask & 0x01) Cell.Note = Source.Note;
    if (Mask & 0x02) Cell.Instrument = Source.Instrument;
    if (Mask & 0x04) {
      Cell.VolumeCommand = Source.VolumeCommand;
      Cell.Volume = Source.Volume;
    }
    if (Mask & 0x08) Cell.Panning = Source.Panning;
    if (Mask & 0x10) Cell.Filter = Source.Filter;
    if (Mask & 0x20) {
      Cell.Effect = Source.Effect;
      Cell.Parameter = Source.Parameter;
    }
  } else if (Column <= 4) {
    Cell.Instrument = Source.Instrument;
  } else if (Column <= 7) {
    Cell.VolumeCommand = Source.VolumeCommand;
    Cell.Volume = Source.Volume;
  } else if (Column <= 9) {
    Cell.Panning = Source.Panning;
  } else if (Column <= 11) {
    Cell.Filter = Source.Filter;
  } else {
    Cell.Effect = Source.Effect;
    Cell.Parameter = Source.Parameter;
  }
}

// The field under the cursor column emptied (the "." key).
void ClearColumnField(TEnginePatternNote& Cell, int32_t Column) {
  if (Column <= 2) Cell.Note = 0;
  else if (Column <= 4) Cell.Instrument = 0;
  else if (Column == 5) Cell.VolumeCommand = 0;
  else if (Column <= 7) Cell.Volume = 0;
  else if (Column <= 9) Cell.Panning = TEnginePatternNote::NoPanning;
  else if (Column <= 11) Cell.Filter = TEnginePatternNote::NoFilter;
  else if (Column <= 13) Cell.Effect = 0;
  else Cell.Parameter = 0;
}

// One hexadecimal digit H into the high (High) or low nibble of a panning or filter
// byte; 255 (none) counts as 0.
void SetNibbleOfOptional(uint8_t& Value, int32_t H, bool High) {
  if (Value == 255) Value = 0;
  Value = High ? Byte(H * 16 + Value % 16) : Byte(Value - Value % 16 + H);
}

// The note-delay effect for a note recorded at the heard tick, when that tick is 1..15.
void ApplyRecordDelay(const TEngineTrack& Song, TEnginePatternNote& Cell) {
  if (!Globals::MIDIInRecordDelay) return;
  const int32_t Tick = Globals::MixerSnapshot.Tick;
  if (Tick < 1 || Tick > 15) return;
  Cell.Effect = TEngineTrack::IsMODXMFamily(Song.TrackType) ? fxMODExtended : fxS3MExtended;
  Cell.Parameter = static_cast<uint16_t>(0xD0 + Tick);
}

} // namespace

// ---------------------------------------------------------------------------
// Preview

void TCustomPatternEditor::PreviewCell(int32_t Channel, const TEnginePatternNote& Cell) {
  TEngineTrack* Track = Model.Track;
  if (Track == nullptr || Channel < 0 || Channel >= Track->ChannelCount) return;
  if (static_cast<size_t>(Channel) >= Track->PatternChannels.size()) return;
  TEngineChannel* Target = Track->PatternChannels[static_cast<size_t>(Channel)].get();
  if (Target == nullptr) return;
  // A stopped player starts a row at its next tick and so takes the cell at once.
  if (!Track->Playing) Track->TickCounter = Track->Speed;
  TEngineChannelCell& Pending = Target->PendingCell;
  Pending.Note = Cell.Note;
  Pending.Instrument = Cell.Instrument;
  Pending.VolumeCommand = Cell.VolumeCommand;
  Pending.Volume = Cell.Volume;
  Pending.Panning = Cell.Panning;
  Pending.Filter = Cell.Filter;
  Pending.Effect = Cell.Effect;
  Pending.Parameter = Cell.Parameter;
  Target->NoInstrumentMode = false;
  Target->HasPendingCell = true;
}

// ---------------------------------------------------------------------------
// Value entry

namespace {

// How the cursor moves after a typed character changed the cursor cell.
struct TEntryEdit {
  int32_t ColumnMove = 0; // added to CursorColumn after the write
  bool Step = false;      // CursorForward(CursorStep) after the write
  bool Preview = false;   // the written cell is heard
};

// A digit that advances to the next column of a field, the one that completes it, and
// an edit of a whole field.
constexpr TEntryEdit NextDigit{1, false};
constexpr TEntryEdit StepOnly{0, true};
constexpr TEntryEdit LastDigit{-1, true};

// A hexadecimal digit H typed into a column of 3..17; false when the column takes none.
bool EnterHexDigit(TEnginePatternNote& Cell, int32_t Column, int32_t H, int32_t Notation, TEntryEdit& Edit) {
  switch (Column) {
    case 3:
    case 4:
      Cell.Instrument = Column == 3 ? Byte(H * 16 + Cell.Instrument % 16)
                                    : Byte(Cell.Instrument - Cell.Instrument % 16 + H);
      Globals::CurrentInstrument = Cell.Instrument;
      Edit = Column == 3 ? NextDigit : LastDigit;
      return true;
    case 6:
    case 7:
      if (Cell.VolumeCommand == 0) {
        Cell.VolumeCommand = vcVolume;
        Cell.Volume = 0;
      }
      Cell.Volume = Column == 6 ? Byte(H * 16 + Cell.Volume % 16) : Byte(Cell.Volume - Cell.Volume % 16 + H);
      Edit = Column == 6 ? NextDigit : LastDigit;
      return true;
    case 8:
    case 9:
      SetNibbleOfOptional(Cell.Panning, H, Column == 8);
      Edit = Column == 8 ? NextDigit : LastDigit;
      return true;
    case 10:
    case 11:
      SetNibbleOfOptional(Cell.Filter, H, Column == 10);
      Edit = Column == 10 ? NextDigit : LastDigit;
      return true;
    case 14:
    case 15:
    case 16:
    case 17: {
      const int32_t Shift = (17 - Column) * 4;
      const uint32_t Kept = Cell.Parameter & ~(0xFu << Shift);
      Cell.Parameter = static_cast<uint16_t>(Kept | (static_cast<uint32_t>(H) << Shift));
      // The last digit goes back to the parameter's first: 14 in the full notation, else 16.
      Edit = Column < 17 ? NextDigit : TEntryEdit{Notation == EngineEffects::enFull ? -3 : -1, true};
      return true;
    }
    default: // 5, 12, 13: their letters were taken before; digits do nothing there
      return false;
  }
}

bool CapsLockOn(const TKeyEvent& Event) { return (Event.Modifiers & Keys::ModCapsLock) != 0; }

// A letter or digit in the note column: a note of the keyboard layout at the current
// octave (or the note cut of "1"), a transposed template paste, or the "4" and "8"
// listening keys. With Caps Lock a note is only heard.
void EnterNoteKey(TCustomPatternEditor& E, TEnginePattern& Pattern, int32_t Ch, const TKeyEvent& Event) {
  TPatternEditorModel& M = E.Model;
  TEngineTrack& Song = *M.Track;
  const bool HearOnly = CapsLockOn(Event);
  int32_t Note = 0;
  int32_t Octave = Globals::CurrentOctave;
  const bool IsNote = EngineFunctions::KeyToNote(static_cast<uint8_t>(Ch), Note, Octave);

  if (IsNote && Octave >= 0 && M.TemplateMode != 0 && M.Clipboard.Valid()) {
    if (HearOnly) return;
    M.PasteTransposed(Octave * 12 + Note + 1);
    TPatternEditorLock Lock(M.Host);
    Song.UpdatePatternUsage();
    Song.Modified = true;
    return;
  }
  if (IsNote) {
    TEnginePatternNote Cell = Pattern.GetNote(M.CursorRow, M.CursorChannel);
    if (Octave < 0) {
      Cell.Note = Byte(Note);
    } else {
      // Octave 9 with the upper keyboard rows goes past B-9; the format adjustment
      // turns such values into the song type's note fade, cut or off.
      Cell.Note = Byte(Octave * 12 + Note + 1);
      if (Globals::CurrentInstrument != 0) Cell.Instrument = Byte(Globals::CurrentInstrument);
    }
    M.AdjustNoteForFormat(Cell);
    if (!HearOnly) M.PushUndo();
    {
      TPatternEditorLock Lock(M.Host);
      if (!HearOnly) Pattern.SetNote(M.CursorRow, M.CursorChannel, Cell);
      E.PreviewCell(M.CursorChannel, Cell);
      if (!HearOnly) {
        Song.UpdatePatternUsage();
        Song.Modified = true;
      }
    }
    if (!HearOnly) M.CursorForward(M.CursorStep);
    return;
  }
  if (Ch == '4') {
    // The next row of the pattern, so that a row can be checked before it is reached.
    const TEnginePatternNote Next = Pattern.GetNote(M.CursorRow + 1, M.CursorChannel);
    TPatternEditorLock Lock(M.Host);
    E.PreviewCell(M.CursorChannel, Next);
  } else if (Ch == '8') {
    TPatternEditorLock Lock(M.Host);
    for (int32_t Channel = 0; Channel < Song.ChannelCount; ++Channel)
      E.PreviewCell(Channel, Pattern.GetNote(M.CursorRow, Channel));
  }
  M.CursorForward(M.CursorStep);
}

} // namespace

namespace {

// Whether a two-digit code names an effect of the song: a built-in one, or the plugin
// effects bound to it.
bool CodeNamesEffect(const TEngineTrack& Song, int32_t Code) {
  if (Code >= 0 && Code < EngineConstants::EffectCount) return true;
  return Song.PluginEffects && !Song.PluginEffects->EffectsOfCode(Code).empty();
}

// The effect column's letter (one-letter notations) or base-36 digit (two-digit
// codes). A first digit whose code, with the second digit the cell had, names no
// effect clears that second digit, so that the cell never holds a code that was not
// typed: digits 0 and 1 thus always leave a built-in effect (or none), and typing
// both digits gives the code typed whatever the cell held.
void EnterEffectKey(const TPatternEditorModel& M, TEnginePatternNote& Cell, int32_t Ch, TEntryEdit& Edit) {
  const int32_t Notation = M.NotationMode();
  if (Notation != EngineEffects::enCompact && Notation != EngineEffects::enFull) {
    Cell.Effect = static_cast<uint16_t>(M.Track->GetEffectFromLetter(static_cast<char>(Ch)));
    Edit = StepOnly;
    return;
  }
  const int32_t Digit = EngineFunctions::CharToDigit(static_cast<char>(Ch));
  // A number beyond two digits (shown as "??") has no digits to keep.
  const int32_t Current = Cell.Effect <= EngineEffects::MaxEffectCode ? Cell.Effect : 0;
  int32_t Effect;
  if (M.CursorColumn == TPatternEditorModel::ColEffect) {
    Effect = Digit * 36 + Current % 36;
    if (!CodeNamesEffect(*M.Track, Effect)) Effect = Digit * 36;
    Edit = NextDigit;
  } else {
    Effect = Current - Current % 36 + Digit;
    Edit = LastDigit;
  }
  Cell.Effect = static_cast<uint16_t>(Effect);
}

// The cursor cell's field changed by the character Ch (upper case) outside the note
// name: Space copies from the row above, "." clears, then effects, octave, volume
// command, hexadecimal digits and the backslash's note off or fade. False when the
// character changes nothing there.
bool EditField(const TPatternEditorModel& M, TEnginePatternNote& Cell, int32_t Ch, const TKeyEvent& Event,
               TEntryEdit& Edit) {
  using Model = TPatternEditorModel;
  const int32_t Column = M.CursorColumn;
  const bool AlphaNumeric = IsDigit(Ch) || IsLetter(Ch);
  if (Ch == 0) {
    // Space: the row above; outside the continuous view row 0 copies onto itself.
    int32_t Row = M.CursorRow - 1;
    if (Row < 0 && !M.ContinuousViewActive()) Row = 0;
    TEnginePatternNote Above;
    if (!M.GetCell(Row, M.CursorChannel, Above)) Above = TEnginePatternNote();
    CopyColumnFields(Cell, Above, Column, M.EditMask);
    if (Column <= 2 && (M.EditMask & 0x01)) M.AdjustNoteForFormat(Cell);
    Edit = StepOnly;
  } else if (Ch == 32) {
    ClearColumnField(Cell, Column);
    Edit = StepOnly;
  } else if (AlphaNumeric && (Column == Model::ColEffect || Column == Model::ColEffect + 1)) {
    EnterEffectKey(M, Cell, Ch, Edit);
  } else if (IsDigit(Ch) && Column == Model::ColOctave) {
    if (Cell.Note >= 1 && Cell.Note <= 127) {
      Cell.Note = Byte((Cell.Note - 1) % 12 + (Ch - '0') * 12 + 1);
      M.AdjustNoteForFormat(Cell);
    }
    Edit = StepOnly;
  } else if (IsLetter(Ch) && Column == Model::ColVolumeCommand) {
    Cell.VolumeCommand = Byte(Ch - 64);
    Edit = NextDigit;
  } else if (IsHexDigit(Ch) && Column >= Model::ColInstrument && Column <= Model::ColLast) {
    return EnterHexDigit(Cell, Column, EngineFunctions::CharToDigit(static_cast<char>(Ch)), M.NotationMode(), Edit);
  } else if (Ch == 8 && Column == Model::ColNote) {
    const int32_t Mods = Event.Modifiers;
    const bool Fade = (Mods & Keys::ModShift) != 0 &&
                      (Mods & (Keys::ModCtrl | Keys::ModAlt)) == 0;
    Cell.Note = Fade ? NoteFade : uint8_t{TEnginePatternNote::NoteOff};
    M.AdjustNoteForFormat(Cell);
    Edit = StepOnly;
    Edit.Preview = true;
  } else {
    return false;
  }
  return true;
}

} // namespace

void TCustomPatternEditor::EnterValue(int32_t Ch, const TKeyEvent& Event) {
  TPatternEditorModel& M = Model;
  if (M.Track == nullptr) return;
  if (Ch >= 'a' && Ch <= 'z') Ch -= 'a' - 'A';
  if (Ch == ',') {
    M.EditMask = static_cast<uint8_t>(M.EditMask ^ MaskBitOfColumn(M.CursorColumn));
    return;
  }
  if (Ch == '<' || Ch == '>') {
    Globals::CurrentInstrument = PatternEditorModel::Wrapped(Globals::CurrentInstrument + (Ch == '<' ? -1 : 1), 255);
    Globals::Redraw = true;
    return;
  }
  TEnginePattern* Pattern = M.CurrentPatternObject();
  if (Pattern == nullptr) return;
  TEnginePatternNote Cell = Pattern->GetNote(M.CursorRow, M.CursorChannel);
  if (Ch == 13) {
    M.LastCell = Cell;
    return;
  }
  if ((IsDigit(Ch) || IsLetter(Ch)) && M.CursorColumn == TPatternEditorModel::ColNote) {
    EnterNoteKey(*this, *Pattern, Ch, Event);
    return;
  }
  TEntryEdit Edit;
  if (!EditField(M, Cell, Ch, Event, Edit)) return;
  M.PushUndo();
  {
    TPatternEditorLock Lock(M.Host);
    Pattern->SetNote(M.CursorRow, M.CursorChannel, Cell);
    M.Track->UpdatePatternUsage();
    M.Track->Modified = true;
    if (Edit.Preview) PreviewCell(M.CursorChannel, Cell);
  }
  M.CursorColumn += Edit.ColumnMove;
  if (Edit.Step) M.CursorForward(M.CursorStep);
}

// ---------------------------------------------------------------------------
// MIDI recording

namespace {

// The channels a MIDI event may visit: the song's, as far as the record slots reach.
int32_t RecordChannelLimit(const TPatternEditorModel& M) {
  return std::clamp<int32_t>(M.Track->ChannelCount, 0, static_cast<int32_t>(M.RecordSlots.size()));
}

// Multichannel entry visits the channels switched into it; otherwise only the cursor
// channel takes part.
bool TakesPart(const TPatternEditorModel& M, int32_t Channel, bool Single) {
  return M.RecordSlots[static_cast<size_t>(Channel)].Multichannel || (Single && Channel == M.CursorChannel);
}

// A note that arrives while the song stands still starts playback when the MIDI
// trigger is set; a recording then starts from clean slots.
void RunMIDITrigger(TCustomPatternEditor& E, bool ForNote) {
  TPatternEditorModel& M = E.Model;
  const int32_t Trigger = Globals::MIDIInRecordStart; // 1 the pattern, 2 the song
  if ((Trigger != 1 && Trigger != 2) || M.Track->Playing) return;
  if (ForNote) {
    M.PitchBendBase.fill(0);
    M.ResetRecordedNotes();
  }
  if (Trigger == 1) Globals::PlayPatternFromCursor();
  else Globals::PlayFromCursor();
  if (ForNote) M.ResetRecordedNotes();
  M.MIDIRecordingActive = true;
}

// Writes a recorded cell at the cursor row of Channel (when recording) and plays it.
void RecordAndPlay(TCustomPatternEditor& E, TEnginePattern& Pattern, int32_t Channel, const TEnginePatternNote& Cell) {
  TPatternEditorModel& M = E.Model;
  if (Globals::MIDIInRecord) M.PushUndo();
  TPatternEditorLock Lock(M.Host);
  if (Globals::MIDIInRecord) {
    Pattern.SetNote(M.CursorRow, Channel, Cell);
    M.Track->Modified = true;
  }
  E.PreviewCell(Channel, Cell);
}

void HandleMIDINote(TCustomPatternEditor& E, TEnginePattern& Pattern, const TKeyEvent& Event) {
  TPatternEditorModel& M = E.Model;
  RunMIDITrigger(E, true);
  const bool NoteOn = Event.MIDIStatus == MIDINoteOn;
  const int32_t Value = std::clamp(Event.MIDINote, 0, 127) + 1;

  if (Globals::MIDIInRecord && M.TemplateMode != 0 && M.Clipboard.Valid() && !M.MultiChannelActive()) {
    if (NoteOn) M.PasteTransposed(Value);
    return;
  }

  const bool Single = !M.MultiChannelActive();
  const int32_t Count = RecordChannelLimit(M);
  for (int32_t I = 0; I < Count; ++I) {
    if (!TakesPart(M, I, Single)) continue;
    TEnginePatternNote Cell = Pattern.GetNote(M.CursorRow, I);
    TPatternEditorRecordSlot& Slot = M.RecordSlots[static_cast<size_t>(I)];
    const bool AtCursor = Slot.RecordRow == M.CursorRow && Slot.RecordPattern == M.CursorPattern;
    if (NoteOn) {
      const bool Free = Globals::MIDIInRecordNoteOff ? Slot.RecordNote < 0 : !AtCursor;
      if (!(Single || (Cell.Note == 0 && Free)) && Globals::MIDIInRecord) continue;
      Slot.RecordRow = M.CursorRow;
      Slot.RecordPattern = M.CursorPattern;
      Slot.RecordNote = Value;
      Cell.Note = Byte(Value);
      M.AdjustNoteForFormat(Cell);
      if (Globals::CurrentInstrument != 0) Cell.Instrument = Byte(Globals::CurrentInstrument);
      if (Globals::MIDIInRecordVelocity) {
        Cell.VolumeCommand = vcVolume;
        Cell.Volume = Byte(std::min((std::clamp(Event.MIDIVelocity, 0, 127) + 1) / 2, 64));
      }
      ApplyRecordDelay(*M.Track, Cell);
      RecordAndPlay(E, Pattern, I, Cell);
      return; // one channel per note
    }
    const bool Take = Single ? !AtCursor
                             : Slot.RecordNote == Value && Cell.Note == 0 && Globals::MIDIInRecordNoteOff;
    if (Take || !Globals::MIDIInRecord) {
      Slot.RecordRow = M.CursorRow;
      Slot.RecordPattern = M.CursorPattern;
      Slot.RecordNote = -1;
      Cell.Note = TEnginePatternNote::NoteOff;
      M.AdjustNoteForFormat(Cell);
      ApplyRecordDelay(*M.Track, Cell);
      RecordAndPlay(E, Pattern, I, Cell);
    } else if (Slot.RecordNote == Value) {
      // Released on the row its note was written on: the note keeps sounding.
      Slot.RecordNote = -1;
    }
  }
}

void HandleMIDIPitchBend(TCustomPatternEditor& E, TEnginePattern& Pattern, const TKeyEvent& Event) {
  TPatternEditorModel& M = E.Model;
  RunMIDITrigger(E, false);
  const int32_t Bend = Event.MIDINote;
  if (!Globals::MIDIInRecord) {
    if (M.CursorChannel >= 0 && M.CursorChannel < static_cast<int32_t>(M.PitchBendBase.size()))
      M.PitchBendBase[static_cast<size_t>(M.CursorChannel)] = Bend;
    return;
  }
  const bool Single = !M.MultiChannelActive();
  const int32_t Count = RecordChannelLimit(M);
  for (int32_t I = 0; I < Count; ++I) {
    if (!TakesPart(M, I, Single)) continue;
    const TPatternEditorRecordSlot& Slot = M.RecordSlots[static_cast<size_t>(I)];
    if (Slot.RecordNote < 1 || Slot.RecordNote > 127) continue; // no recorded note is held
    TEnginePatternNote Cell = Pattern.GetNote(M.CursorRow, I);
    if (Cell.Effect != 0 && Cell.Effect != fxPortaDown && Cell.Effect != fxPortaUp) continue;
    int32_t& BaseEntry = M.PitchBendBase[static_cast<size_t>(I)];
    const int32_t Base = BaseEntry;
    // The first bend of a cell fixes the base the later bends of that cell measure from.
    if (Cell.Effect == 0) BaseEntry = Bend;
    // Wide enough for any depth setting and speed; the quotient truncates toward zero.
    const __int128 Scaled = static_cast<__int128>(static_cast<int64_t>(Bend) - Base) * Globals::MIDIInPitchBendDepth *
                            M.Track->Speed / 16384;
    const int32_t Delta = static_cast<int32_t>(std::clamp<__int128>(Scaled, -127, 127));
    if (Delta < 0) Cell.Effect = fxPortaDown;
    if (Delta > 0) Cell.Effect = fxPortaUp;
    if (Delta != 0) Cell.Parameter = static_cast<uint16_t>(std::abs(Delta));
    M.PushUndo();
    TPatternEditorLock Lock(M.Host);
    Pattern.SetNote(M.CursorRow, I, Cell);
    M.Track->Modified = true;
    E.PreviewCell(I, Cell);
  }
}

} // namespace

bool TCustomPatternEditor::HandleMIDIEvent(const TKeyEvent& Event, bool Active) {
  TPatternEditorModel& M = Model;
  if (M.Track == nullptr) return true;
  if (Active) {
    TEnginePattern* Pattern = M.CurrentPatternObject();
    if (Pattern == nullptr) return true;
    M.EnsureRows(Pattern);
    if (Event.MIDIStatus == MIDINoteOff || Event.MIDIStatus == MIDINoteOn) HandleMIDINote(*this, *Pattern, Event);
    else if (Event.MIDIStatus == MIDIPitchBend) HandleMIDIPitchBend(*this, *Pattern, Event);
    Globals::Redraw = true;
  }
  M.UpdatePatternUsage();
  return true;
}
