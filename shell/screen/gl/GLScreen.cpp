// The OpenGL back end of the screen and the screen's GL resources.
#include "shell/screen/gl/GLScreen.h"

#include <cmath>
#include <cstring>

#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLManager.h"
#include "shell/screen/gl/TGA.h"

using namespace GL;

namespace Globals {

std::unique_ptr<TQuvaSpriteBatch> SpriteBatch;
std::unique_ptr<TQuvaLineBatch> LineBatch;
std::unique_ptr<TQuvaPointBatch> PointBatch;
bool SpriteBatchOpen = false, LineBatchOpen = false, PointBatchOpen = false;
TTextureInfo FontAtlasInfo;
TTextureInfo LineTexture, PointTexture, WhiteTexture;
std::unique_ptr<TTexture> MouseCursorTexture;
TFramebufferInfo ScreenFramebuffer;
TTextureInfo ScreenFramebufferInfo;
TTextureInfo CellPictureInfo;
std::vector<uint8_t> UploadedCells;
std::vector<uint32_t> GlyphMasks, HalfGlyphMasks;

namespace {
void DeleteTexture(TTextureInfo& Info) {
  if (Info.Texture != 0 && F.DeleteTextures != nullptr) {
    F.DeleteTextures(1, &Info.Texture);
    if (GLManager::BoundTexture == int32_t(Info.Texture)) GLManager::BoundTexture = 0;
  }
  Info = TTextureInfo();
}

TTextureInfo MakeTexture(int32_t Width, int32_t Height, const std::vector<uint8_t>& Pixels) {
  return TTextureInfo{CreateTexture(Width, Height, RGBA, Pixels.data()), Width, Height};
}
} // namespace

void LoadGraphics() {
  Screen::AppearanceChanged();
  ApplyPalette();
  CreateMouseCursor();
  LoadSplash();
}

void ResetGLState() {
  LoadGraphics();
  for (GLenum Hint : {PERSPECTIVE_CORRECTION_HINT, GENERATE_MIPMAP_HINT, LINE_SMOOTH_HINT, POINT_SMOOTH_HINT,
                      POLYGON_SMOOTH_HINT, FOG_HINT})
    F.Hint(Hint, NICEST);
  F.Disable(POLYGON_SMOOTH);
  F.Disable(LINE_SMOOTH);
  F.Disable(POINT_SMOOTH);
  F.ShadeModel(SMOOTH);
  F.BlendFunc(SRC_ALPHA, ONE_MINUS_SRC_ALPHA);
  GLManager::BlendSource = int32_t(SRC_ALPHA);
  GLManager::BlendDestination = int32_t(ONE_MINUS_SRC_ALPHA);
}

void CreateFontAtlas() {
  Screen::AppearanceChanged();
  FreeFontAtlas();
  BuildFontAtlasPixels();
  const TFontAtlasLayout L = FontAtlasLayout();
  FontAtlasInfo = MakeTexture(L.Width, L.Height, FontAtlasPixels);
  GlyphMasks = Screen::GlyphRowMasks(FontAtlasPixels, L, FontMetrics::CharWidth, FontMetrics::CharHeight);
  HalfGlyphMasks = Screen::HalfGlyphRowMasks(GlyphMasks, FontMetrics::CharWidth);
  SetTextureFilter(FontAtlasInfo.Texture, TextureInterpolation);
  SpriteBatch = std::make_unique<TQuvaSpriteBatch>();
  SpriteBatch->CreateBuffers();
  SpriteBatch->SetBlending(true);
  SpriteBatchOpen = false;
}

void FreeFontAtlas() {
  if (SpriteBatchOpen && SpriteBatch) SpriteBatch->EndDraw();
  SpriteBatchOpen = false;
  SpriteBatch.reset();
  DeleteTexture(FontAtlasInfo);
  FontAtlasPixels.clear();
}

void CreateLineBatch() {
  FreeLineBatch();
  LineTexture = MakeTexture(256, 256, MakeLineTexturePixels());
  LineBatch = std::make_unique<TQuvaLineBatch>();
  LineBatch->CreateBuffers();
  LineBatch->SetBlending(true);
}

void FreeLineBatch() {
  LineBatch.reset();
  LineBatchOpen = false;
  DeleteTexture(LineTexture);
}

void CreatePointBatch() {
  FreePointBatch();
  PointTexture = MakeTexture(256, 256, MakePointTexturePixels());
  WhiteTexture = MakeTexture(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255));
  PointBatch = std::make_unique<TQuvaPointBatch>();
  PointBatch->CreateBuffers();
  PointBatch->SetBlending(true);
}

