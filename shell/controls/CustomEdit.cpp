// The text field, the memo and the read-only text view.
#include "shell/controls/CustomEdit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/Globals.h"
#include "shell/controls/ControlKeys.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
using Keys::ModCtrl, Keys::ModShift;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;

namespace {

constexpr uint8_t CR = 13;

// The cap keeps the size inside int32_t, the type of the caret, selection and scroll fields it is
// compared with.
int32_t Length(const std::string& S) { return int32_t(std::min<size_t>(S.size(), 0x7FFFFFFF)); }

} // namespace

// A MaxLength of zero or less means no limit. The caret is not touched here, so editing code goes
// through CutToMaxLength, which clamps it as well.
void TCustomTextBase::CutText() {
  if (MaxLength > 0 && Length(Text) > MaxLength) Text.resize(size_t(MaxLength));
}

// --- The text field -------------------------------------------------------

TCustomEdit::TCustomEdit(TCustomControlList* AList) : TCustomTextBase(AList) {
  WantsLeftRight = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

// SelStart and SelEnd are zero-based and both ends belong to the selection; SelFrom and SelTo are
// the same ends counted from one. Marks 5 and 2 become 2 and 5 with SelFrom 3 and SelTo 6, which
// DeleteSelection turns back into characters 2..5, four in all.
void TCustomEdit::NormalizeSelection() {
  if (SelStart > SelEnd) std::swap(SelStart, SelEnd);
  SelFrom = SelStart + 1;
  SelTo = SelEnd + 1;
}

// An empty AllowedChars accepts everything. A refused character leaves text, caret and selection
// as they were; an accepted one drops the selection marks but not the marked text.
bool TCustomEdit::InsertChar(uint8_t Char) {
  if (AllowedChars.any() && !AllowedChars.test(Char)) return false;
  ClearSelection();
  // The caret must lie within the text, because std::string::insert throws for a position past the
  // end.
  Cursor = std::clamp(Cursor, 0, Length(Text));
  Text.insert(size_t(Cursor), 1, char(Char));
  Cursor = std::min(Cursor + 1, Length(Text));
  return true;
}

// Codes 1..127 go in as they are. Others are typed as their spelling, so the euro sign moves the
// caret on by four letters. A code without a spelling, 0 included, gives false, and so does a
// letter that InsertChar refuses, which ends the run.
bool TCustomEdit::TypeChar(int32_t Char) {
  if (Char >= 1 && Char <= 127) return InsertChar(uint8_t(Char));
  const char* Letters = CustomControls::CodePageSpelling(Char);
  if (!*Letters) return false;
  for (const char* P = Letters; *P; P++)
    if (!InsertChar(uint8_t(*P))) return false;
  return true;
}

// Puts the caret behind the last character and drops the selection (-1 in both marks). MaxLength
// is not applied here but by the next draw or edit key, and Draw scrolls from 0 to wherever the
// caret is.
void TCustomEdit::SetText(std::string NewText) {
  Text = std::move(NewText);
  Cursor = int32_t(Text.size());
  ScrollX = 0;
  SelStart = SelEnd = -1;
}

void TCustomEdit::ClearSelection() {
  SelStart = -1;
  SelEnd = -1;
}

void TCustomEdit::DeleteSelection() {
  NormalizeSelection();
  // SelEnd can equal the text length, since the caret may stand behind the last character, so the
  // end is clamped. In "abc" with marks 1 and 3, First is 1 and Last is min(3, 2) = 2, which
  // removes "bc" and leaves the caret at 1. Marks of -1 give First 0 and Last -1, and nothing is
  // erased.
  const int32_t First = std::max(SelFrom - 1, 0), Last = std::min(SelTo - 1, Length(Text) - 1);
  if (First <= Last) Text.erase(size_t(First), size_t(Last - First + 1));
  Cursor = std::min(First, Length(Text));
  ClearSelection();
}

// Also puts the marks in order as a side effect, and clamps them just as DeleteSelection does, so
// a copy followed by a delete covers the same characters.
std::string TCustomEdit::SelectedText() {
  NormalizeSelection();
  const int32_t First = std::max(SelFrom - 1, 0), Last = std::min(SelTo - 1, Length(Text) - 1);
  return First <= Last ? Text.substr(size_t(First), size_t(Last - First + 1)) : std::string();
}

// A selection is replaced by the clipboard text, and the caret ends behind what was inserted. The
// length limit is left to the caller: EditKey cuts the text after the action.
void TCustomEdit::Paste() {
  if (HasSelection()) DeleteSelection();
  const std::string Clip = UnitWin32Core::GetClipboardText();
  Cursor = std::clamp(Cursor, 0, Length(Text));
  Text.insert(size_t(Cursor), Clip);
  Cursor = std::min(Cursor + Length(Clip), Length(Text));
  ClearSelection();
  Globals::Redraw = true;
}

// Cutting can leave the caret behind the new end, so the two steps belong together. The clamp also
// repairs a caret left over from a longer text.
void TCustomEdit::CutToMaxLength() {
  CutText();
  Cursor = std::clamp(Cursor, 0, Length(Text));
}

// Moves the caret and tells whether the key was a caret key. The modifiers do not matter in a
// single line; the memo's version reads them.
bool TCustomEdit::MoveCaret(int32_t KeyCode, int32_t) {
  const int32_t Len = Length(Text);
  switch (KeyCode) {
  case Keys::KeyRight: Cursor = std::min(Cursor + 1, Len); return true;
  case Keys::KeyLeft: Cursor = std::max(Cursor - 1, 0); return true;
  case Keys::KeyHome: Cursor = 0; return true;
  case Keys::KeyEnd: Cursor = Len; return true;
  // A page is one column less than the width, so a field 20 cells wide moves by 19. The 64-bit
  // sums keep the subtraction and addition from overflowing before the clamp.
  case Keys::KeyPageUp: Cursor = int32_t(std::max<int64_t>(int64_t(Cursor) - (int64_t(Width) - 1), 0)); return true;
  case Keys::KeyPageDown: Cursor = int32_t(std::min<int64_t>(int64_t(Cursor) + (int64_t(Width) - 1), Len)); return true;
  default: return false;
  }
}

// The edit keys' actions and the conditions of their rows: the field's own
// editing steps, run by the key table below.
struct TEditKeys {
  using TAnswer = ControlKeys::TAnswer;

  static bool IsMemo(const TCustomEdit& E, const TKeyEvent&) { return E.MultiLine; }
  static bool IsField(const TCustomEdit& E, const TKeyEvent&) { return !E.MultiLine; }
  static bool NumLockOn(const TCustomEdit&, const TKeyEvent& Event) {
    return (Event.Modifiers & Keys::ModNumLock) != 0;
  }
  // Keys that carry no character must not reach the catch-all typing row.
  static bool TypesChar(const TCustomEdit&, const TKeyEvent& Event) { return Event.Char != 0; }

  // Escape, and Shift+Backspace in the memo: left to the owner.
  static TAnswer Unused(TCustomEdit&, const TKeyEvent&) { return TAnswer::Base; }

  static TAnswer ClearText(TCustomEdit& E, const TKeyEvent&) {
    E.Text.clear();
    E.Cursor = 0;
    return TAnswer::Changed;
  }

  // Backspace and Delete: the selection, or the character before or at the caret.
  static TAnswer DeleteBackward(TCustomEdit& E, const TKeyEvent&) {
    // A selection takes precedence: the character before the caret is removed only when nothing is
    // selected.
    if (E.HasSelection()) {
      E.DeleteSelection();
    } else if (E.Cursor > 0) {
      // EditKey has clamped the caret to the text before any action runs, so with Cursor above 0
      // this index exists.
      E.Text.erase(size_t(E.Cursor - 1), 1);
      E.Cursor--;
    }
    E.ClearSelection();
    return TAnswer::Changed;
  }

  // Takes the character at the caret, which therefore stays where it is. At the end of the text
  // nothing is removed, yet the answer is still Changed.
  static TAnswer DeleteForward(TCustomEdit& E, const TKeyEvent&) {
    if (E.HasSelection())
      E.DeleteSelection();
    else if (E.Cursor < Length(E.Text))
      E.Text.erase(size_t(E.Cursor), 1);
    E.ClearSelection();
    return TAnswer::Changed;
  }

  // Shift+Delete: the selection to the clipboard and out of the text.
  static TAnswer CutSelection(TCustomEdit& E, const TKeyEvent&) {
    // Remembered first because DeleteSelection resets the marks, after which the answer could no
    // longer be told from them.
    const bool Had = E.HasSelection();
    if (Had) {
      UnitWin32Core::SetClipboardText(E.SelectedText());
      E.DeleteSelection();
    }
    E.ClearSelection();
    return Had ? TAnswer::Changed : TAnswer::Handled;
  }

  // Keeps the selection. Without one the clipboard is left alone, but the key still counts as
  // handled.
  static TAnswer CopySelection(TCustomEdit& E, const TKeyEvent&) {
    if (E.HasSelection()) UnitWin32Core::SetClipboardText(E.SelectedText());
    return TAnswer::Handled;
  }

  static TAnswer PasteClipboard(TCustomEdit& E, const TKeyEvent&) {
    E.Paste();
    return TAnswer::Changed;
  }

  // Enter confirms the field; in the memo it breaks the line.
  static TAnswer Confirm(TCustomEdit& E, const TKeyEvent&) {
    E.ClearSelection();
    return TAnswer::Entered;
  }

  // The break goes through InsertChar, so a memo with a non-empty AllowedChars accepts Enter only
  // if character 13 is in the set.
  static TAnswer BreakLine(TCustomEdit& E, const TKeyEvent&) {
    return E.InsertChar(CR) ? TAnswer::Changed : TAnswer::Handled;
  }

  // The character is derived from the event by KeypadChar and goes straight to InsertChar, without
  // the spelling step of TypeChar.
  static TAnswer TypeKeypad(TCustomEdit& E, const TKeyEvent& Event) {
    return E.InsertChar(ControlKeys::KeypadChar(Event)) ? TAnswer::Changed : TAnswer::Handled;
  }

  // A refused character answers Base here, whereas a refused keypad key or line break answers
  // Handled.
  static TAnswer TypeCharacter(TCustomEdit& E, const TKeyEvent& Event) {
    return E.TypeChar(Event.Char) ? TAnswer::Changed : TAnswer::Base;
  }

  // A caret move; with Shift it extends the selection from where the caret was.
  static TAnswer MoveCaret(TCustomEdit& E, const TKeyEvent& Event) {
    const int32_t Mods = Event.Modifiers & Keys::ModCommand;
    const bool Extend = Mods & ModShift;
    // The first shifted move fixes the anchor in SelStart; later ones change only SelEnd. From
    // caret 4, Shift+Right gives marks 4 and 5, and Shift+Left twice after that gives 4 and 3. The
    // marks may thus be in reverse order until NormalizeSelection swaps them.
    if (Extend && !E.HasSelection()) E.SelStart = E.Cursor;
    E.MoveCaret(Event.KeyCode, Mods);
    if (Extend)
      E.SelEnd = E.Cursor;
    else
      E.ClearSelection();
    return TAnswer::Handled;
  }

  // The memo's Control+Y: the caret's line through the line break that ends it
  // (nothing at the end of the text or for a line break alone).
  static TAnswer DeleteLine(TCustomEdit& E, const TKeyEvent&) {
    const std::string& Text = E.Text;
    const int32_t Len = Length(Text);
    // First walks back to just behind the previous line break, Last forward to the line's own
    // break or the end of the text.
    int32_t First = E.Cursor, Last = E.Cursor;
    while (First > 0 && uint8_t(Text[size_t(First - 1)]) != CR) First--;
    while (Last < Len && uint8_t(Text[size_t(Last)]) != CR) Last++;
    // The break is included when there is one. In "ab", break, "cd", break with the caret on "d",
    // First is 3 and Last is 5, so Span is 6 - 3 = 3: "cd" and its break go. On a last line
    // without a break, Len limits the span.
    const int32_t Span = std::min(Last + 1, Len) - First;
    if (E.Cursor >= Len || Span <= 1) return TAnswer::Handled;
    E.Text.erase(size_t(First), size_t(Span));
    E.Cursor = First;
    E.ClearSelection();
    return TAnswer::Changed;
  }
};

namespace {

using namespace ControlKeys;
using Edit = TEditKeys;
using Keys::KeyUp, Keys::KeyDown, Keys::KeyRight, Keys::KeyLeft, Keys::KeyHome, Keys::KeyEnd, Keys::KeyPageDown;

// The order of rows matters: where a key and modifier pair appears twice, the row with a condition
// stands before the general one, and the catch-all for typed characters comes last. That last row
// excludes Control, so Control combinations without a row of their own do not type.
const TControlKeyRow<TCustomEdit> EditKeys[] = {
    {Keys::KeyBackspace, ShiftOnly, Edit::IsMemo, Edit::Unused},
    {Keys::KeyBackspace, ShiftOnly, nullptr, Edit::ClearText},
    {Keys::KeyBackspace, Plain, nullptr, Edit::DeleteBackward},
    {Keys::KeyEnter, Plain, Edit::IsMemo, Edit::BreakLine},
    {Keys::KeyKeypadEnter, Plain, Edit::IsMemo, Edit::BreakLine},
    {Keys::KeyEnter, Plain, nullptr, Edit::Confirm},
    {Keys::KeyKeypadEnter, Plain, nullptr, Edit::Confirm},
    {Keys::KeyEscape, AnyModifiers, nullptr, Edit::Unused},
    {Keys::KeyDelete, Plain, nullptr, Edit::DeleteForward},
    {Keys::KeyDelete, ShiftOnly, nullptr, Edit::CutSelection},
    {Keys::KeyInsert, ShiftOnly, nullptr, Edit::PasteClipboard},
    {{Keys::KeyKeypad0, Keys::KeyKeypad0 + 9}, Plain, Edit::NumLockOn, Edit::TypeKeypad},
    {{Keys::KeyKeypadPeriod, Keys::KeyKeypadPlus}, Plain, nullptr, Edit::TypeKeypad},
    {{KeyRight, KeyLeft}, NoCtrlNoAlt, nullptr, Edit::MoveCaret},
    {{KeyHome, KeyPageDown}, NoCtrlNoAlt, nullptr, Edit::MoveCaret},
    {{KeyUp, KeyDown}, NoCtrlNoAlt, Edit::IsMemo, Edit::MoveCaret},
    // The memo's Control+Home and Control+End: to the text's ends.
    {{KeyHome, KeyEnd}, CtrlNoAlt, Edit::IsMemo, Edit::MoveCaret},
    {'v', CtrlOnly, nullptr, Edit::PasteClipboard},
    {'c', CtrlOnly, nullptr, Edit::CopySelection},
    {'c', AltOnly, nullptr, Edit::ClearText},
    {'y', CtrlOnly, Edit::IsField, Edit::ClearText},
    {'y', CtrlOnly, nullptr, Edit::DeleteLine},
    {AnyKey, NoCtrl, Edit::TypesChar, Edit::TypeCharacter},
};

} // namespace

bool TCustomEdit::EditKey(const TKeyEvent& Event) {
  Globals::Redraw = true;
  // Brings text and caret into range first, because the actions index the text with Cursor
  // unchecked.
  CutToMaxLength();
  const ControlKeys::TAnswer Answer = ControlKeys::Serve(EditKeys, *this, Event);
  // Enforces the limit on what the action added, before the outcome is passed on. With MaxLength 8
  // and a full field, a character typed in the middle pushes the last one out, and one typed at
  // the end is itself cut off again.
  CutToMaxLength();
  return ControlKeys::Answer(*this, Answer, false);
}

bool TCustomEdit::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  // The base runs first and for releases too, so OnKey is asked about them. A true result does not
  // keep a press from being edited as well.
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Releases carry the character of their key; only presses edit.
  if (!Reaches(Event, Force) || (Event.KeyCode & Keys::KeyReleased)) return Result;
  // EditKey stands on the left so that it runs whatever the base returned.
  return EditKey(Event) || Result;
}

