// XM playback cases of the shared fixtures rendered through the mixer and set against libopenmpt's render and the behaviour each case is built to show: tremor, header tempo, speed-or-tempo, arpeggio after a slide, delayed notes, note-off, panning of an instrument number, E90.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "playback/SoundComparison.h"
#include "playback/TimelineSupport.h"

namespace XMPlayRulesTest {

namespace {

constexpr int32_t Rate = 44100;

struct TStereo {
  std::vector<float> Left, Right;
};

std::string CasePath(const std::string& Name) { return "modules/playback-cases/xm/" + Name; }

// The first Frames frames of a case as the program plays it (linear
// interpolation, one mixing thread, the song played once).
TStereo RenderOurs(const std::string& Name, size_t Frames) {
  auto Song = Timelines::LoadModule(CasePath(Name));
  if (!Song) return {};
  SoundComparison::TRender Render = SoundComparison::RenderOurs(*Song, 1, Frames);
  return {std::move(Render.Left), std::move(Render.Right)};
}

TStereo RenderReference(const std::string& Name, size_t Frames) {
  TStereo Out;
  OpenMPTOracle::RenderModule(TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + CasePath(Name)), Rate,
                              Frames, Out.Left, Out.Right);
  return Out;
}

// The root-mean-square level of both sides over [From, From + Count).
double Level(const TStereo& S, size_t From, size_t Count) {
  double Sum = 0;
  size_t N = 0;
  for (size_t I = From; I < std::min(S.Left.size(), From + Count); ++I, ++N)
    Sum += double(S.Left[I]) * S.Left[I] + double(S.Right[I]) * S.Right[I];
  return N == 0 ? 0.0 : std::sqrt(Sum / double(2 * N));
}

double Decibels(double L) { return 20.0 * std::log10(std::max(L, 1e-9)); }

// The frequency of one side over [From, From + Count) by its upward zero
// crossings (the cases play plain waves).
double Frequency(const std::vector<float>& V, size_t From, size_t Count) {
  int64_t First = -1, Last = -1, Crossings = 0;
  for (size_t I = From + 1; I < std::min(V.size(), From + Count); ++I)
    if (V[I - 1] <= 0.0f && V[I] > 0.0f) {
      if (First < 0) First = int64_t(I);
      else ++Crossings;
      Last = int64_t(I);
    }
  return Crossings == 0 ? 0.0 : double(Crossings) * Rate / double(Last - First);
}

// The level of one side over [From, From + Count), in dB.
double Side(const std::vector<float>& V, size_t From, size_t Count) {
  double Sum = 0;
  size_t N = 0;
  for (size_t I = From; I < std::min(V.size(), From + Count); ++I, ++N) Sum += double(V[I]) * V[I];
  return Decibels(N == 0 ? 0.0 : std::sqrt(Sum / double(N)));
}

// Windows of 10 ms.
constexpr size_t Window = Rate / 100;

// Counts the windows in which one side is silent (below -50 dB) while the
// other sounds (above -30 dB); Windows is the number compared.
int32_t OnOffMismatches(const std::vector<float>& A, const std::vector<float>& B, int32_t& Windows) {
  int32_t Mismatches = 0;
  Windows = 0;
  for (size_t F = 0; F + Window <= std::min(A.size(), B.size()); F += Window, ++Windows) {
    const double X = Side(A, F, Window), Y = Side(B, F, Window);
    if ((X < -50 && Y > -30) || (Y < -50 && X > -30)) ++Mismatches;
  }
  return Mismatches;
}

// Cases whose first channel (panned left) plays the rule and whose second
// (panned right) a recording of the tracker playing it: the left side must
// sound and fall silent where the recording does, and where libopenmpt's
// left side does. A window at a switch may go either way (a tick is 39 ms and
// the recording is not tick-aligned to the sample), hence the small allowance.
struct TOnOffCase {
  const char* Name;
  double Seconds;
  bool ReferenceAgrees = true; // libopenmpt plays the case as its recording
};

void PrintTo(const TOnOffCase& Case, std::ostream* Out) { *Out << Case.Name; }

class XMOnOffCases : public ::testing::TestWithParam<TOnOffCase> {};

TEST_P(XMOnOffCases, LeftSideSoundsAndFallsSilentWithTheRecording) {
  OMBRI_REQUIRE_FIXTURES();
  const TOnOffCase& Case = GetParam();
  const size_t Frames = size_t(Case.Seconds * Rate);
  const TStereo Ours = RenderOurs(Case.Name, Frames);
  ASSERT_EQ(Ours.Left.size(), Frames);
  int32_t Windows = 0;
  const int32_t Mismatches = OnOffMismatches(Ours.Left, Ours.Right, Windows);
  std::printf("  %s: %d of %d windows on where the recording is off or off where it is on\n", Case.Name, Mismatches,
              Windows);
  EXPECT_LE(Mismatches, Windows / 50) << Case.Name;
  if (!Case.ReferenceAgrees || !OpenMPTOracle::Available()) return;
  const TStereo Reference = RenderReference(Case.Name, Frames);
  ASSERT_EQ(Reference.Left.size(), Frames);
  EXPECT_LE(OnOffMismatches(Ours.Left, Reference.Left, Windows), Windows / 50) << Case.Name << " against libopenmpt";
}

INSTANTIATE_TEST_SUITE_P(Cases, XMOnOffCases,
                         ::testing::Values(TOnOffCase{"Tremor.xm", 7.4},      // Txy and T00
                                           TOnOffCase{"TremorInstr.xm", 3.7}, // an instrument number restarts it
                                           // A volume command ends its silence (libopenmpt keeps it).
                                           TOnOffCase{"TremorRecover.xm", 0.7, false},
                                           TOnOffCase{"NoteOffVolume.xm", 2.4}),  // note-off beside p00, v40, g00, C40
                         [](const auto& Info) {
                           std::string Name = Info.param.Name;
                           return Name.substr(0, Name.find('.'));
                         });

// The song's length as it plays here, in seconds.
double PlayedSeconds(TEngineTrack& Song, int32_t& FirstTempo, int32_t& LastTempo) {
  Timelines::StartOnce(Song);
  FirstTempo = LastTempo = -1;
  const uint64_t End = Timelines::PlayTicks(Song, int64_t{1} << 20, [&](const Timelines::TTick& Tick) {
    if (FirstTempo < 0) FirstTempo = Tick.Tempo;
    LastTempo = Tick.Tempo;
  });
  return double(End) / Rate;
}

// Header tempos below 40 and F20 and above as tempos: the tempo the song
// plays at, and its length against libopenmpt's.
TEST(XMPlayRules, HeaderTempoAndF20SetTheTempo) {
  OMBRI_REQUIRE_FIXTURES();
  struct TCase {
    const char* Name;
    int32_t FirstTempo, LastTempo;
  };
  const TCase Cases[] = {
      {"retrig.xm", 32, 32},       // header tempo 32
      {"GlobalVolume.xm", 32, 32}, // header tempo 32
      {"ArpSlide_old.xm", 255, 32}, // FFF on the first row, F20 on the second
  };
  for (const TCase& Case : Cases) {
    auto Song = Timelines::LoadModule(CasePath(Case.Name));
    ASSERT_TRUE(Song) << Case.Name;
    int32_t First = 0, Last = 0;
    const double Seconds = PlayedSeconds(*Song, First, Last);
    EXPECT_EQ(First, Case.FirstTempo) << Case.Name;
    EXPECT_EQ(Last, Case.LastTempo) << Case.Name;
    if (!OpenMPTOracle::Available()) continue;
    const double Reference =
        OpenMPTOracle::Duration(TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + CasePath(Case.Name)));
    std::printf("  %s: %.3f s here, %.3f s by libopenmpt\n", Case.Name, Seconds, Reference);
    EXPECT_NEAR(Seconds, Reference, 0.01) << Case.Name;
  }
}

