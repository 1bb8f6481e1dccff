// The palette, system information and MIDI pages in the real program under a virtual X
// server with real key events (xdotool): the palette page in the start palette, then the
// "Volcanic" preset picked by keys, which recolours the screen; the system report for the
// program's own output; the MIDI output configuration page reached from the MIDI screen;
// and the palette written to config.ini when the program ends. The pictures of the steps
// are kept in the build folder (shell_system_pages_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/INI.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Palette.h"
#include "tests/TestSupport.h"

namespace EndToEndSystemPagesTest {

namespace fs = std::filesystem;

namespace {

constexpr int32_t Volcanic = 6;

void UsePalette(int32_t Preset) {
  Globals::Palette = Globals::PalettePresets[size_t(Preset)];
  Globals::ApplyPalette();
}

// A page title as the header draws it, centred in row 11 (an odd spare column goes right).
bool TitleShows(const FrameCapture::TImage& Image, const std::string& Title, std::string& Where) {
  return EndToEndSupport::CellsShow(Image, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where);
}

} // namespace

TEST(EndToEnd, SystemPagesPickAPaletteShowTheReportAndTheMacros) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_system_pages_steps";
  fs::remove_all(Steps);
  const std::string Command =
      DriverCommand(Dir, "drive_system_pages.py", Steps, Dir / "capture.png", Dir / "audio.raw", {}, {});
  OMBRI_RUN(Output, Command, Dir);

  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage Before, After, Report, Macros;
  ASSERT_TRUE(ReadPicture(Steps / "2-palette.png", Before));
  ASSERT_TRUE(ReadPicture(Steps / "3-volcanic.png", After));
  ASSERT_TRUE(ReadPicture(Steps / "4-sysinfo.png", Report));
  ASSERT_TRUE(ReadPicture(Steps / "6-midi-config.png", Macros));

  // Colour 1's swatch (inside its box at column 3, row 18) in either palette.
  EXPECT_TRUE(TitleShows(Before, "Palette Configuration (Ctrl-F12)", Where)) << Where;
  EXPECT_TRUE(CellsShow(Before, "    ", 4, 19, 1, 1, Where)) << Where;
  UsePalette(Volcanic);
  EXPECT_FALSE(CellsShow(Before, "    ", 4, 19, 1, 1, Where)) << "the start palette is Volcanic already";
  EXPECT_TRUE(CellsShow(After, "    ", 4, 19, 1, 1, Where)) << Where;
  EXPECT_TRUE(TitleShows(After, "Palette Configuration (Ctrl-F12)", Where)) << Where;

  // The report of the queued SDL output that config.ini asks for, in the new colours.
  EXPECT_TRUE(TitleShows(Report, "System Info (Ctrl+F11)", Where)) << Where;
  EXPECT_TRUE(CellsShow(Report, " Audio:", 2, 14, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Report, "  Using WaveOut API", 2, 15, 3, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Report, "  Using 44100 Hz, 32 bit (IEEE) stereo output", 2, 18, 3, 0, Where)) << Where;

  EXPECT_TRUE(TitleShows(Macros, "MIDI Output Configuration", Where)) << Where;
  EXPECT_TRUE(CellsShow(Macros, "MIDI Start", 6, 13, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Macros, "Z80", 13, 42, 0, 2, Where)) << Where;

  // The palette chosen was written at the end, its green under "blue".
  TINI Ini((Dir / "config.ini").string());
  EXPECT_EQ(Ini.ReadInteger("palettecolor1", "red", -1), 25);
  EXPECT_EQ(Ini.ReadInteger("palettecolor1", "blue", -1), 9);
  EXPECT_EQ(Ini.ReadInteger("palettecolor1", "green", -1), 0);
  EXPECT_EQ(Ini.ReadInteger("palettecolor14", "green", -1), 27);
  UsePalette(Globals::DefaultPalettePreset);
}

} // namespace EndToEndSystemPagesTest