// Turns a pixel into a cell of the field and adds the scroll. With cells 8 pixels wide, X 10 and
// ScrollX 5, pixel 100 gives (100 - 80) / 8 + 5 = 7. A click to the right of the text lands at its
// end.
int32_t TCustomEdit::CaretAt(int32_t PixelX, int32_t) {
  const int64_t CW = FontMetrics::CharWidth;
  const int64_t C = (int64_t(PixelX) - int64_t(X) * CW) / CW + ScrollX;
  return int32_t(std::clamp<int64_t>(C, 0, Length(Text)));
}

void TCustomEdit::WheelMove(int32_t Code) {
  Cursor = std::clamp(Code == MouseWheelDown ? Cursor - 1 : Cursor + 1, 0, Length(Text));
}

bool TCustomEdit::EditMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  // Called for the hover tracking; its result is ignored because the return value is worked out
  // below.
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (!In) {
    // A left press or release outside drops the selection and ends a drag, so a later press inside
    // starts with a new anchor.
    if (Code == MouseLeft || Code == MouseLeftReleased) {
      ClearSelection();
      Dragging = false;
    }
  } else {
    Globals::Redraw = true;
    if (Code == MouseLeft) {
      SetFocus();
      Cursor = CaretAt(PixelX, PixelY);
      // The first left event sets both marks to the caret; further ones before the release count
      // as dragging and move only SelEnd.
      if (Dragging) {
        SelEnd = Cursor;
      } else {
        SelStart = SelEnd = Cursor;
        Dragging = true;
      }
    } else if (Code == MouseLeftReleased) {
      SetFocus();
      // Equal marks would select one character, as both ends are included, so a plain click must
      // reset them.
      if (SelStart == SelEnd) ClearSelection();
      Dragging = false;
    } else if (Code == MouseMiddle || Code == MouseRight) {
      SetFocus();
    }
  }
  // The wheel depends on the focus, not on the position: a focused field takes it even when the
  // mouse is elsewhere.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    WheelMove(Code);
    Globals::Redraw = true;
    return true;
  }
  return In;
}

