// Tests of the drawing primitives on the recording back end.
#include <gtest/gtest.h>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/FrameList.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenRecorder.h"

namespace ScreenDrawTest {

namespace {

using Screen::TCell;
using Screen::TRecordKind;

// Each test gets its own instance, so the grid and log start empty; global settings that a test
// changes outlast it and have to be put back by hand.
class ScreenDraw : public ::testing::Test {
protected:
  void SetUp() override { Globals::LoadFontBytes(nullptr, 0, 0); }
  // Must stay declared before Scope, which holds a reference to it: members are built in this
  // order and destroyed in reverse, so Scope ends while Recorder still exists.
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
};

TEST_F(ScreenDraw, TextsReturnTheirLengthAndPlaceEveryCell) {
  // Colour 16 stands for a transparent layer. With both layers transparent no cell is touched, yet
  // the text's length is still returned, so a caller can advance its column by the result.
  EXPECT_EQ(Globals::DrawText("hidden", 3, 4, 16, 16), 6);
  EXPECT_EQ(Recorder.RowText(4), "");
  EXPECT_TRUE(Recorder.Log().empty());

  EXPECT_EQ(Globals::DrawText("Abc", 3, 4, 5, 0), 3);
  // The extra parentheses keep the commas of the braced cell from splitting the macro's arguments.
  EXPECT_EQ(Recorder.Cell(3, 4), (TCell{'A', 5, 0}));
  EXPECT_EQ(Recorder.Cell(5, 4), (TCell{'c', 5, 0}));
  // A glyph on a transparent background overlays the cell and keeps its background.
  Globals::DrawChar('x', 4, 4, 7, 16);
  EXPECT_EQ(Recorder.Cell(4, 4), (TCell{'x', 7, 0}));
  // Places and widths are in pixels here: 16 / 8 = column 2, 8 / 8 = row 1, and two glyphs of 8
  // pixels return 16.
  EXPECT_EQ(Globals::DrawTextPixels("ab", 16, 8, 1, 2), 16);
  EXPECT_EQ(Recorder.Text(2, 1, 2), "ab");
  // The width of 4 counts characters, so "clip" remains; the negative width below must draw
  // nothing rather than turn into a huge unsigned length.
  Globals::DrawTextClipped("clipped text", 4, 0, 6, 1, 2);
  EXPECT_EQ(Recorder.RowText(6), "clip");
  Globals::DrawTextClipped("nothing", -1, 0, 7, 1, 2);
  EXPECT_EQ(Recorder.RowText(7), "");

  // Centred on the 80-column grid, the start truncated towards 0.
  struct Case {
    size_t Length;
    int32_t Start;
  };
  // 9 characters start at (80 - 9) / 2 = 35, and 1 at 79 / 2 = 39. For 81 the half of -1 truncates
  // to 0, where rounding down would give -1 and lose the first character.
  for (const Case& C : {Case{9, 35}, Case{80, 0}, Case{81, 0}, Case{1, 39}}) {
    Recorder.Clear();
    Globals::DrawTextCentered(std::string(C.Length, 'm'), 2, 0, 2);
    EXPECT_EQ(Recorder.Cell(C.Start, 2).Glyph, 'm') << C.Length;
    // Where the start is 0 this asks for column -1, so it also relies on the recorder answering
    // with an empty cell outside the grid.
    EXPECT_EQ(Recorder.Cell(C.Start - 1, 2).Glyph, 0) << C.Length;
  }

  // Flipped and half-width glyphs are not whole cells: they go to the log.
  Recorder.Clear();
  EXPECT_EQ(Globals::DrawFlipText("ab", 1, 1, 3, 16), 2);
  Globals::DrawHalfText("cd", 3, 2, 3, 16);
  // Two flipped glyphs, then two half-width ones, in drawing order: entry 0 is the flipped 'a' at
  // column 1 x 8 pixels, entry 3 the half-width 'd'.
  ASSERT_EQ(Recorder.Count(TRecordKind::Char), 4);
  EXPECT_EQ(Recorder.Log()[0].Form, Screen::TCharForm::Flipped);
  EXPECT_EQ(Recorder.Log()[0].X1, 8);
  EXPECT_EQ(Recorder.Log()[3].Form, Screen::TCharForm::Half);
  EXPECT_EQ(Recorder.Log()[3].X1, 16); // half-column 4 x 4 pixels
}

TEST_F(ScreenDraw, FillsCoverCellsAndLogWhatIsNotWholeCells) {
  Globals::DrawText("xyz", 0, 0, 5, 0);
  // The corners are inclusive: columns 1 to 2 and rows 0 to 1. A filled cell loses its glyph and
  // reads as glyph 0 with the transparent foreground 16, which is how 'y' and 'z' go.
  Globals::FillArea(1, 0, 2, 1, 9);
  EXPECT_EQ(Recorder.Cell(0, 0), (TCell{'x', 5, 0}));
  EXPECT_EQ(Recorder.Cell(1, 0), (TCell{0, 16, 9}));
  EXPECT_EQ(Recorder.Cell(2, 1), (TCell{0, 16, 9}));
  EXPECT_TRUE(Recorder.Log().empty());
  // Here the last sizes are a width and a height, not a corner: 4 + 14 ends before pixel 18. The
  // edges cut through cells, so the fill is logged as well as entered in the one cell it covers
  // whole.
  Globals::FillRectangle(4, 4, 14, 14, 3);
  ASSERT_EQ(Recorder.Count(TRecordKind::Fill), 1);
  EXPECT_EQ(Recorder.Cell(1, 1), (TCell{0, 16, 3})); // the one whole cell inside 4..17
  Globals::FillRectangle(0, 0, 8, 8, 16);            // colour above 15: nothing
  Globals::FillAreaPixels(0, 0, -1, 5, 3);           // empty
  EXPECT_EQ(Recorder.Count(TRecordKind::Fill), 1);
  EXPECT_EQ(Recorder.Cell(0, 0).Glyph, 'x');
}

// A scaled text never lands on the grid: each glyph is logged at its scaled place, and
// a frame kept as a list replays it and tells a text of another scale apart.
TEST_F(ScreenDraw, ScaledTextStepsByTheScaledCellAndReplays) {
  Screen::TFrameList Frame, Other;
  // The Globals functions draw to whatever target is current, so from here on the calls are kept
  // in Frame and the recorder sees nothing until the replay.
  Screen::SetCurrent(&Frame);
  // The result is the width alone, without the start: 3 glyphs x 8 pixels x 1.5 = 36.
  EXPECT_FLOAT_EQ(Globals::DrawScaledTextPixels("Mix", 10.5f, 20, 1.5f, 3, 8), 36.0f);
  // Must add no step to the list; the log size of 3 after the replay would show it.
  Globals::DrawScaledTextPixels("none", 0, 0, 2, 16, 16); // both layers transparent
  Screen::SetCurrent(&Other);
  Globals::DrawScaledTextPixels("Mix", 10.5f, 20, 2, 3, 8);
  // Frame and Other are locals that die before the fixture does, so the current target must not be
  // left pointing at one of them.
  Screen::SetCurrent(&Recorder);
  EXPECT_FALSE(Frame.SameAs(Other));

  Frame.Replay(Recorder);
  ASSERT_EQ(Recorder.Log().size(), 3u);
  for (size_t I = 0; I < 3; ++I) {
    const Screen::TRecord& R = Recorder.Log()[I];
    EXPECT_EQ(R.Kind, TRecordKind::ScaledChar);
    EXPECT_EQ(R.Char, uint8_t("Mix"[I]));
    // One scaled cell is 8 x 1.5 = 12 pixels, which puts the glyphs at 10.5, 22.5 and 34.5; the
    // fraction of the start is kept.
    EXPECT_FLOAT_EQ(R.X1, 10.5f + 12.0f * float(I));
    EXPECT_FLOAT_EQ(R.Y1, 20);
    EXPECT_FLOAT_EQ(R.Size, 1.5f);
    EXPECT_EQ(R.Colour, 3);
    EXPECT_EQ(R.Background, 8);
  }
  // Pixel row 20 lies in text row 2 (16 to 23), where a glyph wrongly put on the grid would show.
  EXPECT_EQ(Recorder.RowText(2), "");
}

// A frame of a 640-pixel-wide screen Height pixels high: a background and a cell.
void Base(Screen::TFrameList& F, int32_t Height) {
  // The shared beginning of the compared frames. Two lists made with the same height match up to
  // here, so only what a case adds afterwards can differ.
  Screen::TScreenView View;
  View.Width = 640;
  View.Height = Height;
  F.SetTarget(false, 0, 0, 640, Height);
  F.BeginScreen(View);
  F.FillRect(0, 0, 640, Height, 2);
  F.DrawChar('a', 0, 24, 1, 2, Screen::TCharForm::Normal);
}

// Two frames kept as lists tell the parts where they may differ: bands of a
// cell's height around the primitives that differ, from the first to the last
// column they touch, or nothing known where a step differs (or sits elsewhere
// among them).
TEST_F(ScreenDraw, FrameListsTellThePartsWhereTheyDiffer) {
  using Draw = void (*)(Screen::TFrameList&);
  using TRows = std::vector<Screen::TScreenArea>;
  // Before and Now fill one list each. Known is the expected result of ChangedAreas, and Rows the
  // expected areas, each given as top, bottom, left, right with the bottom and right ends
  // exclusive.
  struct Case {
    const char* Name;
    Draw Before, Now;
    bool Known;
    TRows Rows;
    bool CellsOnly = true; // only cells, fills and the cursor differ
  };
  const Case Cases[] = {
      {"the same", [](Screen::TFrameList& F) { Base(F, 400); }, [](Screen::TFrameList& F) { Base(F, 400); }, true, {}},
      {"a cell", [](Screen::TFrameList& F) { Base(F, 400); },
       [](Screen::TFrameList& F) {
         // The 'b' lands on the 'a' that Base drew at pixel row 24, so the one added step gives
         // one cell-sized area.
         Base(F, 400);
         F.DrawChar('b', 0, 24, 1, 2, Screen::TCharForm::Normal);
       },
       true, {{24, 32, 0, 8}}},
      {"a fill moved",
       [](Screen::TFrameList& F) {
         Base(F, 400);
         F.FillRect(3, 100, 9, 5, 4);
       },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // Both places need repainting, the old and the new. Rows 100 to 104 touch the bands 96
         // and 104, giving 96 to 112; rows 130 to 134 fit in the band 128 to 136. The columns stay
         // exact, 3 to 12, as only the rows are widened to bands.
         F.FillRect(3, 130, 9, 5, 4);
       },
       true, {{96, 112, 3, 12}, {128, 136, 3, 12}}},
      {"the cursor moved",
       [](Screen::TFrameList& F) {
         Base(F, 400);
         F.DrawMouseCursor(10, 10);
       },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // The columns 10 to 42 show a cursor 32 pixels wide. With the same height, the old one
         // needs the bands 8 to 48 and the new one 48 to 88; they meet and come back as a single
         // area.
         F.DrawMouseCursor(10, 50);
       },
       true, {{8, 88, 10, 42}}},
      {"a cell beyond the screen", [](Screen::TFrameList& F) { Base(F, 400); },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // The step differs, but row 1000 is below the 400-pixel screen: the difference is known
         // and nothing needs repainting.
         F.DrawChar('b', 0, 1000, 1, 2, Screen::TCharForm::Normal);
       },
       true, {}},
      {"a step before a cell",
       [](Screen::TFrameList& F) {
         Base(F, 400);
         F.DrawChar('b', 0, 80, 1, 2, Screen::TCharForm::Normal);
         F.Flush();
       },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // The same cell and the same flush in another order. The lists no longer pair up step by
         // step, so the cell counts as changed although it looks alike in both.
         F.Flush();
         F.DrawChar('b', 0, 80, 1, 2, Screen::TCharForm::Normal);
       },
       true, {{80, 88, 0, 8}}},
      {"a line, with a pixel around it and its ends", [](Screen::TFrameList& F) { Base(F, 400); },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // The first argument is the colour, the last the size. Size 3 gives a margin of 3 + 1 =
         // 4: columns 20 - 4 = 16 to 40 + 4 = 44, rows 26 to 54, widened to the bands 24 to 56.
         F.DrawLine(3, 20, 30, 40, 50, 3);
       },
       true, {{24, 56, 16, 44}}, false},
      {"a play mark moved over a cell drawn after it",
       [](Screen::TFrameList& F) {
         Base(F, 400);
         F.BeginLines();
         F.DrawLine(6, 100, 200, 100, 230, 1);
         F.EndLines();
         F.DrawChar('x', 300, 216, 1, 2, Screen::TCharForm::Normal);
       },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         F.BeginLines();
         // Size 1 gives a margin of 2, so the old and new lines span columns 98 to 106 and rows
         // 198 to 232. The unchanged 'x' shares those bands but lies at column 300, outside the
         // area.
         F.DrawLine(6, 104, 200, 104, 230, 1);
         F.EndLines();
         F.DrawChar('x', 300, 216, 1, 2, Screen::TCharForm::Normal);
       },
       true, {{192, 232, 98, 106}}, false},
      {"a point and a scaled glyph", [](Screen::TFrameList& F) { Base(F, 400); },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // The point extends right and down from its place: 50.5 to 54.5, with a pixel around it
         // 49.5 to 55.5, rounded outwards to 49 and 56. The glyph at scale 2 is 16 pixels wide, so
         // 200 to 216 becomes 199 to 217.
         F.DrawPoint(3, 50.5f, 60, 4);
         F.DrawScaledChar('M', 200, 100, 2, 1, 2);
       },
       true, {{56, 72, 49, 56}, {96, 120, 199, 217}}, false},
      {"lines in another batch", [](Screen::TFrameList& F) { Base(F, 400); },
       [](Screen::TFrameList& F) {
         Base(F, 400);
         // Even an empty batch makes the answer unknown, unlike a moved Flush: the caller then has
         // no areas to rely on.
         F.BeginLines();
         F.EndLines();
       },
       false, {}},
      {"another screen", [](Screen::TFrameList& F) { Base(F, 400); }, [](Screen::TFrameList& F) { Base(F, 480); },
       false, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Screen::TFrameList Before, Now;
    C.Before(Before);
    C.Now(Now);
    // Starts with a stale area, and CellsOnly with the opposite of the expected value, so a call
    // that appends or leaves its outputs unset fails.
    TRows Rows{{1, 2, 3, 4}};
    bool CellsOnly = !C.CellsOnly;
    EXPECT_EQ(Now.ChangedAreas(Before, Rows, CellsOnly), C.Known);
    // When the answer is unknown, only the returned false counts; the outputs are not looked at.
    if (C.Known) {
      EXPECT_EQ(Rows, C.Rows);
      EXPECT_EQ(CellsOnly, C.CellsOnly);
    }
  }
}

