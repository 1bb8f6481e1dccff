// The frame loop with a clock of the test's own: the smoothed frame time and its rebase
// after a pause, the frame limiter, the rest when nothing moves and what ends it, the
// redraw burst, the snapshot copy, and whole frames run headless on the screen recorder
// (a module named on the command line is loaded).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/pages/Pages.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace FrameLoopTest {

namespace {

// Time moves only when the test says so, or by what the limiter sleeps and rests. A
// rest ends at its limit, or when the event the test has coming arrives.
class TTestClock : public MainCore::TFrameClock {
public:
  uint32_t Now = 1000;
  std::vector<int32_t> Sleeps;
  std::vector<int32_t> Waits;
  int32_t EventIn = -1; // milliseconds until an event arrives; -1: none comes
  uint32_t Ticks() override { return Now; }
  void Sleep(int32_t Milliseconds) override {
    Sleeps.push_back(Milliseconds);
    Now += uint32_t(Milliseconds);
  }
  void Wait(int32_t Milliseconds) override {
    Waits.push_back(Milliseconds);
    const int32_t Until = Milliseconds < 0 ? EventIn : EventIn < 0 ? Milliseconds : std::min(Milliseconds, EventIn);
    if (Until > 0) Now += uint32_t(Until);
  }
};

TTestClock* CurrentClock = nullptr;
uint32_t TestTicks() { return CurrentClock->Now; }

class FrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    CurrentClock = &Clock;
    MainCore::SetFrameClock(&Clock);
    OldScreenTicks = Globals::ScreenTicks;
    Globals::ScreenTicks = TestTicks;
    Globals::ShowFPS = false;
    MainCore::NextFrameTime = 0;
    MainCore::NoteActivity();
    Globals::TimeBase = Globals::ElapsedTime = Clock.Now;
    Globals::FrameDelta = 0;
    Globals::RedrawBurst = false;
    Globals::Redraw = false;
  }
  void TearDown() override {
    MainCore::SetFrameClock(nullptr);
    Globals::ScreenTicks = OldScreenTicks;
    Globals::ShowFPS = false;
    Globals::RedrawBurst = false;
    CurrentClock = nullptr;
  }

  TTestClock Clock;
  Globals::TTickSource OldScreenTicks = nullptr;
};

} // namespace

TEST_F(FrameLoopTest, FrameTimeIsSmoothedAndAPauseRebasesIt) {
  // Steady 10 ms frames: the smoothed time approaches the raw one, deltas stay small.
  for (int I = 0; I < 20; ++I) {
    Clock.Now += 10;
    MainCore::UpdateFrameTime();
    EXPECT_LE(Globals::FrameDelta, 10u);
  }
  EXPECT_GE(Globals::FrameDelta, 9u);

  // A pause of 500 ms: no jump, the clock starts again from now.
  Clock.Now += 500;
  MainCore::UpdateFrameTime();
  EXPECT_EQ(Globals::FrameDelta, 0u);
  EXPECT_EQ(Globals::TimeBase, Clock.Now);
  // Then the smoothed time settles on the new base without a delta above 100 ms, and
  // steady deltas come back.
  for (int I = 0; I < 30; ++I) {
    Clock.Now += 10;
    MainCore::UpdateFrameTime();
    EXPECT_LE(Globals::FrameDelta, 100u);
  }
  EXPECT_GE(Globals::FrameDelta, 9u);
  EXPECT_LE(Globals::FrameDelta, 10u);

  // 100 ms smoothed is still a frame; a larger step rebases.
  Globals::TimeBase = 0;
  Globals::ElapsedTime = 0;
  Clock.Now = 200;
  MainCore::UpdateFrameTime();
  EXPECT_EQ(Globals::FrameDelta, 100u);
  Globals::TimeBase = 0;
  Globals::ElapsedTime = 0;
  Clock.Now = 202;
  MainCore::UpdateFrameTime();
  EXPECT_EQ(Globals::FrameDelta, 0u);
}

