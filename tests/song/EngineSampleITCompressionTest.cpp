// Tests of IT sample decompression (real files, hand-made bit streams, damaged streams) and of the self-checking compressor.
#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SampleTestSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace EngineSampleITCompressionTest {

namespace {

using namespace SampleTestSupport;

using TestSupport::MD5Hex;

TEST(EngineSampleITCompression, MD5OfKnownMessages) {
  EXPECT_EQ(MD5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string Fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(MD5Hex(reinterpret_cast<const uint8_t*>(Fox.data()), Fox.size()), "9e107d9d372bb6826bd81d3542a419d6");
}

// ---------------------------------------------------------------------------
// Real files: one compressed block each, with its length in front.

struct FixtureCase {
  const char* File;
  bool Is16;
  uint32_t Frames;
  const char* MD5;
  std::vector<int32_t> First;
};

TEST(EngineSampleITCompression, RealBlocksDecodeToThePublishedSums) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<FixtureCase> Cases = {
      {"it-sample-8bit.raw", false, 4879, "299c9144ae2349b90b430aafde8d799a", {0, -5, -11, -19, -21, -16, -12, -9}},
      {"it-sample-16bit.raw", true, 4646, "1e2395653f9bd7838006572d8fcdb646", {0, -2, -5, -7, -23, -29, -32, -57}},
  };
  for (const FixtureCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    const std::string Path = TestSupport::FixturesDir() + "/samples/" + Case.File;
    const std::string File = TestSupport::ReadFileBytes(Path);
    ASSERT_FALSE(File.empty()) << Path;
    TQuvaStream Stream;
    Fill(Stream, Bytes(File.begin(), File.end()));
    TEngineSample Sample(1);
    const uint32_t Count = Case.Frames * (Case.Is16 ? 2 : 1);
    Sample.ReadITCompressed(Stream, Count, false, false, Case.Is16);
    EXPECT_EQ(Sample.Bits, Case.Is16 ? 16 : 8);
    EXPECT_EQ(Sample.Channels, 1);
    ASSERT_EQ(Sample.DataSize, Count);
    EXPECT_EQ(ValuesOf(Sample, Case.First.size()), Case.First);
    EXPECT_EQ(MD5Hex(Sample.Data.get(), Count), Case.MD5);
    EXPECT_EQ(Stream.GetPosition(), int32_t(File.size())); // exactly the one block was consumed
  }
}

// ---------------------------------------------------------------------------
// Hand-made blocks: every kind of width change, built bit by bit.

class TBits {
public:
  TBits& Put(uint32_t Value, int Count) {
    for (int I = 0; I < Count; ++I, ++Position) {
      if (Position % 8 == 0) Data.push_back(0);
      if (Value >> I & 1) Data.back() |= uint8_t(1u << (Position % 8));
    }
    return *this;
  }
  // The block with its 16-bit length in front.
  Bytes Block() const {
    Bytes Out(Data.size() + 2);
    Out[0] = uint8_t(Data.size());
    Out[1] = uint8_t(Data.size() >> 8);
    std::copy(Data.begin(), Data.end(), Out.begin() + 2);
    return Out;
  }

private:
  Bytes Data;
  int Position = 0;
};

struct HandCase {
  std::string Name;
  bool Is16;
  bool IT215;
  Bytes Stream;
  uint32_t Values;
  std::vector<int32_t> Expected;
};

std::vector<HandCase> HandCases() {
  // 8-bit: deltas 5 (width 9), -2 (9->3 by a top-bit code), -1 (3->2 by a
  // 3-bit code), -100 (2->8 by a 3-bit code), 50 (8->7 from the window),
  // 127 (7->9 from the window).
  const Bytes Changes8 = TBits()
                             .Put(5, 9)
                             .Put(256 + 2, 9).Put(0b110, 3)
                             .Put(4, 3).Put(1, 3).Put(0b11, 2)
                             .Put(2, 2).Put(6, 3).Put(156, 8)
                             .Put(130, 8).Put(50, 7)
                             .Put(67, 7).Put(127, 9)
                             .Block();
  // 16-bit: deltas 1000 (width 17), -3 (17->5), -300 (5->10 by a 4-bit code),
  // 20000 (10->16 from the window).
  const Bytes Changes16 = TBits()
                              .Put(1000, 17)
                              .Put(65536 + 4, 17).Put(29, 5)
                              .Put(16, 5).Put(8, 4).Put(724, 10)
                              .Put(518, 10).Put(20000, 16)
                              .Block();
  const Bytes Ones = TBits().Put(1, 9).Put(1, 9).Put(1, 9).Block();
  return {
      {"8-bit width changes", false, false, Changes8, 6, {5, 3, 2, -98, -48, 79}},
      {"8-bit width changes, twice integrated", false, true, Changes8, 6, {5, 8, 10, -88, 120, -57}},
      {"16-bit width changes", true, false, Changes16, 4, {1000, 997, 697, 20697}},
      {"16-bit width changes, twice integrated", true, true, Changes16, 4, {1000, 1997, 2694, 23391}},
      {"once integrated", false, false, Ones, 3, {1, 2, 3}},
      {"twice integrated", false, true, Ones, 3, {1, 3, 6}},
      // Damaged: a width beyond the widest stops decoding; what came before stays.
      {"width out of range", false, false, TBits().Put(5, 9).Put(256 + 20, 9).Put(7, 9).Block(), 3, {5, 0, 0}},
      {"block length 0", false, false, {0, 0, 1, 2, 3}, 3, {0, 0, 0}},
      {"block cut short", false, false, {10, 0, 5, 0}, 2, {0, 0}},
      {"bytes used up", false, false, TBits().Put(5, 9).Put(1, 9).Block(), 4, {5, 6, 6, 0}},  // missing bits read as 0
      {"no stream at all", true, false, {}, 2, {0, 0}},
  };
}

TEST(EngineSampleITCompression, HandMadeBlocksDecode) {
  for (const HandCase& Case : HandCases()) {
    SCOPED_TRACE(Case.Name);
    TQuvaStream Stream;
    Fill(Stream, Case.Stream);
    TEngineSample Sample(1);
    Stream.Seek(0);
    {
      // Earlier data of the sample must not survive in what is not decoded.
      TQuvaStream Junk;
      Fill(Junk, Bytes(64, 0x55));
      Sample.ReadPCM8(Junk, 64, true, false);
    }
    const uint32_t Count = Case.Values * (Case.Is16 ? 2 : 1);
    Sample.ReadITCompressed(Stream, Count, Case.IT215, false, Case.Is16);
    ASSERT_EQ(Sample.DataSize, Count);
    EXPECT_EQ(ValuesOf(Sample, Case.Values), Case.Expected);
    for (uint32_t I = Count; I < Count + 16; ++I) EXPECT_EQ(Sample.Data[I], 0) << "spare byte " << I;
  }
}

// ---------------------------------------------------------------------------
// Compression.

// A deterministic test signal: a sine with a little noise, a silent stretch and
// a few full-scale spikes, so that many widths are used.
void MakeSignal(TEngineSample& Sample, bool Is16, bool Stereo, uint32_t Frames) {
  Sample.Bits = Is16 ? 16 : 8;
  Sample.Channels = Stereo ? 2 : 1;
  const uint32_t Values = Frames * Sample.Channels;
  ASSERT_TRUE(Sample.SetDataSize(Values * (Is16 ? 2 : 1)));
  uint32_t Seed = 12345;
  const double Amplitude = Is16 ? 20000 : 80;
  const int32_t Noise = Is16 ? 64 : 4;
  for (uint32_t I = 0; I < Values; ++I) {
    Seed = Seed * 1664525u + 1013904223u;
    const uint32_t Frame = I / Sample.Channels, Channel = I % Sample.Channels;
    int32_t V = int32_t(std::lround(Amplitude * std::sin(Frame * (0.01 + 0.013 * Channel))));
    V += int32_t(Seed >> 16) % (2 * Noise + 1) - Noise;
    if (Frame % 5000 < 700) V = 0;
    if (Frame % 3001 == 1000) V = Is16 ? -32768 : -128;
    if (Frame % 3001 == 2000) V = Is16 ? 32767 : 127;
    if (Is16) {
      Sample.Data[2 * I] = uint8_t(V);
      Sample.Data[2 * I + 1] = uint8_t(uint32_t(V) >> 8);
    } else {
      Sample.Data[I] = uint8_t(V);
    }
  }
  Sample.Length = Frames;
}

Bytes RawOf(const TEngineSample& Sample) {
  return Bytes(Sample.Data.get(), Sample.Data.get() + Sample.DataSize);
}

TEST(EngineSampleITCompression, CompressedDataDecodesBackInBothForms) {
  for (const bool Is16 : {false, true}) {
    const uint32_t Block = Is16 ? 0x4000 : 0x8000;
    for (const uint32_t Frames : {100u, Block, Block + 1, 3 * Block + 77}) {
      for (const bool Stereo : {false, true}) {
        for (const bool IT215 : {false, true}) {
          SCOPED_TRACE(testing::Message() << (Is16 ? "16" : "8") << "-bit " << (Stereo ? "stereo" : "mono")
                                          << " frames " << Frames << (IT215 ? " IT215" : " IT214"));
          TEngineSample Original(1);
          MakeSignal(Original, Is16, Stereo, Frames);
          TQuvaStream Stream;
          ASSERT_TRUE(TEngineSample::SaveITCompressed(Original, Stream, IT215));
          EXPECT_EQ(Stream.GetPosition(), 0);
          EXPECT_LT(uint32_t(Stream.GetSize()), Original.DataSize);

          TEngineSample Decoded(2);
          Decoded.ReadITCompressed(Stream, Original.DataSize, IT215, Stereo, Is16);
          EXPECT_EQ(Stream.GetPosition(), Stream.GetSize());
          EXPECT_TRUE(RawOf(Decoded) == RawOf(Original));
        }
      }
    }
  }
}

TEST(EngineSampleITCompression, TheOtherFormDoesNotDecodeTheSameValues) {
  TEngineSample Original(1);
  MakeSignal(Original, false, false, 2000);
  TQuvaStream Stream;
  ASSERT_TRUE(TEngineSample::SaveITCompressed(Original, Stream, true));
  TEngineSample Decoded(2);
  Decoded.ReadITCompressed(Stream, Original.DataSize, false, false, false);
  EXPECT_FALSE(RawOf(Decoded) == RawOf(Original));
}

// Stereo data is stored as every block of the left channel, then every block
// of the right: the left channel alone decodes from the front of the stream.
TEST(EngineSampleITCompression, StereoStoresTheLeftChannelFirst) {
  const uint32_t Frames = 0x8000 + 10;
  TEngineSample Original(1);
  MakeSignal(Original, false, true, Frames);
  TQuvaStream Stream;
  ASSERT_TRUE(TEngineSample::SaveITCompressed(Original, Stream, false));
  TEngineSample Left(2);
  Left.ReadITCompressed(Stream, Frames, false, false, false);
  for (uint32_t I = 0; I < Frames; ++I) ASSERT_EQ(Left.Data[I], Original.Data[2 * I]) << "frame " << I;
}

// A silent 8-bit block needs one change from width 9 to 1 (9 bits) and one
// bit per value.
TEST(EngineSampleITCompression, SilenceTakesOneBitPerValue) {
  TEngineSample Silent(1);
  Silent.Bits = 8;
  Silent.Channels = 1;
  ASSERT_TRUE(Silent.SetDataSize(1000));
  std::memset(Silent.Data.get(), 0, 1000);
  Silent.Length = 1000;
  TQuvaStream Stream;
  ASSERT_TRUE(TEngineSample::SaveITCompressed(Silent, Stream, false));
  EXPECT_EQ(Stream.GetSize(), 2 + (9 + 1000 + 7) / 8);
}

TEST(EngineSampleITCompression, CompressionRefusesWhatItCannotOrNeedNotDo) {
  struct RefusedCase {
    std::string Name;
    std::function<void(TEngineSample&)> Make;
  };
  const std::vector<RefusedCase> Cases = {
      {"white noise does not get smaller",
       [](TEngineSample& S) {
         MakeSignal(S, false, false, 5000);
         uint32_t Seed = 99;
         for (uint32_t I = 0; I < 5000; ++I) S.Data[I] = uint8_t((Seed = Seed * 1103515245u + 12345u) >> 24);
       }},
      {"16-bit white noise",
       [](TEngineSample& S) {
         MakeSignal(S, true, true, 3000);
         uint32_t Seed = 7;
         for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t((Seed = Seed * 1103515245u + 12345u) >> 24);
       }},
      {"24-bit data",
       [](TEngineSample& S) {
         S.Bits = 24;
         S.Channels = 1;
         ASSERT_TRUE(S.SetDataSize(300));
         std::memset(S.Data.get(), 0, 300);
         S.Length = 100;
       }},
      {"no frames", [](TEngineSample& S) { MakeSignal(S, false, false, 0); }},
      {"one frame cannot shrink", [](TEngineSample& S) { MakeSignal(S, true, false, 1); }},
      {"Length beyond the data",
       [](TEngineSample& S) {
         MakeSignal(S, false, false, 1000);
         S.Length = 1001;
       }},
  };
  for (const RefusedCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineSample Sample(1);
    Case.Make(Sample);
    TQuvaStream Stream;
    Stream.Write("xyz", 3); // the stream is left at 0 whatever happens
    EXPECT_FALSE(TEngineSample::SaveITCompressed(Sample, Stream, false));
    EXPECT_EQ(Stream.GetPosition(), 0);
  }
}

// Compressing after data already in the stream: the check decodes what was
// just written, not the stream's earlier bytes.
TEST(EngineSampleITCompression, CompressionAfterEarlierBytesChecksItsOwnBlocks) {
  TEngineSample Original(1);
  MakeSignal(Original, true, false, 5000);
  TQuvaStream Stream;
  const Bytes Header = {'I', 'M', 'P', 'S', 0, 0, 0, 0};
  Stream.Write(Header.data(), int32_t(Header.size()));
  ASSERT_TRUE(TEngineSample::SaveITCompressed(Original, Stream, true));
  EXPECT_EQ(Stream.GetPosition(), 0);
  Stream.Seek(int32_t(Header.size()));
  TEngineSample Decoded(2);
  Decoded.ReadITCompressed(Stream, Original.DataSize, true, false, true);
  EXPECT_TRUE(RawOf(Decoded) == RawOf(Original));
}

// An 8-bit signal of two compressed blocks, and its stream cut 100 bytes into
// the second block.
struct TCutSignal {
  static constexpr uint32_t Frames = 0x8000 + 5000;
  TEngineSample Original{1};
  Bytes Cut;
  bool InSecondBlock = false;

