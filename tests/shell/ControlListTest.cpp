// The control list: ownership and growth, focus moves by key (including the
// spatial Up/Down rule), key claims, dispatch order, hover focus, and controls
// or lists freed by their own handlers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/Globals.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"

namespace ControlListTest {

namespace {

using UnitWin32Core::TKeyEvent;

using KeyEvents::Press;

TCustomButton* ListButton(TCustomControlList& L, int32_t X, int32_t Y) {
  return CustomControls::CreateButton(&L, X, Y, 6, 2, "b", nullptr);
}

class ControlList : public ::testing::Test {
protected:
  void SetUp() override { Globals::LoadFontBytes(nullptr, 0, 0); }
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
};

TEST_F(ControlList, AddGrowsByFourThenSixteenThenAQuarter) {
  TCustomControlList L;
  EXPECT_FALSE(L.HasItems());
  // Count after an add -> capacity.
  const std::vector<std::pair<int32_t, int32_t>> Expected = {
      {1, 4}, {4, 4}, {5, 8}, {9, 12}, {13, 28}, {29, 44}, {45, 60}, {61, 76}, {77, 95}, {96, 118}};
  size_t Next = 0;
  for (int32_t N = 1; N <= 96; N++) {
    auto* C = new TCustomControl(&L); // owned by the list
    EXPECT_EQ(L.IndexOf(C), N - 1);
    if (Next < Expected.size() && Expected[Next].first == N) {
      EXPECT_EQ(L.Capacity(), Expected[Next].second) << "count " << N;
      Next++;
    }
  }
  EXPECT_EQ(L.Count(), 96);
  EXPECT_TRUE(L.HasItems());
  EXPECT_EQ(L.GetItem(96), nullptr);
  EXPECT_EQ(L.GetItem(-1), nullptr);
  EXPECT_EQ(L.GetItem(0)->List, &L);
  EXPECT_EQ(L.IndexOf(nullptr), -1);

  L.Focused = L.GetItem(3);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_FALSE(L.HasItems());
  EXPECT_EQ(L.Focused, nullptr);
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyTab)));
  EXPECT_EQ(CustomControls::CreateButton(nullptr, 0, 0, 1, 1, "x", nullptr), nullptr);
}

TEST_F(ControlList, NavigationKeysWalkTheFocusableControls) {
  // Five buttons with a box (not focusable) and a hidden button among them.
  TCustomControlList L;
  std::vector<TCustomControl*> B;
  B.push_back(ListButton(L, 0, 0));
  auto* Box = new TCustomStatic(&L, ssBox);
  B.push_back(ListButton(L, 0, 3));
  B.push_back(ListButton(L, 0, 6));
  auto* Hidden = ListButton(L, 0, 9);
  Hidden->Visible = false;
  B.push_back(ListButton(L, 0, 12));
  B.push_back(ListButton(L, 0, 15));
  (void)Box;

  struct Case {
    int32_t From; // index into B, -1: nothing focused
    int32_t Key, Modifiers;
    int32_t To;
  };
  const Case Cases[] = {
      {-1, Keys::KeyEnter, 0, 0},           {-1, 271, 0, 0},
      {4, Keys::KeyTab, 0, 0},              {0, Keys::KeyTab, Keys::ModLeftShift, 4},
      {2, Keys::KeyHome, 0, 0},             {2, Keys::KeyEnd, 0, 4},
      {3, Keys::KeyPageDown, 0, 2},         {1, Keys::KeyPageUp, 0, 2},
      {2, Keys::KeyRight, 0, 3},            {2, Keys::KeyLeft, 0, 1},
      {2, Keys::KeyDown, 0, 3},             {0, Keys::KeyUp, 0, 4},
      {-1, Keys::KeyTab, 0, 0},             {-1, Keys::KeyTab, Keys::ModRightShift, 4},
      {-1, Keys::KeyDown, 0, 0},            {1, Keys::KeyRight, Keys::ModNumLock | Keys::ModCapsLock, 2},
  };
  for (const Case& C : Cases) {
    L.Focused = C.From < 0 ? nullptr : B[size_t(C.From)];
    EXPECT_TRUE(L.HandleKey(Press(C.Key, C.Modifiers))) << C.Key << " from " << C.From;
    EXPECT_EQ(L.Focused, B[size_t(C.To)]) << C.Key << " from " << C.From;
  }

  // Shift or Control with the navigation keys moves nothing; Control+Tab neither.
  for (const int32_t Mod : {Keys::ModLeftShift, Keys::ModLeftCtrl, Keys::ModLeftAlt}) {
    L.Focused = B[2];
    EXPECT_FALSE(L.HandleKey(Press(Keys::KeyRight, Mod)));
    EXPECT_FALSE(L.HandleKey(Press(Keys::KeyHome, Mod)));
    EXPECT_EQ(L.Focused, B[2]);
  }
  L.Focused = B[2];
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyTab, Keys::ModLeftCtrl)));
  EXPECT_EQ(L.Focused, B[2]);

  // Without the flags the arrows are left to the controls.
  L.LeftRightMovesFocus = false;
  L.UpDownMovesFocus = false;
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyRight)));
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyDown)));
  EXPECT_EQ(L.Focused, B[2]);
}

