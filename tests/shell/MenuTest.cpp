// The three menu systems on the recording screen, driven by scripted key events and
// mouse codes: the old-style menus' layout, keys, mouse and actions; the top bar's
// hover, keys and submenus; popup menus; and the menus closing when a dialog opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/dialogs/Dialog.h"
#include "shell/dialogs/DialogsAndMenus.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/menus/MenuActions.h"
#include "shell/pages/Pages.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineTrack.h"

namespace MenuTest {

namespace {

namespace MenuTestSupport {

using UnitWin32Core::TKeyEvent;

TKeyEvent MenuKeyEvent(int32_t Code, int32_t Modifiers = 0, bool Released = false) {
  TKeyEvent E;
  E.Pressed = !Released;
  E.Modifiers = Modifiers;
  E.KeyCode = Released ? Code + Keys::KeyReleased : Code;
  E.Char = Code < 128 ? Code : 0;
  return E;
}

// A key on the old-style menus, the top menu or the popup: pressed, then released.
template <void (*Handler)(const TKeyEvent&)>
void Tap(int32_t Code, int32_t Modifiers = 0) {
  Handler(MenuKeyEvent(Code, Modifiers));
  Handler(MenuKeyEvent(Code, Modifiers, true));
}

// The glyphs drawn off the cell grid at pixel row Y, ordered by column, as text.
std::string PixelRowText(const Screen::TScreenRecorder& Recorder, float Y) {
  std::map<float, char> Glyphs;
  for (const Screen::TRecord& R : Recorder.Log())
    if (R.Kind == Screen::TRecordKind::Char && R.Y1 == Y) Glyphs[R.X1] = char(R.Char);
  std::string Text;
  for (const auto& [X, C] : Glyphs) Text += C;
  return Text;
}

std::vector<int32_t> Selections;
void RecordSelection(int32_t Index) { Selections.push_back(Index); }

} // namespace MenuTestSupport

using namespace MenuTestSupport;
using Keys::KeyDown, Keys::KeyEnd, Keys::KeyEnter, Keys::KeyEscape, Keys::KeyHome, Keys::KeyLeft, Keys::KeyPageDown,
    Keys::KeyPageUp, Keys::KeyRight, Keys::KeyUp, Keys::ModLeftAlt, Keys::ModLeftCtrl, Keys::ModLeftShift;

class MenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::ScreenWidth = 640;
    Globals::ScreenHeight = 400;
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
    Globals::MouseActive = true;
    Globals::Track = nullptr;
    Globals::Page = 0;
    Globals::FileName.clear();
    Globals::SaveFileName.clear();
    Globals::SavePending = false;
    PageOrderEditor::DrumView = false;
    Selections.clear();
    DialogsAndMenus::Create();
  }
  void TearDown() override {
    DialogsAndMenus::Destroy();
    CustomMenu::CloseAll();
    CustomTopMenu::CloseAll();
    CustomPopupMenu::CloseAll();
    MainCore::DrawMenusAndDialogs = nullptr;
    Globals::Track = nullptr;
  }
  void Draw() {
    Recorder.Clear();
    Screen::TRecorderScope Scope(Recorder);
    DialogsAndMenus::Draw();
  }
  static void MenuKey(int32_t Code, int32_t Modifiers = 0) { Tap<CustomMenu::HandleKey>(Code, Modifiers); }
  static void TopKey(int32_t Code, int32_t Modifiers = 0) { Tap<CustomTopMenu::HandleKey>(Code, Modifiers); }
  static void PopupKey(int32_t Code, int32_t Modifiers = 0) { Tap<CustomPopupMenu::HandleKey>(Code, Modifiers); }
  static TMenu* TopOldMenu() { return CustomMenu::Count > 0 ? CustomMenu::Stack[CustomMenu::Count - 1] : nullptr; }
  static std::string DialogText() {
    if (Dialog::Count == 0) return "";
    const Dialog::TDialogEntry& E = Dialog::Stack[Dialog::Count - 1];
    return E.Box != nullptr ? E.Box->Caption : "";
  }

  Screen::TScreenRecorder Recorder{80, 50};
};

// --- Old-style menus.

