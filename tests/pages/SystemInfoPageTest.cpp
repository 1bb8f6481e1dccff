// The system information page on the recorder with the shell's engine: the report for
// outputs of several shapes (none, six channels, float stereo), the names of the
// resampling modes, the cursor texture's lines, the memo fitted to the screen, and the
// report rebuilt and scrolled home by Ctrl+F11.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/settings/PageSettings.h"
#include "pages/settings/PageSettingsControls.h"
#include "pages/sysinfo/PageSystemInfo.h"
#include "pages/sysinfo/PageSystemInfoControls.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/gl/GLScreen.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"

namespace SystemInfoPageTest {

namespace {

// Sets the globals a system report is built from, rebuilds the report and compares its text line
// by line. Tests change the sound output, the mixer settings or the cursor texture, call
// PageSystemInfo::Refresh, or send the page's key, and read the memo back through Lines. Expected
// lines are found by index, so an added or dropped report line shifts each check after it. The
// output and the texture are shared globals: a test that takes the output away must put it back,
// and TearDown removes the texture.
class SystemInfoPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgSystemInfo;
  }
  void TearDown() override {
    // A texture left here would add its lines under the mouse heading of the next test's report,
    // which expects none there.
    Globals::MouseCursorTexture.reset();
    MainCore::Steps::DestroyPages();
    // Drops the sound modes that a test may have built from its own device sources.
    SystemInfo::Clear();
    TPageFixture::TearDown();
  }
  // An output as a driver leaves it once opened.
  void OpenAs(const char* API, const char* Device, int32_t Rate, int32_t Bits, int32_t Channels, bool Float) {
    // Only the fields are written and no device is opened, so any shape can be reported. The
    // buffer figures below stay the same for each shape; the 11 ms is not worked out from Rate.
    TEngineSound& S = Sound();
    S.APIName = API;
    S.DeviceName = Device;
    S.SampleRate = Rate;
    S.Bits = Bits;
    S.Channels = Channels;
    S.FloatOutput = Float;
    S.BufferCount = 3;
    S.FramesPerBuffer = 512;
    S.BufferLengthMs = 11;
  }
  // The lines of the memo's text, without their ends.
  std::vector<std::string> Lines() {
    std::vector<std::string> Result;
    std::string Line;
    for (char C : PageSystemInfo::Controls().Memo->Text) {
      // A carriage return ends a line instead of separating two, so text left over after the last
      // one is a failure, reported below without stopping the test.
      if (C != '\r') {
        Line += C;
        continue;
      }
      Result.push_back(Line);
      Line.clear();
    }
    EXPECT_TRUE(Line.empty()) << "the last line has no end";
    return Result;
  }
};

TEST_F(SystemInfoPage, ReportFollowsTheOutputsShape) {
  // The part of the report after the audio lines when no cursor texture is set. The last, empty
  // entry comes from a second line end that closes the text.
  const std::vector<std::string> Tail = {"| ", "! Video:", "?  Using OpenGL rendering", "| ", "! Mouse sprite:",
                                         "| ", ""};
  auto WithTail = [&Tail](std::vector<std::string> Head) {
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
  };

  // No output at all: the audio heading stands alone.
  TEngineSound* Output = Globals::Sound;
  Globals::Sound = nullptr;
  PageSystemInfo::Refresh();
  // Put back before the check, because the steps that follow fill in and report this output again.
  Globals::Sound = Output;
  EXPECT_EQ(Lines(), WithTail({"|", "! Audio:"}));

  Globals::TrackMixer->Dithering = true;
  Globals::TrackMixer->ResamplingMode = 3;
  Globals::TrackMixer->MaxChannelsToMix = 200;
  Track().SetBackgroundChannelCount(64);
  OpenAs("ASIO", "system", 48000, 24, 6, false);
  PageSystemInfo::Refresh();
  // One buffer is frames times channels times bytes per sample: 512 * 6 * 3 = 9216. Six channels
  // are given as a number, while one and two are written as mono and stereo.
  EXPECT_EQ(Lines(), WithTail({"|", "! Audio:", "?  Using ASIO API", "?  Using system device",
                               "?  Using 3x 512 samples buffers (11 ms)", "?  Using 48000 Hz, 24 bit, 6 channel output",
                               "?  A buffer is 9216 bytes big",
                               "?  TPDF dithering with 2nd-order noise shaping is used",
                               "?  The default resampling algorithm is \"PolyphaseFIR\"", "?  64 max. NNA channels",
                               "?  200 max. channels to mix"}));

  // Float stereo through the default device of the queued SDL output.
  Globals::TrackMixer->Dithering = false;
  OpenAs("WaveOut", "WaveMapper", 44100, 32, 2, true);
  PageSystemInfo::Refresh();
  const std::vector<std::string> Got = Lines();
  // Stops the test before the indexed checks below could read past the end of a short report.
  ASSERT_GE(Got.size(), 9u);
  EXPECT_EQ(Got[2], "?  Using WaveOut API");
  EXPECT_EQ(Got[3], "?  Using default device");
  EXPECT_EQ(Got[5], "?  Using 44100 Hz, 32 bit (IEEE) stereo output");
  // 512 frames * 2 channels * 4 bytes = 4096.
  EXPECT_EQ(Got[6], "?  A buffer is 4096 bytes big");
  EXPECT_EQ(Got[7], "?  TPDF dithering with 2nd-order noise shaping is not used");

  OpenAs("DirectSound", "Speakers", 22050, 8, 1, false);
  PageSystemInfo::Refresh();
  EXPECT_EQ(Lines()[2], "?  Using DirectSound API");
  EXPECT_EQ(Lines()[5], "?  Using 22050 Hz, 8 bit mono output");
}

