// The instrument list page: its controls and tabs, loading them from the selected
// instrument, the changes they write into it, Enter on the list and the note-sample
// table, and the drawing of each frame.
#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/instrumentlist/PageInstrumentListControls.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomInstrumentEnvelopeEditor.h"
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/controls/FieldBindingRows.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageInstrumentList {

// Keeps three things in step: the slot selected in the list, the tab, and the controls that show
// that instrument's fields. Refresh is the centre: it makes the selected slot's instrument if
// there is none, hands it to the note-sample table and the envelope editor, and loads the fields
// through binding rows. Control changes enter at OnControlChange and go through the same rows into
// the instrument or the tab's envelope. Draw calls Refresh in each frame with a song, and ShownTab
// and ShownInstrument tell it what is already loaded. The table and the editor hold plain pointers
// into the song, so these must be cleared before an instrument goes away.
int32_t Tab = tabGeneral;
// The tab Refresh last handled. While it differs from Tab, the next Refresh resets the envelope
// editor's cursor and edit mode; -1 matches no tab and so forces that.
int32_t ShownTab = -1;
// The slot whose values the controls hold. An unforced Refresh reloads only when the selected slot
// differs from it; -1 matches no valid slot, so the next Refresh loads again even if the same slot
// is still selected.
int32_t ShownInstrument = -1;

namespace {

// A null InstrumentList in here means that the controls do not exist; the functions that can be
// called from outside test it before they touch the others.
TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgInstrumentList); }

// Slots count from 1 and list rows from 0, so the last row shows slot LastRow + 1.
constexpr int32_t LastSlot = TCustomSlotListBox::LastRow + 1;

// What each tab shows besides the list and the tab buttons.
std::vector<TCustomControl*> GeneralGroup, EnvelopeGroup;

// Slot 0, which SelectedSlot gives without a list or with no row selected, is refused here.
bool ValidSlot(int32_t Slot) { return Slot >= 1 && Slot <= LastSlot; }

// Relies on the five envelope tabs standing side by side in the tab numbering. General and MIDI
// fall outside the range, and TabEnvelope gives nullptr for them as well.
bool EnvelopeTab(int32_t ATab) { return ATab >= tabVolume && ATab <= tabResonance; }

// The song types whose instruments this page edits.
bool HasInstruments(TEngineTrackType Type) {
  return Type == ettXM || Type == ettIT || Type == ettMT2 || Type == ettOXV;
}

// The song, when a callback comes from the page's own list for a slot it shows.
TEngineTrack* SongOfList(const TCustomControl* List, int32_t Slot) {
  // The comparison with C.InstrumentList also refuses calls made after DestroyControls has reset
  // C. A null result therefore means a foreign list, a slot out of range or no song, and each
  // callback must test for it.
  if (List == nullptr || List != C.InstrumentList || !ValidSlot(Slot)) return nullptr;
  return Globals::Track;
}

