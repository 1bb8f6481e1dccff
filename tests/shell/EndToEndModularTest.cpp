// The modular editor worked in the real program under a virtual X server with real key
// and mouse events (xdotool): a song whose graph routes the master through two real VST
// 2.x plugins (Debian's dpf-plugins-vst or dragonfly-reverb-vst) shows their boxes and
// arrows on Ctrl+F9; one plugin is deleted from the editor's menu by mouse, the other
// selected by mouse and deleted with the Delete key; Ctrl+S saves the song, which then
// loads without them. The pictures of the steps are kept in the build folder
// (shell_modular_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "plugins/EngineModularManager.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "tests/TestSupport.h"

namespace EndToEndModularTest {

namespace fs = std::filesystem;

namespace {

// Effect plugins of the VST folders, the smaller ones first.
std::vector<std::string> InstalledEffects() {
  std::vector<std::string> Found;
  for (const char* Name : {"3BandEQ-vst.so", "MVerb-vst.so", "PingPongPan-vst.so", "AmplitudeImposer-vst.so"})
    if (fs::exists(fs::path("/usr/lib/vst") / Name)) Found.push_back((fs::path("/usr/lib/vst") / Name).string());
  std::error_code Error;
  for (fs::recursive_directory_iterator It("/usr/lib/lxvst", Error), End; !Error && It != End; It.increment(Error))
    if (It->is_regular_file() && It->path().extension() == ".so") Found.push_back(It->path().string());
  return Found;
}

// The editor's graph point as the page shows it unpanned at zoom 1: the origin 323.5
// pixels right of the screen's left edge and 151.5 below row 12.
int32_t ScreenX(float GraphX) { return int32_t(std::lrint(GraphX + 323.5f)); }
int32_t ScreenY(float GraphY) { return 96 + int32_t(std::lrint(GraphY + 151.5f)); }

int32_t PluginOperators(const TEngineTrack& Song) {
  int32_t Count = 0;
  Song.ModularManager->ForEachOperatorOf<TEngineModularPluginOperator>([&](const auto&) { ++Count; });
  return Count;
}

// Whether the picture shows palette colour Colour at the logical pixel (X, Y).
bool ShowsColour(const FrameCapture::TImage& Image, int32_t X, int32_t Y, int32_t Colour) {
  const auto& Want = Globals::PaletteColors[size_t(Colour)];
  const uint8_t* Got = &Image.RGB[(size_t(Y) * size_t(Image.Width) + size_t(X)) * 3];
  auto Near = [](uint8_t A, uint8_t B) { return (A > B ? A - B : B - A) <= 2; };
  return Near(Got[0], Want[0]) && Near(Got[1], Want[1]) && Near(Got[2], Want[2]);
}

} // namespace

TEST(EndToEnd, ModularEditorDeletesPluginsByMouseAndKeyAndTheSavedSongLosesThem) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  // The song: the master through two plugins to the final output, besides its own
  // connection to it.
  TEngineTrack Song;
  Song.NewSong(ettOXV);
  TEngineModularManager& Graph = *Song.ModularManager;
  const float Left = -60, Tops[2] = {-140, 60};
  int32_t Placed = 0;
  for (const std::string& Path : InstalledEffects()) {
    if (Placed == 2) break;
    auto Owned = std::make_unique<TEngineModularEffectOperator>(&Song);
    TEngineModularEffectOperator* Effect = Owned.get();
    if (!Effect->Plugin->LoadFromFile(Path) || Effect->Plugin->IsInstrument) continue;
    Effect->X = Left;
    Effect->Y = Tops[Placed++];
    ASSERT_GE(Graph.AddOperator(std::move(Owned)), 0);
    ASSERT_TRUE(Graph.Master->ConnectTo(Effect));
    ASSERT_TRUE(Effect->ConnectTo(Graph.FinalOut));
  }
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveOracle(
      Placed == 2, "fewer than two VST effects in /usr/lib/vst or /usr/lib/lxvst (dpf-plugins-vst, dragonfly-reverb-vst)"));

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Module = Dir / "plugins.oxv", SavedCopy = Dir / "saved-copy.oxv";
  TQuvaStream Stream;
  ASSERT_TRUE(SaveOXVF(Song, Stream));
  ASSERT_TRUE(TestSupport::WriteFileBytes(
      Module.string(), std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()))));
  ASSERT_EQ(PluginOperators(*LoadAsTheProgram(Module.string())), 2) << "the song does not hold its plugins";

  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_modular_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";
  // A point in each plugin's box between its title and its name line.
  const float ClickX = Left + 12, ClickDown = 30;
  const std::vector<std::string> DriverArgs = {
      Module.string(),
      SavedCopy.string(),
      std::to_string(ScreenX(ClickX)),
      std::to_string(ScreenY(Tops[0] + ClickDown)),
      std::to_string(ScreenX(ClickX)),
      std::to_string(ScreenY(Tops[1] + ClickDown)),
  };
  const std::string Command =
      DriverCommand(Dir, "drive_modular.py", Steps, Capture, Dir / "audio.raw", DriverArgs, {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

  // The saved song has the new song's graph: final out, master and their connection.
  ASSERT_TRUE(fs::exists(SavedCopy)) << "the song was not saved: " << Output;
  std::unique_ptr<TEngineTrack> Saved = LoadAsTheProgram(SavedCopy.string());
  EXPECT_EQ(PluginOperators(*Saved), 0);
  EXPECT_EQ(Saved->ModularManager->GetCount(), 3);
  EXPECT_TRUE(Saved->ModularManager->Master->HasOutputTo(Saved->ModularManager->FinalOut));

  // The plugins' boxes in their fill colour (15) on Ctrl+F9, and gone at the end.
  LoadFontAndPalette(Dir);
  FrameCapture::TImage Shown, Deleted;
  ASSERT_TRUE(ReadPicture(Steps / "2-graph.png", Shown));
  ASSERT_TRUE(ReadPicture(Steps / "5-deleted.png", Deleted));
  for (float Top : Tops) {
    const int32_t X = ScreenX(ClickX), Y = ScreenY(Top + 44);
    EXPECT_TRUE(ShowsColour(Shown, X, Y, 15)) << "no plugin box at (" << X << ", " << Y << ")";
    EXPECT_FALSE(ShowsColour(Deleted, X, Y, 15)) << "a plugin box left at (" << X << ", " << Y << ")";
  }
}

} // namespace EndToEndModularTest