// ArpSlide_old.xm slides the note up, then arpeggiates it: the steps go from
// the slid pitch (298 and 596 Hz), as its recording (right) and libopenmpt
// play them, not from the unslid note (223 and 447 Hz).
TEST(XMPlayRules, ArpeggioStepsFromTheSlidPitch) {
  OMBRI_REQUIRE_FIXTURES();
  const size_t Frames = size_t(1.9 * Rate);
  const TStereo Ours = RenderOurs("ArpSlide_old.xm", Frames);
  ASSERT_EQ(Ours.Left.size(), Frames);
  // One tick is 20 ms at tempo 125; the middle half of each tick is measured.
  const size_t Tick = Rate / 50;
  int32_t Ticks = 0, AtSlidSteps = 0, AtUnslidSteps = 0, WithRecording = 0;
  for (size_t F = 0; F + Tick <= Frames; F += Tick, ++Ticks) {
    const double Here = Frequency(Ours.Left, F + Tick / 4, Tick / 2);
    const double Recording = Frequency(Ours.Right, F + Tick / 4, Tick / 2);
    if (std::fabs(Here - 298.0) < 3.0 || std::fabs(Here - 596.0) < 6.0) ++AtSlidSteps;
    if (std::fabs(Here - 223.0) < 3.0 || std::fabs(Here - 447.0) < 5.0) ++AtUnslidSteps;
    if (std::fabs(Here - Recording) <= 0.02 * Recording) ++WithRecording;
  }
  std::printf("  %d ticks: %d at 298 or 596 Hz, %d at 223 or 447 Hz, %d with the recording\n", Ticks, AtSlidSteps,
              AtUnslidSteps, WithRecording);
  EXPECT_EQ(AtUnslidSteps, 0);
  EXPECT_GE(AtSlidSteps, Ticks / 2);
  EXPECT_GE(WithRecording, Ticks * 9 / 10);
  if (!OpenMPTOracle::Available()) return;
  const TStereo Reference = RenderReference("ArpSlide_old.xm", Frames);
  ASSERT_EQ(Reference.Left.size(), Frames);
  int32_t WithReference = 0;
  for (size_t F = 0; F + Tick <= Frames; F += Tick) {
    const double Here = Frequency(Ours.Left, F + Tick / 4, Tick / 2);
    const double There = Frequency(Reference.Left, F + Tick / 4, Tick / 2);
    if (std::fabs(Here - There) <= 0.005 * There) ++WithReference;
  }
  EXPECT_GE(WithReference, Ticks * 95 / 100);
}

