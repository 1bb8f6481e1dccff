// Settings: defaults, config.ini (where it lives, what is read when, what is written),
// the command line and the first-start test, each against a temporary program folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <variant>
#include <vector>

#include "foundation/INI.h"
#include "platform/Process.h"
#include "shell/CoreTestSupport.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/SettingsTable.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/window/UnitWin32Core.h"
#include "song/formats/FormatChecker.h"
#include "WindowTestSupport.h"

namespace SettingsTest {

namespace fs = std::filesystem;

namespace {

// A fresh program folder for each test; the settings start from their defaults.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/ombri-settings-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    OldProgramDirectory = Globals::ProgramDirectory;
    Globals::ProgramDirectory = Dir + "/";
    MainCore::ResetUIState();
    MainCore::SetDefaultSettings();
    Globals::ShowSettingsAtStart = false;
    Globals::BuildScreenRatios();
    Globals::ApplyScreenRatio();
  }
  void TearDown() override {
    Globals::ProgramDirectory = OldProgramDirectory;
    MainCore::ResetUIState(); // the palette read from a test's file goes
    MainCore::SetDefaultSettings();
    Globals::ShowSettingsAtStart = false;
    fs::remove_all(Dir);
  }
  void WriteConfig(const std::string& Text) {
    std::ofstream(Dir + "/config.ini") << Text;
  }
  std::string ReadConfig() {
    std::ifstream In(Dir + "/config.ini");
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  // The start-up's order: defaults, file, command line, then the window and screen keys.
  void Load(const std::vector<std::string>& Args) {
    MainCore::LoadSettings(Args);
    Globals::LoadScreenConfig();
  }

  std::string Dir;
  std::string OldProgramDirectory;
};

} // namespace

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  Load({});
  EXPECT_FALSE(fs::exists(Dir + "/config.ini")) << "reading the settings made the file";
  EXPECT_EQ(Globals::BufferLength, 75);
  EXPECT_EQ(Globals::BufferCount, 4);
  EXPECT_EQ(Globals::OutputMode, 16);
  EXPECT_EQ(Globals::SampleRate, 44100);
  EXPECT_EQ(Globals::Bits, 16);
  EXPECT_EQ(Globals::Channels, 2);
  EXPECT_EQ(Globals::Resampling, 3);
  EXPECT_EQ(Globals::ResamplingPoints, 8);
  EXPECT_EQ(Globals::MaxNNAChannels, 128);
  EXPECT_EQ(Globals::MaxChannelsToMix, 256);
  EXPECT_TRUE(Globals::Dithering);
  EXPECT_TRUE(Globals::ClassicMode);
  EXPECT_TRUE(Globals::BorderEnabled);
  EXPECT_TRUE(Globals::MouseActive);
  EXPECT_TRUE(Globals::FBOTextureInterpolation);
  EXPECT_FALSE(Globals::Fullscreen);
  EXPECT_TRUE(Globals::OutputDeviceGUID.IsZero());
  EXPECT_EQ(Globals::ScreenColumns, 80);
  EXPECT_EQ(Globals::ScreenRows, 50);
  EXPECT_EQ(Globals::Page, 2);
  EXPECT_EQ(Globals::CurrentOctave, 4);
}

