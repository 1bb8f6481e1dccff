// A sine through every FastSINC mode, kernel and slot against the ideal signal, within the bound derived in FastSINCTestSupport.h.
#include "FastSINCTestSupport.h"

namespace FastSINCQualityTest {

using namespace FastSINCTest;

namespace {

// Real rows of bands 0, 7 and 8 of every kind: a step of 0.8 reads band 0, a
// step of 1.5 band 7 (and the crossfade blends bands 7 and 8).
class FastSINCQuality : public TDenormalModeTest {
protected:
  static void SetUpTestSuite() {
    Tables = new TEngineFASTSINC;
    for (int32_t Kind = 0; Kind < 8; ++Kind) {
      Partial[Kind] = new TPartialTable(Kind, {0, 7, 8});
      Tables->InstallTable(Kind, Partial[Kind]->Bands);
    }
  }
  static void TearDownTestSuite() {
    delete Tables;
    for (TPartialTable*& P : Partial) delete P, P = nullptr;
  }
  static TEngineFASTSINC* Tables;
  static TPartialTable* Partial[8];
};
TEngineFASTSINC* FastSINCQuality::Tables = nullptr;
TPartialTable* FastSINCQuality::Partial[8] = {};

TEST_F(FastSINCQuality, SineMatchesTheIdealSignalHalfAFrameBack) {
  const struct {
    int32_t Mode;
    double Step;
    TFastSINCKernel Kernel;
    TFastSINCBandPair Bands;
  } Cases[] = {
      {0, 0.8, TFastSINCKernel::NearestPhase, {0, 0}},
      {1, 0.8, TFastSINCKernel::PhaseLerp, {0, 0}},
      {1, -0.8, TFastSINCKernel::PhaseLerp, {0, 0}},
      {0, 1.5, TFastSINCKernel::NearestPhase, {7, 7}},
      {1, 1.5, TFastSINCKernel::PhaseLerp, {7, 7}},
      {2, 1.5, TFastSINCKernel::BandFade, {7, 8}},
  };
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    auto R = EngineFASTSINC::CreateResampler(8 << Kind, *Tables);
    TBandError Errors[9];
    for (int32_t Band : {0, 7, 8}) Errors[Band] = BandError(*Tables->Table(Kind), Kind, Band, SineOmega);
    for (const auto& C : Cases) {
      const double Bound = SineBound(Kind, C.Kernel, Errors[C.Bands.Lower], Errors[C.Bands.Upper]);
      // Far below the error of a window half a frame off (about A w / 2 = 0.031).
      EXPECT_LT(Bound, 1e-3) << (8 << Kind) << " taps";
      for (int32_t Channels : {1, 2})
        for (bool SSE : {false, true})
          EXPECT_LE(SineError(*R, Kind, Channels, SSE, C.Mode, Fixed(C.Step)), Bound)
              << (8 << Kind) << " taps, mode " << C.Mode << ", step " << C.Step << ", " << Channels
              << " channels" << (SSE ? ", SSE" : "");
    }
  }
}

} // namespace

}  // namespace FastSINCQualityTest
