// What the end-to-end checks share: the real program started in a folder of its own under
// a virtual X server and worked by a driver script of tests/shell/tools, the song as the
// program loads and plays it, and the reading of the pictures the program captured.
#pragma once
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/FrameCapture.h"
#include "tests/TestSupport.h"
#include "tests/shell/XServerCommand.h"

class TEngineTrack;

namespace EndToEndSupport {

// The first tool of the run that is missing ("Xvfb", "python3", "xdotool", the
// program); empty when all are there.
std::string MissingTool();


// Leaves the current test when What (a text naming what the run misses; empty when
// nothing) is not empty: skipped, or failed when the CI variable is set.
#define OMBRI_REQUIRE_NOTHING_MISSING(What)                               \
  do {                                                                    \
    const std::string Missing_ = (What);                                  \
    if (!Missing_.empty()) {                                              \
      if (std::getenv("CI") != nullptr) FAIL() << "missing: " << Missing_; \
      GTEST_SKIP() << "missing: " << Missing_;                            \
    }                                                                     \
  } while (false)

// Runs a run's command line, which prints into Dir's output.txt, and names what it
// printed Output; the test ends when the run did not end, and fails when it ended with
// another code than 0.
#define OMBRI_RUN(Output, Command, Dir)                                        \
  const int Output##Status_ = std::system((Command).c_str());                  \
  const std::string Output = TestSupport::ReadFileBytes(((Dir) / "output.txt").string()); \
  ASSERT_TRUE(WIFEXITED(Output##Status_)) << Output;                           \
  EXPECT_EQ(WEXITSTATUS(Output##Status_), 0) << Output

// Leaves the current test when a tool of the end-to-end run is missing.
#define OMBRI_REQUIRE_END_TO_END_TOOLS() OMBRI_REQUIRE_NOTHING_MISSING(EndToEndSupport::MissingTool())

std::string Quote(const std::string& S);

// Copies the program into Dir, makes its private runtime folder and writes a config.ini
// of fixed audio settings (44100 Hz float stereo to the disk driver, no dithering).
void PrepareProgramDir(const std::filesystem::path& Dir);

// The shell command that runs Driver (a script of tests/shell/tools) with its arguments
// The X screen the checks run on unless they say otherwise.
inline const std::string DefaultScreen = "1024x768x24";

// CAPTURE STEPS TIMEOUT DriverArgs... PROGRAM ProgramArgs... in Dir on an X server of its own (its
// screen Screen: width x height x depth), audio to Audio through SDL's disk driver, its
// output to Dir/output.txt. TIMEOUT is the seconds the driver gives the whole run.
std::string DriverCommand(const std::filesystem::path& Dir, const std::string& Driver,
                          const std::filesystem::path& Steps, const std::filesystem::path& Capture,
                          const std::filesystem::path& Audio, const std::vector<std::string>& DriverArgs,
                          const std::vector<std::string>& ProgramArgs, const std::string& Screen = DefaultScreen,
                          int32_t TimeoutSeconds = 240);

// The song as the program holds it after loading File (its engine set-up, then the
// load), ready to play from the start as F5 does.
std::unique_ptr<TEngineTrack> LoadAsTheProgram(const std::string& File);

// Frames of the song's start, stereo float samples, rendered with the mixer settings of
// PrepareProgramDir's config.ini (the default resampler and buffer length).
std::vector<float> RenderStart(TEngineTrack& Song, int32_t Frames);

// The float samples the disk driver wrote to File.
std::vector<float> ReadAudio(const std::filesystem::path& File);

// The first sample from From on above the floor of silence (the mixer's denormal guard
// leaves tiny values in silent output), at a frame's start; Samples.size() for none.
size_t FirstSound(const std::vector<float>& Samples, size_t From = 0);

// How many of Count samples of A from AStart and B from BStart differ by more than 1e-4;
// Largest receives the largest difference.
size_t CountDifferent(const std::vector<float>& A, size_t AStart, const std::vector<float>& B, size_t BStart,
                      size_t Count, float& Largest);

// Whether the cells of Text from (Column, Row) show each glyph in the foreground colour
// on the background colour; Where names the first mismatch.
bool CellsShow(const FrameCapture::TImage& Image, const std::string& Text, int32_t Column, int32_t Row,
               int32_t Foreground, int32_t Background, std::string& Where);

// A captured picture of at least 640 x 400 pixels.
bool ReadPicture(const std::filesystem::path& File, FrameCapture::TImage& Image);

// The program's font (Dir's font.cfg or the built-in one) and default palette, for
// CellsShow.
void LoadFontAndPalette(const std::filesystem::path& Dir);

} // namespace EndToEndSupport