  TCutSignal() {
    MakeSignal(Original, false, false, Frames);
    TQuvaStream Whole;
    TEngineSample::SaveITCompressed(Original, Whole, false);
    const std::string Bits = Whole.GetAsString();
    const uint32_t FirstBlock = 2 + (uint8_t(Bits[0]) | uint8_t(Bits[1]) << 8);
    InSecondBlock = FirstBlock + 100 < Bits.size();
    Cut.assign(Bits.begin(), Bits.begin() + std::min<size_t>(FirstBlock + 100, Bits.size()));
  }
};

// A stream cut inside its second block keeps the whole first block and leaves
// the rest zero.
TEST(EngineSampleITCompression, CutStreamKeepsWhatWasDecoded) {
  const TCutSignal Signal;
  ASSERT_TRUE(Signal.InSecondBlock);
  const uint32_t Frames = TCutSignal::Frames;
  const TEngineSample& Original = Signal.Original;
  TQuvaStream Stream;
  Fill(Stream, Signal.Cut);
  TEngineSample Decoded(2);
  Decoded.ReadITCompressed(Stream, Frames, false, false, false);
  ASSERT_EQ(Decoded.DataSize, Frames);
  EXPECT_EQ(std::memcmp(Decoded.Data.get(), Original.Data.get(), 0x8000), 0);
  for (uint32_t I = 0x8000; I < Frames; ++I) ASSERT_EQ(Decoded.Data[I], 0) << "value " << I;
}

// What a sample held before is gone wherever the stream decodes nothing:
// whether the read keeps its buffer (same size), takes a larger one or a
// smaller one, with and without deferred render copies.
TEST(EngineSampleITCompression, CutStreamLeavesNothingOfTheDataBefore) {
  const TCutSignal Signal;
  ASSERT_TRUE(Signal.InSecondBlock);
  const uint32_t Frames = TCutSignal::Frames;
  const TEngineSample& Original = Signal.Original;
  for (const bool Deferred : {false, true})
    for (const uint32_t Before : {Frames, 0x8000u + 2000, Frames + 3000}) {
      SCOPED_TRACE(testing::Message() << "deferred " << Deferred << ", " << Before << " bytes before");
      std::optional<TEngineSample::TRenderCopiesDeferral> Deferral;
      if (Deferred) Deferral.emplace();
      TEngineSample Decoded(2);
      ASSERT_TRUE(Decoded.SetDataSize(Before));
      std::memset(Decoded.Data.get(), 0x5A, Before);
      TQuvaStream Stream;
      Fill(Stream, Signal.Cut);
      Decoded.ReadITCompressed(Stream, Frames, false, false, false);
      ASSERT_EQ(Decoded.DataSize, Frames);
      EXPECT_EQ(std::memcmp(Decoded.Data.get(), Original.Data.get(), 0x8000), 0);
      for (uint32_t I = 0x8000; I < Frames + 16; ++I) ASSERT_EQ(Decoded.Data[I], 0) << "byte " << I;
    }
}

} // namespace

}  // namespace EngineSampleITCompressionTest