void FreePointBatch() {
  PointBatch.reset();
  PointBatchOpen = false;
  DeleteTexture(PointTexture);
  DeleteTexture(WhiteTexture);
}

void CreateMouseCursor() {
  FreeMouseCursor();
  MouseCursorTexture = std::make_unique<TTexture>(Screen::MouseCursorSize, Screen::MouseCursorSize, 32);
  PaintMouseCursor();
}

void PaintMouseCursor() {
  Screen::AppearanceChanged();
  if (!MouseCursorTexture) return;
  TTexture& T = *MouseCursorTexture;
  PaintMouseCursorPixels(reinterpret_cast<uint32_t*>(T.Pixels.data()));
  T.SetColorKey(CursorColorKey);
  T.Linear = TextureInterpolation;
  T.Upload(true);
}

void FreeMouseCursor() { MouseCursorTexture.reset(); }

void CreateScreenFramebuffer() {
  Screen::AppearanceChanged();
  FreeScreenFramebuffer();
  CreateFramebuffer(ScreenFramebuffer, BaseScreenSize.Width, BaseScreenSize.Height, true, false, 1);
  if (!ScreenFramebuffer.Textures.empty()) {
    SetTextureFilter(ScreenFramebuffer.Textures[0], FBOTextureInterpolation);
    ScreenFramebufferInfo = TTextureInfo{ScreenFramebuffer.Textures[0], ScreenFramebuffer.Width,
                                         ScreenFramebuffer.Height};
  }
}

void RecreateScreenFramebuffer() { CreateScreenFramebuffer(); }

void FreeScreenFramebuffer() {
  if (ScreenFramebuffer.Framebuffer != 0 || !ScreenFramebuffer.Textures.empty()) FreeFramebuffer(ScreenFramebuffer);
  ScreenFramebufferInfo = TTextureInfo();
}

void DrawGlyphQuad(const TQuadRect& Dest, const TQuadRect& Source, const float* Colour) {
  if (!SpriteBatch) return;
  if (!SpriteBatchOpen) {
    SpriteBatch->BeginDraw(false);
    SpriteBatchOpen = true;
  }
  SpriteBatch->Draw(FontAtlasInfo, Dest, TBatchColour{Colour[0], Colour[1], Colour[2], Colour[3]}, Source);
}

} // namespace Globals

namespace Screen {

using namespace Globals;

namespace {
// The palette colours as the framebuffer holds them.
std::array<TCellPicture::TColour, 16> PaletteBytes() {
  std::array<TCellPicture::TColour, 16> Bytes;
  for (size_t I = 0; I < 16; I++) {
    const auto& C = PaletteFloats[I];
    Bytes[I] = {ColourByte(C[0]), ColourByte(C[1]), ColourByte(C[2]), ColourByte(C[3])};
  }
  return Bytes;
}

// The window's viewport from a rectangle whose y grows downwards.
void WindowViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  F.Viewport(X, CPAL::ClientHeight - Y - Height, Width, Height);
}

void CloseSprites() {
  if (SpriteBatchOpen && SpriteBatch) SpriteBatch->EndDraw();
  SpriteBatchOpen = false;
}

// The texture of a framebuffer, or one kept as it would be, scaled over the
// viewport's Width x Height. Its rows run bottom-up: it is sampled upside down.
// Its texels replace the pixels (the batch's white would only multiply them by
// one, which costs a software renderer a good part of the quad).
void DrawUpsideDown(const TTextureInfo& Info, int32_t Width, int32_t Height) {
  SpriteBatch->SetBlending(false);
  SpriteBatch->BeginDraw(false);
  F.TexEnvi(TEXTURE_ENV, TEXTURE_ENV_MODE, GLint(REPLACE));
  const float W = float(Info.Width), H = float(Info.Height);
  SpriteBatch->Draw(Info, TQuadRect{0, 0, float(Width), float(Height)}, TBatchColour{}, TQuadRect{0, H, W, -H});
  SpriteBatch->EndDraw();
  F.TexEnvi(TEXTURE_ENV, TEXTURE_ENV_MODE, GLint(MODULATE));
  SpriteBatch->SetBlending(true);
}

void Perspective(float FieldOfView, float Aspect, float Near, float Far) {
  const float Fy = 1.0f / std::tan(FieldOfView * 3.14159265358979f / 360.0f);
  const float M[16] = {Fy / Aspect, 0, 0, 0, 0, Fy, 0, 0, 0, 0, (Far + Near) / (Near - Far), -1,
                       0, 0, 2 * Far * Near / (Near - Far), 0};
  F.MultMatrixf(M);
}
} // namespace

