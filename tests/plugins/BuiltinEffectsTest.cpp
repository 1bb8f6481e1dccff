// The simple built-in effects, the delays, the bass booster and the equalizer: their levels, echoes, coefficients and display texts against the values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "BuiltinPluginSupport.h"
#include "plugins/builtin/QVXBuiltins.h"

namespace BuiltinEffectsTest {

namespace {

using Signal = std::vector<std::vector<float>>;

Signal Impulse(int32_t Channels, int32_t Frames) {
  Signal S(static_cast<size_t>(Channels), std::vector<float>(static_cast<size_t>(Frames), 0.0f));
  for (auto& C : S) C[0] = 1.0f;
  return S;
}

// ---- Per-sample levels of the six simple effects --------------------------------

struct TLevelCase {
  const char* What;
  TQVXCreateFunction Create;
  std::vector<std::pair<int32_t, float>> Settings;
  std::vector<float> In;
  std::vector<float> Out; // for every channel alike
};

TEST(BuiltinLevels, PerSampleFormulas) {
  const std::vector<float> In = {0.0f, 0.3f, -0.6f, 1.5f, -2.0f, 1.0f};
  const TLevelCase Cases[] = {
      {"PhaseInvert on", QVXPhaseInvert::CreateInstance, {{0, 0.5f}}, In, {-0.0f, -0.3f, 0.6f, -1.5f, 2.0f, -1.0f}},
      {"PhaseInvert off", QVXPhaseInvert::CreateInstance, {{0, 0.49f}}, In, In},
      {"Clipper at exactly 0.5", QVXClipper::CreateInstance, {{0, 0.5f}}, In, {0.0f, 0.3f, -0.6f, 1.0f, -1.0f, 1.0f}},
      {"Clipper off", QVXClipper::CreateInstance, {{0, 0.0f}}, In, In},
      {"Amplifer default", QVXAmplifer::CreateInstance, {}, In, In},
      {"Amplifer 0.25 halves", QVXAmplifer::CreateInstance, {{0, 0.25f}}, In, {0.0f, 0.15f, -0.3f, 0.75f, -1.0f, 0.5f}},
      {"Amplifer 0 silences", QVXAmplifer::CreateInstance, {{0, 0.0f}}, In, {0, 0, 0, 0, 0, 0}},
      {"BitCrusher 0 clips", QVXBitCrusher::CreateInstance, {}, In, {0.0f, 0.3f, -0.6f, 1.0f, -1.0f, 1.0f}},
      {"BitCrusher 1/32 doubles", QVXBitCrusher::CreateInstance, {{0, 1.0f / 32}}, In, {0.0f, 0.6f, -1.0f, 1.0f, -1.0f, 1.0f}},
      {"BitCrusher 1.0", QVXBitCrusher::CreateInstance, {{0, 1.0f}}, {1e-9f, -1e-9f, 0.0f}, {1.0f, -1.0f, 0.0f}},
      {"Distortion threshold 0.5", QVXDistortion::CreateInstance, {{0, 0.5f}, {2, 1.0f}}, In, {0.0f, 0.3f, -0.5f, 0.5f, -0.5f, 0.5f}},
      {"Distortion gain 0.25 (x2)", QVXDistortion::CreateInstance, {{2, 1.0f}, {1, 0.25f}}, In, {0.0f, 0.6f, -1.2f, 2.0f, -2.0f, 2.0f}},
  };
  for (const TLevelCase& Case : Cases) {
    TBuiltinUnderTest P(Case.Create);
    for (const auto& [Index, Value] : Case.Settings) P.Set(Index, Value);
    const Signal Out = P.Run({Case.In, Case.In});
    for (const auto& Channel : Out) {
      for (size_t I = 0; I < Case.Out.size(); ++I) EXPECT_EQ(Channel[I], Case.Out[I]) << Case.What << " sample " << I;
    }
  }
}

TEST(BuiltinLevels, DistortionInvertsOddChannelsUnlessPhaseInversorIsOn) {
  const std::vector<float> In = {0.25f, -0.5f};
  TBuiltinUnderTest P(QVXDistortion::CreateInstance);
  Signal Out = P.Run({In, In, In});
  EXPECT_EQ(Out[0], In);
  EXPECT_EQ(Out[1], (std::vector<float>{-0.25f, 0.5f}));
  EXPECT_EQ(Out[2], In);
  P.Set(2, 0.5f);
  Out = P.Run({In, In});
  EXPECT_EQ(Out[1], In);
}

TEST(BuiltinLevels, DecimatorKeepsTheSamplesWhereItsPhaseWraps) {
  const std::vector<float> In = {0.3f, 0.3f, 0.3f, -0.7f, 0.2f, 0.9f};
  TBuiltinUnderTest P(QVXDecimator::CreateInstance);
  P.R->Reset(P.R);
  // Rate 1: the phase reaches exactly 1 first (not above), then wraps every frame.
  Signal Out = P.Run({In, In});
  const float Q = 1.0f / 2147483648.0f;
  for (const auto& C : Out) {
    EXPECT_EQ(C[0], 0.0f);
    for (size_t I = 1; I < In.size(); ++I) EXPECT_EQ(C[I], std::nearbyint(In[I] * 2147483648.0) * Q) << I;
  }
  // Rate 0.5 and 0 bits: every second sample, quantised to -1, 0 or 1.
  P.R->Reset(P.R);
  P.Set(0, 0.0f);
  P.Set(1, 0.5f);
  EXPECT_EQ(P.Display(0), "1");
  const std::vector<float> Loud = {0.3f, 0.3f, 0.9f, -0.7f, -0.8f, 0.9f};
  Out = P.Run({Loud}); // the phase runs 0.5, 1.0, 1.5 (kept), 1.0, 1.5 (kept), 1.0
  EXPECT_EQ(Out[0], (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f}));
  P.Set(1, 0.0f);
  Out = P.Run({In});
  EXPECT_EQ(Out[0], std::vector<float>(In.size(), 0.0f));
}

// "Bits" b = Round(31·v): 0.3 is 9 bits (32·v would give 10), 0.12 is 4 (truncating
// would give 3); the inputs tell neighbouring step sizes apart.
TEST(BuiltinLevels, DecimatorQuantisesToTheBitsItShows) {
  const std::vector<float> In = {0.0f, 0.3f, -0.7123f, 0.001f, 0.0371f, -0.4999f};
  for (const auto& [Bits, B] : {std::pair{0.3f, 9}, std::pair{0.12f, 4}}) {
    TBuiltinUnderTest P(QVXDecimator::CreateInstance);
    P.Set(0, Bits);
    EXPECT_EQ(P.Display(0), std::to_string(B + 1));
    const Signal Out = P.Run({In}); // rate 1: every sample after the first
    const double Q = double(int64_t{1} << B);
    for (size_t I = 1; I < In.size(); ++I)
      EXPECT_EQ(Out[0][I], static_cast<float>(std::nearbyint(Q * In[I]) / Q)) << Bits << " sample " << I;
  }
}

// ---- Display texts ----------------------------------------------------------------

struct TDisplayCase {
  TQVXCreateFunction Create;
  int32_t Index;
  float Value;
  const char* Text;
};

TEST(BuiltinDisplays, NumberFormats) {
  const TDisplayCase Cases[] = {
      {QVXAmplifer::CreateInstance, 0, 0.5f, "0.0"},      {QVXAmplifer::CreateInstance, 0, 0.25f, "-6.0"},
      {QVXAmplifer::CreateInstance, 0, 0.0f, "-Inf."},    {QVXAmplifer::CreateInstance, 0, 0.375f, "-2.4"},
      {QVXAmplifer::CreateInstance, 0, 0.53f, "0.5"},     {QVXAmplifer::CreateInstance, 0, 0.01f, "-33.9"},
      {QVXDistortion::CreateInstance, 1, 1.0f, "18.0"},   {QVXDistortion::CreateInstance, 0, 0.5f, "50"},
      {QVXDistortion::CreateInstance, 2, 0.5f, "on"},     {QVXPhaseInvert::CreateInstance, 0, 0.0f, "off"},
      {QVXBitCrusher::CreateInstance, 0, 0.5f, "16"},     {QVXDecimator::CreateInstance, 0, 1.0f, "32"},
      {QVXDecimator::CreateInstance, 1, 0.5f, "50"},      {QVXDelay::CreateInstance, 0, 0.0f, "Autodetect"},
      {QVXDelay::CreateInstance, 0, 125.0f / 255, "125"}, {QVXDelay::CreateInstance, 5, 0.0f, "-100.0"},
      {QVXDelay::CreateInstance, 5, 0.75f, "50.0"},       {QVXStereoDelay::CreateInstance, 8, 0.5f, "0.0"},
      {QVXBassBooster::CreateInstance, 0, 0.5f, "11025.0"}, {QVXBassBooster::CreateInstance, 2, 0.1875f, "12.0"},
      {QVXParamEQ::CreateInstance, 0, 0.51f, "On"},       {QVXParamEQ::CreateInstance, 0, 0.5f, "Off"},
      {QVXParamEQ::CreateInstance, 1, 1.0f, "24 dB"},     {QVXParamEQ::CreateInstance, 7, 1.0f, "12.00"},
      {QVXParamEQ::CreateInstance, 2, 0.0f, "-12.00"},    {QVXParamEQ::CreateInstance, 3, 65536.0f / 2147483647, "1.00"},
      {QVXParamEQ::CreateInstance, 6, 1000.0f / 65535, "1000"},
  };
  for (const TDisplayCase& Case : Cases) {
    TBuiltinUnderTest P(Case.Create);
    P.Set(Case.Index, Case.Value);
    EXPECT_EQ(P.Display(Case.Index), Case.Text) << P.Name() << " " << P.ParamName(Case.Index) << " " << Case.Value;
  }
}

TEST(BuiltinDisplays, StoredFormsComeBackRounded) {
  TBuiltinUnderTest Delay(QVXDelay::CreateInstance);
  Delay.Set(3, 0.5f); // Round(127.5) is 128, halves to even
  EXPECT_FLOAT_EQ(Delay.Get(3), 128.0f / 255);
  Delay.Set(5, 0.25f);
  EXPECT_FLOAT_EQ(Delay.Get(5), 0.25f);
  TBuiltinUnderTest EQ(QVXParamEQ::CreateInstance);
  EXPECT_EQ(EQ.ParamName(6), "Band 0 Hz");
  EXPECT_EQ(EQ.ParamName(25), "Band 9 Gain");
  EXPECT_EQ(EQ.Label(6), "Hz");
  EXPECT_EQ(EQ.Label(3), "");
  EQ.Set(1, 0.75f); // Round(1.5) = 2
  EXPECT_EQ(EQ.Get(1), 1.0f);
  EQ.Set(1, 0.25f); // Round(0.5) = 0
  EXPECT_EQ(EQ.Get(1), 0.0f);
  EXPECT_EQ(EQ.Display(7), "0.00");
}

// ---- Delay and Stereo Delay --------------------------------------------------------

TEST(BuiltinDelay, LengthInRowsAndTicks) {
  EXPECT_EQ(QVXDelay::DelayLength(125, 0, 0, 6, 4, 6, 0, 44100), 31752);
  EXPECT_EQ(QVXDelay::DelayLength(0, 125, 0, 6, 4, 6, 0, 44100), 31752); // the host's tempo
  EXPECT_EQ(QVXDelay::DelayLength(120, 0, 0, 0, 4, 6, 3, 48000), 3000);  // speed 0: ticks of a 24th beat
  EXPECT_EQ(QVXDelay::DelayLength(0, 0, 0, 6, 4, 6, 0, 44100), -1);      // no tempo: passes through
  EXPECT_EQ(QVXDelay::DelayLength(1, 0, 0, 255, 1, 255, 0, 44100), 4 * 44100); // clamped to the line
  // 125.5 BPM from the host: one tick is 44100·60·65536 / ((125·65536 + 32768)·24) samples.
  const long double Tick = 44100.0L * 60 * 65536 / ((125.0L * 65536 + 32768) * 24);
  EXPECT_EQ(QVXDelay::DelayLength(0, 125, 32768, 6, 4, 6, 0, 44100), std::nearbyint(36 * Tick));
  EXPECT_EQ(QVXDelay::DelayLength(125, 130, 32768, 6, 4, 6, 0, 44100), 31752); // explicit tempo ignores the fraction
}

TEST(BuiltinDelay, ImpulseEchoesAtTheDelayTimesTheFeedBack) {
  TBuiltinUnderTest P(QVXDelay::CreateInstance);
  P.Set(0, 125.0f / 255);
  P.Configure(8000, 1);
  const int32_t D = 5760; // 6 rows of 6 ticks of 160 samples
  const Signal Out = P.Run(Impulse(1, 3 * D + 10));
  for (int32_t I = 0; I < 3 * D + 10; ++I) {
    const float Expected = I == 0 ? 1.0f : I == D ? 0.5f : I == 2 * D ? 0.25f : I == 3 * D ? 0.125f : 0.0f;
    ASSERT_NEAR(Out[0][I], Expected, 1e-12) << I;
  }
  // Negative feedback inverts every other repeat; feedback 0 silences the wet path.
  P.Set(5, 0.0f);
  P.R->Reset(P.R);
  const Signal Inverted = P.Run(Impulse(1, 2 * D + 1));
  EXPECT_NEAR(Inverted[0][D], -1.0f, 1e-12);
  EXPECT_NEAR(Inverted[0][2 * D], 1.0f, 1e-12);
}

TEST(BuiltinDelay, ADelayOfNothingReadsTheOldestSampleOfTheLine) {
  TBuiltinUnderTest P(QVXDelay::CreateInstance);
  P.Set(0, 125.0f / 255);
  P.Set(3, 0.0f);
  P.Configure(1000, 1);
  const Signal Out = P.Run(Impulse(1, 4001));
  EXPECT_NEAR(Out[0][4000], 0.5f, 1e-12); // four seconds of 1000 samples
  EXPECT_NEAR(Out[0][1], 0.0f, 1e-12);
}

TEST(BuiltinDelay, WithoutTempoThePluginPassesThrough) {
  TBuiltinUnderTest P(QVXDelay::CreateInstance);
  P.Configure(8000, 2);
  const Signal In = {{0.1f, 0.2f, 0.3f}, {-0.1f, 0.5f, 0.7f}};
  EXPECT_EQ(P.Run(In), In);
  // Lines that cannot be had (4·rate samples beyond 32 bits) leave the input alone too.
  P.R->SetTempo(P.R, 125, 0);
  P.R->SetSampleRate(P.R, 1 << 30);
  EXPECT_EQ(P.Run(In), In);
}

TEST(BuiltinDelay, StereoDelayUsesLeftSettingsOnEvenChannels) {
  TBuiltinUnderTest P(QVXStereoDelay::CreateInstance);
  P.Configure(8000, 3);
  P.R->SetTempo(P.R, 125, 0); // "Autodetect"
  const int32_t D = 5760;
  const Signal Out = P.Run(Impulse(3, 2 * D + 1));
  EXPECT_NEAR(Out[0][D], 0.5f, 1e-12);
  EXPECT_NEAR(Out[1][D], 0.0f, 1e-12);
  EXPECT_NEAR(Out[1][2 * D], 0.5f, 1e-12); // 12 rows on the right
  EXPECT_NEAR(Out[2][D], 0.5f, 1e-12);
}

// Every whole-number setting reads back as its number over 255, from the instance
// that was given it and from one given its chunk; the others keep their defaults.
TEST(BuiltinDelay, StereoDelayIntegerParametersReadBack) {
  struct TSetting {
    int32_t Index;
    int32_t Value;
  };
  const TSetting Settings[] = {{0, 140}, {1, 3}, {2, 8}, {3, 5}, {4, 2}, {6, 9}, {7, 4}};
  TBuiltinUnderTest P(QVXStereoDelay::CreateInstance);
  for (const TSetting& S : Settings) P.Set(S.Index, static_cast<float>(S.Value / 255.0L));
  TBuiltinUnderTest Loaded(QVXStereoDelay::CreateInstance);
  Loaded.SetChunk(P.Chunk());
  for (TBuiltinUnderTest* Q : {&P, &Loaded}) {
    for (const TSetting& S : Settings) {
      EXPECT_EQ(Q->Get(S.Index), static_cast<float>(S.Value / 255.0L)) << Q->ParamName(S.Index);
      EXPECT_EQ(Q->Display(S.Index), std::to_string(S.Value)) << Q->ParamName(S.Index);
    }
    EXPECT_EQ(Q->Get(5), 0.75f);
    EXPECT_EQ(Q->Get(8), 0.75f);
    EXPECT_EQ(Q->Get(9), 1.0f);
    EXPECT_EQ(Q->Get(10), 1.0f);
  }
}

// ---- Bass Booster --------------------------------------------------------------------

TEST(BuiltinBassBooster, DefaultCoefficients) {
  const auto K = QVXBassBooster::ComputeCoefficients(0.00907029f, 0.25f, 0.1875f, 44100.0f);
  EXPECT_NEAR(K.Beta, 13.2957, 5e-4);
  EXPECT_NEAR(K.B0, 1.08657, 5e-6);
  EXPECT_NEAR(K.B1, -1.82566, 5e-6);
  EXPECT_NEAR(K.B2, 0.740570, 5e-7);
  EXPECT_NEAR(K.A1, 1.82622, 5e-6);
  EXPECT_NEAR(K.A2, -0.826588, 5e-7);
  // About 12 dB at 0 Hz.
  EXPECT_NEAR((K.B0 + K.B1 + K.B2) / (1.0 - K.A1 - K.A2), std::pow(10.0, 12.0 / 20), 0.02);
}

TEST(BuiltinBassBooster, ChunkValuesWaitForTheNextReset) {
  TBuiltinUnderTest Flat(QVXBassBooster::CreateInstance);
  Flat.Set(2, 0.0f);
  TBuiltinUnderTest P(QVXBassBooster::CreateInstance);
  P.Configure(44100, 1);
  const Signal Dc = {std::vector<float>(2000, 0.1f)};
  P.Run(Dc);
  P.SetChunk(Flat.Chunk());
  EXPECT_GT(P.Run(Dc)[0][1999], 0.3f); // still boosted by about 12 dB
  P.R->Reset(P.R);
  EXPECT_NEAR(P.Run(Dc)[0][1999], 0.1f, 1e-5);
}

TEST(BuiltinBassBooster, NoBoostPassesAndAWrongChannelCountWritesNothing) {
  TBuiltinUnderTest P(QVXBassBooster::CreateInstance);
  P.Set(2, 0.0f);
  P.Configure(44100, 2);
  std::vector<float> Sine(400);
  for (size_t I = 0; I < Sine.size(); ++I) Sine[I] = std::sin(0.1f * static_cast<float>(I));
  const Signal Out = P.Run({Sine, Sine});
  for (size_t I = 0; I < Sine.size(); ++I) ASSERT_NEAR(Out[1][I], Sine[I], 1e-5) << I;
  std::vector<float> One = {0.5f};
  std::vector<float> Untouched = {42.0f};
  float* In[1] = {One.data()};
  float* Outs[1] = {Untouched.data()};
  P.R->Process(P.R, In, Outs, 1, 1);
  EXPECT_EQ(Untouched[0], 42.0f);
}

// A white noise from -Level to Level.
std::vector<float> Noise(size_t Frames, double Level, uint32_t Seed) {
  std::vector<float> V(Frames);
  for (float& X : V)
    X = static_cast<float>(Level * (static_cast<double>((Seed = Seed * 1664525u + 1013904223u) >> 8) / 8388608.0 - 1.0));
  return V;
}

// The larger pole radius of 1 + C1·z^-1 + C2·z^-2.
double PoleRadius(double C1, double C2) {
  const double D = C1 * C1 - 4.0 * C2;
  if (D < 0.0) return std::sqrt(C2);
  return std::max(std::fabs(-C1 + std::sqrt(D)), std::fabs(-C1 - std::sqrt(D))) / 2.0;
}

// A biquad (B0 + B1·z^-1 + B2·z^-2) / (1 + C1·z^-1 + C2·z^-2).
struct TBiquad {
  double B0, B1, B2, C1, C2;
  double Magnitude(double Omega) const {
    const std::complex<double> Z = std::polar(1.0, -Omega);
    return std::abs((B0 + B1 * Z + B2 * Z * Z) / (1.0 + C1 * Z + C2 * Z * Z));
  }
};

// The booster's own shelf term and shelf, worked out from its parameters in
// double precision.
double OwnShelfTerm(double Bandwidth, double Boost) {
  const double A = std::pow(10.0, 64.0 * Boost / 40.0);
  return std::sqrt(2.0 * A) / (4.0 * std::pow(Bandwidth, 4.0) + 0.1) - A * A;
}
TBiquad OwnShelf(double Frequency, double Bandwidth, double Boost, double Rate) {
  const double A = std::pow(10.0, 64.0 * Boost / 40.0);
  const double W = Frequency * 22050.0 * 2.0 * M_PI / Rate;
  const double Cs = std::cos(W), Sn = std::sin(W);
  const double Beta = OwnShelfTerm(Bandwidth, Boost);
  const double A0 = (A + 1.0) + (A - 1.0) * Cs + Beta * Sn;
  return {A * ((A + 1.0) - (A - 1.0) * Cs + Beta * Sn) / A0, 2.0 * A * ((A - 1.0) - (A + 1.0) * Cs) / A0,
          A * ((A + 1.0) - (A - 1.0) * Cs - Beta * Sn) / A0, -2.0 * ((A - 1.0) + (A + 1.0) * Cs) / A0,
          ((A + 1.0) + (A - 1.0) * Cs - Beta * Sn) / A0};
}

// 40 frequencies from 22 to 4410 Hz × 21 bandwidths × 21 boosts at 44100 Hz.
// Where the own shelf is stable its coefficients are kept; elsewhere the
// shelf is stable and never above the boost; below the corner the gain rises
// with the boost, across the switch too. A quiet noise (-20 dBFS after the
// boost) through the plugin stays finite and below full scale everywhere.
TEST(BuiltinBassBooster, EverySettingIsStableAndTheOwnShelfIsKeptWhereItIsStable) {
  TBuiltinUnderTest P(QVXBassBooster::CreateInstance);
  constexpr int32_t Frames = 256;
  P.Configure(44100, 1, Frames);
  const std::vector<float> White = Noise(Frames, 1.0, 12345);
  int32_t Own = 0, Replaced = 0;
  for (int32_t F = 0; F < 40; ++F)
    for (int32_t W = 0; W <= 20; ++W) {
      double Below = 0.0; // the gain at an eighth of the corner for the last boost
      for (int32_t G = 0; G <= 20; ++G) {
        const auto Frequency = static_cast<float>(22.0 * std::pow(4410.0 / 22.0, F / 39.0) / 22050.0);
        const float Bandwidth = W / 20.0f, Boost = G / 20.0f;
        const auto K = QVXBassBooster::ComputeCoefficients(Frequency, Bandwidth, Boost, 44100.0f);
        const TBiquad Used{K.B0, K.B1, K.B2, -K.A1, -K.A2};
        const TBiquad Part = OwnShelf(Frequency, Bandwidth, Boost, 44100.0);
        const double Gain = std::pow(10.0, 64.0 * Boost / 20.0); // A² = the boost as a factor
        const double Corner = Frequency * M_PI;
        SCOPED_TRACE(testing::Message() << Frequency * 22050 << " Hz, " << Bandwidth << ", " << Boost * 64 << " dB");
        ASSERT_LT(PoleRadius(Used.C1, Used.C2), 1.0);
        // Below half the rate the own shelf is stable exactly when its shelf
        // term is positive; settings too close to the border to tell apart
        // in float coefficients are only held to stability.
        const double Term = OwnShelfTerm(Bandwidth, Boost) / (Gain + 1.0);
        if (Term > 1e-4) {
          ++Own;
          for (const auto& [Got, Want] : {std::pair{Used.B0, Part.B0}, {Used.B1, Part.B1}, {Used.B2, Part.B2},
                                         {Used.C1, Part.C1}, {Used.C2, Part.C2}}) {
            ASSERT_NEAR(Got, Want, 1e-5 * (1.0 + std::fabs(Want)));
          }
        } else if (Term < -1e-4) {
          ++Replaced;
          double Most = 0.0;
          for (int32_t I = 0; I <= 32; ++I) Most = std::max(Most, Used.Magnitude(M_PI * std::pow(10.0, -4.0 * I / 32.0)));
          ASSERT_LE(Most, Gain * 1.25); // float coefficients put it up to 1.4 dB off near 0 Hz at the lowest corners
        }
        const double Low = Used.Magnitude(Corner / 8);
        if (G > 0) {
          ASSERT_GT(Low, Below);
        }
        Below = Low;

        P.Set(0, Frequency);
        P.Set(1, Bandwidth);
        P.Set(2, Boost);
        P.R->Reset(P.R);
        std::vector<float> In(White);
        for (float& X : In) X = static_cast<float>(X * 0.1 / Gain);
        float Peak = 0.0f;
        const Signal Out = P.Run({In}, Frames);
        for (float Y : Out[0]) Peak = std::isfinite(Y) ? std::max(Peak, std::fabs(Y)) : INFINITY;
        ASSERT_LT(Peak, 1.0f);
      }
    }
  // The own shelf is unstable at 13,200 of the 17,640 settings.
  EXPECT_EQ(Own, 4440);
  EXPECT_EQ(Replaced, 13200);
}

// A parameter moved step by step (as a Zxx macro moves it) across the border
// between the own shelf and the replacement, with a quiet noise running on:
// the filter memories carry over at every step, and the sound stays finite
// and below full scale.
TEST(BuiltinBassBooster, MovingAcrossTheBorderStaysBelowFullScale) {
  struct TSweep {
    const char* What;
    int32_t Moved;
    float Frequency, Bandwidth, Boost;
  };
  const TSweep Sweeps[] = {
      {"bandwidth to 100 % at 12 dB", 1, 0.00907029f, 0.0f, 0.1875f},
      {"boost to 64 dB at 25 %", 2, 0.00907029f, 0.25f, 0.0f},
      {"boost to 64 dB at 100 % and 22 Hz", 2, 22.0f / 22050, 1.0f, 0.0f},
  };
  constexpr int32_t Steps = 128, Frames = 64;
  for (const TSweep& Sweep : Sweeps) {
    SCOPED_TRACE(Sweep.What);
    TBuiltinUnderTest P(QVXBassBooster::CreateInstance);
    P.Set(0, Sweep.Frequency);
    P.Set(1, Sweep.Bandwidth);
    P.Set(2, Sweep.Boost);
    P.Configure(44100, 1, Frames);
    // A level and a quiet noise on it, together -20 dBFS after the largest
    // boost of the sweep.
    const double Level = 0.05 / std::pow(10.0, 64.0 * (Sweep.Moved == 2 ? 1.0f : Sweep.Boost) / 20.0);
    std::vector<float> In;
    float Peak = 0.0f;
    for (int32_t Step = 0; Step <= Steps + 192; ++Step) { // then 192 blocks at the end of the sweep
      P.Set(Sweep.Moved, static_cast<float>(std::min(Step, Steps)) / Steps);
      In = Noise(Frames, Level, static_cast<uint32_t>(Step));
      for (float& X : In) X += static_cast<float>(Level);
      const Signal Out = P.Run({In}, Frames);
      for (float Y : Out[0]) Peak = std::isfinite(Y) ? std::max(Peak, std::fabs(Y)) : INFINITY;
    }
    EXPECT_LT(Peak, 1.0f);
    EXPECT_GT(Peak, 0.05f); // the level got the whole boost
  }
}

// ---- Parametric equalizer --------------------------------------------------------------

TEST(BuiltinParamEQ, BandCoefficientsAt1000Hz) {
  const auto K = QVXParamEQ::BandCoefficients(1000, 65536, 1.0 / 44100);
  EXPECT_NEAR(K.Beta, 0.904163, 5e-7);
  EXPECT_NEAR(K.Alpha, 0.0479185, 5e-8);
  EXPECT_NEAR(K.Gamma, 1.88487, 5e-6);
}

// The band as worked out from its centre, width (in octaves) and the rate in
// double precision; Real is false where the band's quadratic has no real root.
struct TBand {
  double Beta = 0, Alpha = 0, Gamma = 0;
  bool Real = false;
};
TBand OwnBand(double F0, double Octaves, double Rate) {
  const double F1 = F0 / std::pow(2.0, Octaves / 2.0);
  const double T = 2.0 * M_PI * F1 * (1.0 / Rate), T0 = 2.0 * M_PI * F0 * (1.0 / Rate);
  const double C = std::cos(T), C0 = std::cos(T0), S = std::sin(T);
  const double A = 0.5 * C0 * C0 - C * C0 + 0.5 - S * S;
  const double B = C * C + 0.5 * C0 * C0 - C * C0 - 0.5 + S * S;
  const double Cc = 0.125 * C0 * C0 - 0.25 * C * C0 + 0.125 - 0.25 * S * S;
  const double H = -B / (2.0 * A), D = -(Cc - B * B / (4.0 * A)) / A;
  if (!(D >= 0.0) || !std::isfinite(H)) return {};
  const double X = std::min(H - std::sqrt(D), H + std::sqrt(D));
  return {2.0 * X, 0.5 - X, 2.0 * (0.5 + X) * C0, true};
}

// Every centre from 0 Hz to 65535 Hz against every width from 0 to the
// largest, at two rates: a band whose own filter is stable keeps its
// coefficients; one whose poles are on or outside the unit circle, or whose
// centre is at or above half the rate, is silent, like one with no real root.
TEST(BuiltinParamEQ, EveryBandIsStableAndKeepsItsOwnCoefficientsWhereTheyAreStable) {
  std::vector<int32_t> Centres = {0, 1, 1000, 16000, 22049, 22050, 22051, 23999, 24000, 65535};
  for (int32_t I = 0; I < 48; ++I) Centres.push_back(static_cast<int32_t>(std::lround(std::pow(65535.0, I / 47.0))));
  const int32_t Octaves[] = {0, 4096, 16384, 32768, 65536, 98304, 112066, 131072, 196608, 262144, 524288, 1048576, 2147483647};
  int32_t Kept = 0, Silenced = 0;
  for (const int32_t Rate : {44100, 48000})
    for (const int32_t Octave : Octaves)
      for (const int32_t F0 : Centres) {
        SCOPED_TRACE(testing::Message() << F0 << " Hz, " << Octave / 65536.0 << " octaves at " << Rate);
        const auto Got = QVXParamEQ::BandCoefficients(F0, Octave, 1.0 / Rate);
        const TBand Own = OwnBand(F0, Octave / 65536.0, Rate);
        const bool Silent = Got.Beta == 0.0f && Got.Alpha == 0.0f && Got.Gamma == 0.0f;
        ASSERT_TRUE(Silent || PoleRadius(-Got.Gamma, Got.Beta) < 1.0);
        const double Margin = 1e-6;
        const bool Stable = Own.Real && 2 * F0 < Rate && std::fabs(Own.Beta) < 1.0 - Margin &&
                            std::fabs(Own.Gamma) < 1.0 + Own.Beta - Margin;
        const bool Unstable = !Own.Real || 2 * F0 >= Rate || std::fabs(Own.Beta) > 1.0 + Margin ||
                              std::fabs(Own.Gamma) > 1.0 + Own.Beta + Margin;
        if (Stable) {
          ++Kept;
          EXPECT_NEAR(Got.Beta, Own.Beta, 1e-6 * (1.0 + std::fabs(Own.Beta)));
          EXPECT_NEAR(Got.Alpha, Own.Alpha, 1e-6 * (1.0 + std::fabs(Own.Alpha)));
          EXPECT_NEAR(Got.Gamma, Own.Gamma, 1e-6 * (1.0 + std::fabs(Own.Gamma)));
        } else if (Unstable) {
          ++Silenced;
          EXPECT_TRUE(Silent);
        }
      }
  EXPECT_GT(Kept, 600);
  EXPECT_GT(Silenced, 400);
  // The default 16 kHz band: kept at one octave, silent at two.
  EXPECT_NE(QVXParamEQ::BandCoefficients(16000, 65536, 1.0 / 44100).Beta, 0.0f);
  EXPECT_EQ(QVXParamEQ::BandCoefficients(16000, 131072, 1.0 / 44100).Beta, 0.0f);
}

// Every band at every centre (ten centres rotated through the ten bands), at
// widths up to 16 octaves, with all gains at -12, 0 or +12 dB, in one pass and
// in two summed passes: a -20 dBFS noise through the plugin stays finite and
// within what ten bands of peak gain 1 can give.
TEST(BuiltinParamEQ, EveryBandSettingGivesAFiniteBoundedOutput) {
  const int32_t Centres[10] = {31, 250, 1000, 4000, 12000, 16000, 20000, 22049, 25000, 65535};
  const int32_t Octaves[] = {16384, 65536, 112066, 131072, 262144, 1048576};
  constexpr int32_t Frames = 256;
  const std::vector<float> In = Noise(Frames, 0.1, 7);
  TBuiltinUnderTest P(QVXParamEQ::CreateInstance);
  P.Configure(44100, 1, Frames);
  P.Set(0, 1.0f); // "Mode" stays ±12 dB
  for (const bool Cascade : {false, true}) {
    P.Set(4, Cascade ? 1.0f : 0.0f);
    P.Set(5, Cascade ? 1.0f : 0.0f);
    for (const int32_t Octave : Octaves)
      for (const int32_t Gain : {0, 2400, 4800}) {
        const double Factor = std::pow(10.0, (Gain * 24 / 4800.0 - 12.0) / 20.0);
        const double Pass = 10 * 3 * Factor; // ten bands of peak gain 1, impulse responses summing to under 3
        const double Bound = 0.1 * (0.25 + Pass + (Cascade ? Pass * Pass : 0.0));
        P.Set(3, static_cast<float>(Octave / 2147483647.0));
        for (int32_t B = 0; B < 10; ++B) P.Set(7 + 2 * B, Gain / 4800.0f);
        for (int32_t Turn = 0; Turn < 10; ++Turn) {
          SCOPED_TRACE(testing::Message() << Octave / 65536.0 << " octaves, gain " << Gain << ", cascade " << Cascade
                                          << ", turn " << Turn);
          for (int32_t B = 0; B < 10; ++B) P.Set(6 + 2 * B, Centres[(B + Turn) % 10] / 65535.0f);
          P.R->Reset(P.R);
          float Peak = 0.0f;
          const Signal Out = P.Run({In}, Frames);
          for (float Y : Out[0]) Peak = std::isfinite(Y) ? std::max(Peak, std::fabs(Y)) : INFINITY;
          ASSERT_LE(Peak, Bound);
        }
      }
  }
}

// A non-finite input, or one that the pre-amplification takes beyond the
// float range, leaves nothing in the histories: that sample is silent, the
// channel goes on as a new instance would from the next sample, and the other
// channel is not touched.
TEST(BuiltinParamEQ, ANonFiniteValueLeavesNothingInTheHistories) {
  const auto Make = [](TBuiltinUnderTest& P) {
    P.Set(0, 1.0f);
    P.Set(1, 1.0f);  // ±24 dB
    P.Set(2, 1.0f);  // PreAmp +24 dB
    P.Set(3, 1e-4f); // about 3.3 octaves
    P.Set(4, 1.0f);  // two passes, summed
    P.Set(5, 1.0f);
    P.Set(7, 1.0f);  // band 0 at +24 dB
    P.Configure(44100, 2);
  };
  const std::vector<float> Clean = Noise(600, 0.05, 3);
  const std::vector<float> After(Clean.begin() + 201, Clean.end());
  TBuiltinUnderTest Whole(QVXParamEQ::CreateInstance), Fresh(QVXParamEQ::CreateInstance);
  Make(Whole);
  Make(Fresh);
  const std::vector<float> CleanOut = Whole.Run({Clean, Clean})[0];
  const std::vector<float> AfterOut = Fresh.Run({After, After})[0];
  for (const float Bad : {NAN, INFINITY, -INFINITY, 3e38f}) {
    SCOPED_TRACE(Bad);
    TBuiltinUnderTest P(QVXParamEQ::CreateInstance);
    Make(P);
    std::vector<float> Hit = Clean;
    Hit[200] = Bad;
    const Signal Out = P.Run({Hit, Clean}, 128);
    EXPECT_EQ(Out[0][200], 0.0f);
    EXPECT_EQ(std::vector<float>(Out[0].begin() + 201, Out[0].end()), AfterOut);
    EXPECT_EQ(Out[1], CleanOut);
  }
}

// The steady amplitude of a sine at Frequency through the equalizer.
float SineAmplitude(TBuiltinUnderTest& P, double Frequency) {
  std::vector<float> Sine(8820);
  for (size_t I = 0; I < Sine.size(); ++I) Sine[I] = static_cast<float>(0.25 * std::sin(2 * M_PI * Frequency * I / 44100));
  const Signal Out = P.Run({Sine});
  float Peak = 0.0f;
  for (size_t I = Sine.size() / 2; I < Sine.size(); ++I) Peak = std::max(Peak, std::fabs(Out[0][I]));
  return Peak / 0.25f;
}

TEST(BuiltinParamEQ, InactiveIsExactAndABandGainRaisesItsFrequency) {
  TBuiltinUnderTest P(QVXParamEQ::CreateInstance);
  P.Configure(44100, 1);
  const Signal In = {{0.1f, -0.2f, 0.3f}};
  EXPECT_EQ(P.Run(In), In);
  P.Set(0, 1.0f);
  const float Flat = SineAmplitude(P, 1000);
  P.Set(7 + 2 * 5, 1.0f); // band 5 (1000 Hz) to +12 dB
  P.R->Reset(P.R);
  const float Raised = SineAmplitude(P, 1000);
  const float Elsewhere = [&] { P.R->Reset(P.R); return SineAmplitude(P, 62); }();
  EXPECT_GT(Raised, 1.8f * Flat);
  EXPECT_LT(std::fabs(Elsewhere - Flat), 0.2f * Flat);
}

} // namespace

}  // namespace BuiltinEffectsTest
