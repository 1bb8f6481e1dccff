// The program's spine: start-up before and with the window, the frame loop with its clock,
// limiter, rest and snapshot copy, and shut-down.
#include "shell/core/MainCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "foundation/CPAL.h"
#include "platform/Process.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/FrameCapture.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/Ombrivaster.h"
#include "shell/core/SongEdit.h"
#include "shell/pages/Pages.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace Globals {
// Run drives everything: settings are read first, the window, pages and engine are made next, then
// frames go round until Terminated is set, and Done takes it all down. Each frame reads the clock,
// copies the mixer snapshot under the engine lock, handles messages, draws, performs pending file
// operations and then sleeps or rests. Timing goes through the replaceable Clock, and LastActivity
// links drawing to resting: the loop rests only once the picture has been still for a while.
const TEngineTrackMixerSnapshot EmptyMixerSnapshot{};
} // namespace Globals

namespace MainCore {

uint32_t NextFrameTime = 0;
int32_t FrameInterval = 10;
bool HasWindow = false;

namespace {

class TSystemClock : public TFrameClock {
public:
  uint32_t Ticks() override { return CPAL::GetTicks(); }
  void Sleep(int32_t Milliseconds) override { CPAL::Sleep(Milliseconds); }
  void Wait(int32_t Milliseconds) override {
    if (HasWindow)
      Steps::WaitForEvents(Milliseconds);
    else if (Milliseconds > 0)
      CPAL::Sleep(Milliseconds); // nothing could end the rest
  }
};

TSystemClock SystemClock;
TFrameClock* Clock = &SystemClock;

// When the last wake-up or change of the picture came.
uint32_t LastActivity = 0;

// How long frames go on after an action: what it started in the song reaches
// the heard snapshot (and the screen) only once the output's queued buffers
// have played.
uint32_t ActivityMs() {
  // Widened before multiplying so that large settings cannot overflow. Four buffers of 50 ms give
  // 200, so frames go on for 300 ms; without an output it is 100 ms.
  const int64_t Queued =
      Globals::Sound != nullptr ? int64_t{Globals::Sound->BufferLengthMs} * Globals::Sound->BufferCount : 0;
  return uint32_t(std::clamp<int64_t>(Queued, 0, 10000)) + 100;
}

} // namespace

int32_t FrameIntervalOf(int32_t RefreshRate) {
  const int32_t Rate = RefreshRate > 0 ? RefreshRate : 60;
  // Rounds up, so a frame is never shorter than the display's: 60 Hz gives 17 ms. 144 Hz would
  // give 7 and is raised to 10.
  return std::max((1000 + Rate - 1) / Rate, 10);
}

// The clock is not owned: a caller's clock must outlive its use here or be replaced with nullptr
// first.
void SetFrameClock(TFrameClock* AClock) { Clock = AClock != nullptr ? AClock : &SystemClock; }

TFrameClock& FrameClock() { return *Clock; }

void UpdateFrameTime() {
  const uint32_t Now = Clock->Ticks();
  Globals::PreviousElapsedTime = Globals::ElapsedTime;
  const uint32_t Raw = Now - Globals::TimeBase;
  // Averages the last time with the raw one to smooth jitter: 1000 and 1020 give 1010, a delta of
  // 10. The 64-bit sum keeps the carry. A step backwards wraps FrameDelta to a huge value, which
  // the test below catches.
  Globals::ElapsedTime = uint32_t((uint64_t(Globals::PreviousElapsedTime) + Raw) >> 1);
  Globals::FrameDelta = Globals::ElapsedTime - Globals::PreviousElapsedTime;
  // A pause of more than 100 ms (or the smoothed time going backwards) starts the
  // clock again instead of jumping the animations.
  if (Globals::FrameDelta > 100) {
    Globals::TimeBase = Now;
    Globals::FrameDelta = 0;
  }
}

int32_t LimitFrameRate() {
  // With the frame rate shown, frames run without limit and without rest.
  if (Globals::ShowFPS) return 0;
  const uint32_t Now = Clock->Ticks();
  if (Now >= NextFrameTime) NextFrameTime = Now + uint32_t(std::max(FrameInterval, 1));
  const int32_t Wait = int32_t(NextFrameTime - Now);
  Clock->Sleep(Wait);
  const int32_t Rest = RestTime();
  if (Rest != 0) {
    const uint32_t Before = Clock->Ticks();
    Clock->Wait(Rest);
    const uint32_t After = Clock->Ticks();
    // Moving the base by the time rested hides the rest from UpdateFrameTime, which would
    // otherwise see a long pause.
    Globals::TimeBase += After - Before;
    LastActivity = After;
  }
  return Wait;
}

void NoteActivity() { LastActivity = Clock->Ticks(); }

int32_t RestTime() {
  using namespace Globals;
  if (Redraw || RedrawBurst || LoadPending || SavePending || ClearPending || FrameCapture::CaptureRequested() ||
      Animating() || NeedsRedraw())
    return 0;
  // Unsigned subtraction stays right when the tick counter wraps.
  if (Clock->Ticks() - LastActivity < ActivityMs()) return 0;
  return StatusMessageTimeLeft();
}

void UpdateMixerSnapshot() {
  SongEdit::TEngineLock Locked;
  try {
    if (Globals::Sound != nullptr)
      Globals::Sound->CopySnapshot(Globals::MixerSnapshot);
    else
      Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
    if (Globals::RedrawBurst) {
      Globals::Redraw = true;
      const int64_t Since = int64_t(Clock->Ticks()) - int64_t(Globals::RedrawBurstStart);
      // The burst forces redraws for 250 ms; testing both signs also ends it if the clock has
      // wrapped or jumped back.
      if (Since >= 250 || Since <= -250) Globals::RedrawBurst = false;
    }
  } catch (...) {
    Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
  }
}

void RefreshLoadPage() {
  Steps::ActivateLoadPage();
  Globals::Redraw = true;
}

int32_t DoFrame() {
  UpdateFrameTime();
  UpdateMixerSnapshot();
  if (HasWindow && !Steps::ProcessMessages()) {
    Globals::Terminated = true;
    return 0;
  }
  // The progress box must be opened before Render, because the file operation after it blocks the
  // loop.
  Steps::ShowPendingProgress();
  Steps::PatternEditorIdle();
  if (FrameCapture::CaptureRequested()) Globals::Redraw = true;
  if (Render()) NoteActivity();
  ProcessPendingFileOperations();
  // A plugin library loaded with a song may have taken the fatal signals over.
  Ombrivaster::KeepCrashHandler();
  return LimitFrameRate();
}

void MainLoop() {
  Globals::TimeBase = Globals::ElapsedTime = Clock->Ticks();
  NoteActivity();
  Steps::OpenMIDIInput();
  while (!Globals::Terminated) DoFrame();
  Steps::CloseMIDIInput();
}

void PreInit() {
  Globals::SetDefaultDirectories();
  Steps::LoadFont();
  Globals::ApplyScreenRatio();
  ResetUIState();
  // Comes after ResetUIState, so that values from the file and the command line replace the
  // defaults set there.
  LoadSettings(Platform::CommandLineArgs());
  Globals::LoadScreenConfig();
}

bool Init() {
  Steps::ResetFrameState();
  Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
  Globals::RedrawBurst = true;
  Globals::RedrawBurstStart = Clock->Ticks();
  if (!Steps::InitWindow()) return false;
  HasWindow = true;
  FrameInterval = FrameIntervalOf(Steps::DisplayRefreshRate());
  Steps::LoadDirCache();
  Steps::CreateScreenResources();
  Steps::BuildSoundModes();
  Steps::CreatePages();
  Globals::InitStatusMessage();
  Steps::CreateDialogsAndMenus();
  // Comes last: the engine set-up hands the window's handle to the output, may show a status
  // message and refreshes the settings page.
  CreateEngine();
  return true;
}

void Done() {
  // Saved while the pages still exist, before anything is torn down.
  Globals::SaveConfig();
  Steps::FreeScreenResources();
  Steps::DestroyDialogs();
  Steps::DestroyPages();
  Globals::DoneStatusMessage();
  // Must precede DoneWindow, as the output was given the window's handle.
  DestroyEngine();
  Steps::SaveDirCache();
  Steps::DoneWindow();
  HasWindow = false;
}

int Run() {
  PreInit();
  // A failed Init skips Done, so the settings are not written then.
  if (!Init()) return Steps::HandedOver() ? 0 : 1;
  if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
  SongEdit::UnderEngineLock([] { Globals::Track->Playing = false; });
  // The MIDI output thread is made suspended, and ReinitSound leaves it so at start-up; this first
  // sets it running.
  if (Globals::MIDIOutputThread != nullptr) Globals::MIDIOutputThread->Resume();
  RefreshLoadPage();
  if (Globals::ShowSettingsAtStart) Pages::Show(Pages::pgSettings, Pages::WithoutActivate);
  MainLoop();
  Done();
  return 0;
}

} // namespace MainCore