TEST_F(MenuTest, MainMenuOpensAtItsPlaceWithItemsThreeRowsApart) {
  // Escape on a page that leaves it unused, through the program's key dispatch.
  Globals::Page = 0;
  Tap<MainCore::HandleKey>(KeyEscape);
  Draw();
  ASSERT_EQ(CustomMenu::Count, 1);
  EXPECT_EQ(CustomMenu::MainMenu.X, 6);
  EXPECT_EQ(CustomMenu::MainMenu.Y, 14);
  EXPECT_EQ(Recorder.Text(12, 16, 10), " Main Menu");
  for (int32_t I = 0; I < 9; I++) {
    EXPECT_EQ(CustomMenu::MainMenu.ItemTop[I], 18 + 3 * I);
    EXPECT_EQ(CustomMenu::MainMenu.ItemBottom[I], 20 + 3 * I);
    EXPECT_EQ(Recorder.Text(10, 19 + 3 * I, 26), CustomMenu::MainMenu.Items[I]);
  }
  EXPECT_EQ(Recorder.Text(10, 43, 26), "Help!                 (F1)");
  // The selected item's caption is drawn in colour 3, the others in 0, on colour 2.
  EXPECT_EQ(Recorder.Cell(10, 19).Foreground, 3);
  EXPECT_EQ(Recorder.Cell(10, 22).Foreground, 0);
  EXPECT_EQ(Recorder.Cell(10, 22).Background, 2);
}

TEST_F(MenuTest, DownStopsOnHelpAndEnterPressedDrawsItPressedReleasedOpensHelp) {
  Globals::Page = 0;
  CustomMenu::OpenMainMenu();
  MenuKey(KeyUp);
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 0) << "Up on the first item stays there";
  for (int32_t I = 0; I < 8; I++) MenuKey(KeyDown);
  EXPECT_EQ(CustomMenu::MainMenu.Items[CustomMenu::MainMenu.Selected], "Help!                 (F1)");
  MenuKey(KeyDown);
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 8);

  CustomMenu::HandleKey(MenuKeyEvent(KeyEnter));
  EXPECT_EQ(CustomMenu::MainMenu.Pressed, 8);
  Draw();
  // The pressed item's frame is the pressed style; the item above keeps the plain one.
  Screen::TScreenRecorder Expected(80, 50);
  {
    Screen::TRecorderScope Scope(Expected);
    Globals::DrawFrame(8, 42, 37, 44, 9, 2);
    Globals::DrawFrame(8, 39, 37, 41, 8, 2);
  }
  for (int32_t Column = 8; Column <= 37; Column++) {
    EXPECT_EQ(Recorder.Cell(Column, 42), Expected.Cell(Column, 42)) << Column;
    EXPECT_EQ(Recorder.Cell(Column, 39), Expected.Cell(Column, 39)) << Column;
  }
  EXPECT_EQ(Globals::Page, 0) << "nothing happens before the release";

  CustomMenu::HandleKey(MenuKeyEvent(KeyEnter, 0, true));
  EXPECT_EQ(Globals::Page, 8);
  EXPECT_EQ(CustomMenu::Count, 0);
}

TEST_F(MenuTest, SubmenusPushAndEscapePopsOneLevelAtATime) {
  CustomMenu::OpenMainMenu();
  MenuKey(KeyEnter); // "File Menu..."
  ASSERT_EQ(CustomMenu::Count, 2);
  EXPECT_EQ(TopOldMenu(), &CustomMenu::FileMenu);
  EXPECT_EQ(CustomMenu::FileMenu.Selected, 0);
  MenuKey(KeyEscape, ModLeftCtrl);
  EXPECT_EQ(CustomMenu::Count, 2) << "Escape with Ctrl does not close";
  MenuKey(KeyEscape);
  ASSERT_EQ(CustomMenu::Count, 1);
  EXPECT_EQ(TopOldMenu(), &CustomMenu::MainMenu);
  MenuKey(KeyEscape, ModLeftShift);
  EXPECT_EQ(CustomMenu::Count, 0) << "Shift is allowed with Escape";
}

TEST_F(MenuTest, MouseSelectsTheItemUnderItAndALeftClickAnywherePerformsTheSelection) {
  Globals::Page = 0;
  CustomMenu::OpenMainMenu();
  Draw();
  // Over item 6 ("View Variables"): its rectangle is columns 8..33, rows 36..37.
  CustomMenu::HandleMouse(8 * 8, 36 * 8, 0);
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 6);
  CustomMenu::HandleMouse(34 * 8, 36 * 8, 0); // the right edge is outside
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 6);
  CustomMenu::HandleMouse(12 * 8, 22 * 8 + 7, 0); // item 1: rows 21 and 22
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 1);
  CustomMenu::HandleMouse(12 * 8, 23 * 8 + 3, 0); // between two items: the selection stays
  EXPECT_EQ(CustomMenu::MainMenu.Selected, 1);
  CustomMenu::HandleMouse(12 * 8, 24 * 8, 0);
  ASSERT_EQ(CustomMenu::MainMenu.Selected, 2); // "View Patterns"
  CustomMenu::HandleMouse(12 * 8, 25 * 8, 1);
  EXPECT_EQ(CustomMenu::MainMenu.Pressed, 2);
  // Released far outside the menu: the selected item still runs.
  CustomMenu::HandleMouse(600, 390, -1);
  EXPECT_EQ(Globals::Page, 4);
  EXPECT_EQ(CustomMenu::Count, 0);

  // A right click pops one level.
  CustomMenu::OpenMainMenu();
  CustomMenu::OpenSampleMenu();
  CustomMenu::HandleMouse(0, 0, -3);
  EXPECT_EQ(CustomMenu::Count, 1);
}

