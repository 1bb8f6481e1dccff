// Tests of font loading (OXVF, raw font.cfg forms, the built-in font) and the atlas pixels.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "TestSupport.h"
#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenState.h"

namespace FontTest {

namespace {

// Puts the built-in font back after a test.
class Font : public ::testing::Test {
protected:
  void TearDown() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::BaseScreenSize = {640, 400};
  }
};

// An OXVF file: header and the bit stream of 256 glyphs of Width x Height, where
// Pixel(glyph, row, column) says which bits are set.
std::vector<uint8_t> MakeOXVF(int32_t Width, int32_t Height, uint32_t DataSize,
                              const std::function<bool(int32_t, int32_t, int32_t)>& Pixel) {
  std::vector<uint8_t> File = {'O', 'X', 'V', 'F', uint8_t(Width), uint8_t(Height), 0, 0, 0, 0,
                               uint8_t(DataSize), uint8_t(DataSize >> 8), uint8_t(DataSize >> 16),
                               uint8_t(DataSize >> 24)};
  std::vector<uint8_t> Data(size_t(Width) * Height * 32, 0);
  size_t Bit = 0;
  for (int32_t G = 0; G < 256; G++)
    for (int32_t R = 0; R < Height; R++)
      for (int32_t C = 0; C < Width; C++, Bit++)
        if (Pixel(G, R, C)) Data[Bit / 8] |= uint8_t(0x80 >> (Bit % 8));
  File.insert(File.end(), Data.begin(), Data.end());
  return File;
}

TEST_F(Font, OXVFFontIsDecodedAsOneContinuousBitStream) {
  // A 12 x 16 font whose glyph g has pixel (row, column) set when (g + row * 3 + column) % 7 == 0: rows of
  // 12 bits straddle bytes, so any padding or bit-order mistake moves pixels.
  auto Pattern = [](int32_t G, int32_t R, int32_t C) { return (G + R * 3 + C) % 7 == 0; };
  const std::vector<uint8_t> File = MakeOXVF(12, 16, 12 * 16 * 32, Pattern);
  ASSERT_TRUE(Globals::LoadFontBytes(File.data(), File.size(), File.size()));
  EXPECT_TRUE(Globals::OXVFFontLoaded);
  EXPECT_EQ(FontMetrics::CharWidth, 12);
  EXPECT_EQ(FontMetrics::CharHeight, 16);
  EXPECT_EQ(FontMetrics::HalfCharWidth, 6);
  EXPECT_EQ(Globals::BaseScreenSize, (Globals::TSize{960, 800}));
  int32_t Mismatches = 0;
  for (int32_t G = 0; G < 256; G++)
    for (int32_t R = 0; R < 16; R++)
      for (int32_t C = 0; C < 12; C++) Mismatches += Globals::GlyphPixel(G, R, C) != Pattern(G, R, C);
  EXPECT_EQ(Mismatches, 0);
  EXPECT_FALSE(Globals::GlyphPixel(0, 0, 12)); // outside the cell
}

TEST_F(Font, RawFontFilesAndRejectedHeaders) {
  // Glyph 'A' row r of the file holds the byte 0x81 >> (r % 2) (rows 0..7, or 0..15 in the 4096 form).
  std::vector<uint8_t> Raw2048(2048, 0);
  Raw2048['A' * 8 + 2] = 0x3C;
  std::vector<uint8_t> Raw2050 = Raw2048;
  Raw2050.push_back(0x12);
  Raw2050.push_back(0x02);
  std::vector<uint8_t> BadMarkers = Raw2048;
  BadMarkers.push_back(0x12);
  BadMarkers.push_back(0x03);
  std::vector<uint8_t> Raw4096(4096, 0);
  Raw4096['A' * 16 + 4] = 0x30; // rows 4 and 5 become row 2
  Raw4096['A' * 16 + 5] = 0x0C;
  // An OXVF header whose data size is not width x height x 32 is rejected; the
  // file is then taken by its size (2048 bytes: a raw font).
  std::vector<uint8_t> BadSize = MakeOXVF(8, 8, 2047, [](int32_t, int32_t, int32_t) { return false; });
  BadSize.resize(2048, 0);
  BadSize['A' * 8 + 2] = 0x3C;
  struct Case {
    const char* Name;
    const std::vector<uint8_t>* File;
    bool FromFile; // else the built-in font
  };
  const Case Cases[] = {{"2048", &Raw2048, true},         {"2050", &Raw2050, true},
                        {"2050 bad markers", &BadMarkers, false}, {"4096", &Raw4096, true},
                        {"bad OXVF data size", &BadSize, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Globals::LoadFontBytes(C.File->data(), C.File->size(), C.File->size()));
    EXPECT_FALSE(Globals::OXVFFontLoaded);
    EXPECT_EQ(FontMetrics::CharWidth, 8);
    EXPECT_EQ(Globals::FontData[2048], 0x12);
    EXPECT_EQ(Globals::FontData[2049], 0x02);
    if (C.FromFile) {
      for (int32_t R = 0; R < 8; R++) EXPECT_EQ(Globals::FontData['A' * 8 + R], R == 2 ? 0x3C : 0) << R;
    } else {
      EXPECT_EQ(Globals::FontData, FontFile::DefaultFont);
    }
  }
}

TEST_F(Font, LoadFontReadsTheFileOrFallsBackToTheBuiltInFont) {
  TestSupport::TempDir Dir;
  ASSERT_TRUE(Globals::LoadFont(Dir.File("font.cfg"))); // missing
  EXPECT_EQ(Globals::FontData, FontFile::DefaultFont);
  const std::vector<uint8_t> File = MakeOXVF(6, 10, 6 * 10 * 32, [](int32_t G, int32_t R, int32_t C) {
    return G == 'x' && R == C;
  });
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("font.cfg"), std::string(File.begin(), File.end())));
  ASSERT_TRUE(Globals::LoadFont(Dir.File("font.cfg")));
  EXPECT_TRUE(Globals::OXVFFontLoaded);
  EXPECT_EQ(FontMetrics::CharWidth, 6);
  EXPECT_TRUE(Globals::GlyphPixel('x', 5, 5));
  EXPECT_FALSE(Globals::GlyphPixel('x', 5, 4));
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("font.cfg"), std::string(1000, 'z'))); // unknown size
  ASSERT_TRUE(Globals::LoadFont(Dir.File("font.cfg")));
  EXPECT_FALSE(Globals::OXVFFontLoaded);
  EXPECT_EQ(FontMetrics::CharWidth, 8);
  EXPECT_EQ(Globals::FontData, FontFile::DefaultFont);
}