// Each output is named in the report as the settings page's Mode list names it: the
// report of the output each mode makes against the catalogue's names on that page.
TEST_F(SystemInfoPage, EveryOutputHasTheNameTheSettingsPageShows) {
  // Made-up devices, one for each kind of output, keep the mode list the same on any machine.
  TSoundCatalogueSources Sources;
  Sources.WaveOutCount = [] { return 1; };
  Sources.WaveOutCaps = [](int32_t, std::string& Name, uint32_t& Formats) {
    Name = "Speakers";
    Formats = 0xFFFF;
    return true;
  };
  Sources.DirectSoundEnumerate = [](const std::function<bool(const TGUID*, const std::string&)>& Visit) {
    TGUID G;
    G.D1 = 7;
    Visit(&G, "Ring");
  };
  Sources.DirectSoundCaps = [](const TGUID&, uint32_t& Min, uint32_t& Max, uint32_t& Flags) {
    Min = 44100;
    Max = 44100;
    Flags = 15;
    return true;
  };
  Sources.AsioDrivers = [] { return std::vector<TAsioDriverInfo>{{TGUID{}, "Low", ""}}; };
  SystemInfo::BuildSoundModes(Sources);
  // SetUp made the settings page before this catalogue was built, so its controls are made anew to
  // list these modes. ModeList refers into the new controls and must be taken after this.
  Pages::DestroyControls(Pages::pgSettings);
  Pages::CreateControls(Pages::pgSettings);
  const std::vector<std::string>& ModeList = PageSettings::Controls().DeviceLists[DeviceCascade::lvMode]->Items;
  MainCore::SetSoundOutputFactory(nullptr); // the outputs the modes really make
  ASSERT_EQ(ModeList.size(), 4u);
  for (size_t I = 0; I < ModeList.size(); ++I) {
    // Relies on the list items standing in the same order as SoundModes.
    const int32_t Mode = SystemInfo::SoundModes[I].Mode;
    SCOPED_TRACE(Mode);
    const std::unique_ptr<TEngineSound> Output = MainCore::MakeSoundOutput(Mode, nullptr);
    // Only the API name comes from the output just made; it is copied onto the engine's own
    // output, which is the one the report describes.
    OpenAs(Output->APIName.c_str(), "Device", 44100, 16, 2, false);
    PageSystemInfo::Refresh();
    EXPECT_EQ(Lines()[2], "?  Using " + ModeList[I] + " API");
    if (Mode == 18) {
      EXPECT_EQ(PageSettings::Controls().ASIOPanel->Caption, ModeList[I] + " Panel");
    }
  }
  // The loop only compares the two pages with each other, so a wrong name shared by both would
  // pass it; this pins the names themselves.
  EXPECT_EQ(ModeList, (std::vector<std::string>{"None", "WaveOut", "DirectSound", "ASIO"}));
}

TEST_F(SystemInfoPage, ResamplingNames) {
  struct TCase {
    int32_t Mode, Points;
    const char* Name;
  };
  // The points matter for mode 12, where 8 and 1024 give a name but 48 and 2048 do not. Mode 3 is
  // covered by the test of the output's shape.
  const TCase Cases[] = {{0, 0, "Nearest"},       {1, 0, "Linear Interpolation"}, {2, 0, "CubicSpline"},
                         {4, 0, "FastSINC8"},     {11, 0, "FastSINC1024"},        {12, 8, "SINC8"},
                         {12, 1024, "SINC1024"},  {12, 48, "Unknown"},            {12, 2048, "Unknown"},
                         {13, 8, "Unknown"},      {-1, 0, "Unknown"}};
  for (const TCase& C : Cases) {
    Globals::TrackMixer->ResamplingMode = C.Mode;
    Globals::TrackMixer->ResamplingPoints = C.Points;
    PageSystemInfo::Refresh();
    EXPECT_EQ(Lines()[8], std::string("?  The default resampling algorithm is \"") + C.Name + "\"")
        << C.Mode << "/" << C.Points;
  }
}

