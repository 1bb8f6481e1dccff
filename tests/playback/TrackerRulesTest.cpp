// Player test cases of the shared fixtures played through the mixer against what their trackers play: the cases built to cancel to silence, the level from row to row where libopenmpt plays the case as its tracker does, a volume step against the samples' volumes, and the pitch of equal-tempered notes by their likeness to libopenmpt's render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "playback/SoundComparison.h"
#include "playback/TimelineSupport.h"
#include "song/EngineSample.h"

namespace TrackerRulesTest {

namespace {

constexpr int32_t Rate = 44100;

struct TStereo {
  std::vector<float> Left, Right;
  size_t Frames() const { return Left.size(); }
};

size_t FrameAt(double Seconds) { return size_t(Seconds * Rate); }

std::string CasePath(const std::string& Name) { return "modules/playback-cases/" + Name; }

// The case played once from its start through the mixer (linear
// interpolation, one mixing thread), for at most Seconds.
TStereo RenderOurs(const std::string& Name, double Seconds) {
  auto Song = Timelines::LoadModule(CasePath(Name));
  if (!Song) {
    ADD_FAILURE() << Name << " does not load";
    return {};
  }
  SoundComparison::TRender Render = SoundComparison::RenderOurs(*Song, 1, FrameAt(Seconds));
  return {std::move(Render.Left), std::move(Render.Right)};
}

// The case as libopenmpt renders it with its default settings.
bool RenderTheirs(const std::string& Name, double Seconds, TStereo& Out) {
  const std::string Bytes = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + CasePath(Name));
  std::string Error;
  const bool Rendered = OpenMPTOracle::RenderModule(Bytes, Rate, FrameAt(Seconds), Out.Left, Out.Right, &Error);
  EXPECT_TRUE(Rendered) << Name << ": " << Error;
  return Rendered;
}

// Level in dB (full scale 1.0) of both sides over frames From..To; -200 for
// digital silence.
double Level(const TStereo& S, size_t From, size_t To) {
  To = std::min(To, S.Frames());
  double Sum = 0;
  size_t N = 0;
  for (size_t I = From; I < To; ++I, N += 2) Sum += double(S.Left[I]) * S.Left[I] + double(S.Right[I]) * S.Right[I];
  return N == 0 || Sum == 0 ? -200.0 : 10.0 * std::log10(Sum / double(N));
}

// The largest difference in dB between the levels of A and B over 50 ms
// windows of frames From..To, levels below -60 dB counting as -60 dB.
double LargestLevelGap(const TStereo& A, const TStereo& B, size_t From, size_t To) {
  const size_t Window = Rate / 20;
  To = std::min({To, A.Frames(), B.Frames()});
  double Largest = 0;
  for (size_t W = From; W + Window <= To; W += Window)
    Largest = std::max(Largest, std::fabs(std::max(Level(A, W, W + Window), -60.0) -
                                          std::max(Level(B, W, W + Window), -60.0)));
  return Largest;
}

// Normalised correlation of both sides of A and B over their common length.
double Correlation(const TStereo& A, const TStereo& B) {
  const size_t N = std::min(A.Frames(), B.Frames());
  double AB = 0, AA = 0, BB = 0;
  for (size_t I = 0; I < N; ++I) {
    AB += double(A.Left[I]) * B.Left[I] + double(A.Right[I]) * B.Right[I];
    AA += double(A.Left[I]) * A.Left[I] + double(A.Right[I]) * A.Right[I];
    BB += double(B.Left[I]) * B.Left[I] + double(B.Right[I]) * B.Right[I];
  }
  return AA == 0 || BB == 0 ? 0.0 : AB / std::sqrt(AA * BB);
}

TEST(TrackerRules, CasesBuiltToCancelPlaySilence) {
  OMBRI_REQUIRE_FIXTURES();
  struct TCase {
    const char* Name;
    const char* Rule;
  };
  const TCase Cases[] = {
      // The volume column's pitch slides move as far as the effect column's
      // with four times the value (played at -20 dB when they moved a quarter).
      {"it/VolColMemory.it", "volume-column pitch slides"},
      // A header global volume of 0 is silence until the song raises it.
      {"it/globalvol-invalid.it", "header global volume 0"},
  };
  for (const TCase& C : Cases) {
    const TStereo Ours = RenderOurs(C.Name, 10.0);
    ASSERT_GT(Ours.Frames(), size_t(Rate / 4)) << C.Name;
    const double Measured = Level(Ours, 0, Ours.Frames());
    std::printf("  %s (%s): %.1f dB\n", C.Name, C.Rule, Measured);
    EXPECT_LT(Measured, -60.0) << C.Name << " (" << C.Rule << ")";
  }
}

TEST(TrackerRules, CasesFollowLibopenmptsLevelFromRowToRow) {
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  struct TCase {
    const char* Name;
    double From, To; // seconds: the rows that show the rule
    const char* Rule;
  };
  const TCase Cases[] = {
      // S3M notes too high, and slides past the floor, play on at the floor
      // (the voice used to end there, at 1.9 s); a slide that takes the
      // period to 0 stops the note (rows 10 and 13, and the slide of
      // FreqLimits.s3m).
      {"s3m/PeriodLimit.s3m", 0.0, 6.0, "S3M period floor"},
      {"s3m/FreqLimits.s3m", 0.0, 10.0, "S3M period floor"},
      // u and v send the volume 0..64 doubled (they sent 127 from volume 16
      // on). Row 11 is left out: there Impulse Tracker sends 1 for volume 0.
      {"it/Volume-Macro-Letters.it", 0.0, 2.55, "macro letters u and v"},
      // Songs of Impulse Tracker 2.14p3 and 2.15 (Cwt/v 0x217) get its
      // resonant filter.
      {"it/filter-reset-carry.it", 0.0, 10.0, "Impulse Tracker's filter"},
      {"it/flt-env-carry.it", 0.0, 10.0, "Impulse Tracker's filter"},
  };
  for (const TCase& C : Cases) {
    const TStereo Ours = RenderOurs(C.Name, C.To);
    TStereo Theirs;
    if (!RenderTheirs(C.Name, C.To, Theirs)) continue;
    const double Gap = LargestLevelGap(Ours, Theirs, FrameAt(C.From), FrameAt(C.To));
    std::printf("  %s (%s): largest level gap %.2f dB\n", C.Name, C.Rule, Gap);
    EXPECT_LT(Gap, 0.75) << C.Name << " (" << C.Rule << ")";
  }
}

TEST(TrackerRules, AMODSampleNumberWithoutNoteTakesItsVolumeAtOnce) {
  // Row 0 strikes sample 2; row 6 names sample 1 alone, whose default volume
  // the note takes at once (sample 2 plays on: the sample itself waits for a
  // note). Rows are 0.12 s long.
  OMBRI_REQUIRE_FIXTURES();
  const std::string Name = "mod/PTInstrSwap.mod";
  auto Song = Timelines::LoadModule(CasePath(Name));
  ASSERT_TRUE(Song);
  const double Expected = 20.0 * std::log10(double(Song->GetSample(1)->Volume) / Song->GetSample(2)->Volume);
  ASSERT_GT(Expected, 6.0);
  const TStereo Ours = RenderOurs(Name, 1.2);
  const double Step = Level(Ours, FrameAt(0.84), FrameAt(1.2)) - Level(Ours, FrameAt(0.12), FrameAt(0.72));
  std::printf("  %s: the level rises by %.2f dB at row 6, the samples' volumes by %.2f dB\n", Name.c_str(), Step,
              Expected);
  EXPECT_NEAR(Step, Expected, 0.3);
}

TEST(TrackerRules, LinearSlideNotesOfAnITSongAreEqualTempered) {
  // An arpeggio over equal-tempered notes: out of tune notes drift apart
  // from libopenmpt's within a few periods (0.65 with the octave table).
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const std::string Name = "it/JxxTicks.it";
  const TStereo Ours = RenderOurs(Name, 6.0);
  TStereo Theirs;
  if (!RenderTheirs(Name, 6.0, Theirs)) return;
  const double Likeness = Correlation(Ours, Theirs);
  std::printf("  %s: correlation with libopenmpt %.4f\n", Name.c_str(), Likeness);
  EXPECT_GT(Likeness, 0.9);
}

} // namespace

} // namespace TrackerRulesTest
