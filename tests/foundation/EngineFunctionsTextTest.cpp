// Tests of the engine's fixed-size text field, byte-order and fill helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"

namespace EngineFunctionsTextTest {

using namespace std::string_literals;

// Compares the text and byte helpers of EngineFunctions with values worked out by hand. The field
// tests feed strings with embedded nulls and a raw 32-byte buffer, and the last test covers byte
// swaps, bounded fills, hex and trimming. The tests share no state, so they can run in any order.
TEST(EngineFunctionsText, FixedSizeFieldsTable) {
  struct Case {
    std::string In, Cut, Spaced;
  };
  // Spaced drops the last null and whatever follows it, then turns the earlier nulls into spaces:
  // "A\0B\0C\0\0D" loses "\0D" and becomes "A B C ".
  const Case Cases[] = {
      {"", "", ""},
      {"Name", "Name", "Name"},
      {"Name\0\0"s, "Name", "Name "},
      {"Na\0me\0"s, "Na", "Na me"},
      {"\0Name"s, "", ""},
      {"Name\0junk"s, "Name", "Name"},
      {"A\0B\0C\0\0D"s, "A", "A B C "},
      {"\xFF\0"s, "\xFF", "\xFF"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(EngineFunctions::CutAtNull(C.In), C.Cut) << testing::PrintToString(C.In);
    EXPECT_EQ(EngineFunctions::NullsToSpacesA(C.In), C.Spaced) << testing::PrintToString(C.In);
    EXPECT_EQ(EngineFunctions::NullsToSpacesB(C.In), C.Spaced) << testing::PrintToString(C.In);
  }
}

TEST(EngineFunctionsText, IsBlankString32LooksAtExactly32Bytes) {
  std::vector<uint8_t> Field(40, ' ');
  for (int I = 0; I < 32; I += 3) Field[static_cast<size_t>(I)] = static_cast<uint8_t>(I); // controls and 0
  Field[32] = 'X'; // beyond the field
  EXPECT_TRUE(EngineFunctions::IsBlankString32(Field.data()));
  // '!' is 0x21, the first value above the space, placed in the last byte that counts.
  Field[31] = '!';
  EXPECT_FALSE(EngineFunctions::IsBlankString32(Field.data()));
  Field[31] = 0xA0; // bytes of 128 and above are visible
  EXPECT_FALSE(EngineFunctions::IsBlankString32(Field.data()));
  EXPECT_TRUE(EngineFunctions::IsBlankString32(nullptr));
}

TEST(EngineFunctionsText, ByteOrderFillAndHex) {
  EXPECT_EQ(EngineFunctions::BigEndianWord(0xA1B2), 0xB2A1);
  EXPECT_EQ(EngineFunctions::BigEndianDWord(0xA1B2C3D4u), 0xD4C3B2A1u);
  uint32_t U = 0x01020304u;
  EngineFunctions::BigEndianDWordInPlace(U);
  EXPECT_EQ(U, 0x04030201u);
  // The top bit is set so that a sign-extending shift inside the swap would spoil the result.
  int32_t S = static_cast<int32_t>(0x800000FFu);
  EngineFunctions::BigEndianDWordInPlace(S);
  EXPECT_EQ(S, static_cast<int32_t>(0xFF000080u));

  // The little-endian forms agree with the bytes as they lie in memory.
  const uint8_t Bytes[4] = {0x04, 0x03, 0x02, 0x01};
  uint32_t Raw;
  // Copying keeps the memory order, so on a little-endian machine Raw already holds 0x01020304 and
  // the conversion must leave it unchanged.
  std::memcpy(&Raw, Bytes, 4);
  EXPECT_EQ(EngineFunctions::LittleEndianDWord(Raw), 0x01020304u);
  EngineFunctions::LittleEndianDWordInPlace(Raw);
  EXPECT_EQ(Raw, 0x01020304u);
  uint16_t W;
  std::memcpy(&W, Bytes, 2);
  EXPECT_EQ(EngineFunctions::LittleEndianWord(W), 0x0304);
  EngineFunctions::LittleEndianWordInPlace(W);
  EXPECT_EQ(W, 0x0304);

  uint8_t Buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Counts of 0 and -5 must write nothing; the count of 3 then changes only indexes 1 to 3.
  EngineFunctions::FillBytes(Buf + 1, 0, 9);
  EngineFunctions::FillBytes(Buf + 1, -5, 9);
  EngineFunctions::FillBytes(Buf + 1, 3, 9);
  const uint8_t Expected[8] = {1, 9, 9, 9, 1, 1, 1, 1};
  EXPECT_EQ(std::memcmp(Buf, Expected, 8), 0);

  EXPECT_EQ(EngineFunctions::WordToHex(0x0ABC), "0ABC");
  EXPECT_EQ(EngineFunctions::ByteToHex(0x05), "05");
  // The trailing null is trimmed along with the space and tab.
  EXPECT_EQ(EngineFunctions::Trim(" \tx\0"s), "x");
  EXPECT_EQ(EngineFunctions::TrimRight(" x "), " x");
  // Only ASCII letters change case; 0xE4 passes through.
  EXPECT_EQ(EngineFunctions::UpperCase("ab\xE4"), "AB\xE4");
  EXPECT_EQ(EngineFunctions::LowerCase("AB\xC4"), "ab\xC4");
}

}  // namespace EngineFunctionsTextTest
