// Textures, framebuffers and TTexture.
#include "shell/screen/gl/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/screen/PixelImage.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLManager.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/gl/GLScreen.h"

using namespace GL;

namespace Textures {
int32_t MaxTextureSize = 256;
} // namespace Textures

namespace Globals {

namespace {
// Deletes a texture and keeps the state cache right when it was bound.
void DeleteTexture(uint32_t& Name) {
  if (Name == 0) return;
  if (F.DeleteTextures != nullptr) F.DeleteTextures(1, &Name);
  if (GLManager::BoundTexture == int32_t(Name)) GLManager::BoundTexture = 0;
  Name = 0;
}

std::vector<uint8_t> RadialTexture(float ScaleX, float ScaleY, int32_t Power) {
  std::vector<uint8_t> Pixels(256 * 256 * 4);
  for (int32_t I = 0; I < 256; I++)
    for (int32_t J = 0; J < 256; J++) {
      const double A = (J - 127.5) / ScaleX, B = (I - 127.5) / ScaleY;
      const double R = std::sqrt(A * A + B * B);
      const double Value = std::clamp(std::round((1.0 - std::pow(R, Power)) * 255.0), 0.0, 255.0);
      std::memset(&Pixels[(size_t(I) * 256 + size_t(J)) * 4], int(Value), 4);
    }
  return Pixels;
}
} // namespace

void UploadTexture(uint32_t Texture, int32_t Width, int32_t Height, const void* Pixels, uint32_t Format) {
  GLManager::BindTexture(int32_t(Texture));
  F.PixelStorei(UNPACK_ROW_LENGTH, Width);
  F.PixelStorei(UNPACK_ALIGNMENT, 1);
  F.TexEnvi(TEXTURE_ENV, TEXTURE_ENV_MODE, GLint(MODULATE));
  F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_S, GLint(CLAMP_TO_EDGE));
  F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_T, GLint(CLAMP_TO_EDGE));
  F.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, GLint(LINEAR));
  F.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, GLint(LINEAR));
  F.TexImage2D(TEXTURE_2D, 0, GLint(Format), Width, Height, 0, Format, UNSIGNED_BYTE, Pixels);
  F.PixelStorei(UNPACK_ROW_LENGTH, 0);
}

uint32_t CreateTexture(int32_t Width, int32_t Height, uint32_t Format, const void* Pixels) {
  GLuint Name = 0;
  F.GenTextures(1, &Name);
  UploadTexture(Name, Width, Height, Pixels, Format);
  return Name;
}

void SetTextureFilter(uint32_t Texture, bool Linear) {
  GLManager::BindTexture(int32_t(Texture));
  const GLint Filter = GLint(Linear ? LINEAR : NEAREST);
  F.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, Filter);
  F.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, Filter);
}

std::vector<uint8_t> MakeLineTexturePixels() { return RadialTexture(129.0f, 135.0f, 32); }
std::vector<uint8_t> MakePointTexturePixels() { return RadialTexture(192.0f, 192.0f, 64); }

uint32_t FramebufferColourFormat() { return HasTextureFloat ? RGBA32F : RGBA8; }

