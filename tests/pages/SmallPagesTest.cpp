// The message editor, about, empty and sample-editor pages with the shell's engine: typing
// the message into the song (modified from the first key, the lock released), the message
// of a loaded or cleared song shown without marking it, the about text, and the boxes of
// both framed pages on a resized screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/about/PageAbout.h"
#include "pages/about/PageAboutControls.h"
#include "pages/info/PageInfo.h"
#include "pages/message/PageMessageEditor.h"
#include "pages/message/PageMessageEditorControls.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/PageSampleListControls.h"
#include "playback/EngineChannel.h"
#include "playback/output/EngineSound.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenRecorder.h"
#include "tests/shell/PageTestSupport.h"
#include "tests/shell/KeyEvents.h"

namespace SmallPagesTest {

namespace {

using enum Pages::TPageNumber;

class SmallPages : public PageTestSupport::TPageFixture {
protected:
  SmallPages() : TPageFixture(100, 75) {}
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Track().NewSong(ettIT);
    Track().Modified = false;
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  // A load, save or clear as the next frame runs it.
  void RunPending() {
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
  }
};

TEST_F(SmallPages, TypingCopiesTheMessageIntoTheSongAndMarksIt) {
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1 + 8, Keys::ModLeftShift)); });
  ASSERT_EQ(Globals::Page, pgMessageEditor);
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Message Editor (Shift-F9)");
  EXPECT_EQ(Globals::LastDrawnPage, pgMessageEditor);
  // The first Enter only focuses the editor.
  EXPECT_FALSE(PageMessageEditor::Controls().Memo->IsFocused());
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyEnter)); });
  EXPECT_TRUE(PageMessageEditor::Controls().Memo->IsFocused());
  EXPECT_EQ(PageMessageEditor::Controls().Memo->Text, "");
  EXPECT_FALSE(Track().Modified);

  struct TStep {
    Keys::TKeyEvent Key;
    const char* Message;
    bool Changes; // the key changes the text
  };
  const TStep Steps[] = {{KeyEvents::Typed('H'), "H", true},
                         {KeyEvents::Typed('i'), "Hi", true},
                         {KeyEvents::Press(Keys::KeyEnter), "Hi\r", true},
                         {KeyEvents::Typed('!'), "Hi\r!", true},
                         {KeyEvents::Press(Keys::KeyBackspace), "Hi\r", true},
                         {KeyEvents::Press('y', Keys::ModLeftCtrl), "Hi\r", false}, // the empty last line stays
                         {KeyEvents::Press(Keys::KeyUp), "Hi\r", false},
                         {KeyEvents::Press('y', Keys::ModLeftCtrl), "", true},
                         {KeyEvents::Typed('x'), "x", true},
                         {KeyEvents::Press('c', Keys::ModLeftAlt), "", true}};
  for (const TStep& Step : Steps) {
    Track().Modified = false;
    Probed([&] { return MainCore::HandleKey(Step.Key); });
    EXPECT_EQ(Track().Message, Step.Message);
    EXPECT_EQ(PageMessageEditor::Controls().Memo->Text, Track().Message);
    EXPECT_EQ(Track().Modified, Step.Changes) << "after the key giving \"" << Step.Message << '"';
    EXPECT_EQ(Globals::Sound->GetLockCount(), 0);
  }
  // Another control's change leaves the song alone.
  TCustomMemo Stranger(nullptr);
  Stranger.Text = "other";
  Track().Modified = false;
  PageMessageEditor::OnMessageChange(&Stranger);
  EXPECT_EQ(Track().Message, "");
  EXPECT_FALSE(Track().Modified);
}

TEST_F(SmallPages, TheEditorShowsTheMessageOfALoadedOrClearedSongUnmarked) {
  Track().Message = "first line\rsecond line";
  Globals::SaveFileName = File("message.it");
  Globals::SavePending = true;
  RunPending();
  Track().NewSong(ettXM);
  PageMessageEditor::Refresh();
  EXPECT_EQ(PageMessageEditor::Controls().Memo->Text, "");

  Globals::LoadFileName = File("message.it");
  Globals::LoadPending = true;
  RunPending();
  ASSERT_EQ(Track().TrackType, ettIT);
  EXPECT_EQ(PageMessageEditor::Controls().Memo->Text, "first line\rsecond line");
  EXPECT_FALSE(Track().Modified);
  // After a successful load the empty page shows: an empty title, and no key is its.
  EXPECT_EQ(Globals::Page, pgEmpty);
  Globals::CurrentPageInfo.Title = "something";
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "");
  EXPECT_EQ(Globals::LastDrawnPage, pgEmpty);
  EXPECT_FALSE(Key(KeyEvents::Typed('a')));
  EXPECT_FALSE(Key(Keys::KeyEnter));

  Globals::ClearPending = true;
  RunPending();
  EXPECT_EQ(PageMessageEditor::Controls().Memo->Text, "");
  EXPECT_FALSE(Track().Modified);
}

