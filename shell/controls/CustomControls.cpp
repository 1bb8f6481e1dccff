// The control base, the control list and the simple controls.
#include "shell/controls/CustomControls.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/Globals.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
namespace Keys = UnitWin32Core;
using Keys::ModAlt, Keys::ModCtrl, Keys::ModShift;

namespace {


// Controls freed while a dispatch may still be running inside one of them wait
// here until the outermost dispatch returns (a dialog button whose click closes
// its own dialog, for instance).
int32_t DispatchDepth = 0;
std::vector<std::unique_ptr<TCustomControl>> Graveyard;


// Enter, Space and keypad Enter: the keys that press buttons and flip toggles.
bool IsConfirmKey(int32_t KeyCode) {
  return Keys::IsEnterKey(KeyCode) || KeyCode == Keys::KeySpace;
}

void DrawCaption(const TCustomControl& C, const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground,
                 int32_t Background, int32_t MaxLength = -1) {
  if (MaxLength >= 0) {
    if (C.Mirrored)
      Globals::DrawFlipTextClipped(Text, MaxLength, Column, Row, Foreground, Background);
    else
      Globals::DrawTextClipped(Text, MaxLength, Column, Row, Foreground, Background);
  } else if (C.Mirrored) {
    Globals::DrawFlipText(Text, Column, Row, Foreground, Background);
  } else {
    Globals::DrawText(Text, Column, Row, Foreground, Background);
  }
}

// Fills the control's cells with a colour.
void FillCells(const TCustomControl& C, int32_t Colour) {
  if (C.Width > 0 && C.Height > 0) Globals::FillArea(C.X, C.Y, C.X + C.Width - 1, C.Y + C.Height - 1, Colour);
}

} // namespace

// --- The base -------------------------------------------------------------

TCustomControl::TCustomControl(TCustomControlList* AList) {
  if (AList) AList->Add(this);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::NormalizeSelection() {
  if (SelStart > SelEnd) std::swap(SelStart, SelEnd);
  SelFrom = SelStart + 1;
  SelTo = SelEnd + 1;
}

void TCustomControl::Draw() {}

bool TCustomControl::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!OnKey || !Visible || !List) return false;
  const bool Focused = Force || List->Focused == this;
  return Focused ? OnKey(this, Event, Focused) : false;
}

bool TCustomControl::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t) {
  MouseX = PixelX;
  MouseY = PixelY;
  if (Inside(PixelX, PixelY)) {
    MouseOver = true;
    if (FocusOnHover && List) List->Focused = this;
  } else {
    MouseOver = false;
    if (FocusOnHover && IsFocused()) List->Focused = nullptr;
  }
  return false;
}

bool TCustomControl::IsFocused() const { return List && List->Focused == this; }

bool TCustomControl::Inside(int32_t PixelX, int32_t PixelY) const {
  const int64_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  return PixelX >= int64_t(X) * W && PixelX < (int64_t(X) + Width) * W && PixelY >= int64_t(Y) * H &&
         PixelY < (int64_t(Y) + Height) * H;
}

bool TCustomControl::Reaches(const TKeyEvent& Event, bool Force) const {
  return !Event.FromMIDI && Visible && Enabled && (Force || IsFocused());
}

void TCustomControl::SetFocus() {
  if (List) List->Focused = this;
}

bool TCustomControl::CountClick(int32_t PixelX, int32_t PixelY) {
  ClickCount++;
  if (ClickCount == 1) {
    LastClickX = PixelX;
    LastClickY = PixelY;
    return false;
  }
  ClickCount = 0;
  return std::abs(int64_t(PixelX) - LastClickX) <= 4 && std::abs(int64_t(PixelY) - LastClickY) <= 4;
}

// --- The list -------------------------------------------------------------

struct TCustomControlList::TDispatchFrame {
  bool Alive = true;
  TDispatchFrame* Outer = nullptr;
};

