// The shell's engine and pages without a window, as the shell's tests and the benchmarks set them up: the settings at their defaults, a sound output of the caller's making, the dialogs and menus empty, and the pages on the base screen.
#pragma once
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"

namespace HeadlessShell {

inline void CloseMenus() {
  CustomMenu::CloseAll();
  CustomTopMenu::CloseAll();
  CustomPopupMenu::CloseAll();
}

// The engine with Factory's output and Clock's time (both kept until DestroyEngine),
// the settings at their defaults, the dialogs and menus made and closed, page 1 shown.
inline void CreateEngine(MainCore::TFrameClock* Clock, MainCore::TSoundOutputFactory Factory) {
  MainCore::SetFrameClock(Clock);
  Globals::BuildScreenRatios();
  MainCore::ResetUIState();
  MainCore::SetDefaultSettings();
  Globals::OutputMode = 0;
  Globals::CommandLineFileName.clear();
  Globals::FileName.clear();
  MainCore::HasWindow = false;
  MainCore::SetSoundOutputFactory(std::move(Factory));
  MainCore::CreateEngine();
  Dialog::Init();
  CustomMenu::CreateMenus();
  CustomTopMenu::CreateMenus();
  CloseMenus();
  Globals::InitStatusMessage();
  Globals::MouseActive = true;
  Globals::Page = 1;
}

inline void DestroyEngine() {
  CloseMenus();
  Dialog::Done();
  MainCore::DestroyEngine();
  MainCore::SetSoundOutputFactory(nullptr);
  MainCore::SetFrameClock(nullptr);
  MainCore::SetDefaultSettings();
}

// The pages' screen: the built-in font, 640 x 400 pixels in 80 x 50 cells, rescale
// mode; then every page's controls.
inline void CreatePagesOnTheBaseScreen() {
  Globals::LoadFontBytes(nullptr, 0, 0);
  Globals::ScreenWidth = 640;
  Globals::ScreenHeight = 400;
  Globals::ScreenColumns = 80;
  Globals::ScreenRows = 50;
  Globals::ResizeMode = false;
  MainCore::Steps::CreatePages();
}

} // namespace HeadlessShell
