// The list controls: the general list of item texts with one selected row, and
// the order-list box that shows and edits the 256 positions of an order list
// entirely through its owner's callbacks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/controls/CustomControls.h"

using TControlDrawItem = void (*)(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width,
                                  int32_t Height, int32_t Foreground, int32_t Background, bool Selected,
                                  bool Focused);
using TControlSetOrder = void (*)(TCustomControl* Sender, int32_t Position, int32_t Value);
using TControlGetOrder = int32_t (*)(TCustomControl* Sender, int32_t Position);
using TControlGetOrderName = void (*)(TCustomControl* Sender, int32_t Position, std::string& Name);
using TControlOrderEdit = void (*)(TCustomControl* Sender, int32_t Position, bool Insert, bool Delete,
                                   bool SetRestart);

// What every list of rows shares: the selected row and the first row shown
// (the list boxes here, the sample and instrument lists, the note-sample map).
class TCustomListControl : public TCustomControl {
public:
  int32_t ItemIndex = 0; // the selected row
  int32_t TopIndex = 0;  // the first row shown

protected:
  using TCustomControl::TCustomControl;
};

// Item texts (Items) with one selected row (ItemIndex); TopIndex is the first
// row shown. OnDrawItem, when set, paints each row (and the empty rows below
// the last item, with index -1) instead of the plain text.
class TCustomListBox : public TCustomListControl {
public:
  explicit TCustomListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  std::vector<std::string> Items;
  int32_t ItemColor = 5; // the items' text colour
  bool Mirrored = false; // the items drawn with mirrored glyphs
  TControlDrawItem OnDrawItem = nullptr;

private:
  // The index of the last item: -1 without items.
  int32_t LastItem() const;
};

// An order list of 256 positions (ItemIndex 0..255); each holds a pattern
// number 0..253, the skip marker 254 or the end marker 255. Cursor picks the
// high (0) or low (1) hex digit that the next typed digit replaces;
// HighlightRow is the position being played and MarkRow the restart position.
class TCustomOrderListBox : public TCustomListControl {
public:
  explicit TCustomOrderListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  static constexpr int32_t SkipMarker = 254;
  static constexpr int32_t EndMarker = 255;
  static constexpr int32_t LastPosition = 255;

  int32_t Cursor = 0;        // the digit a typed one replaces: 0 high, 1 low
  int32_t HighlightRow = -1; // the position being played, -1 none
  int32_t MarkRow = -1;      // the restart position
  TControlGetOrder OnGetOrder = nullptr;
  TControlGetOrderName OnGetOrderName = nullptr;
  TControlSetOrder OnSetOrder = nullptr;
  TControlOrderEdit OnOrderEdit = nullptr;

private:
  // An editing character ('+', '-', hex digits, 'N', 'R'; letters in upper
  // case); false when the character is not one or its callbacks are missing.
  bool TypeChar(int32_t Char);
  // The navigation and editing keys of the plain-key table; false for others.
  bool NavigationKey(int32_t KeyCode);
  void Select(int64_t Position);
};

// Small routines the list controls share.
namespace ListBoxDetail {

using Keys::ModAlt, Keys::ModCtrl, Keys::ModShift;

// Calls the callback when it is set.
void Notify(TCustomControl* Sender, TControlNotify Callback);
// TopIndex moved so that Index lies within the Rows rows shown from it, and
// never below 0.
void ScrollIntoView(int32_t& TopIndex, int32_t Index, int32_t Rows);
// The row, counted from FirstRow, of a pixel Y (whole cells).
int64_t RowAt(int32_t PixelY, int64_t FirstRow);
// The screen column of a pixel X inside a control whose left column is Left.
int64_t ColumnAt(int32_t PixelX, int64_t Left);
// The low byte of Value as two upper-case hex digits.
std::string Hex2(int32_t Value);
// The character a keypad key types: '0'..'9' with Num Lock on, '.', '/', '*',
// '-', '+'; 0 for every other key.
int32_t KeypadChar(const UnitWin32Core::TKeyEvent& Event);

} // namespace ListBoxDetail
