// The drawing primitives, written in cells and logical pixels onto the current back end.
#include "shell/screen/ScreenDraw.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "shell/screen/Screen.h"

namespace Globals {

// Turns text, frames, sliders, meters, dots and lines given in cells or logical pixels into calls
// on a screen back end. Cell positions are multiplied by the font's cell size; glyphs then pass
// through Cell and fills through FillRectPixels, which drop what would be invisible or empty. The
// composite shapes are built from those same primitives, so they draw in call order and later
// calls cover earlier ones. Nothing is kept between calls here except this hook, which
// DrawMouseCursorOn calls after a failed attempt and which may be null.
void (*RepaintMouseCursor)() = nullptr;

namespace {
using Screen::TCharForm;

void Cell(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background, TCharForm Form) {
  // Only a cell with both colours transparent is dropped; with one of them set, the back end still
  // has a glyph or a background to draw.
  if (Foreground == Transparent && Background == Transparent) return;
  Screen::Current().DrawChar(Char, X, Y, Foreground, Background, Form);
}

// Returns the number of characters, not a width; DrawTextPixels converts it to pixels itself.
// Count must not exceed the text's length. Step is separate from Form because half glyphs advance
// by half a cell.
int32_t TextIn(const std::string& Text, size_t Count, int32_t X, int32_t Y, int32_t Step, int32_t Foreground,
               int32_t Background, TCharForm Form) {
  for (size_t I = 0; I < Count; I++)
    Cell(uint8_t(Text[I]), X + int32_t(I) * Step, Y, Foreground, Background, Form);
  return int32_t(Count);
}

// The test comes before the cast: a negative MaxLength turned into size_t would be huge and let
// the whole text through.
size_t Clipped(const std::string& Text, int32_t MaxLength) {
  return MaxLength <= 0 ? 0 : std::min(Text.size(), size_t(MaxLength));
}
} // namespace

void DrawCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background) {
  Cell(Char, X, Y, Foreground, Background, TCharForm::Normal);
}
void DrawFlipCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background) {
  Cell(Char, X, Y, Foreground, Background, TCharForm::Flipped);
}
void DrawHalfCharPixels(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background) {
  Cell(Char, X, Y, Foreground, Background, TCharForm::Half);
}

void DrawChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) {
  DrawCharPixels(Char, Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight, Foreground, Background);
}
void PutChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) {
  DrawChar(Char, Column, Row, Foreground, Background);
}
// HalfColumn counts half cells, so a half column of 2 * N starts where column N does if the half
// width is exactly half of the full one.
void DrawHalfChar(uint8_t Char, int32_t HalfColumn, int32_t Row, int32_t Foreground, int32_t Background) {
  DrawHalfCharPixels(Char, HalfColumn * FontMetrics::HalfCharWidth, Row * FontMetrics::CharHeight, Foreground,
                     Background);
}
void DrawFlipChar(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) {
  DrawFlipCharPixels(Char, Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight, Foreground, Background);
}

int32_t DrawTextPixels(const std::string& Text, int32_t X, int32_t Y, int32_t Foreground, int32_t Background) {
  return TextIn(Text, Text.size(), X, Y, FontMetrics::CharWidth, Foreground, Background, TCharForm::Normal) *
         FontMetrics::CharWidth;
}
float DrawScaledTextPixels(const std::string& Text, float X, float Y, float Scale, int32_t Foreground,
                           int32_t Background) {
  const float Step = float(FontMetrics::CharWidth) * Scale;
  // These glyphs do not go through Cell, so its transparency test is repeated here. The width is
  // returned even when nothing is drawn, which lets a caller go on placing text after it.
  if (Foreground != Transparent || Background != Transparent)
    for (size_t I = 0; I < Text.size(); I++)
      Screen::Current().DrawScaledChar(uint8_t(Text[I]), X + float(I) * Step, Y, Scale, Foreground, Background);
  return float(Text.size()) * Step;
}
int32_t DrawText(const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) {
  return TextIn(Text, Text.size(), Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight,
                FontMetrics::CharWidth, Foreground, Background, TCharForm::Normal);
}
void DrawHalfText(const std::string& Text, int32_t HalfColumn, int32_t Row, int32_t Foreground, int32_t Background) {
  TextIn(Text, Text.size(), HalfColumn * FontMetrics::HalfCharWidth, Row * FontMetrics::CharHeight,
         FontMetrics::HalfCharWidth, Foreground, Background, TCharForm::Half);
}
void DrawTextClipped(const std::string& Text, int32_t MaxLength, int32_t Column, int32_t Row, int32_t Foreground,
                     int32_t Background) {
  TextIn(Text, Clipped(Text, MaxLength), Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight,
         FontMetrics::CharWidth, Foreground, Background, TCharForm::Normal);
}
// Centres on a fixed width of 80 columns, rounding to the left: 10 characters start at column 35,
// 11 at column 34. Text longer than 80 gets a start of zero or less, for example -2 for 85
// characters, and is not clipped here. The limit on the length keeps the conversion to int32_t in
// range.
void DrawTextCentered(const std::string& Text, int32_t Row, int32_t Foreground, int32_t Background) {
  DrawText(Text, (80 - int32_t(std::min<size_t>(Text.size(), 0x7FFFFFF))) / 2, Row, Foreground, Background);
}
int32_t DrawFlipText(const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) {
  return TextIn(Text, Text.size(), Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight,
                FontMetrics::CharWidth, Foreground, Background, TCharForm::Flipped);
}
void DrawFlipTextClipped(const std::string& Text, int32_t MaxLength, int32_t Column, int32_t Row,
                         int32_t Foreground, int32_t Background) {
  TextIn(Text, Clipped(Text, MaxLength), Column * FontMetrics::CharWidth, Row * FontMetrics::CharHeight,
         FontMetrics::CharWidth, Foreground, Background, TCharForm::Flipped);
}