// Marks a dispatch running on a list: the list may be freed by a handler
// (Alive turns false), and controls freed meanwhile wait in the graveyard.
struct TDispatchGuard {
  TCustomControlList* List;
  TCustomControlList::TDispatchFrame Frame;
  explicit TDispatchGuard(TCustomControlList* L) : List(L) {
    Frame.Outer = L->Frames;
    L->Frames = &Frame;
    DispatchDepth++;
  }
  ~TDispatchGuard() {
    if (Frame.Alive) List->Frames = Frame.Outer;
    if (--DispatchDepth == 0) {
      auto Freed = std::move(Graveyard);
      Graveyard.clear();
    }
  }
  TDispatchGuard(const TDispatchGuard&) = delete;
  TDispatchGuard& operator=(const TDispatchGuard&) = delete;
  bool Alive() const { return Frame.Alive; }
};

TCustomControlList::~TCustomControlList() {
  for (TDispatchFrame* F = Frames; F; F = F->Outer) F->Alive = false;
  Frames = nullptr;
  Clear();
}

void TCustomControlList::Detach(std::vector<std::unique_ptr<TCustomControl>>& Controls) {
  for (auto& C : Controls) {
    if (!C) continue;
    C->List = nullptr;
    if (DispatchDepth > 0) Graveyard.push_back(std::move(C));
  }
  Controls.clear();
}

void TCustomControlList::Clear() {
  Focused = nullptr;
  std::vector<std::unique_ptr<TCustomControl>> Old = std::move(Items);
  Items.clear();
  Count = 0;
  Capacity = 0;
  HasItems = false;
  Detach(Old);
}

int32_t TCustomControlList::Add(TCustomControl* Control) {
  if (!Control) return -1;
  if (Count == Capacity) {
    if (Capacity < 9)
      Capacity += 4;
    else if (Capacity <= 64)
      Capacity += 16;
    else
      Capacity += Capacity / 4;
    Items.reserve(size_t(Capacity));
  }
  Items.emplace_back(Control);
  Control->List = this;
  Count = int32_t(Items.size());
  HasItems = Count > 0;
  return Count - 1;
}

int32_t TCustomControlList::IndexOf(const TCustomControl* Control) const {
  if (!Control) return -1;
  for (int32_t I = 0; I < Count; I++)
    if (Items[size_t(I)].get() == Control) return I;
  return -1;
}

TCustomControl* TCustomControlList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count ? Items[size_t(Index)].get() : nullptr;
}

void TCustomControlList::Draw() {
  if (!HasItems || !Enabled) return;
  for (int32_t I = 0; I < Count; I++) Items[size_t(I)]->Draw();
}

bool TCustomControlList::HandleKey(const TKeyEvent& Event) {
  if (!HasItems || !Enabled) return false;
  TDispatchGuard Guard(this);

  TCustomControl* F = Focused;
  const bool ClaimLR = F && F->WantsLeftRight, ClaimUD = F && F->WantsUpDown, ClaimHE = F && F->WantsHomeEnd,
             ClaimTab = F && F->WantsTab, ClaimPage = F && F->WantsPageKeys;
  const bool Plain = CustomControls::IsPlain(Event);
  const int32_t K = Event.KeyCode;

  if (!F && Plain && Keys::IsEnterKey(K)) {
    FocusNext();
    return true;
  }
  if (Plain && (K == Keys::KeyUp || K == Keys::KeyDown || K == Keys::KeyLeft || K == Keys::KeyRight)) {
    const bool LR = K == Keys::KeyLeft || K == Keys::KeyRight;
    if (LeftRightMovesFocus && UpDownMovesFocus && !ClaimLR && !ClaimUD && !UpDownInListOrder) {
      if (K == Keys::KeyUp) FocusUp();
      if (K == Keys::KeyDown) FocusDown();
      if (K == Keys::KeyRight) FocusNext();
      if (K == Keys::KeyLeft) FocusPrevious();
      return true;
    }
    if (LR && LeftRightMovesFocus && !ClaimLR) {
      if (K == Keys::KeyRight) FocusNext();
      else FocusPrevious();
      return true;
    }
    if (!LR && UpDownMovesFocus && !ClaimUD) {
      if (K == Keys::KeyUp) FocusPrevious();
      else FocusNext();
      return true;
    }
  }
  if (Plain && !ClaimPage && (K == Keys::KeyPageUp || K == Keys::KeyPageDown)) {
    for (int32_t I = 0; I < 4; I++) {
      if (K == Keys::KeyPageUp) FocusPrevious();
      else FocusNext();
    }
    return true;
  }
  if (Plain && !ClaimHE && (K == Keys::KeyHome || K == Keys::KeyEnd)) {
    Focused = nullptr;
    if (K == Keys::KeyHome) FocusNext();
    else FocusPrevious();
    return true;
  }
  if (!ClaimTab && K == Keys::KeyTab) {
    const int32_t Mods = Event.Modifiers & Keys::ModCommand;
    if (Mods != 0 && (Mods & ~ModShift) == 0) {
      FocusPrevious();
      return true;
    }
    if (Mods == 0) {
      FocusNext();
      return true;
    }
  }

  if (F) {
    if (F->HandleKey(Event, false)) return true;
    if (!Guard.Alive()) return false;
  }
  for (int32_t I = 0; I < Count; I++) {
    TCustomControl* C = Items[size_t(I)].get();
    if (C == F) continue;
    if (C->HandleKey(Event, false)) return true;
    if (!Guard.Alive()) return false;
  }
  return false;
}

