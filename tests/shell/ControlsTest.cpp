// The simple controls: buttons and their press/release/click rules, toggles,
// multi-state toggles, toggle-button groups, sliders (keys, mouse, wheel, value
// entry, texts) and the drawing of each kind on the recorder.
#include <gtest/gtest.h>

#include <vector>

#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"

namespace ControlsTest {

namespace {

using Screen::TCell;
using UnitWin32Core::TKeyEvent;

TKeyEvent ControlsKey(int32_t Code, int32_t Modifiers = 0) {
  TKeyEvent E;
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  E.KeyCode = Code;
  E.Modifiers = Modifiers;
  return E;
}

int32_t ControlsChanges;
void ControlsCountChange(TCustomControl*) { ControlsChanges++; }

class Controls : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    ControlsChanges = 0;
  }
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
};

TEST_F(Controls, ButtonClicksOnKeyPressOrMouseReleaseInside) {
  auto* A = CustomControls::CreateButton(&L, 2, 2, 8, 2, "A", ControlsCountChange);
  auto* B = CustomControls::CreateButton(&L, 20, 2, 8, 2, "B", ControlsCountChange, 3);
  EXPECT_EQ(A->TextOffset, 2);
  EXPECT_EQ(B->TextOffset, 3);

  // A key press clicks at once and presses; its release releases without a click.
  L.Focused = A;
  EXPECT_TRUE(L.HandleKey(ControlsKey(Keys::KeySpace)));
  EXPECT_EQ(ControlsChanges, 1);
  EXPECT_TRUE(A->Pressed);
  EXPECT_TRUE(L.HandleKey(ControlsKey(Keys::KeySpace + Keys::KeyReleased)));
  EXPECT_EQ(ControlsChanges, 1);
  EXPECT_FALSE(A->Pressed);
  // Enter with Shift is no press.
  EXPECT_FALSE(L.HandleKey(ControlsKey(Keys::KeyEnter, Keys::ModLeftShift)));

  // The mouse: the press presses and focuses, the release inside clicks.
  EXPECT_TRUE(L.HandleMouse(20 * 8 + 1, 2 * 8, 1));
  EXPECT_TRUE(B->Pressed);
  EXPECT_EQ(L.Focused, B);
  EXPECT_EQ(ControlsChanges, 1);
  EXPECT_TRUE(L.HandleMouse(20 * 8 + 1, 2 * 8, -1));
  EXPECT_EQ(ControlsChanges, 2);
  EXPECT_FALSE(B->Pressed);

  // Released outside: nothing is clicked; the press stays until a mouse event
  // inside some button of the list.
  EXPECT_TRUE(L.HandleMouse(20 * 8 + 1, 2 * 8, 1));
  EXPECT_FALSE(L.HandleMouse(0, 0, -1));
  EXPECT_EQ(ControlsChanges, 2);
  EXPECT_TRUE(B->Pressed);
  EXPECT_TRUE(L.HandleMouse(2 * 8, 2 * 8, 0)); // a move over A
  EXPECT_FALSE(B->Pressed);

  // A sticky button stays pressed through releases and other buttons' events.
  B->Sticky = true;
  EXPECT_TRUE(L.HandleMouse(20 * 8, 2 * 8, 1));
  EXPECT_TRUE(L.HandleMouse(20 * 8, 2 * 8, -1));
  EXPECT_EQ(ControlsChanges, 3);
  EXPECT_TRUE(B->Pressed);
  L.Focused = A;
  L.HandleKey(ControlsKey(Keys::KeyEnter));
  L.HandleKey(ControlsKey(Keys::KeyEnter + Keys::KeyReleased));
  EXPECT_TRUE(B->Pressed);
  EXPECT_FALSE(A->Pressed);
}

TEST_F(Controls, ToggleButtonsReleaseOnlyTheirGroup) {
  std::vector<TCustomToggleButton*> T;
  const int32_t Groups[] = {3, 3, 3, -1, -1, 5};
  for (int32_t I = 0; I < 6; I++) {
    auto* B = new TCustomToggleButton(&L);
    B->X = I * 10;
    B->Width = 8;
    B->Height = 2;
    B->Group = Groups[I];
    B->Pressed = true;
    B->OnChange = ControlsCountChange;
    T.push_back(B);
  }
  L.Focused = T[1];
  EXPECT_TRUE(L.HandleKey(ControlsKey(Keys::KeyEnter)));
  const bool AfterGroup3[] = {false, true, false, true, true, true};
  for (int32_t I = 0; I < 6; I++) EXPECT_EQ(T[size_t(I)]->Pressed, AfterGroup3[I]) << I;
  EXPECT_EQ(ControlsChanges, 1);

  // Group -1 is one group of its own; by mouse, the press presses, the release clicks.
  EXPECT_TRUE(L.HandleMouse(30 * 8 + 2, 4, 1));
  const bool AfterGroupNone[] = {false, true, false, true, false, true};
  for (int32_t I = 0; I < 6; I++) EXPECT_EQ(T[size_t(I)]->Pressed, AfterGroupNone[I]) << I;
  EXPECT_EQ(L.Focused, T[3]);
  EXPECT_EQ(ControlsChanges, 1);
  EXPECT_TRUE(L.HandleMouse(30 * 8 + 2, 4, -1));
  EXPECT_EQ(ControlsChanges, 2);
}

