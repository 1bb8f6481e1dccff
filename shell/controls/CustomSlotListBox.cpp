// The sample and instrument lists with their name editing and their clear and
// delete questions.
#include "shell/controls/CustomSlotListBox.h"

#include <algorithm>

#include "shell/Globals.h"
#include "shell/controls/CustomListBox.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"

using UnitWin32Core::TKeyEvent;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;
using namespace ListBoxDetail;

namespace SlotListBoxDetail {

// Capped so that a size fits the signed 32-bit columns it is compared with and does not wrap to a
// negative number.
int32_t Size(const std::string& S) { return int32_t(std::min<size_t>(S.size(), INT32_MAX)); }

// Blanks appended up to Length characters.
void PadTo(std::string& Name, int64_t Length) {
  // Length is 64-bit so that a caller can pass Last + 1 without overflow. A negative or shorter
  // Length fails the test, so the cast to size_t sees a positive number and the name is not cut.
  if (Length > Size(Name)) Name.resize(size_t(Length), ' ');
}

// The characters First..Last (inclusive) that lie inside the name.
void EraseRange(std::string& Name, int32_t First, int32_t Last) {
  // Last is limited to the end of the name: with "Kick" and 2..9 it becomes 3 and "Ki" is left. An
  // empty name gives Last = -1, and a First past the end exceeds Last, so neither erases anything.
  Last = std::min(Last, Size(Name) - 1);
  if (First >= 0 && First <= Last) Name.erase(size_t(First), size_t(Last - First + 1));
}

// Zero counts as a plain key in the handlers below; modifier bits outside ModCommand do not stop a
// key from being plain.
int32_t Mods(const TKeyEvent& Event) { return Event.Modifiers & Keys::ModCommand; }
// Needs at least one Shift bit and no bit outside ModShift, so Shift together with Ctrl is neither
// ShiftOnly nor ControlOnly.
bool ShiftOnly(const TKeyEvent& Event) { return Mods(Event) != 0 && (Mods(Event) & ~ModShift) == 0; }
bool ControlOnly(const TKeyEvent& Event) { return Mods(Event) != 0 && (Mods(Event) & ~ModCtrl) == 0; }

// The backslash key types this code-page character.
constexpr int32_t BackslashChar = GlyphCodes::Backslash;
// A fixed column, not the length of the name. MoveCursorTo stores it unlimited and the next
// Prepare brings it into range: an instrument list of Width 30 ends at cell 23, and a sample list
// of Width 35 or less lands on "Play".
constexpr int32_t NameEndColumn = 24; // End and Shift+End on a name

} // namespace SlotListBoxDetail

using namespace SlotListBoxDetail;

// --- What both lists share --------------------------------------------------

TCustomSlotListBox::TCustomSlotListBox(TCustomControlList* AList) : TCustomListControl(AList) {
  // For the instrument list WantsLeftRight is just a starting value; its Prepare sets it again
  // from Mode.
  WantsHomeEnd = true;
  WantsLeftRight = true;
  WantsUpDown = true;
  WantsPageKeys = true;
}

// SelRow and Dragging stay as they are, because HasSelection looks at the two columns alone.
void TCustomSlotListBox::DropSelection() {
  SelStart = -1;
  SelEnd = -1;
}

void TCustomSlotListBox::LimitRowAndSelection() {
  // The row is limited first, so that the comparison with SelRow below uses the row that is really
  // selected.
  SelectRow(ItemIndex);
  // A selection set from outside far beyond the row would only make the
  // name operations pad without end.
  const auto OutsideRow = [&](int32_t Column) { return Column < 0 || Column > std::max(Width, 256); };
  // A row change by key or wheel does not touch the selection itself; it is dropped here, at the
  // next Prepare. With Width 40 a column of 256 still passes and 257 drops the selection.
  if (SelRow != ItemIndex || (HasSelection() && (OutsideRow(SelStart) || OutsideRow(SelEnd)))) DropSelection();
}

// Takes 64 bits so that callers can add a page or TopIndex without overflow. The ends hold instead
// of wrapping: row 250 plus a page of 20 gives 270, limited to 254.
void TCustomSlotListBox::SelectRow(int64_t Row) { ItemIndex = int32_t(std::clamp<int64_t>(Row, 0, LastRow)); }