// Another song, loaded or cleared, starts the info page at its first channel and the
// sample list at its first slot, wherever the last song had them. The song loaded is in
// instrument mode, where the sample list's selection follows no current instrument.
TEST_F(SmallPages, AnotherSongStartsTheInfoPageAndTheSampleListFromTheTop) {
  Track().ChangeChannelCount(4);
  Track().InstrumentMode = true;
  Globals::SaveFileName = File("four.it");
  Globals::SavePending = true;
  RunPending();
  for (const bool Load : {true, false}) {
    SCOPED_TRACE(Load ? "load" : "clear");
    Track().NewSong(ettIT);
    Track().ChangeChannelCount(32);
    MainCore::Steps::SongChanged();
    Globals::Page = pgInfo;
    for (int32_t I = 0; I < 19; ++I) Key(Keys::KeyDown);
    ASSERT_EQ(PageInfo::HighlightedChannel, 19);
    DrawPage();
    Globals::Page = pgSampleList;
    DrawPage();
    for (int32_t I = 0; I < 60; ++I) Key(Keys::KeyDown);
    DrawPage();
    ASSERT_GT(PageSampleList::Controls().List->TopIndex, 0);

    if (Load) Globals::LoadFileName = File("four.it");
    (Load ? Globals::LoadPending : Globals::ClearPending) = true;
    RunPending();
    if (Load) ASSERT_TRUE(Track().InstrumentMode);
    EXPECT_EQ(PageInfo::HighlightedChannel, 0);
    Globals::Page = pgSampleList;
    DrawPage();
    EXPECT_EQ(PageSampleList::Controls().List->TopIndex, 0);
    EXPECT_EQ(PageSampleList::SelectedSlot(), 1);
    // The info page's keys reach the new song's channels at once.
    Globals::Page = pgInfo;
    DrawPage();
    Key('q');
    EXPECT_TRUE(Track().PatternChannels[0]->Muted);
  }
}

TEST_F(SmallPages, TheAboutPageShowsTheNameAndVersion) {
  Globals::Page = pgOrderList;
  DrawPage();
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1, Keys::ModLeftCtrl)); });
  ASSERT_EQ(Globals::Page, pgAbout);
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "About (Alt+F1)");
  EXPECT_EQ(Globals::LastDrawnPage, pgOrderList);
  const std::string Margin = "|" + std::string(29, ' ');
  const std::string Expected = "|\r" + Margin + "\x8B" + std::string(15, '\x86') + "\x8A\r" + Margin +
                               "\x84  Ombrivaster  \x91\r" + Margin + "\x89" + std::string(15, '\x8F') +
                               "\x96\r|\r| Version 1.00.2015.02.05\r|\r";
  EXPECT_EQ(PageAbout::Text, Expected);
  EXPECT_EQ(PageAbout::Controls().Memo->Text, Expected + "\r");
  EXPECT_EQ(Recorder.Text(32, 15, 15), "  Ombrivaster  ");
  EXPECT_EQ(Recorder.Text(2, 18, 24), " Version 1.00.2015.02.05");
  // Enter is the text view's, and the page stays.
  EXPECT_TRUE(Key(Keys::KeyEnter));
  EXPECT_EQ(Globals::Page, pgAbout);
}

TEST_F(SmallPages, FramedPagesFollowTheScreenSize) {
  const auto Where = [](const TCustomControl* C) { return std::vector<int32_t>{C->X, C->Y, C->Width, C->Height}; };
  for (const Pages::TPageNumber Page : {pgMessageEditor, pgAbout}) {
    const TCustomControl* Box = Page == pgAbout ? PageAbout::Controls().Box : PageMessageEditor::Controls().Box;
    const TCustomControl* Inner = Page == pgAbout ? static_cast<TCustomControl*>(PageAbout::Controls().Memo)
                                                  : static_cast<TCustomControl*>(PageMessageEditor::Controls().Memo);
    Globals::ScreenWidth = 640;
    Globals::ScreenHeight = 400;
    Globals::Page = Page;
    DrawPage();
    EXPECT_EQ(Where(Box), (std::vector<int32_t>{1, 12, 78, 37})) << Page;
    EXPECT_EQ(Where(Inner), (std::vector<int32_t>{2, 13, 76, 35})) << Page;
    Globals::ScreenWidth = 800;
    Globals::ScreenHeight = 600;
    DrawPage();
    EXPECT_EQ(Where(Box), (std::vector<int32_t>{1, 12, 98, 62})) << Page;
    EXPECT_EQ(Where(Inner), (std::vector<int32_t>{2, 13, 96, 60})) << Page;
  }
}

TEST_F(SmallPages, TheSampleEditorPageShowsItsTitleAlone) {
  Globals::Page = pgSampleEditor;
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Sample Editor");
  EXPECT_EQ(Globals::LastDrawnPage, pgSampleEditor);
  EXPECT_FALSE(Key(Keys::KeyEnter));
}

} // namespace

} // namespace SmallPagesTest
