// The sample list worked in the real program under a virtual X server with real key
// events (xdotool), on an XM module written by our own writer: sample 1's default
// volume raised and its loop bounds typed, a note key played on the list while the song
// is stopped, and the song saved with Ctrl+S. libxmp reads the saved file against the
// original: only the sample's volume and loop changed. The disk audio driver's output
// holds the previewed note. The pictures of the steps are kept in the build folder
// (shell_sample_pages_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/TestSupport.h"
#include "tests/XMPOracle.h"

namespace EndToEndSamplePagesTest {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Frames = 2000;

// One instrument playing one looped 16-bit sample (a square wave), with a volume
// envelope of three points, and a pattern with one note.
std::string BuildXM() {
  TEngineTrack Track;
  Track.NewSong(ettXM);
  Track.Name = "sample pages";
  Track.InstrumentMode = true;
  auto& S = Track.Samples[1];
  S = std::make_unique<TEngineSample>(1);
  S->Name = "square";
  S->Bits = 16;
  S->Channels = 1;
  EXPECT_TRUE(S->SetDataSize(Frames * 2));
  for (uint32_t I = 0; I < Frames; ++I) {
    const int16_t V = (I / 25) % 2 == 0 ? 12000 : -12000;
    std::memcpy(S->Data.get() + I * 2, &V, 2);
  }
  S->Length = Frames;
  S->Volume = 48 * 4;
  S->Loop = true;
  S->LoopStart = 100;
  S->LoopEnd = 900;
  S->Prepare(true);
  auto& I = Track.Instruments[1];
  I = std::make_unique<TEngineInstrument>(1);
  I->Name = "lead";
  I->NoteMap.SetDefault();
  TEngineEnvelope& E = I->VolumeEnvelope;
  E.Enabled = true;
  E.Count = 3;
  const uint16_t Ticks[] = {0, 10, 40};
  const uint8_t Values[] = {64, 40, 20};
  for (int32_t P = 0; P < 3; ++P) {
    E.Ticks[P] = Ticks[P];
    E.Values[P] = Values[P];
  }
  TEnginePatternNote Cell;
  Cell.Note = 49;
  Cell.Instrument = 1;
  Track.GetPattern(0)->SetNote(0, 0, Cell);
  TQuvaStream Stream;
  EXPECT_TRUE(SaveXM(Track, Stream));
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()));
}

} // namespace

TEST(EndToEnd, SampleListEditsVolumeAndLoopPreviewsAndSaves) {
  using namespace EndToEndSupport;
  const bool CI = std::getenv("CI") != nullptr;
  const std::string Missing = MissingTool();
  if (!Missing.empty()) {
    if (CI) FAIL() << "missing: " << Missing;
    GTEST_SKIP() << "missing: " << Missing;
  }

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const std::string Original = BuildXM();
  ASSERT_FALSE(Original.empty());
  const fs::path Module = Dir / "song.xm", SavedCopy = Dir / "saved-copy.xm";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), Original));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_sample_pages_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command =
      DriverCommand(Dir, "drive_sample_pages.py", Steps, Capture, Audio,
                    {Module.string(), SavedCopy.string(), Audio.string()}, {Module.string()});
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;

  // Ctrl+S saved the sample's new volume and loop, and nothing else changed.
  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (!XMPOracle::Available()) {
    if (CI) ADD_FAILURE() << "libxmp is missing";
  } else {
    XMPOracle::TModule Got, Want;
    std::string Error;
    ASSERT_TRUE(XMPOracle::Read(Saved, Got, &Error)) << Error;
    ASSERT_TRUE(XMPOracle::Read(Original, Want, &Error)) << Error;
    ASSERT_EQ(Want.Samples.size(), 1u);
    ASSERT_EQ(Want.Instruments.size(), 1u);
    ASSERT_EQ(Want.Instruments[0].Subs.size(), 1u);
    EXPECT_EQ(Want.Instruments[0].Subs[0].Volume, 48);
    Want.Instruments[0].Subs[0].Volume = 52;
    Want.Samples[0].LoopStart = 200;
    Want.Samples[0].LoopEnd = 1500;
    EXPECT_EQ(Got.Samples, Want.Samples);
    EXPECT_EQ(Got.Instruments, Want.Instruments);
    EXPECT_TRUE(Got == Want) << "more than the sample changed";
  }

  // The note key sounded while the song was stopped.
  const size_t Pos = Output.find("audio offset ");
  ASSERT_NE(Pos, std::string::npos) << Output;
  const size_t Offset = size_t(std::strtoull(Output.c_str() + Pos + 13, nullptr, 10)) / sizeof(float);
  const std::vector<float> Heard = ReadAudio(Audio);
  ASSERT_GT(Heard.size(), Offset);
  EXPECT_LT(FirstSound(Heard, Offset & ~size_t(1)), Heard.size()) << "the preview was silent";

  // The page with its waveform.
  LoadFontAndPalette(Dir);
  FrameCapture::TImage Page;
  ASSERT_TRUE(ReadPicture(Steps / "2-sample-list.png", Page));
  std::string Where;
  EXPECT_TRUE(CellsShow(Page, "Sample List (F3)", 31, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Page, "Default Volume", 38, 14, 0, 2, Where)) << Where;
}

} // namespace EndToEndSamplePagesTest
