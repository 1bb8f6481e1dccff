// Song length and seeking: the measurement on a copy of the play state against the reference lengths, the timelines' totals, our own play, and seeks that land on the row the timeline gives.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "TestSupport.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"

namespace SongLengthTest {

namespace {

// Milliseconds of a frame count at 44100 Hz.
double FramesToMilliseconds(uint64_t Frames) { return static_cast<double>(Frames) / 44.1; }

// The measurement adds exact tick lengths; a tick played at 44100 Hz lasts a
// whole number of frames (up to one frame less), so the two part by up to a
// frame per tick.
double Tolerance(int64_t Ticks) { return 1.0 + double(Ticks) / 44.1; }

// The verdict of SUMMARY.tsv for a module; empty when it is not listed.
std::string Verdict(const std::string& Module) {
  static const Timelines::TTable Summary = Timelines::ReadTable("expected/module-timelines/SUMMARY.tsv");
  for (const auto& Line : Summary.Rows)
    if (Line[0] == Module) return Line[size_t(Summary.Column("verdict"))];
  return {};
}

// The song-length table's modules: our measurement equals our own play's end
// (the same sequencer on the play state's copy), and, where the references'
// rows are not in dispute, one of the references' lengths: libxmp's estimate
// (the same exact tick clock) or libopenmpt's rendered duration.
TEST(SongLength, MeasurementEqualsOurPlayAndTheReferenceLengths) {
  OMBRI_REQUIRE_FIXTURES();
  const Timelines::TTable Lengths = Timelines::ReadTable("expected/module-lengths.tsv");
  const int32_t File = Lengths.Column("file"), Estimate = Lengths.Column("estimated_total_ms"),
                Rendered = Lengths.Column("measured_libopenmpt_0.6.9_duration_s");
  ASSERT_GE(File, 0);
  ASSERT_GE(Estimate, 0);
  ASSERT_GE(Rendered, 0);
  int32_t Compared = 0;
  for (const auto& Line : Lengths.Rows) {
    const std::string Module = Line[size_t(File)];
    auto Song = Timelines::LoadModule(Module);
    if (!Song) {
      std::cout << "[ lengths ] " << Module << ": not loaded\n";
      continue;
    }
    const uint64_t Measured = Song->CalculateLength(-1, 1000);
    Timelines::StartOnce(*Song);
    int64_t Ticks = 0;
    const uint64_t Played = Timelines::PlayTicks(*Song, int64_t{1} << 24, [&Ticks](const Timelines::TTick&) { ++Ticks; });
    EXPECT_NEAR(double(Measured), FramesToMilliseconds(Played), Tolerance(Ticks)) << Module;
    const double LibXMP = std::stod(Line[size_t(Estimate)]);
    const double LibOpenMPT = std::stod(Line[size_t(Rendered)]) * 1000.0;
    const bool Disputed = Timelines::KnownDifferences().count(Module) != 0 || Verdict(Module).starts_with("row sequences differ");
    std::cout << "[ lengths ] " << Module << ": " << Measured << " ms; libxmp " << LibXMP << ", libopenmpt "
              << LibOpenMPT << (Disputed ? " (rows in dispute)" : "") << "\n";
    if (Disputed) continue;
    ++Compared;
    EXPECT_TRUE(std::abs(double(Measured) - LibXMP) <= 1.0 ||
                std::abs(double(Measured) - LibOpenMPT) <= Tolerance(Ticks))
        << Module;
  }
  EXPECT_GT(Compared, 0);
}

// Every module whose timeline we play as the references do: the measured
// length is the timeline's total (within the frames the ticks round away),
// and seeking to the middle of a row leaves the player on that row. The
// seek's clock is the exact tick clock of the measurement and of PlayTime,
// which the rows' start times are read in here.
TEST(SongLength, AgreesWithTheTimelinesAndSeeksLandOnTheirRows) {
  OMBRI_REQUIRE_FIXTURES();
  const Timelines::TTable Summary = Timelines::ReadTable("expected/module-timelines/SUMMARY.tsv");
  const int32_t ModuleColumn = Summary.Column("module"), VerdictColumn = Summary.Column("verdict"),
                TotalColumn = Summary.Column("total_samples_openmpt");
  ASSERT_GE(TotalColumn, 0);
  int32_t Modules = 0, Seeks = 0;
  for (const auto& Line : Summary.Rows) {
    if (Line[size_t(VerdictColumn)] != "agree") continue;
    const std::string Module = Line[size_t(ModuleColumn)];
    if (Timelines::KnownDifferences().count(Module) != 0) continue;
    auto Song = Timelines::LoadModule(Module);
    ASSERT_TRUE(Song) << Module;
    const std::vector<Timelines::TRowStart> Reference = Timelines::ReferenceRows(Module);
    // Our rows with their start on the exact clock (milliseconds x 2^32).
    struct TRow {
      int32_t Order, Row;
      unsigned __int128 Start;
    };
    std::vector<TRow> Rows;
    Timelines::StartOnce(*Song);
    int64_t Ticks = 0;
    int64_t Before = 0;
    const uint64_t Played = Timelines::PlayTicks(*Song, int64_t{1} << 24, [&](const Timelines::TTick& Tick) {
      ++Ticks;
      if (Tick.NewRow && (Rows.empty() || Rows.back().Order != Tick.Order || Rows.back().Row != Tick.Row))
        Rows.push_back({Tick.Order, Tick.Row, static_cast<unsigned __int128>(Before) * 1000});
      Before = Song->PlayTime;
    });
    const unsigned __int128 End = static_cast<unsigned __int128>(Before) * 1000;
    ASSERT_EQ(Rows.size(), Reference.size()) << Module;
    const uint64_t Total = std::stoull(Line[size_t(TotalColumn)]);
    ASSERT_EQ(Played, Total) << Module;
    const uint64_t Measured = Song->CalculateLength(-1, 1000);
    EXPECT_NEAR(double(Measured), FramesToMilliseconds(Total), Tolerance(Ticks)) << Module;
    EXPECT_NEAR(double(Measured), double(uint64_t(End >> 32)), 1.0) << Module; // PlayTime's seconds, in ms
    ++Modules;
    // About eight seeks per module, to the middle of rows long enough to
    // tell apart in whole milliseconds.
    const size_t Stride = std::max<size_t>(Rows.size() / 8, 1);
    for (size_t I = 0; I < Rows.size(); I += Stride) {
      const unsigned __int128 Next = I + 1 < Rows.size() ? Rows[I + 1].Start : End;
      if (((Next - Rows[I].Start) >> 32) < 4) continue;
      const int64_t Target = int64_t(((Rows[I].Start + Next) / 2) >> 32);
      Song->CalculateLength(Target, 1000);
      EXPECT_EQ(Song->CurrentOrder, Reference[I].Order) << Module << " at " << Target << " ms";
      EXPECT_EQ(Song->CurrentRow, Reference[I].Row) << Module << " at " << Target << " ms";
      ++Seeks;
    }
  }
  std::cout << "[ lengths ] " << Modules << " timelines measured, " << Seeks << " seeks\n";
}

// Songs built in code.
std::unique_ptr<TEngineTrack> LengthSong(TEngineTrackType Type, int32_t Rows, int32_t Orders) {
  auto Song = PlayerSongs::MakeSong(Type, 2);
  for (int32_t P = 0; P < Orders; ++P) {
    Song->Patterns[size_t(P)]->Resize(Rows, 2);
    Song->Order->Put(P, uint16_t(P));
  }
  Song->UpdateOrderCount();
  return Song;
}

void Put(TEngineTrack& Song, int32_t Pattern, int32_t Row, int32_t Channel, uint16_t Effect, uint16_t Parameter) {
  PlayerSongs::PutCell(Song, Pattern, Row, Channel, PlayerSongs::Cell(0, 0, Effect, Parameter));
}

TEST(SongLength, BuiltSongsEndWhereTheyWouldRepeat) {
  // 64 rows at speed 6 and tempo 125: 64 x 6 x 20 ms.
  auto Plain = LengthSong(ettMOD, 64, 1);
  EXPECT_EQ(Plain->CalculateLength(-1, 1), 7u);
  EXPECT_EQ(Plain->CalculateLength(-1, 1000), 7680u);
  // The last pattern jumps back to order 0: two patterns of 4 rows.
  auto Back = LengthSong(ettMOD, 4, 2);
  Put(*Back, 1, 3, 0, fxPositionJump, 0);
  EXPECT_EQ(Back->CalculateLength(-1, 1000), 960u);
  // A 16-pass loop in a 2-row pattern: the third visit of a row ends it.
  auto Loop = LengthSong(ettIT, 2, 1);
  Put(*Loop, 0, 0, 0, fxS3MExtended, 0xB0);
  Put(*Loop, 0, 1, 0, fxS3MExtended, 0xBF);
  EXPECT_EQ(Loop->CalculateLength(-1, 1000), 480u);
  // The measurement leaves the player alone.
  const TEngineTrackPlayState Before = Loop->PlayState();
  Loop->CalculateLength(-1, 1000);
  EXPECT_TRUE(Loop->PlayState() == Before);
}

TEST(SongLength, SeekLeavesThePlayerOnTheRowWithItsSpeedAndTempo) {
  // Order 0 lasts 7.68 s; from order 1 on, speed 3 (60 ms a row): 10 s is
  // in row 38 of order 1.
  auto Song = LengthSong(ettMOD, 64, 3);
  Put(*Song, 1, 0, 0, fxSpeedTempo, 3);
  Song->ResetToStart();
  EXPECT_EQ(Song->CalculateLength(10, 1), 10u);
  EXPECT_EQ(Song->CurrentOrder, 1);
  EXPECT_EQ(Song->CurrentPattern, 1);
  EXPECT_EQ(Song->CurrentRow, 38);
  EXPECT_EQ(Song->NextRow, 39);
  EXPECT_EQ(Song->Speed, 3);
  EXPECT_EQ(Song->Tempo, 125);
  EXPECT_NEAR(double(Song->PlayTime) / 4294967296.0, 10.0, 0.021);
  // Playing on continues from there.
  Song->Playing = true;
  for (int32_t T = 0; T < 3; ++T) Song->Tick();
  EXPECT_EQ(Song->CurrentRow, 39);
  // A time beyond the end leaves the player where it was.
  const TEngineTrackPlayState Before = Song->PlayState();
  EXPECT_EQ(Song->CalculateLength(100, 1), 15u); // 7.68 s + 2 x 3.84 s
  EXPECT_TRUE(Song->PlayState() == Before);
}

} // namespace

}  // namespace SongLengthTest
