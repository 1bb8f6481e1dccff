// The FastSINC tables: the Bessel series, the rows of the 8-tap table, their unity-gain scaling, the parallel and background builds and the 8-tap fallback.
#include <cmath>
#include <cstring>

#include "FastSINCTestSupport.h"

namespace FastSINCTablesTest {

using namespace FastSINCTest;

namespace {

TEST(FastSINCTables, BesselSeriesMatchesTheLibraryFunction) {
  EXPECT_NEAR(EngineFASTSINC::KaiserBeta(), 9.65678, 5e-6);
  for (double X : {0.0, 0.5, 1.0, 3.7, 9.65678, 20.0}) {
    const double Want = std::cyl_bessel_i(0.0, X);
    EXPECT_NEAR(EngineFASTSINC::BesselI0(X), Want, Want * 1e-11) << X;
  }
}

TEST(FastSINCTables, GeometryOfTheEightKinds) {
  const size_t MiB = 1 << 20;
  const size_t Bytes[] = {16 * MiB, 32 * MiB, 64 * MiB, 128 * MiB, 256 * MiB, 512 * MiB, 672 * MiB, 1024 * MiB};
  for (int32_t Kind = 0; Kind < 8; ++Kind) {
    EXPECT_EQ(TEngineFASTSINC::TableBytes(Kind), Bytes[Kind]) << Kind;
    EXPECT_EQ(TEngineFASTSINC::KindOfTaps(8 << Kind), Kind);
  }
  EXPECT_EQ(TEngineFASTSINC::KindOfTaps(48), -1);
}

// Without the scaling the rows of few taps lose most of their gain in the high
// bands (the sum of 8 taps: about 0.97, 0.69, 0.38 and 0.10 at bands 12, 24,
// 36 and 60); after it every row sums to 1 up to single rounding, and band 0
// is unchanged in practice.
TEST(FastSINCTables, RowsAreScaledToUnityGain) {
  std::vector<double> Window(8);
  float Row[8];
  const struct {
    int32_t Band;
    double RawSum;
  } Cases[] = {{0, 1.0}, {12, 0.97}, {24, 0.69}, {36, 0.38}, {60, 0.10}};
  for (const auto& C : Cases) {
    for (int32_t Phase : {0, 1000, 2048, 4095}) {
      EngineFASTSINC::ComputeWindow(8, Phase, Phase + 1, Window.data());
      const double Raw = EngineFASTSINC::ComputeRow(8, C.Band, Phase, Window.data(), Row);
      EXPECT_NEAR(Raw, C.RawSum, C.Band == 0 ? 1e-3 : 0.02) << C.Band << " " << Phase;
      double Sum = 0.0;
      for (float V : Row) Sum += V;
      EXPECT_NEAR(Sum, 1.0, 8 * 0x1p-24) << C.Band << " " << Phase;
    }
  }
}

// One real 8-tap table, built once for the tests that read it.
class FastSINCEightTapTable : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Tables = new TEngineFASTSINC;
    ASSERT_TRUE(Tables->BuildTable(0, 1));
  }
  static void TearDownTestSuite() {
    delete Tables;
    Tables = nullptr;
  }
  static const float* Row(int32_t Band, int32_t Phase) {
    return Tables->Table(0)->Bands[Band] + static_cast<size_t>(Phase) * 8;
  }
  static TEngineFASTSINC* Tables;
};
TEngineFASTSINC* FastSINCEightTapTable::Tables = nullptr;

TEST_F(FastSINCEightTapTable, FractionZeroOfBandZeroIsTheUnitImpulse) {
  const float* R = Row(0, 2048);
  for (int32_t J = 0; J < 8; ++J) EXPECT_NEAR(R[J], J == 4 ? 1.0 : 0.0, 1e-7) << J;
}

// The window ends T/2 from the point: tap 0 of the phases from 2048 on lies
// that far or farther, and is exactly 0 in every band; every other tap is
// inside it and none of them is 0 in band 0.
TEST_F(FastSINCEightTapTable, TapsOutsideTheWindowAreExactlyZero) {
  for (int32_t Band = 0; Band < 128; ++Band)
    for (int32_t P = 0; P < 4096; ++P) {
      const double Distance = 0 - (P / 4096.0 - 0.5) - 4;
      ASSERT_EQ(Row(Band, P)[0] == 0.0f, std::fabs(Distance) >= 4.0) << Band << " " << P;
    }
  EXPECT_NE(Row(0, 2047)[0], 0.0f);
}