void FillRectPixels(const TRectI& Rect, int32_t Colour) {
  // Transparent (16) is filtered out here, as the back end expects 0..15. Empty and reversed
  // rectangles end here too, so the fill helpers need no tests of their own.
  if (Colour < 0 || Colour > 15 || Rect.Width <= 0 || Rect.Height <= 0) return;
  Screen::Current().FillRect(Rect.X, Rect.Y, Rect.Width, Rect.Height, Colour);
}
// Both corners are included, hence the + 1: X from 10 to 19 is 10 pixels wide.
void FillAreaPixels(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Colour) {
  FillRectPixels({X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1}, Colour);
}
void FillArea(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour) {
  const int32_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  FillRectPixels({Column1 * W, Row1 * H, (Column2 - Column1 + 1) * W, (Row2 - Row1 + 1) * H}, Colour);
}
void FillRectangle(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) {
  FillRectPixels({X, Y, Width, Height}, Colour);
}

// Draws the outline only; the cells inside are left as they were. Light goes to the top-left
// corner, the top and the left edge, Shadow to the rest. The edge loops leave out the corners, so
// a frame two cells wide or high simply has no edge cells in that direction.
void DrawFrameGlyphs(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                     int32_t GlyphSet, int32_t Background) {
  // A set number outside 0..2 falls back to the nearest set instead of reading past the table.
  const auto& G = FrameGlyphSets[size_t(std::clamp(GlyphSet, 0, 2))];
  DrawChar(G[0], Column1, Row1, Light, Background);
  DrawChar(G[1], Column2, Row1, Shadow, Background);
  DrawChar(G[2], Column1, Row2, Shadow, Background);
  DrawChar(G[3], Column2, Row2, Shadow, Background);
  for (int32_t C = Column1 + 1; C < Column2; C++) {
    DrawChar(G[4], C, Row1, Light, Background);
    DrawChar(G[5], C, Row2, Shadow, Background);
  }
  for (int32_t R = Row1 + 1; R < Row2; R++) {
    DrawChar(G[6], Column1, R, Light, Background);
    DrawChar(G[7], Column2, R, Shadow, Background);
  }
}

void DrawThinFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                   int32_t Background) {
  DrawFrameGlyphs(Column1, Row1, Column2, Row2, Light, Shadow, 0, Background);
}
void DrawFrameSet1(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour, int32_t Background) {
  DrawFrameGlyphs(Column1, Row1, Column2, Row2, Colour, Colour, 1, Background);
}
void DrawFrameSet2(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Colour, int32_t Background) {
  DrawFrameGlyphs(Column1, Row1, Column2, Row2, Colour, Colour, 2, Background);
}