TEST_F(FrameLoopTest, TheLimiterSleepsUntilTheNextFrameTime) {
  struct Case {
    uint32_t Next, Now;
    int32_t Slept;
    uint32_t NextAfter;
  } Cases[] = {
      {0, 1000, 10, 1010},    // first frame
      {1010, 1013, 10, 1023}, // a frame that took 3 ms after its sleep
      {1010, 1004, 6, 1010},  // early: the rest of the 10 ms
      {1010, 1010, 10, 1020},
      {0xFFFFFFFA, 0xFFFFFFFF, 10, 9}, // the clock wraps
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Now);
    MainCore::NextFrameTime = C.Next;
    Clock.Now = C.Now;
    Clock.Sleeps.clear();
    EXPECT_EQ(MainCore::LimitFrameRate(), C.Slept);
    EXPECT_EQ(MainCore::NextFrameTime, C.NextAfter);
    EXPECT_EQ(Clock.Sleeps, std::vector<int32_t>{C.Slept});
  }
  // With a display the interval is its frame time, never below 10 ms; an unknown
  // rate counts as 60 Hz.
  for (auto [Rate, Interval] : {std::pair{0, 17}, {60, 17}, {50, 20}, {30, 34}, {75, 14}, {144, 10}, {240, 10}})
    EXPECT_EQ(MainCore::FrameIntervalOf(Rate), Interval) << Rate << " Hz";
  MainCore::FrameInterval = MainCore::FrameIntervalOf(50);
  MainCore::NextFrameTime = 0;
  Clock.Sleeps.clear();
  EXPECT_EQ(MainCore::LimitFrameRate(), 20);
  MainCore::FrameInterval = 10;
  // FPS mode never sleeps.
  Globals::ShowFPS = true;
  Clock.Sleeps.clear();
  EXPECT_EQ(MainCore::LimitFrameRate(), 0);
  EXPECT_TRUE(Clock.Sleeps.empty());
}

// After a frame the loop rests while nothing moves: without limit, or until the
// status line's message goes (the only timer the screen has); never while anything
// moves or waits (a redraw, the start's burst, a file operation, an animation, a voice
// heard, an always-live page, the song playing: its play time and position), nor
// within the output's latency after an action (a wake-up or a changed picture), whose
// effect on the heard song is still to come.
TEST_F(FrameLoopTest, TheLoopRestsWhileNothingMoves) {
  TEngineSound* OldSound = Globals::Sound;
  Globals::Sound = nullptr; // no output: 100 ms after an action
  Globals::Track = nullptr;
  auto Song = std::make_unique<TEngineTrack>();
  struct Case {
    const char* Name;
    std::function<void()> Set;
    int32_t Rest;
  } Cases[] = {
      {"nothing", [] {}, -1},
      {"a status message of 1000 ms, 400 ms in",
       [&] {
         Globals::ShowStatusMessage("Saved", 1000);
         Globals::UpdateStatusMessage();
         Globals::Redraw = false; // as the frame that showed it leaves it
         Clock.Now += 400;
       },
       601},
      {"a redraw", [] { Globals::Redraw = true; }, 0},
      {"the start's burst", [] { Globals::RedrawBurst = true; }, 0},
      {"a load", [] { Globals::LoadPending = true; }, 0},
      {"a zoom", [] { Globals::ZoomTarget = 1.0f; }, 0},
      {"the closing effect", [] { Globals::ClosingEffect = true; }, 0},
      {"a voice heard", [] { Globals::MixerSnapshot.Channels[3].Flags = 1; }, 0},
      {"an always-live page", [] { Globals::Page = Pages::pgInfo; }, 0},
      {"the song playing",
       [&] {
         Song->Playing = true;
         Globals::Track = Song.get();
       },
       0},
      {"an action 99 ms ago", [&] { MainCore::NoteActivity(), Clock.Now += 99; }, 0},
      {"an action 100 ms ago", [&] { MainCore::NoteActivity(), Clock.Now += 100; }, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Globals::Page = Pages::pgHelp;
    Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
    Globals::InitStatusMessage();
    Clock.Now += 1000; // long after any action
    C.Set();
    EXPECT_EQ(MainCore::RestTime(), C.Rest);
    Globals::Redraw = Globals::RedrawBurst = Globals::LoadPending = Globals::ClosingEffect = false;
    Globals::Zoom = Globals::ZoomTarget = 0.0f;
    Song->Playing = false;
    Globals::Track = nullptr;
  }
  Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
  Globals::Sound = OldSound;
}

// The limiter sleeps out the frame interval, then the loop rests: until the status
// line's message goes, or until an event comes. The rest is no pause of the frame
// clock (an animation it starts starts smoothly), and the frames go on a while after.
TEST_F(FrameLoopTest, ARestEndsWithItsTimerOrAnEvent) {
  TEngineSound* OldSound = Globals::Sound;
  Globals::Sound = nullptr;
  Globals::Track = nullptr;
  Globals::Page = Pages::pgHelp;
  Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
  Globals::InitStatusMessage();
  MainCore::FrameInterval = 17;
  Clock.Now += 1000;
  // The message's timer ends the rest; no event came.
  Globals::ShowStatusMessage("Saved", 500);
  Globals::UpdateStatusMessage();
  Globals::Redraw = false; // as the frame that showed it leaves it
  EXPECT_EQ(MainCore::LimitFrameRate(), 17);
  EXPECT_EQ(Clock.Waits, std::vector<int32_t>{501 - 17});
  Globals::UpdateStatusMessage();
  EXPECT_FALSE(Globals::StatusMessageVisible);
  Globals::Redraw = false;

  // Nothing left: a rest without limit, which a key press ends after 5 s. The frame
  // clock runs steadily before it and after it, without a jump or a rebase.
  Clock.Waits.clear();
  for (int I = 0; I < 40; ++I) {
    Clock.Now += 17;
    MainCore::UpdateFrameTime();
  }
  ASSERT_LE(Globals::FrameDelta, 17u);
  const uint32_t Base = Globals::TimeBase;
  Clock.EventIn = 5000;
  MainCore::LimitFrameRate();
  EXPECT_EQ(Clock.Waits, std::vector<int32_t>{-1});
  EXPECT_EQ(Globals::TimeBase, Base + 5000);
  EXPECT_EQ(MainCore::RestTime(), 0) << "the frames go on after the wake-up";
  MainCore::UpdateFrameTime();
  EXPECT_EQ(Globals::TimeBase, Base + 5000) << "no rebase";
  EXPECT_LE(Globals::FrameDelta, 17u) << "no jump";
  MainCore::FrameInterval = 10;
  Globals::Sound = OldSound;
}

TEST_F(FrameLoopTest, RedrawBurstLasts250Milliseconds) {
  TEngineSound Silent;
  TEngineSound* OldSound = Globals::Sound;
  Globals::Sound = &Silent;
  Globals::RedrawBurst = true;
  Globals::RedrawBurstStart = 5000;
  struct Step {
    uint32_t Now;
    bool Redraw, BurstAfter;
  } Steps[] = {{5000, true, true}, {5100, true, true}, {5249, true, true}, {5250, true, false}, {5260, false, false}};
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Now);
    Clock.Now = S.Now;
    Globals::Redraw = false;
    MainCore::UpdateMixerSnapshot();
    EXPECT_EQ(Globals::Redraw, S.Redraw);
    EXPECT_EQ(Globals::RedrawBurst, S.BurstAfter);
  }
  // The silent output has no snapshot: the copy is all zeros.
  Globals::MixerSnapshot.Speed = 9;
  MainCore::UpdateMixerSnapshot();
  EXPECT_EQ(Globals::MixerSnapshot.Speed, 0);
  EXPECT_EQ(Silent.GetLockCount(), 0);
  Globals::Sound = OldSound;
}

