// The frame loop with a clock of the test's own: the smoothed frame time and its rebase
// after a pause, the frame limiter, the redraw burst, the snapshot copy, and whole frames
// run headless on the screen recorder (a module named on the command line is loaded).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace FrameLoopTest {

namespace {

// Time moves only when the test says so, or by what the limiter sleeps.
class TTestClock : public MainCore::TFrameClock {
public:
  uint32_t Now = 1000;
  std::vector<int32_t> Sleeps;
  uint32_t Ticks() override { return Now; }
  void Sleep(int32_t Milliseconds) override {
    Sleeps.push_back(Milliseconds);
    Now += uint32_t(Milliseconds);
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
  // FPS mode never sleeps.
  Globals::ShowFPS = true;
  Clock.Sleeps.clear();
  EXPECT_EQ(MainCore::LimitFrameRate(), 0);
  EXPECT_TRUE(Clock.Sleeps.empty());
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
