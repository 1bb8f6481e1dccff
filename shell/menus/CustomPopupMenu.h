// Popup menus: pixel-positioned lists that a page fills and opens itself (the modular
// editor's context menu). Their drawing also serves the top menu's submenus.
#pragma once
#include <cstdint>
#include <string>

namespace UnitWin32Core {
struct TKeyEvent;
}

constexpr int32_t PopupMenuMaxItems = 101;

// A popup menu or a top menu (the bar and its submenus); positions in logical pixels.
struct TPopupMenu {
  int32_t X = 0, Y = 0;
  int32_t Width = 0, Height = 0; // computed by the draw
  int32_t ItemCount = 0;         // up to 101
  int32_t Selected = 0;
  int32_t Pressed = -1;
  std::string Caption; // not drawn
  std::string Items[PopupMenuMaxItems];
  // Item rectangles, stored by the draw.
  int32_t ItemLeft[PopupMenuMaxItems] = {};
  int32_t ItemRight[PopupMenuMaxItems] = {};
  int32_t ItemTop[PopupMenuMaxItems] = {};
  int32_t ItemBottom[PopupMenuMaxItems] = {};
  void (*OnSelect)(int32_t Index) = nullptr;
};
using TTopMenu = TPopupMenu;

namespace CustomPopupMenu {

constexpr int32_t MaxOpen = 8;

// The records belong to their callers.
extern TPopupMenu* Stack[MaxOpen];
extern int32_t Count; // 0 or 1

// Opens the caller's menu as the only popup; the caller has filled X, Y, ItemCount,
// Items and OnSelect. It opens within the screen (KeepOnScreen).
void Popup(TPopupMenu& Menu);
void CloseAll();

// The item rectangles, Width and Height for the menu's X, Y (the draw does this too).
void LayoutMenu(TPopupMenu& Menu);
// Lays the menu out at its X, Y, moved left and up as far as its box needs to lie within
// the screen (but never past the screen's top-left corner): every popup and submenu
// opens so, wherever it was asked to open.
void KeepOnScreen(TPopupMenu& Menu);
// The item whose stored rectangle holds the point (left and top inclusive), or -1.
int32_t ItemAt(const TPopupMenu& Menu, int32_t X, int32_t Y);
// Whether the point lies in the menu's box, edges included.
bool InBox(const TPopupMenu& Menu, int32_t X, int32_t Y);
// The raised bevel around the menu's box: light top and left, dark bottom and right.
void DrawBevel(const TPopupMenu& Menu);
// Lays out and draws one menu at its X, Y (also the top menu's submenus).
void DrawMenu(TPopupMenu& Menu);
void Draw();
void HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);

} // namespace CustomPopupMenu
