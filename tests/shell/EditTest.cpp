// The text controls: typing with allowed characters and the code-page
// spellings, selections, the clipboard keys, scrolling and drawing of the
// field; the memo's line moves and line deletion; the read-only view's colour
// codes and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Globals.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"

namespace EditTest {

namespace {

using Screen::TCell;
using UnitWin32Core::TKeyEvent;

TKeyEvent EditKeyEvent(int32_t Code, int32_t Modifiers = 0, int32_t Char = 0) {
  TKeyEvent E;
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  E.KeyCode = Code;
  E.Modifiers = Modifiers;
  E.Char = Char;
  return E;
}
// A typed character as the window layer delivers it.
TKeyEvent EditTyped(int32_t Char) { return EditKeyEvent(Char < 128 ? Char : 0, 0, Char); }

int32_t EditChanges, EditEnters;
std::vector<std::string> EditSeen;

class EditFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    EditChanges = EditEnters = 0;
    EditSeen.clear();
    UnitWin32Core::SetClipboardText("");
  }
  void TearDown() override { UnitWin32Core::SetClipboardText(""); }
  template <class T> T* Make(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Text) {
    auto* C = new T(&L);
    C->X = X;
    C->Y = Y;
    C->Width = Width;
    C->Height = Height;
    C->Text = Text;
    C->OnChange = [](TCustomControl* S) {
      EditChanges++;
      EditSeen.push_back(static_cast<T*>(S)->Text);
    };
    C->OnEnter = [](TCustomControl*) { EditEnters++; };
    L.Focused = C;
    return C;
  }
  bool Press(int32_t Code, int32_t Modifiers = 0, int32_t Char = 0) {
    return L.HandleKey(EditKeyEvent(Code, Modifiers, Char));
  }
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
};

using Edit = EditFixture;
using Memo = EditFixture;
using FixedMemo = EditFixture;

TEST_F(Edit, AllowedCharsRefuseTypingButNotPaste) {
  auto* E = Make<TCustomEdit>(0, 0, 20, 1, "");
  E->AllowedChars = CustomControls::CharRange('0', '9');
  EXPECT_FALSE(L.HandleKey(EditTyped('a')));
  EXPECT_EQ(EditChanges, 0);
  EXPECT_TRUE(L.HandleKey(EditTyped('1')));
  EXPECT_EQ(E->Text, "1");
  EXPECT_EQ(EditChanges, 1);
  // The keypad types digits only with Num Lock; its operators always.
  EXPECT_TRUE(Press(Keys::KeyKeypad0 + 4, Keys::ModNumLock));
  EXPECT_FALSE(Press(Keys::KeyKeypad0 + 5));
  EXPECT_EQ(E->Text, "14");

  UnitWin32Core::SetClipboardText("a1");
  EXPECT_TRUE(Press('v', Keys::ModLeftCtrl));
  EXPECT_EQ(E->Text, "14a1");
  EXPECT_EQ(E->Cursor, 4);

  // Without a set every character goes in; key releases type nothing.
  E->AllowedChars.reset();
  EXPECT_TRUE(Press(Keys::KeyKeypadMultiply));
  EXPECT_EQ(E->Text, "14a1*");
  EXPECT_FALSE(L.HandleKey(EditKeyEvent('b' + Keys::KeyReleased, 0, 'b')));
  EXPECT_EQ(E->Text, "14a1*");
}

TEST_F(Edit, CodePageLettersAreSpelledOut) {
  struct Case {
    int32_t Char, MaxLength;
    const char* Text;
    int32_t Changes;
  };
  const Case Cases[] = {
      {128, 3, "Eur", 1}, {128, 0, "Euro", 1}, {196, 0, "AE", 1}, {223, 0, "ss", 1},
      {252, 0, "ue", 1},  {200, 0, "", 0},
  };
  for (const Case& C : Cases) {
    L.Clear();
    EditChanges = 0;
    EditSeen.clear();
    auto* E = Make<TCustomEdit>(0, 0, 20, 1, "");
    E->MaxLength = C.MaxLength;
    L.HandleKey(EditTyped(C.Char));
    EXPECT_EQ(E->Text, C.Text) << C.Char;
    EXPECT_EQ(EditChanges, C.Changes) << C.Char;
    if (C.Changes) {
      EXPECT_EQ(EditSeen.back(), C.Text); // the owner is told the cut text
    }
  }
  // A letter the field refuses stops the spelling without a change call.
  L.Clear();
  EditChanges = 0;
  auto* E = Make<TCustomEdit>(0, 0, 20, 1, "");
  E->AllowedChars = CustomControls::CharRange('A', 'Z');
  L.HandleKey(EditTyped(196));
  EXPECT_EQ(E->Text, "AE");
  L.HandleKey(EditTyped(128));
  EXPECT_EQ(E->Text, "AEE");
  EXPECT_EQ(EditChanges, 1);
}