// Many scattered changes come as a few parts, apart from each other (a part
// drawn twice would blend twice), that still cover every change.
TEST_F(ScreenDraw, ScatteredChangesComeAsAFewPartsApart) {
  Screen::TFrameList Before, Now;
  Base(Before, 400);
  Base(Now, 400);
  std::vector<Screen::TScreenArea> Cells;
  for (int32_t I = 0; I < 20; I++) {
    // Y is a multiple of 8 from 40 up to 376, so each glyph fills exactly one band, stays clear of
    // the 'a' in Base and ends within the 400 rows. X stays below 600 and is left unaligned.
    const int32_t X = (I * 173) % 600, Y = 40 + ((I * 97) % 340) / 8 * 8;
    Now.DrawChar('z', X, Y, 1, 2, Screen::TCharForm::Normal);
    Cells.push_back({Y, Y + 8, X, X + 8});
  }
  std::vector<Screen::TScreenArea> Areas;
  bool CellsOnly = false;
  ASSERT_TRUE(Now.ChangedAreas(Before, Areas, CellsOnly));
  EXPECT_LE(Areas.size(), 6u);
  for (size_t I = 0; I < Areas.size(); I++)
    for (size_t J = I + 1; J < Areas.size(); J++) {
      const Screen::TScreenArea &A = Areas[I], &B = Areas[J];
      // The ends are exclusive, so two areas that merely share an edge do not overlap.
      EXPECT_FALSE(A.Top < B.Bottom && B.Top < A.Bottom && A.Left < B.Right && B.Left < A.Right) << I << " " << J;
    }
  for (const Screen::TScreenArea& C : Cells)
    EXPECT_TRUE(std::any_of(Areas.begin(), Areas.end(), [&](const Screen::TScreenArea& A) {
      // Each changed cell must lie whole within a single area; being covered by two areas together
      // does not count.
      return A.Top <= C.Top && C.Bottom <= A.Bottom && A.Left <= C.Left && C.Right <= A.Right;
    })) << C.Left << "," << C.Top;
}

