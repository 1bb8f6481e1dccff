// The control base, the control list and the simple controls.
#include "shell/controls/CustomControls.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/Globals.h"
#include "shell/controls/ControlKeys.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
using Keys::ModAlt, Keys::ModCtrl, Keys::ModShift;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;

namespace {

// Controls freed while a dispatch may still be running inside one of them wait
// here until the outermost dispatch returns (a dialog button whose click closes
// its own dialog, for instance).
int32_t DispatchDepth = 0;
// Shared by all lists, like the depth: a handler running in one list may free the controls of
// another, and these too must outlive the outermost dispatch.
std::vector<std::unique_ptr<TCustomControl>> Graveyard;

// Enter, Space and keypad Enter: the keys that press buttons and flip toggles.
bool IsConfirmKey(int32_t KeyCode) {
  return Keys::IsEnterKey(KeyCode) || KeyCode == Keys::KeySpace;
}

} // namespace

// --- The base -------------------------------------------------------------

TCustomControl::TCustomControl(TCustomControlList* AList) {
  // The list takes ownership here, so a control built with a list must come from new. The derived
  // constructor has not run yet at this point, so Add must not call virtual methods on the
  // control.
  if (AList) AList->Add(this);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::NormalizeSelection() {}

void TCustomControl::Draw() {}

// Force makes the control act as if it had the focus. Enabled is not tested here, so OnKey also
// runs for a disabled control; the derived controls test it themselves through Reaches or
// directly.
bool TCustomControl::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!OnKey || !Visible || !List) return false;
  const bool Focused = Force || List->Focused == this;
  return Focused ? OnKey(this, Event, Focused) : false;
}

// Records the pointer and the hover state and returns false even inside the control, so that a
// derived class decides whether the event is used. Derived handlers call it first, because it may
// move the focus they test afterwards.
bool TCustomControl::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t) {
  MouseX = PixelX;
  MouseY = PixelY;
  if (Inside(PixelX, PixelY)) {
    MouseOver = true;
    if (FocusOnHover && List) List->Focused = this;
  } else {
    MouseOver = false;
    // The focus is dropped only if this control still holds it; otherwise a control the pointer is
    // not over would clear the focus that another one has just taken.
    if (FocusOnHover && IsFocused()) List->Focused = nullptr;
  }
  return false;
}

bool TCustomControl::IsFocused() const { return List && List->Focused == this; }

// The right and bottom edges are exclusive, so neighbouring controls do not share a pixel. With
// cells 8 pixels wide, X = 2 and Width = 3 cover pixels 16 to 39. The sums are made in 64 bits to
// keep large positions from overflowing.
bool TCustomControl::Inside(int32_t PixelX, int32_t PixelY) const {
  const int64_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  return PixelX >= int64_t(X) * W && PixelX < (int64_t(X) + Width) * W && PixelY >= int64_t(Y) * H &&
         PixelY < (int64_t(Y) + Height) * H;
}

// The common test of the controls' own key handling, made after the base has offered the key to
// OnKey. Keys that come from MIDI stop here, so they can reach OnKey but do not press, step or
// toggle anything.
bool TCustomControl::Reaches(const TKeyEvent& Event, bool Force) const {
  return !Event.FromMIDI && Visible && Enabled && (Force || IsFocused());
}

void TCustomControl::SetFocus() {
  if (List) List->Focused = this;
}

// Returns true on the second click of a pair when it lies within 4 pixels of the first on both
// axes. The second click ends the pair either way: after clicks at x = 10 and x = 50 the count is
// 0 again, and a third click starts a new pair instead of being compared with x = 50.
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
  // The frame lives on the stack of the running dispatch. Frames of nested dispatches on the same
  // list are chained through Outer, so the list's destructor can reach each of them.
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
    // Once the list is gone its Frames member must not be touched; the frame's own flag is the one
    // thing still valid to ask.
    if (Frame.Alive) List->Frames = Frame.Outer;
    if (--DispatchDepth == 0) {
      // The controls are moved to a local first and destroyed when it leaves scope. A destructor
      // that frees further controls then finds the graveyard empty and the depth at 0, rather than
      // changing the vector while it is being cleared.
      auto Freed = std::move(Graveyard);
      Graveyard.clear();
    }
  }
  TDispatchGuard(const TDispatchGuard&) = delete;
  TDispatchGuard& operator=(const TDispatchGuard&) = delete;
  bool Alive() const { return Frame.Alive; }
};

