// The sample and instrument lists worked in the real program under a virtual X server
// with real key events (xdotool), on an XM module written by our own writer: sample 1's
// default volume raised and its loop bounds typed, a note key played on the sample list
// while the song is stopped, a point of instrument 1's volume envelope moved, and the song
// saved with Ctrl+S. libxmp reads the saved file against the original: only the sample's
// volume and loop and the envelope point changed. The disk audio driver's output holds the
// previewed note, and the sample list its play mark. The instrument list's step is also
// taken alone on a real module. The pictures of the steps are kept in the build folder
// (shell_sample_pages_steps/ and shell_instruments_steps/).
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
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/Palette.h"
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

// A real XM module as the program loads it, written again by our XM writer: the file the
// program starts with, so that its save can differ only by the edit.
std::string WrittenByUs(const std::string& Original, const fs::path& Dir) {
  const fs::path Source = Dir / "original.xm";
  if (!TestSupport::WriteFileBytes(Source.string(), Original)) return "";
  std::unique_ptr<TEngineTrack> Song = EndToEndSupport::LoadAsTheProgram(Source.string());
  if (Song == nullptr) return "";
  TQuvaStream Stream;
  if (!SaveXM(*Song, Stream)) return "";
  const uint8_t* Data = Stream.GetData();
  return Data != nullptr ? std::string(reinterpret_cast<const char*>(Data), size_t(Stream.GetSize())) : "";
}

// How many pixels of the cell (Column, Row) differ from the palette colour Background.
int32_t LitPixels(const FrameCapture::TImage& Image, int32_t Column, int32_t Row, int32_t Background) {
  const auto& Want = Globals::PaletteColors[size_t(Background)];
  auto Near = [](uint8_t A, uint8_t B) { return (A > B ? A - B : B - A) <= 2; };
  int32_t Count = 0;
  for (int32_t Y = Row * 8; Y < (Row + 1) * 8; ++Y)
    for (int32_t X = Column * 8; X < (Column + 1) * 8; ++X) {
      const uint8_t* Got = &Image.RGB[(size_t(Y) * size_t(Image.Width) + size_t(X)) * 3];
      Count += !(Near(Got[0], Want[0]) && Near(Got[1], Want[1]) && Near(Got[2], Want[2]));
    }
  return Count;
}

} // namespace

