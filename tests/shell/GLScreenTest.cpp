// The GL back end drawing real frames through the batches into a Mesa context
// (an SDL window under a virtual X server, or SDL's offscreen driver), read back
// pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLScreen.h"
#include "shell/screen/gl/Textures.h"
#include "tests/shell/PageTestSupport.h"

namespace GLScreenTest {

namespace {

constexpr int32_t WindowWidth = 800, WindowHeight = 600;

// One window with a GL compatibility context for the whole test program. It is
// never torn down: closing the video subsystem unloads the GL driver, whose own
// allocations would then show up as leaks in the sanitizer build.
struct TSharedContext {
  SDL_Window* Window = nullptr;
  SDL_GLContext Context = nullptr;
  std::string Problem;
};

const TSharedContext& SharedContext() {
  static const TSharedContext Shared = [] {
    TSharedContext S;
    // SDL's offscreen driver gives a Mesa context without any display; a
    // driver named in SDL_VIDEODRIVER (x11 on a virtual X server) is used instead.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      S.Problem = std::string("no video: ") + SDL_GetError();
      return S;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    S.Window = SDL_CreateWindow("screen test", 0, 0, WindowWidth, WindowHeight, SDL_WINDOW_OPENGL);
    if (S.Window != nullptr) S.Context = SDL_GL_CreateContext(S.Window);
    if (S.Context == nullptr) S.Problem = std::string("no GL context: ") + SDL_GetError();
    return S;
  }();
  return Shared;
}

class GLScreen : public ::testing::Test {
protected:
  void SetUp() override {
    const TSharedContext& Shared = SharedContext();
    if (!Shared.Problem.empty()) {
      if (TestSupport::InCI()) FAIL() << Shared.Problem;
      GTEST_SKIP() << Shared.Problem << " (run on an X server, e.g. tests/shell/tools/xserver.py, for this check)";
    }
    SDL_GL_MakeCurrent(Shared.Window, Shared.Context);
    Ready = true;
    ASSERT_TRUE(GL::Load([](const char* Name) { return SDL_GL_GetProcAddress(Name); }));
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::BuildScreenRatios();
    Globals::ApplyScreenRatio();
    Globals::TextureInterpolation = false;
    Globals::FBOTextureInterpolation = false;
    Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
    Screen::InitGL();
    Previous = Screen::SetCurrent(&Backend);
    Globals::Track = nullptr;
    Globals::MouseActive = false;
    Globals::BorderEnabled = true;
    Globals::Page = 8;
    CPAL::ClientWidth = WindowWidth;
    CPAL::ClientHeight = WindowHeight;
  }
  void TearDown() override {
    if (Ready) {
      Screen::SetCurrent(Previous);
      Screen::DoneGL();
      GL::Unload();
    }
    Globals::ResizeMode = true;
  }

  // The window's pixels (RGBA, rows bottom-up) once everything drawn has landed.
  static std::vector<uint8_t> WindowImage() {
    GL::F.Finish();
    std::vector<uint8_t> Image(size_t(WindowWidth) * WindowHeight * 4);
    GL::F.PixelStorei(GL::PACK_ALIGNMENT, 1);
    GL::F.ReadPixels(0, 0, WindowWidth, WindowHeight, GL::RGBA, GL::UNSIGNED_BYTE, Image.data());
    return Image;
  }
  // A screen Width x Height of cells over a background, where Step changes a cell
  // at (100, 200) and moves a fill down from (10, FillTop); with a line after them.
  static void SteppedCells(Screen::TGLScreen& Target, int32_t Width, int32_t Height, int32_t Step, int32_t FillTop,
                           bool Line) {
    Target.FillRect(0, 0, Width, Height, 2);
    for (int32_t C = 0; C < 256; C++)
      Target.DrawChar(uint8_t(C), (C % 64) * 9 + 3, (C / 64) * 10 + 5, 0, 1, Screen::TCharForm::Normal);
    Target.DrawChar('A', 100, 200, 3, 4 + Step, Screen::TCharForm::Normal);
    Target.FillRect(10, FillTop + Step, 50, 3, 5);
    if (Line) Target.DrawLine(6, 0, 20, 300, 20, 1);
  }
  // The RGB of a pixel of the bound framebuffer, y from the top of a Height-pixel image.
  static std::array<int32_t, 3> Pixel(int32_t X, int32_t Y, int32_t Height) {
    uint8_t P[4] = {0, 0, 0, 0};
    GL::F.PixelStorei(GL::PACK_ALIGNMENT, 1);
    GL::F.ReadPixels(X, Height - 1 - Y, 1, 1, GL::RGBA, GL::UNSIGNED_BYTE, P);
    return {P[0], P[1], P[2]};
  }
  static bool Near(const std::array<int32_t, 3>& Got, int32_t PaletteIndex) {
    const auto& Want = Globals::PaletteColors[size_t(PaletteIndex)];
    for (size_t I = 0; I < 3; I++)
      if (std::abs(Got[I] - Want[I]) > 2) return false;
    return true;
  }
  // Compares one character cell of the image with its glyph: set pixels in the
  // foreground, others in the background. Returns the mismatching pixels.
  static int32_t CellMismatches(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background,
                                int32_t Height, int32_t OffsetX = 0, int32_t OffsetY = 0) {
    int32_t Mismatches = 0;
    for (int32_t R = 0; R < 8; R++)
      for (int32_t K = 0; K < 8; K++) {
        const auto Got = Pixel(OffsetX + Column * 8 + K, OffsetY + Row * 8 + R, Height);
        Mismatches += !Near(Got, Globals::GlyphPixel(Char, R, K) ? Foreground : Background);
      }
    return Mismatches;
  }