// Asks the owner anew each time and keeps no copy, so the cursor and selection may lie beyond the
// text that comes back; the name operations pad or limit for that. Without OnGetName the name is
// empty.
std::string TCustomSlotListBox::GetName() {
  std::string Name;
  if (OnGetName) OnGetName(this, Slot(), Name);
  return Name;
}

void TCustomSlotListBox::SetName(const std::string& Name) {
  if (OnSetName) OnSetName(this, Slot(), Name);
}

// Typing over a selection drops it without erasing its text. A refused character leaves the text
// and cursor as they were, and the false result ends TypeKey's loop.
bool TCustomSlotListBox::InsertNameChar(uint8_t Char) {
  std::string Name = GetName();
  const bool Allowed = AllowedChars.none() || AllowedChars.test(Char);
  if (Allowed) {
    // A cursor past the end is reached with blanks: "Kick" with Cursor 6 and X typed becomes "Kick
    // X", and the cursor moves to 7.
    PadTo(Name, Cursor);
    // In an instrument list of Width 30 this is cell 23. A name of 24 characters has its last one
    // replaced there, while a name of 23 fails the size test and is appended to.
    const int32_t Last = ReplacingCell();
    if (Last >= 0 && Cursor >= Last && Cursor < Size(Name))
      Name[size_t(Cursor)] = char(Char); // the last cell: the character is replaced
    else
      Name.insert(size_t(Cursor), 1, char(Char));
    // After the last instrument cell this goes one past LastCell, which makes EditingName false
    // until Prepare limits the cursor again.
    Cursor++;
  }
  SetName(Name);
  DropSelection();
  return Allowed;
}

void TCustomSlotListBox::NameBackspace() {
  if (Cursor > 0) {
    std::string Name = GetName();
    if (HasSelection()) {
      const int32_t First = std::min(SelStart, SelEnd);
      EraseRange(Name, First, std::max(SelStart, SelEnd));
      Cursor = First;
    } else {
      // With the cursor beyond the text nothing is erased but the cursor still steps back: "Kick"
      // with Cursor 6 stays "Kick" and the cursor goes to 5.
      EraseRange(Name, Cursor - 1, Cursor - 1);
      Cursor--;
    }
    SetName(Name);
  }
  DropSelection();
}

void TCustomSlotListBox::NameDelete() {
  std::string Name = GetName();
  if (HasSelection()) {
    const int32_t First = std::min(SelStart, SelEnd);
    // Makes the name reach the new cursor position. For "Kick" with 6..8 selected, the name grows
    // to six characters and there is nothing left to erase.
    PadTo(Name, First);
    EraseRange(Name, First, std::max(SelStart, SelEnd));
    Cursor = First;
  } else {
    EraseRange(Name, Cursor, Cursor);
  }
  SetName(Name);
  DropSelection();
}

void TCustomSlotListBox::NameCut() {
  if (HasSelection()) {
    std::string Name = GetName();
    const int32_t First = std::min(SelStart, SelEnd), Last = std::max(SelStart, SelEnd);
    // Both ends of a selection are inclusive, hence the + 1. The blanks also keep substr valid,
    // since it throws when First lies past the end. For "Kick" with 2..5 selected, the clipboard
    // gets "ck" and two blanks, the name becomes "Ki" and the cursor 2.
    PadTo(Name, int64_t(Last) + 1);
    Keys::SetClipboardText(Name.substr(size_t(First), size_t(Last - First + 1)));
    EraseRange(Name, First, Last);
    Cursor = First;
    SetName(Name);
  }
  DropSelection();
}

void TCustomSlotListBox::NameCopy() {
  if (!HasSelection()) return;
  std::string Name = GetName();
  const int32_t First = std::min(SelStart, SelEnd), Last = std::max(SelStart, SelEnd);
  PadTo(Name, int64_t(Last) + 1);
  Keys::SetClipboardText(Name.substr(size_t(First), size_t(Last - First + 1)));
  // The padded name goes back to the owner, so copying a selection that reaches past the text
  // lengthens the name by blanks. The selection stays, so the copy can be repeated.
  SetName(Name);
}

