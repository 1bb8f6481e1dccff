// The key tables of the controls: the first row whose keys, modifiers and
// condition match a key runs its action, and the action says how the control
// answers the key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/controls/CustomControls.h"
#include "shell/controls/KeyRows.h"

namespace ControlKeys {

// The controls' tables spell the rules and key ranges unqualified.
using namespace KeyRows;

// How a control answers a key once its row has run.
enum class TAnswer : uint8_t {
  Base,    // the base HandleKey's result (the key is not the control's)
  Handled, // true
  Refused, // false, whatever the base said
  Changed, // OnChange, then true
  Entered, // OnChange, then OnEnter, then true
};

// A control's rows: the action gets the control and the key, and says how the
// control answers it.
template <class TControl>
using TControlKeyRow = KeyRows::TKeyRow<TAnswer(TControl&, const UnitWin32Core::TKeyEvent&)>;

// Runs the first row of the table that takes the key; Base when none does.
template <class TControl, size_t N>
TAnswer Serve(const TControlKeyRow<TControl> (&Table)[N], TControl& Control, const UnitWin32Core::TKeyEvent& Event) {
  const TControlKeyRow<TControl>* Row = KeyRows::Find(Table, Event, Control, Event);
  return Row != nullptr ? Row->Action(Control, Event) : TAnswer::Base;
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
  using Keys::KeyKeypad0, Keys::KeyKeypadPeriod, Keys::KeyKeypadPlus;
  const int32_t K = Event.KeyCode;
  if (K >= KeyKeypad0 && K <= KeyKeypad0 + 9)
    return (Event.Modifiers & Keys::ModNumLock) ? uint8_t('0' + K - KeyKeypad0) : 0;
  if (K >= KeyKeypadPeriod && K <= KeyKeypadPlus) return uint8_t(".\x2F*-+"[K - KeyKeypadPeriod]);
  return 0;
}

} // namespace ControlKeys
