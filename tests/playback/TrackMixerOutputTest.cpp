// The track mixer's output conversion: every device format, clipping, flip, mono fold, dither order, NaN and infinity.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/EngineTypes.h"
#include "playback/EngineTrackMixer.h"

namespace TrackMixerOutputTest {

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Restores the processor flag a test switches between the plain and SSE forms.
class SSEFlag {
public:
  explicit SSEFlag(bool On) : Saved(EngineTypes::CPUSSE) { EngineTypes::CPUSSE = On; }
  ~SSEFlag() { EngineTypes::CPUSSE = Saved; }

private:
  bool Saved;
};

struct Format {
  int Bits = 16;
  bool Signed = true;
  bool Float = false;
  int Channels = 2;
  bool Flip = false;
  bool Clipping = true;
  bool Dither = false;
};

// A mixer without a song set to Format with a block of exactly L.size() frames.
std::unique_ptr<TEngineTrackMixer> MakeMixer(const Format& F, const std::vector<float>& L,
                                             const std::vector<float>& R) {
  auto Mixer = std::make_unique<TEngineTrackMixer>(nullptr);
  Mixer->Bits = static_cast<uint8_t>(F.Bits);
  Mixer->SignedOutput = F.Signed;
  Mixer->FloatOutput = F.Float;
  Mixer->OutputChannels = static_cast<uint8_t>(F.Channels);
  Mixer->FlipStereo = F.Flip;
  Mixer->Clipping = F.Clipping;
  Mixer->Dithering = F.Dither;
  Mixer->SetBufferLength(static_cast<int32_t>(L.size()));
  std::copy(L.begin(), L.end(), Mixer->Buffers[0].begin());
  std::copy(R.begin(), R.end(), Mixer->Buffers[1].begin());
  return Mixer;
}

// Converts one block into OutputData (pre-filled with 0xEE to see what was written).
std::vector<uint8_t> Convert(const Format& F, const std::vector<float>& L, const std::vector<float>& R) {
  auto Mixer = MakeMixer(F, L, R);
  std::fill(Mixer->OutputData.begin(), Mixer->OutputData.end(), uint8_t{0xEE});
  Mixer->ConvertOutput(Mixer->OutputData.data(), Mixer->GetBufferLength());
  return Mixer->OutputData;
}

// Integer samples as little-endian bytes of the given width.
std::vector<uint8_t> Ints(int Width, std::initializer_list<int64_t> Values) {
  std::vector<uint8_t> Out;
  for (int64_t V : Values)
    for (int I = 0; I < Width; ++I) Out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I)));
  return Out;
}

std::vector<uint8_t> Floats(std::initializer_list<float> Values) {
  std::vector<uint8_t> Out(Values.size() * 4);
  std::memcpy(Out.data(), std::data(Values), Out.size());
  return Out;
}

template <class T>
std::vector<T> Repeat(const std::vector<T>& V, int Times) {
  std::vector<T> Out;
  for (int I = 0; I < Times; ++I) Out.insert(Out.end(), V.begin(), V.end());
  return Out;
}

struct ConversionCase {
  const char* Name;
  Format F;
  std::vector<float> L, R;
  std::vector<uint8_t> Expected; // for the frames of L and R once
};

