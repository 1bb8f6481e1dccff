// The keys that set the window's size (Ctrl+Shift+D, C, R and S), headless, on a
// screen whose usable area the test gives: the configured size, the view's size and
// the status line afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "shell/window/UnitWin32Core.h"
#include "tests/shell/CoreTestSupport.h"

namespace WindowTestSizeKeys {

namespace {

class SizeKeys : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    CloseMenus();
    Globals::BuildScreenRatios();
    Globals::SelectScreenRatio(16, 10);
    Globals::ApplyScreenRatio(); // 640 x 400
    Globals::Fullscreen = false;
    Globals::ResizeMode = true;
  }
  void TearDown() override {
    UnitWin32Core::SetScreenAreaQuery({});
    Globals::SelectScreenRatio(16, 10);
    Globals::ApplyScreenRatio();
    Globals::ResizeMode = true;
    TCoreFixture::TearDown();
  }

  // The screen's usable area; 0 x 0: a screen that does not tell it.
  static void Screen(int32_t Width, int32_t Height) {
    UnitWin32Core::SetScreenAreaQuery([Width, Height](int32_t& W, int32_t& H) {
      W = Width;
      H = Height;
      return Width > 0;
    });
  }

  static void Press(char Key, int32_t Times = 1) {
    for (int32_t I = 0; I < Times; ++I) {
      UnitWin32Core::TKeyEvent E;
      E.Pressed = true;
      E.KeyCode = Key;
      E.Modifiers = Keys::ModLeftCtrl | Keys::ModLeftShift;
      MainCore::HandleKey(E);
    }
  }
};

} // namespace

TEST_F(SizeKeys, EachKeyKeepsTheWindowWithinTheScreen) {
  struct TCase {
    const char* Name;
    Globals::TSize Area; // 0 x 0: unknown
    Globals::TSize Start;
    char Key;
    int32_t Presses;
    Globals::TSize Want;
    const char* Status;
  };
  const TCase Cases[] = {
      {"double once", {1280, 1024}, {640, 400}, 'd', 1, {1280, 800}, "Size doubled"},
      {"double ten times", {1280, 1024}, {640, 400}, 'd', 10, {1280, 800}, "Size not doubled: larger than the screen"},
      {"double exactly to the screen", {1280, 800}, {640, 400}, 'd', 1, {1280, 800}, "Size doubled"},
      {"double one side too wide", {1280, 1024}, {700, 400}, 'd', 1, {700, 400},
       "Size not doubled: larger than the screen"},
      // A window the window system made larger than the screen stays as it is.
      {"double beyond the screen already", {1280, 1024}, {2000, 1500}, 'd', 1, {2000, 1500},
       "Size not doubled: larger than the screen"},
      // Without a known screen the longest side of any window bounds it (no overflow).
      {"double on an unknown screen", {0, 0}, {640, 400}, 'd', 40, {10240, 6400},
       "Size not doubled: larger than the screen"},
      // The aspect's correction would give 1638 x 1024: shrunk keeping the aspect.
      {"correct to the aspect", {1280, 1024}, {1280, 1024}, 'c', 1, {1280, 800}, "Size corrected"},
      {"rescale mode corrects to the aspect", {1280, 1024}, {1280, 1024}, 'r', 1, {1280, 800},
       "Resize mode: Rescale"},
      {"reset", {1280, 1024}, {1280, 1024}, 's', 1, {640, 400}, "Size reseted"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Globals::ResizeMode = true;
    Screen(C.Area.Width, C.Area.Height);
    Globals::ScreenSize = C.Start;
    Globals::ViewSize = C.Start;
    Globals::StatusMessage.clear();
    Press(C.Key, C.Presses);
    EXPECT_EQ(Globals::ScreenSize.Width, C.Want.Width);
    EXPECT_EQ(Globals::ScreenSize.Height, C.Want.Height);
    EXPECT_EQ(Globals::ViewSize.Width, C.Want.Width);
    EXPECT_EQ(Globals::ViewSize.Height, C.Want.Height);
    EXPECT_EQ(Globals::StatusMessage, C.Status);
  }
}

// A ratio whose base size is taller than the screen: the reset (the key's and the
// settings page's) gives as much of it as the screen holds.
TEST_F(SizeKeys, ResetToABaseLargerThanTheScreen) {
  Screen(1280, 1024);
  Globals::SelectScreenRatio(5, 16);
  Globals::ApplyScreenRatio();
  ASSERT_EQ(Globals::BaseScreenSize.Height, 2048);
  Press('s');
  EXPECT_EQ(Globals::ScreenSize.Width, Globals::BaseScreenSize.Width);
  EXPECT_EQ(Globals::ScreenSize.Height, 1024);
  EXPECT_EQ(Globals::StatusMessage, "Size reseted");
}

} // namespace WindowTestSizeKeys
