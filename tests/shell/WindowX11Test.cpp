// Real X input into the real window: the test starts itself again under a
// virtual X server of its own (tests/shell/tools/xserver.py) and types and clicks with xdotool, so the path
// from the X server through SDL's keyboard and text input to the key events
// is the one a user's keys take.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "CoreTestSupport.h"
#include "WindowTestSupport.h"
#include "XServerCommand.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/pages/Pages.h"
// Last: the X headers define names such as Status.
#include <SDL2/SDL_syswm.h>

namespace WindowX11Test {

using namespace UnitWin32Core;
using WindowTestSupport::EnvScope;

namespace {

constexpr const char* ChildMarker = "OMBRI_WINDOW_X11_CHILD";

bool HaveTool(const char* Name) {
  return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0;
}

class WindowX11 : public WindowTestSupport::WindowFixture {
protected:
  // Runs this test again under a virtual X server; true when it passed there.
  void RunUnderVirtualX() {
    if (!HaveTool("Xvfb") || !HaveTool("xdotool") || !HaveTool("python3")) {
      if (std::getenv("CI") != nullptr) FAIL() << "Xvfb, xdotool and python3 are needed (scripts/deps.sh test)";
      GTEST_SKIP() << "Xvfb, xdotool or python3 is missing: no real X input test";
    }
    const std::string Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The child runs this one test whatever shard of the suite this process is.
    const std::string Command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(ChildMarker) +
                                "=1 " + EndToEndSupport::UnderXServer("1024x768x24") +
                                std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                                "--gtest_filter=WindowX11." + Name + " >" + Folder + "/child.log 2>&1";
    const int Result = std::system(Command.c_str());
    std::string Log;
    if (FILE* F = std::fopen((Folder + "/child.log").c_str(), "r")) {
      char Buffer[4096];
      size_t Got;
      while ((Got = std::fread(Buffer, 1, sizeof(Buffer), F)) > 0) Log.append(Buffer, Got);
      std::fclose(F);
    }
    EXPECT_TRUE(WIFEXITED(Result) && WEXITSTATUS(Result) == 0) << Log;
    EXPECT_NE(Log.find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran no test:\n" << Log;
  }

  // Opens the window on the virtual X server and gives it the input focus.
  void OpenFocusedWindow() {
    X11 = std::make_unique<EnvScope>("SDL_VIDEODRIVER", "x11");
    ASSERT_TRUE(InitWindow());
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &Info));
    WindowId = std::to_string(Info.info.x11.window);
    ASSERT_EQ(Xdotool("windowfocus --sync " + WindowId), 0);
    WaitFor([] { return false; }, 100); // let the focus arrive
    Keys.clear();
    Log.clear();
  }

  int Xdotool(const std::string& Args) { return std::system(("xdotool " + Args + " >/dev/null 2>&1").c_str()); }

  // Pumps until Done or the time runs out (a bound, not an expectation of speed).
  template <typename F> void WaitFor(F Done, uint32_t LimitMs = 10000) {
    const uint32_t Start = GetTicks();
    while (!Done() && GetTicks() - Start < LimitMs) {
      ProcessMessages();
      Delay(5);
    }
    ProcessMessages();
  }

  std::unique_ptr<EnvScope> X11;
  std::string WindowId;
};

} // namespace

TEST_F(WindowX11, TypedKeysAndClicksBecomeTheProgramsEvents) {
  if (std::getenv(ChildMarker) == nullptr) return RunUnderVirtualX();
  OpenFocusedWindow();
  ASSERT_EQ(Xdotool("key --delay 20 shift+a KP_Enter F11 ctrl+c"), 0);
  WaitFor([&] { return Keys.size() >= 12; });
  // The presses in typing order (xdotool may let a chord's keys go in either order).
  struct Want {
    int32_t Code;
    int32_t Char;
    int32_t Modifiers; // of Shift and Ctrl
  };
  const Want Presses[] = {{304, 0, ModLeftShift}, {'a', 'A', ModLeftShift}, {KeyKeypadEnter, 13, 0},
                          {292, 0, 0},           {306, 0, ModLeftCtrl},    {'c', 3, ModLeftCtrl}};
  std::vector<TKeyEvent> Down, Up;
  for (const TKeyEvent& E : Keys) (E.Pressed ? Down : Up).push_back(E);
  ASSERT_EQ(Down.size(), 6u);
  for (size_t I = 0; I < Down.size(); ++I) {
    SCOPED_TRACE("press " + std::to_string(I));
    EXPECT_FALSE(Down[I].Repeat);
    EXPECT_EQ(Down[I].KeyCode, Presses[I].Code);
    EXPECT_EQ(Down[I].Char, Presses[I].Char);
    EXPECT_EQ(Down[I].Modifiers & (ModLeftShift | ModLeftCtrl), Presses[I].Modifiers);
  }
  // Every key is released once, with its release bit and the character it typed.
  ASSERT_EQ(Up.size(), 6u);
  for (const Want& P : Presses) {
    SCOPED_TRACE("release of " + std::to_string(P.Code));
    int Found = 0;
    for (const TKeyEvent& E : Up)
      if (E.KeyCode == P.Code + KeyReleased) {
        ++Found;
        EXPECT_EQ(E.Char, P.Char);
      }
    EXPECT_EQ(Found, 1);
  }

  // A right click, then the wheel towards the user (X button 5) and away (4).
  std::vector<std::pair<int32_t, int32_t>> Moves;
  TWindowHandlers H;
  H.MouseMoved = [&](int32_t X, int32_t Y) { Moves.push_back({X, Y}); };
  H.MouseButton = [this](int32_t Code) { Log.push_back(std::to_string(Code)); };
  SetHandlers(H);
  Log.clear();
  ASSERT_EQ(Xdotool("mousemove --window " + WindowId + " 100 50 click 3 click 5 click 4"), 0);
  WaitFor([&] { return Log.size() >= 7; });
  EXPECT_EQ(Log, (std::vector<std::string>{"3", "-3", "0", "4", "0", "5", "0"}));
  ASSERT_FALSE(Moves.empty());
  EXPECT_EQ(Moves.back(), std::make_pair(100, 50));
}

