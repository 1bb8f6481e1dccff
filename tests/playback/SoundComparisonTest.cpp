// The comparison of two renders: a wrong level, pitch, tempo or a note that does not stop is told apart from a small timing offset or another interpolation's noise.
#include <gtest/gtest.h>

#include <cmath>

#include "playback/SoundComparison.h"

namespace SoundComparisonTest {

namespace {

constexpr int32_t Rate = 44100;

// One second of notes: a 440 Hz tone from 0.1 s to 0.6 s, then silence, on
// both channels. Each field changes one thing about it.
struct TNotes {
  double Gain = 0.3;
  double Hz = 440.0;
  double StartSeconds = 0.1, EndSeconds = 0.6;
  double Stretch = 1.0;   // every time multiplied (a tempo)
  double Noise = 0.0;     // peak of a deterministic high-frequency ripple added
};

SoundComparison::TRender Render(const TNotes& N) {
  SoundComparison::TRender R;
  for (int32_t I = 0; I < Rate; ++I) {
    const double T = double(I) / Rate;
    double V = T >= N.StartSeconds * N.Stretch && T < N.EndSeconds * N.Stretch
                   ? N.Gain * std::sin(2.0 * M_PI * N.Hz * T)
                   : 0.0;
    if (V != 0.0) V += N.Noise * ((I % 2) ? 1.0 : -1.0);
    R.Left.push_back(float(V));
    R.Right.push_back(float(V));
  }
  return R;
}

TEST(SoundComparison, TellsFaultsFromTinyDifferences) {
  struct TCase {
    const char* Name;
    TNotes Ours;
    bool Same;
  } Cases[] = {
      {"identical", {}, true},
      {"5 ms late", {.StartSeconds = 0.105, .EndSeconds = 0.605}, true},
      {"resampling noise at -50 dB", {.Noise = 0.001}, true},
      {"1 dB louder", {.Gain = 0.3 * 1.122}, true},
      {"3 dB louder", {.Gain = 0.3 * 1.413}, false},
      {"a fourth higher", {.Hz = 440.0 * 1.335}, false},
      {"a semitone higher", {.Hz = 440.0 * 1.0595}, true}, // below the pitch tolerance
      {"does not stop", {.EndSeconds = 2.0}, false},
      {"stops 0.1 s early", {.EndSeconds = 0.5}, false},
      {"10 % slower", {.Stretch = 1.1}, false},
  };
  const SoundComparison::TFeatures Theirs = SoundComparison::Analyse(Render({}), Rate);
  for (const TCase& Case : Cases) {
    const SoundComparison::TFeatures Ours = SoundComparison::Analyse(Render(Case.Ours), Rate);
    const SoundComparison::TVerdict V = SoundComparison::Compare(Ours, Theirs, Rate, 0.0);
    EXPECT_EQ(V.Same, Case.Same) << Case.Name << ": " << V.Describe();
  }
}

// A constant gain between the players is taken out; silence on both sides
// does not count, and two silent renders sound the same.
TEST(SoundComparison, PlayerGainAndSilence) {
  const SoundComparison::TFeatures Theirs = SoundComparison::Analyse(Render({}), Rate);
  const SoundComparison::TFeatures Louder = SoundComparison::Analyse(Render({.Gain = 0.6}), Rate);
  EXPECT_NEAR(SoundComparison::MedianGain(Louder, Theirs), 6.02, 0.05);
  EXPECT_FALSE(SoundComparison::Compare(Louder, Theirs, Rate, 0.0).Same);
  EXPECT_TRUE(SoundComparison::Compare(Louder, Theirs, Rate, 6.02).Same);
  const SoundComparison::TFeatures Silent = SoundComparison::Analyse(Render({.Gain = 0.0}), Rate);
  const SoundComparison::TVerdict Both = SoundComparison::Compare(Silent, Silent, Rate, 0.0);
  EXPECT_TRUE(Both.Same);
  EXPECT_EQ(Both.Counted, 0);
  const SoundComparison::TVerdict Missing = SoundComparison::Compare(Silent, Theirs, Rate, 0.0);
  EXPECT_FALSE(Missing.Same);
  // All but the blocks at the note's two ends, which meet a silent neighbour.
  EXPECT_EQ(Missing.Disagreeing, Missing.SilenceMisses);
  EXPECT_EQ(Missing.SilenceMisses, Missing.Counted - 4);
}

} // namespace

}  // namespace SoundComparisonTest
