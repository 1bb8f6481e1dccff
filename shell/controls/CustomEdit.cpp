// The text field, the memo and the read-only text view.
#include "shell/controls/CustomEdit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
namespace Keys = UnitWin32Core;
using Keys::ModAlt, Keys::ModCtrl, Keys::ModShift;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;

namespace {

constexpr uint8_t CR = 13;

// The modifier bits that count (Num Lock and Caps Lock never do).
int32_t Mods(const TKeyEvent& Event) { return Event.Modifiers & Keys::ModCommand; }
// Whether the modifiers are only of the given kind (at least one of its bits).
bool Only(int32_t M, int32_t Bits) { return M != 0 && (M & ~Bits) == 0; }

int32_t Length(const std::string& S) { return int32_t(std::min<size_t>(S.size(), 0x7FFFFFFF)); }

bool IsNavigation(int32_t K) {
  return K == Keys::KeyRight || K == Keys::KeyLeft || K == Keys::KeyHome || K == Keys::KeyEnd ||
         K == Keys::KeyPageUp || K == Keys::KeyPageDown;
}


} // namespace

void TCustomTextBase::CutText() {
  if (MaxLength > 0 && Length(Text) > MaxLength) Text.resize(size_t(MaxLength));
}

// --- The text field -------------------------------------------------------

