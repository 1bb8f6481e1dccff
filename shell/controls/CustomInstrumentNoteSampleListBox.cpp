// The instrument's note-sample map box.
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"

#include <algorithm>
#include <cstdio>

#include "foundation/EngineFunctions.h"
#include "shell/Globals.h"
#include "shell/controls/ControlKeys.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "song/EngineInstrument.h"
#include "song/EngineInstrumentEdits.h"

using UnitWin32Core::TKeyEvent;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight, Keys::MouseWheelDown;

namespace {

// Draws the key map of one instrument as a scrolling list and turns keys, typed characters and
// mouse clicks into edits of the selected entry. Keys run through a table whose small handlers
// move the selected row or entry column, or pass a character to EnterChar, the one place here that
// writes to the map. EnterChar needs both the instrument and the host, while drawing needs only
// the instrument. The row, the column and the first row shown are public state, so drawing brings
// them back into range before using them.
constexpr int32_t LastKey = TCustomInstrumentNoteSampleListBox::KeyCount - 1;

// Takes upper-case letters only, so callers pass the character through UpperChar first; -1 means
// it is no hex digit.
int32_t HexDigit(uint8_t Char) {
  if (Char >= '0' && Char <= '9') return Char - '0';
  if (Char >= 'A' && Char <= 'F') return Char - 'A' + 10;
  return -1;
}

uint8_t UpperChar(uint8_t Char) { return Char >= 'a' && Char <= 'z' ? uint8_t(Char - 32) : Char; }

} // namespace

TCustomInstrumentNoteSampleListBox::TCustomInstrumentNoteSampleListBox(TCustomControlList* AList)
    : TCustomListControl(AList) {
  WantsHomeEnd = true;
  WantsLeftRight = true;
  WantsUpDown = true;
  WantsPageKeys = true;
}

std::string TCustomInstrumentNoteSampleListBox::EntryText(int32_t Key) const {
  if (Instrument == nullptr || Key < 0 || Key >= KeyCount) return std::string();
  std::string Text = EngineFunctions::NoteToText(Instrument->NoteMap.Notes[Key]) + " ";
  // Sample 0 stands for no sample, so it gets dots and not "00".
  const uint16_t Sample = Instrument->NoteMap.Samples[Key];
  if (Sample == 0) {
    Text += "..";
  } else {
    char Hex[4];
    // The mask keeps the number to two digits, so the entry columns stay aligned: sample 300
    // (0x12C) shows as 2C.
    std::snprintf(Hex, sizeof Hex, "%02X", unsigned(Sample & 0xFF));
    Text += Hex;
  }
  return Text;
}

void TCustomInstrumentNoteSampleListBox::Draw() {
  if (!Visible) return;
  ItemIndex = std::clamp(ItemIndex, 0, LastKey);
  const int32_t Rows = Height - 2;
  if (ItemIndex < TopIndex) TopIndex = ItemIndex;
  // Scrolls just far enough to make the selected key the last visible row: with 10 rows and key 15
  // selected, TopIndex becomes 15 - 10 + 1 = 6 and keys 6..15 show.
  if (Rows > 0 && ItemIndex >= TopIndex + Rows) TopIndex = ItemIndex - Rows + 1;
  TopIndex = std::clamp(TopIndex, 0, LastKey);
  // Cursor starts at -1 and the owner can set it freely; the first draw with the box visible puts
  // it on the note name.
  if (Cursor < 0) Cursor = 0;
  if (Cursor > 5) Cursor = 5;

  Globals::DrawFrame(X, Y, X + Width - 2, Y + Height - 1, 17, 2);
  if (Width > 4 && Height > 2) Globals::FillArea(X + 1, Y + 1, X + Width - 3, Y + Height - 2, 0);
  if (Instrument == nullptr) return;

  const bool Focused = IsFocused();
  for (int32_t I = TopIndex; I < KeyCount && I - TopIndex < Rows; I++) {
    const int32_t Row = Y + 1 + I - TopIndex;
    const bool Selected = Focused && I == ItemIndex;
    const int32_t Back = Selected ? 14 : 0;
    if (Width - 3 >= 4) Globals::FillArea(X + 4, Row, X + Width - 3, Row, Back);
    // Key indices count from 0 but note numbers from 1, hence I + 1.
    Globals::DrawText(EngineFunctions::NoteToText(uint8_t(I + 1)), X + 1, Row, 2, Back);
    Globals::DrawChar(GlyphCodes::ColumnRule, X + 4, Row, 2, 0);
    const std::string Entry = EntryText(I);
    // The text runs from X + 5 to X + Width - 3, the last column inside the frame, which makes
    // Width - 7 cells.
    if (Width - 7 > 0) Globals::DrawTextClipped(Entry, Width - 7, X + 5, Row, 2, Back);
    // The cell under Cursor is drawn again over the text in its own colours; the size check keeps
    // the index inside an entry that came out shorter.
    if (Selected && Cursor < int32_t(Entry.size()))
      Globals::DrawChar(uint8_t(Entry[size_t(Cursor)]), X + 5 + Cursor, Row, 0, 3);
  }
}

