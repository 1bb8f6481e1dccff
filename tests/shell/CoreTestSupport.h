// The shell's engine without a window, for the tests of the key dispatch, the play
// commands and the file operations: a song, its mixer and a silent output that counts
// its MIDI resets, a clock of the test's own, the dialogs and menus empty.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/HeadlessShell.h"
#include "shell/SongLockProbe.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace CoreTestSupport {

// The silent output, counting the MIDI resets (all notes off) asked of it, with the
// engine lock's probe.
class TCountingSound : public SongLockProbe::TLockProbeSound {
public:
  using TLockProbeSound::TLockProbeSound;
  void ResetMIDIOutput() override {
    ++MIDIResets;
    TLockProbeSound::ResetMIDIOutput();
  }
  int32_t MIDIResets = 0;
};

// Time moves only by what the code under test sleeps.
class TCoreTestClock : public MainCore::TFrameClock {
public:
  uint32_t Now = 5000;
  std::vector<int32_t> Sleeps;
  uint32_t Ticks() override { return Now; }
  void Sleep(int32_t Milliseconds) override {
    Sleeps.push_back(Milliseconds);
    Now += uint32_t(Milliseconds);
  }
};

class TCoreFixture : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/ombri-core-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    OldProgramDirectory = Globals::ProgramDirectory;
    Globals::ProgramDirectory = Dir + "/";
    HeadlessShell::CreateEngine(&Clock, [](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
      return std::make_unique<TCountingSound>(Mixer);
    });
  }
  void TearDown() override {
    HeadlessShell::DestroyEngine();
    Globals::InitStatusMessage();
    Globals::FileName.clear();
    Globals::LoadFileName.clear();
    Globals::SaveFileName.clear();
    Globals::LoadPending = Globals::SavePending = Globals::ClearPending = false;
    Globals::ProgramDirectory = OldProgramDirectory;
    std::filesystem::remove_all(Dir);
  }

  static void CloseMenus() { HeadlessShell::CloseMenus(); }

  TCountingSound& Sound() { return *static_cast<TCountingSound*>(Globals::Sound); }
  // Does what a page does for one event of the interface thread (a key, a click, a
  // frame) with the engine lock's probe watching: what the player reads of the song
  // may change only under the lock. An event that replaces the output ends unwatched.
  template <class F> decltype(auto) Probed(F&& Do) {
    TCountingSound* Watched = &Sound();
    Watched->BeginEvent();
    struct TEnd {
      TCountingSound* Watched;
      ~TEnd() {
        if (Globals::Sound == Watched) Watched->EndEvent();
      }
    } End{Watched};
    return Do();
  }
  TEngineTrack& Track() { return *Globals::Track; }
  // The pages' screen: the built-in font, 640 x 400 pixels in 80 x 50 cells,
  // rescale mode; then every page's controls.
  void CreatePagesOnTheBaseScreen() { HeadlessShell::CreatePagesOnTheBaseScreen(); }
  std::string File(const std::string& Name) const { return Dir + "/" + Name; }

  std::string Dir;
  std::string OldProgramDirectory;
  TCoreTestClock Clock;
};

} // namespace CoreTestSupport