TEST_F(Controls, TogglesFlipAndMultiTogglesWrap) {
  auto* T = new TCustomToggle(&L);
  T->Width = 5;
  T->Height = 1;
  T->OnChange = ControlsCountChange;
  L.Focused = T;
  for (const int32_t Key :
       {int32_t(Keys::KeyEnter), int32_t(Keys::KeySpace), 271, int32_t(Keys::KeyRight), int32_t(Keys::KeyLeft)}) {
    const bool Before = T->Checked;
    EXPECT_TRUE(L.HandleKey(ControlsKey(Key)));
    EXPECT_NE(T->Checked, Before) << Key;
  }
  EXPECT_EQ(ControlsChanges, 5);
  // Mouse: the release inside flips; the wheel flips the focused toggle anywhere.
  T->Checked = false;
  EXPECT_TRUE(L.HandleMouse(1, 1, 1));
  EXPECT_FALSE(T->Checked);
  EXPECT_TRUE(L.HandleMouse(1, 1, -1));
  EXPECT_TRUE(T->Checked);
  EXPECT_TRUE(L.HandleMouse(300, 300, 4));
  EXPECT_FALSE(T->Checked);

  auto* M = new TCustomMultiToggle(&L);
  M->Min = 0;
  M->Max = 2;
  M->Items = {"zero", "one", "two"};
  L.Focused = M;
  std::vector<int32_t> Seen;
  for (int32_t I = 0; I < 3; I++) {
    L.HandleKey(ControlsKey(Keys::KeyRight));
    Seen.push_back(M->Value);
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 2, 0}));
  Seen.clear();
  for (int32_t I = 0; I < 3; I++) {
    L.HandleKey(ControlsKey(Keys::KeyLeft));
    Seen.push_back(M->Value);
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{2, 1, 0}));
  // Wheel 4 steps down, 5 up, wherever the mouse is.
  L.HandleMouse(500, 500, 4);
  EXPECT_EQ(M->Value, 2);
  L.HandleMouse(500, 500, 5);
  EXPECT_EQ(M->Value, 0);
}

TEST_F(Controls, TogglesDrawTheirTexts) {
  auto* T = new TCustomToggle(&L);
  T->X = 4;
  T->Y = 3;
  T->Width = 2;
  T->Height = 1;
  auto* M = new TCustomMultiToggle(&L);
  M->X = 4;
  M->Y = 5;
  M->Width = 6;
  M->Height = 1;
  M->Min = 10;
  M->Max = 12;
  M->Value = 11;
  M->Items = {"low", "mid"};
  L.Focused = M;
  L.Draw();
  EXPECT_EQ(Recorder.Text(4, 3, 3), "Of "); // cut to the width
  EXPECT_EQ(Recorder.Cell(4, 3), (TCell{'O', 2, 0}));
  EXPECT_EQ(Recorder.Cell(4, 5), (TCell{'m', 0, 3}));
  EXPECT_EQ(Recorder.Cell(9, 5), (TCell{0, 16, 0})); // filled, no glyph

  // A value without an item shows nothing.
  Recorder.Clear();
  M->Value = 12;
  T->Checked = true;
  L.Draw();
  EXPECT_EQ(Recorder.Cell(4, 5).Glyph, 0);
  EXPECT_EQ(Recorder.Text(4, 3, 2), "On");
}