// The interface glyphs of the built-in font, each as the rule its shape follows.
TEST_F(Font, BuiltInInterfaceGlyphsHaveTheirShapes) {
  using Rule = std::function<bool(int32_t R, int32_t C)>;
  auto Top = [](int32_t R, int32_t) { return R == 0; };
  auto Bottom = [](int32_t R, int32_t) { return R == 7; };
  auto Left = [](int32_t, int32_t C) { return C == 0; };
  auto Right = [](int32_t, int32_t C) { return C == 7; };
  auto Or = [](Rule A, Rule B) { return Rule([=](int32_t R, int32_t C) { return A(R, C) || B(R, C); }); };
  auto Dot = [](int32_t Row, int32_t Column, int32_t Size) {
    return Rule([=](int32_t R, int32_t C) { return R >= Row && R < Row + Size && C >= Column && C < Column + Size; });
  };
  auto Heavy = [](int32_t Sides) { // 1 top, 2 left, 4 right, 8 bottom
    return Rule([=](int32_t R, int32_t C) {
      return ((Sides & 1) && R < 2) || ((Sides & 2) && C < 2) || ((Sides & 4) && C > 5) || ((Sides & 8) && R > 5);
    });
  };
  std::vector<std::pair<int32_t, Rule>> Glyphs = {
      {128, Or(Top, Left)},   {129, Top},          {130, Or(Top, Right)},     {131, Left},
      {132, Right},           {133, Or(Left, Bottom)}, {134, Bottom},          {135, Or(Right, Bottom)},
      {136, Dot(0, 0, 1)},    {137, Dot(0, 7, 1)}, {138, Dot(7, 0, 1)},       {139, Dot(7, 7, 1)},
      {140, [](int32_t R, int32_t C) { return C <= R; }},
      {141, [](int32_t R, int32_t C) { return C >= R; }},
      {142, Heavy(3)}, {143, Heavy(1)}, {144, Heavy(5)}, {145, Heavy(2)}, {146, Heavy(4)},
      {147, Heavy(10)}, {148, Heavy(8)}, {149, Heavy(12)},
      {150, Dot(0, 0, 2)}, {151, Dot(0, 6, 2)}, {152, Dot(6, 0, 2)}, {153, Dot(6, 6, 2)},
      {154, [](int32_t R, int32_t C) { return R == 3 && C % 2 == 1; }},
  };
  // Slider thumb: a bar over rows 1..6, 6 pixels wide from column S, over two cells.
  for (int32_t S = 0; S < 8; S++) {
    Glyphs.push_back({155 + S, [S](int32_t R, int32_t C) { return R >= 1 && R <= 6 && C >= S && C <= S + 5; }});
    if (S >= 3)
      Glyphs.push_back({163 + S - 3, [S](int32_t R, int32_t C) { return R >= 1 && R <= 6 && C <= S + 5 - 8; }});
  }
  // Level meter: the 24 pixels of three cells hold bars at 3n, 3n + 1; a glyph shows
  // the bars (or bar parts) of its cell up to a count.
  auto Meter = [](int32_t Cell, int32_t Bars) {
    return Rule([=](int32_t R, int32_t C) {
      const int32_t X = Cell * 8 + C;
      return R >= 1 && R <= 7 && X % 3 != 2 && X / 3 < Bars;
    });
  };
  const int32_t MeterBars[9][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 6}, {2, 7}, {2, 8}};
  for (int32_t I = 0; I < 9; I++) Glyphs.push_back({174 + I, Meter(MeterBars[I][0], MeterBars[I][1])});

  for (const auto& [Glyph, Shape] : Glyphs) {
    std::string Want, Got;
    for (int32_t R = 0; R < 8; R++) {
      for (int32_t C = 0; C < 8; C++) {
        Want += Shape(R, C) ? '#' : '.';
        Got += (FontFile::DefaultFont[size_t(Glyph) * 8 + size_t(R)] & (0x80 >> C)) ? '#' : '.';
      }
      Want += '\n';
      Got += '\n';
    }
    EXPECT_EQ(Got, Want) << "glyph " << Glyph;
  }
}

