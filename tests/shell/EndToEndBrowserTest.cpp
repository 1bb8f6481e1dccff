// The module browser worked in the real program under a virtual X server with real key
// events (xdotool), starting without a module: F9, the keys move to a folder of modules
// written by our own writers, the first letters of one select it and Enter loads it
// (the header shows its title); F10 saves it under a new name with another type's
// extension, and libopenmpt reads the saved file. The pictures of the steps are kept in
// the build folder (shell_browser_steps/), page 2 among them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/QuvaStream.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/OpenMPTOracle.h"
#include "tests/TestSupport.h"

namespace EndToEndBrowserTest {

namespace fs = std::filesystem;

namespace {

// A module of Type titled Title written by our writer into File.
bool WriteModule(const fs::path& File, TEngineTrackType Type, const std::string& Title) {
  TEngineTrack Song;
  Song.NewSong(Type);
  Song.Name = Title;
  TQuvaStream Stream;
  const bool Written = Type == ettIT ? SaveIT(Song, Stream) : Type == ettXM ? SaveXM(Song, Stream) : SaveS3M(Song, Stream);
  return Written && TestSupport::WriteFileBytes(
                        File.string(), std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize())));
}

} // namespace

TEST(EndToEnd, BrowserLoadsAModuleByItsFirstLettersAndSavesItUnderAnotherType) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Modules = Dir / "mods";
  fs::create_directory(Modules);
  ASSERT_TRUE(WriteModule(Modules / "alpha.it", ettIT, "Alpha Centauri"));
  ASSERT_TRUE(WriteModule(Modules / "kestrel.xm", ettXM, "Kestrel Song"));
  ASSERT_TRUE(WriteModule(Modules / "zeta.s3m", ettS3M, "Zeta"));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_browser_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_browser.py", Steps, Capture, Dir / "audio.raw",
                                            {Modules.string(), "copy.it"}, {});
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;

  // Saved by the song's own type (XM) under the new name; the loaded file is untouched.
  const std::string Saved = TestSupport::ReadFileBytes((Modules / "copy.it").string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Got;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Saved, Got, &Error)) << Error;
    EXPECT_EQ(Got.Title, "Kestrel Song");
    EXPECT_EQ(Got.Type, "xm");
  }

  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage Browser;
  ASSERT_TRUE(ReadPicture(Steps / "2-browser.png", Browser));
  const std::string Title = "Load Module (F9)";
  EXPECT_TRUE(CellsShow(Browser, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  // The recognised modules in their types' colours with their titles; the typed letters
  // selected the second row in the focused list.
  EXPECT_TRUE(CellsShow(Browser, "alpha.it", 1, 13, 12, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "Alpha Centauri", 21, 13, 3, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "kestrel.xm", 1, 14, 0, 3, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "zeta.s3m", 1, 15, 5, 0, Where)) << Where;
  FrameCapture::TImage Loaded;
  ASSERT_TRUE(ReadPicture(Steps / "3-loaded.png", Loaded));
  EXPECT_TRUE(CellsShow(Loaded, "Kestrel Song", 12, 3, 5, 0, Where)) << Where;
}

} // namespace EndToEndBrowserTest
