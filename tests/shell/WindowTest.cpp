// The window layer with a real window and OpenGL context (SDL's offscreen
// driver): opening, resize snapping, full screen, events through the queue,
// the clipboard, the keyboard state, failures and MIDI input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/Keyboard.h"
#include "platform/MIDIInputDevice.h"
#include "WindowTestSupport.h"

namespace WindowTest {

using namespace UnitWin32Core;
using WindowTestSupport::EnvScope;

namespace {

class Window : public WindowTestSupport::WindowFixture {
protected:
  SDL_Window* Handle() { return SDL_GL_GetCurrentWindow(); }
};

} // namespace

TEST_F(Window, OpensAtTheConfiguredSizeWithItsOpenGLEntryPoints) {
  Config.ScreenWidth = 800;
  Config.ScreenHeight = 496;
  void* FramebufferEntry = nullptr;
  void* BufferEntry = nullptr;
  TWindowHandlers H;
  H.Resized = [this](int32_t W, int32_t Ht) { Sizes.push_back({W, Ht}); };
  H.LoadGL = [&](void* (*Loader)(const char*)) {
    FramebufferEntry = Loader("glGenFramebuffersEXT");
    BufferEntry = Loader("glBindBuffer");
    return FramebufferEntry != nullptr && BufferEntry != nullptr;
  };
  SetHandlers(H);
  ASSERT_TRUE(InitWindow());
  EXPECT_NE(FramebufferEntry, nullptr);
  EXPECT_NE(BufferEntry, nullptr);
  EXPECT_TRUE(WindowReady);
  EXPECT_FALSE(IsFullscreen);
  EXPECT_EQ(ClientWidth, 800);
  EXPECT_EQ(ClientHeight, 496);
  ASSERT_FALSE(Sizes.empty());
  EXPECT_EQ(Sizes.back(), std::make_pair(800, 496));
  EXPECT_GT(DesktopWidth, 0);
  EXPECT_GT(DesktopBits, 0);
  EXPECT_NE(GetGLProcAddress("glBindBuffer"), nullptr);
  EXPECT_TRUE(Messages.empty());
  DoneWindow();
  EXPECT_EQ(Handle(), nullptr);
  EXPECT_EQ(GetGLProcAddress("glBindBuffer"), nullptr);

  // Missing entry points end the start without a message.
  H.LoadGL = [](void* (*)(const char*)) { return false; };
  SetHandlers(H);
  EXPECT_FALSE(InitWindow());
  EXPECT_EQ(Handle(), nullptr);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(Window, ResizeModeSnapsTheClientAreaToWholeCells) {
  struct Case {
    int32_t CharWidth, CharHeight;
    bool ResizeMode;
    int32_t Width, Height;
    int32_t WantWidth, WantHeight;
  };
  const Case Cases[] = {
      {8, 8, true, 645, 403, 640, 400},
      {12, 16, true, 970, 810, 960, 800},
      {8, 8, true, 648, 408, 648, 408}, // already whole cells
      {8, 8, true, 5, 3, 8, 8},         // never below one cell
      {8, 8, false, 645, 403, 645, 403}, // rescale mode keeps any size
  };
  ASSERT_TRUE(InitWindow());
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height));
    Config.CharWidth = C.CharWidth;
    Config.CharHeight = C.CharHeight;
    Config.ResizeMode = C.ResizeMode;
    Sizes.clear();
    SDL_SetWindowSize(Handle(), C.Width, C.Height);
    Pump();
    int W = 0, H = 0;
    SDL_GetWindowSize(Handle(), &W, &H);
    EXPECT_EQ(W, C.WantWidth);
    EXPECT_EQ(H, C.WantHeight);
    EXPECT_EQ(ClientWidth, C.WantWidth);
    EXPECT_EQ(ClientHeight, C.WantHeight);
    ASSERT_FALSE(Sizes.empty());
    EXPECT_EQ(Sizes.back(), std::make_pair(C.WantWidth, C.WantHeight));
  }
}

