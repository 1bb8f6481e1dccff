// Showing a band of rows of the back buffer while keeping the whole back buffer:
// where the processor renders, a frame that changed a few rows then costs the
// drawing and the showing of those rows only. Offered by GLX contexts with
// GLX_MESA_copy_sub_buffer whose renderer is not accelerated.
#pragma once
#include <cstdint>

namespace RowPresent {

// Looks the entry points up for the current context (after it was made current);
// false when bands cannot be shown.
bool Find(void* (*Loader)(const char* Name));
// Forgets them (the context goes).
void Forget();
// Whether bands can be shown.
bool Available();
// Shows Height rows from row Top of the window's back buffer (rows from the top
// of a window ClientHeight pixels high, clipped to it), ClientWidth wide; the
// back buffer keeps its pixels. False when bands cannot be shown.
bool Show(int32_t Top, int32_t Height, int32_t ClientWidth, int32_t ClientHeight);

} // namespace RowPresent
