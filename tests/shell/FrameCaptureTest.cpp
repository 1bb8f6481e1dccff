// The frame capture of the end-to-end checks: a capture whose memory cannot be had is
// skipped, said once on standard error, and the program goes on presenting (and
// captures again when asked, once the memory is there).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/AddressSpaceLimit.h"
#include "FakeGL.h"
#include "shell/core/FrameCapture.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"

namespace FrameCaptureTest {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FrameCapture, ACaptureThatCannotGetItsMemoryIsSkippedAndTheProgramGoesOn) {
  if (!AddressSpaceLimit::Suits)
    GTEST_SKIP() << "an address space limit does not suit a sanitizer's shadow memory";
  // A window 4000 pixels wide and so tall that each of the read-back, the image, the
  // filtered rows and the deflated data needs new address space.
  constexpr int32_t Width = 4000;
  const int32_t Height = int32_t(std::min<uint64_t>(AddressSpaceLimit::BlockBeyondReach() / (3 * Width) + 1, 16384));
  const uint64_t Frame = uint64_t(Width) * uint64_t(Height) * 3;
  struct Case {
    const char* Name;
    uint64_t Headroom;
  } Cases[] = {
      {"the read-back", Frame / 2},
      {"the encoder", Frame * 5 / 2}, // the image and its rows fit, the deflated copy not
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    char Template[] = "/tmp/ombri-capture-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const fs::path Dir = Template;
    const fs::path Picture = Dir / "frame.png", Errors = Dir / "stderr.txt";
    const pid_t Child = fork();
    if (Child == 0) {
      try {
        if (!freopen(Errors.c_str(), "w", stderr)) _exit(90);
        setvbuf(stderr, nullptr, _IONBF, 0); // as a program's standard error is
        FakeGL::TScope Stubs; // ReadPixels reads nothing: the frame stays black
        Globals::LoadPending = false;
        CPAL::ClientWidth = Width;
        CPAL::ClientHeight = Height;
        Screen::TScreenRecorder Recorder(80, 50);
        FrameCapture::TCapturingScreen Capture(Recorder, Picture.string());
        FrameCapture::InstallCaptureSignal();
        if (!AddressSpaceLimit::LimitTo(C.Headroom)) _exit(91);
        for (int I = 0; I < 4; ++I) Capture.Present(); // the capture is due at the second
        if (fs::exists(Picture)) _exit(92);
        if (!AddressSpaceLimit::Lift()) _exit(93);
        raise(SIGUSR1); // asked again, with the memory there
        Capture.Present();
        _exit(Recorder.Count(Screen::TRecordKind::Present) == 5 ? 0 : 94);
      } catch (...) { // what the capture let through ends the child here, not in the test's frame
        _exit(97);
      }
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0) << ":\n"
                                   << ReadFile(Errors);
    EXPECT_EQ(WEXITSTATUS(Status), 0) << ReadFile(Errors);
    const std::string Said = ReadFile(Errors);
    const std::string Skipped = "Ombrivaster: not enough memory to capture the frame to " + Picture.string() +
                                "; it is skipped\n";
    EXPECT_EQ(Said, Skipped);
    const std::string Bytes = ReadFile(Picture);
    FrameCapture::TImage Image;
    ASSERT_TRUE(FrameCapture::DecodePNG(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), Image));
    EXPECT_EQ(Image.Width, Width);
    EXPECT_EQ(Image.Height, Height);
    fs::remove_all(Dir);
  }
}

} // namespace FrameCaptureTest