TCustomControlList::~TCustomControlList() {
  // Tells each dispatch still running on this list to stop, before the controls go. Without it
  // Offer would go on reading Items of a destroyed list.
  for (TDispatchFrame* F = Frames; F; F = F->Outer) F->Alive = false;
  Frames = nullptr;
  Clear();
}

// Cuts the controls off from their list, then frees them, or parks them in the graveyard while any
// dispatch runs. With List null, a handler that is still inside such a control finds IsFocused
// false, and its SetFocus does nothing.
void TCustomControlList::Detach(std::vector<std::unique_ptr<TCustomControl>>& Detached) {
  for (auto& C : Detached) {
    if (!C) continue;
    C->List = nullptr;
    if (DispatchDepth > 0) Graveyard.push_back(std::move(C));
  }
  Detached.clear();
}

void TCustomControlList::Clear() {
  // Focused is a plain pointer into Items, so it has to be dropped before the controls are.
  Focused = nullptr;
  std::vector<std::unique_ptr<TCustomControl>> Old;
  Old.swap(Items); // the list is empty, without room, before any control is freed
  Detach(Old);
}

// Takes ownership of the control and returns its index, or -1 for null. The same control must not
// be added twice, since two owning pointers would both delete it.
int32_t TCustomControlList::Add(TCustomControl* Control) {
  if (!Control) return -1;
  // The room grows by 4 while below 9, by 16 up to 64, then by a quarter.
  if (Items.size() == Items.capacity()) {
    const size_t Room = Items.capacity();
    // Starting from no room, the requested sizes run 0, 4, 8, 12, 28, 44, 60, 76, 95.
    Items.reserve(Room < 9 ? Room + 4 : Room <= 64 ? Room + 16 : Room + Room / 4);
  }
  Items.emplace_back(Control);
  Control->List = this;
  return Count() - 1;
}

// Gives -1 for null and for a control that is not in the list; FocusNext and FocusPrevious treat
// both as having no starting point.
int32_t TCustomControlList::IndexOf(const TCustomControl* Control) const {
  if (!Control) return -1;
  for (int32_t I = 0; I < Count(); I++)
    if (Items[size_t(I)].get() == Control) return I;
  return -1;
}

TCustomControl* TCustomControlList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Items[size_t(Index)].get() : nullptr;
}

void TCustomControlList::Draw() {
  if (!HasItems() || !Enabled) return;
  // Controls are drawn in list order, so a later one paints over an earlier one; a box has to be
  // added before the controls that lie on it.
  for (int32_t I = 0; I < Count(); I++) Items[size_t(I)]->Draw();
}