// Replaces the selection, or inserts at the cursor when there is none. With "Snare", 1..3 selected
// and "ab" on the clipboard, "Se" is left after the erase, the result is "Sabe" and the cursor is
// 3.
void TCustomSlotListBox::NamePaste() {
  std::string Name = GetName();
  PadTo(Name, Cursor);
  if (HasSelection()) {
    const int32_t First = std::min(SelStart, SelEnd);
    PadTo(Name, First);
    EraseRange(Name, First, std::max(SelStart, SelEnd));
    Cursor = First;
  }
  const std::string Clip = Keys::GetClipboardText();
  // insert throws for a position past the end, so the cursor must lie within the name here.
  Cursor = std::min(Cursor, Size(Name));
  Name.insert(size_t(Cursor), Clip);
  // Added in 64 bits and then capped, so a long clipboard text cannot overflow. The cursor may end
  // up beyond the visible cells; the next Prepare limits it.
  Cursor = int32_t(std::min<int64_t>(int64_t(Cursor) + Size(Clip), INT32_MAX));
  SetName(Name);
  DropSelection();
}

void TCustomSlotListBox::MoveCursorTo(int64_t NewCursor, bool Extend) {
  // The anchor is the old cursor, so this must come before Cursor changes. Starting at 3, two
  // Shift+Right give SelStart 3 with SelEnd 4 and then 5: cells 3 to 5, both ends included.
  if (Extend && !HasSelection()) SelStart = Cursor;
  Cursor = int32_t(NewCursor);
  if (Extend) {
    SelEnd = Cursor;
    SelRow = ItemIndex;
  } else {
    DropSelection();
  }
}

// Returns true even when the row is already at an end, so the key counts as handled and does not
// go on to be typed or played.
bool TCustomSlotListBox::RowKey(int32_t KeyCode) {
  const int64_t Row = ItemIndex;
  switch (KeyCode) {
  case Keys::KeyUp: SelectRow(Row - 1); return true;
  case Keys::KeyDown: SelectRow(Row + 1); return true;
  case Keys::KeyPageUp: SelectRow(Row - Height); return true;
  case Keys::KeyPageDown: SelectRow(Row + Height); return true;
  default: return false;
  }
}

bool TCustomSlotListBox::TypeKey(const TKeyEvent& Event) {
  // Leaves Ctrl combinations that no handler took out of both the name and the playing.
  if (Event.Modifiers & ModCtrl) return false;
  int32_t Char = Event.Char;
  // Keypad and backslash are translated for plain keys only; with Shift the event's own character
  // is used.
  if (Mods(Event) == 0) {
    if (const int32_t Keypad = KeypadChar(Event)) Char = Keypad;
    if (Event.KeyCode == '\\') Char = BackslashChar;
  }
  if (Char <= 0) return false;

  if (EditingName()) {
    // Characters above 127, other than the backslash glyph, are respelled for the code page. The
    // result is a string, so it is inserted letter by letter.
    const std::string Letters = Char <= 127 || Char == BackslashChar ? std::string(1, char(Char))
                                                                    : CustomControls::CodePageSpelling(Char);
    bool Changed = false;
    for (const char Letter : Letters) {
      // EditingName is asked again before each letter because an insertion moves the cursor, which
      // may leave the name cells halfway; the remaining letters are then dropped.
      if (!EditingName() || !InsertNameChar(uint8_t(Letter))) break;
      Changed = true;
    }
    // One OnChange covers the whole spelling. If no letter went in, the key is reported as not
    // handled.
    if (Changed) Notify(this, OnChange);
    return Changed;
  }
  // Only the key's own character plays, once per press.
  const bool Expanded = Char > 127 && Char != BackslashChar;
  // The owner's result is passed on, so OnPlayKey decides whether the key counts as handled.
  if (PlayingKeys() && !Expanded && !Event.Repeat && OnPlayKey) return OnPlayKey(this, Slot(), Char);
  return false;
}

void TCustomSlotListBox::DrawList() {
  // The owner can set the public row, cursor and selection at any time, so they are limited before
  // RowMarks and the name cells are indexed with them.
  Prepare();
  // The frame takes the top and bottom line.
  const int32_t Rows = Height - 2;
  ScrollIntoView(TopIndex, ItemIndex, Rows);
  const bool Focused = IsFocused();
  Globals::DrawFrame(X + 3, Y, X + Width - 2, Y + Height - 1, 17, 2);
  if (Width > 6 && Rows > 0) Globals::FillArea(X + 4, Y + 1, X + Width - 3, Y + Height - 2, 0);
  for (int64_t Row = TopIndex; Row <= LastRow && Row - TopIndex < Rows; Row++) {
    const int32_t R = int32_t(Row), ScreenRow = Y + 1 + int32_t(Row - TopIndex);
    Globals::DrawText(Hex2(R + 1), X + 1, ScreenRow, R == HighlightRow ? 3 : 0, 2);
    switch (RowMarks[size_t(R)]) {
    case 1: Globals::DrawChar(GlyphCodes::PlayMark, X, ScreenRow, 0, 2); break;
    case 2: Globals::DrawChar(GlyphCodes::PlayMark, X, ScreenRow, 3, 2); break;
    case 3: Globals::DrawChar(GlyphCodes::PlayMarkNewRow, X, ScreenRow, 3, 2); break;
    default: break;
    }
    DrawRow(R, ScreenRow, R == ItemIndex, Focused);
  }
}

