// The MIDI output configuration page: its text fields over the song's macro block, the
// edits of the song, and the keys that scroll the Zxx rows.
#include "pages/midi/PageMIDIOutputConfiguration.h"
#include "pages/midi/PageMIDIOutputConfigurationControls.h"

#include <string>

#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/KeyRows.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMIDIOutputConfiguration {

// Edits the song's MIDI macros in place through a fixed set of text fields, with a scrolling
// window for the Zxx macros. Refresh copies the macros from the song into the fields, and
// OnMacroChange writes one field's text back inside SongEdit::EditSong. Both find the macro
// through SlotOf, which adds Scroll for the Zxx fields, so those fields edit different slots as
// the window moves. A change of Scroll therefore has to be followed by Refresh, or a field would
// show one macro and write another; the scroll keys go through ScrollTo for this.
int32_t Scroll = 0;

namespace {

TControls C;

using TMIDIConfig = TEngineMIDIConfiguration;

const char* const Hex = "0123456789ABCDEF";

// A letter or two and one or two hexadecimal digits: "SF2", "Z80".
std::string MacroName(const char* Prefix, int32_t Value, int32_t Digits) {
  std::string Name = Prefix;
  // The high digit comes first: 0x8C with two digits gives "8C", while 10 with one digit gives
  // just "A".
  if (Digits > 1) Name += Hex[(Value >> 4) & 15];
  Name += Hex[Value & 15];
  return Name;
}

// --- Building the controls.

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgMIDIOutputConfiguration); }

// Each frame leaves a row above and below its fields: the first starts at row 12 and is 11 high,
// which holds the 9 global fields on rows 13 to 21.
const TBoxRow Boxes[] = {{16, 12, 45, 11, 17, 0}, {16, 23, 45, 18, 17, 0}, {16, 41, 45, 9, 17, 0}};

// Right-aligned, each ending one cell before the boxes.
const TLabelRow Labels[] = {{6, 13, "MIDI Start"},  {7, 14, "MIDI Stop"},      {7, 15, "MIDI Tick"},
                            {9, 16, "Note On"},     {8, 17, "Note Off"},       {3, 18, "Change Volume"},
                            {6, 19, "Change Pan"},  {5, 20, "Bank Select"},    {2, 21, "Program Change"},
                            {5, 24, "Macro   SF0"}, {5, 25, "Setup   SF1"}};

void CreateLabels(TControlBuilder& Build) {
  Build.Labels(Labels);
  // Starts at 2 because SF0 and SF1 have their own captions in the table above.
  for (int32_t N = 2; N < 16; ++N) Build.Label({13, 24 + N, MacroName("SF", N, 1).c_str()});
  // Left empty here, since the captions depend on Scroll; Refresh writes them.
  for (int32_t R = 0; R < ZxxRows; ++R) C.ZxxLabels[size_t(R)] = Build.Label({13, 42 + R, ""});
}

TCustomEdit* MakeEdit(TControlBuilder& Build, int32_t Row) {
  TCustomEdit* Edit = Build.Edit({17, Row, 43});
  Edit->MaxLength = TMIDIConfig::MacroLength - 1;
  return Edit;
}

void CreateEdits(TControlBuilder& Build) {
  // Array order is screen order and also slot order: SlotOf turns an index straight into a slot
  // offset, so fields must not be reordered here alone.
  for (size_t G = 0; G < C.GlobalEdits.size(); ++G) C.GlobalEdits[G] = MakeEdit(Build, 13 + int32_t(G));
  for (size_t N = 0; N < C.SFxEdits.size(); ++N) C.SFxEdits[N] = MakeEdit(Build, 24 + int32_t(N));
  for (size_t R = 0; R < C.ZxxEdits.size(); ++R) C.ZxxEdits[R] = MakeEdit(Build, 42 + int32_t(R));
}

// --- The keys that scroll.

void ScrollTo(int32_t Position) {
  // Position is stored unchecked; the callers keep it within 0..MaxScroll.
  Scroll = Position;
  Refresh();
}

bool WrapToLastZxx() {
  // At MaxScroll, 121, the last of the seven rows is macro 127, so the focus lands on ZFF.
  ScrollTo(MaxScroll);
  ControlList()->Focused = C.ZxxEdits.back();
  return true;
}

bool WrapToFirstZxx() {
  ScrollTo(0);
  ControlList()->Focused = C.ZxxEdits.front();
  return true;
}

bool ScrollUpOne() {
  if (Scroll <= 0) return false; // the focus moves on to the SFx fields
  ScrollTo(Scroll - 1);
  return true;
}

bool ScrollDownOne() {
  // The focus stays on the last row while the macros move up beneath it; only once ZFF is showing
  // does it wrap to the first global field.
  if (Scroll < MaxScroll)
    ScrollTo(Scroll + 1);
  else
    ControlList()->Focused = C.GlobalEdits.front();
  return true;
}

bool PageUp() {
  // Stops at the top instead of going negative: from 10 the page goes to 3, from 5 to 0.
  ScrollTo(Scroll <= ZxxRows - 1 ? 0 : Scroll - ZxxRows);
  return true;
}

bool PageDown() {
  // The same at the bottom: from 100 to 107, but from 115 or more to 121.
  ScrollTo(Scroll >= MaxScroll - ZxxRows + 1 ? MaxScroll : Scroll + ZxxRows);
  return true;
}

// Which focused field a row of the table below is for.
enum TFocus { fcMIDIStart, fcLastSFx, fcFirstZxx, fcLastZxx, fcAnyZxx };

