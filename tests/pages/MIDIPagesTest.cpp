// The MIDI screen and the MIDI output configuration page on the recorder with the
// shell's engine: the embed toggle written into the song, the way from one page to the
// other, the macro fields loaded from and written into the song's macro block, and the
// keys that scroll the Zxx rows and wrap the focus at both ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/midi/PageMIDIOutputConfiguration.h"
#include "pages/midi/PageMIDIOutputConfigurationControls.h"
#include "pages/midi/PageMIDIScreen.h"
#include "pages/midi/PageMIDIScreenControls.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"

namespace MIDIPagesTest {

namespace {

namespace Config = PageMIDIOutputConfiguration;

// Brings up both pages on the base screen for each test. The fixture's own set-up runs first and
// its tear-down last, so the pages exist only while the base environment does.
class MIDIPages : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    // Cleared after the pages exist, so a later check of Modified sees only what the test itself
    // caused.
    Track().Modified = false;
  }
  void TearDown() override {
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  // Returns a reference into the live song. A macro set through it reaches the edit fields only
  // after SongChanged or Refresh.
  TEngineMIDIConfiguration& Macros() { return Track().MIDIConfiguration; }
  // The labels of the seven Zxx rows.
  std::string ZxxLabels() {
    // A space follows every caption, the last one included, so expected strings must end with a
    // space.
    std::string Labels;
    for (const TCustomStatic* Label : Config::Controls().ZxxLabels) Labels += Label->Caption + " ";
    return Labels;
  }
};

TEST_F(MIDIPages, EmbedToggleWritesTheSongAndTheButtonLeadsOn) {
  Track().EmbeddedMIDIConfiguration = true;
  MainCore::Steps::SongChanged();
  // Cleared again after the direct change of the flag, so the true expected below can only come
  // from the Right key.
  Track().Modified = false;
  EXPECT_TRUE(PageMIDIScreen::Controls().EmbedToggle->Checked);

  // Shift+F1 shows the page with the toggle focused; Right switches it off.
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1, Keys::ModLeftShift)); });
  ASSERT_EQ(Globals::Page, Pages::pgMIDIScreen);
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyRight)); });
  EXPECT_FALSE(Track().EmbeddedMIDIConfiguration);
  EXPECT_TRUE(Track().Modified);

  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "MIDI Screen (Shift-F1)");
  EXPECT_EQ(Recorder.Text(9, 31, 15), "Embed MIDI data");

  // The button: Tab reaches it, Enter shows the configuration page and leaves it up.
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyTab)); });
  // Enter goes to the focused control, so the next step means nothing unless Tab has landed on the
  // button.
  ASSERT_TRUE(PageMIDIScreen::Controls().ConfigureButton->IsFocused());
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyEnter)); });
  EXPECT_EQ(Globals::Page, Pages::pgMIDIOutputConfiguration);
  EXPECT_FALSE(PageMIDIScreen::Controls().ConfigureButton->Pressed);
}

TEST_F(MIDIPages, FieldsShowTheSongsMacros) {
  Globals::Page = Pages::pgMIDIOutputConfiguration;
  // The three writes cover one slot of each group: a global macro, the last SFx macro and the
  // third Zxx macro.
  Macros().SetMacro(TEngineMIDIConfiguration::mcNoteOff, "9c n 0");
  Macros().SetMacro(TEngineMIDIConfiguration::mcParametered + 15, "F0F00Fz");
  // Thirty-two characters fill the slot to its last byte, so reading it back has to stop at the
  // slot's length and not look for a zero.
  Macros().SetMacro(TEngineMIDIConfiguration::mcFixed + 2, std::string(32, 'A')); // no zero after it
  MainCore::Steps::SongChanged();
  EXPECT_EQ(Config::Controls().GlobalEdits[4]->Text, "9c n 0");
  EXPECT_EQ(Config::Controls().SFxEdits[15]->Text, "F0F00Fz");
  EXPECT_EQ(Config::Controls().ZxxEdits[2]->Text, std::string(32, 'A'));
  EXPECT_EQ(ZxxLabels(), "Z80 Z81 Z82 Z83 Z84 Z85 Z86 ");
  // Filling the fields from the song must not count as an edit of the song.
  EXPECT_FALSE(Track().Modified);

  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "MIDI Output Configuration");
  struct TCase {
    int32_t Column, Row;
    std::string Text;
  };
  // The rows follow from the field counts: nine global fields on 13 to 21, sixteen SFx fields on
  // 24 to 39 and seven Zxx fields on 42 to 48.
  const TCase Labels[] = {{6, 13, "MIDI Start"}, {2, 21, "Program Change"}, {5, 24, "Macro   SF0"},
                          {5, 25, "Setup   SF1"}, {13, 26, "SF2"},           {13, 39, "SFF"},
                          {13, 42, "Z80"},        {13, 48, "Z86"}};
  for (const TCase& Label : Labels)
    EXPECT_EQ(Recorder.Text(Label.Column, Label.Row, int32_t(Label.Text.size())), Label.Text) << Label.Text;
  EXPECT_TRUE(Config::Controls().GlobalEdits[0]->IsFocused());
}

