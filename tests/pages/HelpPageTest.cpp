// The help page on the recorder with the shell's engine: each page's help text against
// its golden file (tests/pages/golden/help/, the pattern editor's for the song types and
// notations that change it; OMBRI_WRITE_GOLDEN=1 writes them anew), when the text is
// built again and when it is kept, the Done button and Enter back to the page before,
// and the layout on a resized screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pages/help/PageHelp.h"
#include "pages/help/PageHelpControls.h"
#include "pages/variables/PageVariables.h"
#include "pages/variables/PageVariablesControls.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenRecorder.h"
#include "tests/TestSupport.h"
#include "tests/shell/PageTestSupport.h"
#include "tests/shell/KeyEvents.h"

namespace HelpPageTest {

namespace {

using enum Pages::TPageNumber;

const std::string GoldenDir = std::string(OMBRI_TEST_DATA_DIR) + "/../pages/golden/help/";

// A golden file holds one text line per file line, the frame glyphs written as \xNN.
std::string Unescape(const std::string& File) {
  std::string Text;
  for (size_t I = 0; I < File.size(); ++I) {
    if (File[I] == '\n') {
      Text += '\r';
    } else if (File.compare(I, 2, "\\x") == 0 && I + 3 < File.size()) {
      Text += char(std::stoi(File.substr(I + 2, 2), nullptr, 16));
      I += 3;
    } else if (File.compare(I, 2, "\\\\") == 0) {
      Text += '\\';
      ++I;
    } else {
      Text += File[I];
    }
  }
  return Text;
}

std::string Escape(const std::string& Text) {
  std::string File;
  for (const char C : Text) {
    if (C == '\r') {
      File += '\n';
    } else if (uint8_t(C) >= 0x80) {
      static const char Digits[] = "0123456789ABCDEF";
      File += "\\x";
      File += Digits[uint8_t(C) >> 4];
      File += Digits[uint8_t(C) & 15];
    } else if (C == '\\') {
      File += "\\\\";
    } else {
      File += C;
    }
  }
  return File;
}

// A section's lines as the golden file Name holds them; with OMBRI_WRITE_GOLDEN set, Built
// is written there first.
std::string Golden(const std::string& Name, const std::string& Built = "") {
  if (!Built.empty() && std::getenv("OMBRI_WRITE_GOLDEN") != nullptr)
    TestSupport::WriteFileBytes(GoldenDir + Name, Escape(Built));
  const std::string File = TestSupport::ReadFileBytes(GoldenDir + Name);
  EXPECT_FALSE(File.empty()) << "no golden file " << Name;
  return Unescape(File);
}

const std::string Rule = "|\r%\r|\r";

class HelpPage : public PageTestSupport::TPageFixture {
protected:
  HelpPage() : TPageFixture(100, 75) {}
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Track().NewSong(ettIT);
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  // Page shown for a frame, then F1 and a frame of the help page.
  void HelpFrom(Pages::TPageNumber Page) {
    Globals::Page = Page;
    DrawPage();
    Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1)); });
    ASSERT_EQ(Globals::Page, pgHelp);
    DrawPage();
  }
  // The help text of Page with only its section and the global keys tested elsewhere.
  std::string Section(Pages::TPageNumber Page) {
    HelpFrom(Page);
    const std::string Text = PageHelp::Controls().Memo->Text;
    const std::string Tail = Rule + Golden("global-keys.txt") + "\r";
    if (Text.size() < 2 + Tail.size() || Text.compare(0, 2, "|\r") != 0 ||
        Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) != 0)
      return "not a section between the empty line and the global keys:\n" + Escape(Text);
    return Text.substr(2, Text.size() - 2 - Tail.size());
  }
  void UseSong(TEngineTrackType Type, uint8_t Notation) {
    Track().TrackType = Type;
    Track().EffectNotation = Notation;
  }
};