// Every old-style item that leads to a page, and where it leads.
TEST_F(MenuTest, OldStyleItemsSwitchPagesAndClose) {
  struct TCase {
    void (*Open)();
    int32_t Index;
    int32_t Page;
  };
  const TCase Cases[] = {
      {nullptr, 2, 4},   {nullptr, 5, 11},  {nullptr, 6, 14},
      {nullptr, 8, 8},   {&CustomMenu::OpenFileMenu, 0, 2},
      {&CustomMenu::OpenFileMenu, 3, 3},    {&CustomMenu::OpenPlaybackMenu, 7, 13},
      {&CustomMenu::OpenSampleMenu, 0, 6},  {&CustomMenu::OpenSampleMenu, 1, 15},
      {&CustomMenu::OpenInstrumentMenu, 0, 5}, {&CustomMenu::OpenInstrumentMenu, 1, 16},
      {&CustomMenu::OpenExtendedMenu, 0, 20},  {&CustomMenu::OpenExtendedMenu, 1, 7},
      {&CustomMenu::OpenExtendedMenu, 2, 12},
  };
  for (const TCase& C : Cases) {
    Globals::Page = 0;
    CustomMenu::OpenMainMenu();
    if (C.Open != nullptr) C.Open();
    TMenu* Menu = TopOldMenu();
    ASSERT_NE(Menu, nullptr);
    Menu->OnSelect(C.Index);
    EXPECT_EQ(Globals::Page, C.Page) << Menu->Caption << " item " << C.Index;
    EXPECT_EQ(CustomMenu::Count, 0) << Menu->Caption << " item " << C.Index;
  }
  // Indexes outside a menu's items do nothing and close nothing.
  Globals::Page = 0;
  CustomMenu::OpenMainMenu();
  CustomMenu::OpenSampleMenu();
  CustomMenu::SampleMenu.OnSelect(3);
  CustomMenu::MainMenu.OnSelect(-1);
  EXPECT_EQ(CustomMenu::Count, 2);
  EXPECT_EQ(Globals::Page, 0);
}

TEST_F(MenuTest, OrderListItemTogglesTheDrumViewOnlyOnTheOrderListPage) {
  PageOrderEditor::DrumView = true;
  Globals::Page = 4;
  CustomMenu::MainMenu.OnSelect(5);
  EXPECT_EQ(Globals::Page, 11);
  EXPECT_FALSE(PageOrderEditor::DrumView);
  CustomMenu::MainMenu.OnSelect(5);
  EXPECT_TRUE(PageOrderEditor::DrumView);
  CustomTopMenu::PagesMenu.OnSelect(13);
  EXPECT_FALSE(PageOrderEditor::DrumView);
}

TEST_F(MenuTest, SoundcardItemsShowTheirMessages) {
  // "Reload Soundcard (Ctrl-G)" only shows its message.
  CustomMenu::OpenMainMenu();
  CustomMenu::OpenSampleMenu();
  ASSERT_EQ(CustomMenu::SampleMenu.Items[2], "Reload Soundcard (Ctrl-G)");
  CustomMenu::SampleMenu.OnSelect(2);
  EXPECT_EQ(CustomMenu::Count, 0);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(DialogText(), "Samples reloaded");
  EXPECT_EQ(Dialog::Stack[0].Kind, Dialog::dkMessage);
}

