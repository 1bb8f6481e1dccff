// The compressor, the reverb, the pitch shifter and the TB303 instrument: settled gains, delay times, phase steps and pitches against the values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BuiltinPluginSupport.h"
#include "plugins/builtin/QVXBuiltins.h"

namespace BuiltinDynamicsTest {

namespace {

using Signal = std::vector<std::vector<float>>;

Signal Constant(int32_t Channels, int32_t Frames, float Value) {
  return Signal(static_cast<size_t>(Channels), std::vector<float>(static_cast<size_t>(Frames), Value));
}

Signal Impulse(int32_t Channels, int32_t Frames) {
  Signal S = Constant(Channels, Frames, 0.0f);
  for (auto& C : S) C[0] = 1.0f;
  return S;
}

// Rising zero crossings of a signal, from frame Start on.
int32_t RisingCrossings(const std::vector<float>& X, size_t Start) {
  int32_t N = 0;
  for (size_t I = Start + 1; I < X.size(); ++I) N += X[I - 1] < 0.0f && X[I] >= 0.0f;
  return N;
}

// ---- Compressor/Limiter ---------------------------------------------------------

// Attack and release 0 and a hard knee: the gain follows the level at once.
void Instant(TBuiltinUnderTest& P) {
  P.Set(5, 0.0f);
  P.Set(6, 0.0f);
  P.Set(4, 1.0f);
}

TEST(BuiltinCompressor, AConstantLevelAboveTheThresholdSettlesAtTheRatioGain) {
  // Threshold 0.75, ratio 3 (slope 1/3): a level e settles at (0.75/e)^(2/3).
  const float Level = 0.9f;
  const float Expected = static_cast<float>(Level * std::pow(0.75 / Level, 2.0 / 3.0));
  for (const float Mode : {0.25f, 0.5f, 0.75f, 1.0f}) {
    TBuiltinUnderTest P(QVXCompressor::CreateInstance);
    P.Set(0, Mode);
    Instant(P);
    P.Configure(44100, 2);
    const Signal Out = P.Run(Constant(2, 500, Level));
    EXPECT_NEAR(Out[0][499], Expected, 2e-6) << P.Display(0);
    EXPECT_NEAR(Out[1][499], Expected, 2e-6) << P.Display(0);
  }
}

TEST(BuiltinCompressor, ModesSwitchesAndPassingLevels) {
  TBuiltinUnderTest P(QVXCompressor::CreateInstance);
  P.Set(0, 1.0f);
  EXPECT_EQ(P.Display(0), "Stereo RMS");
  P.Set(0, 0.99f);
  EXPECT_EQ(P.Display(0), "Stereo Peak");
  EXPECT_EQ(P.Display(2), "4:1");
  EXPECT_EQ(P.Display(1), "-2.4");
  // Off: the input unchanged.
  P.Set(0, 0.0f);
  P.Configure(44100, 2);
  const Signal In = {{0.9f, -0.99f, 0.1f}, {0.2f, 0.5f, -1.5f}};
  EXPECT_EQ(P.Run(In), In);
  // Below the threshold the gain is 1.
  P.Set(0, 0.25f);
  Instant(P);
  const Signal Quiet = P.Run(Constant(2, 200, 0.5f));
  EXPECT_FLOAT_EQ(Quiet[1][199], 0.5f);
}

TEST(BuiltinCompressor, ResetStartsFromAFullScaleEnvelopeThatReleases) {
  TBuiltinUnderTest P(QVXCompressor::CreateInstance);
  P.Set(0, 0.25f); // mono peak; attack 0.3 s and release 0.2 s as created
  P.Set(4, 1.0f);
  P.Configure(44100, 2);
  const Signal Out = P.Run(Constant(2, 1, 0.1f));
  // The level 0.1 is below the envelope 1.0: e = (1 - r)·0.1 + r·1.0 with r = exp(-1/(44100·0.2)).
  const auto R = static_cast<float>(std::exp(-1.0L / (44100.0L * 0.2f)));
  const auto E = static_cast<float>((1.0L - R) * 0.1f + static_cast<long double>(R) * 1.0f);
  EXPECT_NEAR(Out[0][0], 0.1 * std::pow(0.75 / E, 2.0 / 3.0), 1e-7);
}

TEST(BuiltinCompressor, ALoneChannelIsBothSidesAndScaledOnce) {
  TBuiltinUnderTest P(QVXCompressor::CreateInstance);
  P.Set(0, 0.25f);
  Instant(P);
  P.Configure(44100, 1);
  const Signal Out = P.Run(Constant(1, 200, 0.9f));
  EXPECT_NEAR(Out[0][199], 0.9 * std::pow(0.75 / 0.9, 2.0 / 3.0), 2e-6);
}

TEST(BuiltinCompressor, TheRMSWindowIsATenthOfASecondAtMostAndMayShrink) {
  TBuiltinUnderTest P(QVXCompressor::CreateInstance); // mono RMS
  Instant(P);
  P.Set(3, 1.0f); // one second, capped at 4410 entries
  P.Configure(44100, 2);
  // The level reaches the threshold once (i + 1)/4410 > (0.75/0.9)^2, near frame 3062.
  Signal Out = P.Run(Constant(2, 4000, 0.9f));
  EXPECT_FLOAT_EQ(Out[0][2900], 0.9f);
  EXPECT_LT(Out[0][3200], 0.9f);
  // A shorter window while the position lies beyond it starts again at 0.
  P.Set(3, 0.001f);
  Out = P.Run(Constant(2, 1000, 0.9f));
  EXPECT_NEAR(Out[0][999], 0.9 * std::pow(0.75 / 0.9, 2.0 / 3.0), 2e-5);
}

// ---- Reverb ---------------------------------------------------------------------

// One allpass stage of delay 1 with coefficient 0 and a low-pass that passes all:
// the wet output is the input after the pre-delay and one sample.
void PlainDelay(TBuiltinUnderTest& P) {
  P.Set(0, 1.0f); // wet
  P.Set(1, 0.0f); // dry
  P.Set(7, 0.0f); // one stage
  P.Set(4, 0.0f); // room size 1
  P.Set(5, 0.0f); // feedback 0
  P.Set(6, 2.0f); // low-pass coefficient 1 at 44100 Hz
}

size_t PeakAt(const std::vector<float>& X) {
  size_t Best = 0;
  for (size_t I = 0; I < X.size(); ++I) {
    if (std::fabs(X[I]) > std::fabs(X[Best])) Best = I;
  }
  return Best;
}

TEST(BuiltinReverb, DefaultPreDelaysAt44100Hz) {
  TBuiltinUnderTest P(QVXReverb::CreateInstance);
  PlainDelay(P);
  P.Configure(44100, 3);
  const Signal Out = P.Run(Impulse(3, 46600), 4096);
  EXPECT_EQ(PeakAt(Out[0]), 40968u + 1);
  EXPECT_EQ(PeakAt(Out[1]), 46525u + 1);
  EXPECT_EQ(PeakAt(Out[2]), 40968u + 1); // a lone third channel takes the left settings
  EXPECT_NEAR(Out[0][40969], 1.0f, 1e-6);
  EXPECT_NEAR(Out[1][46526], 1.0f, 1e-6);
}

TEST(BuiltinReverb, PreDelaysBeyondTheLineReadItsOldestSample) {
  // 32768 ms at 96000 Hz needs a 64-bit product; the read position becomes 0 and
  // the pre-delay the whole line less 4 samples.
  TBuiltinUnderTest P(QVXReverb::CreateInstance);
  PlainDelay(P);
  P.Set(2, 1.0f);
  P.Set(6, 2.0f * 44100 / 96000); // the low-pass coefficient near 1 again
  P.Configure(96000, 2);
  const Signal Out = P.Run(Impulse(2, 192000), 8192);
  EXPECT_EQ(PeakAt(Out[0]), 192000u - 4 + 1);
  EXPECT_EQ(PeakAt(Out[1]), 192000u - 4 + 1);
}

// A pre-delay saved as the chunk or as the parameter values comes back to the same
// milliseconds.
TEST(BuiltinReverb, APreDelayComesBackFromTheChunkAndFromItsValue) {
  TBuiltinUnderTest Saved(QVXReverb::CreateInstance);
  PlainDelay(Saved);
  Saved.Set(2, 0.03f); // Round(32767·0.03) + 1 = 984 ms
  Saved.Set(3, 0.0f);  // and 16 more on the right
  TBuiltinUnderTest FromChunk(QVXReverb::CreateInstance);
  FromChunk.SetChunk(Saved.Chunk());
  TBuiltinUnderTest FromValues(QVXReverb::CreateInstance);
  for (int32_t I = 0; I < 8; ++I) FromValues.Set(I, Saved.Get(I));
  for (TBuiltinUnderTest* P : {&Saved, &FromChunk, &FromValues}) {
    EXPECT_EQ(P->Display(2), "984");
    EXPECT_EQ(P->Display(3), "16");
    P->Configure(44100, 2);
    const Signal Out = P->Run(Impulse(2, 44200), 4096);
    EXPECT_EQ(PeakAt(Out[0]), 43394u + 1); // 984·44100 div 1000
    EXPECT_EQ(PeakAt(Out[1]), 44100u + 1);
  }
}

TEST(BuiltinReverb, DefaultsDecayAndMixDry) {
  TBuiltinUnderTest P(QVXReverb::CreateInstance);
  P.Configure(44100, 2);
  Signal In = Impulse(2, 60000);
  const Signal Out = P.Run(In, 1024);
  EXPECT_FLOAT_EQ(Out[0][0], 0.5f); // dry 0.5; the wet path is still in the pre-delay
  double Energy = 0.0;
  for (size_t I = 40969; I < Out[0].size(); ++I) Energy += Out[0][I] * Out[0][I];
  EXPECT_GT(Energy, 1e-6);
  for (const float X : Out[1]) ASSERT_LT(std::fabs(X), 1.0f);
}

TEST(BuiltinReverb, LinesThatCannotBeHadLeaveTheInputAlone) {
  TBuiltinUnderTest P(QVXReverb::CreateInstance);
  P.Configure(1 << 30, 2);
  const Signal In = {{0.1f, 0.2f}, {0.3f, -0.4f}};
  EXPECT_EQ(P.Run(In), In);
}

// ---- PitchShifter ----------------------------------------------------------------

TEST(BuiltinPitchShifter, PhaseSteps) {
  EXPECT_EQ(QVXPitchShifter::PhaseStep(0.5f, 0.5f), 0);
  EXPECT_EQ(QVXPitchShifter::PhaseStep(0.5f, 1.0f), 512);
  EXPECT_EQ(QVXPitchShifter::PhaseStep(0.75f, 0.5f), 4096);   // one octave up
  EXPECT_EQ(QVXPitchShifter::PhaseStep(1.0f, 0.5f), 3 * 4096); // r = 4
  EXPECT_EQ(QVXPitchShifter::PhaseStep(0.0f, 0.5f), -3072);    // r = 0.25
  TBuiltinUnderTest P(QVXPitchShifter::CreateInstance);
  EXPECT_EQ(P.Display(0), "C-2");
  EXPECT_EQ(P.Display(1), "0");
  P.Set(0, 0.0f);
  P.Set(1, 0.0f);
  EXPECT_EQ(P.Display(0), "C-0");
  EXPECT_EQ(P.Display(1), "-128");
  P.Set(0, 1.0f);
  EXPECT_EQ(P.Display(0), "C-4");
  P.Set(0, 0.5f + 1.0f / 48);
  EXPECT_EQ(P.Display(0), "C#2");
}

TEST(BuiltinPitchShifter, NoShiftIsTheInput512SamplesLate) {
  TBuiltinUnderTest P(QVXPitchShifter::CreateInstance);
  P.Configure(44100, 2);
  const Signal Out = P.Run(Impulse(2, 1024), 100);
  for (const auto& C : Out) {
    EXPECT_NEAR(C[0], 1.07e-13, 1e-14);
    EXPECT_NEAR(C[512], 0.99999762f, 1e-7);
    EXPECT_NEAR(C[300], 0.0f, 1e-20);
  }
}

TEST(BuiltinPitchShifter, OneOctaveUpDoublesTheFrequency) {
  TBuiltinUnderTest P(QVXPitchShifter::CreateInstance);
  P.Set(0, 0.75f);
  P.Configure(44100, 1);
  std::vector<float> Sine(44100 + 2048);
  for (size_t I = 0; I < Sine.size(); ++I) Sine[I] = static_cast<float>(std::sin(2 * M_PI * 220.5 * I / 44100));
  const Signal Out = P.Run({Sine});
  // The crossfades between the taps (every 1024 samples) add a few crossings.
  const int32_t In = RisingCrossings(Sine, 2048);
  const int32_t Shifted = RisingCrossings(Out[0], 2048);
  EXPECT_NEAR(Shifted, 2 * In, 2 * In * 15 / 100);
}

TEST(BuiltinPitchShifter, FewerChannelsKeepTheirRingsAndExtraChannelsPass) {
  TBuiltinUnderTest P(QVXPitchShifter::CreateInstance);
  P.Configure(44100, 4);
  P.Run(Impulse(4, 100));
  P.R->SetBufferSize(P.R, 512, 2);
  const Signal Out = P.Run(Constant(3, 500, 0.0f)); // frames 100 .. 599
  EXPECT_NEAR(Out[0][412], 0.99999762f, 1e-7);
  EXPECT_NEAR(Out[1][412], 0.99999762f, 1e-7);
  const Signal In = {{0.1f}, {0.2f}, {0.3f}};
  EXPECT_EQ(P.Run(In)[2], In[2]);
}

// ---- TB303 -------------------------------------------------------------------------

void Note(TBuiltinUnderTest& P, uint8_t Status, uint8_t Key, uint8_t Velocity) {
  TQVXEvent E;
  E.Status = Status;
  E.Data1 = Key;
  E.Data2 = Velocity;
  P.R->ProcessEvent(P.R, &E);
}

TEST(BuiltinTB303, NotesSoundAtTheirPitch) {
  for (const auto& [Key, Hertz] : {std::pair<uint8_t, int32_t>{69, 880}, {57, 440}}) {
    TBuiltinUnderTest P(QVXTB303::CreateInstance);
    P.Configure(44100, 1);
    Note(P, 0x90, Key, 100);
    const Signal Out = P.Run(Constant(1, 44100 + 4410, 0.0f));
    EXPECT_NEAR(RisingCrossings(Out[0], 4410), Hertz, 2) << int(Key);
  }
}

TEST(BuiltinTB303, GlideMovesThePitchLinearlyOverTheGlideTime) {
  // From 440 to 880 Hz over 4410 samples ("GlideSpeed" 0.1): 66 cycles on
  // average in that time, then 880 Hz.
  TBuiltinUnderTest P(QVXTB303::CreateInstance);
  P.Set(8, 1.0f);
  P.Configure(44100, 1);
  Note(P, 0x90, 57, 100);
  P.Run(Constant(1, 4410, 0.0f));
  Note(P, 0x90, 69, 100);
  const Signal Glide = P.Run(Constant(1, 4410, 0.0f));
  EXPECT_NEAR(RisingCrossings(Glide[0], 0), 66, 2);
  const Signal After = P.Run(Constant(1, 4410, 0.0f));
  EXPECT_NEAR(RisingCrossings(After[0], 0), 88, 2);
}

TEST(BuiltinTB303, AccentRaisesTheLevelByHalfTheAccentAmount) {
  float Rms[2];
  for (const int32_t Accent : {0, 1}) {
    TBuiltinUnderTest P(QVXTB303::CreateInstance);
    P.Set(6, static_cast<float>(Accent));
    P.Configure(44100, 1);
    Note(P, 0x90, 45, 100);
    const Signal Out = P.Run(Constant(1, 4000, 0.0f));
    double Sum = 0.0;
    for (size_t I = 3000; I < 4000; ++I) Sum += Out[0][I] * Out[0][I];
    Rms[Accent] = static_cast<float>(std::sqrt(Sum));
  }
  EXPECT_NEAR(Rms[1] / Rms[0], 1.5f, 1e-4); // targets 0.75 and 0.5
}

TEST(BuiltinTB303, NoteOffCutsUnlessSwitchedOff) {
  for (const float NoteOff : {1.0f, 0.0f}) {
    TBuiltinUnderTest P(QVXTB303::CreateInstance);
    P.Set(9, NoteOff);
    P.Configure(44100, 4);
    Note(P, 0x91, 48, 100);
    P.Run(Constant(4, 1000, 0.0f));
    Note(P, 0x91, 48, 0); // velocity 0 is a note-off
    P.R->Reset(P.R);      // leaves a sounding note sounding
    const Signal Out = P.Run(Constant(4, 3000, 0.0f));
    float Tail = 0.0f;
    for (size_t I = 2000; I < 3000; ++I) Tail = std::max(Tail, std::fabs(Out[0][I]));
    if (NoteOff > 0.5f) {
      EXPECT_LT(Tail, 1e-4f);
    } else {
      EXPECT_GT(Tail, 0.01f);
    }
    for (int32_t C = 1; C < 4; ++C) EXPECT_EQ(Out[C], Out[0]);
  }
}

// The last waveform falls where the one before it rises: the same note comes out
// upside down.
TEST(BuiltinTB303, SawDownIsSawUpUpsideDown) {
  Signal Out[2];
  for (int32_t W = 0; W < 2; ++W) {
    TBuiltinUnderTest P(QVXTB303::CreateInstance);
    P.Set(0, W == 0 ? 0.85f : 1.0f);
    P.Configure(44100, 1);
    Note(P, 0x90, 45, 100);
    Out[W] = P.Run(Constant(1, 3000, 0.0f));
  }
  float Peak = 0.0f;
  for (size_t I = 0; I < Out[0][0].size(); ++I) {
    Peak = std::max(Peak, std::fabs(Out[0][0][I]));
    ASSERT_EQ(Out[1][0][I], -Out[0][0][I]) << I;
  }
  EXPECT_GT(Peak, 0.05f);
}

TEST(BuiltinTB303, WaveFormNamesAndChunkTakesEffect) {
  TBuiltinUnderTest P(QVXTB303::CreateInstance);
  P.Set(0, 0.85f);
  EXPECT_EQ(P.Display(0), "Saw Up");
  P.Set(0, 1.0f);
  EXPECT_EQ(P.Display(0), "Saw Down");
  P.Set(0, 0.2f);
  EXPECT_EQ(P.Display(0), "Sqaure");
  EXPECT_EQ(P.Display(6), "off");
  // Parameters loaded by SetChunk apply at once: the same chunk sounds the same.
  TBuiltinUnderTest Q(QVXTB303::CreateInstance);
  Q.SetChunk(P.Chunk());
  P.Configure(44100, 1);
  Q.Configure(44100, 1);
  Note(P, 0x90, 50, 1);
  Note(Q, 0x90, 50, 1);
  EXPECT_EQ(P.Run(Constant(1, 2000, 0.0f)), Q.Run(Constant(1, 2000, 0.0f)));
}

} // namespace

}  // namespace BuiltinDynamicsTest