bool TCustomEdit::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  return Visible && EditMouse(PixelX, PixelY, Code);
}

void TCustomEdit::Draw() {
  if (!Visible) return;
  CutToMaxLength();
  // Scrolls just far enough to show the caret. With Width 10, ScrollX 0 and Cursor 12, ScrollX
  // becomes 12 - 10 + 1 = 3 and the caret stands in the last column. The final clamp matters
  // because the drawing loop starts indexing the text at ScrollX.
  if (ScrollX > Cursor) ScrollX = Cursor;
  if (Cursor - ScrollX >= Width) ScrollX = Cursor - Width + 1;
  if (ScrollX < 0) ScrollX = 0;
  if (Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);

  const bool Sel = HasSelection();
  // The ends are ordered in local copies; swapping the fields here would lose the anchor in the
  // middle of a drag or a shifted move.
  const int32_t SelLo = std::min(SelStart, SelEnd), SelHi = std::max(SelStart, SelEnd);
  const auto Selected = [&](int32_t I) { return Sel && I >= SelLo && I <= SelHi; };
  const int32_t Len = Length(Text);
  for (int32_t I = ScrollX; I < Len && I - ScrollX < Width; I++)
    Globals::DrawChar(uint8_t(Text[size_t(I)]), X + I - ScrollX, Y, Selected(I) ? 3 : 2, Selected(I) ? 8 : 0);
  if (IsFocused() && Cursor - ScrollX < Width && Cursor >= ScrollX) {
    // Behind the last character there is nothing to draw the caret over, so a space stands in.
    const uint8_t Under = Cursor < Len ? uint8_t(Text[size_t(Cursor)]) : uint8_t(' ');
    Globals::DrawChar(Under, X + Cursor - ScrollX, Y, 0, Selected(Cursor) ? 6 : 3);
  }
}