TEST_F(MenuTest, FileItemsSaveCurrentQuitAndAreTheSameInBothMenus) {
  TEngineTrack Song;
  Globals::Track = &Song;
  // No name: Save Current opens the save page.
  CustomMenu::FileMenu.OnSelect(2);
  EXPECT_EQ(Globals::Page, 3);
  EXPECT_FALSE(Globals::SavePending);
  // A name the song may be saved to again: a save next frame.
  Globals::FileName = "/tmp/song.it";
  Song.SaveInPlace = true;
  Globals::Page = 0;
  CustomTopMenu::FileMenu.OnSelect(2);
  EXPECT_TRUE(Globals::SavePending);
  EXPECT_EQ(Globals::SaveFileName, "/tmp/song.it");
  EXPECT_EQ(Globals::Page, 0);
  // A name of blanks or a song that may not be saved in place: the save page.
  Globals::SavePending = false;
  Globals::FileName = " \t ";
  CustomMenu::FileMenu.OnSelect(2);
  EXPECT_FALSE(Globals::SavePending);
  EXPECT_EQ(Globals::Page, 3);
  Globals::FileName = "/tmp/song.mt2";
  Song.SaveInPlace = false;
  Globals::Page = 0;
  CustomTopMenu::FileMenu.OnSelect(2);
  EXPECT_FALSE(Globals::SavePending);
  EXPECT_EQ(Globals::Page, 3);

  for (int32_t I = 0; I < 6; I++) EXPECT_EQ(CustomMenu::FileMenu.Items[I], CustomTopMenu::FileMenu.Items[I]);
  CustomTopMenu::FileMenu.OnSelect(5);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(DialogText(), "Exit Ombrivaster?");
  EXPECT_EQ(Dialog::Stack[0].Kind, Dialog::dkOKCancel);
}

// --- Top menu.

TEST_F(MenuTest, TopBarShowsWhileTheMouseIsOverItsRows) {
  EXPECT_FALSE(CustomTopMenu::Shown());
  for (int32_t Y : {0, 6, 13}) {
    MainCore::HandleMouse(300, Y, 0);
    EXPECT_TRUE(CustomTopMenu::BarHover) << Y;
  }
  MainCore::HandleMouse(300, 14, 0);
  EXPECT_FALSE(CustomTopMenu::Shown());
  Draw();
  EXPECT_EQ(PixelRowText(Recorder, 4), "") << "a hidden bar draws nothing";

  CustomTopMenu::HandleMouse(300, 5, 0);
  Draw();
  EXPECT_EQ(PixelRowText(Recorder, 4), "FilePlaybackPagesHelp");
  EXPECT_EQ(CustomTopMenu::Bar.ItemLeft[0], 8);
  EXPECT_EQ(CustomTopMenu::Bar.ItemLeft[1], 8 + 5 * 8);
  EXPECT_EQ(CustomTopMenu::Bar.ItemRight[3], 8 + 5 * 8 + 9 * 8 + 6 * 8 + 4 * 8);

  // With the mouse switched off the bar does not appear, and a drawn bar forgets the hover.
  Globals::MouseActive = false;
  Draw();
  EXPECT_FALSE(CustomTopMenu::BarHover);
  CustomTopMenu::HandleMouse(300, 5, 0);
  EXPECT_FALSE(CustomTopMenu::Shown());
}

// The window's pointer positions on a view twice the logical screen's size: a pointer
// off the window, even by one window pixel, is off the logical screen and over no bar.
TEST_F(MenuTest, APointerOffTheWindowIsOverNoBar) {
  const Globals::TSize OldView = Globals::ViewSize;
  Globals::ViewSize = {1280, 800};
  Globals::ViewportX = Globals::ViewportY = 0;
  struct TCase {
    int32_t WindowX, WindowY; // client pixels
    int32_t X, Y;             // logical pixels
    bool Over;
  };
  const TCase Cases[] = {
      {600, 0, 300, 0, true},      {600, -1, 300, -1, false}, {600, 27, 300, 13, true},
      {600, -300, 300, -150, false}, {1279, 10, 639, 5, true}, {1280, 10, 640, 5, false},
      {-1, 10, -1, 5, false},      {0, 10, 0, 5, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.WindowX) + "," + std::to_string(C.WindowY));
    MainCore::MouseMoved(C.WindowX, C.WindowY);
    EXPECT_EQ(Globals::MouseX, C.X);
    EXPECT_EQ(Globals::MouseY, C.Y);
    EXPECT_EQ(CustomTopMenu::BarHover, C.Over);
  }
  Globals::ViewSize = OldView;
}

