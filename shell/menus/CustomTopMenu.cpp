// The top menu bar and its four submenus: drawing, the bar's hover and key rules, and
// the submenus' actions.
#include "shell/menus/CustomTopMenu.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/MenuActions.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/window/UnitWin32Core.h"

namespace CustomTopMenu {

// Keeps the bar and its submenus as shared menu records and turns keys and mouse events into
// changes of their Selected, Pressed and open state. CreateMenus must fill the records first. Keys
// go to the bar while no submenu is open and to the open submenu otherwise; the mouse goes to the
// bar while it is over it. A press marks an item and its release acts: on the bar it opens the
// submenu, in a submenu it calls OnSelect, which checks the index, closes everything and hands
// over to MenuActions.
TTopMenu Bar;
TTopMenu FileMenu;
TTopMenu PlaybackMenu;
TTopMenu PagesMenu;
TTopMenu HelpMenu;

bool BarOpen = false;
bool BarHover = false;
TTopMenu* Stack[MaxOpen] = {};
int32_t Count = 0;

namespace {

using UnitWin32Core::TKeyEvent;
using Keys::IsEnterKey, Keys::KeyDown, Keys::KeyEnd, Keys::KeyEscape, Keys::KeyHome, Keys::KeyLeft,
    Keys::KeyPageDown, Keys::KeyPageUp, Keys::KeyReleased, Keys::KeyRight, Keys::KeySpace, Keys::KeyUp, Keys::ModAlt,
    Keys::ModCtrl, Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseRightReleased;
using enum Pages::TPageNumber;

// Escape closes with or without Shift, but not while Ctrl or Alt is down.
constexpr int32_t ModNotShift = ModCtrl | ModAlt;
constexpr int32_t BarItems = 4;

// In the order of the bar's captions in CreateMenus, because a bar index picks both.
TTopMenu* const Submenus[BarItems] = {&FileMenu, &PlaybackMenu, &PagesMenu, &HelpMenu};

// The bar's item rectangles and size for the current font (the draw stores them too).
void LayoutBar() {
  // Each item is as wide as its text, with one character of space after it. With 8-pixel
  // characters File spans 8 to 40, Playback 48 to 112, Pages 120 to 160 and Help 168 to 200.
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  int32_t X = 8;
  for (int32_t I = 0; I < BarItems; I++) {
    const int32_t Length = int32_t(Bar.Items[I].size());
    Bar.ItemLeft[I] = X;
    Bar.ItemRight[I] = X + Length * CW;
    Bar.ItemTop[I] = 0;
    Bar.ItemBottom[I] = CH + 5;
    X += (Length + 1) * CW;
  }
  Bar.X = 0;
  Bar.Y = 0;
  const int32_t Columns = Globals::ScreenWidth > 0 ? Globals::ScreenWidth / CW : 80;
  Bar.Width = Columns * CW;
  Bar.Height = CH + 5;
}

void Fill(TTopMenu& Menu, const char* Caption, std::initializer_list<const char*> Items,
          void (*OnSelect)(int32_t)) {
  // The fresh record also clears position, selection and rectangles, so the count starts at 0 and
  // serves as the write index; the items must fit PopupMenuMaxItems.
  Menu = TTopMenu{};
  Menu.Caption = Caption;
  for (const char* Item : Items) Menu.Items[Menu.ItemCount++] = Item;
  Menu.OnSelect = OnSelect;
}

// Every top-menu action closes the submenu and hides the bar first.
bool Valid(const TTopMenu& Menu, int32_t Index) { return Index >= 0 && Index < Menu.ItemCount; }

void FileSelect(int32_t Index) {
  // A mouse release without a press in the menu passes -1, which must leave the menu open and run
  // nothing.
  if (!Valid(FileMenu, Index)) return;
  CloseAll();
  MenuActions::FileAction(Index);
}

// Playback submenu indexes 0..5 are the old-style menu's 0..5; 6 is its 8.
void PlaybackSelect(int32_t Index) {
  if (!Valid(PlaybackMenu, Index)) return;
  CloseAll();
  // PlaybackAction's 6 and 7 reinitialise the sound and show the settings, which this submenu does
  // not offer, so its last item has to skip them.
  MenuActions::PlaybackAction(Index == 6 ? 8 : Index);
}

// The Pages submenu's items: each switches to its page, and those marked Activate then
// call the page's Activate (the help item does not: it leaves the help text unfocused).
struct TPageItem {
  const char* Caption;
  Pages::TPageNumber Page;
  bool Activate;
};
// CreateMenus copies the captions in this order, so a PagesMenu index is also an index here and
// rows can be moved or added in this one place.
constexpr TPageItem PageItems[] = {
    {"Help                                 (F1)", pgHelp, false},
    {"MIDI Screen                    (Shift-F1)", pgMIDIScreen, false},
    {"Pattern Editor                       (F2)", pgPatternEditor, false},
    {"Sample List                          (F3)", pgSampleList, false},
    {"Sample Library                  (Ctrl-F3)", pgSampleLibrary, false},
    {"Instrument List                      (F4)", pgInstrumentList, false},
    {"Instrument Library              (Ctrl-F4)", pgInstrumentLibrary, false},
    {"Info Page                            (F5)", pgInfo, false},
    {"Settings                       (Shift-F5)", pgSettings, false},
    {"Load Module                          (F9)", pgLoadModule, true},
    {"Modular Editor                  (Ctrl-F9)", pgModularEditor, true},
    {"Message Editor                 (Shift-F9)", pgMessageEditor, false},
    {"Save Module                         (F10)", pgSaveModule, true},
    {"Order List+Channel Settings         (F11)", pgOrderList, false},
    {"System Info                    (Ctrl-F11)", pgSystemInfo, true},
    {"Song Variables                      (F12)", pgVariables, false},
    {"Palette Configuration          (Ctrl-F12)", pgPalette, false},
};

void PagesSelect(int32_t Index) {
  if (!Valid(PagesMenu, Index)) return;
  CloseAll();
  const TPageItem& Item = PageItems[Index];
  // The order list goes its own way because choosing it also sets or toggles the drum view; its
  // Activate flag is not read.
  if (Item.Page == pgOrderList)
    MenuActions::ShowOrderList();
  else if (Item.Activate)
    MenuActions::ShowPage(Item.Page);
  else
    MenuActions::SwitchPage(Item.Page);
}

void HelpSelect(int32_t Index) {
  if (!Valid(HelpMenu, Index)) return;
  CloseAll();
  MenuActions::ShowPage(Index == 0 ? pgHelp : pgAbout);
}

TTopMenu* OpenMenu() { return Count >= 1 && Count <= MaxOpen ? Stack[Count - 1] : nullptr; }

int32_t BarItemAt(int32_t X, int32_t Y) { return CustomPopupMenu::ItemAt(Bar, X, Y); }

bool IsPress(int32_t KeyCode) {
  return IsEnterKey(KeyCode) || KeyCode == KeySpace;
}
bool IsRelease(int32_t KeyCode) { return KeyCode >= KeyReleased && IsPress(KeyCode - KeyReleased); }

void BarKey(const TKeyEvent& Event) {
  Bar.Pressed = -1;
  const int32_t Code = Event.KeyCode;
  // A press only marks the item; the submenu opens on release. Were it opened on the press, the
  // release of Enter or Space would reach SubmenuKey and run the submenu's first item at once.
  if (IsPress(Code) || Code == KeyDown) {
    Bar.Pressed = Bar.Selected;
  } else if (Code == KeyEscape) {
    if ((Event.Modifiers & ModNotShift) == 0) BarOpen = false;
  } else if (Code == KeyRight) {
    Bar.Selected = std::min(Bar.Selected + 1, BarItems - 1);
  } else if (Code == KeyLeft) {
    Bar.Selected = std::max(Bar.Selected - 1, 0);
  } else if (Code == KeyHome) {
    Bar.Selected = 0;
  } else if (Code == KeyEnd) {
    Bar.Selected = BarItems - 1;
  } else if (IsRelease(Code) || Code == KeyDown + KeyReleased) {
    OpenSubmenuUnderItem(Bar.Selected);
    Bar.Pressed = -1;
  }
}

void SubmenuKey(TTopMenu& Menu, const TKeyEvent& Event) {
  Menu.Pressed = -1;
  const int32_t Code = Event.KeyCode;
  const int32_t Last = std::max(Menu.ItemCount - 1, 0);
  // Wraps after each single step, so paging runs through the ends: in a 6-item menu Page Down from
  // 4 goes 5, 0, 1, 2. With Last held at 0 or more, an empty menu stays on 0.
  auto Step = [&](int32_t Direction, int32_t Times) {
    for (int32_t I = 0; I < Times; I++) {
      Menu.Selected += Direction;
      if (Menu.Selected < 0) Menu.Selected = Last;
      if (Menu.Selected > Last) Menu.Selected = 0;
    }
  };
  if (IsPress(Code)) {
    Menu.Pressed = Menu.Selected;
  } else if (Code == KeyEscape) {
    if ((Event.Modifiers & ModNotShift) == 0) CloseSubmenus();
  } else if (Code == KeyUp) {
    Step(-1, 1);
  } else if (Code == KeyDown) {
    Step(1, 1);
  } else if (Code == KeyPageUp) {
    Step(-1, 4);
  } else if (Code == KeyPageDown) {
    Step(1, 4);
  } else if (Code == KeyHome) {
    Menu.Selected = 0;
  } else if (Code == KeyEnd) {
    Menu.Selected = Last;
  } else if (Code == KeyRight) {
    Bar.Selected = std::min(Bar.Selected + 1, BarItems - 1);
    OpenSubmenuUnderItem(Bar.Selected);
  } else if (Code == KeyLeft) {
    Bar.Selected = std::max(Bar.Selected - 1, 0);
    OpenSubmenuUnderItem(Bar.Selected);
  } else if (IsRelease(Code)) {
    if (Menu.OnSelect != nullptr) Menu.OnSelect(Menu.Selected);
    Menu.Pressed = -1;
  }
}

} // namespace

void CreateMenus() {
  Fill(Bar, " Main Menu", {"File", "Playback", "Pages", "Help"}, &OpenSubmenu);
  // Done here already because the mouse test and the submenu placement read the bar's rectangles,
  // possibly before the first draw.
  LayoutBar();
  Fill(FileMenu, "File Menu",
       {"Load...           (F9)", "New...        (Ctrl-N)", "Save Current  (Ctrl-S)", "Save As...       (F10)",
        "Fullscreen    (Ctrl-D)", "Quit          (Ctrl-Q)"},
       FileSelect);
  Fill(PlaybackMenu, " Playback Menu",
       {"Show Infopage          (F5)", "Play Song         (Ctrl-F5)", "Play Pattern           (F6)",
        "Play from Order  (Shift-F6)", "Play from Mark/Cursor  (F7)", "Stop                   (F8)",
        "Calculate Length   (Ctrl-P)"},
       PlaybackSelect);
  Fill(PagesMenu, "Pages Menu", {}, PagesSelect);
  for (const TPageItem& Item : PageItems) PagesMenu.Items[PagesMenu.ItemCount++] = Item.Caption;
  Fill(HelpMenu, "Help Menu", {"Help         (F1)", "About   (Ctrl+F1)"}, HelpSelect);
  for (TTopMenu*& M : Stack) M = nullptr;
  Count = 0;
  BarOpen = BarHover = false;
}

void Open() {
  BarOpen = true;
  Bar.Selected = 0;
  Bar.Pressed = -1;
  Globals::Redraw = true;
}

void OpenSubmenu(int32_t Index) {
  if (Index < 0 || Index >= BarItems) return;
  TTopMenu& Menu = *Submenus[Index];
  Stack[0] = &Menu;
  Count = 1;
  Menu.Selected = 0;
  Menu.Pressed = -1;
  Globals::Redraw = true;
}

void OpenSubmenuUnderItem(int32_t Index) {
  if (Index < 0 || Index >= BarItems) return;
  OpenSubmenu(Index);
  TTopMenu& Menu = *Submenus[Index];
  // The box starts one pixel left of the item and one below the bar: an item at 48 gives X 47.
  // KeepOnScreen comes last because it works from X and Y, and its layout makes the rectangles
  // valid for a mouse event before the next draw.
  Menu.X = Bar.ItemLeft[Index] - 1;
  Menu.Y = Bar.Y + Bar.Height + 1;
  CustomPopupMenu::KeepOnScreen(Menu);
}

void CloseSubmenus() {
  Count = 0;
  Globals::Redraw = true;
}

void CloseAll() {
  Count = 0;
  BarHover = false;
  BarOpen = false;
  Globals::Redraw = true;
}

bool Shown() { return BarOpen || BarHover || Count > 0; }

void Draw() {
  if (!Shown()) return;
  using namespace Globals;
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  // Cleared after the Shown test, so a bar shown by hover alone is still painted this time and
  // gone at the next draw.
  if (!MouseActive) BarHover = false;
  FillAreaPixels(0, 0, 80 * CW - 1, CH + 5, 2);
  LayoutBar();
  for (int32_t I = 0; I < BarItems; I++)
    DrawTextPixels(Bar.Items[I], Bar.ItemLeft[I], 4, I == Bar.Selected ? 3 : 0, 2);
  CustomPopupMenu::DrawBevel(Bar);
  const int32_t N = std::clamp(Count, 0, MaxOpen);
  for (int32_t I = 0; I < N; I++)
    if (Stack[I] != nullptr) CustomPopupMenu::DrawMenu(*Stack[I]);
}

void HandleKey(const TKeyEvent& Event) {
  if (!Shown()) return;
  Globals::Redraw = true;
  if ((BarOpen || BarHover) && Count == 0) {
    BarKey(Event);
  } else if (TTopMenu* Menu = OpenMenu()) {
    SubmenuKey(*Menu, Event);
  }
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  // The bar's rectangle counts its right edge, one pixel past the screen where the bar
  // spans it: a pointer there is beside the window, not over the bar.
  const bool InBar = CustomPopupMenu::InBox(Bar, X, Y) && X < Globals::ScreenWidth && Y < Globals::ScreenHeight;
  BarHover = InBar && Globals::MouseActive;
  // A bar opened by key becomes a hovered one, so it goes away when the mouse leaves it, unless a
  // submenu is open.
  if (BarHover) BarOpen = false;
  if (!Shown()) return;
  Globals::Redraw = true;
  if (InBar) {
    const int32_t Item = BarItemAt(X, Y);
    if (Item >= 0) {
      Bar.Selected = Item;
      if (Count > 0) OpenSubmenuUnderItem(Item);
    }
    if (Code == MouseLeftReleased) {
      // Opens the item the button went down on, even if the pointer has moved since; Pressed is -1
      // if there was no press on the bar.
      if (Bar.Pressed >= 0 && Bar.Pressed < BarItems) OpenSubmenuUnderItem(Bar.Pressed);
      Bar.Pressed = -1;
    } else if (Code == MouseLeft) {
      Bar.Pressed = Bar.Selected;
    }
    return;
  }
  TTopMenu* Menu = OpenMenu();
  if (Menu == nullptr) return;
  // From here the bar is shown only as long as the submenu: closing that with a click outside
  // hides both.
  BarOpen = false;
  const int32_t Item = CustomPopupMenu::ItemAt(*Menu, X, Y);
  if (Item >= 0) Menu->Selected = Item;
  const bool Inside = CustomPopupMenu::InBox(*Menu, X, Y);
  if (Code == MouseRightReleased) {
    CloseSubmenus();
  } else if (Code == MouseLeftReleased) {
    // Taken and cleared before the call. The pressed item counts, not the one under the pointer:
    // pressed on 1 and released over 3 runs 1.
    const int32_t Index = Menu->Pressed;
    Menu->Pressed = -1;
    if (Inside && Menu->OnSelect != nullptr) Menu->OnSelect(Index);
  } else if (Code == MouseLeft) {
    if (Inside) {
      Menu->Pressed = Menu->Selected;
    } else {
      CloseSubmenus();
      Menu->Pressed = -1;
    }
  }
}

} // namespace CustomTopMenu
