// The pattern editor's key map as tables of rows {keys, modifiers, condition, action},
// each action answering how its key ends: the Ctrl, Ctrl+Shift, Alt and Shift tables
// of commands, then the main table of movement and entry keys, with the rules that run
// around them (the Shift marking gesture, the channel wrap and the key remembered for
// keys pressed twice).
#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternDialogs.h"
#include "foundation/EngineFunctionsText.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/KeyRows.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

using UnitWin32Core::TKeyEvent;

namespace {

using Keys::KeyBackspace, Keys::KeyDelete, Keys::KeyDown, Keys::KeyEnd, Keys::KeyEnter, Keys::KeyEscape, Keys::KeyF1,
    Keys::KeyHome, Keys::KeyInsert, Keys::KeyKeypad0, Keys::KeyKeypadDivide, Keys::KeyKeypadEnter,
    Keys::KeyKeypadMinus, Keys::KeyKeypadMultiply, Keys::KeyKeypadPlus, Keys::KeyLeft, Keys::KeyPageDown,
    Keys::KeyPageUp, Keys::KeyReleased, Keys::KeyRight, Keys::KeyScrollLock, Keys::KeySpace, Keys::KeyTab,
    Keys::KeyUp, Keys::ModNumLock;
using PatternEditorModel::Wrapped;

constexpr int32_t StatusTime = 1000; // ms
constexpr int32_t KeyF2 = KeyF1 + 1;

// ---------------------------------------------------------------------------
// Rows and their matching

using KeyRows::AltNoCtrl, KeyRows::AltOnly, KeyRows::AnyModifiers, KeyRows::CtrlOnly, KeyRows::CtrlShift,
    KeyRows::NoCtrlNoAlt, KeyRows::ShiftOnly, KeyRows::GroupAlt, KeyRows::GroupCtrl, KeyRows::GroupShift;

uint8_t GroupsHeld(const TKeyEvent& Event) { return KeyRows::GroupsHeld(Event.Modifiers); }
constexpr KeyRows::TModifierRule NoModifier = KeyRows::Plain;

// How a key ends once its row's action has run: the action's result.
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

using TKeyRow = KeyRows::TKeyRow<TKeyEnd(TKeyContext&)>;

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

using M = TPatternEditorModel;

// A command that is one operation of the model, and one that reports the model's
// notice; either uses its key.
template <void (M::*Operation)()>
TKeyEnd Command(TKeyContext& K) {
  (K.Model.*Operation)();
  return TKeyEnd::Used;
}

template <TPatternEditorNotice (M::*Operation)()>
TKeyEnd ReportedCommand(TKeyContext& K) {
  K.Editor.Report((K.Model.*Operation)());
  return TKeyEnd::Used;
}

// ---------------------------------------------------------------------------
// The Ctrl table: track views, the settings switches, the MIDI trigger, the length dialog

TKeyEnd SetTrackViewScheme(TKeyContext& K) {
  K.Model.SetTrackView(DigitOfKey(K.Event));
  return TKeyEnd::Used;
}

TKeyEnd ToggleCentraliseCursor(TKeyContext&) {
  Globals::CentraliseCursor = !Globals::CentraliseCursor;
  ShowStatus(std::string("Centralise cursor ") + OnOff(Globals::CentraliseCursor));
  return TKeyEnd::Used;
}

TKeyEnd ToggleRowHighlight(TKeyContext&) {
  Globals::HighlightCurrentRow = !Globals::HighlightCurrentRow;
  ShowStatus(std::string("Row hilight ") + OnOff(Globals::HighlightCurrentRow));
  return TKeyEnd::Used;
}

TKeyEnd FastVolumeOffOrDialog(TKeyContext& K) {
  if (!K.Editor.FastVolumeEnabled) {
    DialogPatternEditorFastVolumeAmplification::Show();
    return TKeyEnd::Next;
  }
  K.Editor.FastVolumeEnabled = false;
  ShowStatus("Alt-I / Alt-J fast volume changes disabled");
  return TKeyEnd::Next;
}

TKeyEnd ToggleContinuousView(TKeyContext&) {
  Globals::ContinuousPatternView = !Globals::ContinuousPatternView;
  std::string Text = "Continuons patterns view ";
  if (Globals::ContinuousPatternView) {
    Text += "enabled";
    if (!Globals::CentraliseCursor) Text += " (you must enable CTRL+C)";
  } else {
    Text += "disabled";
  }
  ShowStatus(Text);
  return TKeyEnd::Used;
}

TKeyEnd ToggleChannelTracking(TKeyContext& K) {
  K.Model.ViewChannelTracking = !K.Model.ViewChannelTracking;
  ShowStatus(std::string("View-Channel cursor tracking ") + OnOff(K.Model.ViewChannelTracking));
  return TKeyEnd::Used;
}

TKeyEnd CycleMIDITrigger(TKeyContext&) {
  static const char* const Triggers[3] = {"No MIDI Trigger", "Pattern MIDI Trigger", "Song MIDI Trigger"};
  const int32_t Trigger = Globals::MIDIInRecordStart;
  Globals::MIDIInRecordStart = (Trigger >= 0 && Trigger < 2) ? Trigger + 1 : 0;
  ShowStatus(Triggers[Globals::MIDIInRecordStart]);
  return TKeyEnd::Base;
}

TKeyEnd TrackViewRight(TKeyContext& K) {
  K.Model.NextTrackView(true);
  return TKeyEnd::Used;
}

TKeyEnd TrackViewLeft(TKeyContext& K) {
  K.Model.NextTrackView(false);
  return TKeyEnd::Used;
}

TKeyEnd PatternLengthDialog(TKeyContext&) {
  DialogSetPatternLength::Show();
  return TKeyEnd::Used;
}

constexpr TKeyRow CtrlKeys[] = {
    {{'0', '5'}, CtrlOnly, nullptr, SetTrackViewScheme},
    {{KeyKeypad0, KeyKeypad0 + 5}, CtrlOnly, NumLockOn, SetTrackViewScheme},
    {'c', CtrlOnly, nullptr, ToggleCentraliseCursor},
    {'h', CtrlOnly, nullptr, ToggleRowHighlight},
    {'j', CtrlOnly, nullptr, FastVolumeOffOrDialog},
    {'o', CtrlOnly, nullptr, ToggleContinuousView},
    {'t', CtrlOnly, nullptr, ToggleChannelTracking},
    {'z', CtrlOnly, nullptr, CycleMIDITrigger},
    {KeyRight, CtrlOnly, nullptr, TrackViewRight},
    {KeyLeft, CtrlOnly, nullptr, TrackViewLeft},
    {KeyF2, CtrlOnly, nullptr, PatternLengthDialog},
};

// ---------------------------------------------------------------------------
// The Ctrl+Shift table: playback tracing and the view scheme (6: none)

TKeyEnd TogglePlaybackTracing(TKeyContext& K) {
  K.Model.PlaybackTracing = !K.Model.PlaybackTracing;
  return TKeyEnd::Base;
}

TKeyEnd ChooseViewScheme(TKeyContext& K) {
  K.Model.ViewScheme = TPatternEditorModel::SchemeFromKey(uint8_t(DigitOfKey(K.Event)));
  return TKeyEnd::Used;
}

constexpr TKeyRow CtrlShiftKeys[] = {
    {KeyF2, CtrlShift, nullptr, TogglePlaybackTracing},
    {{'1', '6'}, CtrlShift, nullptr, ChooseViewScheme},
    {{KeyKeypad0 + 1, KeyKeypad0 + 6}, CtrlShift, NumLockOn, ChooseViewScheme},
};

// ---------------------------------------------------------------------------
// The Alt table: undo, cursor step, block marking and block operations,
// multichannel entry, track views

TKeyEnd SetCursorStep(TKeyContext& K) {
  K.Model.CursorStep = K.Event.KeyCode - '0';
  ShowStatus("Cursor step set to " + Globals::IntToStr(K.Model.CursorStep));
  return TKeyEnd::Used;
}

TKeyEnd TransposeDown(TKeyContext& K) {
  K.Editor.Report(K.Model.TransposeBlock(-1));
  return TKeyEnd::Used;
}

TKeyEnd TransposeUp(TKeyContext& K) {
  K.Editor.Report(K.Model.TransposeBlock(1));
  return TKeyEnd::Used;
}

TKeyEnd QuickMark(TKeyContext& K) {
  K.Model.QuickMark(K.PressedTwice);
  return TKeyEnd::Used;
}

TKeyEnd MarkChannelOrPattern(TKeyContext& K) {
  K.Model.MarkChannelOrPattern(K.PressedTwice);
  return TKeyEnd::Used;
}

TKeyEnd MixRowsOrFields(TKeyContext& K) {
  if (K.PressedTwice)
    K.Model.MixBlockFields();
  else
    K.Model.MixBlockRows();
  return TKeyEnd::Used;
}

TKeyEnd SlideOrWipeVolumes(TKeyContext& K) {
  K.Editor.Report(K.PressedTwice ? K.Model.WipeBlockVolume() : K.Model.SlideBlockVolume());
  return TKeyEnd::Used;
}

TKeyEnd SlideOrWipeEffects(TKeyContext& K) {
  K.Editor.Report(K.PressedTwice ? K.Model.WipeBlockEffects() : K.Model.SlideBlockEffect());
  return TKeyEnd::Used;
}

TKeyEnd SetBlockInstrument(TKeyContext& K) {
  K.Model.SetBlockInstrument(Globals::CurrentInstrument);
  return TKeyEnd::Used;
}

// Alt-I: louder by the fast volume percentage, else the next template mode.
TKeyEnd LouderOrNextTemplate(TKeyContext& K) {
  if (K.Editor.FastVolumeEnabled)
    K.Editor.AmplifyBlockVolume(K.Editor.FastVolumePercent + 100);
  else if (++K.Model.TemplateMode > 6)
    K.Model.TemplateMode = 0;
  return TKeyEnd::Used;
}

// Alt-J: softer by the fast volume percentage, else the amplification dialog.
TKeyEnd SofterOrAmplifyDialog(TKeyContext& K) {
  if (K.Editor.FastVolumeEnabled)
    K.Editor.AmplifyBlockVolume(K.Editor.FastVolumePercent);
  else if (K.Model.BlockMarked)
    DialogPatternEditorVolumeAmplification::Show();
  else
    K.Editor.Report(TPatternEditorNotice::NoBlockMarked);
  return TKeyEnd::Used;
}

// A held key repeats its press: the flag flips once per press of N.
TKeyEnd ToggleMultichannel(TKeyContext& K) {
  if (K.PressedTwice) return TKeyEnd::Used;
  const bool On = K.Model.ToggleMultichannel();
  if (!K.Model.MultiChannelActive()) {
    ShowStatus("Single channel mode enabled");
    return TKeyEnd::Used;
  }
  ShowStatus("Multi channel mode enabled - Channel " + EngineFunctions::ByteToHex(uint8_t(K.Model.CursorChannel)) +
             " " + OnOff(On));
  return TKeyEnd::Used;
}

TKeyEnd ToggleTrackViewDivisions(TKeyContext& K) {
  K.Model.TrackViewDivisions = !K.Model.TrackViewDivisions;
  return TKeyEnd::Used;
}

constexpr TKeyRow AltKeys[] = {
    {KeyBackspace, AltOnly, nullptr, Command<&M::Undo>},
    {KeyEnter, AltOnly, nullptr, Command<&M::PushUndo>},
    {KeyKeypadEnter, AltOnly, nullptr, Command<&M::PushUndo>},
    {{'0', '9'}, AltOnly, nullptr, SetCursorStep},
    {'a', AltOnly, nullptr, TransposeDown},
    {'q', AltOnly, nullptr, TransposeUp},
    {'b', AltOnly, nullptr, Command<&M::MarkBlockStart>},
    {'e', AltOnly, nullptr, Command<&M::MarkBlockEnd>},
    {'d', AltOnly, nullptr, QuickMark},
    {'l', AltOnly, nullptr, MarkChannelOrPattern},
    {'c', AltOnly, nullptr, Command<&M::CopyBlock>},
    {'z', AltOnly, nullptr, Command<&M::CutBlock>},
    {'p', AltOnly, nullptr, Command<&M::PasteBlock>},
    {'o', AltOnly, nullptr, Command<&M::OverwriteBlock>},
    {'m', AltOnly, nullptr, MixRowsOrFields},
    {'k', AltOnly, nullptr, SlideOrWipeVolumes},
    {'x', AltOnly, nullptr, SlideOrWipeEffects},
    {'s', AltOnly, nullptr, SetBlockInstrument},
    {'v', AltOnly, nullptr, ReportedCommand<&M::SetBlockVolume>},
    {'w', AltOnly, nullptr, ReportedCommand<&M::WipeStrayVolumes>},
    {'y', AltOnly, nullptr, ReportedCommand<&M::SwapBlock>},
    {'i', AltOnly, nullptr, LouderOrNextTemplate},
    {'j', AltOnly, nullptr, SofterOrAmplifyDialog},
    {'u', AltOnly, nullptr, ReportedCommand<&M::UnmarkOrEmptyClipboard>},
    {'n', AltOnly, nullptr, ToggleMultichannel},
    {'h', AltOnly, nullptr, ToggleTrackViewDivisions},
    {'r', AltOnly, nullptr, Command<&M::ClearTrackViews>},
    {'t', AltOnly, nullptr, Command<&M::StepTrackViewScheme>},
};

// ---------------------------------------------------------------------------
// The Shift table: the value view (and the column of its field)

TKeyEnd ChooseValueView(TKeyContext& K) {
  static constexpr int32_t Columns[8] = {-1, TPatternEditorModel::ColNote,   TPatternEditorModel::ColInstrument,
                                         TPatternEditorModel::ColVolumeValue, TPatternEditorModel::ColPanning,
                                         TPatternEditorModel::ColFilter,      13, -1};
  const int32_t Mode = DigitOfKey(K.Event) - 1;
  K.Model.ValueViewMode = uint8_t(Mode);
  if (Columns[Mode] >= 0) K.Model.CursorColumn = Columns[Mode];
  return TKeyEnd::UsedOnly;
}

constexpr TKeyRow ShiftKeys[] = {
    {{'1', '8'}, ShiftOnly, nullptr, ChooseValueView},
    {{KeyKeypad0 + 1, KeyKeypad0 + 8}, ShiftOnly, NumLockOn, ChooseValueView},
};

// ---------------------------------------------------------------------------
// The main table: movement, entry, octave, instrument and pattern selection

TKeyEnd UndoLastThenTail(TKeyContext& K) {
  K.Model.Undo();
  return TKeyEnd::TailUsed;
}

TKeyEnd StepBack(TKeyContext& K) {
  K.Model.CursorBack(K.Model.CursorStep);
  return TKeyEnd::TailUsed;
}

void LimitChannel(TKeyContext& K) { K.Model.CursorChannel = std::clamp(K.Model.CursorChannel, 0, LastChannel(K)); }

TKeyEnd KeepChannelInRange(TKeyContext& K) {
  LimitChannel(K);
  return TKeyEnd::Tail;
}

TKeyEnd NextChannel(TKeyContext& K) {
  K.Model.CursorChannel++;
  LimitChannel(K);
  return TKeyEnd::TailUsed;
}

TKeyEnd PreviousChannel(TKeyContext& K) {
  K.Model.CursorChannel--;
  LimitChannel(K);
  return TKeyEnd::TailUsed;
}

// Enter picks up the cursor cell; Space copies the field above, "." clears it.
void Enter(TKeyContext& K, int32_t Ch) {
  K.Editor.EnterValue(Ch, K.Event);
  K.Editor.Changed();
}

TKeyEnd PickUpCell(TKeyContext& K) {
  Enter(K, 13);
  K.Editor.Entered();
  return TKeyEnd::TailUsed;
}

TKeyEnd CopyFieldAbove(TKeyContext& K) {
  Enter(K, 0);
  K.Editor.Entered();
  return TKeyEnd::TailUsed;
}

TKeyEnd ClearField(TKeyContext& K) {
  Enter(K, 32);
  K.Editor.Entered();
  return TKeyEnd::TailUsed;
}

TKeyEnd NoteOffOrFade(TKeyContext& K) {
  Enter(K, 8);
  return TKeyEnd::TailUsed;
}

TKeyEnd EnterKeypadDigit(TKeyContext& K) {
  Enter(K, '0' + DigitOfKey(K.Event));
  return TKeyEnd::TailUsed;
}

TKeyEnd Nothing(TKeyContext&) { return TKeyEnd::TailUnused; }

TKeyEnd DeleteCell(TKeyContext& K) {
  if (K.Model.ShiftCellsOfChannel(false)) K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd InsertCell(TKeyContext& K) {
  if (K.Model.ShiftCellsOfChannel(true)) K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd OctaveDown(TKeyContext&) {
  StepOctave(-1);
  return TKeyEnd::TailUsed;
}

TKeyEnd OctaveUp(TKeyContext&) {
  StepOctave(1);
  return TKeyEnd::TailUsed;
}

TKeyEnd InstrumentDown(TKeyContext&) {
  StepInstrument(-1);
  return TKeyEnd::TailUsed;
}

TKeyEnd InstrumentUp(TKeyContext&) {
  StepInstrument(1);
  return TKeyEnd::TailUsed;
}

// Keypad - and +: the pattern number wraps; the song's pattern usage is counted
// again (before the step too without Shift).
void ChoosePattern(TKeyContext& K, int32_t Delta) {
  if (Delta == 1 || Delta == -1) K.Model.UpdatePatternUsage();
  K.Model.StepPattern(Delta);
  K.Editor.Changed();
  K.Model.UpdatePatternUsage();
}

TKeyEnd PreviousPattern(TKeyContext& K) {
  ChoosePattern(K, -1);
  return TKeyEnd::TailUsed;
}

TKeyEnd NextPattern(TKeyContext& K) {
  ChoosePattern(K, 1);
  return TKeyEnd::TailUsed;
}

TKeyEnd FourPatternsBack(TKeyContext& K) {
  ChoosePattern(K, -4);
  return TKeyEnd::TailUsed;
}

TKeyEnd FourPatternsOn(TKeyContext& K) {
  ChoosePattern(K, 4);
  return TKeyEnd::TailUsed;
}

// Up and Down: the cursor step (one row for step 0), one row with Alt.
int32_t RowStep(const TKeyContext& K) { return K.Model.CursorStep != 0 ? K.Model.CursorStep : 1; }

TKeyEnd RowUp(TKeyContext& K) {
  K.Model.CursorBack(1);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd RowDown(TKeyContext& K) {
  K.Model.CursorForward(1);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd StepUp(TKeyContext& K) {
  K.Model.CursorBack(RowStep(K));
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd StepDown(TKeyContext& K) {
  K.Model.CursorForward(RowStep(K));
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd InstrumentDownAndChanged(TKeyContext& K) {
  StepInstrument(-1);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd InstrumentUpAndChanged(TKeyContext& K) {
  StepInstrument(1);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd ChannelRightLimited(TKeyContext& K) {
  K.Model.CursorChannel = std::min(K.Model.CursorChannel + 1, LastChannel(K));
  return TKeyEnd::TailUsed;
}

TKeyEnd ChannelLeftLimited(TKeyContext& K) {
  K.Model.CursorChannel = std::max(K.Model.CursorChannel - 1, 0);
  return TKeyEnd::TailUsed;
}

TKeyEnd ColumnRight(TKeyContext& K) {
  K.Model.StepColumn(true);
  return TKeyEnd::Tail;
}

TKeyEnd ColumnLeft(TKeyContext& K) {
  K.Model.StepColumn(false);
  return TKeyEnd::Tail;
}

TKeyEnd ChannelRight(TKeyContext& K) {
  K.Model.CursorChannel++; // wrapped by the tail
  return TKeyEnd::TailUsed;
}

TKeyEnd ChannelLeft(TKeyContext& K) {
  K.Model.CursorChannel--;
  return TKeyEnd::TailUsed;
}

TKeyEnd ValueUp(TKeyContext& K) {
  K.Model.AdjustValue(ValueStep(K.Event));
  return TKeyEnd::TailUsed;
}

TKeyEnd ValueDown(TKeyContext& K) {
  K.Model.AdjustValue(-ValueStep(K.Event));
  return TKeyEnd::TailUsed;
}

TKeyEnd HomeKey(TKeyContext& K) {
  K.Model.CursorHome();
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd EndKey(TKeyContext& K) {
  K.Model.CursorEnd();
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd MeasureUp(TKeyContext& K) {
  K.Model.CursorBack(K.Model.Track->HighlightMeasure);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd MeasureDown(TKeyContext& K) {
  K.Model.CursorForward(K.Model.Track->HighlightMeasure);
  K.Editor.Changed();
  return TKeyEnd::TailUsed;
}

TKeyEnd ToggleMIDIInput(TKeyContext&) {
  Globals::MIDIInRecord = !Globals::MIDIInRecord;
  ShowStatus(!Globals::MIDIInRecord   ? "MIDI Input Disabled"
             : Globals::MIDIInEnabled ? "MIDI Input Enabled"
                                      : "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)");
  return TKeyEnd::Base;
}

constexpr TKeyRow MainKeys[] = {
    {KeyBackspace, NoModifier, nullptr, StepBack},
    {KeyBackspace, ShiftOnly, nullptr, UndoLastThenTail},
    {KeyTab, NoModifier, nullptr, NextChannel},
    {KeyTab, ShiftOnly, nullptr, PreviousChannel},
    {KeyTab, AnyModifiers, nullptr, KeepChannelInRange},
    {KeyEnter, NoModifier, nullptr, PickUpCell},
    {KeyKeypadEnter, NoModifier, nullptr, PickUpCell},
    {KeyEscape, AnyModifiers, nullptr, Nothing},
    {KeySpace, NoModifier, nullptr, CopyFieldAbove},
    {'.', NoModifier, nullptr, ClearField},
    {'\\', NoCtrlNoAlt, nullptr, NoteOffOrFade},
    {KeyDelete, NoModifier, NotAutomationView, DeleteCell},
    {KeyInsert, NoModifier, NotAutomationView, InsertCell},
    {{KeyKeypad0, KeyKeypad0 + 9}, NoModifier, NumLockOn, EnterKeypadDigit},
    {KeyKeypadDivide, NoModifier, nullptr, OctaveDown},
    {KeyKeypadDivide, ShiftOnly, nullptr, InstrumentDown},
    {KeyKeypadMultiply, NoModifier, nullptr, OctaveUp},
    {KeyKeypadMultiply, ShiftOnly, nullptr, InstrumentUp},
    {KeyKeypadMinus, NoModifier, nullptr, PreviousPattern},
    {KeyKeypadMinus, ShiftOnly, nullptr, FourPatternsBack},
    {KeyKeypadPlus, NoModifier, nullptr, NextPattern},
    {KeyKeypadPlus, ShiftOnly, nullptr, FourPatternsOn},
    {KeyUp, AltNoCtrl, nullptr, RowUp},
    {KeyUp, NoCtrlNoAlt, nullptr, StepUp},
    {KeyUp, CtrlOnly, nullptr, InstrumentDownAndChanged},
    {KeyDown, AltNoCtrl, nullptr, RowDown},
    {KeyDown, NoCtrlNoAlt, nullptr, StepDown},
    {KeyDown, CtrlOnly, nullptr, InstrumentUpAndChanged},
    {KeyRight, ShiftOnly, NormalView, ChannelRightLimited},
    {KeyRight, NoModifier, NormalView, ColumnRight},
    {KeyRight, AltNoCtrl, NormalView, ChannelRight},
    {KeyRight, AnyModifiers, ValueView, ValueUp},
    {KeyLeft, ShiftOnly, NormalView, ChannelLeftLimited},
    {KeyLeft, NoModifier, NormalView, ColumnLeft},
    {KeyLeft, AltNoCtrl, NormalView, ChannelLeft},
    {KeyLeft, AnyModifiers, ValueView, ValueDown},
    {KeyHome, NoCtrlNoAlt, nullptr, HomeKey},
    {KeyEnd, NoCtrlNoAlt, nullptr, EndKey},
    {KeyPageUp, NoCtrlNoAlt, nullptr, MeasureUp},
    {KeyPageDown, NoCtrlNoAlt, nullptr, MeasureDown},
    {KeyScrollLock, NoModifier, nullptr, TogglePlaybackTracing},
    {KeyScrollLock, AltOnly, nullptr, ToggleMIDIInput},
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

bool HasOwnRow(int32_t Code) {
  return std::any_of(std::begin(MainKeys), std::end(MainKeys),
                     [Code](const TKeyRow& Row) { return Row.Keys.Names(Code); });
}

// The command tables in their order; the first row that takes the key runs. The
// answer when the key ends there.
std::optional<bool> RunCommandTables(TKeyContext& K) {
  static constexpr std::span<const TKeyRow> Tables[] = {CtrlKeys, CtrlShiftKeys, AltKeys, ShiftKeys};
  for (std::span<const TKeyRow> Table : Tables) {
    const TKeyRow* Row = KeyRows::Find(Table, K.Event, K);
    if (Row == nullptr) continue;
    switch (Row->Action(K)) {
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
  const TKeyRow* Row = KeyRows::Find(MainKeys, K.Event, K);
  if (Row == nullptr) {
    if (!HasOwnRow(K.Event.KeyCode)) EnterCharacter(K);
    return std::nullopt;
  }
  const TKeyEnd End = Row->Action(K);
  if (End == TKeyEnd::Base) return K.Result;
  if (End == TKeyEnd::TailUsed) K.Result = true;
  if (End == TKeyEnd::TailUnused) K.Result = false;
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
