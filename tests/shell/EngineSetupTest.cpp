// The engine set-up with fake wave devices behind the output modes: settings reach the
// output (clamped buffers, float depths), a re-initialisation keeps a playing song
// playing, and a device that does not start leaves the silent output with the user's
// mode kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "foundation/INI.h"
#include "foundation/QuvaStream.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "pages/loadsave/PageLoadSaveModuleControls.h"
#include "pages/variables/PageVariablesControls.h"
#include "shell/controls/CustomEdit.h"
#include "platform/WaveOutDevice.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "playback/output/EngineSoundWin32.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/HeadlessShell.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/TestSupport.h"
#include "WindowTestSupport.h"

namespace EngineSetupTest {

namespace fs = std::filesystem;

namespace {

// Mode 16: a working fake device; mode 17: a fake device that refuses every open; every
// other mode: the silent output.
class EngineSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/ombri-engine-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    OldProgramDirectory = Globals::ProgramDirectory;
    Globals::ProgramDirectory = Dir + "/";
    Globals::BuildScreenRatios();
    MainCore::SetDefaultSettings();
    Working.Devices.push_back({"Fake", 2, 0, Platform::woFormatsAll});
    Refusing.Devices.push_back({"Broken", 2, 0, Platform::woFormatsAll});
    Refusing.OpenResults.assign(8, Platform::woBadDevice);
    MainCore::SetSoundOutputFactory([this](int32_t Mode, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
      ++Made;
      if (Mode == 16 || Mode == 17) {
        auto Sound = std::make_unique<TEngineSoundWin32>(Mixer, Mode == 16 ? &Working : &Refusing);
        Sound->FeedThreadEnabled = false;
        return Sound;
      }
      return std::make_unique<TEngineSound>(Mixer);
    });
  }
  void TearDown() override {
    MainCore::DestroyEngine();
    MainCore::SetSoundOutputFactory(nullptr);
    MainCore::SetDefaultSettings();
    Globals::ProgramDirectory = OldProgramDirectory;
    fs::remove_all(Dir);
  }

  std::string Dir;
  std::string OldProgramDirectory;
  Platform::TFakeWaveOutSystem Working;
  Platform::TFakeWaveOutSystem Refusing;
  int32_t Made = 0;
};

} // namespace

TEST_F(EngineSetupTest, CreatesSongMixerOutputAndASuspendedMIDIThread) {
  Globals::Resampling = 2;
  Globals::MaxChannelsToMix = 99;
  Globals::FlipStereo = true;
  MainCore::CreateEngine();
  ASSERT_NE(Globals::Track, nullptr);
  ASSERT_NE(Globals::TrackMixer, nullptr);
  ASSERT_NE(Globals::Sound, nullptr);
  ASSERT_NE(Globals::MIDIOutputThread, nullptr);
  EXPECT_EQ(Globals::Track->TrackType, ettOXV);
  EXPECT_TRUE(Globals::Track->IsMainSong);
  EXPECT_EQ(Globals::Track->LoopCount, -1);
  EXPECT_EQ(Globals::TrackMixer->ResamplingMode, 2);
  EXPECT_EQ(Globals::TrackMixer->MaxChannelsToMix, 99);
  EXPECT_TRUE(Globals::TrackMixer->FlipStereo);
  EXPECT_NE(Globals::TrackMixer->MetersEnabled, 0);
  EXPECT_EQ(Globals::Sound->APIName, "WaveOut");
  EXPECT_TRUE(Globals::Sound->Opened);
  EXPECT_EQ(Globals::Sound->MIDIOutputThread, Globals::MIDIOutputThread);
  // The MIDI output thread waits for the main core's start.
  EXPECT_TRUE(Globals::MIDIOutputThread->Suspended());
  EXPECT_FALSE(MainCore::SoundFallback);
}

