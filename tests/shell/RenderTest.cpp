// Tests of one frame of the screen on the recording back end: geometry, the
// redraw test, frames shown only when they change, header, play position, page
// title, status line, border, animations.
#include <gtest/gtest.h>

#include <functional>

#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "foundation/CPAL.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/StatusLine.h"
#include "shell/screen/gl/Textures.h"
#include "song/EngineInstrument.h"
#include "song/EnginePattern.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "tests/shell/PageTestSupport.h"

namespace RenderTest {

namespace {

using Screen::TCell;
using Screen::TRecordKind;

uint32_t FakeNow = 0;

class Render : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::ScreenTicks = [] { return FakeNow; };
    FakeNow = 100000;
    Globals::Track = nullptr;
    Globals::Page = 0;
    Globals::Redraw = true;
    Globals::ResizeMode = false;
    Globals::BorderEnabled = true;
    Globals::ShowFPS = false;
    CPAL::ClientWidth = 640;
    CPAL::ClientHeight = 400;
    Globals::BaseScreenSize = Globals::ScreenSize = Globals::LastSettledScreenSize = {640, 400};
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
    Globals::ScreenResized = false;
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    Globals::MouseActive = false;
    Globals::FrameDelta = 0;
    Globals::StartEffectRemaining = 0;
    Globals::ClosingEffect = false;
    Globals::Zoom = Globals::ZoomTarget = 0;
    Globals::CurrentInstrument = Globals::CurrentPattern = Globals::CurrentOrder = Globals::CurrentRow = 0;
    Globals::CurrentOctave = 4;
    Globals::InitStatusMessage();
  }
  void TearDown() override {
    Globals::Track = nullptr;
    Globals::ScreenTicks = &CPAL::GetTicks;
  }
  // A song whose player is stopped (a new song's player state says playing).
  std::unique_ptr<TEngineTrack> MakeSong() {
    auto Song = std::make_unique<TEngineTrack>();
    Song->Playing = false;
    return Song;
  }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
};

