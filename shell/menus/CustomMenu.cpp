// The old-style menus: the main menu, its five submenus, their drawing in character
// cells and the key and mouse rules of the top menu on the stack.
#include "shell/menus/CustomMenu.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/MenuActions.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/window/UnitWin32Core.h"

namespace CustomMenu {

// Borrowed pointers to the records below. Closing a menu just lowers Count and leaves its pointer
// behind, so a slot at or above Count means nothing.
TMenu* Stack[MaxOpen] = {};
int32_t Count = 0;

// These records last for the whole run, so a menu can close itself from its own OnSelect and still
// be written to afterwards.
TMenu MainMenu;
TMenu FileMenu;
TMenu PlaybackMenu;
TMenu SampleMenu;
TMenu InstrumentMenu;
TMenu ExtendedMenu;

namespace {

using UnitWin32Core::TKeyEvent;
using Keys::KeyDown, Keys::KeyEnd, Keys::KeyEnter, Keys::KeyEscape, Keys::KeyHome, Keys::KeyKeypadEnter,
    Keys::KeyReleased, Keys::KeySpace, Keys::KeyUp, Keys::ModAlt, Keys::ModCtrl, Keys::MouseLeft,
    Keys::MouseLeftReleased, Keys::MouseRightReleased;
using enum Pages::TPageNumber;

// Ctrl, Alt and Meta bits: Escape with any of them does not close a menu.
constexpr int32_t ModNotShift = ModCtrl | ModAlt;

// The item rectangles in cells (the draw stores them again).
void StoreItemRects(TMenu& Menu) {
  // Three rows per item: frame, text, frame. For the main menu (X 6, Y 14, Width 26) item 1 gets
  // left 8, right 36, top 21, bottom 23. HandleMouse treats right and bottom as exclusive, so rows
  // 21 and 22 react. Storing them at creation lets the mouse test work before the first draw.
  for (int32_t I = 0; I < std::clamp(Menu.ItemCount, 0, MenuMaxItems); I++) {
    Menu.ItemLeft[I] = Menu.X + 2;
    Menu.ItemRight[I] = Menu.X + Menu.Width + 4;
    Menu.ItemTop[I] = Menu.Y + 3 * I + 4;
    Menu.ItemBottom[I] = Menu.Y + 3 * I + 6;
  }
}

// Starts from a blank record, so nothing of an earlier fill survives. Items may hold at most
// MenuMaxItems captions, as the copying loop does not check. Width is the caption column in cells;
// DrawMenu cuts longer captions to it.
void Fill(TMenu& Menu, int32_t X, int32_t Y, int32_t Width, const char* Caption,
          std::initializer_list<const char*> Items, void (*OnSelect)(int32_t)) {
  Menu = TMenu{};
  Menu.X = X;
  Menu.Y = Y;
  Menu.Width = Width;
  Menu.Caption = Caption;
  for (const char* Item : Items) Menu.Items[Menu.ItemCount++] = Item;
  Menu.OnSelect = OnSelect;
  StoreItemRects(Menu);
}

// An action that does not open a submenu closes every old-style menu first.
void Close() {
  Count = 0;
  Globals::Redraw = true;
}

// The menus close before the page changes, so a menu or box that the action itself opens is not
// closed again.
void SwitchAndClose(Pages::TPageNumber Page) {
  Close();
  MenuActions::SwitchPage(Page);
}

// The same, with the page's Activate.
void ShowAndClose(Pages::TPageNumber Page) {
  Close();
  MenuActions::ShowPage(Page);
}

// Index is the position in the caption list given in CreateMenus, so the two must be changed
// together. The cases that open a submenu skip Close, because the main menu has to stay beneath
// it.
void MainSelect(int32_t Index) {
  switch (Index) {
  case 0: OpenFileMenu(); break;
  case 1: OpenPlaybackMenu(); break;
  case 2: SwitchAndClose(pgPatternEditor); break;
  case 3: OpenSampleMenu(); break;
  case 4: OpenInstrumentMenu(); break;
  case 5:
    Close();
    MenuActions::ShowOrderList();
    break;
  case 6: SwitchAndClose(pgVariables); break;
  case 7: OpenExtendedMenu(); break;
  case 8: ShowAndClose(pgHelp); break;
  default: break;
  }
}

// The range is tested before Close, so an index without an action leaves the menu open. The index
// goes on unchanged, which ties the caption order to the numbering in FileAction.
void FileSelect(int32_t Index) {
  if (Index < 0 || Index >= MenuActions::FileItemCount) return;
  Close();
  MenuActions::FileAction(Index);
}

void PlaybackSelect(int32_t Index) {
  if (Index < 0 || Index >= MenuActions::PlaybackItemCount) return;
  Close();
  MenuActions::PlaybackAction(Index);
}

void SampleSelect(int32_t Index) {
  switch (Index) {
  case 0: SwitchAndClose(pgSampleList); break;
  case 1: SwitchAndClose(pgSampleLibrary); break;
  case 2:
    Close();
    Dialog::ShowSamplesReloaded();
    break;
  default: break;
  }
}

void InstrumentSelect(int32_t Index) {
  switch (Index) {
  case 0: SwitchAndClose(pgInstrumentList); break;
  case 1: SwitchAndClose(pgInstrumentLibrary); break;
  default: break;
  }
}

void ExtendedSelect(int32_t Index) {
  switch (Index) {
  case 0: ShowAndClose(pgModularEditor); break;
  case 1: SwitchAndClose(pgMessageEditor); break;
  case 2: SwitchAndClose(pgPalette); break;
  default: break;
  }
}

// Puts the main menu in slot 0 even when the submenu was opened directly, so Escape always leads
// back to it. The main menu's Selected is left alone: coming back finds the same item highlighted.
void OpenSubmenu(TMenu& Menu) {
  Stack[0] = &MainMenu;
  Stack[1] = &Menu;
  Count = 2;
  Menu.Selected = 0;
  Menu.Pressed = -1;
  Globals::Redraw = true;
}

// Null when no menu is open or Count is out of range; both input handlers rely on this one test.
TMenu* Top() { return Count >= 1 && Count <= MaxOpen ? Stack[Count - 1] : nullptr; }

} // namespace

void CreateMenus() {
  Fill(MainMenu, 6, 14, 26, " Main Menu",
       {"File Menu...              ", "Playback Menu...          ", "View Patterns         (F2)",
        "Sample Menu...            ", "Instrument Menu...        ", "View Orders+Channels (F11)",
        "View Variables       (F12)", "Extended Menu...          ", "Help!                 (F1)"},
       MainSelect);
  Fill(FileMenu, 25, 16, 22, "File Menu",
       {"Load...           (F9)", "New...        (Ctrl-N)", "Save Current  (Ctrl-S)", "Save As...       (F10)",
        "Fullscreen    (Ctrl-D)", "Quit          (Ctrl-Q)"},
       FileSelect);
  Fill(PlaybackMenu, 25, 16, 27, " Playback Menu",
       {"Show Infopage          (F5)", "Play Song         (Ctrl-F5)", "Play Pattern           (F6)",
        "Play from Order  (Shift-F6)", "Play from Mark/Cursor  (F7)", "Stop                   (F8)",
        "Reinit Soundcard   (Ctrl-I)", "Driver Screen    (Shift-F5)", "Calculate Length   (Ctrl-P)"},
       PlaybackSelect);
  Fill(SampleMenu, 25, 23, 25, "Sample Menu",
       {"Sample List          (F3)", "Sample Library  (Ctrl-F3)", "Reload Soundcard (Ctrl-G)"}, SampleSelect);
  Fill(InstrumentMenu, 20, 23, 29, "Instrument Menu",
       {"Instrument List          (F4)", "Instrument Library  (Ctrl-F4)"}, InstrumentSelect);
  Fill(ExtendedMenu, 20, 32, 25, " Extended Menu",
       {"Modular Editor (Ctrl-F9)", "Message Editor (Shift-F9)", "Palette Editor (Ctrl-F12)"}, ExtendedSelect);
  for (TMenu*& M : Stack) M = nullptr;
  Count = 0;
}

// Replaces whatever was open, a submenu included, and starts at the first item.
void OpenMainMenu() {
  Stack[0] = &MainMenu;
  Count = 1;
  MainMenu.Selected = 0;
  MainMenu.Pressed = -1;
  Globals::Redraw = true;
}

void OpenFileMenu() { OpenSubmenu(FileMenu); }
void OpenPlaybackMenu() { OpenSubmenu(PlaybackMenu); }
void OpenSampleMenu() { OpenSubmenu(SampleMenu); }
void OpenInstrumentMenu() { OpenSubmenu(InstrumentMenu); }
void OpenExtendedMenu() { OpenSubmenu(ExtendedMenu); }

// Unlike Close above, this does not ask for a redraw.
void CloseAll() { Count = 0; }

void DrawMenu(TMenu& Menu) {
  using namespace Globals;
  const int32_t X = Menu.X, Y = Menu.Y, W = Menu.Width;
  const int32_t N = std::clamp(Menu.ItemCount, 0, MenuMaxItems);
  for (int32_t I = N - 1; I >= 0; I--) {
    const int32_t Row = Y + 3 * I + 5;
    Menu.ItemLeft[I] = X + 2;
    Menu.ItemRight[I] = X + W + 4;
    Menu.ItemTop[I] = Y + 3 * I + 4;
    Menu.ItemBottom[I] = Y + 3 * I + 6;
    DrawFrame(X + 2, Y + 3 * I + 4, X + W + 5, Y + 3 * I + 6, I == Menu.Pressed ? 9 : 8, 2);
    FillArea(X + 4, Row, X + W + 4, Row, 2);
    // The max matters: a negative width turned into size_t would become huge and cut nothing.
    DrawText(Menu.Items[I].substr(0, size_t(std::max(W, 0))), X + 4, Row, I == Menu.Selected ? 3 : 0, 2);
    // The caption fills cells X + 4 to X + W + 3; these two calls cover the cell on either side of
    // it, inside the item's frame.
    DrawChar(0, X + 3, Row, 0, 2);
    DrawChar(0, X + W + 4, Row, 0, 2);
  }
  // The outer frame ends two rows below the last item and the inner one a row below it. With nine
  // items at Y 14, the last item ends on row 44, the inner frame on 45 and the outer on 46.
  DrawFrame(X, Y, X + W + 7, Y + 3 * N + 5, 22, 2);
  DrawFrame(X + 1, Y + 1, X + W + 6, Y + 3 * N + 4, 7, 2);
  FillArea(X + 2, Y + 2, X + W + 5, Y + 3, 2);
  DrawText(Menu.Caption, X + 6, Y + 2, 3, 2);
}

void Draw() {
  const int32_t N = std::clamp(Count, 0, MaxOpen);
  for (int32_t I = 0; I < N; I++)
    if (Stack[I] != nullptr) DrawMenu(*Stack[I]);
}

void HandleKey(const TKeyEvent& Event) {
  TMenu* Menu = Top();
  if (Menu == nullptr) return;
  Globals::Redraw = true;
  // Every key event lets go of the held item, so moving the highlight while Enter is down does not
  // leave an item drawn as pressed.
  Menu->Pressed = -1;
  switch (Event.KeyCode) {
  case KeyEnter:
  case KeySpace:
  case KeyKeypadEnter:
    // Pressing only shows the item as held; the action waits for the matching release code further
    // down.
    Menu->Pressed = Menu->Selected;
    break;
  case KeyEscape:
    // Closes one level: a submenu gives way to the main menu, the main menu to none. Shift does
    // not prevent it.
    if ((Event.Modifiers & ModNotShift) == 0) Count--;
    break;
  case KeyUp: Menu->Selected = std::max(Menu->Selected - 1, 0); break;
  case KeyHome: Menu->Selected = 0; break;
  // The highlight stops at the last item and does not wrap: with nine items, 8 + 1 is cut back to
  // 8. The outer max keeps an empty menu at 0, where ItemCount - 1 would be -1.
  case KeyDown: Menu->Selected = std::max(std::min(Menu->Selected + 1, Menu->ItemCount - 1), 0); break;
  case KeyEnd: Menu->Selected = std::max(Menu->ItemCount - 1, 0); break;
  case KeyEnter + KeyReleased:
  case KeySpace + KeyReleased:
  case KeyKeypadEnter + KeyReleased:
    if (Menu->OnSelect != nullptr) Menu->OnSelect(Menu->Selected);
    // OnSelect may have changed the stack, but Menu still points to the record that got the key.
    // This clears the main menu's held item when it stays open under a new submenu.
    Menu->Pressed = -1;
    break;
  default: break;
  }
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  TMenu* Menu = Top();
  if (Menu == nullptr) return;
  Globals::Redraw = true;
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int32_t N = std::clamp(Menu->ItemCount, 0, MenuMaxItems);
  for (int32_t I = 0; I < N; I++) {
    // The rectangles are in cells and the mouse in pixels, hence the scaling. Outside every item
    // the highlight stays where it was.
    if (X >= Menu->ItemLeft[I] * CW && X < Menu->ItemRight[I] * CW && Y >= Menu->ItemTop[I] * CH &&
        Y < Menu->ItemBottom[I] * CH) {
      Menu->Selected = I;
      break;
    }
  }
  if (Code == MouseRightReleased) {
    Count--;
  } else if (Code == MouseLeftReleased) {
    // Cleared before OnSelect, so that a main menu left beneath its submenu is not drawn with a
    // pressed item.
    Menu->Pressed = -1;
    if (Menu->OnSelect != nullptr) Menu->OnSelect(Menu->Selected);
  } else if (Code == MouseLeft) {
    Menu->Pressed = Menu->Selected;
  }
}

} // namespace CustomMenu