TEST_F(Edit, ShiftArrowsSelectAndBackspaceDeletesTheSelection) {
  auto* E = Make<TCustomEdit>(0, 0, 20, 1, "abcdefgh");
  E->Cursor = 2;
  for (int32_t I = 0; I < 3; I++) EXPECT_TRUE(Press(Keys::KeyRight, Keys::ModLeftShift));
  EXPECT_EQ(E->SelStart, 2);
  EXPECT_EQ(E->SelEnd, 5);
  EXPECT_EQ(E->Cursor, 5);
  EXPECT_TRUE(Press(Keys::KeyBackspace));
  EXPECT_EQ(E->Text, "abgh"); // c, d, e and f: the caret's own character included
  EXPECT_EQ(E->Cursor, 2);
  EXPECT_EQ(E->SelStart, -1);

  // A selection made leftwards is ordered; Delete removes it too.
  E->Text = "abcdefgh";
  E->Cursor = 6;
  Press(Keys::KeyLeft, Keys::ModRightShift);
  Press(Keys::KeyHome, Keys::ModRightShift);
  EXPECT_EQ(E->SelStart, 6);
  EXPECT_EQ(E->SelEnd, 0);
  Press(Keys::KeyDelete);
  EXPECT_EQ(E->Text, "h");
  EXPECT_EQ(E->Cursor, 0);

  // Typing with a selection inserts at the caret and keeps the selected text.
  E->Text = "abcdef";
  E->Cursor = 1;
  Press(Keys::KeyRight, Keys::ModLeftShift);
  L.HandleKey(EditTyped('X'));
  EXPECT_EQ(E->Text, "abXcdef");
  EXPECT_EQ(E->SelStart, -1);
  EXPECT_EQ(E->Cursor, 3);

  // A plain move drops the selection.
  Press(Keys::KeyRight, Keys::ModLeftShift);
  Press(Keys::KeyLeft);
  EXPECT_EQ(E->SelStart, -1);
}

TEST_F(Edit, EditingKeys) {
  struct Case {
    const char* Before;
    int32_t Cursor, Key, Modifiers;
    const char* After;
    int32_t CursorAfter;
    bool Handled;
  };
  const int32_t Shift = Keys::ModLeftShift, Ctrl = Keys::ModLeftCtrl, Alt = Keys::ModLeftAlt;
  const Case Cases[] = {
      {"abc", 1, Keys::KeyBackspace, 0, "bc", 0, true},
      {"abc", 0, Keys::KeyBackspace, 0, "abc", 0, true},
      {"abc", 2, Keys::KeyBackspace, Shift, "", 0, true},
      {"abc", 1, Keys::KeyDelete, 0, "ac", 1, true},
      {"abc", 3, Keys::KeyDelete, 0, "abc", 3, true},
      {"abc", 2, 'y', Ctrl, "", 0, true},
      {"abc", 2, 'c', Alt, "", 0, true},
      {"abc", 1, Keys::KeyEscape, 0, "abc", 1, false},
      {"abc", 1, Keys::KeyEnd, 0, "abc", 3, true},
      {"abc", 2, Keys::KeyHome, 0, "abc", 0, true},
      {"abcdefghij", 1, Keys::KeyPageDown, 0, "abcdefghij", 4, true},
      {"abcdefghij", 9, Keys::KeyPageDown, 0, "abcdefghij", 10, true},
      {"abcdefghij", 2, Keys::KeyPageUp, 0, "abcdefghij", 0, true},
      {"abc", 3, Keys::KeyRight, 0, "abc", 3, true},
      {"abc", 1, 'x', Ctrl, "abc", 1, false},
  };
  for (const Case& C : Cases) {
    L.Clear();
    auto* E = Make<TCustomEdit>(0, 0, 4, 1, C.Before);
    E->Cursor = C.Cursor;
    EXPECT_EQ(Press(C.Key, C.Modifiers, C.Key == Keys::KeyEscape ? 27 : 0), C.Handled) << C.Before << " " << C.Key;
    EXPECT_EQ(E->Text, C.After) << C.Before << " " << C.Key;
    EXPECT_EQ(E->Cursor, C.CursorAfter) << C.Before << " " << C.Key;
  }

  // Enter reports the change, then the confirmation.
  L.Clear();
  EditChanges = EditEnters = 0;
  Make<TCustomEdit>(0, 0, 4, 1, "abc");
  EXPECT_TRUE(Press(271));
  EXPECT_EQ(EditChanges, 1);
  EXPECT_EQ(EditEnters, 1);
}