bool TCustomControlList::HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!HasItems || !Enabled) return false;
  TDispatchGuard Guard(this);
  TCustomControl* F = Focused;
  if (F) {
    if (F->HandleMouse(X, Y, Code)) return true;
    if (!Guard.Alive()) return false;
  }
  for (int32_t I = 0; I < Count; I++) {
    TCustomControl* C = Items[size_t(I)].get();
    if (C == F) continue;
    if (C->HandleMouse(X, Y, Code)) return true;
    if (!Guard.Alive()) return false;
  }
  return false;
}

void TCustomControlList::FocusNext() {
  if (Count == 0) return;
  const int32_t Start = IndexOf(Focused);
  const int32_t Steps = Start < 0 ? Count : Count - 1;
  for (int32_t K = 1; K <= Steps; K++) {
    TCustomControl* C = Items[size_t((Start + K) % Count)].get();
    if (C->Focusable()) {
      Focused = C;
      return;
    }
  }
}

void TCustomControlList::FocusPrevious() {
  if (Count == 0) return;
  int32_t Start = IndexOf(Focused);
  const int32_t Steps = Start < 0 ? Count : Count - 1;
  if (Start < 0) Start = Count;
  for (int32_t K = 1; K <= Steps; K++) {
    TCustomControl* C = Items[size_t((Start - K + Count) % Count)].get();
    if (C->Focusable()) {
      Focused = C;
      return;
    }
  }
}

namespace {

// The spatial search of FocusUp (Down false) and FocusDown (Down true).
TCustomControl* SpatialNeighbour(const TCustomControlList& L, const TCustomControl* F, bool Down) {
  const auto RowBeyond = [&](const TCustomControl* C) { return Down ? C->Y > F->Y : C->Y < F->Y; };
  const auto RowNearer = [&](const TCustomControl* C, int32_t BY) { return Down ? C->Y <= BY : C->Y >= BY; };
  const int32_t RowStart = Down ? 255 : -1;

  // Controls at or left of F's column.
  TCustomControl* B = nullptr;
  int32_t BX = -1, BY = RowStart;
  for (int32_t I = 0; I < L.Count; I++) {
    TCustomControl* C = L.Items[size_t(I)].get();
    if (C == F || !C->Focusable()) continue;
    if (C->Y != BY) BX = -1;
    if (RowBeyond(C) && C->X <= F->X && (!B || (C->X >= BX && RowNearer(C, BY)))) {
      B = C;
      BX = C->X;
      BY = C->Y;
    }
  }
  if (B) return B;

  // Controls at or right of F's column.
  BX = 255;
  BY = RowStart;
  for (int32_t I = 0; I < L.Count; I++) {
    TCustomControl* C = L.Items[size_t(I)].get();
    if (C == F) continue;
    if (C->Y != BY) BX = 255;
    if (C->Focusable() && RowBeyond(C) && C->X >= F->X && (!B || (C->X <= BX && RowNearer(C, BY)))) {
      B = C;
      BX = C->X;
      BY = C->Y;
    }
  }
  return B;
}

} // namespace

void TCustomControlList::FocusUp() {
  if (!Focused) {
    FocusPrevious();
    return;
  }
  if (TCustomControl* B = SpatialNeighbour(*this, Focused, false))
    Focused = B;
  else
    FocusPrevious();
}

