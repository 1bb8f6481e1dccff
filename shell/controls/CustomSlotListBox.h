// The sample and instrument lists: the numbered slots 1 to 255 of a song's
// samples or instruments, with names edited in place, a clear and a delete
// that ask first when the slot holds something, and keys that play a slot.
// They hold no song data: every name, query, clear, delete and play goes
// through the owner's callbacks.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"

using TControlGetName = void (*)(TCustomControl* Sender, int32_t Number, std::string& Name);
using TControlSetName = void (*)(TCustomControl* Sender, int32_t Number, const std::string& Name);
using TControlNumberQuery = bool (*)(TCustomControl* Sender, int32_t Number);

// What the two lists share: rows 0..254 (slot = row + 1), the row markers,
// the name editing on one row and the mouse.
class TCustomSlotListBox : public TCustomListControl {
public:
  static constexpr int32_t LastRow = 254;

  // A marker per row that the owner sets for playing slots: 0 none, 1 and 2
  // glyph 193 in colour 0 and 3, 3 glyph 195 in colour 3.
  std::array<uint8_t, 256> RowMarks{};
  int32_t Cursor = -1;                // the name column (the sample list's "Play" column past it)
  int32_t SelStart = -1, SelEnd = -1; // name selection: anchor and moving end, -1 none
  int32_t SelRow = -1;                // the row the name selection belongs to
  bool Dragging = false;              // a mouse selection is in progress
  int32_t HighlightRow = -1;          // the row whose number is drawn highlighted
  TCharSet AllowedChars;              // what a name takes; empty: every character

  TControlGetName OnGetName = nullptr;
  TControlSetName OnSetName = nullptr;
  TControlNumberQuery OnIsEmpty = nullptr;
  TControlNumberQuery OnClear = nullptr;
  TControlNumberQuery OnDelete = nullptr;
  TControlPlayKey OnPlayKey = nullptr;

protected:
  explicit TCustomSlotListBox(TCustomControlList* List);

  // The selected slot, 1..255.
  int32_t Slot() const { return ItemIndex + 1; }
  // Limits ItemIndex, Cursor and the selection as a draw does, and drops a
  // selection that belongs to another row.
  virtual void Prepare() = 0;
  // Whether a typed character goes into the name, or plays the slot.
  virtual bool EditingName() const = 0;
  virtual bool PlayingKeys() const = 0;
  // The last cell whose character a typed one replaces instead of pushing
  // it on (-1: none).
  virtual int32_t ReplacingCell() const { return -1; }
  // The cursor for a mouse column inside the control (Cell counted from the
  // first name cell); false for a column that sets none. NameCell tells
  // whether a left press there starts a selection.
  virtual bool CursorAt(int64_t Cell, int32_t& NewCursor, bool& NameCell) const = 0;
  // A right press (the first event of a held right button).
  virtual void RightPressed() {}
  virtual bool DoubleClickEnters() const { return true; }

  bool HasSelection() const { return SelStart >= 0 && SelEnd >= 0; }
  void DropSelection();
  // Drops the selection when it belongs to another row or lies outside the
  // row's cells; ItemIndex limited to 0..254.
  void LimitRowAndSelection();
  void SelectRow(int64_t Row);

  std::string GetName();
  void SetName(const std::string& Name);
  // The name operations; each reads the name, writes it back and (but Copy)
  // drops the selection.
  bool InsertNameChar(uint8_t Char);
  void NameBackspace();
  void NameDelete();
  void NameCut();
  void NameCopy();
  void NamePaste();
  // Extends (Shift) or drops the selection around a cursor move.
  void MoveCursorTo(int64_t NewCursor, bool Extend);