void TCustomSlotListBox::DrawNameCell(const std::string& Name, int32_t Cell, int32_t ScreenRow, bool Selected,
                                      bool Focused, int32_t Foreground, int32_t Background) {
  // The cast to uint8_t keeps code-page characters above 127 from turning negative.
  const uint8_t Char = Cell < Size(Name) ? uint8_t(Name[size_t(Cell)]) : uint8_t(' ');
  const bool InSelection =
      Selected && HasSelection() && Cell >= std::min(SelStart, SelEnd) && Cell <= std::max(SelStart, SelEnd);
  // The cursor cell takes precedence over the selection and shows without focus too; its
  // background tells whether it lies inside the selection. The other selected cells are coloured
  // only with focus.
  if (Selected && Cell == Cursor) {
    Foreground = 0;
    Background = InSelection ? 6 : 3;
  } else if (InSelection && Focused) {
    Foreground = 3;
    Background = 8;
  }
  Globals::DrawChar(Char, X + 4 + Cell, ScreenRow, Foreground, Background);
}

bool TCustomSlotListBox::SlotMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible || !Enabled) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  Prepare();
  // Must be worked out before RightHeld is updated, otherwise no event would count as a new press.
  const bool RightPress = Code == MouseRight && !RightHeld;
  RightHeld = Code == MouseRight;
  // The wheel is handled ahead of the Inside test, so a focused list scrolls wherever the pointer
  // is. Clearing ClickCount keeps clicks before and after a scroll from pairing into a double
  // click.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    SelectRow(int64_t(ItemIndex) + (Code == MouseWheelDown ? 1 : -1));
    ClickCount = 0;
    Globals::Redraw = true;
    Notify(this, OnChange);
    return true;
  }
  if (!Inside(PixelX, PixelY)) {
    // A left press or drag outside the control, or a release there, ends the selection. The result
    // is false so that the event is not claimed.
    if (Code == MouseLeft || Code == MouseLeftReleased) {
      DropSelection();
      Dragging = false;
    }
    return false;
  }
  Globals::Redraw = true;
  if (Code == MouseLeft || Code == MouseRight) {
    // The right button toggles the instrument list's mode once per press,
    // not again with every move while it is held.
    if (RightPress) RightPressed();
    SetFocus();
    const int64_t Row = RowAt(PixelY, int64_t(Y) + 1);
    // Row counts from the first line inside the frame, so Height - 2 rows are valid; a press on
    // the frame line keeps the current row.
    if (Row >= 0 && Row < int64_t(Height) - 2) SelectRow(Row + TopIndex);
    int32_t NewCursor = Cursor;
    bool NameCell = false;
    // The offset of 4 matches where DrawNameCell puts cell 0. When CursorAt refuses the column,
    // the cursor stays.
    if (CursorAt(ColumnAt(PixelX, X) - (int64_t(X) + 4), NewCursor, NameCell)) Cursor = NewCursor;
    if (Code == MouseLeft && NameCell) {
      // The first press sets the anchor and later events of the held button move SelEnd: a press
      // on cell 3 dragged to 7 selects 3..7. Dragging onto another row starts a new selection
      // there, as a selection belongs to one row.
      if (Dragging && SelRow == ItemIndex) {
        SelEnd = Cursor;
      } else {
        SelRow = ItemIndex;
        SelStart = SelEnd = Cursor;
        Dragging = true;
      }
    }
    Notify(this, OnChange);
  } else if (Code == MouseMiddle) {
    SetFocus();
    ClickCount = 0;
  } else if (Code == MouseLeftReleased) {
    // A press without a drag leaves a one-cell selection behind, which is removed here so that a
    // simple click just places the cursor.
    if (Dragging && SelStart == SelEnd) DropSelection();
    Dragging = false;
    Notify(this, OnChange);
    // CountClick stands first so that it runs for every release inside, even when a double click
    // does not enter, as in instrument name editing.
    if (CountClick(PixelX, PixelY) && DoubleClickEnters()) Notify(this, OnEnter);
  }
  return true;
}

