// Page 12, the palette: three sliders per colour of the 16-colour screen palette with a
// swatch beside them, and the seven built-in palettes on buttons. Every change shows on
// the whole screen at once; the palette is read from config.ini at start-up and written
// back at shut-down.
#pragma once
#include <array>
#include <cstdint>

#include "shell/pages/Pages.h"

class TCustomControl;
class TINI;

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

// The sections "palettecolor0" to "palettecolor15": each value read keeps the current
// one when missing and is limited to 0..63; writing puts all 48 keys in one rewrite.
void ReadPalette(const TINI& Ini);
void WritePalette(TINI& Ini);

// Made: the palette from config.ini, the controls (colour 0's red slider focused), then
// the palette applied to the screen. Freed: the palette written to config.ini first.
extern const Pages::TPageRecord Record;

} // namespace PagePalette
