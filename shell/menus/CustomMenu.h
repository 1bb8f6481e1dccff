// The old-style menus: a main menu that Escape opens and five submenus that open from
// it, text-mode boxes laid out in character cells, kept on a stack whose top menu takes
// the keys and the mouse.
#pragma once
#include <cstdint>
#include <string>

namespace UnitWin32Core {
struct TKeyEvent;
}

constexpr int32_t MenuMaxItems = 16;

struct TMenu {
  int32_t X = 0, Y = 0;   // top-left cell
  int32_t Width = 0;      // width of the item captions in cells
  int32_t ItemCount = 0;  // 1..16
  int32_t Selected = 0;   // highlighted item
  int32_t Pressed = -1;   // item held down by key or mouse, -1 none
  std::string Caption;
  std::string Items[MenuMaxItems];
  // Item rectangles in cells, stored by the last draw.
  int32_t ItemLeft[MenuMaxItems] = {};
  int32_t ItemRight[MenuMaxItems] = {};
  int32_t ItemTop[MenuMaxItems] = {};
  int32_t ItemBottom[MenuMaxItems] = {};
  void (*OnSelect)(int32_t Index) = nullptr;
};

namespace CustomMenu {

constexpr int32_t MaxOpen = 8;

extern TMenu* Stack[MaxOpen];
extern int32_t Count; // open menus, 0..8

extern TMenu MainMenu;
extern TMenu FileMenu;
extern TMenu PlaybackMenu;
extern TMenu SampleMenu;
extern TMenu InstrumentMenu;
extern TMenu ExtendedMenu;

// Fills the six menus (start-up).
void CreateMenus();
void OpenMainMenu();
void OpenFileMenu();
void OpenPlaybackMenu();
void OpenSampleMenu();
void OpenInstrumentMenu();
void OpenExtendedMenu();
// Closes every old-style menu.
void CloseAll();

void DrawMenu(TMenu& Menu);
// Every open menu, the bottom one first.
void Draw();
// Input for the top menu (when one is open); mouse in logical pixels.
void HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);

} // namespace CustomMenu
