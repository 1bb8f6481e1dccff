// The screen's geometry and animation state (in Globals, read and changed on the
// GUI thread).
#pragma once
#include <cstdint>
#include <string>

namespace Globals {

struct TSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const TSize&) const = default;
};

extern TSize BaseScreenSize;     // the chosen ratio's grid x cell size (640 x 400)
extern TSize ScreenSize;         // the configured window client size ("screenwidth", "screenheight")
extern TSize WindowedScreenSize; // ScreenSize kept while in full screen
extern TSize ViewSize;           // the window rectangle the logical screen is drawn into
extern int32_t ViewportX;
extern int32_t ViewportY;
extern bool RescaleNeeded;
extern bool ThreeDActive;
extern bool ScreenResized; // the screen framebuffer must be rebuilt before the next frame
extern TSize LastSettledScreenSize;
extern int32_t SizeSettleCount;

// Animations.
extern float StartEffectRemaining; // ms
extern bool ClosingEffect;
extern float ClosingEffectElapsed; // ms
extern bool AutoRotation;
extern bool RotationReset;
extern float RotationX; // degrees
extern float RotationY;
extern bool RotationEasing;
extern float Zoom;       // 0..1
extern float ZoomTarget; // 0..1
extern bool ZoomEasing;
extern float MouseXFloat; // the zoom's focus
extern float MouseYFloat;

extern int32_t LastActiveVoiceCount;
extern uint64_t FPSCounter;
extern uint64_t FPSShown;
extern uint32_t FPSLastTime;

// The current page's title, set by its draw routine.
struct TPage {
  std::string Title;
};
extern TPage CurrentPageInfo;

// The clock of the screen's easings and of the status line (the millisecond
// timer; tests put their own clock here).
using TTickSource = uint32_t (*)();
extern TTickSource ScreenTicks;

} // namespace Globals
