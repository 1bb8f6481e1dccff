// The module browser worked in the real program under a virtual X server with real key
// events (xdotool), starting without a module: F9, the keys move to a folder of modules
// written by our own writers, the first letters of one select it and Enter loads it
// (the header shows its title); Ctrl+F3 finds a WAV file of ours in another folder and
// Enter loads it into the sample list's slot (page 6 shows it); F10 saves the song under
// a new name with another type's extension, and libopenmpt reads the saved file with the
// new sample. The pictures of the steps are kept in the build folder
// (shell_browser_steps/), pages 2, 15 and 16 among them.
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

// A 16-bit mono WAV file named Name of Frames frames written by our writer into File.
bool WriteWAV(const fs::path& File, const std::string& Name, uint32_t Frames) {
  TEngineSample Sample(1);
  Sample.Bits = 16;
  Sample.Channels = 1;
  Sample.Length = Frames;
  Sample.Name = Name;
  if (!Sample.SetDataSize(Frames * 2)) return false;
  for (uint32_t I = 0; I < Sample.DataSize; ++I) Sample.Data[I] = uint8_t(I * 13);
  Sample.Prepare(true);
  TQuvaStream Stream;
  return Sample.SaveWAV(Stream) && TestSupport::WriteFileBytes(File.string(), Stream.GetAsString());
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
  ASSERT_TRUE(WriteModule(Modules / "alpha.xm", ettXM, "Alpha Centauri"));
  ASSERT_TRUE(WriteModule(Modules / "kestrel.it", ettIT, "Kestrel Song"));
  ASSERT_TRUE(WriteModule(Modules / "zeta.s3m", ettS3M, "Zeta"));
  const fs::path Samples = Dir / "samples";
  fs::create_directory(Samples);
  ASSERT_TRUE(WriteWAV(Samples / "kick.wav", "Kick Drum", 3000));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_browser_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png";

  const std::string Command = DriverCommand(Dir, "drive_browser.py", Steps, Capture, Dir / "audio.raw",
                                            {Modules.string(), "copy.xm", Samples.string()}, {});
  OMBRI_RUN(Output, Command, Dir);

  // Saved by the song's own type (IT, which keeps samples apart from instruments) under
  // the new name, with the sample the library loaded.
  const std::string Saved = TestSupport::ReadFileBytes((Modules / "copy.xm").string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Got;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Saved, Got, &Error)) << Error;
    EXPECT_EQ(Got.Title, "Kestrel Song");
    EXPECT_EQ(Got.Type, "it");
    ASSERT_GE(Got.Samples, 1);
    EXPECT_EQ(Got.SampleNames[0], "Kick Drum");
  }

  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage Browser;
  ASSERT_TRUE(ReadPicture(Steps / "2-browser.png", Browser));
  const std::string Title = "Load Module (F9)";
  EXPECT_TRUE(CellsShow(Browser, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  // The recognised modules in their types' colours with their titles; the typed letters
  // selected the second row in the focused list.
  EXPECT_TRUE(CellsShow(Browser, "alpha.xm", 1, 13, 6, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "Alpha Centauri", 21, 13, 3, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "kestrel.it", 1, 14, 0, 3, Where)) << Where;
  EXPECT_TRUE(CellsShow(Browser, "zeta.s3m", 1, 15, 5, 0, Where)) << Where;
  FrameCapture::TImage Loaded;
  ASSERT_TRUE(ReadPicture(Steps / "3-loaded.png", Loaded));
  EXPECT_TRUE(CellsShow(Loaded, "Kestrel Song", 12, 3, 5, 0, Where)) << Where;

  // Page 15: the WAV file selected below the navigation rows, its values beside.
  FrameCapture::TImage Library;
  ASSERT_TRUE(ReadPicture(Steps / "4-sample-library.png", Library));
  const std::string SampleTitle = "Sample Library (Ctrl-F3)";
  EXPECT_TRUE(CellsShow(Library, SampleTitle, (80 - int32_t(SampleTitle.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Library, "kick.wav", 31, 15, 0, 3, Where)) << Where;
  EXPECT_TRUE(CellsShow(Library, "16 Bit Mono", 64, 21, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Library, "3000", 64, 22, 2, 0, Where)) << Where;
  // Page 6: the sample in the list's first slot, its length beside.
  FrameCapture::TImage SampleList;
  ASSERT_TRUE(ReadPicture(Steps / "5-sample-list.png", SampleList));
  EXPECT_TRUE(CellsShow(SampleList, "Drum", 10, 13, 6, 14, Where)) << Where; // "Kick " holds the cursor
  EXPECT_TRUE(CellsShow(SampleList, "3000", 64, 23, 2, 0, Where)) << Where;
  FrameCapture::TImage Instruments;
  ASSERT_TRUE(ReadPicture(Steps / "6-instrument-library.png", Instruments));
  const std::string InstrumentTitle = "Instrument Library (Ctrl-F4)";
  EXPECT_TRUE(CellsShow(Instruments, InstrumentTitle, (80 - int32_t(InstrumentTitle.size()) - 1) / 2, 11, 0, 2,
                        Where))
      << Where;
  EXPECT_TRUE(CellsShow(Instruments, "Samples: 254", 64, 14, 0, 2, Where)) << Where;
}

} // namespace EndToEndBrowserTest
