// GUID text: formatting, parsing with its lenient digits, and the hex helpers.
#include <gtest/gtest.h>

#include "foundation/QuvaGUIDTools.h"

namespace QuvaGUIDToolsTest {

namespace {

// Converts GUIDs to text and back and checks the hex helpers beneath. Sample is the common value:
// its fields have leading zeros and letters, so lost padding or wrong case shows in the text.
// Wrong length, braces or dashes make the whole GUID zero, whereas a bad character in a digit's
// place only counts as 0.
TGUID Sample() {
  TGUID G;
  G.D1 = 0x0123ABCDu;
  G.D2 = 0x00EF;
  G.D3 = 0xA001;
  const uint8_t D4[8] = {0x00, 0x9C, 0x0F, 0xF0, 0x12, 0x34, 0xAB, 0x0E};
  for (int I = 0; I < 8; ++I) G.D4[I] = D4[I];
  return G;
}

const TGUID kZero{};

} // namespace

TEST(QuvaGUIDTools, FormatsUpperCaseZeroPaddedAndParsesBack) {
  const TGUID G = Sample();
  const std::string Text = QuvaGUIDTools::GUIDToString(G);
  EXPECT_EQ(Text, "{0123ABCD-00EF-A001-009C-0FF01234AB0E}");

  TGUID Back;
  QuvaGUIDTools::StringToGUID(Text, Back);
  EXPECT_TRUE(QuvaGUIDTools::GUIDEqual(Back, G));

  TGUID Lower;
  QuvaGUIDTools::StringToGUID("{0123abcd-00ef-a001-009c-0ff01234ab0e}", Lower);
  EXPECT_TRUE(QuvaGUIDTools::GUIDEqual(Lower, G));
  EXPECT_EQ(QuvaGUIDTools::GUIDToString(Lower), Text);
}

TEST(QuvaGUIDTools, MalformedTextGivesTheZeroGUID) {
  const std::string Good = "{0123ABCD-00EF-A001-009C-0FF01234AB0E}";
  std::string Colon = Good;
  // The valid text has 38 characters, with dashes at 9, 14, 19 and 24 and the closing brace at 37.
  // Each variant breaks one of these places and keeps the length.
  Colon[9] = ':';
  std::string NoClose = Good;
  NoClose[37] = ')';
  std::string LastDash = Good;
  LastDash[24] = '_';
  const std::string Cases[] = {
      "",
      Good.substr(1, 36),       // no braces
      Colon, NoClose, LastDash,
      Good + " ",               // one character too many
  };
  for (const std::string& S : Cases) {
    TGUID G = Sample(); // must be cleared, not left as it was
    QuvaGUIDTools::StringToGUID(S, G);
    EXPECT_TRUE(QuvaGUIDTools::GUIDEqual(G, kZero)) << '"' << S << '"';
  }
}

TEST(QuvaGUIDTools, NonDigitsInDigitPositionsCountAsZero) {
  TGUID G;
  // The bad digit keeps its place: A0Z1 reads as A001 and xE as 0E.
  QuvaGUIDTools::StringToGUID("{G123ABCD-00EF-A0Z1-009C-0FF01234ABxE}", G);
  EXPECT_EQ(G.D1, 0x0123ABCDu);
  EXPECT_EQ(G.D3, 0xA001);
  EXPECT_EQ(G.D4[7], 0x0E);
}

TEST(QuvaGUIDTools, EqualityLooksAtEveryField) {
  EXPECT_TRUE(QuvaGUIDTools::GUIDEqual(kZero, kZero));
  // Fields 0 to 2 are D1 to D3, and 3 to 10 are the eight bytes of D4. One flipped bit in any of
  // them must make the GUIDs differ.
  for (int Field = 0; Field < 11; ++Field) {
    TGUID G = Sample();
    if (Field == 0) G.D1 ^= 0x80000000u;
    if (Field == 1) G.D2 ^= 1;
    if (Field == 2) G.D3 ^= 0x100;
    if (Field >= 3) G.D4[Field - 3] ^= 0x40;
    EXPECT_FALSE(QuvaGUIDTools::GUIDEqual(G, Sample())) << "field " << Field;
  }
}

TEST(QuvaGUIDTools, HexHelpers) {
  struct Case {
    uint32_t Value;
    int32_t Digits;
    const char* Text;
  };
  // Digits is a least width: 0x1F is padded to six, 0xABC is not cut to two, and zero with no
  // width gives no text at all.
  const Case ToHex[] = {
      {0, 2, "00"}, {0, 0, ""}, {0xA, 1, "A"}, {0xABC, 2, "ABC"}, {0xFFFFFFFFu, 8, "FFFFFFFF"},
      {0x1F, 6, "00001F"},
  };
  for (const Case& C : ToHex) EXPECT_EQ(QuvaGUIDTools::IntToHex(C.Value, C.Digits), C.Text);

  EXPECT_EQ(QuvaGUIDTools::HexToInt(""), 0u);
  EXPECT_EQ(QuvaGUIDTools::HexToInt("fF"), 0xFFu);
  // G counts as a zero digit but still shifts the others, hence 0x102 and not 0x12.
  EXPECT_EQ(QuvaGUIDTools::HexToInt("1G2"), 0x102u);
  EXPECT_EQ(QuvaGUIDTools::HexToInt("123456789A"), 0x3456789Au); // only the last eight digits
}

}  // namespace QuvaGUIDToolsTest
