// The drawing primitives of the text-mode screen: characters and texts in cells
// or pixels, fills, frames, sliders, level meters, points and lines. Everything
// draws through the current screen back end (Screen.h). Colours are palette
// indexes 0..15; 16 draws nothing for that layer.
#pragma once
#include <cstdint>
#include <string>

namespace Screen {
class TScreenBackend;
}

namespace Globals {

struct TRectI {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
struct TLineF {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
// A clip rectangle with inclusive bounds.
struct TClipRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// One cell at a pixel position (nothing when both colours are 16).
void DrawCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background);
void DrawFlipCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background);
void DrawHalfCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background);
// One cell at a grid position.
void DrawChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background);
void PutChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background);
void DrawHalfChar(uint8_t Char, int32_t HalfColumn, int32_t Row, int32_t Foreground, int32_t Background);
void DrawFlipChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background);

// Texts are bytes of the program's 8-bit code page.
int32_t DrawTextPixels(const std::string& Text, int32_t X, int32_t Y, int32_t Foreground, int32_t Background);
// The text grown or shrunk by Scale about (X, Y): glyph I at X + I x Scale x the
// cell width; returns the drawn width in pixels.
float DrawScaledTextPixels(const std::string& Text, float X, float Y, float Scale, int32_t Foreground,
                           int32_t Background);
int32_t DrawText(const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background);
void DrawHalfText(const std::string& Text, int32_t HalfColumn, int32_t Row, int32_t Foreground, int32_t Background);
void DrawTextClipped(const std::string& Text, int32_t MaxLength, int32_t Column, int32_t Row, int32_t Foreground,
                     int32_t Background);
// At column (80 - length) / 2, truncated towards 0.
void DrawTextCentered(const std::string& Text, int32_t Row, int32_t Foreground, int32_t Background);
int32_t DrawFlipText(const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background);
void DrawFlipTextClipped(const std::string& Text, int32_t MaxLength, int32_t Column, int32_t Row,
                         int32_t Foreground, int32_t Background);

// Solid fills.
void FillRectPixels(const TRectI& Rect, int32_t Colour);
void FillAreaPixels(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Colour); // inclusive
void FillArea(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour); // inclusive cells
void FillRectangle(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour); // colour above 15: nothing

// Frames.
void DrawFrameGlyphs(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                     int32_t GlyphSet, int32_t Background);
void DrawThinFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                   int32_t Background);
void DrawFrameSet1(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour, int32_t Background);
void DrawFrameSet2(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour, int32_t Background);
void DrawThickFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                    int32_t Background);
void DrawBevelFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Style);
void DrawFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, uint8_t Style, int32_t Background);

// Sliders and level meters. ThumbColour -1: 3 when focused, else 2. A clip
// column >= 0 limits drawing to the columns before it (0 draws nothing);
// negative: no limit.
void DrawThumbbar(int32_t Column, int32_t Row, int32_t Width, int32_t Minimum, int32_t Maximum, int32_t Value,
                  bool Focused, int32_t ThumbColour, int32_t Background, int32_t ClipColumn);
void DrawSliderTrack(int32_t Width, int32_t Column, int32_t Row, int32_t Position, int32_t ThumbColour,
                     int32_t Background, int32_t ClipColumn);
void DrawVUMeter(int32_t Column, int32_t Row, int32_t Width, int32_t Value, int32_t Colour, int32_t PeakColour);

// Points and lines in logical pixels. Callers bracket runs of them with
// BeginPoints/EndPoints and BeginLines/EndLines.
void DrawPoint(int32_t Colour, float X, float Y, float Size);
void DrawDottedVerticalLine(float X, float Y1, float Y2, int32_t Colour, float Size);
void DrawDottedHorizontalLine(float X1, float X2, float Y, int32_t Colour, float Size);
void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width);
// Cohen-Sutherland outcode: 8 right of the right bound, 4 left of the left bound,
// 2 below the lower bound, 1 above the upper bound.
int32_t ClipOutcode(float X, float Y, const TClipRect& Clip);
// The line clipped to the rectangle, drawn 1 pixel wide; false (nothing drawn)
// when it lies outside. Line receives the clipped ends.
bool ClipLine(TLineF& Line, const TClipRect& Clip);
void DrawClippedLine(const TLineF& Line, const TClipRect& Clip, int32_t Colour);
void BeginLines();
void EndLines();
void BeginPoints();
void EndPoints();
// Draws what the sprite batch still holds.
void FlushSprites();
// The cursor at the mouse position when the mouse is active; retried after
// repainting at most 3 more times.
void DrawMouseCursor();
// The cursor with its top-left corner at (X, Y) on Backend, its picture painted
// again (up to three times) where drawing it failed.
void DrawMouseCursorOn(Screen::TScreenBackend& Backend, int32_t X, int32_t Y);
// Called to repaint the cursor before a retry (the GL layer installs it).
extern void (*RepaintMouseCursor)();

inline int32_t Min(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t Max(int32_t A, int32_t B) { return A > B ? A : B; }

} // namespace Globals