TEST_F(MIDIPages, TypingWritesTheFieldsSlot) {
  Globals::Page = Pages::pgMIDIOutputConfiguration;
  // A copy of the whole block, so that the slots nobody types into can be compared at the end as
  // well.
  const TEngineMIDIConfiguration Before = Macros();
  // Scroll counts macros from Z80, and labels are hexadecimal: 80 hex plus 16 is 90 hex. Refresh
  // has to follow, since assigning Scroll alone does not update the rows.
  Config::Scroll = 16;
  Config::Refresh();
  ASSERT_EQ(Config::Controls().ZxxLabels[0]->Caption, "Z90");
  struct TCase {
    TCustomEdit* Field;
    int32_t Slot;
  };
  const Config::TControls& F = Config::Controls();
  // Slots run through the groups in order: globals from 0, SFx from 9, Zxx from 25. With Scroll at
  // 16 the first Zxx row is 25 + 16 = 41 and the seventh is 47.
  const TCase Cases[] = {{F.GlobalEdits[0], 0}, {F.GlobalEdits[8], 8}, {F.SFxEdits[0], 9},
                         {F.SFxEdits[15], 24},  {F.ZxxEdits[0], 41},   {F.ZxxEdits[6], 47}};
  TEngineMIDIConfiguration Expected = Before;
  for (const TCase& C : Cases) {
    Pages::ControlList(Pages::pgMIDIOutputConfiguration)->Focused = C.Field;
    Track().Modified = false;
    Key(KeyEvents::Typed('q'));
    // The typed letter is expected after the existing text, so the cursor must stand at the end of
    // a freshly loaded field.
    Expected.SetMacro(C.Slot, Before.GetMacro(C.Slot) + "q");
    EXPECT_EQ(Macros().GetMacro(C.Slot), Expected.GetMacro(C.Slot)) << C.Slot;
    EXPECT_TRUE(Track().Modified) << C.Slot;
  }
  EXPECT_TRUE(Macros() == Expected) << "a slot that was not typed into changed";

  // A field holds at most 31 characters, so a zero always ends the slot.
  Pages::ControlList(Pages::pgMIDIOutputConfiguration)->Focused = Config::Controls().ZxxEdits[1];
  for (int I = 0; I < 40; ++I) Key(KeyEvents::Typed('z'));
  // The second row at Scroll 16 is slot 25 + 17 = 42. Of the 40 letters typed, the field keeps 31.
  EXPECT_EQ(Macros().GetMacro(42).size(), 31u);
  EXPECT_EQ(Macros().Macros[42][31], 0);
}

