// The palette page: its sliders, swatches and preset buttons, the changes they make to
// the screen's palette, and the palette's sections of config.ini.
#include "pages/palette/PagePalette.h"
#include "pages/palette/PagePaletteControls.h"

#include <algorithm>
#include <vector>

#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/MainCore.h"
#include "shell/core/SettingsTable.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/GLScreen.h"

namespace PagePalette {

namespace {

TControls C;

// Component C (0 red, 1 green, 2 blue) of a palette entry.
uint8_t& Component(Globals::TPaletteEntry& Entry, int32_t C) {
  return C == 0 ? Entry.Red : C == 1 ? Entry.Green : Entry.Blue;
}

std::string Section(int32_t Colour) { return "palettecolor" + std::to_string(Colour); }


// Colour I stands in column group I div 7 and row slot I mod 7: seven colours down the
// left, seven in the middle, the last two at the top right.
int32_t GroupColumn(int32_t Colour) { return 27 * (Colour / 7); }
int32_t SlotRow(int32_t Colour) { return 5 * (Colour % 7); }

void CreateColourControls(TControlBuilder& Build) {
  for (int32_t I = 0; I < 16; ++I) Build.Box({9 + GroupColumn(I), 13 + SlotRow(I), 11, 5, 17, 0});
  for (int32_t I = 0; I < 16; ++I) Build.Box({3 + GroupColumn(I), 13 + SlotRow(I), 6, 5, 17, I});
  for (int32_t I = 0; I < 48; ++I) {
    const int32_t Colour = I / 3, Part = I % 3;
    TCustomThumbbar* Bar = Build.Slider({10 + GroupColumn(Colour), 14 + SlotRow(Colour) + Part, 9}, 0, 63);
    Bar->Value = Component(Globals::Palette[size_t(Colour)], Part);
    C.Thumbbars[size_t(I)] = Bar;
  }
}

void CreatePresetButtons(TControlBuilder& Build) {
  for (size_t P = 0; P < PresetNames.size(); ++P) {
    C.PresetButtons[P] = Build.Button({55, 27 + 3 * int32_t(P), 22, 2}, PresetNames[P]);
    C.PresetButtons[P]->TextOffset = 3;
  }
}

// The palette's new colours everywhere they are drawn: the screen, the mouse cursor
// (its texture exists only with a window) and what the pages keep drawn, such as the
// sample list's waveform (there is none before the engine makes the song: at start-up
// the palette is read before that).
void ShowPalette() {
  Globals::ApplyPalette();
  if (MainCore::HasWindow) Globals::CreateMouseCursor();
  if (Globals::Track != nullptr) Pages::PaletteChanged();
}

bool MoveComponent(TCustomControl* Sender) {
  for (int32_t I = 0; I < 48; ++I)
    if (Sender == C.Thumbbars[size_t(I)]) {
      Component(Globals::Palette[size_t(I / 3)], I % 3) = uint8_t(C.Thumbbars[size_t(I)]->Value);
      ApplyPalette();
      return true;
    }
  return false;
}

bool PickPreset(TCustomControl* Sender) {
  for (size_t P = 0; P < C.PresetButtons.size(); ++P)
    if (Sender == C.PresetButtons[P]) {
      Globals::Palette = Globals::PalettePresets[P];
      ApplyPalette();
      return true;
    }
  return false;
}

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgPalette), OnControlChange);
  Build.Label({57, 25, "Predefined Palettes"});
  CreateColourControls(Build);
  CreatePresetButtons(Build);
  Build.List.Focused = C.Thumbbars[0];
  ShowPalette();
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void OnControlChange(TCustomControl* Sender) {
  if (!MoveComponent(Sender)) PickPreset(Sender);
}

void ApplyPalette() {
  for (int32_t I = 0; I < 48; ++I)
    if (C.Thumbbars[size_t(I)] != nullptr)
      C.Thumbbars[size_t(I)]->Value = Component(Globals::Palette[size_t(I / 3)], I % 3);
  ShowPalette();
  Globals::Redraw = true;
}

std::span<const SettingsTable::TSetting> PaletteSettings() {
  static const std::vector<SettingsTable::TSetting> Rows = [] {
    std::vector<SettingsTable::TSetting> Table;
    for (int32_t I = 0; I < 16; ++I)
      for (int32_t C = 0; C < 3; ++C)
        Table.push_back({.Section = Section(I),
                         .Key = ComponentKeys[size_t(C)],
                         .Variable = &Component(Globals::Palette[size_t(I)], C),
                         .Least = 0,
                         .Most = 63});
    return Table;
  }();
  return Rows;
}

const Pages::TPageRecord Record = {.Number = Pages::pgPalette,
                                   .Title = "Palette Configuration (Ctrl-F12)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Settings = PaletteSettings};

} // namespace PagePalette
