// Tests of the window loop copies: what a voice reads through TEngineSample::RenderSource anywhere in a sample is the whole copy's value, a window stays small, and an edited sample's windows follow its data and loops.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "song/EngineSample.h"

namespace EngineSampleWindowsTest {

namespace {

// Frame f holds (f + 1) x 4 on the left and its negative on the right, so that
// every float names the frame it came from.
std::unique_ptr<TEngineSample> MakeWindowSample(uint32_t Frames, uint8_t Channels) {
  auto S = std::make_unique<TEngineSample>(1);
  S->Bits = 16;
  S->Channels = Channels;
  EXPECT_TRUE(S->SetDataSize(Frames * Channels * 2));
  for (uint32_t F = 0; F < Frames; ++F)
    for (uint32_t Ch = 0; Ch < Channels; ++Ch) {
      const int16_t V = static_cast<int16_t>((Ch == 0 ? 1 : -1) * int32_t(F % 8000 + 1) * 4);
      std::memcpy(S->Data.get() + (F * Channels + Ch) * 2, &V, 2);
    }
  S->Length = Frames;
  return S;
}

struct TWindowCase {
  const char* Name;
  uint8_t Channels;
  uint32_t Frames;
  bool Loop, PingPong, Backward;
  uint32_t LoopStart, LoopEnd;
  bool Sustain, SustainPingPong, SustainBackward;
  uint32_t SustainStart, SustainEnd;
};

const TWindowCase WindowCases[] = {
    {"forward loop in the middle", 1, 4000, true, false, false, 1800, 2600, false, false, false, 0, 0},
    {"stereo ping-pong loop", 2, 3000, true, true, false, 1200, 2900, false, false, false, 0, 0},
    {"backward loop", 1, 3000, true, false, true, 900, 2000, false, false, false, 0, 0},
    {"loop from the first frame", 1, 2500, true, false, false, 0, 1700, false, false, false, 0, 0},
    {"loop to the last frame", 2, 2500, true, false, false, 2100, 2500, false, false, false, 0, 0},
    {"loop shorter than a walk", 1, 3000, true, false, false, 1500, 1530, false, false, false, 0, 0},
    {"sustain loop before the loop", 2, 5000, true, false, false, 3500, 4800, true, false, false, 400, 900},
    {"backward sustain loop after the loop", 1, 5000, true, true, false, 100, 600, true, false, true, 3000, 3300},
    {"ping-pong sustain loop alone", 1, 3000, false, false, false, 0, 0, true, true, false, 1000, 2200},
};

std::unique_ptr<TEngineSample> FillWindowCase(const TWindowCase& C) {
  auto S = MakeWindowSample(C.Frames, C.Channels);
  S->Loop = C.Loop;
  S->LoopPingPong = C.PingPong;
  S->LoopBackward = C.Backward;
  S->LoopStart = C.LoopStart;
  S->LoopEnd = C.LoopEnd;
  S->SustainLoop = C.Sustain;
  S->SustainLoopPingPong = C.SustainPingPong;
  S->SustainLoopBackward = C.SustainBackward;
  S->SustainLoopStart = C.SustainStart;
  S->SustainLoopEnd = C.SustainEnd;
  S->Prepare(true);
  return S;
}

// The loop copies of Sample, with their whole counterparts in Whole.
struct TCopyPair {
  const TEngineSampleRenderBlock* Window;
  const TEngineSampleRenderBlock* Whole;
};

// Every read a resampler makes (512 frames on either side) at the first and
// last frame of segments from every few frames, both ways, at slow and fast
// steps: the values RenderSource serves equal the whole copy's.
void ExpectReadsMatch(const TEngineSample& Sample, const TCopyPair& Pair) {
  const int64_t C = Sample.Channels;
  const int64_t Length = Sample.Length;
  constexpr int64_t Reach = 512;
  const int64_t Steps[] = {int64_t(3) << 30, -(int64_t(3) << 30), int64_t(7) << 31, -(int64_t(7) << 31),
                           int64_t(300) << 32};
  for (const int64_t Step : Steps)
    for (int64_t Frame = 0; Frame < Length; Frame += 11) {
      const uint64_t Position = (uint64_t(Frame) << 32) | 0x40000000u;
      int32_t Count = 32;
      const float* Source = Sample.RenderSource(*Pair.Window, Position, Step, Count);
      ASSERT_NE(Source, nullptr) << "frame " << Frame;
      ASSERT_GE(Count, 1);
      ASSERT_LE(Count, 32);
      int64_t Wrong = -1, WrongAt = -1; // the first read that differs
      for (int64_t K = 0; K < Count && Wrong < 0; ++K) {
        const int64_t At = static_cast<int64_t>(Position + uint64_t(Step) * uint64_t(K)) >> 32;
        if (At < 0 || At >= Length) break; // the segment ends there first
        // Every read at the ends of every fourth segment, the edges of the
        // reach elsewhere.
        const bool End = (K == 0 || K == Count - 1) && Frame % 4 == 0;
        for (int64_t F = At - Reach; F <= At + Reach && Wrong < 0; ++F) {
          if (!End && F > At - Reach + 1 && F < At + Reach - 1 && (F < At - 1 || F > At + 2)) continue;
          for (int64_t Ch = 0; Ch < C; ++Ch)
            if (Source[F * C + Ch] != (*Pair.Whole)[F * C + Ch]) Wrong = F, WrongAt = At;
        }
      }
      ASSERT_EQ(Wrong, -1) << "segment at frame " << Frame << ", step " << Step << ", reading around frame "
                           << WrongAt;
    }
}

} // namespace

TEST(EngineSampleWindows, EveryReadThroughAWindowIsTheWholeCopysValue) {
  for (const TWindowCase& C : WindowCases) {
    SCOPED_TRACE(C.Name);
    const auto Sample = FillWindowCase(C);
    // The same sample with whole copies: resizing the data to its own size
    // turns every window into the whole copy it stands for.
    const auto Whole = FillWindowCase(C);
    ASSERT_TRUE(Whole->SetDataSize(Whole->DataSize));
    const TCopyPair Pairs[] = {{&Sample->LoopRenderData, &Whole->LoopRenderData},
                               {&Sample->SustainRenderData, &Whole->SustainRenderData},
                               {&Sample->SustainLoopRenderData, &Whole->SustainLoopRenderData}};
    for (const TCopyPair& Pair : Pairs) {
      ASSERT_EQ(bool(*Pair.Window), bool(*Pair.Whole));
      if (!*Pair.Window) continue;
      ASSERT_TRUE(Pair.Window->IsWindow());
      ASSERT_FALSE(Pair.Whole->IsWindow());
      ExpectReadsMatch(*Sample, Pair);
    }
    // The whole copies hold the continuations they stand for: frame S - 1 of
    // a forward loop's copy is the loop's last frame, not the frame before it.
    if (C.Loop && !C.PingPong && !C.Backward) {
      const float Expected = float(((C.LoopEnd - 1) % 8000 + 1) * 4) / 32768.0f;
      EXPECT_EQ(Whole->LoopRenderData[(int64_t(C.LoopStart) - 1) * C.Channels], Expected);
    }
  }
}

TEST(EngineSampleWindows, AWindowHoldsTheLoopsJoinNotTheWholeSample) {
  auto S = MakeWindowSample(200000, 2);
  S->Loop = true;
  S->LoopStart = 100000;
  S->LoopEnd = 100100;
  S->SustainLoop = true;
  S->SustainLoopStart = 50000;
  S->SustainLoopEnd = 50200;
  S->Prepare(true);
  ASSERT_TRUE(S->LoopRenderData && S->SustainRenderData && S->SustainLoopRenderData);
  // Stereo: the changed frames and 2 x 1024 frames of margins, in floats.
  EXPECT_LE(S->LoopRenderData.BlockSize(), 2u * (513 + 2048));
  EXPECT_LE(S->SustainRenderData.BlockSize(), 2u * (513 + 2048));
  // The sustain loop's copy leaves out the normal loop's forward walk, so its
  // window reaches from the sustain loop to that walk.
  EXPECT_LE(S->SustainLoopRenderData.BlockSize(), 2u * (100100 + 513 - 50000 + 513 + 2048));
  EXPECT_GE(S->RenderData.ValueCapacity(), 400000u);
}

TEST(EngineSampleWindows, AnEditedSampleRebuildsItsWindowsFromTheNewDataAndLoops) {
  auto S = MakeWindowSample(3000, 1);
  S->Loop = true;
  S->LoopStart = 1000;
  S->LoopEnd = 2000;
  S->Prepare(true);
  ASSERT_TRUE(S->RenderCopiesCurrent());
  const auto ReadAt = [&S](int64_t Frame, int64_t Read) {
    int32_t Count = 1;
    const float* Source = S->RenderSource(S->LoopRenderData, uint64_t(Frame) << 32, int64_t(1) << 32, Count);
    return Source ? Source[Read] : -99.0f;
  };
  // A voice at the loop start reads the loop's end before it.
  EXPECT_EQ(ReadAt(1000, 999), float(2000 * 4) / 32768.0f);

  // Data written in place: the copies are not current until Prepare (true).
  const int16_t New = 1234;
  std::memcpy(S->Data.get() + 1999 * 2, &New, 2);
  S->Prepare(true);
  ASSERT_TRUE(S->RenderCopiesCurrent());
  EXPECT_EQ(ReadAt(1000, 999), float(New) / 32768.0f);

  // Moved loop points move the window: the old join reads plain data again.
  S->LoopStart = 500;
  EXPECT_FALSE(S->RenderCopiesCurrent());
  S->Prepare(true);
  EXPECT_EQ(ReadAt(1000, 999), float(1000 * 4) / 32768.0f);
  EXPECT_EQ(ReadAt(500, 499), float(New) / 32768.0f);

  // A validation alone keeps the built window.
  const float* Before = S->LoopRenderData.Start();
  S->Prepare(false);
  EXPECT_EQ(S->LoopRenderData.Start(), Before);
  EXPECT_EQ(ReadAt(500, 499), float(New) / 32768.0f);
}

TEST(EngineSampleWindows, AMonoCopyIsPaddedWithTheSameFramesInHalfTheFloats) {
  for (const uint8_t Channels : {uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(Channels));
    auto S = MakeWindowSample(100, Channels);
    S->Prepare(true);
    const int64_t C = Channels;
    EXPECT_EQ(S->RenderData.BlockSize(), uint64_t(100 * C + 2056 * C));
    EXPECT_EQ(S->RenderData.Values(), S->RenderData.Start() + 1024 * C);
    // 512 frames either side repeat the edge frames, the farthest a resampler reads.
    EXPECT_EQ(S->RenderData[-512 * C], float(4) / 32768.0f);
    EXPECT_EQ(S->RenderData[(100 + 512) * C], float(100 * 4) / 32768.0f);
  }
}

} // namespace EngineSampleWindowsTest
