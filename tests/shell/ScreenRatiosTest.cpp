// Tests of the screen-ratio table and its selection.
#include <gtest/gtest.h>

#include <climits>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"

namespace ScreenRatiosTest {

namespace {

// Restores the cell size and the ratio table after a test.
class ScreenRatios : public ::testing::Test {
protected:
  // Rebuilding the table also gives each test the 16:10 entry to start from, whatever ratio an
  // earlier one selected.
  void SetUp() override { Globals::BuildScreenRatios(); }
  void TearDown() override {
    // The cell size goes back first, because ApplyScreenRatio computes the pixel sizes from it.
    FontMetrics::CharWidth = 8;
    FontMetrics::CharHeight = 8;
    FontMetrics::HalfCharWidth = 4;
    Globals::BuildScreenRatios();
    Globals::ApplyScreenRatio();
  }
};

TEST_F(ScreenRatios, TableHoldsThe37SortedEntries) {
  // Ratio, columns and rows, then pixels at 8 x 8 per cell, sorted by ratio width and then height.
  // The grid is the smallest whole multiple of the ratio with at least 80 columns and 50 rows:
  // 16:9 times 5 gives only 45 rows, so times 6 makes it 96 x 54, or 768 x 432 pixels.
  const int32_t Expected[37][6] = {
      {1, 1, 80, 80, 640, 640},    {1, 2, 80, 160, 640, 1280},  {2, 1, 100, 50, 800, 400},
      {2, 3, 80, 120, 640, 960},   {3, 2, 81, 54, 648, 432},    {3, 4, 81, 108, 648, 864},
      {3, 5, 81, 135, 648, 1080},  {4, 3, 80, 60, 640, 480},    {4, 5, 80, 100, 640, 800},
      {5, 3, 85, 51, 680, 408},    {5, 4, 80, 64, 640, 512},    {5, 7, 80, 112, 640, 896},
      {5, 8, 80, 128, 640, 1024},  {5, 9, 80, 144, 640, 1152},  {5, 16, 80, 256, 640, 2048},
      {7, 5, 84, 60, 672, 480},    {8, 5, 80, 50, 640, 400},    {9, 5, 90, 50, 720, 400},
      {9, 14, 81, 126, 648, 1008}, {9, 16, 81, 144, 648, 1152}, {10, 16, 80, 128, 640, 1024},
      {11, 13, 88, 104, 704, 832}, {11, 25, 88, 200, 704, 1600}, {12, 25, 84, 175, 672, 1400},
      {13, 11, 91, 77, 728, 616},  {14, 9, 84, 54, 672, 432},   {16, 5, 160, 50, 1280, 400},
      {16, 9, 96, 54, 768, 432},   {16, 10, 80, 50, 640, 400},  {16, 25, 80, 125, 640, 1000},
      {17, 19, 85, 95, 680, 760},  {19, 17, 95, 85, 760, 680},  {19, 21, 95, 105, 760, 840},
      {21, 19, 84, 76, 672, 608},  {25, 11, 125, 55, 1000, 440}, {25, 12, 125, 60, 1000, 480},
      {25, 16, 100, 64, 800, 512}};
  ASSERT_EQ(Globals::ScreenRatios.size(), 37u);
  for (size_t I = 0; I < 37; I++) {
    const TScreenRatio& R = Globals::ScreenRatios[I];
    SCOPED_TRACE(I);
    // Compares the six numbers as one array, so a failure prints the whole row; the trace adds its
    // index.
    EXPECT_EQ((std::array{R.RatioWidth, R.RatioHeight, R.Columns, R.Rows, R.PixelWidth, R.PixelHeight}),
              (std::array{Expected[I][0], Expected[I][1], Expected[I][2], Expected[I][3], Expected[I][4],
                          Expected[I][5]}));
    EXPECT_EQ(R.Unused, 0);
  }
  const TScreenRatio& Selected = Globals::ScreenRatios[size_t(Globals::ScreenRatioIndex)];
  EXPECT_EQ(Selected.RatioWidth, 16);
  EXPECT_EQ(Selected.RatioHeight, 10);
}

TEST_F(ScreenRatios, SelectionTakesTheExactOrNearestEntry) {
  struct Case {
    int32_t W, H;
    int32_t Columns, Rows, PixelWidth, PixelHeight, ChosenW, ChosenH;
  };
  // The entry with the smallest difference in width and height wins, not the closest quotient.
  // INT32_MAX:INT32_MAX is as far from 16:25 as from 25:16, and the one earlier in the table is
  // taken.
  const Case Cases[] = {
      {16, 10, 80, 50, 640, 400, 16, 10}, {4, 3, 80, 60, 640, 480, 4, 3},
      {15, 10, 80, 50, 640, 400, 16, 10}, // not in the table: the nearest entry
      {8, 5, 80, 50, 640, 400, 8, 5},     // same grid as 16:10, its own entry
      {25, 17, 100, 64, 800, 512, 25, 16},
      {5000, -4000, 125, 55, 1000, 440, 25, 11}, // far outside: no wrapped distance
      // The extremes a hand-edited config.ini may hold: no overflow on the way.
      {INT32_MAX, 10, 125, 55, 1000, 440, 25, 11},
      {INT32_MAX, INT32_MAX, 80, 125, 640, 1000, 16, 25},
      {INT32_MIN, INT32_MIN, 80, 80, 640, 640, 1, 1},
      {-1, INT32_MAX, 88, 200, 704, 1600, 11, 25},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.W << ":" << C.H);
    // Cleared in each pass, so the check at the end shows that this very selection set it, even
    // where the grid stays the same as before.
    Globals::ScreenResized = false;
    Globals::SelectScreenRatio(C.W, C.H);
    const TScreenRatio& R = Globals::ScreenRatios[size_t(Globals::ScreenRatioIndex)];
    EXPECT_EQ(R.RatioWidth, C.ChosenW);
    EXPECT_EQ(R.RatioHeight, C.ChosenH);
    EXPECT_EQ(Globals::ScreenColumns, C.Columns);
    EXPECT_EQ(Globals::ScreenRows, C.Rows);
    EXPECT_EQ(Globals::BaseScreenSize, (Globals::TSize{C.PixelWidth, C.PixelHeight}));
    EXPECT_TRUE(Globals::ScreenResized);
  }
}

TEST_F(ScreenRatios, ApplyUsesTheCellSizeOfTheFont) {
  FontMetrics::CharWidth = 12;
  FontMetrics::CharHeight = 16;
  // The base size follows from the columns and rows and the current cell, not from the 8 x 8 pixel
  // sizes: 80 x 12 = 960 and 50 x 16 = 800. The screen and view sizes follow it.
  Globals::ApplyScreenRatio();
  EXPECT_EQ(Globals::BaseScreenSize, (Globals::TSize{960, 800}));
  EXPECT_EQ(Globals::ScreenSize, (Globals::TSize{960, 800}));
  EXPECT_EQ(Globals::ViewSize, (Globals::TSize{960, 800}));
  EXPECT_EQ(Globals::ScreenWidth, 960);
  EXPECT_EQ(Globals::ScreenHeight, 800);
  // Selecting applies the new ratio by itself, with the same cell: 60 rows x 16 = 960.
  Globals::SelectScreenRatio(4, 3);
  EXPECT_EQ(Globals::BaseScreenSize, (Globals::TSize{960, 960}));
}

} // namespace

}  // namespace ScreenRatiosTest