// --- The memo -------------------------------------------------------------

TCustomMemo::TCustomMemo(TCustomControlList* AList) : TCustomEdit(AList) {
  WantsUpDown = true;
  MultiLine = true;
}

// Gives every character a column and line, plus one entry for the end of the text, so that a caret
// at Len has a position too. Focused, the end marker is a line break: "ab", break, "c" then has
// LineCount 2, unfocused 1.
std::vector<TCustomMemo::TPos> TCustomMemo::LayOutText(bool Focused) {
  const int32_t Len = Length(Text);
  std::vector<TPos> Pos(size_t(Len) + 1);
  int32_t Column = 0, Line = 0;
  LineCount = 0;
  for (int32_t I = 0; I <= Len; I++) {
    const uint8_t Ch = I < Len ? uint8_t(Text[size_t(I)]) : (Focused ? CR : uint8_t(' '));
    TPos& P = Pos[size_t(I)];
    P.Column = Column;
    P.Line = Line;
    Column++;
    // With FixedWidth a line ends after Width cells, and a line break character is just another
    // cell; otherwise only that character ends a line. Column has already been advanced, so it
    // holds the number of cells used.
    P.Break = FixedWidth ? Column == Width : Ch == CR;
    if (P.Break) {
      Column = 0;
      Line++;
      LineCount++;
    }
  }
  return Pos;
}

