// The controls' key rows: a table answered by its first row whose key,
// modifiers and condition all match, and the keypad's characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/controls/ControlKeys.h"

namespace ControlKeysTest {

namespace {

using namespace ControlKeys;
using UnitWin32Core::TKeyEvent;

// Tests how a table of key rows picks its answer and which characters keypad keys give. Key builds
// a pressed event, Serve runs it against the table with a TProbe as the control, and the Mark
// function of the chosen row writes its digit into Ran. Comparing both the answer and Ran shows
// which row acted.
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

TEST(ControlKeys, FirstMatchingRowAnswersAndAFailedConditionPassesTheKeyOn) {
  // Order matters: the AnyKey row stands last, since ahead of the others it would take a plain 'a'
  // itself. A null condition sets no further demand.
  const TControlKeyRow<TProbe> Table[] = {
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
  // A plain 'c' lies within 'b' to 'd' but lacks Shift, so it falls to row 4. 'e' with Shift is
  // outside the range and not plain, so no row runs; both answer Base, and only Ran tells them
  // apart.
  const std::vector<TCase> Cases = {
      {"first row", true, Key('a'), "1", TAnswer::Changed},
      {"condition fails: next row", false, Key('a'), "2", TAnswer::Refused},
      {"last code of a range", true, Key('d', Keys::ModLeftShift), "3", TAnswer::Handled},
      {"range, wrong modifiers: catch-all row", true, Key('c'), "4", TAnswer::Base},
      {"no row", true, Key('e', Keys::ModLeftShift), "", TAnswer::Base},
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
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypad0 + 7, Keys::ModNumLock)), '7');
  // Zero means that the key gives no character.
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypad0 + 7)), 0);
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypadPeriod)), '.');
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypadDivide)), '/');
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypadPlus)), '+');
  EXPECT_EQ(KeypadChar(Key(Keys::KeyKeypadEnter)), 0);
}

} // namespace

} // namespace ControlKeysTest