// The instrument of a slot, made (empty, under the engine lock) where there is none;
// nil when memory ran out.
TEngineInstrument* MakeInstrument(TEngineTrack& Song, int32_t Slot) {
  if (TEngineInstrument* Instrument = Song.GetInstrument(Slot)) return Instrument;
  try {
    // The instrument is built before the lock is taken, so the player waits only for the pointer
    // to be moved in and not for the allocation.
    auto Made = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    // The audio thread's player reads the instruments while it plays.
    SongEdit::UnderEngineLock([&] { Song.Instruments[size_t(Slot)] = std::move(Made); });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return Song.GetInstrument(Slot);
}

// --- Building the controls.

TCustomToggleButton* MakeButton(TControlBuilder& Make, const char* Caption, TCells At, int32_t Offset,
                                int32_t Exclusive) {
  return Make.GroupButton({At.X, At.Y, At.Width, 2}, Caption, Exclusive, Offset);
}

// A box in the frame style of the page's tabs.
constexpr TBoxRow Framed(int32_t X, int32_t Y, int32_t Width, int32_t Height) { return {X, Y, Width, Height, 17, 0}; }

void CreateListAndTabs(TControlBuilder& Make) {
  // The list and the tab buttons are made before Make.Group is set, so they belong to neither
  // group and ShowVisibility leaves them alone on every tab.
  C.InstrumentList = Make.Place(new TCustomInstrumentListBox(ControlList()), {1, 12, 31, 47});
  C.InstrumentList->OnGetName = OnGetInstrumentName;
  C.InstrumentList->OnSetName = OnSetInstrumentName;
  C.InstrumentList->OnIsEmpty = OnIsInstrumentEmpty;
  C.InstrumentList->OnClear = OnClearInstrument;
  C.InstrumentList->OnDelete = OnDeleteInstrument;
  C.InstrumentList->OnPlayKey = OnPlayNoteKey;
  C.InstrumentList->OnEnter = OnEnter;
  // The captions stand in the order of the tab numbers, because a button's index in C.Tabs is
  // taken as its tab in PressButton.
  static const char* const Captions[TabCount] = {"General", "Volume", "Panning", "Pitch",
                                                 "CutOff",  "Resonance", "MIDI"};
  static const int32_t Offsets[TabCount] = {2, 2, 2, 3, 2, 1, 3};
  // Four buttons to a row, 12 columns and 3 rows apart: Resonance, at index 5, stands at column 31
  // + 12 * 1 = 43 and row 12 + 3 * 1 = 15.
  for (int32_t I = 0; I < TabCount; ++I)
    C.Tabs[size_t(I)] = MakeButton(Make, Captions[I], {31 + 12 * (I % 4), 12 + 3 * (I / 4), 10}, Offsets[I], 0);
  C.Tabs[tabGeneral]->Pressed = true;
}

void CreateGeneralTab(TControlBuilder& Make) {
  TCustomControlList* L = ControlList();
  Make.Group = &GeneralGroup;
  // The lines are created without the builder, so they are put into the group by hand; otherwise
  // they would stay visible on the other tabs.
  GeneralGroup.push_back(CustomControls::CreateLine(L, 44, 19, 35, 129, 1, 2));
  GeneralGroup.push_back(CustomControls::CreateLine(L, 44, 34, 35, 129, 1, 2));
  GeneralGroup.push_back(CustomControls::CreateLine(L, 44, 48, 16, 154, 1, 2));
  C.NoteSampleList = Make.Place(new TCustomInstrumentNoteSampleListBox(L), {31, 18, 13, 41});
  C.NoteSampleList->OnEnter = OnEnter;
  C.NoteSampleList->Host = &SongEdit::Host();
  Make.Label({54, 20, "New Note Action"});
  static const char* const Actions[] = {"Note Cut", "Continue", "Note Off", "Note Fade"};
  for (size_t I = 0; I < C.NewNoteAction.size(); ++I)
    C.NewNoteAction[I] = MakeButton(Make, Actions[I], {45, 21 + 3 * int32_t(I), 32}, 3, 1);
  Make.Label({47, 35, "Duplicate Check Type & Action"});
  static const char* const Types[] = {"Disabled", "Note", "Sample", "Instrument"};
  for (size_t I = 0; I < C.DuplicateCheckType.size(); ++I)
    C.DuplicateCheckType[I] = MakeButton(Make, Types[I], {45, 36 + 3 * int32_t(I), 15}, 3, 2);
  static const char* const DuplicateActions[] = {"Note Cut", "Note Off", "Note Fade"};
  for (size_t I = 0; I < C.DuplicateCheckAction.size(); ++I)
    C.DuplicateCheckAction[I] = MakeButton(Make, DuplicateActions[I], {61, 36 + 3 * int32_t(I), 16}, 3, 3);
  Make.Label({47, 48, " Filename "});
  Make.Box(Framed(60, 47, 19, 3));
  C.FileName = Make.Edit({61, 48, 17});
}

constexpr TLabelRow EnvelopeLabels[] = {{32, 30, "Envelope"}, {46, 30, "Carry"}, {57, 30, "Mode"}};
constexpr TBoxRow EnvelopeBoxes[] = {Framed(40, 29, 5, 3), Framed(51, 29, 5, 3), Framed(61, 29, 17, 3)};
constexpr TLabelRow PitchPanLabels[] = {{32, 33, "Center"}, {40, 33, "Separation"}, {57, 33, "Swing %"}};
constexpr TBoxRow PitchPanBoxes[] = {Framed(31, 34, 5, 3), Framed(39, 34, 10, 3), Framed(56, 34, 15, 3)};
constexpr TLabelRow LoopLabels[] = {{33, 39, "Loop"},         {32, 40, "Start"}, {34, 41, "End"},
                                    {52, 39, "Sustain Loop"}, {59, 40, "Start"}, {61, 41, "End"}};
constexpr TBoxRow LoopBoxes[] = {Framed(37, 38, 10, 5), Framed(64, 38, 10, 5)};

void CreateEnvelopeTabs(TControlBuilder& Make) {
  // One set of controls serves all five envelope tabs. Changing the tab only exchanges the
  // envelope behind them, in GiveInstrument.
  Make.Group = &EnvelopeGroup;
  C.EnvelopeEditor = Make.Place(new TCustomInstrumentEnvelopeEditor(ControlList()), {31, 20, 48, 9});
  C.EnvelopeEditor->OnPlayKey = OnPlayNoteKey;
  C.EnvelopeEditor->Host = &SongEdit::Host();
  Make.Labels(EnvelopeLabels);
  Make.Boxes(EnvelopeBoxes);
  C.Enabled = Make.Toggle({41, 30, 3});
  C.Carry = Make.Toggle({52, 30, 3});
  C.Mode = Make.Selector({62, 30, 15}, {"Nearest", "Linear", "Cosine", "Cubic Spline", "Hermite"}, 1);
  Make.Labels(PitchPanLabels);
  Make.Boxes(PitchPanBoxes);
  std::vector<std::string> Notes;
  // The entry at index 0 is note 1 and the last, at index 119, is note 120.
  for (int32_t Note = 1; Note <= 120; ++Note) Notes.push_back(EngineFunctions::NoteToText(uint8_t(Note)));
  C.Centre = Make.Selector({32, 35, 3}, std::move(Notes), 60);
  C.Separation = Make.Slider({40, 35, 8}, -32, 32);
  C.Swing = Make.Slider({57, 35, 13}, 0, 100);
  Make.Labels(LoopLabels);
  Make.Boxes(LoopBoxes);
  C.Loop = Make.Toggle({38, 39, 8});
  // The four loop sliders start with the empty range 0 to 0, since their upper end depends on the
  // envelope's points; LimitLoopSliders sets it at each refresh.
  C.LoopStart = Make.Slider({38, 40, 8}, 0, 0);
  C.LoopEnd = Make.Slider({38, 41, 8}, 0, 0);
  C.Sustain = Make.Toggle({65, 39, 8});
  C.SustainStart = Make.Slider({65, 40, 8}, 0, 0);
  C.SustainEnd = Make.Slider({65, 41, 8}, 0, 0);
  Make.Group = nullptr;
}

// --- Refreshing.

void ShowVisibility() {
  // On the MIDI tab both conditions are false, so only the list and the tab buttons remain.
  for (TCustomControl* Control : GeneralGroup) Control->Visible = Tab == tabGeneral;
  for (TCustomControl* Control : EnvelopeGroup) Control->Visible = EnvelopeTab(Tab);
}

// --- The instrument's fields.

using TInstrumentRow = TFieldBinding<TEngineInstrument>;
using TEnvelopeRow = TFieldBinding<TEngineEnvelope>;

// The rows of a group's buttons, one choice each.
template <auto Field, size_t N, size_t... Choice>
void AddChoiceRows(std::vector<TInstrumentRow>& Rows, const std::array<TCustomToggleButton*, N>& Buttons,
                   std::index_sequence<Choice...>) {
  (Rows.push_back(FieldBindings::ChoiceRow<Field, Choice>(Buttons[Choice])), ...);
}
template <auto Field, size_t N>
void AddChoiceRows(std::vector<TInstrumentRow>& Rows, const std::array<TCustomToggleButton*, N>& Buttons) {
  // The index sequence runs over the array's own size, so four buttons give the choices 0 to 3 and
  // three buttons 0 to 2, with no separate count to keep in step.
  AddChoiceRows<Field>(Rows, Buttons, std::make_index_sequence<N>());
}

// The General tab's controls, each with its field.
std::vector<TInstrumentRow> GeneralRows() {
  // The rows are built anew at each call because they hold control pointers, which change when the
  // page's controls are destroyed and made again.
  std::vector<TInstrumentRow> Rows = {
      {C.FileName, [](const TEngineInstrument& Instrument) -> TBoundValue { return Instrument.FileName; },
       [](TEngineInstrument& Instrument, const TBoundValue& Value) {
         Instrument.FileName = FieldBindings::Text(Value);
       }}};
  AddChoiceRows<&TEngineInstrument::NewNoteAction>(Rows, C.NewNoteAction);
  AddChoiceRows<&TEngineInstrument::DuplicateCheckType>(Rows, C.DuplicateCheckType);
  AddChoiceRows<&TEngineInstrument::DuplicateCheckAction>(Rows, C.DuplicateCheckAction);
  return Rows;
}

// The envelope tabs' switches, selectors and sliders, each with its field.
std::vector<TEnvelopeRow> EnvelopeRows() {
  using E = TEngineEnvelope;
  using FieldBindings::NumberRow;
  // No row names a tab: the rows describe fields of an envelope, and the caller supplies the
  // envelope they work on. A new envelope control needs its row here to be both loaded by Refresh
  // and written by ChangeSetting.
  return {NumberRow<&E::Enabled>(C.Enabled),
          NumberRow<&E::Carry>(C.Carry),
          NumberRow<&E::DefaultKind>(C.Mode),
          NumberRow<&E::PitchPanCenter>(C.Centre),
          NumberRow<&E::PitchPanSeparation>(C.Separation),
          NumberRow<&E::Swing>(C.Swing),
          NumberRow<&E::Loop>(C.Loop),
          NumberRow<&E::LoopStart>(C.LoopStart),
          NumberRow<&E::LoopEnd>(C.LoopEnd),
          NumberRow<&E::SustainLoop>(C.Sustain),
          NumberRow<&E::SustainStart>(C.SustainStart),
          NumberRow<&E::SustainEnd>(C.SustainEnd)};
}

TEngineInstrument* EditedInstrument() {
  // Looks the instrument up without making one, so it can be null; OnControlChange has made it
  // before a change gets this far.
  return Globals::Track != nullptr ? Globals::Track->GetInstrument(SelectedSlot()) : nullptr;
}

// The envelope last given to the editor. ChangeSetting calls GiveInstrument first, so that this is
// the current tab's envelope of the selected instrument.
TEngineEnvelope* EditedEnvelope() { return C.EnvelopeEditor->Envelope; }

// The loop sliders reach the last point (the first on an envelope without points).
void LimitLoopSliders(const TEngineEnvelope& E) {
  // Points count from 0: with 5 points the sliders reach 4, and with none the subtraction gives
  // -1, which is raised to 0.
  const int32_t Last = std::max(int32_t(E.Count) - 1, 0);
  for (TCustomThumbbar* Bar : {C.LoopStart, C.LoopEnd, C.SustainStart, C.SustainEnd}) Bar->Max = Last;
}

// The instrument and the tab's envelope in the note-sample table and the editor.
void GiveInstrument(TEngineInstrument* Instrument) {
  // Both controls keep the bare pointer and do not own the instrument. A null instrument clears
  // the envelope too, and so does a tab without an envelope.
  C.NoteSampleList->Instrument = Instrument;
  C.EnvelopeEditor->Instrument = Instrument;
  C.EnvelopeEditor->Envelope = Instrument != nullptr ? TabEnvelope(*Instrument, Tab) : nullptr;
}

// --- Changes.

// A General control's change into the selected instrument.
void ApplyGeneral(const TCustomControl* Sender) {
  // The function EditedInstrument is passed, not its result, so the lookup is left to Apply. The
  // page is redrawn only when Apply reports a change.
  if (FieldBindings::Apply<TEngineInstrument>(GeneralRows(), Sender, EditedInstrument).Changed)
    Globals::Redraw = true;
}

void PressButton(const TCustomControl* Sender) {
  // The position found among the tab buttons is the tab's number; a button that is not a tab
  // belongs to the General tab's choices and is applied as a field.
  const auto Found = std::find(C.Tabs.begin(), C.Tabs.end(), Sender);
  if (Found != C.Tabs.end()) {
    const int32_t Chosen = int32_t(Found - C.Tabs.begin());
    if (Chosen == Tab) return;
    Tab = Chosen;
    // Forced, because the slot is still the same one and an unforced Refresh would return before
    // loading the new tab's values.
    Refresh(true);
    return;
  }
  ApplyGeneral(Sender);
}

// The switches, selectors and sliders, the envelope editor and the note-sample table.
// The editor and the table write the song themselves (and mark it modified when they
// change it); moving their selection changes nothing.
void ChangeSetting(TEngineInstrument& Instrument, const TCustomControl* Sender) {
  if (Tab == tabGeneral) {
    // The General buttons and the file name go through ApplyGeneral, so a change arriving here on
    // this tab comes from another control, such as the note-sample table. The fields are read back
    // into the controls, not written.
    SongEdit::UnderEngineLock([&] { FieldBindings::ShowAll<TEngineInstrument>(GeneralRows(), Instrument); });
  } else if (EnvelopeTab(Tab)) {
    GiveInstrument(&Instrument);
    // The envelope editor has no row in EnvelopeRows, since it writes its points itself; the rows
    // serve the switches, selectors and sliders.
    FieldBindings::Apply<TEngineEnvelope>(EnvelopeRows(), Sender, EditedEnvelope);
  }
  Refresh(true); // the loop sliders follow the editor's points
}

// --- The page ------------------------------------------------------------------

void CreateControls() {
  ControlList()->UpDownInListOrder = false;
  // The groups may still hold pointers from an earlier creation, and ShowVisibility writes through
  // every pointer in them.
  GeneralGroup.clear();
  EnvelopeGroup.clear();
  TControlBuilder Make(*ControlList(), OnControlChange);
  CreateListAndTabs(Make);
  CreateGeneralTab(Make);
  CreateEnvelopeTabs(Make);
  ControlList()->Focused = C.InstrumentList;
  // With both at -1 the first Refresh counts the tab and the instrument as new and loads
  // everything.
  ShownInstrument = ShownTab = -1;
  Tab = tabGeneral;
  ShowVisibility();
}

void DestroyControls() {
  // Only the pointers are dropped here. From then on SelectedSlot gives 0, and Refresh and the
  // list's callbacks return early instead of using controls that are gone.
  C = TControls{};
  GeneralGroup.clear();
  EnvelopeGroup.clear();
}

} // namespace