void TCustomMemo::ScrollToCaret(const TPos& Caret) {
  if (FixedWidth) {
    ScrollX = 0;
  } else if (Width > 0) {
    if (Caret.Column < ScrollX) ScrollX = Caret.Column;
    if (Caret.Column > ScrollX + Width - 1) ScrollX = Caret.Column - Width + 1;
  }
  if (Height > 0) {
    if (Caret.Line < ScrollY) ScrollY = Caret.Line;
    if (Caret.Line > ScrollY + Height - 1) ScrollY = Caret.Line - Height + 1;
  }
}

// Finds where a move would lead without changing the caret. Cursor must be a valid index of Pos,
// which Layout ensures by clamping it first.
int32_t TCustomMemo::MoveTarget(const std::vector<TPos>& Pos, TMove Move, int32_t HitColumn, int32_t HitRow) const {
  const int32_t Len = int32_t(Pos.size()) - 1;
  const int32_t C = Pos[size_t(Cursor)].Column, L = Pos[size_t(Cursor)].Line;
  int32_t Target = Cursor;
  // Positions run in line order, so the last match lies on the wanted line, at the column or at
  // the line's end if it is shorter. From column 3 of "abcd" down to a line holding just "x", the
  // target is the break behind "x". Without a match Target keeps its value, so LineUp on the first
  // line stays put.
  const auto LastWhere = [&](int32_t MaxColumn, int64_t MaxLine) {
    for (int32_t I = 0; I <= Len; I++)
      if (Pos[size_t(I)].Column <= MaxColumn && Pos[size_t(I)].Line <= MaxLine) Target = I;
  };
  switch (Move) {
  case TMove::None: break;
  case TMove::LineStart:
    Target = 0;
    for (int32_t I = 0; I < Cursor; I++)
      if (Pos[size_t(I)].Break) Target = I + 1;
    break;
  case TMove::LineEnd:
    Target = Len;
    // Stops on the breaking cell itself, not behind it, since the next index already belongs to
    // the following line.
    for (int32_t I = Cursor; I <= Len; I++)
      if (Pos[size_t(I)].Break) {
        Target = I;
        break;
      }
    break;
  case TMove::LineUp: LastWhere(C, int64_t(L) - 1); break;
  case TMove::LineDown: LastWhere(C, int64_t(L) + 1); break;
  case TMove::PageUp:
    // Less than a page from the top no line matches, and the caret goes to the start of the text.
    Target = 0;
    LastWhere(C, int64_t(L) - Height);
    break;
  case TMove::PageDown:
    Target = Len;
    LastWhere(C, int64_t(L) + Height);
    break;
  case TMove::MouseHit:
    // Like LastWhere, but in window cells. The scroll is subtracted from the position instead of
    // added to the hit, which can be as large as INT32_MAX.
    for (int32_t I = 0; I <= Len; I++)
      if (Pos[size_t(I)].Column - ScrollX <= HitColumn && Pos[size_t(I)].Line - ScrollY <= HitRow) Target = I;
    break;
  }
  return Target;
}

