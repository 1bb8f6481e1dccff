// The top menu bar: File, Playback, Pages and Help along the top edge of the screen,
// opened with Shift+Escape or shown while the mouse is over it; each bar item opens a
// drop-down submenu laid out in pixels.
#pragma once
#include <cstdint>

#include "shell/menus/CustomPopupMenu.h"

namespace CustomTopMenu {

constexpr int32_t MaxOpen = 8;

extern TTopMenu Bar;
extern TTopMenu FileMenu;
extern TTopMenu PlaybackMenu;
extern TTopMenu PagesMenu;
extern TTopMenu HelpMenu;

extern bool BarOpen;  // opened by key
extern bool BarHover; // the mouse is over the bar
extern TTopMenu* Stack[MaxOpen];
extern int32_t Count; // open submenus, 0 or 1

// Fills the bar and the four submenus (start-up).
void CreateMenus();
// Shift+Escape: the bar opens with its first item selected.
void Open();
// Opens submenu 0 File, 1 Playback, 2 Pages or 3 Help as the only one (other indexes
// do nothing); the bar's OnSelect.
void OpenSubmenu(int32_t Index);
// Opens a submenu and places it under its bar item.
void OpenSubmenuUnderItem(int32_t Index);
// Closes the submenu (the bar stays as it is).
void CloseSubmenus();
// Closes the submenu and hides the bar.
void CloseAll();
// The bar is shown: opened, hovered or with an open submenu.
bool Shown();

// The bar (when shown), then the open submenu.
void Draw();
void HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);

} // namespace CustomTopMenu
