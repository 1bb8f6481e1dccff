// Voice mixing: loop segments, a voice's routine chain and its end, the solo and cap rules, channel operators, and the master mix shared with worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <xmmintrin.h>

#include "PlayerSongBuilder.h"
#include "TimelineSupport.h"
#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "playback/EngineClickRemoval.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineVoiceFilter.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace MixerVoicesTest {

namespace {

constexpr double Scale32 = 4294967296.0;
uint64_t Pos(double Frames) { return static_cast<uint64_t>(std::llround(Frames * Scale32)); }
int64_t Step(double Frames) { return std::llround(Frames * Scale32); }
double Frames(uint64_t Position) { return static_cast<double>(static_cast<int64_t>(Position)) / Scale32; }

// The engine's processor count and SSE flag for one body, with flush-to-zero
// on the calling thread as every mixing thread has it; all put back after.
struct TEngineScope {
  TEngineScope(int32_t Processors, bool SSE) {
    EngineTypes::ProcessorCount = Processors;
    EngineTypes::CPUSSE = SSE;
    EngineFunctions::SetSSEDenormalMode();
    if (!EngineResampling::FASTSINC) EngineResampling::InitUnit();
  }
  ~TEngineScope() {
    EngineTypes::ProcessorCount = SavedCount;
    EngineTypes::CPUSSE = SavedSSE;
    _mm_setcsr(SavedCsr);
  }
  const int32_t SavedCount = EngineTypes::ProcessorCount;
  const bool SavedSSE = EngineTypes::CPUSSE;
  const unsigned SavedCsr = _mm_getcsr();
};

struct TLoop {
  bool On = false;
  uint32_t Start = 0;
  uint32_t End = 0;
  bool PingPong = false;
  bool Backward = false;
};

// A prepared 16-bit sample in Slot whose frame F, side C holds Wave(F, C).
template <typename TWave>
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint32_t Length, uint8_t Channels, TWave Wave,
                         const TLoop& Loop = {}) {
  auto& Place = Song.Samples[static_cast<size_t>(Slot)];
  Place = std::make_unique<TEngineSample>(static_cast<uint32_t>(Slot));
  TEngineSample& S = *Place;
  S.Bits = 16;
  S.Channels = Channels;
  EXPECT_TRUE(S.SetDataSize(Length * Channels * 2));
  for (uint32_t F = 0; F < Length; ++F)
    for (uint8_t C = 0; C < Channels; ++C) {
      const auto V = static_cast<int16_t>(std::lround(std::clamp(Wave(F, C), -1.0, 1.0) * 32767.0));
      const size_t At = (size_t(F) * Channels + C) * 2;
      S.Data[At] = static_cast<uint8_t>(V & 0xFF);
      S.Data[At + 1] = static_cast<uint8_t>((V >> 8) & 0xFF);
    }
  S.Length = Length;
  S.Loop = Loop.On;
  S.LoopStart = Loop.Start;
  S.LoopEnd = Loop.End;
  S.LoopPingPong = Loop.PingPong;
  S.LoopBackward = Loop.Backward;
  S.Prepare(true);
  return S;
}

TEngineSample& PutConstant(TEngineTrack& Song, int32_t Slot, uint32_t Length, double Level) {
  return PutSample(Song, Slot, Length, 1, [Level](uint32_t, uint8_t) { return Level; });
}

// Starts Voice on Sample as the player would: loop switches and bounds from
// the sample, steady gains.
void Play(TEngineChannel& Voice, TEngineSample& Sample, double Position, double Increment, float Gain = 1.0f) {
  Voice.MixSample = &Sample;
  Voice.TakeSampleLoops(&Sample, true);
  Voice.LoopStart = Sample.LoopStart;
  Voice.LoopEnd = Sample.LoopEnd;
  Voice.EndPosition = Sample.Loop ? std::min(Sample.Length, Sample.LoopEnd) : Sample.Length;
  Voice.Position = Pos(Position);
  Voice.Increment = Step(Increment);
  Voice.CurrentGainLeft = Voice.CurrentGainRight = Gain;
  Voice.TargetGainLeft = Voice.TargetGainRight = Gain;
}

// Two output buffers of Count frames and their pointer pair.
struct TOutput {
  explicit TOutput(int32_t Count) : Left(size_t(Count), 0.0f), Right(size_t(Count), 0.0f) {}
  float* const* Buffers() {
    Pointers[0] = Left.data();
    Pointers[1] = Right.data();
    return Pointers;
  }
  std::vector<float> Left, Right;
  float* Pointers[2] = {};
};

// ---------------------------------------------------------------------------
// Loop segments

struct TSegmentCase {
  const char* Name;
  TLoop Loop;
  uint32_t End;
  double Position, Increment;
  int32_t Wanted;
  int32_t Frames;         // returned
  double PositionAfter;   // frames
  double IncrementAfter;  // frames
  bool Looped, Backward;  // UseLoopCopy, PlayingBackward afterwards
};

