// The recording back end of the screen interface: a grid of character cells
// (glyph, foreground, background) and an ordered log of everything that is not
// a whole cell (pixel primitives and frame steps). Tests read it; one frame runs
// without a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/screen/Screen.h"

namespace Screen {

struct TCell {
  uint8_t Glyph = 0;
  uint8_t Foreground = 16; // 16: nothing drawn yet
  uint8_t Background = 16;
  bool operator==(const TCell&) const = default;
};

enum class TRecordKind : uint8_t {
  Char,        // a glyph off the cell grid, or flipped or half-width
  ScaledChar,  // a glyph scaled about its top-left corner (Size: the scale)
  Fill,        // a solid rectangle not made of whole cells
  Point,
  Line,
  MouseCursor,
  Texture, // a picture: position and drawn size, the source rectangle, the texture
  // Frame steps.
  RebuildFramebuffer,
  ClearWindow,
  SetTarget,
  BeginScreen,
  Flush,
  BlitFramebuffer,
  Present,
};

struct TRecord {
  TRecordKind Kind = TRecordKind::Char;
  int32_t Colour = 0;      // fill, point, line; foreground of a glyph
  int32_t Background = 16; // glyph
  uint8_t Char = 0;
  TCharForm Form = TCharForm::Normal;
  bool Framebuffer = false; // SetTarget
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // position, or a line's ends, or a rectangle (x, y, w, h)
  float Size = 0;                       // point size, line width, glyph scale
  TScreenView View;                     // BeginScreen
  const TTexture* Texture = nullptr;    // Texture: the picture drawn
  int32_t SourceX = 0, SourceY = 0, SourceWidth = 0, SourceHeight = 0; // Texture: its source rectangle
};

class TScreenRecorder : public TScreenBackend {
public:
  // A grid of Columns x Rows cells of CellWidth x CellHeight pixels.
  TScreenRecorder(int32_t Columns, int32_t Rows, int32_t CellWidth = 8, int32_t CellHeight = 8);

  // Empties the grid and the log.
  void Clear();
  int32_t Columns() const { return ColumnCount; }
  int32_t Rows() const { return RowCount; }
  // The cell at (Column, Row); an empty cell outside the grid.
  TCell Cell(int32_t Column, int32_t Row) const;
  // The glyphs of Length cells from (Column, Row) as text.
  std::string Text(int32_t Column, int32_t Row, int32_t Length) const;
  // The whole row as text, trailing blanks and empty cells cut.
  std::string RowText(int32_t Row) const;
  const std::vector<TRecord>& Log() const { return Records; }
  // How many records of a kind the log holds.
  int32_t Count(TRecordKind Kind) const;

  void RebuildFramebuffer(int32_t Width, int32_t Height) override;
  void ClearWindow(int32_t Width, int32_t Height) override;
  void SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void BeginScreen(const TScreenView& View) override;
  void Flush() override;
  void BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void Present() override;
  void DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                TCharForm Form) override;
  // Always logged: a scaled glyph is never a cell of the grid.
  void DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground, int32_t Background) override;
  void FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) override;
  void DrawPoint(int32_t Colour, float X, float Y, float Size) override;
  void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) override;
  bool DrawMouseCursor(int32_t X, int32_t Y) override;
  // Logs the picture; fails, logging nothing, where the GL back end's upload
  // would (the texture cannot be tiled within Textures::MaxTextureSize).
  bool DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) override;

private:
  TCell* At(int32_t Column, int32_t Row);
  void Add(TRecordKind Kind, float X1, float Y1, float X2, float Y2);

  int32_t ColumnCount;
  int32_t RowCount;
  int32_t CellWidth;
  int32_t CellHeight;
  std::vector<TCell> Cells;
  std::vector<TRecord> Records;
};

// Installs a recorder as the current back end for a scope.
class TRecorderScope {
public:
  explicit TRecorderScope(TScreenRecorder& Recorder) : Previous(SetCurrent(&Recorder)) {}
  ~TRecorderScope() { SetCurrent(Previous); }
  TRecorderScope(const TRecorderScope&) = delete;
  TRecorderScope& operator=(const TRecorderScope&) = delete;

private:
  TScreenBackend* Previous;
};

} // namespace Screen
