// The recording back end: whole cells into the grid, everything else into the log.
#include "shell/screen/ScreenRecorder.h"

#include <algorithm>

#include "shell/screen/gl/Textures.h"

namespace Screen {

// Records drawing calls instead of showing them, so that the result can be read back. Glyphs and
// fills that cover whole cells change the grid, which holds only the latest state of each cell;
// other primitives and the frame steps are appended to the log in call order. The grid keeps the
// size set here, with negative counts taken as 0 and cell sizes raised to at least 1 because later
// code divides by them. ColumnCount and RowCount must stay declared before Cells, whose size is
// computed from them.
TScreenRecorder::TScreenRecorder(int32_t Columns, int32_t Rows, int32_t CellWidth, int32_t CellHeight)
    : ColumnCount(std::max(Columns, 0)), RowCount(std::max(Rows, 0)), CellWidth(std::max(CellWidth, 1)),
      CellHeight(std::max(CellHeight, 1)), Cells(size_t(ColumnCount) * size_t(RowCount)) {}

void TScreenRecorder::Clear() {
  // Resets the cells in place, since At and Cell rely on the vector keeping its full size.
  std::fill(Cells.begin(), Cells.end(), TCell());
  Records.clear();
}

// Cells are stored row by row. Null means outside the grid, which DrawChar turns into a log record
// and FillRect skips.
TCell* TScreenRecorder::At(int32_t Column, int32_t Row) {
  if (Column < 0 || Row < 0 || Column >= ColumnCount || Row >= RowCount) return nullptr;
  return &Cells[size_t(Row) * size_t(ColumnCount) + size_t(Column)];
}

TCell TScreenRecorder::Cell(int32_t Column, int32_t Row) const {
  if (Column < 0 || Row < 0 || Column >= ColumnCount || Row >= RowCount) return TCell();
  return Cells[size_t(Row) * size_t(ColumnCount) + size_t(Column)];
}

std::string TScreenRecorder::Text(int32_t Column, int32_t Row, int32_t Length) const {
  std::string Result;
  // Positions outside the grid read as empty cells and so give blanks; the result has Length
  // characters, or none when Length is negative.
  for (int32_t I = 0; I < Length; I++) {
    const TCell C = Cell(Column + I, Row);
    Result += C.Glyph == 0 ? ' ' : char(C.Glyph);
  }
  return Result;
}

std::string TScreenRecorder::RowText(int32_t Row) const {
  std::string Result = Text(0, Row, ColumnCount);
  while (!Result.empty() && Result.back() == ' ') Result.pop_back();
  return Result;
}

int32_t TScreenRecorder::Count(TRecordKind Kind) const {
  return int32_t(std::count_if(Records.begin(), Records.end(), [&](const TRecord& R) { return R.Kind == Kind; }));
}

// Sets only the kind and the coordinates. Callers fill in the other fields through Records.back()
// straight afterwards, before another record is added.
void TScreenRecorder::Add(TRecordKind Kind, float X1, float Y1, float X2, float Y2) {
  TRecord R;
  R.Kind = Kind;
  R.X1 = X1;
  R.Y1 = Y1;
  R.X2 = X2;
  R.Y2 = Y2;
  Records.push_back(R);
}

void TScreenRecorder::RebuildFramebuffer(int32_t Width, int32_t Height) {
  Add(TRecordKind::RebuildFramebuffer, 0, 0, float(Width), float(Height));
}

void TScreenRecorder::ClearWindow(int32_t Width, int32_t Height) {
  Add(TRecordKind::ClearWindow, 0, 0, float(Width), float(Height));
}

void TScreenRecorder::SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  Add(TRecordKind::SetTarget, float(X), float(Y), float(Width), float(Height));
  Records.back().Framebuffer = Framebuffer;
}

void TScreenRecorder::BeginScreen(const TScreenView& View) {
  Add(TRecordKind::BeginScreen, 0, 0, float(View.Width), float(View.Height));
  // Stores a copy of the whole view; the rectangle above carries only its size.
  Records.back().View = View;
}

void TScreenRecorder::Flush() { Add(TRecordKind::Flush, 0, 0, 0, 0); }

void TScreenRecorder::BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  Add(TRecordKind::BlitFramebuffer, float(X), float(Y), float(Width), float(Height));
}

void TScreenRecorder::Present() { Add(TRecordKind::Present, 0, 0, 0, 0); }