void TCustomMemo::PaintLayout(const std::vector<TPos>& Pos, bool Focused) {
  const int32_t Len = int32_t(Pos.size()) - 1;
  if (Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);
  const bool Sel = HasSelection();
  const int32_t SelLo = std::min(SelStart, SelEnd), SelHi = std::max(SelStart, SelEnd);
  for (int32_t I = 0; I <= Len; I++) {
    const int32_t Row = Pos[size_t(I)].Line - ScrollY, Col = Pos[size_t(I)].Column - ScrollX;
    if (Row < 0 || Row >= Height || Col < 0 || Col >= Width) continue;
    const bool EndMarker = I == Len;
    const uint8_t Ch = EndMarker ? (Focused ? CR : uint8_t(' ')) : uint8_t(Text[size_t(I)]);
    // Line breaks show as a glyph only while the memo has the focus; otherwise they are blank.
    const uint8_t Glyph = Ch == CR ? (Focused ? GlyphCodes::LineEnd : ' ') : Ch;
    int32_t Fg = 12, Bg = 0;
    if (Focused) {
      const bool Selected = Sel && I >= SelLo && I <= SelHi;
      // The caret is tested before the selection, so it stays visible inside one, with its own
      // background of 6 instead of 3.
      if (I == Cursor) {
        Fg = 0;
        Bg = Selected ? 6 : 3;
      } else if (Selected) {
        Fg = 3;
        Bg = 8;
      } else if (EndMarker) {
        Fg = 2;
      } else if (Ch == CR) {
        Fg = 1;
      }
    }
    Globals::DrawChar(Glyph, X + Col, Y + Row, Fg, Bg);
  }
}