namespace {

// Offers an event to the focused control, then to the others in list order,
// until one uses it. The count is read at every step, and a handler that frees
// the list ends the offer.
template <class THandle>
bool Offer(TCustomControlList& L, const TDispatchGuard& Guard, THandle Handle) {
  // F is remembered because a handler may change the focus, and the loop below must skip the
  // control that was already asked. If the handler cleared the list, F waits in the graveyard, so
  // its address cannot be reused by a new control during this loop.
  TCustomControl* F = L.Focused;
  if (F) {
    if (Handle(*F)) return true;
    if (!Guard.Alive()) return false;
  }
  for (int32_t I = 0; I < L.Count(); I++) {
    TCustomControl* C = L.Items[size_t(I)].get();
    if (C == F) continue;
    if (Handle(*C)) return true;
    if (!Guard.Alive()) return false;
  }
  return false;
}

// The focus keys: a navigation key the focused control does not claim moves
// the focus.
using ControlKeys::TAnswer;
using TList = TCustomControlList;

// The conditions of the rows below. The focused control claims a group of keys through its Wants
// flags; with nothing focused there is no claim, and only the list's own settings count.
bool NothingFocused(const TList& L, const TKeyEvent&) { return L.Focused == nullptr; }
bool LeftRightFree(const TList& L, const TKeyEvent&) {
  return L.LeftRightMovesFocus && !(L.Focused && L.Focused->WantsLeftRight);
}
bool UpDownFree(const TList& L, const TKeyEvent&) {
  return L.UpDownMovesFocus && !(L.Focused && L.Focused->WantsUpDown);
}
// Up and Down follow the spatial rule when both pairs of arrows move the focus.
bool UpDownSpatial(const TList& L, const TKeyEvent& Event) {
  return LeftRightFree(L, Event) && UpDownFree(L, Event) && !L.UpDownInListOrder;
}
bool PageKeysFree(const TList& L, const TKeyEvent&) { return !(L.Focused && L.Focused->WantsPageKeys); }
bool HomeEndFree(const TList& L, const TKeyEvent&) { return !(L.Focused && L.Focused->WantsHomeEnd); }
bool TabFree(const TList& L, const TKeyEvent&) { return !(L.Focused && L.Focused->WantsTab); }

TAnswer ToNext(TList& L, const TKeyEvent&) {
  L.FocusNext();
  return TAnswer::Handled;
}
TAnswer ToPrevious(TList& L, const TKeyEvent&) {
  L.FocusPrevious();
  return TAnswer::Handled;
}
TAnswer ToAbove(TList& L, const TKeyEvent&) {
  L.FocusUp();
  return TAnswer::Handled;
}
TAnswer ToBelow(TList& L, const TKeyEvent&) {
  L.FocusDown();
  return TAnswer::Handled;
}
// Takes four single steps, each of which wraps around and skips controls that cannot be focused.
// In a list with fewer than five such controls it can therefore pass its starting point.
TAnswer FourBack(TList& L, const TKeyEvent&) {
  for (int32_t I = 0; I < 4; I++) L.FocusPrevious();
  return TAnswer::Handled;
}
TAnswer FourOn(TList& L, const TKeyEvent&) {
  for (int32_t I = 0; I < 4; I++) L.FocusNext();
  return TAnswer::Handled;
}
TAnswer ToFirst(TList& L, const TKeyEvent&) {
  // With no focus, FocusNext begins its search at index 0, which makes it find the first focusable
  // control. If there is none, the focus stays cleared.
  L.Focused = nullptr;
  L.FocusNext();
  return TAnswer::Handled;
}
TAnswer ToLast(TList& L, const TKeyEvent&) {
  // With no focus, FocusPrevious begins its search at the last index.
  L.Focused = nullptr;
  L.FocusPrevious();
  return TAnswer::Handled;
}

using namespace ControlKeys;

// The order of the rows matters. Up and Down appear twice, and the spatial rows must come first:
// UpDownFree also holds whenever UpDownSpatial does, so the plain rows would otherwise take the
// keys and the spatial search would never run.
const TControlKeyRow<TList> FocusKeys[] = {
    {Keys::KeyEnter, Plain, NothingFocused, ToNext},
    {Keys::KeyKeypadEnter, Plain, NothingFocused, ToNext},
    {Keys::KeyUp, Plain, UpDownSpatial, ToAbove},
    {Keys::KeyDown, Plain, UpDownSpatial, ToBelow},
    {Keys::KeyRight, Plain, LeftRightFree, ToNext},
    {Keys::KeyLeft, Plain, LeftRightFree, ToPrevious},
    {Keys::KeyUp, Plain, UpDownFree, ToPrevious},
    {Keys::KeyDown, Plain, UpDownFree, ToNext},
    {Keys::KeyPageUp, Plain, PageKeysFree, FourBack},
    {Keys::KeyPageDown, Plain, PageKeysFree, FourOn},
    {Keys::KeyHome, Plain, HomeEndFree, ToFirst},
    {Keys::KeyEnd, Plain, HomeEndFree, ToLast},
    {Keys::KeyTab, ShiftOnly, TabFree, ToPrevious},
    {Keys::KeyTab, Plain, TabFree, ToNext},
};

} // namespace