  // Up, Down, PgUp, PgDn; false for other keys.
  bool RowKey(int32_t KeyCode);
  // A typed character (keypad keys, the backslash key and the code page's
  // letters included): into the name, or to OnPlayKey.
  bool TypeKey(const UnitWin32Core::TKeyEvent& Event);
  // The frame, the cleared inside and, per visible row, its number and
  // marker; calls DrawRow for the rest of each row.
  void DrawList();
  virtual void DrawRow(int32_t Row, int32_t ScreenRow, bool Selected, bool Focused) = 0;
  // A name cell: the character (a blank past the end) in the row colours,
  // the selection and the cursor cell in theirs.
  void DrawNameCell(const std::string& Name, int32_t Cell, int32_t ScreenRow, bool Selected, bool Focused,
                    int32_t Foreground, int32_t Background);
  bool SlotMouse(int32_t PixelX, int32_t PixelY, int32_t Code);
  // Clear and Delete of the selected slot, for both lists: the list and its slot
  // are remembered in Pending and PendingSlot for Answer, which a question
  // ("Are you sure to clear this sample?") or, for an empty slot's clear, the
  // call itself gives. An empty slot is never deleted.
  template <class TList>
  void AskClear(TList*& Pending, int32_t& PendingSlot, const char* Question, void (*Answer)(bool));
  template <class TList>
  void AskDelete(TList*& Pending, int32_t& PendingSlot, const char* Question, void (*Answer)(bool));

private:
  bool RightHeld = false; // the last mouse event had the right button held
};

class TCustomSampleListBox : public TCustomSlotListBox {
public:
  explicit TCustomSampleListBox(TCustomControlList* List);
  ~TCustomSampleListBox() override;
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  TControlNumberQuery OnHasData = nullptr; // whether a slot holds sample data

  // Clears the selected slot: at once when it is empty, else after the
  // question "Are you sure to clear this sample?".
  void ClearSample();
  // Deletes the selected slot after the question; an empty slot stays.
  void DeleteSample();

protected:
  void Prepare() override;
  bool EditingName() const override { return Cursor < PlayColumn(); }
  bool PlayingKeys() const override { return Cursor >= PlayColumn(); }
  bool CursorAt(int64_t Cell, int32_t& NewCursor, bool& NameCell) const override;
  void DrawRow(int32_t Row, int32_t ScreenRow, bool Selected, bool Focused) override;

private:
  // The cursor value that stands for the "Play" column (Width - 11): the
  // name has that many cells.
  int32_t PlayColumn() const { return Width > 11 ? Width - 11 : 0; }
  bool KeyOnName(const UnitWin32Core::TKeyEvent& Event);
};

class TCustomInstrumentListBox : public TCustomSlotListBox {
public:
  explicit TCustomInstrumentListBox(TCustomControlList* List);
  ~TCustomInstrumentListBox() override;
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // 0: play mode (typing plays the instrument; Delete and Insert delete and
  // clear it); 1: name editing.
  uint8_t Mode = 0;

  void ClearInstrument();
  void DeleteInstrument();

protected:
  void Prepare() override;
  bool EditingName() const override { return Mode == 1 && Cursor < LastCell() + 1; }
  bool PlayingKeys() const override { return Mode == 0; }
  int32_t ReplacingCell() const override { return LastCell(); }
  bool CursorAt(int64_t Cell, int32_t& NewCursor, bool& NameCell) const override;
  void RightPressed() override;
  bool DoubleClickEnters() const override { return Mode == 0; }
  void DrawRow(int32_t Row, int32_t ScreenRow, bool Selected, bool Focused) override;

private:
  // The last name cell in name editing (Width - 7).
  int32_t LastCell() const { return Width > 7 ? Width - 7 : 0; }
  bool NameEditingKey(const UnitWin32Core::TKeyEvent& Event);
};

namespace CustomControls {

// The lists whose clear or delete question is open (or was last asked), with
// the slot asked about; nil once that list is freed.
extern TCustomSampleListBox* PendingSampleList;
extern int32_t PendingSampleSlot;
extern TCustomInstrumentListBox* PendingInstrumentList;
extern int32_t PendingInstrumentSlot;

// The answers: on Yes, the remembered list's OnClear or OnDelete for the
// remembered slot, then its OnChange and a redraw.
void ClearSampleConfirmed(bool Answer);
void DeleteSampleConfirmed(bool Answer);
void ClearInstrumentConfirmed(bool Answer);
void DeleteInstrumentConfirmed(bool Answer);

} // namespace CustomControls
