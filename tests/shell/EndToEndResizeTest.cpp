// The window's size changed in the real program under a virtual X server, with no
// window manager and the processor's GL renderer (which shows only the changed parts
// of a frame): by the window system to smaller and larger sizes, by Alt+Enter to full
// screen and back, and by "Apply now" with every ratio of the settings page's Screen
// section. The program must keep running, and after each change the X server must show
// the whole frame the program drew at the new size: a real grab of the screen where the
// window is against the program's own picture of the frame it showed then. The pictures
// are kept in the build folder (shell_resize_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/ScreenRatios.h"
#include "tests/TestSupport.h"

namespace EndToEndResizeTest {

namespace fs = std::filesystem;

namespace {

// The virtual X server's screen (see EndToEndSupport::DriverCommand).
constexpr int32_t ScreenWidth = 1024, ScreenHeight = 768;

bool ReadPNG(const fs::path& File, FrameCapture::TImage& Image) {
  const std::string Bytes = TestSupport::ReadFileBytes(File.string());
  return FrameCapture::DecodePNG(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), Image);
}

// The program's picture of a step: "<n>-<Name>.png".
fs::path ProgramPicture(const fs::path& Steps, const std::string& Name) {
  for (const fs::directory_entry& E : fs::directory_iterator(Steps)) {
    const std::string File = E.path().filename().string();
    const size_t Dash = File.find('-');
    if (Dash != std::string::npos && File.substr(Dash + 1) == Name + ".png" &&
        File.find_first_not_of("0123456789") == Dash)
      return E.path();
  }
  return {};
}

// Rows of the grab that differ from the program's picture, and rows of the picture
// that hold one colour only (nothing drawn there).
struct TComparison {
  int32_t DifferentRows = 0;
  int32_t FirstDifferentRow = -1;
  int32_t PlainRows = 0;
};

TComparison Compare(const FrameCapture::TImage& Grab, const FrameCapture::TImage& Picture) {
  TComparison C;
  const size_t GrabRow = size_t(Grab.Width) * 3, PictureRow = size_t(Picture.Width) * 3;
  for (int32_t Y = 0; Y < Grab.Height; ++Y) {
    const uint8_t* G = Grab.RGB.data() + size_t(Y) * GrabRow;
    const uint8_t* P = Picture.RGB.data() + size_t(Y) * PictureRow;
    if (!std::equal(G, G + GrabRow, P)) {
      ++C.DifferentRows;
      if (C.FirstDifferentRow < 0) C.FirstDifferentRow = Y;
    }
  }
  for (int32_t Y = 0; Y < Picture.Height; ++Y) {
    const uint8_t* P = Picture.RGB.data() + size_t(Y) * PictureRow;
    bool Plain = true;
    for (size_t X = 3; X < PictureRow && Plain; ++X) Plain = P[X] == P[X % 3];
    C.PlainRows += Plain ? 1 : 0;
  }
  return C;
}

// The steps of drive_resize.py and the window size each asks for (0: whatever the step
// brings).
struct TStep {
  std::string Name;
  int32_t Width = 0, Height = 0;
};

std::vector<TStep> StepsWith(size_t Ratios) {
  std::vector<TStep> All = {{"start"},
                            {"size-800x500", 800, 500},
                            {"size-480x320", 480, 320},
                            {"size-1000x720", 1000, 720},
                            {"size-560x352", 560, 352},
                            {"fullscreen", ScreenWidth, ScreenHeight},
                            {"windowed"}};
  for (size_t Row = 0; Row < Ratios; ++Row) All.push_back({"ratio-" + std::to_string(Row)});
  return All;
}

// The command that runs drive_resize.py with Ratios of the ratio steps, its pictures to
// Steps (emptied first); AlteredRow (-1: none) as the driver takes it. Its forty-odd
// steps take two to three minutes under the sanitizers on a machine whose every core is
// busy: the driver's time is ten minutes.
std::string ResizeCommand(const fs::path& Dir, const fs::path& Steps, size_t Ratios, int32_t AlteredRow) {
  EndToEndSupport::PrepareProgramDir(Dir);
  fs::remove_all(Steps);
  return EndToEndSupport::DriverCommand(Dir, "drive_resize.py", Steps, Dir / "capture.png", Dir / "audio.raw",
                                        {std::to_string(Ratios), std::to_string(AlteredRow)}, {},
                                        EndToEndSupport::DefaultScreen, 600);
}

// Reads a step's grab and program picture and compares them; false when either is
// missing or the grab is not as much of the frame as the screen shows (failures added).
bool CompareStep(const fs::path& Steps, const TStep& S, FrameCapture::TImage& Picture, TComparison& C) {
  FrameCapture::TImage Grab;
  if (!ReadPNG(Steps / (S.Name + "-x.png"), Grab) || !ReadPNG(ProgramPicture(Steps, S.Name), Picture)) {
    ADD_FAILURE() << "no grab or no picture of the program";
    return false;
  }
  // The frame has the window's size, and the grab is as much of it as the screen shows.
  EXPECT_EQ(Grab.Width, std::min(Picture.Width, ScreenWidth));
  EXPECT_EQ(Grab.Height, std::min(Picture.Height, ScreenHeight));
  if (Grab.Width != std::min(Picture.Width, ScreenWidth) || Grab.Height != std::min(Picture.Height, ScreenHeight))
    return false;
  C = Compare(Grab, Picture);
  return true;
}

} // namespace

TEST(EndToEnd, EveryChangeOfWindowSizeShowsTheWholeFrame) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_resize_steps";
  Globals::BuildScreenRatios();
  const size_t Ratios = Globals::ScreenRatios.size();
  ASSERT_GT(Ratios, size_t(1));

  const std::string Command = ResizeCommand(Dir, Steps, Ratios, -1);
  OMBRI_RUN(Output, Command, Dir);

  for (const TStep& S : StepsWith(Ratios)) {
    SCOPED_TRACE(S.Name);
    FrameCapture::TImage Picture;
    TComparison C;
    const bool Compared = CompareStep(Steps, S, Picture, C);
    if (Picture.Width > 0 && S.Width > 0) {
      // Snapped to whole cells (at most a cell less) in the window's resize mode.
      EXPECT_LE(Picture.Width, S.Width);
      EXPECT_GT(Picture.Width, S.Width - 16);
      EXPECT_LE(Picture.Height, S.Height);
      EXPECT_GT(Picture.Height, S.Height - 32);
    }
    if (!Compared) continue;
    EXPECT_EQ(C.DifferentRows, 0) << "the window shows other pixels than the frame from row "
                                  << C.FirstDifferentRow;
    EXPECT_LT(C.PlainRows, Picture.Height / 4) << "the frame is mostly empty";
  }
}

// The check above against a window that keeps a row of an older frame: the driver
// inverts a row of every picture of the program as it arrives, as if the window had not
// been shown that row of the frame, and each step must find that row, and only it,
// different.
TEST(EndToEnd, WindowSizeCheckFindsARowOfAnOlderFrame) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_resize_altered_steps";
  constexpr int32_t AlteredRow = 72; // the status line's
  const std::string Command = ResizeCommand(Dir, Steps, 1, AlteredRow);
  OMBRI_RUN(Output, Command, Dir);

  for (const TStep& S : StepsWith(1)) {
    SCOPED_TRACE(S.Name);
    FrameCapture::TImage Picture;
    TComparison C;
    if (!CompareStep(Steps, S, Picture, C)) continue;
    EXPECT_EQ(C.DifferentRows, 1);
    EXPECT_EQ(C.FirstDifferentRow, AlteredRow);
  }
}

} // namespace EndToEndResizeTest
