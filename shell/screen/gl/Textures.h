// Textures: uploads, the batches' line, point and white textures, offscreen
// framebuffers, and TTexture, a CPU pixel image shown as one or more
// power-of-two textures (the mouse cursor, the waveform views).
#pragma once
#include <cstdint>
#include <vector>

class TPixelImage;

// A texture as the batches see it.
struct TTextureInfo {
  uint32_t Texture = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

struct TFramebufferInfo {
  uint32_t Framebuffer = 0;
  uint32_t DepthBuffer = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t TextureCount = 0;
  std::vector<uint32_t> Textures;
};

namespace Textures {
// The OpenGL maximum texture size; 256 until the context is asked.
extern int32_t MaxTextureSize;
} // namespace Textures

namespace Globals {

void UploadTexture(uint32_t Texture, int32_t Width, int32_t Height, const void* Pixels, uint32_t Format);
uint32_t CreateTexture(int32_t Width, int32_t Height, uint32_t Format, const void* Pixels);
void SetTextureFilter(uint32_t Texture, bool Linear);

// The 256 x 256 soft-edged line texture and soft point texture, RGBA bytes.
std::vector<uint8_t> MakeLineTexturePixels();
std::vector<uint8_t> MakePointTexturePixels();

// The colour format of framebuffer textures (float where the context has it). A
// texture filled by the processor in this format is sampled as a framebuffer's is.
uint32_t FramebufferColourFormat();

bool CreateFramebuffer(TFramebufferInfo& Info, int32_t Width, int32_t Height, bool Clamp, bool CubeMap,
                       int32_t Count);
void FreeFramebuffer(TFramebufferInfo& Info);

} // namespace Globals

struct TTextureRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class TTexture {
public:
  TTexture(int32_t Width, int32_t Height, int32_t BitsPerPixel);
  ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  // Zeroes the pixels; blending and key off, alpha 255.
  void Clear();
  // The tile layout for the source rectangle; false when the maximum texture
  // size is below the image's short side.
  bool ComputeTiling();
  void SetRect(const TTextureRect& Rect);
  void ResetRect();
  void ApplyColorKey();
  void Invalidate() { Dirty = true; }
  bool UploadTile(int32_t Index);
  bool Upload(bool Force);
  void FreeTextures();
  bool Lock() { return true; }
  void Unlock() { Upload(true); }
  bool Draw(const TTextureRect& Source, int32_t X, int32_t Y);
  // What Draw at (X, Y) answers: true for a picture entirely left of or above
  // the screen (nothing is drawn), else whether it can be tiled within the
  // maximum texture size.
  bool Drawable(int32_t X, int32_t Y);
  void SetColorKey(uint32_t Key);
  void SetPixel(int32_t X, int32_t Y, uint32_t Value);
  uint32_t GetPixel(int32_t X, int32_t Y) const;
  void FillRect(const TTextureRect& Rect, uint32_t Value);
  // Argument order as the callers pass it: (x1, y1, value, y2, x2).
  void DrawLine(int32_t X1, int32_t Y1, uint32_t Value, int32_t Y2, int32_t X2);
  // The pixels of a picture drawn in plain memory, from the top-left corner as far
  // as both reach; uploaded at the next draw.
  void CopyFrom(const TPixelImage& Image);

  int32_t Width, Height;
  int32_t BitsPerPixel, BytesPerPixel, Stride;
  std::vector<uint8_t> Pixels; // Stride x (Height + 1): one spare row
  TTextureRect SourceRect;
  int32_t TileSize = 0, StripsPerTile = 0, TileCount = 0;
  int32_t TileMode = 0; // 0 one texture, 1 horizontal strips, 2 vertical strips
  int32_t TileWidth = 0, TileHeight = 0;
  std::vector<uint32_t> Tiles;
  uint32_t ColorKey = 0;
  bool Blended = false;
  bool ColorKeyActive = false;
  int32_t Alpha = 255;
  bool Uploaded = false;
  bool Dirty = false;
  bool Linear = true; // texture filtering
  TTextureInfo Info;

private:
  void DrawSingle(float X, float Y, float W, float H);
  void DrawHorizontalTiles(const TTextureRect& Source, int32_t X, int32_t Y, float ScaleX, float ScaleY);
  void DrawVerticalTiles(const TTextureRect& Source, int32_t X, int32_t Y, float ScaleX, float ScaleY);
};