TEST_F(MenuTest, ClickOnABarItemOpensItsSubmenuUnderItAndHoveringSwitchesSubmenus) {
  CustomTopMenu::HandleMouse(12, 6, 0);
  CustomTopMenu::HandleMouse(12, 6, 1);
  EXPECT_EQ(CustomTopMenu::Bar.Pressed, 0);
  CustomTopMenu::HandleMouse(12, 6, -1);
  ASSERT_EQ(CustomTopMenu::Count, 1);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::FileMenu);
  EXPECT_EQ(CustomTopMenu::FileMenu.X, 7);
  EXPECT_EQ(CustomTopMenu::FileMenu.Y, 14);

  // Over "Pages" the Pages submenu takes the File submenu's place.
  CustomTopMenu::HandleMouse(CustomTopMenu::Bar.ItemLeft[2] + 3, 6, 0);
  ASSERT_EQ(CustomTopMenu::Count, 1);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::PagesMenu);
  EXPECT_EQ(CustomTopMenu::PagesMenu.X, CustomTopMenu::Bar.ItemLeft[2] - 1);
  Draw();
  // The submenu is drawn as a popup: 17 items of 12 pixel rows under the bar.
  EXPECT_EQ(CustomTopMenu::PagesMenu.Height, 17 * 12 + 8);
  EXPECT_EQ(PixelRowText(Recorder, float(14 + 4)).substr(0, 4), "Help");

  // Press on item 2 ("Pattern Editor"), release inside: page 4, everything closed.
  const TTopMenu& P = CustomTopMenu::PagesMenu;
  const int32_t X = P.ItemLeft[2] + 2, Y = P.ItemTop[2] + 2;
  CustomTopMenu::HandleMouse(X, Y, 0);
  EXPECT_EQ(P.Selected, 2);
  EXPECT_FALSE(CustomTopMenu::BarHover);
  CustomTopMenu::HandleMouse(X, Y, 1);
  EXPECT_EQ(P.Pressed, 2);
  CustomTopMenu::HandleMouse(X, Y, -1);
  EXPECT_EQ(Globals::Page, 4);
  EXPECT_FALSE(CustomTopMenu::Shown());
}

TEST_F(MenuTest, TopSubmenuClosesOnAPressOutsideOrARightClick) {
  CustomTopMenu::OpenSubmenuUnderItem(3);
  Draw();
  CustomTopMenu::HandleMouse(600, 300, 1);
  EXPECT_EQ(CustomTopMenu::Count, 0);
  CustomTopMenu::OpenSubmenuUnderItem(3);
  CustomTopMenu::HandleMouse(600, 300, -3);
  EXPECT_EQ(CustomTopMenu::Count, 0);
}

TEST_F(MenuTest, TopMenuKeysWalkTheBarAndWrapInSubmenus) {
  CustomTopMenu::Open();
  EXPECT_TRUE(CustomTopMenu::BarOpen);
  TopKey(KeyLeft);
  EXPECT_EQ(CustomTopMenu::Bar.Selected, 0);
  TopKey(KeyEnd);
  EXPECT_EQ(CustomTopMenu::Bar.Selected, 3);
  TopKey(KeyRight);
  EXPECT_EQ(CustomTopMenu::Bar.Selected, 3);
  TopKey(KeyHome);
  TopKey(KeyRight);
  CustomTopMenu::HandleKey(MenuKeyEvent(KeyDown));
  EXPECT_EQ(CustomTopMenu::Bar.Pressed, 1);
  EXPECT_EQ(CustomTopMenu::Count, 0);
  CustomTopMenu::HandleKey(MenuKeyEvent(KeyDown, 0, true));
  ASSERT_EQ(CustomTopMenu::Count, 1);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::PlaybackMenu);
  EXPECT_EQ(CustomTopMenu::PlaybackMenu.X, CustomTopMenu::Bar.ItemLeft[1] - 1);

  TTopMenu& M = CustomTopMenu::PlaybackMenu;
  TopKey(KeyUp);
  EXPECT_EQ(M.Selected, 6) << "Up on the first item wraps to the last";
  TopKey(KeyDown);
  EXPECT_EQ(M.Selected, 0);
  TopKey(KeyPageUp);
  EXPECT_EQ(M.Selected, 3);
  TopKey(KeyPageDown);
  EXPECT_EQ(M.Selected, 0);
  TopKey(KeyEnd);
  EXPECT_EQ(M.Selected, 6);

  TopKey(KeyRight);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::PagesMenu);
  EXPECT_EQ(CustomTopMenu::PagesMenu.Selected, 0);
  TopKey(KeyLeft);
  TopKey(KeyLeft);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::FileMenu);
  TopKey(KeyLeft);
  EXPECT_EQ(CustomTopMenu::Stack[0], &CustomTopMenu::FileMenu);

  // Escape closes the submenu first, then the bar.
  TopKey(KeyEscape, ModLeftAlt);
  EXPECT_EQ(CustomTopMenu::Count, 1);
  TopKey(KeyEscape);
  EXPECT_EQ(CustomTopMenu::Count, 0);
  EXPECT_TRUE(CustomTopMenu::BarOpen);
  TopKey(KeyEscape);
  EXPECT_FALSE(CustomTopMenu::Shown());
}

