// The text controls: a one-line text field, a multi-line editor whose lines end
// in carriage returns, and a read-only scrolling view whose lines begin with a
// colour code. The two editors share one model: a caret (Cursor, the index the
// caret stands before), an inclusive selection (SelStart..SelEnd), the
// clipboard and the allowed characters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/controls/CustomControls.h"

// What the three text controls share: the text, its first visible column and
// the length it is cut to.
class TCustomTextBase : public TCustomControl {
public:
  std::string Text;
  int32_t ScrollX = 0;   // first visible text column
  int32_t MaxLength = 0; // above 0, the text is cut to this many characters

protected:
  using TCustomControl::TCustomControl;
  // Text cut to MaxLength when above 0.
  void CutText();
};

class TCustomEdit : public TCustomTextBase {
public:
  explicit TCustomEdit(TCustomControlList* List);
  // Orders the selection (SelStart <= SelEnd) and sets SelFrom/SelTo to its
  // 1-based inclusive bounds.
  void NormalizeSelection() override;
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  int32_t Cursor = 0;                 // the caret: the index it stands before
  int32_t SelStart = -1, SelEnd = -1; // selection anchor and moving end (indices), -1: none
  int32_t SelFrom = -1, SelTo = -1;   // 1-based inclusive bounds, set by NormalizeSelection
  bool Dragging = false;              // a mouse selection is in progress
  TCharSet AllowedChars;              // empty: every character

  // A new text shown from its start, the caret after it and nothing selected.
  void SetText(std::string NewText);

protected:
  friend struct TEditKeys; // the key table's actions

  bool MultiLine = false; // the memo: Enter inserts a line break, Shift+Backspace is left alone

  // One character before the caret, dropping the selection (not its text);
  // false when AllowedChars refuses it.
  bool InsertChar(uint8_t Char);
  // A typed character: 1..127 as it is, the code page's euro sign and German
  // letters spelled out, other characters above 127 ignored. True when
  // something was inserted completely.
  bool TypeChar(int32_t Char);
  bool HasSelection() const { return SelStart >= 0 && SelEnd >= 0; }
  void ClearSelection();
  // Removes the selected characters; the caret moves to the first of them.
  void DeleteSelection();
  // The selected characters (those inside the text).
  std::string SelectedText();
  // The clipboard text inserted whole before the caret (a selection is
  // deleted first).
  void Paste();
  // Text cut to MaxLength when above 0; Cursor limited to the text.
  void CutToMaxLength();
  // The caret move of a navigation key (Right, Left, Home, End, PgUp, PgDn;
  // Up and Down for the memo); false when the key is not one.
  virtual bool MoveCaret(int32_t KeyCode, int32_t Modifiers);
  // The key handling shared by the edit and the memo, after the key reached
  // the control.
  bool EditKey(const UnitWin32Core::TKeyEvent& Event);
  // Mouse handling shared by the edit and the memo; CaretAt gives the caret
  // index for a pixel inside the control.
  bool EditMouse(int32_t PixelX, int32_t PixelY, int32_t Code);
  virtual int32_t CaretAt(int32_t PixelX, int32_t PixelY);
  virtual void WheelMove(int32_t Code);
};

class TCustomMemo : public TCustomEdit {
public:
  explicit TCustomMemo(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  int32_t ScrollY = 0;     // first visible line
  int32_t LineCount = 0;   // lines counted by the last layout
  bool FixedWidth = false; // the text flows in rows of exactly Width cells

protected:
  // The caret moves of the layout.
  enum class TMove { None, LineStart, LineEnd, LineUp, LineDown, PageUp, PageDown, MouseHit };
  // Lays the text out (with the end marker), scrolls the caret into view,
  // counts LineCount and computes the target of a caret move; with Paint the
  // visible positions are drawn. Returns the target limited to the text.
  int32_t Layout(TMove Move, bool Paint, int32_t HitColumn = 0, int32_t HitRow = 0);
  // Where a character of the layout lies, and whether a line starts after it.
  struct TPos {
    int32_t Column, Line;
    bool Break;
  };
  // The layout's steps: every character and the end marker placed (LineCount
  // counted), the caret's position scrolled into view, the target of a caret
  // move, and the visible positions drawn.
  std::vector<TPos> LayOutText(bool Focused);
  void ScrollToCaret(const TPos& Caret);
  int32_t MoveTarget(const std::vector<TPos>& Pos, TMove Move, int32_t HitColumn, int32_t HitRow) const;
  void PaintLayout(const std::vector<TPos>& Pos, bool Focused);
  bool MoveCaret(int32_t KeyCode, int32_t Modifiers) override;
  int32_t CaretAt(int32_t PixelX, int32_t PixelY) override;
  void WheelMove(int32_t Code) override;
};

class TCustomFixedMemo : public TCustomTextBase {
public:
  explicit TCustomFixedMemo(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  int32_t ScrollY = 0;     // first visible line
  int32_t LineCount = 0;   // lines counted by the last layout
  bool FixedWidth = false; // the text flows in rows of exactly Width cells

private:
  void Layout(bool Paint);
  int32_t LastScrollY() const;
};