// Every setting written is read back: a save of changed values, then a load from the
// defaults, gives the same values again.
TEST_F(SettingsTest, WhatIsSavedLoadsBack) {
  Globals::BufferLength = 120;
  Globals::BufferCount = 7;
  Globals::OutputMode = 17;
  Globals::OutputDevice = 3;
  Globals::OutputDeviceGUID = Globals::ParseGUIDText("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  Globals::SampleRate = 48000;
  Globals::Bits = 33;
  Globals::Channels = 1;
  Globals::Resampling = 7;
  Globals::ResamplingPoints = 32;
  Globals::Dithering = false;
  Globals::MaxNNAChannels = 64;
  Globals::MaxChannelsToMix = 100;
  Globals::ClassicMode = false;
  Globals::CheckMouse = true;
  Globals::NoFrame = true;
  Globals::KeyboardType = 2;
  FormatChecker::DoCheckZIP = false;
  Globals::BorderEnabled = false;
  Globals::MouseActive = false;
  Globals::FlipStereo = true;
  Globals::TextureInterpolation = true;
  Globals::FBOTextureInterpolation = false;
  Globals::StartEndEffects = true;
  Globals::ResizeMode = false;
  Globals::ScreenSize.Width = 1024;
  Globals::ScreenSize.Height = 700;
  Globals::HighlightCurrentRow = true;
  Globals::MIDIInEnabled = true;
  Globals::MIDIInRecordNoteOff = false;
  Globals::MIDIInPitchBendDepth = 2;
  Globals::DirCacheSave = true;
  Globals::MIDIImportRowsPerBeat = 4;
  Globals::MIDIImportFullConvert = true;
  Globals::SaveConfig();

  MainCore::ResetUIState();
  MainCore::SetDefaultSettings();
  Globals::MIDIInEnabled = false;
  Globals::MIDIInRecordNoteOff = true;
  Globals::MIDIInPitchBendDepth = 12;
  Globals::HighlightCurrentRow = false;
  Load({});

  EXPECT_EQ(Globals::BufferLength, 120);
  EXPECT_EQ(Globals::BufferCount, 7);
  EXPECT_EQ(Globals::OutputMode, 17);
  EXPECT_EQ(Globals::OutputDevice, 3);
  EXPECT_EQ(Globals::GUIDText(Globals::OutputDeviceGUID), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(Globals::SampleRate, 48000);
  EXPECT_EQ(Globals::Bits, 33);
  EXPECT_EQ(Globals::Channels, 1);
  EXPECT_EQ(Globals::Resampling, 7);
  EXPECT_EQ(Globals::ResamplingPoints, 32);
  EXPECT_FALSE(Globals::Dithering);
  EXPECT_EQ(Globals::MaxNNAChannels, 64);
  EXPECT_EQ(Globals::MaxChannelsToMix, 100);
  EXPECT_FALSE(Globals::ClassicMode);
  EXPECT_TRUE(Globals::CheckMouse);
  EXPECT_TRUE(Globals::NoFrame);
  EXPECT_EQ(Globals::KeyboardType, 2);
  EXPECT_FALSE(FormatChecker::DoCheckZIP);
  EXPECT_FALSE(Globals::BorderEnabled);
  EXPECT_FALSE(Globals::MouseActive);
  EXPECT_TRUE(Globals::FlipStereo);
  EXPECT_TRUE(Globals::TextureInterpolation);
  EXPECT_FALSE(Globals::FBOTextureInterpolation);
  EXPECT_TRUE(Globals::StartEndEffects);
  EXPECT_FALSE(Globals::ResizeMode);
  EXPECT_EQ(Globals::ScreenSize.Width, 1024);
  EXPECT_EQ(Globals::ScreenSize.Height, 700);
  EXPECT_TRUE(Globals::HighlightCurrentRow);
  EXPECT_TRUE(Globals::MIDIInEnabled);
  EXPECT_FALSE(Globals::MIDIInRecordNoteOff);
  EXPECT_EQ(Globals::MIDIInPitchBendDepth, 2);
  EXPECT_TRUE(Globals::DirCacheSave);
  EXPECT_EQ(Globals::MIDIImportRowsPerBeat, 4);
  EXPECT_TRUE(Globals::MIDIImportFullConvert);

  const std::string Text = ReadConfig();
  EXPECT_NE(Text.find("configured=1"), std::string::npos);
  EXPECT_NE(Text.find("continuonspatternview=0"), std::string::npos);
  EXPECT_NE(Text.find("widthratio=16"), std::string::npos);
}

// The file's window and screen keys are read after the command line and win over it.
TEST_F(SettingsTest, DrawBorderInTheFileOverridesTheBorderOption) {
  struct Case {
    const char* File;
    const char* Arg;
    bool Border;
  } Cases[] = {
      {"[global]\ndrawborder=0\n", "+BORDER", false},
      {"[global]\ndrawborder=1\n", "-BORDER", true},
      {"", "-BORDER", false},
      {"", "/BORDER", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + C.Arg);
    WriteConfig(C.File);
    MainCore::ResetUIState();
    Load({C.Arg});
    EXPECT_EQ(Globals::BorderEnabled, C.Border);
  }
}

TEST_F(SettingsTest, CommandLineArguments) {
  struct Case {
    std::vector<std::string> Args;
    std::string FileName;
    bool FPS;
    int32_t BufferLength;
    int32_t BufferCount;
    int32_t KeyboardType;
  } Cases[] = {
      {{"song.xm"}, "song.xm", false, 75, 4, 0},
      // A later argument without a sign is an option with its first character dropped.
      {{"song.xm", "xfps"}, "song.xm", true, 75, 4, 0},
      {{"+FPS", "song.xm", "-fps"}, "song.xm", false, 75, 4, 0},
      {{"", "song.xm"}, "song.xm", false, 75, 4, 0},
      {{"+BUFFERLENGTH= 120", "/buffercount=8"}, "", false, 120, 8, 0},
      // Not an integer: the option is ignored.
      {{"+BUFFERLENGTH=abc", "+BUFFERCOUNT="}, "", false, 75, 4, 0},
      {{"-QWERTZ"}, "", false, 75, 4, 1},
      {{"+AZERTY", "+FULLSCREEN", "-log", "+unknown"}, "", false, 75, 4, 2},
      // An absolute path is a file; '/' starts an option only when it names one.
      {{"/no/such/dir/song.it", "/FPS"}, "/no/such/dir/song.it", true, 75, 4, 0},
      {{"/FPS", "/no/such/dir/song.it"}, "/no/such/dir/song.it", true, 75, 4, 0},
      {{"/tmp"}, "/tmp", false, 75, 4, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    MainCore::ResetUIState();
    Load(C.Args);
    EXPECT_EQ(Globals::CommandLineFileName, C.FileName);
    EXPECT_EQ(Globals::ShowFPS, C.FPS);
    EXPECT_EQ(Globals::BufferLength, C.BufferLength);
    EXPECT_EQ(Globals::BufferCount, C.BufferCount);
    EXPECT_EQ(Globals::KeyboardType, C.KeyboardType);
  }
}

TEST_F(SettingsTest, FirstStartOpensTheSettingsPage) {
  struct Case {
    const char* File; // nullptr: no config.ini
    std::vector<std::string> Args;
    bool Shown;
  } Cases[] = {
      {nullptr, {}, true},
      {"[global]\nconfigured=1\n", {}, false},
      {"\xEF\xBB\xBF[global]\nconfigured=1\n", {}, false}, // a byte-order mark first
      {"[global]\nconfigured=0\n", {}, true},
      {"[global]\nconfigured=yes\n", {}, true},
      {"[audio]\nbufferlength=75\n", {}, true},
      {"[global]\nconfigured=1\n", {"-CONFIG"}, true},
      {"[global]\nconfigured=1\n", {"+configuration"}, true},
      {"[global]\nconfigured=1\n", {"/CONFIG"}, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File != nullptr ? C.File : "(none)");
    fs::remove(Dir + "/config.ini");
    if (C.File != nullptr) WriteConfig(C.File);
    Platform::SetExecutablePathOverride(Dir + "/ombrivaster");
    Globals::InitConfigUnit(C.Args);
    Platform::SetExecutablePathOverride("");
    EXPECT_EQ(Globals::ProgramDirectory, Dir + "/");
    EXPECT_EQ(Globals::ShowSettingsAtStart, C.Shown);
  }
}

TEST_F(SettingsTest, ValuesThatAreNotNumbersKeepTheirDefaults) {
  WriteConfig("[audio]\nbufferlength=abc\nbuffercount=\n[audiodevice]\nmode=sixteen\nsamplerate=0x5622\n");
  Load({});
  EXPECT_EQ(Globals::BufferLength, 75);
  EXPECT_EQ(Globals::BufferCount, 4);
  EXPECT_EQ(Globals::OutputMode, 16);
  EXPECT_EQ(Globals::SampleRate, 22050); // hexadecimal is read
}

// Values the program cannot use are brought into its range (each with a note in the log).
TEST_F(SettingsTest, ValuesOutOfRangeAreBroughtIntoRange) {
  struct TCase {
    const char* Text;
    int32_t* Setting;
    int32_t Expected;
  };
  const TCase Cases[] = {
      {"[audiodevice]\nsamplerate=-44100\n", &Globals::SampleRate, 8000},
      {"[audiodevice]\nsamplerate=3\n", &Globals::SampleRate, 8000},
      {"[audiodevice]\nsamplerate=99999999\n", &Globals::SampleRate, 192000},
      {"[audiodevice]\nsamplerate=48000\n", &Globals::SampleRate, 48000},
      {"[audiodevice]\nbits=12\n", &Globals::Bits, 16},
      {"[audiodevice]\nbits=33\n", &Globals::Bits, 33},
      {"[audiodevice]\nchannels=0\n", &Globals::Channels, 1},
      {"[audiodevice]\nresampling=99\n", &Globals::Resampling, 12},
      {"[audiodevice]\nresamplingpoints=-8\n", &Globals::ResamplingPoints, 1},
      {"[audio]\nmaxnnachannels=100000\n", &Globals::MaxNNAChannels, 256},
      {"[global]\nscreenwidth=2000000000\nscreenheight=1000\n", &Globals::ScreenSize.Width, 16384},
      {"[global]\nscreenwidth=2000000000\nscreenheight=1000\n", &Globals::ScreenSize.Height, 1000},
      {"[global]\nfullscreenheight=99999\n", &Globals::FullscreenHeight, 16384},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    MainCore::SetDefaultSettings();
    WriteConfig(C.Text);
    Load({});
    EXPECT_EQ(*C.Setting, C.Expected);
  }
}

TEST_F(SettingsTest, DeviceGUIDText) {
  struct Case {
    const char* Text;
    const char* Read;
  } Cases[] = {
      {"  {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} ", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FZ}", "{00000000-0000-0000-0000-000000000000}"},
      {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{00000000-0000-0000-0000-000000000000}"},
      {"{0A1B2C3D:4E5F-6071-8293-A4B5C6D7E8F9}", "{00000000-0000-0000-0000-000000000000}"},
      {"garbage", "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    WriteConfig(std::string("[audiodevice]\ndeviceguid=") + C.Text + "\n");
    Load({});
    EXPECT_EQ(Globals::GUIDText(Globals::OutputDeviceGUID), C.Read);
  }
}

TEST_F(SettingsTest, ScreenRatioChoosesTheBaseSize) {
  WriteConfig("[screen]\nwidthratio=4\nheightratio=3\n[global]\nscreenwidth=100\nscreenheight=100\n");
  Load({});
  EXPECT_EQ(Globals::ScreenColumns, 80);
  EXPECT_EQ(Globals::ScreenRows, 60);
  EXPECT_EQ(Globals::ScreenSize.Width, 640);
  EXPECT_EQ(Globals::ScreenSize.Height, 480);
  Globals::SaveConfig();
  TINI Saved(Dir + "/config.ini");
  EXPECT_EQ(Saved.ReadInteger("screen", "widthratio", 0), 4);
  EXPECT_EQ(Saved.ReadInteger("screen", "heightratio", 0), 3);
  Globals::SelectScreenRatio(16, 10);
  Globals::ApplyScreenRatio();
}

TEST_F(SettingsTest, ResamplingTableSwitchLastsOneRun) {
  WriteConfig("[audio]\nresamplinglut=3\n");
  Load({});
  EXPECT_EQ(Globals::ResamplingLUT, 3);
  Globals::SaveConfig();
  EXPECT_EQ(TINI(Dir + "/config.ini").ReadInteger("audio", "resamplinglut", -1), 0);
  Load({});
  EXPECT_EQ(Globals::ResamplingLUT, 0);
}

TEST_F(SettingsTest, FullScreenSizes) {
  WriteConfig("[global]\nfullscreen=1\nfullscreenwidth=1920\nfullscreenheight=1080\n"
              "screenwidth=800\nscreenheight=600\n");
  Load({});
  EXPECT_TRUE(Globals::Fullscreen);
  EXPECT_EQ(Globals::ScreenSize.Width, 1920);
  EXPECT_EQ(Globals::ScreenSize.Height, 1080);
  EXPECT_EQ(Globals::WindowedScreenSize.Width, 800);
  EXPECT_EQ(Globals::WindowedScreenSize.Height, 600);
  EXPECT_EQ(Globals::ViewSize.Width, 1920);
  // An exit in full screen keeps the full-screen size as the screen size.
  Globals::SaveConfig();
  TINI Saved(Dir + "/config.ini");
  EXPECT_EQ(Saved.ReadInteger("global", "screenwidth", 0), 1920);
  EXPECT_EQ(Saved.ReadInteger("global", "screenheight", 0), 1080);

  // Sizes below the screen's base size are raised to it.
  WriteConfig("[global]\nfullscreenwidth=10\nscreenwidth=20\nscreenheight=30\n");
  Load({});
  EXPECT_FALSE(Globals::Fullscreen);
  EXPECT_EQ(Globals::FullscreenWidth, 640);
  EXPECT_EQ(Globals::ScreenSize.Width, 640);
  EXPECT_EQ(Globals::ScreenSize.Height, 400);
}

// A saved window size the screen cannot hold, or none at all: the window opens within
// the screen (here 1280 x 1024) and config.ini gets back the size it had.
TEST_F(SettingsTest, ASavedSizeOpensWithinTheScreenAndIsWrittenBackAsUsed) {
  WindowTestSupport::EnvScope Runtime("XDG_RUNTIME_DIR", Dir.c_str());
  WindowTestSupport::EnvScope Driver("SDL_VIDEODRIVER", "offscreen");
  std::vector<std::string> Messages;
  UnitWin32Core::SetMessageBoxHook([&Messages](const std::string& Text) { Messages.push_back(Text); });
  UnitWin32Core::SetScreenAreaQuery([](int32_t& W, int32_t& H) {
    W = 1280;
    H = 1024;
    return true;
  });
  struct TCase {
    const char* Saved;
    int32_t Width, Height;
  };
  const TCase Cases[] = {{"2147483647", 1280, 1024}, {"0", 640, 400}, {"-1", 640, 400}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Saved);
    MainCore::SetDefaultSettings();
    WriteConfig(std::string("[global]\nscreenwidth=") + C.Saved + "\nscreenheight=" + C.Saved + "\n");
    Load({});
    ASSERT_TRUE(MainCore::Steps::InitWindow()) << (Messages.empty() ? "" : Messages.back());
    EXPECT_EQ(UnitWin32Core::ClientWidth, C.Width);
    EXPECT_EQ(UnitWin32Core::ClientHeight, C.Height);
    MainCore::Steps::DoneWindow();
    Globals::SaveConfig();
    TINI Saved(Dir + "/config.ini");
    EXPECT_EQ(Saved.ReadInteger("global", "screenwidth", 0), C.Width);
    EXPECT_EQ(Saved.ReadInteger("global", "screenheight", 0), C.Height);
  }
  UnitWin32Core::SetScreenAreaQuery({});
  UnitWin32Core::SetMessageBoxHook({});
  UnitWin32Core::SetHandlers({});
  UnitWin32Core::SetConfigQuery({});
}

// Every config.ini key with a value other than its default, in the order and format a
// fresh file has them: the program's, then the pages' (EveryPageKey).
const char* const EveryProgramKey = R"([global]
configured=1
mouseactive=0
drawborder=0
textureinterpolation=1
fbotextureinterpolation=0
startendeffects=1
fullscreen=0
fullscreenwidth=1280
fullscreenheight=1024
screenwidth=1024
screenheight=700
resizemode=0
keyboardtype=2
multichannelplayback=1
checkmouse=1
classicmode=0
noframe=1
flipstereo=1
docheckzip=0

[audio]
bufferlength=120
buffercount=7
dithering=0
resamplinglut=0
maxnnachannels=64
maxchannelstomix=100

[audiodevice]
mode=17
device=3
deviceguid={01234567-89AB-CDEF-0123-456789ABCDEF}
samplerate=48000
bits=33
channels=1
resampling=7
resamplingpoints=32

[patterneditor]
centralisecursor=1
highlightcurrentrow=1
continuonspatternview=1

[midiin]
enabled=1
record=1
recordnoteoff=0
recordpitchbend=0
recordvelocity=1
recorddelay=0
device=5
recordstart=2
pitchbenddepth=2

[dircache]
save=1

[midiimport]
rowsperbeat=4
patternsize=128
scan=1
fullmodconvert=1

[screen]
widthratio=4
heightratio=3
)";

// The pages' keys: the directories, the info page's layout and the palette.
std::string EveryPageKey() {
  std::string Text = "\n[directories]\nmodules=/mods/\nsamples=/samples/\ninstruments=/instruments/\n"
                     "\n[pageinfo]\npages=4\nshowinstrumentname=1\nvelocitymode=1\n";
  const int32_t Modes[] = {1, 2, 3, 4, 9};
  for (int32_t Slot = 0; Slot < 5; ++Slot)
    Text += "\n[pageinfopage" + std::to_string(Slot) + "]\nmode=" + std::to_string(Modes[Slot]) +
            "\nheight=" + std::to_string(10 + Slot) + "\nfirstchannel=" + std::to_string(1 + Slot) + "\n";
  for (int32_t Colour = 0; Colour < 16; ++Colour)
    Text += "\n[palettecolor" + std::to_string(Colour) + "]\nred=" + std::to_string(63 - Colour) +
            "\nblue=" + std::to_string(1 + 2 * Colour) + "\ngreen=" + std::to_string(40 + Colour) + "\n";
  return Text;
}

const std::string EveryKey = EveryProgramKey + EveryPageKey();

// Text with the line ends the settings file has.
std::string CRLF(const std::string& Text) {
  std::string Out;
  for (char C : Text) Out += C == '\n' ? std::string("\r\n") : std::string(1, C);
  return Out;
}

// ASCII text as an editor saves it in UTF-16, its byte-order mark first.
std::string UTF16(const std::string& Text, bool BigEndian) {
  std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char C : Text) Bytes += BigEndian ? std::string{'\0', C} : std::string{C, '\0'};
  return Bytes;
}

// The forms in which editors save the file: plain UTF-8, UTF-8 after one or two
// byte-order marks, and UTF-16 in either byte order. Each is read as the same text.
const struct {
  const char* What;
  std::string (*Encode)(const std::string&);
} Encodings[] = {
    {"no byte-order mark", [](const std::string& T) { return T; }},
    {"a byte-order mark first", [](const std::string& T) { return "\xEF\xBB\xBF" + T; }},
    {"two byte-order marks first", [](const std::string& T) { return "\xEF\xBB\xBF\xEF\xBB\xBF" + T; }},
    {"UTF-16 little-endian", [](const std::string& T) { return UTF16(T, false); }},
    {"UTF-16 big-endian", [](const std::string& T) { return UTF16(T, true); }},
};

// The settings that the defaults of a start do not reset (they come from the unit's
// start-up or keep their first values), set to their start values.
void ResetTheRest() {
  Globals::MIDIInEnabled = Globals::MIDIInRecord = Globals::MIDIInRecordVelocity = false;
  Globals::MIDIInRecordNoteOff = Globals::MIDIInRecordPitchBend = Globals::MIDIInRecordDelay = true;
  Globals::MIDIInDevice = Globals::MIDIInRecordStart = 0;
  Globals::MIDIInPitchBendDepth = 12;
  Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuousPatternView = false;
  Globals::MultichannelPlayback = Globals::FlipStereo = false;
  Globals::FullscreenWidth = Globals::FullscreenHeight = 0;
  Globals::OutputDeviceGUID = TGUID();
  Globals::SetDefaultDirectories();
}

// The whole file: every key written from its setting in one form, and every key read
// back into it (a key that was not read would be written with its default the second
// time).
TEST_F(SettingsTest, EveryKeyIsWrittenAndReadBack) {
  Globals::SaveConfig();
  const std::string Defaults = ReadConfig();
  fs::remove(Dir + "/config.ini");

  for (const auto& Encoding : Encodings) {
    SCOPED_TRACE(Encoding.What);
    MainCore::ResetUIState();
    MainCore::SetDefaultSettings();
    ResetTheRest();
    Globals::SelectScreenRatio(16, 10);
    WriteConfig(Encoding.Encode(EveryKey));
    Load({});
    fs::remove(Dir + "/config.ini");
    Globals::SaveConfig();
    EXPECT_EQ(ReadConfig(), CRLF(EveryKey));
    EXPECT_EQ(Globals::ScreenColumns, 80);
    EXPECT_EQ(Globals::ScreenRows, 60);
  }

  MainCore::ResetUIState();
  MainCore::SetDefaultSettings();
  ResetTheRest();
  Globals::SelectScreenRatio(16, 10);
  Load({});
  fs::remove(Dir + "/config.ini");
  Globals::SaveConfig();
  EXPECT_EQ(ReadConfig(), CRLF(EveryKey));

  // Each line differs from the defaults' but the three that are always written alike.
  std::istringstream Every(CRLF(EveryKey)), Default(Defaults);
  std::string A, B;
  int32_t Same = 0;
  while (std::getline(Every, A) && std::getline(Default, B))
    if (A == B && A.find('=') != std::string::npos) {
      SCOPED_TRACE(A);
      EXPECT_TRUE(A == "configured=1\r" || A == "resamplinglut=0\r" || A == "fullscreen=0\r");
      ++Same;
    }
  EXPECT_EQ(Same, 3);
  Globals::SelectScreenRatio(16, 10);
  Globals::ApplyScreenRatio();
}

// A file as users keep it: every section, in an order of their own, with keys and
// sections the program does not know, comments and a header in capitals. A start and a
// save give it back byte for byte.
TEST_F(SettingsTest, AStartAndASaveGiveTheFileBackAsItWas) {
  const std::string Every = CRLF(EveryKey);
  const auto Section = [&](const std::string& Name) {
    const size_t Start = Every.find("[" + Name + "]\r\n");
    const size_t End = Every.find("\r\n[", Start);
    return Every.substr(Start, End == std::string::npos ? std::string::npos : End + 2 - Start);
  };
  const auto Without = [](std::string Text, const std::string& Part) { return Text.erase(Text.find(Part), Part.size()); };
  std::string File = Every;
  for (const char* Moved : {"screen", "directories", "palettecolor7"}) File = Without(File, Section(Moved));
  File = "; kept by hand\r\n[future]\r\nlevel=3\r\n;note=1\r\n\r\n" + Section("palettecolor7") +
         Section("directories") + File + "\r\n" + Section("screen") + "\r\n[plugins]\r\npath=/opt/x\r\n";
  // Lines of the program's own sections that it does not know: after the header, among
  // the keys, at the end.
  const auto InsertAfter = [&](const std::string& Line, const std::string& Added) {
    const size_t At = File.find(Line);
    ASSERT_NE(At, std::string::npos) << Line;
    File.insert(At + Line.size(), Added);
  };
  InsertAfter("[audio]\r\n", "latency=low\r\n");
  InsertAfter("firstchannel=3\r\n", "colour=red\r\n");
  InsertAfter("heightratio=3\r\n", "zoom=2\r\n");
  File.replace(File.find("[audio]"), 7, "[AUDIO]");

  // Also in every form editors save it in, which the save turns into plain UTF-8, with a
  // comment or a header (whose keys must stay in its section) as its first line.
  const std::string Headed = File.substr(File.find("[future]"));
  struct TStart {
    std::string What, Read, Written;
  };
  std::vector<TStart> Starts;
  for (const auto& Encoding : Encodings) {
    Starts.push_back({Encoding.What + std::string(", a comment first"), Encoding.Encode(File), File});
    Starts.push_back({Encoding.What + std::string(", a header first"), Encoding.Encode(Headed), Headed});
  }
  for (const TStart& Start : Starts) {
    SCOPED_TRACE(Start.What);
    MainCore::ResetUIState();
    MainCore::SetDefaultSettings();
    ResetTheRest();
    Globals::SelectScreenRatio(16, 10);
    std::ofstream(Dir + "/config.ini", std::ios::binary) << Start.Read;
    Load({});
    EXPECT_EQ(Globals::BufferLength, 120) << "the section in capitals is read";
    EXPECT_EQ(Globals::ModulesDirectory, "/mods/");
    EXPECT_EQ(Globals::Palette[7].Red, 56);
    Globals::SaveConfig();
    EXPECT_EQ(ReadConfig(), Start.Written);
  }
  Globals::SelectScreenRatio(16, 10);
  Globals::ApplyScreenRatio();
}

// The rows that keep a text: the folders the file browsers start in.
std::vector<const SettingsTable::TSetting*> FolderRows() {
  std::vector<const SettingsTable::TSetting*> Rows;
  const auto Add = [&](std::span<const SettingsTable::TSetting> Table) {
    for (const SettingsTable::TSetting& Row : Table)
      if (std::holds_alternative<std::string*>(Row.Variable)) Rows.push_back(&Row);
  };
  Add(Globals::Settings());
  for (const Pages::TPageNumber Page : Pages::CreateOrder)
    if (const auto Settings = Pages::Record(Page).Settings) Add(Settings());
  return Rows;
}

// A folder the program stored is the folder it reads at the next start, whatever bytes
// its name holds, and the next quit writes it again as it was; a line of random bytes
// among the keys does not come back.
TEST_F(SettingsTest, AStoredFolderComesBackWhateverBytesItsNameHolds) {
  const auto Folders = FolderRows();
  std::vector<std::string> Keys;
  for (const SettingsTable::TSetting* Row : Folders) Keys.push_back(Row->Section + "/" + Row->Key);
  ASSERT_EQ(Keys, (std::vector<std::string>{"directories/modules", "directories/samples",
                                            "directories/instruments"}));
  const struct {
    const char* What;
    std::string Name;
  } Names[] = {
      {"Latin-1", "caf\xE9"},
      {"not UTF-8", "\xC3\x28"},
      {"UTF-8", "caf\xC3\xA9"},
  };
  const std::string RandomBytes = "\x9B\xFF\x13\xC7\x80\x01\xFE\r\n";
  for (const SettingsTable::TSetting* Row : Folders)
    for (const auto& Name : Names) {
      SCOPED_TRACE(Row->Key + ": " + Name.What);
      std::string& Setting = *std::get<std::string*>(Row->Variable);
      const std::string Folder = Dir + "/" + Name.Name + "/";
      fs::remove(Dir + "/config.ini");
      Globals::SetDefaultDirectories();
      Setting = Folder;
      Globals::SaveConfig(); // a quit
      const std::string Written = ReadConfig();
      ASSERT_NE(Written.find("\r\n" + Row->Key + "=" + Folder + "\r\n"), std::string::npos);

      std::string Damaged = Written;
      Damaged.insert(Damaged.find("[" + Row->Section + "]\r\n") + Row->Section.size() + 4, RandomBytes);
      WriteConfig(Damaged);
      Globals::SetDefaultDirectories();
      Load({}); // the next start
      EXPECT_EQ(Setting, Folder);
      Globals::SaveConfig(); // the next quit
      EXPECT_EQ(ReadConfig(), Written);
    }
  Globals::SetDefaultDirectories();
}

// config.ini is read at start-up and written once at shut-down: neither the start (the
// settings, the pages as they are made) nor a page as it is freed writes it. A write
// replaces the file, which then has another inode.
class ConfigWrites : public CoreTestSupport::TCoreFixture {
protected:
  void TearDown() override {
    TCoreFixture::TearDown();
    MainCore::ResetUIState(); // the palette read from the test's file goes
  }
};

TEST_F(ConfigWrites, AStartWritesNothingAndAQuitWritesOnce) {
  const std::string Name = Globals::ConfigFileName();
  std::ofstream(Name, std::ios::binary) << "[global]\r\nconfigured=1\r\n\r\n[palettecolor1]\r\nred=5\r\n";
  const auto Inode = [&] {
    struct stat St {};
    return stat(Name.c_str(), &St) == 0 ? St.st_ino : ino_t(0);
  };
  const ino_t Read = Inode();
  MainCore::LoadSettings({});
  Globals::LoadScreenConfig();
  CreatePagesOnTheBaseScreen();
  EXPECT_EQ(Globals::Palette[1].Red, 5) << "the pages' keys are read with the settings";
  EXPECT_EQ(Inode(), Read) << "the start wrote config.ini";

  Globals::SaveConfig();
  const ino_t Saved = Inode();
  EXPECT_NE(Saved, Read);
  MainCore::Steps::DestroyPages();
  EXPECT_EQ(Inode(), Saved) << "a page wrote config.ini as it was freed";
  EXPECT_EQ(TINI(Name).ReadInteger("palettecolor1", "red", -1), 5);
}

// A damaged value of each integer key: what the start makes of it.
TEST_F(SettingsTest, DamagedValuesOfEveryIntegerKey) {
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Text;
    const int32_t* Setting;
    int32_t Expected;
  };
  const int32_t* const Width = &Globals::ScreenSize.Width;
  const TCase Cases[] = {
      {"global", "keyboardtype", "-7", &Globals::KeyboardType, -7},
      {"global", "fullscreenwidth", "-5", &Globals::FullscreenWidth, 640},
      {"global", "fullscreenwidth", "$7FFFFFFF", &Globals::FullscreenWidth, 16384},
      {"global", "fullscreenheight", "0", &Globals::FullscreenHeight, 400},
      {"global", "screenwidth", "-1", Width, 640},
      {"global", "screenheight", "40000", &Globals::ScreenSize.Height, 16384},
      {"audio", "bufferlength", "100000", &Globals::BufferLength, 100000},
      {"audio", "buffercount", "-3", &Globals::BufferCount, -3},
      {"audio", "resamplinglut", "-1", &Globals::ResamplingLUT, -1},
      {"audio", "maxnnachannels", "0", &Globals::MaxNNAChannels, 1},
      {"audio", "maxnnachannels", "257", &Globals::MaxNNAChannels, 256},
      {"audio", "maxchannelstomix", "-9", &Globals::MaxChannelsToMix, -9},
      {"audiodevice", "mode", "99", &Globals::OutputMode, 99},
      {"audiodevice", "device", "-2", &Globals::OutputDevice, -2},
      {"audiodevice", "samplerate", "7999", &Globals::SampleRate, 8000},
      {"audiodevice", "samplerate", "192001", &Globals::SampleRate, 192000},
      {"audiodevice", "bits", "0", &Globals::Bits, 16},
      {"audiodevice", "bits", "81", &Globals::Bits, 81},
      {"audiodevice", "channels", "9", &Globals::Channels, 8},
      {"audiodevice", "resampling", "-1", &Globals::Resampling, 0},
      {"audiodevice", "resamplingpoints", "1025", &Globals::ResamplingPoints, 1024},
      {"midiin", "device", "-1", &Globals::MIDIInDevice, -1},
      {"midiin", "recordstart", "3", &Globals::MIDIInRecordStart, 0},
      {"midiin", "recordstart", "-1", &Globals::MIDIInRecordStart, 0},
      {"midiin", "pitchbenddepth", "0", &Globals::MIDIInPitchBendDepth, 0},
      {"midiimport", "rowsperbeat", "-4", &Globals::MIDIImportRowsPerBeat, -4},
      {"midiimport", "patternsize", "99999", &Globals::MIDIImportPatternSize, 99999},
  };
  for (const TCase& C : Cases) {
    const std::string Text = std::string("[") + C.Section + "]\n" + C.Key + "=" + C.Text + "\n";
    SCOPED_TRACE(Text);
    MainCore::SetDefaultSettings();
    ResetTheRest();
    WriteConfig(Text);
    Load({});
    EXPECT_EQ(*C.Setting, C.Expected);
  }
}

TEST(ConfigDirectory, TheProgramFolderWhenWritableElseTheUsersConfigFolder) {
  char Template[] = "/tmp/ombri-configdir-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const std::string Root = Template;
  const std::string Program = Root + "/program";
  fs::create_directories(Program);
  EXPECT_EQ(Globals::ResolveConfigDirectory(Program, Root + "/xdg", Root + "/home"), Program + "/");

  // A folder that cannot take the file (here: one that does not exist).
  const std::string Missing = Root + "/missing";
  const std::string XDG = Globals::ResolveConfigDirectory(Missing, Root + "/xdg", Root + "/home");
  EXPECT_EQ(XDG, Root + "/xdg/ombrivaster/");
  EXPECT_TRUE(fs::is_directory(XDG));
  EXPECT_EQ(Globals::ResolveConfigDirectory(Missing, "", Root + "/home"), Root + "/home/.config/ombrivaster/");
  EXPECT_TRUE(fs::is_directory(Root + "/home/.config/ombrivaster"));
  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  EXPECT_EQ(Globals::ResolveConfigDirectory(Missing, "rel", Root + "/home"), Root + "/home/.config/ombrivaster/");

  // A folder without write permission, where the user is bound by it.
  fs::permissions(Program, fs::perms::owner_write, fs::perm_options::remove);
  if (access(Program.c_str(), W_OK) != 0) {
    EXPECT_EQ(Globals::ResolveConfigDirectory(Program, Root + "/xdg", ""), Root + "/xdg/ombrivaster/");
  }
  fs::permissions(Program, fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(Root);
}

}  // namespace SettingsTest
