// Click removal: an ending voice's tail over the rest of its block, carried across blocks, and the rate's decay factor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "playback/EngineClickRemoval.h"
#include "song/EngineTrack.h"

namespace ClickRemovalTest {

namespace {

// Runs a test body with the engine's processor count and SSE flag set, restoring both.
struct TEngineFlags {
  TEngineFlags(int32_t Processors, bool SSE) {
    EngineTypes::ProcessorCount = Processors;
    EngineTypes::CPUSSE = SSE;
  }
  ~TEngineFlags() {
    EngineTypes::ProcessorCount = SavedCount;
    EngineTypes::CPUSSE = SavedSSE;
  }
  const int32_t SavedCount = EngineTypes::ProcessorCount;
  const bool SavedSSE = EngineTypes::CPUSSE;
};

TEST(ClickRemoval, TailFadesOverTheRestOfTheBlockAndContinuesInTheNext) {
  // The plain path's 1e-24 offset is far below the tolerance; the SSE path is exact.
  for (bool SSE : {true, false}) {
    SCOPED_TRACE(SSE ? "SSE path" : "plain path");
    TEngineFlags Flags(1, SSE);
    TEngineTrack Song;
    Song.SetMixingRate(44100);
    TEngineClickRemoval Click(&Song);
    const float K = 0.992f;
    std::vector<float> L(256, 0.0f), R(256, 0.0f);
    TEngineVoiceMix Voice;
    Voice.ClickLeft = 0.5f;
    Voice.ClickRight = -0.5f;
    Click.AddChannel(Voice, L.data() + 100, 156, R.data() + 100);
    EXPECT_EQ(Voice.ClickLeft, 0.0f);
    EXPECT_EQ(Voice.ClickRight, 0.0f);
    for (int32_t I = 0; I < 100; ++I) ASSERT_EQ(L[I], 0.0f) << I;
    float Level = 0.5f;
    for (int32_t I = 100; I < 256; ++I) {
      Level *= K;
      ASSERT_NEAR(L[I], Level, 1e-6f) << I;
      ASSERT_NEAR(R[I], -Level, 1e-6f) << I;
    }
    EXPECT_NEAR(Click.AccumulatedLeft, 0.5f * std::pow(K, 156.0f), 1e-6f);
    // The next block continues from 0.5 k^156, on top of what it already holds.
    std::vector<float> L2(256, 1.0f), R2(256, 0.0f);
    Click.Process(L2.data(), R2.data(), 256);
    for (int32_t I = 0; I < 256; ++I) {
      Level *= K;
      ASSERT_NEAR(L2[I], 1.0f + Level, 1e-6f) << I;
      ASSERT_NEAR(R2[I], -Level, 1e-6f) << I;
    }
    EXPECT_NEAR(Click.AccumulatedLeft, Level, 1e-6f);
  }
}

TEST(ClickRemoval, SilentOrInvalidLevelsAndEmptyRangesAddNothing) {
  struct TCase {
    const char* Name;
    float Left, Right;
    int32_t Frames;
    float LeftAfter; // the voice's ClickLeft after the call
  };
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  const TCase Cases[] = {
      {"silent voice", 0.0f, 0.0f, 64, 0.0f},
      {"not-a-number", NaN, NaN, 64, 0.0f},
      {"infinite and denormal", Inf, 1e-40f, 64, 0.0f},
      {"no frames left: nothing happens, the level stays", 0.5f, 0.5f, 0, 0.5f},
  };
  TEngineFlags Flags(1, true);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineClickRemoval Click(nullptr);
    std::vector<float> L(64, 0.0f), R(64, 0.0f);
    TEngineVoiceMix Voice;
    Voice.ClickLeft = C.Left;
    Voice.ClickRight = C.Right;
    Click.AddChannel(Voice, L.data(), C.Frames, R.data());
    EXPECT_EQ(Voice.ClickLeft, C.LeftAfter);
    EXPECT_EQ(Click.AccumulatedLeft, 0.0f);
    EXPECT_EQ(Click.AccumulatedRight, 0.0f);
    Click.Process(L.data(), R.data(), 64);
    for (int32_t I = 0; I < 64; ++I) ASSERT_TRUE(L[I] == 0.0f && R[I] == 0.0f) << I;
  }
  // A not-a-number accumulator is flushed by Process rather than spread.
  TEngineClickRemoval Click(nullptr);
  Click.AccumulatedLeft = NaN;
  std::vector<float> L(8, 0.0f), R(8, 0.0f);
  Click.Process(L.data(), R.data(), 8);
  EXPECT_EQ(Click.AccumulatedLeft, 0.0f);
  for (float V : L) EXPECT_EQ(V, 0.0f);
}

TEST(ClickRemoval, TailLastsAsLongInMillisecondsAtEveryRate) {
  TEngineFlags Flags(1, true);
  // Level left after 10 ms from a tail of 1.0.
  auto After10ms = [](int32_t Rate) {
    TEngineTrack Song;
    Song.SetMixingRate(Rate);
    TEngineClickRemoval Click(&Song);
    int32_t Frames = Rate / 100;
    std::vector<float> L(static_cast<size_t>(Frames), 0.0f), R = L;
    TEngineVoiceMix Voice;
    Voice.ClickLeft = 1.0f;
    Click.AddChannel(Voice, L.data(), Frames, R.data());
    return std::pair{Click.GetDecayFactor(), L.back()};
  };
  auto [K44, Level44] = After10ms(44100);
  auto [K22, Level22] = After10ms(22050);
  EXPECT_FLOAT_EQ(K44, 0.992f);
  EXPECT_FLOAT_EQ(K22, 0.984f);
  // 0.992^441 and 0.984^220 differ only by the factor's second-order term (about 1.5 %).
  EXPECT_NEAR(Level22 / Level44, 1.0f, 0.02f);
  EXPECT_NEAR(Level44, 0.0290f, 0.001f);
}

TEST(ClickRemoval, LockOnlyWithSeveralProcessorsAndTailsFromWorkersAllCount) {
  {
    TEngineFlags Flags(1, true);
    EXPECT_EQ(TEngineClickRemoval(nullptr).Lock, nullptr);
  }
  TEngineFlags Flags(4, true);
  TEngineClickRemoval Click(nullptr);
  ASSERT_NE(Click.Lock, nullptr);
  // Workers hand tails over into their own buffers; only the accumulators are shared.
  constexpr int32_t Workers = 4, PerWorker = 250; // sums stay where float rounding is far below one lost tail
  std::vector<std::thread> Threads;
  for (int32_t W = 0; W < Workers; ++W)
    Threads.emplace_back([&Click] {
      float L = 0.0f, R = 0.0f;
      for (int32_t I = 0; I < PerWorker; ++I) {
        TEngineVoiceMix Voice;
        Voice.ClickLeft = 1.0f;
        Voice.ClickRight = 2.0f;
        Click.AddChannel(Voice, &L, 1, &R);
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_NEAR(Click.AccumulatedLeft, Workers * PerWorker * 0.992f, 0.5f);
  EXPECT_NEAR(Click.AccumulatedRight, Workers * PerWorker * 2 * 0.992f, 0.5f);
  Click.Reset();
  EXPECT_EQ(Click.AccumulatedLeft, 0.0f);
}

} // namespace

}  // namespace ClickRemovalTest
