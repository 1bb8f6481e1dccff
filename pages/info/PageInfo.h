// Page 1, the info page: what the song does while it plays, in up to five windows
// stacked below the header (channel levels with sample names, the playing pattern,
// note dots, a table of voice parameters, the global voice count). Its keys change the
// windows, move a highlighted channel, mute and solo channels, jump to the playing
// pattern and skip orders; the layout lives in config.ini.
#pragma once
#include <cstdint>

#include "pages/info/InfoLayout.h"
#include "shell/pages/Pages.h"

namespace PageInfo {

// The page's state: the layout is read from config.ini with the settings at start-up
// and written back with them; the selected window and the highlighted channel (shared
// by every window) are not stored.
extern InfoLayout::TInfoLayout Layout;
extern int32_t HighlightedChannel;
extern bool ShowInstrumentNames; // the sample window names instruments
extern bool VelocityMode;        // bars and dots show velocity instead of measured peaks

// The page has no controls: it draws its windows itself and takes its keys (never those
// from MIDI input) and the mouse (a left click selects the window under it; the wheel
// moves the highlighted channel as Down and Up do, with the modifier keys held at that
// moment). Its rows of the settings (Settings): section "pageinfo" and the five
// "pageinfopage" sections of config.ini, kept in the ranges the page can draw, over the
// default layout; made: the first window selected, the first channel highlighted (as it
// is again after a load or a clear).
extern const Pages::TPageRecord Record;

} // namespace PageInfo