// Answer takes nothing but a bool, so the list and slot must be stored before it is called.
// Storing the slot keeps the answer on the slot that was asked about, even if the row changes
// while the question is open. TList must be the real class of this list, because the cast is
// unchecked.
template <class TList>
void TCustomSlotListBox::AskClear(TList*& Pending, int32_t& PendingSlot, const char* Question,
                                  void (*Answer)(bool)) {
  if (ItemIndex < 0 || ItemIndex > LastRow || !OnIsEmpty) return;
  Pending = static_cast<TList*>(this);
  PendingSlot = Slot();
  // An empty slot takes the same path as a Yes, so OnClear and OnChange still run for it.
  if (OnIsEmpty(this, Slot()))
    Answer(true);
  else if (OnClear)
    Dialog::AskYesNo(Question, Answer);
}

// All conditions are tested before Pending is written, so a refused delete leaves an earlier
// question's list and slot alone. Unlike a clear, it does not ask about an empty slot or without
// OnDelete.
template <class TList>
void TCustomSlotListBox::AskDelete(TList*& Pending, int32_t& PendingSlot, const char* Question,
                                   void (*Answer)(bool)) {
  if (ItemIndex < 0 || ItemIndex > LastRow || !OnIsEmpty || !OnDelete || OnIsEmpty(this, Slot())) return;
  Pending = static_cast<TList*>(this);
  PendingSlot = Slot();
  Dialog::AskYesNo(Question, Answer);
}

// --- The sample list --------------------------------------------------------

TCustomSampleListBox* CustomControls::PendingSampleList = nullptr;
// Slots start at 1, so 0 stands for none and Confirmed rejects it.
int32_t CustomControls::PendingSampleSlot = 0;
TCustomInstrumentListBox* CustomControls::PendingInstrumentList = nullptr;
int32_t CustomControls::PendingInstrumentSlot = 0;

TCustomSampleListBox::TCustomSampleListBox(TCustomControlList* AList) : TCustomSlotListBox(AList) {}

TCustomSampleListBox::~TCustomSampleListBox() {
  // Cleared only when it points to this list, since the pending question may belong to another
  // one.
  if (CustomControls::PendingSampleList == this) CustomControls::PendingSampleList = nullptr;
}

void TCustomSampleListBox::Prepare() {
  // A new list has Cursor -1 and therefore starts on "Play", where typed keys play the slot
  // instead of editing its name.
  if (Cursor < 0 || Cursor > PlayColumn()) Cursor = PlayColumn();
  LimitRowAndSelection();
}

// With Width 40 the name has cells 0 to 28 and "Play" cells 30 to 33, which set the cursor to 29.
// Cell 29 is the rule between them and, like the marker and number columns, leaves the cursor
// alone.
bool TCustomSampleListBox::CursorAt(int64_t Cell, int32_t& NewCursor, bool& NameCell) const {
  const int64_t W = Width;
  NameCell = Cell >= 0 && Cell < PlayColumn();
  if (NameCell) NewCursor = int32_t(Cell);
  else if (Cell >= W - 10 && Cell <= W - 7) NewCursor = PlayColumn(); // the "Play" cells
  else return false;
  return true;
}

void TCustomSampleListBox::Draw() {
  if (Visible) DrawList();
}

void TCustomSampleListBox::DrawRow(int32_t Row, int32_t ScreenRow, bool Selected, bool Focused) {
  const int32_t Background = Selected ? (Focused ? 14 : 15) : 0, Play = PlayColumn();
  if (Play > 0) Globals::FillArea(X + 4, ScreenRow, X + 3 + Play, ScreenRow, Background);
  // Reads the name by the drawn row; GetName would return the selected slot's name for every row.
  const std::string Name = [&] {
    std::string N;
    if (OnGetName) OnGetName(this, Row + 1, N);
    return N;
  }();
  for (int32_t Cell = 0; Cell < Play; Cell++) DrawNameCell(Name, Cell, ScreenRow, Selected, Focused, 6, Background);
  Globals::DrawChar(GlyphCodes::ColumnRule, X + Width - 7, ScreenRow, 2, Background);
  // Without OnHasData every slot is drawn as one without data.
  const bool HasData = OnHasData && OnHasData(this, Row + 1);
  if (Selected && Cursor == Play)
    Globals::DrawText("Play", X + Width - 6, ScreenRow, 0, HasData ? 3 : 6);
  else
    Globals::DrawText("Play", X + Width - 6, ScreenRow, HasData ? 6 : 7, Background);
}

