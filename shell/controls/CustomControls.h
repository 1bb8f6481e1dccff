// The widget family of the text-mode screen: the control base class, the list
// that owns a page's or dialog's controls and moves the focus between them, and
// the simple controls (buttons, toggles, multi-state toggles, grouped toggle
// buttons, sliders with value entry, boxes, the dialog frame, labels, lines).
//
// Controls work in character cells of the logical screen; mouse positions are
// logical pixels. They draw only through the primitives of ScreenDraw.h.
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TCustomControlList;
class TCustomButton;

// A set of 8-bit characters (text entry's allowed characters). The empty set
// accepts every character.
using TCharSet = std::bitset<256>;

// Callbacks: plain procedure pointers set by the owner, each taking the control
// as its first argument.
using TControlNotify = void (*)(TCustomControl* Sender);
using TControlKey = bool (*)(TCustomControl* Sender, const UnitWin32Core::TKeyEvent& Event, bool Focused);
using TControlDrawItem = void (*)(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width,
                                  int32_t Height, int32_t Foreground, int32_t Background, bool Selected,
                                  bool Focused);
using TControlSetOrder = void (*)(TCustomControl* Sender, int32_t Position, int32_t Value);
using TControlGetOrder = int32_t (*)(TCustomControl* Sender, int32_t Position);
using TControlGetOrderName = void (*)(TCustomControl* Sender, int32_t Position, std::string& Name);
using TControlOrderEdit = void (*)(TCustomControl* Sender, int32_t Position, bool Insert, bool Delete,
                                   bool SetRestart);
using TControlGetName = void (*)(TCustomControl* Sender, int32_t Number, std::string& Name);
using TControlSetName = void (*)(TCustomControl* Sender, int32_t Number, const std::string& Name);
using TControlNumberQuery = bool (*)(TCustomControl* Sender, int32_t Number);
using TControlPlayKey = bool (*)(TCustomControl* Sender, int32_t Number, int32_t Char);

// The base class of every widget: it holds the fields of the whole family; each
// subclass uses the ones it needs.
class TCustomControl {
public:
  // Sets the start values and, with a list, appends the control to it; the
  // list owns the control from then on.
  explicit TCustomControl(TCustomControlList* List);
  virtual ~TCustomControl();
  TCustomControl(const TCustomControl&) = delete;
  TCustomControl& operator=(const TCustomControl&) = delete;

  bool Sticky = false;         // a pressed button stays pressed when released
  bool TabStop = true;         // the control can take the focus
  bool Visible = true;         // drawn, takes keys and mouse
  bool Checked = false;        // on/off state of a toggle
  bool Pressed = false;        // a button is drawn pressed
  bool MouseOver = false;      // the mouse was inside at the last mouse event seen
  bool WantsLeftRight = false; // Left/Right go to the control instead of moving the focus
  bool WantsUpDown = false;
  bool WantsHomeEnd = false;
  bool WantsPageKeys = false;
  bool WantsTab = false;
  bool FocusOnHover = false; // the mouse entering focuses it, leaving takes the focus away
  bool FixedWidth = false;   // memo text flows in rows of exactly Width cells
  bool Mirrored = false;     // captions drawn with mirrored glyphs
  bool Enabled = true;       // takes keys and mouse
  bool HexValue = false;     // a slider shows its value as two hex digits
  TCustomControlList* List = nullptr; // the owning list (not owned by the control)
  int32_t X = 0, Y = 0;               // left column and top row in cells
  int32_t Width = 0, Height = 0;      // size in cells
  int32_t TextOffset = 2;             // caption column inside a button
  int32_t MouseX = -1, MouseY = -1;   // last mouse position seen, logical pixels
  int32_t Value = 0, Min = 0, Max = 0;
  int32_t FrameStyle = 0, FillColor = 0; // a box's frame style and fill colour
  int32_t ScrollX = 0, ScrollY = 0;      // first visible text column and line
  int32_t Cursor = 0;                    // caret (text) or column cursor (lists)
  int32_t MaxLength = 0;                 // above 0, the text is cut to this many characters
  int32_t TextColor = 0;
  int32_t BackColor = 2;
  int32_t Group = -1; // exclusive group of a toggle button
  int32_t TopIndex = 0;
  int32_t ItemIndex = 0;
  int32_t ClickCount = 0; // left releases counted for the double click
  int32_t LineCount = 0;  // lines counted by the last memo layout
  int32_t LastClickX = 0, LastClickY = 0;
  int32_t ItemColor = 5;
  int32_t HighlightRow = -1;
  int32_t MarkRow = -1;
  int32_t SelStart = -1, SelEnd = -1; // selection anchor and moving end (indices), -1: none
  int32_t SelFrom = -1, SelTo = -1;   // 1-based inclusive bounds, set by NormalizeSelection
  int32_t Indent = 0;                 // start column of a label's caption
  int32_t SelRow = -1;                // list row of a name selection
  bool Dragging = false;              // a mouse selection is in progress
  uint8_t LineChar = 0;               // glyph of a line control
  std::string Text;
  std::string MinText, MaxText; // slider texts shown at Min and at Max
  std::string OnText = "On", OffText = "Off";
  std::string Caption;
  TCharSet AllowedChars; // empty: every character
  std::vector<std::string> Items;

