// Tests of note names, the note keys of the three keyboard layouts and the effect and digit characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/EngineFunctions.h"

namespace EngineFunctionsNotesTest {

using namespace EngineFunctions;

namespace {

// Restores the global layout whatever a test sets.
class KeyboardLayoutTest : public ::testing::Test {
protected:
  // Runs after each test of the fixture, even when an ASSERT has ended the body early, so a
  // changed layout can't leak into other tests.
  void TearDown() override { KeyboardLayout = SavedLayout; }
  // googletest builds a new fixture object for each test, so this reads the layout before the test
  // body changes it.
  int32_t SavedLayout = KeyboardLayout;
};

// The final note a caller forms from KeyToNote with base octave BaseOctave; -1 when unmapped.
int32_t NoteForKey(char Key, int32_t BaseOctave) {
  int32_t Note = 0;
  // KeyToNote reads the base octave from this variable and writes the key's octave back, so it
  // works on a copy.
  int32_t Octave = BaseOctave;
  if (!KeyToNote(static_cast<uint8_t>(Key), Note, Octave)) return -1;
  // A negative octave marks Note as already final, as for the note cut 254. Otherwise the 1 is
  // added because note value 0 means an empty cell: 'Q' with base octave 4 gives octave 5 and note
  // 0, so 5 * 12 + 0 + 1 = 61.
  return Octave < 0 ? Note : Octave * 12 + Note + 1;
}

} // namespace

TEST(EngineFunctionsNotes, NoteNamesForEveryKindOfNoteValue) {
  struct Case {
    int Note;
    const char* Text;
    const char* XMLText;
  };
  // The rows sit on the edges of the ranges: 0 is empty, 1 to 120 are C-0 to B-9, 121 to 127 read
  // as empty again, 128 to 253 are fades, then cut and off. The plain and the XML text differ only
  // from 128 up.
  const Case Cases[] = {
      {0, "...", "..."},   {1, "C-0", "C-0"},     {2, "C#0", "C#0"},     {12, "B-0", "B-0"},
      {13, "C-1", "C-1"},  {61, "C-5", "C-5"},    {120, "B-9", "B-9"},   {121, "...", "..."},
      {127, "...", "..."}, {128, "~~~", "fade"},  {200, "~~~", "fade"},  {253, "~~~", "fade"},
      {254, "^^^", "cut"}, {255, "===", "off"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Note);
    EXPECT_EQ(NoteToText(static_cast<uint8_t>(C.Note)), C.Text);
    EXPECT_EQ(NoteToXMLText(static_cast<uint8_t>(C.Note)), C.XMLText);
  }
}

TEST(EngineFunctionsNotes, EveryNoteNameHasThreeCharacters) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int N = 0; N < 256; ++N) EXPECT_EQ(NoteToText(static_cast<uint8_t>(N)).size(), 3u) << N;
}

TEST_F(KeyboardLayoutTest, EveryNoteKeyOfEveryLayout) {
  // Keys in pitch order: lower row C..B, upper row C..B, its continuation C..E.
  const char* Layouts[3] = {"ZSXDCVGBHNJMQ2W3ER5T6Y7UI9O0P", "YSXDCVGBHNJMQ2W3ER5T6Z7UI9O0P",
                            "WSXDCVGBHNJKA2Z3ER5T6Y7UI9O0P"};
  for (int32_t Layout = 0; Layout < 3; ++Layout) {
    KeyboardLayout = Layout;
    const std::string Keys = Layouts[Layout];
    for (size_t I = 0; I < Keys.size(); ++I) {
      // No key yields -5, so a call that returns true without setting Note fails the check below.
      int32_t Note = -5;
      int32_t Octave = 3;
      ASSERT_TRUE(KeyToNote(static_cast<uint8_t>(Keys[I]), Note, Octave)) << Layout << Keys[I];
      // The position in the string is the pitch above C: 'P' at index 28 is 28 % 12 = 4, an E, and
      // 28 / 12 = 2 octaves above the base.
      EXPECT_EQ(Note, static_cast<int32_t>(I % 12)) << Layout << Keys[I];
      EXPECT_EQ(Octave, 3 + static_cast<int32_t>(I / 12)) << Layout << Keys[I];
    }
    // Every other letter and digit except the note-cut key is unmapped.
    for (char C : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-")) {
      // '1' is mapped in all three layouts, but to the note cut, so it belongs neither to the
      // pitch string nor to the refused keys.
      if (Keys.find(C) != std::string::npos || C == '1') continue;
      // A refused key must leave both outputs as they were, which these start values show.
      int32_t Note = 7;
      int32_t Octave = 4;
      EXPECT_FALSE(KeyToNote(static_cast<uint8_t>(C), Note, Octave)) << Layout << C;
      EXPECT_EQ(Note, 7);
      EXPECT_EQ(Octave, 4);
    }
  }
}