namespace {
// A frame of explicit glyphs: corners TL, TR, BL, BR and edges top, bottom, left,
// right, each with its colour.
struct TFrameSpec {
  uint8_t Glyph[8];
  // Uses the same index order as Glyph, so entry N colours glyph N.
  int32_t Colour[8];
};
void DrawFrameSpec(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, const TFrameSpec& S,
                   int32_t Background) {
  DrawChar(S.Glyph[0], Column1, Row1, S.Colour[0], Background);
  DrawChar(S.Glyph[1], Column2, Row1, S.Colour[1], Background);
  DrawChar(S.Glyph[2], Column1, Row2, S.Colour[2], Background);
  DrawChar(S.Glyph[3], Column2, Row2, S.Colour[3], Background);
  for (int32_t C = Column1 + 1; C < Column2; C++) {
    DrawChar(S.Glyph[4], C, Row1, S.Colour[4], Background);
    DrawChar(S.Glyph[5], C, Row2, S.Colour[5], Background);
  }
  for (int32_t R = Row1 + 1; R < Row2; R++) {
    DrawChar(S.Glyph[6], Column1, R, S.Colour[6], Background);
    DrawChar(S.Glyph[7], Column2, R, S.Colour[7], Background);
  }
}
} // namespace

void DrawThickFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Light, int32_t Shadow,
                    int32_t Background) {
  // Unlike the thin frame, the top-right and bottom-left corners are Light here.
  const TFrameSpec S{{153, 152, 151, 150, 148, 143, 146, 145}, {Light, Light, Light, Shadow, Light, Shadow, Light, Shadow}};
  DrawFrameSpec(Column1, Row1, Column2, Row2, S, Background);
}

void DrawBevelFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, int32_t Style) {
  int32_t Light, Shadow;
  FrameStyleColours(Style, Light, Shadow);
  // The two corners where light meets shadow have the fixed colour 1, whatever the style.
  const TFrameSpec S{{128, 141, 140, 135, 129, 134, 131, 132}, {Light, 1, 1, Shadow, Light, Shadow, Light, Shadow}};
  DrawFrameSpec(Column1, Row1, Column2, Row2, S, 2);
}

// Bits 0 and 1 of Style choose the colours, bits 2 to 4 the kind of frame, and higher bits are
// ignored. Style 18 is 16 + 2: a thick frame with Light and Shadow both 3. The bevel kinds ignore
// Background, as DrawBevelFrame uses colour 2, and the two glyph-set kinds use Light for the whole
// outline.
void DrawFrame(int32_t Column1, int32_t Row1, int32_t Column2, int32_t Row2, uint8_t Style, int32_t Background) {
  int32_t Light, Shadow;
  FrameStyleColours(Style, Light, Shadow);
  switch (Style & 0x1C) {
  case 0: DrawThinFrame(Column1, Row1, Column2, Row2, Light, Shadow, Background); break;
  case 4: DrawFrameSet1(Column1, Row1, Column2, Row2, Light, Background); break;
  case 8:
  case 24: DrawBevelFrame(Column1, Row1, Column2, Row2, Style); break;
  case 16: DrawThickFrame(Column1, Row1, Column2, Row2, Light, Shadow, Background); break;
  case 20: DrawFrameSet2(Column1, Row1, Column2, Row2, Light, Background); break;
  default: break; // 12 and 28: no frame
  }
}

namespace {
// A negative clip column means no clipping; otherwise the clip column itself is already outside.
bool InClip(int32_t Column, int32_t ClipColumn) { return ClipColumn < 0 || Column < ClipColumn; }

// Fills the cells From..To of a row with the background, up to the clip column.
void FillTrack(int32_t From, int32_t To, int32_t Row, int32_t Background, int32_t ClipColumn) {
  // To is inclusive while the clip column is not, hence the - 1.
  if (ClipColumn >= 0) To = std::min(To, ClipColumn - 1);
  if (From <= To) FillArea(From, Row, To, Row, Background);
}
} // namespace

// Converts Value to a thumb position in eighths of a cell, 0 to (Width - 1) * 8. With Width 10,
// range 0..100 and Value 50 that is 50 * 9 * 8 / 100 = 36. The products are 64-bit so that wide
// ranges do not overflow.
void DrawThumbbar(int32_t Column, int32_t Row, int32_t Width, int32_t Minimum, int32_t Maximum, int32_t Value,
                  bool Focused, int32_t ThumbColour, int32_t Background, int32_t ClipColumn) {
  if ((Value < Minimum || Value > Maximum) && Background != Transparent)
    FillTrack(Column, Column + Width - 1, Row, Background, ClipColumn);
  // -1 asks for the default colour, which depends on the focus.
  if (ThumbColour == -1) ThumbColour = Focused ? 3 : 2;
  int64_t Position = 0;
  // An empty range would divide by zero; the thumb stays at the left end instead.
  if (Maximum != Minimum)
    Position = (int64_t(Value) - Minimum) * (int64_t(Width) - 1) * 8 / (int64_t(Maximum) - Minimum);
  // A value outside the range keeps the thumb on the track.
  Position = std::clamp<int64_t>(Position, 0, std::max<int64_t>(int64_t(Width - 1) * 8, 0));
  DrawSliderTrack(Width, Column, Row, int32_t(Position), ThumbColour, Background, ClipColumn);
}