void TCustomControlList::FocusDown() {
  if (!Focused) {
    FocusPrevious();
    return;
  }
  if (TCustomControl* B = SpatialNeighbour(*this, Focused, true))
    Focused = B;
  else
    FocusNext();
}

// --- Buttons --------------------------------------------------------------

namespace {

// Every button of the list that is not sticky is released.
void ReleaseButtons(TCustomControlList* List) {
  if (!List) return;
  for (int32_t I = 0; I < List->Count; I++)
    if (auto* B = dynamic_cast<TCustomButton*>(List->Items[size_t(I)].get()); B && !B->Sticky) B->Pressed = false;
}

void DrawButtonFace(const TCustomControl& C) {
  Globals::DrawFrame(C.X, C.Y, C.X + C.Width, C.Y + C.Height, C.Pressed ? 1 : 0, 2);
  DrawCaption(C, C.Caption, C.X + C.TextOffset, C.Y + C.Height / 2, C.IsFocused() ? 3 : 0, 2);
}

} // namespace

TCustomButton::TCustomButton(TCustomControlList* AList) : TCustomControl(AList) {}

void TCustomButton::Draw() {
  if (Visible) DrawButtonFace(*this);
}

bool TCustomButton::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int32_t K = Event.KeyCode;
  if (IsConfirmKey(K)) {
    ReleaseButtons(List);
    Pressed = true;
    SetFocus();
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  if ((K & Keys::KeyReleased) && IsConfirmKey(K & ~Keys::KeyReleased)) {
    ReleaseButtons(List);
    if (!Sticky) Pressed = false;
    SetFocus();
    Globals::Redraw = true;
    return true;
  }
  return Result;
}

bool TCustomButton::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  if (!Inside(PixelX, PixelY)) return false;
  ReleaseButtons(List);
  Globals::Redraw = true;
  if (Code == 1) {
    SetFocus();
    Pressed = true;
  } else if (Code == 2 || Code == 3) {
    SetFocus();
  } else if (Code == -1) {
    if (!Sticky) Pressed = false;
    if (OnChange) OnChange(this);
  }
  return true;
}

const char* CustomControls::CodePageSpelling(int32_t Char) {
  switch (Char) {
  case 128: return "Euro";
  case 196: return "AE";
  case 214: return "OE";
  case 220: return "UE";
  case 223: return "ss";
  case 228: return "ae";
  case 246: return "oe";
  case 252: return "ue";
  default: return "";
  }
}

TCustomButton* CustomControls::CreateButton(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                            int32_t Height, const std::string& Caption, TControlNotify OnClick,
                                            int32_t TextOffset) {
  if (!List) return nullptr;
  auto* B = new TCustomButton(List); // owned by the list
  B->X = X;
  B->Y = Y;
  B->Width = Width;
  B->Height = Height;
  B->Caption = Caption;
  B->OnChange = OnClick;
  if (TextOffset >= 0) B->TextOffset = TextOffset;
  return B;
}

// --- Toggles --------------------------------------------------------------

namespace {

void DrawToggleText(const TCustomControl& C) {
  FillCells(C, 0);
  const bool F = C.IsFocused();
  DrawCaption(C, C.Caption, C.X, C.Y, F ? 0 : 2, F ? 3 : 0, C.Width > 0 ? C.Width : -1);
}

} // namespace

TCustomToggle::TCustomToggle(TCustomControlList* AList) : TCustomControl(AList) { WantsLeftRight = true; }

void TCustomToggle::Draw() {
  if (!Visible) return;
  Caption = Checked ? OnText : OffText;
  DrawToggleText(*this);
}

bool TCustomToggle::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int32_t K = Event.KeyCode;
  if (IsConfirmKey(K) || K == Keys::KeyRight || K == Keys::KeyLeft) {
    Checked = !Checked;
    SetFocus();
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return Result;
}

bool TCustomToggle::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (In) {
    Globals::Redraw = true;
    if (Code >= 1 && Code <= 3) SetFocus();
    if (Code == -1) {
      Checked = !Checked;
      if (OnChange) OnChange(this);
      return true;
    }
  }
  if ((Code == 4 || Code == 5) && IsFocused()) {
    Checked = !Checked;
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return In;
}