TEST_F(ControlList, EnterWithNothingFocusedOnlyFocuses) {
  static int32_t Clicks;
  Clicks = 0;
  TCustomControlList L;
  new TCustomStatic(&L, ssText);
  auto* Button = CustomControls::CreateButton(&L, 1, 1, 5, 2, "OK", [](TCustomControl*) { Clicks++; });
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyEnter)));
  EXPECT_EQ(L.Focused, Button);
  EXPECT_EQ(Clicks, 0);
  EXPECT_FALSE(Button->Pressed);
  // The second Enter reaches the focused button.
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyEnter)));
  EXPECT_EQ(Clicks, 1);
}

TEST_F(ControlList, OneFocusableControlKeepsTheFocus) {
  TCustomControlList L;
  auto* Only = ListButton(L, 0, 0);
  new TCustomStatic(&L, ssLine);
  L.Focused = Only;
  for (const int32_t Key :
       {int32_t(Keys::KeyTab), int32_t(Keys::KeyPageDown), int32_t(Keys::KeyUp), int32_t(Keys::KeyEnd)}) {
    EXPECT_TRUE(L.HandleKey(Press(Key)));
    EXPECT_EQ(L.Focused, Only) << Key;
  }
  // Nothing focusable at all: Tab finds nothing.
  Only->TabStop = false;
  L.Focused = nullptr;
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyTab)));
  EXPECT_EQ(L.Focused, nullptr);
}

// The spatial rule: nearest row first, then the nearest column on the left,
// else on the right; a control of another row met in between resets the best
// column, so the list order matters when rows interleave.
TEST_F(ControlList, SpatialUpDownFollowsRowsAndListOrder) {
  struct Spot {
    int32_t X, Y;
    bool Focusable = true;
  };
  struct Case {
    const char* Name;
    std::vector<Spot> Spots; // Spots[0] is focused
    bool Down;
    int32_t Expected; // index into Spots
  };
  const Case Cases[] = {
      {"left, in order", {{10, 10}, {9, 5}, {5, 5}, {8, 2}}, false, 1},
      {"left, rows interleaved", {{10, 10}, {9, 5}, {8, 2}, {5, 5}}, false, 3},
      {"nearest row wins", {{10, 10}, {10, 2}, {10, 8}}, false, 2},
      {"nearest row wins, other order", {{10, 10}, {10, 8}, {10, 2}}, false, 1},
      {"right side, in order", {{10, 10}, {12, 5}, {15, 5}}, false, 1},
      {"right side, a hidden control of another row between", {{10, 10}, {12, 5}, {20, 3, false}, {15, 5}}, false, 3},
      {"left before right", {{10, 10}, {11, 9}, {3, 9}}, false, 2},
      {"down, in order", {{10, 10}, {9, 15}, {5, 15}, {8, 20}}, true, 1},
      {"down, rows interleaved", {{10, 10}, {9, 15}, {8, 20}, {5, 15}}, true, 3},
      {"down, right side", {{10, 10}, {14, 12}, {11, 12}}, true, 2},
      {"up from the top row: previous in list order", {{10, 10}, {10, 12}, {3, 14}}, false, 2},
      {"down from the bottom row: next in list order", {{10, 10}, {10, 2}, {3, 4}}, true, 1},
  };
  for (const Case& C : Cases) {
    TCustomControlList L;
    L.UpDownInListOrder = false;
    std::vector<TCustomControl*> Made;
    for (const Spot& S : C.Spots) {
      auto* B = ListButton(L, S.X, S.Y);
      B->Visible = S.Focusable;
      Made.push_back(B);
    }
    L.Focused = Made[0];
    EXPECT_TRUE(L.HandleKey(Press(C.Down ? Keys::KeyDown : Keys::KeyUp))) << C.Name;
    EXPECT_EQ(L.IndexOf(L.Focused), C.Expected) << C.Name;
  }

  // Right and Left keep the list order under the spatial rule.
  TCustomControlList L;
  L.UpDownInListOrder = false;
  auto* A = ListButton(L, 10, 10);
  auto* B = ListButton(L, 0, 0);
  L.Focused = A;
  L.HandleKey(Press(Keys::KeyRight));
  EXPECT_EQ(L.Focused, B);
}

