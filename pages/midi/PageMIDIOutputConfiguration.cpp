// The MIDI output configuration page: its text fields over the song's macro block, the
// writes into the song under the engine lock, and the keys that scroll the Zxx rows.
#include "pages/midi/PageMIDIOutputConfiguration.h"
#include "pages/midi/PageMIDIOutputConfigurationControls.h"

#include <string>

#include "shell/Globals.h"
#include "shell/controls/KeyRows.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMIDIOutputConfiguration {

int32_t Scroll = 0;

namespace {

TControls C;

using TMIDIConfig = TEngineMIDIConfiguration;

const char* const Hex = "0123456789ABCDEF";

// A letter or two and one or two hexadecimal digits: "SF2", "Z80".
std::string MacroName(const char* Prefix, int32_t Value, int32_t Digits) {
  std::string Name = Prefix;
  if (Digits > 1) Name += Hex[(Value >> 4) & 15];
  Name += Hex[Value & 15];
  return Name;
}

// --- Building the controls.

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgMIDIOutputConfiguration); }

void CreateLabels() {
  TCustomControlList* L = ControlList();
  struct TLabel {
    const char* Text;
    int32_t X, Y;
  };
  // Right-aligned, each ending one cell before the boxes.
  static const TLabel Labels[] = {{"MIDI Start", 6, 13},     {"MIDI Stop", 7, 14},  {"MIDI Tick", 7, 15},
                                  {"Note On", 9, 16},        {"Note Off", 8, 17},   {"Change Volume", 3, 18},
                                  {"Change Pan", 6, 19},     {"Bank Select", 5, 20}, {"Program Change", 2, 21},
                                  {"Macro   SF0", 5, 24},    {"Setup   SF1", 5, 25}};
  for (const TLabel& Label : Labels) CustomControls::CreateText(L, Label.X, Label.Y, 0, Label.Text, 0, 2);
  for (int32_t N = 2; N < 16; ++N) CustomControls::CreateText(L, 13, 24 + N, 0, MacroName("SF", N, 1), 0, 2);
  for (int32_t R = 0; R < ZxxRows; ++R)
    C.ZxxLabels[size_t(R)] = CustomControls::CreateText(L, 13, 42 + R, 0, "", 0, 2);
}

TCustomEdit* MakeEdit(int32_t Row) {
  auto* Edit = new TCustomEdit(ControlList());
  Edit->X = 17;
  Edit->Y = Row;
  Edit->Width = 43;
  Edit->Height = 1;
  Edit->MaxLength = TMIDIConfig::MacroLength - 1;
  Edit->OnChange = OnMacroChange;
  return Edit;
}

void CreateEdits() {
  for (size_t G = 0; G < C.GlobalEdits.size(); ++G) C.GlobalEdits[G] = MakeEdit(13 + int32_t(G));
  for (size_t N = 0; N < C.SFxEdits.size(); ++N) C.SFxEdits[N] = MakeEdit(24 + int32_t(N));
  for (size_t R = 0; R < C.ZxxEdits.size(); ++R) C.ZxxEdits[R] = MakeEdit(42 + int32_t(R));
}

void ShowText(TCustomEdit* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->Cursor = int32_t(Text.size());
  Edit->ScrollX = 0;
  Edit->SelStart = Edit->SelEnd = -1;
}

// --- The keys that scroll.

void ScrollTo(int32_t Position) {
  Scroll = Position;
  Refresh();
}

bool WrapToLastZxx() {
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
  if (Scroll < MaxScroll)
    ScrollTo(Scroll + 1);
  else
    ControlList()->Focused = C.GlobalEdits.front();
  return true;
}

bool PageUp() {
  ScrollTo(Scroll <= ZxxRows - 1 ? 0 : Scroll - ZxxRows);
  return true;
}

bool PageDown() {
  ScrollTo(Scroll >= MaxScroll - ZxxRows + 1 ? MaxScroll : Scroll + ZxxRows);
  return true;
}

// Which focused field a row of the table below is for.
enum TFocus { fcMIDIStart, fcLastSFx, fcFirstZxx, fcLastZxx, fcAnyZxx };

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
  return Row != nullptr && Row->Action();
}

Pages::TKeyAnswer HandleKey(const Keys::TKeyEvent& Event) {
  if (!HandleScrollKey(Event)) return Pages::TKeyAnswer::PassOn;
  Globals::Redraw = true;
  return Pages::TKeyAnswer::Used;
}

void CreateControls() {
  Scroll = 0;
  TCustomControlList* L = ControlList();
  CustomControls::CreateBox(L, 16, 12, 45, 11, 17, 0);
  CustomControls::CreateBox(L, 16, 23, 45, 18, 17, 0);
  CustomControls::CreateBox(L, 16, 41, 45, 9, 17, 0);
  CreateLabels();
  CreateEdits();
  L->Focused = C.GlobalEdits.front();
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.GlobalEdits.front() == nullptr || Globals::Track == nullptr) return;
  const TMIDIConfig& Macros = Globals::Track->MIDIConfiguration;
  for (size_t R = 0; R < C.ZxxLabels.size(); ++R)
    C.ZxxLabels[R]->Caption = MacroName("Z", 0x80 + Scroll + int32_t(R), 2);
  for (TCustomEdit* Edit : C.GlobalEdits) ShowText(Edit, Macros.GetMacro(SlotOf(Edit)));
  for (TCustomEdit* Edit : C.SFxEdits) ShowText(Edit, Macros.GetMacro(SlotOf(Edit)));
  for (TCustomEdit* Edit : C.ZxxEdits) ShowText(Edit, Macros.GetMacro(SlotOf(Edit)));
  Globals::Redraw = true;
}

void OnMacroChange(TCustomControl* Sender) {
  const int32_t Slot = SlotOf(Sender);
  if (Slot < 0 || Globals::Track == nullptr) return;
  const std::string& Text = static_cast<const TCustomEdit*>(Sender)->Text;
  Globals::LockSound();
  Globals::Track->MIDIConfiguration.SetMacro(Slot, Text);
  Globals::Track->Modified = true;
  Globals::UnlockSound();
  Globals::Redraw = true;
}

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
