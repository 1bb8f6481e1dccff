// The general list box and the order-list box.
#include "shell/controls/CustomListBox.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;

namespace ListBoxDetail {

// Implements two list controls and the helpers they share for scrolling, for turning pixels into
// cells and for reading keypad keys. Both controls keep the selection in ItemIndex: key and mouse
// handlers change it, request a redraw and call OnChange, and the next Draw scrolls it into view.
// The general list shows its own Items, with optional painting by the owner. The order list stores
// no values: it reads and writes each position through callbacks, so the features whose callbacks
// are unset do nothing. Where both callbacks are due, OnChange comes before OnEnter.
void Notify(TCustomControl* Sender, TControlNotify Callback) {
  if (Callback) Callback(Sender);
}

// Moves TopIndex no further than needed: with 10 rows from 0, index 15 gives 15 - 10 + 1 = 6,
// while index 3 leaves it at 0. The sums are 64-bit so that extreme indices cannot overflow, and
// an index of -1 ends at row 0.
void ScrollIntoView(int32_t& TopIndex, int32_t Index, int32_t Rows) {
  int64_t Top = TopIndex;
  if (Top > Index) Top = Index;
  if (int64_t(Index) - Top >= Rows) Top = int64_t(Index) - Rows + 1;
  TopIndex = int32_t(std::clamp<int64_t>(Top, 0, INT32_MAX));
}

int64_t RowAt(int32_t PixelY, int64_t FirstRow) {
  // Plain division rounds toward zero and would put pixels just above the first row into row 0.
  // With cells 16 pixels high, offsets -1 and -16 give -1, and -17 gives -2.
  const int64_t Offset = int64_t(PixelY) - FirstRow * FontMetrics::CharHeight;
  // Whole rows, rounded down also above the first row.
  return Offset >= 0 ? Offset / FontMetrics::CharHeight : -1 - (-Offset - 1) / FontMetrics::CharHeight;
}

// Rounds like RowAt but adds Left again, so the result is a column of the screen and not one
// counted from the control.
int64_t ColumnAt(int32_t PixelX, int64_t Left) {
  const int64_t Offset = int64_t(PixelX) - Left * FontMetrics::CharWidth;
  return Left + (Offset >= 0 ? Offset / FontMetrics::CharWidth : -1 - (-Offset - 1) / FontMetrics::CharWidth);
}

std::string Hex2(int32_t Value) {
  char Text[3];
  // The mask limits the output to two digits, which with the terminator just fill the buffer; 256
  // prints as 00.
  std::snprintf(Text, sizeof Text, "%02X", unsigned(Value) & 0xFFu);
  return Text;
}

int32_t KeypadChar(const TKeyEvent& Event) {
  const int32_t K = Event.KeyCode;
  if (K >= Keys::KeyKeypad0 && K <= Keys::KeyKeypad0 + 9)
    return (Event.Modifiers & Keys::ModNumLock) ? '0' + K - Keys::KeyKeypad0 : 0;
  // The key code's distance from the period key indexes the string, so the characters must stand
  // in the order of the key codes. These keys type with or without Num Lock.
  if (K >= Keys::KeyKeypadPeriod && K <= Keys::KeyKeypadPlus) return ".\x2F*-+"[K - Keys::KeyKeypadPeriod];
  return 0;
}

} // namespace ListBoxDetail

namespace {

// Expects upper case; TypeChar converts letters before calling it.
int32_t HexDigit(int32_t Char) {
  if (Char >= '0' && Char <= '9') return Char - '0';
  if (Char >= 'A' && Char <= 'F') return Char - 'A' + 10;
  return -1;
}

} // namespace

using namespace ListBoxDetail;

// --- The list box -----------------------------------------------------------

