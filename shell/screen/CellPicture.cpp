// The cells of a frame drawn by the processor into one picture.
#include "shell/screen/CellPicture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Screen {

namespace {
// The low Width bits of Mask in reverse order.
uint32_t Mirror(uint32_t Mask, int32_t Width) {
  uint32_t Reversed = 0;
  // Bit K goes to bit Width - 1 - K, and bits at or above Width are dropped: with Width 8,
  // 00000110 becomes 01100000.
  for (int32_t K = 0; K < Width; K++) Reversed |= ((Mask >> K) & 1u) << (Width - 1 - K);
  return Reversed;
}

uint32_t Packed(const TCellPicture::TColour& Colour) {
  // Copying the bytes keeps R G B A in memory order on a machine of either endianness, which is
  // what Pixels hands out.
  uint32_t Value;
  std::memcpy(&Value, Colour.data(), 4);
  return Value;
}
} // namespace

uint8_t ColourByte(float Component) {
  // Clamping comes first, so that a component outside 0..1 cannot wrap round in the byte. Halves
  // round up: 0.5 gives 127.5 and so 128.
  return uint8_t(std::lround(std::clamp(Component, 0.0f, 1.0f) * 255.0f));
}

std::vector<uint32_t> GlyphRowMasks(const std::vector<uint8_t>& Atlas, const Globals::TFontAtlasLayout& Layout,
                                    int32_t Width, int32_t Height) {
  std::vector<uint32_t> Masks(size_t(256) * size_t(std::max(Height, 0)), 0);
  const auto Covered = [&](int64_t X, int64_t Y) {
    if (X < 0 || Y < 0 || X >= Layout.Width || Y >= Layout.Height) return false;
    // The fourth byte of a texel, its alpha, decides whether it is covered.
    const size_t At = (size_t(Y) * size_t(Layout.Width) + size_t(X)) * 4 + 3;
    return At < Atlas.size() && Atlas[At] != 0;
  };
  for (int32_t C = 0; C < 256; C++)
    for (int32_t Row = 0; Row < Height; Row++) {
      uint32_t Mask = 0;
      // A mask has 32 bits, so columns from 32 on are left out.
      for (int32_t Column = 0; Column < std::min(Width, 32); Column++)
        if (Covered(int64_t(Layout.GlyphX(C)) + Column, int64_t(Layout.GlyphY(C)) + Row)) Mask |= 1u << Column;
      Masks[size_t(C) * size_t(Height) + size_t(Row)] = Mask;
    }
  return Masks;
}

std::vector<uint32_t> HalfGlyphRowMasks(const std::vector<uint32_t>& Masks, int32_t Width) {
  // For Width 8, Half is 4 and the pixels show columns 1, 3, 5 and 7; for Width 5, Half is 2 and
  // they show columns 1 and 3. A Width below 2 makes Half 0: the inner loop then never runs, so
  // nothing is divided by 0, and the masks stay empty.
  const int64_t Full = std::clamp(Width, 0, 32), Half = Full / 2;
  std::vector<uint32_t> Halves(Masks.size(), 0);
  for (size_t I = 0; I < Masks.size(); I++)
    for (int64_t K = 0; K < Half; K++) {
      // The centre of pixel K lies (2K + 1) * Full / (2 * Half) columns into the glyph.
      const int64_t Column = (2 * K + 1) * Full / (2 * Half);
      Halves[I] |= ((Masks[I] >> Column) & 1u) << K;
    }
  return Halves;
}

void TCellPicture::Begin(int32_t Width, int32_t Height) {
  PictureWidth = std::max(Width, 0);
  PictureHeight = std::max(Height, 0);
  Data.assign(size_t(PictureWidth) * size_t(PictureHeight), 0);
  // With both vectors empty every row is open: Drawn answers true and Closed false until a Redraw
  // fills them.
  Open.clear();
  OpenBefore.clear();
  Touched = false;
}