// The focus keys are served before any control sees the key, so a control that needs the arrows,
// Home, End, the page keys or Tab must set the matching Wants flag. What no row takes is offered
// to the focused control first, then to the rest.
bool TCustomControlList::HandleKey(const TKeyEvent& Event) {
  if (!HasItems() || !Enabled) return false;
  TDispatchGuard Guard(this);
  if (ControlKeys::Serve(FocusKeys, *this, Event) == ControlKeys::TAnswer::Handled) return true;
  return Offer(*this, Guard, [&Event](TCustomControl& C) { return C.HandleKey(Event, false); });
}

bool TCustomControlList::HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!HasItems() || !Enabled) return false;
  // The guard has to exist before the first handler is called, since that handler may free the
  // controls or the list itself.
  TDispatchGuard Guard(this);
  return Offer(*this, Guard, [=](TCustomControl& C) { return C.HandleMouse(X, Y, Code); });
}

// Searches forward from the focused control and wraps around. With 4 controls and index 2 focused
// it tries 3, 0 and 1; without a focus it tries 0 to 3. If none of them can be focused, the focus
// stays where it was.
void TCustomControlList::FocusNext() {
  const int32_t N = Count();
  if (N == 0) return;
  const int32_t Start = IndexOf(Focused);
  // With a focused control, N - 1 steps visit all the others and stop short of itself. Without
  // one, Start is -1 and N steps are needed to cover the whole list.
  const int32_t Steps = Start < 0 ? N : N - 1;
  for (int32_t K = 1; K <= Steps; K++) {
    TCustomControl* C = Items[size_t((Start + K) % N)].get();
    if (C->Focusable()) {
      Focused = C;
      return;
    }
  }
}

// The mirror of FocusNext: with 4 controls and index 1 focused it tries 0, 3 and 2.
void TCustomControlList::FocusPrevious() {
  const int32_t N = Count();
  if (N == 0) return;
  int32_t Start = IndexOf(Focused);
  const int32_t Steps = Start < 0 ? N : N - 1;
  // Without a focus the search starts one past the end, so the first step lands on the last
  // control. Steps is worked out before this, because it depends on Start still being negative.
  if (Start < 0) Start = N;
  for (int32_t K = 1; K <= Steps; K++) {
    // N is added before the remainder is taken, as Start - K can be negative and C++ would then
    // give a negative index.
    TCustomControl* C = Items[size_t((Start - K + N) % N)].get();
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
  for (int32_t I = 0; I < L.Count(); I++) {
    TCustomControl* C = L.Items[size_t(I)].get();
    if (C == F || !C->Focusable()) continue;
    // BX only means something on the row BY. Resetting it lets a control on a nearer row win
    // whatever its column. Going down from (10,5), with (2,8), (9,8) and (4,6) in list order, B
    // becomes (2,8), then (9,8) as the closer column, then (4,6) as the nearer row.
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
  for (int32_t I = 0; I < L.Count(); I++) {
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

// Falls back to list order when no row above has a focusable control, so Up on the top row wraps
// around instead of doing nothing.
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
  for (const auto& C : List->Items)
    if (auto* B = dynamic_cast<TCustomButton*>(C.get()); B && !B->Sticky) B->Pressed = false;
}

} // namespace

void TCustomButtonFace::Draw() {
  if (!Visible) return;
  Globals::DrawFrame(X, Y, X + Width, Y + Height, Pressed ? 1 : 0, 2);
  CustomControls::DrawCaption(Caption, Mirrored, X + TextOffset, Y + Height / 2, IsFocused() ? 3 : 0, 2);
}

TCustomButton::TCustomButton(TCustomControlList* AList) : TCustomButtonFace(AList) {}

// By key the button acts when the key goes down, and the release only lifts the button. The mouse
// works the other way: there the click is reported when the left button is released.
bool TCustomButton::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  // OnKey is called first for any key, but its result counts only if the button does not use the
  // key itself.
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int32_t K = Event.KeyCode;
  if (IsConfirmKey(K)) {
    ReleaseButtons(List);
    Pressed = true;
    SetFocus();
    Globals::Redraw = true;
    // OnChange comes last because the handler may close the dialog that holds this button; nothing
    // of the button is used after it.
    if (OnChange) OnChange(this);
    return true;
  }
  // A key release arrives as the key code with the KeyReleased bit set, so the bit is masked off
  // before the code is compared.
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
  // Runs for any mouse event inside the button, moves included, so pointing at a button also lifts
  // the others that are not sticky.
  ReleaseButtons(List);
  Globals::Redraw = true;
  if (Code == MouseLeft) {
    SetFocus();
    Pressed = true;
  } else if (Code == MouseMiddle || Code == MouseRight) {
    SetFocus();
  } else if (Code == MouseLeftReleased) {
    if (!Sticky) Pressed = false;
    if (OnChange) OnChange(this);
  }
  return true;
}

// A code without an entry gives an empty string, not null, so the result can be appended as it is.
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
  // A negative TextOffset keeps the button's default offset.
  if (TextOffset >= 0) B->TextOffset = TextOffset;
  return B;
}

