// The current screen back end.
#include "shell/screen/Screen.h"

namespace Screen {

namespace {

// Draws nothing: the back end before the window exists.
class TNullScreen : public TScreenBackend {
public:
  void RebuildFramebuffer(int32_t, int32_t) override {}
  void ClearWindow(int32_t, int32_t) override {}
  void SetTarget(bool, int32_t, int32_t, int32_t, int32_t) override {}
  void BeginScreen(const TScreenView&) override {}
  void Flush() override {}
  void BlitFramebuffer(int32_t, int32_t, int32_t, int32_t) override {}
  void Present() override {}
  void DrawChar(uint8_t, int32_t, int32_t, int32_t, int32_t, TCharForm) override {}
  void DrawScaledChar(uint8_t, float, float, float, int32_t, int32_t) override {}
  void FillRect(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void DrawPoint(int32_t, float, float, float) override {}
  void DrawLine(int32_t, float, float, float, float, float) override {}
  // Reports success so that a caller which repaints and retries after a failure stops at its first
  // attempt.
  bool DrawMouseCursor(int32_t, int32_t) override { return true; }
};

TNullScreen NullScreen;
// Not null at any time, because StandIn puts NullScreen in place of a null; Current() relies on
// this.
TScreenBackend* CurrentBackend = &NullScreen;
uint32_t AppearanceCount = 0;

} // namespace

TScreenBackend& Current() { return *CurrentBackend; }

TScreenBackend* StandIn(TScreenBackend* Backend) {
  // The do-nothing back end is reported as null, and passing null installs it again. Handing the
  // returned pointer back therefore restores the earlier state in both cases. Nothing here deletes
  // a back end, so the caller keeps ownership.
  TScreenBackend* Previous = CurrentBackend == &NullScreen ? nullptr : CurrentBackend;
  CurrentBackend = Backend != nullptr ? Backend : &NullScreen;
  return Previous;
}

TScreenBackend* SetCurrent(TScreenBackend* Backend) {
  // A back end put in has not shown the last frame.
  ++AppearanceCount;
  return StandIn(Backend);
}

uint32_t Appearance() { return AppearanceCount; }
// For changes of look that happen while the same back end stays in place.
void AppearanceChanged() { ++AppearanceCount; }

} // namespace Screen
