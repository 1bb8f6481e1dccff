// Loading the font (font.cfg or the built-in one) and building the atlas pixels.
#include "shell/screen/Font.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "shell/Globals.h"
#include "shell/screen/ScreenState.h"

namespace FontMetrics {
// These values hold until LoadFontBytes takes a font; it sets all three together.
int32_t CharWidth = 8;
int32_t CharHeight = 8;
int32_t HalfCharWidth = 4;
} // namespace FontMetrics

namespace OXVF {

namespace {
uint32_t ReadDataSize(const uint8_t* Data) {
  // The size is stored low byte first in bytes 10..13, so the caller must have checked that the
  // whole header is there. An 8 x 8 font has 2048 there: 00 08 00 00.
  return uint32_t(Data[10]) | (uint32_t(Data[11]) << 8) | (uint32_t(Data[12]) << 16) | (uint32_t(Data[13]) << 24);
}

// A bit reader over a byte block, most significant bit first; bytes past the end read as 0.
class TBitReader {
public:
  TBitReader(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}
  uint32_t ReadBits(int32_t Count) {
    // Whole bytes are added at the low end until enough bits are waiting. Bits already handed out
    // remain above them and are masked off below. Count must stay under 32, or the shift that
    // makes the mask is undefined.
    while (BufferedBits < Count) {
      Buffer = (Buffer << 8) | (Position < Size ? Data[Position] : 0u);
      Position++;
      BufferedBits += 8;
    }
    BufferedBits -= Count;
    const uint32_t Result = uint32_t(Buffer >> BufferedBits) & ((1u << Count) - 1u);
    return Result;
  }

private:
  const uint8_t* Data;
  size_t Size;
  size_t Position = 0;
  uint64_t Buffer = 0;
  int32_t BufferedBits = 0;
};
} // namespace

bool ValidHeader(const uint8_t* Data, size_t Size) {
  if (Data == nullptr || Size < HeaderSize || std::memcmp(Data, "OXVF", 4) != 0) return false;
  // These bytes may be read only after the size check above. 256 glyphs of Width x Height bits
  // take Width * Height * 32 bytes, so the largest font, 32 x 32, needs exactly MaxDataSize.
  const uint32_t Width = Data[4], Height = Data[5], DataSize = ReadDataSize(Data);
  return Width >= 1 && Width <= 32 && Height >= 1 && Height <= 32 && DataSize <= MaxDataSize &&
         DataSize == Width * Height * 32;
}

bool Decode(const uint8_t* Data, size_t Size, TBitmapFont& Font) {
  // Font is changed only after this check, so a refused header leaves the caller's font as it was.
  if (!ValidHeader(Data, Size)) return false;
  const uint32_t DataSize = ReadDataSize(Data);
  // A short file decodes with its missing bits as 0.
  const size_t Available = std::min<size_t>(Size - HeaderSize, DataSize);
  Font.Width = Data[4];
  Font.Height = Data[5];
  Font.Raw.assign(Data, Data + HeaderSize + Available);
  Font.Raw.resize(HeaderSize + DataSize, 0);
  Font.Pixels.assign(size_t(256) * TBitmapFont::GlyphSide * TBitmapFont::GlyphSide, 0);
  // The bits run on without padding between rows or glyphs: in a font 5 pixels wide, row 1 of
  // glyph 0 starts at bit 5. Each glyph is spread out to a 32 x 32 block, so that Pixel finds it
  // without knowing the font's size.
  TBitReader Reader(Font.Raw.data() + HeaderSize, DataSize);
  for (size_t Glyph = 0; Glyph < 256; Glyph++)
    for (size_t Row = 0; Row < Font.Height; Row++)
      for (size_t Column = 0; Column < Font.Width; Column++)
        Font.Pixels[(Glyph * TBitmapFont::GlyphSide + Row) * TBitmapFont::GlyphSide + Column] =
            uint8_t(Reader.ReadBits(1));
  return true;
}

} // namespace OXVF

