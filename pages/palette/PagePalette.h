// Page 12, the palette: three sliders per colour of the 16-colour screen palette with a
// swatch beside them, and the seven built-in palettes on buttons. Every change shows on
// the whole screen at once; the palette is read from config.ini at start-up and written
// back at shut-down.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "shell/pages/Pages.h"

class TCustomControl;

namespace PagePalette {

inline constexpr std::array<const char*, 7> PresetNames = {
    "Light Blue", "Gold", "Camouflage", "Midnight Tracking", "Pine Colours", "Soundtracker", "Volcanic"};

// The config.ini key of each component. The keys of green and blue are swapped: "blue"
// holds green and "green" holds blue, as the files written so far keep them.
inline constexpr std::array<const char*, 3> ComponentKeys = {"red", "blue", "green"};

// The change callback of every slider and preset button.
void OnControlChange(TCustomControl* Sender);
// The sliders moved to the palette, and the palette made the screen's colours.
void ApplyPalette();

// The palette's rows of the settings (the record's Settings): the sections
// "palettecolor0" to "palettecolor15", each value read keeping the current one when
// missing and limited to 0..63.
std::span<const SettingsTable::TSetting> PaletteSettings();

// Made: the controls (colour 0's red slider focused) on the palette read with the
// settings, then the palette applied to the screen.
extern const Pages::TPageRecord Record;

} // namespace PagePalette