TEST(MixerVoices, PrepareLoopSegmentHandlesEveryBoundary) {
  const TLoop Forward{true, 1000, 2000};
  const TLoop PingPong{true, 1000, 2000, true};
  const TLoop Reverse{true, 1000, 2000, false, true};
  const TLoop None{};
  const TSegmentCase Cases[] = {
      // Frames at 1997 and 1998.5 stay below the end; the one at 2000 is for the next call.
      {"forward: stops before the end", Forward, 2000, 1997.0, 1.5, 100, 2, 1997.0, 1.5, false, false},
      // The eleventh wanted frame would be the one at 2000.
      {"forward: the last wanted frame on the end", Forward, 2000, 1990.0, 1.0, 11, 10, 1990.0, 1.0, false, false},
      {"forward: the last wanted frame before the end", Forward, 2000, 1990.0, 1.0, 10, 10, 1990.0, 1.0, false,
       false},
      {"forward: wraps at the end", Forward, 2000, 2000.0, 1.5, 100, 100, 1000.0, 1.5, true, false},
      {"forward: wraps past the end", Forward, 2000, 2000.5, 1.5, 100, 100, 1000.5, 1.5, true, false},
      {"forward: backward below the start folds to the end", Forward, 2000, 999.5, -1.5, 100, 1, 1999.5, 1.5, true,
       false},
      {"ping-pong: turns at the end", PingPong, 2000, 2000.25, 1.5, 100, 100, 1999.75, -1.5, true, true},
      {"ping-pong: exactly at the end", PingPong, 2000, 2000.0, 1.5, 100, 100, 1999.0, -1.5, true, true},
      {"ping-pong: turns at the start", PingPong, 2000, 999.5, -1.5, 100, 100, 1000.5, 1.5, true, false},
      // 1003 and 1001.5; the frame exactly on the start gets a call of its own.
      {"ping-pong: stops before the start", PingPong, 2000, 1003.0, -1.5, 100, 2, 1003.0, -1.5, false, false},
      {"reverse: wraps at the start", Reverse, 2000, 999.5, -1.5, 100, 100, 1999.5, -1.5, true, false},
      {"reverse: inside moving forward turns backward", Reverse, 2000, 1500.0, 1.5, 100, 100, 1500.0, -1.5, false,
       false},
      {"reverse: forward towards the loop stops at its start", Reverse, 2000, 990.0, 1.5, 100, 7, 990.0, 1.5, false,
       false},
      {"reverse: at the end plays backward from its last frame", Reverse, 2000, 2000.25, 1.5, 100, 100, 1999.25,
       -1.5, true, false},
      {"no loop: ends at the end", None, 2000, 2000.0, 1.5, 100, 0, 2000.0, 1.5, false, false},
      {"no loop: stops before the end", None, 2000, 1990.0, 2.0, 100, 5, 1990.0, 2.0, false, false},
      {"no loop: backward below 0 ends", None, 2000, -0.5, -1.0, 100, 0, 2000.0, -1.0, false, false},
      {"no loop: a fraction past 0 mixes one frame", None, 2000, 0.25, -0.5, 100, 1, 0.25, -0.5, false, false},
      {"nothing wanted", Forward, 2000, 1500.0, 1.5, 0, 0, 1500.0, 1.5, false, false},
      {"no step", Forward, 2000, 1500.0, 0.0, 100, 0, 1500.0, 0.0, false, false},
      {"ended voice", Forward, 0, 1500.0, 1.5, 100, 0, 1500.0, 1.5, false, false},
      // The cap: 16384 div (whole part of |step| + 1), at least 2.
      {"cap at step 3", None, 1u << 30, 10.0, 3.0, 10000, 4096, 10.0, 3.0, false, false},
      {"cap at step 0.5", None, 1u << 30, 10.0, 0.5, 20000, 16384, 10.0, 0.5, false, false},
      {"cap at step 20000", None, 1u << 30, 10.0, 20000.0, 100, 2, 10.0, 20000.0, false, false},
      {"cap backward at step 3", None, 1u << 30, 500000.0, -3.0, 10000, 4096, 500000.0, -3.0, false, false},
  };
  for (const TSegmentCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineVoiceMix Voice;
    Voice.LoopOn = C.Loop.On;
    Voice.LoopStart = C.Loop.Start;
    Voice.LoopEnd = C.Loop.End;
    Voice.LoopPingPong = C.Loop.PingPong;
    Voice.LoopReverse = C.Loop.Backward;
    Voice.EndPosition = C.End;
    Voice.Position = static_cast<uint64_t>(Step(C.Position));
    Voice.Increment = Step(C.Increment);
    EXPECT_EQ(TEngineTrackMixer::PrepareLoopSegment(Voice, C.Wanted), C.Frames);
    EXPECT_EQ(Frames(Voice.Position), C.PositionAfter);
    EXPECT_EQ(Voice.Increment, Step(C.IncrementAfter));
    EXPECT_EQ(Voice.UseLoopCopy, C.Looped);
    EXPECT_EQ(Voice.PlayingBackward, C.Backward);
  }
  // A position at or past the sample's own length ends the voice.
  TEngineSample Short(1);
  Short.Length = 500;
  TEngineVoiceMix Voice;
  Voice.MixSample = &Short;
  Voice.EndPosition = 2000;
  Voice.Position = Pos(500.0);
  Voice.Increment = Step(1.0);
  EXPECT_EQ(TEngineTrackMixer::PrepareLoopSegment(Voice, 100), 0);
}

// Plays a voice through PrepareLoopSegment in segments of varying length and
// lists the position of every frame mixed, as the resamplers walk them.
std::vector<uint64_t> Walk(TEngineVoiceMix Voice, int32_t Count) {
  std::vector<uint64_t> Positions;
  int32_t Wanted = 1;
  while (static_cast<int32_t>(Positions.size()) < Count) {
    Wanted = Wanted * 7 % 613 + 1;
    const int32_t N = TEngineTrackMixer::PrepareLoopSegment(Voice, std::min(Wanted, Count - int32_t(Positions.size())));
    if (N < 1) break;
    for (int32_t I = 0; I < N; ++I) {
      Positions.push_back(Voice.Position);
      Voice.Position += static_cast<uint64_t>(Voice.Increment);
    }
  }
  return Positions;
}

