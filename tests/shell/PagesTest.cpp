// The page table: every page number has its record and every page is made and freed
// once; a page registered with its one record is reached by its key, its menu entries,
// the page input and the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/CPAL.h"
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
          Globals::CurrentPageInfo.Title = "Test Double";
        },
    .HandleKey =
        [](const UnitWin32Core::TKeyEvent& Event) {
          DoubleLog.Keys.push_back(Event.KeyCode);
          return true;
        },
    .HandleMouse = [](int32_t, int32_t, int32_t Code) { DoubleLog.MouseCodes.push_back(Code); },
    .Activate = [] { ++DoubleLog.Activations; },
};

class PagesTest : public CoreTestSupport::TCoreFixture {};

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
  EXPECT_EQ(Sorted(Pages::DestroyOrder), DistinctPages());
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

} // namespace PagesTest
