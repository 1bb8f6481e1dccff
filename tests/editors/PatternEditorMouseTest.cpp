// The pattern grid's mouse: clicks, header clicks, block marking by dragging
// (also outside the grid, where it scrolls), the right button, the wheel within
// and across patterns, double clicks and the 0-row pattern. The hit table that
// the drawing writes is filled by hand here.
#include <gtest/gtest.h>

#include <cstdint>

#include "editors/PatternEditorTestSupport.h"
#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "shell/screen/Font.h"

namespace PatternEditorMouseTest {

namespace {

// The grid: channels of 5 screen columns from column 4; their cursor columns.
constexpr int32_t MouseGridLeft = 4;
constexpr int32_t MouseCellColumns[5] = {0, 0, 2, 3, 4};

int32_t MouseChanges = 0;
int32_t MouseEnters = 0;
void MouseCountChange(TCustomControl*) { ++MouseChanges; }
void MouseCountEnter(TCustomControl*) { ++MouseEnters; }

class PatternEditorMouse : public PatternEditorTestSupport::TOrderListSongFixture {
protected:
  void SetUp() override {
    TOrderListSongFixture::SetUp();
    Editor = new TCustomPatternEditor(&List, &Track());
    SetContinuous(false);
    List.Focused = nullptr;
    Editor->X = 0;
    Editor->Y = 10;
    Editor->Width = 60;
    Editor->Height = 30;
    Editor->OnChange = MouseCountChange;
    Editor->OnEnter = MouseCountEnter;
    MouseChanges = MouseEnters = 0;
    Place(3, 3, 7);
    FillHits(0, 4);
  }
  void TearDown() override {
    List.Clear();
    TOrderListSongFixture::TearDown();
  }
  TPatternEditorModel& PlacedModel() override { return Editor->Model; }
  // What the drawing would record: Count channels from First.
  void FillHits(int32_t First, int32_t Count) {
    Editor->HitTable.assign(Editor->HitTable.size(), TPatternEditorHit());
    for (int32_t K = 0; K < Count; ++K)
      for (int32_t C = 0; C < 5; ++C)
        Editor->HitTable[size_t(MouseGridLeft + K * 5 + C)] = {First + K, MouseCellColumns[C]};
    Editor->Model.FirstChannel = First;
    Editor->VisibleChannels = Count;
  }
  // Pixel inside cell column Offset of Channel, on the screen row of Row (the
  // view as it stands).
  int32_t PixelX(int32_t Channel, int32_t Offset = 0) const {
    return (MouseGridLeft + (Channel - Editor->Model.FirstChannel) * 5 + Offset) * FontMetrics::CharWidth + 1;
  }
  int32_t PixelY(int32_t Row) const {
    return (Editor->Y + 1 + Row - Editor->Model.ViewTopRow) * FontMetrics::CharHeight + 1;
  }
  int32_t HeaderY() const { return Editor->Y * FontMetrics::CharHeight + 1; }
  bool Mouse(int32_t X, int32_t Y, int32_t Code) { return Probed([&] { return Editor->HandleMouse(X, Y, Code); }); }
  bool Click(int32_t X, int32_t Y) {
    const bool Pressed = Mouse(X, Y, 1);
    return Mouse(X, Y, -1) && Pressed;
  }

