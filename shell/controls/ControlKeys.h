// The key tables of the controls: rows of {keys, modifiers, condition, action}.
// The first row whose keys, modifiers and condition match a key runs its action,
// and the action says how the control answers the key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

#include "shell/controls/CustomControls.h"

namespace ControlKeys {

// The modifier groups a row needs held and those it needs up; a group in
// neither may be either. Num Lock and Caps Lock are no modifiers.
enum : uint8_t { GroupShift = 1, GroupCtrl = 2, GroupAlt = 4 };
struct TModifierRule {
  uint8_t Held;
  uint8_t Up;
};
constexpr TModifierRule Plain{0, GroupShift | GroupCtrl | GroupAlt};
constexpr TModifierRule ShiftOnly{GroupShift, GroupCtrl | GroupAlt};
constexpr TModifierRule CtrlOnly{GroupCtrl, GroupShift | GroupAlt};
constexpr TModifierRule AltOnly{GroupAlt, GroupShift | GroupCtrl};
constexpr TModifierRule CtrlShift{GroupCtrl | GroupShift, GroupAlt};
constexpr TModifierRule NoCtrlNoAlt{0, GroupCtrl | GroupAlt}; // plain or Shift only
constexpr TModifierRule AltNoCtrl{GroupAlt, GroupCtrl};
constexpr TModifierRule CtrlNoAlt{GroupCtrl, GroupAlt};       // Control, with or without Shift
constexpr TModifierRule NoCtrl{0, GroupCtrl};
constexpr TModifierRule AnyModifiers{0, 0};

constexpr uint8_t GroupsHeld(int32_t Modifiers) {
  return uint8_t(((Modifiers & UnitWin32Core::ModShift) ? GroupShift : 0) |
                 ((Modifiers & UnitWin32Core::ModCtrl) ? GroupCtrl : 0) |
                 ((Modifiers & UnitWin32Core::ModAlt) ? GroupAlt : 0));
}

// Key codes First..Last.
struct TKeyCodes {
  constexpr TKeyCodes(int32_t Code) : First(Code), Last(Code) {}
  constexpr TKeyCodes(int32_t AFirst, int32_t ALast) : First(AFirst), Last(ALast) {}
  int32_t First, Last;
};
constexpr TKeyCodes AnyKey{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

// Whether a key event is one of Keys with its modifiers as Rule asks (the
// matching every key table of the program shares).
constexpr bool Matches(TKeyCodes Keys, TModifierRule Rule, const UnitWin32Core::TKeyEvent& Event) {
  const uint8_t Held = GroupsHeld(Event.Modifiers);
  return Event.KeyCode >= Keys.First && Event.KeyCode <= Keys.Last && (Held & Rule.Held) == Rule.Held &&
         (Held & Rule.Up) == 0;
}

// How a control answers a key once its row has run.
enum class TAnswer : uint8_t {
  Base,    // the base HandleKey's result (the key is not the control's)
  Handled, // true
  Refused, // false, whatever the base said
  Changed, // OnChange, then true
  Entered, // OnChange, then OnEnter, then true
};

template <class TControl>
struct TKeyRow {
  TKeyCodes Keys;
  TModifierRule Modifiers;
  bool (*Condition)(const TControl&, const UnitWin32Core::TKeyEvent&); // nil: none
  TAnswer (*Action)(TControl&, const UnitWin32Core::TKeyEvent&);

  bool Takes(const TControl& Control, const UnitWin32Core::TKeyEvent& Event) const {
    return Matches(Keys, Modifiers, Event) && (Condition == nullptr || Condition(Control, Event));
  }
};

// Runs the first row of the table that takes the key; Base when none does.
template <class TControl, size_t N>
TAnswer Serve(const TKeyRow<TControl> (&Table)[N], TControl& Control, const UnitWin32Core::TKeyEvent& Event) {
  for (const TKeyRow<TControl>& Row : Table)
    if (Row.Takes(Control, Event)) return Row.Action(Control, Event);
  return TAnswer::Base;
}

// The answer as HandleKey returns it, with the callbacks it calls.
inline bool Answer(TCustomControl& Control, TAnswer Answer, bool Base) {
  switch (Answer) {
  case TAnswer::Base: return Base;
  case TAnswer::Handled: return true;
  case TAnswer::Refused: return false;
  case TAnswer::Changed:
  case TAnswer::Entered:
    if (Control.OnChange) Control.OnChange(&Control);
    if (Answer == TAnswer::Entered && Control.OnEnter) Control.OnEnter(&Control);
    return true;
  }
  return Base;
}

// The character a plain keypad key types: the digits with Num Lock on, and
// . / * - +; 0 for any other key.
constexpr uint8_t KeypadChar(const UnitWin32Core::TKeyEvent& Event) {
  using namespace UnitWin32Core;
  const int32_t K = Event.KeyCode;
  if (K >= KeyKeypad0 && K <= KeyKeypad0 + 9) return (Event.Modifiers & ModNumLock) ? uint8_t('0' + K - KeyKeypad0) : 0;
  if (K >= KeyKeypadPeriod && K <= KeyKeypadPlus) return uint8_t(".\x2F*-+"[K - KeyKeypadPeriod]);
  return 0;
}

} // namespace ControlKeys