  TControlNotify OnChange = nullptr; // after every change of value, selection or text; a button's click
  TControlKey OnKey = nullptr;       // asked by the base HandleKey
  TControlNotify OnEnter = nullptr;  // Enter on a slider, text field, list; double click on a list
  TControlDrawItem OnDrawItem = nullptr;
  TControlSetOrder OnSetOrder = nullptr;
  TControlGetOrder OnGetOrder = nullptr;
  TControlGetOrderName OnGetOrderName = nullptr;
  TControlOrderEdit OnOrderEdit = nullptr;
  TControlGetName OnGetName = nullptr;
  TControlSetName OnSetName = nullptr;
  TControlNumberQuery OnHasData = nullptr;
  TControlNumberQuery OnIsEmpty = nullptr;
  TControlNumberQuery OnClear = nullptr;
  TControlNumberQuery OnDelete = nullptr;
  TControlPlayKey OnPlayKey = nullptr;

  // Free for the owner: its callbacks are plain procedures, this names what
  // the control belongs to.
  void* Tag = nullptr;

  // Orders the selection (SelStart <= SelEnd) and sets SelFrom/SelTo to its
  // 1-based inclusive bounds.
  virtual void NormalizeSelection();
  // Draws the control; the base draws nothing.
  virtual void Draw();
  // A key event; Force asks the control to act although it is not focused.
  // The base asks OnKey when the key reaches the control.
  virtual bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force);
  // A mouse event in logical pixels with a button code; true: used up. The
  // base tracks MouseOver and the hover focus and returns false.
  virtual bool HandleMouse(int32_t X, int32_t Y, int32_t Code);

  // Whether the control is its list's focused control.
  bool IsFocused() const;
  // TabStop and Visible.
  bool Focusable() const { return TabStop && Visible; }
  // Whether the logical pixel lies inside the control's cells.
  bool Inside(int32_t PixelX, int32_t PixelY) const;
  // Whether a key event reaches the control: not from MIDI, Visible, Enabled,
  // and focused or forced.
  bool Reaches(const UnitWin32Core::TKeyEvent& Event, bool Force) const;
  // Makes the control its list's focused control (nothing without a list).
  void SetFocus();

protected:
  // Counts a left release for the double click; true on the second release
  // within 4 pixels of the first (the count starts again).
  bool CountClick(int32_t PixelX, int32_t PixelY);
};