TGLScreen::TGLScreen(void (*APresentFrame)(), bool (*APresentArea)(int32_t X, int32_t Y, int32_t Width, int32_t Height))
    : PresentFrame(APresentFrame), PresentArea(APresentArea) {}

void TGLScreen::FrameChanges(const std::vector<TScreenArea>* Areas, bool CellsOnly) {
  KnownChanges = Areas != nullptr;
  CellsChanged = KnownChanges && CellsOnly;
  if (Areas != nullptr) NextChanges = *Areas;
}

void TGLScreen::RebuildFramebuffer(int32_t, int32_t) {
  RecreateScreenFramebuffer();
  FramebufferKept = false;
}

void TGLScreen::ClearWindow(int32_t Width, int32_t Height) {
  WindowKept = false;
  F.BindFramebufferEXT(FRAMEBUFFER, 0);
  F.Viewport(0, 0, Width, Height);
  F.ClearColor(0, 0, 0, 0);
  F.Clear(COLOR_BUFFER_BIT);
}

void TGLScreen::SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  IntoFramebuffer = Framebuffer;
  TargetFillsWindow = X == 0 && Y == 0 && Width == CPAL::ClientWidth && Height == CPAL::ClientHeight;
  TargetX = X;
  TargetY = Y;
  TargetWidth = Width;
  TargetHeight = Height;
  if (Framebuffer) {
    F.BindFramebufferEXT(FRAMEBUFFER, ScreenFramebuffer.Framebuffer);
    F.Viewport(0, 0, Width, Height);
  } else {
    F.BindFramebufferEXT(FRAMEBUFFER, 0);
    WindowViewport(X, Y, Width, Height);
  }
}

void TGLScreen::BeginScreen(const TScreenView& View) {
  // A picture the driver cannot take whole goes the quads' way.
  CellsOpen = !View.Effects && SpriteBatch && View.Width > 0 && View.Height > 0 &&
              View.Width <= Textures::MaxTextureSize && View.Height <= Textures::MaxTextureSize;
  // Where the target holds the last frame at the same place, only the parts that
  // changed are drawn. The screen framebuffer holds a frame drawn into it, the
  // window one it showed.
  FrameView = View;
  FrameKnown = KnownChanges && !View.Whole && !View.Effects && View.Width == TargetWidth &&
               View.Height == TargetHeight;
  if (IntoFramebuffer) {
    FramebufferClipped = FrameKnown && FramebufferKept;
    if (FramebufferClipped) GLManager::ClipTo(ChangedParts(TPlace{false, 0, 0, TargetWidth, TargetHeight}, TargetHeight));
  } else {
    FramebufferKept = false;
    FramePlace = TPlace{false, TargetX, TargetY, TargetWidth, TargetHeight, CPAL::ClientWidth, CPAL::ClientHeight};
    WindowClipped = FrameKnown && WindowKept && WindowPlace == FramePlace;
    if (WindowClipped) ClipWindow(ChangedParts(FramePlace, CPAL::ClientHeight));
  }
  // The last frame's picture serves again where this frame differs from that one
  // only in some rows: whole where the picture was all uploaded and only cells
  // changed (it then ends where it ended), else in the parts drawn alone.
  const bool SamePicture = Cells.Width() == View.Width && Cells.Height() == View.Height;
  const bool WholeAgain = KnownChanges && CellsChanged && PictureUploaded;
  PictureInParts = CellsOpen && SamePicture && !WholeAgain && (FramebufferClipped || WindowClipped);
  if (CellsOpen && SamePicture && (WholeAgain || PictureInParts))
    Cells.Redraw(NextChanges);
  else if (CellsOpen)
    Cells.Begin(View.Width, View.Height);
  if (CellsOpen) CellColours = PaletteBytes();
  KnownChanges = false;
  PictureUploaded = false;
  CloseSprites();
  // The cells' picture covers the whole target, drawn without blending: the target
  // is cleared only when no cell is drawn. A window with bands around the view is
  // cleared at once. Nothing tests depth or stencil outside the effects.
  ClearPending = CellsOpen && (IntoFramebuffer || TargetFillsWindow) && View.Width == TargetWidth &&
                 View.Height == TargetHeight;
  if (!ClearPending) ClearTarget();
  PictureOnly = ClearPending;
  PictureInWindow = false;
  Incremental = false;
  ShowWhole = View.Whole;
  Changed.clear();
  if (!WindowClipped) Drawn.clear();
  const float W = float(View.Width), H = float(View.Height);
  F.MatrixMode(PROJECTION);
  F.LoadIdentity();
  F.Ortho(0, W, H, 0, -100, 100);
  F.MatrixMode(MODELVIEW);
  F.LoadIdentity();
  if (View.Effects) {
    // The splash image fills the screen behind the moving screen plane.
    if (SpriteBatch && SplashInfo.Texture != 0) {
      SpriteBatch->SetBlending(false);
      SpriteBatch->BeginDraw(false);
      SpriteBatch->Draw(SplashInfo, TQuadRect{0, 0, W, H}, TBatchColour{},
                        TQuadRect{0, 0, float(SplashInfo.Width), float(SplashInfo.Height)});
      SpriteBatch->EndDraw();
      F.Clear(DEPTH_BUFFER_BIT);
    }
    const float D = View.StartEffect, G = View.ClosingEffect, S = View.Zoom * 5;
    F.MatrixMode(PROJECTION);
    F.LoadIdentity();
    Perspective(53.1f, H > 0 ? W / H : 1, 0.0001f, 4096);
    F.MatrixMode(MODELVIEW);
    F.LoadIdentity();
    F.Translatef(0, 0, -(5 * D + 1));
    F.Rotatef((1 - G) * View.RotationX * (1 - D), 0, 1, 0);
    F.Rotatef((1 - D) * (1 - G) * View.RotationY, 1, 0, 0);
    F.Scalef(1 - G, 1 - G, 1 - G);
    F.Translatef(2 * G, -1.25f * G, 0);
    F.Rotatef(180 * G, 1, 0, 1);
    F.Translatef(H > 0 ? -0.5f * W / H : 0, 0.5f, 0);
    F.Scalef(1 + S, 1 + S, 1 + S);
    F.Scalef(1 - D, 1 - D, 1 - D);
    F.Scalef(H > 0 ? 1 / H : 1, H > 0 ? -1 / H : -1, 1);
    F.Rotatef(D, 1, 0, 1);
    if (S > 0) {
      const float Focus = View.Zoom < 0.1f ? View.Zoom / 0.1f : 1.0f;
      F.Translatef(-Focus * (View.MouseX - W / (2 * (1 + S))), -Focus * (View.MouseY - H / (2 * (1 + S))), 0);
    }
  }
  F.PolygonMode(FRONT_AND_BACK, FILL);
  if (SpriteBatch) SpriteBatch->SetBlending(true);
}

