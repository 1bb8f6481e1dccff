// The order list page on the recorder with the shell's engine: inserting and deleting
// positions, the restart position in both views, Ctrl+F7 stopped and playing, the drum
// view on F11, the playing mark, the edit order and the modified flag, and every write
// to what the player reads made under the engine lock.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <tuple>

#include "pages/orderlist/PageOrderEditor.h"
#include "pages/orderlist/PageOrderEditorControls.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/PlayCommands.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"

namespace OrderEditorPageTest {

namespace {

using KeyEvents::Typed;

class OrderEditorPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    MainCore::Steps::SongChanged();
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    Globals::CurrentPattern = Globals::CurrentRow = Globals::CurrentOrder = 0;
    Globals::Page = Pages::pgOrderList;
    Track().Playing = false;
    Track().PatternMode = false;
    Track().Modified = false;
  }
  void TearDown() override {
    MainCore::Steps::DestroyPages();
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    TPageFixture::TearDown();
  }
  TCustomOrderListBox& List() { return *PageOrderEditor::Controls().OrderList; }
  // Entry i of the order list is i % 200 (entry 255: 199), of the drum order list 239 - i % 200.
  void FillOrders() {
    for (int32_t I = 0; I < 256; ++I) {
      Track().Order->Put(I, uint16_t(I % 200));
      Track().DrumOrder->Put(I, uint16_t(239 - I % 200));
    }
    // The patterns in the list get their rows, as after a load.
    Track().UpdatePatternUsage();
  }
  void Press(int32_t Code, int32_t Modifiers = 0) {
    Probed([&] { MainCore::HandleKey(KeyEvents::Key(Code, Modifiers)); });
  }
  void Type(char Char) { Probed([&] { MainCore::HandleKey(Typed(Char)); }); }
  // The list's row of a position while the list shows from position 0.
  static int32_t RowOf(int32_t Position) { return 13 + Position; }
};

