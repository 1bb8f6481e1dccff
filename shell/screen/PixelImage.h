// A picture of 32-bit pixels in plain memory, drawn by the program's own code (the
// waveform views) and handed to the GL layer as a whole (TTexture::CopyFrom). Pixel
// values are the packed colours of Globals::PackedPaletteColor.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The pixels of a line from (X1, Y1) to (X2, Y2), both ends included, one Plot call
// each (Bresenham along the longer axis).
template <class TPlot>
void PlotLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPlot Plot) {
  const int64_t DX = std::abs(int64_t(X2) - X1), DY = std::abs(int64_t(Y2) - Y1);
  const int32_t SX = X2 > X1 ? 1 : -1, SY = Y2 > Y1 ? 1 : -1;
  int64_t Error = DX - DY;
  int32_t X = X1, Y = Y1;
  for (;;) {
    Plot(X, Y);
    if (X == X2 && Y == Y2) break;
    const int64_t E2 = 2 * Error;
    if (E2 > -DY) {
      Error -= DY;
      X += SX;
    }
    if (E2 < DX) {
      Error += DX;
      Y += SY;
    }
  }
}

// A rectangle of pixels.
struct TPixelRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class TPixelImage {
public:
  TPixelImage() = default;
  TPixelImage(int32_t AWidth, int32_t AHeight)
      : Width(std::max(AWidth, 0)), Height(std::max(AHeight, 0)), Pixels(size_t(Width) * size_t(Height), 0) {}

  bool Inside(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height; }
  // Pixels outside the image are left alone (and read as 0).
  void SetPixel(int32_t X, int32_t Y, uint32_t Value) {
    if (Inside(X, Y)) Pixels[size_t(Y) * size_t(Width) + size_t(X)] = Value;
  }
  uint32_t GetPixel(int32_t X, int32_t Y) const {
    return Inside(X, Y) ? Pixels[size_t(Y) * size_t(Width) + size_t(X)] : 0;
  }
  void FillRect(const TPixelRect& Rect, uint32_t Value) {
    const int32_t X0 = std::max(Rect.X, 0), Y0 = std::max(Rect.Y, 0);
    const int32_t X1 = int32_t(std::min<int64_t>(int64_t(Rect.X) + Rect.Width, Width));
    const int32_t Y1 = int32_t(std::min<int64_t>(int64_t(Rect.Y) + Rect.Height, Height));
    for (int32_t Y = Y0; Y < Y1; Y++)
      for (int32_t X = X0; X < X1; X++) Pixels[size_t(Y) * size_t(Width) + size_t(X)] = Value;
  }
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Value) {
    PlotLine(X1, Y1, X2, Y2, [&](int32_t X, int32_t Y) { SetPixel(X, Y, Value); });
  }

  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels; // row after row
};