TEST(ScreenGeometry, ResizeAndRescaleModes) {
  struct Case {
    const char* Name;
    bool Resize;
    int32_t ClientW, ClientH;
    Globals::TSize Configured;
    int32_t ViewW, ViewH, X, Y, ScreenW, ScreenH;
    bool Rescale;
  };
  const Case Cases[] = {
      {"rescale, wider client", false, 800, 600, {800, 600}, 800, 500, 0, 50, 640, 400, true},
      {"rescale, flat client", false, 1000, 400, {1000, 400}, 640, 400, 180, 0, 640, 400, false},
      {"rescale, client = base", false, 640, 400, {640, 400}, 640, 400, 0, 0, 640, 400, false},
      // Full screen that the window did not take (no window manager): drawn for the
      // window's real size, not for the configured one.
      {"rescale, client = base, configured larger", false, 640, 400, {1920, 1080}, 640, 400, 0, 0, 640, 400, false},
      {"rescale, smaller client", false, 320, 300, {320, 300}, 320, 200, 0, 50, 640, 400, true},
      {"resize, full screen 1366 x 768", true, 1366, 768, {1366, 768}, 1360, 768, 3, 0, 1360, 768, false},
      {"resize, snapped", true, 645, 403, {645, 403}, 640, 400, 2, 1, 640, 400, false},
      {"resize, smaller than a cell", true, 5, 5, {5, 5}, 0, 0, 2, 2, 0, 0, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Globals::TScreenGeometry G =
        Globals::ComputeScreenGeometry(C.Resize, C.ClientW, C.ClientH, 640, 400, 8, 8, C.Configured);
    EXPECT_EQ((std::array{G.ViewWidth, G.ViewHeight, G.ViewportX, G.ViewportY, G.ScreenWidth, G.ScreenHeight}),
              (std::array{C.ViewW, C.ViewH, C.X, C.Y, C.ScreenW, C.ScreenH}));
    EXPECT_EQ(G.RescaleNeeded, C.Rescale);
  }
}

TEST(ScreenGeometry, WrapAngle) {
  for (auto [In, Out] : {std::pair{10.0f, 10.0f}, {360.0f, 360.0f}, {-360.0f, -360.0f}, {450.0f, 90.0f},
                         {-450.0f, -90.0f}, {1080.5f, 0.5f}}) {
    float A = In;
    Globals::WrapAngle(&A);
    EXPECT_NEAR(A, Out, 1e-3) << In;
  }
}

TEST_F(Render, FramesAreDrawnOnlyWhenSomethingChanged) {
  Globals::Redraw = false;
  MainCore::Render();
  EXPECT_TRUE(Recorder.Log().empty());

  // A sounding voice in the heard snapshot keeps the screen live.
  Globals::MixerSnapshot.Channels[300].Flags = 1;
  MainCore::Render();
  EXPECT_EQ(Recorder.Count(TRecordKind::Present), 1);
  Globals::MixerSnapshot.Channels[300].Flags = 0;

  Recorder.Clear();
  Globals::Redraw = true;
  MainCore::Render();
  EXPECT_EQ(Recorder.Count(TRecordKind::Present), 1);
  EXPECT_FALSE(Globals::Redraw);
  ASSERT_FALSE(Recorder.Log().empty());
  EXPECT_EQ(Recorder.Log().front().Kind, TRecordKind::SetTarget);
  EXPECT_FALSE(Recorder.Log().front().Framebuffer);
  EXPECT_EQ(Recorder.Count(TRecordKind::BlitFramebuffer), 0);
  // Background colour 2 under everything not drawn.
  EXPECT_EQ(Recorder.Cell(40, 30), (TCell{0, 16, 2}));
  // Border: set 1 in colours 3 and 1, with 129 and 131 in two corners.
  EXPECT_EQ(Recorder.Cell(0, 0), (TCell{128, 3, 2}));
  EXPECT_EQ(Recorder.Cell(79, 0), (TCell{129, 3, 2}));
  EXPECT_EQ(Recorder.Cell(0, 49), (TCell{131, 3, 2}));
  EXPECT_EQ(Recorder.Cell(79, 49), (TCell{135, 1, 2}));
  EXPECT_EQ(Recorder.Cell(79, 20), (TCell{132, 1, 2}));

  // Info, instrument list, sample list and sample library pages are always live.
  for (int32_t Page : {1, 5, 6, 15}) {
    Globals::Page = Page;
    Globals::Redraw = false;
    EXPECT_TRUE(Globals::NeedsRedraw()) << Page;
  }
}

// Frames go on while the song plays, but one that draws what the frame shown
// last drew reaches the back end not at all: no primitive, no present. A
// change shows (the heard row, the play time); so does a frame asked for
// (Redraw: the window may have lost its picture), a changed look of the same
// primitives, and a picture with new pixels.
TEST_F(Render, AFrameThatChangesNothingIsNotShown) {
  auto Song = MakeSong();
  Song->Patterns[0]->Resize(64, 4);
  Globals::Track = Song.get();
  Song->Playing = true;
  Globals::MixerSnapshot.Playing = 1;
  Globals::MixerSnapshot.Row = 1;
  EXPECT_TRUE(MainCore::Render());
  EXPECT_EQ(Recorder.Count(TRecordKind::Present), 1);
  struct Step {
    const char* Name;
    std::function<void()> Change;
    bool Shown;
    std::string Row9; // the play position's start, when shown
  };
  TTexture Picture(16, 16, 32); // never uploaded: the recorder draws no pixels
  static TTexture* Shown = nullptr;
  Shown = nullptr;
  const PageTestSupport::TRegisteredPage Help(PageTestSupport::WithDraw(Pages::pgHelp, [] {
    if (Shown != nullptr) Screen::Current().DrawTexture(*Shown, {0, 0, 16, 16}, 8, 200);
    return true;
  }));
  const Step Steps[] = {
      {"another page", [] { Globals::Page = Pages::pgHelp; }, true, "Playing, Order: 00/"},
      {"the same again", [] {}, false, ""},
      {"the next row", [] { Globals::MixerSnapshot.Row = 2; }, true, "Playing, Order: 00/"},
      {"the same row", [] {}, false, ""},
      {"a second more", [] { Globals::MixerSnapshot.PlayTime = int64_t(1) << 32; }, true, "Playing, Order: 00/"},
      {"a redraw asked for", [] { Globals::Redraw = true; }, true, "Playing, Order: 00/"},
      {"a new look", [] { Screen::AppearanceChanged(); }, true, "Playing, Order: 00/"},
      {"the same again", [] {}, false, ""},
      {"a picture to upload", [&] { Shown = &Picture; }, true, "Playing, Order: 00/"},
      {"its pixels still to upload", [] {}, true, "Playing, Order: 00/"},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    Recorder.Clear();
    S.Change();
    EXPECT_EQ(MainCore::Render(), S.Shown);
    EXPECT_EQ(Recorder.Count(TRecordKind::Present), S.Shown ? 1 : 0);
    EXPECT_EQ(Recorder.Log().empty(), !S.Shown) << "nothing at all reaches the back end";
    if (!S.Row9.empty()) {
      EXPECT_EQ(Recorder.Text(2, 9, int32_t(S.Row9.size())), S.Row9);
    }
  }
  Shown = nullptr;
  Song->Playing = false;
}

TEST_F(Render, RescaledScreenIsDrawnOffscreenAndBlitted) {
  CPAL::ClientWidth = 800;
  CPAL::ClientHeight = 600;
  Globals::ScreenSize = {800, 600};
  Globals::ScreenResized = true;
  MainCore::Render();
  const auto& Log = Recorder.Log();
  ASSERT_GE(Log.size(), 4u);
  EXPECT_EQ(Log[0].Kind, TRecordKind::RebuildFramebuffer);
  EXPECT_EQ(Log[1].Kind, TRecordKind::ClearWindow); // the configured size is not settled yet
  EXPECT_EQ(Log[2].Kind, TRecordKind::SetTarget);
  EXPECT_TRUE(Log[2].Framebuffer);
  EXPECT_EQ(Log[2].X2, 640);
  const Screen::TRecord& Blit = Log[Log.size() - 2];
  EXPECT_EQ(Blit.Kind, TRecordKind::BlitFramebuffer);
  EXPECT_EQ((std::array{Blit.X1, Blit.Y1, Blit.X2, Blit.Y2}), (std::array{0.0f, 50.0f, 800.0f, 500.0f}));
  EXPECT_EQ(Log.back().Kind, TRecordKind::Present);
  // In resize mode the grid follows the window, drawn straight into it.
  Recorder.Clear();
  Globals::ResizeMode = true;
  Globals::Redraw = true;
  MainCore::Render();
  EXPECT_EQ(Globals::ScreenWidth, 800);
  EXPECT_EQ(Recorder.Count(TRecordKind::BlitFramebuffer), 0);
}

TEST_F(Render, PageTitleAndMissingPages) {
  struct Case {
    int32_t Page;
    const char* Title;
    int32_t Start;
  };
  for (const Case& C : {Case{8, "Help (F1)", 35}, Case{3, "Save Module (F10)", 31}, Case{99, "Load Module (F9)", 31},
                        Case{0, "", -1}}) {
    SCOPED_TRACE(C.Page);
    Recorder.Clear();
    Globals::Page = C.Page;
    Globals::Redraw = true;
    MainCore::Render();
    const std::string Title = C.Title;
    EXPECT_EQ(Globals::CurrentPageInfo.Title, Title);
    if (Title.empty()) {
      for (int32_t Column = 1; Column <= 78; Column++) EXPECT_EQ(Recorder.Cell(Column, 11).Glyph, 154) << Column;
      continue;
    }
    EXPECT_EQ(Recorder.Text(C.Start, 11, int32_t(Title.size())), Title);
    EXPECT_EQ(Recorder.Cell(C.Start, 11).Foreground, 0);
    EXPECT_EQ(Recorder.Cell(C.Start - 1, 11), (TCell{0, 1, 2}));
    EXPECT_EQ(Recorder.Cell(C.Start - 2, 11).Glyph, 154);
    EXPECT_EQ(Recorder.Cell(1, 11), (TCell{154, 1, 2}));
    EXPECT_EQ(Recorder.Cell(C.Start + int32_t(Title.size()), 11).Glyph, 0);
    EXPECT_EQ(Recorder.Cell(78, 11).Glyph, 154);
  }
  // An installed page draws instead of the empty one; the modular editor draws
  // first and gets the header rows cleared over it.
  const PageTestSupport::TRegisteredPage Modular(PageTestSupport::WithDraw(Pages::pgModularEditor, [] {
    Globals::DrawText("graph", 10, 5, 5, 0);
    Globals::DrawText("node", 10, 20, 5, 0);
    return true;
  }));
  Recorder.Clear();
  Globals::Page = 20;
  Globals::Redraw = true;
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(10, 20, 4), "node");
  EXPECT_NE(Recorder.Text(10, 5, 5), "graph");
}

