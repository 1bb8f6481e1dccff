// What every resampler slot promises: the position after n frames, mono to both sides, stereo sides kept apart and weighed like mono.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ResamplerTestSupport.h"
#include "playback/EngineResampling.h"

namespace ResamplerContractTest {

namespace {

using namespace ResamplerTest;

struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TEngineTrackMixerResampler>()> Make;
  bool PlainStereoAddsOffset; // the linear stereo slot alone leaves out AntiDenormal
  bool SSEIsPlain = false;    // the windowed sinc has no SSE kernels of its own
};

std::unique_ptr<TEngineTrackMixerResampler> MakeSINC(int32_t Taps) {
  auto R = std::make_unique<TEngineTrackMixerResamplerSINC>();
  R->TapCount = Taps;
  return R;
}

const TKind Kinds[] = {
    {"Nearest", [] { return std::make_unique<TEngineTrackMixerResamplerNearest>(); }, true},
    {"Linear", [] { return std::make_unique<TEngineTrackMixerResamplerLinear>(); }, false},
    {"CubicSpline", [] { return std::make_unique<TEngineTrackMixerResamplerCubicSpline>(); }, true},
    {"PolyphaseFIR", [] { return std::make_unique<TEngineTrackMixerResamplerPolyphaseFIR>(); }, true},
    {"SINC16", [] { return MakeSINC(16); }, true, true},
};

class ResamplerContract : public SSEModeTest {};

TEST_F(ResamplerContract, PositionAfterNFramesIsStartPlusNIncrements) {
  struct TCase {
    uint64_t Start;
    int64_t Increment;
    int32_t Count;
  };
  const TCase Cases[] = {
      {At(10), Step(1.5), 7},
      {At(40, 0x80000000u), Step(-0.75), 9},
      {At(3), Step(-1.25), 8},        // backward into the guard frames before the start
      {At(-2, 0xFFFFFFFFu), 1, 50},   // one 2^-32 step at a time across frame 0
      {At(0), Step(37.3), 20},        // far above the polyphase and sinc cut-off limits
      {At(500, 123), -Step(23.9), 20},
      {At(5), 0, 5},
      {At(5, 77), Step(3.0), 0},      // no frames: the position stays
  };
  for (const TKind& Kind : Kinds) {
    auto R = Kind.Make();
    for (int32_t Channels : {1, 2}) {
      TRig Rig(1000, Channels, 64);
      TNoise Noise(7);
      for (int32_t I = -TRig::Guard; I < 1000 + TRig::Guard; ++I)
        for (int32_t Side = 0; Side < Channels; ++Side) Rig.Frame(I, Side) = Noise.Next();
      for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
        for (const TCase& C : Cases) {
          Rig.Run(*R, Slot, C.Count, C.Start, C.Increment);
          EXPECT_EQ(Rig.Voice.Position, C.Start + static_cast<uint64_t>(C.Count) * static_cast<uint64_t>(C.Increment))
              << Kind.Name << " channels " << Channels << " SSE " << (Slot == TSlot::SSE) << " start " << C.Start;
        }
      }
    }
  }
}

// A mono source gives both sides the same value; the left side of a stereo
// source is weighed exactly as the same data played mono, and the right side
// never leaks into it (and the other way round).
TEST_F(ResamplerContract, StereoSidesAreWeighedLikeMonoAndKeptApart) {
  constexpr int32_t Frames = 400;
  constexpr int32_t Count = 48;
  for (const TKind& Kind : Kinds) {
    auto R = Kind.Make();
    TRig Mono(Frames, 1, Count);
    TRig Stereo(Frames, 2, Count);
    TNoise Noise(11);
    for (int32_t I = -TRig::Guard; I < Frames + TRig::Guard; ++I) {
      const float X = Noise.Next();
      Mono.Frame(I) = X;
      Stereo.Frame(I, 0) = X;
      Stereo.Frame(I, 1) = 0.0f;
    }
    for (TSlot Slot : {TSlot::Plain, TSlot::SSE}) {
      for (int64_t Increment : {Step(0.37), Step(-1.9), Step(21.5)}) {
        const uint64_t Start = At(200, 0x9E3779B9u);
        Mono.Run(*R, Slot, Count, Start, Increment);
        Stereo.Run(*R, Slot, Count, Start, Increment);
        const bool Offset = (Slot == TSlot::Plain || Kind.SSEIsPlain) && Kind.PlainStereoAddsOffset;
        for (int32_t I = 0; I < Count; ++I) {
          SCOPED_TRACE(std::string(Kind.Name) + (Slot == TSlot::SSE ? " SSE" : " plain") + " frame " + std::to_string(I));
          EXPECT_EQ(Bits(Mono.Left[I]), Bits(Mono.Right[I]));
          if (Slot == TSlot::Plain && !Kind.PlainStereoAddsOffset) EXPECT_NEAR(Stereo.Left[I], Mono.Left[I], 1e-24);
          else EXPECT_EQ(Bits(Stereo.Left[I]), Bits(Mono.Left[I]));
          EXPECT_EQ(Stereo.Right[I], Offset ? EngineResampling::AntiDenormal : 0.0f);
        }
      }
    }
  }
}

} // namespace

}  // namespace ResamplerContractTest