TEST_F(Window, FullScreenIsABorderlessDesktopSizedWindow) {
  Config.ScreenWidth = 800;
  Config.ScreenHeight = 496;
  Config.CharWidth = 12; // the desktop need not be whole cells: no snapping in full screen
  Config.CharHeight = 16;
  ASSERT_TRUE(InitWindow());
  SDL_SetWindowPosition(Handle(), 30, 40);
  Pump();

  // The core's toggle: the configured size goes to the desktop size and back.
  int32_t WindowedWidth = 0, WindowedHeight = 0;
  const bool& Fullscreen = Config.Fullscreen;
  auto Toggle = [&] {
    ToggleFullscreenSizes({Config.Fullscreen, Config.ScreenWidth, Config.ScreenHeight, WindowedWidth, WindowedHeight,
                           DesktopWidth, DesktopHeight});
    Pump();
  };
  Toggle();
  EXPECT_TRUE(Fullscreen);
  EXPECT_TRUE(IsFullscreen);
  EXPECT_EQ(Config.ScreenWidth, DesktopWidth);
  EXPECT_EQ(WindowedWidth, 800);
  EXPECT_EQ(WindowX, 30); // the framed window's place, kept for the way back
  EXPECT_EQ(WindowY, 40);
  EXPECT_EQ(ClientWidth, DesktopWidth);
  EXPECT_EQ(ClientHeight, DesktopHeight);
  EXPECT_TRUE(SDL_GetWindowFlags(Handle()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  SetFullscreen(true); // no change
  EXPECT_TRUE(IsFullscreen);
  SDL_SetWindowPosition(Handle(), 0, 0);
  Pump();
  EXPECT_EQ(WindowX, 30); // moves in full screen leave the framed position alone

  Toggle();
  EXPECT_FALSE(Fullscreen);
  EXPECT_FALSE(IsFullscreen);
  EXPECT_EQ(Config.ScreenWidth, 800);
  EXPECT_EQ(Config.ScreenHeight, 496);
  EXPECT_FALSE(SDL_GetWindowFlags(Handle()) & SDL_WINDOW_FULLSCREEN);
  int W = 0, H = 0, X = 0, Y = 0;
  SDL_GetWindowSize(Handle(), &W, &H);
  EXPECT_EQ(W, 792); // the configured size, snapped to 12 x 16 cells
  EXPECT_EQ(H, 496);
  SDL_GetWindowPosition(Handle(), &X, &Y);
  EXPECT_EQ(X, 30);
  EXPECT_EQ(Y, 40);
  DoneWindow();

  // The configured full-screen flag opens the window in full screen.
  Config.Fullscreen = true;
  ASSERT_TRUE(InitWindow());
  Pump();
  EXPECT_TRUE(IsFullscreen);
  EXPECT_EQ(ClientWidth, DesktopWidth);
}

// A size the program asks for is brought within the screen's usable area, each side
// on its own or keeping the proportion; an unknown screen still bounds it.
TEST_F(Window, FitToScreenBoundsEverySize) {
  struct Case {
    int32_t Width, Height;
    bool KeepShape;
    int32_t WantWidth, WantHeight;
  };
  const Case Cases[] = {
      {640, 400, false, 640, 400},
      {1280, 1024, true, 1280, 1024},          // exactly the area
      {2560, 1600, false, 1280, 1024},
      {2560, 1600, true, 1280, 800},           // the width binds
      {1000, 2048, true, 500, 1024},           // the height binds
      {3000, 200, false, 1280, 200},
      {INT32_MAX, INT32_MAX, false, 1280, 1024},
      {INT32_MAX, INT32_MAX, true, 1024, 1024},
      {INT32_MAX, 1, true, 1280, 1},           // never below one pixel
      {0, -1, false, 1, 1},
      {INT32_MIN, 500, true, 1, 500},
  };
  SetScreenAreaQuery([](int32_t& W, int32_t& H) {
    W = 1280;
    H = 1024;
    return true;
  });
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height) + (C.KeepShape ? " keeping shape" : ""));
    int32_t W = C.Width, H = C.Height;
    FitToScreen(W, H, C.KeepShape);
    EXPECT_EQ(W, C.WantWidth);
    EXPECT_EQ(H, C.WantHeight);
  }
  // A screen that cannot tell its area, and one beyond any window: the longest side.
  for (const bool Known : {false, true}) {
    SetScreenAreaQuery([Known](int32_t& W, int32_t& H) {
      W = H = 100000;
      return Known;
    });
    int32_t W = INT32_MAX, H = 300;
    FitToScreen(W, H);
    EXPECT_EQ(W, MostClientSide);
    EXPECT_EQ(H, 300);
  }
}