TControls& Controls() { return C; }

// Row 0 is slot 1. Without a list the result is 0, which ValidSlot refuses, so callers need no
// separate test for it.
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

// Each call renews the pointers, the visibility and the slider limits; the field values are loaded
// only for a new slot or with Force. Loading at every frame would overwrite what the user is
// typing or dragging with the stored value. A tab change alone does not load the values, so
// callers that change the tab pass Force.
void Refresh(bool Force) {
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || C.InstrumentList == nullptr) return;
  if (Tab != ShownTab) {
    ShownTab = Tab;
    // The cursor and the edit mode belong to the envelope shown before, which may have had more
    // points than this one.
    C.EnvelopeEditor->Cursor = 0;
    C.EnvelopeEditor->EditMode = 0;
    Globals::Redraw = true;
  }
  const int32_t Slot = SelectedSlot();
  if (!ValidSlot(Slot)) return;
  // Merely selecting an empty slot puts an empty instrument into the song, so that the controls
  // have something to write to.
  TEngineInstrument* Instrument = MakeInstrument(*Song, Slot);
  GiveInstrument(Instrument);
  ShowVisibility();
  // When memory ran out, ShownInstrument keeps its old value, so a later frame tries the slot
  // again. The table and the editor have already been given null.
  if (Instrument == nullptr) return;
  const TEngineEnvelope* Envelope = C.EnvelopeEditor->Envelope;
  // The limits come before the values are loaded below, so the sliders have the envelope's range
  // when they receive its loop points. They also run on unforced calls, which keeps the range
  // right as the number of points changes.
  if (Envelope != nullptr) LimitLoopSliders(*Envelope);
  if (Slot == ShownInstrument && !Force) return;
  ShownInstrument = Slot;
  if (Tab == tabGeneral) FieldBindings::ShowAll<TEngineInstrument>(GeneralRows(), *Instrument);
  if (Envelope != nullptr) FieldBindings::ShowAll<TEngineEnvelope>(EnvelopeRows(), *Envelope);
}

