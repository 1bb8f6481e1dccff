// The real program under a virtual X server, worked by real key events (xdotool): started
// with a module, F5 plays it (SDL's disk audio driver writes what the program plays, which
// must equal the song's offline render with the same mixer settings), F8 stops, Ctrl+S
// saves the song over its file, a second instance hands another module over, Ctrl+Q and
// Enter end the program with exit code 0. The pictures of the steps are kept in the build
// folder (shell_keys_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/QuvaStream.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"
#include "tests/TestSupport.h"

namespace EndToEndKeysTest {

namespace fs = std::filesystem;

TEST(EndToEnd, KeysPlayStopSaveTakeAHandedOverFileAndQuit) {
  using namespace EndToEndSupport;
  const std::string Real = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/";
  const std::string First = Real + "ZALZA - Tekilla groove.xm";
  const std::string Second = Real + "JUHO - Ihana paiva.xm";
  OMBRI_REQUIRE_NOTHING_MISSING(!fs::exists(First) || !fs::exists(Second) ? "the shared fixtures (" + Real + ")"
                                                                           : MissingTool());

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Module = Dir / "tekilla.xm", Handed = Dir / "ihana.xm";
  fs::copy_file(First, Module);
  fs::copy_file(Second, Handed);
  fs::permissions(Module, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_keys_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command = DriverCommand(Dir, "drive_keys.py", Steps, Capture, Audio, {Handed.string()},
                                            {Module.string()});
  OMBRI_RUN(Output, Command, Dir);
  EXPECT_NE(Output.find("second instance exit 0"), std::string::npos) << Output;

  // Ctrl+S wrote the song the program held: what our writer makes of the loaded file.
  auto Song = LoadAsTheProgram(First);
  ASSERT_TRUE(Song);
  {
    TQuvaStream Expected;
    ASSERT_TRUE(SaveXM(*Song, Expected));
    const std::string Saved = TestSupport::ReadFileBytes(Module.string());
    EXPECT_EQ(Saved, std::string(reinterpret_cast<const char*>(Expected.GetData()), size_t(Expected.GetSize())));
    EXPECT_NE(Saved, TestSupport::ReadFileBytes(First)) << "the file was not written again";
    TEngineTrack Reloaded;
    TQuvaStream Stream;
    Stream.Write(Saved.data(), int32_t(Saved.size()));
    Stream.SetPosition(0);
    ASSERT_TRUE(LoadFromStream(Reloaded, Stream));
    EXPECT_EQ(Reloaded.Name, Song->Name);
  }

  // F5 to F8: the audio after its leading silence is the song's start.
  {
    const std::vector<float> Heard = ReadAudio(Audio);
    const size_t HeardStart = FirstSound(Heard);
    constexpr int32_t Frames = 22050; // half a second
    ASSERT_GE(Heard.size(), HeardStart + 2 * size_t(Frames)) << "not enough audio was written: " << Heard.size();
    auto Fresh = LoadAsTheProgram(First);
    const std::vector<float> Offline = RenderStart(*Fresh, Frames + 44100);
    const size_t OfflineStart = FirstSound(Offline);
    ASSERT_LT(OfflineStart + 2 * size_t(Frames), Offline.size());
    float Largest = 0.0f;
    EXPECT_EQ(CountDifferent(Heard, HeardStart, Offline, OfflineStart, 2 * size_t(Frames), Largest), 0u) << "largest difference " << Largest << "; heard from sample " << HeardStart
                             << ", offline from " << OfflineStart;
  }

  // The pictures: the first module's name after the start, the handed-over one's at the
  // end, the exit question in the last.
  LoadFontAndPalette(Dir);
  FrameCapture::TImage Start, Handover;
  ASSERT_TRUE(ReadPicture(Steps / "1-start.png", Start));
  ASSERT_TRUE(ReadPicture(Steps / "5-handover.png", Handover));
  EXPECT_TRUE(fs::exists(Steps / "6-question.png"));
  std::string Where;
  EXPECT_TRUE(CellsShow(Start, "tekilla.xm", 12, 4, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Handover, "ihana.xm", 12, 4, 5, 0, Where)) << Where;
}

}  // namespace EndToEndKeysTest