TEST_F(ControlList, ClaimedKeysReachTheFocusedControl) {
  TCustomControlList L;
  auto* Before = ListButton(L, 0, 0);
  auto* Edit = new TCustomEdit(&L);
  Edit->Width = 10;
  Edit->Text = "abcd";
  Edit->Cursor = 2;
  auto* After = ListButton(L, 0, 5);
  L.Focused = Edit;

  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyRight)));
  EXPECT_EQ(L.Focused, Edit);
  EXPECT_EQ(Edit->Cursor, 3);
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyHome)));
  EXPECT_EQ(L.Focused, Edit);
  EXPECT_EQ(Edit->Cursor, 0);
  // Up/Down are not claimed by a one-line field.
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyDown)));
  EXPECT_EQ(L.Focused, After);
  L.Focused = Edit;
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyUp)));
  EXPECT_EQ(L.Focused, Before);
  // Claims count only for the focused control: the list moves on from the button.
  L.Focused = Before;
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyRight)));
  EXPECT_EQ(L.Focused, Edit);
}

TEST_F(ControlList, KeysGoToTheFocusedControlThenTheOthers) {
  static std::vector<std::pair<TCustomControl*, bool>> Asked;
  static bool Answer;
  Asked.clear();
  TCustomControlList L;
  const TControlKey Record = [](TCustomControl* Sender, const TKeyEvent&, bool Focused) {
    Asked.emplace_back(Sender, Focused);
    return Answer;
  };
  auto* A = new TCustomControl(&L);
  auto* B = new TCustomControl(&L);
  A->OnKey = Record;
  B->OnKey = Record;
  L.Focused = B;

  Answer = false;
  EXPECT_FALSE(L.HandleKey(Press('q', 0, 'q'))); // nobody wants it: the main core may use it
  ASSERT_EQ(Asked.size(), 1u);                       // the unfocused control's OnKey is not asked
  EXPECT_EQ(Asked[0], std::make_pair(static_cast<TCustomControl*>(B), true));

  Answer = true;
  Asked.clear();
  EXPECT_TRUE(L.HandleKey(Press('q', 0, 'q')));
  // Force makes a control act unfocused; a hidden one never asks.
  Asked.clear();
  EXPECT_TRUE(A->HandleKey(Press('q'), true));
  EXPECT_EQ(Asked.back(), std::make_pair(static_cast<TCustomControl*>(A), true));
  A->Visible = false;
  EXPECT_FALSE(A->HandleKey(Press('q'), true));

  // A disabled list dispatches nothing and draws nothing.
  L.Enabled = false;
  Asked.clear();
  EXPECT_FALSE(L.HandleKey(Press('q')));
  EXPECT_TRUE(Asked.empty());
}

