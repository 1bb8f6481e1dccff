// The palette, its presets, the mouse cursor's art and the frame glyph tables.
#include "shell/screen/Palette.h"

#include "foundation/CPAL.h"
#include "shell/screen/Screen.h"

namespace Globals {

// Holds the colours the screen is drawn with and turns them into the forms that drawing code
// needs. Palette starts as a copy of one preset, with components of 0..63; ApplyPalette derives
// the byte and float tables from it and has to run again after Palette changes. The cursor image
// takes its two colours straight from Palette through PackedPaletteColor, plus a key value that
// marks see-through pixels. The frame tables supply glyph numbers and the light and shadow colours
// for a style.
const std::array<TPalette, 7> PalettePresets = {{
    {{{0, 0, 0}, {10, 25, 45}, {30, 40, 55}, {51, 58, 63}, {63, 21, 21}, {21, 63, 21}, {44, 44, 44}, {22, 22, 22},
      {0, 0, 32}, {0, 0, 42}, {30, 40, 55}, {51, 58, 63}, {44, 44, 44}, {21, 63, 21}, {18, 16, 15}, {12, 11, 10}}},
    {{{0, 0, 0}, {20, 17, 10}, {41, 36, 21}, {63, 55, 33}, {63, 21, 21}, {18, 53, 18}, {38, 37, 36}, {22, 22, 22},
      {0, 0, 32}, {0, 0, 42}, {41, 36, 21}, {48, 49, 46}, {44, 44, 44}, {21, 50, 21}, {18, 16, 15}, {12, 11, 10}}},
    {{{0, 0, 0}, {31, 22, 17}, {45, 37, 30}, {58, 58, 50}, {44, 0, 21}, {63, 63, 21}, {17, 38, 18}, {19, 3, 6},
      {8, 21, 0}, {6, 29, 11}, {14, 39, 29}, {55, 58, 56}, {40, 40, 40}, {35, 5, 21}, {22, 16, 15}, {13, 12, 11}}},
    {{{0, 0, 0}, {0, 8, 16}, {0, 19, 32}, {16, 28, 48}, {63, 21, 21}, {0, 48, 36}, {32, 32, 32}, {22, 22, 22},
      {0, 0, 24}, {0, 0, 32}, {0, 18, 32}, {40, 40, 40}, {32, 32, 32}, {28, 0, 24}, {4, 13, 20}, {6, 7, 11}}},
    {{{0, 0, 0}, {2, 16, 13}, {21, 32, 29}, {51, 58, 63}, {63, 34, 0}, {52, 51, 33}, {42, 41, 33}, {31, 22, 22},
      {12, 10, 16}, {18, 0, 24}, {30, 40, 55}, {58, 58, 33}, {44, 44, 44}, {49, 39, 21}, {13, 15, 14}, {14, 11, 14}}},
    {{{0, 0, 0}, {18, 24, 28}, {35, 42, 47}, {51, 56, 60}, {63, 21, 21}, {21, 63, 22}, {0, 35, 63}, {22, 22, 22},
      {32, 13, 38}, {37, 16, 62}, {27, 40, 55}, {51, 58, 63}, {44, 44, 44}, {21, 63, 21}, {18, 16, 17}, {13, 14, 13}}},
    {{{0, 0, 0}, {25, 9, 0}, {40, 14, 0}, {51, 23, 0}, {63, 8, 16}, {0, 39, 5}, {32, 32, 32}, {0, 20, 20},
      {21, 0, 0}, {28, 0, 0}, {32, 32, 32}, {62, 31, 0}, {40, 40, 40}, {0, 28, 38}, {10, 16, 27}, {8, 11, 19}}},
}};

TPalette Palette = PalettePresets[DefaultPalettePreset];
std::array<std::array<uint8_t, 4>, 16> PaletteColors{};
std::array<std::array<float, 4>, 16> PaletteFloats{};

void ApplyPalette() {
  for (size_t I = 0; I < 16; I++) {
    const TPaletteEntry& E = Palette[I];
    // Multiplying before the integer division maps 63 to exactly 255 and keeps the steps even:
    // {31, 22, 17} becomes 125, 89, 68.
    PaletteColors[I] = {uint8_t(E.Red * 255 / 63), uint8_t(E.Green * 255 / 63), uint8_t(E.Blue * 255 / 63), 255};
    PaletteFloats[I] = {float(E.Red) / 63.0f, float(E.Green) / 63.0f, float(E.Blue) / 63.0f, 1.0f};
  }
  // The same palette indexes now look different, so a frame with unchanged contents still has to
  // be shown again.
  Screen::AppearanceChanged();
}

uint32_t PackedPaletteColor(int32_t Index) {
  // The mask keeps the index inside the table. It also turns 16 into entry 0, so Transparent gives
  // an opaque colour here.
  const TPaletteEntry& E = Palette[size_t(Index & 15)];
  return CPAL::MakeRGBA(uint8_t(E.Red * 255 / 63), uint8_t(E.Green * 255 / 63), uint8_t(E.Blue * 255 / 63), 255);
}

namespace {
TCursorArt MakeDefaultCursorArt() {
  TCursorArt Art;
  const char* Rows[19] = {"X",          "XX",         "X.X",       "X..X",      "X...X",
                          "X....X",     "X.....X",    "X......X",  "X.......X", "X........X",
                          "X.....XXXXX", "X..X..X",   "X.X X..X",  "XX  X..X",  "X    X..X",
                          "     X..X",  "      X..X", "      X..X", "       XX"};
  for (size_t I = 0; I < Art.size(); I++) {
    // The literals end at row 18; the rows below are blank.
    Art[I] = I < 19 ? Rows[I] : "";
    Art[I].resize(32, ' ');
  }
  return Art;
}
} // namespace

const TCursorArt DefaultMouseCursorArt = MakeDefaultCursorArt();
// Must stay below DefaultMouseCursorArt: both are built at start-up in the order written here, and
// this one copies the other.
TCursorArt MouseCursorArt = DefaultMouseCursorArt;
uint32_t CursorOutlineColor = 0;
uint32_t CursorFillColor = 0;
uint32_t CursorColorKey = 0;

// Starting at 0 forces at least one pass, so the result is 428149040 unless that is one of the two
// colours. The arithmetic wraps at 32 bits.
uint32_t MakeCursorColorKey(uint32_t Outline, uint32_t Fill) {
  uint32_t K = 0;
  while (K == 0 || K == Outline || K == Fill) K = K * 805902725u + 428149040u;
  return K;
}

// Pixels must have room for 1024 values.
void PaintMouseCursorPixels(uint32_t* Pixels) {
  CursorOutlineColor = PackedPaletteColor(0);
  CursorFillColor = PackedPaletteColor(11);
  CursorColorKey = MakeCursorColorKey(CursorOutlineColor, CursorFillColor);
  for (size_t Row = 0; Row < 32; Row++)
    for (size_t Column = 0; Column < 32; Column++) {
      // The art can be replaced, so a row shorter than 32 characters is read as blank on its
      // right.
      const char C = Column < MouseCursorArt[Row].size() ? MouseCursorArt[Row][Column] : ' ';
      Pixels[Row * 32 + Column] = C == 'X' ? CursorOutlineColor : C == '.' ? CursorFillColor : CursorColorKey;
    }
}

const std::array<std::array<uint8_t, 8>, 3> FrameGlyphSets = {{
    {139, 138, 137, 136, 134, 129, 132, 131},
    {128, 130, 133, 135, 129, 134, 131, 132},
    {142, 144, 147, 149, 143, 148, 145, 146},
}};

// The mask makes any Style valid: 5 has the low bits 1 and gives Light 1, Shadow 3.
void FrameStyleColours(int32_t Style, int32_t& Light, int32_t& Shadow) {
  static constexpr int32_t Pairs[4][2] = {{3, 1}, {1, 3}, {3, 3}, {1, 1}};
  Light = Pairs[Style & 3][0];
  Shadow = Pairs[Style & 3][1];
}

} // namespace Globals