TEST_F(SystemInfoPage, CursorTextureLines) {
  Globals::MouseCursorTexture = std::make_unique<TTexture>(32, 32, 32);
  Globals::MouseCursorTexture->SetColorKey(0x12345678);
  TEngineSound* Output = Globals::Sound;
  Globals::Sound = nullptr; // the audio lines stay out of the way
  PageSystemInfo::Refresh();
  Globals::Sound = Output;
  std::vector<std::string> Got = Lines();
  // Two audio lines, four up to the blank after the video block, the mouse heading, three texture
  // lines and two closing lines make 12.
  ASSERT_EQ(Got.size(), 12u);
  EXPECT_EQ(Got[7], "?  32x32 pixels with 32 bit color depth (4 bytes per pixel)");
  // 32 * 32 * 4 = 4096 bytes, which is 4.0 kb and rounds to 0.0 mb.
  EXPECT_EQ(Got[8], "?  4096 bytes (4.0 kb, 0.0 mb) per blit");
  EXPECT_EQ(Got[9], "?  Using alpha blending");
  EXPECT_EQ(Got[10], "| ");

  // A big texture without a colour key: sizes past a megabyte, and no blending.
  Globals::MouseCursorTexture = std::make_unique<TTexture>(1024, 600, 24);
  PageSystemInfo::Refresh();
  Got = Lines();
  // With the output back, the audio block has 11 lines instead of 2, so the texture lines move
  // down by 9, from 7 to 16.
  ASSERT_EQ(Got.size(), 21u);
  EXPECT_EQ(Got[16], "?  1024x600 pixels with 24 bit color depth (3 bytes per pixel)");
  // 1024 * 600 * 3 = 1843200; divided by 1024 that is 1800.0 kb, and again 1.76, shown as 1.8 mb.
  EXPECT_EQ(Got[17], "?  1843200 bytes (1800.0 kb, 1.8 mb) per blit");
  EXPECT_EQ(Got[18], "x  Using no alpha blending");
}

TEST_F(SystemInfoPage, BoxAndMemoFillTheScreen) {
  struct TCase {
    int32_t Columns, Rows;
  };
  for (const TCase C : {TCase{80, 50}, TCase{100, 60}}) {
    Globals::ScreenWidth = C.Columns * 8;
    Globals::ScreenHeight = C.Rows * 8;
    // Hides the fixture's recorder with one of this case's size; the scope directs the drawing to
    // it for this pass only.
    Screen::TScreenRecorder Recorder{C.Columns, C.Rows};
    Screen::TRecorderScope Scope{Recorder};
    Probed([&] { return Pages::Draw(); });
    const TCustomStatic& Box = *PageSystemInfo::Controls().Box;
    EXPECT_EQ(Box.X, 1);
    EXPECT_EQ(Box.Y, 12);
    EXPECT_EQ(Box.Width, C.Columns - 2);
    // At 50 rows the box is 37 high and covers rows 12 to 48, leaving the last row free. The memo
    // lies one cell inside it on each side.
    EXPECT_EQ(Box.Height, C.Rows - 13);
    const TCustomFixedMemo& Memo = *PageSystemInfo::Controls().Memo;
    EXPECT_EQ(Memo.X, 2);
    EXPECT_EQ(Memo.Y, 13);
    EXPECT_EQ(Memo.Width, C.Columns - 4);
    EXPECT_EQ(Memo.Height, C.Rows - 15);
    // The headings in their colour, after the invisible colour codes.
    EXPECT_EQ(Recorder.Text(2, 14, 7), " Audio:");
    // The memo starts at row 13, so row 14 is its second line. The leading mark takes no cell,
    // which puts the A of the heading in column 3.
    EXPECT_EQ(Recorder.Cell(3, 14).Foreground, 5);
    EXPECT_EQ(Globals::CurrentPageInfo.Title, "System Info (Ctrl+F11)");
    EXPECT_EQ(Globals::LastDrawnPage, Pages::pgSystemInfo);
  }
}

TEST_F(SystemInfoPage, CtrlF11RebuildsTheReportFromTheTop) {
  // Starts on another page with a scrolled memo and no Refresh call, so the key alone must switch,
  // rebuild, scroll home and focus.
  Globals::Page = Pages::pgPatternEditor;
  OpenAs("ASIO", "system", 48000, 16, 2, false);
  TCustomFixedMemo& Memo = *PageSystemInfo::Controls().Memo;
  Memo.ScrollY = 5;
  Memo.ScrollX = 3;
  Probed([&] { return MainCore::HandleKey(KeyEvents::Press(Keys::KeyF1 + 10, Keys::ModLeftCtrl)); });
  EXPECT_EQ(Globals::Page, Pages::pgSystemInfo);
  EXPECT_EQ(Lines()[5], "?  Using 48000 Hz, 16 bit stereo output");
  EXPECT_EQ(Memo.ScrollY, 0);
  EXPECT_EQ(Memo.ScrollX, 0);
  EXPECT_TRUE(Memo.IsFocused());
}

} // namespace

} // namespace SystemInfoPageTest
