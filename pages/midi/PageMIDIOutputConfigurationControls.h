// The MIDI output configuration's named controls, for the page's own unit and its tests.
#pragma once
#include <array>

#include "pages/midi/PageMIDIOutputConfiguration.h"

class TCustomEdit;
class TCustomStatic;

namespace PageMIDIOutputConfiguration {

// The text fields and the Zxx rows' labels, owned by the page's control list; all nil
// while the page has no controls.
struct TControls {
  std::array<TCustomEdit*, 9> GlobalEdits{};
  std::array<TCustomEdit*, 16> SFxEdits{};
  std::array<TCustomEdit*, ZxxRows> ZxxEdits{};
  std::array<TCustomStatic*, ZxxRows> ZxxLabels{};
};
TControls& Controls();

} // namespace PageMIDIOutputConfiguration