TEST_F(MenuTest, HelpItemsOfPagesAndHelpSubmenusAndAbout) {
  const struct {
    TTopMenu* Menu;
    int32_t Index;
    const char* Item;
    int32_t Page;
  } Cases[] = {
      {&CustomTopMenu::PagesMenu, 0, "Help                                 (F1)", 8},
      {&CustomTopMenu::HelpMenu, 0, "Help         (F1)", 8},
      {&CustomTopMenu::HelpMenu, 1, "About   (Ctrl+F1)", 17},
      {&CustomTopMenu::PagesMenu, 1, "MIDI Screen                    (Shift-F1)", 10},
      {&CustomTopMenu::PagesMenu, 9, "Load Module                          (F9)", 2},
      {&CustomTopMenu::PagesMenu, 12, "Save Module                         (F10)", 3},
      {&CustomTopMenu::PagesMenu, 14, "System Info                    (Ctrl-F11)", 19},
      {&CustomTopMenu::PagesMenu, 16, "Palette Configuration          (Ctrl-F12)", 12},
  };
  for (const auto& C : Cases) {
    Globals::Page = 0;
    CustomTopMenu::Open();
    CustomTopMenu::OpenSubmenuUnderItem(C.Menu == &CustomTopMenu::HelpMenu ? 3 : 2);
    EXPECT_EQ(C.Menu->Items[C.Index], C.Item);
    C.Menu->Selected = C.Index;
    TopKey(KeyEnter);
    EXPECT_EQ(Globals::Page, C.Page) << C.Item;
    EXPECT_FALSE(CustomTopMenu::Shown()) << C.Item;
  }
}

// --- Popup menus.

TEST_F(MenuTest, PopupKeysSelectAndCloseIt) {
  TPopupMenu Menu;
  Menu.X = 100;
  Menu.Y = 50;
  Menu.ItemCount = 3;
  Menu.Items[0] = "Cut";
  Menu.Items[1] = "Copy";
  Menu.Items[2] = "Paste";
  Menu.OnSelect = &RecordSelection;

  CustomPopupMenu::Popup(Menu);
  EXPECT_EQ(CustomPopupMenu::Count, 1);
  PopupKey(KeyUp);
  EXPECT_EQ(Menu.Selected, 0);
  PopupKey(KeyEnd);
  PopupKey(KeyDown);
  EXPECT_EQ(Menu.Selected, 2) << "no wrap-around in a popup";
  PopupKey(KeyHome);
  PopupKey(KeyDown);
  CustomPopupMenu::HandleKey(MenuKeyEvent(KeyRight));
  EXPECT_EQ(Menu.Pressed, 1);
  EXPECT_TRUE(Selections.empty());
  CustomPopupMenu::HandleKey(MenuKeyEvent(KeyRight, 0, true));
  EXPECT_EQ(Selections, std::vector<int32_t>{1});
  EXPECT_EQ(CustomPopupMenu::Count, 0);

  for (int32_t Code : {int32_t(KeyLeft), int32_t(KeyEscape)}) {
    CustomPopupMenu::Popup(Menu);
    PopupKey(KeyEscape, ModLeftCtrl);
    EXPECT_EQ(CustomPopupMenu::Count, 1);
    PopupKey(Code);
    EXPECT_EQ(CustomPopupMenu::Count, 0) << Code;
  }
  EXPECT_EQ(Selections.size(), 1u);
}