TCustomEdit::TCustomEdit(TCustomControlList* AList) : TCustomTextBase(AList) {
  WantsLeftRight = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

void TCustomEdit::NormalizeSelection() {
  if (SelStart > SelEnd) std::swap(SelStart, SelEnd);
  SelFrom = SelStart + 1;
  SelTo = SelEnd + 1;
}

bool TCustomEdit::InsertChar(uint8_t Char) {
  if (AllowedChars.any() && !AllowedChars.test(Char)) return false;
  ClearSelection();
  Cursor = std::clamp(Cursor, 0, Length(Text));
  Text.insert(size_t(Cursor), 1, char(Char));
  Cursor = std::min(Cursor + 1, Length(Text));
  return true;
}

bool TCustomEdit::TypeChar(int32_t Char) {
  if (Char >= 1 && Char <= 127) return InsertChar(uint8_t(Char));
  const char* Letters = CustomControls::CodePageSpelling(Char);
  if (!*Letters) return false;
  for (const char* P = Letters; *P; P++)
    if (!InsertChar(uint8_t(*P))) return false;
  return true;
}

void TCustomEdit::ClearSelection() {
  SelStart = -1;
  SelEnd = -1;
}

void TCustomEdit::DeleteSelection() {
  NormalizeSelection();
  const int32_t First = std::max(SelFrom - 1, 0), Last = std::min(SelTo - 1, Length(Text) - 1);
  if (First <= Last) Text.erase(size_t(First), size_t(Last - First + 1));
  Cursor = std::min(First, Length(Text));
  ClearSelection();
}

std::string TCustomEdit::SelectedText() {
  NormalizeSelection();
  const int32_t First = std::max(SelFrom - 1, 0), Last = std::min(SelTo - 1, Length(Text) - 1);
  return First <= Last ? Text.substr(size_t(First), size_t(Last - First + 1)) : std::string();
}

void TCustomEdit::Paste() {
  if (HasSelection()) DeleteSelection();
  const std::string Clip = UnitWin32Core::GetClipboardText();
  Cursor = std::clamp(Cursor, 0, Length(Text));
  Text.insert(size_t(Cursor), Clip);
  Cursor = std::min(Cursor + Length(Clip), Length(Text));
  ClearSelection();
  Globals::Redraw = true;
}

void TCustomEdit::CutToMaxLength() {
  CutText();
  Cursor = std::clamp(Cursor, 0, Length(Text));
}

bool TCustomEdit::MoveCaret(int32_t KeyCode, int32_t) {
  const int32_t Len = Length(Text);
  switch (KeyCode) {
  case Keys::KeyRight: Cursor = std::min(Cursor + 1, Len); return true;
  case Keys::KeyLeft: Cursor = std::max(Cursor - 1, 0); return true;
  case Keys::KeyHome: Cursor = 0; return true;
  case Keys::KeyEnd: Cursor = Len; return true;
  case Keys::KeyPageUp: Cursor = int32_t(std::max<int64_t>(int64_t(Cursor) - (int64_t(Width) - 1), 0)); return true;
  case Keys::KeyPageDown: Cursor = int32_t(std::min<int64_t>(int64_t(Cursor) + (int64_t(Width) - 1), Len)); return true;
  default: return false;
  }
}

bool TCustomEdit::EditKey(const TKeyEvent& Event) {
  Globals::Redraw = true;
  CutToMaxLength();
  const int32_t K = Event.KeyCode, M = Mods(Event);
  const bool Plain = M == 0, ShiftOnly = Only(M, ModShift), CtrlOnly = Only(M, ModCtrl);
  bool Handled = true, Change = false, Enter = false;

  if (K == Keys::KeyBackspace && ShiftOnly) {
    if (MultiLine) {
      Handled = false;
    } else {
      Text.clear();
      Cursor = 0;
      Change = true;
    }
  } else if (K == Keys::KeyBackspace && Plain) {
    if (HasSelection()) {
      DeleteSelection();
    } else if (Cursor > 0) {
      Text.erase(size_t(Cursor - 1), 1);
      Cursor--;
    }
    ClearSelection();
    Change = true;
  } else if (Keys::IsEnterKey(K) && Plain) {
    if (MultiLine) {
      Change = InsertChar(CR);
    } else {
      ClearSelection();
      Change = Enter = true;
    }
  } else if (K == Keys::KeyEscape) {
    Handled = false;
  } else if (K == Keys::KeyDelete && Plain) {
    if (HasSelection())
      DeleteSelection();
    else if (Cursor < Length(Text))
      Text.erase(size_t(Cursor), 1);
    ClearSelection();
    Change = true;
  } else if (K == Keys::KeyDelete && ShiftOnly) {
    if (HasSelection()) {
      UnitWin32Core::SetClipboardText(SelectedText());
      DeleteSelection();
      Change = true;
    }
    ClearSelection();
  } else if (K == Keys::KeyInsert && ShiftOnly) {
    Paste();
    Change = true;
  } else if (K >= Keys::KeyKeypad0 && K <= Keys::KeyKeypad0 + 9 && Plain && (Event.Modifiers & Keys::ModNumLock)) {
    Change = InsertChar(uint8_t('0' + K - Keys::KeyKeypad0));
  } else if (K >= Keys::KeyKeypadPeriod && K <= Keys::KeyKeypadPlus && Plain) {
    Change = InsertChar(uint8_t(".\x2F*-+"[K - Keys::KeyKeypadPeriod]));
  } else if ((Plain || ShiftOnly || (MultiLine && (K == Keys::KeyHome || K == Keys::KeyEnd) &&
                                     (M & ModCtrl) && !(M & ModAlt))) &&
             (IsNavigation(K) || (MultiLine && (K == Keys::KeyUp || K == Keys::KeyDown)))) {
    const bool Extend = M & ModShift;
    if (Extend && !HasSelection()) SelStart = Cursor;
    MoveCaret(K, M);
    if (Extend)
      SelEnd = Cursor;
    else
      ClearSelection();
  } else if (K == 'v' && CtrlOnly) {
    Paste();
    Change = true;
  } else if (K == 'c' && CtrlOnly) {
    if (HasSelection()) UnitWin32Core::SetClipboardText(SelectedText());
  } else if ((K == 'c' && Only(M, ModAlt)) || (K == 'y' && CtrlOnly && !MultiLine)) {
    Text.clear();
    Cursor = 0;
    Change = true;
  } else if (K == 'y' && CtrlOnly) {
    // The memo deletes the caret's line through the line break that ends it.
    const int32_t Len = Length(Text);
    int32_t First = Cursor, Last = Cursor;
    while (First > 0 && uint8_t(Text[size_t(First - 1)]) != CR) First--;
    while (Last < Len && uint8_t(Text[size_t(Last)]) != CR) Last++;
    const int32_t Span = std::min(Last + 1, Len) - First;
    if (Cursor < Len && Span > 1) {
      Text.erase(size_t(First), size_t(Span));
      Cursor = First;
      ClearSelection();
      Change = true;
    }
  } else if (!(M & ModCtrl) && Event.Char != 0) {
    Change = TypeChar(Event.Char);
    Handled = Change;
  } else {
    Handled = false;
  }

  CutToMaxLength();
  if (Change && OnChange) OnChange(this);
  if (Enter && OnEnter) OnEnter(this);
  return Handled;
}

bool TCustomEdit::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Releases carry the character of their key; only presses edit.
  if (!Reaches(Event, Force) || (Event.KeyCode & Keys::KeyReleased)) return Result;
  return EditKey(Event) || Result;
}

