// The controls' key rows: which modifier states each rule takes (either hand,
// Meta as Alt, the lock keys as nothing), and a table answered by its first
// row whose key, modifiers and condition all match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/controls/ControlKeys.h"

namespace ControlKeysTest {

namespace {

namespace K = UnitWin32Core;
using namespace ControlKeys;
using UnitWin32Core::TKeyEvent;

TKeyEvent Key(int32_t Code, int32_t Modifiers = 0) {
  TKeyEvent Event;
  Event.KeyCode = Code;
  Event.Modifiers = Modifiers;
  Event.Pressed = true;
  return Event;
}

// A control double that records which row ran.
struct TProbe {
  bool Ready = true;
  std::string Ran;
};

bool Ready(const TProbe& P, const TKeyEvent&) { return P.Ready; }

template <char Name, TAnswer Result>
TAnswer Mark(TProbe& P, const TKeyEvent&) {
  P.Ran += Name;
  return Result;
}

TEST(ControlKeys, ModifierRulesSortHandsMetaAndLockKeys) {
  struct TCase {
    const char* Name;
    int32_t Modifiers;
    bool Plain, ShiftOnly, CtrlOnly, AltOnly, NoCtrlNoAlt, CtrlNoAlt, NoCtrl;
  };
  const int32_t Locks = K::ModNumLock | K::ModCapsLock;
  const std::vector<TCase> Cases = {
      {"none", 0, true, false, false, false, true, false, true},
      {"lock keys alone", Locks, true, false, false, false, true, false, true},
      {"right Shift with Caps Lock", K::ModRightShift | K::ModCapsLock, false, true, false, false, true, false, true},
      {"right Control", K::ModRightCtrl, false, false, true, false, false, true, false},
      {"left Meta", K::ModLeftMeta, false, false, false, true, false, false, true},
      {"right Alt with Num Lock", K::ModRightAlt | K::ModNumLock, false, false, false, true, false, false, true},
      {"Control and Shift", K::ModLeftCtrl | K::ModLeftShift, false, false, false, false, false, true, false},
      {"Control and Alt", K::ModLeftCtrl | K::ModLeftAlt, false, false, false, false, false, false, false},
      {"Shift and Meta", K::ModLeftShift | K::ModRightMeta, false, false, false, false, false, false, true},
  };
  const auto Takes = [](TModifierRule Rule, int32_t Modifiers) {
    const TKeyRow<TProbe> Row{'x', Rule, nullptr, Mark<'x', TAnswer::Handled>};
    return Row.Takes(TProbe{}, Key('x', Modifiers));
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Takes(Plain, C.Modifiers), C.Plain);
    EXPECT_EQ(Takes(ShiftOnly, C.Modifiers), C.ShiftOnly);
    EXPECT_EQ(Takes(CtrlOnly, C.Modifiers), C.CtrlOnly);
    EXPECT_EQ(Takes(AltOnly, C.Modifiers), C.AltOnly);
    EXPECT_EQ(Takes(NoCtrlNoAlt, C.Modifiers), C.NoCtrlNoAlt);
    EXPECT_EQ(Takes(CtrlNoAlt, C.Modifiers), C.CtrlNoAlt);
    EXPECT_EQ(Takes(NoCtrl, C.Modifiers), C.NoCtrl);
    EXPECT_TRUE(Takes(AnyModifiers, C.Modifiers));
  }
}

TEST(ControlKeys, FirstMatchingRowAnswersAndAFailedConditionPassesTheKeyOn) {
  const TKeyRow<TProbe> Table[] = {
      {'a', Plain, Ready, Mark<'1', TAnswer::Changed>},
      {'a', Plain, nullptr, Mark<'2', TAnswer::Refused>},
      {{'b', 'd'}, ShiftOnly, nullptr, Mark<'3', TAnswer::Handled>},
      {AnyKey, Plain, nullptr, Mark<'4', TAnswer::Base>},
  };
  struct TCase {
    const char* Name;
    bool Ready;
    TKeyEvent Event;
    const char* Ran;
    TAnswer Answer;
  };
  const std::vector<TCase> Cases = {
      {"first row", true, Key('a'), "1", TAnswer::Changed},
      {"condition fails: next row", false, Key('a'), "2", TAnswer::Refused},
      {"last code of a range", true, Key('d', K::ModLeftShift), "3", TAnswer::Handled},
      {"range, wrong modifiers: catch-all row", true, Key('c'), "4", TAnswer::Base},
      {"no row", true, Key('e', K::ModLeftShift), "", TAnswer::Base},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProbe Probe;
    Probe.Ready = C.Ready;
    EXPECT_EQ(Serve(Table, Probe, C.Event), C.Answer);
    EXPECT_EQ(Probe.Ran, C.Ran);
  }
}

TEST(ControlKeys, KeypadCharactersNeedNumLockOnlyForDigits) {
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypad0 + 7, K::ModNumLock)), '7');
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypad0 + 7)), 0);
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypadPeriod)), '.');
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypadDivide)), '/');
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypadPlus)), '+');
  EXPECT_EQ(KeypadChar(Key(K::KeyKeypadEnter)), 0);
}

} // namespace

} // namespace ControlKeysTest
