// The 16-colour palette with its seven built-in presets, the mouse cursor's art
// and the glyph tables of frames.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace Globals {

struct TPaletteEntry {
  uint8_t Red, Green, Blue; // 0..63 each
};
using TPalette = std::array<TPaletteEntry, 16>;

constexpr int32_t Transparent = 16; // as a colour: nothing is drawn
constexpr int32_t DefaultPalettePreset = 2;

extern TPalette Palette;
extern std::array<std::array<uint8_t, 4>, 16> PaletteColors; // R, G, B, A bytes
extern std::array<std::array<float, 4>, 16> PaletteFloats;   // 0..1
extern const std::array<TPalette, 7> PalettePresets;

// Makes PaletteColors and PaletteFloats from Palette.
void ApplyPalette();
// A palette entry packed as the bytes R, G, B, A of a little-endian 32-bit value.
uint32_t PackedPaletteColor(int32_t Index);

// The mouse cursor: 32 rows of 32 characters, "X" outline (colour 0), "." inside
// (colour 11), anything else transparent.
using TCursorArt = std::array<std::string, 32>;
extern const TCursorArt DefaultMouseCursorArt;
extern TCursorArt MouseCursorArt;
extern uint32_t CursorOutlineColor;
extern uint32_t CursorFillColor;
extern uint32_t CursorColorKey;
// The first value of k := k x 805902725 + 428149040 (from 0) that is neither 0
// nor one of the two colours.
uint32_t MakeCursorColorKey(uint32_t Outline, uint32_t Fill);
// Paints the 32 x 32 cursor image (packed pixels, row-major): the key everywhere,
// then the art. Sets the cursor colours and key from the palette.
void PaintMouseCursorPixels(uint32_t* Pixels);

// Frame glyphs: top-left, top-right, bottom-left, bottom-right, top, bottom, left, right.
extern const std::array<std::array<uint8_t, 8>, 3> FrameGlyphSets;
// The (light, shadow) colours of a frame style's low two bits.
void FrameStyleColours(int32_t Style, int32_t& Light, int32_t& Shadow);

} // namespace Globals