// Frame-by-frame models of the three loop kinds between S and E.
std::vector<uint64_t> Model(const TLoop& Loop, double Position, double Increment, int32_t Count) {
  const int64_t S = int64_t(Loop.Start) << 32, E = int64_t(Loop.End) << 32;
  int64_t P = Step(Position), I = Step(Increment);
  std::vector<uint64_t> Positions;
  for (int32_t N = 0; N < Count; ++N) {
    if (Loop.PingPong) {
      if (P >= E) P = 2 * E - P, I = -I;
      if (P < S && I < 0) P = 2 * S - P, I = -I;
    } else if (Loop.Backward) {
      if (P >= S && I > 0) I = -I;
      if (P < S && I < 0) P += E - S;
    } else if (P >= E) {
      P -= E - S;
    }
    Positions.push_back(static_cast<uint64_t>(P));
    P += I;
  }
  return Positions;
}

TEST(MixerVoices, LoopedVoicesFollowTheFrameByFrameModelAcrossSegments) {
  struct Case {
    const char* Name;
    TLoop Loop;
    double Position, Increment;
  } Cases[] = {
      {"forward", {true, 1000, 2000}, 0.25, 1.5},
      {"forward, fast", {true, 1000, 2000}, 0.25, 7.3},
      {"ping-pong", {true, 1000, 2000, true}, 0.25, 1.5},
      {"ping-pong, slow", {true, 1000, 2000, true}, 0.25, 0.37},
      {"reverse, from inside", {true, 0, 2000, false, true}, 1500.25, 1.5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineVoiceMix Voice;
    Voice.LoopOn = true;
    Voice.LoopStart = C.Loop.Start;
    Voice.LoopEnd = C.Loop.End;
    Voice.LoopPingPong = C.Loop.PingPong;
    Voice.LoopReverse = C.Loop.Backward;
    Voice.EndPosition = C.Loop.End;
    Voice.Position = Pos(C.Position);
    Voice.Increment = Step(C.Increment);
    const std::vector<uint64_t> Got = Walk(Voice, 20000);
    const std::vector<uint64_t> Want = Model(C.Loop, C.Position, C.Increment, 20000);
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      ASSERT_EQ(Got[I], Want[I]) << "frame " << I;
      ASSERT_LT(Got[I] >> 32, C.Loop.End) << "frame " << I;
    }
  }
}

// ---------------------------------------------------------------------------
// One voice

TEST(MixerVoices, ASampleEndStopsTheVoiceAndLeavesADecayingTail) {
  for (bool SSE : {true, false}) {
    SCOPED_TRACE(SSE ? "SSE slots" : "plain slots");
    TEngineScope Scope(1, SSE);
    TEngineTrack Song;
    Song.SetMixingRate(44100);
    TEngineSample& Sample = PutConstant(Song, 1, 100, 0.5);
    const float Level = Sample.RenderData[0];
    TEngineTrackMixer Mixer(&Song);
    TEngineClickRemoval Click(&Song);
    TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
    Play(Voice, Sample, 90.0, 1.0);
    TOutput Out(256);
    Mixer.MixChannel(*Mixer.Instance, &Click, Out.Buffers(), 256, Voice);

    const float K = Click.GetDecayFactor();
    for (int32_t I = 0; I < 10; ++I) ASSERT_NEAR(Out.Left[size_t(I)], Level, 1e-6f) << I;
    float Tail = Level;
    for (int32_t I = 10; I < 256; ++I) {
      Tail *= K;
      ASSERT_NEAR(Out.Left[size_t(I)], Tail, 1e-6f) << I;
      ASSERT_NEAR(Out.Right[size_t(I)], Tail, 1e-6f) << I;
    }
    EXPECT_NEAR(Click.AccumulatedLeft, Tail, 1e-6f);
    EXPECT_EQ(Voice.MixSample, nullptr);
    EXPECT_EQ(Voice.EndPosition, 0u);
    EXPECT_EQ(Voice.Position, 0u);
    EXPECT_EQ(Voice.CurrentGainLeft, 0.0f);
    EXPECT_EQ(Voice.ClickLeft, 0.0f);
    EXPECT_EQ(Mixer.MixedVoices.load(), 1); // an ended voice counts
  }
}

TEST(MixerVoices, AStepOfExactlyOneFrameUsesTheNearestSample) {
  TEngineScope Scope(1, true);
  TEngineTrack Song;
  TEngineSample& Sample = PutSample(Song, 1, 400, 1, [](uint32_t F, uint8_t) { return std::sin(F * 0.7) * 0.8; });
  TEngineTrackMixer Mixer(&Song);
  Mixer.ResamplingPoints = 8;
  struct Case {
    int32_t Mode;
    double Increment;
    int32_t Chosen;
  } Cases[] = {{1, 1.0, 0}, {1, -1.0, 0}, {12, 1.0, 0}, {4, 1.0, 0}, {11, 1.0, 0},
               {1, 1.0000001, 1}, {12, 1.0000001, 12}, {11, 1.0000001, 11}, {13, 1.0, -1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << " step " << C.Increment);
    Mixer.ResamplingMode = C.Mode;
    TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
    Play(Voice, Sample, 100.5, C.Increment);
    EXPECT_EQ(Mixer.ResamplingModeFor(Voice), C.Chosen);
    if (C.Mode == 4 || C.Mode == 11) continue; // their tables are not built here
    TOutput Out(64);
    Mixer.MixChannel(*Mixer.Instance, nullptr, Out.Buffers(), 64, Voice);
    // Halfway between two frames the nearest sample and any interpolation differ.
    const int32_t Direction = C.Increment < 0 ? -1 : 1;
    for (int32_t I = 0; I < 64; ++I) {
      const float Nearest = Sample.RenderData[100 + Direction * I];
      if (C.Chosen == 0) {
        ASSERT_EQ(Out.Left[size_t(I)], Nearest) << I;
      } else if (C.Chosen > 0 && I == 0) {
        EXPECT_GT(std::fabs(Out.Left[0] - Nearest), 0.01f);
      } else if (C.Chosen < 0) {
        ASSERT_EQ(Out.Left[size_t(I)], 0.0f) << I;
      }
    }
    EXPECT_EQ(Mixer.MixedVoices.exchange(0), C.Chosen < 0 ? 0 : 1);
  }
}

