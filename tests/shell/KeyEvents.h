// Key events as the window layer delivers them, for the tests of controls, pages and
// editors.
#pragma once
#include <cstdint>

#include "shell/window/UnitWin32Core.h"

namespace KeyEvents {

// A key press with its modifier bits and the character it types (0 for none).
inline UnitWin32Core::TKeyEvent Press(int32_t Code, int32_t Modifiers = 0, int32_t Char = 0) {
  UnitWin32Core::TKeyEvent E;
  E.Pressed = true;
  E.KeyCode = Code;
  E.Modifiers = Modifiers;
  E.Char = Char;
  return E;
}

// The release of that key: its code with the release bit.
inline UnitWin32Core::TKeyEvent Release(int32_t Code, int32_t Modifiers = 0, int32_t Char = 0) {
  UnitWin32Core::TKeyEvent E = Press(Code | Keys::KeyReleased, Modifiers, Char);
  E.Pressed = false;
  return E;
}

// A press, or a release when Code carries the release bit.
inline UnitWin32Core::TKeyEvent Key(int32_t Code, int32_t Modifiers = 0) {
  UnitWin32Core::TKeyEvent E = Press(Code, Modifiers);
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  return E;
}

// A typed character as the window layer delivers it: a letter carries its lower-case
// key code (Shift gives the upper-case character), other characters below 128 their
// own code, the code page's characters above no key code.
inline UnitWin32Core::TKeyEvent Typed(int32_t Char, int32_t Modifiers = 0) {
  const int32_t Code = Char >= 'A' && Char <= 'Z' ? Char - 'A' + 'a' : Char < 128 ? Char : 0;
  return Press(Code, Modifiers, Char);
}

} // namespace KeyEvents