TEST_F(Controls, ThumbbarKeysStepAndClamp) {
  auto* S = new TCustomThumbbar(&L);
  S->Width = 20;
  S->Height = 1;
  S->Min = 0;
  S->Max = 200;
  S->OnChange = ControlsCountChange;
  L.Focused = S;

  struct Case {
    int32_t Key, Modifiers, From, To;
  };
  const int32_t Ctrl = Keys::ModLeftCtrl, Shift = Keys::ModRightShift, Alt = Keys::ModLeftAlt;
  const Case Cases[] = {
      {Keys::KeyRight, 0, 100, 101},
      {Keys::KeyRight, Ctrl, 100, 102},
      {Keys::KeyRight, Shift, 100, 104},
      {Keys::KeyLeft, Alt, 100, 92},
      {Keys::KeyRight, Ctrl | Shift, 100, 108},
      {Keys::KeyRight, Ctrl | Shift | Alt, 100, 164},
      {Keys::KeyLeft, Ctrl | Shift | Alt, 100, 36},
      {Keys::KeyRight, Ctrl | Shift | Alt, 190, 200},
      {Keys::KeyLeft, Shift, 2, 0},
      {Keys::KeyRight, Keys::ModNumLock, 5, 6},
      {'+', 0, 199, 200},
      {'+', 0, 200, 200},
      {Keys::KeyKeypadPlus, 0, 5, 6},
      {'-', 0, 0, 0},
      {Keys::KeyKeypadMinus, 0, 5, 4},
      {Keys::KeyHome, 0, 50, 0},
      {Keys::KeyEnd, 0, 50, 200},
  };
  for (const Case& C : Cases) {
    S->Value = C.From;
    ControlsChanges = 0;
    EXPECT_TRUE(L.HandleKey(ControlsKey(C.Key, C.Modifiers))) << C.Key << "/" << C.Modifiers;
    EXPECT_EQ(S->Value, C.To) << C.Key << "/" << C.Modifiers << " from " << C.From;
    EXPECT_EQ(ControlsChanges, 1);
  }

  // PgUp and PgDn are claimed but do nothing: the focus stays, the value too.
  new TCustomThumbbar(&L);
  S->Value = 7;
  EXPECT_FALSE(L.HandleKey(ControlsKey(Keys::KeyPageDown)));
  EXPECT_EQ(L.Focused, S);
  EXPECT_EQ(S->Value, 7);
  // Enter calls OnEnter only.
  static int32_t Entered;
  Entered = 0;
  S->OnEnter = [](TCustomControl*) { Entered++; };
  ControlsChanges = 0;
  EXPECT_TRUE(L.HandleKey(ControlsKey(271)));
  EXPECT_EQ(Entered, 1);
  EXPECT_EQ(ControlsChanges, 0);
}

TEST_F(Controls, ThumbbarMouseSetsTheValueByPosition) {
  auto* S = new TCustomThumbbar(&L);
  S->X = 5;
  S->Y = 2;
  S->Width = 10;
  S->Height = 1;
  S->Min = 0;
  S->Max = 64;
  S->OnChange = ControlsCountChange;
  // Value = Min + (x - X*8) * (Max - Min) div (Width*8 - 4).
  struct Case {
    int32_t PixelX, Value;
  };
  for (const Case& C : {Case{40, 0}, Case{41, 0}, Case{42, 1}, Case{78, 32}, Case{115, 63}, Case{119, 64}}) {
    EXPECT_TRUE(L.HandleMouse(C.PixelX, 17, 1)) << C.PixelX;
    EXPECT_EQ(S->Value, C.Value) << C.PixelX;
  }
  EXPECT_EQ(L.Focused, S);
  EXPECT_EQ(ControlsChanges, 6);
  EXPECT_FALSE(L.HandleMouse(120, 17, 1)); // outside
  EXPECT_EQ(S->Value, 64);

  S->Min = -100;
  S->Max = 100;
  EXPECT_TRUE(L.HandleMouse(41, 16, 1));
  EXPECT_EQ(S->Value, -98); // 1 * 200 div 76 = 2

  // The wheel anywhere on the focused slider: 4 lowers, 5 raises, within the range.
  S->Value = 100;
  EXPECT_TRUE(L.HandleMouse(0, 0, 5));
  EXPECT_EQ(S->Value, 100);
  EXPECT_TRUE(L.HandleMouse(0, 0, 4));
  EXPECT_EQ(S->Value, 99);
  L.Focused = nullptr;
  EXPECT_FALSE(L.HandleMouse(0, 0, 4));
  EXPECT_EQ(S->Value, 99);
}