TEST(MixerVoices, AnOwnFormatSampleKeepsItsOwnResampler) {
  TEngineScope Scope(1, true);
  struct Case {
    TEngineTrackType Type;
    uint8_t SampleSetting;
    int32_t GlobalMode;
    int32_t Chosen;
  } Cases[] = {
      {ettOXV, 11, 0, 10},  // Fast SINC 512 whatever the global mode
      {ettOXV, 11, 2, 10},
      {ettOXV, 11, 13, 10}, // even when the global mode is invalid
      {ettOXV, 0, 2, 2},    // Default defers
      {ettOXV, 13, 3, 3},   // so does a value above 12
      {ettOXV, 1, 5, 0},
      {ettIT, 11, 2, 2},    // other formats ignore the sample's setting
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << TEngineTrack::GetTrackTypeName(C.Type)
                 << " setting " << int(C.SampleSetting));
    TEngineTrack Song;
    Song.TrackType = C.Type;
    TEngineSample& Sample = PutConstant(Song, 1, 100, 0.5);
    Sample.ResamplingMethod = C.SampleSetting;
    TEngineTrackMixer Mixer(&Song);
    Mixer.ResamplingMode = C.GlobalMode;
    TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
    Play(Voice, Sample, 0.0, 1.5);
    EXPECT_EQ(Mixer.ResamplingModeFor(Voice), C.Chosen);
  }

  // Mixing takes the 512-tap routine and queues its table once; this test's
  // own table set refuses the memory so that nothing big is built.
  auto Saved = std::move(EngineResampling::FASTSINC);
  EngineResampling::FASTSINC = std::make_unique<TEngineFASTSINC>();
  EngineResampling::FASTSINC->SetMemoryLimit(1 << 16);
  {
    TEngineTrack Song;
    Song.TrackType = ettOXV;
    TEngineSample& Sample = PutConstant(Song, 1, 1000, 0.5);
    Sample.ResamplingMethod = 11;
    TEngineTrackMixer Mixer(&Song);
    Mixer.ResamplingTableMode = 2;
    TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
    Play(Voice, Sample, 0.0, 1.5);
    TOutput Out(64);
    Mixer.MixChannel(*Mixer.Instance, nullptr, Out.Buffers(), 64, Voice);
    TEngineTrackMixerResampler* Used = Mixer.Instance->ResamplerOfMode(10);
    ASSERT_NE(Used, nullptr);
    EXPECT_EQ(Used, Mixer.Instance->Resamplers[11].get());
    EXPECT_EQ(Used->Voice, &Voice);
    EXPECT_EQ(Used->TableMode, 2);
    EXPECT_EQ(Mixer.RequestedTables.load(), 1u << 6);
    EXPECT_EQ(Frames(Voice.Position), 96.0); // silent without its table, but moving
    EngineResampling::FASTSINC->WaitForRequests();
    EXPECT_EQ(EngineResampling::FASTSINC->State(6), TEngineFASTSINC::TState::Failed);
  }
  EngineResampling::FASTSINC = std::move(Saved);
}

TEST(MixerVoices, RampsEndOnTheirTargetsAndAFadedVoiceStops) {
  TEngineScope Scope(1, true);
  TEngineTrack Song;
  TEngineSample& Sample = PutSample(Song, 1, 10000, 1, [](uint32_t, uint8_t) { return 0.5; }, {true, 0, 10000});
  const float Level = Sample.RenderData[5];
  TEngineTrackMixer Mixer(&Song);
  TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
  Play(Voice, Sample, 0.0, 1.0, 0.0f);
  Voice.Audible = true;
  Voice.TargetGainLeft = Voice.TargetGainRight = 1.0f;
  Voice.GainStepLeft = Voice.GainStepRight = 1.0f / 64.0f;
  Voice.RampSamples = 64;
  TOutput Out(256);
  Mixer.MixChannel(*Mixer.Instance, nullptr, Out.Buffers(), 256, Voice);
  for (int32_t I = 0; I < 256; ++I)
    ASSERT_NEAR(Out.Left[size_t(I)], Level * std::min(1.0f, (I + 1) / 64.0f), 1e-6f) << I;
  EXPECT_EQ(Voice.RampSamples, 0);
  EXPECT_EQ(Voice.CurrentGainLeft, 1.0f);
  EXPECT_EQ(Voice.GainStepLeft, 0.0f);

  // A fade that reaches silence at the end of its ramp stops the voice.
  Voice.Fading = true;
  Voice.FadeVolume = 0;
  Voice.TargetGainLeft = Voice.TargetGainRight = 0.0f;
  Voice.GainStepLeft = Voice.GainStepRight = -1.0f / 32.0f;
  Voice.RampSamples = 32;
  TOutput Faded(256);
  Mixer.MixChannel(*Mixer.Instance, nullptr, Faded.Buffers(), 256, Voice);
  EXPECT_EQ(Voice.MixSample, nullptr);
  EXPECT_EQ(Voice.EndPosition, 0u);
  EXPECT_NEAR(Faded.Left[30], Level / 32.0f, 1e-6f);
  for (int32_t I = 31; I < 256; ++I) ASSERT_EQ(Faded.Left[size_t(I)], 0.0f) << I;
}

