// The status line: a one-line message on row 9 that disappears after its time.
#pragma once
#include <cstdint>
#include <string>

namespace Globals {

extern std::string StatusMessage;
extern int32_t StatusMessageDuration; // ms
extern bool StatusMessageVisible;

// Shows Text from the next frame on for Milliseconds.
void ShowStatusMessage(const std::string& Text, int32_t Milliseconds);
// Once per frame: makes a pending message visible and hides an expired one.
void UpdateStatusMessage();
// The milliseconds until the frame that hides the shown message (0: a message
// waits to be shown; -1: none is shown).
int32_t StatusMessageTimeLeft();
// After the page: at most 60 characters at column 2, row 9, over the play position.
void DrawStatusMessage();
void InitStatusMessage();
void DoneStatusMessage();

} // namespace Globals