void TGLScreen::ClearTarget() {
  F.ClearColor(0, 0, 0, 0);
  GLManager::ForEachClip([] { F.Clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT | STENCIL_BUFFER_BIT); });
}

namespace {
// The pixels First .. Last - 1 of a view Pixels long that show the screen's
// First .. Last - 1 of Texels: the same, unscaled; scaled, those whose texels
// lie there and their neighbours, give or take one.
void Reach(int32_t First, int32_t Last, int32_t Texels, int32_t Pixels, int32_t& From, int32_t& To) {
  if (Texels == Pixels) {
    From = std::clamp(First, 0, Pixels), To = std::clamp(Last, From, Pixels);
    return;
  }
  const double Scale = double(Pixels) / double(std::max(Texels, 1));
  From = int32_t(std::clamp(std::floor((First - 1) * Scale) - 1, 0.0, double(Pixels)));
  To = int32_t(std::clamp(std::ceil((Last + 1) * Scale) + 1, double(From), double(Pixels)));
}
} // namespace

std::vector<GLManager::TClip> TGLScreen::ChangedParts(const TPlace& Place, int32_t Height) const {
  std::vector<GLManager::TClip> Parts;
  for (const TScreenArea& A : NextChanges) {
    int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
    Reach(A.Top, A.Bottom, FrameView.Height, Place.Height, Top, Bottom);
    Reach(A.Left, A.Right, FrameView.Width, Place.Width, Left, Right);
    if (Top < Bottom && Left < Right) Parts.push_back({Place.X + Left, Height - Place.Y - Bottom, Right - Left, Bottom - Top});
  }
  return Parts;
}

void TGLScreen::ClipWindow(const std::vector<GLManager::TClip>& Parts) {
  GLManager::ClipTo(Parts);
  Drawn.clear();
  for (const GLManager::TClip& P : Parts) Drawn.push_back({P.X, CPAL::ClientHeight - P.Y - P.Height, P.Width, P.Height});
}

void TGLScreen::CloseCells() {
  if (!CellsOpen) return;
  CellsOpen = false;
  if (Cells.Empty()) {
    if (ClearPending) ClearTarget();
    PictureOnly = false;
  } else {
    DrawCellsQuad();
  }
  ClearPending = false;
}

void TGLScreen::EndPicture() {
  CloseCells();
  PictureOnly = false;
}

