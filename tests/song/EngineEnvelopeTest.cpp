// Tests of instrument envelopes (clearing, copying, evaluation) and key maps.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/EngineFunctions.h"
#include "song/EngineEnvelope.h"

namespace EngineEnvelopeTest {

namespace {

// These tests show point kinds shaping the curve in OXV songs; IT and XM songs run straight lines
// between points whatever kind is stored.
constexpr uint8_t SongIT = 4;  // TEngineTrackType values
constexpr uint8_t SongOXV = 6;
constexpr uint8_t SongXM = 3;

// The field widths match what the envelope arrays are given, so MakeEnvelope copies without casts.
// Kind 128 defers to the envelope's DefaultKind.
struct TPoint {
  uint16_t Tick;
  uint8_t Value;
  uint8_t Kind;
};

// Overwrites the first Points.size() entries of a freshly constructed envelope; later entries keep
// what the constructor put there. Nothing checks the size here, so a caller must pass at most
// MaxPoints points. DefaultKind matters for points of kind 128.
TEngineEnvelope MakeEnvelope(const std::vector<TPoint>& Points, uint8_t DefaultKind = 1) {
  TEngineEnvelope E(TEngineEnvelope::ekVolume);
  E.Count = static_cast<uint16_t>(Points.size());
  for (size_t I = 0; I < Points.size(); ++I) {
    E.Ticks[I] = Points[I].Tick;
    E.Values[I] = Points[I].Value;
    E.Kinds[I] = Points[I].Kind;
  }
  E.DefaultKind = DefaultKind;
  return E;
}

// The resting level depends on the envelope kind, so Clear has to read EnvelopeKind and keep it
// while it resets the rest. Kind 2, for example, ends with points (0, 32) and (100, 32).
TEST(EngineEnvelope, ClearGivesTwoPointsAtTheLevelOfTheKind) {
  struct {
    uint8_t Kind;
    uint8_t Level;
  } const Cases[] = {{1, 64}, {2, 32}, {3, 32}, {4, 64}, {5, 0}};
  for (const auto& C : Cases) {
    TEngineEnvelope E(C.Kind);
    // Dirty every field, then clear again: Clear must reset, not only the constructor.
    E.Count = 7;
    // Index 5 lies beyond the two points that Clear leaves, so this shows whether unused entries
    // are zeroed too.
    E.Ticks[5] = 9;
    E.Values[5] = 9;
    E.Kinds[3] = 2;
    E.Loop = E.SustainLoop = E.Enabled = E.Carry = true;
    E.LoopEnd = E.SustainEnd = 3;
    E.Swing = E.LFODepth = E.LFOSpeed = E.LFOSweep = E.LFOWaveform = 5;
    E.LFOOffset = -3;
    E.PitchPanCenter = 1;
    E.PitchPanSeparation = -8;
    E.DefaultKind = 4;
    E.Clear();
    SCOPED_TRACE(static_cast<int>(C.Kind));
    EXPECT_EQ(E.EnvelopeKind, C.Kind);
    EXPECT_EQ(E.Count, 2);
    EXPECT_EQ(E.Ticks[0], 0);
    EXPECT_EQ(E.Ticks[1], 100);
    EXPECT_EQ(E.Values[0], C.Level);
    EXPECT_EQ(E.Values[1], C.Level);
    EXPECT_EQ(E.Ticks[5], 0);
    EXPECT_EQ(E.Values[5], 0);
    // ASSERT leaves the test at the first wrong entry instead of reporting one failure for each
    // point. The loop runs to MaxPoints because unused entries must also defer to the default
    // kind, ready for a later rise in Count.
    for (int I = 0; I < TEngineEnvelope::MaxPoints; ++I) ASSERT_EQ(E.Kinds[I], 128);
    EXPECT_FALSE(E.Enabled || E.Loop || E.SustainLoop || E.Carry);
    EXPECT_EQ(E.LoopEnd + E.SustainEnd + E.LoopStart + E.SustainStart, 0);
    EXPECT_EQ(E.Swing + E.LFODepth + E.LFOSpeed + E.LFOSweep + E.LFOWaveform + E.LFOOffset, 0);
    // Not every field clears to zero: the centre returns to 60 and, below, the default kind to 1,
    // so a plain zero fill would fail here.
    EXPECT_EQ(E.PitchPanCenter, 60);
    EXPECT_EQ(E.PitchPanSeparation, 0);
    EXPECT_EQ(E.DefaultKind, 1);
  }
}

// Neighbouring fields get different values, so that a copy into the wrong field shows. The target
// starts as a panning envelope, which proves that its kind is overwritten as well.
TEST(EngineEnvelope, AssignCopiesEveryFieldWithTheKind) {
  TEngineEnvelope Source = MakeEnvelope({{0, 1, 0}, {5, 2, 3}, {9, 3, 4}}, 2);
  Source.EnvelopeKind = TEngineEnvelope::ekFilterCutoff;
  Source.Enabled = Source.Carry = true;
  Source.LoopStart = 1;
  Source.LoopEnd = 2;
  Source.SustainStart = Source.SustainEnd = 1;
  Source.Swing = 11;
  Source.PitchPanCenter = 48;
  Source.PitchPanSeparation = -32;
  Source.LFOWaveform = 3;
  Source.LFOSpeed = 4;
  Source.LFODepth = 5;
  Source.LFOSweep = 6;
  Source.LFOOffset = -7;
  TEngineEnvelope Target(TEngineEnvelope::ekPanning);
  Target.Assign(Source);
  EXPECT_EQ(Target.EnvelopeKind, TEngineEnvelope::ekFilterCutoff);
  EXPECT_EQ(Target.Count, 3);
  EXPECT_EQ(Target.Ticks[2], 9);
  EXPECT_EQ(Target.Values[1], 2);
  EXPECT_EQ(Target.Kinds[2], 4);
  EXPECT_TRUE(Target.Enabled && Target.Carry && !Target.Loop);
  EXPECT_EQ(Target.LoopStart, 1);
  EXPECT_EQ(Target.LoopEnd, 2);
  EXPECT_EQ(Target.SustainEnd, 1);
  EXPECT_EQ(Target.Swing, 11);
  EXPECT_EQ(Target.PitchPanCenter, 48);
  EXPECT_EQ(Target.PitchPanSeparation, -32);
  EXPECT_EQ(Target.LFOWaveform, 3);
  EXPECT_EQ(Target.LFOSpeed, 4);
  EXPECT_EQ(Target.LFODepth, 5);
  EXPECT_EQ(Target.LFOSweep, 6);
  EXPECT_EQ(Target.LFOOffset, -7);
  EXPECT_EQ(Target.DefaultKind, 2);
}

// ValueBeforeFirst is the level at tick 0 when the first point comes later: the curve runs from
// there to that point. With a first point (20, 40) and a level of 60, tick 10 is halfway and gives
// 50.
struct TEvaluateCase {
  const char* What;
  std::vector<TPoint> Points;
  uint8_t DefaultKind;
  uint8_t SongType;
  int32_t Position;
  int32_t ValueBeforeFirst;
  float Expected;
};

TEST(EngineEnvelope, EvaluateTable) {
  // Four different values make each neighbour of a segment recognisable in the curve cases. Kind
  // 128 lets a case choose the interpolation through DefaultKind alone.
  const std::vector<TPoint> Curve = {{0, 10, 128}, {10, 20, 128}, {20, 60, 128}, {30, 0, 128}};
  // Works on a copy, so Curve stays as it is for the other cases.
  auto WithKind = [&](uint8_t Kind) {
    std::vector<TPoint> P = Curve;
    for (auto& Point : P) Point.Kind = Kind;
    return P;
  };
  // The fraction is (position - start tick) / (end tick - start tick): tick 15 between 10 and 20
  // gives 0.5. Linear cases follow directly, as 64 * 9 / 10 = 57.6. The cubic takes the value
  // before the segment, its start, its end and the value after it. Where a neighbour is missing,
  // the segment's own end value stands in: tick 4 uses 10, 10, 20, 60 and tick 27 uses 20, 60, 0,
  // 0.
  const TEvaluateCase Cases[] = {
      {"no points", {}, 1, SongOXV, 5, 0, 0.0f},
      {"cleared, tick 0", {{0, 64, 128}, {100, 64, 128}}, 1, SongIT, 0, 0, 64.0f},
      {"cleared, tick 50", {{0, 64, 128}, {100, 64, 128}}, 1, SongIT, 50, 0, 64.0f},
      {"cleared, tick 200", {{0, 64, 128}, {100, 64, 128}}, 1, SongIT, 200, 0, 64.0f},
      {"step before the end tick", {{0, 0, 0}, {10, 64, 0}}, 1, SongOXV, 9, 0, 0.0f},
      {"step at the end tick", {{0, 0, 0}, {10, 64, 0}}, 1, SongOXV, 10, 0, 64.0f},
      {"step ignored by IT songs", {{0, 0, 0}, {10, 64, 0}}, 1, SongIT, 9, 0, 57.6f},
      {"step ignored by XM songs", {{0, 0, 0}, {10, 64, 0}}, 1, SongXM, 5, 0, 32.0f},
      {"single point, before it", {{20, 40, 128}}, 1, SongIT, 10, 0, 20.0f},
      {"single point, at it", {{20, 40, 128}}, 1, SongIT, 20, 0, 40.0f},
      {"single point, after it", {{20, 40, 128}}, 1, SongIT, 300, 0, 40.0f},
      {"before the first point from a given value", {{20, 40, 128}}, 1, SongIT, 10, 60, 50.0f},
      {"before tick 0 is the value before the first", {{0, 40, 128}}, 1, SongIT, -5, 7, 7.0f},
      {"on an inner point", Curve, 1, SongIT, 20, 0, 60.0f},
      {"linear falling", Curve, 1, SongIT, 25, 0, 30.0f},
      {"past the last point", Curve, 1, SongIT, 31, 0, 0.0f},
      {"kind 128 takes the default kind (step)", WithKind(128), 0, SongOXV, 15, 0, 20.0f},
      {"unknown kind holds the start value", WithKind(9), 1, SongOXV, 15, 0, 20.0f},
      {"cosine", WithKind(2), 1, SongOXV, 15, 0,
       EngineFunctions::CosineInterpolate(0.5f, 20.0f, 60.0f)},
      {"cubic, inner segment", WithKind(3), 1, SongOXV, 15, 0,
       EngineFunctions::CubicInterpolate(0.5f, 10.0f, 20.0f, 60.0f, 0.0f)},
      {"cubic, first segment repeats its start", WithKind(3), 1, SongOXV, 4, 0,
       EngineFunctions::CubicInterpolate(0.4f, 10.0f, 10.0f, 20.0f, 60.0f)},
      {"cubic, last segment repeats its end", WithKind(3), 1, SongOXV, 27, 0,
       EngineFunctions::CubicInterpolate(0.7f, 20.0f, 60.0f, 0.0f, 0.0f)},
      {"Hermite, inner segment", WithKind(4), 1, SongOXV, 12, 0,
       EngineFunctions::HermiteInterpolate(0.2f, 10.0f, 20.0f, 60.0f, 0.0f, 0.0f, 0.0f)},
      {"cubic before the first point", {{20, 40, 3}, {30, 0, 3}}, 1, SongOXV, 5, 8,
       EngineFunctions::CubicInterpolate(0.25f, 8.0f, 8.0f, 40.0f, 0.0f)},
      {"two points on one tick: the later holds", {{0, 0, 1}, {10, 30, 1}, {10, 50, 1}, {20, 0, 1}},
       1, SongIT, 10, 0, 30.0f},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const TEngineEnvelope E = MakeEnvelope(C.Points, C.DefaultKind);
    // Curve expectations come from the same EngineFunctions, so this checks the chosen kind,
    // fraction and neighbours, not the formulas themselves. The comparison allows for float
    // rounding.
    EXPECT_FLOAT_EQ(E.Evaluate(C.Position, C.ValueBeforeFirst, C.SongType), C.Expected);
  }
}

TEST(EngineEnvelope, CurvesAtTheLastPointReadNothingBeyondIt) {
  // Points (0, 10), (10, 20), (20, 60); a fourth value lies past Count, as a
  // shortened envelope leaves it. The last segment's value after its end is
  // the end value itself.
  TEngineEnvelope E = MakeEnvelope({{0, 10, 3}, {10, 20, 3}, {20, 60, 3}, {30, 99, 3}}, 3);
  // Lowering Count leaves (30, 99) in the arrays. Reading it would put 99 in place of 60 as the
  // value after the last segment.
  E.Count = 3;
  struct TCase {
    const char* What;
    uint8_t Kind;
    int32_t Position;
    float Expected;
  };
  // Ticks 20 and 25 must both hold 60. If the fourth point still counted, tick 25 would lie on a
  // curve towards 99.
  const TCase Cases[] = {
      {"cubic, last segment", 3, 15, EngineFunctions::CubicInterpolate(0.5f, 10.0f, 20.0f, 60.0f, 60.0f)},
      {"cubic, one tick before the last point", 3, 19,
       EngineFunctions::CubicInterpolate(0.9f, 10.0f, 20.0f, 60.0f, 60.0f)},
      {"cubic, at the last point", 3, 20, 60.0f},
      {"cubic, past the last point", 3, 25, 60.0f},
      {"Hermite, last segment", 4, 15,
       EngineFunctions::HermiteInterpolate(0.5f, 10.0f, 20.0f, 60.0f, 60.0f, 0.0f, 0.0f)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // The three live points are switched together; the stale fourth keeps its kind, which must not
    // matter.
    for (int32_t I = 0; I < 3; ++I) E.Kinds[I] = C.Kind;
    EXPECT_FLOAT_EQ(E.Evaluate(C.Position, 0, SongOXV), C.Expected);
  }
}

TEST(EngineEnvelope, EvaluateStaysInsideThePointsWhenCountIsTooLarge) {
  TEngineEnvelope E(TEngineEnvelope::ekVolume);
  E.Count = 1000;  // as a damaged file could set it
  for (int I = 0; I < TEngineEnvelope::MaxPoints; ++I) {
    E.Ticks[I] = static_cast<uint16_t>(I * 2);
    E.Values[I] = static_cast<uint8_t>(I);
  }
  EXPECT_FLOAT_EQ(E.Evaluate(5, 0, SongIT), 2.5f);
  EXPECT_FLOAT_EQ(E.Evaluate(60000, 0, SongIT), 255.0f);
}

// Keys count from 1 and the arrays from 0, so key N is stored at index N - 1.
TEST(EngineNoteMapper, KeysAndSamples) {
  TEngineNoteMapper M(7);
  EXPECT_EQ(M.DefaultSample, 7);
  EXPECT_EQ(M.GetNote(60), 60);
  EXPECT_EQ(M.GetNote(1), 1);
  EXPECT_EQ(M.GetNote(128), 128);
  // The constructor remembers the default sample but leaves the keys on sample 0; they take it up
  // with SetDefault.
  EXPECT_EQ(M.GetSample(60), 0);

  M.SetDefault();
  EXPECT_EQ(M.GetSample(1), 7);
  EXPECT_EQ(M.GetSample(128), 7);
  EXPECT_EQ(M.GetNote(100), 100);

  // The array accepts any number, and GetSample filters on reading: 512 is returned, while 600
  // reads as 0. The note of such a key is unaffected.
  M.Samples[9] = 600;  // key 10
  M.Samples[10] = 512; // key 11
  M.Notes[11] = 30;    // key 12
  // Keys 0, 129 and -1 lie outside the map and give 0 for both sample and note instead of reading
  // past the arrays.
  struct {
    int32_t Key;
    uint16_t Sample;
    uint8_t Note;
  } const Cases[] = {{0, 0, 0},    {129, 0, 0},  {-1, 0, 0},   {10, 0, 10},
                     {11, 512, 11}, {12, 7, 30}, {128, 7, 128}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key);
    EXPECT_EQ(M.GetSample(C.Key), C.Sample);
    EXPECT_EQ(M.GetNote(C.Key), C.Note);
  }

  // Assign takes over notes and samples, including the raw 600, but the copy keeps its own default
  // sample.
  TEngineNoteMapper Copy(3);
  Copy.Assign(M);
  EXPECT_EQ(Copy.DefaultSample, 3);
  EXPECT_EQ(Copy.GetNote(12), 30);
  EXPECT_EQ(Copy.GetSample(11), 512);
  EXPECT_EQ(Copy.Samples[9], 600);

  // Unlike SetDefault, Clear puts the keys back on sample 0; the remembered default survives.
  M.Clear();
  EXPECT_EQ(M.GetSample(12), 0);
  EXPECT_EQ(M.GetNote(12), 12);
  EXPECT_EQ(M.DefaultSample, 7);
}

} // namespace

}  // namespace EngineEnvelopeTest