// Undithered values are the quantiser's: x times 2^(bits-1) - 1, rounded to
// nearest with ties to even, after clipping to -1..1.
const std::vector<ConversionCase>& Cases() {
  static const std::vector<ConversionCase> Table = {
      {"16 signed stereo", {16}, {0.5f, 0.0f}, {-0.25f, 1.0f}, Ints(2, {16384, -8192, 0, 32767})},
      {"16 unsigned silence", {16, false}, {0.0f}, {0.0f}, {0x00, 0x80, 0x00, 0x80}},
      {"16 unsigned full scale", {16, false}, {1.0f}, {-1.0f}, Ints(2, {65535, 1})},
      {"16 signed mono", {16, true, false, 1}, {0.5f, 1.0f}, {0.0f, -1.0f}, Ints(2, {8192, 0})},
      {"8 signed stereo", {8}, {1.0f, 0.5f}, {-1.0f, -0.5f}, Ints(1, {127, -127, 64, -64})},
      {"8 unsigned stereo", {8, false}, {1.0f, 0.0f}, {-1.0f, 0.5f}, Ints(1, {255, 1, 128, 192})},
      {"8 unsigned mono fold of opposite sides", {8, false, false, 1}, {1.0f}, {-1.0f}, {0x80}},
      {"24 signed stereo", {24}, {1.0f, 0.5f}, {-1.0f, 0.0f}, 
       {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x00, 0x00, 0x40, 0, 0, 0}},
      {"24 signed mono has the stereo scale", {24, true, false, 1}, {1.0f}, {1.0f}, {0xFF, 0xFF, 0x7F}},
      {"24 unsigned stereo", {24, false}, {0.0f}, {-1.0f}, {0x00, 0x00, 0x80, 0x01, 0x00, 0x00}},
      {"32 signed stereo", {32}, {1.0f, 0.5f}, {-1.0f, 0.0f}, Ints(4, {2147483647, -2147483648LL, 1073741824, 0})},
      {"32 unsigned stereo", {32, false}, {0.0f, 1.0f}, {-1.0f, 0.5f},
       Ints(4, {0x80000000LL, 0, 0xFFFFFFFFLL, 0xC0000000LL})},
      {"16 integer output clips even with clipping off", {16, true, false, 2, false, false}, {1.5f}, {-7.0f},
       Ints(2, {32767, -32767})},
      {"8 clips", {8}, {2.0f}, {-2.0f}, Ints(1, {127, -127})},
      {"float stereo", {32, true, true}, {0.5f, -0.75f}, {0.25f, 1.0f}, Floats({0.5f, 0.25f, -0.75f, 1.0f})},
      {"float stereo clipped", {32, true, true}, {1.5f}, {-3.0f}, Floats({1.0f, -1.0f})},
      {"float stereo unclipped", {32, true, true, 2, false, false}, {1.5f}, {-3.0f}, Floats({1.5f, -3.0f})},
      {"float mono fold", {32, true, true, 1}, {0.5f, 1.0f}, {0.25f, -0.5f}, Floats({0.375f, 0.25f})},
      {"float mono fold of clipped sides", {32, true, true, 1}, {3.0f}, {0.5f}, Floats({0.75f})},
      {"16 flipped", {16, true, false, 2, true}, {0.5f}, {-0.25f}, Ints(2, {-8192, 16384})},
      {"8 unsigned flipped", {8, false, false, 2, true}, {1.0f}, {0.0f}, Ints(1, {128, 255})},
      {"24 flipped", {24, true, false, 2, true}, {1.0f}, {0.0f}, {0, 0, 0, 0xFF, 0xFF, 0x7F}},
      {"32 flipped", {32, true, false, 2, true}, {1.0f}, {0.0f}, Ints(4, {0, 2147483647})},
      {"float flipped", {32, true, true, 2, true}, {0.5f}, {-0.25f}, Floats({-0.25f, 0.5f})},
      {"mono fold is symmetric under flip", {16, true, false, 1, true}, {0.5f}, {0.0f}, Ints(2, {8192})},
      {"float depth 64 is served as 32-bit float", {64, true, true}, {0.5f}, {-0.5f}, Floats({0.5f, -0.5f})},
      {"float depth 80 is served as 32-bit float", {80, true, true, 1}, {0.5f}, {0.0f}, Floats({0.25f})},
  };
  return Table;
}

TEST(TrackMixerOutput, EveryFormatInPlainAndSSEForm) {
  for (bool SSE : {false, true}) {
    SSEFlag Flag(SSE);
    for (const ConversionCase& C : Cases()) {
      // Nine repetitions run the SSE form's four-frame steps and its tail.
      const std::vector<uint8_t> Got = Convert(C.F, Repeat(C.L, 9), Repeat(C.R, 9));
      EXPECT_EQ(Got, Repeat(C.Expected, 9)) << C.Name << (SSE ? " (SSE)" : " (plain)");
    }
  }
}

TEST(TrackMixerOutput, UnknownFormatsWriteNothing) {
  struct Unknown {
    const char* Name;
    Format F;
  };
  const Unknown Table[] = {
      {"three channels", {16, true, false, 3}},
      {"no channels", {16, true, false, 0}},
      {"20-bit integers", {20}},
      {"12-bit integers", {12}},
  };
  for (const Unknown& U : Table) {
    auto Mixer = MakeMixer(U.F, {0.5f, 0.5f}, {0.5f, 0.5f});
    std::vector<uint8_t> Out(64, 0xEE);
    Mixer->ConvertOutput(Out.data(), 2);
    EXPECT_EQ(Out, std::vector<uint8_t>(64, 0xEE)) << U.Name;
  }
}

TEST(TrackMixerOutput, FramesBeyondTheBlockAreNotRead) {
  auto Mixer = MakeMixer({16}, {0.5f, 0.5f}, {0.5f, 0.5f});
  std::vector<uint8_t> Out(32, 0xEE);
  Mixer->ConvertOutput(Out.data(), 8);
  EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + 8), Ints(2, {16384, 16384, 16384, 16384}));
  EXPECT_EQ(std::vector<uint8_t>(Out.begin() + 8, Out.end()), std::vector<uint8_t>(24, 0xEE));
}