// Works on copies of the entry's note and sample, changes one of them according to Cursor, and
// hands both to SetNoteMapEntry in one call. A character that has a meaning in the column returns
// true even if the entry stays the same. Cursor does not move, so the second sample digit needs a
// column change first.
bool TCustomInstrumentNoteSampleListBox::EnterChar(uint8_t Char) {
  if (Instrument == nullptr || Host == nullptr) return false;
  ItemIndex = std::clamp(ItemIndex, 0, LastKey);
  const int32_t K = ItemIndex;
  const TEngineNoteMapper& Map = Instrument->NoteMap;
  uint8_t Note = Map.Notes[K];
  uint16_t Sample = Map.Samples[K];
  // Moving on does not depend on a change: a space at key 0 has no previous entry to copy but
  // still selects key 1.
  const bool Advance = Char == ' ' || Char == '.';
  bool Handled = true;

  switch (Cursor) {
  case 0:
  case 2:
    if (Char == ' ') {
      // Only the field under Cursor is copied; in the note columns the sample stays, and in the
      // sample columns the note does.
      if (K > 0) Note = Map.Notes[K - 1];
    } else if (Char == '.') {
      Note = 0;
    } else if (Cursor == 0) {
      int32_t Value = 0, Octave = Globals::CurrentOctave;
      if (!EngineFunctions::KeyToNote(UpperChar(Char), Value, Octave)) return false;
      // With an octave the result is a note number counted from 1: octave 5 and value 0 give 5 *
      // 12 + 0 + 1 = 61. A negative octave means that Value is already the number to store.
      const int64_t Result = Octave >= 0 ? int64_t(Octave) * 12 + Value + 1 : int64_t(Value);
      // The upper rows at the top octaves reach past B-9: no note to store.
      if (Octave >= 0 && Result > 120) return false;
      Note = uint8_t(Result);
    } else if (Char >= '0' && Char <= '9') {
      // Keeps the note name and replaces the octave: note 62 is (62 - 1) % 12 = 1 within its
      // octave, so typing 3 gives 1 + 36 + 1 = 38. Values outside 1..120 have no octave and stay
      // as they are.
      if (Note >= 1 && Note <= 120) Note = uint8_t((Note - 1) % 12 + (Char - '0') * 12 + 1);
    } else {
      Handled = false;
    }
    break;
  case 4:
  case 5:
    if (Char == ' ') {
      if (K > 0) Sample = Map.Samples[K - 1];
    } else if (Char == '.') {
      Sample = 0;
    } else if (const int32_t D = HexDigit(UpperChar(Char)); D >= 0) {
      // Replaces one hex digit and keeps the other: on 2C, typing A gives AC in column 4 and 2A in
      // column 5.
      Sample = Cursor == 4 ? uint16_t((Sample & 0x0F) + D * 16) : uint16_t((Sample & 0xF0) + D);
    } else {
      Handled = false;
    }
    break;
  // The columns between the fields, and the initial -1, accept no characters.
  default:
    return false;
  }
  if (!Handled) return false;
  if (EngineInstrumentEdits::SetNoteMapEntry(Instrument->NoteMap, K, Note, Sample, *Host)) Globals::Redraw = true;
  if (Advance) ItemIndex = std::min(ItemIndex + 1, LastKey);
  return true;
}