TCustomMultiToggle::TCustomMultiToggle(TCustomControlList* AList) : TCustomControl(AList) {
  WantsLeftRight = true;
}

void TCustomMultiToggle::Draw() {
  if (!Visible) return;
  const int64_t Index = int64_t(Value) - Min;
  Caption = Index >= 0 && Index < int64_t(Items.size()) ? Items[size_t(Index)] : std::string();
  DrawToggleText(*this);
}

void TCustomMultiToggle::Step(int32_t Direction) {
  const int64_t V = int64_t(Value) + Direction;
  Value = V > Max ? Min : V < Min ? Max : int32_t(V);
  Globals::Redraw = true;
}

bool TCustomMultiToggle::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int32_t K = Event.KeyCode;
  if (IsConfirmKey(K) || K == Keys::KeyRight || K == Keys::KeyLeft) {
    Step(K == Keys::KeyLeft ? -1 : 1);
    SetFocus();
    if (OnChange) OnChange(this);
    return true;
  }
  return Result;
}

bool TCustomMultiToggle::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (In) {
    Globals::Redraw = true;
    if (Code >= 1 && Code <= 3) SetFocus();
    if (Code == -1) {
      Step(1);
      if (OnChange) OnChange(this);
      return true;
    }
  }
  if ((Code == 4 || Code == 5) && IsFocused()) {
    Step(Code == 4 ? -1 : 1);
    if (OnChange) OnChange(this);
    return true;
  }
  return In;
}

TCustomToggleButton::TCustomToggleButton(TCustomControlList* AList) : TCustomControl(AList) {}

void TCustomToggleButton::Draw() {
  if (Visible) DrawButtonFace(*this);
}

void TCustomToggleButton::PressInGroup() {
  if (List)
    for (int32_t I = 0; I < List->Count; I++)
      if (auto* B = dynamic_cast<TCustomToggleButton*>(List->Items[size_t(I)].get()); B && B->Group == Group)
        B->Pressed = false;
  Pressed = true;
  SetFocus();
  Globals::Redraw = true;
}

bool TCustomToggleButton::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  if (IsConfirmKey(Event.KeyCode)) {
    PressInGroup();
    if (OnChange) OnChange(this);
    return true;
  }
  return Result;
}

bool TCustomToggleButton::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  if (!Inside(PixelX, PixelY)) return false;
  Globals::Redraw = true;
  if (Code == 1) {
    PressInGroup();
  } else if (Code == 2 || Code == 3) {
    SetFocus();
  } else if (Code == -1) {
    if (OnChange) OnChange(this);
  }
  return true;
}

// --- The slider -----------------------------------------------------------

TCustomThumbbar* CustomControls::PendingThumbbar = nullptr;