// Called with the cursor on a name cell. False means that no editing key matched, and HandleKey
// then tries the key as a typed character.
bool TCustomSampleListBox::KeyOnName(const TKeyEvent& Event) {
  const int32_t K = Event.KeyCode;
  if (ShiftOnly(Event)) {
    switch (K) {
    case Keys::KeyDelete: NameCut(); break;
    case Keys::KeyInsert: NamePaste(); break;
    case Keys::KeyHome: MoveCursorTo(0, true); break;
    case Keys::KeyEnd: MoveCursorTo(NameEndColumn, true); break;
    default: return false;
    }
  } else if (ControlOnly(Event)) {
    if (K == 'v') NamePaste();
    else if (K == 'c') NameCopy();
    else return false;
  } else if (Mods(Event) == 0) {
    switch (K) {
    case Keys::KeyDelete: NameDelete(); break;
    case Keys::KeyHome: MoveCursorTo(0, false); break;
    case Keys::KeyEnd: MoveCursorTo(NameEndColumn, false); break;
    default: return false;
    }
  } else {
    return false;
  }
  // Copying notifies as well, since it can write a padded name.
  Notify(this, OnChange);
  return true;
}

bool TCustomSampleListBox::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  // The base result is kept as the answer for keys that the list itself does not use.
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Releases carry their key's character; only presses act.
  if (!Reaches(Event, Force) || (Event.KeyCode & Keys::KeyReleased)) return Result;
  Prepare();
  Globals::Redraw = true;
  const int32_t K = Event.KeyCode;
  // Taken after Prepare, so that it judges the limited cursor.
  const bool Plain = Mods(Event) == 0, OnPlay = Cursor >= PlayColumn();
  const bool ShiftMove = ShiftOnly(Event) && (K == Keys::KeyRight || K == Keys::KeyLeft);

  if (Plain && Keys::IsEnterKey(K)) {
    Notify(this, OnChange);
    Notify(this, OnEnter);
    return true;
  }
  // Works from "Play" too: with Width 40 the cursor goes from 29 to 28 and the character in cell
  // 28, if there is one, is erased.
  if (Plain && K == Keys::KeyBackspace) {
    NameBackspace();
  } else if (Plain && OnPlay && K == Keys::KeyDelete) {
    // Returns without OnChange, because nothing has changed while the question is open; Confirmed
    // notifies after the action.
    DeleteSample();
    return true;
  } else if (Plain && OnPlay && K == Keys::KeyInsert) {
    ClearSample();
    return true;
  } else if (Plain && RowKey(K)) {
    // the row moved
  } else if ((Plain || ShiftMove) && (K == Keys::KeyRight || K == Keys::KeyLeft)) {
    // Left from "Play" enters the last name cell, and Right from there returns to "Play".
    const int64_t To = K == Keys::KeyRight ? std::min(Cursor + 1, PlayColumn()) : std::max(Cursor - 1, 0);
    MoveCursorTo(To, ShiftMove);
  } else if (OnPlay && (Plain || ShiftOnly(Event)) && (K == Keys::KeyHome || K == Keys::KeyEnd)) {
    SelectRow(K == Keys::KeyHome ? 0 : LastRow);
  } else if (!OnPlay && KeyOnName(Event)) {
    // KeyOnName has already called OnChange; going on to the end would call it twice.
    return true;
  } else {
    return TypeKey(Event) || Result;
  }
  Notify(this, OnChange);
  return true;
}

// X and Y hide the control's own position here. SlotMouse needs both, which is why its parameters
// are called PixelX and PixelY.
bool TCustomSampleListBox::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return SlotMouse(X, Y, Code); }

void TCustomSampleListBox::ClearSample() {
  AskClear(CustomControls::PendingSampleList, CustomControls::PendingSampleSlot, "Are you sure to clear this sample?",
           CustomControls::ClearSampleConfirmed);
}

void TCustomSampleListBox::DeleteSample() {
  AskDelete(CustomControls::PendingSampleList, CustomControls::PendingSampleSlot,
            "Are you sure to delete this sample?", CustomControls::DeleteSampleConfirmed);
}

// --- The instrument list ----------------------------------------------------

