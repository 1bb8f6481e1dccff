// The cells of a frame drawn by the processor into one picture.
#include "shell/screen/CellPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Screen {

uint8_t ColourByte(float Component) {
  return uint8_t(std::lround(std::clamp(Component, 0.0f, 1.0f) * 255.0f));
}

void TCellPicture::Begin(int32_t Width, int32_t Height) {
  PictureWidth = std::max(Width, 0);
  PictureHeight = std::max(Height, 0);
  Data.assign(size_t(PictureWidth) * size_t(PictureHeight) * 4, 0);
  Touched = false;
}

void TCellPicture::Fill(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TColour& Colour) {
  const int64_t Left = std::max<int64_t>(X, 0), Top = std::max<int64_t>(Y, 0);
  const int64_t Right = std::min<int64_t>(int64_t(X) + Width, PictureWidth);
  const int64_t Bottom = std::min<int64_t>(int64_t(Y) + Height, PictureHeight);
  if (Left >= Right || Top >= Bottom) return;
  Touched = true;
  uint32_t Packed;
  std::memcpy(&Packed, Colour.data(), 4);
  for (int64_t Row = Top; Row < Bottom; Row++) {
    uint8_t* P = PixelAt(int32_t(Left), int32_t(Row));
    for (int64_t Column = Left; Column < Right; Column++, P += 4) std::memcpy(P, &Packed, 4);
  }
}

void TCellPicture::Glyph(const uint8_t* Atlas, int32_t AtlasWidth, int32_t AtlasHeight, int32_t SourceX,
                         int32_t SourceY, int32_t Width, int32_t Height, int32_t X, int32_t Y, bool Mirrored,
                         const TColour& Colour) {
  Touched = true;
  for (int32_t Row = 0; Row < Height; Row++) {
    const int64_t DestY = int64_t(Y) + Row, TexelY = int64_t(SourceY) + Row;
    if (DestY < 0 || DestY >= PictureHeight || TexelY < 0 || TexelY >= AtlasHeight) continue;
    for (int32_t Column = 0; Column < Width; Column++) {
      const int64_t DestX = int64_t(X) + Column;
      const int64_t TexelX = int64_t(SourceX) + (Mirrored ? Width - 1 - Column : Column);
      if (DestX < 0 || DestX >= PictureWidth || TexelX < 0 || TexelX >= AtlasWidth) continue;
      const uint32_t Coverage = Atlas[(size_t(TexelY) * size_t(AtlasWidth) + size_t(TexelX)) * 4 + 3];
      if (Coverage == 0) continue;
      uint8_t* P = PixelAt(int32_t(DestX), int32_t(DestY));
      if (Coverage == 255) {
        std::memcpy(P, Colour.data(), 4);
        continue;
      }
      // A partly covering texel: the source-alpha blend, as the GL blend function is set.
      const uint32_t Alpha = Coverage * Colour[3] / 255;
      for (int32_t K = 0; K < 4; K++)
        P[K] = uint8_t((Colour[size_t(K)] * Alpha + P[K] * (255 - Alpha) + 127) / 255);
    }
  }
}

} // namespace Screen
