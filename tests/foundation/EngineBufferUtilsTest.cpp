// Tests of the float channel buffer copies, clearing and the denormal clean-up.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/EngineBufferUtils.h"
#include "foundation/EngineFunctions.h"

namespace EngineBufferUtilsTest {

namespace {

// Infinity serves as a table input and as a guard value behind the flushed range.
constexpr float Inf = std::numeric_limits<float>::infinity();

// Builds a float from its raw bits, which gives the table exact denormals and a NaN with a chosen
// sign and payload.
float FromBits(uint32_t Bits) { return std::bit_cast<float>(Bits); }
// Float comparison calls -0 equal to +0 and a NaN unequal to itself, so results are compared as
// raw bits instead.
uint32_t Bits(float X) { return std::bit_cast<uint32_t>(X); }

struct FlushCase {
  float In;
  float Out;  // compared bit for bit: a flushed value is +0, never -0
};

// Shared by the buffer loop and the single-value loop of the flush test. A row's index is also its
// position in the buffer, so both forms are held to the same expected values.
const std::vector<FlushCase>& FlushCases() {
  static const std::vector<FlushCase> Cases = {
      {1.0f, 1.0f},
      {1e-40f, 0.0f},
      {-0.0f, 0.0f},
      {Inf, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {-2.5f, -2.5f},
      {std::numeric_limits<float>::min(), std::numeric_limits<float>::min()},  // smallest normal stays
      {-std::numeric_limits<float>::min(), -std::numeric_limits<float>::min()},
      {FromBits(0x007FFFFFu), 0.0f},  // largest denormal
      {FromBits(0x80000001u), 0.0f},  // smallest negative denormal
      {-Inf, 0.0f},
      {FromBits(0xFFC00001u), 0.0f},  // negative NaN with payload
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
      {0.0f, 0.0f},
  };
  return Cases;
}

} // namespace

TEST(EngineBufferUtils, FlushDenormalsKeepsOnlyNormalNumbersAndPlusZero) {
  std::vector<float> Buffer;
  for (const FlushCase& C : FlushCases()) Buffer.push_back(C.In);
  // Two guards behind the 14 cases. 7.0f is a normal number that a flush would keep anyway, while
  // Inf would turn into 0, so the Inf is the guard that reveals a run past the end.
  Buffer.push_back(7.0f);  // past Count: untouched
  Buffer.push_back(Inf);
  const int32_t Count = static_cast<int32_t>(Buffer.size()) - 2;
  EngineBufferUtils::FlushDenormals(Buffer.data(), Count);
  for (int32_t I = 0; I < Count; ++I) {
    EXPECT_EQ(Bits(Buffer[I]), Bits(FlushCases()[I].Out)) << "case " << I;
  }
  EXPECT_EQ(Buffer[Count], 7.0f);
  EXPECT_EQ(Buffer[Count + 1], Inf);

  // The single-value form follows the same rule.
  for (const FlushCase& C : FlushCases()) {
    // FlushDenormal changes its argument in place, so it gets a copy and the table stays constant.
    float X = C.In;
    EngineFunctions::FlushDenormal(X);
    EXPECT_EQ(Bits(X), Bits(C.Out)) << C.In;
  }
  // A null buffer with a positive count, or a real buffer with a negative count, must return
  // without touching memory.
  EngineBufferUtils::FlushDenormals(nullptr, 5);
  EngineBufferUtils::FlushDenormals(Buffer.data(), -1);
  EXPECT_EQ(Buffer[0], 1.0f);
}

TEST(EngineBufferUtils, ClearBufferWritesPlusZero) {
  // Starting from -0.0f makes the clear visible: -0.0f already equals 0.0f as a float, but its
  // sign bit is set, so only a real write gives the bits 0.
  std::vector<float> Buffer(6, -0.0f);
  Buffer[5] = 9.0f;
  EngineBufferUtils::ClearBuffer(Buffer.data(), 5);
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Bits(Buffer[I]), 0u) << I;
  EXPECT_EQ(Buffer[5], 9.0f);
  // Zero and negative counts are aimed at the 9.0f itself, so a single written element would show
  // up.
  EngineBufferUtils::ClearBuffer(Buffer.data() + 5, 0);
  EngineBufferUtils::ClearBuffer(Buffer.data() + 5, -3);
  EngineBufferUtils::ClearBuffer(nullptr, 4);
  EXPECT_EQ(Buffer[5], 9.0f);
}

TEST(EngineBufferUtils, CopiesEachChannelBothWays) {
  // One less than the vectors hold, which leaves the last element of each as a guard.
  constexpr int32_t Count = 5;
  std::vector<float> Src0 = {1, 2, 3, 4, 5, 6}, Src1 = {-1, -2, -3, -4, -5, -6};
  std::vector<float> Buf0(6, 0.0f), Buf1(6, 0.0f);
  const float* Sources[2] = {Src0.data(), Src1.data()};
  float* Buffers[2] = {Buf0.data(), Buf1.data()};

  // The internal buffers come first in both copy calls: here they are the destination, in
  // CopyBuffersOut the source.
  EngineBufferUtils::CopyBuffersIn(Buffers, Sources, Count, 2);
  for (int32_t I = 0; I < Count; ++I) {
    EXPECT_EQ(Buf0[I], Src0[I]);
    EXPECT_EQ(Buf1[I], Src1[I]);
  }
  EXPECT_EQ(Buf0[Count], 0.0f);  // exactly Count floats
  EXPECT_EQ(Buf1[Count], 0.0f);

  std::vector<float> Out0(6, 9.0f), Out1(6, 9.0f);
  float* Targets[2] = {Out0.data(), Out1.data()};
  // Differs from the -1 that was copied in, so a 42 in Out1 later can only have come from Buf1.
  Buf1[0] = 42.0f;
  EngineBufferUtils::CopyBuffersOut(Buffers, Targets, Count, 1);  // first channel only
  EXPECT_EQ(Out0[0], 1.0f);
  EXPECT_EQ(Out0[4], 5.0f);
  EXPECT_EQ(Out0[5], 9.0f);
  EXPECT_EQ(Out1[0], 9.0f);
  EngineBufferUtils::CopyBuffersOut(Buffers, Targets, Count, 2);
  EXPECT_EQ(Out1[0], 42.0f);
}

TEST(EngineBufferUtils, CopiesDoNothingForEmptyRequests) {
  std::vector<float> Src(4, 1.0f), Dst(4, 0.0f);
  const float* Sources[1] = {Src.data()};
  float* Buffers[1] = {Dst.data()};
  // Each row has one reason to copy nothing: no channels, a zero or negative count, negative
  // channels, or a null pointer array.
  struct Case {
    bool NullBuffers, NullSources;
    int32_t Count, Channels;
  };
  for (const Case& C : {Case{false, false, 4, 0}, Case{false, false, 0, 1}, Case{false, false, -2, 1},
                        Case{false, false, 4, -1}, Case{true, false, 4, 1}, Case{false, true, 4, 1}}) {
    EngineBufferUtils::CopyBuffersIn(C.NullBuffers ? nullptr : Buffers,
                                     C.NullSources ? nullptr : Sources, C.Count, C.Channels);
    EngineBufferUtils::CopyBuffersOut(C.NullBuffers ? nullptr : Buffers,
                                      C.NullSources ? nullptr : Buffers, C.Count, C.Channels);
    // Dst is shared by the rows, so the test ends at the first change rather than failing again
    // for the rows after it.
    for (float V : Dst) ASSERT_EQ(V, 0.0f) << C.Count << " " << C.Channels;
  }
  // A channel without a buffer is skipped; the others are still copied.
  const float* Gapped[2] = {nullptr, Src.data()};
  // Channel 0 has no source, so Dst keeps its zeros, while channel 1 must still fill Second with
  // ones.
  std::vector<float> Second(4, 0.0f);
  float* Two[2] = {Dst.data(), Second.data()};
  EngineBufferUtils::CopyBuffersIn(Two, Gapped, 4, 2);
  EXPECT_EQ(Dst[0], 0.0f);
  EXPECT_EQ(Second[3], 1.0f);
}

}  // namespace EngineBufferUtilsTest