TEST_F(Render, HeaderShowsTheSongAndTheEditPosition) {
  auto Song = MakeSong();
  Song->Name = "A song name that is longer than 25 characters";
  Song->FileName = "/home/user/music/a_long_file_name_of_a_module.xm";
  Song->Samples[3] = std::make_unique<TEngineSample>(3u);
  Song->Samples[3]->Name = "Kick";
  Globals::Track = Song.get();
  Globals::CurrentInstrument = 3;
  Globals::CurrentPattern = 0;
  Globals::CurrentRow = 0x12;
  Globals::CurrentOrder = 0x0A;
  Globals::CurrentOctave = 5;
  Globals::MixerSnapshot.Speed = 6;
  Globals::MixerSnapshot.Tempo = 125;
  MainCore::Render();

  EXPECT_EQ(Recorder.Text(2, 3, 9), "Song Name");
  EXPECT_EQ(Recorder.Text(12, 3, 25), "A song name that is longe");
  EXPECT_EQ(Recorder.Cell(12, 3), (TCell{'A', 5, 0}));
  EXPECT_EQ(Recorder.Text(43, 3, 6), "Sample");
  EXPECT_EQ(Recorder.Text(50, 3, 8), "03:Kick ");
  EXPECT_EQ(Recorder.Cell(52, 3), (TCell{':', 7, 0}));
  EXPECT_EQ(Recorder.Cell(57, 3), (TCell{0, 16, 0})); // the rest of the black box
  EXPECT_EQ(Recorder.Text(12, 4, 18), "a_long_file_name_o");
  // A UTF-8 file name is shown in the font's characters, not byte by byte.
  Song->FileName = "/music/\xc5\x81\xc3\xb3" "d\xc5\xba.xm";
  Globals::Redraw = true;
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(12, 4, 8), "L\xf3" "dz.xm ");
  EXPECT_EQ(Recorder.Text(38, 4, 11), "Speed/Tempo");
  EXPECT_EQ(Recorder.Text(50, 4, 7), "  6/125");
  EXPECT_EQ(Recorder.Cell(53, 4), (TCell{'/', 1, 0}));
  EXPECT_EQ(Recorder.Text(6, 5, 5), "Order");
  EXPECT_EQ(Recorder.Text(12, 5, 4), " 0A/");
  EXPECT_EQ(Recorder.Cell(15, 5), (TCell{'/', 1, 0}));
  EXPECT_EQ(Recorder.Text(43, 5, 6), "Octave");
  EXPECT_EQ(Recorder.Cell(50, 5), (TCell{'5', 5, 0}));
  EXPECT_EQ(Recorder.Text(4, 6, 7), "Pattern");
  EXPECT_EQ(Recorder.Text(12, 6, 4), " 00/");
  EXPECT_EQ(Recorder.Text(21, 6, 27), "F1...Help       F9.....Load");
  EXPECT_EQ(Recorder.Text(8, 7, 3), "Row");
  EXPECT_EQ(Recorder.Text(21, 7, 34), "ESC..Main Menu  F5/F8..Play / Stop");
  EXPECT_EQ(Recorder.Text(63, 9, 4), "Time");
  const std::string Row1 = Recorder.RowText(1);
  const size_t Start = Row1.find("Ombrivaster v1.00.2015.02.05 - ");
  ASSERT_NE(Start, std::string::npos);
  const size_t End = Row1.find_last_not_of(' ', 78) + 1; // before the border
  EXPECT_EQ(Start, (80 - (End - Start)) / 2);
  EXPECT_EQ(Recorder.Cell(int32_t(Start), 1), (TCell{'O', 0, 2}));
  // Bevel glyphs around the boxes.
  EXPECT_EQ(Recorder.Cell(20, 2), (TCell{134, 1, 2}));
  EXPECT_EQ(Recorder.Cell(11, 2), (TCell{139, 1, 2}));
  EXPECT_EQ(Recorder.Cell(11, 5), (TCell{132, 1, 2}));
  EXPECT_EQ(Recorder.Cell(37, 3), (TCell{131, 3, 2}));
  EXPECT_EQ(Recorder.Cell(30, 4), (TCell{128, 3, 2}));
  EXPECT_EQ(Recorder.Cell(19, 8), (TCell{136, 3, 2}));
  EXPECT_EQ(Recorder.Cell(11, 8), (TCell{137, 3, 2}));
  EXPECT_EQ(Recorder.Cell(15, 8), (TCell{129, 3, 2}));

  // Instrument mode, instrument 0; the row count of the current pattern, "3F"
  // for one without rows, nothing for a pattern number beyond the list.
  Song->InstrumentMode = true;
  Globals::CurrentInstrument = 0;
  Song->Patterns[0]->Resize(32, 4);
  ASSERT_EQ(Song->Patterns[7]->Rows, 0);
  struct Case {
    int32_t Pattern;
    const char* RowText;
  };
  for (const Case& C : {Case{0, " 12/ 1F"}, Case{7, " 12/ 3F"}, Case{240, " 12/   "}}) {
    SCOPED_TRACE(C.Pattern);
    Globals::CurrentPattern = C.Pattern;
    Recorder.Clear();
    Globals::Redraw = true;
    MainCore::Render();
    EXPECT_EQ(Recorder.Text(39, 3, 10), "Instrument");
    EXPECT_EQ(Recorder.Text(50, 3, 28), "..:" + std::string(25, '.'));
    EXPECT_EQ(Recorder.Text(12, 7, 7), C.RowText);
  }
}