// A template, so that each focus case becomes a function without parameters that fits the
// condition column of ScrollKeys.
template <TFocus Focus>
bool FocusIs() {
  const TCustomControl* F = ControlList()->Focused;
  switch (Focus) {
  case fcMIDIStart: return F == C.GlobalEdits.front();
  case fcLastSFx: return F == C.SFxEdits.back();
  case fcFirstZxx: return F == C.ZxxEdits.front();
  case fcLastZxx: return F == C.ZxxEdits.back();
  case fcAnyZxx:
    for (const TCustomEdit* Edit : C.ZxxEdits)
      if (F == Edit) return true;
    return false;
  }
  return false;
}

using KeyRows::Plain, KeyRows::ShiftOnly;

// The focus walks off either end of the fields into the Zxx rows, which scroll under
// it, so that Up and Down reach all 128 Zxx macros. An action that answers false lets
// its key go on to the fields.
const KeyRows::TKeyRow<bool()> ScrollKeys[] = {
    {Keys::KeyTab, ShiftOnly, FocusIs<fcMIDIStart>, WrapToLastZxx},
    {Keys::KeyUp, Plain, FocusIs<fcMIDIStart>, WrapToLastZxx},
    {Keys::KeyTab, Plain, FocusIs<fcLastSFx>, WrapToFirstZxx},
    {Keys::KeyDown, Plain, FocusIs<fcLastSFx>, WrapToFirstZxx},
    {Keys::KeyTab, ShiftOnly, FocusIs<fcFirstZxx>, ScrollUpOne},
    {Keys::KeyUp, Plain, FocusIs<fcFirstZxx>, ScrollUpOne},
    {Keys::KeyTab, Plain, FocusIs<fcLastZxx>, ScrollDownOne},
    {Keys::KeyDown, Plain, FocusIs<fcLastZxx>, ScrollDownOne},
    {Keys::KeyPageUp, Plain, FocusIs<fcAnyZxx>, PageUp},
    {Keys::KeyPageDown, Plain, FocusIs<fcAnyZxx>, PageDown},
};

bool HandleScrollKey(const Keys::TKeyEvent& Event) {
  if (Event.FromMIDI) return false;
  const KeyRows::TKeyRow<bool()>* Row = KeyRows::Find(ScrollKeys, Event);
  // An action that declines counts the same as no matching row, and HandleKey then passes the key
  // on.
  return Row != nullptr && Row->Action();
}

Pages::TKeyAnswer HandleKey(const Keys::TKeyEvent& Event) {
  if (!HandleScrollKey(Event)) return Pages::TKeyAnswer::PassOn;
  Globals::Redraw = true;
  return Pages::TKeyAnswer::Used;
}

void CreateControls() {
  // Reset before anything is built, so the first Refresh labels the rows from Z80.
  Scroll = 0;
  TControlBuilder Build(*ControlList(), OnMacroChange);
  Build.Boxes(Boxes);
  CreateLabels(Build);
  CreateEdits(Build);
  Build.List.Focused = C.GlobalEdits.front();
}

// Drops only the pointers, as the control list owns the controls. The nulls are what Refresh tests
// to see that the page has no fields.
void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  // One field stands for all, because CreateEdits fills the three arrays together.
  if (C.GlobalEdits.front() == nullptr || Globals::Track == nullptr) return;
  const TMIDIConfig& Macros = Globals::Track->MIDIConfiguration;
  // With Scroll 121 the last row gives 0x80 + 121 + 6 = 0xFF, "ZFF".
  for (size_t R = 0; R < C.ZxxLabels.size(); ++R)
    C.ZxxLabels[R]->Caption = MacroName("Z", 0x80 + Scroll + int32_t(R), 2);
  for (TCustomEdit* Edit : C.GlobalEdits) Edit->SetText(Macros.GetMacro(SlotOf(Edit)));
  for (TCustomEdit* Edit : C.SFxEdits) Edit->SetText(Macros.GetMacro(SlotOf(Edit)));
  for (TCustomEdit* Edit : C.ZxxEdits) Edit->SetText(Macros.GetMacro(SlotOf(Edit)));
  Globals::Redraw = true;
}

void OnMacroChange(TCustomControl* Sender) {
  const int32_t Slot = SlotOf(Sender);
  // A slot of 0 or more also means the sender is one of the text fields, which the cast below
  // relies on.
  if (Slot < 0 || Globals::Track == nullptr) return;
  const std::string& Text = static_cast<const TCustomEdit*>(Sender)->Text;
  SongEdit::EditSong([&] {
    TMIDIConfig& Macros = Globals::Track->MIDIConfiguration;
    // Taken as a copy, since SetMacro overwrites the slot. The slot is then read back and
    // compared, so the answer reflects what was stored, not what was typed.
    const std::string Before = Macros.GetMacro(Slot);
    Macros.SetMacro(Slot, Text);
    return Macros.GetMacro(Slot) != Before;
  });
  Globals::Redraw = true;
}

// The third Zxx field at Scroll 10 gives mcFixed + 12, the macro labelled Z8C.
int32_t SlotOf(const TCustomControl* Control) {
  for (size_t G = 0; G < C.GlobalEdits.size(); ++G)
    if (Control == C.GlobalEdits[G]) return TMIDIConfig::mcStart + int32_t(G);
  for (size_t N = 0; N < C.SFxEdits.size(); ++N)
    if (Control == C.SFxEdits[N]) return TMIDIConfig::mcParametered + int32_t(N);
  for (size_t R = 0; R < C.ZxxEdits.size(); ++R)
    if (Control == C.ZxxEdits[R]) return TMIDIConfig::mcFixed + Scroll + int32_t(R);
  return -1;
}

const Pages::TPageRecord Record = {.Number = Pages::pgMIDIOutputConfiguration,
                                   .Title = "MIDI Output Configuration",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .HandleKey = HandleKey,
                                   .SongChanged = Refresh,
                                   .Refresh = Refresh};

} // namespace PageMIDIOutputConfiguration