  TCustomControlList List;
  TCustomPatternEditor* Editor = nullptr; // owned by List
};

TEST_F(PatternEditorMouse, ClicksPlaceTheCursorOnTheCellUnderThePointer) {
  struct TCase {
    const char* Name;
    bool Continuous;
    int32_t ViewTopRow;
    int32_t Channel, Offset;
    int32_t ScreenRow; // grid row on screen; -1 the header, 100 the row below the grid
    int32_t Order, Pattern, Row, Column;
  };
  const TCase Cases[] = {
      {"cell", false, 0, 2, 3, 5, 3, 3, 5, 3},
      {"scrolled view", false, 4, 1, 4, 2, 3, 3, 6, 4},
      {"below the pattern's rows", false, 0, 3, 2, 20, 3, 3, 15, 2},
      {"header", false, 0, 1, 2, -1, 3, 3, 7, 2},
      {"below the grid", false, 0, 2, 2, 100, 3, 3, 7, 2},
      // The press keeps the (row-less) hit of its last event, so the release matches.
      {"header, continuous", true, 0, 1, 2, -1, 3, 3, 7, 2},
      {"row of the pattern above, continuous", true, -4, 1, 3, 1, 2, 2, 61, 3},
      {"row of the pattern below, continuous", true, 0, 1, 3, 20, 5, 4, 4, 3},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetContinuous(C.Continuous);
    Place(3, 3, 7);
    Editor->Model.CursorChannel = 0;
    Editor->Model.CursorColumn = 0;
    Editor->Model.ViewTopRow = C.ViewTopRow;
    List.Focused = nullptr;
    MouseChanges = 0;
    const int32_t Y = C.ScreenRow < 0     ? HeaderY()
                      : C.ScreenRow == 100 ? (Editor->Y + Editor->Height - 2) * FontMetrics::CharHeight + 1
                                           : (Editor->Y + 1 + C.ScreenRow) * FontMetrics::CharHeight + 1;
    EXPECT_TRUE(Click(PixelX(C.Channel, C.Offset), Y));
    EXPECT_EQ(Editor->Model.CursorChannel, C.Channel);
    EXPECT_EQ(Editor->Model.CursorColumn, C.Column);
    EXPECT_EQ(Globals::CurrentOrder, C.Order);
    EXPECT_EQ(Editor->Model.CursorPattern, C.Pattern);
    EXPECT_EQ(Editor->Model.CursorRow, C.Row);
    EXPECT_FALSE(Editor->Model.BlockMarked);
    EXPECT_EQ(List.Focused, Editor);
    EXPECT_EQ(MouseChanges, 2);
    EXPECT_EQ(Editor->MousePressRow, TCustomPatternEditor::RowNone);
  }
}

TEST_F(PatternEditorMouse, EventsOutsideTheEditorAreNotTaken) {
  const int32_t Outside[][2] = {
      {PixelX(1), (Editor->Y + Editor->Height - 1) * FontMetrics::CharHeight + 1}, // the bottom cell row
      {Editor->Width * FontMetrics::CharWidth + 1, PixelY(3)},
      {PixelX(1), HeaderY() - FontMetrics::CharHeight},
  };
  for (const auto& P : Outside) {
    EXPECT_FALSE(Mouse(P[0], P[1], 1));
    EXPECT_FALSE(Mouse(P[0], P[1], -1));
  }
  EXPECT_EQ(Editor->Model.CursorRow, 7);
  EXPECT_EQ(List.Focused, nullptr);
  EXPECT_EQ(MouseChanges, 0);

  Editor->Visible = false;
  EXPECT_FALSE(Click(PixelX(1), PixelY(3)));
  Editor->Visible = true;
  Editor->Enabled = false;
  EXPECT_FALSE(Click(PixelX(1), PixelY(3)));
  EXPECT_EQ(Editor->Model.CursorRow, 7);
}

TEST_F(PatternEditorMouse, DraggingMarksABlockFromThePressedCell) {
  Editor->Model.CursorChannel = 3;
  EXPECT_TRUE(Mouse(PixelX(1), PixelY(2), 1));
  EXPECT_TRUE(Mouse(PixelX(1, 3), PixelY(2), 1)); // another column of the same cell: no drag
  EXPECT_FALSE(Editor->Model.BlockMarked);
  EXPECT_EQ(Editor->MouseDragMode, -1);

  EXPECT_TRUE(Mouse(PixelX(3), PixelY(5), 1));
  EXPECT_TRUE(Editor->Model.BlockMarked);
  EXPECT_TRUE(Editor->MarkingInProgress);
  EXPECT_EQ(Editor->MouseDragMode, 0);
  EXPECT_EQ(Editor->Model.BlockStartChannel, 1);
  EXPECT_EQ(Editor->Model.BlockStartRow, 2);
  EXPECT_EQ(Editor->Model.BlockEndChannel, 3);
  EXPECT_EQ(Editor->Model.BlockEndRow, 5);

  EXPECT_TRUE(Mouse(PixelX(0), PixelY(1), 1)); // back past the anchor
  EXPECT_EQ(Editor->Model.BlockStartChannel, 1);
  EXPECT_EQ(Editor->Model.BlockEndChannel, 0);
  EXPECT_EQ(Editor->Model.BlockEndRow, 1);

  EXPECT_TRUE(Mouse(PixelX(0), PixelY(1), -1));
  EXPECT_TRUE(Editor->Model.BlockMarked);
  EXPECT_EQ(Editor->Model.BlockStartChannel, 0); // ordered on release
  EXPECT_EQ(Editor->Model.BlockEndChannel, 1);
  EXPECT_EQ(Editor->Model.BlockStartRow, 1);
  EXPECT_EQ(Editor->Model.BlockEndRow, 2);
  EXPECT_FALSE(Editor->Model.ShiftMarkActive);
  EXPECT_FALSE(Editor->MarkingInProgress);
  EXPECT_EQ(Editor->MouseDragMode, -1);
  EXPECT_EQ(Editor->Model.CursorChannel, 3); // a drag is no click
  EXPECT_EQ(Editor->Model.CursorRow, 7);

  // A Shift-arrow marking under way keeps the mouse from starting another.
  Editor->Model.BlockMarked = false;
  Editor->MarkingInProgress = true;
  Mouse(PixelX(1), PixelY(2), 1);
  Mouse(PixelX(2), PixelY(4), 1);
  EXPECT_FALSE(Editor->Model.BlockMarked);
}

TEST_F(PatternEditorMouse, AReleaseOffTheEditorEndsTheGesture) {
  EXPECT_TRUE(Mouse(PixelX(1), PixelY(2), 1));
  const int32_t Away = Editor->Width * FontMetrics::CharWidth + 5;
  EXPECT_FALSE(Mouse(Away, PixelY(2), 1)); // straight off the editor: no drag began
  EXPECT_FALSE(Mouse(Away, PixelY(2), -1));
  // The next click is a click, not a drag from the first cell.
  EXPECT_TRUE(Click(PixelX(3, 2), PixelY(5)));
  EXPECT_FALSE(Editor->Model.BlockMarked);
  EXPECT_EQ(Editor->Model.CursorChannel, 3);
  EXPECT_EQ(Editor->Model.CursorRow, 5);
}

TEST_F(PatternEditorMouse, FollowingPlaybackADragMarksNothing) {
  struct TCase {
    bool Playing, Tracing, Recording, Marks;
  };
  const TCase Cases[] = {
      {true, true, false, false}, {true, false, true, false}, {true, false, false, true}, {false, true, true, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "playing " << C.Playing << ", tracing " << C.Tracing << ", recording "
                                    << C.Recording);
    Track().Playing = C.Playing;
    Globals::MixerSnapshot.Playing = C.Playing ? 1 : 0;
    Editor->Model.PlaybackTracing = C.Tracing;
    Editor->Model.MIDIRecordingActive = C.Recording;
    Editor->Model.BlockMarked = false;
    Mouse(PixelX(1), PixelY(2), 1);
    Mouse(PixelX(2), PixelY(4), 1);
    Mouse(PixelX(2), PixelY(4), -1);
    EXPECT_EQ(Editor->Model.BlockMarked, C.Marks);
    // A click still moves the cursor.
    EXPECT_TRUE(Click(PixelX(3, 2), PixelY(9)));
    EXPECT_EQ(Editor->Model.CursorChannel, 3);
    EXPECT_EQ(Editor->Model.CursorRow, 9);
    Editor->Model.CursorRow = 7;
  }
}

TEST_F(PatternEditorMouse, DraggingSidewaysOutOfTheGridScrollsOneChannelPerEvent) {
  FillHits(3, 4);
  Editor->Model.CursorChannel = 6;
  Mouse(PixelX(4), PixelY(2), 1);
  Mouse(PixelX(5), PixelY(2), 1); // the drag starts
  ASSERT_EQ(Editor->MouseDragMode, 0);

  const int32_t Left = FontMetrics::CharWidth; // the row numbers' columns
  const int32_t Right = Editor->Width * FontMetrics::CharWidth + 5;
  const struct {
    int32_t X;
    int32_t FirstChannel, CursorChannel, BlockEndChannel;
  } Steps[] = {
      {Left, 2, 5, 2},  // the cursor stays among the visible channels
      {Left, 1, 4, 1},
      {Right, 2, 4, 5}, // outside the control: the drag goes on
      {Right, 3, 4, 6},
      {Right, 4, 4, 7},
      {Right, 5, 5, 7}, // the block end stays on the last channel
  };
  for (const auto& S : Steps) {
    EXPECT_TRUE(Mouse(S.X, PixelY(2), 1));
    EXPECT_EQ(Editor->Model.FirstChannel, S.FirstChannel);
    EXPECT_EQ(Editor->Model.CursorChannel, S.CursorChannel);
    EXPECT_EQ(Editor->Model.BlockEndChannel, S.BlockEndChannel);
    EXPECT_EQ(Editor->Model.BlockStartChannel, 4);
  }
  EXPECT_TRUE(Mouse(Right, PixelY(2), -1));
  EXPECT_EQ(Editor->MouseDragMode, -1);
  EXPECT_FALSE(Mouse(Right, PixelY(2), 1)); // no drag any more: outside is not ours
}

TEST_F(PatternEditorMouse, DraggingAboveOrBelowTheRowsScrollsOneRowPerEvent) {
  struct TCase {
    const char* Name;
    bool Centralise, Continuous;
    int32_t Pattern, Order, ViewTopRow, CursorRow;
    bool Below;
    int32_t ExpViewTopRow, ExpCursorRow, ExpBlockEndRow;
  };
  // Height 30: rows 0..26 of the view show rows, M = 26.
  const TCase Cases[] = {
      {"below, centralised", true, false, 2, 2, 10, 5, true, 11, 11 + 13, 11 + 26},
      {"below", false, false, 2, 2, 10, 5, true, 11, 11, 11 + 26},
      {"below at the end", false, false, 2, 2, 37, 50, true, 37, 50, 63},
      {"above", false, false, 2, 2, 10, 40, false, 9, 9 + 26, 9},
      {"above, centralised", true, false, 2, 2, 10, 30, false, 9, 9 + 13, 9},
      {"below, continuous", true, true, 3, 3, 0, 5, true, 1, 1 + 13, 27}, // rows of the next pattern
      {"below, centralised, short pattern", true, false, 3, 3, 0, 5, true, 1, 14, 15},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Globals::CentraliseCursor = C.Centralise;
    Globals::ContinuousPatternView = C.Continuous;
    Place(C.Order, C.Pattern, C.CursorRow);
    Editor->Model.ViewTopRow = C.ViewTopRow;
    Editor->Model.BlockMarked = false;
    Mouse(PixelX(1), PixelY(C.ViewTopRow + 12), 1);
    Mouse(PixelX(1), PixelY(C.ViewTopRow + 13), 1);
    ASSERT_EQ(Editor->MouseDragMode, 0);
    const int32_t Y = C.Below ? (Editor->Y + Editor->Height - 2) * FontMetrics::CharHeight : HeaderY();
    EXPECT_TRUE(Mouse(PixelX(1), Y, 1));
    EXPECT_EQ(Editor->Model.ViewTopRow, C.ExpViewTopRow);
    EXPECT_EQ(Editor->Model.CursorRow, C.ExpCursorRow);
    EXPECT_EQ(Editor->Model.BlockStartRow, C.ViewTopRow + 12);
    EXPECT_EQ(Editor->Model.BlockEndRow, C.ExpBlockEndRow);
    Mouse(PixelX(1), Y, -1);
  }
}

TEST_F(PatternEditorMouse, RightButtonFocusesOnPressAndUnmarksOnRelease) {
  Editor->Model.BlockMarked = true;
  Editor->ClickCount = 1;
  EXPECT_TRUE(Mouse(PixelX(1), PixelY(2), 3));
  EXPECT_EQ(List.Focused, Editor);
  EXPECT_EQ(Editor->ClickCount, 0);
  EXPECT_TRUE(Editor->Model.BlockMarked);
  EXPECT_FALSE(Mouse(0, 0, -3)); // outside: not ours
  EXPECT_TRUE(Editor->Model.BlockMarked);
  EXPECT_TRUE(Mouse(PixelX(1), PixelY(2), -3));
  EXPECT_FALSE(Editor->Model.BlockMarked);
  EXPECT_EQ(MouseChanges, 0);
}

TEST_F(PatternEditorMouse, WheelMovesTheCursorByTheStep) {
  struct TCase {
    bool Continuous;
    int32_t Step, Code, Row;
    int32_t ExpOrder, ExpPattern, ExpRow;
  };
  const TCase Cases[] = {
      {false, 4, 4, 2, 3, 3, 6},  {false, 4, 5, 6, 3, 3, 2},   {false, 0, 4, 2, 3, 3, 3},
      {false, 0, 5, 2, 3, 3, 1},  {false, 4, 5, 1, 3, 3, 0},   {false, 4, 4, 14, 3, 3, 15},
      {true, 4, 4, 14, 5, 4, 2}, // into the next pattern, over the 250
      {true, 4, 5, 1, 2, 2, 61},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", step " << C.Step << ", code " << C.Code
                                    << ", row " << C.Row);
    SetContinuous(C.Continuous);
    Place(3, 3, C.Row);
    Editor->Model.CursorStep = C.Step;
    Editor->ClickCount = 1;
    List.Focused = Editor;
    MouseChanges = 0;
    // Wherever the pointer is: above the editor the event is not taken, yet it scrolls.
    EXPECT_FALSE(Mouse(1, 1, C.Code));
    EXPECT_EQ(Globals::CurrentOrder, C.ExpOrder);
    EXPECT_EQ(Editor->Model.CursorPattern, C.ExpPattern);
    EXPECT_EQ(Editor->Model.CursorRow, C.ExpRow);
    EXPECT_EQ(Editor->ClickCount, 0);
    EXPECT_EQ(MouseChanges, 1);
  }

