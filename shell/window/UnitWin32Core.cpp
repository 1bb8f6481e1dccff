// The window layer over SDL2: window, OpenGL context, events, full screen,
// clipboard, single instance and MIDI input.
#include "shell/window/UnitWin32Core.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/MIDIInputDevice.h"
#include "shell/window/EventTranslation.h"
#include "shell/window/EventWait.h"
#include "shell/window/PartialPresent.h"
#include "shell/window/SingleInstance.h"
#include "shell/window/X11Window.h"

namespace UnitWin32Core {

bool WindowReady = false;
int32_t WindowX = 0;
int32_t WindowY = 0;
bool IsFullscreen = false;
bool LeftShiftDown = false;
bool RightShiftDown = false;
int32_t DesktopBits = 32;
int32_t DesktopWidth = 0;
int32_t DesktopHeight = 0;
int32_t ClientWidth = 0;
int32_t ClientHeight = 0;

namespace {

TWindowHandlers Handlers;
std::function<TWindowConfig()> ConfigQuery;
SDL_Window* Window = nullptr;
SDL_GLContext Context = nullptr;
bool VideoUp = false;
TEventTranslator Translator;
TInstanceChannel Instance;
TEventWatcher Watcher;
std::string LocalClipboard;
std::function<void(const std::string&)> MessageBoxHook;
std::function<bool(int32_t&, int32_t&)> AreaQuery;
bool InstanceTookOver = false; // the last InitWindow's false: a running instance took the file

// MIDI input: the driver's thread only queues; the GUI thread drains.
constexpr size_t MIDIQueueLimit = 4096;
std::mutex MIDIQueueLock;
std::vector<uint32_t> MIDIQueue;
std::unique_ptr<Platform::TMIDIInputDevice> MIDIIn;
std::function<std::unique_ptr<Platform::TMIDIInputDevice>()> MIDIFactory;

TWindowConfig Config() { return ConfigQuery ? ConfigQuery() : TWindowConfig{}; }

// The GUI thread's wake-up: a flag with its condition (without a window) and,
// with one, an event of our own in SDL's queue, which ends SDL's wait.
std::mutex WaitLock;
std::condition_variable WaitSignal;
bool WakePending = false;
std::atomic<bool> WakeEvents{false};
uint32_t WakeEventType = 0;

// The system's request to end: SIGTERM and SIGINT are the window layer's own from
// before the video system starts until DoneWindow. Its handler only raises a flag
// and wakes the rest through the watcher's pipe; the next ProcessMessages hands the
// request to the Quit handler. SDL is told to leave these signals alone: its
// handler only marks a quit for its next pump (and puts itself back with signal()),
// and nothing of that stops a rest that has already begun or is about to.
//
// Once a request has reached Quit (from a signal or as SDL_QUIT), WaitForEvents no
// longer waits: the frame that delivered the request still ends with the main
// loop's rest, and for an idle program that rest would last until an event that
// never comes.
std::atomic<bool> QuitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
bool QuitAsked = false;
constexpr int QuitSignals[2] = {SIGTERM, SIGINT};
struct sigaction QuitActionsBefore[2];
bool QuitSignalTaken[2] = {false, false};

extern "C" void OnQuitSignal(int) {
  const int SavedErrno = errno;
  QuitSignalled.store(true);
  WakeWatcherFromSignal();
  errno = SavedErrno;
}

// A signal that is ignored stays so (a start under nohup, a background job's
// SIGINT); whatever else was there comes back with GiveBackQuitSignals.
void TakeQuitSignals() {
  for (int I = 0; I < 2; ++I) {
    if (QuitSignalTaken[I]) continue;
    struct sigaction Current {};
    if (sigaction(QuitSignals[I], nullptr, &Current) != 0) continue;
    if (!(Current.sa_flags & SA_SIGINFO) && Current.sa_handler == SIG_IGN) continue;
    struct sigaction Ours {};
    Ours.sa_handler = OnQuitSignal;
    Ours.sa_flags = SA_RESTART;
    sigemptyset(&Ours.sa_mask);
    QuitSignalTaken[I] = sigaction(QuitSignals[I], &Ours, &QuitActionsBefore[I]) == 0;
  }
}

void GiveBackQuitSignals() {
  for (int I = 0; I < 2; ++I) {
    if (QuitSignalTaken[I]) sigaction(QuitSignals[I], &QuitActionsBefore[I], nullptr);
    QuitSignalTaken[I] = false;
  }
}

// A new window session starts without a request; one that came before is the
// previous session's.
void ForgetQuit() {
  QuitSignalled.store(false);
  QuitAsked = false;
}

// On the GUI thread: the Quit handler learns of the request.
void DeliverQuit() {
  QuitAsked = true;
  if (Handlers.Quit) Handlers.Quit();
}

// The system's OpenGL driver and desktop bus keep what they allocate while the
// video system starts and a context is made until the process ends (or lose it
// when the driver is unloaded): not the program's leaks, so the leak checker of
// the instrumented build does not count them. Nor does it count the error text SDL
// keeps, in storage of the calling thread's own, for a push refused by a full queue.
struct TSystemAllocations {
#if defined(__SANITIZE_ADDRESS__)
  TSystemAllocations() { __lsan_disable(); }
  ~TSystemAllocations() { __lsan_enable(); }
#else
  TSystemAllocations() {} // a user-provided constructor: the guards are not "unused"
#endif
};

// Ends the window layer's own rest (any thread).
void WakeRest() {
  {
    std::lock_guard<std::mutex> Guard(WaitLock);
    WakePending = true;
  }
  WaitSignal.notify_all();
}

// Wakes the GUI thread's wait (any thread).
void SignalMain() {
  WakeRest();
  if (WakeEvents.load()) {
    SDL_Event Event{};
    Event.type = WakeEventType;
    TSystemAllocations Ignored;
    SDL_PushEvent(&Event);
  }
}

// How the main loop's rest waits on the current video driver. SDL's own wait blocks
// on the window system's connection only where the driver has one to wait on (X11,
// Wayland). On the others it is a loop that pumps every millisecond and, on the
// offscreen driver, leaves a poll marker (SDL_POLLSENTINEL) in the queue on each
// pass, which a wait without an event to fill never takes out again: an idle
// program's queue grew by several hundred markers a second, each pass walked all of
// them (the processor time grew with the idle time), and once the queue was full
// (65535 events, after two or three minutes) the wake-up of a termination signal
// could no longer get in, and nothing ended the rest. Elsewhere the rest is the
// window layer's own, on its condition, which every event put into SDL's queue
// signals (an event watch). The offscreen and dummy drivers take no input, so
// nothing else can come; on any other driver the rest also pumps SDL's events
// every RestSliceMs.
enum class TRest { SDLWait, OwnWait, OwnWaitWithPumps };
TRest Rest = TRest::OwnWaitWithPumps;
constexpr int32_t RestSliceMs = 10;

bool DriverIs(std::initializer_list<const char*> Names) {
  const char* Driver = SDL_GetCurrentVideoDriver();
  if (Driver == nullptr) return false;
  for (const char* Name : Names)
    if (std::strcmp(Driver, Name) == 0) return true;
  return false;
}

TRest DriversRest() {
  if (DriverIs({"x11", "wayland"})) return TRest::SDLWait;
  if (DriverIs({"offscreen", "dummy"})) return TRest::OwnWait;
  return TRest::OwnWaitWithPumps;
}

// True when the video system found no display and fell back on a driver without
// one, which nobody asked for by name: a window there would be seen by nobody and
// take no input.
bool DisplayMissing() {
  const char* Asked = std::getenv("SDL_VIDEODRIVER");
  if (Asked != nullptr && Asked[0] != 0) return false;
  return DriverIs({"offscreen", "dummy"});
}

// What the environment named as displays, for the message of DisplayMissing.
std::string DisplaysTried() {
  std::string Named;
  for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* Value = std::getenv(Variable);
    if (Value == nullptr || Value[0] == 0) continue;
    Named += std::string(Named.empty() ? "" : ", ") + Variable + "=" + Value;
  }
  return Named.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : "none could be opened: " + Named;
}

// Whether an event waits in SDL's queue (its poll markers do not count), after the
// driver's pump where the rest pumps.
bool SDLEventQueued() {
  if (Rest == TRest::OwnWaitWithPumps) SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// An event reached SDL's queue, on whatever thread put it there (the poll marker
// of the GUI thread's own pass is none).
int OnSDLEvent(void*, SDL_Event* Event) {
  if (Event->type != SDL_POLLSENTINEL) WakeRest();
  return 0;
}

void StartWaking() {
  WakeEventType = SDL_RegisterEvents(1);
  WakeEvents = WakeEventType != static_cast<uint32_t>(-1);
  if (Rest != TRest::SDLWait) SDL_AddEventWatch(OnSDLEvent, nullptr);
  Watcher.Start(&Instance, SignalMain);
}

void StopWaking() {
  Watcher.Stop();
  WakeEvents = false;
  SDL_DelEventWatch(OnSDLEvent, nullptr);
}

int StartVideo() {
  TSystemAllocations Ignored;
  // Mesa's software renderer hands every flush of a frame to a thread per
  // processor, which all wake for it: for frames drawn in their changed parts
  // that costs more than the drawing (about half of the program's processor
  // time while a song plays), so it draws in the program's own thread unless
  // the user asked for threads.
  setenv("LP_NUM_THREADS", "0", 0);
  return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

void ReadDesktop() {
  SDL_DisplayMode Mode;
  const int Display = Window != nullptr ? std::max(SDL_GetWindowDisplayIndex(Window), 0) : 0;
  if (SDL_GetDesktopDisplayMode(Display, &Mode) != 0) return;
  DesktopWidth = Mode.w;
  DesktopHeight = Mode.h;
  const int Bits = static_cast<int>(SDL_BITSPERPIXEL(Mode.format));
  DesktopBits = Bits > 0 ? Bits : 32;
}

// Asks the window for a client area of the given size, brought within the screen.
void AskClientSize(int32_t Width, int32_t Height) {
  FitToScreen(Width, Height);
  SDL_SetWindowSize(Window, Width, Height);
}

void RaiseWindow() {
  if (Window == nullptr) return;
  if (SDL_GetWindowFlags(Window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(Window);
  SDL_RaiseWindow(Window);
}

// Where parts of the back buffer are shown (see PartialPresent), the GL back
// buffer keeps the size the window had at the last swap: a part of a frame drawn
// after the window changed size would lie outside it. So a new size (or a part
// refused for it) brings a swap of the last picture, which the window shows anyway,
// and the next frame, drawn into a back buffer of the window's size, is shown whole.
int32_t BufferWidth = 0;
int32_t BufferHeight = 0;

void FollowClientSize(bool Refused) {
  if (!PartialPresent::Available() || Window == nullptr) return;
  if (!Refused && ClientWidth == BufferWidth && ClientHeight == BufferHeight) return;
  BufferWidth = ClientWidth;
  BufferHeight = ClientHeight;
  SDL_GL_SwapWindow(Window);
  if (Handlers.Exposed) Handlers.Exposed();
}

// Snaps the client area to whole cells in resize mode, then reports its size.
void UpdateClientSize() {
  if (!WindowReady || Window == nullptr) return;
  // The size the X server gives the window: SDL reports the size it asked for, which
  // the window may not have taken (full screen without a window manager, a size
  // event still on its way).
  int32_t Width = 0, Height = 0;
  if (!X11Window::Size(Window, Width, Height)) SDL_GetWindowSize(Window, &Width, &Height);
  const TWindowConfig C = Config();
  if (!IsFullscreen && C.ResizeMode && C.CharWidth > 0 && C.CharHeight > 0 &&
      (Width % C.CharWidth != 0 || Height % C.CharHeight != 0)) {
    SnapClientSize(Width, Height, C.CharWidth, C.CharHeight);
    SDL_SetWindowSize(Window, Width, Height);
  }
  ClientWidth = Width;
  ClientHeight = Height;
  FollowClientSize(false);
  if (Handlers.Resized) Handlers.Resized(Width, Height);
}

void ReceiveInstanceFile(const std::string& Name) {
  if (Name.empty()) return;
  RaiseWindow();
  if (Handlers.FileRequest) Handlers.FileRequest(frsSecondInstance, Name, TrimFileName(Name));
}

TEventSink Sink() {
  TEventSink S;
  S.Handlers = &Handlers;
  S.SizeChanged = [](int32_t, int32_t) { UpdateClientSize(); };
  S.Moved = [](int32_t X, int32_t Y) {
    if (!IsFullscreen) {
      WindowX = X;
      WindowY = Y;
    }
  };
  S.Activate = [] {
    if (Window != nullptr) SDL_RaiseWindow(Window);
  };
  return S;
}

void DeliverMIDIInput() {
  std::vector<uint32_t> Messages;
  {
    std::lock_guard<std::mutex> Guard(MIDIQueueLock);
    Messages.swap(MIDIQueue);
  }
  for (const uint32_t M : Messages)
    if (Handlers.MIDIInput)
      Handlers.MIDIInput(static_cast<uint8_t>(M & 0xFF), static_cast<uint8_t>((M >> 8) & 0xFF),
                         static_cast<uint8_t>((M >> 16) & 0xFF));
}

void CloseMIDIDevice() {
  if (MIDIIn) MIDIIn->Close();
  MIDIIn.reset();
  std::lock_guard<std::mutex> Guard(MIDIQueueLock);
  MIDIQueue.clear();
}

void StopVideo() {
  if (VideoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  VideoUp = false;
  Rest = TRest::OwnWaitWithPumps;
}

// The unit's start-up: the key table and the keyboard-state provider.
const bool UnitStarted = (BuildKeyTable(), true);

} // namespace

int32_t GetModifierState() {
  if (!VideoUp) return 0;
  return ModifierBits(static_cast<uint16_t>(SDL_GetModState()));
}

void BuildKeyTable() {
  (void)UnitStarted;
  LeftShiftDown = false;
  RightShiftDown = false;
  Platform::SetModifierStateProvider(&GetModifierState);
}

void SetHandlers(TWindowHandlers NewHandlers) { Handlers = std::move(NewHandlers); }
void SetConfigQuery(std::function<TWindowConfig()> Query) { ConfigQuery = std::move(Query); }

bool HandedOver() { return InstanceTookOver; }

bool InitWindow() {
  InstanceTookOver = false;
  BuildKeyTable();
  const TWindowConfig C = Config();
  // A running instance takes the file over; this one ends without a window.
  // One that does not answer leaves this start to run as the first.
  switch (Instance.Claim(InstanceFolder())) {
  case TInstanceChannel::icSecond:
    if (Instance.Send(HandOverName(C.CommandLineFileName))) {
      Instance.Close();
      InstanceTookOver = true;
      return false;
    }
    Instance.Close();
    std::fprintf(stderr, "Ombrivaster: the running instance does not answer; this one runs on its own.\n");
    break;
  case TInstanceChannel::icUnavailable:
    std::fprintf(stderr, "Ombrivaster: no single-instance socket; a second start opens a second window.\n");
    break;
  case TInstanceChannel::icFirst:
    break;
  }

  // Closing the window asks first; only the system's request ends the program.
  // That request is taken before SDL starts, so that none is lost while the
  // window is made.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ForgetQuit();
  TakeQuitSignals();
  if (StartVideo() != 0) {
    std::fprintf(stderr, "Ombrivaster: %s\n", SDL_GetError());
    Instance.Close();
    GiveBackQuitSignals();
    ShowErrorMessage("Failed to register the window class!");
    return false;
  }
  VideoUp = true;
  if (DisplayMissing()) {
    std::fprintf(stderr, "Ombrivaster: no display found (%s); the video system offers only its %s driver, where "
                         "no window can be seen. Set SDL_VIDEODRIVER to run there anyway.\n",
                 DisplaysTried().c_str(), SDL_GetCurrentVideoDriver());
    Instance.Close();
    StopVideo();
    GiveBackQuitSignals();
    ShowErrorMessage("Unable to create window!");
    return false;
  }
  Rest = DriversRest();
  ReadDesktop();
  WindowReady = false;
  if (!CreateGLWindow(C.ScreenWidth, C.ScreenHeight, DesktopBits)) {
    Instance.Close();
    StopVideo();
    GiveBackQuitSignals();
    return false;
  }
  // Vertex buffers and framebuffer objects are needed; without them the
  // program ends without a message.
  const bool HaveExtensions = SDL_GL_ExtensionSupported("GL_ARB_vertex_buffer_object") &&
                              (SDL_GL_ExtensionSupported("GL_EXT_framebuffer_object") ||
                               SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object"));
  if (!HaveExtensions || (Handlers.LoadGL && !Handlers.LoadGL(&GetGLProcAddress))) {
    std::fprintf(stderr, "Ombrivaster: the OpenGL driver lacks vertex buffers, framebuffer objects or an "
                         "entry point of OpenGL 1.2 to 2.0.\n");
    DestroyGLWindow();
    Instance.Close();
    StopVideo();
    GiveBackQuitSignals();
    return false;
  }
  // The context was just made current: its back buffer has the window's size.
  if (PartialPresent::Find(&GetGLProcAddress)) SDL_GetWindowSize(Window, &BufferWidth, &BufferHeight);
  WindowReady = true;
  UpdateClientSize();
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SetFullscreen(C.Fullscreen);
  StartWaking();
  return true;
}

void DoneWindow() {
  StopWaking();
  SetFullscreen(false);
  DestroyGLWindow();
  Instance.Close();
  Translator.Reset();
  StopVideo();
  GiveBackQuitSignals();
  ForgetQuit();
}

bool CreateGLWindow(int32_t Width, int32_t Height, int32_t ColourBits) {
  auto Fail = [](const char* Text) {
    std::fprintf(stderr, "Ombrivaster: %s\n", SDL_GetError());
    DestroyGLWindow();
    ShowErrorMessage(Text);
    return false;
  };
  if (!VideoUp) {
    if (StartVideo() != 0) {
      ShowErrorMessage("Failed to register the window class!");
      return false;
    }
    VideoUp = true;
  }
  // RGBA, double buffered, the desktop's colour depth, a 16-bit depth buffer;
  // where that depth gives no format, any double-buffered RGBA format with a
  // depth buffer serves.
  const int Channel = ColourBits >= 24 ? 8 : ColourBits >= 15 ? 5 : 0;
  FitToScreen(Width, Height); // a saved size may be larger than this screen
  TSystemAllocations Ignored;
  for (int Attempt = 0; Attempt < 2 && Window == nullptr; ++Attempt) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (Attempt == 0 && Channel > 0) {
      SDL_GL_SetAttribute(SDL_GL_RED_SIZE, Channel);
      SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, Channel == 5 ? 6 : Channel);
      SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, Channel);
    }
    Window = SDL_CreateWindow("Ombrivaster", 0, 0, Width, Height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  }
  if (Window == nullptr) return Fail("Unable to create window!");
  WindowX = 0;
  WindowY = 0;
  Context = SDL_GL_CreateContext(Window);
  if (Context == nullptr) return Fail("Unable to create an OpenGL rendering context");
  if (SDL_GL_MakeCurrent(Window, Context) != 0) return Fail("Unable to activate OpenGL rendering context");
  SDL_GL_SetSwapInterval(0); // the main loop paces the frames
  SDL_ShowWindow(Window);
  SDL_RaiseWindow(Window);
  SDL_ShowCursor(SDL_DISABLE); // the program draws its own mouse cursor
  // Shown, the window may have a frame: the client area and it within the screen.
  int32_t FramedWidth = Width, FramedHeight = Height;
  FitToScreen(FramedWidth, FramedHeight);
  if (FramedWidth != Width || FramedHeight != Height) SDL_SetWindowSize(Window, FramedWidth, FramedHeight);
  return true;
}

void DestroyGLWindow() {
  PartialPresent::Forget();
  if (Context != nullptr) {
    if (SDL_GL_MakeCurrent(Window, nullptr) != 0) ShowErrorMessage("Release of DC AND RC failed!");
    SDL_GL_DeleteContext(Context);
  }
  Context = nullptr;
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Window = nullptr;
  WindowReady = false;
  IsFullscreen = false;
}

bool ProcessMessages() {
  // A wake-up from here on brings a later pass.
  {
    std::lock_guard<std::mutex> Guard(WaitLock);
    WakePending = false;
  }
  if (QuitSignalled.exchange(false)) DeliverQuit();
  // Without its watcher (no thread could be made) the socket is read here.
  if (Watcher.Running())
    for (const std::string& Name : Watcher.TakeNames()) ReceiveInstanceFile(Name);
  else
    Instance.Poll(ReceiveInstanceFile);
  DeliverMIDIInput();
  if (!VideoUp) return true;
  const TEventSink S = Sink();
  SDL_Event Event;
  while (SDL_PollEvent(&Event)) {
    // Our wake-up says nothing (and must not come between a key and its text).
    if (WakeEvents.load() && Event.type == WakeEventType) continue;
    if (Event.type == SDL_QUIT) QuitAsked = true;
    Translator.Feed(Event, S);
    if (Event.type == SDL_DROPFILE || Event.type == SDL_DROPTEXT) SDL_free(Event.drop.file);
  }
  Translator.Flush(S);
  if (PartialPresent::TakeRefusal()) FollowClientSize(true);
  PollMouse();
  return Window != nullptr || !WindowReady;
}

bool WaitForEvents(int32_t Milliseconds) {
  // A request to end waits for nobody. One that comes after this test wakes the
  // rest through the watcher.
  if (QuitAsked || QuitSignalled.load()) return true;
  // Without the watcher nothing would end a rest for the socket: a pass now and then.
  constexpr int32_t UnwatchedRestMs = 100;
  if (VideoUp && !Watcher.Running())
    Milliseconds = Milliseconds < 0 ? UnwatchedRestMs : std::min(Milliseconds, UnwatchedRestMs);
  if (VideoUp && Rest == TRest::SDLWait) {
    {
      std::lock_guard<std::mutex> Guard(WaitLock);
      if (WakePending) return true;
    }
    return SDL_WaitEventTimeout(nullptr, Milliseconds < 0 ? -1 : Milliseconds) != 0;
  }
  std::unique_lock<std::mutex> Guard(WaitLock);
  const auto Woken = [] { return WakePending; };
  if (VideoUp) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(Milliseconds, 0));
    for (;;) {
      if (WakePending) return true;
      Guard.unlock();
      const bool Queued = SDLEventQueued();
      Guard.lock();
      if (Queued) return true;
      const auto Now = std::chrono::steady_clock::now();
      if (Milliseconds >= 0 && Now >= Until) return false;
      if (Rest == TRest::OwnWait) {
        if (Milliseconds < 0) {
          WaitSignal.wait(Guard, Woken);
          return true;
        }
        return WaitSignal.wait_until(Guard, Until, Woken);
      }
      const auto Slice = Now + std::chrono::milliseconds(RestSliceMs);
      if (WaitSignal.wait_until(Guard, Milliseconds < 0 ? Slice : std::min(Slice, Until), Woken)) return true;
    }
  }
  if (Milliseconds < 0) {
    WaitSignal.wait(Guard, Woken);
    return true;
  }
  return WaitSignal.wait_for(Guard, std::chrono::milliseconds(Milliseconds), Woken);
}

void WakeUp() { SignalMain(); }

void WakeUpFromSignal() { WakeWatcherFromSignal(); }

int32_t DisplayRefreshRate() {
  if (Window == nullptr) return 0;
  SDL_DisplayMode Mode;
  if (SDL_GetCurrentDisplayMode(std::max(SDL_GetWindowDisplayIndex(Window), 0), &Mode) != 0) return 0;
  return std::max(Mode.refresh_rate, 0);
}

void PollMouse() {
  if (Window == nullptr || !Handlers.MouseMoved) return;
  // The pointer's real place, also outside the window: SDL keeps the last place it
  // saw inside, and a pointer that left over the top edge would stay on the menu
  // bar's rows. Where the window system does not tell the place outside, a pointer
  // that left (no held button keeps it) is put far outside.
  int32_t X = 0, Y = 0;
  if (!X11Window::Pointer(Window, X, Y)) {
    int InsideX = 0, InsideY = 0;
    SDL_GetMouseState(&InsideX, &InsideY);
    constexpr int32_t FarOutside = -MostClientSide;
    const bool Over = SDL_GetMouseFocus() == Window;
    X = Over ? InsideX : FarOutside;
    Y = Over ? InsideY : FarOutside;
  }
  Handlers.MouseMoved(X, Y);
}

void PresentFrame() {
  if (Window != nullptr) SDL_GL_SwapWindow(Window);
}

bool PresentArea(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  return Window != nullptr && PartialPresent::Show(X, Y, Width, Height, ClientWidth, ClientHeight);
}

void* GetGLProcAddress(const char* Name) {
  if (Context == nullptr || Name == nullptr) return nullptr;
  return SDL_GL_GetProcAddress(Name);
}

void SetFullscreen(bool On) {
  if (On == IsFullscreen) return;
  IsFullscreen = On;
  if (Window == nullptr) return;
  if (On) {
    SDL_GetWindowPosition(Window, &WindowX, &WindowY); // the framed window's place, restored later
    ReadDesktop();
    SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Without a window manager nothing makes the window fill the screen: it does so itself.
    if (X11Window::Unmanaged(Window)) X11Window::Place(Window, 0, 0, DesktopWidth, DesktopHeight);
  } else {
    SDL_SetWindowFullscreen(Window, 0);
    const TWindowConfig C = Config();
    AskClientSize(C.ScreenWidth, C.ScreenHeight);
    SDL_SetWindowPosition(Window, WindowX, WindowY);
  }
  SDL_ShowWindow(Window);
  SDL_RaiseWindow(Window);
  // Without a window manager the window may keep its size and send no size event:
  // the frame follows the size the window really has.
  UpdateClientSize();
}

void ApplyWindowSize() {
  if (Window == nullptr) return;
  const TWindowConfig C = Config();
  AskClientSize(C.ScreenWidth, C.ScreenHeight);
}

bool LargestClientSize(int32_t& Width, int32_t& Height) {
  int32_t W = 0, H = 0;
  if (AreaQuery) {
    if (!AreaQuery(W, H)) return false;
  } else {
    if (!VideoUp) return false;
    SDL_Rect Area;
    const int Display = Window != nullptr ? std::max(SDL_GetWindowDisplayIndex(Window), 0) : 0;
    if (SDL_GetDisplayUsableBounds(Display, &Area) != 0) return false;
    W = Area.w;
    H = Area.h;
    // The frame the window manager puts around the client area (none in full screen).
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    if (Window != nullptr && !IsFullscreen && SDL_GetWindowBordersSize(Window, &Top, &Left, &Bottom, &Right) == 0) {
      W -= std::max(Left, 0) + std::max(Right, 0);
      H -= std::max(Top, 0) + std::max(Bottom, 0);
    }
  }
  if (W <= 0 || H <= 0) return false;
  Width = std::min(W, MostClientSide);
  Height = std::min(H, MostClientSide);
  return true;
}

void FitToScreen(int32_t& Width, int32_t& Height, bool KeepShape) {
  int32_t MaxW = MostClientSide, MaxH = MostClientSide;
  LargestClientSize(MaxW, MaxH);
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  if (Width <= MaxW && Height <= MaxH) return;
  if (!KeepShape) {
    Width = std::min(Width, MaxW);
    Height = std::min(Height, MaxH);
  } else if (int64_t(MaxW) * Height <= int64_t(MaxH) * Width) { // the width is the tighter side
    Height = int32_t(std::max<int64_t>(int64_t(Height) * MaxW / Width, 1));
    Width = MaxW;
  } else {
    Width = int32_t(std::max<int64_t>(int64_t(Width) * MaxH / Height, 1));
    Height = MaxH;
  }
}

void SetScreenAreaQuery(std::function<bool(int32_t& Width, int32_t& Height)> Query) { AreaQuery = std::move(Query); }

void ToggleFullscreenSizes(TFullscreenSizes S) {
  if (S.Fullscreen) {
    S.ScreenWidth = S.WindowedWidth;
    S.ScreenHeight = S.WindowedHeight;
    FitToScreen(S.ScreenWidth, S.ScreenHeight);
  } else {
    S.WindowedWidth = S.ScreenWidth;
    S.WindowedHeight = S.ScreenHeight;
    S.ScreenWidth = S.FullscreenWidth;
    S.ScreenHeight = S.FullscreenHeight;
  }
  S.Fullscreen = !S.Fullscreen;
  SetFullscreen(S.Fullscreen);
}

void SnapClientSize(int32_t& Width, int32_t& Height, int32_t CharWidth, int32_t CharHeight) {
  if (CharWidth > 0) Width = std::max(Width - Width % CharWidth, CharWidth);
  if (CharHeight > 0) Height = std::max(Height - Height % CharHeight, CharHeight);
}

std::string GetClipboardText() {
  if (!VideoUp) return LocalClipboard;
  char* Text = SDL_GetClipboardText();
  const std::string UTF8 = Text != nullptr ? Text : "";
  SDL_free(Text);
  return UTF8ToCodePage(UTF8);
}

void SetClipboardText(const std::string& Text) {
  const std::string UpToZero(Text.c_str());
  LocalClipboard = UpToZero;
  if (VideoUp) SDL_SetClipboardText(CodePageToUTF8(UpToZero).c_str());
}

void OpenMIDIInput() {
  const TWindowConfig C = Config();
  if (!C.MIDIInEnabled) return;
  CloseMIDIDevice();
  MIDIIn = MIDIFactory ? MIDIFactory() : Platform::CreateMIDIInputDevice();
  if (!MIDIIn) return;
  const bool Opened = MIDIIn->Open(C.MIDIInDevice, [](uint32_t Message, uint32_t) {
    {
      std::lock_guard<std::mutex> Guard(MIDIQueueLock);
      if (MIDIQueue.size() < MIDIQueueLimit) MIDIQueue.push_back(Message);
    }
    SignalMain();
  });
  if (!Opened) MIDIIn.reset(); // no MIDI input, no message
}

void CloseMIDIInput() { CloseMIDIDevice(); }

void SetMIDIInputFactory(std::function<std::unique_ptr<Platform::TMIDIInputDevice>()> Factory) {
  MIDIFactory = std::move(Factory);
}

uint32_t GetTicks() { return Platform::GetTicks(); }
void Delay(int32_t Milliseconds) { Platform::Delay(Milliseconds); }

void ShowErrorMessage(const std::string& Text) {
  std::fprintf(stderr, "Ombrivaster: Error: %s\n", Text.c_str());
  if (MessageBoxHook) {
    MessageBoxHook(Text);
    return;
  }
  // No box where nobody could answer it (end-to-end runs).
  if (std::getenv("OMBRIVASTER_NO_MESSAGE_BOX") != nullptr) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", Text.c_str(), nullptr);
}

void SetMessageBoxHook(std::function<void(const std::string& Text)> Hook) { MessageBoxHook = std::move(Hook); }

} // namespace UnitWin32Core
