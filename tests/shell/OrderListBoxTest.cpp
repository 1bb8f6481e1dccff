// The order-list box on the recorder with a fake order list behind its
// callbacks: hex digit entry, the marker and 'N' keys, the edit callbacks,
// navigation limits, drawing of values, names and cursor, and the mouse.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shell/Globals.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"

namespace OrderListBoxTest {

namespace {

namespace OrderListTestSupport {

std::array<int32_t, 256> OrderValues;
std::vector<std::string> OrderCalls; // "S pos value", "E pos ins del restart", "C", "N"
int32_t OrderGet(TCustomControl*, int32_t Position) {
  EXPECT_TRUE(Position >= 0 && Position <= 255) << Position;
  return OrderValues[size_t(Position & 255)];
}
void OrderSet(TCustomControl*, int32_t Position, int32_t Value) {
  EXPECT_TRUE(Position >= 0 && Position <= 255) << Position;
  OrderValues[size_t(Position & 255)] = Value;
  OrderCalls.push_back("S " + std::to_string(Position) + " " + std::to_string(Value));
}
void OrderEdit(TCustomControl*, int32_t Position, bool Insert, bool Delete, bool SetRestart) {
  OrderCalls.push_back("E " + std::to_string(Position) + " " + std::to_string(Insert) + std::to_string(Delete) +
                       std::to_string(SetRestart));
}
void OrderName(TCustomControl*, int32_t Position, std::string& Name) {
  Name = "Pattern name number " + std::to_string(Position);
}
void OrderChanged(TCustomControl*) { OrderCalls.push_back("C"); }
void OrderEntered(TCustomControl*) { OrderCalls.push_back("N"); }

} // namespace OrderListTestSupport

using namespace OrderListTestSupport;

class OrderList : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    OrderValues.fill(255);
    OrderCalls.clear();
    Box = new TCustomOrderListBox(&L);
    Box->X = 1;
    Box->Y = 10;
    Box->Width = 20;
    Box->Height = 12; // ten rows
    Box->OnGetOrder = OrderGet;
    Box->OnSetOrder = OrderSet;
    Box->OnOrderEdit = OrderEdit;
    Box->OnChange = OrderChanged;
    Box->OnEnter = OrderEntered;
    L.Focused = Box;
  }
  bool Key(int32_t Code, int32_t Modifiers = 0) { return L.HandleKey(KeyEvents::Key(Code, Modifiers)); }
  bool Type(char Char, int32_t Modifiers = 0) { return L.HandleKey(KeyEvents::Typed(Char, Modifiers)); }
  void Draw() {
    Recorder.Clear();
    L.Draw();
  }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
  TCustomOrderListBox* Box = nullptr;
};

TEST_F(OrderList, HexDigitsFillThePositionAndMoveOn) {
  // 1 then A on an empty position: 0x10 (the end marker counts as 0), then 0x1A.
  EXPECT_TRUE(Type('1'));
  EXPECT_EQ(OrderValues[0], 0x10);
  EXPECT_EQ(Box->Cursor, 1);
  EXPECT_EQ(Box->ItemIndex, 0);
  EXPECT_TRUE(Type('a'));
  EXPECT_EQ(OrderValues[0], 0x1A);
  EXPECT_EQ(Box->Cursor, 0);
  EXPECT_EQ(Box->ItemIndex, 1);
  EXPECT_EQ(OrderCalls, (std::vector<std::string>{"S 0 16", "C", "S 0 26", "C"}));

  // Each digit keeps the other one of a pattern number.
  OrderValues[1] = 0x23;
  Type('4');
  EXPECT_EQ(OrderValues[1], 0x43);
  Box->Cursor = 1;
  OrderValues[1] = 0x23;
  Type('F', Keys::ModLeftShift);
  EXPECT_EQ(OrderValues[1], 0x2F);
  EXPECT_EQ(Box->ItemIndex, 2);
  // F then F or F then E give the marker values themselves.
  Type('f');
  Type('e');
  EXPECT_EQ(OrderValues[2], 254);
  // Keypad digits count only with Num Lock.
  Box->ItemIndex = 5;
  EXPECT_FALSE(Key(Keys::KeyKeypad0 + 7));
  EXPECT_EQ(OrderValues[5], 255);
  EXPECT_TRUE(Key(Keys::KeyKeypad0 + 7, Keys::ModNumLock));
  EXPECT_EQ(OrderValues[5], 0x70);
  // A release, a Control character and other letters edit nothing.
  OrderCalls.clear();
  EXPECT_FALSE(L.HandleKey(KeyEvents::Key('4' + Keys::KeyReleased)));
  EXPECT_FALSE(Type('4', Keys::ModLeftCtrl));
  EXPECT_FALSE(Type('g'));
  EXPECT_EQ(OrderCalls, std::vector<std::string>{});
}

