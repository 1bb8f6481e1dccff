// The general list box on the recorder: its keys (a table), the colours of the
// selected row with and without the focus, the owner-drawn rows and the
// filler rows below the last item, scrolling, and the mouse with its double
// click and wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Globals.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"

namespace ListBoxTest {

namespace {

namespace ListBoxTestSupport {

using UnitWin32Core::TKeyEvent;

using KeyEvents::Press;

// What the callbacks saw, in order: "C" for OnChange, "E" for OnEnter.
std::string ListBoxCalls;
void ListBoxChanged(TCustomControl*) { ListBoxCalls += "C"; }
void ListBoxEntered(TCustomControl*) { ListBoxCalls += "E"; }

struct TDrawnItem {
  int32_t Index, Y, Foreground, Background;
  bool Selected, Focused;
};
std::vector<TDrawnItem> ListBoxDrawn;
void ListBoxDrawItem(TCustomControl*, int32_t Index, int32_t, int32_t Y, int32_t, int32_t, int32_t Foreground,
                     int32_t Background, bool Selected, bool Focused) {
  ListBoxDrawn.push_back({Index, Y, Foreground, Background, Selected, Focused});
}

} // namespace ListBoxTestSupport

using namespace ListBoxTestSupport;

class ListBox : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    ListBoxCalls.clear();
    ListBoxDrawn.clear();
    Box = new TCustomListBox(&L); // owned by the list
    Box->X = 2;
    Box->Y = 5;
    Box->Width = 6;
    Box->Height = 3;
    Box->Items = {"alpha", "beta", "gamma", "delta", "epsilon"};
    Box->OnChange = ListBoxChanged;
    Box->OnEnter = ListBoxEntered;
    new TCustomListBox(&L); // a second control: keys the box leaves would move the focus
    L.Focused = Box;
  }
  void Draw() {
    Recorder.Clear();
    L.Draw();
  }
  // The pixel at the middle of a cell.
  static int32_t PX(int32_t Column) { return Column * 8 + 4; }
  static int32_t PY(int32_t Row) { return Row * 8 + 4; }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
  TCustomListBox* Box = nullptr;
};

TEST_F(ListBox, KeysMoveTheSelectionWithinTheItems) {
  struct TCase {
    int32_t Start, Key, Expected;
  } Cases[] = {
      {2, Keys::KeyUp, 1},        {0, Keys::KeyUp, 0},        {2, Keys::KeyDown, 3},     {4, Keys::KeyDown, 4},
      {3, Keys::KeyHome, 0},      {1, Keys::KeyEnd, 4},       {4, Keys::KeyPageUp, 1},   {1, Keys::KeyPageUp, 0},
      {0, Keys::KeyPageDown, 3},  {3, Keys::KeyPageDown, 4},
  };
  for (const TCase& C : Cases) {
    Box->ItemIndex = C.Start;
    ListBoxCalls.clear();
    Globals::Redraw = false;
    EXPECT_TRUE(L.HandleKey(Press(C.Key))) << C.Key;
    EXPECT_EQ(Box->ItemIndex, C.Expected) << C.Start << " key " << C.Key;
    EXPECT_EQ(ListBoxCalls, "C") << C.Key;
    EXPECT_TRUE(Globals::Redraw);
    EXPECT_EQ(L.Focused, Box);
  }
  for (const int32_t Key : {int32_t(Keys::KeyEnter), int32_t(Keys::KeySpace), 271}) {
    ListBoxCalls.clear();
    EXPECT_TRUE(L.HandleKey(Press(Key)));
    EXPECT_EQ(ListBoxCalls, "CE") << Key;
  }
  // Not plain: neither the box nor the list's focus moves take it.
  ListBoxCalls.clear();
  Box->ItemIndex = 2;
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyDown, Keys::ModLeftShift)));
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyEnter, Keys::ModLeftCtrl)));
  EXPECT_EQ(Box->ItemIndex, 2);
  EXPECT_EQ(ListBoxCalls, "");

  // Without items the last item is -1: End and Down keep -1.
  Box->Items.clear();
  Box->ItemIndex = -1;
  L.HandleKey(Press(Keys::KeyEnd));
  EXPECT_EQ(Box->ItemIndex, -1);
  L.HandleKey(Press(Keys::KeyDown));
  EXPECT_EQ(Box->ItemIndex, -1);
}

TEST_F(ListBox, SelectedRowColoursFollowTheFocus) {
  Box->ItemIndex = 1;
  L.Focused = nullptr;
  Draw();
  EXPECT_EQ(Recorder.Text(2, 5, 6), "alpha ");
  EXPECT_EQ(Recorder.Text(2, 6, 6), "beta  ");
  EXPECT_EQ(Recorder.Text(2, 7, 6), "gamma ");
  EXPECT_EQ(Recorder.Cell(2, 5), (Screen::TCell{'a', 5, 0}));
  EXPECT_EQ(Recorder.Cell(2, 6), (Screen::TCell{'b', 5, 1}));
  EXPECT_EQ(Recorder.Cell(7, 6).Background, 1) << "the row's cells filled";
  EXPECT_EQ(Recorder.Cell(8, 6).Background, 16);

  L.Focused = Box;
  Draw();
  EXPECT_EQ(Recorder.Cell(2, 6), (Screen::TCell{'b', 0, 3}));
  EXPECT_EQ(Recorder.Cell(2, 7), (Screen::TCell{'g', 5, 0}));

  // The text is cut to the width; ItemColor and Mirrored apply.
  Box->Items[0] = "a much longer item";
  Box->ItemColor = 9;
  Draw();
  EXPECT_EQ(Recorder.Text(2, 5, 7), "a much ");
  EXPECT_EQ(Recorder.Cell(8, 5).Glyph, 0) << "nothing drawn past the width";
  EXPECT_EQ(Recorder.Cell(2, 5).Foreground, 9);
}

