// The dialogs' and menus' place in the program's life: made at start-up, drawn over
// every frame's page (old-style menus, top menu, popup menus, then the dialogs), freed
// at shut-down.
#pragma once

namespace DialogsAndMenus {

// The empty dialog stack, the menus' records, no popup open; installs Draw as the
// frame's menu and dialog step.
void Create();
// Frees the dialogs still open.
void Destroy();
// The open menus, then the open dialogs, the bottom one first.
void Draw();

} // namespace DialogsAndMenus
