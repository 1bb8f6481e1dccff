// The instrument list page: its controls and tabs, loading them from the selected
// instrument, the changes they write into it, Enter on the list and the note-sample
// table, and the drawing of each frame.
#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/instrumentlist/PageInstrumentListControls.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "pages/samplelist/PageSampleList.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomInstrumentEnvelopeEditor.h"
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageInstrumentList {

int32_t Tab = tabGeneral;
int32_t ShownTab = -1;
int32_t ShownInstrument = -1;

namespace {

TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgInstrumentList); }

constexpr int32_t LastSlot = TCustomSlotListBox::LastRow + 1;

// What each tab shows besides the list and the tab buttons.
std::vector<TCustomControl*> GeneralGroup, EnvelopeGroup;

// The audio thread's player reads the instruments while it plays: every write holds
// the engine lock, also when an allocation throws.
using TEngineLock = Globals::TSoundLock;

bool ValidSlot(int32_t Slot) { return Slot >= 1 && Slot <= LastSlot; }

bool EnvelopeTab(int32_t ATab) { return ATab >= tabVolume && ATab <= tabResonance; }

// The song types whose instruments this page edits.
bool HasInstruments(TEngineTrackType Type) {
  return Type == ettXM || Type == ettIT || Type == ettMT2 || Type == ettOXV;
}

// The song, when a callback comes from the page's own list for a slot it shows.
TEngineTrack* SongOfList(const TCustomControl* List, int32_t Slot) {
  if (List == nullptr || List != C.InstrumentList || !ValidSlot(Slot)) return nullptr;
  return Globals::Track;
}

