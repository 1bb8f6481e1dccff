// Tests of sample preparation: buffers, validation, the padded render copies and their loop walks, snapping and format conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "SampleTestSupport.h"
#include "foundation/StopCheck.h"
#include "song/EngineSample.h"

namespace EngineSamplePrepareTest {

namespace {

// Frame f of the walk fixtures holds (f + 1) x 16 on the left and its negative on
// the right, so every float names exactly the frame it was copied from.
float LeftOf(int64_t Frame) { return static_cast<float>((Frame + 1) * 16) / 32768.0f; }

std::unique_ptr<TEngineSample> MakeFrames16(uint32_t Frames, uint8_t Channels) {
  auto S = std::make_unique<TEngineSample>(1);
  S->Bits = 16;
  S->Channels = Channels;
  EXPECT_TRUE(S->SetDataSize(Frames * Channels * 2));
  for (uint32_t F = 0; F < Frames; ++F)
    for (uint32_t Ch = 0; Ch < Channels; ++Ch) {
      const int16_t V = static_cast<int16_t>((Ch == 0 ? 1 : -1) * int32_t(F + 1) * 16);
      std::memcpy(S->Data.get() + (F * Channels + Ch) * 2, &V, 2);
    }
  S->Length = Frames;
  return S;
}

// The source frames that Count consecutive frames from First (going up, or down
// with Step -1) were copied from; -9999 where a value is not an exact frame copy
// or the right value does not belong to the same frame as the left one.
std::vector<int64_t> FramesIn(const TEngineSampleRenderBlock& B, int64_t First, int Count,
                              int Channels, int Step = 1) {
  std::vector<int64_t> Result;
  for (int K = 0; K < Count; ++K) {
    const int64_t Frame = First + K * Step;
    const float L = B[Frame * Channels];
    int64_t Source = std::lround(L * 2048.0f) - 1;
    if (L != LeftOf(Source)) Source = -9999;
    if (Channels == 2 && B[Frame * 2 + 1] != -L) Source = -9999;
    Result.push_back(Source);
  }
  return Result;
}

// Inclusive spans such as Span(18, 10) = 18, 17, ..., 10.
std::vector<int64_t> Span(int64_t From, int64_t To) {
  std::vector<int64_t> R;
  for (int64_t F = From;; F += (To >= From ? 1 : -1)) {
    R.push_back(F);
    if (F == To) break;
  }
  return R;
}

std::vector<int64_t> Cat(std::initializer_list<std::vector<int64_t>> Parts) {
  std::vector<int64_t> R;
  for (const auto& P : Parts) R.insert(R.end(), P.begin(), P.end());
  return R;
}

std::vector<int64_t> Repeat(int64_t Frame, int Count) { return std::vector<int64_t>(Count, Frame); }

std::unique_ptr<TEngineSample> MakeRaw(uint8_t Bits, uint8_t Channels, bool IsFloat,
                                       const std::vector<uint8_t>& Bytes, uint32_t Frames) {
  auto S = std::make_unique<TEngineSample>(1);
  S->Bits = Bits;
  S->Channels = Channels;
  S->Float = IsFloat;
  EXPECT_TRUE(S->SetDataSize(static_cast<uint32_t>(Bytes.size())));
  std::memcpy(S->Data.get(), Bytes.data(), Bytes.size());
  S->Length = Frames;
  return S;
}

template <typename T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> Values) {
  std::vector<uint8_t> R(Values.size() * sizeof(T));
  std::memcpy(R.data(), std::data(Values), R.size());
  return R;
}

std::vector<uint8_t> DataOf(const TEngineSample& S) {
  return std::vector<uint8_t>(S.Data.get(), S.Data.get() + S.DataSize);
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers.

TEST(EngineSamplePrepare, SetDataSizeKeepsContentAndSizesTheFloatBlocks) {
  TEngineSample S(1);
  S.Bits = 16;
  ASSERT_TRUE(S.SetDataSize(6));
  const uint8_t Bytes[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(S.Data.get(), Bytes, 6);
  EXPECT_EQ(S.RenderData.BlockSize(), 3u + 4112u);

  ASSERT_TRUE(S.SetDataSize(100));
  EXPECT_EQ(S.DataSize, 100u);
  EXPECT_EQ(std::memcmp(S.Data.get(), Bytes, 6), 0);
  for (int I = 6; I < 116; ++I) EXPECT_EQ(S.Data[I], 0) << I; // grown bytes and the 16 spare ones
  EXPECT_EQ(S.RenderData.BlockSize(), 50u + 4112u);
  EXPECT_EQ(S.RenderData.Values(), S.RenderData.Start() + 2048);
  EXPECT_FALSE(S.LoopRenderData); // never created here

  ASSERT_TRUE(S.SetDataSize(4));
  EXPECT_EQ(std::memcmp(S.Data.get(), Bytes, 4), 0);
  EXPECT_EQ(S.RenderData.BlockSize(), 2u + 4112u);

  // Without Bits the blocks hold one value per byte; existing loop copies follow.
  S.Bits = 0;
  ASSERT_TRUE(S.LoopRenderData.Allocate(0));
  ASSERT_TRUE(S.SetDataSize(10));
  EXPECT_EQ(S.RenderData.BlockSize(), 10u + 4112u);
  EXPECT_EQ(S.LoopRenderData.BlockSize(), 10u + 4112u);
  EXPECT_FALSE(S.SustainRenderData);
}

// ---------------------------------------------------------------------------
// Raw values to floats.

// The load clean-up skips rebuilding float copies that are current: any input
// of the build that changed must make them stale.
TEST(EngineSamplePrepare, RenderCopiesAreCurrentOnlyForTheInputsOfTheLastBuild) {
  const struct {
    const char* Name;
    void (*Change)(TEngineSample&);
  } Changes[] = {
      {"loop end", [](TEngineSample& S) { S.LoopEnd = 300; }},
      {"loop start", [](TEngineSample& S) { S.LoopStart = 100; }},
      {"loop off", [](TEngineSample& S) { S.Loop = false; }},
      {"ping-pong", [](TEngineSample& S) { S.LoopPingPong = true; }},
      {"backward", [](TEngineSample& S) { S.LoopBackward = true; }},
      {"sustain loop", [](TEngineSample& S) {
         S.SustainLoop = true;
         S.SustainLoopStart = 10;
         S.SustainLoopEnd = 50;
       }},
      {"length", [](TEngineSample& S) { S.Length = 500; }},
      {"bits", [](TEngineSample& S) { S.Bits = 8; }},
      {"new data of the same size", [](TEngineSample& S) { S.SetDataSize(S.DataSize); }},
      {"new data size", [](TEngineSample& S) { S.SetDataSize(S.DataSize * 2); }},
      {"cleared", [](TEngineSample& S) { S.Clear(); }},
  };
  for (const auto& Change : Changes) {
    auto S = MakeFrames16(1000, 1);
    S->Loop = true;
    S->LoopStart = 200;
    S->LoopEnd = 400;
    EXPECT_FALSE(S->RenderCopiesCurrent()) << Change.Name;
    S->Prepare(false);
    EXPECT_FALSE(S->RenderCopiesCurrent()) << Change.Name;
    S->Prepare(true);
    EXPECT_TRUE(S->RenderCopiesCurrent()) << Change.Name;
    S->Prepare(false); // validation alone changes nothing here
    EXPECT_TRUE(S->RenderCopiesCurrent()) << Change.Name;
    Change.Change(*S);
    EXPECT_FALSE(S->RenderCopiesCurrent()) << Change.Name;
    S->Prepare(true);
    EXPECT_TRUE(S->RenderCopiesCurrent()) << Change.Name;
  }
}

TEST(EngineSamplePrepare, SetDataSizeToTheSameSizeKeepsTheDataAndZeroesWhatFollows) {
  auto S = MakeFrames16(100, 2);
  S->Prepare(true);
  const std::vector<uint8_t> Before = DataOf(*S);
  std::memset(S->Data.get() + S->DataSize, 0x55, 16);
  ASSERT_TRUE(S->SetDataSize(S->DataSize));
  EXPECT_EQ(DataOf(*S), Before);
  for (uint32_t I = 0; I < 16; ++I) EXPECT_EQ(S->Data[S->DataSize + I], 0) << I;
  EXPECT_EQ(S->RenderData.BlockSize(), 200u + TEngineSampleRenderBlock::Padding);
}

TEST(EngineSamplePrepare, RawValuesBecomeFloats) {
  struct Case {
    uint8_t Bits;
    bool IsFloat;
    std::vector<uint8_t> Bytes;
    float Expected;
  };
  const float NaN = std::nanf("");
  const float Inf = INFINITY;
  const Case Cases[] = {
      {8, false, {0x80}, -1.0f},
      {8, false, {0x7F}, 127 / 128.0f},
      {8, false, {0x01}, 1 / 128.0f},
      {16, false, BytesOf<int16_t>({16384}), 0.5f},
      {16, false, BytesOf<int16_t>({-32768}), -1.0f},
      {24, false, {0x00, 0x00, 0x80}, -1.0f},
      {24, false, {0x00, 0x00, 0x40}, 0.5f},
      {24, false, {0x01, 0x00, 0x00}, 256 / 2147483648.0f},
      {32, false, BytesOf<int32_t>({0x40000000}), 0.5f},
      {32, false, BytesOf<int32_t>({-2147483647 - 1}), -1.0f},
      {32, true, BytesOf<float>({0.25f}), 0.25f},
      {32, true, BytesOf<float>({-3.5f}), -3.5f},  // floats are not limited
      {32, true, BytesOf<float>({NaN}), 0.0f},      // non-finite values would poison the mixer
      {32, true, BytesOf<float>({Inf}), 0.0f},
  };
  for (const Case& C : Cases) {
    auto S = MakeRaw(C.Bits, 1, C.IsFloat, C.Bytes, 1);
    S->Prepare(true);
    EXPECT_EQ(S->RenderData[0], C.Expected) << int(C.Bits) << " bits, byte 0 " << int(C.Bytes[0]);
    EXPECT_EQ(S->Data[0], C.Bytes[0]); // the raw data stays as it was
  }
}

// ---------------------------------------------------------------------------
// Padding and loop walks.

TEST(EngineSamplePrepare, PaddingRepeatsTheEdgeFrames) {
  for (uint8_t Channels : {1, 2}) {
    auto S = MakeFrames16(30, Channels);
    S->Prepare(true);
    EXPECT_EQ(FramesIn(S->RenderData, 0, 30, Channels), Span(0, 29));
    EXPECT_EQ(FramesIn(S->RenderData, -1, 512, Channels, -1), Repeat(0, 512));
    EXPECT_EQ(FramesIn(S->RenderData, 30, 513, Channels), Repeat(29, 513));
    EXPECT_FALSE(S->LoopRenderData);
    EXPECT_FALSE(S->SustainRenderData);
    EXPECT_FALSE(S->SustainLoopRenderData);
  }
}

// The loop 10..20 of a 40-frame sample walked in every direction; the forward
// walk fills frames 20, 21, ... and the backward walk frames 9, 8, ...
TEST(EngineSamplePrepare, LoopWalksInEveryDirection) {
  struct Case {
    const char* Kind;
    bool PingPong;
    bool Backward;
    std::vector<int64_t> Forward;
    std::vector<int64_t> BackwardWalk;
  };
  const Case Cases[] = {
      {"forward", false, false, Cat({Span(10, 19), Span(10, 19), {10, 11}}),
       Cat({Span(19, 10), Span(19, 10), {19, 18}})},
      {"ping-pong", true, false, Cat({Span(18, 10), Span(11, 19), {19, 18, 17, 16}}),
       Cat({Span(11, 19), {19}, Span(18, 10), {11, 12, 13}})},
      {"backward", false, true, Cat({Span(18, 10), Span(19, 10), {19, 18, 17}}),
       Cat({Span(11, 19), Span(10, 19), {10, 11, 12}})},
      {"ping-pong wins over backward", true, true,
       Cat({Span(18, 10), Span(11, 19), {19, 18, 17, 16}}),
       Cat({Span(11, 19), {19}, Span(18, 10), {11, 12, 13}})},
  };
  for (const Case& C : Cases) {
    for (uint8_t Channels : {1, 2}) {
      SCOPED_TRACE(std::string(C.Kind) + (Channels == 2 ? " stereo" : " mono"));
      auto S = MakeFrames16(40, Channels);
      S->Loop = true;
      S->LoopStart = 10;
      S->LoopEnd = 20;
      S->LoopPingPong = C.PingPong;
      S->LoopBackward = C.Backward;
      S->Prepare(true);
      ASSERT_TRUE(S->LoopRenderData);
      const int N = static_cast<int>(C.Forward.size());
      EXPECT_EQ(FramesIn(S->RenderData, 20, N, Channels), C.Forward);
      EXPECT_EQ(FramesIn(S->LoopRenderData, 20, N, Channels), C.Forward);
      EXPECT_EQ(FramesIn(S->LoopRenderData, 9, N, Channels, -1), C.BackwardWalk);
      // The main copy keeps the sample before the loop and its lead padding.
      EXPECT_EQ(FramesIn(S->RenderData, 0, 20, Channels), Span(0, 19));
      EXPECT_EQ(FramesIn(S->RenderData, -1, 512, Channels, -1), Repeat(0, 512));
      // The forward walk runs 513 frames, past the sample's end padding; the
      // backward walk 513 frames down to frame -503, below which the lead stays.
      const auto Tail = FramesIn(S->RenderData, 20, 513, Channels);
      EXPECT_EQ(Tail, FramesIn(S->LoopRenderData, 20, 513, Channels));
      for (int64_t F : Tail) EXPECT_TRUE(F >= 10 && F < 20) << F;
      EXPECT_EQ(FramesIn(S->RenderData, 533, 1, Channels), Repeat(39, 1)); // the pad's last frame
      for (int64_t F : FramesIn(S->LoopRenderData, 9, 513, Channels, -1))
        EXPECT_TRUE(F >= 10 && F < 20) << F;
      EXPECT_EQ(FramesIn(S->LoopRenderData, -504, 9, Channels, -1), Repeat(0, 9));
    }
  }
}

TEST(EngineSamplePrepare, ForwardLoopOfALongSample) {
  auto S = MakeFrames16(1000, 1);
  S->Loop = true;
  S->LoopStart = 200;
  S->LoopEnd = 400;
  S->Prepare(true);
  for (int K = 0; K <= 512; ++K) {
    ASSERT_EQ(S->RenderData[400 + K], LeftOf(200 + K % 200)) << K;
    ASSERT_EQ(S->LoopRenderData[199 - K], LeftOf(399 - K % 200)) << K;
  }
  // Below the loop the main copy is the sample; its end padding is untouched.
  EXPECT_EQ(FramesIn(S->RenderData, 200, 200, 1), Span(200, 399));
  EXPECT_EQ(FramesIn(S->RenderData, 1000, 513, 1), Repeat(999, 513));
  EXPECT_EQ(FramesIn(S->LoopRenderData, 913, 87, 1), Span(913, 999));
}

// A loop of one frame at the very start reads the lead padding and stays in the block.
TEST(EngineSamplePrepare, OneFrameLoopsAtTheEdges) {
  for (bool PingPong : {false, true}) {
    auto S = MakeFrames16(8, 2);
    S->Loop = true;
    S->LoopStart = 0;
    S->LoopEnd = 1;
    S->LoopPingPong = PingPong;
    S->SustainLoop = true;
    S->SustainLoopStart = 7;
    S->SustainLoopEnd = 8;
    S->SustainLoopPingPong = PingPong;
    S->Prepare(true);
    ASSERT_TRUE(S->Loop && S->SustainLoop);
    if (!PingPong) {
      EXPECT_EQ(FramesIn(S->LoopRenderData, 1, 513, 2), Repeat(0, 513));
      EXPECT_EQ(FramesIn(S->LoopRenderData, -1, 513, 2, -1), Repeat(0, 513));
      EXPECT_EQ(FramesIn(S->SustainLoopRenderData, 8, 513, 2), Repeat(7, 513));
      EXPECT_EQ(FramesIn(S->SustainLoopRenderData, 6, 513, 2, -1), Repeat(7, 513));
    } else {
      // These walks read the frame beside the loop: frame 1 after the first
      // loop, frame 6 before the last one, and the end pad of frame 7.
      for (int64_t F : FramesIn(S->LoopRenderData, -1, 513, 2, -1)) EXPECT_LE(F, 1);
      for (int64_t F : FramesIn(S->SustainLoopRenderData, 8, 513, 2)) EXPECT_TRUE(F == 6 || F == 7);
    }
  }
}

// With both loops: the main copy carries the normal loop's continuation, the
// sustain copy that and the sustain continuation, and the two loop copies each
// continue only their own loop on the plain data. The loops lie far enough
// apart that no walk overwrites the other loop's continuation.
TEST(EngineSamplePrepare, SustainAndNormalLoopCopies) {
  auto S = MakeFrames16(1200, 2);
  S->Loop = true;
  S->LoopStart = 10;
  S->LoopEnd = 20;
  S->SustainLoop = true;
  S->SustainLoopStart = 600;
  S->SustainLoopEnd = 610;
  S->SustainLoopBackward = true;
  S->Prepare(true);
  ASSERT_TRUE(S->LoopRenderData && S->SustainRenderData && S->SustainLoopRenderData);
  const auto NormalForward = Cat({Span(10, 19), Span(10, 19)});
  const auto NormalBackward = Cat({Span(19, 10), Span(19, 10)});
  const auto SustainForward = Cat({Span(608, 600), Span(609, 600), {609}}); // a backward loop
  const auto SustainBackward = Cat({Span(601, 609), Span(600, 609), {600}});

  EXPECT_EQ(FramesIn(S->RenderData, 20, 20, 2), NormalForward);
  EXPECT_EQ(FramesIn(S->RenderData, 610, 20, 2), Span(610, 629));

  EXPECT_EQ(FramesIn(S->SustainRenderData, 0, 20, 2), Span(0, 19));
  EXPECT_EQ(FramesIn(S->SustainRenderData, 20, 20, 2), NormalForward);
  EXPECT_EQ(FramesIn(S->SustainRenderData, 610, 20, 2), SustainForward);
  EXPECT_EQ(FramesIn(S->SustainRenderData, 599, 20, 2, -1), Span(599, 580));

  EXPECT_EQ(FramesIn(S->SustainLoopRenderData, 20, 20, 2), Span(20, 39));
  EXPECT_EQ(FramesIn(S->SustainLoopRenderData, 610, 20, 2), SustainForward);
  EXPECT_EQ(FramesIn(S->SustainLoopRenderData, 599, 20, 2, -1), SustainBackward);

  EXPECT_EQ(FramesIn(S->LoopRenderData, 20, 20, 2), NormalForward);
  EXPECT_EQ(FramesIn(S->LoopRenderData, 9, 20, 2, -1), NormalBackward);
  EXPECT_EQ(FramesIn(S->LoopRenderData, 610, 20, 2), Span(610, 629));

  // Turning the loops off frees their copies.
  S->Loop = false;
  S->SustainLoop = false;
  S->Prepare(false);
  EXPECT_FALSE(S->LoopRenderData || S->SustainRenderData || S->SustainLoopRenderData);
  EXPECT_TRUE(S->RenderData);
}

// ---------------------------------------------------------------------------
// Validation.

TEST(EngineSamplePrepare, LoopValidation) {
  struct Case {
    uint32_t Start, End;
    bool On;
    uint32_t WantStart, WantEnd;
    bool WantOn;
  };
  const Case Cases[] = {
      {100, 400, true, 100, 400, true},
      {500, 500, true, 0, 0, false},   // empty loop
      {500, 600, true, 0, 0, false},   // end cut to 500, then empty
      {100, 600, true, 100, 500, true}, // end cut to the length
      {300, 200, true, 0, 0, false},   // start above end
      {0, 0, true, 0, 0, false},       // a flag without an end
      {10, 20, false, 10, 20, false},  // a valid loop that is off keeps its points
      {30, 20, false, 0, 0, false},
  };
  for (bool Sustain : {false, true}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(Sustain ? "sustain " : "normal ") + std::to_string(C.Start) + ".." +
                   std::to_string(C.End));
      auto S = MakeFrames16(500, 1);
      (Sustain ? S->SustainLoopStart : S->LoopStart) = C.Start;
      (Sustain ? S->SustainLoopEnd : S->LoopEnd) = C.End;
      (Sustain ? S->SustainLoop : S->Loop) = C.On;
      S->Prepare(true);
      EXPECT_EQ(Sustain ? S->SustainLoopStart : S->LoopStart, C.WantStart);
      EXPECT_EQ(Sustain ? S->SustainLoopEnd : S->LoopEnd, C.WantEnd);
      EXPECT_EQ(Sustain ? S->SustainLoop : S->Loop, C.WantOn);
      EXPECT_EQ(bool(Sustain ? S->SustainLoopRenderData : S->LoopRenderData), C.WantOn);
      EXPECT_EQ(bool(S->SustainRenderData), Sustain && C.WantOn);
      if (C.WantOn) { // a loop reaching the end continues over the end padding
        EXPECT_EQ(FramesIn(Sustain ? S->SustainRenderData : S->RenderData, C.WantEnd, 1, 1),
                  Repeat(C.WantStart, 1));
      }
    }
  }
}

TEST(EngineSamplePrepare, JumpPointsAndGlobalVolume) {
  auto S = MakeFrames16(500, 1);
  S->JumpPoints = {0, 500, 501, -1, 250, -5, 2147483647};
  S->GlobalVolume = 200;
  S->Prepare(false);
  EXPECT_EQ(S->JumpPoints, (std::vector<int32_t>{0, 500, -1, -1, 250, -5, -1}));
  EXPECT_EQ(S->GlobalVolume, 64);
  for (uint16_t Volume : {0, 10, 64}) {
    S->GlobalVolume = Volume;
    S->Prepare(false);
    EXPECT_EQ(S->GlobalVolume, Volume);
  }
}

TEST(EngineSamplePrepare, NoDataClearsTheLoopsButKeepsJumpPoints) {
  TEngineSample S(1);
  S.Length = 0;
  S.LoopStart = 1;
  S.LoopEnd = 5;
  S.Loop = true;
  S.SustainLoopStart = 2;
  S.SustainLoopEnd = 6;
  S.SustainLoop = true;
  S.JumpPoints = {9};
  S.GlobalVolume = 99;
  S.Prepare(true);
  EXPECT_EQ(S.LoopStart + S.LoopEnd + S.SustainLoopStart + S.SustainLoopEnd, 0u);
  EXPECT_FALSE(S.Loop || S.SustainLoop);
  EXPECT_EQ(S.JumpPoints, std::vector<int32_t>{9});
  EXPECT_EQ(S.GlobalVolume, 64);
  EXPECT_TRUE(S.RenderData);

  // A length without data is no sample either.
  S.Length = 10;
  S.Prepare(true);
  EXPECT_EQ(S.Length, 0u);
}

// A length that the data cannot hold, or data of a kind the float copies do not
// know, must not make Prepare read or write past its blocks.
TEST(EngineSamplePrepare, LengthIsBoundedByTheData) {
  auto S = MakeFrames16(10, 2);
  S->Length = 1000;
  S->Loop = true;
  S->LoopStart = 2;
  S->LoopEnd = 900;
  S->Prepare(true);
  EXPECT_EQ(S->Length, 10u);
  EXPECT_EQ(S->LoopEnd, 10u);
  EXPECT_EQ(FramesIn(S->RenderData, 0, 10, 2), Span(0, 9));

  // Bits lowered after the data size was set: the float blocks are grown.
  auto T = MakeFrames16(10, 1);
  T->Bits = 8;
  T->Length = 20;
  T->Prepare(true);
  EXPECT_EQ(T->Length, 20u);
  EXPECT_GE(T->RenderData.ValueCapacity(), 20u);
  EXPECT_EQ(T->RenderData[19], T->RenderData[20]); // padded

  for (uint8_t Bits : {0, 12}) {
    auto U = MakeFrames16(10, 1);
    U->Bits = Bits;
    U->Prepare(true);
    EXPECT_EQ(U->Length, 0u) << int(Bits);
  }
  auto V = MakeFrames16(10, 2);
  V->Channels = 6;
  V->Prepare(true);
  EXPECT_EQ(V->Length, 0u);
}

TEST(EngineSamplePrepare, PrepareWithoutConvertLeavesTheFloatsAlone) {
  auto S = MakeFrames16(20, 1);
  S->Prepare(true);
  const float Before = S->RenderData[3];
  S->Data[6] = 0x55;
  S->Prepare(false);
  EXPECT_EQ(S->RenderData[3], Before);
  S->Prepare(true);
  EXPECT_NE(S->RenderData[3], Before);
}

// ---------------------------------------------------------------------------
// Format conversion.

TEST(EngineSamplePrepare, ConvertFormatTable) {
  struct Case {
    const char* What;
    uint8_t Bits, Channels;
    bool IsFloat;
    std::vector<uint8_t> Bytes;
    uint8_t NewBits, NewChannels;
    bool NewFloat;
    std::vector<uint8_t> Expected;
  };
  const Case Cases[] = {
      {"16 to 24", 16, 1, false, BytesOf<int16_t>({16384, -16384}), 24, 1, false,
       {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}},
      {"24 to 16", 24, 1, false, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, 16, 1, false,
       BytesOf<int16_t>({16384, -16384})},
      {"8 stereo to mono", 8, 2, false, {100, 50}, 8, 1, false, {75}},
      {"8 to 16", 8, 1, false, {127, 0x80}, 16, 1, false, BytesOf<int16_t>({32512, -32768})},
      {"8 mono to 16 stereo", 8, 1, false, {50}, 16, 2, false, BytesOf<int16_t>({12800, 12800})},
      // 16 to 8 rounds to the nearest, ties to even, and limits at 127.
      {"16 to 8", 16, 1, false, BytesOf<int16_t>({64, 128, 192, 384, 32767, -32768, -384}), 8, 1,
       false, {0, 0, 1, 2, 127, 0x80, 0xFE}},
      {"16 stereo to mono, odd sum", 16, 2, false, BytesOf<int16_t>({3, 4, -3, -4}), 16, 1, false,
       BytesOf<int16_t>({4, -4})},
      {"16 to float", 16, 1, false, BytesOf<int16_t>({16384, -32768}), 32, 1, true,
       BytesOf<float>({0.5f, -1.0f})},
      {"float to 16 saturates", 32, 1, true, BytesOf<float>({1.5f, -2.0f, 0.25f}), 16, 1, false,
       BytesOf<int16_t>({32767, -32768, 8192})},
      {"float to 32-bit integer", 32, 1, true, BytesOf<float>({0.5f, 1.0f}), 32, 1, false,
       BytesOf<int32_t>({0x40000000, 0x7FFFFFFF})},
      {"32-bit integer stereo to mono keeps every bit", 32, 2, false,
       BytesOf<int32_t>({0x12345677, 0x12345679}), 32, 1, false, BytesOf<int32_t>({0x12345678})},
      {"24 stereo to mono", 24, 2, false, {0x00, 0x01, 0x00, 0x00, 0x03, 0x00}, 24, 1, false,
       {0x00, 0x02, 0x00}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const uint32_t Frames = static_cast<uint32_t>(C.Bytes.size() / (C.Bits / 8) / C.Channels);
    auto S = MakeRaw(C.Bits, C.Channels, C.IsFloat, C.Bytes, Frames);
    S->Prepare(true);
    ASSERT_TRUE(S->ConvertFormat(C.NewBits, C.NewChannels, C.NewFloat));
    EXPECT_EQ(S->Bits, C.NewBits);
    EXPECT_EQ(S->Channels, C.NewChannels);
    EXPECT_EQ(S->Float, C.NewFloat);
    EXPECT_EQ(S->Length, Frames);
    EXPECT_EQ(DataOf(*S), C.Expected);
    // The render copy follows the new data.
    auto Fresh = MakeRaw(C.NewBits, C.NewChannels, C.NewFloat, C.Expected, Frames);
    Fresh->Prepare(true);
    for (int64_t I = -4; I < int64_t(Frames) * C.NewChannels + 4; ++I)
      EXPECT_EQ(S->RenderData[I], Fresh->RenderData[I]) << I;
  }
}

TEST(EngineSamplePrepare, ConvertFormatRefusesWithoutChanging) {
  struct Case {
    const char* What;
    uint8_t Bits, Channels;
    bool IsFloat;
    uint8_t NewBits, NewChannels;
    bool NewFloat;
  };
  const Case Cases[] = {
      {"same format", 16, 2, false, 16, 2, false},
      {"same float format", 32, 1, true, 32, 1, true},
      {"new bits 12", 16, 1, false, 12, 1, false},
      {"new channels 3", 16, 1, false, 16, 3, false},
      {"new channels 0", 16, 1, false, 16, 0, false},
      {"old bits 0", 0, 1, false, 16, 1, false},
      {"old channels 4", 8, 4, false, 8, 1, false},
      {"float of 16 bits", 16, 1, false, 16, 1, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    auto S = MakeRaw(C.Bits, C.Channels, C.IsFloat, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
    S->Loop = true;
    S->LoopEnd = 1;
    EXPECT_FALSE(S->ConvertFormat(C.NewBits, C.NewChannels, C.NewFloat));
    EXPECT_EQ(S->Bits, C.Bits);
    EXPECT_EQ(S->Channels, C.Channels);
    EXPECT_EQ(S->Float, C.IsFloat);
    EXPECT_EQ(DataOf(*S), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(S->Loop);
  }
}

TEST(EngineSamplePrepare, ConvertFormatKeepsLoopsAndRebuildsCopies) {
  auto S = MakeFrames16(40, 2);
  S->Loop = true;
  S->LoopStart = 10;
  S->LoopEnd = 20;
  S->LoopPingPong = true;
  S->Prepare(true);
  ASSERT_TRUE(S->ConvertFormat(24, 2, false));
  EXPECT_EQ(S->DataSize, 40u * 2 * 3);
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(FramesIn(S->RenderData, 20, 9, 2), Span(18, 10));
  EXPECT_EQ(FramesIn(S->LoopRenderData, 9, 9, 2, -1), Span(11, 19));
  ASSERT_TRUE(S->ConvertFormat(16, 2, false));
  const auto Original = MakeFrames16(40, 2);
  EXPECT_EQ(DataOf(*S), DataOf(*Original));
}

// ---------------------------------------------------------------------------
// Loop snapping.

namespace {

// A sine of period 32 frames as 32-bit floats; Right gives the right channel's factor.
std::unique_ptr<TEngineSample> MakeSine(uint32_t Frames, uint8_t Channels, float Right = 1.0f) {
  std::vector<float> Values;
  for (uint32_t F = 0; F < Frames; ++F) {
    const float V = static_cast<float>(std::sin(2 * M_PI * F / 32.0) * 0.9);
    Values.push_back(V);
    if (Channels == 2) Values.push_back(V * Right);
  }
  std::vector<uint8_t> Bytes(Values.size() * 4);
  std::memcpy(Bytes.data(), Values.data(), Bytes.size());
  return MakeRaw(32, Channels, true, Bytes, Frames);
}

} // namespace

TEST(EngineSamplePrepare, AutoSnapFindsAMatchingEnd) {
  for (uint8_t Channels : {1, 2}) {
    auto S = MakeSine(256, Channels);
    S->Loop = true;
    S->LoopStart = 5;
    S->LoopEnd = 100; // frame 101 is where frame 5's value and slope come back
    S->AutoSnapLoops();
    EXPECT_EQ(S->LoopStart, 5u);
    EXPECT_EQ(S->LoopEnd, 101u);
    ASSERT_TRUE(S->LoopRenderData);
    EXPECT_EQ(S->RenderData[101 * Channels], S->RenderData[5 * Channels]); // rebuilt
  }
}

TEST(EngineSamplePrepare, AutoSnapPingPongMovesBothPointsToFallingSlopes) {
  auto S = MakeSine(256, 1);
  S->SustainLoop = true;
  S->SustainLoopPingPong = true;
  S->SustainLoopStart = 0;
  S->SustainLoopEnd = 100;
  S->AutoSnapLoops();
  // The sine peaks at frame 8 of each period and falls until frame 24.
  EXPECT_EQ(S->SustainLoopStart, 8u);
  EXPECT_EQ(S->SustainLoopEnd, 104u);
  EXPECT_TRUE(S->SustainLoopRenderData);

  // With the right channel rising where the left falls nothing qualifies.
  auto T = MakeSine(256, 2, -1.0f);
  T->Loop = true;
  T->LoopPingPong = true;
  T->LoopStart = 0;
  T->LoopEnd = 100;
  T->AutoSnapLoops();
  EXPECT_EQ(T->LoopStart, 0u);
  EXPECT_EQ(T->LoopEnd, 100u);
}

TEST(EngineSamplePrepare, AutoSnapLeavesUnloopedAndFlatSamplesAlone) {
  auto S = MakeSine(256, 1);
  S->LoopStart = 5;
  S->LoopEnd = 100;
  S->AutoSnapLoops();
  EXPECT_EQ(S->LoopEnd, 100u);

  // Silence never matches; the search gives up instead of scanning the whole
  // sample once per frame before the loop start.
  auto Flat = MakeRaw(8, 1, false, std::vector<uint8_t>(200000, 0), 200000);
  Flat->Loop = true;
  Flat->LoopStart = 150000;
  Flat->LoopEnd = 160000;
  Flat->AutoSnapLoops();
  EXPECT_EQ(Flat->LoopStart, 150000u);
  EXPECT_EQ(Flat->LoopEnd, 160000u);
  EXPECT_TRUE(Flat->Loop);
}

// A rise then a fall, too steep for two frames 16 apart to match, with one
// pair planted below the loop start (frames 120 and 121 copy 50 and 51):
// taking it would end the loop before it begins.
TEST(EngineSamplePrepare, AutoSnapNeverMovesTheEndBelowTheStart) {
  std::vector<float> Values(400);
  for (int F = 0; F < 400; ++F)
    Values[F] = F < 200 ? -1.0f + 0.004f * F : 1.0f - 0.004f * (F - 200);
  Values[120] = Values[50];
  Values[121] = Values[51];
  std::vector<uint8_t> Bytes(Values.size() * 4);
  std::memcpy(Bytes.data(), Values.data(), Bytes.size());
  auto S = MakeRaw(32, 1, true, Bytes, 400);
  S->Loop = true;
  S->LoopStart = 150;
  S->LoopEnd = 300;
  S->AutoSnapLoops();
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(S->LoopStart, 150u);
  EXPECT_EQ(S->LoopEnd, 300u);

  // With the start below the pair the same data snaps to it.
  S->LoopStart = 40;
  S->AutoSnapLoops();
  EXPECT_EQ(S->LoopEnd, 120u);
}

// A slow rise with one short dip at frame 60: both searches of a ping-pong loop
// 0..100 find only that frame, which as start and end would empty the loop.
TEST(EngineSamplePrepare, AutoSnapPingPongKeepsPointsThatWouldEmptyTheLoop) {
  std::vector<float> Values(200);
  for (int F = 0; F < 200; ++F) Values[F] = -0.5f + 0.001f * F;
  Values[61] = Values[60] - 0.01f;
  Values[62] = Values[60] - 0.02f;
  std::vector<uint8_t> Bytes(Values.size() * 4);
  std::memcpy(Bytes.data(), Values.data(), Bytes.size());
  auto S = MakeRaw(32, 1, true, Bytes, 200);
  S->Loop = true;
  S->LoopPingPong = true;
  S->LoopStart = 0;
  S->LoopEnd = 100;
  S->AutoSnapLoops();
  EXPECT_TRUE(S->Loop);
  EXPECT_EQ(S->LoopStart, 0u);
  EXPECT_EQ(S->LoopEnd, 100u);

  // A loop whose end lies before the dip keeps the start search's find.
  S->LoopEnd = 40;
  S->LoopStart = 0;
  S->AutoSnapLoops();
  EXPECT_EQ(S->LoopStart, 0u); // no falling frame in 0..24
  EXPECT_EQ(S->LoopEnd, 60u);  // the first one after the end
}

// ---------------------------------------------------------------------------
// Deferred render copies.

namespace {

std::vector<float> WholeBlock(const TEngineSampleRenderBlock& B) {
  return B ? std::vector<float>(B.Start(), B.Start() + B.BlockSize()) : std::vector<float>{};
}

// A sample as a reader fills it: data, length and loops set, then Prepare (true).
struct TDeferredCase {
  const char* Name;
  uint8_t Channels;
  uint32_t Frames;
  bool Loop, PingPong, Sustain, SustainBackward;
  uint32_t LoopStart, LoopEnd, SustainStart, SustainEnd;
};

std::unique_ptr<TEngineSample> Fill(const TDeferredCase& C, StopCheck::TCheck* Stop = nullptr) {
  auto S = MakeFrames16(C.Frames, C.Channels);
  S->Loop = C.Loop;
  S->LoopPingPong = C.PingPong;
  S->LoopStart = C.LoopStart;
  S->LoopEnd = C.LoopEnd;
  S->SustainLoop = C.Sustain;
  S->SustainLoopBackward = C.SustainBackward;
  S->SustainLoopStart = C.SustainStart;
  S->SustainLoopEnd = C.SustainEnd;
  S->Prepare(true, Stop);
  return S;
}

} // namespace

TEST(EngineSamplePrepare, DeferredCopiesHoldNothingUntilBuiltThenMatchAnImmediateBuild) {
  const TDeferredCase Cases[] = {
      {"mono, no loop", 1, 700, false, false, false, false, 0, 0, 0, 0},
      {"stereo ping-pong", 2, 900, true, true, false, false, 100, 400, 0, 0},
      {"loop and backward sustain loop", 2, 1200, true, false, true, true, 10, 20, 600, 610},
      {"loop past the data, switched off", 1, 300, true, false, false, false, 250, 250, 0, 0},
      {"sustain loop clipped to the length", 1, 300, false, false, true, false, 0, 0, 100, 5000},
  };
  for (const TDeferredCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Immediate = Fill(C);
    std::unique_ptr<TEngineSample> Deferred;
    {
      const TEngineSample::TRenderCopiesDeferral Outer;
      const TEngineSample::TRenderCopiesDeferral Inner; // scopes nest
      Deferred = Fill(C);
    }
    EXPECT_TRUE(Deferred->RenderCopiesPending());
    EXPECT_FALSE(Deferred->RenderCopiesCurrent());
    EXPECT_FALSE(Deferred->RenderData || Deferred->LoopRenderData || Deferred->SustainRenderData ||
                 Deferred->SustainLoopRenderData);
    // Validation did not wait.
    EXPECT_EQ(Deferred->Length, Immediate->Length);
    EXPECT_EQ(Deferred->Loop, Immediate->Loop);
    EXPECT_EQ(Deferred->LoopEnd, Immediate->LoopEnd);
    EXPECT_EQ(Deferred->SustainLoop, Immediate->SustainLoop);
    EXPECT_EQ(Deferred->SustainLoopEnd, Immediate->SustainLoopEnd);
    // Validating again outside the scope still holds nothing.
    Deferred->Prepare(false);
    EXPECT_FALSE(Deferred->RenderData || Deferred->LoopRenderData);

    ASSERT_TRUE(Deferred->PrepareRenderCopies());
    EXPECT_FALSE(Deferred->RenderCopiesPending());
    EXPECT_TRUE(Deferred->RenderCopiesCurrent());
    EXPECT_EQ(WholeBlock(Deferred->RenderData), WholeBlock(Immediate->RenderData));
    EXPECT_EQ(WholeBlock(Deferred->LoopRenderData), WholeBlock(Immediate->LoopRenderData));
    EXPECT_EQ(WholeBlock(Deferred->SustainRenderData), WholeBlock(Immediate->SustainRenderData));
    EXPECT_EQ(WholeBlock(Deferred->SustainLoopRenderData), WholeBlock(Immediate->SustainLoopRenderData));
    EXPECT_TRUE(Deferred->PrepareRenderCopies()); // nothing left to do
  }
}

// A load stopped while it builds the float copies (the plain copy block by block, then
// each loop copy's window), deferred or not: the build asks nothing more after the
// stop and leaves no copy half built, only copies due, which a later build makes as
// an uninterrupted one does.
TEST(EngineSamplePrepare, AStoppedBuildLeavesTheCopiesDue) {
  // 600000 values: three blocks of the plain copy, then three windows.
  const TDeferredCase Sample = {"", 1, 600000, true, false, true, false, 1000, 2000, 300000, 400000};
  const auto Immediate = Fill(Sample);
  struct TCase {
    const char* Name;
    int32_t Allowed; // blocks of the build let through
    bool Deferred;
  };
  const TCase Cases[] = {
      {"in the plain copy", 1, true},
      {"at the first window", 3, true},
      {"at the last window", 5, true},
      {"in the plain copy, not deferred", 1, false},
      {"at the last window, not deferred", 5, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SampleTestSupport::TStopAfter Check(Case.Allowed);
    std::unique_ptr<TEngineSample> Stopped;
    if (Case.Deferred) {
      {
        const TEngineSample::TRenderCopiesDeferral Scope;
        Stopped = Fill(Sample);
      }
      EXPECT_FALSE(Stopped->PrepareRenderCopies(&Check));
    } else {
      Stopped = Fill(Sample, &Check);
    }
    EXPECT_EQ(Check.Refused, 1) << "nothing was asked after the stop";
    EXPECT_EQ(Check.Allowed, 0);
    EXPECT_TRUE(Stopped->RenderCopiesPending());
    EXPECT_FALSE(Stopped->RenderCopiesCurrent());
    EXPECT_FALSE(Stopped->RenderData || Stopped->LoopRenderData || Stopped->SustainRenderData ||
                 Stopped->SustainLoopRenderData);
    EXPECT_TRUE(Stopped->Loop && Stopped->SustainLoop) << "the loops stay";

    ASSERT_TRUE(Stopped->PrepareRenderCopies());
    EXPECT_TRUE(Stopped->RenderCopiesCurrent());
    EXPECT_EQ(WholeBlock(Stopped->RenderData), WholeBlock(Immediate->RenderData));
    EXPECT_EQ(WholeBlock(Stopped->LoopRenderData), WholeBlock(Immediate->LoopRenderData));
    EXPECT_EQ(WholeBlock(Stopped->SustainRenderData), WholeBlock(Immediate->SustainRenderData));
    EXPECT_EQ(WholeBlock(Stopped->SustainLoopRenderData), WholeBlock(Immediate->SustainLoopRenderData));
  }
}

// Editing a sample whose copies are due works on its data and builds the
// copies as an edit of a built sample does.
TEST(EngineSamplePrepare, EditsOfADeferredSampleBuildItsCopies) {
  const auto Deferred = [] {
    const TEngineSample::TRenderCopiesDeferral Scope;
    auto S = MakeSine(256, 1);
    S->Loop = true;
    S->LoopStart = 5;
    S->LoopEnd = 100;
    S->Prepare(true);
    return S;
  };
  auto Snapped = Deferred();
  Snapped->AutoSnapLoops();
  EXPECT_EQ(Snapped->LoopEnd, 101u); // as AutoSnapFindsAMatchingEnd
  EXPECT_TRUE(Snapped->RenderCopiesCurrent());
  EXPECT_EQ(Snapped->RenderData[101], Snapped->RenderData[5]);

  auto Converted = Deferred();
  ASSERT_TRUE(Converted->ConvertFormat(16, 2, false));
  EXPECT_TRUE(Converted->RenderCopiesCurrent());
  ASSERT_TRUE(Converted->LoopRenderData);

  const auto Source = Deferred();
  TEngineSample Copy(2);
  ASSERT_TRUE(Copy.Assign(Source.get()));
  EXPECT_TRUE(Copy.RenderCopiesCurrent());
  EXPECT_TRUE(Source->RenderCopiesPending());
  ASSERT_TRUE(Source->PrepareRenderCopies());
  EXPECT_EQ(WholeBlock(Copy.RenderData), WholeBlock(Source->RenderData));
  EXPECT_EQ(WholeBlock(Copy.LoopRenderData), WholeBlock(Source->LoopRenderData));

  // New data for a deferred sample keeps the copies due until it is prepared.
  auto Resized = Deferred();
  ASSERT_TRUE(Resized->SetDataSize(600));
  EXPECT_TRUE(Resized->RenderCopiesPending());
  EXPECT_FALSE(Resized->RenderData);
  Resized->Prepare(true);
  EXPECT_FALSE(Resized->RenderCopiesPending());
  EXPECT_EQ(Resized->RenderData.ValueCapacity(), 150u); // 600 bytes of 32-bit values
}

}  // namespace EngineSamplePrepareTest