TCustomToggleButton::TCustomToggleButton(TCustomControlList* AList) : TCustomButtonFace(AList) {}

// The loop clears this button too, as it belongs to its own group, so Pressed has to be set after
// it. Afterwards exactly one button of the group in this list is pressed.
void TCustomToggleButton::PressInGroup() {
  if (List)
    for (const auto& C : List->Items)
      if (auto* B = dynamic_cast<TCustomToggleButton*>(C.get()); B && B->Group == Group) B->Pressed = false;
  Pressed = true;
  SetFocus();
  Globals::Redraw = true;
}

bool TCustomToggleButton::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  // Pressing the button that is already down keeps it down and still calls OnChange; a group
  // cannot be switched off this way.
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
  if (Code == MouseLeft) {
    PressInGroup();
  } else if (Code == MouseMiddle || Code == MouseRight) {
    SetFocus();
  } else if (Code == MouseLeftReleased) {
    // The state already changed when the button was pressed; the release only reports it.
    if (OnChange) OnChange(this);
  }
  return true;
}

// --- Toggles --------------------------------------------------------------

TCustomToggleBase::TCustomToggleBase(TCustomControlList* AList) : TCustomCaptionControl(AList) {
  // Left and Right step the value, so the list must not take them to move the focus.
  WantsLeftRight = true;
}

void TCustomToggleBase::Draw() {
  if (!Visible) return;
  // The caption is rebuilt from the state at each draw, so a text assigned to Caption from outside
  // does not last.
  Caption = StateText();
  if (Width > 0 && Height > 0) Globals::FillArea(X, Y, X + Width - 1, Y + Height - 1, 0);
  const bool F = IsFocused();
  // A Width of 0 or less passes -1, which draws the text without clipping.
  CustomControls::DrawCaption(Caption, Mirrored, X, Y, F ? 0 : 2, F ? 3 : 0, Width > 0 ? Width : -1);
}

bool TCustomToggleBase::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || !CustomControls::IsPlain(Event)) return Result;
  const int32_t K = Event.KeyCode;
  if (IsConfirmKey(K) || K == Keys::KeyRight || K == Keys::KeyLeft) {
    // Left steps back; Right, Enter and Space step on.
    Step(K == Keys::KeyLeft ? -1 : 1);
    SetFocus();
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return Result;
}

bool TCustomToggleBase::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  const bool In = Inside(PixelX, PixelY);
  if (In) {
    Globals::Redraw = true;
    // A press only takes the focus. The value steps on the release of the left button, so one
    // click makes one step.
    if (Keys::IsMousePress(Code)) SetFocus();
    if (Code == MouseLeftReleased) {
      Step(1);
      if (OnChange) OnChange(this);
      return true;
    }
  }
  // The wheel follows the focus and not the pointer: a focused toggle steps even while the pointer
  // is elsewhere.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    Step(Code == MouseWheelDown ? -1 : 1);
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return In;
}

TCustomToggle::TCustomToggle(TCustomControlList* AList) : TCustomToggleBase(AList) {}

