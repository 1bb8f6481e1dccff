// Page 1, the info page: what the song does while it plays, in up to five windows
// stacked below the header (channel levels with sample names, the playing pattern,
// note dots, a table of voice parameters, the global voice count). Its keys change the
// windows, move a highlighted channel, mute and solo channels, jump to the playing
// pattern and skip orders; the layout lives in config.ini.
#pragma once
#include <cstdint>

#include "pages/info/InfoLayout.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

namespace PageInfo {

// The page's state: the layout is read from config.ini at start-up and written back
// at shut-down; the highlighted channel (shared by every window) is not stored.
extern InfoLayout::TInfoLayout Layout;
extern int32_t HighlightedChannel;
extern bool ShowInstrumentNames; // the sample window names instruments
extern bool VelocityMode;        // bars and dots show velocity instead of measured peaks

// Start-up: the default layout, then section "pageinfo" and the five "pageinfopage"
// sections of config.ini, clamped to what the page can draw.
void CreateControls();
// Shut-down: the same keys written back.
void DestroyControls();
// Every frame while the page is shown.
void Draw();
// A key while the page is shown: whether it was used (keys from MIDI input never are).
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
// A left click selects the window under it; the wheel moves the highlighted channel as
// Down and Up do, with the modifier keys held at that moment.
void HandleMouse(int32_t X, int32_t Y, int32_t Code);

extern const Pages::TPageRecord Record;

} // namespace PageInfo
