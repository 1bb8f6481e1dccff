// The screen ratios: for each aspect ratio the smallest grid of at least 80 x 50
// cells with exactly that proportion; the selected entry sizes the logical screen
// in rescale mode.
#pragma once
#include <cstdint>
#include <vector>

struct TScreenRatio {
  int32_t RatioWidth = 0;
  int32_t RatioHeight = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  int32_t Unused = 0;
};
using TScreenRatios = std::vector<TScreenRatio>;

namespace Globals {

extern TScreenRatios ScreenRatios;
extern int32_t ScreenRatioIndex;

// Adds the entries of a:b and b:a (when not yet there) to Table.
void AddScreenRatio(int32_t A, int32_t B, TScreenRatios& Table);
// Builds the table (37 entries, sorted) and selects 16:10.
void BuildScreenRatios();
// Pixel sizes for the current cell size; the selected entry becomes the base,
// logical, configured, windowed and view size.
void ApplyScreenRatio();
// Selects the entry W:H, or the nearest one; the framebuffer is rebuilt next frame.
void SelectScreenRatio(int32_t W, int32_t H);
// The index SelectScreenRatio would choose.
int32_t FindScreenRatio(int32_t W, int32_t H);

} // namespace Globals