TCustomListBox::TCustomListBox(TCustomControlList* AList) : TCustomListControl(AList) {
  WantsUpDown = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

// The count is capped before the cast, so even a huge list yields a valid int32_t.
int32_t TCustomListBox::LastItem() const { return int32_t(std::min<size_t>(Items.size(), INT32_MAX)) - 1; }

void TCustomListBox::Draw() {
  if (!Visible) return;
  // Scrolling happens here alone, so the handlers need only change ItemIndex.
  ScrollIntoView(TopIndex, ItemIndex, Height);
  const bool Focused = IsFocused();
  const int64_t Count = int64_t(LastItem()) + 1;
  int32_t Row = 0;
  for (int64_t I = TopIndex; I < Count && Row < Height; I++, Row++) {
    const bool Selected = I == ItemIndex;
    const int32_t Foreground = Selected && Focused ? 0 : ItemColor;
    // The selected row stays marked without focus, on background 1 and in the normal item colour.
    const int32_t Background = Selected ? (Focused ? 3 : 1) : 0;
    // The background is filled before OnDrawItem runs, so the owner paints over an already cleared
    // row.
    if (Width > 0) Globals::FillArea(X, Y + Row, X + Width - 1, Y + Row, Background);
    if (OnDrawItem) {
      OnDrawItem(this, int32_t(I), X, Y + Row, Width, 1, Foreground, Background, Selected, Focused);
    } else if (Width > 0) {
      CustomControls::DrawCaption(Items[size_t(I)], Mirrored, X, Y + Row, Foreground, Background, Width);
    }
  }
  // The owner paints the empty rows below the last item too (its own filler).
  if (OnDrawItem)
    for (; Row < Height; Row++) OnDrawItem(this, -1, X, Y + Row, Width, 1, ItemColor, 0, false, false);
}

bool TCustomListBox::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Keys that are not meant for this control, or that are not plain, keep the answer of the base
  // class.
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int64_t Last = LastItem(), Index = ItemIndex;
  switch (Event.KeyCode) {
  case Keys::KeyEnter:
  case Keys::KeySpace:
  case Keys::KeyKeypadEnter:
    Globals::Redraw = true;
    // The owner hears of the current selection before it is told to act on it.
    Notify(this, OnChange);
    Notify(this, OnEnter);
    return true;
  case Keys::KeyUp: ItemIndex = int32_t(std::max<int64_t>(Index - 1, 0)); break;
  case Keys::KeyDown: ItemIndex = int32_t(std::min<int64_t>(Index + 1, Last)); break;
  case Keys::KeyHome: ItemIndex = 0; break;
  case Keys::KeyEnd: ItemIndex = int32_t(Last); break;
  case Keys::KeyPageUp: ItemIndex = int32_t(std::max<int64_t>(Index - Height, 0)); break;
  case Keys::KeyPageDown: ItemIndex = int32_t(std::min<int64_t>(Index + Height, Last)); break;
  // An unknown key leaves early, so it causes neither a redraw nor a notification.
  default: return Result;
  }
  Globals::Redraw = true;
  Notify(this, OnChange);
  return true;
}

bool TCustomListBox::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible || !Enabled) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const int64_t Last = LastItem(), Index = ItemIndex;
  // Tested before Inside, so a focused list follows the wheel even with the pointer elsewhere. A
  // wheel code other than down moves up.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    ItemIndex = int32_t(Code == MouseWheelDown ? std::min<int64_t>(Index + 1, Last) : std::max<int64_t>(Index - 1, 0));
    ClickCount = 0;
    Globals::Redraw = true;
    Notify(this, OnChange);
    return true;
  }
  if (!Inside(PixelX, PixelY)) return false;
  Globals::Redraw = true;
  if (Code == MouseLeft) {
    SetFocus();
    // A click below the last item selects the last one. The limit to 0 comes last because Last is
    // -1 in an empty list.
    ItemIndex = int32_t(std::max<int64_t>(std::min<int64_t>(RowAt(PixelY, Y) + TopIndex, Last), 0));
    Notify(this, OnChange);
  } else if (Code == MouseMiddle || Code == MouseRight) {
    SetFocus();
    ClickCount = 0;
  } else if (Code == MouseLeftReleased) {
    Notify(this, OnChange);
    if (CountClick(PixelX, PixelY)) Notify(this, OnEnter);
  }
  return true;
}

// --- The order-list box -----------------------------------------------------