// The instrument of a slot, made (empty, under the engine lock) where there is none;
// nil when memory ran out.
TEngineInstrument* MakeInstrument(TEngineTrack& Song, int32_t Slot) {
  if (TEngineInstrument* Instrument = Song.GetInstrument(Slot)) return Instrument;
  try {
    auto Made = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    TEngineLock Lock;
    Song.Instruments[size_t(Slot)] = std::move(Made);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return Song.GetInstrument(Slot);
}

// A write under the engine lock that marks the song modified when it changed something.
template <class TChange>
void ChangeSong(TChange Change) {
  TEngineLock Lock;
  if (Change()) Globals::Track->Modified = true;
}

template <class TField, class TValue>
bool Store(TField& Field, TValue Value) {
  if (Field == TField(Value)) return false;
  Field = TField(Value);
  return true;
}

// --- Building the controls.

template <class TControl>
TControl* Place(TControl* Control, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                std::vector<TCustomControl*>* Group) {
  Control->X = X;
  Control->Y = Y;
  Control->Width = Width;
  Control->Height = Height;
  Control->OnChange = OnControlChange;
  if (Group != nullptr) Group->push_back(Control);
  return Control;
}

TCustomToggleButton* MakeButton(const char* Caption, int32_t X, int32_t Y, int32_t Width, int32_t Offset,
                                int32_t Group, std::vector<TCustomControl*>* TabGroup) {
  auto* Button = Place(new TCustomToggleButton(ControlList()), X, Y, Width, 2, TabGroup);
  Button->Caption = Caption;
  Button->TextOffset = Offset;
  Button->Group = Group;
  return Button;
}

TCustomToggle* MakeSwitch(int32_t X, int32_t Y, int32_t Width) {
  return Place(new TCustomToggle(ControlList()), X, Y, Width, 1, &EnvelopeGroup);
}

TCustomThumbbar* MakeSlider(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max) {
  auto* Bar = Place(new TCustomThumbbar(ControlList()), X, Y, Width, 1, &EnvelopeGroup);
  Bar->Min = Min;
  Bar->Max = Max;
  return Bar;
}

TCustomMultiToggle* MakeSelector(int32_t X, int32_t Y, int32_t Width, std::vector<std::string> Items,
                                 int32_t Value) {
  auto* Toggle = Place(new TCustomMultiToggle(ControlList()), X, Y, Width, 1, &EnvelopeGroup);
  Toggle->Max = int32_t(Items.size()) - 1;
  Toggle->Items = std::move(Items);
  Toggle->Value = Value;
  return Toggle;
}

struct TLabel {
  const char* Text;
  int32_t X, Y;
};

void MakeLabels(std::initializer_list<TLabel> Labels, std::vector<TCustomControl*>& Group) {
  for (const TLabel& L : Labels) Group.push_back(CustomControls::CreateText(ControlList(), L.X, L.Y, 0, L.Text, 0, 2));
}

struct TFrame {
  int32_t X, Y, Width, Height;
};

void MakeBoxes(std::initializer_list<TFrame> Boxes, std::vector<TCustomControl*>& Group) {
  for (const TFrame& B : Boxes)
    Group.push_back(CustomControls::CreateBox(ControlList(), B.X, B.Y, B.Width, B.Height, 17, 0));
}

void CreateListAndTabs() {
  C.InstrumentList = Place(new TCustomInstrumentListBox(ControlList()), 1, 12, 31, 47, nullptr);
  C.InstrumentList->OnGetName = OnGetInstrumentName;
  C.InstrumentList->OnSetName = OnSetInstrumentName;
  C.InstrumentList->OnIsEmpty = OnIsInstrumentEmpty;
  C.InstrumentList->OnClear = OnClearInstrument;
  C.InstrumentList->OnDelete = OnDeleteInstrument;
  C.InstrumentList->OnPlayKey = OnPlayNoteKey;
  C.InstrumentList->OnEnter = OnEnter;
  struct TTabButton {
    const char* Caption;
    int32_t X, Y, Offset;
  };
  static const TTabButton Buttons[TabCount] = {{"General", 31, 12, 2}, {"Volume", 43, 12, 2},
                                               {"Panning", 55, 12, 2}, {"Pitch", 67, 12, 3},
                                               {"CutOff", 31, 15, 2},  {"Resonance", 43, 15, 1},
                                               {"MIDI", 55, 15, 3}};
  for (int32_t I = 0; I < TabCount; ++I)
    C.Tabs[size_t(I)] = MakeButton(Buttons[I].Caption, Buttons[I].X, Buttons[I].Y, 10, Buttons[I].Offset, 0, nullptr);
  C.Tabs[tabGeneral]->Pressed = true;
}

void CreateGeneralTab() {
  TCustomControlList* L = ControlList();
  auto& G = GeneralGroup;
  G.push_back(CustomControls::CreateLine(L, 44, 19, 35, 129, 1, 2));
  G.push_back(CustomControls::CreateLine(L, 44, 34, 35, 129, 1, 2));
  G.push_back(CustomControls::CreateLine(L, 44, 48, 16, 154, 1, 2));
  C.NoteSampleList = Place(new TCustomInstrumentNoteSampleListBox(L), 31, 18, 13, 41, &G);
  C.NoteSampleList->OnEnter = OnEnter;
  MakeLabels({{"New Note Action", 54, 20}}, G);
  static const char* const Actions[] = {"Note Cut", "Continue", "Note Off", "Note Fade"};
  for (size_t I = 0; I < C.NewNoteAction.size(); ++I)
    C.NewNoteAction[I] = MakeButton(Actions[I], 45, 21 + 3 * int32_t(I), 32, 3, 1, &G);
  MakeLabels({{"Duplicate Check Type & Action", 47, 35}}, G);
  static const char* const Types[] = {"Disabled", "Note", "Sample", "Instrument"};
  for (size_t I = 0; I < C.DuplicateCheckType.size(); ++I)
    C.DuplicateCheckType[I] = MakeButton(Types[I], 45, 36 + 3 * int32_t(I), 15, 3, 2, &G);
  static const char* const DuplicateActions[] = {"Note Cut", "Note Off", "Note Fade"};
  for (size_t I = 0; I < C.DuplicateCheckAction.size(); ++I)
    C.DuplicateCheckAction[I] = MakeButton(DuplicateActions[I], 61, 36 + 3 * int32_t(I), 16, 3, 3, &G);
  MakeLabels({{" Filename ", 47, 48}}, G);
  MakeBoxes({{60, 47, 19, 3}}, G);
  C.FileName = Place(new TCustomEdit(L), 61, 48, 17, 1, &G);
}

void CreateEnvelopeTabs() {
  auto& E = EnvelopeGroup;
  C.EnvelopeEditor = Place(new TCustomInstrumentEnvelopeEditor(ControlList()), 31, 20, 48, 9, &E);
  C.EnvelopeEditor->OnPlayKey = OnPlayNoteKey;
  MakeLabels({{"Envelope", 32, 30}, {"Carry", 46, 30}, {"Mode", 57, 30}}, E);
  MakeBoxes({{40, 29, 5, 3}, {51, 29, 5, 3}, {61, 29, 17, 3}}, E);
  C.Enabled = MakeSwitch(41, 30, 3);
  C.Carry = MakeSwitch(52, 30, 3);
  C.Mode = MakeSelector(62, 30, 15, {"Nearest", "Linear", "Cosine", "Cubic Spline", "Hermite"}, 1);
  MakeLabels({{"Center", 32, 33}, {"Separation", 40, 33}, {"Swing %", 57, 33}}, E);
  MakeBoxes({{31, 34, 5, 3}, {39, 34, 10, 3}, {56, 34, 15, 3}}, E);
  std::vector<std::string> Notes;
  for (int32_t Note = 1; Note <= 120; ++Note) Notes.push_back(EngineFunctions::NoteToText(uint8_t(Note)));
  C.Centre = MakeSelector(32, 35, 3, std::move(Notes), 60);
  C.Separation = MakeSlider(40, 35, 8, -32, 32);
  C.Swing = MakeSlider(57, 35, 13, 0, 100);
  MakeLabels({{"Loop", 33, 39}, {"Start", 32, 40}, {"End", 34, 41}}, E);
  MakeLabels({{"Sustain Loop", 52, 39}, {"Start", 59, 40}, {"End", 61, 41}}, E);
  MakeBoxes({{37, 38, 10, 5}, {64, 38, 10, 5}}, E);
  C.Loop = MakeSwitch(38, 39, 8);
  C.LoopStart = MakeSlider(38, 40, 8, 0, 0);
  C.LoopEnd = MakeSlider(38, 41, 8, 0, 0);
  C.Sustain = MakeSwitch(65, 39, 8);
  C.SustainStart = MakeSlider(65, 40, 8, 0, 0);
  C.SustainEnd = MakeSlider(65, 41, 8, 0, 0);
}

// --- Refreshing.

void ShowVisibility() {
  for (TCustomControl* Control : GeneralGroup) Control->Visible = Tab == tabGeneral;
  for (TCustomControl* Control : EnvelopeGroup) Control->Visible = EnvelopeTab(Tab);
}

// The button of a group whose number Value holds is pressed, the others released.
template <size_t N>
void PressBy(const std::array<TCustomToggleButton*, N>& Buttons, uint8_t Value) {
  for (size_t I = 0; I < N; ++I) Buttons[I]->Pressed = I == Value;
}

void LoadGeneral(const TEngineInstrument& Instrument) {
  PressBy(C.NewNoteAction, Instrument.NewNoteAction);
  PressBy(C.DuplicateCheckType, Instrument.DuplicateCheckType);
  PressBy(C.DuplicateCheckAction, Instrument.DuplicateCheckAction);
  TCustomEdit& Edit = *C.FileName;
  Edit.Text = Instrument.FileName;
  Edit.Cursor = int32_t(Edit.Text.size());
  Edit.ScrollX = 0;
  Edit.SelStart = Edit.SelEnd = -1;
}

void LoadEnvelope(const TEngineEnvelope& E) {
  C.Enabled->Checked = E.Enabled;
  C.Carry->Checked = E.Carry;
  C.Mode->Value = E.DefaultKind;
  C.Centre->Value = E.PitchPanCenter;
  C.Separation->Value = E.PitchPanSeparation;
  C.Swing->Value = E.Swing;
  C.Loop->Checked = E.Loop;
  C.LoopStart->Value = E.LoopStart;
  C.LoopEnd->Value = E.LoopEnd;
  C.Sustain->Checked = E.SustainLoop;
  C.SustainStart->Value = E.SustainStart;
  C.SustainEnd->Value = E.SustainEnd;
}

// The loop sliders reach the last point (the first on an envelope without points).
void LimitLoopSliders(const TEngineEnvelope& E) {
  const int32_t Last = std::max(int32_t(E.Count) - 1, 0);
  for (TCustomThumbbar* Bar : {C.LoopStart, C.LoopEnd, C.SustainStart, C.SustainEnd}) Bar->Max = Last;
}

// The instrument and the tab's envelope in the note-sample table and the editor.
void GiveInstrument(TEngineInstrument* Instrument) {
  C.NoteSampleList->Instrument = Instrument;
  C.EnvelopeEditor->Instrument = Instrument;
  C.EnvelopeEditor->Envelope = Instrument != nullptr ? TabEnvelope(*Instrument, Tab) : nullptr;
}

// --- Changes.

// The envelope field a switch, selector or slider shows, written from the control;
// false when Sender is none of them or the field already holds the value.
bool WriteEnvelopeField(TEngineEnvelope& E, const TCustomControl* Sender) {
  if (Sender == C.Enabled) return Store(E.Enabled, C.Enabled->Checked);
  if (Sender == C.Carry) return Store(E.Carry, C.Carry->Checked);
  if (Sender == C.Mode) return Store(E.DefaultKind, C.Mode->Value);
  if (Sender == C.Centre) return Store(E.PitchPanCenter, C.Centre->Value);
  if (Sender == C.Separation) return Store(E.PitchPanSeparation, C.Separation->Value);
  if (Sender == C.Swing) return Store(E.Swing, C.Swing->Value);
  if (Sender == C.Loop) return Store(E.Loop, C.Loop->Checked);
  if (Sender == C.LoopStart) return Store(E.LoopStart, C.LoopStart->Value);
  if (Sender == C.LoopEnd) return Store(E.LoopEnd, C.LoopEnd->Value);
  if (Sender == C.Sustain) return Store(E.SustainLoop, C.Sustain->Checked);
  if (Sender == C.SustainStart) return Store(E.SustainStart, C.SustainStart->Value);
  if (Sender == C.SustainEnd) return Store(E.SustainEnd, C.SustainEnd->Value);
  return false;
}

// A button of one of the General groups writes its number into Field; false when
// Sender is not in Buttons.
template <size_t N>
bool PressValue(const std::array<TCustomToggleButton*, N>& Buttons, const TCustomControl* Sender, uint8_t& Field) {
  const auto Found = std::find(Buttons.begin(), Buttons.end(), Sender);
  if (Found == Buttons.end()) return false;
  const uint8_t Value = uint8_t(Found - Buttons.begin());
  if (Field != Value) {
    ChangeSong([&] { return Store(Field, Value); });
    Globals::Redraw = true;
  }
  return true;
}

void PressButton(TEngineInstrument& Instrument, const TCustomControl* Sender) {
  const auto Found = std::find(C.Tabs.begin(), C.Tabs.end(), Sender);
  if (Found != C.Tabs.end()) {
    const int32_t Chosen = int32_t(Found - C.Tabs.begin());
    if (Chosen == Tab) return;
    Tab = Chosen;
    Refresh(true);
    return;
  }
  PressValue(C.NewNoteAction, Sender, Instrument.NewNoteAction) ||
      PressValue(C.DuplicateCheckType, Sender, Instrument.DuplicateCheckType) ||
      PressValue(C.DuplicateCheckAction, Sender, Instrument.DuplicateCheckAction);
}

// The switches, selectors and sliders, the envelope editor and the note-sample table.
// The editor and the table write the song themselves (and mark it modified when they
// change it); moving their selection changes nothing.
void ChangeSetting(TEngineInstrument& Instrument, const TCustomControl* Sender) {
  {
    TEngineLock Lock;
    if (Tab == tabGeneral) {
      LoadGeneral(Instrument);
    } else if (EnvelopeTab(Tab)) {
      GiveInstrument(&Instrument);
      if (TEngineEnvelope* E = C.EnvelopeEditor->Envelope; E != nullptr && WriteEnvelopeField(*E, Sender))
        Globals::Track->Modified = true;
    }
  }
  Refresh(true); // the loop sliders follow the editor's points
}

// --- The page ------------------------------------------------------------------

void CreateControls() {
  ControlList()->UpDownInListOrder = false;
  GeneralGroup.clear();
  EnvelopeGroup.clear();
  CreateListAndTabs();
  CreateGeneralTab();
  CreateEnvelopeTabs();
  ControlList()->Focused = C.InstrumentList;
  ShownInstrument = ShownTab = -1;
  Tab = tabGeneral;
  ShowVisibility();
}

void DestroyControls() {
  C = TControls{};
  GeneralGroup.clear();
  EnvelopeGroup.clear();
}

} // namespace