// DelayVolume.xm strikes a note at volume 0 and then delays notes without an
// instrument number: they keep volume 0, and the song stays silent.
// VolColDelay.xm's delayed notes without an instrument number (rows 7 to 11)
// keep the volume the volume column slid down to instead of the sample's 64.
TEST(XMPlayRules, DelayedNoteWithoutInstrumentKeepsItsVolume) {
  OMBRI_REQUIRE_FIXTURES();
  const TStereo Silent = RenderOurs("DelayVolume.xm", size_t(1.0 * Rate));
  ASSERT_FALSE(Silent.Left.empty());
  const double Quiet = Decibels(Level(Silent, 0, Silent.Left.size()));
  std::printf("  DelayVolume.xm: %.1f dB\n", Quiet);
  EXPECT_LT(Quiet, -100.0);

  const TStereo Slid = RenderOurs("VolColDelay.xm", size_t(1.45 * Rate));
  ASSERT_EQ(Slid.Left.size(), size_t(1.45 * Rate));
  // Rows last 120 ms: row 6 strikes the note at 64, rows 9 to 11 follow a
  // slide to the bottom.
  const double Struck = Side(Slid.Left, size_t(0.73 * Rate), size_t(0.1 * Rate));
  const double Late = Side(Slid.Left, size_t(1.1 * Rate), size_t(0.34 * Rate));
  std::printf("  VolColDelay.xm: row 6 %.1f dB, rows 9 to 11 %.1f dB\n", Struck, Late);
  EXPECT_LT(Late, Struck - 20.0);
}

// PanMemory2.xm: row 12 gives the first channel only an instrument number,
// which brings back its sample's panning (hard left) after CF, as the second
// channel's C0 does; the two cancel as on the rows where both set hard left.
TEST(XMPlayRules, InstrumentNumberAloneRestoresTheSamplePanning) {
  OMBRI_REQUIRE_FIXTURES();
  const TStereo Ours = RenderOurs("PanMemory2.xm", size_t(1.9 * Rate));
  ASSERT_EQ(Ours.Left.size(), size_t(1.9 * Rate));
  // Rows last 120 ms; from the middle of a row to the end of the next (rows 0
  // and 1, 4 and 5, 12 and 13).
  auto Rows = [&](int32_t Row) {
    return Decibels(Level(Ours, size_t((Row * 0.12 + 0.06) * Rate), size_t(0.18 * Rate)));
  };
  const double First = Rows(0), Fifth = Rows(4), Twelfth = Rows(12);
  std::printf("  PanMemory2.xm: rows 0-1 %.1f dB, rows 4-5 %.1f dB, rows 12-13 %.1f dB\n", First, Fifth, Twelfth);
  EXPECT_NEAR(Twelfth, First, 1.0);
  EXPECT_NEAR(Twelfth, Fifth, 1.0);
}

// E90.xm plays E90 on the first channel beside notes struck again on the
// second; the two cancel. E90 takes no memory (E91 and E92 stand before it)
// and strikes the note once, on the row's first tick: every 10 ms stays at the
// case's residue, as libopenmpt plays it.
TEST(XMPlayRules, E90StrikesOnlyOnTheFirstTick) {
  OMBRI_REQUIRE_FIXTURES();
  const size_t Frames = size_t(2.1 * Rate);
  const TStereo Ours = RenderOurs("E90.xm", Frames);
  ASSERT_EQ(Ours.Left.size(), Frames);
  double Loudest = -200;
  for (size_t F = 0; F + Window <= Frames; F += Window) Loudest = std::max(Loudest, Decibels(Level(Ours, F, Window)));
  std::printf("  E90.xm: loudest 10 ms window %.1f dB\n", Loudest);
  EXPECT_LT(Loudest, -50.0);
  if (!OpenMPTOracle::Available()) return;
  const TStereo Reference = RenderReference("E90.xm", Frames);
  ASSERT_EQ(Reference.Left.size(), Frames);
  double Largest = 0;
  for (size_t F = 0; F + Window <= Frames; F += Window)
    Largest = std::max(Largest, std::fabs(Decibels(Level(Ours, F, Window)) - Decibels(Level(Reference, F, Window))));
  std::printf("  E90.xm: at most %.1f dB from libopenmpt in a 10 ms window\n", Largest);
  EXPECT_LT(Largest, 1.5);
}

} // namespace

} // namespace XMPlayRulesTest