TEST_F(Render, PlayTimeAndPositionWhileTheSongPlays) {
  auto Song = MakeSong();
  Song->Patterns[5]->Resize(256, 4);
  Globals::Track = Song.get();
  Song->Playing = true;
  Globals::MixerSnapshot.Playing = 1;
  Globals::MixerSnapshot.PlayTime = int64_t(3723) << 32; // 1:02:03
  Globals::MixerSnapshot.Order = 2;
  Globals::MixerSnapshot.Pattern = 5;
  Globals::MixerSnapshot.Row = 0x10;
  Globals::MixerSnapshot.ActiveVoices = 12;
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(69, 9, 7), "1:02:03");
  const std::string OrderMode = "Playing, Order: 02/" + Recorder.Text(21, 9, 2) + ", Pattern: 05, Row: 10/FF, 12 Channels ";
  EXPECT_EQ(Recorder.Text(2, 9, int32_t(OrderMode.size())), OrderMode);
  EXPECT_EQ(Recorder.Cell(2, 9).Foreground, 0);
  EXPECT_EQ(Recorder.Cell(18, 9).Foreground, 3); // the heard order

  Song->PatternMode = true;
  Recorder.Clear();
  MainCore::Render(); // playing: drawn without Redraw
  EXPECT_EQ(Recorder.Text(2, 9, 41), "Playing, Pattern: 05, Row: 10/FF, 12 Chan");

  // A status message covers the line while it is shown, cut at 60 characters.
  Globals::ShowStatusMessage(std::string(70, 'S'), 1000);
  Recorder.Clear();
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(2, 9, 61), std::string(60, 'S') + " ");
  FakeNow += 1001;
  Recorder.Clear();
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(2, 9, 8), "Playing,");
  Song->Playing = false;
}