TControls& Controls() { return C; }

int32_t SelectedSlot() { return C.InstrumentList != nullptr ? C.InstrumentList->ItemIndex + 1 : 0; }

TEngineEnvelope* TabEnvelope(TEngineInstrument& Instrument, int32_t ATab) {
  switch (ATab) {
  case tabVolume: return &Instrument.VolumeEnvelope;
  case tabPanning: return &Instrument.PanningEnvelope;
  case tabPitch: return &Instrument.PitchEnvelope;
  case tabCutOff: return &Instrument.FilterCutoffEnvelope;
  case tabResonance: return &Instrument.FilterResonanceEnvelope;
  default: return nullptr;
  }
}

void Refresh(bool Force) {
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || C.InstrumentList == nullptr) return;
  if (Tab != ShownTab) {
    ShownTab = Tab;
    C.EnvelopeEditor->Cursor = 0;
    C.EnvelopeEditor->EditMode = 0;
    Globals::Redraw = true;
  }
  const int32_t Slot = SelectedSlot();
  if (!ValidSlot(Slot)) return;
  TEngineInstrument* Instrument = MakeInstrument(*Song, Slot);
  GiveInstrument(Instrument);
  ShowVisibility();
  if (Instrument == nullptr) return;
  const TEngineEnvelope* Envelope = C.EnvelopeEditor->Envelope;
  if (Envelope != nullptr) LimitLoopSliders(*Envelope);
  if (Slot == ShownInstrument && !Force) return;
  ShownInstrument = Slot;
  if (Tab == tabGeneral) LoadGeneral(*Instrument);
  if (Envelope != nullptr) LoadEnvelope(*Envelope);
}