  bool Ready = false;
  Screen::TGLScreen Backend{nullptr};
  Screen::TScreenBackend* Previous = nullptr;
};

TEST_F(GLScreen, CellsDrawnThroughTheAtlasLandOnTheirPixels) {
  // Resize mode: the grid fills the 800 x 600 window, drawn straight into it.
  Globals::ResizeMode = true;
  Globals::Redraw = true;
  MainCore::Render();
  GL::F.Finish();
  // The header's "Song Name" (0 on 2), the page title "Help (F1)" at 35 of 100
  // columns ((100 - 9 - 1) / 2 = 45), the background and a border glyph.
  int32_t Mismatches = 0;
  for (int32_t I = 0; I < 9; I++) Mismatches += CellMismatches(uint8_t("Song Name"[I]), 2 + I, 3, 0, 2, WindowHeight);
  for (int32_t I = 0; I < 9; I++) Mismatches += CellMismatches(uint8_t("Help (F1)"[I]), 45 + I, 11, 0, 2, WindowHeight);
  Mismatches += CellMismatches(154, 44 - 2, 11, 1, 2, WindowHeight);
  Mismatches += CellMismatches(128, 0, 0, 3, 2, WindowHeight);
  EXPECT_EQ(Mismatches, 0);
  EXPECT_TRUE(Near(Pixel(400, 400, WindowHeight), 2));

  // Pixel primitives: a solid fill and a text with a transparent background over it.
  Globals::Redraw = true;
  const PageTestSupport::TRegisteredPage Help(PageTestSupport::WithDraw(Pages::pgHelp, [] {
    Globals::FillRectangle(100, 300, 37, 21, 4);
    Globals::DrawTextPixels("Hi", 200, 300, 5, 16);
    Globals::DrawScaledTextPixels("H", 300, 400, 2, 6, 16);
    return true;
  }));
  MainCore::Render();
  GL::F.Finish();
  EXPECT_TRUE(Near(Pixel(100, 300, WindowHeight), 4));
  EXPECT_TRUE(Near(Pixel(136, 320, WindowHeight), 4));
  EXPECT_TRUE(Near(Pixel(137, 320, WindowHeight), 2));
  EXPECT_EQ(CellMismatches('H', 25, 0, 5, 2, WindowHeight, 0, 300), 0);
  // A glyph scaled by 2: each pixel of the font a 2 x 2 block.
  int32_t ScaledMismatches = 0;
  for (int32_t R = 0; R < 16; R++)
    for (int32_t K = 0; K < 16; K++)
      ScaledMismatches +=
          !Near(Pixel(300 + K, 400 + R, WindowHeight), Globals::GlyphPixel('H', R / 2, K / 2) ? 6 : 2);
  EXPECT_EQ(ScaledMismatches, 0);
}

// The cells that open a frame are drawn by the processor into one picture; the
// same cells drawn after anything else go through GL as quads. Both must give
// the same pixels: every glyph, plain, mirrored and at half width, in every
// colour on every background, partial fills, cells cut by the view's edges, the
// mouse cursor over them (also cut), for every palette. Around the view the
// window stays black.
TEST_F(GLScreen, CellsDrawnByTheProcessorGiveThePixelsOfTheirQuads) {
  constexpr int32_t ViewX = 80, ViewY = 100, ViewWidth = 640, ViewHeight = 400;
  Screen::TScreenView View;
  View.Width = ViewWidth;
  View.Height = ViewHeight;
  const auto Frame = [&](bool AsQuads, int32_t Shift) {
    Backend.SetTarget(false, ViewX, ViewY, ViewWidth, ViewHeight); // the view in the middle of the window
    Backend.BeginScreen(View);
    if (AsQuads) {
      Backend.BeginLines(); // anything but a cell ends the picture
      Backend.EndLines();
    }
    Backend.FillRect(0, 0, ViewWidth, ViewHeight, (2 + Shift) & 15);
    Backend.FillRect(-5, 330, 37, 21, (4 + Shift) & 15);
    Backend.DrawChar('X', ViewWidth - 4, ViewHeight - 3, 15, 16, Screen::TCharForm::Normal);
    for (int32_t C = 0; C < 256; C++) {
      const int32_t X = (C % 64) * 9 + 3, Y = (C / 64) * 10 + 5;
      Backend.DrawChar(uint8_t(C), X, Y, (C + Shift) & 15, (C / 16 + Shift) & 15, Screen::TCharForm::Normal);
      Backend.DrawChar(uint8_t(C), X, Y + 50, C / 16, C % 2 == 0 ? 16 : (C + 3) & 15, Screen::TCharForm::Flipped);
      Backend.DrawChar(uint8_t(C), (C % 64) * 5 + 1, Y + 100, (C + 7) & 15, C % 3 == 0 ? 16 : C & 15,
                       Screen::TCharForm::Half);
    }
    for (const auto& [X, Y] : {std::pair{300, 200}, {-5, -3}, {ViewWidth - 20, ViewHeight - 9}})
      EXPECT_TRUE(Backend.DrawMouseCursor(X, Y));
    Backend.Flush();
    return WindowImage();
  };
  int32_t Shift = 0;
  for (const Globals::TPalette& Preset : Globals::PalettePresets) {
    SCOPED_TRACE(Shift);
    Globals::Palette = Preset;
    Globals::ApplyPalette();
    const std::vector<uint8_t> Picture = Frame(false, Shift), Quads = Frame(true, Shift);
    int32_t Differing = 0;
    for (size_t I = 0; I < Picture.size(); I += 4)
      Differing += std::memcmp(&Picture[I], &Quads[I], 3) != 0;
    EXPECT_EQ(Differing, 0);
    EXPECT_EQ(Pixel(40, 300, WindowHeight), (std::array<int32_t, 3>{0, 0, 0})) << "outside the view";
    EXPECT_EQ(Pixel(400, 50, WindowHeight), (std::array<int32_t, 3>{0, 0, 0})) << "outside the view";
    EXPECT_TRUE(Near(Pixel(ViewX + 300, ViewY + 380, WindowHeight), (2 + Shift) & 15));
    Shift++;
  }
}

TEST_F(GLScreen, RescaledScreenGoesThroughTheFramebuffer) {
  Globals::ResizeMode = false;
  Globals::ScreenSize = {WindowWidth, WindowHeight};
  Globals::ScreenResized = true;
  Globals::Redraw = true;
  // A line beside the screen: the frame is more than its cells.
  const PageTestSupport::TRegisteredPage Help(PageTestSupport::WithDraw(Pages::pgHelp, [] {
    Globals::DrawLine(4, -20, -20, -10, -20, 1);
    return true;
  }));
  MainCore::Render();
  GL::F.Finish();
  ASSERT_NE(Globals::ScreenFramebuffer.Framebuffer, 0u);
  // The 640 x 400 screen in the framebuffer, cell for cell.
  GL::F.BindFramebufferEXT(GL::FRAMEBUFFER, Globals::ScreenFramebuffer.Framebuffer);
  int32_t Mismatches = 0;
  for (int32_t I = 0; I < 9; I++) Mismatches += CellMismatches(uint8_t("Song Name"[I]), 2 + I, 3, 0, 2, 400);
  for (int32_t I = 0; I < 9; I++) Mismatches += CellMismatches(uint8_t("Help (F1)"[I]), 35 + I, 11, 0, 2, 400);
  EXPECT_EQ(Mismatches, 0);
  GL::F.BindFramebufferEXT(GL::FRAMEBUFFER, 0);
  // In the window: scaled to 800 x 500 at (0, 50), black bands above and below.
  EXPECT_TRUE(Near(Pixel(400, 25, WindowHeight), 0));
  EXPECT_TRUE(Near(Pixel(400, 580, WindowHeight), 0));
  EXPECT_TRUE(Near(Pixel(400, 50 + 40 * 10, WindowHeight), 2)); // row 40 of the screen: background
  // The top-left border glyph 128 (colour 3) at the view's corner, 1.25 times as large.
  EXPECT_TRUE(Near(Pixel(0, 50, WindowHeight), 3));
  EXPECT_TRUE(Near(Pixel(5, 56, WindowHeight), 2));
}

// A scaled frame of cells alone skips the screen framebuffer: its picture is
// scaled into the window directly. The window must show exactly what the
// picture shows through the framebuffer (where anything drawn after the cells
// takes it), for every level of the palette's channels, filtered or not, at
// several scales.
TEST_F(GLScreen, ScaledCellsAloneGiveThePixelsOfTheFramebuffer) {
  const int32_t Width = Globals::ScreenFramebufferInfo.Width, Height = Globals::ScreenFramebufferInfo.Height;
  ASSERT_GT(Width, 0);
  Screen::TScreenView View;
  View.Width = Width;
  View.Height = Height;
  struct TViewRect {
    int32_t X, Y, Width, Height;
  };
  const auto Frame = [&](bool ThroughFramebuffer, const TViewRect& R) {
    Backend.SetTarget(true, 0, 0, Width, Height);
    Backend.BeginScreen(View);
    for (int32_t C = 0; C < 16; C++) Backend.FillRect(C * Width / 16, 0, Width / 16 + 1, Height, C);
    for (int32_t C = 0; C < 256; C++)
      Backend.DrawChar(uint8_t(C), (C % 64) * 9 + 3, (C / 64) * 10 + 5, (C + 5) & 15, C & 15,
                       Screen::TCharForm::Normal);
    if (ThroughFramebuffer) {
      Backend.BeginLines(); // anything but a cell draws the picture into the framebuffer
      Backend.EndLines();
    }
    Backend.BlitFramebuffer(R.X, R.Y, R.Width, R.Height);
    return WindowImage();
  };
  for (int32_t First = 0; First < 64; First += 16) {
    for (int32_t I = 0; I < 16; I++) {
      const int32_t Level = First + I;
      Globals::Palette[size_t(I)] = {uint8_t(Level), uint8_t(63 - Level), uint8_t((Level * 5 + 7) % 64)};
    }
    Globals::ApplyPalette();
    for (const bool Filtered : {true, false}) {
      Globals::FBOTextureInterpolation = Filtered;
      for (const TViewRect& R :
           {TViewRect{0, 50, 800, 500}, TViewRect{37, 11, 713, 577}, TViewRect{100, 100, 320, 200}}) {
        SCOPED_TRACE(testing::Message() << "levels from " << First << ", filtered " << Filtered << ", view "
                                        << R.Width << " x " << R.Height);
        const std::vector<uint8_t> Direct = Frame(false, R), Framebuffer = Frame(true, R);
        int32_t Differing = 0;
        for (size_t P = 0; P < Direct.size(); P += 4) Differing += std::memcmp(&Direct[P], &Framebuffer[P], 3) != 0;
        EXPECT_EQ(Differing, 0);
        EXPECT_TRUE(Near(Pixel(R.X + R.Width * 17 / 32, R.Y + R.Height - 2, WindowHeight), 8)) << "the view";
        EXPECT_EQ(Pixel(R.X + R.Width / 2, R.Y - 1, WindowHeight), (std::array<int32_t, 3>{0, 0, 0})) << "above";
      }
    }
  }
}

// Where the window shows parts of a back buffer it keeps, a frame of cells alone
// draws and shows only the parts of its picture that changed; the window then
// holds what the whole frame gives. A frame with anything but cells, or one
// shown whole (the window lost its picture), is shown whole, and so is the
// frame after a frame with more than cells.
struct TShown {
  int32_t X, Y, Width, Height;
  auto operator<=>(const TShown&) const = default;
};
std::vector<TShown> ShownAreas;
bool ShowArea(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  ShownAreas.push_back({X, Y, Width, Height});
  return true;
}

TEST_F(GLScreen, AFrameOfCellsShowsOnlyWhatChanged) {
  Screen::TGLScreen Partial(nullptr, &ShowArea);
  Screen::TScreenView View;
  View.Width = WindowWidth;
  View.Height = WindowHeight;
  const auto Frame = [&](Screen::TGLScreen& Target, int32_t Step, bool Line, bool Whole) {
    ShownAreas.clear();
    View.Whole = Whole;
    Target.SetTarget(false, 0, 0, WindowWidth, WindowHeight);
    Target.BeginScreen(View);
    SteppedCells(Target, WindowWidth, WindowHeight, Step, 500, Line);
    Target.Present();
    std::sort(ShownAreas.begin(), ShownAreas.end());
    return WindowImage();
  };
  using TAreas = std::vector<TShown>;
  const TAreas Whole{{0, 0, WindowWidth, WindowHeight}};
  Frame(Partial, 0, false, false);
  EXPECT_EQ(ShownAreas, Whole) << "the first frame";
  for (int32_t Step = 1; Step <= 2; Step++) {
    const std::vector<uint8_t> Shown = Frame(Partial, Step, false, false);
    EXPECT_EQ(ShownAreas, (TAreas{{10, 500 + Step - 1, 50, 4}, {100, 200, 8, 8}}));
    Screen::TGLScreen Fresh(nullptr);
    EXPECT_TRUE(Frame(Fresh, Step, false, false) == Shown) << "step " << Step;
  }
  Frame(Partial, 2, false, false);
  EXPECT_TRUE(ShownAreas.empty()) << "nothing changed";
  Frame(Partial, 2, false, true);
  EXPECT_EQ(ShownAreas, Whole) << "shown whole";
  Frame(Partial, 3, true, false);
  EXPECT_EQ(ShownAreas, Whole) << "a line";
  Frame(Partial, 3, false, false);
  EXPECT_EQ(ShownAreas, Whole) << "after a line";
  Frame(Partial, 4, false, false);
  EXPECT_EQ(ShownAreas, (TAreas{{10, 503, 50, 4}, {100, 200, 8, 8}}));
}

// A frame that differs from the last one only in some rows draws the cells of
// those rows again over the last picture: the window shows what drawing the
// whole frame shows (here after a look change, which draws everything). With a
// filtering atlas a half-width glyph ends the picture, here sooner or later
// among the cells from frame to frame.
int32_t PageStep = 0;

TEST_F(GLScreen, FramesDrawnAgainInSomeRowsGiveTheWholeFramesPixels) {
  Globals::ResizeMode = true;
  const PageTestSupport::TRegisteredPage Help(PageTestSupport::WithDraw(Pages::pgHelp, [] {
    Globals::DrawText(std::string(size_t(PageStep % 5 + 1), char('a' + PageStep)), 3, 20, PageStep & 15, 0);
    if (PageStep % 2 == 0) Globals::DrawHalfText("half", 2 * PageStep, 30, 3, 1);
    Globals::DrawText("the same in every frame", 3, 40, 5, 0);
    if (PageStep % 2 == 1) Globals::DrawHalfText("half", 2 * PageStep, 30, 3, 1);
    Globals::FillRectangle(40 + PageStep, 300 + 3 * PageStep, 20, 9, 4);
    Globals::MouseActive = PageStep % 2 == 1; // the cursor comes and goes
    Globals::MouseX = 100 + 7 * PageStep;
    Globals::MouseY = 340;
    return true;
  }));
  const auto Shown = [] {
    Globals::Redraw = true;
    MainCore::Render();
    return WindowImage();
  };
  for (const bool Filtering : {false, true}) {
    Globals::TextureInterpolation = Filtering;
    Globals::SetTextureFilter(Globals::FontAtlasInfo.Texture, Filtering);
    Screen::AppearanceChanged();
    for (PageStep = 0; PageStep < 6; PageStep++) {
      SCOPED_TRACE(testing::Message() << "step " << PageStep << ", filtering " << Filtering);
      const std::vector<uint8_t> Again = Shown();
      Screen::AppearanceChanged();
      EXPECT_TRUE(Shown() == Again);
      Shown(); // the next step follows a frame like itself
    }
  }
  Globals::MouseActive = false;
}

// Where the window keeps its back buffer, a frame with pictures (a waveform
// picture with play marks over it, envelope lines and points, boxes and arrows,
// a scaled glyph, a popup over them, the cursor) is drawn and shown in the parts
// that changed only: the window then holds what drawing the whole frame gives,
// drawn straight into the window and scaled through the screen framebuffer,
// also across a change of the window's size between two frames. Where the
// window keeps nothing (it swaps), or cannot show a part, every frame is whole
// and gives the same pixels.
bool RefuseArea(int32_t, int32_t, int32_t, int32_t) { return false; }

std::unique_ptr<TTexture> Waveform;
int32_t WaveformStep = -1;

bool DrawPictures() {
  using namespace Globals;
  const int32_t S = PageStep;
  if ((S == 0 || S == 4) && WaveformStep != S) { // new pixels for the picture
    WaveformStep = S;
    for (int32_t Y = 0; Y < Waveform->Height; Y++)
      for (int32_t X = 0; X < Waveform->Width; X++)
        Waveform->SetPixel(X, Y, std::abs(Y - 20 - ((X * (S + 3)) % 31 - 15)) < 2 ? 0xFF40C0FFu : 0xFF000000u);
    Waveform->Invalidate();
  }
  DrawText("Row " + std::to_string(S), 2, 14, 3, 0);
  if (S != 2 && S != 7) // the picture goes for a frame: cells after it then end the cells' picture
    Screen::Current().DrawTexture(*Waveform, TTextureRect{0, 0, Waveform->Width, Waveform->Height}, 200, 130);
  DrawText("after the picture", 2, 44, 5, 1);
  if (S >= 6) return true; // the picture alone, then cells alone
  BeginLines();
  DrawLine(6, float(220 + 9 * S), 130, float(220 + 9 * S), 170, 1);
  EndLines();
  BeginLines();
  const float Envelope[][2] = {{40, 330}, {80, 300}, {120, float(280 + 6 * S)}, {170, 340}, {220, 330}};
  for (size_t I = 0; I + 1 < 5; I++) DrawLine(12, Envelope[I][0], Envelope[I][1], Envelope[I + 1][0], Envelope[I + 1][1], 1);
  EndLines();
  for (const auto& P : Envelope) DrawPoint(S % 2 ? 14 : 15, P[0] - 1, P[1] - 1, 3);
  FillRectangle(330 + 4 * S, 240, 60, 20, 5);
  BeginLines();
  DrawLine(7, float(390 + 4 * S), 250, 500, 300, 2);
  EndLines();
  Screen::Current().DrawScaledChar('M', 520, 60, S % 3 == 1 ? 2.0f : 1.5f, 1, 2);
  if (S % 2 == 1) { // a popup over the pictures
    FillArea(30, 17, 44, 22, 2);
    DrawText("Paste", 32, 18, 0, 2);
    DrawText("Cut", 32, 19, 0, 2);
  }
  MouseActive = S >= 4 && S != 5; // no cursor first: it would end the cells' picture at a cell
  MouseX = 150 + 11 * S;
  MouseY = 360;
  return true;
}

TEST_F(GLScreen, FramesWithPicturesDrawnInPartsGiveTheWholeFramesPixels) {
  Waveform = std::make_unique<TTexture>(200, 40, 32);
  const PageTestSupport::TRegisteredPage Help(PageTestSupport::WithDraw(Pages::pgHelp, DrawPictures));
  const auto Shown = [] {
    ShownAreas.clear();
    Globals::Redraw = true;
    MainCore::Render();
    return WindowImage();
  };
  const auto ShownPixels = [] {
    int64_t Pixels = 0;
    for (const TShown& A : ShownAreas) Pixels += int64_t(A.Width) * A.Height;
    return Pixels;
  };
  for (const auto Show : {&ShowArea, &RefuseArea, static_cast<decltype(&ShowArea)>(nullptr)}) {
  for (const bool Scaled : {false, true}) {
    Screen::TGLScreen Partial(nullptr, Show);
    Screen::SetCurrent(&Partial);
    const bool Kept = Show == &ShowArea;
    WaveformStep = -1;
    Globals::ResizeMode = !Scaled; // scaled: the 640 x 400 screen through the framebuffer into 800 x 600
    CPAL::ClientWidth = WindowWidth;
    CPAL::ClientHeight = WindowHeight;
    Screen::AppearanceChanged();
    int32_t InParts = 0;
    for (PageStep = 0; PageStep < 8; PageStep++) {
      SCOPED_TRACE(testing::Message() << "step " << PageStep << (Scaled ? ", scaled" : "") << (Kept ? "" : ", whole"));
      if (PageStep == 6) CPAL::ClientWidth = WindowWidth - 64; // the window's size changed
      const std::vector<uint8_t> InPart = Shown();
      InParts += ShownPixels() < int64_t(WindowWidth) * WindowHeight / 2;
      Screen::AppearanceChanged();
      EXPECT_TRUE(Shown() == InPart);
      Shown(); // the next step follows a frame like itself
      if (Kept) {
        EXPECT_EQ(ShownPixels(), 0) << "nothing changed";
      }
    }
    if (Kept) {
      EXPECT_GE(InParts, 5) << "most frames drawn in parts";
    }
    Screen::SetCurrent(&Backend);
  }
  }
  Waveform.reset();
  Globals::MouseActive = false;
}

// Scaled into the window, a frame of cells alone draws and shows the parts of
// the window that show the changed parts of its picture (filtered or not); the
// window then holds what the whole frame gives, the black bands around the view
// too.
TEST_F(GLScreen, AScaledFrameOfCellsShowsOnlyWhatChanged) {
  const int32_t Width = Globals::ScreenFramebufferInfo.Width, Height = Globals::ScreenFramebufferInfo.Height;
  ASSERT_GT(Width, 0);
  Screen::TGLScreen Partial(nullptr, &ShowArea);
  Screen::TScreenView View;
  View.Width = Width;
  View.Height = Height;
  constexpr int32_t ViewX = 37, ViewY = 11, ViewWidth = 713, ViewHeight = 577;
  const auto Frame = [&](Screen::TGLScreen& Target, int32_t Step, bool Line) {
    ShownAreas.clear();
    Target.SetTarget(true, 0, 0, Width, Height);
    Target.BeginScreen(View);
    SteppedCells(Target, Width, Height, Step, 300, Line);
    Target.BlitFramebuffer(ViewX, ViewY, ViewWidth, ViewHeight);
    Target.Present();
    return WindowImage();
  };
  // Whether a part shown covers the window's pixels that show the screen's
  // rectangle (X1, Y1) .. (X2, Y2) (exclusive), give or take a pixel.
  const auto Covers = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    const int32_t Left = ViewX + X1 * ViewWidth / Width, Right = ViewX + (X2 * ViewWidth + Width - 1) / Width;
    const int32_t Top = ViewY + Y1 * ViewHeight / Height, Bottom = ViewY + (Y2 * ViewHeight + Height - 1) / Height;
    return std::any_of(ShownAreas.begin(), ShownAreas.end(), [&](const TShown& A) {
      return A.X <= Left - 1 && A.X + A.Width >= Right + 1 && A.Y <= Top - 1 && A.Y + A.Height >= Bottom + 1;
    });
  };
  const auto ShownPixels = [&] {
    int32_t Pixels = 0;
    for (const TShown& A : ShownAreas) Pixels += A.Width * A.Height;
    return Pixels;
  };
  for (const bool Filtered : {true, false}) {
    SCOPED_TRACE(Filtered);
    Globals::FBOTextureInterpolation = Filtered;
    Frame(Partial, 0, false);
    EXPECT_EQ(ShownPixels(), WindowWidth * WindowHeight) << "the first frame";
    for (int32_t Step = 1; Step <= 2; Step++) {
      const std::vector<uint8_t> Shown = Frame(Partial, Step, false);
      EXPECT_TRUE(Covers(100, 200, 108, 208) && Covers(10, 300 + Step - 1, 60, 303 + Step));
      EXPECT_LT(ShownPixels(), 5000);
      Screen::TGLScreen Fresh(nullptr);
      EXPECT_TRUE(Frame(Fresh, Step, false) == Shown) << "step " << Step;
    }
    Frame(Partial, 3, true);
    EXPECT_EQ(ShownPixels(), WindowWidth * WindowHeight) << "a line";
  }
}

} // namespace

}  // namespace GLScreenTest