// Row 9 holds the play position and "Time": both stay whole at every voice count up to
// 256 (and beyond), in order and in pattern mode alike.
TEST_F(Render, PlayPositionNeverRunsIntoTime) {
  auto Song = MakeSong();
  Globals::Track = Song.get();
  Song->Playing = true;
  Globals::MixerSnapshot.Playing = 1;
  Globals::MixerSnapshot.Order = 0x7F;
  Globals::MixerSnapshot.Pattern = 0xEF;
  Globals::MixerSnapshot.Row = 0xFF;
  for (bool PatternMode : {false, true}) {
    Song->PatternMode = PatternMode;
    for (int32_t Voices : {1, 9, 10, 99, 100, 256}) {
      SCOPED_TRACE(testing::Message() << (PatternMode ? "pattern mode, " : "order mode, ") << Voices);
      Globals::MixerSnapshot.ActiveVoices = uint16_t(Voices);
      Recorder.Clear();
      MainCore::Render();
      const std::string Row9 = Recorder.Text(0, 9, 80);
      const std::string Count = ", " + std::to_string(Voices) + " Channels";
      const size_t At = Row9.find(Count);
      ASSERT_NE(At, std::string::npos) << Row9;
      EXPECT_LT(At + Count.size(), size_t(63)) << "a blank stays before Time: " << Row9;
      EXPECT_EQ(Recorder.Text(63, 9, 4), "Time") << Row9;
      EXPECT_EQ(Recorder.Text(69, 9, 7), "0:00:00") << Row9;
    }
  }
  // A count no song reaches is cut before Time rather than run into it.
  Globals::MixerSnapshot.ActiveVoices = 65535;
  Recorder.Clear();
  MainCore::Render();
  EXPECT_EQ(Recorder.Text(63, 9, 4), "Time");
  Song->Playing = false;
}