TEST_F(Font, BuiltInAsciiGlyphsAreAllDrawnAndDistinct) {
  std::set<std::string> Seen;
  for (int32_t C = 33; C < 127; C++) {
    const std::string Rows(FontFile::DefaultFont.begin() + C * 8, FontFile::DefaultFont.begin() + C * 8 + 8);
    EXPECT_NE(Rows, std::string(8, '\0')) << char(C);
    EXPECT_TRUE(Seen.insert(Rows).second) << char(C) << " looks like another character";
  }
  for (int32_t R = 0; R < 8; R++) EXPECT_EQ(FontFile::DefaultFont[' ' * 8 + R], 0);
}

// Whatever a page draws or a key types has a picture in the built-in font (the one
// font the program ships): the printable ASCII characters and the symbols of
// GlyphCodes.h. Only the blank cells (0 and the space) are empty.
TEST_F(Font, EveryCodeTheProgramDrawsOrTypesHasPixels) {
  Globals::LoadFontBytes(nullptr, 0, 0);
  ASSERT_FALSE(Globals::OXVFFontLoaded);
  std::vector<int32_t> Codes;
  for (int32_t C = 33; C <= 126; C++) Codes.push_back(C);
  for (const uint8_t C : GlyphCodes::All) Codes.push_back(C);
  for (const int32_t Code : Codes) {
    int32_t Lit = 0;
    for (int32_t R = 0; R < 8; R++)
      for (int32_t C = 0; C < 8; C++) Lit += Globals::GlyphPixel(Code, R, C);
    EXPECT_GT(Lit, 0) << "glyph " << Code << " is blank";
  }
}

