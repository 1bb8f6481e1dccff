// The help, about and message pages in the real program under a virtual X server with
// real key events (xdotool), on a real IT module: F2 then F1 shows the pattern editor's
// help with the IT effect list, Enter goes back, Ctrl+F1 shows the about page, and a line
// typed into the message editor reaches the file that Ctrl+S saves (read by libopenmpt).
// The pictures of the steps are kept in the build folder (shell_help_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "tests/OpenMPTOracle.h"
#include "tests/TestSupport.h"

namespace EndToEndHelpTest {

namespace fs = std::filesystem;

namespace {

// A page title as the header draws it, centred in row 11 (an odd spare column goes right).
bool TitleShows(const FrameCapture::TImage& Image, const std::string& Title, std::string& Where) {
  return EndToEndSupport::CellsShow(Image, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where);
}

// The lines of a golden help text (one a line, the frame glyphs written as \xNN).
std::vector<std::string> GoldenLines(const std::string& Name) {
  const std::string File =
      TestSupport::ReadFileBytes(std::string(OMBRI_TEST_DATA_DIR) + "/../pages/golden/help/" + Name);
  std::vector<std::string> Lines(1);
  for (size_t I = 0; I < File.size(); ++I) {
    if (File[I] == '\n') {
      Lines.emplace_back();
    } else if (File.compare(I, 2, "\\x") == 0 && I + 3 < File.size()) {
      Lines.back() += char(std::stoi(File.substr(I + 2, 2), nullptr, 16));
      I += 3;
    } else {
      Lines.back() += File[I];
    }
  }
  Lines.pop_back();
  return Lines;
}

} // namespace

TEST(EndToEnd, HelpShowsTheITEffectsAboutShowsTheNameAndTheMessageIsSaved) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const std::string Original =
      TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/modules/real/4th_Symmetriad.it");
  ASSERT_FALSE(Original.empty());
  const fs::path Module = Dir / "song.it", SavedCopy = Dir / "saved-copy.it";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), Original));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_help_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_help.py", Steps, Capture, Dir / "audio.raw",
                                            {Module.string(), SavedCopy.string()}, {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

  // The typed line stands first in the saved message, the module's own message after it.
  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Got, Before;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Saved, Got, &Error)) << Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Original, Before, &Error)) << Error;
    EXPECT_EQ(Got.Message.substr(0, 10), "help page\n") << Got.Message;
    EXPECT_NE(Got.Message, Before.Message);
  }

  LoadFontAndPalette(Dir);
  std::string Where;
  // The help of the pattern editor from its top: the empty line, then the IT lines of
  // the golden text, in the focused text view's colour, one a row from row 13.
  FrameCapture::TImage Help;
  ASSERT_TRUE(ReadPicture(Steps / "2-help.png", Help));
  EXPECT_TRUE(TitleShows(Help, "Help (F1)", Where)) << Where;
  const std::vector<std::string> Lines = GoldenLines("pattern-editor-it-1.txt");
  ASSERT_GE(Lines.size(), 31u);
  for (size_t I = 0; I < 31; ++I)
    EXPECT_TRUE(CellsShow(Help, Lines[I].substr(1), 2, 14 + int32_t(I), 6, 0, Where)) << Lines[I] << ": " << Where;
  EXPECT_TRUE(CellsShow(Help, "Done", 38, 47, 3, 2, Where) || CellsShow(Help, "Done", 38, 47, 0, 2, Where)) << Where;

  FrameCapture::TImage Back, About, Message;
  ASSERT_TRUE(ReadPicture(Steps / "3-back.png", Back));
  EXPECT_TRUE(TitleShows(Back, "Pattern Editor (F2)", Where)) << Where;
  ASSERT_TRUE(ReadPicture(Steps / "4-about.png", About));
  EXPECT_TRUE(TitleShows(About, "About (Alt+F1)", Where)) << Where;
  EXPECT_TRUE(CellsShow(About, "  Ombrivaster  ", 32, 15, 6, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(About, " Version 1.00.2015.02.05", 2, 18, 6, 0, Where)) << Where;
  ASSERT_TRUE(ReadPicture(Steps / "5-message.png", Message));
  EXPECT_TRUE(TitleShows(Message, "Message Editor (Shift-F9)", Where)) << Where;
  EXPECT_TRUE(CellsShow(Message, "help page", 2, 13, 12, 0, Where)) << Where;
}

} // namespace EndToEndHelpTest