// Draws a thumb that can cover two cells, and the track on both sides of it. Position 36 gives P
// 37, so Sub is 5 and CellIndex 4: glyph 160 in the fifth cell and glyph 165 in the sixth, with
// the fills covering the first four cells and those from the seventh on.
void DrawSliderTrack(int32_t Width, int32_t Column, int32_t Row, int32_t Position, int32_t ThumbColour,
                     int32_t Background, int32_t ClipColumn) {
  if (ClipColumn == 0 || Position < 0) return;
  const int32_t P = Position + 1, Sub = P % 8, CellIndex = P / 8;
  const int32_t ThumbColumn = Column + CellIndex;
  if (Background != Transparent) FillTrack(Column, ThumbColumn - 1, Row, Background, ClipColumn);
  if (InClip(ThumbColumn, ClipColumn)) DrawChar(uint8_t(155 + Sub), ThumbColumn, Row, ThumbColour, Background);
  // Below Sub 3 the thumb does not reach the second cell, yet character 0 is drawn there so that
  // the cell still gets its background. In the last cell of the track there is no second cell to
  // draw.
  if (CellIndex + 1 < Width && InClip(ThumbColumn + 1, ClipColumn))
    DrawChar(Sub < 3 ? 0 : uint8_t(163 + Sub - 3), ThumbColumn + 1, Row, ThumbColour, Background);
  if (Background != Transparent && CellIndex + 2 < Width)
    FillTrack(ThumbColumn + 2, Column + Width - 1, Row, Background, ClipColumn);
}

// Draws a bar in groups of three cells, eight steps to a group. A Width of 24 and a Value of 32
// make 32 steps: four full groups, then a fifth with the shortest entry, glyph 174. Groups beyond
// the bar are not drawn, and at zero nothing is, so earlier contents stay there. Columns left over
// when Width is no multiple of 3 are unused.
void DrawVUMeter(int32_t Column, int32_t Row, int32_t Width, int32_t Value, int32_t Colour, int32_t PeakColour) {
  static constexpr uint8_t Triples[8][3] = {{174, 0, 0},     {175, 0, 0},     {176, 0, 0},     {176, 177, 0},
                                            {176, 178, 0},   {176, 179, 180}, {176, 179, 181}, {176, 179, 182}};
  const int32_t Groups = Width / 3;
  int64_t Steps = int64_t(Width) * Value / 24;
  if (Steps <= 0 || Groups <= 0) return;
  // The full scale (and anything above it) stays inside the meter.
  Steps = std::min<int64_t>(Steps, int64_t(Groups) * 8 - 1);
  const int32_t Last = int32_t(Steps / 8), Sub = int32_t(Steps % 8);
  for (int32_t G = 0; G < Last; G++)
    for (int32_t I = 0; I < 3; I++) DrawChar(Triples[7][I], Column + G * 3 + I, Row, Colour, 0);
  // Only the rightmost group can take the peak colour, and in classic mode not even that one.
  const int32_t LastColour = (Last == Groups - 1 && !ClassicMode) ? PeakColour : Colour;
  for (int32_t I = 0; I < 3; I++) DrawChar(Triples[Sub][I], Column + Last * 3 + I, Row, LastColour, 0);
}

void DrawPoint(int32_t Colour, float X, float Y, float Size) {
  if (Colour < 0 || Colour > 15) return;
  Screen::Current().DrawPoint(Colour, X, Y, Size);
}
void DrawDottedVerticalLine(float X, float Y1, float Y2, int32_t Colour, float Size) {
  // The lower limit of one pixel guarantees progress; a Size of 0 would otherwise repeat the same
  // point forever. Size 1.5 puts the dots 3 pixels apart.
  const float Step = std::max(2.0f * Size, 1.0f);
  for (float Y = Y1; Y <= Y2; Y += Step) DrawPoint(Colour, X, Y, Size);
}
void DrawDottedHorizontalLine(float X1, float X2, float Y, int32_t Colour, float Size) {
  const float Step = std::max(2.0f * Size, 1.0f);
  for (float X = X1; X <= X2; X += Step) DrawPoint(Colour, X, Y, Size);
}
void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) {
  if (Colour < 0 || Colour > 15) return;
  Screen::Current().DrawLine(Colour, X1, Y1, X2, Y2, Width);
}