TEST_F(Controls, ThumbbarDrawsTrackTextsAndValue) {
  auto* S = new TCustomThumbbar(&L);
  S->X = 10;
  S->Y = 4;
  S->Width = 8;
  S->Height = 1;
  S->Min = 1;
  S->Max = 99;
  S->Value = 1;
  S->MinText = "Off";
  S->MaxText = "Full";
  L.Focused = S;

  L.Draw();
  EXPECT_EQ(Recorder.Text(10, 4, 3), "Off");
  EXPECT_EQ(Recorder.Cell(10, 4), (TCell{'O', 3, 0}));
  EXPECT_EQ(Recorder.Text(19, 4, 3), "  1");
  EXPECT_EQ(Recorder.Cell(21, 4), (TCell{'1', 1, 2}));

  // At Max the text ends on the slider's last column; unfocused in colour 2.
  Recorder.Clear();
  S->Value = 99;
  L.Focused = nullptr;
  L.Draw();
  EXPECT_EQ(Recorder.Text(14, 4, 4), "Full");
  EXPECT_EQ(Recorder.Cell(17, 4), (TCell{'l', 2, 0}));
  EXPECT_EQ(Recorder.Cell(13, 4).Glyph, 0);
  EXPECT_EQ(Recorder.Text(19, 4, 3), " 99");

  // In between the track with its thumb; a hex value shows the low byte.
  Recorder.Clear();
  S->Value = 0x1AB;
  S->Max = 0x1FF;
  S->HexValue = true;
  L.Draw();
  EXPECT_EQ(Recorder.Text(19, 4, 2), "AB");
  bool Thumb = false;
  for (int32_t C = 10; C < 18; C++) Thumb = Thumb || Recorder.Cell(C, 4).Glyph >= 155;
  EXPECT_TRUE(Thumb);
}