// Ended by a cell (or the cursor), the picture holds what came before it in every
// row: a frame that differs only in other rows may end it elsewhere, so it cannot
// serve again.
void TGLScreen::EndPictureAtCell() {
  EndPicture();
  PictureUploaded = false;
}

void TGLScreen::UploadCells(uint32_t Format) {
  const int32_t W = Cells.Width(), H = Cells.Height();
  const size_t RowBytes = size_t(W) * 4;
  if (CellPictureInfo.Texture == 0 || CellPictureInfo.Width != W || CellPictureInfo.Height != H ||
      CellsFormat != Format) {
    DeleteTexture(CellPictureInfo);
    GLuint Name = 0;
    F.GenTextures(1, &Name);
    GLManager::BindTexture(int32_t(Name));
    F.TexImage2D(TEXTURE_2D, 0, GLint(Format), W, H, 0, RGBA, UNSIGNED_BYTE, nullptr);
    CellPictureInfo = TTextureInfo{Name, W, H};
    CellsFormat = Format;
    // Edges as the screen framebuffer's: a filtered edge pixel repeats itself.
    F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_S, GLint(CLAMP_TO_EDGE));
    F.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_T, GLint(CLAMP_TO_EDGE));
    SetTextureFilter(Name, false);
    CellsFiltered = false;
    UploadedCells.clear();
    PictureAloneKept = false; // a new texture may come with a new window (the GL state made again)
  }
  // Only the rows that changed since the last upload reach the driver, in runs;
  // runs a few rows apart are joined (each run costs a call of its own).
  constexpr int32_t JoinGap = 16;
  const uint8_t* Picture = Cells.Pixels();
  const auto SameRow = [&](int32_t Row) {
    return std::memcmp(Picture + RowBytes * size_t(Row), &UploadedCells[RowBytes * size_t(Row)], RowBytes) == 0;
  };
  // The columns of a changed row from its first to its last changed pixel.
  const auto Columns = [&](int32_t Row, int32_t& Left, int32_t& Right) {
    const uint32_t* Now = reinterpret_cast<const uint32_t*>(Picture + RowBytes * size_t(Row));
    const uint32_t* Then = reinterpret_cast<const uint32_t*>(&UploadedCells[RowBytes * size_t(Row)]);
    for (Left = 0; Left < W && Now[Left] == Then[Left];) Left++;
    for (Right = W; Right > Left && Now[Right - 1] == Then[Right - 1];) Right--;
  };
  Changed.clear();
  if (UploadedCells.size() != RowBytes * size_t(H)) {
    UploadedCells.resize(RowBytes * size_t(H));
    if (H > 0) Changed.push_back({0, H, 0, W});
  } else {
    for (int32_t Row = 0; Row < H; Row++) {
      if (Cells.RowKept(Row) || SameRow(Row)) continue;
      int32_t Left = 0, Right = 0;
      Columns(Row, Left, Right);
      if (!Changed.empty() && Row - Changed.back().Last < JoinGap) {
        TBand& B = Changed.back();
        B.Last = Row + 1;
        B.Left = std::min(B.Left, Left);
        B.Right = std::max(B.Right, Right);
      } else {
        Changed.push_back({Row, Row + 1, Left, Right});
      }
    }
  }
  GLManager::BindTexture(int32_t(CellPictureInfo.Texture));
  F.PixelStorei(UNPACK_ROW_LENGTH, 0);
  F.PixelStorei(UNPACK_ALIGNMENT, 4);
  for (const TBand& R : Changed) {
    const uint8_t* Rows = Picture + RowBytes * size_t(R.First);
    F.TexSubImage2D(TEXTURE_2D, 0, 0, R.First, W, R.Last - R.First, RGBA, UNSIGNED_BYTE, Rows);
    std::memcpy(&UploadedCells[RowBytes * size_t(R.First)], Rows, RowBytes * size_t(R.Last - R.First));
  }
  PictureUploaded = true;
}

void TGLScreen::FilterCells(bool Linear) {
  if (CellsFiltered == Linear) return;
  SetTextureFilter(CellPictureInfo.Texture, Linear);
  CellsFiltered = Linear;
}

void TGLScreen::DrawCellsQuad() {
  UploadCells(RGBA8);
  FilterCells(false);
  // Unblended: where no cell was drawn the picture holds the clear colour.
  if (IntoFramebuffer)
    DrawUpsideDown(CellPictureInfo, Cells.Width(), Cells.Height());
  else
    DrawPicture(TPlace{false, TargetX, TargetY, TargetWidth, TargetHeight, CPAL::ClientWidth, CPAL::ClientHeight});
}