TEST_F(MIDIPages, ScrollAndFocusTable) {
  Globals::Page = Pages::pgMIDIOutputConfiguration;
  struct TCase {
    const char* Name;
    int32_t Scroll;
    TCustomEdit* Focus;
    int32_t Key, Modifiers;
    int32_t WantScroll;
    TCustomEdit* WantFocus;
  };
  // These pointers stay valid for the whole table, because scrolling changes which macro a row
  // shows and not which edit it is.
  TCustomEdit* Start = Config::Controls().GlobalEdits[0];
  TCustomEdit* SFF = Config::Controls().SFxEdits[15];
  TCustomEdit* First = Config::Controls().ZxxEdits[0];
  TCustomEdit* Middle = Config::Controls().ZxxEdits[3];
  TCustomEdit* Last = Config::Controls().ZxxEdits[6];
  const int32_t Shift = Keys::ModLeftShift;
  // A page is seven rows, and Scroll stays within 0 to 121, which is 128 macros less the seven
  // shown. So 110 goes to 117, 117 stops at 121 instead of 124, and 5 stops at 0 going up. The
  // focus keeps its row while paging.
  const TCase Cases[] = {
      {"PgDn from 110", 110, Middle, Keys::KeyPageDown, 0, 117, Middle},
      {"PgDn from 117", 117, Middle, Keys::KeyPageDown, 0, 121, Middle},
      {"PgDn from 114", 114, First, Keys::KeyPageDown, 0, 121, First},
      {"PgUp from 5", 5, Last, Keys::KeyPageUp, 0, 0, Last},
      {"PgUp from 8", 8, Middle, Keys::KeyPageUp, 0, 1, Middle},
      {"PgUp from 20", 20, Middle, Keys::KeyPageUp, 0, 13, Middle},
      {"Down on the last row scrolls", 40, Last, Keys::KeyDown, 0, 41, Last},
      {"Tab on the last row scrolls", 40, Last, Keys::KeyTab, 0, 41, Last},
      {"Down at the bottom wraps to the top", 121, Last, Keys::KeyDown, 0, 121, Start},
      {"Up at the top wraps to ZFF", 30, Start, Keys::KeyUp, 0, 121, Last},
      {"Shift+Tab at the top wraps to ZFF", 30, Start, Keys::KeyTab, Shift, 121, Last},
      {"Up on the first row scrolls", 40, First, Keys::KeyUp, 0, 39, First},
      {"Shift+Tab on the first row scrolls", 40, First, Keys::KeyTab, Shift, 39, First},
      {"Up on the first row at 0 leaves for SFF", 0, First, Keys::KeyUp, 0, 0, SFF},
      {"Shift+Tab on the first row at 0 leaves for SFF", 0, First, Keys::KeyTab, Shift, 0, SFF},
      {"Down from SFF shows Z80", 50, SFF, Keys::KeyDown, 0, 0, First},
      {"Tab from SFF shows Z80", 50, SFF, Keys::KeyTab, 0, 0, First},
      {"Ctrl+PgDn is not a page", 50, Middle, Keys::KeyPageDown, Keys::ModLeftCtrl, 50, Middle},
      {"PgDn outside the Zxx rows", 50, SFF, Keys::KeyPageDown, 0, 50, SFF},
      {"Down inside the rows moves the focus", 50, Middle, Keys::KeyDown, 0, 50, Config::Controls().ZxxEdits[4]},
  };
  for (const TCase& C : Cases) {
    // Scroll and focus are both set anew for every case, so no case depends on where the one
    // before it ended.
    Config::Scroll = C.Scroll;
    Config::Refresh();
    Pages::ControlList(Pages::pgMIDIOutputConfiguration)->Focused = C.Focus;
    Key(C.Key, C.Modifiers);
    EXPECT_EQ(Config::Scroll, C.WantScroll) << C.Name;
    EXPECT_EQ(Pages::ControlList(Pages::pgMIDIOutputConfiguration)->Focused, C.WantFocus) << C.Name;
  }
}

TEST_F(MIDIPages, RowsShowTheScrolledMacros) {
  Globals::Page = Pages::pgMIDIOutputConfiguration;
  // The texts number the macros in decimal from 0 while the labels are hexadecimal from 80, so
  // Z121 belongs beside ZF9.
  for (int32_t Z = 0; Z < 128; ++Z) Macros().SetMacro(TEngineMIDIConfiguration::mcFixed + Z, "Z" + std::to_string(Z));
  Config::Refresh();
  // Up from "MIDI Start" shows ZF9 to ZFF with the focus on ZFF.
  Key(Keys::KeyUp);
  EXPECT_EQ(ZxxLabels(), "ZF9 ZFA ZFB ZFC ZFD ZFE ZFF ");
  EXPECT_EQ(Config::Controls().ZxxEdits[0]->Text, "Z121");
  EXPECT_EQ(Config::Controls().ZxxEdits[6]->Text, "Z127");
  // Walking up through every row reaches Z80 on the first row.
  for (int I = 0; I < 6 + 121; ++I) Key(Keys::KeyUp);
  // Six presses move the focus from the seventh row to the first, then 121 presses scroll from 121
  // down to 0. One more would leave for SFF.
  EXPECT_EQ(Config::Scroll, 0);
  EXPECT_EQ(Pages::ControlList(Pages::pgMIDIOutputConfiguration)->Focused, Config::Controls().ZxxEdits[0]);
  EXPECT_EQ(Config::Controls().ZxxEdits[0]->Text, "Z0");
  // The cursor stands at the end of the two-character text "Z0", although the same field held
  // longer texts before.
  EXPECT_EQ(Config::Controls().ZxxEdits[0]->Cursor, 2);
}

} // namespace

} // namespace MIDIPagesTest
