// The real tables of 256, 512 and 1024 taps (512 MiB to 1 GiB each): built on all cores, checked, and played through; optimised builds only.
#include <cmath>
#include <map>

#include "playback/FastSINCTestSupport.h"

using namespace FastSINCTest;

namespace {

class FastSINCRealTables : public TDenormalModeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FastSINCRealTables, BuildCheckAndPlay) {
  const int32_t Kind = GetParam();
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  TEngineFASTSINC Tables;
  ASSERT_TRUE(Tables.BuildTable(Kind));
  const TFastSINCTable* Table = Tables.Table(Kind);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Tables.AllocatedBytes(), TEngineFASTSINC::TableBytes(Kind));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Table->Bands[0]) % 16, 0u);

  auto Row = [&](int32_t Band, int32_t Phase) { return Table->Bands[Band] + static_cast<size_t>(Phase) * Taps; };
  // Fraction 0 of band 0: the unit impulse at tap T/2.
  for (int32_t J = 0; J < Taps; ++J) ASSERT_NEAR(Row(0, 2048)[J], J == Taps / 2 ? 1.0 : 0.0, 1e-6) << J;
  for (int32_t Band = 0; Band < TEngineFASTSINC::Bands(Kind); ++Band) {
    // Tap 0 lies T/2 or more from the point from phase 2048 on: exactly 0.
    for (int32_t P = 0; P < 4096; ++P)
      ASSERT_EQ(Row(Band, P)[0] == 0.0f, P >= 2048) << Band << " " << P;
    // Unity gain in every band.
    for (int32_t P : {0, 1, 2047, 2048, 4095}) {
      double Sum = 0.0;
      for (int32_t J = 0; J < Taps; ++J) Sum += Row(Band, P)[J];
      ASSERT_NEAR(Sum, 1.0, Taps * 0x1p-24) << Band << " " << P;
    }
  }
  // Building it again changes nothing.
  EXPECT_TRUE(Tables.BuildTable(Kind));
  EXPECT_EQ(Tables.Table(Kind), Table);
  EXPECT_EQ(Tables.AllocatedBytes(), TEngineFASTSINC::TableBytes(Kind));

  // A sine through every kernel of every slot.
  auto R = EngineFASTSINC::CreateResampler(Taps, Tables);
  const struct {
    int32_t Mode;
    double Step;
    TFastSINCKernel Kernel;
  } Cases[] = {{0, 0.8, TFastSINCKernel::NearestPhase}, {1, -0.8, TFastSINCKernel::PhaseLerp},
               {1, 1.5, TFastSINCKernel::PhaseLerp},    {2, 1.5, TFastSINCKernel::BandFade},
               {2, 1.37, TFastSINCKernel::BandFade}};
  std::map<int32_t, TBandError> Errors;
  for (const auto& C : Cases) {
    const int64_t Step = Fixed(C.Step);
    using T8 = TEngineTrackMixerResamplerFastSINC8;  // the same bands below band 64
    const TFastSINCBandPair Bands = C.Kernel == TFastSINCKernel::BandFade
                                        ? T8::BandPair(Step)
                                        : TFastSINCBandPair{T8::NearestBand(Step), T8::NearestBand(Step)};
    for (int32_t Band : {Bands.Lower, Bands.Upper})
      if (Errors.find(Band) == Errors.end()) Errors[Band] = BandError(*Table, Kind, Band, SineOmega);
    const double Bound = SineBound(Kind, C.Kernel, Errors[Bands.Lower], Errors[Bands.Upper]);
    for (int32_t Channels : {1, 2})
      for (bool SSE : {false, true})
        EXPECT_LE(SineError(*R, Kind, Channels, SSE, C.Mode, Step), Bound)
            << Taps << " taps, mode " << C.Mode << ", step " << C.Step << ", " << Channels << " channels"
            << (SSE ? ", SSE" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(BigKinds, FastSINCRealTables, ::testing::Values(5, 6, 7),
                         [](const auto& Info) { return std::to_string(8 << Info.param) + "Taps"; });

} // namespace