TEST_F(OrderEditorPage, InsertAndDeleteAtTheEndsOfTheList) {
  struct Case {
    const char* Name;
    int32_t NavigationKey, EditKey;
    // The expected entry at each position, from the filled list.
    int32_t (*Expected)(int32_t Position);
  };
  const Case Cases[] = {
      {"insert at 0", Keys::KeyHome, Keys::KeyInsert, [](int32_t P) { return P == 0 ? 255 : (P - 1) % 200; }},
      {"delete at 255", Keys::KeyEnd, Keys::KeyDelete, [](int32_t P) { return P == 255 ? 255 : P % 200; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FillOrders();
    Track().Modified = false;
    Press(C.NavigationKey);
    Press(C.EditKey);
    for (int32_t P = 0; P < 256; ++P) {
      ASSERT_EQ(Track().Order->Get(P), C.Expected(P)) << P;
      ASSERT_EQ(Track().DrumOrder->Get(P), 239 - P % 200) << P;
    }
    EXPECT_TRUE(Track().Modified);
    EXPECT_EQ(Sound().Violations(), 0);
  }
}

TEST_F(OrderEditorPage, TheDrumViewEditsTheDrumOrderList) {
  FillOrders();
  PageOrderEditor::DrumView = true;
  Press(Keys::KeyDown);
  Type('0');
  Type('7');
  Press(Keys::KeyInsert);
  EXPECT_EQ(Track().DrumOrder->Get(2), 255);
  EXPECT_EQ(Track().DrumOrder->Get(3), 237); // the drum entry that stood at 2
  EXPECT_EQ(Track().DrumOrder->Get(1), 0x07);
  for (int32_t P = 0; P < 256; ++P) ASSERT_EQ(Track().Order->Get(P), P % 200) << P;
  EXPECT_EQ(Sound().Violations(), 0);
}

TEST_F(OrderEditorPage, RSetsTheRestartPositionAndTheListMarksItInBothViews) {
  for (const bool Drums : {false, true}) {
    SCOPED_TRACE(Drums ? "drum view" : "order list");
    FillOrders();
    PageOrderEditor::DrumView = Drums;
    Track().RestartPosition = 0;
    Track().Modified = false;
    List().ItemIndex = 5;
    Type('r');
    EXPECT_EQ(Track().RestartPosition, 5);
    EXPECT_TRUE(Track().Modified);
    EXPECT_EQ(Sound().Violations(), 0);
    // The order list itself is left as it was.
    EXPECT_EQ(Track().Order->Get(5), 5);
    EXPECT_EQ(Track().DrumOrder->Get(5), 234);
    // The restart position's digits are drawn in the mark colour; the neighbours' not.
    List().ItemIndex = 0;
    DrawPage();
    EXPECT_EQ(Recorder.Cell(5, RowOf(5)).Foreground, 4);
    EXPECT_EQ(Recorder.Cell(6, RowOf(5)).Foreground, 4);
    EXPECT_EQ(Recorder.Cell(5, RowOf(4)).Foreground, 2);
    EXPECT_EQ(Recorder.Text(5, RowOf(5), 2), Drums ? "EA" : "05");
  }
}

TEST_F(OrderEditorPage, CtrlF7ChoosesTheOrderThatPlaysNext) {
  FillOrders();
  struct Case {
    bool Playing;
  };
  for (const Case C : {Case{false}, Case{true}}) {
    SCOPED_TRACE(C.Playing ? "playing" : "stopped");
    Track().Playing = C.Playing;
    Track().PatternMode = true;
    Track().CurrentOrder = 3;
    Track().CurrentPattern = 3;
    Track().NextOrder = 3;
    Track().NextRow = 17;
    Track().QueuedOrder = -1;
    Globals::CurrentPattern = 10;
    Globals::InitStatusMessage();
    // The cursor on order 10 makes it the edit order.
    Press(Keys::KeyHome);
    for (int32_t I = 0; I < 10; ++I) Press(Keys::KeyDown);
    ASSERT_EQ(Globals::CurrentOrder, 10);
    Press(Keys::KeyF1 + 6, Keys::ModLeftCtrl);
    EXPECT_EQ(Globals::StatusMessage, "Playing order 0A next");
    EXPECT_FALSE(Track().PatternMode);
    EXPECT_EQ(Track().Playing, C.Playing); // a stopped song is only set up
    if (C.Playing) {
      // The current pattern plays to its end first.
      EXPECT_EQ(Track().QueuedOrder, 10);
      EXPECT_EQ(Track().NextOrder, 3);
      EXPECT_EQ(Track().NextRow, 17);
    } else {
      EXPECT_EQ(Track().QueuedOrder, -1);
      EXPECT_EQ(Track().NextOrder, 10);
      EXPECT_EQ(Track().NextRow, 0);
      EXPECT_EQ(Track().CurrentPattern, 10);
    }
    EXPECT_EQ(Sound().Violations(), 0);
  }
}

TEST_F(OrderEditorPage, ThePlayerGoesOnAtTheChosenOrderWhenItsPatternEnds) {
  FillOrders();
  // Shift+F6 from order 3, with pattern 3 looping to show that Ctrl+F7 ends the loop.
  Globals::CurrentOrder = Globals::CurrentPattern = 3;
  Globals::PlayFromOrder();
  Track().PatternMode = true;
  auto OrderAfterPattern = [this] {
    const int32_t Start = Track().CurrentOrder;
    for (int32_t Tick = 0; Tick < 64 * 6 + 1 && Track().CurrentOrder == Start; ++Tick) Track().Tick();
    return Track().CurrentOrder;
  };
  Track().Tick();
  ASSERT_EQ(Track().CurrentOrder, 3);
  List().ItemIndex = 9;
  Press(Keys::KeyDown);
  Press(Keys::KeyF1 + 6, Keys::ModRightCtrl);
  EXPECT_EQ(OrderAfterPattern(), 10);
  EXPECT_EQ(Track().CurrentPattern, 10);
  // Deleting the playing position and every one after it leaves the player nothing
  // to read but the end of the list: it starts again at the restart position.
  for (int32_t I = 0; I < 256; ++I) PageOrderEditor::OnOrderEdit(&List(), 10, false, true, false);
  EXPECT_EQ(OrderAfterPattern(), 0);
  EXPECT_EQ(Track().CurrentPattern, 0);
  EXPECT_TRUE(Track().Playing);
}

TEST_F(OrderEditorPage, CtrlF7WithOtherModifiersIsNotThePlayNextKey) {
  Track().QueuedOrder = -1;
  Track().Playing = true;
  Globals::InitStatusMessage();
  for (const int32_t Modifiers : {Keys::ModLeftCtrl | Keys::ModLeftShift, Keys::ModLeftCtrl | Keys::ModLeftAlt})
    EXPECT_FALSE(Key(KeyEvents::Key(Keys::KeyF1 + 6, Modifiers)));
  EXPECT_EQ(Track().QueuedOrder, -1);
  EXPECT_TRUE(Globals::StatusMessage.empty());
}

TEST_F(OrderEditorPage, F11TogglesTheDrumViewWithItsTitlesAndList) {
  FillOrders();
  Track().GetPattern(1)->Name = "Verse";
  Track().DrumPatternNames[238] = "Fill";
  struct Case {
    bool Drums;
    const char* PageTitle;
    const char* FrameTitle;
    const char* Entry1;
  };
  const Case Cases[] = {
      {true, "Drum Order List and Drum Channel Settings (F11)", "Drum Channel Settings", "EE\xA8" "Fill"},
      {false, "Order List and Channel Settings (F11)", "Channel Settings", "01\xA8" "Verse"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.FrameTitle);
    EXPECT_FALSE(Key(KeyEvents::Key(Keys::KeyF1 + 10)));
    EXPECT_EQ(PageOrderEditor::DrumView, C.Drums);
    DrawPage();
    EXPECT_EQ(Globals::CurrentPageInfo.Title, C.PageTitle);
    EXPECT_EQ(Globals::LastDrawnPage, Pages::pgOrderList);
    // The frame's title is centred in its 55 columns from column 23.
    const int32_t Length = int32_t(std::string(C.FrameTitle).size());
    EXPECT_EQ(Recorder.Text(23 + (55 - Length) / 2, 14, Length), C.FrameTitle);
    EXPECT_EQ(Recorder.Cell(23 + (55 - Length) / 2, 14).Foreground, 3);
    EXPECT_EQ(Recorder.Text(5, RowOf(1), int32_t(std::string(C.Entry1).size())), C.Entry1);
  }
  // Through the program's keys: F11 on the page toggles, from another page it opens
  // the page with the order list.
  Press(Keys::KeyF1 + 10);
  EXPECT_TRUE(PageOrderEditor::DrumView);
  Globals::Page = Pages::pgInfo;
  Press(Keys::KeyF1 + 10);
  EXPECT_EQ(Globals::Page, Pages::pgOrderList);
  EXPECT_FALSE(PageOrderEditor::DrumView);
}

TEST_F(OrderEditorPage, EntriesThatNameNoPatternShowNoName) {
  Track().GetPattern(0)->Name = "Intro";
  const int32_t Entries[] = {0, 239, 240, 253, 254, 255};
  for (int32_t I = 0; I < 6; ++I) Track().Order->Put(I, uint16_t(Entries[I]));
  Track().GetPattern(239)->Name = "Last";
  std::string Name = "stale";
  const std::string Expected[] = {"Intro", "Last", "", "", "", ""};
  for (int32_t I = 0; I < 6; ++I) {
    PageOrderEditor::OnGetOrderName(&List(), I, Name);
    EXPECT_EQ(Name, Expected[I]) << Entries[I];
  }
  // Positions outside the list, and another list's calls, get nothing.
  for (const int32_t Position : {-1, 256}) {
    Name = "stale";
    PageOrderEditor::OnGetOrderName(&List(), Position, Name);
    EXPECT_EQ(Name, "");
    EXPECT_EQ(PageOrderEditor::OnGetOrderValue(&List(), Position), 255);
  }
  TCustomOrderListBox Other(nullptr);
  EXPECT_EQ(PageOrderEditor::OnGetOrderValue(&Other, 0), 255);
  Track().Modified = false;
  PageOrderEditor::OnSetOrderValue(&Other, 0, 7);
  PageOrderEditor::OnOrderEdit(&Other, 0, false, false, true);
  PageOrderEditor::OnSetOrderValue(&List(), 256, 7);
  EXPECT_EQ(Track().Order->Get(0), 0);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(OrderEditorPage, TypedPatternsAreEditOrderAndMarkTheSongModified) {
  Type('3');
  Type('0');
  EXPECT_EQ(Track().Order->Get(0), 0x30);
  EXPECT_EQ(Globals::CurrentOrder, 1); // the cursor moved on, and the edit order with it
  EXPECT_TRUE(Track().Modified);
  // A pattern that never had a size gets rows before the player can reach it.
  EXPECT_EQ(Track().GetPattern(0x30)->Rows, 64);
  EXPECT_EQ(Sound().Violations(), 0);
}

TEST_F(OrderEditorPage, AClickOnAPositionMakesItTheEditOrder) {
  DrawPage();
  Probed([&] { return MainCore::HandleMouse(5 * 8 + 1, RowOf(7) * 8 + 1, Keys::MouseLeft); });
  Probed([&] { return MainCore::HandleMouse(5 * 8 + 1, RowOf(7) * 8 + 1, Keys::MouseLeftReleased); });
  EXPECT_EQ(List().ItemIndex, 7);
  EXPECT_EQ(Globals::CurrentOrder, 7);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(OrderEditorPage, ANewSongResetsTheListButNotTheViewOrTheModifiedFlag) {
  PageOrderEditor::DrumView = true;
  List().ItemIndex = 40;
  List().TopIndex = 20;
  List().Cursor = 1;
  Track().Modified = false;
  MainCore::Steps::SongChanged();
  EXPECT_EQ(List().ItemIndex, 0);
  EXPECT_EQ(List().TopIndex, 0);
  EXPECT_EQ(List().Cursor, 0);
  EXPECT_TRUE(PageOrderEditor::DrumView);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(OrderEditorPage, ThePlayingMarkFollowsTheHeardOrderUnlessAPatternLoops) {
  FillOrders();
  Globals::MixerSnapshot.Order = 4;
  struct Case {
    bool Playing, PatternMode;
    int32_t Colour; // of the position number 04
  };
  for (const Case C : {Case{true, false, 3}, Case{true, true, 0}, Case{false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << C.Playing << C.PatternMode);
    Track().Playing = C.Playing;
    Track().PatternMode = C.PatternMode;
    DrawPage();
    EXPECT_EQ(Recorder.Text(2, RowOf(4), 2), "04");
    EXPECT_EQ(Recorder.Cell(2, RowOf(4)).Foreground, C.Colour);
    EXPECT_EQ(Recorder.Cell(2, RowOf(3)).Foreground, 0);
  }
}

TEST_F(OrderEditorPage, ListAndFrameFillTheScreenHeightWhateverTheirStart) {
  for (const int32_t ScreenHeight : {400, 600}) {
    SCOPED_TRACE(ScreenHeight);
    Globals::ScreenHeight = ScreenHeight;
    DrawPage();
    EXPECT_EQ(List().Height, ScreenHeight / 8 - 13);
    EXPECT_EQ(PageOrderEditor::Controls().Box->Height, ScreenHeight / 8 - 13);
  }
  Globals::ScreenHeight = 400;
  DrawPage();
  // The frame's corners at its place, the separator under the title.
  EXPECT_NE(Recorder.Cell(22, 12).Foreground, 16);
  EXPECT_NE(Recorder.Cell(78, 48).Foreground, 16);
  EXPECT_EQ(Recorder.Cell(23, 16).Glyph, 129);
  EXPECT_EQ(Recorder.Cell(77, 16).Glyph, 129);
  EXPECT_EQ(Recorder.Cell(23, 16).Foreground, 1);
}

} // namespace

} // namespace OrderEditorPageTest