// Whole frames without a window: the module named on the command line is loaded after
// the first frame, the next frames draw its name into the header, and the limiter
// sleeps 10 ms per frame.
TEST_F(FrameLoopTest, HeadlessFramesLoadTheCommandLinesModule) {
  const std::string Module = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/ZALZA - Tekilla groove.xm";
  if (!std::filesystem::exists(Module)) {
    if (std::getenv("CI") != nullptr) FAIL() << "fixture missing: " << Module;
    GTEST_SKIP() << "the shared fixtures are missing: " << Module;
  }
  MainCore::SetSoundOutputFactory([](int32_t, TEngineTrackMixer* Mixer) { return std::make_unique<TEngineSound>(Mixer); });
  char Template[] = "/tmp/ombri-frames-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const std::string OldProgramDirectory = Globals::ProgramDirectory;
  Globals::ProgramDirectory = std::string(Template) + "/";
  Globals::BuildScreenRatios();
  MainCore::ResetUIState();
  MainCore::LoadSettings({Module});
  Globals::LoadScreenConfig();
  Globals::OutputMode = 0; // no sound wanted
  Globals::ApplyScreenRatio();
  CPAL::ClientWidth = 640;
  CPAL::ClientHeight = 400;
  MainCore::HasWindow = false;
  MainCore::CreateEngine();
  ASSERT_TRUE(Globals::LoadPending);
  Globals::RedrawBurst = true;
  Globals::RedrawBurstStart = Clock.Now;

  Screen::TScreenRecorder Recorder(80, 50);
  Screen::TRecorderScope Scope(Recorder);
  EXPECT_EQ(MainCore::DoFrame(), 10);
  EXPECT_FALSE(Globals::LoadPending);
  EXPECT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_EQ(Globals::Page, 0);
  EXPECT_TRUE(Globals::RedrawBurst);
  EXPECT_EQ(Globals::FileName, Module);

  Recorder.Clear();
  EXPECT_EQ(MainCore::DoFrame(), 10);
  EXPECT_EQ(Recorder.Text(12, 3, int32_t(Globals::Track->Name.size())), Globals::Track->Name);
  EXPECT_EQ(Recorder.Text(12, 4, 18), std::string("ZALZA - Tekilla gr"));
  EXPECT_EQ(Recorder.Count(Screen::TRecordKind::Present), 1);

  // Once the burst is over, frames that nothing changed are not drawn.
  Clock.Now += 300;
  MainCore::DoFrame();
  Recorder.Clear();
  MainCore::DoFrame();
  EXPECT_EQ(Recorder.Count(Screen::TRecordKind::Present), 0);

  MainCore::DestroyEngine();
  MainCore::SetSoundOutputFactory(nullptr);
  Globals::ProgramDirectory = OldProgramDirectory;
  std::filesystem::remove_all(Template);
}

}  // namespace FrameLoopTest