  // Without the focus the wheel does nothing.
  SetContinuous(false);
  Place(3, 3, 2);
  List.Focused = nullptr;
  MouseChanges = 0;
  EXPECT_TRUE(Mouse(PixelX(1), PixelY(2), 4));
  EXPECT_EQ(Editor->Model.CursorRow, 2);
  EXPECT_EQ(MouseChanges, 0);
}

TEST_F(PatternEditorMouse, TwoReleasesCloseTogetherMakeADoubleClick) {
  const int32_t X = PixelX(1), Y = PixelY(2);
  EXPECT_TRUE(Click(X, Y));
  EXPECT_TRUE(Click(X + 4, Y - 4));
  EXPECT_EQ(MouseEnters, 1);
  EXPECT_TRUE(Click(X, Y)); // a third release starts a new pair
  EXPECT_EQ(MouseEnters, 1);
  EXPECT_TRUE(Click(X + 5, Y));
  EXPECT_EQ(MouseEnters, 1); // too far apart
  EXPECT_TRUE(Click(X, Y));
  EXPECT_TRUE(Mouse(X, Y, 3)); // another button between the two restarts the count
  EXPECT_TRUE(Click(X, Y));
  EXPECT_EQ(MouseEnters, 1);
  EXPECT_TRUE(Click(X, Y));
  EXPECT_EQ(MouseEnters, 2);
}

TEST_F(PatternEditorMouse, AnEmptyPatternGets64RowsFirst) {
  ASSERT_EQ(Track().GetPattern(9)->Rows, 0);
  Place(3, 9, 0);
  Editor->Model.ViewTopRow = 60;
  EXPECT_TRUE(Click(PixelX(2), PixelY(70)));
  EXPECT_EQ(Track().GetPattern(9)->Rows, 64);
  EXPECT_EQ(Track().GetPattern(9)->Channels, PatternEditorTestSupport::SongChannels);
  EXPECT_EQ(Editor->Model.CursorRow, 63); // the row under the pointer limited to the new rows
  EXPECT_EQ(Editor->Model.CursorChannel, 2);
}

} // namespace

} // namespace PatternEditorMouseTest
