// The palette page's named controls, for the page's own unit and its tests.
#pragma once
#include <array>

class TCustomButton;
class TCustomThumbbar;

namespace PagePalette {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  // The sliders, colour by colour, each colour's red, green and blue.
  std::array<TCustomThumbbar*, 48> Thumbbars{};
  // The preset buttons in the order of Globals::PalettePresets.
  std::array<TCustomButton*, 7> PresetButtons{};
};
TControls& Controls();

} // namespace PagePalette