// NaN never reaches an integer conversion; infinities clip to full scale.
TEST(TrackMixerOutput, NaNIsSilenceAndInfinityIsFullScale) {
  const std::vector<float> L = {NaN, Inf, -NaN, 0.5f, NaN};
  const std::vector<float> R = {-Inf, NaN, 0.25f, -Inf, NaN};
  for (bool SSE : {false, true}) {
    SSEFlag Flag(SSE);
    EXPECT_EQ(Convert({16}, L, R), Ints(2, {0, -32767, 32767, 0, 0, 8192, 16384, -32767, 0, 0})) << SSE;
    EXPECT_EQ(Convert({8, false}, L, R), Ints(1, {128, 1, 255, 128, 128, 160, 192, 1, 128, 128})) << SSE;
    EXPECT_EQ(Convert({16, true, false, 1}, L, R), Ints(2, {-16384, 16384, 4096, -8192, 0})) << SSE;
    EXPECT_EQ(Convert({32, true, true}, L, R),
              Floats({0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.5f, -1.0f, 0.0f, 0.0f}))
        << SSE;
    // Dithered: the quantiser sees the clipped stream, NaN as 0, and its
    // noise-shaping state stays sound for the samples after them.
    Format Dithered{16};
    Dithered.Dither = true;
    EngineFunctions::TEngineQuantizer Q;
    EngineFunctions::InitQuantizer(16, true, Q, 0.5f, SSE);
    const float Clipped[] = {0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.5f, -1.0f, 0.0f, 0.0f};
    std::vector<uint8_t> Expected;
    for (int Round = 0; Round < 4; ++Round)
      for (float X : Clipped) {
        const std::vector<uint8_t> Bytes = Ints(2, {EngineFunctions::Quantize(Q, X)});
        Expected.insert(Expected.end(), Bytes.begin(), Bytes.end());
      }
    EXPECT_EQ(Convert(Dithered, Repeat(L, 4), Repeat(R, 4)), Expected) << SSE;
  }
}