// The window never opens or is set larger than the screen offers; a size the window
// system gives it is taken as it is.
TEST_F(Window, SizesTheProgramAsksForStayWithinTheScreen) {
  Config.ResizeMode = false; // sizes as asked, not snapped to cells
  ASSERT_TRUE(InitWindow());
  SDL_Rect Usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &Usable), 0) << SDL_GetError();
  int32_t Largest[2] = {0, 0};
  ASSERT_TRUE(LargestClientSize(Largest[0], Largest[1]));
  EXPECT_EQ(Largest[0], std::min(Usable.w, MostClientSide)); // no frame around an offscreen window
  EXPECT_EQ(Largest[1], std::min(Usable.h, MostClientSide));
  DoneWindow();

  // The start with a saved size: the offscreen driver's own screen.
  struct Case {
    int32_t Width, Height;
    int32_t WantWidth, WantHeight;
  };
  const Case Starts[] = {
      {INT32_MAX, INT32_MAX, Largest[0], Largest[1]},
      {Largest[0] + 1, 300, Largest[0], 300},
      {0, 0, 1, 1},
      {-1, -1, 1, 1},
  };
  for (const Case& C : Starts) {
    SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height));
    Config.ScreenWidth = C.Width;
    Config.ScreenHeight = C.Height;
    Sizes.clear();
    ASSERT_TRUE(InitWindow());
    EXPECT_EQ(ClientWidth, C.WantWidth);
    EXPECT_EQ(ClientHeight, C.WantHeight);
    ASSERT_FALSE(Sizes.empty());
    EXPECT_EQ(Sizes.back(), std::make_pair(C.WantWidth, C.WantHeight)); // the configured size follows
    DoneWindow();
  }

  // Every later request, on a screen of 900 x 700.
  SetScreenAreaQuery([](int32_t& W, int32_t& H) {
    W = 900;
    H = 700;
    return true;
  });
  Config.ScreenWidth = 800;
  Config.ScreenHeight = 600;
  ASSERT_TRUE(InitWindow());
  auto Client = [this] {
    Pump();
    int W = 0, H = 0;
    SDL_GetWindowSize(Handle(), &W, &H);
    EXPECT_EQ(std::make_pair(ClientWidth, ClientHeight), std::make_pair(int32_t(W), int32_t(H)));
    return std::make_pair(int32_t(W), int32_t(H));
  };
  Config.ScreenWidth = 5000;
  Config.ScreenHeight = 5000;
  ApplyWindowSize();
  EXPECT_EQ(Client(), std::make_pair(900, 700));
  Config.ScreenWidth = 640; // taller than the screen: only the height is cut
  Config.ScreenHeight = 2048;
  ApplyWindowSize();
  EXPECT_EQ(Client(), std::make_pair(640, 700));

  // Full screen and back to a windowed size larger than the screen.
  int32_t WindowedWidth = 0, WindowedHeight = 0;
  auto Toggle = [&] {
    ToggleFullscreenSizes({Config.Fullscreen, Config.ScreenWidth, Config.ScreenHeight, WindowedWidth, WindowedHeight,
                           DesktopWidth, DesktopHeight});
  };
  Toggle();
  ASSERT_TRUE(IsFullscreen);
  WindowedWidth = 3000;
  WindowedHeight = 3000;
  Toggle();
  EXPECT_FALSE(IsFullscreen);
  EXPECT_EQ(std::make_pair(Config.ScreenWidth, Config.ScreenHeight), std::make_pair(900, 700));
  EXPECT_EQ(Client(), std::make_pair(900, 700));

  // The window system may make the window larger: that size is served.
  Sizes.clear();
  SDL_SetWindowSize(Handle(), 1200, 900);
  EXPECT_EQ(Client(), std::make_pair(1200, 900));
  ASSERT_FALSE(Sizes.empty());
  EXPECT_EQ(Sizes.back(), std::make_pair(1200, 900));
}

