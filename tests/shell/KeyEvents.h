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
  UnitWin32Core::TKeyEvent E = Press(Code | UnitWin32Core::KeyReleased, Modifiers, Char);
  E.Pressed = false;
  return E;
}

} // namespace KeyEvents
