// The settings page worked in the real program under a virtual X server with real key
// events (xdotool): the resampler and the screen ratio changed by keys and saved with
// "Save settings now", the file types registered into the given XDG_DATA_HOME; then
// the program started again shows the saved choices. config.ini is read back, the
// desktop entry and MIME package are checked by desktop-file-validate and xmllint. The
// pictures of the steps are kept in the build folder (shell_settings_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/INI.h"
#include "pages/settings/DeviceCascade.h"
#include "pages/settings/RegExt.h"
#include "shell/EndToEndSupport.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/ScreenRatios.h"
#include "tests/TestSupport.h"

namespace EndToEndSettingsTest {

namespace fs = std::filesystem;

namespace {

// Whether a desktop tool accepts File (exit status 0, nothing said about an error).
bool Accepts(const std::string& Tool, const fs::path& File, const fs::path& Log, std::string& Said) {
  const int Status = std::system((Tool + " " + EndToEndSupport::Quote(File.string()) + " >" +
                                  EndToEndSupport::Quote(Log.string()) + " 2>&1").c_str());
  Said = TestSupport::ReadFileBytes(Log.string());
  return Status == 0 && Said.find("error") == std::string::npos;
}

// Whether the list row of Index shows Text in the selected colours of a list at
// (Column, FirstRow) with Rows rows, whose selection went from the top through
// Before to Index (the view follows the selection).
bool SelectedRowShows(const fs::path& Picture, const std::string& Text, int32_t Before, int32_t Index,
                      int32_t Column, int32_t FirstRow, int32_t Rows, bool Focused, std::string& Where) {
  FrameCapture::TImage Image;
  if (!EndToEndSupport::ReadPicture(Picture, Image)) {
    Where = "no picture " + Picture.string();
    return false;
  }
  int32_t Top = 0;
  ListBoxDetail::ScrollIntoView(Top, Before, Rows);
  ListBoxDetail::ScrollIntoView(Top, Index, Rows);
  return EndToEndSupport::CellsShow(Image, Text, Column, FirstRow + Index - Top, Focused ? 0 : 5, Focused ? 3 : 1,
                                    Where);
}

} // namespace

TEST(EndToEnd, SettingsSavedByKeysComeBackAndFileTypesRegister) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Config = Dir / "config.ini", Data = Dir / "data";
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_settings_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_settings.py", Steps, Capture, Dir / "audio.raw",
                                            {Config.string(), Data.string()}, {});
  OMBRI_RUN(Output, Command, Dir);

  // Two entries below the default resampler, and the ratio before the default 16:10.
  const int32_t Resampling = 3 + 2;
  Globals::BuildScreenRatios();
  const int32_t Ratio = Globals::ScreenRatioIndex - 1;
  ASSERT_GE(Ratio, 0);
  const TScreenRatio& Chosen = Globals::ScreenRatios[size_t(Ratio)];
  {
    TINI Ini(Config.string());
    EXPECT_EQ(Ini.ReadInteger("audiodevice", "resampling", -1), Resampling) << Output;
    EXPECT_EQ(Ini.ReadInteger("screen", "widthratio", -1), Chosen.RatioWidth);
    EXPECT_EQ(Ini.ReadInteger("screen", "heightratio", -1), Chosen.RatioHeight);
  }

  // The file types, in the data folder the program was given.
  const fs::path Entry = Data / RegExt::DesktopEntryName, Package = Data / RegExt::MimePackageName;
  ASSERT_TRUE(fs::exists(Entry)) << Output;
  ASSERT_TRUE(fs::exists(Package)) << Output;
  EXPECT_NE(TestSupport::ReadFileBytes(Entry.string()).find("Exec=\"" + (Dir / "ombrivaster").string() + "\" %f"),
            std::string::npos);
  std::string Said;
  if (TestSupport::HaveTool("desktop-file-validate")) {
    EXPECT_TRUE(Accepts("desktop-file-validate", Entry, Dir / "validate.log", Said)) << Said;
  }
  if (TestSupport::HaveTool("xmllint")) {
    EXPECT_TRUE(Accepts("xmllint --noout", Package, Dir / "xmllint.log", Said)) << Said;
  }

  // The pages: the picked entries selected while the lists have the focus, and again
  // (unfocused) in the program started anew.
  LoadFontAndPalette(Dir);
  const std::string Name = DeviceCascade::ResamplingNames[size_t(Resampling)];
  // A ratio row starts with its width ratio, right-aligned in two columns after a blank.
  const std::string Row = std::string(Chosen.RatioWidth < 10 ? "  " : " ") + std::to_string(Chosen.RatioWidth) + " : ";
  std::string Where;
  const int32_t Default = Ratio + 1;
  EXPECT_TRUE(SelectedRowShows(Steps / "2-sound.png", Name, 3, Resampling, 63, 21, 8, true, Where)) << Where;
  EXPECT_TRUE(SelectedRowShows(Steps / "3-screen.png", Row, Default, Ratio, 4, 21, 21, true, Where)) << Where;
  EXPECT_TRUE(SelectedRowShows(Steps / "2-settings-again.png", Name, 0, Resampling, 63, 21, 8, false, Where))
      << Where;
  EXPECT_TRUE(SelectedRowShows(Steps / "3-screen-again.png", Row, 0, Ratio, 4, 21, 21, false, Where)) << Where;
}

} // namespace EndToEndSettingsTest