// The shared pass behind drawing, caret moves and mouse hits. It scrolls to the present caret,
// then returns the index the move leads to; the caller has to store it in Cursor. The view follows
// the new caret at the next pass.
int32_t TCustomMemo::Layout(TMove Move, bool Paint, int32_t HitColumn, int32_t HitRow) {
  const bool Focused = IsFocused();
  const int32_t Len = Length(Text);
  Cursor = std::clamp(Cursor, 0, Len);
  ScrollX = std::max(ScrollX, 0);
  ScrollY = std::max(ScrollY, 0);
  const std::vector<TPos> Pos = LayOutText(Focused);
  ScrollToCaret(Pos[size_t(Cursor)]);
  const int32_t Target = MoveTarget(Pos, Move, HitColumn, HitRow);
  if (Paint) PaintLayout(Pos, Focused);
  return std::clamp(Target, 0, Len);
}

bool TCustomMemo::MoveCaret(int32_t KeyCode, int32_t Modifiers) {
  const bool Control = Modifiers & ModCtrl;
  switch (KeyCode) {
  // Control goes directly to the ends of the text and needs no layout; the other line and page
  // moves do, as they depend on where lines break.
  case Keys::KeyHome: Cursor = Control ? 0 : Layout(TMove::LineStart, false); return true;
  case Keys::KeyEnd: Cursor = Control ? Length(Text) : Layout(TMove::LineEnd, false); return true;
  case Keys::KeyUp: Cursor = Layout(TMove::LineUp, false); return true;
  case Keys::KeyDown: Cursor = Layout(TMove::LineDown, false); return true;
  case Keys::KeyPageUp: Cursor = Layout(TMove::PageUp, false); return true;
  case Keys::KeyPageDown: Cursor = Layout(TMove::PageDown, false); return true;
  default: return TCustomEdit::MoveCaret(KeyCode, Modifiers);
  }
}

int32_t TCustomMemo::CaretAt(int32_t PixelX, int32_t PixelY) {
  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  // Yields cells relative to the memo's corner, without the scroll, because MoveTarget accounts
  // for that itself.
  const int64_t Col = (int64_t(PixelX) - int64_t(X) * CW) / CW, Row = (int64_t(PixelY) - int64_t(Y) * CH) / CH;
  return Layout(TMove::MouseHit, false, int32_t(std::clamp<int64_t>(Col, 0, INT32_MAX)),
                int32_t(std::clamp<int64_t>(Row, 0, INT32_MAX)));
}

// The wheel moves the caret by one line rather than the window, as the next layout would scroll
// back to the caret anyway.
void TCustomMemo::WheelMove(int32_t Code) { Cursor = Layout(Code == MouseWheelDown ? TMove::LineDown : TMove::LineUp, false); }

void TCustomMemo::Draw() {
  if (!Visible) return;
  CutToMaxLength();
  Layout(TMove::None, true);
}

bool TCustomMemo::HandleKey(const TKeyEvent& Event, bool Force) { return TCustomEdit::HandleKey(Event, Force); }

bool TCustomMemo::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  return TCustomEdit::HandleMouse(PixelX, PixelY, Code);
}

// --- The read-only text view ----------------------------------------------