void TScreenRecorder::DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                               TCharForm Form) {
  if (Foreground == 16 && Background == 16) return;
  TCell* C = nullptr;
  // The remainder test finds glyphs lying exactly on a cell: with 8-pixel cells, X = 16 is column
  // 2, while X = 12 is logged. X = -8 passes the test too, but At rejects column -1, so it is
  // logged as well.
  if (Form == TCharForm::Normal && X % CellWidth == 0 && Y % CellHeight == 0) C = At(X / CellWidth, Y / CellHeight);
  if (C == nullptr) {
    Add(TRecordKind::Char, float(X), float(Y), 0, 0);
    TRecord& R = Records.back();
    R.Char = Char;
    R.Colour = Foreground;
    R.Background = Background;
    R.Form = Form;
    return;
  }
  // A background quad covers whatever the cell showed; a glyph alone overlays it.
  if (Background != 16) {
    C->Background = uint8_t(Background);
    // A background without a foreground erases the glyph: colours 16 on 3 over an 'A' leave an
    // empty cell with background 3.
    C->Glyph = Foreground != 16 ? Char : 0;
    C->Foreground = uint8_t(Foreground);
  } else {
    // Foreground cannot be 16 here, as the check at the top has already returned for that case.
    // The cell keeps its earlier background.
    C->Glyph = Char;
    C->Foreground = uint8_t(Foreground);
  }
}

void TScreenRecorder::DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground,
                                     int32_t Background) {
  if (Foreground == 16 && Background == 16) return;
  Add(TRecordKind::ScaledChar, X, Y, 0, 0);
  TRecord& R = Records.back();
  R.Char = Char;
  R.Colour = Foreground;
  R.Background = Background;
  R.Size = Scale;
}

void TScreenRecorder::FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) {
  if (Colour < 0 || Colour > 15 || Width <= 0 || Height <= 0) return;
  // Whole cells inside the rectangle take the colour; a rectangle that is not
  // made of whole cells is also logged.
  const int32_t C1 = (X + CellWidth - 1 >= 0 ? (X + CellWidth - 1) / CellWidth : 0);
  const int32_t R1 = (Y + CellHeight - 1 >= 0 ? (Y + CellHeight - 1) / CellHeight : 0);
  // The start is rounded up and the end down, so partly covered cells stay unchanged. With 8-pixel
  // cells, X = 4 and Width = 20 give C1 = 1 and C2 = 3: columns 1 and 2 are filled, and the
  // rectangle is also logged for its ragged edges.
  const int32_t C2 = (X + Width) / CellWidth;   // exclusive
  const int32_t R2 = (Y + Height) / CellHeight; // exclusive
  for (int32_t Row = R1; Row < R2; Row++)
    for (int32_t Column = C1; Column < C2; Column++)
      if (TCell* C = At(Column, Row)) *C = TCell{0, 16, uint8_t(Colour)};
  const bool WholeCells = X % CellWidth == 0 && Y % CellHeight == 0 && Width % CellWidth == 0 &&
                          Height % CellHeight == 0 && X >= 0 && Y >= 0;
  if (!WholeCells) {
    Add(TRecordKind::Fill, float(X), float(Y), float(Width), float(Height));
    Records.back().Colour = Colour;
  }
}

// Neither colour nor size is checked, unlike in FillRect, so a point of colour 16 is logged too.
void TScreenRecorder::DrawPoint(int32_t Colour, float X, float Y, float Size) {
  Add(TRecordKind::Point, X, Y, 0, 0);
  Records.back().Colour = Colour;
  Records.back().Size = Size;
}

void TScreenRecorder::DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) {
  Add(TRecordKind::Line, X1, Y1, X2, Y2);
  Records.back().Colour = Colour;
  Records.back().Size = Width;
}

bool TScreenRecorder::DrawMouseCursor(int32_t X, int32_t Y) {
  Add(TRecordKind::MouseCursor, float(X), float(Y), 0, 0);
  // Reports success, so a caller that repaints and retries after a failure has no reason to do so
  // here.
  return true;
}

bool TScreenRecorder::DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) {
  // As TTexture::Draw: nothing (and success) for a picture entirely left of or
  // above the screen; no upload beyond the maximum texture size.
  if (int64_t(X) + Texture.Width < 0 || int64_t(Y) + Texture.Height < 0) return true;
  // The texture is asked before anything is added, so a failed draw leaves the log as it was.
  if (!Texture.Drawable(X, Y)) return false;
  Add(TRecordKind::Texture, float(X), float(Y), float(Texture.Width), float(Texture.Height));
  TRecord& R = Records.back();
  // Only the address is kept; the texture must outlive any reading through this record.
  R.Texture = &Texture;
  R.SourceX = Source.X;
  R.SourceY = Source.Y;
  R.SourceWidth = Source.Width;
  R.SourceHeight = Source.Height;
  return true;
}

} // namespace Screen