TEST_F(ListBox, ScrollsToKeepTheSelectionVisible) {
  Box->ItemIndex = 4;
  Draw();
  EXPECT_EQ(Box->TopIndex, 2);
  EXPECT_EQ(Recorder.Text(2, 5, 5), "gamma");
  EXPECT_EQ(Recorder.Text(2, 7, 5), "epsil");
  Box->ItemIndex = 1;
  Draw();
  EXPECT_EQ(Box->TopIndex, 1);
  EXPECT_EQ(Recorder.Text(2, 5, 4), "beta");
  Box->TopIndex = -7;
  Box->ItemIndex = -1;
  Draw();
  EXPECT_EQ(Box->TopIndex, 0);
}

TEST_F(ListBox, OwnerDrawnRowsAndFillerRowsBelowTheItems) {
  Box->Items = {"a", "b", "c"};
  Box->Height = 10;
  Box->ItemIndex = 1;
  Box->ItemColor = 7;
  Box->OnDrawItem = ListBoxDrawItem;
  Draw();
  ASSERT_EQ(ListBoxDrawn.size(), 10u);
  for (int32_t I = 0; I < 10; I++) {
    const TDrawnItem& D = ListBoxDrawn[size_t(I)];
    EXPECT_EQ(D.Y, 5 + I);
    if (I < 3) {
      EXPECT_EQ(D.Index, I);
      EXPECT_EQ(D.Selected, I == 1);
      EXPECT_TRUE(D.Focused);
    } else {
      EXPECT_EQ(D.Index, -1) << "row " << I;
      EXPECT_EQ(D.Foreground, 7);
      EXPECT_EQ(D.Background, 0);
      EXPECT_FALSE(D.Focused);
      EXPECT_FALSE(D.Selected);
    }
  }
  EXPECT_EQ(ListBoxDrawn[1].Foreground, 0);
  EXPECT_EQ(ListBoxDrawn[1].Background, 3);
  // The item rows are filled; the filler rows are the owner's.
  EXPECT_EQ(Recorder.Cell(2, 6).Background, 3);
  EXPECT_EQ(Recorder.Cell(2, 8).Background, 16);
  EXPECT_EQ(Recorder.Cell(2, 5).Glyph, 0) << "no text of its own";
}

TEST_F(ListBox, MouseSelectsDoubleClicksAndWheels) {
  L.Focused = nullptr;
  Box->TopIndex = 1;
  // A press on the second visible row selects item TopIndex + 1 and focuses.
  EXPECT_TRUE(L.HandleMouse(PX(3), PY(6), 1));
  EXPECT_EQ(Box->ItemIndex, 2);
  EXPECT_EQ(L.Focused, Box);
  EXPECT_EQ(ListBoxCalls, "C");
  // Releases: each calls OnChange, the second within 4 pixels enters.
  EXPECT_TRUE(L.HandleMouse(PX(3), PY(6), -1));
  EXPECT_TRUE(L.HandleMouse(PX(3) + 4, PY(6) - 4, -1));
  EXPECT_EQ(ListBoxCalls, "CCCE");
  // Too far apart: no double click; a middle press starts the count again.
  ListBoxCalls.clear();
  L.HandleMouse(PX(3), PY(6), -1);
  L.HandleMouse(PX(3) + 5, PY(6), -1);
  L.HandleMouse(PX(3), PY(6), -1);
  L.HandleMouse(PX(3), PY(6), 2);
  L.HandleMouse(PX(3), PY(6), -1);
  EXPECT_EQ(ListBoxCalls, "CCCC");
  EXPECT_EQ(Box->ClickCount, 1);

  // A press below the last item selects the last one.
  Box->Items.resize(2);
  Box->TopIndex = 0;
  L.HandleMouse(PX(3), PY(7), 1);
  EXPECT_EQ(Box->ItemIndex, 1);

  // The wheel on the focused list works anywhere, within the items.
  Box->Items = {"a", "b", "c"};
  Box->ItemIndex = 1;
  ListBoxCalls.clear();
  EXPECT_TRUE(L.HandleMouse(600, 300, 4));
  EXPECT_EQ(Box->ItemIndex, 2);
  EXPECT_TRUE(L.HandleMouse(600, 300, 4));
  EXPECT_EQ(Box->ItemIndex, 2);
  EXPECT_TRUE(L.HandleMouse(600, 300, 5));
  EXPECT_EQ(Box->ItemIndex, 1);
  EXPECT_EQ(ListBoxCalls, "CCC");
  EXPECT_EQ(Box->ClickCount, 0);
  // Unfocused, the wheel outside does nothing; a move outside is not used.
  L.Focused = nullptr;
  EXPECT_FALSE(L.HandleMouse(600, 300, 5));
  EXPECT_EQ(Box->ItemIndex, 1);
}

} // namespace

}  // namespace ListBoxTest