void SongChanged() {
  // The new song may have the same slot selected; without this reset the controls would go on
  // showing the old song's values.
  ShownInstrument = -1;
  // The table and the editor must not keep pointers into the former song. Without a list there are
  // no controls to give anything to.
  if (C.InstrumentList != nullptr) GiveInstrument(nullptr);
}

// --- The list's callbacks ---------------------------------------------------------

void OnGetInstrumentName(TCustomControl* List, int32_t Slot, std::string& Name) {
  // Cleared first, so a slot without an instrument or a refused call gives an empty name. Unlike
  // Refresh, asking for a name makes no instrument, so drawing the list does not fill the song.
  Name.clear();
  if (const TEngineTrack* Song = SongOfList(List, Slot))
    if (const TEngineInstrument* Instrument = Song->GetInstrument(Slot)) Name = Instrument->Name;
}

void OnSetInstrumentName(TCustomControl* List, int32_t Slot, const std::string& Name) {
  TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return;
  // Naming an empty slot makes its instrument first; when that fails for lack of memory, the name
  // is dropped and the song stays as it was.
  if (TEngineInstrument* Instrument = MakeInstrument(*Song, Slot)) SongEdit::EditSong([&] {
      Instrument->Name = Name;
      return true;
    });
}

bool OnIsInstrumentEmpty(TCustomControl* List, int32_t Slot) {
  const TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return false;
  const TEngineInstrument* Instrument = Song->GetInstrument(Slot);
  // An instrument that Refresh made just by selecting the slot exists but can still count as
  // empty, so both cases are asked.
  return Instrument == nullptr || Instrument->IsEmpty(*Song);
}

