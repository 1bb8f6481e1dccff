// The info page in the real program under a virtual X server with real key events
// (xdotool), on a real XM module: F5 shows the page and plays; two pictures a moment
// apart show moving levels and the playing pattern's current row; Space mutes channel
// 3, after which SDL's disk audio output leaves the song's offline render and follows
// the render with that channel muted; the first window turned into the note dots shows
// a dot in every cell and the sounding notes' bigger dots in their voices' colours. The
// pictures are kept in the build folder (shell_info_page_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "tests/TestSupport.h"

namespace EndToEndInfoPageTest {

namespace fs = std::filesystem;

namespace {

constexpr int32_t Rate = 44100;

// Whether the pixels of the cells Column1..Column2, Row1..Row2 are the same in both.
bool SameCells(const FrameCapture::TImage& A, const FrameCapture::TImage& B, int32_t Column1, int32_t Row1,
               int32_t Column2, int32_t Row2) {
  for (int32_t Y = Row1 * 8; Y < (Row2 + 1) * 8; ++Y)
    for (int32_t X = Column1 * 8; X < (Column2 + 1) * 8; ++X)
      for (size_t C = 0; C < 3; ++C) {
        const size_t I = (size_t(Y) * size_t(A.Width) + size_t(X)) * 3 + C;
        if (A.RGB[I] != B.RGB[I]) return false;
      }
  return true;
}

// The row of the default layout's pattern window (18 channels across, its playing row
// on screen row 42) as a row of some pattern of the song's first orders draws it;
// Where names the row found, or the last mismatch.
bool ShowsAPlayingRow(const FrameCapture::TImage& Image, const TEngineTrack& Song, std::string& Where) {
  const int32_t Shown = std::min(Song.ChannelCount, 18);
  for (int32_t Order = 0; Order < std::min(Song.OrderCount, 8); ++Order) {
    const TEnginePattern* Pattern = Song.GetPattern(Song.Order->Get(Order));
    for (int32_t Row = 0; Pattern != nullptr && Row < Pattern->Rows; ++Row) {
      std::string Text;
      for (int32_t K = 0; K < Shown; ++K) Text += EngineFunctions::NoteToText(Pattern->GetNote(Row, K).Note) + " ";
      std::string Mismatch;
      if (EndToEndSupport::CellsShow(Image, Text, 5, 42, 6, 14, Mismatch) &&
          EndToEndSupport::CellsShow(Image, QuvaUtils::ByteToHex(uint8_t(Row)), 2, 42, 1, 2, Mismatch)) {
        Where = "order " + std::to_string(Order) + " row " + std::to_string(Row);
        return true;
      }
      Where = Mismatch;
    }
  }
  return false;
}

// How many pixels of the cell (Column, Row) show the palette colour Colour.
int32_t PixelsOfColour(const FrameCapture::TImage& Image, int32_t Column, int32_t Row, int32_t Colour) {
  const auto& Want = Globals::PaletteColors[size_t(Colour)];
  auto Near = [](uint8_t A, uint8_t B) { return (A > B ? A - B : B - A) <= 2; };
  int32_t Count = 0;
  for (int32_t Y = Row * 8; Y < (Row + 1) * 8; ++Y)
    for (int32_t X = Column * 8; X < (Column + 1) * 8; ++X) {
      const uint8_t* Got = &Image.RGB[(size_t(Y) * size_t(Image.Width) + size_t(X)) * 3];
      Count += Near(Got[0], Want[0]) && Near(Got[1], Want[1]) && Near(Got[2], Want[2]);
    }
  return Count;
}

// The sum of squared differences of Count samples of A from AStart and B from BStart.
double SquaredDifference(const std::vector<float>& A, size_t AStart, const std::vector<float>& B, size_t BStart,
                         size_t Count) {
  double Sum = 0;
  for (size_t I = 0; I < Count && AStart + I < A.size() && BStart + I < B.size(); ++I) {
    const double D = double(A[AStart + I]) - double(B[BStart + I]);
    Sum += D * D;
  }
  return Sum;
}

} // namespace

TEST(EndToEnd, InfoPageShowsMovingLevelsAndThePlayingPatternAndMutesAChannel) {
  using namespace EndToEndSupport;
  const std::string Source = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/ZALZA - Tekilla groove.xm";
  OMBRI_REQUIRE_NOTHING_MISSING(!fs::exists(Source) ? "the shared fixture " + Source : MissingTool());

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Module = Dir / "tekilla.xm";
  fs::copy_file(Source, Module);
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_info_page_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command =
      DriverCommand(Dir, "drive_info_page.py", Steps, Capture, Audio, {}, {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

  auto Song = LoadAsTheProgram(Source);
  ASSERT_TRUE(Song);
  constexpr int32_t MutedChannel = 3; // plays from the start
  ASSERT_GT(Song->ChannelCount, MutedChannel + 1);

  // The pictures: the page's title, levels that moved between the two pictures of the
  // playing song, the playing row of the pattern window, the muted channel's number
  // gone after the mute and the next channel highlighted.
  LoadFontAndPalette(Dir);
  FrameCapture::TImage Playing, Later, Muted;
  ASSERT_TRUE(ReadPicture(Steps / "2-playing.png", Playing));
  ASSERT_TRUE(ReadPicture(Steps / "3-later.png", Later));
  ASSERT_TRUE(ReadPicture(Steps / "4-muted.png", Muted));
  std::string Where;
  EXPECT_TRUE(CellsShow(Playing, "Info Page (F5)", 32, 11, 0, 2, Where)) << Where;
  EXPECT_FALSE(SameCells(Playing, Later, 5, 13, 28, 29)) << "the levels did not move";
  EXPECT_TRUE(ShowsAPlayingRow(Playing, *Song, Where)) << Where;
  EXPECT_TRUE(ShowsAPlayingRow(Later, *Song, Where)) << Where;
  EXPECT_TRUE(CellsShow(Playing, "00", 2, 13, 3, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Playing, "03", 2, 13 + MutedChannel, 1, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Muted, "  ", 2, 13 + MutedChannel, 2, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Muted, "04", 2, 14 + MutedChannel, 3, 2, Where)) << Where;

  // The note dots (the first window, channel rows from 13, notes at columns 5 to 77): no
  // cell is empty, silent notes show the small grey dot (colour 6), and sounding notes
  // bigger dots in other colours.
  FrameCapture::TImage Dots;
  ASSERT_TRUE(ReadPicture(Steps / "5-note-dots.png", Dots));
  const int32_t DotRows = std::min(Song->ChannelCount, 17);
  int32_t EmptyCells = 0, Sounding = 0, Silent = 0;
  for (int32_t Row = 13; Row < 13 + DotRows; ++Row)
    for (int32_t Column = 5; Column <= 77; ++Column) {
      const int32_t Background = PixelsOfColour(Dots, Column, Row, 0), Grey = PixelsOfColour(Dots, Column, Row, 6);
      if (Background == 64)
        ++EmptyCells;
      else if (Background + Grey == 64)
        ++Silent;
      else
        ++Sounding;
    }
  EXPECT_EQ(EmptyCells, 0) << "cells of the note-dot window show no dot";
  EXPECT_GT(Silent, 0);
  EXPECT_GT(Sounding, 0) << "no note shows its dot while the song plays";

  // The audio: the song's start as rendered offline, until the mute; from there on what
  // the song sounds like with that channel muted.
  const std::vector<float> Heard = ReadAudio(Audio);
  const size_t Start = FirstSound(Heard);
  ASSERT_GT(Heard.size(), Start + size_t(6 * Rate)) << "not enough audio was written";
  const size_t Length = Heard.size() - Start;
  const std::vector<float> Open = RenderStart(*LoadAsTheProgram(Source), int32_t(Length / 2 + Rate));
  auto MutedSong = LoadAsTheProgram(Source);
  MutedSong->ChannelSettings[MutedChannel].Mute = true;
  const std::vector<float> Closed = RenderStart(*MutedSong, int32_t(Length / 2 + Rate));
  // Both renders start the song at the same frame (the muted channel may have sounded first).
  const size_t OpenStart = FirstSound(Open), ClosedStart = OpenStart;
  float Largest = 0;
  EXPECT_EQ(CountDifferent(Heard, Start, Open, OpenStart, size_t(2 * Rate), Largest), 0u)
      << "the first second differs from the offline render by up to " << Largest;
  size_t Change = 2 * size_t(Rate);
  while (Change < Length && std::fabs(Heard[Start + Change] - Open[OpenStart + Change]) <= 1e-4f) ++Change;
  ASSERT_LT(Change + size_t(2 * Rate), Length) << "the audio did not change after the mute";
  // Half a second after the change, for a second: the muted render (here as good as
  // equal), not the open one.
  const size_t From = Change + size_t(Rate), Count = size_t(2 * Rate);
  const double ToOpen = SquaredDifference(Heard, Start + From, Open, OpenStart + From, Count);
  const double ToClosed = SquaredDifference(Heard, Start + From, Closed, ClosedStart + From, Count);
  EXPECT_LT(ToClosed * 10, ToOpen) << "to the open render " << ToOpen << ", to the muted one " << ToClosed;
}

} // namespace EndToEndInfoPageTest
