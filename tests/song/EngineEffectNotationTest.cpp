// Tests of the editor's effect notations: characters, typed characters, two-digit codes and parameter masks.
#include <gtest/gtest.h>

#include <string>

#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace EngineEffectNotationTest {

using namespace EngineEffects;

// Number to character. In the two one-character notations effect 0 gives the NUL character, which
// keeps a cell without an effect apart from an effect that has no character and gives '?'.
// Negative and too large numbers are answered with '?' as well.
TEST(EngineEffectNotation, LettersTable) {
  // Effect, MOD/XM character, S3M/IT character ('?' none).
  struct Case {
    int32_t Effect;
    char MODXM, S3MIT;
  };
  const Case Cases[] = {
      {1, '?', 'A'},  {2, 'B', 'B'},  {3, 'D', 'C'},  {4, 'A', 'D'},  {5, '2', 'E'},  {6, '1', 'F'},
      {7, '3', 'G'},  {8, '4', 'H'},  {9, 'T', 'I'},  {10, '0', 'J'}, {11, '6', 'K'}, {12, '5', 'L'},
      {13, 'M', 'M'}, {14, 'N', 'N'}, {15, '9', 'O'}, {16, 'P', 'P'}, {17, 'R', 'Q'}, {18, '7', 'R'},
      {19, '?', 'S'}, {20, '?', 'T'}, {21, '?', 'U'}, {22, 'G', 'V'}, {23, 'H', 'W'}, {24, '8', 'X'},
      {25, 'Y', 'Y'}, {26, 'Z', 'Z'}, {27, 'S', '0'}, {28, 'K', '1'}, {29, 'L', '2'}, {30, 'O', '3'},
      {31, 'W', '4'}, {32, '?', '5'}, {33, 'X', '?'}, {34, 'E', '?'}, {35, 'C', '?'}, {36, 'F', '?'},
      {0, '\0', '\0'}, {37, '?', '?'}, {61, '?', '?'}, {62, '?', '?'}, {1295, '?', '?'}, {-1, '?', '?'},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(GetEffectLetter(enMODXM, C.Effect), C.MODXM) << C.Effect;
    EXPECT_EQ(GetEffectLetter(enS3MIT, C.Effect), C.S3MIT) << C.Effect;
    EXPECT_EQ(GetEffectLetter(enCompact, C.Effect), '?') << C.Effect; // the code stands for it
    EXPECT_EQ(GetEffectLetter(enFull, C.Effect), '?') << C.Effect;
  }
}

