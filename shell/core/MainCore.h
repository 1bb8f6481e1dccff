// The program's spine on the GUI thread: start-up before and with the window, the main
// loop of frames, shut-down, the settings' order of reading, and the engine set-up
// (song, mixer, audio output, MIDI output thread).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/EngineTrackMixerSnapshot.h"

class TEngineSound;
class TEngineTrackMixer;
namespace UnitWin32Core {
struct TKeyEvent;
}

namespace Globals {

// All zeros: stands in for the heard snapshot (Globals::MixerSnapshot) before the first
// copy and after a failed copy.
extern const TEngineTrackMixerSnapshot EmptyMixerSnapshot;

// Switches between the window and full screen (Ctrl+D, Alt+Enter, the menus): the
// configured size is kept for the window, the view follows, the GL state and the mouse
// cursor are made again and the system-information report rebuilt.
void ToggleFullscreen();

// The mouse button code the dispatcher last saw (0 none; see MainCore::HandleMouse).
extern int32_t MouseButton;

} // namespace Globals

namespace MainCore {

// ---------------------------------------------------------------------------
// The frame clock. Every step of the loop reads the time and sleeps or rests
// through it, so tests drive frames with a clock of their own.
class TFrameClock {
public:
  virtual ~TFrameClock() = default;
  virtual uint32_t Ticks() = 0;           // wrapping milliseconds
  virtual void Sleep(int32_t Milliseconds) = 0;
  // Rests until an event arrives (a window event, a second start's file, MIDI
  // input) or Milliseconds pass (negative: no limit). The system's clock rests
  // in the window layer (without a window it only sleeps); by default a sleep.
  virtual void Wait(int32_t Milliseconds) {
    if (Milliseconds > 0) Sleep(Milliseconds);
  }
};
// nullptr puts back the system's clock.
void SetFrameClock(TFrameClock* Clock);
TFrameClock& FrameClock();

// The tick at which the frame limiter lets the next frame start (0 at start).
extern uint32_t NextFrameTime;
// The shortest time between frames in milliseconds: the display's frame time
// (set from its refresh rate with the window), never below 10 ms.
extern int32_t FrameInterval;
// The frame interval of a display's refresh rate in Hz (0: unknown, taken
// as 60 Hz).
int32_t FrameIntervalOf(int32_t RefreshRate);

// ---------------------------------------------------------------------------
// Start-up, loop and shut-down.

// The whole interactive life of the program: PreInit, Init (nothing more when it fails),
// the loop, Done. Returns the process's exit code: 0, or 1 when the window could not be
// made (a start that handed its file over to a running instance ends with 0).
int Run();
// Before the window exists: directories, font, screen ratio, UI state, settings.
void PreInit();
// With the window: window and GL, screen resources, pages, dialogs, menus, the engine.
// False ends the program without the loop (a second instance handed its file over, or
// the window could not be made).
bool Init();
// Runs DoFrame until Globals::Terminated is set.
void MainLoop();
// One frame: frame time, snapshot copy, window messages, pending progress, editor idle
// work, drawing, pending file operations, frame limiter and rest. Returns the
// milliseconds slept by the limiter.
int32_t DoFrame();
// Ends everything Init made, saving the settings first.
void Done();

void UpdateFrameTime();
// Sleeps until the next frame time (at most one frame interval after the last
// frame), then rests as long as RestTime allows; the rest does not count in
// the frame clock (an animation that starts after it starts smoothly).
// Returns the milliseconds slept before the rest.
int32_t LimitFrameRate();
// How long the loop may rest after a frame: 0 while the picture moves or may
// change without an event (an animation, a pending redraw, load, save or
// frame capture, the song or a voice being heard, an always-live page, and the
// time the output takes to sound what an action started), else until the
// status line's message ends, or without limit (-1).
int32_t RestTime();
// Restarts the time after an action (a wake-up, a changed picture) during
// which frames go on.
void NoteActivity();
void UpdateMixerSnapshot();
void RefreshLoadPage();
// Performs what was asked for since the last frame, in this order: a load, a save and a
// clear of the song. Each first closes the progress box ShowPendingProgress opened.
void ProcessPendingFileOperations();
// For each pending file operation, a progress box ("Loading...", "Saving...",
// "Clearing...") that this frame's picture shows before the operation blocks the loop.
void ShowPendingProgress();
// The extension (with its dot) of each module type that can be saved, "" for the others.
std::string TypeExtension(uint8_t Type);
// The file a save of a song of Type to Name writes: a name whose file part has no dot
// gets the type's extension; any other name is written as it is (another type's
// extension included). The overwrite question and the save both go by it.
std::string SaveTarget(const std::string& Name, uint8_t Type);
// The status text of a save that did not reach the disk: whether a file of that name was
// there and is kept, and the reason of the system's error code Error (none for 0).
std::string SaveFailedMessage(const std::string& FileName, bool OldFileKept, int Error);
// The reason a save failed with the system's error code Error, in a few words ("" for 0).
std::string SaveErrorText(int Error);

// ---------------------------------------------------------------------------
// Input: every key, mouse and MIDI-input event passes through these.

// A key or MIDI-input event: the keys that work everywhere, then an open dialog or
// menu, then the hotkeys, then the current page (through the page table,
// shell/pages/Pages.h); Escape and the keypad's / and * that the page leaves unused
// come back here.
void HandleKey(const UnitWin32Core::TKeyEvent& Event);
// A mouse event in logical screen pixels with a button code (0 move; 1, 2, 3 held;
// -1, -2, -3 released; 4, 5 wheel): Ctrl gestures on the view, else dialog, menu, page.
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// The mouse in window client pixels; dispatches a move when the logical position
// changed.
void MouseMoved(int32_t X, int32_t Y);
// A change of the button code at the last position.
void MouseButton(int32_t Code);
// One MIDI input message: note on/off and (when recorded) pitch bend become key events
// from MIDI for the current page; other messages are dropped.
void HandleMIDIInput(uint8_t StatusByte, uint8_t Data1, uint8_t Data2);

// The last position the mouse dispatcher saw (the anchor of the rotation gesture).
extern int32_t MouseAnchorX;
extern int32_t MouseAnchorY;

// True while the program runs with a window; without one (tests) a frame skips the
// window's messages and presents nothing.
extern bool HasWindow;

// ---------------------------------------------------------------------------
// Settings, in the order PreInit reads them.

// Quit and effect flags, keyboard type, mouse, page 2, palette, edit position.
void ResetUIState();
// The built-in defaults of every setting the file and the command line may change.
void SetDefaultSettings();
// SetDefaultSettings, Globals::LoadConfig, ParseCommandLine (of Args).
void LoadSettings(const std::vector<std::string>& Args);
// The module file (the first argument without a sign) and the shell's options. An
// argument starting with '/' is an option only when it names a known option and no
// file of that name exists.
void ParseCommandLine(const std::vector<std::string>& Args);
// True when Arg is read as an option rather than as a file name.
bool IsOptionArgument(const std::string& Arg);
// The window's client size changed.
void SetScreenSize(int32_t Width, int32_t Height);
// The configured size becomes the logical base size of the chosen screen ratio (within
// the screen), and the window takes it; the status line says so.
void ResetWindowSize();

// ---------------------------------------------------------------------------
// The engine: one song, its mixer, the audio output and the MIDI output thread.

// Makes the output object of a mode: 16 wave, 17 ring, 18 low latency, 240 and every
// other value the silent output. Tests put fake devices behind the modes.
using TSoundOutputFactory = std::function<std::unique_ptr<TEngineSound>(int32_t Mode, TEngineTrackMixer* Mixer)>;
void SetSoundOutputFactory(TSoundOutputFactory Factory); // empty: the machine's devices
std::unique_ptr<TEngineSound> MakeSoundOutput(int32_t Mode, TEngineTrackMixer* Mixer);

void CreateEngine();
void DestroyEngine();
// Configures the mixer from the settings and makes a new output and MIDI output thread
// (suspended); none may exist.
void CreateSoundOutput(int32_t Mode);
// Stops and frees the output and its MIDI output thread, then CreateSoundOutput.
void RecreateSoundOutput(int32_t Mode);
void CreateSilentSoundOutput();
void CreateConfiguredSoundOutput();
// Replaces the output with one of the configured mode and starts it; a device that does
// not start leaves the silent output for this run (the configured mode is kept and
// SoundFallback says so). Unless at start-up, a playing song keeps playing.
void ReinitSound(bool Startup);

// The configured device could not be started and the silent output plays instead; the
// text the status line and the log show then.
extern bool SoundFallback;
extern std::string SoundFallbackMessage;

} // namespace MainCore