TCustomInstrumentListBox::TCustomInstrumentListBox(TCustomControlList* AList) : TCustomSlotListBox(AList) {}

TCustomInstrumentListBox::~TCustomInstrumentListBox() {
  if (CustomControls::PendingInstrumentList == this) CustomControls::PendingInstrumentList = nullptr;
}

void TCustomInstrumentListBox::Prepare() {
  // Unlike the sample list, an unset cursor of -1 goes to the first cell.
  Cursor = std::clamp(Cursor, 0, LastCell());
  // Mode is public and the owner may change it, so the flag is brought in line before each draw
  // and event.
  WantsLeftRight = Mode == 1;
  LimitRowAndSelection();
}

bool TCustomInstrumentListBox::CursorAt(int64_t Cell, int32_t& NewCursor, bool& NameCell) const {
  // In play mode a press still places the cursor, but NameCell is false and no selection starts.
  NameCell = Cell >= 0 && Cell <= LastCell() && Mode == 1;
  if (Cell >= 0 && Cell <= LastCell()) NewCursor = int32_t(Cell);
  else if (Cell > LastCell()) NewCursor = LastCell();
  else return false;
  return true;
}

void TCustomInstrumentListBox::RightPressed() {
  Mode = Mode == 1 ? 0 : 1;
  WantsLeftRight = Mode == 1;
  DropSelection();
}

void TCustomInstrumentListBox::Draw() {
  if (Visible) DrawList();
}

void TCustomInstrumentListBox::DrawRow(int32_t Row, int32_t ScreenRow, bool Selected, bool Focused) {
  int32_t Foreground = 6, Background = 0;
  // Name editing gives the row a quieter background so that the cursor cell stands out; in play
  // mode the whole row carries the selection colour.
  if (Selected && Mode == 1) {
    Background = Focused ? 14 : 15;
  } else if (Selected) {
    Foreground = Focused ? 0 : 6;
    Background = Focused ? 3 : 14;
  }
  if (Width > 6) Globals::FillArea(X + 4, ScreenRow, X + Width - 3, ScreenRow, Background);
  std::string Name;
  if (OnGetName) OnGetName(this, Row + 1, Name);
  // Play mode has no cursor or selection to show, so the name is drawn in one piece, cut to the
  // Width - 6 cells inside the frame.
  if (Mode == 0) {
    if (Width > 6) Globals::DrawTextClipped(Name, Width - 6, X + 4, ScreenRow, Foreground, Background);
    return;
  }
  for (int32_t Cell = 0; Cell < LastCell(); Cell++)
    DrawNameCell(Name, Cell, ScreenRow, Selected, Focused, Foreground, Background);
  // The cursor may stand on the cell after the name's, the last one inside.
  if (Selected && Cursor == LastCell()) DrawNameCell(Name, Cursor, ScreenRow, true, Focused, Foreground, Background);
}

// Home and End stay within the name here, whereas in play mode HandleKey uses them for the first
// and last row.
bool TCustomInstrumentListBox::NameEditingKey(const TKeyEvent& Event) {
  const int32_t K = Event.KeyCode;
  const bool Plain = Mods(Event) == 0, Shift = ShiftOnly(Event);
  if ((Plain || Shift) && (K == Keys::KeyRight || K == Keys::KeyLeft)) {
    MoveCursorTo(K == Keys::KeyRight ? std::min(Cursor + 1, LastCell()) : std::max(Cursor - 1, 0), Shift);
  } else if ((Plain || Shift) && (K == Keys::KeyHome || K == Keys::KeyEnd)) {
    MoveCursorTo(K == Keys::KeyHome ? 0 : NameEndColumn, Shift);
  } else if (Plain && K == Keys::KeyBackspace) {
    NameBackspace();
  } else if (Plain && K == Keys::KeyDelete) {
    NameDelete();
  } else if (Shift && K == Keys::KeyDelete) {
    NameCut();
  } else if ((Shift && K == Keys::KeyInsert) || (ControlOnly(Event) && K == 'v')) {
    NamePaste();
  } else if (ControlOnly(Event) && K == 'c') {
    NameCopy();
  } else {
    return false;
  }
  Notify(this, OnChange);
  return true;
}