// The opposite direction: a typed character to an effect number. Case is ignored, and 0 is the
// answer for a character that means nothing in the notation. The same key can mean different
// effects: 'x' is 33 in MOD/XM and 24 in S3M/IT. '?' must give 0 although GetEffectLetter returns
// it for effects without a character, and 0xC1, which is 'A' with the top bit set, must not pass
// for 'A'.
TEST(EngineEffectNotation, TypedCharactersTable) {
  struct Case {
    char Typed;
    int32_t MODXM, S3MIT;
  };
  const Case Cases[] = {
      {'a', 4, 1},  {'A', 4, 1},  {'d', 3, 4},  {'D', 3, 4},  {'c', 35, 3}, {'f', 36, 6},
      {'x', 33, 24}, {'3', 7, 30}, {'5', 12, 32}, {'6', 11, 0}, {'7', 18, 0}, {'9', 15, 0},
      {'0', 10, 27}, {'i', 0, 9},  {'j', 0, 10}, {'q', 0, 17}, {'u', 0, 21}, {'v', 0, 22},
      {'s', 27, 19}, {'?', 0, 0},  {'\0', 0, 0}, {'.', 0, 0},  {'-', 0, 0},  {char(0xC1), 0, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(GetEffectFromLetter(enMODXM, C.Typed), C.MODXM) << C.Typed;
    EXPECT_EQ(GetEffectFromLetter(enS3MIT, C.Typed), C.S3MIT) << C.Typed;
    EXPECT_EQ(GetEffectFromLetter(enCompact, C.Typed), 0) << C.Typed;
    EXPECT_EQ(GetEffectFromLetter(enFull, C.Typed), 0) << C.Typed;
  }
}

TEST(EngineEffectNotation, TypingAnEffectsCharacterGivesItBack) {
  // The two directions must agree for every character of every byte value.
  for (uint8_t Notation : {enMODXM, enS3MIT}) {
    // Without this count a GetEffectFromLetter that returned 0 for everything would skip every
    // comparison and pass. The expected totals are 10 + 42 = 52 in MOD/XM and 6 + 52 = 58 in
    // S3M/IT.
    int32_t Meaningful = 0;
    for (int32_t Code = 1; Code < 256; ++Code) {
      const char C = static_cast<char>(Code);
      const int32_t Effect = GetEffectFromLetter(Notation, C);
      if (Effect == 0) continue;
      ++Meaningful;
      // GetEffectLetter answers in upper case, so a typed 'd' (100) has to be compared as 'D'
      // (68).
      const char Upper = (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
      EXPECT_EQ(GetEffectLetter(Notation, Effect), Upper) << int(Notation) << " " << C;
    }
    // Letters and digits, less I J Q U V in mode 0 and 6..9 in mode 1, in both cases.
    EXPECT_EQ(Meaningful, Notation == enMODXM ? 10 + 2 * 21 : 6 + 2 * 26) << int(Notation);
  }
}

TEST(EngineEffectNotation, CodesTable) {
  struct Case {
    int32_t Effect;
    const char* Code;
  };
  const Case Cases[] = {{0, "00"},   {1, "01"},   {9, "09"},   {10, "0A"},    {35, "0Z"},   {36, "10"},
                        {60, "1O"},  {61, "1P"},  {62, "1Q"},  {1294, "ZY"},  {1295, "ZZ"}, {1296, "??"},
                        {65535, "??"}, {-1, "??"}};
  for (const Case& C : Cases) EXPECT_EQ(GetEffectCode(C.Effect), C.Code) << C.Effect;
}

// The mask holds the parameter bits an effect uses: none, the low four, a byte or the full 16
// bits. Effects 0 and 41 and the numbers outside the table of effects, such as 62 and -1, use
// none.
TEST(EngineEffectNotation, ParameterMasksTable) {
  struct Case {
    int32_t Effect;
    uint16_t Mask;
  };
  const Case Cases[] = {
      {0, 0},      {1, 255},    {14, 255},   {15, 65535}, {16, 255},   {30, 255},    {31, 65535},
      {32, 255},   {36, 255},   {37, 255},   {38, 65535}, {39, 255},   {40, 255},    {41, 0},
      {42, 255},   {43, 15},    {44, 255},   {45, 65535}, {46, 65535}, {47, 65535},  {48, 65535},
      {49, 65535}, {50, 65535}, {51, 65535}, {52, 65535}, {53, 255},   {54, 255},    {55, 65535},
      {56, 65535}, {57, 65535}, {58, 255},   {59, 255},   {60, 65535}, {61, 65535},  {62, 0},
      {1295, 0},   {-1, 0},
  };
  for (const Case& C : Cases) EXPECT_EQ(GetEffectParameterMask(C.Effect), C.Mask) << C.Effect;
  // Every effect that has a character in a one-character notation takes a byte,
  // the only thing those notations can show.
  for (int32_t Effect = 1; Effect <= 36; ++Effect)
    if (Effect != 15 && Effect != 31) {
      // 15 and 31 are left out because the table above gives them 16-bit masks although both have
      // characters.
      EXPECT_EQ(GetEffectParameterMask(Effect), 255) << Effect;
    }
}

TEST(EngineEffectNotation, SongAnswersInItsOwnNotation) {
  TEngineTrack Track;
  struct Case {
    uint8_t Notation;
    char TypedA, TypedD, Typed3, Typed7;
    int32_t A, D, Three, Seven;
    char Letter20, Letter1;
  };
  const Case Cases[] = {
      {0, 'a', 'd', '3', '7', 4, 3, 7, 18, '?', '?'},
      {1, 'a', 'd', '3', '7', 1, 4, 30, 0, 'T', 'A'},
      {2, 'a', 'd', '3', '7', 0, 0, 0, 0, '?', '?'},
      {3, 'a', 'd', '3', '7', 0, 0, 0, 0, '?', '?'},
  };
  for (const Case& C : Cases) {
    // One track serves all rows, so its methods must look at EffectNotation on each call. Rows 0
    // and 1 repeat the MOD/XM and S3M/IT answers from the tables above; rows 2 and 3 have no
    // characters at all.
    Track.EffectNotation = C.Notation;
    EXPECT_EQ(Track.GetEffectFromLetter(C.TypedA), C.A) << int(C.Notation);
    EXPECT_EQ(Track.GetEffectFromLetter(C.TypedD), C.D) << int(C.Notation);
    EXPECT_EQ(Track.GetEffectFromLetter(C.Typed3), C.Three) << int(C.Notation);
    EXPECT_EQ(Track.GetEffectFromLetter(C.Typed7), C.Seven) << int(C.Notation);
    EXPECT_EQ(Track.GetEffectLetter(20), C.Letter20) << int(C.Notation);
    EXPECT_EQ(Track.GetEffectLetter(1), C.Letter1) << int(C.Notation);
  }
  // Codes and masks do not depend on the notation, so they are called on the class, without a
  // track.
  EXPECT_EQ(TEngineTrack::GetEffectCode(60), "1O");
  EXPECT_EQ(TEngineTrack::GetEffectParameterMask(43), 15);
}

}  // namespace EngineEffectNotationTest
