// Keyboard state as the engine reads it: the modifier bits of the current state.
#pragma once
#include <cstdint>

namespace Platform {

// Modifier bits: 1 left shift, 2 right shift, 0x40 left control, 0x80 right control,
// 0x100 left alt, 0x200 right alt, 0x1000 num lock on, 0x2000 caps lock on.
// Answers 0 until a window layer installs a provider (no window, no keyboard state).
int32_t GetModifierState();

using TModifierStateProvider = int32_t (*)();
void SetModifierStateProvider(TModifierStateProvider Provider);

} // namespace Platform