TEST_F(OrderList, MarkerKeysAndNextPattern) {
  struct TCase {
    const char* What;
    int32_t Position, Before, Previous;
    char Char;
    int32_t After, NextIndex;
  } Cases[] = {
      {"+ stores the skip marker", 3, 0x10, 0, '+', 254, 4},
      {"+ at 255 stays at 255", 255, 0x10, 0, '+', 254, 255},
      {"- stores the end marker", 7, 0x10, 0, '-', 255, 8},
      {"N after 0x2F", 5, 255, 0x2F, 'N', 0x30, 6},
      {"n counts as N", 5, 255, 0x2F, 'n', 0x30, 6},
      {"N after a skip marker stores nothing", 5, 255, 254, 'N', 255, 5},
      {"N after an end marker stores nothing", 5, 0x12, 255, 'N', 0x12, 5},
      {"N on the first position stores nothing", 0, 0x12, 0, 'N', 0x12, 0},
  };
  for (const TCase& C : Cases) {
    OrderValues.fill(255);
    OrderValues[size_t(C.Position)] = C.Before;
    if (C.Position > 0) OrderValues[size_t(C.Position - 1)] = C.Previous;
    Box->ItemIndex = C.Position;
    Box->Cursor = 1;
    OrderCalls.clear();
    EXPECT_TRUE(Type(C.Char)) << C.What;
    EXPECT_EQ(OrderValues[size_t(C.Position)], C.After) << C.What;
    EXPECT_EQ(Box->ItemIndex, C.NextIndex) << C.What;
    EXPECT_EQ(OrderCalls.back(), "C") << C.What;
    if (C.Char == '+' || C.Char == '-') {
      EXPECT_EQ(Box->Cursor, 0) << C.What;
    }
  }
  // Keypad + and - with their keypad codes.
  Box->ItemIndex = 9;
  Key(Keys::KeyKeypadPlus);
  EXPECT_EQ(OrderValues[9], 254);
  Key(Keys::KeyKeypadMinus);
  EXPECT_EQ(OrderValues[10], 255);
  // Space empties the position and moves on.
  OrderValues[20] = 3;
  Box->ItemIndex = 20;
  EXPECT_TRUE(Key(Keys::KeySpace));
  EXPECT_EQ(OrderValues[20], 255);
  EXPECT_EQ(Box->ItemIndex, 21);
}