TEST_F(Edit, ClipboardKeys) {
  auto* E = Make<TCustomEdit>(0, 0, 20, 1, "hello world");
  // Ctrl+C without a selection copies nothing.
  UnitWin32Core::SetClipboardText("old");
  E->Cursor = 0;
  Press('c', Keys::ModLeftCtrl);
  EXPECT_EQ(UnitWin32Core::GetClipboardText(), "old");
  // Select "hello" (indices 0..4) and copy it.
  for (int32_t I = 0; I < 4; I++) Press(Keys::KeyRight, Keys::ModLeftShift);
  Press('c', Keys::ModRightCtrl);
  EXPECT_EQ(UnitWin32Core::GetClipboardText(), "hello");
  EXPECT_EQ(E->Text, "hello world");
  // Ctrl+V replaces the selection.
  UnitWin32Core::SetClipboardText("HI");
  Press('v', Keys::ModLeftCtrl);
  EXPECT_EQ(E->Text, "HI world");
  EXPECT_EQ(E->Cursor, 2);
  // Shift+Delete cuts; without a selection it does nothing.
  Press(Keys::KeyEnd);
  Press(Keys::KeyLeft, Keys::ModLeftShift);
  Press(Keys::KeyLeft, Keys::ModLeftShift);
  EXPECT_TRUE(Press(Keys::KeyDelete, Keys::ModLeftShift));
  EXPECT_EQ(UnitWin32Core::GetClipboardText(), "ld");
  EXPECT_EQ(E->Text, "HI wor");
  EXPECT_TRUE(Press(Keys::KeyDelete, Keys::ModLeftShift));
  EXPECT_EQ(E->Text, "HI wor");
  // Shift+Insert pastes at the caret.
  E->Cursor = 2;
  EXPECT_TRUE(Press(Keys::KeyInsert, Keys::ModLeftShift));
  EXPECT_EQ(E->Text, "HIld wor");
  EXPECT_EQ(E->Cursor, 4);
  // The paste is cut to the maximum length.
  E->MaxLength = 5;
  Press(Keys::KeyInsert, Keys::ModLeftShift);
  EXPECT_EQ(E->Text, "HIldl");
  EXPECT_EQ(E->Cursor, 5);
}

TEST_F(Edit, DrawingScrollsTheCaretIntoView) {
  auto* E = Make<TCustomEdit>(10, 5, 5, 1, "0123456789");
  E->Cursor = 10;
  L.Draw();
  EXPECT_EQ(E->ScrollX, 6);
  EXPECT_EQ(Recorder.Text(10, 5, 5), "6789 ");
  EXPECT_EQ(Recorder.Cell(10, 5), (TCell{'6', 2, 0}));
  EXPECT_EQ(Recorder.Cell(14, 5), (TCell{' ', 0, 3})); // the caret at the end

  // Back to the start; a selection in colours 3 on 8, the caret on it on 6.
  Recorder.Clear();
  E->Cursor = 1;
  E->SelStart = 1;
  E->SelEnd = 2;
  L.Draw();
  EXPECT_EQ(E->ScrollX, 1);
  EXPECT_EQ(Recorder.Cell(10, 5), (TCell{'1', 0, 6}));
  EXPECT_EQ(Recorder.Cell(11, 5), (TCell{'2', 3, 8}));
  EXPECT_EQ(Recorder.Cell(12, 5), (TCell{'3', 2, 0}));

  // Unfocused: no caret; a text the owner made too long is cut.
  Recorder.Clear();
  L.Focused = nullptr;
  E->SelStart = E->SelEnd = -1;
  E->MaxLength = 3;
  L.Draw();
  EXPECT_EQ(E->Text, "012");
  EXPECT_EQ(Recorder.Cell(10, 5), (TCell{'1', 2, 0}));
}

