// Tests of the PCM, delta, relative-delta, ADPCM decoders and the stereo block interleaving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SampleTestSupport.h"
#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"
#include "song/EngineSample.h"

namespace EngineSampleDecodeTest {

namespace {

using namespace SampleTestSupport;

// Makes a sample whose data block is full of 0x55 bytes, so that a decoder that
// leaves memory as it found it shows up as 0x55 (or 0x5555) values.
void Dirty(TEngineSample& Sample) {
  TQuvaStream Stream;
  Fill(Stream, Bytes(64, 0x55));
  Sample.ReadPCM8(Stream, 64, true, false);
}

using Decoder = std::function<void(TEngineSample&, TQuvaStream&, uint32_t)>;

struct DecodeCase {
  std::string Name;
  Decoder Decode;
  Bytes Input;
  uint32_t Count;
  uint8_t Bits;
  uint8_t Channels;
  std::vector<int32_t> Expected; // the values from the start of the data
  int32_t EndPosition;           // where the stream stands afterwards
};

Decoder PCM8(bool Signed, bool Stereo) {
  return [=](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadPCM8(St, C, Signed, Stereo); };
}
Decoder PCM16(bool Signed, bool Stereo) {
  return [=](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadPCM16(St, C, Signed, Stereo); };
}
Decoder Delta8(bool Stereo) {
  return [=](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta8(St, C, Stereo); };
}
Decoder Delta16(bool Stereo) {
  return [=](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta16(St, C, Stereo); };
}
Decoder ADPCM(bool Signed, bool Stereo) {
  return [=](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadADPCM4(St, C, Signed, Stereo); };
}
const Decoder Delta8Mono = [](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta8Mono(St, C); };
const Decoder Delta16Mono = [](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta16Mono(St, C); };
const Decoder Delta8Rel = [](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta8Relative(St, C); };
const Decoder Delta16Rel = [](TEngineSample& S, TQuvaStream& St, uint32_t C) { S.ReadDelta16Relative(St, C); };

// ADPCM delta table: entry i is i for 0..7 and i - 16 for 8..15.
Bytes AdpcmTable() {
  Bytes T;
  for (int I = 0; I < 16; ++I) T.push_back(uint8_t(I < 8 ? I : I - 16));
  return T;
}
Bytes Cat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<DecodeCase> Cases() {
  return {
      // PCM
      {"PCM8 signed", PCM8(true, false), {0x00, 0x7F, 0x80, 0xFF}, 4, 8, 1, {0, 127, -128, -1}, 4},
      {"PCM8 unsigned", PCM8(false, false), {0x00, 0x80, 0xFF}, 3, 8, 1, {-128, 0, 127}, 3},
      {"PCM8 signed stereo blocks", PCM8(true, true), {1, 2, 3, 0xFC, 0xFB, 0xFA}, 6, 8, 2, {1, -4, 2, -5, 3, -6}, 6},
      {"PCM8 unsigned stereo", PCM8(false, true), {0x80, 0x81, 0x00, 0xFF}, 4, 8, 2, {0, -128, 1, 127}, 4},
      {"PCM16 signed", PCM16(true, false), {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12}, 6, 16, 1, {-32768, 32767, 0x1234}, 6},
      {"PCM16 unsigned", PCM16(false, false), {0, 0, 0, 0x80, 0xFF, 0xFF}, 6, 16, 1, {-32768, 0, 32767}, 6},
      {"PCM16 stereo blocks", PCM16(true, true), {1, 0, 2, 0, 0xFF, 0xFF, 0xFE, 0xFF}, 8, 16, 2, {1, -1, 2, -2}, 8},
      {"PCM16 unsigned stereo", PCM16(false, true), {0, 0x80, 0, 0, 0xFF, 0xFF, 1, 0x80}, 8, 16, 2, {0, 32767, -32768, 1}, 8},
      // Delta
      {"Delta8 running sum", Delta8(false), {1, 1, 1, 0xFF}, 4, 8, 1, {1, 2, 3, 2}, 4},
      {"Delta8 wraps", Delta8(false), {0x7F, 0x01}, 2, 8, 1, {127, -128}, 2},
      {"Delta8 stereo sums each block", Delta8(true), {1, 1, 2, 2}, 4, 8, 2, {1, 2, 2, 4}, 4},
      {"Delta8Mono", Delta8Mono, {5, 0xFB, 0xFB}, 3, 8, 1, {5, 0, -5}, 3},
      {"Delta16 wraps", Delta16(false), {0xFF, 0x7F, 0x01, 0x00}, 4, 16, 1, {32767, -32768}, 4},
      {"Delta16 stereo sums each block", Delta16(true), {100, 0, 1, 0, 0xFB, 0xFF, 0xFB, 0xFF}, 8, 16, 2,
       {100, -5, 101, -10}, 8},
      {"Delta16Mono", Delta16Mono, {0x10, 0x27, 0xF0, 0xD8}, 4, 16, 1, {10000, 0}, 4},
      {"Delta8Relative", Delta8Rel, {10, 1, 0, 5}, 4, 8, 2, {10, 10, 11, 16}, 4},
      {"Delta8Relative wraps", Delta8Rel, {0x7F, 0, 1, 0}, 4, 8, 2, {127, -128, 127, -128}, 4},
      {"Delta16Relative", Delta16Rel, {0xE8, 0x03, 1, 0, 0x10, 0, 0x10, 0}, 8, 16, 2, {1000, 1016, 1001, 1033}, 8},
      {"Delta16Relative wraps", Delta16Rel, {0xFF, 0x7F, 0, 0, 1, 0, 0, 0}, 8, 16, 2, {32767, -32768, 32767, -32768}, 8},
      // ADPCM: nibbles low first through the table, running sum from 0.
      {"ADPCM4 odd count reads 16 + 2 bytes", ADPCM(true, false), Cat(AdpcmTable(), {0x21, 0x0F, 0x77}), 3, 8, 1,
       {1, 3, 2, 2}, 18},  // the fourth value lands in the spare bytes
      {"ADPCM4 unsigned", ADPCM(false, false), Cat(AdpcmTable(), {0x21, 0x0F}), 3, 8, 1, {-127, -125, -126, 2}, 18},
      {"ADPCM4 wraps", ADPCM(true, false), Cat(AdpcmTable(), {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}),
       20, 8, 1, {7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 105, 112, 119, 126, -123, -116}, 26},
      {"ADPCM4 stereo blocks", ADPCM(true, true), Cat(AdpcmTable(), {0x21, 0xF1}), 4, 8, 2, {1, 4, 3, 3}, 18},
      // Streams that end early: the rest is silence, never earlier memory.
      {"PCM8 short", PCM8(true, false), {5, 6, 7}, 6, 8, 1, {5, 6, 7, 0, 0, 0}, 3},
      {"PCM8 unsigned short", PCM8(false, false), {0x85}, 3, 8, 1, {5, 0, 0}, 1},
      {"PCM16 cut inside a value", PCM16(true, false), {1, 0, 2}, 6, 16, 1, {1, 0, 0}, 3},
      {"PCM16 unsigned short", PCM16(false, false), {0, 0x80}, 4, 16, 1, {0, 0}, 2},
      {"PCM8 stereo short", PCM8(true, true), {1, 2, 3}, 4, 8, 2, {1, 3, 2, 0}, 3},
      {"Delta8 short", Delta8(false), {3, 3}, 4, 8, 1, {3, 6, 0, 0}, 2},
      {"Delta8 stereo short", Delta8(true), {1, 1, 2}, 4, 8, 2, {1, 2, 2, 0}, 3},
      {"Delta16 short", Delta16(false), {3, 0, 3}, 6, 16, 1, {3, 0, 0}, 3},
      {"Delta8Relative short", Delta8Rel, {10, 1, 0}, 4, 8, 2, {10, 10, 11, 0}, 3},
      {"Delta16Relative short", Delta16Rel, {1, 0, 2, 0}, 8, 16, 2, {1, 0, 3, 0}, 4},
      {"ADPCM4 short", ADPCM(false, false), Cat(AdpcmTable(), {0x21}), 6, 8, 1, {-127, -125, 0, 0, 0, 0}, 17},
      {"ADPCM4 table cut", ADPCM(true, false), {1, 2, 3}, 4, 8, 1, {0, 0, 0, 0}, 3},
      {"empty stream", PCM16(true, true), {}, 8, 16, 2, {0, 0, 0, 0}, 0},
      {"Count 0", Delta8(true), {1, 2, 3}, 0, 8, 2, {}, 0},
  };
}

TEST(EngineSampleDecode, DecodersGiveSignedInterleavedValues) {
  for (const DecodeCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    TEngineSample Sample(1);
    Dirty(Sample);
    TQuvaStream Stream;
    Fill(Stream, Case.Input);
    Case.Decode(Sample, Stream, Case.Count);
    EXPECT_EQ(Sample.Bits, Case.Bits);
    EXPECT_EQ(Sample.Channels, Case.Channels);
    EXPECT_EQ(Sample.DataSize, Case.Count);
    EXPECT_EQ(ValuesOf(Sample, Case.Expected.size()), Case.Expected);
    EXPECT_EQ(Stream.GetPosition(), Case.EndPosition);
    // Past the data only the 16 spare bytes, which hold no earlier memory either.
    for (uint32_t I = uint32_t(Case.Expected.size()) * Case.Bits / 8; I < Sample.DataSize + 16; ++I)
      ASSERT_NE(Sample.Data[I], 0x55) << "byte " << I;
  }
}

// The stored 16-bit bytes are little-endian whatever the decoder did.
TEST(EngineSampleDecode, SixteenBitDataStaysLittleEndian) {
  TEngineSample Sample(1);
  TQuvaStream Stream;
  Fill(Stream, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00});
  Sample.ReadDelta16(Stream, 8, true); // left 1, 3; right 3, 7
  const Bytes Raw(Sample.Data.get(), Sample.Data.get() + 8);
  EXPECT_EQ(Raw, (Bytes{1, 0, 3, 0, 3, 0, 7, 0}));
}

// An odd 8-bit stereo count: the halves are Count / 2 bytes, the last byte is
// outside both and is kept as read.
TEST(EngineSampleDecode, OddStereoCountKeepsTheLastByte) {
  TEngineSample Sample(1);
  TQuvaStream Stream;
  Fill(Stream, {1, 2, 3, 4, 9});
  Sample.ReadPCM8(Stream, 5, true, true);
  EXPECT_EQ(ValuesOf(Sample, 5), (std::vector<int32_t>{1, 3, 2, 4, 9}));
}

struct DeinterleaveCase {
  std::string Name;
  uint8_t Bits;
  uint8_t Channels;
  Bytes Before;
  Bytes After;
};

TEST(EngineSampleDecode, DeinterleaveActsOnlyOnEightAndSixteenBitStereo) {
  const std::vector<DeinterleaveCase> Cases = {
      {"8-bit stereo", 8, 2, {1, 2, 3, 4, 5, 6}, {1, 4, 2, 5, 3, 6}},
      {"16-bit stereo", 16, 2, {1, 0x10, 2, 0x20, 3, 0x30, 4, 0x40}, {1, 0x10, 3, 0x30, 2, 0x20, 4, 0x40}},
      {"16-bit stereo, stray last byte", 16, 2, {1, 0, 2, 0, 3, 0, 4, 0, 9}, {1, 0, 3, 0, 2, 0, 4, 0, 9}},
      {"24-bit stereo untouched", 24, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"16-bit mono untouched", 16, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"8-bit mono untouched", 8, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const DeinterleaveCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineSample Sample(1);
    Sample.Bits = Case.Bits;
    Sample.Channels = Case.Channels;
    ASSERT_TRUE(Sample.SetDataSize(uint32_t(Case.Before.size())));
    std::memcpy(Sample.Data.get(), Case.Before.data(), Case.Before.size());
    Sample.Deinterleave();
    EXPECT_EQ(Bytes(Sample.Data.get(), Sample.Data.get() + Case.After.size()), Case.After);
  }
}

// A stopped load: a decoder asks its stream's stop check before each block of its
// passes over the data and, once stopped, makes no further pass (the bytes after the
// blocks it was let through stay as read, stereo blocks stay uninterleaved) and says
// the sample is short of data.
TEST(EngineSampleDecode, AStoppedLoadDecodesNoFurtherBlock) {
  constexpr uint32_t Size = 3 << 20;
  Bytes Input(Size);
  for (uint32_t I = 0; I < Size; ++I) Input[I] = uint8_t(I * 7 + 1);
  struct TCase {
    const char* Name;
    Decoder Decode;
    int32_t Allowed; // blocks let through
    uint32_t DecodedAt;
    uint8_t Decoded; // the byte there after the decoding
    uint32_t KeptAt; // a byte that the stopped pass would have changed
    uint8_t Kept;
  };
  const TCase Cases[] = {
      {"unsigned 8-bit", PCM8(false, false), 1, 0, uint8_t(Input[0] ^ 0x80), 1 << 20, Input[1 << 20]},
      {"16-bit deltas", Delta16(false), 1, 2, 0x10, 1 << 20, Input[1 << 20]},
      // The sign of all three blocks, then the interleaving is stopped.
      {"unsigned 8-bit stereo", PCM8(false, true), 3, 0, uint8_t(Input[0] ^ 0x80), 1, uint8_t(Input[1] ^ 0x80)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQuvaStream Stream;
    Fill(Stream, Input);
    TEngineSample Sample(1);
    TStopAfter Check(Case.Allowed);
    Stream.Stop = &Check;
    Case.Decode(Sample, Stream, Size);
    EXPECT_TRUE(Sample.ShortOfData);
    EXPECT_EQ(Check.Refused, 1) << "nothing was asked after the stop";
    ASSERT_EQ(Sample.DataSize, Size);
    EXPECT_EQ(Sample.Data[Case.DecodedAt], Case.Decoded);
    EXPECT_EQ(Sample.Data[Case.KeptAt], Case.Kept);
  }
}

// A decoder's output goes through Prepare as the readers use it: the float
// copy shows the frames in order.
TEST(EngineSampleDecode, DecodedStereoPreparesFrameByFrame) {
  TEngineSample Sample(1);
  TQuvaStream Stream;
  Fill(Stream, {0x40, 0xC0, 0x00, 0x20});  // left 64, -64; right 0, 32
  Sample.ReadPCM8(Stream, 4, true, true);
  Sample.Length = Sample.DataSize / 2;
  Sample.Prepare(true);
  ASSERT_EQ(Sample.Length, 2u);
  EXPECT_FLOAT_EQ(Sample.RenderData[0], 0.5f);
  EXPECT_FLOAT_EQ(Sample.RenderData[1], 0.0f);
  EXPECT_FLOAT_EQ(Sample.RenderData[2], -0.5f);
  EXPECT_FLOAT_EQ(Sample.RenderData[3], 0.25f);
}

} // namespace

}  // namespace EngineSampleDecodeTest
