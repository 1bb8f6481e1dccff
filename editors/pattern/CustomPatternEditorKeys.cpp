// The pattern editor's key map: cursor movement, block marking, clipboard and block
// operations, undo, views, settings switches, octave, instrument and pattern selection,
// row insertion and deletion; and the two cursor helpers.
#include <algorithm>
#include <string>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternDialogs.h"
#include "foundation/EngineFunctionsText.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

using UnitWin32Core::TKeyEvent;

namespace {

using namespace UnitWin32Core;

constexpr int32_t StatusTime = 1000; // ms
constexpr int32_t KeyF2 = KeyF1 + 1;

bool CtrlHeld(const TKeyEvent& Event) { return (Event.Modifiers & ModCtrl) != 0; }
bool AltHeld(const TKeyEvent& Event) { return (Event.Modifiers & ModAlt) != 0; }
bool ShiftHeld(const TKeyEvent& Event) { return (Event.Modifiers & ModShift) != 0; }
bool NumLockOn(const TKeyEvent& Event) { return (Event.Modifiers & ModNumLock) != 0; }

const char* OnOff(bool On) { return On ? "enabled" : "disabled"; }

// The digit of a key: "0".."9" or, with Num Lock, keypad 0..9; -1 otherwise.
int32_t DigitOfKey(const TKeyEvent& Event) {
  if (Event.KeyCode >= '0' && Event.KeyCode <= '9') return Event.KeyCode - '0';
  if (NumLockOn(Event) && Event.KeyCode >= KeyKeypad0 && Event.KeyCode <= KeyKeypad0 + 9)
    return Event.KeyCode - KeyKeypad0;
  return -1;
}

// Shift with an arrow, Home/End or PgUp/PgDn: extends the block.
bool IsMarkingCode(int32_t Code) { return (Code >= KeyUp && Code <= KeyLeft) || (Code >= KeyHome && Code <= KeyPageDown); }

// Key codes with a row of their own in the main table: they never reach the
// character row, whatever their modifiers.
bool HasOwnRow(int32_t Code) {
  switch (Code) {
  case KeyBackspace: case KeyTab: case KeyEnter: case KeyEscape: case KeySpace: case '.': case '\\':
  case KeyDelete: case KeyInsert: case KeyScrollLock:
    return true;
  default:
    return (Code >= KeyKeypad0 && Code <= KeyKeypad0 + 9) || (Code >= KeyKeypadDivide && Code <= KeyKeypadEnter) ||
           (Code >= KeyUp && Code <= KeyLeft) || (Code >= KeyHome && Code <= KeyPageDown);
  }
}

int32_t Wrap(int32_t Value, int32_t Last) {
  if (Value < 0) return Last;
  if (Value > Last) return 0;
  return Value;
}

// Value-view step: Value moved by Delta (either sign), kept within 0..Max.
int32_t Stepped(int32_t Value, int32_t Delta, int32_t Max) {
  return std::clamp(Value + Delta, 0, Max);
}

// The last cursor column a scheme shows.
int32_t LastColumnOfScheme(const TCustomPatternEditor& E) {
  switch (E.ViewScheme) {
  case 2: return 7;
  case 3: return 4;
  case 4:
  case 5: return 2;
  default: return TCustomPatternEditor::ColLast;
  }
}

// Right and Left in the normal view: a channel to the side with Shift or Alt, else a
// visible column.
void MoveSideways(TCustomPatternEditor& E, bool Right, bool Ctrl, bool Alt, bool Shift, bool& Result) {
  const int32_t Last = std::max(E.Track->ChannelCount - 1, 0);
  if (Shift && !Ctrl && !Alt) {
    E.CursorChannel = Right ? std::min(E.CursorChannel + 1, Last) : std::max(E.CursorChannel - 1, 0);
    Result = true;
  } else if (Alt && !Ctrl) {
    E.CursorChannel += Right ? 1 : -1; // wrapped by the caller
    Result = true;
  } else if (!Ctrl && !Alt && !Shift) {
    // One visible column to the side; past the cell's end into the next channel.
    const int32_t Notation = E.NotationMode();
    const bool OneLetterEffect = Notation != 2 && Notation != 3;
    const bool TwoDigitParameter = Notation != 3;
    int32_t C = E.CursorColumn + (Right ? 1 : -1);
    if (OneLetterEffect && C == 12) C = Right ? 13 : 11;
    if (TwoDigitParameter && (C == 14 || C == 15)) C = Right ? 16 : 13;
    const bool PastVolume = C >= 8 && C <= 17;
    switch (E.ViewScheme) {
    case 2:
      if (C >= 8 && C <= 11) C = Right ? 13 : 7;
      break;
    case 3:
      if (C == 5 || C == 6 || PastVolume) C = Right ? 18 : 4;
      break;
    case 4:
    case 5:
      if ((C >= 3 && C <= 6) || PastVolume) C = Right ? 18 : 2;
      break;
    default:
      break;
    }
    if (C == 1) C = Right ? 2 : 0;
    if (C == 18) {
      C = 0;
      E.CursorChannel++;
    } else if (C == -1) {
      C = LastColumnOfScheme(E);
      E.CursorChannel--;
    }
    E.CursorColumn = C;
  }
}

// Right and Left in the value views: the field under the cursor up or down by 1, times
// 2 with Ctrl, 4 with Shift and 8 with Alt.
void AdjustValue(TCustomPatternEditor& E, bool Right, bool Ctrl, bool Alt, bool Shift) {
  int32_t M = 1;
  if (Ctrl) M *= 2;
  if (Shift) M *= 4;
  if (Alt) M *= 8;
  const int32_t Delta = Right ? M : -M;

  if (E.ValueViewMode == 7) {
    if (!E.GetAutomationEnvelope(E.CursorPattern, E.CursorChannel)) return;
    Globals::LockSound();
    E.PushUndo();
    E.AddToAutomationValue(E.CursorPattern, E.CursorChannel, E.CursorRow, Delta);
    E.Track->Modified = true;
    Globals::UnlockSound();
    return;
  }

  TEnginePatternNote Cell;
  if (!E.GetCell(E.CursorRow, E.CursorChannel, Cell)) return;
  TEnginePatternNote New = Cell;
  switch (E.ValueViewMode) {
  case 1:
    if (New.Note == TEnginePatternNote::NoteNone || New.Note > TEnginePatternNote::NoteLast)
      New.Note = 1;
    else
      New.Note = uint8_t(Stepped(New.Note, Delta, TEnginePatternNote::NoteLast));
    break;
  case 2:
    New.Instrument = New.Instrument == 0 ? 1 : uint8_t(Stepped(New.Instrument, Delta, 255));
    break;
  case 3:
    if (New.VolumeCommand == 0) {
      New.VolumeCommand = 1;
      New.Volume = 0;
    } else {
      New.Volume = uint8_t(Stepped(New.Volume, Delta, New.VolumeCommand <= 2 ? 64 : 255));
    }
    break;
  case 4:
    New.Panning = New.Panning == TEnginePatternNote::NoPanning ? 0 : uint8_t(Stepped(New.Panning, Delta, 127));
    break;
  case 5:
    New.Filter = New.Filter == TEnginePatternNote::NoFilter ? 0 : uint8_t(Stepped(New.Filter, Delta, 127));
    break;
  case 6:
    if (New.Effect != 0) {
      const int32_t Mask = TEngineTrack::GetEffectParameterMask(New.Effect);
      New.Parameter = uint16_t(Right ? std::min(New.Parameter + M, Mask) : std::max(New.Parameter - M, 0));
    }
    break;
  default:
    break;
  }
  if (New == Cell) return;
  Globals::LockSound();
  E.PushUndo();
  E.SetCell(E.CursorRow, E.CursorChannel, New);
  E.Track->Modified = true;
  Globals::UnlockSound();
}

// Delete and Insert: the cursor channel's cells below the cursor move up one row (the
// last row emptied) or down one row (the last row's cell lost, the cursor cell emptied).
void ShiftCellsOfChannel(TCustomPatternEditor& E, bool Insert) {
  Globals::LockSound();
  const int32_t End = E.RowCount(true);
  // A cursor outside the rows has no cells below it to move.
  if (E.CursorRow >= 0 && E.CursorRow < End) {
    E.PushUndo();
    TEnginePatternNote Cell;
    if (Insert) {
      for (int32_t R = End - 1; R > E.CursorRow; --R) {
        E.GetCell(R - 1, E.CursorChannel, Cell);
        E.SetCell(R, E.CursorChannel, Cell);
      }
      E.SetCell(E.CursorRow, E.CursorChannel, TEnginePatternNote());
    } else {
      for (int32_t R = E.CursorRow; R <= End - 2; ++R) {
        E.GetCell(R + 1, E.CursorChannel, Cell);
        E.SetCell(R, E.CursorChannel, Cell);
      }
      E.SetCell(End - 1, E.CursorChannel, TEnginePatternNote());
    }
    if (E.OnChange) E.OnChange(&E);
    E.Track->UpdatePatternUsage();
    E.Track->Modified = true;
  }
  Globals::UnlockSound();
}

} // namespace

