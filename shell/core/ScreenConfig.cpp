// The settings' view of the screen ratio table.
#include "shell/core/ScreenConfig.h"

#include "shell/core/GlobalsConfig.h"

namespace ScreenConfig {

// Keeps the chosen ratio in two Globals variables, stored and handed back exactly as given, while
// both size functions give a fixed 640 by 400 pixels whatever ratio is set.
void ChosenRatio(int32_t& WidthRatio, int32_t& HeightRatio) {
  WidthRatio = Globals::ConfiguredWidthRatio;
  HeightRatio = Globals::ConfiguredHeightRatio;
}

void SelectRatio(int32_t WidthRatio, int32_t HeightRatio) {
  Globals::ConfiguredWidthRatio = WidthRatio;
  Globals::ConfiguredHeightRatio = HeightRatio;
}

void BaseSize(int32_t& Width, int32_t& Height) {
  Width = 640;
  Height = 400;
}

void ApplyRatio(int32_t& Width, int32_t& Height) { BaseSize(Width, Height); }

} // namespace ScreenConfig
