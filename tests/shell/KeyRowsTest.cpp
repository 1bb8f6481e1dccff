// The key rows every key table of the program is made of: which modifier states
// each rule takes (either hand, Meta as Alt, the lock keys as nothing), and the
// first row whose key, modifiers and condition match, for rows with and without
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/controls/KeyRows.h"
#include "tests/shell/KeyEvents.h"

namespace KeyRowsTest {

namespace {

using namespace KeyRows;
using KeyEvents::Key;
using UnitWin32Core::TKeyEvent;

// Each case pairs one modifier state with the answer expected from eight rules, so a change to one
// rule shows up under the name of the state it breaks.
TEST(KeyRows, ModifierRulesSortHandsMetaAndLockKeys) {
  struct TCase {
    const char* Name;
    int32_t Modifiers;
    bool Plain, ShiftOnly, CtrlOnly, AltOnly, CtrlShift, NoCtrlNoAlt, CtrlNoAlt, NoCtrl;
  };
  // Both lock bits are set together here. The case that uses them alone expects the same eight
  // answers as the case with no modifiers.
  const int32_t Locks = Keys::ModNumLock | Keys::ModCapsLock;
  // The flags follow the field order of TCase. Control with Shift satisfies CtrlShift and
  // CtrlNoAlt but not CtrlOnly. Control with Alt satisfies none of the eight, because each rule
  // either refuses one of the two or wants just one of them.
  const std::vector<TCase> Cases = {
      {"none", 0, true, false, false, false, false, true, false, true},
      {"lock keys alone", Locks, true, false, false, false, false, true, false, true},
      {"right Shift with Caps Lock", Keys::ModRightShift | Keys::ModCapsLock, false, true, false, false, false, true,
       false, true},
      {"right Control", Keys::ModRightCtrl, false, false, true, false, false, false, true, false},
      {"left Meta", Keys::ModLeftMeta, false, false, false, true, false, false, false, true},
      {"right Alt with Num Lock", Keys::ModRightAlt | Keys::ModNumLock, false, false, false, true, false, false, false,
       true},
      {"Control and Shift", Keys::ModLeftCtrl | Keys::ModLeftShift, false, false, false, false, true, false, true,
       false},
      {"right Control and right Shift with Num Lock", Keys::ModRightCtrl | Keys::ModRightShift | Keys::ModNumLock,
       false, false, false, false, true, false, true, false},
      {"Control and Alt", Keys::ModLeftCtrl | Keys::ModLeftAlt, false, false, false, false, false, false, false, false},
      {"Control, Shift and Alt", Keys::ModCommand, false, false, false, false, false, false, false, false},
      {"Shift and Meta", Keys::ModLeftShift | Keys::ModRightMeta, false, false, false, false, false, false, false,
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TKeyEvent Event = Key('x', C.Modifiers);
    EXPECT_EQ(Matches('x', Plain, Event), C.Plain);
    EXPECT_EQ(Matches('x', ShiftOnly, Event), C.ShiftOnly);
    EXPECT_EQ(Matches('x', CtrlOnly, Event), C.CtrlOnly);
    EXPECT_EQ(Matches('x', AltOnly, Event), C.AltOnly);
    EXPECT_EQ(Matches('x', CtrlShift, Event), C.CtrlShift);
    EXPECT_EQ(Matches('x', NoCtrlNoAlt, Event), C.NoCtrlNoAlt);
    EXPECT_EQ(Matches('x', CtrlNoAlt, Event), C.CtrlNoAlt);
    EXPECT_EQ(Matches('x', NoCtrl, Event), C.NoCtrl);
    // AnyModifiers accepts each state in the table, yet the key still has to match: the same event
    // is refused for 'y'.
    EXPECT_TRUE(Matches('x', AnyModifiers, Event));
    EXPECT_FALSE(Matches('y', AnyModifiers, Event));
  }
}

// Rows without arguments, as the hotkeys and the pages have them.
std::string Ran;
// The conditions and actions of this table take no arguments, so what they read and write has to
// live at namespace scope.
bool Ready = true;
bool IsReady() { return Ready; }
// The template argument gives each row a function of its own with the same signature. Ran then
// tells which row acted and whether more than one did.
template <char Name>
void Mark() {
  Ran += Name;
}

TEST(KeyRows, RunServesTheFirstRowThatTakesTheKey) {
  // The rows overlap on purpose. The first two differ only in their condition, and a null
  // condition always holds, so swapping them would make the "first row" case give "2" instead of
  // "1".
  const TKeyRow<void()> Table[] = {
      {'a', Plain, IsReady, Mark<'1'>},
      {'a', Plain, nullptr, Mark<'2'>},
      {{'b', 'd'}, ShiftOnly, nullptr, Mark<'3'>},
      {AnyKey, CtrlOnly, nullptr, Mark<'4'>},
  };
  struct TCase {
    const char* Name;
    bool Ready;
    TKeyEvent Event;
    const char* Ran; // empty: no row took the key
  };
  // With Ready false, plain 'a' passes over row one and gives "2". Plain 'c' lies within 'b' to
  // 'd', but row three wants Shift and the AnyKey row wants Control, so nothing runs.
  const std::vector<TCase> Cases = {
      {"first row", true, Key('a'), "1"},
      {"condition fails: next row", false, Key('a'), "2"},
      {"first code of a range", true, Key('b', Keys::ModLeftShift), "3"},
      {"last code of a range", true, Key('d', Keys::ModRightShift), "3"},
      {"range, wrong modifiers", true, Key('c'), ""},
      {"any key with its rule", true, Key(Keys::KeyF1, Keys::ModRightCtrl), "4"},
      {"a release is a key code of its own", true, Key('a' | Keys::KeyReleased), ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Mark appends, so the result of the previous case has to go first.
    Ran.clear();
    Ready = C.Ready;
    // An empty expected string starts with its terminating zero, which makes the comparison false:
    // Run has to report that no row took the key.
    EXPECT_EQ(KeyRows::Run(Table, C.Event), *C.Ran != 0);
    EXPECT_EQ(Ran, C.Ran);
  }
  Ready = true;
}

// Rows whose condition and action read a context, as the pattern editor's do.
struct TContext {
  int32_t Mode = 0;
  int32_t Count = 0;
};
bool ModeZero(const TContext& C) { return C.Mode == 0; }
// The new total is returned, so the result shows both which action ran and what the context held
// before.
int32_t Add(TContext& C) { return C.Count += 1; }
int32_t AddTen(TContext& C) { return C.Count += 10; }

TEST(KeyRows, FindGivesConditionsTheContextAndTheActionItsResult) {
  // Both rows take a plain Tab. While Mode is 0 the first one wins by order, and otherwise the
  // second, which has no condition.
  const TKeyRow<int32_t(TContext&)> Table[] = {
      {Keys::KeyTab, Plain, ModeZero, Add},
      {Keys::KeyTab, AnyModifiers, nullptr, AddTen},
  };
  TContext Context;
  // Find only hands back the row and the caller runs its action. Had Find run it too, the result
  // below would be 2 rather than 1.
  const TKeyRow<int32_t(TContext&)>* Row = Find(Table, Key(Keys::KeyTab), Context);
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Row->Action(Context), 1);
  // ModeZero now fails and the search falls through to AddTen, which adds to the count left by the
  // first action: 1 + 10 = 11.
  Context.Mode = 1;
  Row = Find(Table, Key(Keys::KeyTab), Context);
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Row->Action(Context), 11);
  EXPECT_EQ(Find(Table, Key(Keys::KeyEnter), Context), nullptr);
}

} // namespace

} // namespace KeyRowsTest
