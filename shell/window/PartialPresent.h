// Showing a part of the back buffer while keeping the whole back buffer: where
// the processor renders, a frame that changed a few rows then costs the drawing
// and the showing of those rows only. Offered by GLX contexts with
// GLX_MESA_copy_sub_buffer whose renderer is not accelerated.
#pragma once
#include <cstdint>

namespace PartialPresent {

// Looks the entry points up for the current context (after it was made current);
// false when parts cannot be shown.
bool Find(void* (*Loader)(const char* Name));
// Forgets them (the context goes).
void Forget();
// Whether parts can be shown.
bool Available();
// Whether the X server refused a part since the last call (the part lay outside
// the back buffer, whose size changed): the picture wants a swap and a whole frame.
bool TakeRefusal();
// Shows the rectangle Width x Height at (X, Y) of the window's back buffer (y
// from the top of a window ClientWidth x ClientHeight pixels, clipped to it); the
// back buffer keeps its pixels. False when parts cannot be shown.
bool Show(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t ClientWidth, int32_t ClientHeight);

} // namespace PartialPresent