TEST(MixerVoices, SoloChannelKeepsItsBackgroundVoices) {
  struct Case {
    int32_t Solo, Index, ParentIndex; // ParentIndex -1: no parent
    bool Excluded;
  } Cases[] = {{-1, 5, -1, false}, {3, 3, -1, false}, {3, 5, -1, true},
               {3, -1, 3, false},  {3, 3, 5, true},   {0, 0, -1, false}};
  TEngineScope Scope(1, true);
  TEngineTrackMixer Mixer(nullptr);
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "solo " << C.Solo << " voice " << C.Index << " parent " << C.ParentIndex);
    Mixer.SoloChannel = C.Solo;
    TEngineChannel Parent(C.ParentIndex, false, TEngineChannel::KindPattern);
    TEngineChannel Voice(C.Index, C.ParentIndex >= 0, TEngineChannel::KindPattern);
    if (C.ParentIndex >= 0) Voice.Parent = &Parent;
    EXPECT_EQ(Mixer.IsSoloExcluded(Voice), C.Excluded);
  }

  // An excluded voice is not heard but moves on.
  TEngineTrack Song;
  TEngineSample& Sample = PutConstant(Song, 1, 1000, 0.5);
  TEngineTrackMixer SongMixer(&Song);
  SongMixer.SoloChannel = 3;
  TEngineChannel Channel3(3, false, TEngineChannel::KindPattern), Channel5(5, false, TEngineChannel::KindPattern);
  TEngineChannel Background(-1, true, TEngineChannel::KindBackground);
  Background.Parent = &Channel3;
  for (TEngineChannel* V : {&Channel3, &Channel5, &Background}) Play(*V, Sample, 0.0, 1.5, 0.25f);
  TOutput Heard(64), Silent(64);
  SongMixer.MixChannel(*SongMixer.Instance, nullptr, Heard.Buffers(), 64, Background);
  SongMixer.MixChannel(*SongMixer.Instance, nullptr, Silent.Buffers(), 64, Channel5);
  EXPECT_GT(Heard.Left[10], 0.1f);
  EXPECT_EQ(Silent.Left[10], 0.0f);
  EXPECT_EQ(Frames(Channel5.Position), 96.0);
}

TEST(MixerVoices, AVoiceBeyondTheCapMovesOnUnheard) {
  TEngineScope Scope(1, true);
  TEngineTrack Song;
  TEngineSample& Sample = PutConstant(Song, 1, 1000, 0.5);
  TEngineTrackMixer Mixer(&Song);
  Mixer.MaxChannelsToMix = 2;
  TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
  Play(Voice, Sample, 10.0, 1.25);
  Voice.ClickLeft = 0.3f;
  Mixer.MixedVoices = 2;
  TOutput Out(80);
  Mixer.MixChannel(*Mixer.Instance, nullptr, Out.Buffers(), 80, Voice);
  for (float V : Out.Left) ASSERT_EQ(V, 0.0f);
  EXPECT_EQ(Frames(Voice.Position), 110.0);
  EXPECT_EQ(Voice.ClickLeft, 0.0f);
  EXPECT_EQ(Mixer.MixedVoices.load(), 3);
  // One below the cap it is heard.
  Mixer.MixedVoices = 1;
  Mixer.MixChannel(*Mixer.Instance, nullptr, Out.Buffers(), 80, Voice);
  EXPECT_GT(Out.Left[0], 0.1f);
}

// ---------------------------------------------------------------------------
// Channel operators

TEST(MixerVoices, ChannelOperatorsOwnARoutineSetAndRenderTheirVoices) {
  TEngineScope Scope(1, true);
  TEngineTrack Song;
  TEngineSample& Sample = PutConstant(Song, 1, 5000, 0.5);
  TEngineTrackMixer Mixer(&Song);
  auto Created = std::make_unique<TEngineModularChannelOperator>(&Song);
  TEngineModularChannelOperator* Operator = Created.get();
  ASSERT_GE(Song.ModularManager->AddOperator(std::move(Created)), 0);
  ASSERT_NE(Operator->MixerInstance, nullptr);
  EXPECT_EQ(Operator->MixerInstance->GetBufferLength(), Mixer.BufferLength);
  Song.ModularManager->SetBufferSize(512, 2);
  EXPECT_EQ(Operator->MixerInstance->GetBufferLength(), 512);
  EXPECT_EQ(Operator->MixerFrames, 512);

  TEngineChannel Channel(2, false, TEngineChannel::KindPattern), Other(4, false, TEngineChannel::KindPattern);
  TEngineChannel Background(-1, true, TEngineChannel::KindBackground);
  Background.Parent = &Channel;
  Operator->Channel = &Channel;
  for (TEngineChannel* V : {&Channel, &Other, &Background}) Play(*V, Sample, 0.0, 1.0, 0.25f);
  Song.Voices = {&Channel, &Other, &Background};
  Song.ActiveVoiceCount = 3;

  // The master mix leaves the channel and its background voice to the operator.
  TOutput Master(128);
  Mixer.MixChannels(Master.Buffers(), nullptr, 128);
  EXPECT_TRUE(Channel.Routed);
  EXPECT_TRUE(Background.Routed);
  EXPECT_FALSE(Other.Routed);
  EXPECT_EQ(Frames(Channel.Position), 0.0);
  EXPECT_EQ(Frames(Other.Position), 128.0);
  TOutput Tree(128);
  Mixer.MixChannelTree(&Channel, Tree.Buffers(), 128, nullptr, Operator->MixerInstance.get());
  EXPECT_EQ(Frames(Channel.Position), 128.0);
  EXPECT_EQ(Frames(Background.Position), 128.0);
  EXPECT_EQ(Frames(Other.Position), 128.0);
  EXPECT_NEAR(Tree.Left[5], 2.0f * Master.Left[5], 1e-6f);
  Song.Voices.clear();
  Song.ActiveVoiceCount = 0;
}