TEST_F(FastSINCEightTapTable, RowsAreAlignedAndRebuildingChangesNothing) {
  const TFastSINCTable* Before = Tables->Table(0);
  ASSERT_NE(Before, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Before->Bands[0]) % 16, 0u);
  const float First = Before->Bands[5][77];
  EXPECT_EQ(Tables->AllocatedBytes(), TEngineFASTSINC::TableBytes(0));
  EXPECT_TRUE(Tables->BuildTable(0));
  EXPECT_EQ(Tables->Table(0), Before);
  EXPECT_EQ(Tables->Table(0)->Bands[0], Before->Bands[0]);
  EXPECT_EQ(Tables->AllocatedBytes(), TEngineFASTSINC::TableBytes(0));
  EXPECT_EQ(Before->Bands[5][77], First);
}

TEST_F(FastSINCEightTapTable, ParallelBuildEqualsTheSingleThreadedOne) {
  TEngineFASTSINC Parallel;
  ASSERT_TRUE(Parallel.BuildTable(0, 4));
  EXPECT_EQ(std::memcmp(Parallel.Table(0)->Bands[0], Tables->Table(0)->Bands[0], TEngineFASTSINC::TableBytes(0)), 0);
}

TEST(FastSINCTables, KindsOutsideTheRangeBuildNothing) {
  TEngineFASTSINC Tables;
  for (int32_t Kind : {8, 9, -1}) {
    EXPECT_FALSE(Tables.BuildTable(Kind));
    Tables.RequestTable(Kind);
    EXPECT_EQ(Tables.Table(Kind), nullptr);
  }
  Tables.WaitForRequests();
  EXPECT_EQ(Tables.AllocatedBytes(), 0u);
  for (int32_t Kind = 0; Kind < 8; ++Kind) EXPECT_EQ(Tables.Table(Kind), nullptr);
}

// A request builds the 8-tap table first, on the background builder; a 16-tap
// resampler plays exactly like the 8-tap one until its own table is there, and
// writes silence (moving on) while there is no table at all.
TEST(FastSINCTables, VoicesPlayThroughTheEightTapTableUntilTheirOwnIsBuilt) {
  TEngineFASTSINC Tables;
  TSource Source(1, -40, 120);
  for (int32_t F = -40; F < 80; ++F) Source.At(F, 0) = std::sin(F * 0.3f);
  const uint64_t Start = (uint64_t(10) << 32) + 0x9000000u;
  const int64_t Step = Fixed(1.37);
  auto Play = [&](int32_t Taps, int32_t Mode) {
    auto R = EngineFASTSINC::CreateResampler(Taps, Tables);
    TRun Run(Source, Start, Step, 16);
    Run.Attach(*R, Mode);
    R->ResampleMono(16);
    EXPECT_EQ(Run.Voice.Position, Start + 16 * static_cast<uint64_t>(Step));
    return Run.Left;
  };
  const std::vector<float> Silent = Play(16, 2);
  for (int32_t I = 0; I < 16; ++I) EXPECT_EQ(Silent[I], 0.0f);

  Tables.SetMemoryLimit(TEngineFASTSINC::TableBytes(0));  // the 16-tap table cannot be had
  Tables.RequestTable(1);
  Tables.WaitForRequests();
  EXPECT_EQ(Tables.State(0), TEngineFASTSINC::TState::Built);
  EXPECT_EQ(Tables.State(1), TEngineFASTSINC::TState::Failed);
  for (int32_t Mode : {0, 1, 2}) {
    const std::vector<float> Fallback = Play(16, Mode), Eight = Play(8, Mode);
    for (int32_t I = 0; I < 16; ++I) EXPECT_TRUE(SameBits(Fallback[I], Eight[I])) << Mode << " " << I;
  }

  Tables.SetMemoryLimit(SIZE_MAX);  // a later request tries again
  Tables.RequestTable(1);
  Tables.WaitForRequests();
  ASSERT_NE(Tables.Table(1), nullptr);
  EXPECT_EQ(Tables.AllocatedBytes(), TEngineFASTSINC::TableBytes(0) + TEngineFASTSINC::TableBytes(1));
  const std::vector<float> Own = Play(16, 1), Eight = Play(8, 1);
  EXPECT_NE(std::memcmp(Own.data(), Eight.data(), 16 * sizeof(float)), 0);
}

} // namespace

}  // namespace FastSINCTablesTest