namespace Globals {

std::array<uint8_t, FontDataSize> FontData{};
TBitmapFont BitmapFont;
bool OXVFFontLoaded = false;
std::vector<uint8_t> FontAtlasPixels;

namespace {
bool RawFontValid() { return FontData[2048] == FontMarker0 && FontData[2049] == FontMarker1; }
void SetMarkers() {
  FontData[2048] = FontMarker0;
  FontData[2049] = FontMarker1;
}
} // namespace

bool LoadFontBytes(const uint8_t* Bytes, size_t Count, size_t FileSize) {
  // Clearing also wipes the markers of an earlier font. RawFontValid below then succeeds only if
  // one of the branches brought new ones.
  FontData.fill(0);
  OXVFFontLoaded = false;
  // The packed format is known by its header and is tried first; the raw forms are known only by
  // the exact size of the file.
  if (Bytes != nullptr && OXVF::Decode(Bytes, Count, BitmapFont)) {
    OXVFFontLoaded = true;
  } else if (Bytes != nullptr && FileSize == 2048 && Count >= 2048) {
    std::memcpy(FontData.data(), Bytes, 2048);
    // A file of 2048 bytes has no markers of its own, so they are added for the check below to
    // accept it.
    SetMarkers();
  } else if (Bytes != nullptr && FileSize == 2050 && Count >= 2050) {
    std::memcpy(FontData.data(), Bytes, 2050); // the file's own markers decide
  } else if (Bytes != nullptr && FileSize == 4096 && Count >= 4096) {
    // 256 glyphs of 16 rows: each pair of rows becomes one.
    for (size_t I = 0; I < 2048; I++) FontData[I] = uint8_t(Bytes[I * 2] | Bytes[I * 2 + 1]);
    SetMarkers();
  }
  // Bytes that gave no usable font, or none at all, lead to the built-in one, which may itself be
  // packed or raw.
  if (!OXVFFontLoaded && !RawFontValid()) {
    const auto& Default = FontFile::DefaultFont;
    if (OXVF::Decode(Default.data(), Default.size(), BitmapFont)) {
      OXVFFontLoaded = true;
    } else {
      std::memcpy(FontData.data(), Default.data(), FontDataSize);
      if (!RawFontValid()) return false;
    }
  }
  if (OXVFFontLoaded) {
    FontMetrics::CharWidth = BitmapFont.Width;
    FontMetrics::CharHeight = BitmapFont.Height;
    // The screen is 80 x 50 cells, so a font of 8 x 16 gives 640 x 800 pixels.
    BaseScreenSize = {BitmapFont.Width * 80, BitmapFont.Height * 50};
    ScreenWidth = BaseScreenSize.Width;
    ScreenHeight = BaseScreenSize.Height;
  } else {
    FontMetrics::CharWidth = 8;
    FontMetrics::CharHeight = 8;
  }
  // This follows both branches because it depends on the width just set; an odd width rounds down,
  // 5 to 2.
  FontMetrics::HalfCharWidth = FontMetrics::CharWidth >> 1;
  return true;
}

bool LoadFont(const std::string& FontFile) {
  std::vector<uint8_t> Bytes;
  size_t FileSize = 0;
  std::ifstream File(FontFile, std::ios::binary);
  if (File) {
    File.seekg(0, std::ios::end);
    const std::streamoff End = File.tellg();
    File.seekg(0, std::ios::beg);
    // An empty file, or a failed tellg, which gives -1, leaves Bytes empty and so leads to the
    // built-in font.
    if (End > 0) {
      // The whole size is passed on even when fewer bytes are read, so that a long file is not
      // mistaken for a raw font by its first bytes.
      FileSize = size_t(End);
      Bytes.resize(std::max<size_t>(std::min<size_t>(FileSize, OXVF::MaxFileSize), 1));
      File.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size()));
      if (File.gcount() != std::streamsize(Bytes.size())) Bytes.clear(); // a failed read: no font from the file
    }
  }
  return LoadFontBytes(Bytes.empty() ? nullptr : Bytes.data(), Bytes.size(), FileSize);
}

