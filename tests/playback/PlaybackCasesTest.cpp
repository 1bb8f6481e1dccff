// The playback test cases of the shared fixtures: every case with a libxmp tick trace loads and plays through to its end, and its rows, ticks within the row and tick end times follow the trace tick for tick, but for the cases where libxmp plays by other rules than ours (reported, not asserted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "playback/TimelineSupport.h"

namespace PlaybackCasesTest {

namespace {

// One tick of a trace or of our play: row, tick within the row, and the
// song time in milliseconds at the tick's end.
struct TTraceTick {
  int32_t Row = 0;
  int32_t Tick = 0;
  int64_t EndMilliseconds = 0;
};

// The ticks of a libxmp record (one line per voice and tick; ticks without
// voices are absent).
std::vector<TTraceTick> ReadTrace(const std::string& RelativePath) {
  std::istringstream In(TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath));
  std::vector<TTraceTick> Ticks;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    TTraceTick T;
    if (!(Fields >> T.EndMilliseconds >> T.Row >> T.Tick)) continue;
    if (!Ticks.empty() && Ticks.back().EndMilliseconds == T.EndMilliseconds && Ticks.back().Row == T.Row &&
        Ticks.back().Tick == T.Tick)
      continue;
    Ticks.push_back(T);
  }
  return Ticks;
}

// The cases whose traces libxmp made by rules of its own (pattern loops and
// breaks, and delays, it plays differently): their figures are reported.
// Every other traced case must stay tick for tick.
const std::set<std::string> OtherRules = {
    "modules/playback-cases/it/FineVolColSlide.it", "modules/playback-cases/mod/DelayBreak.mod",
    "modules/playback-cases/mod/PatternJump.mod",   "modules/playback-cases/xm/PatLoop-Break.xm",
    "modules/playback-cases/xm/PatLoop-Weird.xm",   "modules/playback-cases/xm/PatternDelays.xm",
};

struct TFolderFigures {
  int32_t Cases = 0;
  int32_t CasesInStep = 0; // every traced tick found with the same row, tick and time
  int64_t Ticks = 0;
  int64_t TicksInStep = 0;
};

TEST(PlaybackCases, EveryTracedCaseLoadsAndPlaysToItsEnd) {
  OMBRI_REQUIRE_FIXTURES();
  const Timelines::TTable Index = Timelines::ReadTable("expected/libxmp-ticks/index.tsv");
  const int32_t ModuleColumn = Index.Column("module"), TraceColumn = Index.Column("ticks_file"),
                Comparison = Index.Column("comparison");
  ASSERT_GE(TraceColumn, 0);
  std::map<std::string, TFolderFigures> Folders;
  for (const auto& Line : Index.Rows) {
    const std::string Module = Line[size_t(ModuleColumn)];
    if (Module.rfind("modules/playback-cases/", 0) != 0) continue;
    const std::string Folder = Module.substr(23, Module.find('/', 23) - 23);
    auto Song = Timelines::LoadModule(Module);
    ASSERT_TRUE(Song) << Module;
    // "loops=N": the trace covers N plays of the song.
    const std::string& How = Line[size_t(Comparison)];
    const int32_t Plays = How.rfind("loops=", 0) == 0 ? std::atoi(How.c_str() + 6) : 1;
    Timelines::StartOnce(*Song);
    Song->LoopCount = Song->LoopsLeft = Plays - 1;
    std::vector<TTraceTick> Ours;
    bool Ended = false;
    const int64_t Limit = int64_t{1} << 22;
    int64_t Played = 0;
    Timelines::PlayTicks(*Song, Limit, [&](const Timelines::TTick& Tick) {
      ++Played;
      Ours.push_back({Tick.Row, Tick.TickInRow, int64_t((static_cast<unsigned __int128>(Song->PlayTime) * 1000) >> 32)});
    });
    Ended = Song->SongEnded;
    EXPECT_TRUE(Ended) << Module << " still plays after " << Played << " ticks";

    const std::vector<TTraceTick> Trace = ReadTrace(Line[size_t(TraceColumn)]);
    TFolderFigures& Figures = Folders[Folder];
    ++Figures.Cases;
    int64_t InStep = 0;
    size_t Our = 0;
    for (const TTraceTick& T : Trace) {
      while (Our < Ours.size() && Ours[Our].EndMilliseconds < T.EndMilliseconds - 1) ++Our;
      if (Our < Ours.size() && std::llabs(Ours[Our].EndMilliseconds - T.EndMilliseconds) <= 1 &&
          Ours[Our].Row == T.Row && Ours[Our].Tick == T.Tick)
        ++InStep;
    }
    Figures.Ticks += int64_t(Trace.size());
    Figures.TicksInStep += InStep;
    if (InStep == int64_t(Trace.size()))
      ++Figures.CasesInStep;
    else
      std::cout << "[ playback cases ] " << Module << ": " << InStep << " of " << Trace.size() << " traced ticks\n";
    if (OtherRules.count(Module) == 0) {
      EXPECT_EQ(InStep, int64_t(Trace.size())) << Module << ": traced ticks that no longer match libxmp's";
    }
  }
  for (const auto& [Folder, F] : Folders)
    std::cout << "[ playback cases ] " << Folder << ": " << F.CasesInStep << " of " << F.Cases
              << " cases tick for tick with libxmp's row, tick and time; " << F.TicksInStep << " of " << F.Ticks
              << " traced ticks\n";
  EXPECT_FALSE(Folders.empty());
}

} // namespace

}  // namespace PlaybackCasesTest