TEST_F(Window, QueuedEventsReachTheHandlers) {
  ASSERT_TRUE(InitWindow());
  Pump();
  Keys.clear();
  Log.clear();
  auto Push = [](SDL_Event E) { ASSERT_EQ(SDL_PushEvent(&E), 1); };
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_KEYDOWN;
  E.key.keysym.scancode = SDL_SCANCODE_F4;
  E.key.keysym.sym = SDLK_F4;
  E.key.keysym.mod = KMOD_LALT;
  Push(E); // Alt+F4 is a key like any other: the window stays
  E.type = SDL_KEYUP;
  Push(E);
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_DROPBEGIN;
  Push(E);
  E.type = SDL_DROPFILE;
  E.drop.file = SDL_strdup("/music/a.xm ");
  Push(E);
  E.drop.file = SDL_strdup("/music/b.xm");
  Push(E);
  E.drop.file = nullptr;
  E.type = SDL_DROPCOMPLETE;
  Push(E);
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_WINDOWEVENT;
  E.window.event = SDL_WINDOWEVENT_CLOSE;
  E.window.windowID = SDL_GetWindowID(Handle());
  Push(E);
  Pump(1);
  ASSERT_EQ(Keys.size(), 2u);
  EXPECT_EQ(Keys[0].KeyCode, KeyF1 + 3);
  EXPECT_EQ(Keys[0].Modifiers, ModLeftAlt);
  EXPECT_EQ(Keys[1].KeyCode, KeyF1 + 3 + KeyReleased);
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files[0].Source, frsDropped);
  EXPECT_EQ(Files[0].Load, "/music/a.xm");
  EXPECT_EQ(Log, std::vector<std::string>{"close"});
  EXPECT_NE(Handle(), nullptr);
}

TEST_F(Window, ClipboardTextIsConvertedAtTheEdge) {
  // Without a window the program keeps its own clipboard.
  SetClipboardText("pattern\xe9");
  EXPECT_EQ(GetClipboardText(), "pattern\xe9");
  ASSERT_TRUE(InitWindow());
  SetClipboardText("\xe9t\xe9 \x80");
  char* Text = SDL_GetClipboardText();
  EXPECT_STREQ(Text, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac");
  SDL_free(Text);
  ASSERT_EQ(SDL_SetClipboardText("na\xc3\xafve \xe2\x9c\x93"), 0);
  EXPECT_EQ(GetClipboardText(), "na\xefve ?");
}

TEST_F(Window, ModifierStateReadsTheKeyboard) {
  EXPECT_EQ(GetModifierState(), 0); // no window, no keyboard state
  ASSERT_TRUE(InitWindow());
  SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_CAPS));
  EXPECT_EQ(GetModifierState(), 0x2201);
  EXPECT_EQ(Platform::GetModifierState(), 0x2201); // the provider the engine reads
  SDL_SetModState(KMOD_NONE);
}

TEST_F(Window, AWindowThatCannotBeMadeSaysSoAndFreesTheSocket) {
  EnvScope NoDriver("SDL_VIDEODRIVER", "no-such-driver");
  Config.CommandLineFileName = "song.xm";
  EXPECT_FALSE(InitWindow());
  EXPECT_EQ(Messages, std::vector<std::string>{"Failed to register the window class!"});
  EXPECT_FALSE(std::filesystem::exists(Folder + "/ombrivaster.socket"));
}