TEST_F(Edit, MouseSetsTheCaretAndDragSelects) {
  auto* E = Make<TCustomEdit>(10, 5, 8, 1, "abcdefgh");
  L.Focused = nullptr;
  EXPECT_TRUE(L.HandleMouse(10 * 8 + 17, 5 * 8 + 2, 1)); // cell 2
  EXPECT_EQ(L.Focused, E);
  EXPECT_EQ(E->Cursor, 2);
  EXPECT_TRUE(L.HandleMouse(10 * 8 + 40, 5 * 8 + 2, 1)); // dragged to cell 5
  EXPECT_EQ(E->SelStart, 2);
  EXPECT_EQ(E->SelEnd, 5);
  EXPECT_TRUE(L.HandleMouse(10 * 8 + 40, 5 * 8 + 2, -1));
  EXPECT_EQ(E->SelEnd, 5);
  EXPECT_FALSE(E->Dragging);
  // A click without a drag leaves no selection.
  EXPECT_TRUE(L.HandleMouse(10 * 8, 5 * 8, 1));
  EXPECT_TRUE(L.HandleMouse(10 * 8, 5 * 8, -1));
  EXPECT_EQ(E->SelStart, -1);
  EXPECT_EQ(E->Cursor, 0);
  // A press outside drops a selection; the wheel moves the focused field's caret.
  E->SelStart = 1;
  E->SelEnd = 3;
  EXPECT_FALSE(L.HandleMouse(0, 0, 1));
  EXPECT_EQ(E->SelStart, -1);
  EXPECT_TRUE(L.HandleMouse(0, 0, 5));
  EXPECT_EQ(E->Cursor, 1);
  EXPECT_TRUE(L.HandleMouse(0, 0, 4));
  EXPECT_TRUE(L.HandleMouse(0, 0, 4));
  EXPECT_EQ(E->Cursor, 0);
  EXPECT_EQ(EditChanges, 0);
}

TEST_F(Memo, LineMovesKeepTheColumn) {
  auto* M = Make<TCustomMemo>(0, 0, 20, 5, "ab\rcdef");
  M->Cursor = 6; // between 'e' and 'f'
  EXPECT_TRUE(Press(Keys::KeyUp));
  EXPECT_EQ(M->Cursor, 2); // on the carriage return, the short line's end
  EXPECT_TRUE(Press(Keys::KeyDown));
  EXPECT_EQ(M->Cursor, 5); // before 'e'
  EXPECT_EQ(L.Focused, M); // the memo keeps Up/Down

  struct Case {
    int32_t Cursor, Key, Modifiers, After;
  };
  const int32_t Ctrl = Keys::ModLeftCtrl;
  const Case Cases[] = {
      {5, Keys::KeyHome, 0, 3},       {5, Keys::KeyHome, Ctrl, 0}, {1, Keys::KeyEnd, 0, 2},
      {1, Keys::KeyEnd, Ctrl, 7},     {5, Keys::KeyEnd, 0, 7},     {0, Keys::KeyUp, 0, 0},
      {6, Keys::KeyDown, 0, 6},       {1, Keys::KeyDown, 0, 4},    {6, Keys::KeyPageUp, 0, 0},
      {1, Keys::KeyPageDown, 0, 4},   {2, Keys::KeyRight, 0, 3},   {3, Keys::KeyLeft, 0, 2},
  };
  for (const Case& C : Cases) {
    M->Cursor = C.Cursor;
    EXPECT_TRUE(Press(C.Key, C.Modifiers)) << C.Key << " from " << C.Cursor;
    EXPECT_EQ(M->Cursor, C.After) << C.Key << " from " << C.Cursor;
  }

  // Shift+Down selects from the old caret to the new.
  M->Cursor = 1;
  Press(Keys::KeyDown, Keys::ModLeftShift);
  EXPECT_EQ(M->SelStart, 1);
  EXPECT_EQ(M->SelEnd, 4);
  // Page moves go Height lines.
  M->Text = "a\rb\rc\rd\re\rf\rg\rh";
  M->Height = 3;
  M->Cursor = 0;
  Press(Keys::KeyPageDown);
  EXPECT_EQ(M->Cursor, 6); // line 3
}