TEST_F(MenuTest, PopupMouseRules) {
  TPopupMenu Menu;
  Menu.X = 100;
  Menu.Y = 50;
  Menu.ItemCount = 2;
  Menu.Items[0] = "Insert";
  Menu.Items[1] = "Delete";
  Menu.OnSelect = &RecordSelection;
  CustomPopupMenu::Popup(Menu);
  Draw();
  // Layout: items 12 pixels apart from Y + 4, the box 6 * 8 + 4 wide and 2 * 12 + 8 high.
  EXPECT_EQ(Menu.Width, 52);
  EXPECT_EQ(Menu.Height, 32);
  EXPECT_EQ(Menu.ItemTop[1], 50 + 12 + 4);
  EXPECT_EQ(PixelRowText(Recorder, 66), "Delete");
  EXPECT_EQ(Recorder.Count(Screen::TRecordKind::Line), 4);

  // Released inside without a press inside: nothing chosen, the popup stays.
  CustomPopupMenu::HandleMouse(110, 68, 0);
  EXPECT_EQ(Menu.Selected, 1);
  CustomPopupMenu::HandleMouse(110, 68, -1);
  EXPECT_TRUE(Selections.empty());
  EXPECT_EQ(CustomPopupMenu::Count, 1);
  // Press and release inside: the pressed item runs and the popup closes.
  CustomPopupMenu::HandleMouse(110, 68, 1);
  CustomPopupMenu::HandleMouse(152, 82, -1); // the box's corner counts as inside
  EXPECT_EQ(Selections, std::vector<int32_t>{1});
  EXPECT_EQ(CustomPopupMenu::Count, 0);
  // A press outside or a right click closes it.
  CustomPopupMenu::Popup(Menu);
  CustomPopupMenu::HandleMouse(153, 60, 1);
  EXPECT_EQ(CustomPopupMenu::Count, 0);
  CustomPopupMenu::Popup(Menu);
  CustomPopupMenu::HandleMouse(110, 60, -3);
  EXPECT_EQ(CustomPopupMenu::Count, 0);
  EXPECT_EQ(Selections.size(), 1u);
}

// Asked to open by the bottom or right edge of the screen, or past it, a popup and a top
// submenu alike open within the screen: the box lies on it and a click on each item
// chooses that item. Where the menu fits it opens where it was asked to.
TEST_F(MenuTest, MenusOpenWithinTheScreenAndEveryItemTakesAClick) {
  TPopupMenu Menu;
  for (const char* Item : {"Channel", "Effect", "Instrument", "Delete", "Edit", "Open"})
    Menu.Items[Menu.ItemCount++] = Item;
  Menu.OnSelect = &RecordSelection;
  // The box: 10 * 8 + 4 wide, 6 * 12 + 8 high.
  struct TCase {
    const char* Where;
    int32_t X, Y, WantX, WantY;
  };
  const TCase Cases[] = {
      {"room enough", 100, 50, 100, 50},     {"the bottom row", 200, 392, 200, 399 - 80},
      {"the right edge", 632, 100, 639 - 84, 100}, {"the bottom right corner", 639, 399, 639 - 84, 399 - 80},
      {"past the corner", 5000, 5000, 639 - 84, 399 - 80}, {"before the corner", -40, -9, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Where);
    for (int32_t Item = 0; Item < Menu.ItemCount; ++Item) {
      Menu.X = Case.X;
      Menu.Y = Case.Y;
      CustomPopupMenu::Popup(Menu);
      Draw();
      ASSERT_EQ(std::make_pair(Menu.Width, Menu.Height), std::make_pair(84, 80));
      EXPECT_EQ(std::make_pair(Menu.X, Menu.Y), std::make_pair(Case.WantX, Case.WantY));
      EXPECT_EQ(PixelRowText(Recorder, float(Menu.ItemTop[Item])), Menu.Items[Item]);
      const int32_t X = Menu.ItemLeft[Item] + 4, Y = Menu.ItemTop[Item] + 2;
      CustomPopupMenu::HandleMouse(X, Y, 1);
      CustomPopupMenu::HandleMouse(X, Y, -1);
      ASSERT_FALSE(Selections.empty());
      EXPECT_EQ(Selections.back(), Item);
      EXPECT_EQ(CustomPopupMenu::Count, 0);
    }
  }

  // The top menu's submenus on a screen narrower than the bar's submenus need.
  Globals::ScreenWidth = 400;
  for (int32_t Index = 0; Index < 4; ++Index) {
    SCOPED_TRACE(Index);
    CustomTopMenu::Open();
    CustomTopMenu::OpenSubmenuUnderItem(Index);
    ASSERT_EQ(CustomTopMenu::Count, 1);
    const TTopMenu& Sub = *CustomTopMenu::Stack[0];
    EXPECT_TRUE(Sub.X >= 0 && Sub.X + Sub.Width < 400) << Sub.X << " + " << Sub.Width;
    EXPECT_TRUE(Sub.Y >= 0 && Sub.Y + Sub.Height < 400) << Sub.Y << " + " << Sub.Height;
    CustomTopMenu::CloseAll();
  }
}

// --- Menus and dialogs.

