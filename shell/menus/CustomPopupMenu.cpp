// Popup menus: the caller's record opened as the only popup, drawn as a raised box of
// pixel rows, with its key and mouse rules.
#include "shell/menus/CustomPopupMenu.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/window/UnitWin32Core.h"

namespace CustomPopupMenu {

// Points to records that belong to the callers, so a record must outlive its time on the stack.
// Popup uses slot 0 and sets Count to 1, replacing an open popup.
TPopupMenu* Stack[MaxOpen] = {};
int32_t Count = 0;

namespace {

using UnitWin32Core::TKeyEvent;
using Keys::KeyDown, Keys::KeyEnd, Keys::KeyEnter, Keys::KeyEscape, Keys::KeyHome, Keys::KeyKeypadEnter,
    Keys::KeyLeft, Keys::KeyReleased, Keys::KeyRight, Keys::KeySpace, Keys::KeyUp, Keys::ModAlt, Keys::ModCtrl,
    Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseRightReleased;

constexpr int32_t ModNotShift = ModCtrl | ModAlt;

TPopupMenu* Top() { return Count >= 1 && Count <= MaxOpen ? Stack[Count - 1] : nullptr; }

void CloseTop() {
  if (Count > 0) Count--;
  Globals::Redraw = true;
}

// Performs an item: the popup closes first, so that the action may open another one.
void Select(TPopupMenu& Menu, int32_t Index) {
  // A negative index is normal here: HandleMouse passes Pressed, which is -1 when no item was
  // held. The popup then stays open.
  if (Index < 0 || Index >= std::min(Menu.ItemCount, PopupMenuMaxItems)) return;
  CloseTop();
  if (Menu.OnSelect != nullptr) Menu.OnSelect(Index);
}

} // namespace

// The caller fills in the position, captions, ItemCount and OnSelect beforehand; the selection,
// size and item rectangles are set here.
void Popup(TPopupMenu& Menu) {
  Stack[0] = &Menu;
  Count = 1;
  Menu.Selected = 0;
  Menu.Pressed = -1;
  KeepOnScreen(Menu);
  Globals::Redraw = true;
}

void CloseAll() {
  for (TPopupMenu*& M : Stack) M = nullptr;
  Count = 0;
}

// Works out the rectangles and box size in pixels from the position and captions. If CharHeight
// were 16, item 1 would start 24 below Y and three items would make a box 68 high. One pixel row
// between neighbouring items belongs to neither.
void LayoutMenu(TPopupMenu& Menu) {
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int32_t N = std::clamp(Menu.ItemCount, 0, PopupMenuMaxItems);
  int32_t Width = 0;
  for (int32_t I = 0; I < N; I++) {
    Menu.ItemLeft[I] = Menu.X + 4;
    Menu.ItemRight[I] = Menu.X + int32_t(Menu.Items[I].size()) * CW + 8;
    Menu.ItemTop[I] = Menu.Y + (CH + 4) * I + 4;
    Menu.ItemBottom[I] = Menu.ItemTop[I] + CH + 3;
    Width = std::max(Width, Menu.ItemRight[I] - Menu.ItemLeft[I]);
  }
  Menu.Width = Width;
  Menu.Height = N * (CH + 4) + 8;
}

// The first layout supplies the size needed for the limits, the second moves the item rectangles
// along with the box.
void KeepOnScreen(TPopupMenu& Menu) {
  LayoutMenu(Menu);
  // The box spans X..X + Width and Y..Y + Height, its edges included.
  Menu.X = std::max(std::min(Menu.X, Globals::ScreenWidth - 1 - Menu.Width), 0);
  // With a screen 480 high and a box of 68, Y is at most 411, putting the bottom edge on row 479.
  // The outer max wins for a box larger than the screen, which then starts at 0.
  Menu.Y = std::max(std::min(Menu.Y, Globals::ScreenHeight - 1 - Menu.Height), 0);
  LayoutMenu(Menu);
}

void DrawMenu(TPopupMenu& Menu) {
  using namespace Globals;
  const int32_t CH = FontMetrics::CharHeight;
  const int32_t N = std::clamp(Menu.ItemCount, 0, PopupMenuMaxItems);
  // Laid out afresh on each draw, so changed captions or a new position also reach the mouse test.
  LayoutMenu(Menu);
  const int32_t X = Menu.X, Y = Menu.Y;
  FillAreaPixels(X, Y, X + Menu.Width, Y + Menu.Height, 2);
  for (int32_t I = N - 1; I >= 0; I--) {
    const int32_t G = I == Menu.Pressed ? 1 : 2;
    FillAreaPixels(X + 1, Menu.ItemTop[I], X + Menu.Width, Menu.ItemTop[I] + CH - 1, G);
    DrawTextPixels(Menu.Items[I], Menu.ItemLeft[I], Menu.ItemTop[I], I == Menu.Selected ? 3 : 0, G);
  }
  // Comes last because the item bars run as far as X + Width, the column of the right edge.
  DrawBevel(Menu);
}

void DrawBevel(const TPopupMenu& Menu) {
  const float L = float(Menu.X), T = float(Menu.Y), R = float(Menu.X + Menu.Width),
              B = float(Menu.Y + Menu.Height);
  Globals::BeginLines();
  Globals::DrawLine(3, L, T, R, T, 1);
  Globals::DrawLine(3, L, T, L, B, 1);
  Globals::DrawLine(1, L, B, R, B, 1);
  Globals::DrawLine(1, R, T, R, B, 1);
  Globals::EndLines();
}

// Gives -1 between items or beside a caption. Each rectangle follows its own caption's length, so
// short items react over a narrower stretch.
int32_t ItemAt(const TPopupMenu& Menu, int32_t X, int32_t Y) {
  const int32_t N = std::clamp(Menu.ItemCount, 0, PopupMenuMaxItems);
  for (int32_t I = 0; I < N; I++)
    if (X >= Menu.ItemLeft[I] && X < Menu.ItemRight[I] && Y >= Menu.ItemTop[I] && Y < Menu.ItemBottom[I])
      return I;
  return -1;
}

// The edges count as inside, unlike in ItemAt, so a point can be in the box and on no item.
bool InBox(const TPopupMenu& Menu, int32_t X, int32_t Y) {
  return X >= Menu.X && X <= Menu.X + Menu.Width && Y >= Menu.Y && Y <= Menu.Y + Menu.Height;
}

void Draw() {
  const int32_t N = std::clamp(Count, 0, MaxOpen);
  for (int32_t I = 0; I < N; I++)
    if (Stack[I] != nullptr) DrawMenu(*Stack[I]);
}

void HandleKey(const TKeyEvent& Event) {
  TPopupMenu* Menu = Top();
  if (Menu == nullptr) return;
  Globals::Redraw = true;
  // Stays 0 for an empty menu, so Selected never turns negative; Select then rejects that index.
  const int32_t Last = std::max(std::min(Menu->ItemCount, PopupMenuMaxItems) - 1, 0);
  Menu->Pressed = -1;
  switch (Event.KeyCode) {
  case KeyEnter:
  case KeySpace:
  case KeyKeypadEnter:
  case KeyRight:
    Menu->Pressed = Menu->Selected;
    break;
  case KeyEscape:
    if ((Event.Modifiers & ModNotShift) == 0) CloseTop();
    break;
  case KeyLeft: CloseTop(); break;
  case KeyUp: Menu->Selected = std::max(Menu->Selected - 1, 0); break;
  case KeyHome: Menu->Selected = 0; break;
  case KeyDown: Menu->Selected = std::min(Menu->Selected + 1, Last); break;
  case KeyEnd: Menu->Selected = Last; break;
  case KeyEnter + KeyReleased:
  case KeySpace + KeyReleased:
  case KeyKeypadEnter + KeyReleased:
  case KeyRight + KeyReleased:
    // Cleared before Select, whose callback may open this same record again; nothing here touches
    // it afterwards.
    Menu->Pressed = -1;
    Select(*Menu, Menu->Selected);
    break;
  default: break;
  }
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  TPopupMenu* Menu = Top();
  if (Menu == nullptr) return;
  Globals::Redraw = true;
  const int32_t Item = ItemAt(*Menu, X, Y);
  if (Item >= 0) Menu->Selected = Item;
  const bool Inside = InBox(*Menu, X, Y);
  if (Code == MouseRightReleased) {
    CloseTop();
  } else if (Code == MouseLeftReleased) {
    // The item held at the press is performed, not the one under the pointer: press on item 1,
    // release over item 2, and item 1 runs. A release without a press carries -1 and does nothing.
    const int32_t Index = Menu->Pressed;
    Menu->Pressed = -1;
    if (Inside) Select(*Menu, Index);
  } else if (Code == MouseLeft) {
    if (Inside) {
      // A press in the box but between items holds the item last highlighted.
      Menu->Pressed = Menu->Selected;
    } else {
      // A press outside dismisses the popup without performing anything.
      CloseTop();
    }
  }
}

} // namespace CustomPopupMenu
