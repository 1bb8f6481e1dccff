// The program's key tables: rows of {keys, modifier rule, condition, action}.
// Every key table (the global hotkeys, the controls, the pattern editor, the
// pages) is an array of TKeyRow, and Find gives the first row that takes a key.
// What a row's action returns is the table owner's business: how a control
// answers the key, how the pattern editor ends it, whether a page used it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "shell/window/UnitWin32Core.h"

namespace KeyRows {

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
  return uint8_t(((Modifiers & Keys::ModShift) ? GroupShift : 0) |
                 ((Modifiers & Keys::ModCtrl) ? GroupCtrl : 0) |
                 ((Modifiers & Keys::ModAlt) ? GroupAlt : 0));
}

// Key codes First..Last.
struct TKeyCodes {
  constexpr TKeyCodes(int32_t Code) : First(Code), Last(Code) {}
  constexpr TKeyCodes(int32_t AFirst, int32_t ALast) : First(AFirst), Last(ALast) {}
  constexpr bool Names(int32_t Code) const { return Code >= First && Code <= Last; }
  int32_t First, Last;
};
constexpr TKeyCodes AnyKey{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

// Whether a key event is one of Keys with its modifiers as Rule asks.
constexpr bool Matches(TKeyCodes Keys, TModifierRule Rule, const UnitWin32Core::TKeyEvent& Event) {
  const uint8_t Held = GroupsHeld(Event.Modifiers);
  return Keys.Names(Event.KeyCode) && (Held & Rule.Held) == Rule.Held && (Held & Rule.Up) == 0;
}

template <class TSignature>
struct TKeyRow;

// A row whose action has the signature TResult(TArgs...); its condition reads
// the same arguments (nil: the row always applies).
template <class TResult, class... TArgs>
struct TKeyRow<TResult(TArgs...)> {
  using TCondition = bool (*)(const std::remove_cvref_t<TArgs>&...);
  using TAction = TResult (*)(TArgs...);

  TKeyCodes Keys;
  TModifierRule Modifiers;
  TCondition Condition;
  TAction Action;

  bool Takes(const UnitWin32Core::TKeyEvent& Event, const std::remove_cvref_t<TArgs>&... Args) const {
    return Matches(Keys, Modifiers, Event) && (Condition == nullptr || Condition(Args...));
  }
};

// The first row of Table that takes Event, its condition given Args; nil when
// none does.
template <class TSignature, class... TArgs>
const TKeyRow<TSignature>* Find(std::span<const TKeyRow<TSignature>> Table, const UnitWin32Core::TKeyEvent& Event,
                                const TArgs&... Args) {
  for (const TKeyRow<TSignature>& Row : Table)
    if (Row.Takes(Event, Args...)) return &Row;
  return nullptr;
}

template <class TSignature, size_t N, class... TArgs>
const TKeyRow<TSignature>* Find(const TKeyRow<TSignature> (&Table)[N], const UnitWin32Core::TKeyEvent& Event,
                                const TArgs&... Args) {
  return Find(std::span<const TKeyRow<TSignature>>(Table), Event, Args...);
}

// Runs the action of the first row that takes Event, for rows whose action
// answers nothing: whether a row took the key.
template <class... TArgs, size_t N>
bool Run(const TKeyRow<void(TArgs...)> (&Table)[N], const UnitWin32Core::TKeyEvent& Event,
         std::type_identity_t<TArgs>... Args) {
  const TKeyRow<void(TArgs...)>* Row = Find(Table, Event, Args...);
  if (Row == nullptr) return false;
  Row->Action(Args...);
  return true;
}

} // namespace KeyRows