TEST_F(Controls, ThumbbarValueEntry) {
  Dialog::Init();
  // The text the input box starts with, from the value 12 and the opening key.
  struct Case {
    int32_t Key, Modifiers;
    const char* Text;
  };
  const Case Cases[] = {
      {'7', 0, "127"},
      {Keys::KeyDelete, 0, ""},
      {Keys::KeyBackspace, 0, "1"},
      {Keys::KeySpace, 0, "12"},
      {Keys::KeyKeypad0 + 3, Keys::ModNumLock, "123"},
      {Keys::KeyKeypad0 + 3, 0, "12"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(CustomControls::ThumbbarEntryText(12, ControlsKey(C.Key, C.Modifiers)), C.Text) << C.Key;

  auto* S = new TCustomThumbbar(&L);
  S->Min = 1;
  S->Max = 50;
  S->Value = 12;
  S->OnChange = ControlsCountChange;
  L.Focused = S;
  EXPECT_TRUE(L.HandleKey(ControlsKey('7')));
  EXPECT_EQ(CustomControls::PendingThumbbar, S);
  ASSERT_EQ(Dialog::Count, 1);
  Dialog::CloseTop(); // the answers below come straight from the tests

  struct Entry {
    const char* Text;
    int32_t Min, Value;
  };
  const Entry Entries[] = {
      {"", 1, 1}, {" \t", 1, 1}, {"", 0, 0}, {"", -5, 0}, {"127", 1, 50}, {" 33 ", 1, 33},
      {"0", 1, 1}, {"abc", 1, 20}, {"99999999999999", 1, 20},
  };
  for (const Entry& E : Entries) {
    S->Min = E.Min;
    S->Value = 20;
    ControlsChanges = 0;
    CustomControls::ThumbbarValueEntered(E.Text);
    EXPECT_EQ(S->Value, E.Value) << '"' << E.Text << '"';
    EXPECT_EQ(ControlsChanges, 1); // also for a text that does not parse
  }
  // An empty text with Max below 0 is held at Max.
  S->Min = -10;
  S->Max = -3;
  CustomControls::ThumbbarValueEntered("");
  EXPECT_EQ(S->Value, -3);

  // A slider freed before the answer is no longer pending.
  L.Clear();
  EXPECT_EQ(CustomControls::PendingThumbbar, nullptr);
  CustomControls::ThumbbarValueEntered("5");
}

// The slider's keys open the "Enter a value" box; its answer sets the value.
TEST_F(Controls, ThumbbarValueInputBox) {
  Dialog::Init();
  auto* S = new TCustomThumbbar(&L);
  S->Min = 1;
  S->Max = 500;
  S->Value = 12;
  S->OnChange = ControlsCountChange;
  L.Focused = S;

  struct Case {
    int32_t Key;
    const char* Shown;
    int32_t Confirm; // the key that answers the box
    int32_t Value;
  };
  const Case Cases[] = {
      {'7', "127", Keys::KeyEnter, 127},
      {Keys::KeyDelete, "", Keys::KeyEnter, 1},
      {Keys::KeyBackspace, "1", 271, 1},
      {'9', "9999", Keys::KeyEnter, 500},
      {Keys::KeySpace, "12", Keys::KeyEscape, 12},
  };
  for (const Case& C : Cases) {
    S->Value = C.Key == '9' ? 999 : 12;
    ControlsChanges = 0;
    EXPECT_TRUE(L.HandleKey(ControlsKey(C.Key)));
    ASSERT_EQ(Dialog::Count, 1) << C.Key;
    const Dialog::TDialogEntry& E = Dialog::Stack[0];
    EXPECT_EQ(E.Kind, Dialog::dkInput);
    ASSERT_NE(E.Edit, nullptr);
    ASSERT_NE(E.Box, nullptr);
    EXPECT_EQ(E.Box->Caption, "Enter a value");
    EXPECT_EQ(E.Edit->Width, 22);
    EXPECT_EQ(E.Edit->Text, C.Shown) << C.Key;
    EXPECT_EQ(E.Edit->AllowedChars, CustomControls::CharRange('0', '9'));
    EXPECT_EQ(CustomControls::PendingThumbbar, S);

    Dialog::HandleKey(ControlsKey(C.Confirm));
    EXPECT_EQ(Dialog::Count, 0) << C.Key;
    EXPECT_EQ(S->Value, C.Value) << C.Key;
    EXPECT_EQ(ControlsChanges, C.Confirm == Keys::KeyEscape ? 0 : 1) << C.Key;
  }
  // Only digits go into the box's field.
  L.HandleKey(ControlsKey('5'));
  TKeyEvent Letter = ControlsKey('x');
  Letter.Char = 'x';
  Dialog::HandleKey(Letter);
  EXPECT_EQ(Dialog::Stack[0].Edit->Text, "125");
  Dialog::Done();
  Dialog::Init();
}

TEST_F(Controls, BoxesLabelsAndLinesDraw) {
  auto* Button = CustomControls::CreateButton(&L, 2, 2, 6, 2, "Go", nullptr, 3);
  auto* Box = CustomControls::CreateBox(&L, 20, 2, 5, 4, 1, 7);
  auto* Dialog = CustomControls::CreateDialogBox(&L, 30, 10, 20, 8, "Question");
  auto* Text = CustomControls::CreateText(&L, 2, 30, 6, "labelled", 9, 4);
  Text->Indent = 2;
  auto* Line = CustomControls::CreateLine(&L, 2, 32, 3, 154, 6, 0);
  EXPECT_FALSE(Box->TabStop || Dialog->TabStop || Text->TabStop || Line->TabStop);
  L.Focused = Button;
  L.Draw();

  // The button's frame spans X..X+Width; the caption sits on row Y + Height div 2.
  EXPECT_NE(Recorder.Cell(8, 4).Glyph, 0);
  EXPECT_EQ(Recorder.Cell(9, 4).Foreground, 16);
  EXPECT_EQ(Recorder.Cell(5, 3), (TCell{'G', 3, 2}));
  // The box: frame to X+Width-1, the inside filled.
  EXPECT_NE(Recorder.Cell(24, 5).Glyph, 0);
  EXPECT_EQ(Recorder.Cell(25, 5).Foreground, 16);
  EXPECT_EQ(Recorder.Cell(22, 3).Background, 7);
  // The dialog frame: caption centred on row Y + 2, inside in colour 2.
  EXPECT_EQ(Recorder.Text(36, 12, 8), "Question");
  EXPECT_EQ(Recorder.Cell(36, 12), (TCell{'Q', 0, 2}));
  EXPECT_EQ(Recorder.Cell(31, 15).Background, 2);
  // The label from its indent, cut to Width - Indent.
  EXPECT_EQ(Recorder.RowText(30), "    labe");
  EXPECT_EQ(Recorder.Cell(4, 30), (TCell{'l', 9, 4}));
  EXPECT_EQ(Recorder.Cell(4, 32), (TCell{154, 6, 0}));
  EXPECT_EQ(Recorder.Cell(5, 32).Foreground, 16);

  // Pressed, the button draws a different frame; hidden controls draw nothing.
  Recorder.Clear();
  Button->Pressed = true;
  L.Draw();
  const TCell PressedCorner = Recorder.Cell(2, 2);
  Recorder.Clear();
  Button->Pressed = false;
  L.Draw();
  EXPECT_NE(Recorder.Cell(2, 2), PressedCorner);
  Recorder.Clear();
  for (int32_t I = 0; I < L.Count(); I++) L.GetItem(I)->Visible = false;
  L.Draw();
  EXPECT_EQ(Recorder.RowText(12), "");
  EXPECT_EQ(Recorder.RowText(2), "");
}

} // namespace

}  // namespace ControlsTest