int32_t TCustomEdit::CaretAt(int32_t PixelX, int32_t) {
  const int64_t CW = FontMetrics::CharWidth;
  const int64_t C = (int64_t(PixelX) - int64_t(X) * CW) / CW + ScrollX;
  return int32_t(std::clamp<int64_t>(C, 0, Length(Text)));
}

void TCustomEdit::WheelMove(int32_t Code) {
  Cursor = std::clamp(Code == MouseWheelDown ? Cursor - 1 : Cursor + 1, 0, Length(Text));
}

bool TCustomEdit::EditMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (!In) {
    if (Code == MouseLeft || Code == MouseLeftReleased) {
      ClearSelection();
      Dragging = false;
    }
  } else {
    Globals::Redraw = true;
    if (Code == MouseLeft) {
      SetFocus();
      Cursor = CaretAt(PixelX, PixelY);
      if (Dragging) {
        SelEnd = Cursor;
      } else {
        SelStart = SelEnd = Cursor;
        Dragging = true;
      }
    } else if (Code == MouseLeftReleased) {
      SetFocus();
      if (SelStart == SelEnd) ClearSelection();
      Dragging = false;
    } else if (Code == MouseMiddle || Code == MouseRight) {
      SetFocus();
    }
  }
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
  if (ScrollX > Cursor) ScrollX = Cursor;
  if (Cursor - ScrollX >= Width) ScrollX = Cursor - Width + 1;
  if (ScrollX < 0) ScrollX = 0;
  if (Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);

  const bool Sel = HasSelection();
  const int32_t SelLo = std::min(SelStart, SelEnd), SelHi = std::max(SelStart, SelEnd);
  const auto Selected = [&](int32_t I) { return Sel && I >= SelLo && I <= SelHi; };
  const int32_t Len = Length(Text);
  for (int32_t I = ScrollX; I < Len && I - ScrollX < Width; I++)
    Globals::DrawChar(uint8_t(Text[size_t(I)]), X + I - ScrollX, Y, Selected(I) ? 3 : 2, Selected(I) ? 8 : 0);
  if (IsFocused() && Cursor - ScrollX < Width && Cursor >= ScrollX) {
    const uint8_t Under = Cursor < Len ? uint8_t(Text[size_t(Cursor)]) : uint8_t(' ');
    Globals::DrawChar(Under, X + Cursor - ScrollX, Y, 0, Selected(Cursor) ? 6 : 3);
  }
}

// --- The memo -------------------------------------------------------------

TCustomMemo::TCustomMemo(TCustomControlList* AList) : TCustomEdit(AList) {
  WantsUpDown = true;
  MultiLine = true;
}