bool TCustomInstrumentListBox::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || (Event.KeyCode & Keys::KeyReleased)) return Result;
  Prepare();
  Globals::Redraw = true;
  const int32_t K = Event.KeyCode;
  const bool Plain = Mods(Event) == 0, Editing = Mode == 1;

  if (Plain && Keys::IsEnterKey(K)) {
    // Enter while editing just ends the editing and does not reach OnEnter; a second Enter does.
    if (Editing) {
      Mode = 0;
      WantsLeftRight = false;
    } else {
      Notify(this, OnChange);
      Notify(this, OnEnter);
    }
    return true;
  }
  if (Plain && K == Keys::KeyEscape) {
    if (!Editing) return Result;
    // Escape does not undo the edits, as each one was already written through SetName. It ends the
    // editing and puts the cursor back to the first cell.
    Mode = 0;
    WantsLeftRight = false;
    Cursor = 0;
    Notify(this, OnChange);
    return true;
  }
  // Tested ahead of the modes, so the row keys work while a name is being edited too.
  if (Plain && RowKey(K)) {
    Notify(this, OnChange);
    return true;
  }
  if (!Editing && Plain) {
    switch (K) {
    // Space starts the editing here, so a plain Space does not reach OnPlayKey.
    case Keys::KeySpace:
      Mode = 1;
      WantsLeftRight = true;
      Cursor = 0;
      return true;
    case Keys::KeyDelete: DeleteInstrument(); return true;
    case Keys::KeyInsert: ClearInstrument(); return true;
    case Keys::KeyHome:
    case Keys::KeyEnd:
      SelectRow(K == Keys::KeyHome ? 0 : LastRow);
      Notify(this, OnChange);
      return true;
    // Returns before TypeKey, so that a plain Backspace is not played as a character.
    case Keys::KeyBackspace: return Result;
    default: break;
    }
  }
  if (Editing && NameEditingKey(Event)) return true;
  return TypeKey(Event) || Result;
}

bool TCustomInstrumentListBox::HandleMouse(int32_t X, int32_t Y, int32_t Code) { return SlotMouse(X, Y, Code); }

void TCustomInstrumentListBox::ClearInstrument() {
  AskClear(CustomControls::PendingInstrumentList, CustomControls::PendingInstrumentSlot,
           "Are you sure to clear this instrument?", CustomControls::ClearInstrumentConfirmed);
}

void TCustomInstrumentListBox::DeleteInstrument() {
  AskDelete(CustomControls::PendingInstrumentList, CustomControls::PendingInstrumentSlot,
            "Are you sure to delete this instrument?", CustomControls::DeleteInstrumentConfirmed);
}

// --- The answers ------------------------------------------------------------

namespace SlotListBoxDetail {

// Calls the clear or delete callback of the remembered list for the
// remembered slot. A list freed meanwhile has cleared its pointer, so no
// answer reaches it; one freed by the callback itself gets no OnChange.
template <class TList>
void Confirmed(bool Answer, TList*& Pending, int32_t Slot, TControlNumberQuery TCustomSlotListBox::*Action) {
  // The callback may free the list, whose destructor then sets Pending to null. The copy is
  // compared with Pending afterwards but not followed unless they still match.
  TList* List = Pending;
  // A No, a freed list, a missing callback or a slot outside 1..255 ends here without a redraw.
  // Pending is kept in each case.
  if (!Answer || !List || !(List->*Action) || Slot < 1 || Slot > TCustomSlotListBox::LastRow + 1) return;
  (List->*Action)(List, Slot);
  if (Pending == List) Notify(List, List->OnChange);
  // Redrawn whatever the callback returned, and also when the list is gone.
  Globals::Redraw = true;
}

} // namespace SlotListBoxDetail

// The question hands back just a bool, so the list and slot come from the variables that AskClear
// filled.
void CustomControls::ClearSampleConfirmed(bool Answer) {
  Confirmed(Answer, PendingSampleList, PendingSampleSlot, &TCustomSlotListBox::OnClear);
}

void CustomControls::DeleteSampleConfirmed(bool Answer) {
  Confirmed(Answer, PendingSampleList, PendingSampleSlot, &TCustomSlotListBox::OnDelete);
}

// The instrument list has its own pending pair, so asking here does not overwrite a sample
// question's list and slot.
void CustomControls::ClearInstrumentConfirmed(bool Answer) {
  Confirmed(Answer, PendingInstrumentList, PendingInstrumentSlot, &TCustomSlotListBox::OnClear);
}

void CustomControls::DeleteInstrumentConfirmed(bool Answer) {
  Confirmed(Answer, PendingInstrumentList, PendingInstrumentSlot, &TCustomSlotListBox::OnDelete);
}