bool GlyphPixel(int32_t Char, int32_t Row, int32_t Column) {
  if (Char < 0 || Char > 255 || Row < 0 || Column < 0) return false;
  if (OXVFFontLoaded) {
    if (Row >= BitmapFont.Height || Column >= BitmapFont.Width) return false;
    return BitmapFont.Pixel(Char, Row, Column) != 0;
  }
  if (FontMetrics::CharWidth != 8 || FontMetrics::CharHeight != 8 || Row >= 8 || Column >= 8) return false;
  // The leftmost pixel is the top bit: a row of 0x81 sets columns 0 and 7. The masks of
  // GlyphRowMasks run the other way, with column 0 in bit 0.
  return (FontData[size_t(Char) * 8 + size_t(Row)] & (0x80 >> Column)) != 0;
}

TFontAtlasLayout FontAtlasLayout() {
  TFontAtlasLayout L;
  // The 4 extra pixels leave 2 free on each side of a glyph, which is why GlyphX and GlyphY add 2.
  L.CellWidth = FontMetrics::CharWidth + 4;
  L.CellHeight = FontMetrics::CharHeight + 4;
  // The 16 cells take 16 * CharWidth + 64 pixels, and the other 16 make room for the solid block
  // beyond the last cell. With 8 x 8 glyphs that is 208, in a texture 256 wide.
  L.UsedWidth = 16 * FontMetrics::CharWidth + 80;
  L.UsedHeight = 16 * FontMetrics::CharHeight + 80;
  L.Width = 1;
  while (L.Width < L.UsedWidth) L.Width <<= 1;
  L.Height = 1;
  while (L.Height < L.UsedHeight) L.Height <<= 1;
  return L;
}

void BuildFontAtlasPixels() {
  // The layout follows the current metrics, so the font must be loaded first and the atlas built
  // again after a change of font.
  const TFontAtlasLayout L = FontAtlasLayout();
  FontAtlasPixels.assign(size_t(L.Width) * size_t(L.Height) * 4, 0);
  auto Put = [&](int32_t X, int32_t Y, bool On) {
    if (X < 0 || Y < 0 || X >= L.Width || Y >= L.Height) return;
    std::memset(&FontAtlasPixels[(size_t(Y) * size_t(L.Width) + size_t(X)) * 4], On ? 0xFF : 0, 4);
  };
  // The solid block for fills, 6 pixels in from the used area's right and bottom ends.
  for (int32_t Y = 0; Y < 5; Y++)
    for (int32_t X = 0; X < 5; X++) Put(L.UsedWidth - 6 + X, L.UsedHeight - 6 + Y, true);
  const int32_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  for (int32_t C = 0; C < 256; C++) {
    const int32_t BaseX = L.GlyphX(C), BaseY = L.GlyphY(C);
    for (int32_t R = 0; R < H; R++)
      for (int32_t K = 0; K < W; K++) {
        const bool On = GlyphPixel(C, R, K);
        // Edge pixels are repeated one pixel outwards so that linear filtering at
        // the glyph's border does not blend in transparent texels.
        const int32_t DX0 = K == 0 ? -1 : 0, DX1 = K == W - 1 ? 1 : 0;
        const int32_t DY0 = R == 0 ? -1 : 0, DY1 = R == H - 1 ? 1 : 0;
        // An inner pixel is put once, a corner pixel four times. The copies reach one pixel into
        // the two-pixel margin, so they never touch a neighbouring glyph or its copies.
        for (int32_t DY = DY0; DY <= DY1; DY++)
          for (int32_t DX = DX0; DX <= DX1; DX++) Put(BaseX + K + DX, BaseY + R + DY, On);
      }
  }
}

} // namespace Globals