// ---------------------------------------------------------------------------
// The master mix on several threads

// A call is shared only when its estimated work pays for waking workers, and
// never when the voice cap could silence one of its voices.
TEST(MixerVoices, SmallCallsStayOnTheCallingThreadAndLargeOnesAreShared) {
  TEngineScope Scope(3, true);
  TEngineTrack Song;
  TEngineSample& Sample = PutConstant(Song, 1, 100000, 0.1);
  TEngineTrackMixer Mixer(&Song);
  ASSERT_EQ(Mixer.Workers.size(), 2u);
  std::vector<std::unique_ptr<TEngineChannel>> Voices;
  Song.Voices.clear();
  for (int32_t I = 0; I < 24; ++I) {
    Voices.push_back(std::make_unique<TEngineChannel>(I, false, TEngineChannel::KindPattern));
    Play(*Voices.back(), Sample, 0.0, 1.0);
    Song.Voices.push_back(Voices.back().get());
  }
  TEngineClickRemoval Click(&Song);
  struct TCase {
    int32_t Voices, Frames, Cap;
    bool Shared;
  } Cases[] = {
      {4, 300, 256, false},  // a typical tick of a small song
      {24, 300, 256, false}, // many voices, little work each
      {24, 4096, 256, true},
      {24, 4096, 23, false}, // one voice more than the cap allows
  };
  float Expected = 0.0f;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Voices << " voices, " << Case.Frames << " frames, cap " << Case.Cap);
    for (auto& Voice : Voices) Voice->Position = 0;
    Song.ActiveVoiceCount = Case.Voices;
    Mixer.MaxChannelsToMix = Case.Cap;
    Mixer.MixedVoices = 0;
    TOutput Out(Case.Frames);
    Mixer.MixChannels(Out.Buffers(), &Click, Case.Frames);
    EXPECT_EQ(Mixer.WorkParts > 1, Case.Shared);
    if (Case.Shared) {
      EXPECT_EQ(Mixer.WorkParts, 3); // the caller and both workers
    }
    EXPECT_EQ(Mixer.MixedVoices.load(), Case.Voices);
    for (int32_t I = 0; I < Case.Voices; ++I) EXPECT_EQ(Frames(Voices[size_t(I)]->Position), Case.Frames);
    const int32_t Heard = std::min(Case.Voices, Case.Cap);
    Expected = 0.0f;
    for (int32_t I = 0; I < Heard; ++I) Expected += Sample.RenderData[0];
    EXPECT_NEAR(Out.Left[size_t(Case.Frames - 1)], Expected, 1e-5f);
  }
  Song.Voices.clear();
  Song.ActiveVoiceCount = 0;
}

// What one render of the shared voice set left: the output and every voice's
// mixer state.
struct TRender {
  std::vector<float> Left, Right;
  std::vector<int32_t> Mixed; // MixedVoices after each block
  // The voices' mixer state, with the pointers (which differ from song to
  // song) cleared, and whether each still has a sample.
  std::vector<TEngineVoiceMix> Voices;
  std::vector<bool> Sounding;
  int32_t Parts = 0; // of the last call
};

constexpr int32_t BlockFrames = 2048;
constexpr int32_t BlockCount = 5;

