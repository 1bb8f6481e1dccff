// The window layer: the program's only contact with the window system. One
// window with its OpenGL context, key and mouse input translated into the
// program's own numbering, dropped files, the single-instance hand-over, MIDI
// input, full screen, the clipboard and the millisecond clock.
//
// Nothing above this layer sees SDL: events arrive through the handlers the
// main core installs, texts in the program's 8-bit code page.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {
class TMIDIInputDevice;
}

namespace UnitWin32Core {

// One key or MIDI-input event as every key handler receives it (36 bytes).
struct TKeyEvent {
  bool Pressed = false;  // key press or MIDI note-on; false for a release, note-off, pitch bend
  bool FromMIDI = false; // the event comes from MIDI input
  bool Repeat = false;   // auto-repeat: the key was already down
  uint8_t Pad = 0;
  int32_t Modifiers = 0;   // modifier bits, below
  int32_t KeyCode = 0;     // key numbering, below; KeyReleased added for a release; 0 for MIDI
  int32_t Char = 0;        // the character the key types (8-bit code page), else 0
  int32_t ScanCode = 0;    // the platform's scan code of the key
  int32_t MIDIChannel = 0; // 0..15
  int32_t MIDIStatus = 0;  // 0x80 note off, 0x90 note on, 0xE0 pitch bend
  int32_t MIDINote = 0;    // note 0..127, or the 14-bit pitch-bend value
  int32_t MIDIVelocity = 0;
};
static_assert(sizeof(TKeyEvent) == 36);

// Modifier bits.
constexpr int32_t ModLeftShift = 0x1;
constexpr int32_t ModRightShift = 0x2;
constexpr int32_t ModLeftCtrl = 0x40;
constexpr int32_t ModRightCtrl = 0x80;
constexpr int32_t ModLeftAlt = 0x100;
constexpr int32_t ModRightAlt = 0x200;
constexpr int32_t ModLeftMeta = 0x400;
constexpr int32_t ModRightMeta = 0x800;
constexpr int32_t ModNumLock = 0x1000;
constexpr int32_t ModCapsLock = 0x2000;
// The groups key handlers test: either Shift, either Ctrl, any Alt or Meta, and
// all three together (the bits that count; Num Lock and Caps Lock never do).
constexpr int32_t ModShift = ModLeftShift | ModRightShift;
constexpr int32_t ModCtrl = ModLeftCtrl | ModRightCtrl;
constexpr int32_t ModAlt = ModLeftAlt | ModRightAlt | ModLeftMeta | ModRightMeta;
constexpr int32_t ModCommand = ModShift | ModCtrl | ModAlt;

// Key numbering: letters are their lower-case character codes, digits and
// punctuation their ASCII codes; the rest below. A released key has
// KeyReleased added.
constexpr int32_t KeyReleased = 0x40000000;
constexpr int32_t KeyBackspace = 8, KeyTab = 9, KeyClear = 12, KeyEnter = 13, KeyPause = 19, KeyEscape = 27,
                  KeySpace = 32, KeyDelete = 127;
constexpr int32_t KeyKeypad0 = 256; // keypad 0..9: 256..265
constexpr int32_t KeyKeypadPeriod = 266, KeyKeypadDivide = 267, KeyKeypadMultiply = 268,
                  KeyKeypadMinus = 269, KeyKeypadPlus = 270, KeyKeypadEnter = 271;
constexpr int32_t KeyUp = 273, KeyDown = 274, KeyRight = 275, KeyLeft = 276;
constexpr int32_t KeyInsert = 277, KeyHome = 278, KeyEnd = 279, KeyPageUp = 280, KeyPageDown = 281;
constexpr int32_t KeyF1 = 282; // F1..F15: 282..296
constexpr int32_t KeyNumLock = 300, KeyCapsLock = 301, KeyScrollLock = 302;
constexpr int32_t KeyRightShift = 303, KeyLeftShift = 304, KeyRightCtrl = 305, KeyLeftCtrl = 306,
                  KeyRightAlt = 307, KeyLeftAlt = 308, KeyLeftSuper = 311, KeyRightSuper = 312;
constexpr int32_t KeyHelp = 315, KeyPrint = 316, KeyBreak = 318, KeyMenu = 319;

// Keypad Enter has a code of its own but does whatever Enter does (it types
// character 13 like Enter): every handler of Enter tests it through this.
constexpr bool IsEnterKey(int32_t KeyCode) { return KeyCode == KeyEnter || KeyCode == KeyKeypadEnter; }

// Mouse button codes, as every mouse handler receives them. A held button's
// code comes again with every move while it is held; its release comes once as
// the negative code; a wheel step comes once. A release and a wheel step are
// followed by MouseNone.
constexpr int32_t MouseNone = 0;
constexpr int32_t MouseLeft = 1, MouseMiddle = 2, MouseRight = 3;
constexpr int32_t MouseLeftReleased = -MouseLeft, MouseMiddleReleased = -MouseMiddle,
                  MouseRightReleased = -MouseRight;
// The wheel turned towards the user (lists scroll down), and away from the user.
constexpr int32_t MouseWheelDown = 4, MouseWheelUp = 5;

constexpr bool IsMousePress(int32_t Code) { return Code >= MouseLeft && Code <= MouseRight; }
constexpr bool IsMouseRelease(int32_t Code) { return Code >= MouseRightReleased && Code <= MouseLeftReleased; }
constexpr bool IsMouseWheel(int32_t Code) { return Code == MouseWheelDown || Code == MouseWheelUp; }

// A file name (UTF-8, as the system gives it) as the screen shows it: in the code
// page, letters it lacks as their base letters where they have one, everything
// else (and bytes that are not UTF-8, and control characters) as '?'.
std::string DisplayText(const std::string& UTF8);

// The modifier bits of the keyboard's current state (0 while there is no
// window). Right Alt (AltGr) clears the left-Ctrl bit. Also installed as
// Platform::GetModifierState's provider.
int32_t GetModifierState();

// Fills the key table and clears the Shift flags (done once at start-up;
// calling it again is harmless).
void BuildKeyTable();

// Where a file request comes from.
enum TFileRequestSource { frsDropped, frsSecondInstance };

// What the main core installs before InitWindow. Every handler is optional and
// runs on the GUI thread inside ProcessMessages (or InitWindow for the queries).
struct TWindowHandlers {
  // A key press or release (MainCore.HandleKey).
  std::function<void(const TKeyEvent& Event)> Key;
  // The mouse in window client pixels (MainCore.MouseMoved), polled every pass.
  std::function<void(int32_t X, int32_t Y)> MouseMoved;
  // A change of the mouse button code (MainCore.MouseButton): 1, 2, 3 pressed;
  // -1, -2, -3 released, followed by 0; 4 (towards the user) or 5 for one
  // wheel step, followed by 0.
  std::function<void(int32_t Code)> MouseButton;
  // A file to load: the first of the dropped files, or the name a second
  // instance handed over (cut at 255 bytes). CommandLineFileName is the name as
  // given, LoadFileName the same trimmed of blanks and control characters at
  // both ends (empty: nothing to load).
  std::function<void(TFileRequestSource Source, const std::string& CommandLineFileName,
                     const std::string& LoadFileName)>
      FileRequest;
  // One MIDI input message (MainCore.HandleMIDIInput).
  std::function<void(uint8_t StatusByte, uint8_t Data1, uint8_t Data2)> MIDIInput;
  // The user asks to close the window (the exit question); the window stays.
  std::function<void()> CloseRequest;
  // The system asks the program to end (SIGTERM, SIGINT, session end): set
  // Terminated. A signal taken at any moment of the window's life, its making
  // included, arrives here in the next ProcessMessages.
  std::function<void()> Quit;
  // The client area changed to this size, already snapped in resize mode
  // (MainCore.SetScreenSize).
  std::function<void(int32_t Width, int32_t Height)> Resized;
  // Part of the window must be drawn again (set Globals.Redraw).
  std::function<void()> Exposed;
  // Resolves the OpenGL entry points with the given loader once the context is
  // current; false ends InitWindow without a message (missing entry points).
  std::function<bool(void* (*Loader)(const char* Name))> LoadGL;
};

// The settings the window reads, asked for when it needs them.
struct TWindowConfig {
  int32_t ScreenWidth = 640; // the configured screen (client) size
  int32_t ScreenHeight = 400;
  int32_t CharWidth = 8; // the font's character cell
  int32_t CharHeight = 8;
  bool ResizeMode = true;  // snap the client area to whole cells
  bool Fullscreen = false; // start in full screen
  bool MIDIInEnabled = false;
  int32_t MIDIInDevice = 0; // index into the MIDI input ports
  std::string CommandLineFileName; // handed to a running instance
};

// Installs the handlers and the settings query (before InitWindow).
void SetHandlers(TWindowHandlers Handlers);
void SetConfigQuery(std::function<TWindowConfig()> Query);

// Window state.
extern bool WindowReady;   // size changes are handled only once set
extern int32_t WindowX;    // position of the framed window
extern int32_t WindowY;
extern bool IsFullscreen;
extern bool LeftShiftDown;
extern bool RightShiftDown;
extern int32_t DesktopBits;
extern int32_t DesktopWidth; // the desktop's size, read by InitWindow (Globals.FullscreenWidth/Height)
extern int32_t DesktopHeight;
extern int32_t ClientWidth;  // current client size
extern int32_t ClientHeight;

// Single-instance test, then the window with its OpenGL context and entry
// points. From before the video system starts until DoneWindow, SIGTERM and
// SIGINT are the window's (one that is ignored stays ignored): each becomes a
// Quit. False: a running instance took the file name over (nothing was
// created), or the window or context could not be made (a message box said
// why; so it does when the video system found no display and fell back on its
// offscreen or dummy driver unasked), or the OpenGL entry points are missing
// (no message).
bool InitWindow();
// Whether the last InitWindow's false came from a running instance that took the
// file over: the start ends as it should. Any other false is a failed start.
bool HandedOver();
// Leaves full screen, then DestroyGLWindow.
void DoneWindow();
// The window of the given client size (brought within the screen) with a
// double-buffered OpenGL context; a failure shows its message box and returns
// false.
bool CreateGLWindow(int32_t Width, int32_t Height, int32_t ColourBits);
void DestroyGLWindow();

// Handles every pending event (window, single-instance hand-over, MIDI
// input), then polls the mouse. Also serves without a window (headless frames:
// MIDI input only). False when the window was lost.
bool ProcessMessages();
// The main loop's rest: returns once an event waits for ProcessMessages (a
// window event, a second start's file, MIDI input, a termination signal, a
// WakeUp) or after Milliseconds (negative: no limit). True when something
// came; what came since the last ProcessMessages returns at once, and so does
// every rest once the system asked the program to end.
bool WaitForEvents(int32_t Milliseconds);
// Ends WaitForEvents early: from any thread; the second form also from a
// signal handler (while the window exists).
void WakeUp();
void WakeUpFromSignal();
// The refresh rate of the window's display in Hz; 0 when unknown.
int32_t DisplayRefreshRate();
void PollMouse();
// Shows the frame drawn into the back buffer.
void PresentFrame();
// Shows the rectangle Width x Height at (X, Y) of the back buffer (y from the
// window's top) and keeps the back buffer whole; false where the window cannot,
// and frames are shown by PresentFrame (see PartialPresent).
bool PresentArea(int32_t X, int32_t Y, int32_t Width, int32_t Height);
// The loader for OpenGL entry points of the current context (null before one
// exists).
void* GetGLProcAddress(const char* Name);

// Full screen is a borderless window of the desktop's size; the display mode
// never changes. Nothing happens when the state is already as asked.
void SetFullscreen(bool On);
// The client area becomes the configured screen size, brought within the screen
// (FitToScreen).
void ApplyWindowSize();

// The longest side of a window the program asks for where the screen's size is not
// known: X sizes are 16-bit, and no display is larger.
constexpr int32_t MostClientSide = 16384;
// The largest client area the screen offers the window: the usable area of the
// window's display (of the first display before there is a window), that is without
// panels and docks, less the window's frame where the window system tells it. False
// while that is not known (no video, a failed query).
bool LargestClientSize(int32_t& Width, int32_t& Height);
// Brings a client size the program is about to ask for within the screen: each side at
// least 1 and at most LargestClientSize's (MostClientSide where that is not known).
// KeepShape shrinks both sides by one factor instead, so that the proportion stays.
// Sizes the window system gives the window are not the program's to change.
void FitToScreen(int32_t& Width, int32_t& Height, bool KeepShape = false);
// Tests without a display: the usable area LargestClientSize starts from (an empty
// function: the window system's).
void SetScreenAreaQuery(std::function<bool(int32_t& Width, int32_t& Height)> Query);
// The configured sizes of a full-screen switch (Globals.ToggleFullscreen):
// entering saves the configured size in Windowed and uses the full-screen
// size; leaving restores it from Windowed, brought within the screen.
// Fullscreen is toggled.
struct TFullscreenSizes {
  bool& Fullscreen;
  int32_t& ScreenWidth;
  int32_t& ScreenHeight;
  int32_t& WindowedWidth;
  int32_t& WindowedHeight;
  int32_t FullscreenWidth;
  int32_t FullscreenHeight;
};
void ToggleFullscreenSizes(TFullscreenSizes Sizes);

// The snapped client size of resize mode: whole character cells (at least one).
void SnapClientSize(int32_t& Width, int32_t& Height, int32_t CharWidth, int32_t CharHeight);

// Plain text with the system clipboard, in the 8-bit code page (characters it
// lacks become '?'). Without a window an in-process clipboard serves.
std::string GetClipboardText();
void SetClipboardText(const std::string& Text);

// MIDI input from the configured port while it is enabled; messages reach the
// MIDIInput handler in ProcessMessages.
void OpenMIDIInput();
void CloseMIDIInput();
// Makes the MIDI input devices (the ALSA sequencer's unless a test replaces it).
void SetMIDIInputFactory(std::function<std::unique_ptr<Platform::TMIDIInputDevice>()> Factory);

// The millisecond clock and sleep.
uint32_t GetTicks();
void Delay(int32_t Milliseconds);

// A native message box (caption "Error"), only while no text screen exists;
// written to stderr as well. Tests replace the box.
void ShowErrorMessage(const std::string& Text);
void SetMessageBoxHook(std::function<void(const std::string& Text)> Hook);

} // namespace UnitWin32Core

// The key, modifier and mouse numbering as the program's key handlers spell it:
// Keys::KeyTab, Keys::ModShift, Keys::MouseLeft.
namespace Keys = UnitWin32Core;
