// The TGA reader and the built-in splash image.
#include "shell/screen/gl/TGA.h"

#include <algorithm>
#include <cstring>

#include "foundation/QuvaStream.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLManager.h"

namespace Globals {

TTextureInfo SplashInfo;

namespace {

uint16_t Word(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }

// One pixel as R, G, B, A from BytesPerPixel bytes (B, G, R[, A] order in the file).
struct TPixelDecoder {
  int32_t ImageType;
  int32_t BytesPerPixel;
  const std::vector<uint8_t>* ColourMap; // RGBA entries

  void Decode(const uint8_t* In, uint8_t* Out) const {
    const bool Mapped = ImageType == 1 || ImageType == 9;
    const bool Grey = ImageType == 3 || ImageType == 11;
    if (Mapped) {
      uint32_t Index = In[0];
      if (BytesPerPixel >= 2) Index |= uint32_t(In[1]) << 8;
      const size_t Entries = ColourMap->size() / 4;
      if (Index < Entries)
        std::memcpy(Out, &(*ColourMap)[size_t(Index) * 4], 4);
      else
        std::memset(Out, 0, 4); // outside the map
      return;
    }
    switch (BytesPerPixel) {
    case 1:
      if (Grey) {
        Out[0] = Out[1] = Out[2] = Out[3] = In[0];
      } else { // true-colour with 8 bits: the byte itself as the packed value
        Out[0] = In[0];
        Out[1] = Out[2] = Out[3] = 0;
      }
      break;
    case 2: {
      const uint32_t V = Word(In);
      Out[0] = uint8_t(((V >> 10) & 31) * 255 / 31);
      Out[1] = uint8_t(((V >> 5) & 31) * 255 / 31);
      Out[2] = uint8_t((V & 31) * 255 / 31);
      Out[3] = 255;
      break;
    }
    case 3:
      Out[0] = In[2];
      Out[1] = In[1];
      Out[2] = In[0];
      Out[3] = Grey ? uint8_t((uint32_t(In[0]) + In[1] + In[2]) / 3) : 255;
      break;
    default:
      Out[0] = In[2];
      Out[1] = In[1];
      Out[2] = In[0];
      Out[3] = In[3];
    }
  }
};

// A colour-map entry of Bits bits as R, G, B, A.
void DecodeMapEntry(const uint8_t* In, int32_t Bits, uint8_t* Out) {
  TPixelDecoder D{2, Bits / 8, nullptr};
  D.Decode(In, Out);
}

} // namespace

bool LoadTGABytes(const uint8_t* Bytes, size_t Size, std::vector<uint8_t>& Pixels, int32_t& Width,
                  int32_t& Height) {
  if (Bytes == nullptr || Size < 18) return false;
  const uint8_t* H = Bytes;
  const int32_t IDLength = H[0], MapType = H[1], ImageType = H[2];
  const int32_t MapLength = Word(H + 5), MapBits = H[7];
  const int32_t W = Word(H + 12), Ht = Word(H + 14), Bits = H[16], Descriptor = H[17];
  const bool Supported = ImageType == 1 || ImageType == 2 || ImageType == 3 || ImageType == 9 ||
                         ImageType == 10 || ImageType == 11;
  if (!Supported || (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) || W == 0 || Ht == 0) return false;
  size_t Pos = 18 + size_t(IDLength);
  std::vector<uint8_t> Map;
  if (MapType == 1) {
    if (MapBits != 8 && MapBits != 16 && MapBits != 24 && MapBits != 32) return false;
    const size_t MapBytes = size_t(MapLength) * size_t(MapBits / 8);
    if (Pos + MapBytes > Size) return false;
    Map.resize(size_t(MapLength) * 4);
    for (int32_t I = 0; I < MapLength; I++)
      DecodeMapEntry(Bytes + Pos + size_t(I) * size_t(MapBits / 8), MapBits, &Map[size_t(I) * 4]);
    Pos += MapBytes;
  }
  const int32_t BytesPerPixel = Bits / 8;
  const size_t Count = size_t(W) * size_t(Ht);
  const size_t Remaining = Pos <= Size ? Size - Pos : 0;
  // No image can be larger than its data expands to (a run packet repeats one
  // pixel at most 128 times): a bigger header is not an image.
  if (Count > Remaining * 128 / size_t(BytesPerPixel) + 128) return false;
  Pixels.assign(Count * 4, 0);
  const TPixelDecoder Decoder{ImageType, BytesPerPixel, &Map};
  // An ID field or colour map that claims more than the file holds leaves no pixel data.
  const uint8_t* In = Bytes + std::min(Pos, Size);
  const uint8_t* End = Bytes + Size;
  size_t Done = 0;
  if (ImageType < 9) {
    const size_t Available = std::min(Count, size_t(End - In) / size_t(BytesPerPixel));
    for (; Done < Available; Done++, In += BytesPerPixel) Decoder.Decode(In, &Pixels[Done * 4]);
  } else {
    while (Done < Count && In < End) {
      const uint8_t Packet = *In++;
      const size_t Run = std::min(size_t(Packet & 0x7F) + 1, Count - Done);
      if (Packet & 0x80) {
        if (End - In < BytesPerPixel) break;
        uint8_t Pixel[4];
        Decoder.Decode(In, Pixel);
        In += BytesPerPixel;
        for (size_t I = 0; I < Run; I++, Done++) std::memcpy(&Pixels[Done * 4], Pixel, 4);
      } else {
        for (size_t I = 0; I < Run && End - In >= BytesPerPixel; I++, Done++, In += BytesPerPixel)
          Decoder.Decode(In, &Pixels[Done * 4]);
      }
    }
  }
  // Pixels a short file leaves out stay 0.
  auto Swap = [&](size_t A, size_t B) {
    uint8_t Tmp[4];
    std::memcpy(Tmp, &Pixels[A * 4], 4);
    std::memcpy(&Pixels[A * 4], &Pixels[B * 4], 4);
    std::memcpy(&Pixels[B * 4], Tmp, 4);
  };
  if (Descriptor & 0x10)
    for (size_t Y = 0; Y < size_t(Ht); Y++)
      for (size_t X = 0; X < size_t(W) / 2; X++) Swap(Y * W + X, Y * W + (W - 1 - X));
  if (!(Descriptor & 0x20))
    for (size_t Y = 0; Y < size_t(Ht) / 2; Y++)
      for (size_t X = 0; X < size_t(W); X++) Swap(Y * W + X, (Ht - 1 - Y) * W + X);
  Width = W;
  Height = Ht;
  return true;
}

bool LoadTGA(TQuvaStream& Stream, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) {
  const int64_t Size = Stream.GetSize();
  if (Size <= 0) return false;
  std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
  Stream.Seek(0);
  if (Stream.Read(Bytes.data(), int32_t(Bytes.size())) != int32_t(Bytes.size())) return false;
  return LoadTGABytes(Bytes.data(), Bytes.size(), Pixels, Width, Height);
}

std::vector<uint8_t> SplashImage() {
  // 512 x 512, 24 bits, bottom-up, with the 26-byte TGA 2.0 footer: 786476 bytes.
  constexpr int32_t Side = 512;
  std::vector<uint8_t> File(18, 0);
  File[2] = 2;
  File[12] = uint8_t(Side & 0xFF);
  File[13] = uint8_t(Side >> 8);
  File[14] = uint8_t(Side & 0xFF);
  File[15] = uint8_t(Side >> 8);
  File[16] = 24;
  File.reserve(18 + size_t(Side) * Side * 3 + 26);
  // A deep blue field with a soft light in its middle and a faint grid of cells.
  for (int32_t Row = Side - 1; Row >= 0; Row--) // bottom row first
    for (int32_t Column = 0; Column < Side; Column++) {
      const int32_t DX = Column - Side / 2, DY = Row - Side / 2;
      const int32_t Distance = std::min(255, (DX * DX + DY * DY) / 512);
      const int32_t Light = 255 - Distance;
      const bool Grid = (Column % 32 == 0) || (Row % 32 == 0);
      const int32_t Blue = std::clamp(Light / 2 + 60 + (Grid ? 30 : 0), 0, 255);
      const int32_t Green = std::clamp(Light / 4 + (Grid ? 20 : 0), 0, 255);
      const int32_t Red = std::clamp(Light / 8, 0, 255);
      File.push_back(uint8_t(Blue));
      File.push_back(uint8_t(Green));
      File.push_back(uint8_t(Red));
    }
  const char Footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                           'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
  File.insert(File.end(), Footer, Footer + 26);
  return File;
}

void FreeSplash() {
  if (SplashInfo.Texture != 0 && GL::F.DeleteTextures != nullptr) {
    GL::F.DeleteTextures(1, &SplashInfo.Texture);
    if (GLManager::BoundTexture == int32_t(SplashInfo.Texture)) GLManager::BoundTexture = 0;
  }
  SplashInfo = TTextureInfo();
}

void LoadSplash() {
  const std::vector<uint8_t> Image = SplashImage();
  std::vector<uint8_t> Pixels;
  int32_t Width = 0, Height = 0;
  FreeSplash();
  if (!LoadTGABytes(Image.data(), Image.size(), Pixels, Width, Height)) return;
  SplashInfo = TTextureInfo{CreateTexture(Width, Height, GL::RGBA, Pixels.data()), Width, Height};
}

} // namespace Globals
