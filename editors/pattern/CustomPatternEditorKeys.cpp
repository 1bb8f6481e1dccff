// The pattern editor's key map as tables of rows {keys, modifiers, condition, action,
// ending}: the Ctrl, Ctrl+Shift, Alt and Shift tables of commands, then the main table
// of movement and entry keys, with the rules that run around them (the Shift marking
// gesture, the channel wrap and the key remembered for keys pressed twice).
#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternDialogs.h"
#include "foundation/EngineFunctionsText.h"
#include "shell/controls/ControlKeys.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

using UnitWin32Core::TKeyEvent;

namespace {

using namespace UnitWin32Core;
using PatternEditorModel::Wrapped;

constexpr int32_t StatusTime = 1000; // ms
constexpr int32_t KeyF2 = KeyF1 + 1;

// ---------------------------------------------------------------------------
// Rows and their matching

// Rows match keys and modifiers as every key table of the program does.
using ControlKeys::AltNoCtrl, ControlKeys::AltOnly, ControlKeys::AnyModifiers, ControlKeys::CtrlOnly,
    ControlKeys::CtrlShift, ControlKeys::NoCtrlNoAlt, ControlKeys::ShiftOnly, ControlKeys::TKeyCodes,
    ControlKeys::TModifierRule, ControlKeys::GroupAlt, ControlKeys::GroupCtrl, ControlKeys::GroupShift;

uint8_t GroupsHeld(const TKeyEvent& Event) { return ControlKeys::GroupsHeld(Event.Modifiers); }
constexpr TModifierRule NoModifier = ControlKeys::Plain;

// How a key ends once its row has run.
enum class TKeyEnd : uint8_t {
  Next,       // the key goes on to the next table
  Used,       // answered true at once, and remembered for keys pressed twice
  UsedOnly,   // answered true at once; neither remembered nor the column clamped
  Base,       // answered at once with the base result, not remembered
  Tail,       // main table: on to the tail, the result as it stands
  TailUsed,   // main table: on to the tail, answered true
  TailUnused, // main table: on to the tail, answered false
};

// The key being handled.
struct TKeyContext {
  TCustomPatternEditor& Editor;
  TPatternEditorModel& Model;
  const TKeyEvent& Event;
  bool Result;       // the base result, then what the main table makes of it
  bool PressedTwice; // the previous key event was this key or its release
};

using TKeyAction = void (*)(TKeyContext&);
using TKeyCondition = bool (*)(const TKeyContext&);

struct TKeyRow {
  TKeyCodes Keys;
  TModifierRule Modifiers;
  TKeyCondition Condition; // nil: none
  TKeyAction Action;
  TKeyEnd End;

