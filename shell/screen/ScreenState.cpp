// The screen's geometry and animation state.
#include "shell/screen/ScreenState.h"

#include "foundation/CPAL.h"

namespace Globals {

// Start values of the shared geometry, effect, zoom and frame-rate state: every size begins at 640
// x 400 and every animation is idle.
TSize BaseScreenSize{640, 400};
TSize ScreenSize{640, 400};
TSize WindowedScreenSize{640, 400};
TSize ViewSize{640, 400};
int32_t ViewportX = 0;
int32_t ViewportY = 0;
bool RescaleNeeded = false;
bool ThreeDActive = false;
bool ScreenResized = false;
TSize LastSettledScreenSize{640, 400};
int32_t SizeSettleCount = 0;

float StartEffectRemaining = 0;
bool ClosingEffect = false;
float ClosingEffectElapsed = 0;
bool AutoRotation = false;
bool RotationReset = false;
float RotationX = 0;
float RotationY = 0;
bool RotationEasing = false;
float Zoom = 0;
float ZoomTarget = 0;
bool ZoomEasing = false;
float MouseXFloat = 0;
float MouseYFloat = 0;

int32_t LastActiveVoiceCount = 0;
uint64_t FPSCounter = 0;
uint64_t FPSShown = 0;
uint32_t FPSLastTime = 0;

TPage CurrentPageInfo;

// The uint32_t tick wraps after about 49.7 days, so elapsed time is taken as an unsigned
// difference, as UpdateStatusMessage does, and not by comparing two ticks.
TTickSource ScreenTicks = &CPAL::GetTicks;

} // namespace Globals