TEST_F(MenuTest, OpeningADialogClosesEveryMenu) {
  TPopupMenu Popup;
  Popup.ItemCount = 1;
  Popup.Items[0] = "x";
  CustomMenu::OpenMainMenu();
  CustomMenu::OpenPlaybackMenu();
  CustomTopMenu::Open();
  CustomTopMenu::OpenSubmenuUnderItem(0);
  CustomPopupMenu::Popup(Popup);
  Dialog::ShowSamplesReloaded();
  EXPECT_EQ(CustomMenu::Count, 0);
  EXPECT_EQ(CustomTopMenu::Count, 0);
  EXPECT_EQ(CustomPopupMenu::Count, 0);
  EXPECT_EQ(Dialog::Count, 1);
}

TEST_F(MenuTest, FrameDrawsMenusOverThePageAndDialogsOverTheMenus) {
  ASSERT_EQ(MainCore::DrawMenusAndDialogs, &DialogsAndMenus::Draw);
  CustomMenu::OpenMainMenu();
  Draw();
  EXPECT_EQ(Recorder.Text(10, 25, 13), "View Patterns");
  // The message box ("Samples reloaded": 29 columns from 25, rows 21..28) covers it.
  Dialog::ShowSamplesReloaded();
  CustomMenu::OpenMainMenu(); // a menu opened under an open dialog stays below it
  Draw();
  EXPECT_EQ(Recorder.Text(39, 26, 2), "OK");
  EXPECT_EQ(Recorder.Text(10, 25, 13), "View Patterns") << "the part of the menu beside the box shows";
  EXPECT_NE(Recorder.Text(30, 25, 4), "(F2)");
}

// --- Playback items on a song with a silent output.

class MenuPlaybackTest : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    char Template[] = "/tmp/ombri-menu-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    OldProgramDirectory = Globals::ProgramDirectory;
    Globals::ProgramDirectory = Dir + "/";
    Globals::BuildScreenRatios();
    MainCore::SetDefaultSettings();
    MainCore::SetSoundOutputFactory([this](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
      ++Made;
      return std::make_unique<TEngineSound>(Mixer);
    });
    MainCore::CreateEngine();
    ASSERT_NE(Globals::Track, nullptr);
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
  }
  void TearDown() override {
    MainCore::DestroyEngine();
    MainCore::SetSoundOutputFactory(nullptr);
    MainCore::SetDefaultSettings();
    Globals::ProgramDirectory = OldProgramDirectory;
    std::filesystem::remove_all(Dir);
    MenuTest::TearDown();
  }
  std::string Dir;
  std::string OldProgramDirectory;
  int32_t Made = 0;
};

TEST_F(MenuPlaybackTest, ReinitSoundcardMakesANewOutputThenSaysSo) {
  CustomMenu::OpenMainMenu();
  CustomMenu::OpenPlaybackMenu();
  ASSERT_EQ(CustomMenu::PlaybackMenu.Items[6], "Reinit Soundcard   (Ctrl-I)");
  const int32_t Before = Made;
  CustomMenu::PlaybackMenu.Selected = 6;
  MenuKey(KeyEnter);
  EXPECT_GT(Made, Before); // the silent output that never starts is made twice
  EXPECT_EQ(CustomMenu::Count, 0);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(DialogText(), "Soundcard reinitialized");
}

TEST_F(MenuPlaybackTest, PlaySongShowInfopageAndStop) {
  TEngineTrack& Song = *Globals::Track;
  Song.Playing = false;
  Song.PatternMode = true;
  Song.NextOrder = 5;
  CustomMenu::PlaybackMenu.OnSelect(1); // Play Song
  EXPECT_TRUE(Song.Playing);
  EXPECT_FALSE(Song.PatternMode);
  EXPECT_EQ(Song.NextOrder, 0);
  EXPECT_EQ(Song.NextRow, 0);
  EXPECT_EQ(Song.CurrentOrder, -1);

  CustomTopMenu::PlaybackMenu.OnSelect(5); // Stop
  EXPECT_FALSE(Song.Playing);

  // Show Infopage starts a stopped song but leaves a playing one alone.
  Globals::Page = 4;
  CustomTopMenu::PlaybackMenu.OnSelect(0);
  EXPECT_EQ(Globals::Page, 1);
  EXPECT_TRUE(Song.Playing);
  EXPECT_EQ(Song.NextOrder, 0);
  Song.NextOrder = 3;
  CustomMenu::PlaybackMenu.OnSelect(0);
  EXPECT_EQ(Song.NextOrder, 3);

  // Calculate Length is the top menu's item 6 and the old-style menu's item 8.
  CustomTopMenu::PlaybackMenu.OnSelect(6);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(DialogText().substr(0, 2), "0:");
  Dialog::CloseTop();
  CustomMenu::PlaybackMenu.OnSelect(8);
  EXPECT_EQ(Dialog::Count, 1);
}

} // namespace

}  // namespace MenuTest
