// Row timelines of real and quirk modules: the order and row sequence and the start frame of every row at 44100 Hz, against the timelines on which both reference players agree.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "TestSupport.h"
#include "playback/TimelineSupport.h"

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

// The modules whose timeline we do not reproduce yet, with the reason.
const std::map<std::string, std::string> KnownDifferences = {
    {"modules/quirks/Gaffeltruck.mod",
     "no reader of ours takes this file"},
    {"modules/quirks/finefx_imf.imf",
     "no reader of ours takes this file"},
    {"modules/quirks/ft2_delay_defaults.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_delay_envelope_off.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_delay_envelope_on.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_delay_envelope_sustain.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_delay_note_memory.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_delay_volume_column.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_instrument_fade_update.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_instrument_memory_default.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_invalid_ins_defaults.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_k00_is_note_off.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_kxx.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_no_note_ins_envelope.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_note_invalid_subins.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_note_off_fade.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_note_off_sustain.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_note_range.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_offset_memory.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_tremor_delay.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_tremor_reset.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/ft2_volume_fadeout.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/imf_smpl_setpan.imf",
     "no reader of ours takes this file"},
    {"modules/quirks/pattern_jump_octalyser_break.mod",
     "no reader of ours takes this file"},
    {"modules/quirks/read_event_ft2.xm",
     "the XM reader raises the initial tempo to 40 (the file's is below 40)"},
    {"modules/quirks/set_position_mid_jump.it",
     "a break returns to order position 2, played before: the song ends there (the references look at rows)"},
    {"modules/quirks/set_position_mid_loop.it",
     "a 15-pass loop in a 2-row pattern: the loop detection allows as many visits of a row as its pattern has rows"},
    {"modules/quirks/test.it",
     "the order list names pattern 1, which the file lacks; the IT reader gives it 64 empty rows, the references end there"},
    {"modules/real/Gidion_Graveland.mod",
     "no reader of ours takes this file"},
    {"modules/real/JUHO - Ihana paiva.xm",
     "F20 in an XM song is speed 32 by the speed-tempo rule; the references read tempo 32"},
    {"modules/real/acidfunk.wow",
     "no reader of ours takes this file"},
    {"modules/real/astaris.imf",
     "no reader of ours takes this file"},
    {"modules/real/dammed_illusion.mod",
     "E6x in two channels: each MOD channel keeps its own loop start (32 after the first loop); the references share one loop (Octalyser)"},
    {"modules/real/essai_18.mod",
     "no reader of ours takes this file"},
    {"modules/real/fairli.mod",
     "no reader of ours takes this file"},
    {"modules/real/klisje_paa_klisje.mod",
     "F20 read as tempo 32 (MOD rule); the references time this MOD by vertical blanks (speed 32)"},
    {"modules/real/nebulos.mod",
     "F4F read as tempo 79 (MOD rule); the references time this MOD by vertical blanks (speed 79)"},
    {"modules/real/ponylips.mod",
     "the MOD reader takes 8 channels where the references take 4: the E61 of channel 6 loops"},
    {"modules/real/zob-the-zob.mod",
     "no reader of ours takes this file"},
};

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
    const std::string Relative = Module.substr(Module.find('/') + 1); // below modules/
    const Timelines::TTable Timeline = Timelines::ReadTable("expected/module-timelines/" + Relative + ".tsv");
    const int32_t Order = Timeline.Column("order"), Row = Timeline.Column("row"),
                  Start = Timeline.Column("start_openmpt");
    ASSERT_GE(Start, 0) << Module;
    std::vector<TRowStart> Reference;
    for (const auto& Step : Timeline.Rows)
      if (Step.size() > size_t(Start) && !Step[size_t(Start)].empty())
        Reference.push_back({std::stoi(Step[size_t(Order)]), std::stoi(Step[size_t(Row)]),
                             std::stoull(Step[size_t(Start)])});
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
    const auto Known = KnownDifferences.find(Module);
    if (Difference.empty()) {
      ++Matched;
      EXPECT_TRUE(Known == KnownDifferences.end()) << Module << " matches now: take it off the list";
    } else {
      Report += Module + ": " + Difference + "\n";
      EXPECT_TRUE(Known != KnownDifferences.end()) << Module << ": " << Difference;
    }
  }
  std::cout << "[ timelines ] " << Matched << " of " << Agreed << " agreed modules match\n" << Report;
}

} // namespace
