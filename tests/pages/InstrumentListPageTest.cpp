// The instrument list page on the recorder with the shell's engine: its tabs and what
// each shows, a new instrument's envelope settings, the controls' writes and the
// modified flag (visits leave it, edits set it), Enter on the note-sample table, the
// preview keys and MIDI notes on the preview channel, the play marks, and the sample
// list in its place for songs without instruments.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/instrumentlist/PageInstrumentListControls.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomInstrumentEnvelopeEditor.h"
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/core/NotePreview.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace InstrumentListPageTest {

namespace {

namespace Page = PageInstrumentList;
using KeyEvents::Press;
using KeyEvents::Release;
using KeyEvents::Typed;
// The reference is bound once at program start, while SetUp creates the page's controls for each
// test. Read the control pointers through it inside a test and don't keep them from one test to
// the next.
Page::TControls& Tabs = Page::Controls();

// Every test starts from the same state: an XM song whose instrument 1 is called "lead", the
// instrument list page drawn, preview channel 0 and the modified flag clear.
class InstrumentListPage : public PageTestSupport::TPageFixture {
protected:
  // The order matters: the controls have to exist and the page has to be chosen before UseSong,
  // which ends by drawing that page.
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgInstrumentList;
    Globals::PreviewChannel = 0;
    UseSong(ettXM);
  }
  // Globals outlive a test, so the preview channel and the mixer snapshot that some tests fill in
  // are put back here, and the pages go before the base fixture takes down the rest.
  void TearDown() override {
    Globals::PreviewChannel = 0;
    Globals::MixerSnapshot = {};
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  // A new song of Type with instrument 1 named, shown on the page, unmodified.
  void UseSong(TEngineTrackType Type) {
    Track().NewSong(Type);
    Track().Playing = false;
    Track().Instruments[1] = std::make_unique<TEngineInstrument>(1);
    Track().Instruments[1]->Name = "lead";
    // NewSong replaces the instruments the controls point at. SongChanged drops those pointers,
    // and DrawPage below binds the controls to the new instrument.
    MainCore::Steps::SongChanged();
    // No page has the number -1, so the draw that follows cannot take the page for the one it drew
    // last.
    Globals::LastDrawnPage = -1;
    DrawPage();
    // Cleared last, so that nothing done while setting up counts as an edit and a test sees only
    // marks made by its own steps.
    Track().Modified = false;
  }
  // A key given to Control as the page gets it.
  bool KeyOn(TCustomControl* Control, const Keys::TKeyEvent& Event) {
    // Keys go to the focused control, so the focus is moved first. The result tells whether the
    // page used the key.
    Control->SetFocus();
    return Key(Event);
  }
  // Switches tabs the way a user does, with Enter on the tab's button. Tab is both the page's tab
  // number and the index of its button, and the draw lets the page bring its controls in line with
  // the new tab.
  void ShowTab(int32_t Tab) {
    KeyOn(Tabs.Tabs[size_t(Tab)], Press(Keys::KeyEnter));
    DrawPage();
  }
  // Looks the instrument up at each call, so it stays right after an edit or UseSong replaces the
  // object. The selected slot must hold an instrument, because the pointer is followed unchecked.
  TEngineInstrument& Selected() { return *Track().GetInstrument(Page::SelectedSlot()); }
  // Index counts from 0, as Globals::PreviewChannel does, and is not checked against the channel
  // count.
  TEngineChannel& Channel(int32_t Index) { return *Track().PatternChannels[size_t(Index)]; }
};

TEST_F(InstrumentListPage, TabsShowTheirControlsWhereTheyBelong) {
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Instrument List (F4)");
  EXPECT_TRUE(Page::Controls().InstrumentList->IsFocused());
  // Column and Row are character cells on the recorded screen, where the first letter of Text is
  // expected.
  struct TCase {
    int32_t Tab, Column, Row;
    std::string Text;
  };
  const TCase Cases[] = {
      {Page::tabGeneral, 33, 13, "General"},          {Page::tabGeneral, 44, 16, "Resonance"},
      {Page::tabGeneral, 54, 20, "New Note Action"},  {Page::tabGeneral, 48, 28, "Note Off"},
      {Page::tabGeneral, 47, 35, "Duplicate Check Type & Action"},
      {Page::tabGeneral, 48, 46, "Instrument"},       {Page::tabGeneral, 64, 43, "Note Fade"},
      {Page::tabGeneral, 47, 48, " Filename "},       {Page::tabVolume, 32, 30, "Envelope"},
      {Page::tabVolume, 57, 30, "Mode"},              {Page::tabVolume, 62, 30, "Linear"},
      {Page::tabPitch, 57, 33, "Swing %"},            {Page::tabPitch, 32, 35, "C-5"},
      {Page::tabResonance, 52, 39, "Sustain Loop"},   {Page::tabResonance, 61, 41, "End"},
  };
  for (const TCase& Case : Cases) {
    ShowTab(Case.Tab);
    // Reads exactly as many cells as the expected text has letters, so whatever follows it on the
    // row is not compared.
    EXPECT_EQ(Recorder.Text(Case.Column, Case.Row, int32_t(Case.Text.size())), Case.Text)
        << "tab " << Case.Tab << ": " << Case.Text;
  }
  // The volume envelope's editor draws its title above its graph.
  ShowTab(Page::tabVolume);
  EXPECT_EQ(Recorder.Text(32, 19, 15), "Volume Envelope");
  // The MIDI tab leaves the list and the tab buttons alone on the page.
  ShowTab(Page::tabMIDI);
  for (const auto& Control : Pages::ControlList(Pages::pgInstrumentList)->Items) {
    // Comparing Visible with Kept checks both directions: the list and the tab buttons must still
    // show, and every other control on the page must be hidden.
    const bool Kept = Control.get() == Page::Controls().InstrumentList ||
                      std::find(Tabs.Tabs.begin(), Tabs.Tabs.end(), Control.get()) != Tabs.Tabs.end();
    EXPECT_EQ(Control->Visible, Kept) << "control at " << Control->X << "," << Control->Y;
  }
}

// Where a control leaves Left and Right to the page (the buttons), Up and Down go to the
// nearest control above or below rather than to the previous or next one.
TEST_F(InstrumentListPage, UpAndDownMoveToTheNearestControlAboveOrBelow) {
  ShowTab(Page::tabVolume);
  struct TCase {
    TCustomControl* From;
    int32_t Key;
    TCustomControl* To;
  };
  // Volume stands above Resonance and Panning above MIDI, so a step by list order would not give
  // these pairs. The second case leaves the buttons for the editor below them.
  const TCase Cases[] = {{Tabs.Tabs[Page::tabVolume], Keys::KeyDown, Tabs.Tabs[Page::tabResonance]},
                         {Tabs.Tabs[Page::tabResonance], Keys::KeyDown, Page::Controls().EnvelopeEditor},
                         {Tabs.Tabs[Page::tabMIDI], Keys::KeyUp, Tabs.Tabs[Page::tabPanning]},
                         {Tabs.Tabs[Page::tabPanning], Keys::KeyDown, Tabs.Tabs[Page::tabMIDI]}};
  for (const TCase& Case : Cases) {
    KeyOn(Case.From, Press(Case.Key));
    EXPECT_EQ(Pages::ControlList(Pages::pgInstrumentList)->Focused, Case.To) << Case.From->X << "," << Case.From->Y;
  }
}

TEST_F(InstrumentListPage, SongsWithoutInstrumentsSeeTheSampleList) {
  const std::vector<std::pair<TEngineTrackType, int32_t>> Cases = {
      {ettMOD, Pages::pgSampleList}, {ettS3M, Pages::pgSampleList}, {ettXM, Pages::pgInstrumentList},
      {ettIT, Pages::pgInstrumentList}};
  for (const auto& [Type, Shown] : Cases) {
    UseSong(Type);
    // Starting from a third page means that the key itself has to bring up the expected one. KeyF1
    // + 3 is F4, and it goes through MainCore, as a key that changes pages does.
    Globals::Page = Pages::pgOrderList;
    Probed([&] { return MainCore::HandleKey(Press(Keys::KeyF1 + 3)); });
    DrawPage();
    EXPECT_EQ(Globals::Page, Shown) << int(Type);
    EXPECT_EQ(Globals::CurrentPageInfo.Title, Shown == Pages::pgSampleList ? "Sample List (F3)" : "Instrument List (F4)")
        << int(Type);
  }
}

// Drawing the page on an empty slot creates an instrument there. The test checks that this leaves
// the song unmodified and that the controls of every envelope tab show the defaults.
TEST_F(InstrumentListPage, ANewInstrumentShowsTheDefaultEnvelopeSettingsOnEveryTab) {
  Page::Controls().InstrumentList->ItemIndex = 6; // slot 7 is empty
  DrawPage();
  ASSERT_NE(Track().GetInstrument(7), nullptr);
  EXPECT_FALSE(Track().Modified) << "visiting a slot is no edit";
  // Relies on the envelope tabs being numbered in one unbroken run from tabVolume to tabResonance.
  for (int32_t Tab = Page::tabVolume; Tab <= Page::tabResonance; ++Tab) {
    ShowTab(Tab);
    // Mode value 1 is the one the page shows as "Linear", the text checked on the next line.
    EXPECT_EQ(Tabs.Mode->Value, 1) << Tab;
    EXPECT_EQ(Recorder.Text(62, 30, 6), "Linear") << Tab;
    EXPECT_EQ(Recorder.Text(32, 35, 3), "C-5") << Tab;
    EXPECT_EQ(Tabs.Separation->Value, 0) << Tab;
    EXPECT_EQ(Tabs.Swing->Value, 0) << Tab;
    // The editor has to be on the envelope of slot 7 that belongs to this tab, not on that of the
    // tab or slot shown before.
    EXPECT_EQ(Page::Controls().EnvelopeEditor->Envelope, Page::TabEnvelope(*Track().GetInstrument(7), Tab));
  }
}

TEST_F(InstrumentListPage, VisitsLeaveTheSongUnmodifiedAndEveryEditMarksIt) {
  // Visits: another slot (an empty one gets an instrument), every tab, the editor's points.
  KeyOn(Page::Controls().InstrumentList, Press(Keys::KeyDown));
  for (int32_t Tab = 0; Tab < Page::TabCount; ++Tab) ShowTab(Tab);
  ShowTab(Page::tabVolume);
  // Outside the point editing mode Right only moves the editor's cursor, so it counts as a visit.
  // The same arrow keys change a point once Enter has turned editing on.
  KeyOn(Page::Controls().EnvelopeEditor, Press(Keys::KeyRight));
  KeyOn(Page::Controls().InstrumentList, Press(Keys::KeyUp));
  DrawPage();
  EXPECT_FALSE(Track().Modified);

  // Edit performs the user's gesture and Done looks for its result in the song's instrument, not
  // in the control, so a control that changes only its own display fails.
  struct TCase {
    const char* Name;
    int32_t Tab;
    std::function<void()> Edit;
    std::function<bool(const TEngineInstrument&)> Done;
  };
  // The cases run one after another on the same instrument without a reset. That works because
  // each one checks a field that the others leave alone, so a new case should pick a field of its
  // own or start from what the earlier ones left.
  const TCase Cases[] = {
      {"name", Page::tabGeneral,
       [&] {
         // Space on the list starts editing the name with the cursor before its first letter,
         // which is why 'x' turns "lead" into "xlead".
         KeyOn(Page::Controls().InstrumentList, Press(Keys::KeySpace));
         Probed([&] { return Pages::HandleKey(Typed('x')); });
       },
       [](const TEngineInstrument& I) { return I.Name == "xlead"; }},
      {"new-note action", Page::tabGeneral, [&] { KeyOn(Tabs.NewNoteAction[3], Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.NewNoteAction == 3; }},
      {"duplicate check type", Page::tabGeneral, [&] { KeyOn(Tabs.DuplicateCheckType[2], Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.DuplicateCheckType == 2; }},
      {"duplicate check action", Page::tabGeneral,
       [&] { KeyOn(Tabs.DuplicateCheckAction[1], Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.DuplicateCheckAction == 1; }},
      {"file name", Page::tabGeneral, [&] { KeyOn(Tabs.FileName, Typed('f')); },
       [](const TEngineInstrument& I) { return I.FileName == "f"; }},
      {"note-sample map", Page::tabGeneral,
       [&] {
         // Cursor 5 is the low digit of the row's sample number, so '9' makes the number 9. The
         // row is still the first one, hence Samples[0] in the check.
         Page::Controls().NoteSampleList->Cursor = 5;
         KeyOn(Page::Controls().NoteSampleList, Typed('9'));
       },
       [](const TEngineInstrument& I) { return I.NoteMap.Samples[0] == 9; }},
      {"envelope switch", Page::tabPanning, [&] { KeyOn(Tabs.Enabled, Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.PanningEnvelope.Enabled; }},
      {"carry", Page::tabPitch, [&] { KeyOn(Tabs.Carry, Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.PitchEnvelope.Carry; }},
      {"mode", Page::tabVolume, [&] { KeyOn(Tabs.Mode, Press(Keys::KeyRight)); },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.DefaultKind == TEngineEnvelope::eikCosine; }},
      {"centre", Page::tabPanning, [&] { KeyOn(Tabs.Centre, Press(Keys::KeyLeft)); },
       [](const TEngineInstrument& I) { return I.PanningEnvelope.PitchPanCenter == 59; }},
      {"separation", Page::tabPanning, [&] { KeyOn(Tabs.Separation, Press(Keys::KeyLeft)); },
       [](const TEngineInstrument& I) { return I.PanningEnvelope.PitchPanSeparation == -1; }},
      {"swing", Page::tabVolume, [&] { KeyOn(Tabs.Swing, Press(Keys::KeyRight)); },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Swing == 1; }},
      {"loop", Page::tabCutOff, [&] { KeyOn(Tabs.Loop, Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.FilterCutoffEnvelope.Loop; }},
      {"loop end", Page::tabCutOff, [&] { KeyOn(Tabs.LoopEnd, Press(Keys::KeyRight)); },
       [](const TEngineInstrument& I) { return I.FilterCutoffEnvelope.LoopEnd == 1; }},
      {"sustain", Page::tabResonance, [&] { KeyOn(Tabs.Sustain, Press(Keys::KeyEnter)); },
       [](const TEngineInstrument& I) { return I.FilterResonanceEnvelope.SustainLoop; }},
      {"sustain end", Page::tabResonance, [&] { KeyOn(Tabs.SustainEnd, Press(Keys::KeyRight)); },
       [](const TEngineInstrument& I) { return I.FilterResonanceEnvelope.SustainEnd == 1; }},
      {"envelope point", Page::tabVolume,
       [&] {
         // Enter turns on the editing of the point under the cursor, the first one. Down then
         // lowers its value by one, from 64 to 63.
         KeyOn(Page::Controls().EnvelopeEditor, Press(Keys::KeyEnter));
         Probed([&] { return Pages::HandleKey(Press(Keys::KeyDown)); });
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Values[0] == 63; }},
  };
  for (const TCase& Case : Cases) {
    ShowTab(Case.Tab);
    // Cleared after the tab is shown, so that the mark checked below can come only from the edit.
    Track().Modified = false;
    Case.Edit();
    DrawPage();
    EXPECT_TRUE(Case.Done(Selected())) << Case.Name;
    EXPECT_TRUE(Track().Modified) << Case.Name;
  }
}

// The envelope editor's and the key map's own edits, by keys and the mouse as the page
// gets them, with the lock's probe watching: each changes the song, marks it, and
// writes nothing the player reads outside the engine lock.
TEST_F(InstrumentListPage, EnvelopeAndKeyMapEditsChangeTheSongOnlyUnderTheLock) {
  TCustomInstrumentEnvelopeEditor& Editor = *Page::Controls().EnvelopeEditor;
  TCustomInstrumentNoteSampleListBox& Map = *Page::Controls().NoteSampleList;
  // Hides the fixture's Key within this test. The draw after each event lets the page catch up
  // before the next event arrives.
  auto Key = [&](TCustomControl* Control, const Keys::TKeyEvent& Event) {
    KeyOn(Control, Event);
    DrawPage();
  };
  auto Mouse = [&](int32_t X, int32_t Y, int32_t Code) {
    Probed([&] { return Pages::HandleMouse(X, Y, Code); });
    DrawPage();
  };
  // Finds the envelope at each call, because UseSong replaces the instrument before every case and
  // a reference kept from outside the loop would be left dangling.
  auto Volume = [&]() -> TEngineEnvelope& { return Selected().VolumeEnvelope; };
  // The volume envelope emptied, shown on its tab.
  auto Emptied = [&] {
    // The test's own write takes the engine lock as well, since the probe is watching and would
    // count a bare write as a violation.
    Probed([&] { SongEdit::UnderEngineLock([&] { Volume().Count = 0; }); });
    DrawPage();
  };
  struct TCase {
    const char* Name;
    int32_t Tab;
    std::function<void()> Edit;
    std::function<bool(const TEngineInstrument&)> Done;
  };
  // The expected numbers follow from a new volume envelope, which has two points, at ticks 0 and
  // 100, with the value 64. An insert at the first point lands halfway, at tick 50, while one step
  // down gives 63 and one step left gives 99.
  const TCase Cases[] = {
      {"point inserted", Page::tabVolume, [&] { Key(&Editor, Press(Keys::KeyInsert)); },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 3 && I.VolumeEnvelope.Ticks[1] == 50; }},
      {"point's value", Page::tabVolume,
       [&] {
         // Cursor and EditMode are set directly in place of the Right and Enter keys, so the case
         // tests only the key that changes the point.
         Editor.Cursor = 1;
         Editor.EditMode = 1;
         Key(&Editor, Press(Keys::KeyDown));
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Values[1] == 63; }},
      {"point's tick", Page::tabVolume,
       [&] {
         Editor.Cursor = 1;
         Editor.EditMode = 1;
         Key(&Editor, Press(Keys::KeyLeft));
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Ticks[1] == 99; }},
      {"point's kind", Page::tabVolume,
       [&] {
         Editor.Cursor = 1;
         // The digit keys count the kinds from 1 while the envelope stores them from 0, so '4'
         // stores 3.
         Key(&Editor, Typed('4'));
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Kinds[1] == 3; }},
      {"point deleted", Page::tabVolume,
       [&] {
         Editor.Cursor = 1;
         Key(&Editor, Press(Keys::KeyDelete));
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 1; }},
      {"point added and dragged by the mouse", Page::tabVolume,
       [&] {
         // The press adds a point at tick 60, between the two existing ones, so it becomes index
         // 1. The second event, with the button still down, drags it towards tick 70. The check
         // asks only for a tick beyond 60, as a position that goes through pixels need not come
         // back exact.
         Mouse(Editor.TickToX(60), Editor.ValueToY(20), Keys::MouseLeft);
         Mouse(Editor.TickToX(70), Editor.ValueToY(40), Keys::MouseLeft);
         Mouse(Editor.TickToX(70), Editor.ValueToY(40), Keys::MouseLeftReleased);
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 3 && I.VolumeEnvelope.Ticks[1] > 60; }},
      {"point deleted by the mouse", Page::tabVolume,
       [&] { Mouse(Editor.TickToX(100), Editor.ValueToY(Volume().Values[1]) + 1, Keys::MouseRight); },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 1; }},
      {"an empty envelope begun by a key", Page::tabVolume,
       [&] {
         Emptied();
         Key(&Editor, Press(Keys::KeyInsert));
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 1; }},
      {"an empty envelope begun by the mouse", Page::tabVolume,
       [&] {
         // Begun by the mouse, an empty envelope ends up with two points, whereas the key in the
         // case before gives it one.
         Emptied();
         Mouse(Editor.TickToX(30), Editor.ValueToY(32), Keys::MouseLeft);
         Mouse(Editor.TickToX(30), Editor.ValueToY(32), Keys::MouseLeftReleased);
       },
       [](const TEngineInstrument& I) { return I.VolumeEnvelope.Count == 2; }},
      {"key map note", Page::tabGeneral,
       [&] {
         // Cursor 2 is the octave digit. Notes count from 1 with twelve to an octave, so note 3 is
         // D-0, and typing '7' gives 7 * 12 + 3 = 87.
         Map.ItemIndex = 2;
         Map.Cursor = 2;
         Key(&Map, Typed('7'));
       },
       [](const TEngineInstrument& I) { return I.NoteMap.Notes[2] == 87; }},
      {"key map sample", Page::tabGeneral,
       [&] {
         // Cursor 4 is the high hexadecimal digit of the sample number, so '1' turns 0x00 into
         // 0x10.
         Map.ItemIndex = 2;
         Map.Cursor = 4;
         Key(&Map, Typed('1'));
       },
       [](const TEngineInstrument& I) { return I.NoteMap.Samples[2] == 0x10; }},
      {"key map entry cleared", Page::tabGeneral,
       [&] {
         Map.ItemIndex = 2;
         Map.Cursor = 0;
         Key(&Map, Typed('.'));
       },
       [](const TEngineInstrument& I) { return I.NoteMap.Notes[2] == 0; }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case needs a fresh song, because the expected counts, ticks and values all start from
    // the default envelope.
    UseSong(ettXM);
    // The key map cases work on row 2 and start from these two values: the octave case keeps the
    // note within its octave, and the sample case keeps the low digit 0.
    Selected().NoteMap.Notes[2] = 3;
    Selected().NoteMap.Samples[2] = 0;
    ShowTab(Case.Tab);
    Track().Modified = false;
    Case.Edit();
    EXPECT_TRUE(Case.Done(Selected()));
    EXPECT_TRUE(Track().Modified);
    // Counts the writes that the probe saw outside the engine lock while the case's events ran.
    EXPECT_EQ(Sound().Violations(), 0);
  }
}

// A slider's upper limit is the index of the last point, so it has to grow when a point is
// inserted and must be set again for another tab's envelope. Changing tabs also has to reset the
// cursor and the editing mode, which belonged to the previous envelope's points.
TEST_F(InstrumentListPage, TheLoopSlidersReachTheLastPointAndATabStartsTheEditorAfresh) {
  ShowTab(Page::tabVolume);
  EXPECT_EQ(Tabs.LoopEnd->Max, 1); // a new envelope's two points
  KeyOn(Page::Controls().EnvelopeEditor, Press(Keys::KeyInsert));
  DrawPage();
  // The insert made three points, so the last index is 2.
  EXPECT_EQ(Tabs.LoopEnd->Max, 2);
  EXPECT_EQ(Tabs.SustainStart->Max, 2);
  KeyOn(Page::Controls().EnvelopeEditor, Press(Keys::KeyEnter));
  EXPECT_EQ(Page::Controls().EnvelopeEditor->EditMode, 1);
  ShowTab(Page::tabPanning);
  EXPECT_EQ(Page::Controls().EnvelopeEditor->Cursor, 0);
  EXPECT_EQ(Page::Controls().EnvelopeEditor->EditMode, 0);
  EXPECT_EQ(Tabs.LoopEnd->Max, 1); // the panning envelope's own points
}

// The mouse as the window hands it to the program: one right press on the volume
// envelope's graph, held while the mouse moves a little, deletes the point under it and
// no other; the next press deletes again.
TEST_F(InstrumentListPage, ARightPressHeldOverMovesDeletesOnePoint) {
  ShowTab(Page::tabVolume);
  TCustomInstrumentEnvelopeEditor& Editor = *Page::Controls().EnvelopeEditor;
  // Six inserts on top of the two default points make eight, enough for the deletions at index 3
  // and index 5 further down.
  for (int32_t I = 0; I < 6; ++I) KeyOn(&Editor, Press(Keys::KeyInsert));
  DrawPage();
  // Returns copies of the ticks and values, so a list taken earlier can still be compared after
  // points are deleted.
  auto Points = [&] {
    const TEngineEnvelope& E = Selected().VolumeEnvelope;
    std::vector<std::pair<int32_t, int32_t>> Out;
    for (int32_t I = 0; I < E.Count; ++I) Out.push_back({E.Ticks[I], E.Values[I]});
    return Out;
  };
  const auto Before = Points();
  ASSERT_GE(Before.size(), 8u);
  // Window pixels are the screen's logical pixels.
  Globals::ViewSize = {Globals::ScreenWidth, Globals::ScreenHeight};
  Globals::ViewportX = Globals::ViewportY = 0;
  // Forgets the position and button left by earlier events, so that the first move and the first
  // press count as new.
  Globals::MouseX = Globals::MouseY = -1;
  Globals::MouseButton = Keys::MouseNone;
  auto Window = [&](auto Event) {
    Probed([&] { Event(); });
    DrawPage();
  };
  // Held over moves of a pixel or two: only the point pressed on goes.
  auto PressOn = [&](size_t Point) {
    // A pixel off the point towards the middle of the graph, whose edges are not in it.
    const int32_t Inwards = Points()[Point].second < 32 ? -1 : 1;
    // X and Y are worked out once, before the press, because afterwards this index stands for
    // another point. A point at 64 lies at the top, so Inwards is 1 and the click goes one pixel
    // down; a point at 0 gets -1 and the click goes one pixel up.
    const int32_t X = Editor.TickToX(Points()[Point].first), Y = Editor.ValueToY(Points()[Point].second) + Inwards;
    Window([&] { MainCore::MouseMoved(X, Y); });
    Window([&] { MainCore::MouseButton(Keys::MouseRight); });
    // The four moves shift X by 0, 1, 1 and 2 pixels, while Y goes between one more pixel inwards
    // and the starting row. Each move arrives with the right button still held, which is when a
    // second deletion could happen.
    for (int32_t Move = 1; Move <= 4; ++Move)
      Window([&] { MainCore::MouseMoved(X + Move / 2, Y + Inwards * (Move % 2)); });
    Window([&] { MainCore::MouseButton(Keys::MouseRightReleased); });
    // Back to no button after the release, so the next call's press starts a new gesture.
    Window([&] { MainCore::MouseButton(Keys::MouseNone); });
  };
  // Takes the list by value, so Before itself stays whole for the second comparison.
  auto Without = [](std::vector<std::pair<int32_t, int32_t>> Points, size_t Index) {
    Points.erase(Points.begin() + std::ptrdiff_t(Index));
    return Points;
  };
  PressOn(3);
  EXPECT_EQ(Points(), Without(Before, 3));
  // Index 5 counts in the list that is already one point shorter, so this is the point that was at
  // index 6 in Before.
  PressOn(5);
  EXPECT_EQ(Points(), Without(Without(Before, 3), 5));
}

// On the sample columns Enter opens the sample list. Only when the song is not in instrument mode
// does it also make the row's sample the current number; on the note column it does nothing to the
// page.
TEST_F(InstrumentListPage, EnterOnTheSampleColumnShowsThatSample) {
  Track().Instruments[1]->NoteMap.Samples[48] = 3; // C-4
  struct TCase {
    bool InstrumentMode;
    int32_t Cursor;
    int32_t Page, CurrentInstrument;
  };
  const TCase Cases[] = {{false, 4, Pages::pgSampleList, 3},
                         {false, 5, Pages::pgSampleList, 3},
                         {true, 4, Pages::pgSampleList, 1},
                         {false, 0, Pages::pgInstrumentList, 1}};
  for (const TCase& Case : Cases) {
    // Set again for each case, since the one before may have left for the sample list and changed
    // the current number.
    Globals::Page = Pages::pgInstrumentList;
    Globals::CurrentInstrument = 1;
    Track().InstrumentMode = Case.InstrumentMode;
    Page::Controls().NoteSampleList->ItemIndex = 48;
    Page::Controls().NoteSampleList->Cursor = Case.Cursor;
    KeyOn(Page::Controls().NoteSampleList, Press(Keys::KeyEnter));
    EXPECT_EQ(Globals::Page, Case.Page) << Case.Cursor << " " << Case.InstrumentMode;
    EXPECT_EQ(Globals::CurrentInstrument, Case.CurrentInstrument) << Case.Cursor << " " << Case.InstrumentMode;
  }
  // Enter on the list leads to the instrument library.
  Globals::Page = Pages::pgInstrumentList;
  KeyOn(Page::Controls().InstrumentList, Press(Keys::KeyEnter));
  EXPECT_EQ(Globals::Page, Pages::pgInstrumentLibrary);
}

TEST_F(InstrumentListPage, PreviewKeysWriteThePreviewChannelsCell) {
  Globals::CurrentOctave = 4;
  Globals::PreviewChannel = 2;
  ShowTab(Page::tabVolume);
  struct TCase {
    const char* Name;
    TCustomControl* Control;
    Keys::TKeyEvent Event;
    uint8_t Note;
    uint16_t Instrument;
  };
  // A pitch is octave * 12 + 1 for a C, so Z in octave 4 gives 49 and Q, an octave higher, gives
  // 61. The values 255, 254 and 252 are commands rather than pitches, and their cells carry
  // instrument 0.
  const TCase Cases[] = {
      {"Space: C-5", Page::Controls().EnvelopeEditor, Press(Keys::KeySpace), 61, 1},
      {"Space released: note off", Page::Controls().EnvelopeEditor, Release(Keys::KeySpace), 255, 0},
      {"Z: C of the current octave", Page::Controls().InstrumentList, Typed('z'), 49, 1},
      {"Q: C an octave up", Page::Controls().InstrumentList, Typed('q'), 61, 1},
      {"1: note cut", Page::Controls().InstrumentList, Typed('1'), 254, 0},
      {"backslash, the key of character 221", Page::Controls().InstrumentList, Press('\\', 0, '\\'), 252, 0},
  };
  for (const TCase& Case : Cases) {
    Track().TickCounter = 0;
    // The flags start out opposite to what is expected, so a key that writes nothing fails the
    // case and can't pass on what the previous key left.
    Channel(2).HasPendingCell = false;
    Channel(2).NoInstrumentMode = true;
    EXPECT_TRUE(KeyOn(Case.Control, Case.Event)) << Case.Name;
    const TEngineChannelCell& Cell = Channel(2).PendingCell;
    EXPECT_TRUE(Channel(2).HasPendingCell) << Case.Name;
    EXPECT_FALSE(Channel(2).NoInstrumentMode) << Case.Name;
    EXPECT_EQ(int(Cell.Note), int(Case.Note)) << Case.Name;
    EXPECT_EQ(Cell.Instrument, Case.Instrument) << Case.Name;
    EXPECT_EQ(Cell.Panning, 255) << Case.Name;
    EXPECT_EQ(Cell.Filter, 255) << Case.Name;
    EXPECT_EQ(Cell.VolumeCommand, 0) << Case.Name;
    EXPECT_EQ(Track().TickCounter, Track().Speed) << Case.Name; // the stopped song takes it at once
  }
  EXPECT_FALSE(Track().Modified);
  // Without a valid preview channel nothing plays.
  Globals::PreviewChannel = Track().ChannelCount;
  // The channel count is one past the last valid index, the nearest value that must be refused.
  EXPECT_FALSE(Page::OnPlayNoteKey(Page::Controls().InstrumentList, 1, 'q'));
}

// A new note first steps to the next channel and then plays there, wrapping from the last to 0,
// while its release stays where it is. The '<' and '>' keys step by hand and wrap the same way.
TEST_F(InstrumentListPage, MultichannelPlaybackMovesEachNewNoteOnAndTheChannelKeysWrap) {
  const int32_t Last = Track().ChannelCount - 1;
  Globals::PreviewChannel = Last;
  Probed([&] { return Pages::HandleKey(Press('n', Keys::ModLeftAlt)); });
  EXPECT_TRUE(Globals::MultichannelPlayback);
  EXPECT_EQ(Globals::StatusMessage, "Multichannel playback enabled");
  ShowTab(Page::tabVolume);
  KeyOn(Page::Controls().EnvelopeEditor, Press(Keys::KeySpace));
  EXPECT_EQ(Globals::PreviewChannel, 0);
  EXPECT_EQ(Globals::StatusMessage, "Using channel 00 for playback");
  // The release stops the note on the channel that plays it.
  KeyOn(Page::Controls().EnvelopeEditor, Release(Keys::KeySpace));
  EXPECT_EQ(Globals::PreviewChannel, 0);
  EXPECT_EQ(Channel(0).PendingCell.Note, 255);
  // "<" goes to the channel keys even while the file name edit has the focus.
  ShowTab(Page::tabGeneral);
  KeyOn(Tabs.FileName, Typed('<'));
  EXPECT_EQ(Globals::PreviewChannel, Last);
  // The edit has the focus but stays empty, which shows that the page took the key before the edit
  // could.
  EXPECT_EQ(Tabs.FileName->Text, "");
  Probed([&] { return Pages::HandleKey(Typed('>')); });
  EXPECT_EQ(Globals::PreviewChannel, 0);
  EXPECT_EQ(Globals::StatusMessage, "Using channel 00 for playback");
  // The flag is global and the TearDown above does not reset it, so the test switches it off again
  // with the same key.
  Probed([&] { return Pages::HandleKey(Press('n', Keys::ModLeftAlt)); });
  EXPECT_FALSE(Globals::MultichannelPlayback);
}

TEST_F(InstrumentListPage, MIDINotesPlayAndReleaseTheSelectedInstrument) {
  // Builds the event that the page gets for a MIDI message. Only status 0x90, a note on, counts as
  // pressed; 0x80 is a note off.
  auto MIDI = [](int32_t Status, int32_t Note, int32_t Velocity) {
    Keys::TKeyEvent E;
    E.FromMIDI = true;
    E.Pressed = Status == 0x90;
    E.MIDIStatus = Status;
    E.MIDINote = Note;
    E.MIDIVelocity = Velocity;
    return E;
  };
  Globals::PreviewChannel = 1;
  Globals::MIDIInRecordVelocity = true;
  EXPECT_TRUE(Probed([&] { return Pages::HandleKey(MIDI(0x90, 60, 100)); }));
  // MIDI notes count from 0 and cell notes from 1, so MIDI note 60 is written as 61.
  EXPECT_EQ(Channel(1).PendingCell.Note, 61);
  EXPECT_EQ(Channel(1).PendingCell.Instrument, 1);
  EXPECT_EQ(Channel(1).PendingCell.VolumeCommand, 1);
  // Velocities up to 127 become volumes up to 64. Both results in this test fit (velocity + 1) / 2
  // in whole numbers: 100 gives 50 and 127 gives 64.
  EXPECT_EQ(Channel(1).PendingCell.Volume, 50);
  // A note off reaches the preview channel only while it plays that note.
  Channel(1).HasPendingCell = false;
  Channel(1).Note = 62;
  // The release counts as used even though nothing is written, because the channel has meanwhile
  // moved on to note 62 and must not be cut off.
  EXPECT_TRUE(Probed([&] { return Pages::HandleKey(MIDI(0x80, 60, 0)); }));
  EXPECT_FALSE(Channel(1).HasPendingCell);
  Channel(1).Note = 61;
  EXPECT_TRUE(Probed([&] { return Pages::HandleKey(MIDI(0x80, 60, 127)); }));
  EXPECT_TRUE(Channel(1).HasPendingCell);
  EXPECT_EQ(Channel(1).PendingCell.Note, 255);
  EXPECT_EQ(Channel(1).PendingCell.Instrument, 1);
  EXPECT_EQ(Channel(1).PendingCell.VolumeCommand, 1);
  EXPECT_EQ(Channel(1).PendingCell.Volume, 64);
  // Other messages are used and ignored.
  Channel(1).HasPendingCell = false;
  EXPECT_TRUE(Probed([&] { return Pages::HandleKey(MIDI(0xE0, 0x2000, 0)); }));
  EXPECT_FALSE(Channel(1).HasPendingCell);
}

// With multichannel playback a release gives a note off, without a number, to every
// channel whose voice sounds the selected instrument (as the last instrument or as the
// voice's own) with the released note.
TEST_F(InstrumentListPage, AMultichannelReleaseStopsEveryChannelSoundingTheNote) {
  TEngineInstrument* Lead = Track().GetInstrument(1);
  // Other is never put into the song. It only gives the channels an instrument that is not the
  // selected one.
  TEngineInstrument Other(2);
  Track().Samples[1] = std::make_unique<TEngineSample>(1u);
  TEngineSample* Sounding = Track().Samples[1].get();
  struct TVoice {
    TEngineInstrument *Instrument, *VoiceInstrument;
    uint8_t Note;
    bool Sounds, Released;
  };
  // In turn: a match by the last instrument, a match by the voice's own instrument, the wrong
  // note, the wrong instrument on both, and a full match that is silent because it has no sample
  // in the mixer.
  const TVoice Voices[] = {{Lead, nullptr, 61, true, true},    {&Other, Lead, 61, true, true},
                           {Lead, Lead, 62, true, false},      {&Other, &Other, 61, true, false},
                           {Lead, Lead, 61, false, false}};
  Track().ChangeChannelCount(8);
  for (size_t I = 0; I < std::size(Voices); ++I) {
    TEngineChannel& C = Channel(int32_t(I));
    C.Instrument = Voices[I].Instrument;
    C.VoiceInstrument = Voices[I].VoiceInstrument;
    // A channel counts as sounding by having a mix sample, so a null pointer here makes the voice
    // silent whatever its note and instrument say.
    C.MixSample = Voices[I].Sounds ? Sounding : nullptr;
    C.Note = Voices[I].Note;
    C.HasPendingCell = false;
  }
  Globals::MultichannelPlayback = true;
  Keys::TKeyEvent Off;
  Off.FromMIDI = true;
  Off.MIDIStatus = 0x80;
  Off.MIDINote = 60;
  EXPECT_TRUE(Probed([&] { return Pages::HandleKey(Off); }));
  // Switched off before the checks, so that the global does not carry over into later tests.
  Globals::MultichannelPlayback = false;
  for (size_t I = 0; I < std::size(Voices); ++I) {
    const TEngineChannel& C = Channel(int32_t(I));
    EXPECT_EQ(C.HasPendingCell, Voices[I].Released) << "channel " << I;
    // Without a pending cell the contents of PendingCell mean nothing, so they are not compared.
    if (!Voices[I].Released) continue;
    EXPECT_EQ(C.PendingCell.Note, 255);
    EXPECT_EQ(C.PendingCell.Instrument, 0);
    EXPECT_FALSE(C.NoInstrumentMode);
  }
}

// Slot N is marked in row N - 1. A sounding voice gives 3 with a note in its cell and 2 without
// one, and a mark that no voice renews drops by one with each draw.
TEST_F(InstrumentListPage, PlayMarksFollowTheSnapshotsVoices) {
  // A leftover mark with no voice behind it, which the first draw should take down to 1.
  Page::Controls().InstrumentList->RowMarks[4] = 2;
  TEngineTrackMixerChannelSnapshot& Playing = Globals::MixerSnapshot.Channels[1];
  Playing.Flags = 1;
  Playing.SampleNumber = 2;
  Playing.InstrumentNumber = 3;
  Playing.CellNote = 49;
  TEngineTrackMixerChannelSnapshot& Drum = Globals::MixerSnapshot.Channels[TEngineTrackMixerSnapshot::DrumBase];
  Drum.Flags = 1;
  Drum.SampleNumber = 1;
  Drum.InstrumentNumber = 9; // no drum channels in this song
  // Flags is left at 0, so this voice is not sounding and its instrument 6 must get no mark in row
  // 5.
  TEngineTrackMixerChannelSnapshot& Silent = Globals::MixerSnapshot.Channels[0];
  Silent.SampleNumber = 1;
  Silent.InstrumentNumber = 6;
  DrawPage();
  EXPECT_EQ(Page::Controls().InstrumentList->RowMarks[2], 3);
  EXPECT_EQ(Page::Controls().InstrumentList->RowMarks[4], 1);
  EXPECT_EQ(Page::Controls().InstrumentList->RowMarks[5], 0);
  EXPECT_EQ(Page::Controls().InstrumentList->RowMarks[8], 0);
  Playing.CellNote = 0;
  DrawPage();
  EXPECT_EQ(Page::Controls().InstrumentList->RowMarks[2], 2);
}

// Both callbacks remove the instrument but not the samples that its note map refers to. They are
// called directly with the list and a slot number, and the answer tells whether they acted.
TEST_F(InstrumentListPage, ClearAndDeleteKeepTheSamplesAndMarkTheSong) {
  Track().Instruments[1]->NoteMap.Samples[0] = 1;
  Track().Samples[1] = std::make_unique<TEngineSample>(1);
  EXPECT_TRUE(Page::OnClearInstrument(Page::Controls().InstrumentList, 1));
  EXPECT_EQ(Track().GetInstrument(1)->Name, "");
  EXPECT_TRUE(Track().Modified);
  EXPECT_NE(Track().GetSample(1), nullptr);
  Track().Instruments[1]->Name = "again";
  Track().Modified = false;
  EXPECT_TRUE(Page::OnDeleteInstrument(Page::Controls().InstrumentList, 1));
  EXPECT_TRUE(Track().Modified);
  // The page shows the slot again, with an instrument made afresh.
  ASSERT_NE(Track().GetInstrument(1), nullptr);
  EXPECT_EQ(Track().GetInstrument(1)->Name, "");
  // The control must point at the new instrument, since the one it showed before was deleted.
  EXPECT_EQ(Page::Controls().NoteSampleList->Instrument, Track().GetInstrument(1));
  // Callbacks from another list, or for slots outside 1..255, do nothing.
  Track().Modified = false;
  EXPECT_FALSE(Page::OnClearInstrument(nullptr, 1));
  EXPECT_FALSE(Page::OnDeleteInstrument(Page::Controls().InstrumentList, 256));
  EXPECT_FALSE(Track().Modified);
}

// NewSong destroys the old instruments, so SongChanged has to clear the controls' pointers before
// anything can follow them. That is why they are checked before the draw, which then binds the
// controls to the new song's instrument.
TEST_F(InstrumentListPage, ALoadLeavesNoInstrumentOfTheOldSongInTheControls) {
  ShowTab(Page::tabVolume);
  EXPECT_NE(Page::Controls().EnvelopeEditor->Instrument, nullptr);
  Track().NewSong(ettIT);
  MainCore::Steps::SongChanged();
  EXPECT_EQ(Page::Controls().EnvelopeEditor->Instrument, nullptr);
  EXPECT_EQ(Page::Controls().NoteSampleList->Instrument, nullptr);
  DrawPage();
  EXPECT_EQ(Page::Controls().EnvelopeEditor->Instrument, Track().GetInstrument(1));
}

} // namespace

} // namespace InstrumentListPageTest
