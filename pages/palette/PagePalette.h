// Page 12, the palette: three sliders per colour of the 16-colour screen palette with a
// swatch beside them, and the seven built-in palettes on buttons. Every change shows on
// the whole screen at once; the palette is read from config.ini at start-up and written
// back at shut-down.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomButton;
class TCustomControl;
class TCustomControlList;
class TCustomThumbbar;
class TINI;

namespace PagePalette {

// The page's control list; nil before CreateControls and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
// The sliders, colour by colour, each colour's red, green and blue; and the preset
// buttons in the order of Globals::PalettePresets. Owned by ControlList.
extern std::array<TCustomThumbbar*, 48> Thumbbars;
extern std::array<TCustomButton*, 7> PresetButtons;

inline constexpr std::array<const char*, 7> PresetNames = {
    "Light Blue", "Gold", "Camouflage", "Midnight Tracking", "Pine Colours", "Soundtracker", "Volcanic"};

// The config.ini key of each component. The keys of green and blue are swapped: "blue"
// holds green and "green" holds blue, as the files written so far keep them.
inline constexpr std::array<const char*, 3> ComponentKeys = {"red", "blue", "green"};

// Start-up: the palette from config.ini, the controls (colour 0's red slider focused),
// then the palette applied to the screen.
void CreateControls();
// Shut-down: the palette written to config.ini, then the controls freed.
void DestroyControls();
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);

// The change callback of every slider and preset button.
void OnControlChange(TCustomControl* Sender);
// The sliders moved to the palette, and the palette made the screen's colours.
void ApplyPalette();

// The sections "palettecolor0" to "palettecolor15": each value read keeps the current
// one when missing and is limited to 0..63; writing puts all 48 keys in one rewrite.
void ReadPalette(const TINI& Ini);
void WritePalette(TINI& Ini);

extern const Pages::TPageRecord Record;

} // namespace PagePalette