bool CreateFramebuffer(TFramebufferInfo& Info, int32_t Width, int32_t Height, bool Clamp, bool CubeMap,
                       int32_t Count) {
  Info.Width = Width;
  Info.Height = Height;
  const GLint Internal = GLint(FramebufferColourFormat());
  const GLenum PixelType = HasTextureFloat ? FLOAT : UNSIGNED_BYTE;
  F.GenFramebuffersEXT(1, &Info.Framebuffer);
  F.BindFramebufferEXT(FRAMEBUFFER, Info.Framebuffer);
  F.GenRenderbuffersEXT(1, &Info.DepthBuffer);
  F.BindRenderbufferEXT(RENDERBUFFER, Info.DepthBuffer);
  F.RenderbufferStorageEXT(RENDERBUFFER, DEPTH_COMPONENT16, Width, Height);
  F.FramebufferRenderbufferEXT(FRAMEBUFFER, DEPTH_ATTACHMENT, RENDERBUFFER, Info.DepthBuffer);
  Info.Textures.clear();
  if (CubeMap) {
    GLuint Texture = 0;
    F.GenTextures(1, &Texture);
    F.BindTexture(TEXTURE_CUBE_MAP, Texture);
    F.TexParameteri(TEXTURE_CUBE_MAP, TEXTURE_MIN_FILTER, GLint(LINEAR));
    F.TexParameteri(TEXTURE_CUBE_MAP, TEXTURE_MAG_FILTER, GLint(LINEAR));
    F.TexParameteri(TEXTURE_CUBE_MAP, TEXTURE_WRAP_S, GLint(CLAMP_TO_EDGE));
    F.TexParameteri(TEXTURE_CUBE_MAP, TEXTURE_WRAP_T, GLint(CLAMP_TO_EDGE));
    F.TexParameteri(TEXTURE_CUBE_MAP, TEXTURE_WRAP_R, GLint(CLAMP_TO_EDGE));
    for (GLenum Face = 0; Face < 6; Face++)
      F.TexImage2D(TEXTURE_CUBE_MAP_POSITIVE_X + Face, 0, Internal, Width, Height, 0, RGBA, PixelType, nullptr);
    F.FramebufferTexture2DEXT(FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_CUBE_MAP_POSITIVE_X, Texture, 0);
    F.BindTexture(TEXTURE_CUBE_MAP, 0);
    Info.Textures.push_back(Texture);
  } else {
    for (int32_t I = 0; I < Count; I++) {
      GLuint Texture = 0;
      F.GenTextures(1, &Texture);
      GLManager::BindTexture(int32_t(Texture));
      F.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, GLint(LINEAR));
      F.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, GLint(LINEAR));
      F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_S, GLint(Clamp ? CLAMP_TO_EDGE : REPEAT));
      F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_T, GLint(Clamp ? CLAMP_TO_EDGE : REPEAT));
      F.TexImage2D(TEXTURE_2D, 0, Internal, Width, Height, 0, RGBA, PixelType, nullptr);
      F.FramebufferTexture2DEXT(FRAMEBUFFER, COLOR_ATTACHMENT0 + GLenum(I), TEXTURE_2D, Texture, 0);
      Info.Textures.push_back(Texture);
    }
  }
  Info.TextureCount = int32_t(Info.Textures.size());
  const bool Complete = F.CheckFramebufferStatusEXT(FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
  F.BindFramebufferEXT(FRAMEBUFFER, 0);
  return Complete;
}

void FreeFramebuffer(TFramebufferInfo& Info) {
  if (F.BindFramebufferEXT == nullptr) return;
  F.BindFramebufferEXT(FRAMEBUFFER, 0);
  if (Info.DepthBuffer != 0) F.DeleteRenderbuffersEXT(1, &Info.DepthBuffer);
  if (Info.Framebuffer != 0) F.DeleteFramebuffersEXT(1, &Info.Framebuffer);
  for (uint32_t& T : Info.Textures) DeleteTexture(T);
  Info = TFramebufferInfo();
}

} // namespace Globals

// --- TTexture

TTexture::TTexture(int32_t AWidth, int32_t AHeight, int32_t ABitsPerPixel)
    : Width(std::max(AWidth, 1)), Height(std::max(AHeight, 1)), BitsPerPixel(ABitsPerPixel),
      BytesPerPixel(std::clamp(ABitsPerPixel / 8, 1, 4)), Stride(BytesPerPixel * Width),
      Pixels(size_t(Stride) * size_t(Height + 1), 0) {
  ResetRect();
}

TTexture::~TTexture() { FreeTextures(); }

void TTexture::Clear() {
  std::fill(Pixels.begin(), Pixels.end(), 0);
  Blended = false;
  ColorKeyActive = false;
  Alpha = 255;
  Dirty = true;
}