void TCustomToggle::Step(int32_t) { Checked = !Checked; }

TCustomMultiToggle::TCustomMultiToggle(TCustomControlList* AList) : TCustomToggleBase(AList) {}

// Items is indexed from Min, not from 0: with Min = 1, Value = 3 shows Items[2]. A value without
// an item shows as empty text. The difference is taken in 64 bits so that extreme values cannot
// overflow.
std::string TCustomMultiToggle::StateText() const {
  const int64_t Index = int64_t(Value) - Min;
  return Index >= 0 && Index < int64_t(Items.size()) ? Items[size_t(Index)] : std::string();
}

void TCustomMultiToggle::Step(int32_t Direction) {
  const int64_t V = int64_t(Value) + Direction;
  // Wraps at both ends: with Min = 0 and Max = 2, a step on from 2 gives 0 and a step back from 0
  // gives 2.
  Value = V > Max ? Min : V < Min ? Max : int32_t(V);
}

// --- The slider -----------------------------------------------------------

TCustomThumbbar* CustomControls::PendingThumbbar = nullptr;

TCustomThumbbar::TCustomThumbbar(TCustomControlList* AList) : TCustomControl(AList) {
  // These flags keep the list's focus keys away from the slider while it is focused. The page keys
  // have no action of its own, but this way they still reach OnKey.
  WantsLeftRight = true;
  WantsHomeEnd = true;
  WantsPageKeys = true;
}

TCustomThumbbar::~TCustomThumbbar() {
  // The value dialog can outlive the slider. Clearing the pointer makes ThumbbarValueEntered do
  // nothing instead of writing to a freed control.
  if (CustomControls::PendingThumbbar == this) CustomControls::PendingThumbbar = nullptr;
}

void TCustomThumbbar::Draw() {
  if (!Visible) return;
  const bool F = IsFocused();
  if (Width > 0) Globals::FillArea(X, Y, X + Width - 1, Y, 0);
  // A text for the lowest or highest value replaces the bar while the value is at that end. The
  // lower text is drawn from the left edge, the upper one is aligned to the right edge.
  if (!MinText.empty() && Value == Min) {
    CustomControls::DrawCaption(MinText, Mirrored, X, Y, F ? 3 : 2, 0, Width);
  } else if (!MaxText.empty() && Value == Max) {
    const int32_t Length = int32_t(std::min<size_t>(MaxText.size(), 0xFFFF));
    CustomControls::DrawCaption(MaxText, Mirrored, X + Width - Length, Y, F ? 3 : 2, 0);
  } else {
    Globals::DrawThumbbar(X, Y, Width, Min, Max, Value, F, -1, 0, -1);
  }
  char Number[16];
  // The hexadecimal form shows only the low byte, so 300 appears as 2C.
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
    // The factors multiply: Control with Shift steps by 8, and all three together by 64. The sum
    // is made in 64 bits and then limited, so a step near the end of the range stops at Min or
    // Max.
    int64_t Step = (Event.Modifiers & ModCtrl) ? 2 : 1;
    if (Event.Modifiers & ModShift) Step *= 4;
    if (Event.Modifiers & ModAlt) Step *= 8;
    Value = int32_t(K == Keys::KeyRight ? std::min<int64_t>(int64_t(Value) + Step, Max)
                                        : std::max<int64_t>(int64_t(Value) - Step, Min));
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  // Tested after the arrows, as they accept the modifiers that are refused for the keys below.
  if (!CustomControls::IsPlain(Event)) return Result;

  if (K == Keys::KeyBackspace || K == Keys::KeySpace || (K >= '0' && K <= '9') || K == Keys::KeyDelete ||
      (K >= Keys::KeyKeypad0 && K <= Keys::KeyKeypad0 + 9)) {
    // The key that opens the dialog is also its first edit, so it is passed on and not lost.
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
    if (Code == MouseLeft) {
      SetFocus();
      if (Width > 0) {
        const int64_t CW = FontMetrics::CharWidth;
        const int64_t Span = int64_t(Width) * CW - CW / 2;
        // Maps the pixel offset to the range, with the last half cell left out of the span so that
        // Max can be reached. With Width = 10, cells of 8 pixels and a range of 0 to 64, the span
        // is 76: offset 38 gives 32 and offset 76 gives 64. Offset 79 gives 66, which the next
        // line limits to 64.
        const int64_t V = int64_t(Min) + (int64_t(PixelX) - int64_t(X) * CW) * (int64_t(Max) - Min) / Span;
        Value = int32_t(std::max<int64_t>(std::min<int64_t>(V, Max), Min));
        if (OnChange) OnChange(this);
      }
      return true;
    }
    if (Code == MouseMiddle || Code == MouseRight) SetFocus();
  }
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    Value = Code == MouseWheelDown ? int32_t(std::max<int64_t>(int64_t(Value) - 1, Min))
                      : int32_t(std::min<int64_t>(int64_t(Value) + 1, Max));
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return In;
}

