// Tests of the cell picture: its rows as GL keeps them, half-width glyphs, and a
// picture drawn again over the last one in some rows only.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/screen/CellPicture.h"

namespace CellPictureTest {

namespace {

using Screen::TCellPicture;

constexpr TCellPicture::TColour Red{255, 0, 0, 255}, Blue{0, 0, 255, 255};

// The colour of the screen's pixel (X, Y): the picture keeps its rows bottom-up.
TCellPicture::TColour At(const TCellPicture& P, int32_t X, int32_t Y) {
  TCellPicture::TColour C;
  std::memcpy(C.data(), P.Pixels() + (size_t(P.Height() - 1 - Y) * size_t(P.Width()) + size_t(X)) * 4, 4);
  return C;
}

TEST(CellPicture, RowsRunBottomUp) {
  TCellPicture P;
  P.Begin(4, 3);
  EXPECT_TRUE(P.Empty());
  P.Fill(0, 0, 4, 1, Red); // the screen's top row
  EXPECT_FALSE(P.Empty());
  EXPECT_EQ(P.Pixels()[size_t(2 * 4 * 4)], 255); // the last row held
  EXPECT_EQ(P.Pixels()[0], 0);
  EXPECT_EQ(At(P, 3, 0), Red);
}

// A pixel of a half-width glyph shows the glyph's column under its centre, the
// right-hand one where the centre falls between two (as the nearest texel does).
TEST(CellPicture, HalfWidthGlyphsTakeTheColumnUnderEachPixelsCentre) {
  struct Case {
    int32_t Width;
    uint32_t Mask, Half;
  };
  const Case Cases[] = {
      {8, 0b10101010, 0b1111}, // columns 1, 3, 5 and 7
      {8, 0b01010101, 0b0000},
      {8, 0b10000001, 0b1000},
      {9, 0b010101010, 0b1111}, // 9 in 4: columns 1, 3, 5 and 7 again
      {6, 0b001010, 0b011},     // columns 1, 3 and 5
      {1, 0b1, 0},              // no pixel left
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Width);
    EXPECT_EQ(Screen::HalfGlyphRowMasks({C.Mask}, C.Width), std::vector<uint32_t>{C.Half});
  }
}

// Drawn again over the last picture, only the rows named are cleared and drawn
// into; the others keep their pixels whatever is drawn there.
TEST(CellPicture, ARedrawnPictureChangesOnlyItsOpenRows) {
  TCellPicture P;
  P.Begin(8, 24);
  P.Fill(0, 0, 8, 24, Red);
  P.Redraw({{8, 16}});
  EXPECT_TRUE(P.Closed(0, 8));
  EXPECT_FALSE(P.Closed(4, 8));
  EXPECT_TRUE(P.Closed(16, 100));
  EXPECT_TRUE(P.RowKept(0));       // the screen's bottom row
  EXPECT_FALSE(P.RowKept(24 - 9)); // the screen's row 8
  EXPECT_EQ(At(P, 0, 8), (TCellPicture::TColour{0, 0, 0, 0})) << "cleared";
  P.Fill(0, 0, 8, 24, Blue);
  const uint32_t Bar[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  P.Glyph(Bar, 8, 8, 0, 4, false, Red);
  P.Pixel(2, 20, Blue);
  for (int32_t Y = 0; Y < 24; Y++) {
    SCOPED_TRACE(Y);
    const TCellPicture::TColour Want = Y < 8 || Y >= 16 ? Red : Y < 12 ? Red : Blue;
    EXPECT_EQ(At(P, 2, Y), Want);
  }
  P.Begin(8, 24);
  EXPECT_FALSE(P.Closed(0, 24));
  EXPECT_FALSE(P.RowKept(0));
}

} // namespace

} // namespace CellPictureTest