  bool Names(int32_t Code) const { return Code >= Keys.First && Code <= Keys.Last; }
  bool Takes(const TKeyContext& K) const {
    return ControlKeys::Matches(Keys, Modifiers, K.Event) && (Condition == nullptr || Condition(K));
  }
};

bool NumLockOn(const TKeyContext& K) { return (K.Event.Modifiers & ModNumLock) != 0; }
bool NormalView(const TKeyContext& K) { return K.Model.ValueViewMode == 0; }
bool ValueView(const TKeyContext& K) { return K.Model.ValueViewMode != 0; }
bool NotAutomationView(const TKeyContext& K) { return K.Model.ValueViewMode != 7; }

// ---------------------------------------------------------------------------
// Helpers of the actions

const char* OnOff(bool On) { return On ? "enabled" : "disabled"; }

void ShowStatus(const std::string& Text) { Globals::ShowStatusMessage(Text, StatusTime); }

// The digit of a digit key or (the rows ask for Num Lock) of a keypad digit.
int32_t DigitOfKey(const TKeyEvent& Event) {
  return Event.KeyCode >= KeyKeypad0 ? Event.KeyCode - KeyKeypad0 : Event.KeyCode - '0';
}

int32_t LastChannel(const TKeyContext& K) { return std::max(K.Model.Track->ChannelCount - 1, 0); }

void StepOctave(int32_t Delta) { Globals::CurrentOctave = Wrapped(Globals::CurrentOctave + Delta, 9); }
void StepInstrument(int32_t Delta) { Globals::CurrentInstrument = Wrapped(Globals::CurrentInstrument + Delta, 255); }

// The value views' step: 1, twice with Ctrl, 4 times with Shift, 8 times with Alt.
int32_t ValueStep(const TKeyEvent& Event) {
  const uint8_t Held = GroupsHeld(Event);
  return ((Held & GroupCtrl) ? 2 : 1) * ((Held & GroupShift) ? 4 : 1) * ((Held & GroupAlt) ? 8 : 1);
}

// ---------------------------------------------------------------------------
// The Ctrl table: track views, the settings switches, the MIDI trigger, the length dialog

void SetTrackViewScheme(TKeyContext& K) { K.Model.SetTrackView(DigitOfKey(K.Event)); }

void ToggleCentraliseCursor(TKeyContext&) {
  Globals::CentraliseCursor = !Globals::CentraliseCursor;
  ShowStatus(std::string("Centralise cursor ") + OnOff(Globals::CentraliseCursor));
}

void ToggleRowHighlight(TKeyContext&) {
  Globals::HighlightCurrentRow = !Globals::HighlightCurrentRow;
  ShowStatus(std::string("Row hilight ") + OnOff(Globals::HighlightCurrentRow));
}

void FastVolumeOffOrDialog(TKeyContext& K) {
  if (!K.Editor.FastVolumeEnabled) {
    DialogPatternEditorFastVolumeAmplification::Show();
    return;
  }
  K.Editor.FastVolumeEnabled = false;
  ShowStatus("Alt-I / Alt-J fast volume changes disabled");
}

void ToggleContinuousView(TKeyContext&) {
  Globals::ContinuousPatternView = !Globals::ContinuousPatternView;
  std::string Text = "Continuons patterns view ";
  if (Globals::ContinuousPatternView) {
    Text += "enabled";
    if (!Globals::CentraliseCursor) Text += " (you must enable CTRL+C)";
  } else {
    Text += "disabled";
  }
  ShowStatus(Text);
}

void ToggleChannelTracking(TKeyContext& K) {
  K.Model.ViewChannelTracking = !K.Model.ViewChannelTracking;
  ShowStatus(std::string("View-Channel cursor tracking ") + OnOff(K.Model.ViewChannelTracking));
}

void CycleMIDITrigger(TKeyContext&) {
  static const char* const Triggers[3] = {"No MIDI Trigger", "Pattern MIDI Trigger", "Song MIDI Trigger"};
  const int32_t Trigger = Globals::MIDIInRecordStart;
  Globals::MIDIInRecordStart = (Trigger >= 0 && Trigger < 2) ? Trigger + 1 : 0;
  ShowStatus(Triggers[Globals::MIDIInRecordStart]);
}

void TrackViewRight(TKeyContext& K) { K.Model.NextTrackView(true); }
void TrackViewLeft(TKeyContext& K) { K.Model.NextTrackView(false); }
void PatternLengthDialog(TKeyContext&) { DialogSetPatternLength::Show(); }

constexpr TKeyRow CtrlKeys[] = {
    {{'0', '5'}, CtrlOnly, nullptr, SetTrackViewScheme, TKeyEnd::Used},
    {{KeyKeypad0, KeyKeypad0 + 5}, CtrlOnly, NumLockOn, SetTrackViewScheme, TKeyEnd::Used},
    {'c', CtrlOnly, nullptr, ToggleCentraliseCursor, TKeyEnd::Used},
    {'h', CtrlOnly, nullptr, ToggleRowHighlight, TKeyEnd::Used},
    {'j', CtrlOnly, nullptr, FastVolumeOffOrDialog, TKeyEnd::Next},
    {'o', CtrlOnly, nullptr, ToggleContinuousView, TKeyEnd::Used},
    {'t', CtrlOnly, nullptr, ToggleChannelTracking, TKeyEnd::Used},
    {'z', CtrlOnly, nullptr, CycleMIDITrigger, TKeyEnd::Base},
    {KeyRight, CtrlOnly, nullptr, TrackViewRight, TKeyEnd::Used},
    {KeyLeft, CtrlOnly, nullptr, TrackViewLeft, TKeyEnd::Used},
    {KeyF2, CtrlOnly, nullptr, PatternLengthDialog, TKeyEnd::Used},
};

// ---------------------------------------------------------------------------
// The Ctrl+Shift table: playback tracing and the view scheme (6: none)

void TogglePlaybackTracing(TKeyContext& K) { K.Model.PlaybackTracing = !K.Model.PlaybackTracing; }

void ChooseViewScheme(TKeyContext& K) {
  K.Model.ViewScheme = TPatternEditorModel::SchemeFromKey(uint8_t(DigitOfKey(K.Event)));
}

constexpr TKeyRow CtrlShiftKeys[] = {
    {KeyF2, CtrlShift, nullptr, TogglePlaybackTracing, TKeyEnd::Base},
    {{'1', '6'}, CtrlShift, nullptr, ChooseViewScheme, TKeyEnd::Used},
    {{KeyKeypad0 + 1, KeyKeypad0 + 6}, CtrlShift, NumLockOn, ChooseViewScheme, TKeyEnd::Used},
};

// ---------------------------------------------------------------------------
// The Alt table: undo, cursor step, block marking and block operations,
// multichannel entry, track views

void UndoLast(TKeyContext& K) { K.Model.Undo(); }
void StoreUndo(TKeyContext& K) { K.Model.PushUndo(); }

void SetCursorStep(TKeyContext& K) {
  K.Model.CursorStep = K.Event.KeyCode - '0';
  ShowStatus("Cursor step set to " + Globals::IntToStr(K.Model.CursorStep));
}

void TransposeDown(TKeyContext& K) { K.Editor.Report(K.Model.TransposeBlock(-1)); }
void TransposeUp(TKeyContext& K) { K.Editor.Report(K.Model.TransposeBlock(1)); }
void MarkBlockStart(TKeyContext& K) { K.Model.MarkBlockStart(); }
void MarkBlockEnd(TKeyContext& K) { K.Model.MarkBlockEnd(); }
void QuickMark(TKeyContext& K) { K.Model.QuickMark(K.PressedTwice); }
void MarkChannelOrPattern(TKeyContext& K) { K.Model.MarkChannelOrPattern(K.PressedTwice); }
void CopyBlock(TKeyContext& K) { K.Model.CopyBlock(); }
void CutBlock(TKeyContext& K) { K.Model.CutBlock(); }
void PasteBlock(TKeyContext& K) { K.Model.PasteBlock(); }
void OverwriteBlock(TKeyContext& K) { K.Model.OverwriteBlock(); }

void MixRowsOrFields(TKeyContext& K) {
  if (K.PressedTwice)
    K.Model.MixBlockFields();
  else
    K.Model.MixBlockRows();
}

void SlideOrWipeVolumes(TKeyContext& K) {
  K.Editor.Report(K.PressedTwice ? K.Model.WipeBlockVolume() : K.Model.SlideBlockVolume());
}

void SlideOrWipeEffects(TKeyContext& K) {
  K.Editor.Report(K.PressedTwice ? K.Model.WipeBlockEffects() : K.Model.SlideBlockEffect());
}

void SetBlockInstrument(TKeyContext& K) { K.Model.SetBlockInstrument(Globals::CurrentInstrument); }
void SetBlockVolume(TKeyContext& K) { K.Editor.Report(K.Model.SetBlockVolume()); }
void WipeStrayVolumes(TKeyContext& K) { K.Editor.Report(K.Model.WipeStrayVolumes()); }
void SwapBlock(TKeyContext& K) { K.Editor.Report(K.Model.SwapBlock()); }

// Alt-I: louder by the fast volume percentage, else the next template mode.
void LouderOrNextTemplate(TKeyContext& K) {
  if (K.Editor.FastVolumeEnabled)
    K.Editor.AmplifyBlockVolume(K.Editor.FastVolumePercent + 100);
  else if (++K.Model.TemplateMode > 6)
    K.Model.TemplateMode = 0;
}

// Alt-J: softer by the fast volume percentage, else the amplification dialog.
void SofterOrAmplifyDialog(TKeyContext& K) {
  if (K.Editor.FastVolumeEnabled)
    K.Editor.AmplifyBlockVolume(K.Editor.FastVolumePercent);
  else if (K.Model.BlockMarked)
    DialogPatternEditorVolumeAmplification::Show();
  else
    K.Editor.Report(TPatternEditorNotice::NoBlockMarked);
}

void UnmarkOrEmptyClipboard(TKeyContext& K) { K.Editor.Report(K.Model.UnmarkOrEmptyClipboard()); }

// A held key repeats its press: the flag flips once per press of N.
void ToggleMultichannel(TKeyContext& K) {
  if (K.PressedTwice) return;
  const bool On = K.Model.ToggleMultichannel();
  if (!K.Model.MultiChannelActive()) {
    ShowStatus("Single channel mode enabled");
    return;
  }
  ShowStatus("Multi channel mode enabled - Channel " + EngineFunctions::ByteToHex(uint8_t(K.Model.CursorChannel)) +
             " " + OnOff(On));
}

void ToggleTrackViewDivisions(TKeyContext& K) { K.Model.TrackViewDivisions = !K.Model.TrackViewDivisions; }
void ClearTrackViews(TKeyContext& K) { K.Model.ClearTrackViews(); }
void StepTrackViewScheme(TKeyContext& K) { K.Model.StepTrackViewScheme(); }

constexpr TKeyRow AltKeys[] = {
    {KeyBackspace, AltOnly, nullptr, UndoLast, TKeyEnd::Used},
    {KeyEnter, AltOnly, nullptr, StoreUndo, TKeyEnd::Used},
    {KeyKeypadEnter, AltOnly, nullptr, StoreUndo, TKeyEnd::Used},
    {{'0', '9'}, AltOnly, nullptr, SetCursorStep, TKeyEnd::Used},
    {'a', AltOnly, nullptr, TransposeDown, TKeyEnd::Used},
    {'q', AltOnly, nullptr, TransposeUp, TKeyEnd::Used},
    {'b', AltOnly, nullptr, MarkBlockStart, TKeyEnd::Used},
    {'e', AltOnly, nullptr, MarkBlockEnd, TKeyEnd::Used},
    {'d', AltOnly, nullptr, QuickMark, TKeyEnd::Used},
    {'l', AltOnly, nullptr, MarkChannelOrPattern, TKeyEnd::Used},
    {'c', AltOnly, nullptr, CopyBlock, TKeyEnd::Used},
    {'z', AltOnly, nullptr, CutBlock, TKeyEnd::Used},
    {'p', AltOnly, nullptr, PasteBlock, TKeyEnd::Used},
    {'o', AltOnly, nullptr, OverwriteBlock, TKeyEnd::Used},
    {'m', AltOnly, nullptr, MixRowsOrFields, TKeyEnd::Used},
    {'k', AltOnly, nullptr, SlideOrWipeVolumes, TKeyEnd::Used},
    {'x', AltOnly, nullptr, SlideOrWipeEffects, TKeyEnd::Used},
    {'s', AltOnly, nullptr, SetBlockInstrument, TKeyEnd::Used},
    {'v', AltOnly, nullptr, SetBlockVolume, TKeyEnd::Used},
    {'w', AltOnly, nullptr, WipeStrayVolumes, TKeyEnd::Used},
    {'y', AltOnly, nullptr, SwapBlock, TKeyEnd::Used},
    {'i', AltOnly, nullptr, LouderOrNextTemplate, TKeyEnd::Used},
    {'j', AltOnly, nullptr, SofterOrAmplifyDialog, TKeyEnd::Used},
    {'u', AltOnly, nullptr, UnmarkOrEmptyClipboard, TKeyEnd::Used},
    {'n', AltOnly, nullptr, ToggleMultichannel, TKeyEnd::Used},
    {'h', AltOnly, nullptr, ToggleTrackViewDivisions, TKeyEnd::Used},
    {'r', AltOnly, nullptr, ClearTrackViews, TKeyEnd::Used},
    {'t', AltOnly, nullptr, StepTrackViewScheme, TKeyEnd::Used},
};

// ---------------------------------------------------------------------------
// The Shift table: the value view (and the column of its field)

void ChooseValueView(TKeyContext& K) {
  static constexpr int32_t Columns[8] = {-1, TPatternEditorModel::ColNote,   TPatternEditorModel::ColInstrument,
                                         TPatternEditorModel::ColVolumeValue, TPatternEditorModel::ColPanning,
                                         TPatternEditorModel::ColFilter,      13, -1};
  const int32_t Mode = DigitOfKey(K.Event) - 1;
  K.Model.ValueViewMode = uint8_t(Mode);
  if (Columns[Mode] >= 0) K.Model.CursorColumn = Columns[Mode];
}

constexpr TKeyRow ShiftKeys[] = {
    {{'1', '8'}, ShiftOnly, nullptr, ChooseValueView, TKeyEnd::UsedOnly},
    {{KeyKeypad0 + 1, KeyKeypad0 + 8}, ShiftOnly, NumLockOn, ChooseValueView, TKeyEnd::UsedOnly},
};

// ---------------------------------------------------------------------------
// The main table: movement, entry, octave, instrument and pattern selection

void StepBack(TKeyContext& K) { K.Model.CursorBack(K.Model.CursorStep); }
void LimitChannel(TKeyContext& K) { K.Model.CursorChannel = std::clamp(K.Model.CursorChannel, 0, LastChannel(K)); }

void NextChannel(TKeyContext& K) {
  K.Model.CursorChannel++;
  LimitChannel(K);
}

void PreviousChannel(TKeyContext& K) {
  K.Model.CursorChannel--;
  LimitChannel(K);
}

// Enter picks up the cursor cell; Space copies the field above, "." clears it.
void Enter(TKeyContext& K, int32_t Ch) {
  K.Editor.EnterValue(Ch, K.Event);
  K.Editor.Changed();
}

void PickUpCell(TKeyContext& K) {
  Enter(K, 13);
  K.Editor.Entered();
}

void CopyFieldAbove(TKeyContext& K) {
  Enter(K, 0);
  K.Editor.Entered();
}

void ClearField(TKeyContext& K) {
  Enter(K, 32);
  K.Editor.Entered();
}

void NoteOffOrFade(TKeyContext& K) { Enter(K, 8); }
void EnterKeypadDigit(TKeyContext& K) { Enter(K, '0' + DigitOfKey(K.Event)); }
void Nothing(TKeyContext&) {}

void DeleteCell(TKeyContext& K) {
  if (K.Model.ShiftCellsOfChannel(false)) K.Editor.Changed();
}

void InsertCell(TKeyContext& K) {
  if (K.Model.ShiftCellsOfChannel(true)) K.Editor.Changed();
}

void OctaveDown(TKeyContext&) { StepOctave(-1); }
void OctaveUp(TKeyContext&) { StepOctave(1); }
void InstrumentDown(TKeyContext&) { StepInstrument(-1); }
void InstrumentUp(TKeyContext&) { StepInstrument(1); }

// Keypad - and +: the pattern number wraps; the song's pattern usage is counted
// again (before the step too without Shift).
void ChoosePattern(TKeyContext& K, int32_t Delta) {
  if (Delta == 1 || Delta == -1) K.Model.UpdatePatternUsage();
  K.Model.StepPattern(Delta);
  K.Editor.Changed();
  K.Model.UpdatePatternUsage();
}

void PreviousPattern(TKeyContext& K) { ChoosePattern(K, -1); }
void NextPattern(TKeyContext& K) { ChoosePattern(K, 1); }
void FourPatternsBack(TKeyContext& K) { ChoosePattern(K, -4); }
void FourPatternsOn(TKeyContext& K) { ChoosePattern(K, 4); }

// Up and Down: the cursor step (one row for step 0), one row with Alt.
int32_t RowStep(const TKeyContext& K) { return K.Model.CursorStep != 0 ? K.Model.CursorStep : 1; }

void RowUp(TKeyContext& K) {
  K.Model.CursorBack(1);
  K.Editor.Changed();
}

void RowDown(TKeyContext& K) {
  K.Model.CursorForward(1);
  K.Editor.Changed();
}

void StepUp(TKeyContext& K) {
  K.Model.CursorBack(RowStep(K));
  K.Editor.Changed();
}

void StepDown(TKeyContext& K) {
  K.Model.CursorForward(RowStep(K));
  K.Editor.Changed();
}

void InstrumentDownAndChanged(TKeyContext& K) {
  StepInstrument(-1);
  K.Editor.Changed();
}

void InstrumentUpAndChanged(TKeyContext& K) {
  StepInstrument(1);
  K.Editor.Changed();
}

void ChannelRightLimited(TKeyContext& K) {
  K.Model.CursorChannel = std::min(K.Model.CursorChannel + 1, LastChannel(K));
}
void ChannelLeftLimited(TKeyContext& K) { K.Model.CursorChannel = std::max(K.Model.CursorChannel - 1, 0); }
void ColumnRight(TKeyContext& K) { K.Model.StepColumn(true); }
void ColumnLeft(TKeyContext& K) { K.Model.StepColumn(false); }
void ChannelRight(TKeyContext& K) { K.Model.CursorChannel++; } // wrapped by the tail
void ChannelLeft(TKeyContext& K) { K.Model.CursorChannel--; }
void ValueUp(TKeyContext& K) { K.Model.AdjustValue(ValueStep(K.Event)); }
void ValueDown(TKeyContext& K) { K.Model.AdjustValue(-ValueStep(K.Event)); }

void HomeKey(TKeyContext& K) {
  K.Model.CursorHome();
  K.Editor.Changed();
}

void EndKey(TKeyContext& K) {
  K.Model.CursorEnd();
  K.Editor.Changed();
}

void MeasureUp(TKeyContext& K) {
  K.Model.CursorBack(K.Model.Track->HighlightMeasure);
  K.Editor.Changed();
}

void MeasureDown(TKeyContext& K) {
  K.Model.CursorForward(K.Model.Track->HighlightMeasure);
  K.Editor.Changed();
}

void ToggleMIDIInput(TKeyContext&) {
  Globals::MIDIInRecord = !Globals::MIDIInRecord;
  ShowStatus(!Globals::MIDIInRecord   ? "MIDI Input Disabled"
             : Globals::MIDIInEnabled ? "MIDI Input Enabled"
                                      : "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)");
}

constexpr TKeyRow MainKeys[] = {
    {KeyBackspace, NoModifier, nullptr, StepBack, TKeyEnd::TailUsed},
    {KeyBackspace, ShiftOnly, nullptr, UndoLast, TKeyEnd::TailUsed},
    {KeyTab, NoModifier, nullptr, NextChannel, TKeyEnd::TailUsed},
    {KeyTab, ShiftOnly, nullptr, PreviousChannel, TKeyEnd::TailUsed},
    {KeyTab, AnyModifiers, nullptr, LimitChannel, TKeyEnd::Tail},
    {KeyEnter, NoModifier, nullptr, PickUpCell, TKeyEnd::TailUsed},
    {KeyKeypadEnter, NoModifier, nullptr, PickUpCell, TKeyEnd::TailUsed},
    {KeyEscape, AnyModifiers, nullptr, Nothing, TKeyEnd::TailUnused},
    {KeySpace, NoModifier, nullptr, CopyFieldAbove, TKeyEnd::TailUsed},
    {'.', NoModifier, nullptr, ClearField, TKeyEnd::TailUsed},
    {'\\', NoCtrlNoAlt, nullptr, NoteOffOrFade, TKeyEnd::TailUsed},
    {KeyDelete, NoModifier, NotAutomationView, DeleteCell, TKeyEnd::TailUsed},
    {KeyInsert, NoModifier, NotAutomationView, InsertCell, TKeyEnd::TailUsed},
    {{KeyKeypad0, KeyKeypad0 + 9}, NoModifier, NumLockOn, EnterKeypadDigit, TKeyEnd::TailUsed},
    {KeyKeypadDivide, NoModifier, nullptr, OctaveDown, TKeyEnd::TailUsed},
    {KeyKeypadDivide, ShiftOnly, nullptr, InstrumentDown, TKeyEnd::TailUsed},
    {KeyKeypadMultiply, NoModifier, nullptr, OctaveUp, TKeyEnd::TailUsed},
    {KeyKeypadMultiply, ShiftOnly, nullptr, InstrumentUp, TKeyEnd::TailUsed},
    {KeyKeypadMinus, NoModifier, nullptr, PreviousPattern, TKeyEnd::TailUsed},
    {KeyKeypadMinus, ShiftOnly, nullptr, FourPatternsBack, TKeyEnd::TailUsed},
    {KeyKeypadPlus, NoModifier, nullptr, NextPattern, TKeyEnd::TailUsed},
    {KeyKeypadPlus, ShiftOnly, nullptr, FourPatternsOn, TKeyEnd::TailUsed},
    {KeyUp, AltNoCtrl, nullptr, RowUp, TKeyEnd::TailUsed},
    {KeyUp, NoCtrlNoAlt, nullptr, StepUp, TKeyEnd::TailUsed},
    {KeyUp, CtrlOnly, nullptr, InstrumentDownAndChanged, TKeyEnd::TailUsed},
    {KeyDown, AltNoCtrl, nullptr, RowDown, TKeyEnd::TailUsed},
    {KeyDown, NoCtrlNoAlt, nullptr, StepDown, TKeyEnd::TailUsed},
    {KeyDown, CtrlOnly, nullptr, InstrumentUpAndChanged, TKeyEnd::TailUsed},
    {KeyRight, ShiftOnly, NormalView, ChannelRightLimited, TKeyEnd::TailUsed},
    {KeyRight, NoModifier, NormalView, ColumnRight, TKeyEnd::Tail},
    {KeyRight, AltNoCtrl, NormalView, ChannelRight, TKeyEnd::TailUsed},
    {KeyRight, AnyModifiers, ValueView, ValueUp, TKeyEnd::TailUsed},
    {KeyLeft, ShiftOnly, NormalView, ChannelLeftLimited, TKeyEnd::TailUsed},
    {KeyLeft, NoModifier, NormalView, ColumnLeft, TKeyEnd::Tail},
    {KeyLeft, AltNoCtrl, NormalView, ChannelLeft, TKeyEnd::TailUsed},
    {KeyLeft, AnyModifiers, ValueView, ValueDown, TKeyEnd::TailUsed},
    {KeyHome, NoCtrlNoAlt, nullptr, HomeKey, TKeyEnd::TailUsed},
    {KeyEnd, NoCtrlNoAlt, nullptr, EndKey, TKeyEnd::TailUsed},
    {KeyPageUp, NoCtrlNoAlt, nullptr, MeasureUp, TKeyEnd::TailUsed},
    {KeyPageDown, NoCtrlNoAlt, nullptr, MeasureDown, TKeyEnd::TailUsed},
    {KeyScrollLock, NoModifier, nullptr, TogglePlaybackTracing, TKeyEnd::Base},
    {KeyScrollLock, AltOnly, nullptr, ToggleMIDIInput, TKeyEnd::Base},
};

// A typed character, for a key without a row of its own in the main table (whatever
// its modifiers): entered without Ctrl outside the automation view; a code-page letter
// as its spelling. Releases carry the character of their press; they are not entered
// again.
void EnterCharacter(TKeyContext& K) {
  const TKeyEvent& E = K.Event;
  if ((E.KeyCode & KeyReleased) != 0 || E.Char == 0 || (GroupsHeld(E) & GroupCtrl) != 0 ||
      K.Model.ValueViewMode == 7)
    return;
  if (E.Char >= 1 && E.Char <= 127) {
    Enter(K, E.Char);
    K.Result = true;
    return;
  }
  const char* Letters = E.Char >= 128 && E.Char <= 255 ? CustomControls::CodePageSpelling(E.Char) : "";
  if (*Letters == 0) return;
  for (const char* P = Letters; *P; ++P) K.Editor.EnterValue(uint8_t(*P), E);
  K.Editor.Changed();
  K.Result = true;
}

// ---------------------------------------------------------------------------
// Running the tables

const TKeyRow* FindRow(std::span<const TKeyRow> Table, const TKeyContext& K) {
  for (const TKeyRow& Row : Table)
    if (Row.Takes(K)) return &Row;
  return nullptr;
}

bool HasOwnRow(int32_t Code) {
  return std::any_of(std::begin(MainKeys), std::end(MainKeys), [Code](const TKeyRow& Row) { return Row.Names(Code); });
}

// The command tables in their order; the first row that takes the key runs. The
// answer when the key ends there.
std::optional<bool> RunCommandTables(TKeyContext& K) {
  static constexpr std::span<const TKeyRow> Tables[] = {CtrlKeys, CtrlShiftKeys, AltKeys, ShiftKeys};
  for (std::span<const TKeyRow> Table : Tables) {
    const TKeyRow* Row = FindRow(Table, K);
    if (Row == nullptr) continue;
    Row->Action(K);
    switch (Row->End) {
    case TKeyEnd::Used:
      K.Editor.LastKeyEvent = K.Event;
      return true;
    case TKeyEnd::UsedOnly: return true;
    case TKeyEnd::Base: return K.Result;
    default: break;
    }
  }
  return std::nullopt;
}

// The main table, or the character entry for keys without a row; the answer when
// the key ends here, before the tail.
std::optional<bool> RunMainTable(TKeyContext& K) {
  const TKeyRow* Row = FindRow(MainKeys, K);
  if (Row == nullptr) {
    if (!HasOwnRow(K.Event.KeyCode)) EnterCharacter(K);
    return std::nullopt;
  }
  Row->Action(K);
  if (Row->End == TKeyEnd::Base) return K.Result;
  if (Row->End == TKeyEnd::TailUsed) K.Result = true;
  if (Row->End == TKeyEnd::TailUnused) K.Result = false;
  return std::nullopt;
}

// Shift with an arrow, Home/End or PgUp/PgDn: extends the block.
bool IsMarkingCode(int32_t Code) {
  return (Code >= KeyUp && Code <= KeyLeft) || (Code >= KeyHome && Code <= KeyPageDown);
}

// Shift with a movement key marks from where the gesture started; any other key ends
// the gesture. The release of a movement key while Shift stays down does neither, so
// that tapping Shift+Down extends the block instead of starting it anew. True for a
// marking key.
bool FollowShiftMarking(TKeyContext& K) {
  const bool Marking = GroupsHeld(K.Event) == GroupShift && K.Model.ValueViewMode == 0;
  const int32_t Code = K.Event.KeyCode;
  const bool MarkingKey = Marking && IsMarkingCode(Code);
  const bool MarkingRelease = Marking && (Code & KeyReleased) != 0 && IsMarkingCode(Code & ~KeyReleased);
  if (MarkingKey && !K.Editor.MarkingInProgress) {
    K.Model.BeginShiftMark();
    K.Editor.MarkingInProgress = true;
  } else if (!MarkingKey && K.Editor.MarkingInProgress && !MarkingRelease) {
    K.Model.EndShiftMark();
    K.Editor.MarkingInProgress = false;
    K.Model.NormalizeBlock();
  }
  return MarkingKey;
}

// After the main table: a marking key moves the block's corner with the cursor;
// otherwise a cursor channel beyond either end wraps to the other.
void Tail(TKeyContext& K, bool MarkingKey) {
  TPatternEditorModel& M = K.Model;
  if (MarkingKey) {
    M.UpdateShiftMark();
    LimitChannel(K);
  } else if (M.CursorChannel < 0) {
    M.CursorChannel = LastChannel(K);
  } else if (M.CursorChannel >= M.Track->ChannelCount) {
    M.CursorChannel = 0;
  }
}

bool IsPressedTwice(const TKeyEvent& Previous, const TKeyEvent& Event) {
  return Previous.KeyCode == Event.KeyCode || Previous.KeyCode == (Event.KeyCode | KeyReleased);
}

} // namespace

bool TCustomPatternEditor::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Model.Track || !Visible || !Enabled) return false;
  TKeyContext K{*this, Model, Event, TCustomControl::HandleKey(Event, Force), IsPressedTwice(LastKeyEvent, Event)};
  const bool Active = Force || IsFocused();
  if (Event.FromMIDI) return HandleMIDIEvent(Event, Active);
  if (Active) {
    Model.EnsureRows(Model.CurrentPatternObject());
    Globals::Redraw = true;
    if (const std::optional<bool> Answer = RunCommandTables(K)) return *Answer;
    const bool MarkingKey = FollowShiftMarking(K);
    if (const std::optional<bool> Answer = RunMainTable(K)) return *Answer;
    Tail(K, MarkingKey);
  }
  Model.ClampCursorColumn();
  LastKeyEvent = Event;
  return K.Result;
}
