// The status line on row 9.
#include "shell/screen/StatusLine.h"

#include <algorithm>
#include <climits>

#include "shell/Globals.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"

namespace Globals {

// Keeps one message and times it by the frame clock. ShowStatusMessage only stores the text and
// marks it pending; the next UpdateStatusMessage starts the time and asks for a redraw, so the
// duration counts from the frame that first shows it. A newer message replaces the text at once
// and restarts the time.
std::string StatusMessage;
int32_t StatusMessageDuration = 0;
bool StatusMessageVisible = false;

namespace {
bool StatusMessagePending = false;
uint32_t StatusMessageStart = 0;
} // namespace

void ShowStatusMessage(const std::string& Text, int32_t Milliseconds) {
  StatusMessage = Text;
  StatusMessageDuration = Milliseconds;
  StatusMessagePending = true;
}

void UpdateStatusMessage() {
  const uint32_t Now = ScreenTicks();
  if (StatusMessagePending) {
    StatusMessageStart = Now;
    StatusMessagePending = false;
    StatusMessageVisible = true;
    Redraw = true;
  } else if (StatusMessageVisible && int32_t(Now - StatusMessageStart) > StatusMessageDuration) {
    StatusMessageVisible = false;
    Redraw = true;
  }
}

// With a duration of 1000 and 400 ms gone this gives 1000 + 1 - 400 = 601, because
// UpdateStatusMessage hides the message at 1001 ms, not at 1000.
int32_t StatusMessageTimeLeft() {
  if (StatusMessagePending) return 0;
  if (!StatusMessageVisible) return -1;
  // Hidden once more than the duration has passed.
  const int64_t Left = int64_t(StatusMessageDuration) + 1 - int32_t(ScreenTicks() - StatusMessageStart);
  return int32_t(std::clamp<int64_t>(Left, 0, INT32_MAX));
}

void DrawStatusMessage() {
  if (!StatusMessageVisible) return;
  FillArea(2, 9, 62, 9, 2);
  DrawTextClipped(StatusMessage, 60, 2, 9, 0, 2);
}

void InitStatusMessage() {
  StatusMessage.clear();
  StatusMessageDuration = 0;
  StatusMessageVisible = false;
  StatusMessagePending = false;
  StatusMessageStart = 0;
}

void DoneStatusMessage() { InitStatusMessage(); }

} // namespace Globals