// The text the dialog opens with: the current value with the key applied to it. For 12, the key 3
// gives 123, Backspace gives 1 and Delete gives an empty text. Space, and a keypad digit without
// Num Lock, leave 12 as it is.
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

// Takes the text of the value dialog for the slider that opened it. Empty text means 0, brought
// into the range; a number is limited to the range, so 999 with Max = 127 gives 127. Text that is
// no number, or does not fit 32 bits, leaves the value alone, but OnChange is called all the same.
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
    // std::from_chars accepts a minus sign but no plus sign, so one leading plus is skipped. In
    // "+-5" it is kept, which makes the parse fail instead of reading -5.
    if (*First == '+' && Last - First > 1 && First[1] != '-') First++;
    const auto [End, Error] = std::from_chars(First, Last, Parsed, 10);
    // The parse must have used the whole text; otherwise "12x" would count as 12.
    if (Error == std::errc() && End == Last) {
      if (Parsed > T->Max) Parsed = T->Max;
      if (Parsed < T->Min) Parsed = T->Min;
      T->Value = Parsed;
    }
  }
  if (T->OnChange) T->OnChange(T);
  Globals::Redraw = true;
}

// Cancelling leaves the slider's value as it was, so there is nothing to undo.
void CustomControls::ThumbbarValueCancelled(bool) {}

// --- Boxes, dialog frames, labels and lines --------------------------------

TCustomStatic::TCustomStatic(TCustomControlList* AList, TStaticStyle AStyle)
    : TCustomCaptionControl(AList), Style(AStyle) {
  TabStop = false;
}

// The frame takes the outermost cells and the fill what lies inside them. A box of 10 x 5 at the
// origin has its frame on columns 0 to 9 and its fill on columns 1 to 8; a box 2 cells wide or
// high has no inside to fill.
void TCustomStatic::DrawBox(int32_t Frame, int32_t Fill) {
  Globals::DrawFrame(X, Y, X + Width - 1, Y + Height - 1, uint8_t(Frame), 2);
  if (Width > 2 && Height > 2) Globals::FillArea(X + 1, Y + 1, X + Width - 2, Y + Height - 2, Fill);
}

void TCustomStatic::DrawLabel() {
  // A label without a width is drawn in full. Otherwise the indent uses up part of the width, and
  // a label whose indent leaves no room is skipped: a negative rest passed on as the length would
  // switch the clipping off.
  if (Width <= 0)
    CustomControls::DrawCaption(Caption, Mirrored, X + Indent, Y, TextColor, BackColor);
  else if (Indent < Width)
    CustomControls::DrawCaption(Caption, Mirrored, X + Indent, Y, TextColor, BackColor, Width - Indent);
}

void TCustomStatic::Draw() {
  if (!Visible) return;
  switch (Style) {
  case ssBox: DrawBox(FrameStyle, FillColor); break;
  case ssDialogBox: {
    DrawBox(22, 2);
    const int32_t Length = int32_t(std::min<size_t>(Caption.size(), 0xFFFF));
    // Centres the caption on the third row of the box: with Width = 40 and 11 characters it starts
    // 14 cells from the left edge.
    CustomControls::DrawCaption(Caption, Mirrored, X + (Width - Length) / 2, Y + 2, 0, 2);
    break;
  }
  case ssText: DrawLabel(); break;
  case ssLine:
    for (int32_t I = 0; I < Width; I++) Globals::DrawChar(LineChar, X + I, Y, TextColor, BackColor);
    break;
  }
}