TEST_F(KeyboardLayoutTest, NotesAsTheCallerFormsThem) {
  struct Case {
    int32_t Layout;
    char Key;
    int32_t BaseOctave;
    int32_t Note;  // -1: unmapped
  };
  // The fixed notes ignore the base octave, so '1' gives 254 with 0, 4 and 9 alike. The letters
  // that trade places between layouts are the ones worth checking: 'Z' is the low C in QWERTY but
  // the upper A in QWERTZ.
  const Case Cases[] = {
      {klQWERTY, 'Q', 4, 61},        // C-5
      {klQWERTY, 'Z', 4, 49},        // C-4
      {klQWERTY, 'P', 4, 6 * 12 + 5},  // E-6
      {klQWERTY, '1', 4, 254},       {klQWERTY, '1', 0, 254},
      {klQWERTY, '\xDD', 7, 252},    // key code 221: a note fade
      {klQWERTY, 'A', 4, -1},        {klQWERTY, 'K', 4, -1},
      {klQWERTZ, 'Y', 4, 49},        // C of the base octave
      {klQWERTZ, 'Z', 4, 4 * 12 + 9 + 1 + 12},  // A one octave up
      {klAZERTY, 'Q', 4, -1},        {klAZERTY, 'M', 4, -1},
      {klAZERTY, 'W', 4, 49},        {klAZERTY, 'A', 4, 61},
      {klAZERTY, '1', 9, 254},
  };
  for (const Case& C : Cases) {
    // KeyToNote takes no layout argument and follows this global, so it has to be set before the
    // call.
    KeyboardLayout = C.Layout;
    EXPECT_EQ(NoteForKey(C.Key, C.BaseOctave), C.Note) << C.Layout << " " << C.Key;
  }
}

TEST_F(KeyboardLayoutTest, UnknownLayoutReadsAsQWERTYInsteadOfAcceptingEveryKey) {
  for (int32_t Layout : {3, -1, 1000}) {
    KeyboardLayout = Layout;
    EXPECT_EQ(NoteForKey('Q', 4), 61) << Layout;
    // The space key is unmapped in the known layouts and has to stay so here.
    EXPECT_EQ(NoteForKey(' ', 4), -1) << Layout;
    EXPECT_EQ(NoteForKey('1', 4), 254) << Layout;
  }
}

TEST(EngineFunctionsNotes, EffectAndDigitCharacters) {
  struct EffectCase {
    int Effect;
    char Char;
  };
  // Effects 1 to 26 are letters and 27 to 36 digits; 0 gives '@', the character just before 'A' in
  // ASCII.
  for (const EffectCase& C : {EffectCase{0, '@'}, EffectCase{1, 'A'}, EffectCase{26, 'Z'},
                              EffectCase{27, '0'}, EffectCase{36, '9'}}) {
    EXPECT_EQ(EffectToChar(static_cast<uint8_t>(C.Effect)), C.Char) << C.Effect;
  }

  struct DigitCase {
    int Digit;
    char Char;
  };
  // 36 and 37 run on into the characters after 'Z' in ASCII, while 38 and 255 give the null
  // character.
  for (const DigitCase& C : {DigitCase{0, '0'}, DigitCase{9, '9'}, DigitCase{10, 'A'},
                             DigitCase{35, 'Z'}, DigitCase{36, '['}, DigitCase{37, '\\'},
                             DigitCase{38, '\0'}, DigitCase{255, '\0'}}) {
    EXPECT_EQ(DigitToChar(static_cast<uint8_t>(C.Digit)), C.Char) << C.Digit;
  }

  struct CharCase {
    char Char;
    int Digit;
  };
  // Lower case reads like upper case. Characters outside the digits and letters give 0, including
  // '[', so DigitToChar(36) doesn't read back as 36.
  for (const CharCase& C : {CharCase{'0', 0}, CharCase{'9', 9}, CharCase{'A', 10}, CharCase{'f', 15},
                            CharCase{'Z', 35}, CharCase{'z', 35}, CharCase{'[', 0}, CharCase{' ', 0},
                            CharCase{'\xFF', 0}}) {
    EXPECT_EQ(CharToDigit(C.Char), C.Digit) << C.Char;
  }
  // The two-character effect codes 0..1295 read back through CharToDigit.
  for (int Code = 0; Code < 36 * 36; ++Code) {
    // Both parts stay within 0 to 35, the range that reads back: 1295 is 35 * 36 + 35, written
    // "ZZ".
    const char Hi = DigitToChar(static_cast<uint8_t>(Code / 36));
    const char Lo = DigitToChar(static_cast<uint8_t>(Code % 36));
    ASSERT_EQ(CharToDigit(Hi) * 36 + CharToDigit(Lo), Code);
  }
}

TEST(EngineFunctionsNotes, SignedHexText) {
  struct Case {
    int32_t Value;
    const char* Text;
  };
  // Negative values are a minus sign and the magnitude, not two's complement: -26 is -(16 + 10),
  // "-1A". The magnitude of INT32_MIN is 2^31, which no int32_t can hold.
  const Case Cases[] = {{0, "0"},          {1, "1"},           {-26, "-1A"},  {255, "FF"},
                        {-1, "-1"},        {0x7FFFFFFF, "7FFFFFFF"},
                        {INT32_MIN, "-80000000"}};
  for (const Case& C : Cases) EXPECT_EQ(IntToHexSigned(C.Value), C.Text) << C.Value;
}

}  // namespace EngineFunctionsNotesTest