void SongChanged() {
  ShownInstrument = -1;
  if (C.InstrumentList != nullptr) GiveInstrument(nullptr);
}

// --- The list's callbacks ---------------------------------------------------------

void OnGetInstrumentName(TCustomControl* List, int32_t Slot, std::string& Name) {
  Name.clear();
  if (const TEngineTrack* Song = SongOfList(List, Slot))
    if (const TEngineInstrument* Instrument = Song->GetInstrument(Slot)) Name = Instrument->Name;
}

void OnSetInstrumentName(TCustomControl* List, int32_t Slot, const std::string& Name) {
  TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return;
  if (TEngineInstrument* Instrument = MakeInstrument(*Song, Slot)) ChangeSong([&] {
      Instrument->Name = Name;
      return true;
    });
}

bool OnIsInstrumentEmpty(TCustomControl* List, int32_t Slot) {
  const TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return false;
  const TEngineInstrument* Instrument = Song->GetInstrument(Slot);
  return Instrument == nullptr || Instrument->IsEmpty(*Song);
}

// The samples an instrument maps stay in the song when it is cleared or deleted.
bool OnClearInstrument(TCustomControl* List, int32_t Slot) {
  TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return false;
  ChangeSong([&] {
    TEngineInstrument* Instrument = Song->GetInstrument(Slot);
    if (Instrument == nullptr) return MakeInstrument(*Song, Slot) != nullptr;
    Song->StopInstrumentVoices(Instrument);
    Instrument->Clear();
    return true;
  });
  Refresh(true);
  return Song->GetInstrument(Slot) != nullptr;
}

