// The voice filter control: coefficients of every kind against the formulas in double precision, their responses, glides, key scaling, envelopes and the per-tick rule, and inputs that must never reach the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineVoiceFilter.h"
#include "song/EngineTrack.h"

namespace EngineTrackFiltersTest {

namespace {

using namespace EngineVoiceFilter;

constexpr double Pi = 3.14159265358979323846;

// A song of a type with one voice and an instrument the voice may play.
struct FilterRig {
  // A new rig starts with default glides and an empty history, so building one per case keeps
  // anything from carrying over. Song-wide settings such as the rate, the extended range and the
  // IT flag are set on the song. Values, glides and coefficient slots belong to the voice.
  TEngineTrack Song;
  TEngineChannel Voice{0, false, TEngineChannel::KindPattern};
  TEngineInstrument Instrument{1};

  explicit FilterRig(TEngineTrackType Type = ettIT, int32_t Rate = 44100) {
    Song.TrackType = Type;
    Song.MixingRate = Rate;
    Voice.SongType = Type; // as every channel of a song carries its type
  }
  // The filter at a cut-off and resonance without glides.
  void Set(int32_t Kind, float Cutoff, float Resonance, int32_t GainDb = 0) {
    // Current values and targets are set alike, so there is no distance left to glide. The flags
    // after the voice are the reset, the start of a cut-off glide, the start of a resonance glide
    // and a glide step within the same call. Only the reset is on here, so the coefficients come
    // straight from the values given.
    Voice.FilterType = Kind;
    Voice.TargetCutoff = Voice.Cutoff = Cutoff;
    Voice.TargetResonance = Voice.Resonance = Resonance;
    Voice.FilterGain = GainDb;
    Song.UpdateFilter(Voice, true, false, false, false);
  }
  const float* Slots() const { return Voice.FilterCoefficients; }
};

void ExpectClose(double Actual, double Expected, const char* What) {
  // The slots are floats and the references doubles, so the tolerance has an absolute part for
  // values near zero and a relative part for larger ones. An expected 1.98 may be off by about
  // 5e-6.
  EXPECT_NEAR(Actual, Expected, 1e-6 + 2e-6 * std::fabs(Expected)) << What;
}

// ---------------------------------------------------------------------------
// The formulas written out once more, plainly and in double precision.

int32_t ReferenceFrequency(double Factor, double Cutoff, bool Extended, int32_t Rate) {
  // With factor 256 and cut-off 127 the exponent is 512 * 127 / 12288 + 0.25 = 5.54, which gives
  // 5124 Hz. The extended range divides by 10240 instead, so the exponent is 6.6 and the result
  // 10671 Hz.
  double F = std::round(110.0 * std::pow(2.0, (Factor + 256.0) * Cutoff / (Extended ? 10240.0 : 12288.0) + 0.25));
  F = std::clamp(F, 120.0, 20000.0);
  // Half the rate is applied after the bounds and may therefore go below 120. It is an integer
  // division, so a rate of 1 gives 0 Hz.
  if (Rate < 2 * F) F = Rate / 2;
  return static_cast<int32_t>(F);
}

struct Reference {
  // The resonant formulas fill only A0, B1 and B2 and leave the rest at zero. The biquad formula
  // fills all six, with A1 and A2 as feedback and B0 to B2 as feed-forward.
  double A0 = 0, A1 = 0, A2 = 0, B0 = 0, B1 = 0, B2 = 0;
};

Reference ReferenceResonant(bool HighPass, double F, double R, double Rate) {
  const double W = 2.0 * Pi * F / Rate;
  // Resonance lowers the damping D from 1 at value 0 to about 0.065 at 127, where the exponent
  // stands for 23.8 dB.
  const double D = std::pow(10.0, -0.1875 * R / 20.0);
  const double E = (2.0 * D - std::min((1.0 - 2.0 * D) * W, 2.0)) / W;
  const double G = 1.0 / (W * W);
  const double S = E + 1.0 + G;
  Reference C;
  // For the low-pass, 1 - B1 - B2 equals 1 / S, which is A0, so a constant signal passes with gain
  // 1. The high-pass takes A0 = 1 - 1 / S, which equals B1 + B2, and a constant signal cancels
  // out.
  C.A0 = HighPass ? 1.0 - 1.0 / S : 1.0 / S;
  C.B1 = (2.0 * G + E) / S;
  C.B2 = -G / S;
  return C;
}

Reference ReferenceITLowPass(double Factor, double V, double R, double Rate) {
  const double X = (Factor + 256.0) * V / 12288.0 + 0.25;
  // The frequency is neither rounded to whole Hz nor held within 120 to 20000 as in
  // ReferenceFrequency. At cut-off 0 and factor 256 this formula works with about 130.8 Hz where
  // the other one takes 131.
  const double F = Rate / (2.0 * Pi * 110.0 * std::pow(2.0, X));
  // This is the damping of ReferenceResonant written with base e, since 0.1875 * ln(10) / 20 is
  // 0.0215867.
  const double D = std::exp(-0.021586735246781249999 * R);
  const double E = std::min((1.0 - D) / F, 2.0);
  Reference C;
  C.A0 = 1.0 / (F * F + F * (D - E) + 1.0);
  C.B2 = -F * F * C.A0;
  // Taking B1 as the remainder makes A0 + B1 + B2 equal 1, which keeps the gain for a constant
  // signal at 1.
  C.B1 = 1.0 - C.A0 - C.B2;
  return C;
}

Reference ReferenceBiquad(int32_t Kind, double V, double R, double Db, double Rate) {
  // The general argument is V * (factor + 256) / 512. The reference is used with the neutral
  // factor 256 only, so the quotient is 1 and X equals V.
  const double X = V * 512.0 / 512.0;
  // The curve runs from about 80 Hz at cut-off 0 to 13030 Hz at 127, with about 4345 Hz at 64.
  // Nothing here limits it to half the rate, so at a low rate W can pass pi and its sine turn
  // negative.
  const double F = std::pow((X + 5.0) / 132.0, 1.7) * 13000.0 + 30.0;
  const double W = 2.0 * Pi * F / Rate;
  const double Cs = std::cos(W), Sn = std::sin(W);
  const double RR = R + 0.000001;
  // G is the square root of the amplitude gain, because the peaking and shelving formulas apply it
  // twice. For 12 dB it is 1.995, and G * G is 3.98.
  const double G = std::pow(10.0, Db / 40.0);
  double Alpha, K;
  if (Kind <= 19) {
    // At resonance 0 the divisor is practically 0.1, so Alpha is ten times the sine. With cut-off
    // and resonance both at 127 it grows to about 150.1 and the band becomes very narrow.
    Alpha = Sn / (std::pow((V + 70.0) / 197.0 * RR / 127.0, 4.0) * 150.0 + 0.1);
    K = std::sqrt(2.0 * G);
  } else {
    const double BW = std::pow(RR / 127.0, 4.0) * 4.0 + 0.1;
    // The bandwidth runs from 0.1 to about 4.1. At the wide end the inner argument can pass pi,
    // which makes Alpha negative and puts the poles outside the unit circle. Cut-off 64 with
    // resonance 127 at 44100 gives an argument of about 4.37 and an Alpha of about -0.55.
    Alpha = Sn * std::sin(W * BW / Sn);
    // K is positive at small gains and wide values of 1 / BW, but G * G soon outgrows the first
    // term. At 12 dB and resonance 110 it is about 0.85 - 3.98 = -3.13, and the shelf's poles then
    // lie outside the unit circle.
    K = std::sqrt(2.0 * G) / BW - G * G;
  }
  const double L = K * Sn;
  // b0, b1, b2 and a0, a1, a2 as the table of the kinds gives them.
  double b[3], a[3] = {1 + Alpha, -2 * Cs, 1 - Alpha};
  switch (Kind) {
  case 16: b[0] = (1 - Cs) / 2, b[1] = 1 - Cs, b[2] = (1 - Cs) / 2; break;
  case 17: b[0] = (1 + Cs) / 2, b[1] = -(1 + Cs), b[2] = (1 + Cs) / 2; break;
  case 18: b[0] = Alpha, b[1] = 0, b[2] = -Alpha; break;
  case 19: b[0] = 1, b[1] = -2 * Cs, b[2] = 1; break;
  case 20:
    b[0] = 1 + Alpha * G, b[1] = -2 * Cs, b[2] = 1 - Alpha * G;
    a[0] = 1 + Alpha / G, a[1] = -2 * Cs, a[2] = 1 - Alpha / G;
    break;
  case 21:
    b[0] = G * ((G + 1) - (G - 1) * Cs + L);
    b[1] = 2 * G * ((G - 1) - (G + 1) * Cs);
    b[2] = G * ((G + 1) - (G - 1) * Cs - L);
    a[0] = (G + 1) + (G - 1) * Cs + L;
    a[1] = -2 * ((G - 1) + (G + 1) * Cs);
    a[2] = (G + 1) + (G - 1) * Cs - L;
    break;
  default:
    b[0] = G * ((G + 1) + (G - 1) * Cs + L);
    b[1] = -2 * G * ((G - 1) + (G + 1) * Cs);
    b[2] = G * ((G + 1) + (G - 1) * Cs - L);
    a[0] = (G + 1) - (G - 1) * Cs + L;
    a[1] = 2 * ((G - 1) - (G + 1) * Cs);
    a[2] = (G + 1) - (G - 1) * Cs - L;
    break;
  }
  // Everything but A0 is divided by a[0]. A1 and A2 also change sign, because the recursion adds
  // the fed-back outputs where the textbook form subtracts them. A0 carries the divisor itself.
  return {a[0], -a[1] / a[0], -a[2] / a[0], b[0] / a[0], b[1] / a[0], b[2] / a[0]};
}

// |H| at Hz of the filter the voice's slots describe, read as the mixer runs it.
double Magnitude(const float* Slots, int32_t Kind, double Hz, double Rate) {
  using Complex = std::complex<double>;
  auto S = [Slots](int32_t I) { return static_cast<double>(Slots[I]); };
  // Z1 is a delay of one sample at this frequency and Z2 a delay of two, so evaluating the
  // transfer function at them gives the steady gain for a sine of Hz. The gain slot is not read,
  // so the result describes the coefficients alone.
  const Complex Z1 = std::polar(1.0, -2.0 * Pi * Hz / Rate);
  const Complex Z2 = Z1 * Z1;
  if (IsBiquad(Kind))
    return std::abs((S(fsB0) + S(fsB1) * Z1 + S(fsB2) * Z2) / (1.0 - S(fsA1) * Z1 - S(fsA2) * Z2));
  const Complex Den = 1.0 - S(fsRetroB1) * Z1 - S(fsRetroB2) * Z2;
  // With s = y - x as history, y = A0 x + B1 s1 + B2 s2 turns into Y (1 - B1 z - B2 z²) = X (A0 -
  // B1 z - B2 z²). That is why the feedback coefficients appear above the fraction line as well.
  // The low-pass keeps plain outputs, so only A0 remains there.
  if (Kind == fkResonantHighPass) // the history holds output minus input
    return std::abs((S(fsA0) - S(fsRetroB1) * Z1 - S(fsRetroB2) * Z2) / Den);
  return std::abs(S(fsA0) / Den);
}

// ---------------------------------------------------------------------------
// Frequencies and coefficients

TEST(EngineTrackFilters, CutoffToFrequencyFollowsTheCurveAndItsBounds) {
  // The cases cover each limit in turn. Cut-offs of 300, -7 and NaN act as 127, 0 and 0, and a
  // factor of -256 leaves only the 0.25 in the exponent, giving 131 Hz. A factor of -5000 or NaN
  // ends at 120 Hz, and a huge one at 20000 Hz or at half the rate if that is lower.
  struct Case {
    float Factor, Cutoff;
    bool Extended;
    int32_t Rate, Expected;
  } Cases[] = {
      {256, 127, false, 44100, 5124},  {256, 127, true, 44100, 10671}, {256, 127, false, 8000, 4000},
      {256, 0, false, 44100, 131},     {256, 64, false, 44100, 831},   {256, 300, false, 44100, 5124},
      {256, -7, false, 44100, 131},    {256, NAN, false, 44100, 131},  {0, 127, false, 44100, 819},
      {-256, 127, false, 44100, 131},  {-5000, 127, false, 44100, 120}, {NAN, 64, false, 44100, 120},
      {1e30f, 127, false, 48000, 20000}, {1e30f, 127, false, 30000, 15000}, {256, 127, false, 1, 0},
  };
  for (const Case& C : Cases) {
    FilterRig Rig(ettIT, C.Rate);
    Rig.Song.ExtendedFilterRange = C.Extended;
    EXPECT_EQ(Rig.Song.CutoffToFrequency(C.Factor, C.Cutoff), C.Expected) << C.Factor << " " << C.Cutoff;
    // A NaN would pass through std::clamp and reach the cast to an integer, which is undefined, so
    // such cases rely on the table alone. The same goes for the extreme factors.
    if (std::isfinite(C.Factor) && std::isfinite(C.Cutoff) && std::fabs(C.Factor) < 1000) {
      // The reference does not limit the cut-off, so it is brought into 0 to 127 here first, as
      // CutoffToFrequency is expected to do itself.
      EXPECT_EQ(C.Expected, ReferenceFrequency(C.Factor, std::clamp(C.Cutoff, 0.0f, 127.0f), C.Extended, C.Rate));
    }
  }
}

TEST(EngineTrackFilters, ResonantCoefficientsMatchTheFormulas) {
  for (bool HighPass : {false, true})
    for (float Cutoff : {0.0f, 40.0f, 100.0f, 127.0f})
      for (float Resonance : {0.0f, 50.0f, 127.0f})
        for (int32_t Rate : {8000, 44100, 96000}) {
          FilterRig Rig(ettIT, Rate);
          Rig.Set(HighPass ? 1 : 0, Cutoff, Resonance);
          // The coefficients are built on the rounded and limited frequency, not on the raw curve.
          // At 8000 Hz and cut-off 127 that is 4000 instead of 5124, so W is exactly half a turn.
          const Reference R =
              ReferenceResonant(HighPass, ReferenceFrequency(256, Cutoff, false, Rate), Resonance, Rate);
          SCOPED_TRACE(testing::Message() << HighPass << " " << Cutoff << " " << Resonance << " " << Rate);
          ExpectClose(Rig.Slots()[fsA0], R.A0, "A0");
          ExpectClose(Rig.Slots()[fsRetroB1], R.B1, "B1");
          ExpectClose(Rig.Slots()[fsRetroB2], R.B2, "B2");
          // Kinds 0 and 1 have no use for a third feed-forward value or a gain, yet both slots
          // must hold defined values. These are exact comparisons because 0 and 1 are stored, not
          // computed.
          EXPECT_EQ(Rig.Slots()[fsB2], 0.0f);
          EXPECT_EQ(Rig.Slots()[fsGain], 1.0f);
        }
}

TEST(EngineTrackFilters, ITFlagLowPassMatchesItsFormulaAndLeavesTheHighPassAlone) {
  for (float Cutoff : {0.0f, 64.0f, 127.0f})
    for (float Resonance : {0.0f, 64.0f, 127.0f})
      for (int32_t Rate : {22050, 44100}) {
        FilterRig Rig(ettIT, Rate);
        Rig.Song.OriginalITFilter = true;
        Rig.Set(0, Cutoff, Resonance);
        const Reference R = ReferenceITLowPass(256, Cutoff, Resonance, Rate);
        SCOPED_TRACE(testing::Message() << Cutoff << " " << Resonance << " " << Rate);
        ExpectClose(Rig.Slots()[fsA0], R.A0, "A0");
        ExpectClose(Rig.Slots()[fsRetroB1], R.B1, "B1");
        ExpectClose(Rig.Slots()[fsRetroB2], R.B2, "B2");
      }
  // The flag replaces the formula of kind 0 only. Kind 1 is checked with the flag set against the
  // ordinary resonant formula, including its rounded frequency.
  FilterRig Rig;
  Rig.Song.OriginalITFilter = true;
  Rig.Set(1, 64, 30);
  const Reference R = ReferenceResonant(true, ReferenceFrequency(256, 64, false, 44100), 30, 44100);
  ExpectClose(Rig.Slots()[fsA0], R.A0, "the high-pass keeps its own formula");
}

TEST(EngineTrackFilters, BiquadCoefficientsOfEveryKindMatchTheFormulas) {
  for (int32_t Kind = 16; Kind <= 22; ++Kind)
    for (float Cutoff : {10.0f, 64.0f, 120.0f})
      for (float Resonance : {0.0f, 40.0f})
        for (int32_t Db : {-12, 0, 9}) {
          FilterRig Rig;
          Rig.Set(Kind, Cutoff, Resonance, Db);
          const Reference R = ReferenceBiquad(Kind, Cutoff, Resonance, Db, 44100);
          SCOPED_TRACE(testing::Message() << Kind << " " << Cutoff << " " << Resonance << " " << Db);
          // The comparison holds only while the formula itself decays, because poles outside the
          // unit circle are moved before they are stored. Stopping here keeps such a setting from
          // showing up as a string of wrong coefficients.
          ASSERT_TRUE(IsStable(Rig.Slots()[fsA1], Rig.Slots()[fsA2]));
          const float* S = Rig.Slots();
          ExpectClose(S[fsA1], R.A1, "A1");
          ExpectClose(S[fsA2], R.A2, "A2");
          ExpectClose(S[fsB0], R.B0, "B0");
          ExpectClose(S[fsB1], R.B1, "B1");
          ExpectClose(S[fsB2], R.B2, "B2");
          // The gain slot holds G for all seven kinds, even those whose coefficients ignore it:
          // about 0.501 at -12 dB and 1.679 at 9 dB.
          ExpectClose(S[fsGain], std::pow(10.0, Db / 40.0), "gain");
        }
}

TEST(EngineTrackFilters, EachKindShapesTheSpectrumAsItsNameSays) {
  constexpr double Rate = 44100;
  struct Case {
    int32_t Kind;
    float Cutoff, Resonance;
    int32_t Db;
    // The bounds for a boost come from G * G. At 12 dB that is 3.981, hence 3.97 to 3.99 at the
    // centre of the peaking filter, and at -12 dB it is 0.2512. The shelves are measured at 1 and
    // 22049 Hz, close to both ends of the spectrum.
    double Hz, Low, High; // |H| at Hz lies in Low..High
  } Cases[] = {
      // The resonant filters at cut-off 64 (831 Hz).
      {0, 64, 0, 0, 20, 0.99, 1.01},      {0, 64, 0, 0, 8000, 0, 0.02},     {0, 64, 127, 0, 831, 3.0, 100},
      {1, 64, 0, 0, 20, 0, 0.06},         {1, 64, 0, 0, 15000, 0.98, 1.02},
      // Biquads at cut-off 64; the centre frequency is FilterCutoffCurve(64).
      {16, 64, 0, 0, 20, 0.99, 1.01},     {16, 64, 0, 0, 20000, 0, 0.01},   {17, 64, 0, 0, 20, 0, 0.01},
      {17, 64, 0, 0, 22000, 0.99, 1.01},  {18, 64, 0, 0, -1, 0.99, 1.01},   {18, 64, 0, 0, 20, 0, 0.1}, 
      {19, 64, 0, 0, -1, 0, 0.01},        {19, 64, 0, 0, 20, 0.99, 1.01},   {20, 64, 0, 12, -1, 3.97, 3.99},
      {20, 64, 0, 12, 20, 0.95, 1.05},    {20, 64, 0, -12, -1, 0.25, 0.252}, {21, 64, 0, 12, 1, 3.9, 4.0},
      {21, 64, 0, 12, 22049, 0.99, 1.01}, {22, 64, 0, 12, 1, 0.99, 1.01},    {22, 64, 0, 12, 22049, 3.9, 4.0},
  };
  const double Centre = EngineFunctions::FilterCutoffCurve(64);
  for (const Case& C : Cases) {
    FilterRig Rig;
    Rig.Set(C.Kind, C.Cutoff, C.Resonance, C.Db);
    // A negative Hz in the table stands for the centre frequency, which is known only at run time.
    const double Hz = C.Hz < 0 ? Centre : C.Hz;
    const double M = Magnitude(Rig.Slots(), C.Kind, Hz, Rate);
    EXPECT_GE(M, C.Low) << C.Kind << " at " << Hz;
    EXPECT_LE(M, C.High) << C.Kind << " at " << Hz;
  }
}

// ---------------------------------------------------------------------------
// Glides, key scaling and envelopes

TEST(EngineTrackFilters, GlidesStepTowardsTheirTargets) {
  struct Case {
    const char* Name;
    bool StartCutoff, StartResonance, Reset;
    uint8_t CutoffTicks, ResonanceTicks;
    float Cutoff, Resonance; // before the start
    // Column 0 is the state right after UpdateFilter, before any step. A reset makes a started
    // glide begin at 0 whatever the value was, so the first case ignores 90 and climbs by 25.
    // Without a reset it begins at the present value, so resonance goes from 20 to 80 in two steps
    // of 30.
    float Expected[5][2];    // cut-off, resonance after the start and after each of four steps
  } Cases[] = {
      {"cut-off over 4 ticks from a fresh note", true, false, true, 4, 0, 90, 20,
       {{0, 80}, {25, 80}, {50, 80}, {75, 80}, {100, 80}}},
      {"resonance over 2 ticks from where it is", false, true, false, 0, 2, 60, 20,
       {{100, 20}, {100, 50}, {100, 80}, {100, 80}, {100, 80}}},
      {"both, different lengths", true, true, true, 2, 4, 30, 30,
       {{0, 0}, {50, 20}, {100, 40}, {100, 60}, {100, 80}}},
      {"no length: the targets at once", true, true, true, 0, 0, 30, 30,
       {{100, 80}, {100, 80}, {100, 80}, {100, 80}, {100, 80}}},
      {"a length but no start: the values stay", false, false, false, 3, 3, 30, 30,
       {{30, 30}, {30, 30}, {30, 30}, {30, 30}, {30, 30}}},
  };
  for (const Case& C : Cases) {
    FilterRig Rig;
    TEngineChannel& V = Rig.Voice;
    V.Cutoff = C.Cutoff;
    V.Resonance = C.Resonance;
    V.TargetCutoff = 100;
    V.TargetResonance = 80;
    V.CutoffGlideTicks = C.CutoffTicks;
    V.ResonanceGlideTicks = C.ResonanceTicks;
    // A case without a reset models a voice whose filter is already sounding, and one with a reset
    // a fresh note.
    V.FilterRunning = !C.Reset;
    Rig.Song.UpdateFilter(V, C.Reset, C.StartCutoff, C.StartResonance, false);
    for (int32_t Step = 0; Step < 5; ++Step) {
      // Later steps go through the per-tick entry point, which advances a glide only while its
      // gliding flag is set. In the case without a start the values therefore stay at 30, although
      // lengths and targets are present.
      if (Step > 0) Rig.Song.UpdateVoiceFilter(V, false);
      EXPECT_FLOAT_EQ(V.Cutoff, C.Expected[Step][0]) << C.Name << ", step " << Step;
      EXPECT_FLOAT_EQ(V.Resonance, C.Expected[Step][1]) << C.Name << ", step " << Step;
    }
    // The last step must land on the target and clear the flag, or the voice would go on
    // recomputing its coefficients on every tick.
    EXPECT_FALSE(V.CutoffGliding || V.ResonanceGliding) << C.Name;
  }
}

TEST(EngineTrackFilters, AGlideLengthDroppedMidwayJumpsToTheTarget) {
  FilterRig Rig;
  TEngineChannel& V = Rig.Voice;
  V.Cutoff = 0;
  V.TargetCutoff = 80;
  V.CutoffGlideTicks = 8;
  // The last argument asks for a step in the same call, so the glide has already moved by 80 / 8 =
  // 10 when it returns.
  Rig.Song.UpdateFilter(V, false, true, false, true);
  EXPECT_FLOAT_EQ(V.Cutoff, 10);
  // A running glide whose length becomes 0 has no step size left, so the next step has to finish
  // it instead of dividing by the length.
  V.CutoffGlideTicks = 0;
  Rig.Song.UpdateFilter(V, false, false, false, true);
  EXPECT_FLOAT_EQ(V.Cutoff, 80);
  EXPECT_FALSE(V.CutoffGliding);
}

// Key scaling and swings are seen through the coefficients: a voice scaled to
// a cut-off value must get the coefficients of a plain voice at that value.
TEST(EngineTrackFilters, KeyScalingAndSwingsMoveTheCutoffValue) {
  // Keys count from 0 and notes from 1, so notes 69 and 53 lie eight keys either side of centre
  // 60. At amount 16 that moves the value by 20, and the shares of both envelopes add up to 64 +
  // 20 + 20 = 104. Swings act in 128ths, so 32 turns 64 into 80. Automation acts in 255ths, so 51
  // turns 100 into 20, and -1 means none.
  struct Case {
    const char* Name;
    TEngineTrackType Type;
    uint8_t Note;
    int8_t CutoffAmount, PitchAmount;
    bool PitchAsFilter, PitchEnabled;
    int32_t CutoffSwing, PitchSwing, AutoCutoff;
    float Cutoff, Expected;
  } Cases[] = {
      {"no scaling", ettOXV, 61, 0, 0, false, false, 0, 0, -1, 64, 64},
      {"cut-off key 8 above the centre, amount 16", ettOXV, 69, 16, 0, false, false, 0, 0, -1, 64, 84},
      {"below the centre", ettOXV, 53, 16, 0, false, false, 0, 0, -1, 64, 44},
      {"only the own type scales by the cut-off envelope", ettIT, 69, 16, 0, false, false, 0, 0, -1, 64, 64},
      {"no note, no scaling", ettOXV, 0, 16, 0, false, false, 0, 0, -1, 64, 64},
      {"k limited to 256", ettOXV, 120, 127, 0, false, false, 0, 0, -1, 0, 127},
      {"k limited to -256", ettOXV, 1, 127, 0, false, false, 0, 0, -1, 127, 0},
      {"pitch envelope to the filter adds its scaling", ettIT, 69, 0, 16, true, true, 0, 0, -1, 64, 84},
      {"both add", ettOXV, 69, 16, 16, true, true, 0, 0, -1, 64, 104},
      {"a disabled pitch envelope adds nothing", ettOXV, 69, 0, 16, true, false, 0, 32, -1, 64, 64},
      {"a pitch envelope kept for pitch adds nothing", ettOXV, 69, 0, 16, false, true, 0, 32, -1, 64, 64},
      {"cut-off swing +25%", ettOXV, 61, 0, 0, false, false, 32, 0, -1, 64, 80},
      {"pitch swing sent to the filter", ettOXV, 61, 0, 0, true, true, 0, -64, -1, 64, 32},
      {"automation scales the cut-off", ettIT, 61, 0, 0, false, false, 0, 0, 51, 100, 20},
      {"automation 0 closes it", ettIT, 61, 0, 0, false, false, 0, 0, 0, 100, 0},
  };
  for (const Case& C : Cases) {
    FilterRig Rig(C.Type);
    TEngineChannel& V = Rig.Voice;
    Rig.Instrument.FilterCutoffEnvelope.PitchPanCenter = 60;
    Rig.Instrument.FilterCutoffEnvelope.PitchPanSeparation = C.CutoffAmount;
    Rig.Instrument.PitchEnvelope.PitchPanCenter = 60;
    Rig.Instrument.PitchEnvelope.PitchPanSeparation = C.PitchAmount;
    Rig.Instrument.PitchEnvelope.Enabled = C.PitchEnabled;
    Rig.Instrument.PitchEnvelopeAsFilter = C.PitchAsFilter;
    V.VoiceInstrument = &Rig.Instrument;
    V.Note = C.Note;
    V.CutoffSwing = C.CutoffSwing;
    V.PitchSwing = C.PitchSwing;
    V.AutoCutoff = C.AutoCutoff;
    // Set computes the coefficients at once, so the instrument, note, swings and automation have
    // to be in place before it.
    Rig.Set(0, C.Cutoff, 20);

    // The plain voice has no instrument, swing or automation, so its cut-off is used as it stands.
    // Equal values through the same formula give equal floats, which is why the comparison needs
    // no tolerance.
    FilterRig Plain(C.Type);
    Plain.Set(0, C.Expected, 20);
    for (int32_t Slot : {fsA0, fsRetroB1, fsRetroB2})
      EXPECT_EQ(Rig.Slots()[Slot], Plain.Slots()[Slot]) << C.Name;
  }
}

TEST(EngineTrackFilters, ResonanceTakesEnvelopeAutomationAndSwing) {
  // Envelope offset and automation each add half their value, and the swing then scales the sum in
  // 128ths. The last case gives 40 + 10 + 30 = 80, halved by a swing of -64 to 40. Sums outside 0
  // to 127 are limited, as with offset -256 and automation 255.
  struct Case {
    float Resonance, EnvOffset;
    int32_t AutoResonance, Swing;
    float Expected;
  } Cases[] = {
      {40, 0, -1, 0, 40},   {40, 20, -1, 0, 50},  {40, 0, 60, 0, 70},    {40, -256, -1, 0, 0},
      {40, 0, -1, 64, 60},  {100, 0, 255, 0, 127}, {40, 20, 60, -64, 40},
  };
  for (const Case& C : Cases) {
    FilterRig Rig;
    Rig.Voice.EnvResonanceOffset = C.EnvOffset;
    Rig.Voice.AutoResonance = C.AutoResonance;
    Rig.Voice.ResonanceSwing = C.Swing;
    Rig.Set(16, 64, C.Resonance);
    FilterRig Plain;
    Plain.Set(16, 64, C.Expected);
    for (int32_t Slot : {fsA1, fsA2, fsB0, fsB1, fsB2})
      EXPECT_EQ(Rig.Slots()[Slot], Plain.Slots()[Slot]) << C.Resonance << " " << C.EnvOffset;
  }
}

TEST(EngineTrackFilters, FilterEnvelopesSetTheFactorAndOffset) {
  // A level becomes (level - 32) * 8, so 48 gives 128, 32 gives 0 and 64 gives 256. With an LFO
  // depth the modulator takes part: 176 equals (48 * 288 / 256 - 32) * 8 for a modulator of 32. If
  // the envelope is off but has a depth, the modulator's value is taken directly, as with -100.
  struct Case {
    const char* Name;
    TEngineTrackType Type;
    bool VoiceOn, InstrumentEnabled;
    int32_t Position;
    uint8_t Level, LFODepth;
    int32_t Modulator;
    bool Applies;
    float Factor, Offset; // EnvCutoffFactor and EnvResonanceOffset afterwards
  } Cases[] = {
      {"level 48 halves the factor", ettOXV, true, false, 0, 48, 0, 256, true, 128, 128},
      {"level 32 is neutral for the cut-off", ettOXV, true, false, 3, 32, 0, 256, true, 0, 0},
      {"level 64 keeps the factor", ettOXV, true, false, 0, 64, 0, 256, true, 256, 256},
      {"off: nothing", ettOXV, false, true, 0, 48, 0, 256, false, 256, 0},
      {"XM and IT follow the instrument's switch", ettIT, false, true, 1, 48, 0, 256, true, 128, 128},
      {"XM and IT: not before the lead tick", ettXM, true, false, 0, 48, 0, 256, false, 256, 0},
      {"the modulator scales the envelope", ettOXV, true, false, 0, 48, 10, 32, true, 176, 176},
      {"the scaled envelope is limited to 256", ettOXV, true, false, 0, 48, 10, 128, true, 256, 256},
      {"the modulator alone", ettOXV, false, false, 0, 48, 10, -100, true, -100, -100},
  };
  for (const Case& C : Cases)
    for (bool Resonance : {false, true}) {
      FilterRig Rig(C.Type);
      TEngineEnvelope& E =
          Resonance ? Rig.Instrument.FilterResonanceEnvelope : Rig.Instrument.FilterCutoffEnvelope;
      E.Values[0] = E.Values[1] = C.Level;
      E.Enabled = C.InstrumentEnabled;
      E.LFODepth = C.LFODepth;
      TEngineChannel& V = Rig.Voice;
      V.VoiceInstrument = &Rig.Instrument;
      (Resonance ? V.ResonanceEnvelopeOn : V.CutoffEnvelopeOn) = C.VoiceOn;
      (Resonance ? V.ResonanceEnvPos : V.CutoffEnvPos) = C.Position;
      // The resonance envelope listens to modulator 4 and the cut-off envelope to modulator 3.
      // Swapping them would leave the modulator cases without effect.
      V.EnvelopeModulators[Resonance ? 4 : 3].Value = C.Modulator;
      const bool Applied = Resonance ? Rig.Song.UpdateResonanceEnvelope(V) : Rig.Song.UpdateCutoffEnvelope(V);
      SCOPED_TRACE(testing::Message() << C.Name << (Resonance ? " (resonance)" : " (cut-off)"));
      EXPECT_EQ(Applied, C.Applies);
      // The envelope update itself marks the filter as running, and leaves the mark alone when it
      // does not apply.
      EXPECT_EQ(V.FilterRunning, C.Applies);
      if (Resonance) {
        // Each envelope may write its own result only. The other keeps its neutral value, 256 for
        // the factor and 0 for the offset.
        EXPECT_EQ(V.EnvCutoffFactor, 256.0f);
        EXPECT_EQ(V.EnvResonanceOffset, C.Applies ? C.Offset : 0.0f);
      } else {
        EXPECT_EQ(V.EnvCutoffFactor, C.Factor);
        EXPECT_EQ(V.EnvResonanceOffset, 0.0f);
      }
    }
}

TEST(EngineTrackFilters, TheCutoffFactorScalesTheFrequencies) {
  // A factor of 0 halves the cut-off's part of the exponent for the resonant
  // filters and the argument of the biquad's curve.
  FilterRig Rig;
  Rig.Voice.EnvCutoffFactor = 0;
  Rig.Set(0, 127, 0);
  // Factor 0 at cut-off 127 leaves 256 * 127 / 12288 + 0.25 = 2.9 as exponent, which is 819 Hz,
  // where factor 256 would give 5124.
  const Reference R = ReferenceResonant(false, 819, 0, 44100);
  ExpectClose(Rig.Slots()[fsA0], R.A0, "A0 at 819 Hz");

  FilterRig Biquad;
  // Factor 0 turns the argument into 100 * 256 / 512 = 50, exactly the value the second voice is
  // given directly.
  Biquad.Voice.EnvCutoffFactor = 0;
  Biquad.Set(16, 100, 0);
  FilterRig Half;
  Half.Set(16, 50, 0);
  for (int32_t Slot : {fsA1, fsA2, fsB0}) EXPECT_EQ(Biquad.Slots()[Slot], Half.Slots()[Slot]);
}

// ---------------------------------------------------------------------------
// The history, the per-tick rule and the kinds without coefficients

TEST(EngineTrackFilters, TheHistoryIsClearedOnlyWhenTheFilterRestarts) {
  for (bool Running : {false, true}) {
    FilterRig Rig;
    TEngineChannel& V = Rig.Voice;
    V.FilterType = 16;
    V.AutoCutoff = 100; // automation asks for a recomputation every tick
    // The value 0.5 marks slots that were not touched. A history that is still 0.5 afterwards was
    // kept, and one at 0 was cleared.
    for (float& Slot : V.FilterCoefficients) Slot = 0.5f;
    V.FilterRunning = Running;
    Rig.Song.UpdateVoiceFilter(V, false);
    EXPECT_TRUE(V.FilterRunning);
    // The histories of both filter families are cleared on a restart, although kind 16 uses only
    // the biquad one. A later change of kind then finds no old samples, which could be heard as a
    // click.
    for (int32_t I : {fsRetroLeftS1, fsRetroLeftS2, fsRetroRightS1, fsRetroRightS2})
      EXPECT_EQ(V.FilterCoefficients[I], Running ? 0.5f : 0.0f) << I;
    for (int32_t I = fsBiquadLeft; I < fsCount; ++I) EXPECT_EQ(V.FilterCoefficients[I], Running ? 0.5f : 0.0f) << I;
  }
}

TEST(EngineTrackFilters, PerTickUpdateRecomputesOnlyWhenSomethingMoves) {
  // Without a change, a glide or automation causes a recomputation, and a note-dependent cut-off
  // does so only until the filter runs. With Changed set, only a running filter with a glide is
  // recomputed here. The history is cleared exactly when the recomputation also starts the filter.
  struct Case {
    const char* Name;
    bool Changed, Running, Glide, Automation, VariesPerNote;
    bool Recomputed, Cleared;
  } Cases[] = {
      {"still", false, true, false, false, false, false, false},
      {"automation", false, true, false, true, false, true, false},
      {"a glide", false, true, true, false, false, true, false},
      {"a glide, filter not running yet", false, false, true, false, false, true, true},
      {"a note-dependent cut-off not running yet", false, false, false, false, true, true, true},
      {"a note-dependent cut-off running", false, true, false, false, true, false, false},
      {"not running, nothing moves", false, false, false, false, false, false, false},
      {"changed by an envelope, glide running", true, true, true, false, false, true, false},
      {"changed by an envelope, no glide", true, true, false, true, false, false, false},
      {"changed, not running", true, false, true, true, true, false, false},
  };
  for (const Case& C : Cases) {
    FilterRig Rig;
    TEngineChannel& V = Rig.Voice;
    V.FilterType = 0;
    V.TargetCutoff = 100;
    V.Cutoff = 20;
    for (float& Slot : V.FilterCoefficients) Slot = 0.5f;
    V.FilterRunning = C.Running;
    V.CutoffGliding = C.Glide;
    V.CutoffGlideTicks = C.Glide ? 4 : 0;
    V.AutoCutoff = C.Automation ? 200 : -1;
    V.VoiceInstrument = &Rig.Instrument;
    // A cut-off swing is what makes the cut-off depend on the note in this table.
    V.CutoffSwing = C.VariesPerNote ? 10 : 0;
    Rig.Song.UpdateVoiceFilter(V, C.Changed);
    EXPECT_EQ(V.FilterCoefficients[fsA0] != 0.5f, C.Recomputed) << C.Name;
    EXPECT_EQ(V.FilterCoefficients[fsRetroLeftS1] == 0.0f, C.Cleared) << C.Name;
    EXPECT_EQ(V.FilterRunning, C.Running || C.Recomputed) << C.Name;
  }
}

TEST(EngineTrackFilters, KindsWithoutFormulasKeepTheirCoefficients) {
  // The kinds sit just outside the two ranges 0 to 1 and 16 to 22, plus one far away. The filter
  // is marked as running, so no restart clears the history and every slot must keep its marker.
  for (int32_t Kind : {2, 15, 23, 128}) {
    FilterRig Rig;
    for (float& Slot : Rig.Voice.FilterCoefficients) Slot = 0.25f;
    Rig.Voice.FilterRunning = true;
    Rig.Voice.FilterType = Kind;
    Rig.Song.UpdateFilter(Rig.Voice, false, false, false, false);
    for (int32_t I = fsGain; I < fsCount; ++I) EXPECT_EQ(Rig.Slots()[I], 0.25f) << Kind;
    EXPECT_TRUE(Rig.Voice.FilterRunning);
  }
}

// ---------------------------------------------------------------------------
// What may never reach the mixer

TEST(EngineTrackFilters, OutOfRangeCutoffAndResonanceAreClampedFirst) {
  // Infinities end at the nearest bound and NaN at 0. The second rig is given the limited values
  // directly, and all slots must match exactly, for both settings of the IT flag.
  struct Case {
    float Cutoff, Resonance, AsCutoff, AsResonance;
  } Cases[] = {
      {300, 40, 127, 40}, {-50, 40, 0, 40}, {64, 500, 64, 127}, {64, -1, 64, 0},
      {INFINITY, -INFINITY, 127, 0}, {NAN, NAN, 0, 0},
  };
  for (int32_t Kind : {0, 1, 16, 20, 22})
    for (bool ITFilter : {false, true})
      for (const Case& C : Cases) {
        FilterRig Rig, Plain;
        Rig.Song.OriginalITFilter = Plain.Song.OriginalITFilter = ITFilter;
        Rig.Set(Kind, C.Cutoff, C.Resonance);
        Plain.Set(Kind, C.AsCutoff, C.AsResonance);
        for (int32_t I = fsGain; I < fsCount; ++I)
          EXPECT_EQ(Rig.Slots()[I], Plain.Slots()[I]) << Kind << " " << C.Cutoff << " " << C.Resonance;
      }
}

TEST(EngineTrackFilters, NoInfinityOrNaNReachesTheSlots) {
  for (int32_t Kind : {0, 1, 16, 17, 18, 19, 20, 21, 22})
    for (bool ITFilter : {false, true})
      for (int32_t Rate : {0, 1, 8000, 44100, 1000000}) {
        FilterRig Rig(ettOXV, Rate);
        Rig.Song.OriginalITFilter = ITFilter;
        TEngineChannel& V = Rig.Voice;
        // The history is filled with NaN, infinities and a subnormal while the filter counts as
        // running. No restart clears it, so the update has to clean each slot on its own.
        V.FilterCoefficients[fsRetroLeftS1] = NAN;
        V.FilterCoefficients[fsRetroRightS2] = INFINITY;
        V.FilterCoefficients[fsBiquadLeft] = -INFINITY;
        V.FilterCoefficients[fsBiquadRight + 3] = 1e-40f;
        V.FilterRunning = true;
        V.EnvCutoffFactor = NAN;
        V.EnvResonanceOffset = INFINITY;
        V.FilterGain = 100000;
        V.CutoffSwing = 1 << 30;
        V.FilterType = Kind;
        V.TargetCutoff = NAN;
        V.TargetResonance = INFINITY;
        Rig.Song.UpdateFilter(V, false, false, false, false);
        for (int32_t I = fsGain; I < fsCount; ++I) {
          const float X = V.FilterCoefficients[I];
          // Subnormal numbers are refused as well as infinities and NaN, since many processors
          // calculate far more slowly with them.
          EXPECT_TRUE(std::isfinite(X) && (X == 0.0f || std::isnormal(X))) << Kind << " " << Rate << " slot " << I;
        }
        // The feedback coefficients sit in different slots for the two families, so the stability
        // check has to pick them by kind.
        if (IsBiquad(Kind))
          EXPECT_TRUE(IsStable(V.FilterCoefficients[fsA1], V.FilterCoefficients[fsA2]));
        else
          EXPECT_TRUE(IsStable(V.FilterCoefficients[fsRetroB1], V.FilterCoefficients[fsRetroB2]));
      }
}

// Every setting in range gives a filter that decays; where a formula's poles
// would leave the unit circle the voice is passed through unfiltered.
TEST(EngineTrackFilters, EveryFilterDecays) {
  for (int32_t Kind : {0, 1, 16, 17, 18, 19, 20, 21, 22})
    for (bool ITFilter : {false, true})
      for (int32_t Rate : {8000, 22050, 44100, 96000}) {
        FilterRig Rig(ettIT, Rate);
        Rig.Song.OriginalITFilter = ITFilter;
        // A step of 127 / 8 = 15.875 is exact in binary, so the loop reaches 127 itself. That
        // makes nine values each for cut-off and resonance and, with three gains, 243 settings per
        // rig.
        for (float Cutoff = 0; Cutoff <= 127; Cutoff += 127.0f / 8)
          for (float Resonance = 0; Resonance <= 127; Resonance += 127.0f / 8)
            for (int32_t Db : {-64, 0, 63}) {
              Rig.Set(Kind, Cutoff, Resonance, Db);
              const float* S = Rig.Slots();
              const bool Stable =
                  IsBiquad(Kind) ? IsStable(S[fsA1], S[fsA2]) : IsStable(S[fsRetroB1], S[fsRetroB2]);
              ASSERT_TRUE(Stable) << Kind << " " << ITFilter << " " << Rate << " " << Cutoff << " " << Resonance
                                  << " " << Db;
            }
      }
}

// Where a formula puts its poles outside the unit circle, they are mirrored
// inside: the filter decays and keeps the magnitude response the formula gives.
TEST(EngineTrackFilters, FormulasThatWouldNotDecayKeepTheirResponse) {
  // The first case has a negative Alpha, and both shelves a negative K. In the last, 13030 Hz at a
  // rate of 8000 makes the sine negative, and with it Alpha.
  struct Case {
    const char* Name;
    int32_t Kind;
    float Cutoff, Resonance;
    int32_t Db, Rate;
  } Cases[] = {
      {"peaking at full bandwidth", 20, 64, 127, 0, 44100},
      {"low shelf, +12 dB, wide", 21, 64, 110, 12, 44100},
      {"high shelf at the top gain", 22, 40, 0, 63, 44100},
      {"low-pass beyond half the rate", 16, 127, 30, 0, 8000},
  };
  for (const Case& C : Cases) {
    const Reference R = ReferenceBiquad(C.Kind, C.Cutoff, C.Resonance, C.Db, C.Rate);
    // This guards the test itself: if the plain formula decayed here, the comparison below would
    // pass without any pole having been moved.
    ASSERT_FALSE(IsStable(R.A1, R.A2)) << C.Name << ": the formula itself must not decay here";
    FilterRig Rig(ettIT, C.Rate);
    Rig.Set(C.Kind, C.Cutoff, C.Resonance, C.Db);
    const float* S = Rig.Slots();
    EXPECT_TRUE(IsStable(S[fsA1], S[fsA2])) << C.Name;
    // The reference values are laid out in the voice's slot order, so Magnitude can read them the
    // same way as the real slots.
    float Formula[fsCount] = {};
    Formula[fsA1] = static_cast<float>(R.A1), Formula[fsA2] = static_cast<float>(R.A2);
    Formula[fsB0] = static_cast<float>(R.B0), Formula[fsB1] = static_cast<float>(R.B1);
    Formula[fsB2] = static_cast<float>(R.B2);
    for (double Hz : {30.0, 500.0, 2000.0, 3900.0}) {
      const double Expected = Magnitude(Formula, C.Kind, Hz, C.Rate);
      // Mirroring a pole at the unit circle changes the magnitude by the same factor at every
      // frequency, so scaling the feed-forward part restores it. Phase does change, which is why
      // only magnitudes are compared. The highest test frequency, 3900 Hz, stays below half of the
      // lowest rate.
      EXPECT_NEAR(Magnitude(S, C.Kind, Hz, C.Rate), Expected, 1e-3 * Expected) << C.Name << " at " << Hz;
    }
  }
}

TEST(EngineVoiceFilter, StoreReplacesAFilterThatStillWouldNotDecayByAPassThrough) {
  TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
  TCoefficients C;
  // Feedback of 0.5 and 0.6 has a pole at about 1.064, so the output would grow with every sample.
  C.A0 = 2, C.A1 = 0.5f, C.A2 = 0.6f, C.B0 = 0.3f, C.B1 = 0.2f, C.B2 = 0.1f;
  Store(Voice, fkBiquadPeaking, C, 1.5f);
  const float* S = Voice.FilterCoefficients;
  // Passing through means B0 = 1 with everything else 0, so the voice stays audible instead of
  // falling silent. The gain is stored all the same.
  EXPECT_EQ(S[fsB0], 1.0f);
  for (int32_t I : {fsA1, fsA2, fsB1, fsB2}) EXPECT_EQ(S[I], 0.0f);
  EXPECT_EQ(S[fsGain], 1.5f);

  C.B1 = 1.0f, C.B2 = 0.5f; // y = A0 x + s1 + 0.5 s2 grows
  // For a resonant kind the feedback is taken from B1 and B2, and passing through sets A0 to 1 in
  // place of the 2 given. S still points at the voice's slots and shows the new contents.
  Store(Voice, fkResonantLowPass, C, 1.0f);
  EXPECT_EQ(S[fsA0], 1.0f);
  EXPECT_EQ(S[fsRetroB1], 0.0f);
  EXPECT_EQ(S[fsRetroB2], 0.0f);
}

TEST(EngineVoiceFilter, StabilityTriangle) {
  // A pair is stable when |F1| + F2 < 1 and F2 > -1. So 1.9 with -0.95 gives 0.95 and passes,
  // while 0.5 with 0.6 gives 1.1 and fails. The edge itself, as in 2 with -1, counts as unstable,
  // and so do NaN and infinity.
  struct Case {
    float F1, F2;
    bool Stable;
  } Cases[] = {{0, 0, true},     {1.9f, -0.95f, true}, {2.0f, -1.0f, false}, {0, 1.0f, false},
               {0.5f, 0.6f, false}, {-1.5f, -0.6f, true}, {NAN, 0, false},     {0, INFINITY, false}};
  for (const Case& C : Cases) EXPECT_EQ(IsStable(C.F1, C.F2), C.Stable) << C.F1 << " " << C.F2;
}

} // namespace

}  // namespace EngineTrackFiltersTest