int32_t TCustomMemo::Layout(TMove Move, bool Paint, int32_t HitColumn, int32_t HitRow) {
  const bool Focused = IsFocused();
  const int32_t Len = Length(Text);
  Cursor = std::clamp(Cursor, 0, Len);
  ScrollX = std::max(ScrollX, 0);
  ScrollY = std::max(ScrollY, 0);

  // Every character and the end marker get a column and a line.
  struct TPos {
    int32_t Column, Line;
    bool Break; // a line starts after this position
  };
  std::vector<TPos> Pos(size_t(Len) + 1);
  int32_t Column = 0, Line = 0;
  LineCount = 0;
  for (int32_t I = 0; I <= Len; I++) {
    const uint8_t Ch = I < Len ? uint8_t(Text[size_t(I)]) : (Focused ? CR : uint8_t(' '));
    TPos& P = Pos[size_t(I)];
    P.Column = Column;
    P.Line = Line;
    Column++;
    P.Break = FixedWidth ? Column == Width : Ch == CR;
    if (P.Break) {
      Column = 0;
      Line++;
      LineCount++;
    }
  }

  // The caret is scrolled into view.
  const int32_t C = Pos[size_t(Cursor)].Column, L = Pos[size_t(Cursor)].Line;
  if (FixedWidth) {
    ScrollX = 0;
  } else if (Width > 0) {
    if (C < ScrollX) ScrollX = C;
    if (C > ScrollX + Width - 1) ScrollX = C - Width + 1;
  }
  if (Height > 0) {
    if (L < ScrollY) ScrollY = L;
    if (L > ScrollY + Height - 1) ScrollY = L - Height + 1;
  }

  int32_t Target = Cursor;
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
    for (int32_t I = Cursor; I <= Len; I++)
      if (Pos[size_t(I)].Break) {
        Target = I;
        break;
      }
    break;
  case TMove::LineUp: LastWhere(C, int64_t(L) - 1); break;
  case TMove::LineDown: LastWhere(C, int64_t(L) + 1); break;
  case TMove::PageUp:
    Target = 0;
    LastWhere(C, int64_t(L) - Height);
    break;
  case TMove::PageDown:
    Target = Len;
    LastWhere(C, int64_t(L) + Height);
    break;
  case TMove::MouseHit:
    for (int32_t I = 0; I <= Len; I++)
      if (Pos[size_t(I)].Column - ScrollX <= HitColumn && Pos[size_t(I)].Line - ScrollY <= HitRow) Target = I;
    break;
  }

  if (Paint) {
    if (Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);
    const bool Sel = HasSelection();
    const int32_t SelLo = std::min(SelStart, SelEnd), SelHi = std::max(SelStart, SelEnd);
    for (int32_t I = 0; I <= Len; I++) {
      const int32_t Row = Pos[size_t(I)].Line - ScrollY, Col = Pos[size_t(I)].Column - ScrollX;
      if (Row < 0 || Row >= Height || Col < 0 || Col >= Width) continue;
      const bool EndMarker = I == Len;
      const uint8_t Ch = EndMarker ? (Focused ? CR : uint8_t(' ')) : uint8_t(Text[size_t(I)]);
      const uint8_t Glyph = Ch == CR ? (Focused ? 20 : ' ') : Ch;
      int32_t Fg = 12, Bg = 0;
      if (Focused) {
        const bool Selected = Sel && I >= SelLo && I <= SelHi;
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
  return std::clamp(Target, 0, Len);
}

bool TCustomMemo::MoveCaret(int32_t KeyCode, int32_t Modifiers) {
  const bool Control = Modifiers & ModCtrl;
  switch (KeyCode) {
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
  const int64_t Col = (int64_t(PixelX) - int64_t(X) * CW) / CW, Row = (int64_t(PixelY) - int64_t(Y) * CH) / CH;
  return Layout(TMove::MouseHit, false, int32_t(std::clamp<int64_t>(Col, 0, INT32_MAX)),
                int32_t(std::clamp<int64_t>(Row, 0, INT32_MAX)));
}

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

void TCustomFixedMemo::Layout(bool Paint) {
  const bool Focused = IsFocused();
  const int32_t Len = Length(Text);
  ScrollX = std::max(ScrollX, 0);
  ScrollY = std::max(ScrollY, 0);
  if (FixedWidth) ScrollX = 0;
  if (Paint && Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);

  int32_t Colour = 6, Column = 0, Line = 0;
  bool LineStart = true;
  LineCount = 0;
  const auto Visible = [&](int32_t L) { return L - ScrollY >= 0 && L - ScrollY < Height; };
  for (int32_t I = 0; I <= Len; I++) {
    const bool EndMarker = I == Len;
    if (EndMarker && !Focused) break; // a blank marker neither shows nor breaks a line
    const uint8_t Ch = EndMarker ? CR : uint8_t(Text[size_t(I)]);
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
    if (FixedWidth ? Column == Width : Ch == CR) {
      Column = 0;
      Line++;
      LineCount++;
      LineStart = true;
    }
  }
}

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
  if (Enter && OnEnter) OnEnter(this);
  return Handled || Result;
}

bool TCustomFixedMemo::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (In && Keys::IsMousePress(Code)) SetFocus();
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    ScrollY = Code == MouseWheelDown ? std::min(ScrollY + 3, LastScrollY()) : std::max(ScrollY - 3, 0);
    Globals::Redraw = true;
    return true;
  }
  return In;
}