bool TGLScreen::KeepsLastPicture(const TPlace& Place) const {
  return PictureOnly && WindowKept && PictureAloneKept && WindowPlace == Place;
}

// Where the window keeps the last frame's picture at the same place, only the
// rows that changed are drawn (and shown): the rest of the quad would give the
// pixels already there. Scaled, a window row shows the texels around its
// centre: the rows drawn are those whose texels may have changed, and a few more.
void TGLScreen::DrawPicture(const TPlace& Place) {
  Incremental = !WindowClipped && KeepsLastPicture(Place);
  PictureInWindow = true;
  // The quad in the projection's units: the view's pixels scaled, the screen's else.
  const int32_t QuadWidth = Place.Scaled ? Place.Width : Cells.Width();
  const int32_t QuadHeight = Place.Scaled ? Place.Height : Cells.Height();
  if (!Incremental) {
    DrawUpsideDown(CellPictureInfo, QuadWidth, QuadHeight);
    return;
  }
  const int32_t Bottom = CPAL::ClientHeight - Place.Y - Place.Height; // the view's lowest row in GL's rows
  F.Enable(SCISSOR_TEST);
  for (const TBand& B : Changed) {
    int32_t First = 0, Last = 0, Left = 0, Right = 0; // rows of the view from its bottom, columns from its left
    Reach(B.First, B.Last, Cells.Height(), Place.Height, First, Last);
    Reach(B.Left, B.Right, Cells.Width(), Place.Width, Left, Right);
    F.Scissor(Place.X + Left, Bottom + First, Right - Left, Last - First);
    DrawUpsideDown(CellPictureInfo, QuadWidth, QuadHeight);
    Drawn.push_back({Place.X + Left, CPAL::ClientHeight - Bottom - Last, Right - Left, Last - First});
  }
  F.Disable(SCISSOR_TEST);
}

void TGLScreen::Flush() {
  CloseCells();
  CloseSprites();
  EndLines();
  EndPoints();
}

void TGLScreen::BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // A frame of cells alone skips the framebuffer: its picture, in the framebuffer's
  // colour format and row order, is scaled into the window the same way. (The
  // bytes become the framebuffer's colours on the upload, as the framebuffer's
  // own texels do when a picture of bytes is drawn into it.)
  const TPlace Place{true, X, Y, Width, Height, CPAL::ClientWidth, CPAL::ClientHeight, FBOTextureInterpolation};
  const bool WindowKeepsIt = FrameKnown && WindowKept && WindowPlace == Place;
  // A picture drawn again in some parts only goes where the rest is kept: into the
  // framebuffer, unless the window keeps its rest too.
  const bool SameSize = Cells.Width() == ScreenFramebufferInfo.Width && Cells.Height() == ScreenFramebufferInfo.Height;
  const bool CellsAlone =
      CellsOpen && IntoFramebuffer && !Cells.Empty() && SameSize && (WindowKeepsIt || !PictureInParts);
  if (CellsAlone) {
    CellsOpen = false;
    ClearPending = false;
    UploadCells(FramebufferColourFormat());
  } else {
    PictureOnly = false;
  }
  Flush();
  GLManager::StopClipping();
  // The framebuffer holds this frame now, unless its cells skip it.
  FramebufferKept = !CellsAlone;
  FramePlace = Place;
  // Parts scaled from apart ones may overlap by a pixel: what goes there replaces
  // the pixels, unblended.
  WindowClipped = WindowKeepsIt;
  if (WindowClipped) ClipWindow(ChangedParts(Place, CPAL::ClientHeight));
  F.BindFramebufferEXT(FRAMEBUFFER, 0);
  WindowViewport(X, Y, Width, Height);
  if (!WindowClipped && !(CellsAlone && KeepsLastPicture(Place))) {
    F.ClearColor(0, 0, 0, 0);
    F.Clear(COLOR_BUFFER_BIT); // the scaled screen is drawn without depth or stencil tests
  }
  F.MatrixMode(PROJECTION);
  F.LoadIdentity();
  F.Ortho(0, Width, Height, 0, -1, 1);
  F.MatrixMode(MODELVIEW);
  F.LoadIdentity();
  if (!SpriteBatch) return;
  if (CellsAlone) {
    FilterCells(FBOTextureInterpolation);
    DrawPicture(Place);
  } else if (ScreenFramebufferInfo.Texture != 0) {
    SetTextureFilter(ScreenFramebufferInfo.Texture, FBOTextureInterpolation);
    DrawUpsideDown(ScreenFramebufferInfo, Width, Height);
  }
}