TEST_F(ScreenDraw, FramesByStyle) {
  struct Case {
    uint8_t Style;
    uint8_t TopLeft, TopRight, Top, Right;
    int32_t TopLeftColour, RightColour, Background;
  };
  // The low bits choose the colour pair: 0 gives (3, 1), 1 swaps it, 2 gives (3, 3). 24 is 16 + 8
  // and draws the same as 8, so the bevel wins over the heavy set.
  const Case Cases[] = {
      {0, 139, 138, 134, 131, 3, 1, 6},  // thin, set 0
      {1, 139, 138, 134, 131, 1, 3, 6},  // colours swapped
      {4, 128, 130, 129, 132, 3, 3, 6},  // set 1 in the light colour
      {8, 128, 141, 129, 132, 3, 1, 2},  // bevel: always on 2, corner 141 in colour 1
      {24, 128, 141, 129, 132, 3, 1, 2}, //
      {16, 153, 152, 148, 145, 3, 1, 6}, // heavy
      {22, 142, 144, 143, 146, 3, 3, 6}, // set 2, style 2: (3, 3)
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Style));
    Recorder.Clear();
    // Left, top, right and bottom, both ends inclusive, then the style and the background. The
    // bevel rows expect background 2 although 6 is passed.
    Globals::DrawFrame(2, 3, 6, 5, C.Style, 6);
    EXPECT_EQ(Recorder.Cell(2, 3), (TCell{C.TopLeft, uint8_t(C.TopLeftColour), uint8_t(C.Background)}));
    EXPECT_EQ(Recorder.Cell(6, 3).Glyph, C.TopRight);
    EXPECT_EQ(Recorder.Cell(4, 3).Glyph, C.Top);
    EXPECT_EQ(Recorder.Cell(6, 4), (TCell{C.Right, uint8_t(C.RightColour), uint8_t(C.Background)}));
    EXPECT_EQ(Recorder.Cell(4, 4).Glyph, 0); // inside untouched
  }
  // 12 is 8 + 4 and 28 is 16 + 8 + 4: the bevel bit together with bit 4 draws nothing.
  for (uint8_t Nothing : {12, 28}) {
    Recorder.Clear();
    Globals::DrawFrame(2, 3, 6, 5, Nothing, 6);
    EXPECT_EQ(Recorder.RowText(3), "");
  }
  // A frame of one column draws its corners only where there is room.
  Recorder.Clear();
  Globals::DrawThinFrame(5, 5, 5, 6, 3, 1, 2);
  EXPECT_EQ(Recorder.Cell(5, 5).Glyph, 138); // top-right drawn last at the same cell
  EXPECT_EQ(Recorder.Cell(4, 5).Glyph, 0);
}

