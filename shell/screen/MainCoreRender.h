// One frame of the text-mode screen: geometry, animations, the redraw test, the
// header, play time and position, the current page, title, status line, border
// and mouse cursor, drawn through the current screen back end.
#pragma once
#include <cstdint>

#include "shell/screen/ScreenState.h"

namespace MainCore {

// One frame (once per main-loop frame): the geometry, the status line and the
// animations move on; when anything may have changed the frame is drawn, and
// shown only when it differs from the frame shown last. True when it was shown.
bool Render();
// True while an animation of the view runs (opening or closing effect,
// rotation, zoom easing): the frames must go on.
bool Animating();
// Scales the screen framebuffer into the view rectangle of the window.
void BlitFramebuffer();

// Draws the open menus and modal dialogs (installed by the menus and dialogs).
extern void (*DrawMenusAndDialogs)();

} // namespace MainCore

namespace Globals {

// The view rectangle of the window and the logical screen for a client area
// (steps 2 and 3 of a frame).
struct TScreenGeometry {
  int32_t ViewWidth = 0, ViewHeight = 0;
  int32_t ViewportX = 0, ViewportY = 0;
  int32_t ScreenWidth = 0, ScreenHeight = 0; // logical screen
  bool RescaleNeeded = false;
};
// Resize mode: the largest whole number of cells; rescale mode: the base size
// scaled into the client area keeping its aspect. ConfiguredSize is the
// configured window size (the view when the client equals the base).
TScreenGeometry ComputeScreenGeometry(bool ResizeMode, int32_t ClientWidth, int32_t ClientHeight,
                                      int32_t BaseWidth, int32_t BaseHeight, int32_t CharWidth,
                                      int32_t CharHeight, TSize ConfiguredSize);

bool NeedsRedraw();
void BeginScreen();
void DrawBackground();
void DrawHeader();
void DrawPlayTime();
void DrawPlayPosition();
void DrawPageTitle();
void DrawFPS();
void DrawBorder();
// Wraps an angle beyond +-360 degrees into that range.
void WrapAngle(float* Angle);

} // namespace Globals
