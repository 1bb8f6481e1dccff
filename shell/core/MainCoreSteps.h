// The main core's steps that reach into the window, the screen and the pages, kept in
// one place: each is a named step of start-up, the frame or shut-down.
#pragma once

namespace MainCore::Steps {

// The screen's part of the UI state: palette, cursor art, last drawn page, frame
// counters and the view's rotation.
void ResetScreenUIState();

} // namespace MainCore::Steps
