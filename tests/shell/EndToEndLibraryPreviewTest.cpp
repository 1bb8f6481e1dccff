// The sample and instrument libraries of the real program under a virtual X server, with
// real key events (xdotool), over a folder that holds a 1.9 GB WAV recording and a 1.9 GB
// file of no kind, both sparse and made here: every move of the cursor shows within a
// second, the recording's start is previewed, and the program's peak memory stays under
// 400 MB. The pictures of the moves are kept in the build folder
// (shell_library_preview_steps/).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "tests/TestSupport.h"

namespace EndToEndLibraryPreviewTest {

namespace fs = std::filesystem;

namespace {

constexpr int64_t LargeSize = 1'900'000'000;
constexpr int32_t Moves = 6;

std::string U32(uint32_t V) { return {char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; }

// A file of Size bytes that begins with Head; the rest is a hole that costs no disk.
bool WriteSparse(const fs::path& Path, const std::string& Head, int64_t Size) {
  const int Handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Handle < 0) return false;
  const bool Done = ::write(Handle, Head.data(), Head.size()) == ssize_t(Head.size()) && ::ftruncate(Handle, Size) == 0;
  ::close(Handle);
  return Done;
}

} // namespace

TEST(EndToEnd, LibrariesMoveOverLargeFilesQuicklyAndWithLittleMemory) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  // The libraries start in the program's folder; "0-" and "1-" put the files first.
  const std::string Format = std::string("\1\0\2\0", 4) + U32(44100) + U32(44100 * 4) + std::string("\4\0\20\0", 4);
  const std::string WAVHead = "RIFF" + U32(uint32_t(LargeSize - 8)) + "WAVEfmt " + U32(16) + Format + "data" +
                              U32(uint32_t(LargeSize - 44));
  ASSERT_TRUE(WriteSparse(Dir / "0-long.wav", WAVHead, LargeSize));
  ASSERT_TRUE(WriteSparse(Dir / "1-plain.bin", "", LargeSize));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_library_preview_steps";
  fs::remove_all(Steps);

  const std::string Command = DriverCommand(Dir, "drive_library_preview.py", Steps, Dir / "capture.png",
                                            Dir / "audio.raw", {std::to_string(Moves)}, {});
  OMBRI_RUN(Output, Command, Dir);

  // Every move showed within the second, on both pages.
  std::istringstream Lines(Output);
  std::string Line;
  int32_t Seen = 0;
  int64_t PeakKB = -1;
  int32_t Slowest = 0;
  while (std::getline(Lines, Line)) {
    std::istringstream Words(Line);
    std::string Word, Page, Changed;
    int32_t Number = 0, Milliseconds = 0;
    Words >> Word;
    if (Word == "peak") Words >> PeakKB;
    if (Word != "move") continue;
    Words >> Page >> Number >> Milliseconds >> Changed;
    ++Seen;
    Slowest = std::max(Slowest, Milliseconds);
    EXPECT_EQ(Changed, "changed") << Line;
    EXPECT_LE(Milliseconds, 1000) << Line;
  }
  EXPECT_EQ(Seen, 2 * Moves) << Output;
  ASSERT_GT(PeakKB, 0) << Output;
  EXPECT_LT(PeakKB, 400 * 1024) << "peak resident memory in kB";
  std::printf("slowest move %d ms, peak resident memory %lld kB\n", Slowest, static_cast<long long>(PeakKB));

  // The recording's start was previewed on the way: its quality and the length of the
  // start read (4 MiB less the header, in 4-byte frames).
  LoadFontAndPalette(Dir);
  bool Previewed = false;
  for (int32_t N = 1; N <= Moves && !Previewed; ++N)
    for (const auto& Entry : fs::directory_iterator(Steps)) {
      const std::string Name = Entry.path().filename().string();
      if (Name.find("-samples-" + std::to_string(N) + ".png") == std::string::npos) continue;
      FrameCapture::TImage Picture;
      std::string Where;
      if (ReadPicture(Entry.path(), Picture) && CellsShow(Picture, "16 Bit Stereo", 64, 21, 2, 0, Where) &&
          CellsShow(Picture, "1048565", 64, 22, 2, 0, Where))
        Previewed = true;
    }
  EXPECT_TRUE(Previewed) << "no picture shows the recording's preview";
}

// Enter on a 1.9 GB mono recording (sparse, made here) in the sample library of the real
// program, its address space limited as "ulimit -v 4000000" does: it needs 5.3 GB once
// loaded, so it is refused before it is read, at once and with little memory, and the
// message says there is not enough memory. (An address space limit does not suit a
// sanitizer's shadow memory; the page test covers the refusal there.)
TEST(EndToEnd, TheSampleLibraryRefusesARecordingTooLargeForTheMemoryAtOnce) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit does not suit a sanitizer's shadow memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "an address space limit does not suit a sanitizer's shadow memory";
#endif
#endif

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  // 16-bit mono; "zz-" puts it last (End selects it).
  const std::string Format = std::string("\1\0\1\0", 4) + U32(44100) + U32(44100 * 2) + std::string("\2\0\20\0", 4);
  const std::string WAVHead = "RIFF" + U32(uint32_t(LargeSize - 8)) + "WAVEfmt " + U32(16) + Format + "data" +
                              U32(uint32_t(LargeSize - 44));
  ASSERT_TRUE(WriteSparse(Dir / "zz-mono19.wav", WAVHead, LargeSize));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_library_load_steps";
  fs::remove_all(Steps);

  const std::string Command =
      DriverCommand(Dir, "drive_library_load.py", Steps, Dir / "capture.png", Dir / "audio.raw", {}, {});
  OMBRI_RUN(Output, Command, Dir);

  std::istringstream Lines(Output);
  std::string Line, Changed;
  int64_t PeakKB = -1, Milliseconds = -1;
  while (std::getline(Lines, Line)) {
    std::istringstream Words(Line);
    std::string Word;
    Words >> Word;
    if (Word == "peak") Words >> PeakKB;
    if (Word == "enter") Words >> Milliseconds >> Changed;
  }
  ASSERT_GE(Milliseconds, 0) << Output;
  EXPECT_EQ(Changed, "changed") << Output;
  EXPECT_LE(Milliseconds, 2000) << "milliseconds from Enter to the answer";
  ASSERT_GT(PeakKB, 0) << Output;
  EXPECT_LT(PeakKB, 400 * 1024) << "peak resident memory in kB";
  std::printf("answer after %lld ms, peak resident memory %lld kB\n", static_cast<long long>(Milliseconds),
              static_cast<long long>(PeakKB));

  // The message box, centred on the screen, says why.
  LoadFontAndPalette(Dir);
  const std::string Start = "Not enough memory for \"zz-mono19.wav\": it needs 5.3 GB, ";
  bool Said = false;
  for (const auto& Entry : fs::directory_iterator(Steps)) {
    if (Entry.path().filename().string().find("-enter.png") == std::string::npos) continue;
    FrameCapture::TImage Picture;
    std::string Where;
    if (!ReadPicture(Entry.path(), Picture)) continue;
    for (int32_t Row = 20; Row <= 30 && !Said; ++Row)
      for (int32_t Column = 0; Column + int32_t(Start.size()) <= 80 && !Said; ++Column)
        Said = CellsShow(Picture, Start, Column, Row, 0, 2, Where);
  }
  EXPECT_TRUE(Said) << "no picture shows the message";
}

} // namespace EndToEndLibraryPreviewTest