// One bit for each violated bound: 8 right, 4 left, 2 bottom, 1 top. A point exactly on a bound
// counts as inside. Left of and below the rectangle gives 4 + 2 = 6.
int32_t ClipOutcode(float X, float Y, const TClipRect& Clip) {
  int32_t Code = 0;
  if (X > Clip.Right) Code |= 8;
  else if (X < Clip.Left) Code |= 4;
  if (Y > Clip.Bottom) Code |= 2;
  else if (Y < Clip.Top) Code |= 1;
  return Code;
}

// Shortens L in place and returns whether a part of it is inside; after false, L may already have
// been altered. With bounds 0..10 both ways, the line (-5, 0) to (5, 10) has its first end moved
// to (0, 5) and is accepted on the next pass.
bool ClipLine(TLineF& L, const TClipRect& Clip) {
  // Each pass moves one outside end onto a violated bound (left, else lower,
  // else upper, else right); a few passes always settle it.
  for (int32_t Pass = 0; Pass < 8; Pass++) {
    const int32_t C1 = ClipOutcode(L.X1, L.Y1, Clip), C2 = ClipOutcode(L.X2, L.Y2, Clip);
    if ((C1 | C2) == 0) return true;
    // Both ends lie beyond the same bound, so no part can be inside. Passing this test also means
    // the two ends differ in the coordinate divided by below, so the divisor is not zero.
    if ((C1 & C2) != 0) return false;
    const int32_t C = C1 != 0 ? C1 : C2;
    float X, Y;
    if (C & 4) {
      X = Clip.Left;
      Y = L.Y1 + (L.Y2 - L.Y1) * (Clip.Left - L.X1) / (L.X2 - L.X1);
    } else if (C & 2) {
      Y = Clip.Bottom;
      X = L.X1 + (L.X2 - L.X1) * (Clip.Bottom - L.Y1) / (L.Y2 - L.Y1);
    } else if (C & 1) {
      Y = Clip.Top;
      X = L.X1 + (L.X2 - L.X1) * (Clip.Top - L.Y1) / (L.Y2 - L.Y1);
    } else {
      X = Clip.Right;
      Y = L.Y1 + (L.Y2 - L.Y1) * (Clip.Right - L.X1) / (L.X2 - L.X1);
    }
    // The codes cannot be equal here: they share no bit and at least one is not zero. The
    // comparison therefore tells which end was moved.
    if (C == C1) {
      L.X1 = X;
      L.Y1 = Y;
    } else {
      L.X2 = X;
      L.Y2 = Y;
    }
  }
  // Rounding can leave a moved end just outside its bound, so the ends are tested once more after
  // the last pass.
  return ClipOutcode(L.X1, L.Y1, Clip) == 0 && ClipOutcode(L.X2, L.Y2, Clip) == 0;
}

void DrawClippedLine(const TLineF& Line, const TClipRect& Clip, int32_t Colour) {
  // ClipLine changes its argument, so it works on a copy and the caller's line stays whole.
  TLineF L = Line;
  if (ClipLine(L, Clip)) DrawLine(Colour, L.X1, L.Y1, L.X2, L.Y2, 1.0f);
}

void BeginLines() { Screen::Current().BeginLines(); }
void EndLines() { Screen::Current().EndLines(); }
void BeginPoints() { Screen::Current().BeginPoints(); }
void EndPoints() { Screen::Current().EndPoints(); }
void FlushSprites() { Screen::Current().Flush(); }

void DrawMouseCursor() {
  if (!MouseActive) return;
  DrawMouseCursorOn(Screen::Current(), MouseX, MouseY);
}

// Takes the back end as an argument, so the cursor can go to one other than the current one. After
// a failure the hook gets a chance to repaint the picture before the next try. The limit of four
// attempts keeps a lasting failure from holding up the frame; the cursor is then left out without
// any report.
void DrawMouseCursorOn(Screen::TScreenBackend& Backend, int32_t X, int32_t Y) {
  for (int32_t Attempt = 0; Attempt < 4; Attempt++) {
    if (Backend.DrawMouseCursor(X, Y)) return;
    if (RepaintMouseCursor != nullptr) RepaintMouseCursor();
  }
}

} // namespace Globals