TEST_F(HelpPage, APageWithoutASectionShowsTheGlobalKeysAlone) {
  for (const Pages::TPageNumber Page : {pgEmpty, pgLoadModule, pgSettings, pgSystemInfo}) {
    HelpFrom(Page);
    EXPECT_EQ(PageHelp::Controls().Memo->Text, "|\r" + Golden("global-keys.txt", PageHelp::Text.substr(2)) + "\r")
        << "from page " << Page;
  }
}

TEST_F(HelpPage, EveryPageSectionEqualsItsGoldenText) {
  struct TCase {
    Pages::TPageNumber Page;
    const char* File;
  };
  const TCase Cases[] = {{pgInfo, "info-page.txt"},          {pgInstrumentList, "instrument-list.txt"},
                         {pgSampleList, "sample-list.txt"},  {pgMessageEditor, "message-editor.txt"},
                         {pgOrderList, "order-list.txt"},    {pgModularEditor, "modular-editor.txt"}};
  for (const TCase& Case : Cases) {
    const std::string Got = Section(Case.Page);
    EXPECT_EQ(Got, Golden(Case.File, Got)) << Case.File;
  }
}

TEST_F(HelpPage, PatternEditorSectionFollowsTheSongTypeAndNotation) {
  struct TCase {
    TEngineTrackType Type;
    uint8_t Notation;
    const char* File;
  };
  const TCase Cases[] = {
      {ettMOD, 0, "pattern-editor-mod-0.txt"}, {ettS3M, 0, "pattern-editor-s3m-0.txt"},
      {ettXM, 0, "pattern-editor-xm-0.txt"},   {ettXM, 1, "pattern-editor-xm-1.txt"},
      {ettIT, 1, "pattern-editor-it-1.txt"},   {ettMT2, 1, "pattern-editor-mt2-1.txt"},
      {ettIT, 2, "pattern-editor-it-2.txt"},   {ettOXV, 3, "pattern-editor-oxv-3.txt"},
      {ettIT, 4, "pattern-editor-it-4.txt"}, // no general effects: the rule follows their heading
  };
  for (const TCase& Case : Cases) {
    UseSong(Case.Type, Case.Notation);
    PageHelp::RebuildText();
    const std::string Got = Section(pgPatternEditor);
    EXPECT_EQ(Got, Golden(Case.File, Got)) << Case.File;
  }
  // A cleared song has no type and the S3M/IT notation: no line tied to a type.
  Track().Clear();
  ASSERT_EQ(Track().TrackType, ettNone);
  ASSERT_EQ(Track().EffectNotation, 1);
  PageHelp::RebuildText();
  const std::string Got = Section(pgPatternEditor);
  EXPECT_EQ(Got, Golden("pattern-editor-none-1.txt", Got));
}

TEST_F(HelpPage, TwoCharacterNotationsListTheSameEffectsForEveryType) {
  // The general effects: from their heading to the rule before the keys.
  const auto GeneralEffects = [](const std::string& Section) {
    const size_t From = Section.find("|  General effects.\r"), To = Section.find(Rule);
    return From < To && To != std::string::npos ? Section.substr(From, To - From) : "no general effects";
  };
  const std::string Compact = GeneralEffects(Golden("pattern-editor-it-2.txt"));
  const std::string Full = GeneralEffects(Golden("pattern-editor-oxv-3.txt"));
  for (int32_t Type = ettNone; Type <= ettAMF0 + 1; ++Type) {
    for (const uint8_t Notation : {2, 3}) {
      UseSong(TEngineTrackType(Type), Notation);
      PageHelp::RebuildText();
      EXPECT_EQ(GeneralEffects(Section(pgPatternEditor)), Notation == 2 ? Compact : Full) << "type " << Type;
    }
  }
}

