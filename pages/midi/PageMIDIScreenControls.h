// The MIDI screen's named controls, for the page's own unit and its tests.
#pragma once

class TCustomButton;
class TCustomToggle;

namespace PageMIDIScreen {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomToggle* EmbedToggle = nullptr;
  TCustomButton* ConfigureButton = nullptr;
};
TControls& Controls();

} // namespace PageMIDIScreen