bool OnDeleteInstrument(TCustomControl* List, int32_t Slot) {
  TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return false;
  GiveInstrument(nullptr);
  ChangeSong([&] {
    if (const TEngineInstrument* Instrument = Song->GetInstrument(Slot)) Song->StopInstrumentVoices(Instrument);
    Song->Instruments[size_t(Slot)].reset();
    return true;
  });
  const bool Emptied = Song->GetInstrument(Slot) == nullptr;
  Refresh(true);
  return Emptied;
}

// --- Changes and Enter ----------------------------------------------------------------

void OnControlChange(TCustomControl* Sender) {
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || C.InstrumentList == nullptr || !ValidSlot(SelectedSlot())) return;
  TEngineInstrument* Instrument = MakeInstrument(*Song, SelectedSlot());
  if (Instrument == nullptr) return;
  if (Sender == C.InstrumentList) {
    Refresh(false);
  } else if (dynamic_cast<TCustomButton*>(Sender) != nullptr) {
    // no push buttons on this page
  } else if (dynamic_cast<TCustomToggleButton*>(Sender) != nullptr) {
    PressButton(*Instrument, Sender);
  } else if (Sender == C.FileName) {
    if (C.FileName->Text != Instrument->FileName) {
      ChangeSong([&] { return Store(Instrument->FileName, C.FileName->Text); });
      Globals::Redraw = true;
    }
  } else {
    ChangeSetting(*Instrument, Sender);
  }
}

