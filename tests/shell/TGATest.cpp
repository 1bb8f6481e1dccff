// Tests of the TGA reader on small byte fixtures, and of the built-in splash image.
#include <gtest/gtest.h>

#include "shell/screen/gl/TGA.h"

namespace TGATest {

namespace {

// A TGA file: header, optional ID and colour map, then the given pixel bytes.
std::vector<uint8_t> MakeTGA(uint8_t Type, uint16_t Width, uint16_t Height, uint8_t Bits, uint8_t Descriptor,
                             const std::vector<uint8_t>& Data, const std::vector<uint8_t>& Map = {},
                             uint8_t MapBits = 0, const std::string& ID = "") {
  // The length counts map entries, not bytes: 9 bytes at 24 bits give 9 / 3 = 3. A depth of 0
  // means no map; depths from 1 to 7 must not be passed, because MapBits / 8 would then be a zero
  // divisor.
  const uint16_t MapLength = MapBits ? uint16_t(Map.size() / (MapBits / 8)) : 0;
  // The 18 header bytes in file order, two-byte values low byte first. The tests patch and read
  // them by index (0 ID length, 2 type, 5 map length, 16 depth, 17 descriptor), so the order must
  // stay.
  std::vector<uint8_t> File = {uint8_t(ID.size()), uint8_t(MapBits ? 1 : 0), Type, 0, 0,
                               uint8_t(MapLength), uint8_t(MapLength >> 8), MapBits, 0, 0, 0, 0,
                               uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8),
                               Bits, Descriptor};
  // The ID comes before the map and the map before the pixels; the header's lengths are what tell
  // these parts from one another.
  File.insert(File.end(), ID.begin(), ID.end());
  File.insert(File.end(), Map.begin(), Map.end());
  File.insert(File.end(), Data.begin(), Data.end());
  return File;
}

// The decoded image as "RRGGBBAA" words, top row first.
std::vector<std::string> Decode(const std::vector<uint8_t>& File, int32_t* Width = nullptr) {
  std::vector<uint8_t> Pixels;
  int32_t W = 0, H = 0;
  // No pixel word can equal "failed", so callers compare rejections and images in the same way.
  if (!Globals::LoadTGABytes(File.data(), File.size(), Pixels, W, H)) return {"failed"};
  if (Width) *Width = W;
  std::vector<std::string> Words;
  for (size_t I = 0; I + 3 < Pixels.size(); I += 4) {
    // Eight hex digits and the terminating zero.
    char Text[9];
    std::snprintf(Text, sizeof(Text), "%02X%02X%02X%02X", Pixels[I], Pixels[I + 1], Pixels[I + 2], Pixels[I + 3]);
    Words.push_back(Text);
  }
  // The loop passes over an incomplete last pixel, so the buffer's size is checked here. The sides
  // are widened before multiplying, which keeps large images from overflowing 32 bits.
  EXPECT_EQ(Pixels.size(), size_t(W) * size_t(H) * 4);
  return Words;
}

using Words = std::vector<std::string>;

TEST(TGA, ImageTypesDepthsAndOrientation) {
  // 24-bit map entries B, G, R: 0 red, 1 green, 2 blue.
  const std::vector<uint8_t> Map = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    Words Expected;
  };
  // Pixels are stored B, G, R, so bytes 1, 2, 3 read as 030201FF. In types 9 to 11 a packet byte
  // with the top bit set repeats one pixel, otherwise raw pixels follow; the low seven bits hold
  // the count less one. Thus 0x82 is a run of three and 0x03 is four raw pixels.
  const Case Cases[] = {
      // 2 x 2 images; with descriptor 0 the first stored row is the bottom row.
      {"type 2, 24 bits, bottom-up",
       MakeTGA(2, 2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       {"090807FF", "0C0B0AFF", "030201FF", "060504FF"}},
      {"type 2, 24 bits, top-down (0x20)",
       MakeTGA(2, 2, 2, 24, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       {"030201FF", "060504FF", "090807FF", "0C0B0AFF"}},
      {"type 2, 32 bits keeps alpha, mirrored (0x30)",
       MakeTGA(2, 2, 1, 32, 0x30, {1, 2, 3, 4, 5, 6, 7, 8}),
       {"07060508", "03020104"}},
      {"type 2, 16 bits", MakeTGA(2, 1, 1, 16, 0x20, {0x1F, 0x7C}), {"FF00FFFF"}}, // R 31, B 31
      {"type 2, 8 bits: the byte itself", MakeTGA(2, 1, 1, 8, 0x20, {0x5A}), {"5A000000"}},
      {"type 3, 8-bit grey", MakeTGA(3, 2, 1, 8, 0x20, {0x40, 0xC0}), {"40404040", "C0C0C0C0"}},
      {"type 3, 24-bit grey: alpha is the mean", MakeTGA(3, 1, 1, 24, 0x20, {30, 60, 90}), {"5A3C1E3C"}},
      {"type 1, colour map, out-of-range index gives 0",
       MakeTGA(1, 4, 1, 8, 0x20, {2, 0, 1, 7}, Map, 24), {"0000FFFF", "FF0000FF", "00FF00FF", "00000000"}},
      {"type 1 with an image ID", MakeTGA(1, 1, 1, 8, 0x20, {1}, Map, 24, "id!"), {"00FF00FF"}},
      {"type 9, run-length colour map",
       MakeTGA(9, 4, 1, 8, 0x20, {0x82, 1, 0x00, 9}, Map, 24), {"00FF00FF", "00FF00FF", "00FF00FF", "00000000"}},
      {"type 10, runs and raw packets",
       MakeTGA(10, 3, 2, 24, 0x20, {0x81, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       {"030201FF", "030201FF", "060504FF", "090807FF", "0C0B0AFF", "0F0E0DFF"}},
      {"type 10, a run across rows, bottom-up", MakeTGA(10, 2, 2, 32, 0, {0x82, 1, 2, 3, 4, 0x00, 9, 9, 9, 9}),
       {"03020104", "09090909", "03020104", "03020104"}},
      {"type 11, grey runs", MakeTGA(11, 3, 1, 8, 0x20, {0x82, 0x10}), {"10101010", "10101010", "10101010"}},
      {"short data is zero-filled", MakeTGA(2, 2, 1, 24, 0x20, {1, 2, 3}), {"030201FF", "00000000"}},
      {"run longer than the image is cut", MakeTGA(11, 2, 1, 8, 0x20, {0xFF, 7}), {"07070707", "07070707"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Decode(C.File), C.Expected);
  }
}

TEST(TGA, RejectsWhatItCannotRead) {
  const std::vector<uint8_t> Map = {0, 0, 255};
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  // The 17 bytes are one short of a header. The last case would need about 17 GB of output for
  // four bytes of data, and must fail, unlike a slightly short image, which is zero-filled.
  const Case Cases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(17, 0)},
      {"type 4", MakeTGA(4, 1, 1, 24, 0, {1, 2, 3})},
      {"12 bits per pixel", MakeTGA(2, 1, 1, 12, 0, {1, 2})},
      {"15-bit colour map", MakeTGA(1, 1, 1, 8, 0, {0}, {0, 0}, 15)},
      {"colour map beyond the end", [&] {
         auto F = MakeTGA(1, 1, 1, 8, 0, {}, Map, 24);
         // Only the low count byte changes: 200 entries of 3 bytes claim 600 bytes where 3 are
         // present.
         F[5] = 200; // 200 entries announced
         return F;
       }()},
      {"65535 x 65535 from a few bytes", MakeTGA(2, 65535, 65535, 32, 0, {1, 2, 3, 4})},
  };
  for (const Case& C : Cases) EXPECT_EQ(Decode(C.File), Words{"failed"}) << C.Name;
}

TEST(TGA, AnIDFieldLongerThanTheFileLeavesNoPixelData) {
  auto File = MakeTGA(1, 1, 2, 8, 0x20, {});
  File[0] = 174; // an ID field far beyond the file's 18 bytes
  // The load still succeeds, with both pixels zero. The extra parentheses keep the comma in the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(Decode(File), (Words{"00000000", "00000000"}));
}

TEST(TGA, SplashImageIsA512SquareBottomUpTrueColourImage) {
  const std::vector<uint8_t> Splash = Globals::SplashImage();
  // The header and 512 x 512 x 3 pixel bytes make 786450; 26 more bytes follow them.
  EXPECT_EQ(Splash.size(), 786476u);
  EXPECT_EQ(Splash[2], 2);
  EXPECT_EQ(Splash[16], 24);
  EXPECT_EQ(Splash[17] & 0x20, 0);
  std::vector<uint8_t> Pixels;
  int32_t W = 0, H = 0;
  // The checks below index Pixels, so a failed load has to end the test here.
  ASSERT_TRUE(Globals::LoadTGABytes(Splash.data(), Splash.size(), Pixels, W, H));
  EXPECT_EQ(W, 512);
  EXPECT_EQ(H, 512);
  // Loaded top row first: its first pixel is the last row stored.
  const size_t LastStored = 18 + size_t(511) * 512 * 3;
  // Red is the third stored byte but the first decoded one, hence the offset of 2.
  EXPECT_EQ(Pixels[0], Splash[LastStored + 2]);
  EXPECT_EQ(Pixels[2], Splash[LastStored]);
  EXPECT_EQ(Pixels[3], 255);
}

} // namespace

}  // namespace TGATest