// The controls of one page or dialog, in creation order. Owns them, keeps the
// focused control and dispatches keys and mouse events.
class TCustomControlList {
public:
  TCustomControlList() = default;
  ~TCustomControlList();
  TCustomControlList(const TCustomControlList&) = delete;
  TCustomControlList& operator=(const TCustomControlList&) = delete;

  std::vector<std::unique_ptr<TCustomControl>> Items; // Count entries, room for Capacity
  int32_t Count = 0;
  int32_t Capacity = 0;
  bool HasItems = false;
  bool Enabled = true; // a disabled list neither draws nor dispatches
  TCustomControl* Focused = nullptr;
  bool LeftRightMovesFocus = true;
  bool UpDownMovesFocus = true;
  bool UpDownInListOrder = true; // false: Up/Down follow the spatial rule

  // Frees every control (controls still running a handler are freed once the
  // outermost dispatch returns); Focused becomes nil.
  void Clear();
  // Appends and takes ownership; returns the index.
  int32_t Add(TCustomControl* Control);
  int32_t IndexOf(const TCustomControl* Control) const;
  // The control at Index, nil outside 0..Count-1.
  TCustomControl* GetItem(int32_t Index) const;
  void Draw();
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code);
  void FocusNext();
  void FocusPrevious();
  void FocusUp();
  void FocusDown();

private:
  struct TDispatchFrame;
  TDispatchFrame* Frames = nullptr; // dispatches running on this list, innermost first
  void Detach(std::vector<std::unique_ptr<TCustomControl>>& Controls);
  friend struct TDispatchGuard;
};

class TCustomButton : public TCustomControl {
public:
  explicit TCustomButton(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

class TCustomToggle : public TCustomControl {
public:
  explicit TCustomToggle(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

class TCustomMultiToggle : public TCustomControl {
public:
  explicit TCustomMultiToggle(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

private:
  void Step(int32_t Direction);
};

class TCustomToggleButton : public TCustomControl {
public:
  explicit TCustomToggleButton(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

private:
  void PressInGroup();
};

class TCustomThumbbar : public TCustomControl {
public:
  explicit TCustomThumbbar(TCustomControlList* List);
  ~TCustomThumbbar() override;
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
  // Opens the "Enter a value" input box, its text made from Value and the key
  // that opened it, and remembers this slider as the pending one.
  void EnterValue(const UnitWin32Core::TKeyEvent& Event);
};

class TCustomBox : public TCustomControl {
public:
  explicit TCustomBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

class TCustomDialogBox : public TCustomControl {
public:
  explicit TCustomDialogBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

class TCustomText : public TCustomControl {
public:
  explicit TCustomText(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

class TCustomLine : public TCustomControl {
public:
  explicit TCustomLine(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;
};

namespace CustomControls {

// The letters a code-page character above 127 is typed as in text and names (the euro
// sign as "Euro", the umlauts as two letters); empty: the character is ignored.
const char* CodePageSpelling(int32_t Char);

// A button in the list with position, size, caption and click callback
// (OnChange); a negative TextOffset keeps the start value 2.
TCustomButton* CreateButton(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            const std::string& Caption, TControlNotify OnClick, int32_t TextOffset = -1);

// The slider whose value input box is open (or was last opened); nil when none
// or when that slider has been freed.
extern TCustomThumbbar* PendingThumbbar;
// The input box's answers for the pending slider.
void ThumbbarValueEntered(const std::string& Text);
void ThumbbarValueCancelled(bool Result);
// The input box's first text: Value in decimal, edited by the key that opened
// it (Backspace drops the last digit, a digit or a keypad digit with Num Lock
// appends, Delete empties, other keys leave it).
std::string ThumbbarEntryText(int32_t Value, const UnitWin32Core::TKeyEvent& Event);

// The set of the characters First..Last.
TCharSet CharRange(uint8_t First, uint8_t Last);
// Whether the event is plain: no Control, Alt/Meta or Shift bit.
bool IsPlain(const UnitWin32Core::TKeyEvent& Event);

} // namespace CustomControls
