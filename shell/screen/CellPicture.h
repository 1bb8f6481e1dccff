// The cells of a frame drawn by the processor into one picture. A text screen is
// thousands of tiny quads (a background and a glyph per cell), and a software GL
// driver pays dearly for every one of them: the GL back end draws the cells that
// open a frame into this picture instead and hands the driver one quad. The pixels
// are exactly those the quads give: fills in the palette colour, glyph pixels in
// the glyph's colour where the font atlas covers them fully (the atlas holds
// nothing in between).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/screen/Font.h"

namespace Screen {

class TCellPicture {
public:
  using TColour = std::array<uint8_t, 4>; // R G B A

  // Starts an empty (transparent black) picture of Width x Height pixels.
  void Begin(int32_t Width, int32_t Height);
  // A rectangle in an opaque colour, clipped to the picture.
  void Fill(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TColour& Colour);
  // A glyph of Width (at most 32) x Height pixels, one mask a row (bit k: column k
  // set), in Colour with its top-left corner at (X, Y); Mirrored draws it right to left.
  void Glyph(const uint32_t* RowMasks, int32_t Width, int32_t Height, int32_t X, int32_t Y, bool Mirrored,
             const TColour& Colour);
  // One pixel, clipped to the picture.
  void Pixel(int32_t X, int32_t Y, const TColour& Colour);

  bool Empty() const { return !Touched; }
  int32_t Width() const { return PictureWidth; }
  int32_t Height() const { return PictureHeight; }
  // Rows bottom-up, as GL keeps a texture that was drawn into, 4 bytes a pixel (R G B A).
  const uint8_t* Pixels() const { return reinterpret_cast<const uint8_t*>(Data.data()); }

private:
  // Where the screen's row Y starts in Data.
  size_t RowStart(int64_t Y) const { return size_t(PictureHeight - 1 - Y) * size_t(PictureWidth); }

  std::vector<uint32_t> Data; // each pixel's four bytes in memory order
  int32_t PictureWidth = 0, PictureHeight = 0;
  bool Touched = false;
};

// The row masks of glyphs Width pixels wide drawn in Width / 2 pixels (the atlas
// sampled at the nearest texel): each pixel shows the glyph column under its
// centre, the right-hand one where the centre falls between two.
std::vector<uint32_t> HalfGlyphRowMasks(const std::vector<uint32_t>& Masks, int32_t Width);

// The 8-bit colour a GL colour component becomes in the framebuffer.
uint8_t ColourByte(float Component);

// The row masks of the atlas's 256 glyphs of Width x Height pixels (Height masks
// each): a pixel is set where the atlas covers it.
std::vector<uint32_t> GlyphRowMasks(const std::vector<uint8_t>& Atlas, const Globals::TFontAtlasLayout& Layout,
                                    int32_t Width, int32_t Height);

} // namespace Screen