void TTexture::SetRect(const TTextureRect& Rect) { SourceRect = Rect; }
void TTexture::ResetRect() { SourceRect = {0, 0, Width, Height}; }

bool TTexture::ComputeTiling() {
  // The layout covers the whole image.
  const int32_t Short = std::min(Width, Height), Long = std::max(Width, Height);
  if (Textures::MaxTextureSize < Short) return false;
  TileSize = 1;
  while (TileSize < std::min(Long, Textures::MaxTextureSize)) TileSize <<= 1;
  StripsPerTile = TileSize / Short;
  const int32_t Strips = (Long + TileSize - 1) / TileSize;
  TileCount = (Strips + StripsPerTile - 1) / StripsPerTile;
  if (Strips == 1) {
    TileMode = 0;
    TileWidth = TileHeight = TileSize;
  } else if (Height > Width) {
    TileMode = 2; // vertical strips side by side
    TileWidth = Short;
    TileHeight = TileSize;
  } else {
    TileMode = 1; // horizontal strips one above the other
    TileWidth = TileSize;
    TileHeight = Short;
  }
  return true;
}

void TTexture::ApplyColorKey() {
  if (BytesPerPixel != 4) return;
  for (int32_t Y = 0; Y < Height; Y++)
    for (int32_t X = 0; X < Width; X++)
      if (GetPixel(X, Y) == ColorKey) SetPixel(X, Y, 0);
}

bool TTexture::UploadTile(int32_t Index) {
  if (Index < 0 || Index >= int32_t(Tiles.size())) return false;
  GLuint Name = 0;
  F.GenTextures(1, &Name);
  Tiles[size_t(Index)] = Name;
  GLManager::BindTexture(int32_t(Name));
  F.PixelStorei(UNPACK_ROW_LENGTH, Stride / BytesPerPixel);
  F.PixelStorei(UNPACK_ALIGNMENT, 1);
  const GLint Filter = GLint(Linear ? LINEAR : NEAREST);
  F.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, Filter);
  F.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, Filter);
  F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_S, GLint(CLAMP_TO_EDGE));
  F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_T, GLint(CLAMP_TO_EDGE));
  F.TexEnvi(TEXTURE_ENV, TEXTURE_ENV_MODE, GLint(MODULATE));
  const bool Rgba = BytesPerPixel == 4;
  const GLenum Format = Rgba ? RGBA : RGB;
  F.TexImage2D(TEXTURE_2D, 0, GLint(Rgba ? RGBA8 : RGB8), TileSize, TileSize, 0, Format, UNSIGNED_BYTE, nullptr);
  if (TileMode == 0) {
    F.TexSubImage2D(TEXTURE_2D, 0, 0, 0, Width, Height, Format, UNSIGNED_BYTE, Pixels.data());
  } else {
    for (int32_t J = 0; J < StripsPerTile; J++) {
      const int32_t Strip = Index * StripsPerTile + J;
      const int32_t Start = Strip * TileSize; // along the long side
      if (TileMode == 1) {
        if (Start >= Width) break;
        F.TexSubImage2D(TEXTURE_2D, 0, 0, J * Height, std::min(TileSize, Width - Start), Height, Format,
                        UNSIGNED_BYTE, Pixels.data() + size_t(Start) * size_t(BytesPerPixel));
      } else {
        if (Start >= Height) break;
        F.TexSubImage2D(TEXTURE_2D, 0, J * Width, 0, Width, std::min(TileSize, Height - Start), Format,
                        UNSIGNED_BYTE, Pixels.data() + size_t(Start) * size_t(Stride));
      }
    }
  }
  F.PixelStorei(UNPACK_ROW_LENGTH, 0);
  return true;
}