TCustomOrderListBox::TCustomOrderListBox(TCustomControlList* AList) : TCustomListControl(AList) {
  WantsLeftRight = true;
  WantsUpDown = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

// Takes 64 bits so that callers can add a step or a page to the index without overflow; positions
// past either end stop there and do not wrap.
void TCustomOrderListBox::Select(int64_t Position) {
  ItemIndex = int32_t(std::clamp<int64_t>(Position, 0, LastPosition));
}

void TCustomOrderListBox::Draw() {
  if (!Visible) return;
  // The owner may have set ItemIndex to anything, so it is limited before it decides the
  // scrolling.
  Select(ItemIndex);
  // The frame's top and bottom lines take two of the rows.
  const int32_t Rows = Height - 2;
  ScrollIntoView(TopIndex, ItemIndex, Rows);
  const bool Focused = IsFocused();
  Globals::DrawFrame(X + 2, Y, X + 19, Y + Height - 1, 17, 2);
  for (int64_t I = TopIndex; I <= LastPosition && I - TopIndex < Rows; I++) {
    const int32_t Position = int32_t(I), Row = Y + 1 + int32_t(I - TopIndex);
    // Without OnGetOrder there is no value to show, and each position reads xx.
    std::string Value = "xx", Name;
    int32_t NameColour = 3;
    if (OnGetOrder) {
      const int32_t V = OnGetOrder(this, Position);
      if (V == SkipMarker) {
        Value = "++";
        Name = "Skip Marker";
        NameColour = 2;
      } else if (V == EndMarker) {
        Value = "--";
        Name = "End Marker";
        NameColour = 1;
      } else {
        Value = Hex2(V);
        if (OnGetOrderName) OnGetOrderName(this, Position, Name);
      }
    }
    Globals::FillArea(X + 3, Row, X + 18, Row, 0);
    Globals::DrawText(Hex2(Position), X, Row, Position == HighlightRow ? 3 : 0, 2);
    for (int32_t Digit = 0; Digit < 2; Digit++) {
      // The digit under Cursor overrides the restart colour, so on the selected restart position
      // only the other digit still shows it.
      int32_t Foreground = Position == MarkRow ? 4 : 2, Background = 0;
      if (Position == ItemIndex && Digit == Cursor) {
        Foreground = 0;
        Background = Focused ? 3 : 1;
      }
      Globals::DrawChar(uint8_t(Value[size_t(Digit)]), X + 3 + Digit, Row, Foreground, Background);
    }
    Globals::DrawChar(GlyphCodes::ColumnRule, X + 5, Row, 2, 0);
    Globals::DrawTextClipped(Name, 13, X + 6, Row, NameColour, 0);
  }
}

// Returning false lets HandleKey fall back to the base class's answer. Accepted characters end in
// the common redraw and OnChange at the bottom.
bool TCustomOrderListBox::TypeChar(int32_t Char) {
  if (Char >= 'a' && Char <= 'z') Char -= 'a' - 'A';
  // Handled ahead of the rest because it needs only OnOrderEdit and works without the callbacks
  // that read and write positions.
  if (Char == 'R') {
    if (!OnOrderEdit) return false;
    OnOrderEdit(this, ItemIndex, false, false, true);
  } else {
    if (!OnGetOrder || !OnSetOrder) return false;
    const int32_t Digit = HexDigit(Char);
    if (Char == '+' || Char == '-') {
      OnSetOrder(this, ItemIndex, Char == '+' ? SkipMarker : EndMarker);
      // A marker fills the whole position, so typing continues at the high digit of the next one.
      Cursor = 0;
      Select(int64_t(ItemIndex) + 1);
    } else if (Digit >= 0) {
      // A marker (or an empty position) counts as 0 for the digit kept.
      const int32_t Old = OnGetOrder(this, ItemIndex);
      // Keeps the digit that is not being typed: on 12, typing 3 and then A writes 32 and then 3A.
      // On an end marker, typing 3 writes 30.
      const int32_t Kept = Old >= 0 && Old < SkipMarker ? Old : 0;
      if (Cursor != 1) {
        OnSetOrder(this, ItemIndex, (Digit << 4) | (Kept & 0x0F));
        Cursor = 1;
      } else {
        OnSetOrder(this, ItemIndex, (Kept & 0xF0) | Digit);
        Cursor = 0;
        // The low digit completes the number, so a run of digits fills successive positions
        // without cursor keys.
        Select(int64_t(ItemIndex) + 1);
      }
    } else if (Char == 'N') {
      // The pattern after the previous position's; nothing after a marker.
      if (ItemIndex > 0) {
        // Read through the callback, so it includes an edit just made: after 07 this writes 08,
        // and pressing N again writes 09 in the next position. When nothing can be written, the
        // key still counts as handled.
        const int32_t Previous = OnGetOrder(this, ItemIndex - 1);
        if (Previous >= 0 && Previous < SkipMarker) {
          OnSetOrder(this, ItemIndex, Previous + 1);
          Select(int64_t(ItemIndex) + 1);
        }
      }
    } else {
      return false;
    }
  }
  Globals::Redraw = true;
  Notify(this, OnChange);
  return true;
}

// Cases that break share the redraw and OnChange at the end; Enter returns by itself because it
// also calls OnEnter.
bool TCustomOrderListBox::NavigationKey(int32_t KeyCode) {
  const int64_t Index = ItemIndex;
  switch (KeyCode) {
  case Keys::KeyEnter:
  case Keys::KeyKeypadEnter:
    Globals::Redraw = true;
    Notify(this, OnChange);
    Notify(this, OnEnter);
    return true;
  case Keys::KeySpace:
    if (OnSetOrder) {
      OnSetOrder(this, ItemIndex, EndMarker);
      // Moves on after writing, so repeated presses put end markers in a run of positions.
      Select(Index + 1);
    }
    break;
  case Keys::KeyDelete:
  case Keys::KeyInsert:
    // Without the callback the key is reported as unused, and HandleKey goes on to try its
    // character.
    if (!OnOrderEdit) return false;
    OnOrderEdit(this, ItemIndex, KeyCode == Keys::KeyInsert, KeyCode == Keys::KeyDelete, false);
    break;
  case Keys::KeyUp: Select(Index - 1); break;
  case Keys::KeyDown: Select(Index + 1); break;
  case Keys::KeyRight:
  // With only two digits, left and right do the same: they switch to the other one.
  case Keys::KeyLeft: Cursor = Cursor == 1 ? 0 : 1; break;
  case Keys::KeyHome: Select(0); break;
  case Keys::KeyEnd: Select(LastPosition); break;
  case Keys::KeyPageUp: Select(Index - Height); break;
  case Keys::KeyPageDown: Select(Index + Height); break;
  default: return false;
  }
  Globals::Redraw = true;
  Notify(this, OnChange);
  return true;
}

bool TCustomOrderListBox::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Releases carry their key's character; only presses edit.
  if (!Reaches(Event, Force) || (Event.KeyCode & Keys::KeyReleased)) return Result;
  // The owner may have set any position; none outside 0..255 reaches a callback.
  Select(ItemIndex);
  if (CustomControls::IsPlain(Event)) {
    // A keypad key that types is settled here and does not reach the character test below, which
    // could enter it a second time. With Num Lock off a digit key gives 0 and goes on to the
    // navigation keys.
    if (const int32_t Char = KeypadChar(Event)) return TypeChar(Char) || Result;
    if (NavigationKey(Event.KeyCode)) return true;
  }
  // Ctrl combinations do not type, but Shift is allowed, since some characters need it.
  if (!(Event.Modifiers & ModCtrl) && Event.Char >= 1 && Event.Char <= 127 && TypeChar(Event.Char)) return true;
  return Result;
}