TEST_F(EngineSetupTest, BufferSettingsAreClampedAndSavedSo) {
  struct Case {
    int32_t Length, Count, ClampedLength, ClampedCount;
  } Cases[] = {{5, 1, 10, 2}, {400, 200, 250, 100}, {75, 4, 75, 4}, {-3, 0, 10, 2}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Length << " ms x " << C.Count);
    Globals::BufferLength = C.Length;
    Globals::BufferCount = C.Count;
    MainCore::CreateEngine();
    EXPECT_EQ(Globals::BufferLength, C.ClampedLength);
    EXPECT_EQ(Globals::BufferCount, C.ClampedCount);
    EXPECT_EQ(Globals::Sound->BufferLengthMs, C.ClampedLength);
    EXPECT_EQ(Globals::Sound->BufferCount, C.ClampedCount);
    Globals::SaveConfig();
    TINI Saved(Dir + "/config.ini");
    EXPECT_EQ(Saved.ReadInteger("audio", "bufferlength", 0), C.ClampedLength);
    EXPECT_EQ(Saved.ReadInteger("audio", "buffercount", 0), C.ClampedCount);
    MainCore::DestroyEngine();
  }
}

// A device that cannot take periods as small as the buffers want plays in the fewest
// frames it can, and the status line says that the sound may break; one that takes
// what it is asked says nothing.
TEST_F(EngineSetupTest, ADeviceWithoutPeriodsSmallEnoughForTheBuffersSaysSoOnTheStatusLine) {
  Globals::BufferLength = 10;
  Globals::BufferCount = 2;
  for (const uint32_t Least : {512u, 0u}) {
    SCOPED_TRACE(Least);
    Working.LeastPeriod = Least;
    Globals::ShowStatusMessage("", 0);
    MainCore::CreateEngine();
    ASSERT_TRUE(Globals::Sound->Opened);
    EXPECT_EQ(Working.PeriodsAsked.back(), 128u); // half of a 10 ms buffer's 448 frames, a power of two
    if (Least != 0) {
      EXPECT_NE(Globals::Sound->DeviceNotice.find("512 frames"), std::string::npos) << Globals::Sound->DeviceNotice;
      EXPECT_EQ(Globals::StatusMessage, Globals::Sound->DeviceNotice);
    } else {
      EXPECT_EQ(Globals::Sound->DeviceNotice, "");
      EXPECT_EQ(Globals::StatusMessage, "");
    }
    MainCore::DestroyEngine();
  }
}

TEST_F(EngineSetupTest, BitsSettingChoosesTheSampleFormat) {
  struct Case {
    int32_t Setting, Bits;
    bool Float;
  } Cases[] = {{33, 32, true}, {24, 24, false}, {16, 16, false}, {32, 32, false}, {8, 8, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Setting);
    Globals::Bits = C.Setting;
    MainCore::CreateEngine();
    ASSERT_TRUE(Globals::Sound->Opened);
    EXPECT_EQ(Globals::Sound->Bits, C.Bits);
    EXPECT_EQ(Globals::Sound->FloatOutput, C.Float);
    EXPECT_EQ(Globals::TrackMixer->FloatOutput, C.Float);
    MainCore::DestroyEngine();
  }
  // 65 and 81 ask for 64- and 80-bit float samples, which no device offers.
  Globals::Bits = 65;
  MainCore::CreateEngine();
  EXPECT_EQ(Globals::Sound->RequestedBits, 64);
  EXPECT_TRUE(Globals::Sound->RequestedFloatOutput);
}

