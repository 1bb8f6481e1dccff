// Row timelines of real and quirk modules: the order and row sequence and the start frame of every row at 44100 Hz, against the timelines on which both reference players agree.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "TestSupport.h"
#include "playback/TimelineSupport.h"

namespace TimelineTest {

namespace {

using Timelines::TRowStart;


std::string Describe(const TRowStart& R) {
  std::ostringstream S;
  S << "(" << R.Order << "," << R.Row << "," << R.Frame << ")";
  return S.str();
}

// The first step where two row lists differ, described; empty when equal.
std::string FirstDifference(const std::vector<TRowStart>& Ours, const std::vector<TRowStart>& Reference) {
  for (size_t I = 0; I < std::max(Ours.size(), Reference.size()); ++I) {
    const bool HaveOurs = I < Ours.size(), HaveReference = I < Reference.size();
    if (HaveOurs && HaveReference && Ours[I] == Reference[I]) continue;
    std::ostringstream S;
    S << "step " << I << ": ours " << (HaveOurs ? Describe(Ours[I]) : "ended") << ", reference "
      << (HaveReference ? Describe(Reference[I]) : "ended");
    return S.str();
  }
  return {};
}


TEST(Timeline, RowStartsOfEveryAgreedModuleMatchTheReference) {
  OMBRI_REQUIRE_FIXTURES();
  const Timelines::TTable Summary = Timelines::ReadTable("expected/module-timelines/SUMMARY.tsv");
  const int32_t ModuleColumn = Summary.Column("module"), VerdictColumn = Summary.Column("verdict");
  ASSERT_GE(ModuleColumn, 0);
  ASSERT_GE(VerdictColumn, 0);
  int32_t Agreed = 0, Matched = 0;
  std::string Report;
  for (const auto& Line : Summary.Rows) {
    if (Line.size() <= size_t(VerdictColumn) || Line[size_t(VerdictColumn)] != "agree") continue;
    const std::string Module = Line[size_t(ModuleColumn)];
    ++Agreed;
    const std::vector<TRowStart> Reference = Timelines::ReferenceRows(Module);
    ASSERT_FALSE(Reference.empty()) << Module;
    const std::string Total = Line[size_t(Summary.Column("total_samples_openmpt"))];
    auto Song = Timelines::LoadModule(Module);
    std::string Difference;
    if (!Song) {
      Difference = "not loaded";
    } else {
      std::vector<TRowStart> Ours;
      Timelines::StartOnce(*Song);
      const uint64_t End = Timelines::PlayTicks(*Song, int64_t{1} << 24, [&Ours, &Reference](const Timelines::TTick& Tick) {
        // The reference notes a row when the position changes: a row that
        // loops onto itself reads as one longer row there.
        if (!Tick.NewRow || Ours.size() > Reference.size()) return;
        if (!Ours.empty() && Ours.back().Order == Tick.Order && Ours.back().Row == Tick.Row) return;
        Ours.push_back({Tick.Order, Tick.Row, Tick.StartFrame});
      });
      Difference = FirstDifference(Ours, Reference);
      if (Difference.empty() && std::to_string(End) != Total)
        Difference = "total " + std::to_string(End) + ", reference " + Total;
    }
    const auto Known = Timelines::KnownDifferences().find(Module);
    if (Difference.empty()) {
      ++Matched;
      EXPECT_TRUE(Known == Timelines::KnownDifferences().end()) << Module << " matches now: take it off the list";
    } else {
      Report += Module + ": " + Difference + "\n";
      EXPECT_TRUE(Known != Timelines::KnownDifferences().end()) << Module << ": " << Difference;
    }
  }
  std::cout << "[ timelines ] " << Matched << " of " << Agreed << " agreed modules match\n" << Report;
}

} // namespace

}  // namespace TimelineTest