TCustomThumbbar::TCustomThumbbar(TCustomControlList* AList) : TCustomControl(AList) {
  WantsLeftRight = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

TCustomThumbbar::~TCustomThumbbar() {
  if (CustomControls::PendingThumbbar == this) CustomControls::PendingThumbbar = nullptr;
}

void TCustomThumbbar::Draw() {
  if (!Visible) return;
  const bool F = IsFocused();
  if (Width > 0) Globals::FillArea(X, Y, X + Width - 1, Y, 0);
  if (!MinText.empty() && Value == Min) {
    DrawCaption(*this, MinText, X, Y, F ? 3 : 2, 0, Width);
  } else if (!MaxText.empty() && Value == Max) {
    DrawCaption(*this, MaxText, X + Width - int32_t(std::min<size_t>(MaxText.size(), 0xFFFF)), Y, F ? 3 : 2, 0);
  } else {
    Globals::DrawThumbbar(X, Y, Width, Min, Max, Value, F, -1, 0, -1);
  }
  char Number[16];
  if (HexValue)
    std::snprintf(Number, sizeof Number, "%02X", unsigned(Value) & 0xFF);
  else
    std::snprintf(Number, sizeof Number, "%3d", Value);
  Globals::DrawText(Number, X + Width + 1, Y, 1, 2);
}

bool TCustomThumbbar::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force)) return Result;
  const int32_t K = Event.KeyCode;

  // The arrows take every modifier: Control doubles the step, Shift
  // multiplies it by 4, Alt by 8.
  if (K == Keys::KeyRight || K == Keys::KeyLeft) {
    int64_t Step = (Event.Modifiers & ModCtrl) ? 2 : 1;
    if (Event.Modifiers & ModShift) Step *= 4;
    if (Event.Modifiers & ModAlt) Step *= 8;
    Value = int32_t(K == Keys::KeyRight ? std::min<int64_t>(int64_t(Value) + Step, Max)
                                        : std::max<int64_t>(int64_t(Value) - Step, Min));
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  if (!CustomControls::IsPlain(Event)) return Result;

  if (K == Keys::KeyBackspace || K == Keys::KeySpace || (K >= '0' && K <= '9') || K == Keys::KeyDelete ||
      (K >= Keys::KeyKeypad0 && K <= Keys::KeyKeypad0 + 9)) {
    EnterValue(Event);
    return true;
  }
  if (Keys::IsEnterKey(K)) {
    if (OnEnter) OnEnter(this);
    return true;
  }
  if (K == '+' || K == Keys::KeyKeypadPlus || K == '-' || K == Keys::KeyKeypadMinus ||
      K == Keys::KeyHome || K == Keys::KeyEnd) {
    if (K == '+' || K == Keys::KeyKeypadPlus)
      Value = int32_t(std::min<int64_t>(int64_t(Value) + 1, Max));
    else if (K == '-' || K == Keys::KeyKeypadMinus)
      Value = int32_t(std::max<int64_t>(int64_t(Value) - 1, Min));
    else
      Value = K == Keys::KeyHome ? Min : Max;
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return Result;
}

bool TCustomThumbbar::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (In) {
    Globals::Redraw = true;
    if (Code == 1) {
      SetFocus();
      if (Width > 0) {
        const int64_t CW = FontMetrics::CharWidth;
        const int64_t Span = int64_t(Width) * CW - CW / 2;
        const int64_t V = int64_t(Min) + (int64_t(PixelX) - int64_t(X) * CW) * (int64_t(Max) - Min) / Span;
        Value = int32_t(std::max<int64_t>(std::min<int64_t>(V, Max), Min));
        if (OnChange) OnChange(this);
      }
      return true;
    }
    if (Code == 2 || Code == 3) SetFocus();
  }
  if ((Code == 4 || Code == 5) && IsFocused()) {
    Value = Code == 4 ? int32_t(std::max<int64_t>(int64_t(Value) - 1, Min))
                      : int32_t(std::min<int64_t>(int64_t(Value) + 1, Max));
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return In;
}

std::string CustomControls::ThumbbarEntryText(int32_t Value, const TKeyEvent& Event) {
  std::string Text = Globals::IntToStr(Value);
  const int32_t K = Event.KeyCode;
  if (K == Keys::KeyBackspace) {
    if (!Text.empty()) Text.pop_back();
  } else if (K >= '0' && K <= '9') {
    Text += char(K);
  } else if (K == Keys::KeyDelete) {
    Text.clear();
  } else if (K >= Keys::KeyKeypad0 && K <= Keys::KeyKeypad0 + 9 && (Event.Modifiers & Keys::ModNumLock)) {
    Text += char('0' + K - Keys::KeyKeypad0);
  }
  return Text;
}

void TCustomThumbbar::EnterValue(const TKeyEvent& Event) {
  Dialog::InputValue("Enter a value", CustomControls::ThumbbarEntryText(Value, Event), 22,
                     CustomControls::CharRange('0', '9'), CustomControls::ThumbbarValueEntered,
                     CustomControls::ThumbbarValueCancelled);
  CustomControls::PendingThumbbar = this;
}

void CustomControls::ThumbbarValueEntered(const std::string& Text) {
  TCustomThumbbar* T = PendingThumbbar;
  if (!T) return;
  const std::string Trimmed = Globals::Trim(Text);
  if (Trimmed.empty()) {
    T->Value = 0;
    if (T->Min > 0) T->Value = T->Min;
    if (T->Value > T->Max) T->Value = T->Max;
  } else {
    int32_t Parsed = 0;
    const char* First = Trimmed.data();
    const char* Last = First + Trimmed.size();
    if (*First == '+' && Last - First > 1 && First[1] != '-') First++;
    const auto [End, Error] = std::from_chars(First, Last, Parsed, 10);
    if (Error == std::errc() && End == Last) {
      if (Parsed > T->Max) Parsed = T->Max;
      if (Parsed < T->Min) Parsed = T->Min;
      T->Value = Parsed;
    }
  }
  if (T->OnChange) T->OnChange(T);
  Globals::Redraw = true;
}

void CustomControls::ThumbbarValueCancelled(bool) {}

// --- Boxes, labels and lines ----------------------------------------------

namespace {

// The static controls take keys and mouse through the base only.
bool StaticKey(TCustomControl& C, const TKeyEvent& Event, bool Force) {
  return C.Visible && C.Enabled && C.TCustomControl::HandleKey(Event, Force);
}
bool StaticMouse(TCustomControl& C, int32_t X, int32_t Y, int32_t Code) {
  return C.Visible && C.Enabled && C.TCustomControl::HandleMouse(X, Y, Code);
}

} // namespace

TCustomBox::TCustomBox(TCustomControlList* AList) : TCustomControl(AList) { TabStop = false; }

void TCustomBox::Draw() {
  if (!Visible) return;
  Globals::DrawFrame(X, Y, X + Width - 1, Y + Height - 1, uint8_t(FrameStyle), 2);
  if (Width > 2 && Height > 2) Globals::FillArea(X + 1, Y + 1, X + Width - 2, Y + Height - 2, FillColor);
}
bool TCustomBox::HandleKey(const TKeyEvent& Event, bool Force) { return StaticKey(*this, Event, Force); }
bool TCustomBox::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return StaticMouse(*this, X, Y, Code); }

