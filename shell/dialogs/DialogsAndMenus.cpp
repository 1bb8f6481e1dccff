/*
 * Fills the menus and empties the dialog stack before handing Draw to the renderer as a callback,
 * so a frame never draws unfilled records; within a frame, later layers cover earlier ones.
 */
#include "shell/dialogs/DialogsAndMenus.h"

#include "pages/newsong/DialogNewSong.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/screen/MainCoreRender.h"

namespace DialogsAndMenus {

void Create() {
  Dialog::Init();
  DialogNewSong::Init();
  CustomMenu::CreateMenus();
  CustomTopMenu::CreateMenus();
  CustomPopupMenu::CloseAll();
  MainCore::DrawMenusAndDialogs = &Draw;
}

void Destroy() {
  Dialog::Done();
  DialogNewSong::Done();
}

void Draw() {
  CustomMenu::Draw();
  CustomTopMenu::Draw();
  CustomPopupMenu::Draw();
  Dialog::DrawAll();
}

} // namespace DialogsAndMenus