bool TCustomPatternEditor::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Track || !Visible || !Enabled) return false;
  bool Result = TCustomControl::HandleKey(Event, Force);
  const bool Active = Force || IsFocused();
  if (Event.FromMIDI) return HandleMIDIEvent(Event, Active);

  auto Finish = [&]() {
    ClampCursorColumn();
    LastKeyEvent = Event;
    return Result;
  };
  if (!Active) return Finish();

  TEnginePattern* Pattern = CurrentPatternObject();
  if (Pattern && Pattern->Rows == 0) EnsureRows(Pattern);
  const int32_t Rows = Pattern ? Pattern->Rows : 0;
  Globals::Redraw = true;

  const int32_t Code = Event.KeyCode;
  const bool Ctrl = CtrlHeld(Event), Alt = AltHeld(Event), Shift = ShiftHeld(Event);
  const bool Plain = !Ctrl && !Alt && !Shift;
  const bool ShiftOnly = Shift && !Ctrl && !Alt;
  const int32_t Channels = Track->ChannelCount;
  const int32_t LastChannel = std::max(Channels - 1, 0);
  const bool PressedTwice = LastKeyEvent.KeyCode == Code || LastKeyEvent.KeyCode == (Code | KeyReleased);
  auto Used = [&]() {
    LastKeyEvent = Event;
    return true;
  };
  auto Changed = [&]() {
    if (OnChange) OnChange(this);
  };
  auto Entered = [&]() {
    if (OnEnter) OnEnter(this);
  };

  if (Code == KeyF2 && Ctrl && Shift && !Alt) {
    PlaybackTracing = !PlaybackTracing;
    return Result;
  }

  // Ctrl: track views, the settings switches, the MIDI trigger, the length dialog.
  if (Ctrl && !Alt && !Shift) {
    const int32_t Digit = DigitOfKey(Event);
    if (Digit >= 0 && Digit <= 5) {
      CompactTrackViews();
      const int32_t I = CurrentTrackView();
      if (I >= 0 && I < int32_t(TrackViews.size())) {
        TrackViews[size_t(I)].Scheme = Digit;
        TrackViews[size_t(I)].Channel = CursorChannel;
      }
      CompactTrackViews();
      return Used();
    }
    switch (Code) {
    case 'c':
      Globals::CentraliseCursor = !Globals::CentraliseCursor;
      Globals::ShowStatusMessage(std::string("Centralise cursor ") + OnOff(Globals::CentraliseCursor), StatusTime);
      return Used();
    case 'h':
      Globals::HighlightCurrentRow = !Globals::HighlightCurrentRow;
      Globals::ShowStatusMessage(std::string("Row hilight ") + OnOff(Globals::HighlightCurrentRow), StatusTime);
      return Used();
    case 'j':
      // Goes on through the rest of the handler.
      if (FastVolumeEnabled) {
        FastVolumeEnabled = false;
        Globals::ShowStatusMessage("Alt-I / Alt-J fast volume changes disabled", StatusTime);
      } else {
        DialogPatternEditorFastVolumeAmplification::Show();
      }
      break;
    case 'o': {
      Globals::ContinuousPatternView = !Globals::ContinuousPatternView;
      std::string Text = "Continuons patterns view ";
      if (Globals::ContinuousPatternView) {
        Text += "enabled";
        if (!Globals::CentraliseCursor) Text += " (you must enable CTRL+C)";
      } else {
        Text += "disabled";
      }
      Globals::ShowStatusMessage(Text, StatusTime);
      return Used();
    }
    case 't':
      ViewChannelTracking = !ViewChannelTracking;
      Globals::ShowStatusMessage(std::string("View-Channel cursor tracking ") + OnOff(ViewChannelTracking),
                                 StatusTime);
      return Used();
    case 'z': {
      static const char* const Triggers[3] = {"No MIDI Trigger", "Pattern MIDI Trigger", "Song MIDI Trigger"};
      int32_t Trigger = Globals::MIDIInRecordStart;
      Trigger = (Trigger >= 0 && Trigger < 2) ? Trigger + 1 : 0;
      Globals::MIDIInRecordStart = Trigger;
      Globals::ShowStatusMessage(Triggers[Trigger], StatusTime);
      return Result;
    }
    case KeyRight:
      NextTrackView(true);
      return Used();
    case KeyLeft:
      NextTrackView(false);
      return Used();
    case KeyF2:
      DialogSetPatternLength::Show();
      return Used();
    default:
      break;
    }
  }

  // Ctrl+Shift+1..6: the view scheme (6 none).
  if (Ctrl && Shift && !Alt) {
    const int32_t Digit = DigitOfKey(Event);
    if (Digit >= 1 && Digit <= 6) {
      ViewScheme = SchemeFromKey(uint8_t(Digit));
      return Used();
    }
  }

  // Alt: undo, cursor step, block marking and block operations, multichannel entry.
  if (Alt && !Ctrl && !Shift) {
    if (Code >= '0' && Code <= '9') {
      CursorStep = Code - '0';
      Globals::ShowStatusMessage("Cursor step set to " + Globals::IntToStr(CursorStep), StatusTime);
      return Used();
    }
    switch (Code) {
    case KeyBackspace: Undo(); return Used();
    case KeyEnter:
    case KeyKeypadEnter: PushUndo(); return Used();
    case 'a': TransposeBlock(-1); return Used();
    case 'q': TransposeBlock(1); return Used();
    case 'b':
      if (!BlockMarked) {
        BlockEndChannel = CursorChannel;
        BlockEndRow = CursorRow;
      }
      BlockStartChannel = CursorChannel;
      BlockStartRow = CursorRow;
      BlockMarked = true;
      return Used();
    case 'e':
      if (!BlockMarked) {
        BlockStartChannel = CursorChannel;
        BlockStartRow = CursorRow;
      }
      BlockEndChannel = CursorChannel;
      BlockEndRow = CursorRow;
      BlockMarked = true;
      return Used();
    case 'd':
      // Each further press doubles the block while the pattern has room below it.
      if (!PressedTwice) {
        QuickMarkLength = Track->HighlightMeasure;
        BlockStartChannel = BlockEndChannel = CursorChannel;
        BlockStartRow = CursorRow;
      } else if (Rows - CursorRow > QuickMarkLength) {
        QuickMarkLength *= 2;
      }
      BlockEndRow = std::min(CursorRow + QuickMarkLength - 1, Rows - 1);
      BlockMarked = true;
      return Used();
    case 'l':
      // The cursor channel, then the whole pattern, then the cursor channel again.
      if (!PressedTwice) {
        BlockStartChannel = BlockEndChannel = CursorChannel;
        BlockStartRow = 0;
        BlockEndRow = Rows - 1;
      } else if (BlockStartChannel == BlockEndChannel) {
        BlockStartChannel = 0;
        BlockEndChannel = Channels - 1;
      } else {
        BlockStartChannel = BlockEndChannel = CursorChannel;
      }
      BlockMarked = true;
      return Used();
    case 'c': CopyBlock(); return Used();
    case 'z': CutBlock(); return Used();
    case 'p': PasteBlock(); return Used();
    case 'o': OverwriteBlock(); return Used();
    case 'm':
      if (PressedTwice) MixBlockFields(); else MixBlockRows();
      return Used();
    case 'k':
      if (PressedTwice) WipeBlockVolume(); else SlideBlockVolume();
      return Used();
    case 'x':
      if (PressedTwice) WipeBlockEffects(); else SlideBlockEffect();
      return Used();
    case 's': SetBlockInstrument(); return Used();
    case 'v': SetBlockVolume(); return Used();
    case 'w': WipeStrayVolumes(); return Used();
    case 'y': SwapBlock(); return Used();
    case 'i':
      if (FastVolumeEnabled) {
        AmplifyBlockVolume(FastVolumePercent + 100);
      } else if (++TemplateMode > 6) {
        TemplateMode = 0;
      }
      return Used();
    case 'j':
      if (FastVolumeEnabled)
        AmplifyBlockVolume(FastVolumePercent);
      else if (BlockMarked)
        DialogPatternEditorVolumeAmplification::Show();
      else
        Dialog::ShowMessage("No block is marked");
      return Used();
    case 'u':
      if (BlockMarked) {
        Unmark();
      } else if (!Clipboard.Cells.empty() || Clipboard.Width > 0 || Clipboard.Height > 0) {
        Clipboard.Cells.clear();
        Clipboard.Width = Clipboard.Height = 0;
      } else {
        Dialog::ShowMessage("No data in clipboard");
      }
      return Used();
    case 'n':
      // A held key repeats its press: the flag flips once per press of N.
      if (!PressedTwice) {
        const bool InRange = CursorChannel >= 0 && CursorChannel < Channels &&
                             CursorChannel < int32_t(RecordSlots.size());
        if (InRange) RecordSlots[size_t(CursorChannel)].Multichannel = !RecordSlots[size_t(CursorChannel)].Multichannel;
        if (MultiChannelActive()) {
          const bool On = InRange && RecordSlots[size_t(CursorChannel)].Multichannel;
          Globals::ShowStatusMessage("Multi channel mode enabled - Channel " +
                                         EngineFunctions::ByteToHex(uint8_t(CursorChannel)) + " " + OnOff(On),
                                     StatusTime);
        } else {
          Globals::ShowStatusMessage("Single channel mode enabled", StatusTime);
        }
      }
      return Used();
    case 'h': TrackViewDivisions = !TrackViewDivisions; return Used();
    case 'r':
      for (auto& View : TrackViews) View = TPatternEditorTrackView{};
      return Used();
    case 't': {
      CompactTrackViews();
      const int32_t I = CurrentTrackView();
      if (I >= 0 && I < int32_t(TrackViews.size())) {
        TPatternEditorTrackView& View = TrackViews[size_t(I)];
        View.Scheme = (View.Scheme + 1) % 6;
        View.Channel = CursorChannel;
      }
      CompactTrackViews();
      return Used();
    }
    default:
      break;
    }
  }

  // Shift+1..8: the value view mode (and the column of its field).
  if (ShiftOnly) {
    const int32_t Digit = DigitOfKey(Event);
    if (Digit >= 1 && Digit <= 8) {
      static const int32_t Columns[8] = {-1, ColNote, ColInstrument, ColVolumeValue, ColPanning, ColFilter, 13, -1};
      ValueViewMode = uint8_t(Digit - 1);
      if (Columns[Digit - 1] >= 0) CursorColumn = Columns[Digit - 1];
      return true;
    }
  }

  // Shift with a movement key marks from where the gesture started. The release of a
  // movement key while Shift stays down neither starts nor ends the gesture, so that
  // tapping Shift+Down extends the block instead of starting it anew.
  const bool MarkingKey = ShiftOnly && ValueViewMode == 0 && IsMarkingCode(Code);
  const bool MarkingRelease =
      ShiftOnly && ValueViewMode == 0 && (Code & KeyReleased) != 0 && IsMarkingCode(Code & ~KeyReleased);
  if (MarkingKey) {
    if (!MarkingInProgress) {
      BeginShiftMark();
      MarkingInProgress = true;
    }
  } else if (MarkingInProgress && !MarkingRelease) {
    EndShiftMark();
    MarkingInProgress = false;
    NormalizeBlock();
  }

  switch (Code) {
  case KeyBackspace:
    if (Plain) {
      CursorBack(CursorStep);
      Result = true;
    } else if (ShiftOnly) {
      Undo();
      Result = true;
    }
    break;
  case KeyTab:
    if (Plain) {
      CursorChannel++;
      Result = true;
    } else if (ShiftOnly) {
      CursorChannel--;
      Result = true;
    }
    CursorChannel = std::clamp(CursorChannel, 0, LastChannel);
    break;
  case KeyEnter:
  case KeyKeypadEnter:
    if (Plain) {
      EnterValue(13, Event);
      Changed();
      Entered();
      Result = true;
    }
    break;
  case KeyEscape:
    Result = false;
    break;
  case KeySpace:
  case '.':
    if (Plain) {
      EnterValue(Code == KeySpace ? 0 : 32, Event);
      Changed();
      Entered();
      Result = true;
    }
    break;
  case '\\':
    if (Plain || ShiftOnly) {
      EnterValue(8, Event);
      Changed();
      Result = true;
    }
    break;
  case KeyDelete:
  case KeyInsert:
    if (Plain && ValueViewMode != 7) {
      ShiftCellsOfChannel(*this, Code == KeyInsert);
      Result = true;
    }
    break;
  case KeyKeypad0: case KeyKeypad0 + 1: case KeyKeypad0 + 2: case KeyKeypad0 + 3: case KeyKeypad0 + 4:
  case KeyKeypad0 + 5: case KeyKeypad0 + 6: case KeyKeypad0 + 7: case KeyKeypad0 + 8: case KeyKeypad0 + 9:
    if (Plain && NumLockOn(Event)) {
      EnterValue('0' + (Code - KeyKeypad0), Event);
      Changed();
      Result = true;
    }
    break;
  case KeyKeypadDivide:
  case KeyKeypadMultiply: {
    const int32_t Delta = Code == KeyKeypadDivide ? -1 : 1;
    if (Plain) {
      Globals::CurrentOctave = Wrap(Globals::CurrentOctave + Delta, 9);
      Result = true;
    } else if (ShiftOnly) {
      Globals::CurrentInstrument = Wrap(Globals::CurrentInstrument + Delta, 255);
      Result = true;
    }
    break;
  }
  case KeyKeypadMinus:
  case KeyKeypadPlus:
    if (Plain || ShiftOnly) {
      const int32_t Sign = Code == KeyKeypadMinus ? -1 : 1;
      if (Plain) {
        Globals::LockSound();
        Track->UpdatePatternUsage();
        Globals::UnlockSound();
      }
      CursorPattern = Wrap(CursorPattern + Sign * (Plain ? 1 : 4), TEngineTrack::UsablePatterns - 1);
      Changed();
      Globals::LockSound();
      Track->UpdatePatternUsage();
      Globals::UnlockSound();
      Result = true;
    }
    break;
  case KeyUp:
  case KeyDown: {
    const bool Up = Code == KeyUp;
    if (!Ctrl) {
      const int32_t Step = Alt ? 1 : (CursorStep != 0 ? CursorStep : 1);
      if (Up) CursorBack(Step); else CursorForward(Step);
      Changed();
      Result = true;
    } else if (!Alt && !Shift) {
      Globals::CurrentInstrument = Wrap(Globals::CurrentInstrument + (Up ? -1 : 1), 255);
      Changed();
      Result = true;
    }
    break;
  }
  case KeyRight:
  case KeyLeft:
    if (ValueViewMode == 0) {
      MoveSideways(*this, Code == KeyRight, Ctrl, Alt, Shift, Result);
    } else {
      AdjustValue(*this, Code == KeyRight, Ctrl, Alt, Shift);
      Result = true;
    }
    break;
  case KeyHome:
    if (!Ctrl && !Alt) {
      if (CursorChannel == 0) CursorRow = 0;
      if (CursorColumn == 0) CursorChannel = 0;
      CursorColumn = 0;
      Changed();
      Result = true;
    }
    break;
  case KeyEnd:
    if (!Ctrl && !Alt) {
      const int32_t Last = LastColumnOfScheme(*this);
      if (CursorChannel == LastChannel && Rows > 0) CursorRow = Rows - 1;
      if (CursorColumn == Last) CursorChannel = LastChannel;
      CursorColumn = Last;
      Changed();
      Result = true;
    }
    break;
  case KeyPageUp:
  case KeyPageDown:
    if (!Ctrl && !Alt) {
      if (Code == KeyPageUp) CursorBack(Track->HighlightMeasure); else CursorForward(Track->HighlightMeasure);
      Changed();
      Result = true;
    }
    break;
  case KeyScrollLock:
    if (Plain) {
      PlaybackTracing = !PlaybackTracing;
      return Result;
    }
    if (Alt && !Ctrl && !Shift) {
      Globals::MIDIInRecord = !Globals::MIDIInRecord;
      const char* Text = !Globals::MIDIInRecord   ? "MIDI Input Disabled"
                         : Globals::MIDIInEnabled ? "MIDI Input Enabled"
                                                  : "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)";
      Globals::ShowStatusMessage(Text, StatusTime);
      return Result;
    }
    break;
  default:
    // A typed character. Releases carry the character of their press; they are not
    // entered again.
    if (!HasOwnRow(Code) && (Code & KeyReleased) == 0 && Event.Char != 0 && !Ctrl && ValueViewMode != 7) {
      if (Event.Char >= 1 && Event.Char <= 127) {
        EnterValue(Event.Char, Event);
        Changed();
        Result = true;
      } else if (Event.Char >= 128 && Event.Char <= 255) {
        const char* Letters = CustomControls::CodePageSpelling(Event.Char);
        if (*Letters) {
          for (const char* P = Letters; *P; ++P) EnterValue(uint8_t(*P), Event);
          Changed();
          Result = true;
        }
      }
    }
    break;
  }

  if (MarkingKey) {
    UpdateShiftMark();
    CursorChannel = std::clamp(CursorChannel, 0, LastChannel);
  } else if (CursorChannel < 0) {
    CursorChannel = LastChannel;
  } else if (CursorChannel >= Channels) {
    CursorChannel = 0;
  }
  return Finish();
}

void TCustomPatternEditor::CursorBack(int32_t N) {
  if (N != 0) {
    CursorRow -= N;
  } else {
    CursorChannel--;
    if (CursorChannel >= 0) return;
    if (CursorRow != 0 || ContinuousViewActive()) {
      CursorChannel = Track ? std::max(Track->ChannelCount - 1, 0) : 0;
      CursorRow--;
    } else {
      CursorChannel = 0;
      return;
    }
  }
  if (CursorPattern == 255) CursorRow = 0;
  if (!MoveToRow(CursorRow) && CursorRow < 0) CursorRow = 0;
}

void TCustomPatternEditor::CursorForward(int32_t N) {
  if (N != 0) {
    CursorRow += N;
  } else {
    CursorChannel++;
    if (CursorChannel < (Track ? Track->ChannelCount : 0)) return;
    CursorChannel = 0;
    CursorRow++;
  }
  if (CursorPattern == 255) CursorRow = 0;
  if (!MoveToRow(CursorRow)) {
    const TEnginePattern* Pattern = CurrentPatternObject();
    if (Pattern && CursorRow >= Pattern->Rows) CursorRow = std::max(Pattern->Rows - 1, 0);
  }
}