TCustomDialogBox::TCustomDialogBox(TCustomControlList* AList) : TCustomControl(AList) { TabStop = false; }

void TCustomDialogBox::Draw() {
  if (!Visible) return;
  Globals::DrawFrame(X, Y, X + Width - 1, Y + Height - 1, 22, 2);
  if (Width > 2 && Height > 2) Globals::FillArea(X + 1, Y + 1, X + Width - 2, Y + Height - 2, 2);
  const int32_t Length = int32_t(std::min<size_t>(Caption.size(), 0xFFFF));
  DrawCaption(*this, Caption, X + (Width - Length) / 2, Y + 2, 0, 2);
}
bool TCustomDialogBox::HandleKey(const TKeyEvent& Event, bool Force) { return StaticKey(*this, Event, Force); }
bool TCustomDialogBox::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return StaticMouse(*this, X, Y, Code); }

TCustomText::TCustomText(TCustomControlList* AList) : TCustomControl(AList) { TabStop = false; }

void TCustomText::Draw() {
  if (!Visible) return;
  if (Width <= 0)
    DrawCaption(*this, Caption, X + Indent, Y, TextColor, BackColor);
  else if (Indent < Width)
    DrawCaption(*this, Caption, X + Indent, Y, TextColor, BackColor, Width - Indent);
}
bool TCustomText::HandleKey(const TKeyEvent& Event, bool Force) { return StaticKey(*this, Event, Force); }
bool TCustomText::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return StaticMouse(*this, X, Y, Code); }

TCustomLine::TCustomLine(TCustomControlList* AList) : TCustomControl(AList) { TabStop = false; }

void TCustomLine::Draw() {
  if (!Visible) return;
  for (int32_t I = 0; I < Width; I++) Globals::DrawChar(LineChar, X + I, Y, TextColor, BackColor);
}
bool TCustomLine::HandleKey(const TKeyEvent& Event, bool Force) { return StaticKey(*this, Event, Force); }
bool TCustomLine::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return StaticMouse(*this, X, Y, Code); }

// --- Helpers --------------------------------------------------------------

TCharSet CustomControls::CharRange(uint8_t First, uint8_t Last) {
  TCharSet Set;
  for (int32_t C = First; C <= Last; C++) Set.set(size_t(C));
  return Set;
}

bool CustomControls::IsPlain(const TKeyEvent& Event) {
  return (Event.Modifiers & Keys::ModCommand) == 0;
}