TEST_F(Memo, EnterCtrlYAndBackspace) {
  auto* M = Make<TCustomMemo>(0, 0, 20, 5, "ab");
  M->Cursor = 1;
  EXPECT_TRUE(Press(Keys::KeyEnter));
  EXPECT_EQ(M->Text, "a\rb");
  EXPECT_EQ(EditEnters, 0);
  // Shift+Backspace is left alone by the memo.
  EXPECT_FALSE(Press(Keys::KeyBackspace, Keys::ModLeftShift, 8));
  EXPECT_EQ(M->Text, "a\rb");

  struct Case {
    const char* Before;
    int32_t Cursor;
    const char* After;
    int32_t CursorAfter;
  };
  const Case Cases[] = {
      {"ab\rcd\ref", 4, "ab\ref", 3}, // the middle line with its line break
      {"ab\rcd", 1, "cd", 0},
      {"ab\rcd", 4, "ab\r", 3},        // the last line to the end of the text
      {"ab\r\rcd", 3, "ab\r\rcd", 3}, // an empty line: its line break alone stays
      {"ab", 2, "ab", 2},             // the caret at the end of the text
      {"a", 0, "a", 0},               // a single character
  };
  for (const Case& C : Cases) {
    M->Text = C.Before;
    M->Cursor = C.Cursor;
    EXPECT_TRUE(Press('y', Keys::ModLeftCtrl));
    EXPECT_EQ(M->Text, C.After) << C.Before;
    EXPECT_EQ(M->Cursor, C.CursorAfter) << C.Before;
  }
}

TEST_F(Memo, DrawsLineBreaksAndScrolls) {
  auto* M = Make<TCustomMemo>(2, 3, 4, 2, "ab\rcdefgh\rij");
  M->Cursor = 8; // 'h', column 5 of line 1
  L.Draw();
  EXPECT_EQ(M->ScrollX, 2);
  EXPECT_EQ(M->ScrollY, 0);
  EXPECT_EQ(M->LineCount, 3); // two breaks and the focused end marker
  EXPECT_EQ(Recorder.Cell(2, 3), (TCell{20, 1, 0})); // the line break at column 2
  EXPECT_EQ(Recorder.Text(2, 4, 4), "efgh");
  EXPECT_EQ(Recorder.Cell(2, 4), (TCell{'e', 12, 0}));
  EXPECT_EQ(Recorder.Cell(5, 4), (TCell{'h', 0, 3}));

  // Down to the last line scrolls; the end marker shows in colour 2.
  Press(Keys::KeyDown);
  EXPECT_EQ(M->Cursor, 12);
  Recorder.Clear();
  L.Draw();
  EXPECT_EQ(M->ScrollY, 1);
  EXPECT_EQ(M->ScrollX, 2);
  EXPECT_EQ(Recorder.Cell(2, 4), (TCell{20, 0, 3})); // the caret on the end marker

  // Unfocused: carriage returns blank, everything in 12 on 0.
  Recorder.Clear();
  M->Cursor = 0;
  L.Focused = nullptr;
  L.Draw();
  EXPECT_EQ(M->LineCount, 2);
  EXPECT_EQ(Recorder.Cell(2, 3), (TCell{'a', 12, 0}));
  EXPECT_EQ(Recorder.Cell(4, 3), (TCell{' ', 12, 0}));

  // The mouse places the caret by cell; the wheel moves it by lines.
  EXPECT_TRUE(L.HandleMouse(2 * 8 + 9, 4 * 8 + 1, 1)); // cell (1, 1): 'd'
  EXPECT_EQ(M->Cursor, 4);
  EXPECT_TRUE(L.HandleMouse(0, 0, 4));
  EXPECT_EQ(M->Cursor, 11);
  EXPECT_TRUE(L.HandleMouse(0, 0, 5));
  EXPECT_EQ(M->Cursor, 4);
}

TEST_F(Memo, FixedWidthFlowsInRowsOfTheWidth) {
  auto* M = Make<TCustomMemo>(0, 0, 3, 4, "abcdefg");
  M->FixedWidth = true;
  M->Cursor = 4; // 'e': row 1, column 1
  Press(Keys::KeyUp);
  EXPECT_EQ(M->Cursor, 1);
  L.Draw();
  EXPECT_EQ(Recorder.Text(0, 1, 3), "def");
  EXPECT_EQ(Recorder.Cell(1, 2), (TCell{20, 2, 0})); // the end marker after 'g'
  EXPECT_EQ(M->ScrollX, 0);
}

