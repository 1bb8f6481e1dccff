// Inside the window layer: SDL events become the program's key events, mouse
// codes and window requests. Pure of side effects on the window, so a table of
// events can be fed in tests without one.
#pragma once
#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/window/UnitWin32Core.h"

namespace UnitWin32Core {

// The key table: the program's key code of every SDL scan code (0: no entry).
extern std::array<uint16_t, SDL_NUM_SCANCODES> KeyTable;

// The key code of a key: letters follow the keyboard layout (the key's SDL key
// code when it is a letter), so do the punctuation keys that sit on letter
// positions; everything else goes by the key's position.
int32_t KeyCodeOf(SDL_Scancode ScanCode, SDL_Keycode Sym);

// With Num Lock off, the keypad's digit and point keys are the keys printed on them
// beside the digit: Insert, End, Down, Page Down, Left, Clear (keypad 5), Right,
// Home, Up, Page Up and Delete. With Num Lock on, and for every other key (keypad
// Enter and the operator keys among them), the code stays.
int32_t KeypadKeyCode(int32_t KeyCode, int32_t Modifiers);

// The modifier bits of an SDL modifier state; right Alt (or AltGr reported as
// the mode key) clears the left-Ctrl bit.
int32_t ModifierBits(uint16_t SDLModifiers);

// UTF-8 text to the 8-bit code page and back. Characters the code page lacks,
// and malformed sequences, become '?'.
std::string UTF8ToCodePage(const std::string& Text);
std::string CodePageToUTF8(const std::string& Text);
// The code-page character a piece of typed text stands for when it is exactly
// one character the code page has, else 0.
int32_t TypedChar(const char* UTF8);

// Trims blanks and control characters (codes up to 32) from both ends.
std::string TrimFileName(const std::string& Name);

// Where the translator's results go besides the installed handlers.
struct TEventSink {
  const TWindowHandlers* Handlers = nullptr;
  std::function<void(int32_t Width, int32_t Height)> SizeChanged; // client size changed
  std::function<void(int32_t X, int32_t Y)> Moved;                // window moved
  std::function<void()> Activate;                                 // a click: raise and focus
};

class TEventTranslator {
public:
  // Translates one event. A key press waits for the text input that may follow
  // it, so its event goes out with the next event fed or at Flush.
  void Feed(const SDL_Event& Event, const TEventSink& Sink);
  // The end of a batch of events: a waiting key press goes out.
  void Flush(const TEventSink& Sink);
  // Forgets a waiting press, the typed characters and the drop state.
  void Reset();

private:
  void EmitPending(const TEventSink& Sink);
  void Key(const SDL_KeyboardEvent& Event, const TEventSink& Sink);

  bool HavePending = false;
  TKeyEvent Pending;
  // The character each key typed at its press, repeated at its release.
  std::array<uint8_t, SDL_NUM_SCANCODES> CharOfKey{};
  bool DropInProgress = false; // between drop begin and complete
  bool DropTaken = false;      // the first file of this drop went out
};

} // namespace UnitWin32Core