TEST_F(Render, AnimationsAdvanceByAtMost100MillisecondsAFrame) {
  Globals::StartEffectRemaining = 1000;
  Globals::FrameDelta = 250;
  MainCore::Render();
  EXPECT_EQ(Globals::StartEffectRemaining, 900);
  EXPECT_EQ(Globals::FrameDelta, 100u);
  const Screen::TRecord* Begin = nullptr;
  for (const auto& R : Recorder.Log())
    if (R.Kind == TRecordKind::BeginScreen) Begin = &R;
  ASSERT_NE(Begin, nullptr);
  EXPECT_TRUE(Begin->View.Effects);
  EXPECT_FLOAT_EQ(Begin->View.StartEffect, 0.9f);
  EXPECT_TRUE(Globals::ThreeDActive);

  // The closing effect ends the program after just over a second.
  Globals::StartEffectRemaining = 0;
  Globals::ClosingEffect = true;
  Globals::ClosingEffectElapsed = 0;
  Globals::Terminated = false;
  int32_t Frames = 0;
  while (!Globals::Terminated && Frames < 100) {
    Globals::FrameDelta = 16;
    MainCore::Render();
    Frames++;
  }
  EXPECT_EQ(Frames, 63); // 63 x 16 = 1008 ms
  Globals::ClosingEffect = false;
  Globals::ClosingEffectElapsed = 0;
  Globals::Terminated = false;
}

TEST_F(Render, ZoomEasingRestartsFromTheCurrentZoom) {
  Globals::FrameDelta = 0;
  Globals::ZoomTarget = 1.0f;
  MainCore::Render(); // starts: end = now + 1000
  EXPECT_NEAR(Globals::Zoom, 0.0f, 1e-6);
  FakeNow += 500;
  MainCore::Render(); // l = 0.5: zoom = 0.75
  EXPECT_NEAR(Globals::Zoom, 0.75f, 1e-5);
  Globals::ZoomTarget = 0.25f; // changed within the second: restart from 0.75
  MainCore::Render();
  EXPECT_NEAR(Globals::Zoom, 0.75f, 1e-5);
  FakeNow += 500;
  MainCore::Render(); // 0.75 + 0.75 x (0.25 - 0.75)
  EXPECT_NEAR(Globals::Zoom, 0.375f, 1e-5);
  FakeNow += 600;
  MainCore::Render();
  EXPECT_EQ(Globals::Zoom, 0.25f);
  Globals::Zoom = Globals::ZoomTarget = 0;
  MainCore::Render();
}

TEST_F(Render, FPSCounterShowsTheFramesOfTheLastSecond) {
  Globals::ShowFPS = true;
  Globals::Redraw = false;
  Globals::FPSCounter = 0;
  Globals::FPSShown = 0;
  Globals::FPSLastTime = 0;
  for (uint32_t T = 0; T < 1500; T += 10) {
    Globals::ElapsedTime = T;
    MainCore::Render(); // FPS mode draws every frame
  }
  EXPECT_EQ(Globals::FPSShown, 100u);
  EXPECT_EQ(Recorder.Count(TRecordKind::Present), 150);
  EXPECT_EQ(Recorder.Text(60, 5, 8), "FPS: 100");
  Globals::ShowFPS = false;
}

} // namespace

}  // namespace RenderTest
