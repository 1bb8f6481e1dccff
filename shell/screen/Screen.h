// The screen interface: every drawing primitive and every step of a frame goes
// through one back end. The OpenGL back end (shell/screen/gl/GLScreen.h) draws
// through the batches; the recorder (ScreenRecorder.h) keeps a grid of cells and
// an ordered log of pixel primitives for tests.
#pragma once
#include <cstdint>
#include <vector>

class TTexture;
struct TTextureRect;

namespace Screen {

// How a glyph is placed in its cell.
enum class TCharForm : uint8_t { Normal, Flipped, Half };

// The mouse cursor's picture is this many pixels square.
constexpr int32_t MouseCursorSize = 32;

// A rectangle of the logical screen: rows Top .. Bottom - 1, columns Left .. Right - 1.
struct TScreenArea {
  int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
  bool operator==(const TScreenArea&) const = default;
};

// The transform of the screen for one frame: the logical size and the state of
// the animations (opening and closing effect, rotation, zoom).
struct TScreenView {
  int32_t Width = 0;          // logical screen in pixels
  int32_t Height = 0;
  float StartEffect = 0.0f;   // D: opening effect left, 1 .. 0
  float ClosingEffect = 0.0f; // G: (closing time / 1000)^2
  float Zoom = 0.0f;          // 0..1
  float RotationX = 0.0f;     // degrees
  float RotationY = 0.0f;
  float MouseX = 0.0f;        // the zoom's focus in logical pixels
  float MouseY = 0.0f;
  bool Effects = false;       // any effect active: perspective and splash
  bool Whole = false;         // the window lost its picture: the frame is shown whole
};

class TScreenBackend {
public:
  virtual ~TScreenBackend() = default;

  // --- Frame steps (MainCore::Render).
  // The frame drawn next differs from the one drawn before it only in Areas
  // (sorted by their tops, apart; null: it may differ anywhere), and only in its
  // cells, fills and cursor where CellsOnly. A back end may keep what it drew
  // elsewhere.
  virtual void FrameChanges(const std::vector<TScreenArea>* Areas, bool CellsOnly) {
    (void)Areas;
    (void)CellsOnly;
  }
  // The screen framebuffer must have the base size Width x Height.
  virtual void RebuildFramebuffer(int32_t Width, int32_t Height) = 0;
  // Clears the whole window, Width x Height pixels (borders after a resize).
  virtual void ClearWindow(int32_t Width, int32_t Height) = 0;
  // Draws into the window at the view rectangle, or into the screen framebuffer
  // (then the rectangle is the framebuffer's).
  virtual void SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  // Clears the target and sets up the projection for the logical screen.
  virtual void BeginScreen(const TScreenView& View) = 0;
  // Draws everything still collected (before the mouse cursor, at the frame's end).
  virtual void Flush() = 0;
  // Draws everything still collected and scales the screen framebuffer into the
  // window's view rectangle.
  virtual void BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  // Shows the frame.
  virtual void Present() = 0;

  // --- Primitives, in logical pixels; colours are palette indexes 0..15.
  // One cell: the background quad (unless Background is 16) and the glyph (unless
  // Foreground is 16).
  virtual void DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                        TCharForm Form) = 0;
  // One glyph grown or shrunk by Scale about its top-left corner (X, Y): a cell of
  // Scale times the cell size, background quad and glyph as DrawChar draws them.
  virtual void DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground,
                              int32_t Background) = 0;
  virtual void FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) = 0;
  // Size above 1: a soft round dot; else a solid square.
  virtual void DrawPoint(int32_t Colour, float X, float Y, float Size) = 0;
  // An antialiased line.
  virtual void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) = 0;
  // Brackets around runs of lines and points (the GL batches open and close).
  virtual void BeginLines() {}
  virtual void EndLines() {}
  virtual void BeginPoints() {}
  virtual void EndPoints() {}
  // The mouse cursor with its top-left corner at (X, Y), above everything drawn
  // before it; false when drawing failed.
  virtual bool DrawMouseCursor(int32_t X, int32_t Y) = 0;

  // --- Pictures (the canvas control). The Source rectangle of a texture with
  // its top-left corner at (X, Y), drawn at the texture's own size (as
  // TTexture::Draw does); false when the texture cannot be uploaded. A back end
  // without pictures draws nothing and reports success.
  virtual bool DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) {
    (void)Texture, (void)Source, (void)X, (void)Y;
    return true;
  }
};

// The back end all primitives draw through; a do-nothing back end until one is set.
TScreenBackend& Current();
// Installs a back end (nullptr: the do-nothing one) and returns the previous one.
TScreenBackend* SetCurrent(TScreenBackend* Backend);
// As SetCurrent, for a back end that stands in for the current one a while (the
// frame list a frame is drawn into): the look does not count as changed.
TScreenBackend* StandIn(TScreenBackend* Backend);

// A count moved on by every change of how the same primitives look (the
// palette, the GL state and the pictures made again, another back end put
// in): the frame loop then shows the next frame even when it draws what the
// last one drew.
uint32_t Appearance();
void AppearanceChanged();

} // namespace Screen