// With no display SDL falls back on its offscreen driver, where the program would
// run unseen: unless that driver was asked for by name, the start fails and says so.
TEST_F(Window, WithoutADisplayTheStartSaysSoAndFails) {
  struct TCase {
    const char* Name;
    const char* Display;    // DISPLAY (nil: unset)
    const char* Driver;     // SDL_VIDEODRIVER (nil: unset)
    const char* Said;       // on stderr; nil: the window opens
  };
  const TCase Cases[] = {
      {"no display named", nullptr, nullptr, "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {"a display that is not there", ":31999", nullptr, "no display found (none could be opened: DISPLAY=:31999)"},
      {"the offscreen driver asked for", nullptr, "offscreen", nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EnvScope Display("DISPLAY", C.Display);
    EnvScope Wayland("WAYLAND_DISPLAY", nullptr);
    EnvScope Driver("SDL_VIDEODRIVER", C.Driver);
    Messages.clear();
    testing::internal::CaptureStderr();
    const bool Opened = InitWindow();
    const std::string Said = testing::internal::GetCapturedStderr();
    const char* Chosen = Opened ? SDL_GetCurrentVideoDriver() : nullptr;
    if (Opened && C.Said != nullptr && std::strcmp(Chosen, "offscreen") != 0 && std::strcmp(Chosen, "dummy") != 0)
      GTEST_SKIP() << "this machine has a display without X or Wayland: " << Chosen;
    if (C.Said == nullptr) {
      EXPECT_TRUE(Opened);
      EXPECT_TRUE(Messages.empty());
      DoneWindow();
      continue;
    }
    EXPECT_FALSE(Opened);
    EXPECT_FALSE(HandedOver());
    EXPECT_NE(Said.find(C.Said), std::string::npos) << Said;
    EXPECT_EQ(Messages, std::vector<std::string>{"Unable to create window!"});
    EXPECT_FALSE(std::filesystem::exists(Folder + "/ombrivaster.socket"));
  }
}

TEST_F(Window, MIDIInputArrivesOnTheGUIThread) {
  // A two-port fake that reports whether its last Open succeeded.
  struct Recording : Platform::TFakeMIDIInputDevice {
    explicit Recording(bool& Opened) : TFakeMIDIInputDevice(2), Opened(Opened) {}
    bool Open(int32_t Port, Platform::TMIDIInputCallback Callback) override {
      return Opened = TFakeMIDIInputDevice::Open(Port, std::move(Callback));
    }
    bool& Opened;
  };
  Recording* Device = nullptr;
  bool Opened = false;
  int Made = 0;
  SetMIDIInputFactory([&]() -> std::unique_ptr<Platform::TMIDIInputDevice> {
    ++Made;
    auto D = std::make_unique<Recording>(Opened);
    Device = D.get();
    return D;
  });
  // Disabled: nothing is opened.
  OpenMIDIInput();
  EXPECT_EQ(Made, 0);

  Config.MIDIInEnabled = true;
  Config.MIDIInDevice = 1;
  OpenMIDIInput();
  ASSERT_EQ(Made, 1);
  ASSERT_NE(Device, nullptr);
  EXPECT_TRUE(Opened);
  EXPECT_EQ(Device->OpenPort(), 1);
  // The driver's thread only queues, and ends the main loop's rest; the
  // messages arrive in the next pass.
  Pump(1);
  EXPECT_FALSE(WaitForEvents(0)) << "nothing came";
  std::thread Driver([&] {
    EXPECT_TRUE(Device->Send(0x91, 60, 100));
    EXPECT_TRUE(Device->Send(0xE0, 0x00, 0x40));
  });
  EXPECT_TRUE(WaitForEvents(30000)); // ends at once when woken; the limit only stops a broken rest
  Driver.join();
  EXPECT_TRUE(MIDI.empty());
  Pump(1); // headless: no window needed
  EXPECT_EQ(MIDI, (std::vector<uint32_t>{0x643C91, 0x4000E0}));
  CloseMIDIInput();

  // A port that does not exist: no input, no message.
  Config.MIDIInDevice = 2;
  OpenMIDIInput();
  EXPECT_EQ(Made, 2);
  EXPECT_FALSE(Opened); // and the device is gone
  Pump(1);
  EXPECT_EQ(MIDI.size(), 2u);
  EXPECT_TRUE(Messages.empty());
}

}  // namespace WindowTest