TEST_F(ScreenDraw, ThumbbarPlacesItsThumbByEighths) {
  struct Case {
    const char* Name;
    // The first column that is no longer drawn, -1 for no limit: with 12, the track from column 10
    // shows two cells.
    int32_t Minimum, Maximum, Value, ClipColumn;
    std::vector<uint8_t> Glyphs; // columns 10.. of the track (0: filled with the background)
    int32_t ThumbColour;
  };
  // The position p is (value - minimum) x (width - 1) x 8 / (maximum - minimum) + 1; p / 8 is the
  // cell and p % 8 the sub-step s. The thumb is glyph 155 + s, followed by 160 + s where it
  // reaches into the next cell. An empty range must not divide by zero and puts the thumb at the
  // start.
  const Case Cases[] = {
      {"min = max", 5, 5, 5, -1, {156, 0, 0, 0, 0, 0}, 2},
      {"start", 0, 100, 0, -1, {156, 0, 0, 0, 0, 0}, 2},
      {"middle", 0, 100, 50, -1, {0, 0, 160, 165, 0, 0}, 2}, // 50 * 5 * 8 / 100 = 20 -> p 21: cell 2, sub 5
      {"end", 0, 100, 100, -1, {0, 0, 0, 0, 0, 156}, 2},   // 40 -> p 41: cell 5, sub 1
      {"below the range", 10, 20, 0, -1, {156, 0, 0, 0, 0, 0}, 2},
      {"clipped", 0, 100, 50, 12, {0, 0, 255, 255, 255, 255}, 2},
      {"clip 0", 0, 100, 50, 0, {255, 255, 255, 255, 255, 255}, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Recorder.Clear();
    Globals::DrawThumbbar(10, 7, 6, C.Minimum, C.Maximum, C.Value, false, -1, 0, C.ClipColumn);
    for (size_t I = 0; I < C.Glyphs.size(); I++) {
      const TCell Cell = Recorder.Cell(10 + int32_t(I), 7);
      if (C.Glyphs[I] == 255) {
        EXPECT_EQ(Cell, TCell()) << I; // not drawn
      } else {
        EXPECT_EQ(Cell.Glyph, C.Glyphs[I]) << I;
        EXPECT_EQ(Cell.Background, 0) << I;
      }
    }
  }
  // Sub-steps from 3 on need the thumb's second cell; a focused thumb is colour 3.
  Recorder.Clear();
  // Takes the position directly: 6 becomes p 7, so the glyphs are 155 + 7 = 162 and 160 + 7 = 167.
  Globals::DrawSliderTrack(6, 10, 7, 6, 3, 0, -1); // p 7: sub 7
  EXPECT_EQ(Recorder.Cell(10, 7).Glyph, 162);
  EXPECT_EQ(Recorder.Cell(11, 7), (TCell{167, 3, 0}));
  Recorder.Clear();
  Globals::DrawThumbbar(10, 7, 6, 0, 10, 0, true, -1, 16, -1);
  EXPECT_EQ(Recorder.Cell(10, 7), (TCell{156, 3, 16}));
  EXPECT_EQ(Recorder.Cell(12, 7), TCell()); // transparent background: no fill
}

TEST_F(ScreenDraw, VUMeterGroupsAndPeakColour) {
  struct Case {
    const char* Name;
    int32_t Width, Value;
    bool Classic;
    std::string Glyphs; // per cell: F full group part, or the digit of glyph 174 + n, '.' blank, ' ' untouched
    int32_t LastGroupColour;
  };
  // Full groups are 176 179 182 ("258" as glyph - 174).
  const Case Cases[] = {
      {"full scale", 24, 64, false, "258258258258258258258258", 9},
      {"full scale, classic", 24, 64, true, "258258258258258258258258", 4},
      {"above full scale", 24, 200, false, "258258258258258258258258", 9},
      {"half", 24, 32, false, "2582582582580..         ", 4},
      {"two steps", 6, 8, false, "2..   ", 4}, // 6 * 8 / 24 = 2 steps: group 0, sub-step 2
      {"zero", 24, 0, false, "                        ", 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Recorder.Clear();
    Globals::ClassicMode = C.Classic;
    Globals::DrawVUMeter(0, 3, C.Width, C.Value, 4, 9);
    std::string Got;
    for (int32_t I = 0; I < C.Width; I++) {
      const TCell Cell = Recorder.Cell(I, 3);
      // An untouched cell keeps the transparent foreground 16, which tells it apart from a blank
      // that was drawn with glyph 0.
      Got += Cell.Foreground == 16 ? ' ' : Cell.Glyph == 0 ? '.' : char('0' + Cell.Glyph - 174);
    }
    EXPECT_EQ(Got, C.Glyphs);
    // For a value of 0 the pattern is all spaces, so there is no last group to look up.
    if (C.Value > 0) {
      // Rounds the last drawn column down to the start of its group: for "half", column 14 gives
      // 12.
      const int32_t Last = (C.Glyphs.find_last_not_of(' ') / 3) * 3;
      EXPECT_EQ(Recorder.Cell(Last, 3).Foreground, C.LastGroupColour);
      EXPECT_EQ(Recorder.Cell(Last, 3).Background, 0);
    }
  }
  // The mode is global and would carry over into later tests; true is its default.
  Globals::ClassicMode = true;
}

TEST_F(ScreenDraw, LinesAreClippedCohenSutherland) {
  struct Case {
    const char* Name;
    Globals::TLineF Line;
    bool Drawn;
    Globals::TLineF Clipped;
  };
  const Globals::TClipRect Clip{0, 0, 20, 20};
  // The last line runs from above the clip to its right, so the two ends share no outside bit and
  // it cannot be rejected at once. Cut at the top it reaches x = 25, still beyond 20, and only
  // then is dropped.
  const Case Cases[] = {
      {"left end outside", {-10, 5, 10, 5}, true, {0, 5, 10, 5}},
      {"inside", {1, 2, 3, 4}, true, {1, 2, 3, 4}},
      {"both beyond the right", {25, 0, 30, 20}, false, {}},
      {"through both sides", {-10, 10, 30, 10}, true, {0, 10, 20, 10}},
      {"diagonal through corners", {-5, -5, 25, 25}, true, {0, 0, 20, 20}},
      {"lower right to inside", {30, 30, 10, 10}, true, {20, 20, 10, 10}},
      {"passes outside a corner", {15, -10, 30, 5}, false, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Recorder.Clear();
    Globals::DrawClippedLine(C.Line, Clip, 7);
    // Has to be an ASSERT: the first log entry is read below.
    ASSERT_EQ(Recorder.Count(TRecordKind::Line), C.Drawn ? 1 : 0);
    if (!C.Drawn) continue;
    const Screen::TRecord& R = Recorder.Log()[0];
    EXPECT_NEAR(R.X1, C.Clipped.X1, 1e-4);
    EXPECT_NEAR(R.Y1, C.Clipped.Y1, 1e-4);
    EXPECT_NEAR(R.X2, C.Clipped.X2, 1e-4);
    EXPECT_NEAR(R.Y2, C.Clipped.Y2, 1e-4);
    EXPECT_EQ(R.Size, 1.0f);
    EXPECT_EQ(R.Colour, 7);
  }
  // Right and above gives 9, left and below gives 6. The two have no bit in common, so a line
  // between such points has to be clipped before it can be judged.
  EXPECT_EQ(Globals::ClipOutcode(25, -1, Clip), 8 | 1);
  EXPECT_EQ(Globals::ClipOutcode(-1, 25, Clip), 4 | 2);
}

TEST_F(ScreenDraw, DottedLinesStepByTwiceTheSize) {
  Globals::DrawDottedVerticalLine(3, 10, 20, 5, 2);
  ASSERT_EQ(Recorder.Count(TRecordKind::Point), 3); // 10, 14, 18
  EXPECT_EQ(Recorder.Log()[2].Y1, 18);
  Recorder.Clear();
  // Twice a size of 0 would be a step of 0 and a loop without end; a step of 1 gives the points 0,
  // 1, 2 and 3, the end included.
  Globals::DrawDottedHorizontalLine(0, 3, 1, 5, 0); // size 0 still advances
  EXPECT_EQ(Recorder.Count(TRecordKind::Point), 4);
}

// A back end whose cursor drawing fails a given number of times.
class FailingCursor : public Screen::TScreenRecorder {
public:
  FailingCursor() : TScreenRecorder(80, 50) {}
  int32_t Failures = 0;
  int32_t Attempts = 0;
  // Records the attempt before it reports the failure, so failed attempts are in the log too. With
  // Failures = 2, the first two calls return false and the third true.
  bool DrawMouseCursor(int32_t X, int32_t Y) override {
    Attempts++;
    TScreenRecorder::DrawMouseCursor(X, Y);
    return Attempts > Failures;
  }
};

// At namespace scope so that the hook can count without capturing anything.
int32_t Repaints = 0;

TEST_F(ScreenDraw, MouseCursorIsRetriedAfterRepaintingAtMostThreeTimes) {
  Globals::RepaintMouseCursor = [] { Repaints++; };
  Globals::MouseActive = true;
  Globals::MouseX = 12;
  Globals::MouseY = 34;
  // A repaint follows each failed attempt, the last one included: a cursor that keeps failing gets
  // 1 + 3 attempts and 4 repaints. Only the first entry spells out the tuple type, from which the
  // others take theirs.
  for (auto [Failures, Attempts, RepaintCount] : {std::tuple{0, 1, 0}, {2, 3, 2}, {10, 4, 4}}) {
    FailingCursor Backend;
    Backend.Failures = Failures;
    // Makes Backend the target for this pass only; its end gives the drawing back to Recorder,
    // which the check after the loop needs.
    Screen::TRecorderScope Use(Backend);
    Repaints = 0;
    Globals::DrawMouseCursor();
    EXPECT_EQ(Backend.Attempts, Attempts);
    EXPECT_EQ(Repaints, RepaintCount);
    EXPECT_EQ(Backend.Log().back().X1, 12);
  }
  Globals::MouseActive = false;
  Globals::DrawMouseCursor();
  EXPECT_EQ(Recorder.Count(TRecordKind::MouseCursor), 0);
  // The hook is global and would otherwise stay set after this test.
  Globals::RepaintMouseCursor = nullptr;
}

} // namespace

}  // namespace ScreenDrawTest