void TCellPicture::Redraw(const std::vector<TScreenArea>& Areas) {
  // The size comes from the last Begin. Touched stays as it was, because the rows that are kept
  // may still hold drawn pixels.
  Open.assign(size_t(PictureHeight), 0);
  for (const TScreenArea& R : Areas)
    for (int32_t Y = std::max(R.Top, 0); Y < std::min(R.Bottom, PictureHeight); Y++) {
      Open[size_t(Y)] = 1;
      std::fill_n(&Data[RowStart(Y)], size_t(PictureWidth), 0u);
    }
  // Running counts let Closed test a span of rows with one comparison. With rows 1 and 2 of four
  // open the counts are 0, 0, 1, 2, 2: row 3 compares 2 with 2 and is closed, row 1 compares 0
  // with 1 and is not.
  OpenBefore.assign(size_t(PictureHeight) + 1, 0);
  for (size_t Y = 0; Y < Open.size(); Y++) OpenBefore[Y + 1] = OpenBefore[Y] + Open[Y];
}

void TCellPicture::Fill(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TColour& Colour) {
  // The edges are worked out in 64 bits so that X + Width cannot overflow. A negative width or
  // height ends as an empty rectangle and draws nothing.
  const int64_t Left = std::max<int64_t>(X, 0), Top = std::max<int64_t>(Y, 0);
  const int64_t Right = std::min<int64_t>(int64_t(X) + Width, PictureWidth);
  const int64_t Bottom = std::min<int64_t>(int64_t(Y) + Height, PictureHeight);
  if (Left >= Right || Top >= Bottom) return;
  Touched = true;
  const uint32_t Value = Packed(Colour);
  for (int64_t Row = Top; Row < Bottom; Row++)
    if (Drawn(Row)) std::fill_n(&Data[RowStart(Row) + size_t(Left)], size_t(Right - Left), Value);
}

void TCellPicture::Glyph(const uint32_t* RowMasks, int32_t Width, int32_t Height, int32_t X, int32_t Y,
                         bool Mirrored, const TColour& Colour) {
  Touched = true;
  Width = std::clamp(Width, 0, 32);
  if (Width == 0) return;
  // The columns inside the picture, as a mask over the glyph's columns.
  const int64_t First = std::max<int64_t>(0, -int64_t(X));
  const int64_t Last = std::min<int64_t>(Width, int64_t(PictureWidth) - X); // exclusive
  if (First >= Last) return;
  // At X = -3 and Width 8, First is 3 and Last is 8, which gives 0xF8. The shifts are done in 64
  // bits because Last can be 32.
  const uint32_t Inside = uint32_t(((uint64_t(1) << Last) - 1) & ~((uint64_t(1) << First) - 1));
  const uint32_t Value = Packed(Colour);
  for (int32_t Row = 0; Row < Height; Row++) {
    const int64_t DestY = int64_t(Y) + Row;
    if (DestY < 0 || DestY >= PictureHeight || !Drawn(DestY)) continue;
    uint32_t Mask = RowMasks[Row];
    // Mirroring must come before the clipping, since Inside counts columns as they appear on the
    // screen.
    if (Mirrored) Mask = Mirror(Mask, Width);
    Mask &= Inside;
    // The glyph's column 0, maybe left of the picture.
    const int64_t Start = int64_t(RowStart(DestY)) + X;
    // Each turn writes the lowest set bit's pixel and clears that bit, so unset pixels keep the
    // background. Start can be negative in the picture's bottom row, but Inside has removed the
    // columns that would land before the data.
    for (; Mask != 0; Mask &= Mask - 1) Data[size_t(Start + std::countr_zero(Mask))] = Value;
  }
}

void TCellPicture::Pixel(int32_t X, int32_t Y, const TColour& Colour) {
  if (X < 0 || Y < 0 || X >= PictureWidth || Y >= PictureHeight) return;
  Touched = true;
  if (!Drawn(Y)) return;
  Data[RowStart(Y) + size_t(X)] = Packed(Colour);
}

} // namespace Screen