bool TCustomStatic::HandleKey(const TKeyEvent& Event, bool Force) {
  return Visible && Enabled && TCustomControl::HandleKey(Event, Force);
}

bool TCustomStatic::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  return Visible && Enabled && TCustomControl::HandleMouse(PixelX, PixelY, Code);
}

namespace {

// A static control of the style at its cells (nil without a list).
TCustomStatic* CreateStatic(TCustomControlList* List, TStaticStyle Style, int32_t X, int32_t Y, int32_t Width,
                            int32_t Height) {
  if (!List) return nullptr;
  auto* S = new TCustomStatic(List, Style); // owned by the list
  S->X = X;
  S->Y = Y;
  S->Width = Width;
  S->Height = Height;
  return S;
}

} // namespace

TCustomBox* CustomControls::CreateBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                      int32_t FrameStyle, int32_t FillColor) {
  TCustomStatic* S = CreateStatic(List, ssBox, X, Y, Width, Height);
  if (S) {
    S->FrameStyle = FrameStyle;
    S->FillColor = FillColor;
  }
  return S;
}

TCustomDialogBox* CustomControls::CreateDialogBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                                  int32_t Height, const std::string& Caption) {
  TCustomStatic* S = CreateStatic(List, ssDialogBox, X, Y, Width, Height);
  if (S) S->Caption = Caption;
  return S;
}

namespace {

// A label or a line: one row in the given colours.
TCustomStatic* CreateRow(TCustomControlList* List, TStaticStyle Style, int32_t X, int32_t Y, int32_t Width,
                         int32_t TextColor, int32_t BackColor) {
  TCustomStatic* S = CreateStatic(List, Style, X, Y, Width, 1);
  if (S) {
    S->TextColor = TextColor;
    S->BackColor = BackColor;
  }
  return S;
}

} // namespace

TCustomText* CustomControls::CreateText(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                        const std::string& Caption, int32_t TextColor, int32_t BackColor) {
  TCustomStatic* S = CreateRow(List, ssText, X, Y, Width, TextColor, BackColor);
  if (S) S->Caption = Caption;
  return S;
}

TCustomLine* CustomControls::CreateLine(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                        uint8_t LineChar, int32_t TextColor, int32_t BackColor) {
  TCustomStatic* S = CreateRow(List, ssLine, X, Y, Width, TextColor, BackColor);
  if (S) S->LineChar = LineChar;
  return S;
}

// --- Helpers --------------------------------------------------------------

void CustomControls::DrawCaption(const std::string& Text, bool Mirrored, int32_t Column, int32_t Row,
                                 int32_t Foreground, int32_t Background, int32_t MaxLength) {
  // A negative MaxLength means no clipping, whereas 0 is a real limit.
  if (MaxLength >= 0) {
    if (Mirrored)
      Globals::DrawFlipTextClipped(Text, MaxLength, Column, Row, Foreground, Background);
    else
      Globals::DrawTextClipped(Text, MaxLength, Column, Row, Foreground, Background);
  } else if (Mirrored) {
    Globals::DrawFlipText(Text, Column, Row, Foreground, Background);
  } else {
    Globals::DrawText(Text, Column, Row, Foreground, Background);
  }
}

TCharSet CustomControls::CharRange(uint8_t First, uint8_t Last) {
  TCharSet Set;
  // The counter is wider than the bounds, so a range ending at 255 still ends; an 8-bit counter
  // would wrap to 0 and loop forever. If First is above Last, the set stays empty.
  for (int32_t C = First; C <= Last; C++) Set.set(size_t(C));
  return Set;
}

bool CustomControls::IsPlain(const TKeyEvent& Event) {
  // Only the modifiers in ModCommand count; any other modifier bit leaves the key plain.
  return (Event.Modifiers & Keys::ModCommand) == 0;
}