namespace {

using ControlKeys::TAnswer;
using TMapBox = TCustomInstrumentNoteSampleListBox;

// Key releases must not type, or a keystroke would enter its character twice.
bool TypesChar(const TMapBox&, const TKeyEvent& Event) { return Event.Char != 0 && Event.Pressed; }

TAnswer Notify(TMapBox&, const TKeyEvent&) { return TAnswer::Changed; }
TAnswer Unused(TMapBox&, const TKeyEvent&) { return TAnswer::Base; }
TAnswer Confirm(TMapBox&, const TKeyEvent&) { return TAnswer::Entered; }

// Space copies the previous key's entry and moves on; backslash enters its character.
template <uint8_t Char>
TAnswer EnterKeyChar(TMapBox& B, const TKeyEvent&) {
  // The result is dropped: the key answers Changed even when EnterChar refuses, for instance
  // without a host.
  B.EnterChar(Char);
  return TAnswer::Changed;
}

TAnswer TypeKeypad(TMapBox& B, const TKeyEvent& Event) {
  const uint8_t Char = ControlKeys::KeypadChar(Event);
  return Char != 0 && B.EnterChar(Char) ? TAnswer::Changed : TAnswer::Base;
}

// A typed character: 1..127 as it is, the code page's euro sign and German
// letters spelled out.
TAnswer TypeCharacter(TMapBox& B, const TKeyEvent& Event) {
  bool Entered = false;
  if (Event.Char >= 1 && Event.Char <= 127) {
    Entered = B.EnterChar(uint8_t(Event.Char));
  } else {
    // One key can enter several characters here. EnterChar stands left of the ||, so it runs for
    // each of them even after an earlier one was accepted.
    for (const char* P = CustomControls::CodePageSpelling(Event.Char); *P; P++)
      Entered = B.EnterChar(uint8_t(*P)) || Entered;
  }
  return Entered ? TAnswer::Changed : TAnswer::Base;
}

// The selected key moves by Step (12: an octave), within the keys.
template <int32_t Step>
TAnswer SelectKeyBy(TMapBox& B, const TKeyEvent&) {
  B.ItemIndex = Step < 0 ? std::max(B.ItemIndex + Step, 0) : std::min(B.ItemIndex + Step, LastKey);
  return TAnswer::Changed;
}

template <int32_t Key>
TAnswer SelectKey(TMapBox& B, const TKeyEvent&) {
  B.ItemIndex = Key;
  return TAnswer::Changed;
}

// The entry columns in turn: note name 0, octave 2, sample digits 4 and 5.
TAnswer NextColumn(TMapBox& B, const TKeyEvent&) {
  const int32_t C = B.Cursor;
  // Columns 1 and 3 lie between the fields and count as part of the field to their left; 5 or an
  // unexpected value wraps to 0.
  B.Cursor = C == 0 || C == 1 ? 2 : C == 2 || C == 3 ? 4 : C == 4 ? 5 : 0;
  return TAnswer::Changed;
}

TAnswer PreviousColumn(TMapBox& B, const TKeyEvent&) {
  const int32_t C = B.Cursor;
  B.Cursor = C == 2 || C == 3 ? 0 : C == 4 ? 2 : C == 5 ? 4 : 5;
  return TAnswer::Changed;
}

using namespace ControlKeys;

// The handlers' parameters are template arguments, so each row can hold a plain function pointer.
const TControlKeyRow<TMapBox> MapKeys[] = {
    {Keys::KeyBackspace, Plain, nullptr, Notify},
    {Keys::KeyEnter, Plain, nullptr, Confirm},
    {Keys::KeyKeypadEnter, Plain, nullptr, Confirm},
    {Keys::KeySpace, Plain, nullptr, EnterKeyChar<' '>},
    {'\\', Plain, nullptr, EnterKeyChar<GlyphCodes::Backslash>},
    {Keys::KeyDelete, Plain, nullptr, Unused},
    {Keys::KeyInsert, Plain, nullptr, Unused},
    {Keys::KeyUp, Plain, nullptr, SelectKeyBy<-1>},
    {Keys::KeyDown, Plain, nullptr, SelectKeyBy<+1>},
    {Keys::KeyRight, Plain, nullptr, NextColumn},
    {Keys::KeyLeft, Plain, nullptr, PreviousColumn},
    {Keys::KeyHome, Plain, nullptr, SelectKey<0>},
    {Keys::KeyEnd, Plain, nullptr, SelectKey<LastKey>},
    {Keys::KeyPageUp, Plain, nullptr, SelectKeyBy<-12>},
    {Keys::KeyPageDown, Plain, nullptr, SelectKeyBy<+12>},
    // The keypad digits type only with Num Lock on; without, the key stays unused.
    {{Keys::KeyKeypad0, Keys::KeyKeypadPlus}, Plain, nullptr, TypeKeypad},
    {AnyKey, NoCtrl, TypesChar, TypeCharacter},
};

} // namespace