// 24 voices of different samples (mono and stereo), steps, loops (forward,
// ping-pong, reverse, none that ends inside a block), ramps, a fade that
// stops, and the three filter kinds, mixed over several blocks by a mixer
// created with Processors processors.
// Gap: a pause before every call after the first (workers that watch for
// calls stop watching after WorkerPollTime and must then be woken).
TRender RenderVoiceSet(int32_t Processors, bool SSE, std::chrono::microseconds Gap = {},
                       int32_t BlockFrames = MixerVoicesTest::BlockFrames) {
  TEngineScope Scope(Processors, SSE);
  TEngineTrack Song;
  Song.SetMixingRate(44100);
  const TLoop Loops[] = {{}, {true, 500, 3000}, {true, 200, 2500, true}, {true, 1000, 2800, false, true}};
  for (int32_t Slot = 1; Slot <= 8; ++Slot) {
    const double Frequency = 0.01 + 0.013 * Slot;
    PutSample(
        Song, Slot, 3000 + 500 * uint32_t(Slot % 3), Slot % 3 == 0 ? 2 : 1,
        [Frequency, Slot](uint32_t F, uint8_t C) {
          return 0.8 * std::sin(F * Frequency * (1 + C)) + 0.1 * std::sin(F * 0.9 + Slot);
        },
        Loops[Slot % 4]);
  }
  TEngineTrackMixer Mixer(&Song);
  EXPECT_EQ(Mixer.Workers.size(), size_t(Processors - 1));
  Mixer.MetersEnabled = Mixer.ChannelMetersEnabled = 1;
  TEngineClickRemoval Click(&Song);
  std::vector<std::unique_ptr<TEngineChannel>> Voices;
  Song.Voices.clear();
  for (int32_t I = 0; I < 24; ++I) {
    auto Voice = std::make_unique<TEngineChannel>(I, false, TEngineChannel::KindPattern);
    TEngineSample& Sample = *Song.Samples[size_t(I % 8 + 1)];
    const double Increment = (I % 5 == 4 ? -1.0 : 1.0) * (0.37 + 0.23 * I);
    Play(*Voice, Sample, Increment < 0 ? 2400.5 : 13.25 * I, Increment, 0.05f + 0.012f * I);
    Voice->CurrentGainRight = 0.3f - 0.01f * I;
    Voice->TargetGainRight = Voice->CurrentGainRight;
    if (I % 3 == 1) { // a ramp, some of them through the ramping amplifier
      Voice->Audible = I % 2 == 1;
      Voice->RampSamples = 300 + 97 * I;
      Voice->TargetGainLeft = 0.3f;
      Voice->GainStepLeft = (0.3f - Voice->CurrentGainLeft) / float(Voice->RampSamples);
    }
    if (I % 7 == 3) { // fades out and stops
      Voice->Audible = true;
      Voice->Fading = true;
      Voice->FadeVolume = 0;
      Voice->RampSamples = 1500;
      Voice->TargetGainLeft = Voice->TargetGainRight = 0.0f;
      Voice->GainStepLeft = -Voice->CurrentGainLeft / 1500.0f;
      Voice->GainStepRight = -Voice->CurrentGainRight / 1500.0f;
    }
    float* F = Voice->FilterCoefficients;
    switch (I % 4) {
    case 1: // resonant low-pass
      Voice->FilterRunning = true, Voice->FilterType = 0;
      F[EngineVoiceFilter::fsA0] = 0.3f, F[EngineVoiceFilter::fsRetroB1] = 0.9f, F[EngineVoiceFilter::fsRetroB2] = -0.2f;
      break;
    case 2: // resonant high-pass
      Voice->FilterRunning = true, Voice->FilterType = 1;
      F[EngineVoiceFilter::fsA0] = 0.7f, F[EngineVoiceFilter::fsRetroB1] = 0.2f, F[EngineVoiceFilter::fsRetroB2] = -0.1f;
      break;
    case 3: // biquad
      Voice->FilterRunning = true, Voice->FilterType = 17;
      F[EngineVoiceFilter::fsB0] = 0.2f, F[EngineVoiceFilter::fsB1] = 0.4f, F[EngineVoiceFilter::fsB2] = 0.2f;
      F[EngineVoiceFilter::fsA1] = 0.5f, F[EngineVoiceFilter::fsA2] = -0.3f;
      break;
    default: break;
    }
    Song.Voices.push_back(Voice.get());
    Voices.push_back(std::move(Voice));
  }
  Song.ActiveVoiceCount = 24;
  Mixer.ResamplingMode = 2; // cubic spline

  TRender Result;
  Result.Left.assign(size_t(BlockFrames) * BlockCount, 0.0f);
  Result.Right.assign(size_t(BlockFrames) * BlockCount, 0.0f);
  for (int32_t Block = 0; Block < BlockCount; ++Block) {
    float* Buffers[2] = {Result.Left.data() + Block * BlockFrames, Result.Right.data() + Block * BlockFrames};
    if (Block > 0 && Gap.count() > 0) std::this_thread::sleep_for(Gap);
    Mixer.MixedVoices = 0;
    Mixer.MixChannels(Buffers, &Click, BlockFrames);
    Result.Mixed.push_back(Mixer.MixedVoices.load());
  }
  Result.Parts = Mixer.WorkParts;
  for (auto& Voice : Voices) {
    Result.Sounding.push_back(Voice->MixSample != nullptr);
    Result.Voices.push_back(Voice->Mix());
    Result.Voices.back().MixSample = nullptr;
    Result.Voices.back().MixSource = nullptr;
  }
  Song.Voices.clear();
  Song.ActiveVoiceCount = 0;
  return Result;
}

TEST(MixerVoices, EightThreadsMixWhatOneThreadMixes) {
  for (bool SSE : {true, false}) {
    SCOPED_TRACE(SSE ? "SSE slots" : "plain slots");
    const TRender One = RenderVoiceSet(1, SSE);
    const TRender Eight = RenderVoiceSet(8, SSE);
    EXPECT_EQ(One.Parts, 1);
    EXPECT_GT(Eight.Parts, 2);
    // Every voice was mixed exactly once per block: the same end state, bit
    // for bit, and voices that ended in between.
    ASSERT_EQ(One.Voices.size(), Eight.Voices.size());
    EXPECT_EQ(One.Mixed, Eight.Mixed);
    EXPECT_EQ(One.Sounding, Eight.Sounding);
    for (size_t I = 0; I < One.Voices.size(); ++I) EXPECT_TRUE(One.Voices[I] == Eight.Voices[I]) << "voice " << I;
    EXPECT_GT(std::count(One.Sounding.begin(), One.Sounding.end(), false), 2);
    // Only the order of the sums differs. Reordering a sum of n floats moves it
    // by at most (n - 1) x 2^-23 x the sum of the magnitudes; 24 voices of gain
    // at most 0.35 over samples below 1, plus the click tails, keep that sum
    // below 9: 23 x 1.2e-7 x 9 = 2.5e-5.
    constexpr float Tolerance = 2.5e-5f;
    float Largest = 0.0f;
    for (size_t I = 0; I < One.Left.size(); ++I) {
      ASSERT_NEAR(One.Left[I], Eight.Left[I], Tolerance) << "frame " << I;
      ASSERT_NEAR(One.Right[I], Eight.Right[I], Tolerance) << "frame " << I;
      Largest = std::max(Largest, std::fabs(One.Left[I]));
    }
    EXPECT_GT(Largest, 0.2f); // the voices were heard
  }
}

// Threads that keep every processor busy for as long as they live, so that
// the workers of a render start late and in a different order.
struct TBusyProcessors {
  explicit TBusyProcessors(int32_t Count) {
    for (int32_t I = 0; I < Count; ++I)
      Threads.emplace_back([this] {
        while (!Stop.load(std::memory_order_relaxed)) std::this_thread::yield();
      });
  }
  ~TBusyProcessors() {
    Stop = true;
    for (auto& Thread : Threads) Thread.join();
  }
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Threads;
};

bool SameBits(const std::vector<float>& A, const std::vector<float>& B) {
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(float)) == 0;
}

