// The widget family of the text-mode screen: the control base class, the list
// that owns a page's or dialog's controls and moves the focus between them, and
// the simple controls (buttons, toggles, multi-state toggles, grouped toggle
// buttons, sliders with value entry, and the static boxes, dialog frames,
// labels and lines).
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

// A set of 8-bit characters (text entry's allowed characters). The empty set
// accepts every character.
using TCharSet = std::bitset<256>;

// Callbacks: plain procedure pointers set by the owner, each taking the control
// as its first argument. The callbacks of one kind of control are declared with
// it.
using TControlNotify = void (*)(TCustomControl* Sender);
using TControlKey = bool (*)(TCustomControl* Sender, const UnitWin32Core::TKeyEvent& Event, bool Focused);
// A key that plays a slot or a preview note (the slot lists, the envelope editor).
using TControlPlayKey = bool (*)(TCustomControl* Sender, int32_t Number, int32_t Char);

// The base class of every widget: position and size, the flags that decide
// whether it draws, takes the focus and claims navigation keys, the mouse it
// has seen, and the callbacks every control calls. Each subclass keeps the
// fields of its own state.
class TCustomControl {
public:
  // Sets the start values and, with a list, appends the control to it; the
  // list owns the control from then on.
  explicit TCustomControl(TCustomControlList* List);
  virtual ~TCustomControl();
  TCustomControl(const TCustomControl&) = delete;
  TCustomControl& operator=(const TCustomControl&) = delete;

  bool TabStop = true;         // the control can take the focus
  bool Visible = true;         // drawn, takes keys and mouse
  bool MouseOver = false;      // the mouse was inside at the last mouse event seen
  bool WantsLeftRight = false; // Left/Right go to the control instead of moving the focus
  bool WantsUpDown = false;
  bool WantsHomeEnd = false;
  bool WantsPageKeys = false;
  bool WantsTab = false;
  bool FocusOnHover = false; // the mouse entering focuses it, leaving takes the focus away
  bool Enabled = true;       // takes keys and mouse
  TCustomControlList* List = nullptr; // the owning list (not owned by the control)
  int32_t X = 0, Y = 0;               // left column and top row in cells
  int32_t Width = 0, Height = 0;      // size in cells
  int32_t MouseX = -1, MouseY = -1;   // last mouse position seen, logical pixels
  // The double click of the controls that support it: left releases counted,
  // and where the first of two was.
  int32_t ClickCount = 0;
  int32_t LastClickX = 0, LastClickY = 0;

  TControlNotify OnChange = nullptr; // after every change of value, selection or text; a button's click
  TControlKey OnKey = nullptr;       // asked by the base HandleKey
  TControlNotify OnEnter = nullptr;  // Enter on a slider, text field, list; double click on a list

  // Free for the owner: its callbacks are plain procedures, this names what
  // the control belongs to.
  void* Tag = nullptr;

  // Orders a text selection; the base has none and does nothing.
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

  std::vector<std::unique_ptr<TCustomControl>> Items; // room kept by the growth rule of Add
  bool Enabled = true; // a disabled list neither draws nor dispatches
  TCustomControl* Focused = nullptr;
  bool LeftRightMovesFocus = true;
  bool UpDownMovesFocus = true;
  bool UpDownInListOrder = true; // false: Up/Down follow the spatial rule

  // The controls held, and the room for them.
  int32_t Count() const { return int32_t(Items.size()); }
  int32_t Capacity() const { return int32_t(Items.capacity()); }
  bool HasItems() const { return !Items.empty(); }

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
  void Detach(std::vector<std::unique_ptr<TCustomControl>>& Detached);
  friend struct TDispatchGuard;
};

// A control that shows a caption: the buttons, the toggles and the static
// controls.
class TCustomCaptionControl : public TCustomControl {
public:
  std::string Caption;
  bool Mirrored = false; // the caption drawn with mirrored glyphs

protected:
  using TCustomControl::TCustomControl;
};

// The face both push buttons draw: a frame, drawn pressed or not, with the
// caption inside.
class TCustomButtonFace : public TCustomCaptionControl {
public:
  void Draw() override;

  int32_t TextOffset = 2; // caption column inside the button
  bool Pressed = false;   // drawn pressed

protected:
  using TCustomCaptionControl::TCustomCaptionControl;
};

class TCustomButton : public TCustomButtonFace {
public:
  explicit TCustomButton(TCustomControlList* List);
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  bool Sticky = false; // stays pressed when released, until its owner clears Pressed
};