TEST_F(OrderList, EditCallbacksAndMissingCallbacks) {
  Box->ItemIndex = 12;
  OrderCalls.clear();
  EXPECT_TRUE(Key(Keys::KeyInsert));
  EXPECT_TRUE(Key(Keys::KeyDelete));
  EXPECT_TRUE(Type('r'));
  EXPECT_EQ(OrderCalls, (std::vector<std::string>{"E 12 100", "C", "E 12 010", "C", "E 12 001", "C"}));
  EXPECT_EQ(Box->ItemIndex, 12);

  // Without the edit callback those keys are not handled; without the
  // order callbacks no character is, but 'R' still is.
  Box->OnOrderEdit = nullptr;
  EXPECT_FALSE(Key(Keys::KeyInsert));
  EXPECT_FALSE(Key(Keys::KeyDelete));
  EXPECT_FALSE(Type('R'));
  Box->OnOrderEdit = OrderEdit;
  Box->OnSetOrder = nullptr;
  OrderCalls.clear();
  for (const char C : {'1', '+', '-', 'N'}) EXPECT_FALSE(Type(C)) << C;
  EXPECT_TRUE(Type('R'));
  EXPECT_EQ(OrderCalls, (std::vector<std::string>{"E 12 001", "C"}));
  // Space without OnSetOrder stores nothing but is still a key of the list.
  EXPECT_TRUE(Key(Keys::KeySpace));
  EXPECT_EQ(Box->ItemIndex, 12);

  // Without OnGetOrder every position shows "xx" and no name.
  Box->OnGetOrder = nullptr;
  Draw();
  EXPECT_EQ(Recorder.Text(4, 11, 3), "xx\xA8");
  EXPECT_EQ(Recorder.Text(7, 11, 13), std::string(13, ' '));
}

TEST_F(OrderList, NavigationStaysWithinThe256Positions) {
  struct TCase {
    int32_t Start, Key, Expected;
  } Cases[] = {
      {0, Keys::KeyUp, 0},          {7, Keys::KeyUp, 6},          {255, Keys::KeyDown, 255},   {7, Keys::KeyDown, 8},
      {100, Keys::KeyHome, 0},      {100, Keys::KeyEnd, 255},     {5, Keys::KeyPageUp, 0},     {50, Keys::KeyPageUp,
       38},
      {250, Keys::KeyPageDown, 255}, {50, Keys::KeyPageDown, 62}, {999, Keys::KeyUp, 254},     {-9, Keys::KeyDown, 1},
  };
  for (const TCase& C : Cases) {
    Box->ItemIndex = C.Start;
    EXPECT_TRUE(Key(C.Key));
    EXPECT_EQ(Box->ItemIndex, C.Expected) << C.Start << " key " << C.Key;
  }
  // Right and Left switch the digit both ways.
  Box->Cursor = 0;
  Key(Keys::KeyRight);
  EXPECT_EQ(Box->Cursor, 1);
  Key(Keys::KeyRight);
  EXPECT_EQ(Box->Cursor, 0);
  Key(Keys::KeyLeft);
  EXPECT_EQ(Box->Cursor, 1);
  // Enter: OnChange, then OnEnter.
  OrderCalls.clear();
  Key(Keys::KeyEnter);
  EXPECT_EQ(OrderCalls, (std::vector<std::string>{"C", "N"}));
  // An owner's position outside the list reaches no callback.
  Box->ItemIndex = 400;
  Box->Cursor = 0;
  Type('5');
  EXPECT_EQ(OrderValues[255], 0x50);
}

