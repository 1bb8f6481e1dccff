// The page table: every page number has its record and every page is made and freed
// once; a page registered with its one record is reached by its key, its menu entries,
// the page input and the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CPAL.h"
#include "shell/controls/CustomControls.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "tests/shell/CoreTestSupport.h"
#include "tests/shell/KeyEvents.h"
#include "tests/shell/PageTestSupport.h"

namespace PagesTest {

namespace {

using enum Pages::TPageNumber;

// What the test double saw.
struct TDoubleLog {
  int32_t Activations = 0;
  int32_t Draws = 0;
  std::vector<int32_t> Keys;
  std::vector<int32_t> MouseCodes;
};
TDoubleLog DoubleLog;

// A page of the test's own in the modular editor's place, which Ctrl+F9, the Extended
// menu and the Pages submenu lead to.
const Pages::TPageRecord Double = {
    .Number = pgModularEditor,
    .Title = "Test Double",
    .Draw =
        [] {
          ++DoubleLog.Draws;
          return true;
        },
    .HandleKey =
        [](const UnitWin32Core::TKeyEvent& Event) {
          DoubleLog.Keys.push_back(Event.KeyCode);
          return Pages::TKeyAnswer::Used;
        },
    .HandleMouse =
        [](int32_t, int32_t, int32_t Code) {
          DoubleLog.MouseCodes.push_back(Code);
          return true;
        },
    .Activate = [] { ++DoubleLog.Activations; },
};

class PagesTest : public CoreTestSupport::TCoreFixture {};

// What the frame did with a page of the test's own, step by step.
std::vector<std::string> FrameLog;
bool FrameShowsList = true;

// A control that logs what its list gives it; it uses the key 'l' only.
class TLoggingControl : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  void Draw() override { FrameLog.push_back("list draw"); }
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool) override {
    FrameLog.push_back("list key");
    return Event.KeyCode == 'l';
  }
  bool HandleMouse(int32_t, int32_t, int32_t) override {
    FrameLog.push_back("list mouse");
    return false;
  }
};

const char* WithList(const char* Step) {
  return Pages::ControlList(pgModularEditor) != nullptr ? Step : "without the list";
}

// Every routine a page may have, each logging its call: its own keys are 'u' (used) and
// 'n' (not used, not passed on), the keys the list leaves 'x'; the mouse is the list's.
const Pages::TPageRecord Logging = {
    .Number = pgModularEditor,
    .Title = "Frame Test",
    .CreateControls =
        [] {
          FrameLog.push_back(WithList("create"));
          TCustomControlList* List = Pages::ControlList(pgModularEditor);
          List->Focused = new TLoggingControl(List);
        },
    .DestroyControls = [] { FrameLog.push_back(WithList("destroy")); },
    .Draw =
        [] {
          FrameLog.push_back("draw");
          return FrameShowsList;
        },
    .DrawOverList = [] { FrameLog.push_back("over"); },
    .BeforeInput = [] { FrameLog.push_back("before"); },
    .HandleKey =
        [](const UnitWin32Core::TKeyEvent& Event) {
          FrameLog.push_back("key");
          using enum Pages::TKeyAnswer;
          return Event.KeyCode == 'u' ? Used : Event.KeyCode == 'n' ? NotUsed : PassOn;
        },
    .HandleMouse =
        [](int32_t, int32_t, int32_t) {
          FrameLog.push_back("mouse");
          return false;
        },
    .AfterInput = [] { FrameLog.push_back("after"); },
    .HandleKeyLeft =
        [](const UnitWin32Core::TKeyEvent& Event) {
          FrameLog.push_back("left");
          return Event.KeyCode == 'x';
        },
    .Activate = [] { FrameLog.push_back("activate"); },
};

using TLog = std::vector<std::string>;

// The log of one call, then cleared.
template <typename TCall>
TLog Logged(TCall Call) {
  FrameLog.clear();
  Call();
  return FrameLog;
}

// The distinct pages: every number once, the save page being the load page.
std::vector<int32_t> DistinctPages() {
  std::vector<int32_t> Numbers;
  for (int32_t N = 0; N <= Pages::LastPage; ++N)
    if (N != pgSaveModule) Numbers.push_back(N);
  return Numbers;
}

std::vector<int32_t> Sorted(const Pages::TPageNumber (&Order)[Pages::DistinctPages]) {
  std::vector<int32_t> Numbers(std::begin(Order), std::end(Order));
  std::sort(Numbers.begin(), Numbers.end());
  return Numbers;
}

} // namespace

TEST(PageTable, EveryPageHasItsRecordAndIsMadeAndFreedOnce) {
  for (int32_t N = 0; N <= Pages::LastPage; ++N) {
    EXPECT_EQ(Pages::Record(Pages::TPageNumber(N)).Number, N);
    EXPECT_EQ(&Pages::Served(N), &Pages::Record(Pages::TPageNumber(N)));
  }
  for (int32_t Other : {-1, Pages::LastPage + 1, 99})
    EXPECT_EQ(&Pages::Served(Other), &Pages::Record(pgLoadModule)) << Other;
  EXPECT_EQ(Sorted(Pages::CreateOrder), DistinctPages());
}