// The program's own input path with the real pointer: the window at 200,300 on the
// screen, the pointer moved off it above and to its right. A pointer that left the
// window is where it really is, over no menu bar, and the function keys reach the
// program; over the bar's rows inside the window the bar shows and takes the keys.
TEST_F(WindowX11, APointerOffTheWindowIsOverNoBarAndFunctionKeysWork) {
  if (std::getenv(ChildMarker) == nullptr) return RunUnderVirtualX();
  CoreTestSupport::TCoreTestClock Clock;
  const std::string OldProgramDirectory = Globals::ProgramDirectory;
  Globals::ProgramDirectory = Folder + "/";
  HeadlessShell::CreateEngine(&Clock, [](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
    return std::make_unique<CoreTestSupport::TCountingSound>(Mixer);
  });
  HeadlessShell::CreatePagesOnTheBaseScreen();
  struct TEnd {
    std::string Directory;
    ~TEnd() {
      MainCore::Steps::DoneWindow();
      MainCore::Steps::DestroyPages();
      HeadlessShell::DestroyEngine();
      Globals::ProgramDirectory = Directory;
    }
  } End{OldProgramDirectory};

  X11 = std::make_unique<EnvScope>("SDL_VIDEODRIVER", "x11");
  ASSERT_TRUE(MainCore::Steps::InitWindow());
  ASSERT_EQ(UnitWin32Core::ClientWidth, 640);
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &Info));
  WindowId = std::to_string(Info.info.x11.window);
  ASSERT_EQ(Xdotool("windowmove --sync " + WindowId + " 200 300"), 0);
  ASSERT_EQ(Xdotool("windowfocus --sync " + WindowId), 0);
  Globals::Page = Pages::pgInfo;

  // Each case moves the pointer, waits for its place, then presses a function key. Over
  // the bar, the bar takes the key (and Right after it selects the bar's next item: both
  // keys arrived); elsewhere the key switches the page.
  struct TCase {
    const char* Name;
    const char* Move; // xdotool's screen position
    int32_t X, Y;     // the logical position that results
    bool Over;
    const char* Key;
    Pages::TPageNumber Page;
  };
  const TCase Cases[] = {
      {"inside, over File on the bar", "mousemove 212 305", 12, 5, true, "F9", Pages::pgInfo},
      {"150 pixels above the window", "mousemove 350 150", 150, -150, false, "F9", Pages::pgLoadModule},
      {"back over File", "mousemove 212 305", 12, 5, true, "F2", Pages::pgLoadModule},
      {"just right of the window, on the bar's rows", "mousemove 840 305", 640, 5, false, "F2",
       Pages::pgPatternEditor},
      {"just above the window", "mousemove 212 299", 12, -1, false, "F12", Pages::pgVariables},
      {"just left of the window", "mousemove 199 305", -1, 5, false, "F2", Pages::pgPatternEditor},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(Xdotool(C.Move), 0);
    WaitFor([&] { return Globals::MouseX == C.X && Globals::MouseY == C.Y; });
    EXPECT_EQ(Globals::MouseX, C.X);
    EXPECT_EQ(Globals::MouseY, C.Y);
    EXPECT_EQ(CustomTopMenu::BarHover, C.Over);
    if (C.Over) {
      ASSERT_EQ(CustomTopMenu::Bar.Selected, 0);
      ASSERT_EQ(Xdotool(std::string("key --delay 50 ") + C.Key + " Right"), 0);
      WaitFor([] { return CustomTopMenu::Bar.Selected == 1; });
      EXPECT_EQ(CustomTopMenu::Bar.Selected, 1);
    } else {
      ASSERT_EQ(Xdotool(std::string("key ") + C.Key), 0);
      WaitFor([&] { return Globals::Page == C.Page; });
    }
    EXPECT_EQ(Globals::Page, C.Page);
  }
}

}  // namespace WindowX11Test