// A module named at the start (by a file manager, on the command line) opens the module
// browser in its folder; the Modules folder of the settings stays the user's, on F12 and
// in config.ini after the run, and so it does when a file is dropped on the window
// later. A bare name lies in the folder the program was started in.
TEST_F(EngineSetupTest, AModuleNamedAtTheStartOpensTheBrowserThereAndKeepsTheModulesSetting) {
  WindowTestSupport::EnvScope Runtime("XDG_RUNTIME_DIR", Dir.c_str());
  WindowTestSupport::EnvScope Driver("SDL_VIDEODRIVER", "offscreen");
  UnitWin32Core::SetMessageBoxHook([](const std::string&) {});
  const std::string Songs = Dir + "/songs/", Elsewhere = Dir + "/elsewhere/", Dropped = Dir + "/dropped/";
  for (const std::string& Folder : {Songs, Elsewhere, Dropped}) fs::create_directories(Folder);
  {
    TEngineTrack Song;
    Song.NewSong(ettXM);
    TQuvaStream Module;
    ASSERT_TRUE(SaveXM(Song, Module));
    const std::string Bytes(reinterpret_cast<const char*>(Module.GetData()), size_t(Module.GetSize()));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Elsewhere + "tune.xm", Bytes));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Dropped + "drop.xm", Bytes));
  }
  // One frame's part: the progress box, then the pending load.
  const auto RunPending = [] {
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
  };
  const std::string Cwd = fs::current_path().string() + (fs::current_path().string() == "/" ? "" : "/");
  const struct {
    std::string Name, Folder;
  } Cases[] = {{Elsewhere + "tune.xm", Elsewhere}, {"song.it", Cwd}, {"mods/song.it", Cwd + "mods/"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(TestSupport::WriteFileBytes(Dir + "/config.ini",
                                            "[audiodevice]\nmode=0\n[directories]\nmodules=" + Songs + "\n"));
    // The start: settings and command line, window, pages, dialogs, engine.
    MainCore::SetDefaultSettings();
    MainCore::LoadSettings({C.Name});
    Globals::LoadScreenConfig();
    ASSERT_TRUE(MainCore::Steps::InitWindow());
    HeadlessShell::CreatePagesOnTheBaseScreen();
    Globals::InitStatusMessage();
    MainCore::Steps::CreateDialogsAndMenus();
    MainCore::CreateEngine();
    EXPECT_TRUE(Globals::LoadPending);
    EXPECT_EQ(PageLoadSaveModule::Directory, C.Folder);
    EXPECT_EQ(PageLoadSaveModule::Controls().DirectoryEdit->Text, C.Folder);
    EXPECT_EQ(Globals::ModulesDirectory, Songs);
    EXPECT_EQ(PageVariables::Controls().ModulesDirectory->Text, Songs);

    if (C.Folder == Elsewhere) {
      RunPending();
      EXPECT_EQ(Globals::FileName, Elsewhere + "tune.xm");
      // A file of a third folder dropped on the window is loaded, and moves no folder.
      SDL_Event Drop{};
      Drop.type = SDL_DROPFILE;
      Drop.drop.file = SDL_strdup((Dropped + "drop.xm").c_str());
      ASSERT_EQ(SDL_PushEvent(&Drop), 1);
      ASSERT_TRUE(MainCore::Steps::ProcessMessages());
      ASSERT_TRUE(Globals::LoadPending);
      RunPending();
      EXPECT_EQ(Globals::FileName, Dropped + "drop.xm");
      EXPECT_EQ(PageLoadSaveModule::Directory, Elsewhere);
      EXPECT_EQ(Globals::ModulesDirectory, Songs);
    }

    // The shut-down: the settings written, then everything freed.
    Globals::SaveConfig();
    MainCore::Steps::DestroyDialogs();
    MainCore::Steps::DestroyPages();
    Globals::DoneStatusMessage();
    MainCore::DestroyEngine();
    MainCore::Steps::DoneWindow();
    EXPECT_EQ(TINI(Dir + "/config.ini").ReadString("directories", "modules", ""), Songs);
    Globals::LoadFileName.clear();
    Globals::FileName.clear();
    Globals::LoadPending = false;
  }
  Globals::CommandLineFileName.clear();
  UnitWin32Core::SetMessageBoxHook({});
  UnitWin32Core::SetHandlers({});
  UnitWin32Core::SetConfigQuery({});
}