TEST_F(OrderList, DrawsPositionsValuesNamesAndTheCursor) {
  OrderValues[0] = 0x0A;
  OrderValues[1] = 254;
  OrderValues[3] = 0x2F;
  Box->OnGetOrderName = OrderName;
  Box->HighlightRow = 1;
  Box->MarkRow = 3;
  Box->ItemIndex = 3;
  Box->Cursor = 1;
  Draw();
  // The frame from column X + 2 to X + 19.
  EXPECT_EQ(Recorder.Cell(3, 10).Background, 2);
  EXPECT_EQ(Recorder.Cell(20, 21).Background, 2);
  EXPECT_NE(Recorder.Cell(20, 15).Glyph, 0);
  struct TRow {
    int32_t Row;
    const char* Text;
  } Rows[] = {
      {11, "00\x92" "0A\xA8Pattern name \x91"}, {12, "01\x92++\xA8Skip Marker  \x91"},
      {13, "02\x92--\xA8" "End Marker   \x91"}, {14, "03\x92" "2F\xA8Pattern name \x91"},
  };
  // The frame's sides at X + 2 and X + 19; names cut to 13 characters.
  for (const TRow& R : Rows) EXPECT_EQ(Recorder.Text(1, R.Row, 20), R.Text) << R.Row;
  // Position numbers on background 2, highlighted for the played one.
  EXPECT_EQ(Recorder.Cell(1, 11), (Screen::TCell{'0', 0, 2}));
  EXPECT_EQ(Recorder.Cell(2, 12), (Screen::TCell{'1', 3, 2}));
  // Names: 3 for patterns, 2 for the skip marker, 1 for the end marker.
  EXPECT_EQ(Recorder.Cell(7, 11).Foreground, 3);
  EXPECT_EQ(Recorder.Cell(7, 12).Foreground, 2);
  EXPECT_EQ(Recorder.Cell(7, 13).Foreground, 1);
  // Values: colour 4 on the restart position; the cursor digit 0 on 3 when focused.
  EXPECT_EQ(Recorder.Cell(4, 11), (Screen::TCell{'0', 2, 0}));
  EXPECT_EQ(Recorder.Cell(4, 14), (Screen::TCell{'2', 4, 0}));
  EXPECT_EQ(Recorder.Cell(5, 14), (Screen::TCell{'F', 0, 3}));
  EXPECT_EQ(Recorder.Cell(6, 14), (Screen::TCell{168, 2, 0}));
  L.Focused = nullptr;
  Draw();
  EXPECT_EQ(Recorder.Cell(5, 14), (Screen::TCell{'F', 0, 1}));

  // The selection scrolls into the Height - 2 rows.
  Box->ItemIndex = 255;
  Draw();
  EXPECT_EQ(Box->TopIndex, 246);
  EXPECT_EQ(Recorder.Text(1, 20, 2), "FF");
  EXPECT_EQ(Recorder.Text(1, 11, 2), "F6");
}

TEST_F(OrderList, MouseSelectsRowAndDigitAndDoubleClicks) {
  L.Focused = nullptr;
  Box->TopIndex = 4;
  const int32_t RowY = 13 * 8 + 3; // third row: position 6
  EXPECT_TRUE(L.HandleMouse(5 * 8 + 1, RowY, 1));
  EXPECT_EQ(Box->ItemIndex, 6);
  EXPECT_EQ(Box->Cursor, 1);
  EXPECT_EQ(L.Focused, Box);
  EXPECT_TRUE(L.HandleMouse(4 * 8 + 7, RowY, 1)); // a drag onto the high digit
  EXPECT_EQ(Box->Cursor, 0);
  EXPECT_TRUE(L.HandleMouse(4 * 8 + 7, RowY, -1));
  EXPECT_TRUE(L.HandleMouse(4 * 8 + 7, RowY, 0));
  EXPECT_TRUE(L.HandleMouse(4 * 8 + 7, RowY, 1));
  EXPECT_TRUE(L.HandleMouse(4 * 8 + 7, RowY, -1));
  EXPECT_EQ(OrderCalls, (std::vector<std::string>{"C", "C", "C", "C", "C", "N"}));

  // On the frame's top row or past the name the row stays; the digit too.
  Box->ItemIndex = 6;
  L.HandleMouse(4 * 8, 10 * 8, 1);
  EXPECT_EQ(Box->ItemIndex, 6);
  EXPECT_EQ(Box->Cursor, 0);
  L.HandleMouse(15 * 8, 21 * 8, 1);
  EXPECT_EQ(Box->ItemIndex, 6);
  // The wheel on the focused list: 4 one down, 5 one up, within 0..255.
  L.HandleMouse(700, 300, 4);
  EXPECT_EQ(Box->ItemIndex, 7);
  Box->ItemIndex = 0;
  L.HandleMouse(700, 300, 5);
  EXPECT_EQ(Box->ItemIndex, 0);
}

} // namespace

}  // namespace OrderListBoxTest
