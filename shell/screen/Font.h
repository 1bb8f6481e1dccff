// The character cell metrics, the fonts (the built-in 8 x 8 font, font.cfg in its
// raw forms and the packed OXVF bitmap format) and the pixels of the font atlas.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FontMetrics {
extern int32_t CharWidth;     // 1..32, 8 with the built-in font
extern int32_t CharHeight;    // 1..32
extern int32_t HalfCharWidth; // CharWidth >> 1
} // namespace FontMetrics

// A decoded OXVF font: header and packed data as read, and 256 glyphs of
// 32 x 32 pixels (one byte 0 or 1 each, row-major), of which the top-left
// Width x Height pixels are used.
struct TBitmapFont {
  static constexpr int32_t GlyphSide = 32;
  uint8_t Width = 0;
  uint8_t Height = 0;
  std::vector<uint8_t> Raw;    // the 14-byte header and the data
  std::vector<uint8_t> Pixels; // 256 x 32 x 32
  uint8_t Pixel(int32_t Glyph, int32_t Row, int32_t Column) const {
    return Pixels[(size_t(Glyph) * GlyphSide + size_t(Row)) * GlyphSide + size_t(Column)];
  }
};

namespace OXVF {
constexpr size_t HeaderSize = 14;
constexpr size_t MaxDataSize = 32768;
constexpr size_t MaxFileSize = HeaderSize + MaxDataSize; // 32782
// Whether Data starts with a valid header: magic "OXVF", width and height 1..32,
// a data size of at most 32768 that equals width x height x 32, and that much data.
bool ValidHeader(const uint8_t* Data, size_t Size);
// Decodes a font whose header is valid; false otherwise.
bool Decode(const uint8_t* Data, size_t Size, TBitmapFont& Font);
} // namespace OXVF

namespace FontFile {
// The built-in 8 x 8 font: 256 glyphs of 8 bytes and the markers 0x12 0x02.
extern const std::array<uint8_t, 2050> DefaultFont;
} // namespace FontFile

namespace Globals {

constexpr size_t FontDataSize = 2050;
constexpr uint8_t FontMarker0 = 0x12;
constexpr uint8_t FontMarker1 = 0x02;

// The raw 8 x 8 font: 8 rows per glyph, the most significant bit leftmost, then the markers.
extern std::array<uint8_t, FontDataSize> FontData;
extern TBitmapFont BitmapFont;
extern bool OXVFFontLoaded;

// Takes a font from the bytes of a font.cfg (Bytes: the file's first bytes, up to
// 32782; FileSize: the whole file's size). False when they hold no usable font.
bool LoadFontBytes(const uint8_t* Bytes, size_t Count, size_t FileSize);
// Loads FontFile (normally the program directory's font.cfg) or the built-in
// font, sets the cell metrics and the base screen size. False only when no usable
// font exists at all (the program must end).
bool LoadFont(const std::string& FontFile);
// Whether the glyph Char has its pixel (Row, Column) set in the font in use.
bool GlyphPixel(int32_t Char, int32_t Row, int32_t Column);

// The font atlas: 16 x 16 cells of (CharWidth + 4) x (CharHeight + 4) pixels.
struct TFontAtlasLayout {
  int32_t CellWidth = 0;  // CharWidth + 4
  int32_t CellHeight = 0;
  int32_t UsedWidth = 0;  // 16 x CharWidth + 80
  int32_t UsedHeight = 0;
  int32_t Width = 0;      // texture size: powers of two
  int32_t Height = 0;
  // Top-left texel of a glyph's pixels.
  int32_t GlyphX(int32_t Char) const { return (Char & 15) * CellWidth + 2; }
  int32_t GlyphY(int32_t Char) const { return ((Char >> 4) & 15) * CellHeight + 2; }
  // A texel inside the solid white block.
  int32_t WhiteX() const { return UsedWidth - 4; }
  int32_t WhiteY() const { return UsedHeight - 4; }
};
TFontAtlasLayout FontAtlasLayout();
// The atlas pixels (4 bytes each, R G B A), built by BuildFontAtlasPixels.
extern std::vector<uint8_t> FontAtlasPixels;
void BuildFontAtlasPixels();

} // namespace Globals