void OnEnter(TCustomControl* Sender) {
  TEngineTrack* Song = Globals::Track;
  const int32_t Slot = SelectedSlot();
  if (Song == nullptr || C.InstrumentList == nullptr || !ValidSlot(Slot)) return;
  if (Sender == C.InstrumentList) {
    Pages::Show(Pages::pgInstrumentLibrary);
    Globals::Redraw = true;
    return;
  }
  // On the note-sample table only its sample column leads to the sample.
  if (Sender != C.NoteSampleList || (C.NoteSampleList->Cursor != 4 && C.NoteSampleList->Cursor != 5)) return;
  const TEngineInstrument* Instrument = MakeInstrument(*Song, Slot);
  if (Instrument == nullptr) return;
  const int32_t Key = std::clamp(C.NoteSampleList->ItemIndex, 0, TCustomInstrumentNoteSampleListBox::KeyCount - 1);
  const int32_t Sample = Instrument->NoteMap.GetSample(Key + 1);
  if (Sample < 1 || Sample > LastSlot) return;
  if (!Song->InstrumentMode) Globals::CurrentInstrument = Sample;
  PageSampleList::SelectSlot(Sample);
  PageSampleList::Refresh(false, false);
  Pages::Show(Pages::pgSampleList);
  Globals::Redraw = true;
}

// --- Drawing ----------------------------------------------------------------------

namespace {

// Songs without instruments are edited on the sample list.
Pages::TPageNumber Redirect() {
  const TEngineTrack* Song = Globals::Track;
  return Song != nullptr && !HasInstruments(Song->TrackType) ? Pages::pgSampleList : Pages::pgInstrumentList;
}

bool Draw() {
  // Back from another page: the values loaded again.
  if (Globals::LastDrawnPage != Globals::Page) Refresh(true);
  if (Globals::Track == nullptr) return false;
  FollowCurrentInstrument();
  if (Tab != ShownTab) Refresh(true);
  MarkPlayingInstruments();
  Refresh(false);
  const int32_t Rows = FontMetrics::CharHeight > 0 ? Globals::ScreenHeight / FontMetrics::CharHeight : 50;
  C.InstrumentList->Height = Rows - 13;
  C.NoteSampleList->Height = Rows - 19;
  return true;
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgInstrumentList,
                                   .Title = "Instrument List (F4)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Redirect = Redirect,
                                   .Draw = Draw,
                                   .BeforeInput = FollowCurrentInstrument,
                                   .HandleKey = HandleKey,
                                   .AfterInput = MakeCurrentInstrument,
                                   .SongChanged = SongChanged,
                                   .SongFormatChanged = SongChanged,
                                   .Refresh = [] { Refresh(true); },
                                   .AlwaysRedraw = true};

} // namespace PageInstrumentList