// A button of an exclusive group: pressing it releases the others of its group.
class TCustomToggleButton : public TCustomButtonFace {
public:
  explicit TCustomToggleButton(TCustomControlList* List);
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  int32_t Group = -1; // the exclusive group

private:
  void PressInGroup();
};

// What the on/off toggle and the multi-state toggle share: the text of their
// state, shown as the caption, and the keys, clicks and wheel steps that move
// the state on.
class TCustomToggleBase : public TCustomCaptionControl {
public:
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

protected:
  explicit TCustomToggleBase(TCustomControlList* List);
  // The text the state shows.
  virtual std::string StateText() const = 0;
  // Moves the state one step: Direction -1 for Left and the wheel towards the
  // user, +1 for the other keys, clicks and the wheel away.
  virtual void Step(int32_t Direction) = 0;
};

class TCustomToggle : public TCustomToggleBase {
public:
  explicit TCustomToggle(TCustomControlList* List);

  bool Checked = false;
  std::string OnText = "On", OffText = "Off";

protected:
  std::string StateText() const override { return Checked ? OnText : OffText; }
  void Step(int32_t Direction) override; // flips, whatever the direction
};

class TCustomMultiToggle : public TCustomToggleBase {
public:
  explicit TCustomMultiToggle(TCustomControlList* List);

  int32_t Value = 0, Min = 0, Max = 0;
  std::vector<std::string> Items; // the texts of Min..Max

protected:
  std::string StateText() const override;
  void Step(int32_t Direction) override; // wraps around at Min and Max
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

  int32_t Value = 0, Min = 0, Max = 0;
  std::string MinText, MaxText; // shown instead of the track at Min and at Max
  bool HexValue = false;        // the value shown as two hex digits
  bool Mirrored = false;        // the texts drawn with mirrored glyphs
};

// The static controls: a framed box, the frame of a modal dialog, a label and
// a separator line. They take no focus and use keys and mouse only through the
// base (OnKey, the hover tracking).
enum TStaticStyle { ssBox, ssDialogBox, ssText, ssLine };

class TCustomStatic : public TCustomCaptionControl {
public:
  TCustomStatic(TCustomControlList* List, TStaticStyle Style);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  const TStaticStyle Style;
  int32_t FrameStyle = 0, FillColor = 0; // the box's frame and inside
  int32_t Indent = 0;                    // the label's caption column inside the control
  int32_t TextColor = 0, BackColor = 2;  // the label's and the line's colours
  uint8_t LineChar = 0;                  // the line's glyph

private:
  void DrawBox(int32_t Frame, int32_t Fill);
  void DrawLabel();
};

// The static controls by the names their styles go by; CustomControls makes
// each with its style.
using TCustomBox = TCustomStatic;
using TCustomDialogBox = TCustomStatic;
using TCustomText = TCustomStatic;
using TCustomLine = TCustomStatic;

namespace CustomControls {

// The letters a code-page character above 127 is typed as in text and names (the euro
// sign as "Euro", the umlauts as two letters); empty: the character is ignored.
const char* CodePageSpelling(int32_t Char);

// A button in the list with position, size, caption and click callback
// (OnChange); a negative TextOffset keeps the start value 2.
TCustomButton* CreateButton(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            const std::string& Caption, TControlNotify OnClick, int32_t TextOffset = -1);
// The static controls in the list, each with its style and the fields it
// shows; nil without a list. A label is one row high; Width 0 leaves its
// caption uncut.
TCustomBox* CreateBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                      int32_t FrameStyle, int32_t FillColor);
TCustomDialogBox* CreateDialogBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                  const std::string& Caption);
TCustomText* CreateText(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, const std::string& Caption,
                        int32_t TextColor, int32_t BackColor);
TCustomLine* CreateLine(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, uint8_t LineChar,
                        int32_t TextColor, int32_t BackColor);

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

// Text at a cell, cut to MaxLength characters when that is not negative, with
// mirrored glyphs when Mirrored.
void DrawCaption(const std::string& Text, bool Mirrored, int32_t Column, int32_t Row, int32_t Foreground,
                 int32_t Background, int32_t MaxLength = -1);

// The set of the characters First..Last.
TCharSet CharRange(uint8_t First, uint8_t Last);
// Whether the event is plain: no Control, Alt/Meta or Shift bit.
bool IsPlain(const UnitWin32Core::TKeyEvent& Event);

} // namespace CustomControls