TEST_F(ControlList, HoverFocusFollowsTheMouse) {
  TCustomControlList L;
  auto* Plain = ListButton(L, 0, 0);
  auto* Hover = new TCustomStatic(&L, ssText);
  Hover->X = 10;
  Hover->Y = 10;
  Hover->Width = 4;
  Hover->Height = 1;
  Hover->FocusOnHover = true;
  L.Focused = Plain;

  // Inside means [X*8, (X+W)*8) x [Y*8, (Y+H)*8).
  struct Step {
    int32_t X, Y;
    bool Over;
    TCustomControl* Focus;
  };
  const Step Steps[] = {
      {79, 80, false, Plain}, {80, 80, true, Hover}, {111, 87, true, Hover}, {112, 80, false, nullptr},
      {100, 88, false, nullptr}, {100, 87, true, Hover},
  };
  for (const Step& S : Steps) {
    EXPECT_FALSE(L.HandleMouse(S.X, S.Y, 0));
    EXPECT_EQ(Hover->MouseOver, S.Over) << S.X << "," << S.Y;
    EXPECT_EQ(L.Focused, S.Focus) << S.X << "," << S.Y;
    EXPECT_EQ(Hover->MouseX, S.X);
  }
  // Leaving takes the focus only from the hover control itself.
  L.Focused = Plain;
  L.HandleMouse(0, 300, 0);
  EXPECT_EQ(L.Focused, Plain);
}

// The double-click count that list controls build on.
struct ListClicker : TCustomControl {
  using TCustomControl::TCustomControl;
  using TCustomControl::CountClick;
};

TEST_F(ControlList, SecondReleaseWithinFourPixelsIsADoubleClick) {
  TCustomControlList L;
  auto* C = new ListClicker(&L);
  struct Case {
    int32_t X1, Y1, X2, Y2;
    bool Double;
  };
  for (const Case& T : {Case{10, 10, 14, 6, true}, Case{10, 10, 15, 10, false}, Case{10, 10, 10, 5, false},
                        Case{0, 0, 0, 0, true}}) {
    EXPECT_FALSE(C->CountClick(T.X1, T.Y1));
    EXPECT_EQ(C->ClickCount, 1);
    EXPECT_EQ(C->LastClickX, T.X1);
    EXPECT_EQ(C->CountClick(T.X2, T.Y2), T.Double) << T.X2 << "," << T.Y2;
    EXPECT_EQ(C->ClickCount, 0);
  }
}

// A dialog's button closes its own dialog from its click: the list and the
// button are freed while their handlers run.
std::unique_ptr<TCustomControlList> SelfClosingList;

TEST_F(ControlList, HandlersMayFreeTheirOwnListOrControls) {
  SelfClosingList = std::make_unique<TCustomControlList>();
  auto* Close = CustomControls::CreateButton(SelfClosingList.get(), 0, 0, 5, 2, "Close",
                                             [](TCustomControl*) { SelfClosingList.reset(); });
  SelfClosingList->Focused = Close;
  TCustomControlList* Raw = SelfClosingList.get();
  EXPECT_TRUE(Raw->HandleKey(Press(Keys::KeyEnter)));
  EXPECT_EQ(SelfClosingList, nullptr);

  // By mouse: press, then the release clicks.
  SelfClosingList = std::make_unique<TCustomControlList>();
  CustomControls::CreateButton(SelfClosingList.get(), 0, 0, 5, 2, "Close",
                               [](TCustomControl*) { SelfClosingList.reset(); });
  Raw = SelfClosingList.get();
  EXPECT_TRUE(Raw->HandleMouse(4, 4, 1));
  EXPECT_TRUE(Raw->HandleMouse(4, 4, -1));
  EXPECT_EQ(SelfClosingList, nullptr);

  // Enter in an input field whose confirmation clears the list.
  static TCustomControlList* Owner;
  TCustomControlList L;
  Owner = &L;
  auto* Edit = new TCustomEdit(&L);
  Edit->Width = 5;
  Edit->MaxLength = 2;
  Edit->Text = "abc";
  Edit->OnEnter = [](TCustomControl*) { Owner->Clear(); };
  new TCustomEdit(&L);
  L.Focused = Edit;
  EXPECT_TRUE(L.HandleKey(Press(Keys::KeyEnter)));
  EXPECT_EQ(L.Count(), 0);
  EXPECT_FALSE(L.HandleKey(Press(Keys::KeyEnter)));
}

} // namespace

}  // namespace ControlListTest