TCustomFixedMemo::TCustomFixedMemo(TCustomControlList* AList) : TCustomTextBase(AList) {
  WantsLeftRight = true;
  WantsUpDown = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

// Walks the text once, counting lines and, with Paint, drawing them. The character that opens a
// line is taken as a colour code: it is not shown and takes no column. In "!Hi", "!" selects
// colour 5 and "H" stands in column 0.
void TCustomFixedMemo::Layout(bool Paint) {
  const bool Focused = IsFocused();
  const int32_t Len = Length(Text);
  ScrollX = std::max(ScrollX, 0);
  ScrollY = std::max(ScrollY, 0);
  if (FixedWidth) ScrollX = 0;
  if (Paint && Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);

  // The colour carries over from line to line, so a line whose code is not in the switch keeps the
  // colour of the one before.
  int32_t Colour = 6, Column = 0, Line = 0;
  bool LineStart = true;
  LineCount = 0;
  const auto Visible = [&](int32_t L) { return L - ScrollY >= 0 && L - ScrollY < Height; };
  for (int32_t I = 0; I <= Len; I++) {
    const bool EndMarker = I == Len;
    if (EndMarker && !Focused) break; // a blank marker neither shows nor breaks a line
    // Focused, the end counts as a line break and so adds to LineCount, as in the memo.
    const uint8_t Ch = EndMarker ? CR : uint8_t(Text[size_t(I)]);
    // An empty line has no code; its break must go on to the line counting below.
    if (LineStart && Ch != CR) {
      // The line's first character is its colour code.
      LineStart = false;
      switch (Ch) {
      case '!': Colour = 5; break;
      case '#': Colour = Focused ? 7 : 1; break;
      case '?': Colour = 3; break;
      case 'x': Colour = 4; break;
      case '|': Colour = Focused ? 6 : 2; break;
      case '%':
        Colour = Focused ? 6 : 2;
        // The rule is drawn across the whole width first, and the line's text then goes over it
        // from column 0.
        if (Paint && Visible(Line))
          for (int32_t C = 0; C < Width; C++) Globals::DrawChar(154, X + C, Y + Line - ScrollY, Colour, 0);
        break;
      default: break;
      }
      continue;
    }
    LineStart = false;
    if (Paint && Ch != CR && Visible(Line) && Column - ScrollX >= 0 && Column - ScrollX < Width)
      Globals::DrawChar(Ch, X + Column - ScrollX, Y + Line - ScrollY, Colour, 0);
    Column++;
    // With FixedWidth the break character takes a cell without being drawn and does not end the
    // line. The code is not counted, so a row of Width 40 that opens with one uses 41 characters.
    if (FixedWidth ? Column == Width : Ch == CR) {
      Column = 0;
      Line++;
      LineCount++;
      LineStart = true;
    }
  }
}

// Relies on the LineCount of the latest layout: 30 lines in a height of 10 give 19. For a short
// text it is negative, such as 3 - 10 - 1 = -8; the next Layout raises the scroll to 0 again.
int32_t TCustomFixedMemo::LastScrollY() const { return LineCount - Height - 1; }

void TCustomFixedMemo::Draw() {
  if (!Visible) return;
  CutText();
  Layout(true);
}

bool TCustomFixedMemo::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force)) return Result;
  bool Handled = false, Enter = false;
  if (CustomControls::IsPlain(Event)) {
    // Assumed handled until the default case says otherwise. A key release has an extra bit in
    // KeyCode and so ends up there.
    Handled = true;
    switch (Event.KeyCode) {
    case Keys::KeyEnter:
    case Keys::KeyKeypadEnter: Enter = true; break;
    case Keys::KeyUp: ScrollY = std::max(ScrollY - 1, 0); break;
    case Keys::KeyDown: ScrollY = std::min(ScrollY + 1, LastScrollY()); break;
    case Keys::KeyRight:
      if (!FixedWidth) ScrollX++;
      break;
    case Keys::KeyLeft:
      if (!FixedWidth) ScrollX = std::max(ScrollX - 1, 0);
      break;
    case Keys::KeyHome: ScrollX = ScrollY = 0; break;
    case Keys::KeyEnd:
      ScrollY = LastScrollY();
      ScrollX = 0;
      break;
    case Keys::KeyPageUp: ScrollY = std::max(ScrollY - Height, 0); break;
    case Keys::KeyPageDown: ScrollY = std::min(ScrollY + Height, LastScrollY()); break;
    default: Handled = false;
    }
  }
  if (Handled) Globals::Redraw = true;
  CutText();
  // The callback comes last, after scrolling and cutting; only local values are used once it
  // returns.
  if (Enter && OnEnter) OnEnter(this);
  return Handled || Result;
}

bool TCustomFixedMemo::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  // Focus is set before the wheel test below, which asks for it.
  if (In && Keys::IsMousePress(Code)) SetFocus();
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    // Three lines a step, within the same bounds as the Up and Down keys.
    ScrollY = Code == MouseWheelDown ? std::min(ScrollY + 3, LastScrollY()) : std::max(ScrollY - 3, 0);
    Globals::Redraw = true;
    return true;
  }
  return In;
}
