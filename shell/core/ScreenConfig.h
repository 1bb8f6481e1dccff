// What the settings need of the screen's ratio table: the chosen ratio, choosing one,
// and the pixel sizes that follow from it.
#pragma once
#include <cstdint>

namespace ScreenConfig {

// The ratio parts of the chosen entry (16:10 by default).
void ChosenRatio(int32_t& WidthRatio, int32_t& HeightRatio);
// Chooses the entry of that ratio, or the nearest one.
void SelectRatio(int32_t WidthRatio, int32_t HeightRatio);
// The chosen entry's pixel size: the least the window's sizes are raised to.
void BaseSize(int32_t& Width, int32_t& Height);
// Makes the chosen entry the logical screen size (for the current font) and returns it.
void ApplyRatio(int32_t& Width, int32_t& Height);

} // namespace ScreenConfig
