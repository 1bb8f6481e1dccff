// The OpenGL back end of the screen interface, and the screen's GL resources:
// font atlas, batches, splash, mouse cursor, screen framebuffer, fixed GL state.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/screen/Screen.h"
#include "shell/screen/gl/QuvaSpriteBatch.h"
#include "shell/screen/gl/Textures.h"

namespace Globals {

extern std::unique_ptr<TQuvaSpriteBatch> SpriteBatch;
extern std::unique_ptr<TQuvaLineBatch> LineBatch;
extern std::unique_ptr<TQuvaPointBatch> PointBatch;
extern bool SpriteBatchOpen, LineBatchOpen, PointBatchOpen;
extern TTextureInfo FontAtlasInfo;
extern TTextureInfo LineTexture, PointTexture, WhiteTexture;
extern std::unique_ptr<TTexture> MouseCursorTexture;
extern TFramebufferInfo ScreenFramebuffer;
extern TTextureInfo ScreenFramebufferInfo; // the framebuffer's texture as the sprite batch draws it

// Called by the window layer once the GL context is current (after GL::Load).
// Palette, cursor, splash and the fixed GL state; again after a full-screen switch.
void LoadGraphics();
void ResetGLState();
// The font atlas texture and, with it, the sprite batch.
void CreateFontAtlas();
void FreeFontAtlas();
void CreateLineBatch();
void FreeLineBatch();
void CreatePointBatch();
void FreePointBatch();
void CreateMouseCursor();
void PaintMouseCursor();
void FreeMouseCursor();
void CreateScreenFramebuffer();
void RecreateScreenFramebuffer();
void FreeScreenFramebuffer();
// One quad of the font atlas through the sprite batch (opened when not open).
void DrawGlyphQuad(const TQuadRect& Dest, const TQuadRect& Source, const float* Colour);

} // namespace Globals

namespace Screen {

// Draws through the GL batches into the current GL context. Present calls the
// window's buffer swap. A fill of the whole screen before anything else of a
// frame (the background) is a clear of the view in its colour: the same
// pixels, without a software renderer blending every one of them.
class TGLScreen : public TScreenBackend {
public:
  explicit TGLScreen(void (*PresentFrame)());

  void RebuildFramebuffer(int32_t Width, int32_t Height) override;
  void ClearWindow(int32_t Width, int32_t Height) override;
  void SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void BeginScreen(const TScreenView& View) override;
  void Flush() override;
  void BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void Present() override;
  void DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                TCharForm Form) override;
  void DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground, int32_t Background) override;
  void FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) override;
  void DrawPoint(int32_t Colour, float X, float Y, float Size) override;
  void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) override;
  void BeginLines() override;
  void EndLines() override;
  void BeginPoints() override;
  void EndPoints() override;
  bool DrawMouseCursor(int32_t X, int32_t Y) override;
  bool DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) override;

private:
  // Anything drawn ends a frame's fresh start.
  void Drawn() { Fresh = false; }

  void (*PresentFrame)();
  bool Fresh = false;                // nothing drawn since BeginScreen, without effects
  int32_t ScreenWidth = 0, ScreenHeight = 0; // the logical screen of the frame
  int32_t Viewport[4] = {0, 0, 0, 0}; // the viewport of the target, in GL's coordinates
};

// Everything the screen needs once the context is current: GL state, palette,
// cursor, splash, atlas, batches, screen framebuffer. Done frees it all.
void InitGL();
void DoneGL();

} // namespace Screen