TEST_F(EngineSetupTest, ReinitialisingWhilePlayingKeepsTheSongPlaying) {
  MainCore::CreateEngine();
  TEngineSound* Old = Globals::Sound;
  SongEdit::UnderEngineLock([&] {
    Globals::Track->Playing = true;
    Globals::Track->CurrentOrder = 3;
    Globals::Track->CurrentRow = 17;
  });

  const int32_t MadeBefore = Made;
  MainCore::ReinitSound(false);
  EXPECT_EQ(Made, MadeBefore + 1);
  EXPECT_NE(Globals::Sound, nullptr);
  EXPECT_TRUE(Globals::Sound->Opened);
  EXPECT_NE(Globals::Sound->MIDIOutputThread, nullptr);
  SongEdit::UnderEngineLock([&] {
    EXPECT_TRUE(Globals::Track->Playing);
    EXPECT_EQ(Globals::Track->CurrentOrder, 3);
    EXPECT_EQ(Globals::Track->CurrentRow, 17);
  });
  // The new MIDI output thread runs at once (the old one was made at start-up and
  // waited for the main core).
  EXPECT_FALSE(Globals::MIDIOutputThread->Suspended());
  (void)Old;

  // A stopped song stays stopped.
  SongEdit::UnderEngineLock([&] {
    Globals::Track->Playing = false;
  });
  MainCore::ReinitSound(false);
  EXPECT_FALSE(Globals::Track->Playing);
}

TEST_F(EngineSetupTest, ADeviceThatFailsLeavesTheSilentOutputAndKeepsTheMode) {
  Globals::OutputMode = 17;
  MainCore::CreateEngine();
  ASSERT_NE(Globals::Sound, nullptr);
  EXPECT_EQ(Globals::Sound->APIName, ""); // the silent output
  EXPECT_FALSE(Globals::Sound->Opened);
  EXPECT_NE(Globals::Sound->MIDIOutputThread, nullptr);
  EXPECT_TRUE(MainCore::SoundFallback);
  EXPECT_NE(MainCore::SoundFallbackMessage.find("17"), std::string::npos);
  EXPECT_EQ(Globals::StatusMessage, MainCore::SoundFallbackMessage); // on the status line
  EXPECT_EQ(Globals::OutputMode, 17);

  // The program goes on: the engine lock, the snapshot copy and a re-initialisation work.
  SongEdit::UnderEngineLock([&] {
    Globals::Track->Playing = true;
  });
  MainCore::UpdateMixerSnapshot();
  EXPECT_EQ(Globals::MixerSnapshot.Playing, 0);
  MainCore::ReinitSound(false);
  EXPECT_EQ(Globals::Sound->APIName, "");
  EXPECT_TRUE(Globals::Track->Playing);

  // A fixed device is taken up again by the next re-initialisation.
  Globals::OutputMode = 16;
  MainCore::ReinitSound(false);
  EXPECT_EQ(Globals::Sound->APIName, "WaveOut");
  EXPECT_FALSE(MainCore::SoundFallback);

  Globals::OutputMode = 17;
  MainCore::ReinitSound(false);
  Globals::SaveConfig();
  EXPECT_EQ(TINI(Dir + "/config.ini").ReadInteger("audiodevice", "mode", 0), 17);
}

TEST_F(EngineSetupTest, SilentModesAreNoFailure) {
  for (int32_t Mode : {0, -1, 240}) {
    SCOPED_TRACE(Mode);
    Globals::OutputMode = Mode;
    MainCore::CreateEngine();
    EXPECT_EQ(Globals::Sound->APIName, "");
    EXPECT_FALSE(MainCore::SoundFallback);
    EXPECT_EQ(Globals::OutputMode, Mode);
    MainCore::DestroyEngine();
  }
}

TEST(EngineSetupModes, TheModeTableOfTheMachine) {
  struct Case {
    int32_t Mode;
    const char* APIName;
  } Cases[] = {{16, "WaveOut"}, {17, "DirectSound"}, {18, "ASIO"}, {240, ""}, {0, ""}, {-1, ""}, {5, ""}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    const std::unique_ptr<TEngineSound> Sound = MainCore::MakeSoundOutput(C.Mode, nullptr);
    ASSERT_NE(Sound, nullptr);
    EXPECT_EQ(Sound->APIName, C.APIName);
  }
}

}  // namespace EngineSetupTest