TEST(EndToEnd, SampleAndInstrumentListsEditPreviewAndSave) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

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
  OMBRI_RUN(Output, Command, Dir);

  // Ctrl+S saved the sample's new volume and loop and the moved envelope point, and
  // nothing else changed.
  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (TestSupport::HaveOracle(XMPOracle::Available(), "libxmp (libxmp-dev) is not installed")) {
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
    // Point 1, at tick 10 with value 40, went up by 3 and on by 2 ticks.
    std::vector<int32_t>& Points = Want.Instruments[0].VolumeEnvelope.Data;
    ASSERT_EQ(Points.size(), 6u);
    ASSERT_EQ(Points[2], 10);
    ASSERT_EQ(Points[3], 40);
    Points[2] = 12;
    Points[3] = 43;
    EXPECT_EQ(Got.Samples, Want.Samples);
    EXPECT_EQ(Got.Instruments, Want.Instruments);
    EXPECT_TRUE(Got == Want) << "more than the sample and the envelope changed";
  }

  // The note key sounded while the song was stopped.
  const size_t Pos = Output.find("audio offset ");
  ASSERT_NE(Pos, std::string::npos) << Output;
  const size_t Offset = size_t(std::strtoull(Output.c_str() + Pos + 13, nullptr, 10)) / sizeof(float);
  const std::vector<float> Heard = ReadAudio(Audio);
  ASSERT_GT(Heard.size(), Offset);
  EXPECT_LT(FirstSound(Heard, Offset & ~size_t(1)), Heard.size()) << "the preview was silent";

  // The pages: the sample list with its waveform, the instrument list, and the moved
  // point's node, tick and value as the envelope editor reports them beside its graph.
  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage SampleList, InstrumentList, Moved;
  ASSERT_TRUE(ReadPicture(Steps / "2-sample-list.png", SampleList));
  EXPECT_TRUE(CellsShow(SampleList, "Sample List (F3)", 31, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(SampleList, "Default Volume", 38, 14, 0, 2, Where)) << Where;
  // The previewed sample's play mark beside its slot number (column 1; slot 1 on row 13):
  // a blank cell before, a dot in colour 3 on the page's colour 2 while the note sounds.
  FrameCapture::TImage Preview;
  ASSERT_TRUE(ReadPicture(Steps / "3-preview.png", Preview));
  EXPECT_TRUE(CellsShow(SampleList, " ", 1, 13, 2, 2, Where)) << Where;
  EXPECT_GT(LitPixels(Preview, 1, 13, 2), 0) << "the previewed sample shows no play mark";
  const bool Marked = CellsShow(Preview, std::string(1, char(GlyphCodes::PlayMark)), 1, 13, 3, 2, Where) ||
                      CellsShow(Preview, std::string(1, char(GlyphCodes::PlayMarkNewRow)), 1, 13, 3, 2, Where);
  EXPECT_TRUE(Marked) << Where;
  ASSERT_TRUE(ReadPicture(Steps / "4-instrument-list.png", InstrumentList));
  const std::string Title = "Instrument List (F4)";
  EXPECT_TRUE(CellsShow(InstrumentList, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(InstrumentList, "New Note Action", 54, 20, 0, 2, Where)) << Where;
  ASSERT_TRUE(ReadPicture(Steps / "6-moved.png", Moved));
  EXPECT_TRUE(CellsShow(Moved, "Volume Envelope (Edit)", 32, 19, 3, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Node 1/3", 66, 22, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Tick 12", 66, 24, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Value 43", 66, 26, 2, 0, Where)) << Where;
}

// The instrument list's step alone on a real module: an envelope of nine points, written
// by another tracker and again by ours; the saved file differs only by the moved point.
TEST(EndToEnd, InstrumentListMovesAPointOfARealModulesEnvelopeAndSavesIt) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const std::string Original = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/modules/real/rhino sting.xm");
  ASSERT_FALSE(Original.empty());
  const std::string Start = WrittenByUs(Original, Dir);
  ASSERT_FALSE(Start.empty());
  const fs::path Module = Dir / "song.xm", SavedCopy = Dir / "saved-copy.xm";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), Start));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_instruments_steps";
  fs::remove_all(Steps);

  setenv("DRIVE_STEPS", "instrument_list,save", 1);
  struct TUnset {
    ~TUnset() { unsetenv("DRIVE_STEPS"); } // also when the run leaves the test
  } Unset;
  const std::string Command = DriverCommand(Dir, "drive_sample_pages.py", Steps, Dir / "capture.png", Dir / "audio.raw",
                                            {Module.string(), SavedCopy.string(), (Dir / "audio.raw").string()},
                                            {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage Moved;
  ASSERT_TRUE(ReadPicture(Steps / "4-moved.png", Moved));
  EXPECT_TRUE(CellsShow(Moved, "Node 1/9", 66, 22, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Tick 9", 66, 24, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Value 44", 66, 26, 2, 0, Where)) << Where;

  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (!TestSupport::HaveOracle(XMPOracle::Available(), "libxmp (libxmp-dev) is not installed")) return;
  XMPOracle::TModule Got, Want;
  std::string Error;
  ASSERT_TRUE(XMPOracle::Read(Saved, Got, &Error)) << Error;
  ASSERT_TRUE(XMPOracle::Read(Start, Want, &Error)) << Error;
  ASSERT_FALSE(Want.Instruments.empty());
  // Point 1, at tick 7 with value 41, went up by 3 and on by 2 ticks.
  std::vector<int32_t>& Points = Want.Instruments[0].VolumeEnvelope.Data;
  ASSERT_EQ(Points.size(), 18u);
  ASSERT_EQ(Points[2], 7);
  ASSERT_EQ(Points[3], 41);
  Points[2] = 9;
  Points[3] = 44;
  EXPECT_EQ(Got.Instruments, Want.Instruments);
  EXPECT_TRUE(Got == Want) << "more than the envelope changed";
}

} // namespace EndToEndSamplePagesTest