TEST_F(PagesTest, APageRegisteredWithOneRecordIsReachedByItsKeyAndItsMenuEntries) {
  DoubleLog = {};
  const PageTestSupport::TRegisteredPage Registered(Double);
  using Keys::KeyF1;

  // Its key switches to it and activates it; then the page has the keys and the mouse.
  Globals::Page = pgPatternEditor;
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(KeyF1 + 8, Keys::ModLeftCtrl)); });
  EXPECT_EQ(Globals::Page, pgModularEditor);
  EXPECT_EQ(DoubleLog.Activations, 1);
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press('x')); });
  Probed([&] { return MainCore::HandleMouse(100, 200, 1); });
  EXPECT_EQ(DoubleLog.Keys, std::vector<int32_t>{'x'});
  EXPECT_EQ(DoubleLog.MouseCodes, std::vector<int32_t>{1});

  // The frame draws it, with its title.
  Globals::LoadFontBytes(nullptr, 0, 0);
  Globals::ApplyScreenRatio();
  CPAL::ClientWidth = Globals::BaseScreenSize.Width;
  CPAL::ClientHeight = Globals::BaseScreenSize.Height;
  Screen::TScreenRecorder Recorder(80, 50);
  {
    const Screen::TRecorderScope Scope(Recorder);
    Globals::Redraw = true;
    MainCore::Render();
  }
  EXPECT_EQ(DoubleLog.Draws, 1);
  EXPECT_EQ(Recorder.Text(34, 11, 11), "Test Double");

  // Its entries in the Pages submenu and in the old-style Extended menu.
  Globals::Page = pgInfo;
  CustomTopMenu::PagesMenu.OnSelect(10);
  EXPECT_EQ(Globals::Page, pgModularEditor);
  EXPECT_EQ(DoubleLog.Activations, 2);
  Globals::Page = pgInfo;
  CustomMenu::ExtendedMenu.OnSelect(0);
  EXPECT_EQ(Globals::Page, pgModularEditor);
  EXPECT_EQ(DoubleLog.Activations, 3);
}

TEST_F(PagesTest, TheFrameOwnsThePagesListAndCallsItsRoutinesInTheRecordsOrder) {
  FrameLog.clear();
  FrameShowsList = true;
  std::optional<PageTestSupport::TRegisteredPage> Registered(std::in_place, Logging); // its controls made
  EXPECT_EQ(FrameLog, TLog{"create"});
  Globals::Page = pgModularEditor;

  // Drawing: the title, the page's own drawing, its list, what shows over it.
  Globals::CurrentPageInfo.Title = "";
  Globals::LastDrawnPage = pgInfo;
  EXPECT_EQ(Logged([&] { Probed([] { return Pages::Draw(); }); }), (TLog{"draw", "list draw", "over"}));
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Frame Test");
  EXPECT_EQ(Globals::LastDrawnPage, pgModularEditor);
  FrameShowsList = false;
  EXPECT_EQ(Logged([&] { Probed([] { return Pages::Draw(); }); }), TLog{"draw"});

  // Keys: the page's own first, then the list, then what the list left.
  const auto Key = [&](int32_t Code) {
    bool Used = false;
    TLog Log = Logged([&] { Used = Probed([&] { return Pages::HandleKey(KeyEvents::Press(Code)); }); });
    Log.push_back(Used ? "used" : "unused");
    return Log;
  };
  EXPECT_EQ(Key('u'), (TLog{"before", "key", "used"}));
  EXPECT_EQ(Key('n'), (TLog{"before", "key", "unused"}));
  EXPECT_EQ(Key('l'), (TLog{"before", "key", "list key", "after", "used"}));
  EXPECT_EQ(Key('x'), (TLog{"before", "key", "list key", "after", "left", "used"}));
  EXPECT_EQ(Key('y'), (TLog{"before", "key", "list key", "after", "left", "unused"}));
  EXPECT_EQ(Logged([&] { Probed([] { return Pages::HandleMouse(10, 10, 1); }); }), (TLog{"before", "mouse", "list mouse", "after"}));

  // Switches with and without the page's Activate.
  EXPECT_EQ(Logged([] { Pages::Show(pgModularEditor, Pages::WithoutActivate); }), TLog{});
  EXPECT_EQ(Logged([] { Pages::Show(pgModularEditor); }), TLog{"activate"});

  // Freed: the list goes after the page's DestroyControls; then the title alone.
  EXPECT_EQ(Logged([] { Pages::DestroyControls(pgModularEditor); }), TLog{"destroy"});
  EXPECT_EQ(Pages::ControlList(pgModularEditor), nullptr);
  Globals::CurrentPageInfo.Title = "";
  EXPECT_EQ(Logged([&] { Probed([] { return Pages::Draw(); }); }), TLog{});
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Frame Test");
  EXPECT_EQ(Logged([&] { Probed([] { return Pages::HandleKey(KeyEvents::Press('u')); }); }), TLog{});
  EXPECT_EQ(Logged([&] { Registered.reset(); }), TLog{});
}

} // namespace PagesTest
