// The OpenGL back end of the screen interface, and the screen's GL resources:
// font atlas, batches, splash, mouse cursor, screen framebuffer, fixed GL state.
#pragma once
#include <cstdint>
#include <array>
#include <memory>
#include <vector>

#include "shell/screen/CellPicture.h"
#include "shell/screen/Screen.h"
#include "shell/screen/gl/GLManager.h"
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
extern TTextureInfo ScreenFramebufferInfo;
extern TTextureInfo CellPictureInfo; // the texture the cells of a frame reach GL in
extern std::vector<uint8_t> UploadedCells; // the pixels that texture holds
extern std::vector<uint32_t> GlyphMasks;     // the atlas's glyphs as row masks, CharHeight a glyph
extern std::vector<uint32_t> HalfGlyphMasks; // the same drawn at half width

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
// window's buffer swap. The cells and fills that open a frame without effects
// (the background, the header, most pages whole) are drawn by the processor
// into one picture, which reaches GL as one quad when anything else is drawn or
// the frame ends: the same pixels, without a software renderer setting up two
// quads for every cell. Frames with effects draw every cell as its quads. A
// scaled frame of cells alone skips the screen framebuffer: the picture is
// scaled into the window as the framebuffer would have been.
//
// A software renderer pays for every pixel of every frame, so little is drawn
// again: where the frame differs from the last one only in some parts (the
// frame loop tells, FrameChanges), the picture is drawn again in those rows
// only; only its rows that changed reach the texture; and where the window
// keeps its back buffer between frames (PresentArea), the frame is drawn and
// shown in those parts only, whatever it draws (GL cuts every draw call to
// them): the rest of the window, and of the screen framebuffer, holds the
// last frame, which is the same there. Without the frame loop's word, a frame
// that is its picture alone still draws and shows only what its picture changed.
class TGLScreen : public TScreenBackend {
public:
  // PresentFrame shows the back buffer; PresentArea, where given, shows a
  // rectangle of it (y from the top) and keeps it (false where the window cannot).
  explicit TGLScreen(void (*PresentFrame)(),
                     bool (*PresentArea)(int32_t X, int32_t Y, int32_t Width, int32_t Height) = nullptr);

  void FrameChanges(const std::vector<TScreenArea>* Areas, bool CellsOnly) override;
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
  // Rows First .. Last - 1 of the picture's texture, of which columns Left ..
  // Right - 1 changed.
  struct TBand {
    int32_t First = 0, Last = 0, Left = 0, Right = 0;
  };
  // A rectangle of the window, y from the top.
  struct TArea {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
  };
  // Where the picture lies in the window: the view's rectangle, and whether it
  // is scaled there, and filtered.
  struct TPlace {
    bool Scaled = false;
    int32_t X = 0, Y = 0, Width = 0, Height = 0, ClientWidth = 0, ClientHeight = 0;
    bool Filtered = false;
    bool operator==(const TPlace&) const = default;
  };

  // Draws the cells collected so far: the rest of the frame goes through GL.
  void CloseCells();
  // The same before anything else is drawn through GL.
  void EndPicture();
  void EndPictureAtCell();
  void DrawCellsQuad();
  // Draws the picture into the window at Place, over the viewport there.
  void DrawPicture(const TPlace& Place);
  // Whether the window's back buffer holds the last frame, its picture alone at Place.
  bool KeepsLastPicture(const TPlace& Place) const;
  bool CursorIntoCells(int32_t X, int32_t Y);
  // Where the frame differs from the last one, as parts of the target (its GL
  // rows from the bottom, Height high) with the view at Place.
  std::vector<GLManager::TClip> ChangedParts(const TPlace& Place, int32_t Height) const;
  // Draws only those parts from here on (the window's are kept to be shown).
  void ClipWindow(const std::vector<GLManager::TClip>& Parts);
  // Brings the picture's texture, in the colour format Format, up to date: only
  // the rows that changed, which it keeps in Changed.
  void UploadCells(uint32_t Format);
  void FilterCells(bool Linear);
  void ClearTarget();

  void (*PresentFrame)();
  bool (*PresentArea)(int32_t X, int32_t Y, int32_t Width, int32_t Height);
  TCellPicture Cells;
  std::array<TCellPicture::TColour, 16> CellColours{}; // the palette of the frame
  bool CellsOpen = false; // cells go into the picture (a frame without effects, nothing else drawn yet)
  bool IntoFramebuffer = false; // the target is the screen framebuffer, not the window
  bool TargetFillsWindow = false; // the target is the window's whole client area
  int32_t TargetX = 0, TargetY = 0, TargetWidth = 0, TargetHeight = 0;
  bool ClearPending = false;    // the target's clear waits for the picture, which may make it needless
  bool CellsFiltered = false;   // the picture's texture is sampled linearly
  uint32_t CellsFormat = 0;     // the picture's texture's colour format
  bool PictureUploaded = false; // the texture holds the picture, all of it
  bool KnownChanges = false;    // the next frame differs from the last only in NextChanges
  bool CellsChanged = false;    // and only in its cells, fills and cursor
  std::vector<TScreenArea> NextChanges;
  bool PictureInParts = false;  // this frame's picture holds it only in the rows of NextChanges
  TScreenView FrameView;        // this frame's
  bool FrameKnown = false;      // this frame's changes are known, and the view unscaled on its target
  // The last frame, where the window's back buffer holds it whole (the view at
  // WindowPlace), and where the screen framebuffer holds it whole.
  bool WindowKept = false;
  TPlace WindowPlace;
  bool FramebufferKept = false;
  bool FramebufferClipped = false; // this frame draws into the framebuffer in its changed parts only
  bool WindowClipped = false;      // this frame draws and shows its changed parts of the window only
  TPlace FramePlace;               // where this frame lies in the window
  bool PictureAloneKept = false;   // the window's last frame was a picture alone, whole in its texture
  bool PictureOnly = false;    // this frame is its picture alone, covering its target
  bool PictureInWindow = false; // this frame's picture was drawn into the window, at FramePlace
  bool Incremental = false;    // it drew only the picture's rows that changed
  bool ShowWhole = false;      // this frame is shown whole (the window lost its picture)
  std::vector<TBand> Changed;  // the parts of the picture this frame changed (bottom-up)
  std::vector<TArea> Drawn;    // the parts of the window it drew, when Incremental
};

// Everything the screen needs once the context is current: GL state, palette,
// cursor, splash, atlas, batches, screen framebuffer. Done frees it all.
void InitGL();
void DoneGL();

} // namespace Screen