// A louder note shows a bigger dot: each size covers the one below it and more.
TEST_F(Font, NoteDotsGrowWithTheLevel) {
  for (int32_t Level = 1; Level < GlyphCodes::NoteDotSizes; Level++) {
    const uint8_t* Smaller = &FontFile::DefaultFont[size_t(GlyphCodes::NoteDot + Level - 1) * 8];
    const uint8_t* Bigger = &FontFile::DefaultFont[size_t(GlyphCodes::NoteDot + Level) * 8];
    int32_t Added = 0;
    for (int32_t R = 0; R < 8; R++) {
      EXPECT_EQ(Smaller[R] & ~Bigger[R], 0) << "level " << Level << " row " << R;
      Added += __builtin_popcount(Bigger[R] & ~Smaller[R]);
    }
    EXPECT_GT(Added, 0) << "level " << Level;
  }
}

TEST_F(Font, AtlasPlacesGlyphsWithRepeatedEdgesAndTheWhiteBlock) {
  struct Case {
    int32_t Width, Height, UsedWidth, UsedHeight, TextureWidth, TextureHeight;
  };
  for (const Case& C : {Case{8, 8, 208, 208, 256, 256}, Case{12, 16, 272, 336, 512, 512}}) {
    SCOPED_TRACE(C.Width);
    if (C.Width == 8) {
      Globals::LoadFontBytes(nullptr, 0, 0);
    } else {
      // Glyph 'A' of the 12 x 16 font: only its top-left and bottom-right pixels.
      const std::vector<uint8_t> File = MakeOXVF(12, 16, 12 * 16 * 32, [](int32_t G, int32_t R, int32_t K) {
        return G == 'A' && ((R == 0 && K == 0) || (R == 15 && K == 11));
      });
      ASSERT_TRUE(Globals::LoadFontBytes(File.data(), File.size(), File.size()));
    }
    const Globals::TFontAtlasLayout L = Globals::FontAtlasLayout();
    EXPECT_EQ((std::array{L.UsedWidth, L.UsedHeight, L.Width, L.Height}),
              (std::array{C.UsedWidth, C.UsedHeight, C.TextureWidth, C.TextureHeight}));
    Globals::BuildFontAtlasPixels();
    ASSERT_EQ(Globals::FontAtlasPixels.size(), size_t(L.Width) * L.Height * 4);
    auto At = [&](int32_t X, int32_t Y) {
      const uint8_t* P = &Globals::FontAtlasPixels[(size_t(Y) * L.Width + X) * 4];
      return uint32_t(P[0]) | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
    };
    // The white block: 5 x 5 from 6 pixels inside the used area's right and bottom.
    EXPECT_EQ(At(L.UsedWidth - 6, L.UsedHeight - 6), 0xFFFFFFFFu);
    EXPECT_EQ(At(L.UsedWidth - 2, L.UsedHeight - 2), 0xFFFFFFFFu);
    EXPECT_EQ(At(L.UsedWidth - 1, L.UsedHeight - 2), 0u);
    EXPECT_EQ(At(L.UsedWidth - 7, L.UsedHeight - 6), 0u);
    EXPECT_EQ(At(L.WhiteX(), L.WhiteY()), 0xFFFFFFFFu);
    // Every glyph pixel sits at its cell; pixels on the glyph box's edge repeat outwards.
    int32_t Mismatches = 0;
    for (int32_t G = 0; G < 256; G++)
      for (int32_t R = 0; R < C.Height; R++)
        for (int32_t K = 0; K < C.Width; K++) {
          const int32_t X = (G % 16) * (C.Width + 4) + K + 2, Y = (G / 16) * (C.Height + 4) + R + 2;
          const uint32_t Want = Globals::GlyphPixel(G, R, K) ? 0xFFFFFFFFu : 0u;
          Mismatches += At(X, Y) != Want;
          if (K == 0) Mismatches += At(X - 1, Y) != Want;
          if (R == C.Height - 1) Mismatches += At(X, Y + 1) != Want;
          if (K == C.Width - 1 && R == C.Height - 1) Mismatches += At(X + 1, Y + 1) != Want;
        }
    EXPECT_EQ(Mismatches, 0);
    EXPECT_EQ(L.GlyphX('A'), 1 * (C.Width + 4) + 2);
    EXPECT_EQ(L.GlyphY('A'), 4 * (C.Height + 4) + 2);
  }
}

} // namespace

}  // namespace FontTest