// The samples an instrument maps stay in the song when it is cleared or deleted.
bool OnClearInstrument(TCustomControl* List, int32_t Slot) {
  TEngineTrack* Song = SongOfList(List, Slot);
  if (Song == nullptr) return false;
  SongEdit::EditSong([&] {
    TEngineInstrument* Instrument = Song->GetInstrument(Slot);
    // Clearing a slot that has no instrument makes an empty one, which is the same end state; the
    // edit answers false when even that could not be made.
    if (Instrument == nullptr) return MakeInstrument(*Song, Slot) != nullptr;
    // The voices are stopped before their instrument's data is cleared, so that none goes on
    // playing from it.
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
  // The table and the editor let go of the instrument before it is destroyed below; Refresh gives
  // them the new one afterwards.
  GiveInstrument(nullptr);
  SongEdit::EditSong([&] {
    // Voices that still use the instrument are stopped first, because the reset frees it.
    if (const TEngineInstrument* Instrument = Song->GetInstrument(Slot)) Song->StopInstrumentVoices(Instrument);
    Song->Instruments[size_t(Slot)].reset();
    return true;
  });
  // Asked before the Refresh, which makes a new empty instrument when this slot is the selected
  // one; afterwards the answer would be false although the deletion worked.
  const bool Emptied = Song->GetInstrument(Slot) == nullptr;
  Refresh(true);
  return Emptied;
}

// --- Changes and Enter ----------------------------------------------------------------

void OnControlChange(TCustomControl* Sender) {
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || C.InstrumentList == nullptr || !ValidSlot(SelectedSlot())) return;
  // Made before the dispatch, so every branch below has an instrument to write to, even for a slot
  // that was empty.
  TEngineInstrument* Instrument = MakeInstrument(*Song, SelectedSlot());
  if (Instrument == nullptr) return;
  if (Sender == C.InstrumentList) {
    Refresh(false);
  } else if (dynamic_cast<TCustomButton*>(Sender) != nullptr) {
    // no push buttons on this page
  } else if (dynamic_cast<TCustomToggleButton*>(Sender) != nullptr) {
    // Covers the tab buttons as well as the General tab's choices; PressButton tells them apart.
    PressButton(Sender);
  } else if (Sender == C.FileName) {
    // Applied alone, without the forced Refresh that ends ChangeSetting, so the edit field is not
    // reloaded while it is being typed in.
    ApplyGeneral(Sender);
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
  // The row is clamped because no row may be selected. Rows count from 0 and the note map from 1:
  // row 48 asks for key 49.
  const int32_t Key = std::clamp(C.NoteSampleList->ItemIndex, 0, TCustomInstrumentNoteSampleListBox::KeyCount - 1);
  const int32_t Sample = Instrument->NoteMap.GetSample(Key + 1);
  // A key that maps to no valid sample slot leaves the user on this page.
  if (Sample < 1 || Sample > LastSlot) return;
  // Outside instrument mode the current instrument number selects a sample, so it follows the
  // jump; in instrument mode it is left as it is.
  if (!Song->InstrumentMode) Globals::CurrentInstrument = Sample;
  Pages::ShowSample(Sample);
  Pages::Show(Pages::pgSampleList);
  Globals::Redraw = true;
}

// --- Drawing ----------------------------------------------------------------------

namespace {

// Songs without instruments are edited on the sample list.
Pages::TPageNumber Redirect() {
  const TEngineTrack* Song = Globals::Track;
  // Without a song the page stays itself, and Draw then returns false.
  return Song != nullptr && !HasInstruments(Song->TrackType) ? Pages::pgSampleList : Pages::pgInstrumentList;
}

bool Draw() {
  // Back from another page: the values loaded again.
  if (Globals::LastDrawnPage != Globals::Page) Refresh(true);
  if (Globals::Track == nullptr) return false;
  // The selection is brought up to date before the refreshes below, so a newly selected slot is
  // loaded in the same frame. The forced Refresh catches a tab changed from outside PressButton,
  // and the unforced one at the end costs little when nothing moved.
  FollowCurrentInstrument();
  if (Tab != ShownTab) Refresh(true);
  MarkPlayingInstruments();
  Refresh(false);
  const int32_t Rows = FontMetrics::CharHeight > 0 ? Globals::ScreenHeight / FontMetrics::CharHeight : 50;
  // Both lists are fitted to the screen and end one row above its bottom: with 60 rows the
  // instrument list starts at row 12 and gets 47, the table starts at row 18 and gets 41, and both
  // end before row 59.
  C.InstrumentList->Height = Rows - 13;
  C.NoteSampleList->Height = Rows - 19;
  return true;
}

} // namespace

// A change of the song's format is handled like a new song: the pointers are cleared and the next
// drawn frame loads the values again. Refresh is always forced when asked for through this record,
// as the caller may have changed the instrument without changing the slot.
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