bool TTexture::Upload(bool Force) {
  if (Dirty) {
    FreeTextures();
    Dirty = false;
  } else if (!Force && Uploaded && !Tiles.empty() &&
             std::all_of(Tiles.begin(), Tiles.end(), [](uint32_t T) { return T != 0; })) {
    return true;
  }
  if (!ComputeTiling() || TileSize > Textures::MaxTextureSize) return false;
  if (ColorKeyActive) ApplyColorKey();
  FreeTextures();
  Tiles.assign(size_t(TileCount), 0);
  for (int32_t I = 0; I < TileCount; I++) UploadTile(I);
  Uploaded = true;
  return true;
}

void TTexture::FreeTextures() {
  for (uint32_t& T : Tiles)
    if (T != 0) {
      if (F.DeleteTextures != nullptr) F.DeleteTextures(1, &T);
      if (GLManager::BoundTexture == int32_t(T)) GLManager::BoundTexture = 0;
      T = 0;
    }
  Tiles.clear();
  Uploaded = false;
}

void TTexture::SetColorKey(uint32_t Key) {
  ColorKey = Key;
  ApplyColorKey();
  Blended = true;
  ColorKeyActive = true;
}

void TTexture::SetPixel(int32_t X, int32_t Y, uint32_t Value) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return;
  uint8_t* P = &Pixels[size_t(Y) * size_t(Stride) + size_t(X) * size_t(BytesPerPixel)];
  switch (BytesPerPixel) {
  case 1: P[0] = uint8_t(Value); break;
  case 2: P[0] = uint8_t(Value), P[1] = uint8_t(Value >> 8); break;
  case 3: // the low 24 bits; the byte after them keeps its value
    P[0] = uint8_t(Value), P[1] = uint8_t(Value >> 8), P[2] = uint8_t(Value >> 16);
    break;
  default: P[0] = uint8_t(Value), P[1] = uint8_t(Value >> 8), P[2] = uint8_t(Value >> 16), P[3] = uint8_t(Value >> 24);
  }
}

uint32_t TTexture::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
  const uint8_t* P = &Pixels[size_t(Y) * size_t(Stride) + size_t(X) * size_t(BytesPerPixel)];
  uint32_t Value = 0;
  for (int32_t I = BytesPerPixel - 1; I >= 0; I--) Value = (Value << 8) | P[I];
  return Value;
}

void TTexture::FillRect(const TTextureRect& Rect, uint32_t Value) {
  const int32_t X0 = std::max(Rect.X, 0), Y0 = std::max(Rect.Y, 0);
  const int32_t X1 = std::min(Rect.X + Rect.Width, Width), Y1 = std::min(Rect.Y + Rect.Height, Height);
  for (int32_t Y = Y0; Y < Y1; Y++)
    for (int32_t X = X0; X < X1; X++) SetPixel(X, Y, Value);
}

void TTexture::DrawLine(int32_t X1, int32_t Y1, uint32_t Value, int32_t Y2, int32_t X2) {
  PlotLine(X1, Y1, X2, Y2, [&](int32_t X, int32_t Y) { SetPixel(X, Y, Value); });
}

void TTexture::CopyFrom(const TPixelImage& Image) {
  const int32_t W = std::min(Width, Image.Width), H = std::min(Height, Image.Height);
  for (int32_t Y = 0; Y < H; Y++)
    for (int32_t X = 0; X < W; X++) SetPixel(X, Y, Image.GetPixel(X, Y));
  Invalidate();
}

void TTexture::DrawSingle(float X, float Y, float W, float H) {
  using namespace Globals;
  if (!SpriteBatch) return;
  FlushSprites();
  SpriteBatch->SetBlending(Blended);
  SpriteBatch->BeginDraw(false);
  const TTextureInfo Tile{Tiles.empty() ? 0u : Tiles[0], TileSize, TileSize};
  SpriteBatch->DrawAlpha(Tile, float(Alpha) / 255.0f,
                         TQuadRect{float(SourceRect.X), float(SourceRect.Y), float(SourceRect.Width),
                                   float(SourceRect.Height)},
                         TQuadRect{X, Y, W, H});
  SpriteBatch->EndDraw();
  SpriteBatch->SetBlending(true);
}

