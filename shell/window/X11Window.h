// What the window layer asks of the X server itself where SDL's X11 video does not
// tell or do it: the size the window really has (SDL reports the size it asked
// for), full screen where no window manager makes a window fill the screen, and
// where the pointer is when it is outside the window (SDL keeps the last place
// it saw inside).
#pragma once
#include <cstdint>

struct SDL_Window;

namespace X11Window {

// The size the X server gives Window; false when Window is not an X window.
bool Size(SDL_Window* Window, int32_t& Width, int32_t& Height);
// Whether Window is an X window on a screen that no window manager runs.
bool Unmanaged(SDL_Window* Window);
// Moves and sizes Window on its screen (false when it is not an X window).
bool Place(SDL_Window* Window, int32_t X, int32_t Y, int32_t Width, int32_t Height);
// The pointer relative to Window's client area, also outside it (negative left of
// and above it). False when Window is not an X window or the pointer is on another
// screen.
bool Pointer(SDL_Window* Window, int32_t& X, int32_t& Y);

} // namespace X11Window