TEST_F(HelpPage, TheTextIsBuiltAgainOnlyForAnotherPageOrTheEditorsSongType) {
  HelpFrom(pgSampleList);
  PageHelp::Controls().Memo->ScrollY = 5;
  // Back to the same page and help again: text and scroll kept, also after a type change.
  Track().TrackType = ettXM;
  HelpFrom(pgSampleList);
  EXPECT_EQ(PageHelp::Controls().Memo->ScrollY, 5);
  // Another page: its text, from the top.
  HelpFrom(pgOrderList);
  EXPECT_EQ(PageHelp::Controls().Memo->ScrollY, 0);
  EXPECT_NE(PageHelp::Controls().Memo->Text.find("  Order List  "), std::string::npos);

  // On the pattern editor a type change builds the text again; the notation alone does not.
  UseSong(ettXM, 0);
  HelpFrom(pgPatternEditor);
  PageHelp::Controls().Memo->ScrollY = 5;
  Track().EffectNotation = 1;
  HelpFrom(pgPatternEditor);
  EXPECT_EQ(PageHelp::Controls().Memo->ScrollY, 5);
  EXPECT_NE(PageHelp::Controls().Memo->Text.find("|   0xy Arpeggio"), std::string::npos) << "still notation 0";
  Track().TrackType = ettIT;
  HelpFrom(pgPatternEditor);
  EXPECT_EQ(PageHelp::Controls().Memo->ScrollY, 0);
  EXPECT_NE(PageHelp::Controls().Memo->Text.find("|   Jxy Arpeggio"), std::string::npos) << "now notation 1";
}

TEST_F(HelpPage, NotationChangesAndFileOperationsBuildTheTextAgain) {
  UseSong(ettIT, 1);
  const auto ArpeggioOfNotation0 = [] {
    return PageHelp::Controls().Memo->Text.find("|   0xy Arpeggio") != std::string::npos;
  };
  // The song variables page's notation control.
  HelpFrom(pgPatternEditor);
  PageVariables::Controls().Notation->Value = 0;
  PageVariables::OnControlChange(PageVariables::Controls().Notation);
  HelpFrom(pgPatternEditor);
  EXPECT_TRUE(ArpeggioOfNotation0());
  // A save through the main core.
  Track().EffectNotation = 1;
  Globals::SaveFileName = File("song.it");
  Globals::SavePending = true;
  MainCore::ProcessPendingFileOperations();
  HelpFrom(pgPatternEditor);
  EXPECT_FALSE(ArpeggioOfNotation0());
  // Until the help page is drawn again, Done has no page to go back to.
  PageHelp::RebuildText();
  PageHelp::OnDoneClick(PageHelp::Controls().DoneButton);
  EXPECT_EQ(Globals::Page, pgHelp);
}

TEST_F(HelpPage, DoneWithNoPageBeforeDoesNothing) {
  Globals::Page = pgHelp;
  ASSERT_EQ(PageHelp::PreviousPage, -2);
  PageHelp::OnDoneClick(PageHelp::Controls().DoneButton);
  PageHelp::OnDoneClick(PageHelp::Controls().Memo);
  EXPECT_EQ(Globals::Page, pgHelp);
}

