// The simple built-in effects, the delays, the bass booster and the equalizer: their levels, echoes, coefficients and display texts against the values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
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

// ---- Parametric equalizer --------------------------------------------------------------

TEST(BuiltinParamEQ, BandCoefficientsAt1000Hz) {
  const auto K = QVXParamEQ::BandCoefficients(1000, 65536, 1.0 / 44100);
  EXPECT_NEAR(K.Beta, 0.904163, 5e-7);
  EXPECT_NEAR(K.Alpha, 0.0479185, 5e-8);
  EXPECT_NEAR(K.Gamma, 1.88487, 5e-6);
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