TEST_F(FixedMemo, ColourCodesAndRules) {
  auto* V = Make<TCustomFixedMemo>(1, 1, 10, 6, "%\r|word\r!warn\rplain\r#head\r?q");
  L.Focused = nullptr;
  L.Draw();
  // '%' alone: a full-width rule of glyph 154.
  for (int32_t C = 1; C <= 10; C++) EXPECT_EQ(Recorder.Cell(C, 1), (TCell{154, 2, 0})) << C;
  // '|' draws the rest of its line from the first column; the code is not drawn.
  EXPECT_EQ(Recorder.Text(1, 2, 5), "word ");
  EXPECT_EQ(Recorder.Cell(1, 2), (TCell{'w', 2, 0}));
  EXPECT_EQ(Recorder.Cell(1, 3), (TCell{'w', 5, 0}));
  // Any other first character is eaten and keeps the running colour.
  EXPECT_EQ(Recorder.Text(1, 4, 4), "lain");
  EXPECT_EQ(Recorder.Cell(1, 4).Foreground, 5);
  EXPECT_EQ(Recorder.Cell(1, 5), (TCell{'h', 1, 0}));
  EXPECT_EQ(Recorder.Cell(1, 6), (TCell{'q', 3, 0}));
  EXPECT_EQ(V->LineCount, 5);

  // Focused, '|', '%' and '#' take their bright colours and the end marker counts.
  Recorder.Clear();
  L.Focused = V;
  L.Draw();
  EXPECT_EQ(Recorder.Cell(3, 1), (TCell{154, 6, 0}));
  EXPECT_EQ(Recorder.Cell(1, 2), (TCell{'w', 6, 0}));
  EXPECT_EQ(Recorder.Cell(1, 5), (TCell{'h', 7, 0}));
  EXPECT_EQ(V->LineCount, 6);
}

TEST_F(FixedMemo, KeysAndWheelScrollWithinTheText) {
  std::string Text;
  for (int32_t I = 0; I < 20; I++) Text += "|line\r";
  auto* V = Make<TCustomFixedMemo>(0, 0, 10, 5, Text);
  L.Draw(); // LineCount 21 (20 breaks and the focused end marker): the last top line is 15
  ASSERT_EQ(V->LineCount, 21);
  struct Case {
    int32_t ScrollY, Key, After;
  };
  const Case Cases[] = {
      {0, Keys::KeyUp, 0},        {0, Keys::KeyDown, 1},       {15, Keys::KeyDown, 15}, {3, Keys::KeyPageDown, 8},
      {12, Keys::KeyPageDown, 15}, {3, Keys::KeyPageUp, 0},    {9, Keys::KeyHome, 0},   {2, Keys::KeyEnd, 15},
  };
  for (const Case& C : Cases) {
    V->ScrollY = C.ScrollY;
    EXPECT_TRUE(Press(C.Key)) << C.Key;
    EXPECT_EQ(V->ScrollY, C.After) << C.Key << " from " << C.ScrollY;
  }
  V->ScrollX = 0;
  Press(Keys::KeyRight);
  EXPECT_EQ(V->ScrollX, 1);
  Press(Keys::KeyLeft);
  Press(Keys::KeyLeft);
  EXPECT_EQ(V->ScrollX, 0);
  V->FixedWidth = true;
  EXPECT_TRUE(Press(Keys::KeyRight));
  EXPECT_EQ(V->ScrollX, 0);
  // Enter confirms.
  EXPECT_TRUE(Press(Keys::KeyEnter));
  EXPECT_EQ(EditEnters, 1);

  // The wheel scrolls three lines wherever the mouse is.
  V->FixedWidth = false;
  V->ScrollY = 14;
  EXPECT_TRUE(L.HandleMouse(700, 700, 4));
  EXPECT_EQ(V->ScrollY, 15);
  EXPECT_TRUE(L.HandleMouse(700, 700, 5));
  EXPECT_EQ(V->ScrollY, 12);

  // A short text leaves a negative limit, drawn as the top.
  V->Text = "|one\r|two";
  L.Draw();
  Press(Keys::KeyEnd);
  EXPECT_LT(V->ScrollY, 0);
  Recorder.Clear();
  L.Draw();
  EXPECT_EQ(V->ScrollY, 0);
  EXPECT_EQ(Recorder.Text(0, 0, 3), "one");
}

} // namespace

}  // namespace EditTest