void TTexture::DrawHorizontalTiles(const TTextureRect& Source, int32_t X, int32_t Y, float ScaleX, float ScaleY) {
  using namespace Globals;
  if (!SpriteBatch) return;
  FlushSprites();
  SpriteBatch->SetBlending(Blended);
  SpriteBatch->BeginDraw(false);
  for (int32_t Strip = Source.X / TileSize; Strip * TileSize < Source.X + Source.Width; Strip++) {
    const int32_t Tile = Strip / StripsPerTile;
    if (Tile >= int32_t(Tiles.size())) break;
    const int32_t From = std::max(Source.X, Strip * TileSize), To = std::min(Source.X + Source.Width, (Strip + 1) * TileSize);
    const TTextureInfo Info{Tiles[size_t(Tile)], TileSize, TileSize};
    const TQuadRect Src{float(From - Strip * TileSize), float((Strip % StripsPerTile) * Height + Source.Y),
                        float(To - From), float(Source.Height)};
    const TQuadRect Dst{X + (From - Source.X) * ScaleX, float(Y), (To - From) * ScaleX, Source.Height * ScaleY};
    SpriteBatch->DrawAlpha(Info, float(Alpha) / 255.0f, Src, Dst);
  }
  SpriteBatch->EndDraw();
  SpriteBatch->SetBlending(true);
}

void TTexture::DrawVerticalTiles(const TTextureRect& Source, int32_t X, int32_t Y, float ScaleX, float ScaleY) {
  using namespace Globals;
  if (!SpriteBatch) return;
  FlushSprites();
  SpriteBatch->SetBlending(Blended);
  SpriteBatch->BeginDraw(false);
  for (int32_t Strip = Source.Y / TileSize; Strip * TileSize < Source.Y + Source.Height; Strip++) {
    const int32_t Tile = Strip / StripsPerTile;
    if (Tile >= int32_t(Tiles.size())) break;
    const int32_t From = std::max(Source.Y, Strip * TileSize), To = std::min(Source.Y + Source.Height, (Strip + 1) * TileSize);
    const TTextureInfo Info{Tiles[size_t(Tile)], TileSize, TileSize};
    const TQuadRect Src{float((Strip % StripsPerTile) * Width + Source.X), float(From - Strip * TileSize),
                        float(Source.Width), float(To - From)};
    const TQuadRect Dst{float(X), Y + (From - Source.Y) * ScaleY, Source.Width * ScaleX, (To - From) * ScaleY};
    SpriteBatch->DrawAlpha(Info, float(Alpha) / 255.0f, Src, Dst);
  }
  SpriteBatch->EndDraw();
  SpriteBatch->SetBlending(true);
}

bool TTexture::Drawable(int32_t X, int32_t Y) {
  if (int64_t(X) + Width < 0 || int64_t(Y) + Height < 0) return true;
  return ComputeTiling() && TileSize <= Textures::MaxTextureSize;
}

bool TTexture::Draw(const TTextureRect& Source, int32_t X, int32_t Y) {
  if (X + Width < 0 || Y + Height < 0) return true;
  if (!Upload(false)) return false;
  if (Source.Width <= 0 || Source.Height <= 0) return true;
  SourceRect = Source;
  const float ScaleX = float(Width) / float(Source.Width), ScaleY = float(Height) / float(Source.Height);
  const float DW = float(Source.Width) * ScaleX, DH = float(Source.Height) * ScaleY;
  if (TileMode == 0)
    DrawSingle(float(X), float(Y), DW, DH);
  else if (TileMode == 1)
    DrawHorizontalTiles(Source, X, Y, ScaleX, ScaleY);
  else
    DrawVerticalTiles(Source, X, Y, ScaleX, ScaleY);
  return true;
}