TEST(TrackMixerOutput, ClipOutputClipsEveryInternalChannel) {
  TEngineTrackMixer Mixer(nullptr);
  Mixer.InternalChannels = 4;
  Mixer.SetBufferLength(3);
  for (int C = 0; C < 4; ++C)
    Mixer.Buffers[static_cast<size_t>(C)] = {2.0f * static_cast<float>(C + 1) - 3.0f, NaN, -Inf};
  Mixer.ClipOutput(3);
  const std::vector<std::vector<float>> Expected = {
      {-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
  for (int C = 0; C < 4; ++C) EXPECT_EQ(Mixer.Buffers[static_cast<size_t>(C)], Expected[static_cast<size_t>(C)]) << C;
  // A frame count beyond the buffers is cut to them.
  Mixer.Buffers[0] = {5.0f, 6.0f, 7.0f};
  Mixer.ClipOutput(1000);
  EXPECT_EQ(Mixer.Buffers[0], (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

// Float output with clipping, and integer output, leave every internal channel
// clipped in place, as ClipOutput does; float output writes the clipped
// (flipped) pair, and integer output what the clipped buffers give, in either
// form. The block is long enough for the quantiser's block routine, which
// clips the pair as it quantises it.
TEST(TrackMixerOutput, ClippedOutputLeavesTheBuffersClipped) {
  const std::vector<float> Values = Repeat(std::vector<float>{2.0f, NaN, -Inf, 0.5f, -0.25f, 7.0f, -1.5f}, 100);
  for (const bool Float : {true, false})
    for (const bool SSE : {false, true})
      for (const bool Flip : {false, true}) {
        SSEFlag Flag(SSE);
        std::unique_ptr<TEngineTrackMixer> Mixers[2];
        for (auto& Mixer : Mixers) {
          Mixer = std::make_unique<TEngineTrackMixer>(nullptr);
          Mixer->FloatOutput = Float;
          Mixer->Dithering = !Float;
          Mixer->Clipping = true;
          Mixer->OutputChannels = 2;
          Mixer->FlipStereo = Flip;
          Mixer->InternalChannels = 4;
          Mixer->SetBufferLength(static_cast<int32_t>(Values.size()));
          for (size_t C = 0; C < 4; ++C) {
            Mixer->Buffers[C].resize(Values.size());
            for (size_t I = 0; I < Values.size(); ++I) Mixer->Buffers[C][I] = Values[(I + C) % Values.size()];
          }
        }
        const std::string Case = std::string(Float ? " float" : " 16-bit") + (SSE ? " SSE" : " plain") +
                                 (Flip ? " flipped" : "");
        Mixers[0]->ConvertOutput(Mixers[0]->OutputData.data(), static_cast<int32_t>(Values.size()));
        Mixers[1]->ClipOutput(static_cast<int32_t>(Values.size()));
        for (int C = 0; C < 4; ++C)
          EXPECT_EQ(Mixers[0]->Buffers[static_cast<size_t>(C)], Mixers[1]->Buffers[static_cast<size_t>(C)]) << C << Case;
        if (!Float) {
          Mixers[1]->ConvertOutput(Mixers[1]->OutputData.data(), static_cast<int32_t>(Values.size()));
          EXPECT_EQ(Mixers[0]->OutputData, Mixers[1]->OutputData) << Case;
          continue;
        }
        const std::vector<float>& First = Mixers[1]->Buffers[Flip ? 1 : 0];
        const std::vector<float>& Second = Mixers[1]->Buffers[Flip ? 0 : 1];
        std::vector<float> Written(2 * Values.size());
        std::memcpy(Written.data(), Mixers[0]->OutputData.data(), Written.size() * sizeof(float));
        for (size_t I = 0; I < Values.size(); ++I) {
          EXPECT_EQ(Written[2 * I], First[I]) << I << Case;
          EXPECT_EQ(Written[2 * I + 1], Second[I]) << I << Case;
        }
      }
}

// The quantiser runs once per written sample in output order, so a dithered
// block equals a fresh quantiser fed the interleaved (or folded) stream, and
// its state carries from block to block.
TEST(TrackMixerOutput, DitherRunsThroughTheInterleavedStream) {
  std::vector<float> L, R;
  for (int I = 0; I < 37; ++I) {
    L.push_back(0.6f * std::sin(0.3f * static_cast<float>(I)));
    R.push_back(0.4f * std::cos(0.17f * static_cast<float>(I)));
  }
  struct Case {
    int Bits;
    int Channels;
  };
  for (bool SSE : {false, true}) {
    SSEFlag Flag(SSE);
    for (const Case C : {Case{16, 2}, Case{16, 1}, Case{24, 2}, Case{8, 2}, Case{32, 1}}) {
      Format F{C.Bits};
      F.Channels = C.Channels;
      F.Dither = true;
      auto Mixer = MakeMixer(F, L, R);
      EngineFunctions::TEngineQuantizer Q;
      EngineFunctions::InitQuantizer(C.Bits, true, Q, 0.5f, SSE);
      const int Width = C.Bits / 8;
      for (int Block = 0; Block < 2; ++Block) {
        std::vector<int64_t> Values;
        for (size_t I = 0; I < L.size(); ++I) {
          if (C.Channels == 1) {
            const float Folded = SSE ? (L[I] + R[I]) * 0.5f
                                     : static_cast<float>((static_cast<long double>(L[I]) + R[I]) * 0.5L);
            Values.push_back(EngineFunctions::Quantize(Q, Folded));
          } else {
            Values.push_back(EngineFunctions::Quantize(Q, L[I]));
            Values.push_back(EngineFunctions::Quantize(Q, R[I]));
          }
        }
        std::vector<uint8_t> Expected;
        for (int64_t V : Values) {
          const std::vector<uint8_t> Bytes = Ints(Width, {V});
          Expected.insert(Expected.end(), Bytes.begin(), Bytes.end());
        }
        Mixer->ConvertOutput(Mixer->OutputData.data(), Mixer->GetBufferLength());
        EXPECT_EQ(Mixer->OutputData, Expected) << C.Bits << " bits, " << C.Channels << " channels, block " << Block
                                               << (SSE ? " (SSE)" : " (plain)");
      }
      // Dither does move values: the output is not the undithered one.
      F.Dither = false;
      EXPECT_NE(Convert(F, L, R), Mixer->OutputData) << C.Bits;
    }
  }
}

// Both forms round the same exact half-sum once, so their folds agree on every
// ordinary pair of samples; the interleaving agrees too. (The integer forms
// also differ by their quantisers, whose own tests cover that.)
TEST(TrackMixerOutput, PlainAndSSEFloatFormsAgree) {
  std::vector<float> L, R;
  uint32_t Seed = 12345;
  for (int I = 0; I < 4001; ++I) {
    Seed = Seed * 1664525u + 1013904223u;
    L.push_back(static_cast<float>(Seed >> 8) / 16777216.0f * 2.0f - 1.0f);
    Seed = Seed * 1664525u + 1013904223u;
    R.push_back(static_cast<float>(Seed >> 8) / 16777216.0f * 2.0f - 1.0f);
  }
  for (const Format& F : {Format{32, true, true, 1}, Format{32, true, true, 2}, Format{32, true, true, 2, true}}) {
    std::vector<uint8_t> Plain, Vector;
    {
      SSEFlag Flag(false);
      Plain = Convert(F, L, R);
    }
    {
      SSEFlag Flag(true);
      Vector = Convert(F, L, R);
    }
    EXPECT_EQ(Plain, Vector) << F.Channels << (F.Flip ? " flipped" : "");
  }
}

} // namespace

}  // namespace TrackMixerOutputTest
