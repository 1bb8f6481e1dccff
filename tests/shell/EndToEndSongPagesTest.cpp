// The song pages worked in the real program under a virtual X server with real key
// events (xdotool), on a real IT module: an order inserted and typed on the order list
// page, the initial tempo raised on the song variables page and the song saved with
// Ctrl+S; then the song converted to XM, which leaves the .it file alone and makes
// Ctrl+S ask for a file; then a new song over the unsaved one. libopenmpt reads the
// saved file against the original. The pictures of the steps are kept in the build
// folder (shell_song_pages_steps/).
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

namespace EndToEndSongPagesTest {

namespace fs = std::filesystem;

namespace {

// A page title as the header draws it, centred in row 11 (an odd spare column goes right).
bool TitleShows(const fs::path& Picture, const std::string& Title, std::string& Where) {
  FrameCapture::TImage Image;
  if (!EndToEndSupport::ReadPicture(Picture, Image)) {
    Where = "no picture " + Picture.string();
    return false;
  }
  return EndToEndSupport::CellsShow(Image, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where);
}

// The order list without the end markers after its last entry (the file types keep
// different amounts of them).
std::vector<int32_t> Trimmed(std::vector<int32_t> Orders) {
  while (!Orders.empty() && Orders.back() >= 0xFE) Orders.pop_back();
  return Orders;
}

// Everything libopenmpt shows of a module except its order list and tempo.
void ExpectSameBesidesOrdersAndTempo(const OpenMPTOracle::TModule& Got, const OpenMPTOracle::TModule& Want) {
  EXPECT_EQ(Got.Title, Want.Title);
  EXPECT_EQ(Got.Type, Want.Type);
  EXPECT_EQ(Got.Channels, Want.Channels);
  EXPECT_EQ(Got.Samples, Want.Samples);
  EXPECT_EQ(Got.Instruments, Want.Instruments);
  EXPECT_EQ(Got.Speed, Want.Speed);
  EXPECT_EQ(Got.SampleNames, Want.SampleNames);
  EXPECT_EQ(Got.InstrumentNames, Want.InstrumentNames);
  EXPECT_EQ(Got.Message, Want.Message);
  ASSERT_EQ(Got.Patterns.size(), Want.Patterns.size());
  for (size_t P = 0; P < Got.Patterns.size(); ++P) {
    const OpenMPTOracle::TPattern& G = Got.Patterns[P];
    const OpenMPTOracle::TPattern& W = Want.Patterns[P];
    ASSERT_EQ(G.Rows, W.Rows) << "pattern " << P;
    ASSERT_EQ(G.Cells.size(), W.Cells.size()) << "pattern " << P;
    for (size_t I = 0; I < G.Cells.size(); ++I) {
      const OpenMPTOracle::TCell& A = G.Cells[I];
      const OpenMPTOracle::TCell& B = W.Cells[I];
      ASSERT_TRUE(A.Note == B.Note && A.Instrument == B.Instrument && A.VolumeEffect == B.VolumeEffect &&
                  A.Volume == B.Volume && A.Effect == B.Effect && A.Parameter == B.Parameter)
          << "pattern " << P << " cell " << I << ": note " << int(A.Note) << " instrument " << int(A.Instrument)
          << " effect " << int(A.Effect) << " parameter " << int(A.Parameter) << ", expected note "
          << int(B.Note) << " instrument " << int(B.Instrument) << " effect " << int(B.Effect) << " parameter "
          << int(B.Parameter);
    }
  }
}

} // namespace

TEST(EndToEnd, SongPagesEditOrdersAndTempoSaveConvertAndStartANewSong) {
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
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_song_pages_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_song_pages.py", Steps, Capture, Dir / "audio.raw",
                                            {Module.string(), SavedCopy.string()}, {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

  // Ctrl+S saved the order and the tempo, and nothing else changed.
  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  // libopenmpt reads the saved file. Without it Available() marks the test skipped,
  // and under CI failed, and only these checks are left out.
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Got, Want;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Saved, Got, &Error)) << Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Original, Want, &Error)) << Error;
    std::vector<int32_t> Orders = Trimmed(Want.Orders);
    ASSERT_GE(Orders.size(), 2u);
    Orders.insert(Orders.begin() + 1, 0);
    EXPECT_EQ(Trimmed(Got.Orders), Orders);
    EXPECT_EQ(Got.Tempo, Want.Tempo + 3);
    ExpectSameBesidesOrdersAndTempo(Got, Want);
  }

  // The conversion wrote nothing: the .it file is as saved, and no .xm file exists.
  EXPECT_EQ(TestSupport::ReadFileBytes(Module.string()), Saved) << "the .it file changed after the conversion";
  EXPECT_FALSE(fs::exists(Dir / "song.xm"));

  LoadFontAndPalette(Dir);
  std::string Where;
  EXPECT_TRUE(TitleShows(Steps / "2-orders.png", "Order List and Channel Settings (F11)", Where)) << Where;
  EXPECT_TRUE(TitleShows(Steps / "3-variables.png", "Song Variables & Directory Configuration (F12)", Where))
      << Where;
  // The header's file name (column 12 of row 4) follows the new type.
  FrameCapture::TImage Converted;
  ASSERT_TRUE(ReadPicture(Steps / "5-converted.png", Converted));
  EXPECT_TRUE(CellsShow(Converted, "song.xm", 12, 4, 5, 0, Where)) << Where;
  EXPECT_TRUE(TitleShows(Steps / "6-save-page.png", "Save Module (F10)", Where)) << Where;
  // The new song: no name and no file name in the header, and a new song's speed and
  // tempo (6/125) in place of the module's.
  FrameCapture::TImage Cleared;
  ASSERT_TRUE(ReadPicture(Steps / "9-cleared.png", Cleared));
  EXPECT_TRUE(CellsShow(Cleared, std::string(25, ' '), 12, 3, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Cleared, std::string(18, ' '), 12, 4, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Cleared, "  6", 50, 4, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Cleared, "125", 54, 4, 5, 0, Where)) << Where;
}

} // namespace EndToEndSongPagesTest