bool TCustomOrderListBox::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible || !Enabled) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    // Select stops the wheel at positions 0 and 255.
    Select(int64_t(ItemIndex) + (Code == MouseWheelDown ? 1 : -1));
    ClickCount = 0;
    Globals::Redraw = true;
    Notify(this, OnChange);
    return true;
  }
  if (!Inside(PixelX, PixelY)) return false;
  Globals::Redraw = true;
  if (Code == MouseLeft) {
    SetFocus();
    const int64_t Row = RowAt(PixelY, Y + 1);
    // Counts rows from below the top frame line; a click on either frame line keeps the selection
    // but still takes the focus.
    if (PixelY >= int64_t(Y + 1) * FontMetrics::CharHeight && Row < int64_t(Height) - 2)
      Select(Row + TopIndex);
    const int64_t Column = ColumnAt(PixelX, X);
    // These are the two columns where Draw puts the digits; a click in another column selects the
    // row and leaves Cursor as it was.
    if (Column == int64_t(X) + 3) Cursor = 0;
    if (Column == int64_t(X) + 4) Cursor = 1;
    Notify(this, OnChange);
  } else if (Code == MouseMiddle || Code == MouseRight) {
    SetFocus();
    // Another button breaks a run of left clicks, so the clicks before and after it are not
    // counted together.
    ClickCount = 0;
  } else if (Code == MouseLeftReleased) {
    Notify(this, OnChange);
    if (CountClick(PixelX, PixelY)) Notify(this, OnEnter);
  }
  return true;
}
