// Page 10, the MIDI screen: whether the song embeds its MIDI configuration in the file,
// and the button that leads to the MIDI output configuration page.
#pragma once
#include "shell/pages/Pages.h"

class TCustomControl;

namespace PageMIDIScreen {

// The toggle shows the song's embed flag.
void Refresh();
// The toggle writes the song's flag; the button switches to the configuration page.
void OnControlChange(TCustomControl* Sender);

// Made: the controls, the toggle focused.
extern const Pages::TPageRecord Record;

} // namespace PageMIDIScreen