TEST_F(HelpPage, DoneAndEnterGoBackToThePageBefore) {
  struct TCase {
    const char* Name;
    std::vector<Keys::TKeyEvent> Keys;
    bool Back;
  };
  const TCase Cases[] = {
      {"Enter", {KeyEvents::Press(Keys::KeyEnter)}, true},
      {"keypad Enter", {KeyEvents::Press(Keys::KeyKeypadEnter)}, true},
      {"Tab, Enter on Done", {KeyEvents::Press(Keys::KeyTab), KeyEvents::Press(Keys::KeyEnter)}, true},
      {"Tab, Space on Done", {KeyEvents::Press(Keys::KeyTab), KeyEvents::Typed(' ')}, true},
      {"Shift+Enter", {KeyEvents::Press(Keys::KeyEnter, Keys::ModLeftShift)}, false},
      {"Ctrl+Enter", {KeyEvents::Press(Keys::KeyEnter, Keys::ModLeftCtrl)}, false},
      {"Alt+Enter", {KeyEvents::Press(Keys::KeyEnter, Keys::ModLeftAlt)}, false},
      {"Tab twice: the memo again, Enter", {KeyEvents::Press(Keys::KeyTab), KeyEvents::Press(Keys::KeyTab),
                                            KeyEvents::Press(Keys::KeyEnter)}, true},
  };
  for (const TCase& Case : Cases) {
    HelpFrom(pgSampleList);
    for (const Keys::TKeyEvent& Key : Case.Keys) Probed([&] { return Pages::HandleKey(Key); });
    EXPECT_EQ(Globals::Page, Case.Back ? pgSampleList : pgHelp) << Case.Name;
    EXPECT_FALSE(PageHelp::Controls().DoneButton->Pressed) << Case.Name;
  }
  // A click on Done; F1 from the page focuses the text again.
  HelpFrom(pgOrderList);
  Click(PageHelp::Controls().DoneButton);
  EXPECT_EQ(Globals::Page, pgOrderList);
  EXPECT_FALSE(PageHelp::Controls().DoneButton->Pressed);
  HelpFrom(pgOrderList);
  EXPECT_TRUE(PageHelp::Controls().Memo->IsFocused());
  // Another control's click does nothing.
  TCustomButton Stranger(nullptr);
  PageHelp::OnDoneClick(&Stranger);
  EXPECT_EQ(Globals::Page, pgHelp);
}

TEST_F(HelpPage, HelpFromTheAboutPageDescribesThePageBeforeIt) {
  Globals::Page = pgSampleList;
  DrawPage();
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1, Keys::ModLeftCtrl)); });
  ASSERT_EQ(Globals::Page, pgAbout);
  DrawPage();
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1)); });
  ASSERT_EQ(Globals::Page, pgHelp);
  DrawPage();
  EXPECT_NE(PageHelp::Controls().Memo->Text.find("   Sample List   "), std::string::npos);
  Key(Keys::KeyEnter);
  EXPECT_EQ(Globals::Page, pgSampleList);
}

TEST_F(HelpPage, LayoutFollowsTheScreen) {
  HelpFrom(pgInfo);
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Help (F1)");
  EXPECT_EQ(Globals::LastDrawnPage, pgInfo);
  const auto Where = [](const TCustomControl* C) { return std::vector<int32_t>{C->X, C->Y, C->Width, C->Height}; };
  EXPECT_EQ(Where(PageHelp::Controls().Box), (std::vector<int32_t>{1, 12, 78, 34}));
  EXPECT_EQ(Where(PageHelp::Controls().Memo), (std::vector<int32_t>{2, 13, 76, 32}));
  EXPECT_EQ(Where(PageHelp::Controls().DoneButton), (std::vector<int32_t>{34, 46, 11, 2}));
  // The memo's first row is the empty line; the heading's corner follows 31 spaces.
  EXPECT_NE(Recorder.Cell(33, 13).Glyph, 0x8B);
  EXPECT_EQ(Recorder.Cell(33, 14).Glyph, 0x8B);
  EXPECT_EQ(Recorder.Text(34, 15, 13), "  Info Page  ");
  EXPECT_EQ(Recorder.Text(38, 47, 4), "Done");

  PageHelp::Controls().Memo->ScrollY = 3;
  Globals::ScreenWidth = 800;
  Globals::ScreenHeight = 600;
  DrawPage();
  EXPECT_EQ(Where(PageHelp::Controls().Box), (std::vector<int32_t>{1, 12, 98, 59}));
  EXPECT_EQ(Where(PageHelp::Controls().Memo), (std::vector<int32_t>{2, 13, 96, 57}));
  EXPECT_EQ(Where(PageHelp::Controls().DoneButton), (std::vector<int32_t>{44, 71, 11, 2}));
  EXPECT_EQ(PageHelp::Controls().Memo->ScrollY, 3) << "a resize does not build the text again";
}

} // namespace

} // namespace HelpPageTest