// The parts' sums are added in runs of whole groups of frames: calls whose
// lengths leave a short last run (with a tail shorter than one SSE step) add
// every frame of every part once.
TEST(MixerVoices, SharedCallsOfAnyLengthAddEveryPartOnce) {
  for (const int32_t Frames : {997, 1999, 4099}) {
    SCOPED_TRACE(testing::Message() << Frames << " frames");
    const TRender One = RenderVoiceSet(1, true, {}, Frames);
    const TRender Eight = RenderVoiceSet(8, true, {}, Frames);
    ASSERT_GT(Eight.Parts, 2);
    EXPECT_EQ(One.Mixed, Eight.Mixed);
    // As in EightThreadsMixWhatOneThreadMixes: only the order of the sums
    // differs. A run added twice or left out moves a frame by a voice's level.
    for (size_t I = 0; I < One.Left.size(); ++I) {
      ASSERT_NEAR(One.Left[I], Eight.Left[I], 2.5e-5f) << "frame " << I;
      ASSERT_NEAR(One.Right[I], Eight.Right[I], 2.5e-5f) << "frame " << I;
    }
    const TRender Again = RenderVoiceSet(8, true, {}, Frames);
    EXPECT_TRUE(SameBits(Eight.Left, Again.Left));
    EXPECT_TRUE(SameBits(Eight.Right, Again.Right));
  }
}

// The sums of a shared call are fixed before any thread starts: with a given
// thread count every render is the same to the bit, however the threads were
// scheduled.
TEST(MixerVoices, SharedCallsMixTheSameBitsEveryTime) {
  for (bool SSE : {true, false}) {
    SCOPED_TRACE(SSE ? "SSE slots" : "plain slots");
    const TRender First = RenderVoiceSet(8, SSE);
    ASSERT_GT(First.Parts, 2);
    for (int32_t Round = 0; Round < 6; ++Round) {
      SCOPED_TRACE(Round);
      // Every other round competes with a processor's worth of busy threads.
      std::unique_ptr<TBusyProcessors> Busy;
      if (Round % 2 == 1) Busy = std::make_unique<TBusyProcessors>(8);
      const TRender Again = RenderVoiceSet(8, SSE);
      EXPECT_TRUE(SameBits(First.Left, Again.Left));
      EXPECT_TRUE(SameBits(First.Right, Again.Right));
      EXPECT_EQ(First.Mixed, Again.Mixed);
    }
  }
}

// Calls that come while the workers still watch, just as they stop, and
// after they sleep: each worker is found either way, and the sums stay the
// same bits.
TEST(MixerVoices, WorkersThatWatchOrSleepMixTheSameBits) {
  const TRender First = RenderVoiceSet(8, true);
  ASSERT_GT(First.Parts, 2);
  const int32_t Watch = TEngineTrackMixer::WorkerPollTime;
  for (const int32_t Gap : {Watch / 4, Watch - 20, Watch + 20, 4 * Watch}) {
    SCOPED_TRACE(testing::Message() << "gap " << Gap << " us");
    const TRender Again = RenderVoiceSet(8, true, std::chrono::microseconds(Gap));
    EXPECT_TRUE(SameBits(First.Left, Again.Left));
    EXPECT_TRUE(SameBits(First.Right, Again.Right));
    EXPECT_EQ(First.Mixed, Again.Mixed);
  }
}

// A whole song through the render loop: 64 channels, each playing a long
// looped sample of its own from row 0, in ticks of about 3400 frames. Returns
// the float blocks and the most parts any call of the master mix was cut into.
std::vector<float> RenderDenseSong(int32_t Processors, int32_t& MostParts) {
  TEngineScope Scope(Processors, true);
  auto Song = PlayerSongs::MakeSong(ettIT, 64, false);
  for (int32_t C = 0; C < 64; ++C) {
    PlayerSongs::TSampleSetup Setup;
    Setup.Length = 30000;
    Setup.Bits = 16;
    Setup.Loop = true;
    Setup.LoopStart = 100 + 37 * uint32_t(C);
    Setup.LoopEnd = 30000;
    Setup.C5Speed = 8363 + 211 * uint32_t(C);
    PlayerSongs::AddSample(*Song, C + 1, Setup);
    PlayerSongs::PutCell(*Song, 0, 0, C, PlayerSongs::Cell(uint8_t(30 + C % 40), uint8_t(C + 1)));
  }
  Song->InitialTempo = 32;
  Timelines::StartOnce(*Song);
  TEngineTrackMixer Mixer(Song.get());
  Mixer.ResamplingMode = 2;
  Mixer.SetBufferLength(4096);
  MostParts = 0;
  std::vector<float> Out;
  for (int32_t B = 0; B < 10; ++B) {
    Mixer.RenderBlock(nullptr);
    MostParts = std::max(MostParts, Mixer.WorkParts);
    Out.insert(Out.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + 4096);
    Out.insert(Out.end(), Mixer.Buffers[1].begin(), Mixer.Buffers[1].begin() + 4096);
  }
  return Out;
}

TEST(MixerVoices, ADenseSongRendersTheSameBitsEveryTime) {
  int32_t Parts = 0;
  const std::vector<float> First = RenderDenseSong(8, Parts);
  EXPECT_GT(Parts, 2) << "the master mix was shared";
  float Largest = 0.0f;
  for (float V : First) Largest = std::max(Largest, std::fabs(V));
  EXPECT_GT(Largest, 0.1f);
  // Once as it comes, once competing with busy processors.
  for (int32_t Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    std::unique_ptr<TBusyProcessors> Busy;
    if (Round == 1) Busy = std::make_unique<TBusyProcessors>(8);
    EXPECT_TRUE(SameBits(First, RenderDenseSong(8, Parts)));
  }
}

} // namespace

}  // namespace MixerVoicesTest