void TGLScreen::Present() {
  CloseCells();
  // The parts drawn where only the picture's changes were; else the whole window.
  bool Shown = false;
  if (PresentArea != nullptr && (WindowClipped || (Incremental && PictureOnly && !ShowWhole))) {
    Shown = true;
    for (const TArea& A : Drawn) Shown = PresentArea(A.X, A.Y, A.Width, A.Height) && Shown;
  } else if (PresentArea != nullptr) {
    Shown = PresentArea(0, 0, CPAL::ClientWidth, CPAL::ClientHeight);
  }
  if (!Shown && PresentFrame != nullptr) PresentFrame(); // the back buffer's pixels are lost
  // Drawn in parts, the picture holds this frame in those rows only.
  const bool Clipped = WindowClipped || FramebufferClipped;
  if (Clipped) PictureUploaded = false;
  PictureAloneKept = PictureOnly && PictureInWindow && !Clipped;
  WindowKept = Shown && PresentArea != nullptr;
  WindowPlace = FramePlace;
  WindowClipped = FramebufferClipped = false;
  GLManager::StopClipping();
}

void TGLScreen::DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                         TCharForm Form) {
  // A half-width glyph is the atlas scaled: with a filtering atlas, only GL's
  // sampling draws it.
  if (Form == TCharForm::Half && TextureInterpolation) EndPictureAtCell();
  if (CellsOpen) {
    if (Cells.Closed(Y, FontMetrics::CharHeight)) return;
    const bool Half = Form == TCharForm::Half;
    const int32_t W = Half ? FontMetrics::CharWidth / 2 : FontMetrics::CharWidth, H = FontMetrics::CharHeight;
    const std::vector<uint32_t>& Masks = Half ? HalfGlyphMasks : GlyphMasks;
    if (Background >= 0 && Background < 16) Cells.Fill(X, Y, W, H, CellColours[size_t(Background)]);
    if (Foreground >= 0 && Foreground < 16 && Masks.size() == size_t(256) * size_t(H))
      Cells.Glyph(&Masks[size_t(Char) * size_t(H)], W, H, X, Y, Form == TCharForm::Flipped,
                  CellColours[size_t(Foreground)]);
    return;
  }
  PictureOnly = false;
  const TFontAtlasLayout L = FontAtlasLayout();
  const float CW = float(FontMetrics::CharWidth), CH = float(FontMetrics::CharHeight);
  const float Width = Form == TCharForm::Half ? float(FontMetrics::CharWidth / 2) : CW;
  if (Background >= 0 && Background < 16)
    DrawGlyphQuad(TQuadRect{float(X), float(Y), Width, CH}, TQuadRect{float(L.WhiteX()), float(L.WhiteY()), 1, 1},
                  PaletteFloats[size_t(Background)].data());
  if (Foreground >= 0 && Foreground < 16) {
    const TQuadRect Source{float(L.GlyphX(Char)), float(L.GlyphY(Char)), CW, CH};
    const TQuadRect Dest = Form == TCharForm::Flipped ? TQuadRect{float(X) + CW, float(Y), -CW, CH}
                                                      : TQuadRect{float(X), float(Y), Width, CH};
    DrawGlyphQuad(Dest, Source, PaletteFloats[size_t(Foreground)].data());
  }
}

// The same quads as a cell's, Scale times as large: what drawing the cell under a
// matrix scaled about (X, Y) would show.
void TGLScreen::DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground,
                               int32_t Background) {
  EndPicture();
  const TFontAtlasLayout L = FontAtlasLayout();
  const float CW = float(FontMetrics::CharWidth), CH = float(FontMetrics::CharHeight);
  const TQuadRect Dest{X, Y, CW * Scale, CH * Scale};
  if (Background >= 0 && Background < 16)
    DrawGlyphQuad(Dest, TQuadRect{float(L.WhiteX()), float(L.WhiteY()), 1, 1}, PaletteFloats[size_t(Background)].data());
  if (Foreground >= 0 && Foreground < 16)
    DrawGlyphQuad(Dest, TQuadRect{float(L.GlyphX(Char)), float(L.GlyphY(Char)), CW, CH},
                  PaletteFloats[size_t(Foreground)].data());
}

void TGLScreen::FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) {
  if (Colour < 0 || Colour > 15) return;
  if (CellsOpen) {
    Cells.Fill(X, Y, Width, Height, CellColours[size_t(Colour)]);
    return;
  }
  PictureOnly = false;
  const TFontAtlasLayout L = FontAtlasLayout();
  DrawGlyphQuad(TQuadRect{float(X), float(Y), float(Width), float(Height)},
                TQuadRect{float(L.WhiteX()), float(L.WhiteY()), 1, 1}, PaletteFloats[size_t(Colour)].data());
}

