// The table of screen ratios and the selection of one entry.
#include "shell/screen/ScreenRatios.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"

namespace Globals {

namespace {

// Keeps a table of aspect ratios, each with a cell grid and pixel size, and copies one entry into
// the shared screen size globals. BuildScreenRatios fills and sorts the table with provisional 8 x
// 8 pixel cells; ApplyScreenRatio then recomputes the pixel sizes from the font's cell size. Run
// them in that order before SelectScreenRatio, which copies the stored pixel sizes as they are.
constexpr int32_t MostRatioPart = 1 << 16;

} // namespace

TScreenRatios ScreenRatios;
int32_t ScreenRatioIndex = 0;

// Tries growing multiples of each orientation and stops at the first that reaches 80 x 50. For
// 16:10 that is J = 5, giving 80 x 50; for 10:16 it is J = 8, giving 80 x 128. A part of zero or
// less adds nothing.
void AddScreenRatio(int32_t A, int32_t B, TScreenRatios& Table) {
  if (A <= 0 || B <= 0) return;
  const int32_t Orientations[2][2] = {{A, B}, {B, A}};
  for (const auto& O : Orientations) {
    for (int32_t J = 1; J <= 1024; J++) {
      const int32_t Columns = O[0] * J, Rows = O[1] * J;
      if (Columns < 80 || Rows < 50) continue;
      const bool Known = std::any_of(Table.begin(), Table.end(), [&](const TScreenRatio& R) {
        return R.RatioWidth == O[0] && R.RatioHeight == O[1];
      });
      // For 1:1 both orientations are equal, so the second pass finds the first one's entry and
      // adds nothing.
      if (!Known) Table.push_back(TScreenRatio{O[0], O[1], Columns, Rows, Columns * 8, Rows * 8, 0});
      break;
    }
  }
}

void BuildScreenRatios() {
  static constexpr int32_t BaseRatios[19][2] = {{1, 1},   {1, 2},   {3, 2},   {4, 3},   {5, 3},  {5, 4},  {7, 5},
                                                {8, 5},   {9, 5},   {13, 11}, {14, 9},  {16, 5}, {16, 9}, {16, 10},
                                                {17, 19}, {21, 19}, {25, 11}, {25, 12}, {25, 16}};
  ScreenRatios.clear();
  ScreenRatios.reserve(16);
  for (const auto& R : BaseRatios) AddScreenRatio(R[0], R[1], ScreenRatios);
  std::sort(ScreenRatios.begin(), ScreenRatios.end(), [](const TScreenRatio& L, const TScreenRatio& R) {
    return L.RatioWidth != R.RatioWidth ? L.RatioWidth < R.RatioWidth : L.RatioHeight < R.RatioHeight;
  });
  // The index is a position in the table, so it can only be looked up after sorting.
  ScreenRatioIndex = FindScreenRatio(16, 10);
  ScreenRatios.shrink_to_fit();
}

int32_t FindScreenRatio(int32_t W, int32_t H) {
  for (size_t I = 0; I < ScreenRatios.size(); I++)
    if (ScreenRatios[I].RatioWidth == W && ScreenRatios[I].RatioHeight == H) return int32_t(I);
  // The nearest entry. Ratio numbers from config.ini may be anything: they are first
  // kept within +-MostRatioPart (far beyond the table, so the nearest entry stays the
  // same), which keeps the squared distances well inside 64 bits.
  W = std::clamp(W, -MostRatioPart, MostRatioPart);
  H = std::clamp(H, -MostRatioPart, MostRatioPart);
  int32_t Best = 0;
  int64_t BestDistance = INT64_MAX;
  for (size_t I = 0; I < ScreenRatios.size(); I++) {
    const int64_t DW = int64_t(ScreenRatios[I].RatioWidth) - W, DH = int64_t(ScreenRatios[I].RatioHeight) - H;
    // Compares the two numbers, not their quotient: 15:10 lands on 16:10 (one step away), not on
    // 3:2.
    const int64_t Distance = DW * DW * 65536 + DH * DH * 65536;
    // The strict comparison lets the earlier entry win a tie.
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = int32_t(I);
    }
  }
  return Best;
}

void SelectScreenRatio(int32_t W, int32_t H) {
  if (ScreenRatios.empty()) return;
  ScreenRatioIndex = FindScreenRatio(W, H);
  const TScreenRatio& R = ScreenRatios[size_t(ScreenRatioIndex)];
  BaseScreenSize = {R.PixelWidth, R.PixelHeight};
  ScreenColumns = R.Columns;
  ScreenRows = R.Rows;
  // ScreenWidth, ScreenHeight and ViewSize are not touched here, unlike in ApplyScreenRatio; this
  // flag announces the change.
  ScreenResized = true;
}

void ApplyScreenRatio() {
  for (TScreenRatio& R : ScreenRatios) {
    R.PixelWidth = R.Columns * FontMetrics::CharWidth;
    R.PixelHeight = R.Rows * FontMetrics::CharHeight;
  }
  if (ScreenRatios.empty()) return;
  // Needs the empty check above: with no entries the upper bound would be -1, below the lower one.
  ScreenRatioIndex = std::clamp(ScreenRatioIndex, 0, int32_t(ScreenRatios.size()) - 1);
  const TScreenRatio& R = ScreenRatios[size_t(ScreenRatioIndex)];
  BaseScreenSize = {R.PixelWidth, R.PixelHeight};
  ScreenWidth = R.PixelWidth;
  ScreenHeight = R.PixelHeight;
  ScreenColumns = R.Columns;
  ScreenRows = R.Rows;
  ScreenSize = BaseScreenSize;
  WindowedScreenSize = BaseScreenSize;
  ViewSize = BaseScreenSize;
}

} // namespace Globals
