// Page 9, the MIDI output configuration: the song's MIDI macros in one text field each,
// the 9 global macros, the 16 SFx macros and a window of 7 rows over the 128 Zxx macros
// that scrolls as the focus walks past its ends or by pages.
#pragma once
#include <cstdint>

#include "shell/pages/Pages.h"

class TCustomControl;

namespace PageMIDIOutputConfiguration {

inline constexpr int32_t ZxxRows = 7;
// The last scroll position: the rows then show ZF9 to ZFF.
inline constexpr int32_t MaxScroll = 128 - ZxxRows;

// The Zxx macro (0..127) the first Zxx row shows: 0..MaxScroll.
extern int32_t Scroll;

// Every field loaded from the song's macros, the Zxx rows labelled by the scroll.
void Refresh();
// A field's text written into its macro slot of the song.
void OnMacroChange(TCustomControl* Sender);
// The slot of the song's macro block a field edits; -1 for other controls.
int32_t SlotOf(const TCustomControl* Control);

// Made: the controls at scroll 0, "MIDI Start" focused. Its keys: those that scroll the
// Zxx rows, before the controls have them.
extern const Pages::TPageRecord Record;

} // namespace PageMIDIOutputConfiguration
