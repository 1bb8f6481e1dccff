// The browsers' check threads at start-up in the real program under a virtual X server:
// a small ZIP archive of 500 MiB of zeros, made by the test, lies in the module, sample
// and instrument folders, and without a key pressed the three threads look into it. The
// program's peak memory stays far below what unpacking the entry would take, the threads
// spend little CPU on it, and the saved directory cache shows that each of them examined
// the archive. The pictures are kept in the build folder (shell_scan_steps/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pages/browser/DirCache.h"
#include "shell/EndToEndSupport.h"
#include "tests/TestSupport.h"

namespace EndToEndScanTest {

namespace fs = std::filesystem;

namespace {

// The "name=value" lines of the driver's output.
std::map<std::string, std::string> Figures(const std::string& Output) {
  std::map<std::string, std::string> Values;
  std::istringstream In(Output);
  std::string Line;
  while (std::getline(In, Line))
    if (const size_t Equals = Line.find('='); Equals != std::string::npos)
      Values[Line.substr(0, Equals)] = Line.substr(Equals + 1);
  return Values;
}

} // namespace

TEST(EndToEnd, CheckThreadsLookIntoAZIPOfZerosWithLittleMemoryAndCPU) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  std::set<std::string> Archives;
  for (const char* Folder : {"mods", "samples", "instruments"}) {
    fs::create_directory(Dir / Folder);
    const fs::path Zip = Dir / Folder / "zeros.zip";
    ASSERT_TRUE(TestSupport::WriteZIPOfZeros(Zip.string(), "zeros.mod", 500u << 20));
    ASSERT_LT(fs::file_size(Zip), 1u << 20);
    Archives.insert(Zip.string());
  }
  std::string Config = TestSupport::ReadFileBytes((Dir / "config.ini").string());
  Config += "[directories]\nmodules=" + (Dir / "mods/").string() + "\nsamples=" + (Dir / "samples/").string() +
            "\ninstruments=" + (Dir / "instruments/").string() + "\n[dircache]\nsave=1\n";
  ASSERT_TRUE(TestSupport::WriteFileBytes((Dir / "config.ini").string(), Config));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_scan_steps";
  fs::remove_all(Steps);

  const std::string Command =
      DriverCommand(Dir, "drive_scan.py", Steps, Dir / "capture.png", Dir / "audio.raw", {}, {});
  OMBRI_RUN(Output, Command, Dir);
  const auto Values = Figures(Output);
  ASSERT_TRUE(Values.count("peak_kib") && Values.count("check_cpu") && Values.count("check_threads")) << Output;
  for (const char* Name : {"peak_kib", "check_cpu", "program_cpu"}) RecordProperty(Name, Values.at(Name));

  // Unpacking the entry would take 500 MiB in each thread that did it.
  EXPECT_LT(std::stol(Values.at("peak_kib")), 400L * 1024) << Output;
  EXPECT_EQ(Values.at("check_threads"), "3") << Output;
  // Decoding the whole entry costs about a second of CPU per thread; its first block,
  // next to nothing.
  EXPECT_LT(std::stod(Values.at("check_cpu")), 1.0) << Output;

  // Each browser examined its archive: the cache saved at the end names all three.
  DirCache::LoadFrom((Dir / "dircache.dat").string());
  std::set<std::string> Cached;
  for (int32_t I = 0; I < DirCache::Count(); ++I) Cached.insert(DirCache::PathAt(I));
  DirCache::SaveTo((Dir / "unused.dat").string(), false);
  for (const std::string& Zip : Archives) EXPECT_TRUE(Cached.count(Zip)) << Zip << "\n" << Output;
}

} // namespace EndToEndScanTest
