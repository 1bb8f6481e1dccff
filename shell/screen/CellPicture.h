// The cells of a frame drawn by the processor into one picture. A text screen is
// thousands of tiny quads (a background and a glyph per cell), and a software GL
// driver pays dearly for every one of them: the GL back end draws the cells that
// open a frame into this picture instead and hands the driver one quad. The pixels
// are exactly those the quads give: fills in the palette colour, glyph pixels in
// the glyph's colour where the font atlas covers them fully (the atlas holds
// nothing in between).
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/screen/Font.h"
#include "shell/screen/Screen.h"

namespace Screen {

class TCellPicture {
public:
  using TColour = std::array<uint8_t, 4>; // R G B A

  // Starts an empty (transparent black) picture of Width x Height pixels.
  void Begin(int32_t Width, int32_t Height);
  // Starts a picture over the last one, of its size: only the rows of Areas
  // (whole rows, columns aside) are cleared and drawn into; the others keep their pixels.
  void Redraw(const std::vector<TScreenArea>& Areas);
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
  // Whether row Row of Pixels() kept the last picture's pixels (Redraw).
  bool RowKept(int32_t Row) const { return !Open.empty() && !Open[size_t(PictureHeight - 1 - Row)]; }
  // Whether nothing drawn into the screen's rows Y .. Y + Height - 1 would land
  // (they all keep the last picture's pixels, or lie outside).
  bool Closed(int32_t Y, int32_t Height) const {
    if (OpenBefore.empty()) return false;
    const int64_t Top = std::clamp<int64_t>(Y, 0, PictureHeight);
    const int64_t Bottom = std::clamp<int64_t>(int64_t(Y) + std::max(Height, 0), Top, PictureHeight);
    return OpenBefore[size_t(Bottom)] == OpenBefore[size_t(Top)];
  }

private:
  // Where the screen's row Y starts in Data.
  size_t RowStart(int64_t Y) const { return size_t(PictureHeight - 1 - Y) * size_t(PictureWidth); }

  // Whether the screen's row Y is drawn into.
  bool Drawn(int64_t Y) const { return Open.empty() || Open[size_t(Y)]; }

  std::vector<uint32_t> Data; // each pixel's four bytes in memory order
  std::vector<uint8_t> Open;  // per screen row, after Redraw: drawn into (empty: every row)
  std::vector<int32_t> OpenBefore; // after Redraw: how many rows above a row are drawn into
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
