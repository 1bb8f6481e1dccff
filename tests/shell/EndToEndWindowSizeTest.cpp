// The window's size in the real program under a virtual X server of 1280 x 1024 with
// the processor's GL renderer, no window manager: Ctrl+Shift+D pressed ten times while a
// song plays, and starts with saved sizes the screen cannot hold. The window stays
// within the screen, frames keep coming, memory stays small, and config.ini gets back
// the size the window had. The driver's figures (times from the start and from F2)
// are printed; the pictures are kept in the build folder (shell_window_size_steps/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/INI.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "tests/TestSupport.h"

namespace EndToEndWindowSizeTest {

namespace fs = std::filesystem;

namespace {

constexpr int32_t ScreenWidth = 1280, ScreenHeight = 1024;
const char* const Screen = "1280x1024x24";

// Resident memory is bounded only where the sanitizers do not add their own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif
constexpr int64_t MostResidentKB = 300 * 1024;

// The driver's "measure NAME=VALUE" lines.
std::map<std::string, int64_t> Measures(const std::string& Output) {
  std::map<std::string, int64_t> M;
  std::istringstream In(Output);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("measure ", 0) != 0) continue;
    const size_t Equals = Line.find('=');
    if (Equals == std::string::npos) continue;
    M[Line.substr(8, Equals - 8)] = std::strtoll(Line.c_str() + Equals + 1, nullptr, 10);
  }
  return M;
}

// The program's picture of a step: "<n>-<Name>.png".
fs::path Picture(const fs::path& Steps, const std::string& Name) {
  for (const fs::directory_entry& E : fs::directory_iterator(Steps)) {
    const std::string File = E.path().filename().string();
    const size_t Dash = File.find('-');
    if (Dash != std::string::npos && File.substr(Dash + 1) == Name + ".png") return E.path();
  }
  return {};
}

void Report(const std::string& Case, const std::map<std::string, int64_t>& M) {
  std::cout << "[ figures  ] " << Case << ":";
  for (const auto& [Name, Value] : M) std::cout << " " << Name << "=" << Value;
  std::cout << "\n";
}

// A run's folder with config.ini's global section given Keys too.
void Prepare(const fs::path& Dir, const std::string& Keys) {
  EndToEndSupport::PrepareProgramDir(Dir);
  std::string Text = TestSupport::ReadFileBytes((Dir / "config.ini").string());
  const std::string Section = "[global]\n";
  const size_t At = Text.find(Section);
  ASSERT_NE(At, std::string::npos);
  Text.insert(At + Section.size(), Keys);
  TestSupport::WriteFileBytes((Dir / "config.ini").string(), Text);
}

// The window's size as the X server had it, the program's picture of the same size,
// and config.ini written back with it.
void ExpectUsedSizeSaved(const fs::path& Dir, const std::map<std::string, int64_t>& M, const fs::path& Shot) {
  FrameCapture::TImage Image;
  ASSERT_TRUE(EndToEndSupport::ReadPicture(Shot, Image)) << Shot;
  EXPECT_EQ(Image.Width, M.at("width"));
  EXPECT_EQ(Image.Height, M.at("height"));
  TINI Saved((Dir / "config.ini").string());
  EXPECT_EQ(Saved.ReadInteger("global", "screenwidth", 0), M.at("width"));
  EXPECT_EQ(Saved.ReadInteger("global", "screenheight", 0), M.at("height"));
}

} // namespace

TEST(EndToEnd, DoublingTheWindowStopsAtTheScreen) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();
  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  ASSERT_NO_FATAL_FAILURE(Prepare(Dir, ""));
  // A song plays while the window grows, where the shared fixtures are there.
  const fs::path Song = fs::path(OMBRI_FIXTURES_DIR) / "modules/real/ZALZA - Tekilla groove.xm";
  std::vector<std::string> Args;
  if (fs::exists(Song)) {
    fs::copy_file(Song, Dir / "song.xm");
    Args.push_back((Dir / "song.xm").string());
  } else {
    std::cout << "[ note     ] no shared fixtures: the window grows with an empty song\n";
  }
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_window_size_steps" / "double";
  fs::remove_all(Steps);
  const std::string Command =
      DriverCommand(Dir, "drive_window_size.py", Steps, Dir / "capture.png", Dir / "audio.raw", {"double"}, Args,
                    Screen);
  OMBRI_RUN(Output, Command, Dir);
  const std::map<std::string, int64_t> M = Measures(Output);
  ASSERT_TRUE(M.count("f2_ms") && M.count("width") && M.count("hwm_kb")) << Output;
  Report("ten times Ctrl+Shift+D, then F2", M);

  // 640 x 400 doubles once; 2560 x 1600 would not fit.
  EXPECT_EQ(M.at("width"), 1280);
  EXPECT_EQ(M.at("height"), 800);
  ExpectUsedSizeSaved(Dir, M, Picture(Steps, "after-f2"));
  if (!Sanitized) EXPECT_LT(M.at("hwm_kb"), MostResidentKB) << "peak resident memory";
}

TEST(EndToEnd, SavedSizesStartWithinTheScreen) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();
  struct TCase {
    const char* Saved;
    int64_t Width, Height;
  };
  const TCase Cases[] = {{"2147483647", ScreenWidth, ScreenHeight}, {"0", 640, 400}, {"-1", 640, 400}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Saved);
    TestSupport::TempDir Temp;
    const fs::path Dir = Temp.Path();
    ASSERT_NO_FATAL_FAILURE(
        Prepare(Dir, std::string("screenwidth=") + C.Saved + "\nscreenheight=" + C.Saved + "\n"));
    const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_window_size_steps" / (std::string("saved") + C.Saved);
    fs::remove_all(Steps);
    const std::string Command =
        DriverCommand(Dir, "drive_window_size.py", Steps, Dir / "capture.png", Dir / "audio.raw", {"start"}, {},
                      Screen);
    OMBRI_RUN(Output, Command, Dir);
    const std::map<std::string, int64_t> M = Measures(Output);
    ASSERT_TRUE(M.count("frame_ms") && M.count("width") && M.count("hwm_kb")) << Output;
    Report(std::string("start with screenwidth and screenheight ") + C.Saved, M);
    EXPECT_EQ(M.at("width"), C.Width);
    EXPECT_EQ(M.at("height"), C.Height);
    ExpectUsedSizeSaved(Dir, M, Picture(Steps, "start"));
    if (!Sanitized) EXPECT_LT(M.at("hwm_kb"), MostResidentKB) << "peak resident memory";
  }
}

} // namespace EndToEndWindowSizeTest