void TGLScreen::BeginLines() {
  EndPicture();
  if (LineBatchOpen || !LineBatch) return;
  CloseSprites();
  LineBatch->BeginDraw(false);
  LineBatchOpen = true;
}

void TGLScreen::EndLines() {
  if (!LineBatchOpen) return;
  LineBatch->EndDraw();
  LineBatchOpen = false;
}

void TGLScreen::BeginPoints() {
  EndPicture();
  if (PointBatchOpen || !PointBatch) return;
  CloseSprites();
  PointBatch->BeginDraw(false);
  PointBatchOpen = true;
}

void TGLScreen::EndPoints() {
  if (!PointBatchOpen) return;
  PointBatch->EndDraw();
  PointBatchOpen = false;
}

void TGLScreen::DrawPoint(int32_t Colour, float X, float Y, float Size) {
  EndPicture();
  if (!PointBatch || Colour < 0 || Colour > 15) return;
  const bool Bracket = !PointBatchOpen;
  if (Bracket) BeginPoints();
  const auto& C = PaletteFloats[size_t(Colour)];
  PointBatch->AddPoint(Size > 1 ? PointTexture : WhiteTexture, TBatchColour{C[0], C[1], C[2], C[3]},
                       Size > 1 ? Size : 1, X, Y);
  if (Bracket) EndPoints();
}

void TGLScreen::DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) {
  EndPicture();
  if (!LineBatch || Colour < 0 || Colour > 15) return;
  const bool Bracket = !LineBatchOpen;
  if (Bracket) BeginLines();
  const auto& C = PaletteFloats[size_t(Colour)];
  LineBatch->DrawLine(LineTexture, TBatchColour{C[0], C[1], C[2], C[3]}, X1, Y1, X2, Y2, Width);
  if (Bracket) EndLines();
}

bool TGLScreen::DrawMouseCursor(int32_t X, int32_t Y) {
  if (CursorIntoCells(X, Y)) return true;
  EndPictureAtCell();
  Flush(); // the cursor lies above everything drawn before
  if (!MouseCursorTexture) return true;
  return MouseCursorTexture->Draw(TTextureRect{0, 0, MouseCursorSize, MouseCursorSize}, X, Y);
}

// The cursor's quad shows its texels unscaled and unfiltered, each opaque or clear
// (the colour key): in the picture, the same pixels.
bool TGLScreen::CursorIntoCells(int32_t X, int32_t Y) {
  constexpr int32_t Size = MouseCursorSize;
  const TTexture* T = MouseCursorTexture.get();
  if (!CellsOpen || T == nullptr || T->Linear || !T->Blended || T->Alpha != 255 || T->BytesPerPixel != 4 ||
      T->Width != Size || T->Height != Size)
    return false;
  if (Cells.Closed(Y, Size)) return true; // the last picture's cursor stays, its texels looked at then
  const auto Texel = [&](int32_t Column, int32_t Row) { return &T->Pixels[size_t(Row * T->Stride + Column * 4)]; };
  const auto Clear = [&](int32_t Column, int32_t Row) {
    return Texel(Column, Row)[3] == 0 || (T->ColorKeyActive && T->GetPixel(Column, Row) == T->ColorKey);
  };
  for (int32_t Row = 0; Row < Size; Row++)
    for (int32_t Column = 0; Column < Size; Column++)
      if (!Clear(Column, Row) && Texel(Column, Row)[3] != 255) return false;
  for (int32_t Row = 0; Row < Size; Row++)
    for (int32_t Column = 0; Column < Size; Column++)
      if (!Clear(Column, Row)) {
        const uint8_t* P = Texel(Column, Row);
        Cells.Pixel(X + Column, Y + Row, TCellPicture::TColour{P[0], P[1], P[2], P[3]});
      }
  return true;
}

bool TGLScreen::DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) {
  EndPicture();
  return Texture.Draw(Source, X, Y);
}

void InitGL() {
  GLManager::Reset();
  ResetGLState();
  CreateFontAtlas();
  CreateLineBatch();
  CreatePointBatch();
  CreateScreenFramebuffer();
  RepaintMouseCursor = &PaintMouseCursor;
}

void DoneGL() {
  RepaintMouseCursor = nullptr;
  FreeFontAtlas();
  FreeLineBatch();
  FreePointBatch();
  FreeScreenFramebuffer();
  FreeMouseCursor();
  FreeSplash();
  DeleteTexture(CellPictureInfo);
  UploadedCells.clear();
  GlyphMasks.clear();
  HalfGlyphMasks.clear();
}

} // namespace Screen