bool TCustomInstrumentNoteSampleListBox::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force)) return Result;
  // Set before the table is consulted, so a key that reaches the box redraws the screen even if no
  // handler uses it.
  Globals::Redraw = true;
  return ControlKeys::Answer(*this, ControlKeys::Serve(MapKeys, *this, Event), Result);
}

bool TCustomInstrumentNoteSampleListBox::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  if (!Visible) return false;
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  // 64-bit cell sizes keep the products of positions and pixels below from overflowing.
  const int64_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  if (Inside(PixelX, PixelY)) {
    Globals::Redraw = true;
    if (Code == MouseLeft) {
      SetFocus();
      // Clicks on the top or bottom frame line keep the selection. With Y 10 and TopIndex 6, a
      // click in screen row 13 selects key 6 + 13 - 11 = 8.
      if (PixelY >= (int64_t(Y) + 1) * CH && PixelY < (int64_t(Y) + Height - 1) * CH)
        ItemIndex = std::clamp<int32_t>(int32_t(TopIndex + (PixelY / CH - (int64_t(Y) + 1))), 0, LastKey);
      const int64_t First = (int64_t(X) + 5) * CW, FrameEdge = (int64_t(X) + Width - 2) * CW;
      if (PixelX >= FrameEdge) {
        Cursor = 5;
      } else if (PixelX >= First) {
        const int64_t A = (PixelX - First) / CW;
        // Each cell maps to the nearest editable column: cells 0 and 1 to the note name, 2 and 3
        // to the octave, 4 and beyond to the sample digits. A click left of the entry leaves
        // Cursor alone.
        Cursor = A < 2 ? 0 : A <= 3 ? 2 : A == 4 ? 4 : 5;
      }
      if (OnChange) OnChange(this);
    } else if (Code == MouseMiddle || Code == MouseRight) {
      SetFocus();
      ClickCount = 0;
    } else if (Code == MouseLeftReleased) {
      if (OnChange) OnChange(this);
      if (CountClick(PixelX, PixelY) && OnEnter) OnEnter(this);
    }
    // A wheel event goes on to the code below only when the box has the focus; other events inside
    // the box end here.
    if (!Keys::IsMouseWheel(Code) || !IsFocused()) return true;
  }
  // Stands outside the Inside test, so a focused box scrolls wherever the pointer is.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    ItemIndex = std::clamp(ItemIndex + (Code == MouseWheelDown ? 1 : -1), 0, LastKey);
    ClickCount = 0;
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  return Inside(PixelX, PixelY);
}
