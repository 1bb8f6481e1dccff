// The save page worked in the real program under a virtual X server with real key
// events (xdotool): the program starts with an IT module, F10 takes a bare name whose
// ".it" file exists, and Enter asks before replacing that file; answering no leaves its
// bytes as they were. The pictures of the steps are kept in the build folder
// (shell_save_steps/).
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
#include "tests/TestSupport.h"

namespace EndToEndSaveTest {

namespace fs = std::filesystem;

namespace {

// An IT module titled Title written by our writer into File.
bool WriteIT(const fs::path& File, const std::string& Title) {
  TEngineTrack Song;
  Song.NewSong(ettIT);
  Song.Name = Title;
  TQuvaStream Stream;
  return SaveIT(Song, Stream) && TestSupport::WriteFileBytes(File.string(), Stream.GetAsString());
}

} // namespace

TEST(EndToEnd, ABareNameAsksBeforeItsExtensionsFileIsReplaced) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  ASSERT_TRUE(WriteIT(Dir / "kestrel.it", "Kestrel Song"));
  ASSERT_TRUE(WriteIT(Dir / "other.it", "Unrelated Song"));
  const std::string Before = TestSupport::ReadFileBytes((Dir / "other.it").string());
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_save_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_overwrite.py", Steps, Capture, Dir / "audio.raw", {"other"},
                                            {(Dir / "kestrel.it").string()});
  OMBRI_RUN(Output, Command, Dir);

  // No: the unrelated file keeps its bytes, and nothing else was written beside it.
  EXPECT_EQ(TestSupport::ReadFileBytes((Dir / "other.it").string()), Before);
  EXPECT_FALSE(fs::exists(Dir / "other"));
  for (const auto& Entry : fs::directory_iterator(Dir))
    EXPECT_EQ(Entry.path().filename().string().find(".tmp"), std::string::npos) << Entry.path();

  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage Named, Question, Answered;
  ASSERT_TRUE(ReadPicture(Steps / "2-name.png", Named));
  ASSERT_TRUE(ReadPicture(Steps / "3-question.png", Question));
  ASSERT_TRUE(ReadPicture(Steps / "4-answered.png", Answered));
  const std::string Title = "Save Module (F10)";
  EXPECT_TRUE(CellsShow(Named, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Question, "File already exists.", 7, 23, 0, 2, Where)) << Where;
  EXPECT_FALSE(CellsShow(Answered, "File already exists.", 7, 23, 0, 2, Where));
  EXPECT_TRUE(CellsShow(Answered, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
}

} // namespace EndToEndSaveTest
