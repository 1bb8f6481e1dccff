// Tests of automation envelopes (evaluation per kind, setting and deleting points) and the automation lists.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "song/EngineAutomation.h"

namespace EngineAutomationTest {

namespace {

using Env = TEngineAutomationEnvelope;
namespace EA = EngineAutomationEnvelope;

struct TPoint {
  uint8_t Row, Value, Kind;
};

Env Make(const std::vector<TPoint>& Points, uint8_t DefaultKind = Env::aikStep) {
  Env E;
  for (size_t I = 0; I < Points.size(); ++I) {
    E.Rows[I] = Points[I].Row;
    E.Values[I] = Points[I].Value;
    E.Kinds[I] = Points[I].Kind;
  }
  E.Count = static_cast<uint16_t>(Points.size());
  E.DefaultKind = DefaultKind;
  return E;
}

TEST(EngineAutomationEnvelope, ZeroRecordIsEmptyAndEvaluatesToNone) {
  const Env E;
  EXPECT_EQ(E.Count, 0);
  EXPECT_EQ(E.DefaultKind, Env::aikStep);
  EXPECT_EQ(EA::Evaluate(&E, 3, 0, false, 6), -1.0f);
  EXPECT_EQ(EA::Evaluate(nullptr, 3, 0, false, 6), -1.0f);
}

TEST(EngineAutomationEnvelope, EvaluatesEachKind) {
  // Four points so that the middle segment (rows 4..8) has neighbours on both sides.
  auto Four = [](uint8_t Kind, uint8_t DefaultKind = Env::aikStep) {
    return Make({{0, 0, Kind}, {4, 100, Kind}, {8, 100, Kind}, {12, 0, Kind}}, DefaultKind);
  };
  auto Two = [](uint8_t Kind, uint8_t DefaultKind = Env::aikStep) {
    return Make({{0, 0, Kind}, {8, 200, Kind}}, DefaultKind);
  };
  const float Cos25 = static_cast<float>(200 * (1 - std::cos(M_PI / 4)) / 2);
  struct {
    const char* What;
    Env E;
    int32_t Row, Tick;
    float Expected;
  } const Cases[] = {
      // Step holds the start value until the end point is reached.
      {"step before end", Two(Env::aikStep), 7, 5, 0.0f},
      {"step at end", Two(Env::aikStep), 8, 0, 200.0f},
      {"linear quarter", Two(Env::aikLinear), 2, 0, 50.0f},
      {"linear with ticks", Two(Env::aikLinear), 2, 3, 50.0f + 200.0f * 3 / 48},
      {"cosine quarter", Two(Env::aikCosine), 2, 0, Cos25},
      {"cosine half", Two(Env::aikCosine), 4, 0, 100.0f},
      // Cubic over (0, 100, 100, 0) at 0.5: the neighbours pull the middle up to 125.
      {"cubic middle segment", Four(Env::aikCubic), 6, 0, 125.0f},
      // On the first segment the start value stands in for the missing neighbour:
      // (0, 0, 100, 100) at 0.5 gives 50.
      {"cubic first segment", Four(Env::aikCubic), 2, 0, 50.0f},
      // Hermite with tension and bias 0 over (0, 100, 100, 0) at 0.5 gives 112.5.
      {"hermite middle segment", Four(Env::aikHermite), 6, 0, 112.5f},
      // On the last segment the end value stands in: (100, 100, 0, 0) at 0.5 gives 50.
      {"hermite last segment", Four(Env::aikHermite), 10, 0, 50.0f},
      // Kind 128 takes the envelope's default kind.
      {"default kind linear", Two(Env::aikDefault, Env::aikLinear), 4, 0, 100.0f},
      {"default kind step", Two(Env::aikDefault, Env::aikStep), 4, 0, 0.0f},
      {"default kind cubic", Four(Env::aikDefault, Env::aikCubic), 6, 0, 125.0f},
      // A kind the envelope does not know holds the start value.
      {"unknown kind", Two(7), 4, 0, 0.0f},
      {"unknown default kind", Two(Env::aikDefault, 9), 4, 0, 0.0f},
      // Past the last point every kind gives the last value.
      {"linear past the end", Two(Env::aikLinear), 200, 5, 200.0f},
      {"cubic past the end", Four(Env::aikCubic), 13, 0, 0.0f},
  };
  for (const auto& C : Cases)
    EXPECT_NEAR(EA::Evaluate(&C.E, C.Row, C.Tick, false, 6), C.Expected, 1e-3f) << C.What;
}

TEST(EngineAutomationEnvelope, BeforeTheFirstPoint) {
  const Env E = Make({{4, 200, Env::aikLinear}});
  EXPECT_EQ(EA::Evaluate(&E, 2, 0, true, 6), -1.0f);
  EXPECT_EQ(EA::Evaluate(&E, 3, 5, true, 6), -1.0f);
  // Without NoneBeforeFirst the curve rises from 0 at row 0.
  EXPECT_FLOAT_EQ(EA::Evaluate(&E, 2, 0, false, 6), 100.0f);
  EXPECT_FLOAT_EQ(EA::Evaluate(&E, 0, 0, false, 6), 0.0f);
  for (int32_t Row : {4, 5, 255}) EXPECT_FLOAT_EQ(EA::Evaluate(&E, Row, 0, true, 6), 200.0f) << Row;

  // The segment before the first point uses the first point's kind.
  const Env Stepped = Make({{4, 200, Env::aikStep}, {8, 50, Env::aikLinear}});
  EXPECT_FLOAT_EQ(EA::Evaluate(&Stepped, 2, 0, false, 6), 0.0f);
  EXPECT_FLOAT_EQ(EA::Evaluate(&Stepped, 6, 0, false, 6), 200.0f); // step from point 0
}

TEST(EngineAutomationEnvelope, LinearMidpointIsNotRoundedToAnInteger) {
  const Env E = Make({{0, 0, Env::aikLinear}, {8, 255, Env::aikLinear}});
  EXPECT_FLOAT_EQ(EA::Evaluate(&E, 4, 0, false, 6), 127.5f);
  EXPECT_FLOAT_EQ(EA::Evaluate(&E, 4, 0, false, 1), 127.5f);
}

TEST(EngineAutomationEnvelope, DegenerateTickCountsNeverDivideByZero) {
  const Env E = Make({{0, 10, Env::aikLinear}, {8, 90, Env::aikCubic}, {8, 30, Env::aikHermite}});
  for (int32_t Ticks : {0, -3})
    for (int32_t Row : {0, 4, 8, 20}) {
      const float V = EA::Evaluate(&E, Row, 1, false, Ticks);
      EXPECT_TRUE(std::isfinite(V)) << Ticks << "," << Row;
    }
  // Two points on one row: no interpolation between them.
  EXPECT_TRUE(std::isfinite(EA::Evaluate(&E, 8, 0, false, 6)));
}

TEST(EngineAutomationEnvelope, SetPointInsertsInRowOrderOrChangesTheExistingPoint) {
  Env E;
  EXPECT_EQ(EA::SetPoint(&E, 10, 1, 1), 0);
  EXPECT_EQ(EA::SetPoint(&E, 2, 2, 1), 0);
  EXPECT_EQ(EA::SetPoint(&E, 20, 3, 1), 2);
  EXPECT_EQ(EA::SetPoint(&E, 15, 4, 1), 2);
  EXPECT_EQ(E.Count, 4);
  const uint8_t Rows[] = {2, 10, 15, 20};
  const uint8_t Values[] = {2, 1, 4, 3};
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(E.Rows[I], Rows[I]);
    EXPECT_EQ(E.Values[I], Values[I]);
  }
  // Changing an existing row keeps the index and the count.
  EXPECT_EQ(EA::SetPoint(&E, 15, 99, Env::aikHermite), 2);
  EXPECT_EQ(E.Count, 4);
  EXPECT_EQ(E.Values[2], 99);
  EXPECT_EQ(E.Kinds[2], Env::aikHermite);

  // Values outside a byte are limited to it.
  EXPECT_EQ(EA::SetPoint(&E, 300, 999, 1), 4);
  EXPECT_EQ(E.Rows[4], 255);
  EXPECT_EQ(E.Values[4], 255);
  EXPECT_EQ(EA::SetPoint(&E, -4, -1, 1), 0);
  EXPECT_EQ(E.Rows[0], 0);
  EXPECT_EQ(E.Values[0], 0);
  EXPECT_EQ(EA::SetPoint(nullptr, 1, 1, 1), -1);
}

TEST(EngineAutomationEnvelope, FullEnvelopeRefusesNewRowsButAcceptsChanges) {
  // 256 points on rows 0..200 (the last rows repeated, as a file may hold them).
  Env E;
  for (int32_t I = 0; I < 256; ++I) {
    E.Rows[I] = static_cast<uint8_t>(I < 200 ? I : 200);
    E.Values[I] = 1;
  }
  E.Count = 256;
  EXPECT_EQ(EA::SetPoint(&E, 230, 5, 1), -1);
  EXPECT_EQ(E.Count, 256);
  EXPECT_EQ(EA::SetPoint(&E, 100, 5, 1), 100);
  EXPECT_EQ(E.Values[100], 5);
  // Of several points on a row the last one is changed.
  EXPECT_EQ(EA::SetPoint(&E, 200, 7, 1), 255);
  EXPECT_EQ(E.Values[200], 1);
}

TEST(EngineAutomationEnvelope, DeletePoint) {
  Env E = Make({{1, 10, 1}, {5, 50, 2}, {5, 55, 3}, {9, 90, 4}});
  EXPECT_EQ(EA::DeletePoint(&E, 7), -1);
  EXPECT_EQ(EA::DeletePoint(&E, 5), 1); // the first point on the row
  ASSERT_EQ(E.Count, 3);
  EXPECT_EQ(E.Values[1], 55);
  EXPECT_EQ(E.Rows[2], 9);
  EXPECT_EQ(E.Kinds[2], 4);
  EXPECT_EQ(EA::DeletePoint(nullptr, 5), -1);

  Env One = Make({{3, 30, 1}});
  EXPECT_EQ(EA::DeletePoint(&One, 3), 0);
  EXPECT_EQ(One.Count, 0);
  EXPECT_EQ(EA::Evaluate(&One, 3, 0, false, 6), -1.0f);
}

TEST(EngineAutomationLists, ClearedAutomationsAndTheirLists) {
  TEnginePluginAutomations Plugins;
  EXPECT_TRUE(Plugins.OwnsItems);
  TEnginePluginAutomation* P = Plugins.AddNew();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Plugins.Get(0), P);
  EXPECT_EQ(Plugins.Get(1), nullptr);
  EXPECT_EQ(Plugins.Get(-1), nullptr);
  EXPECT_EQ(P->Plugin, nullptr);
  EXPECT_EQ(P->Parameter, 0);
  P->Parameter = 5;
  EA::SetPoint(&P->Envelopes[272], 1, 1, 1);
  P->Clear();
  EXPECT_EQ(P->Parameter, 0);
  EXPECT_EQ(P->Envelopes[272].Count, 0);

  TEngineMIDIControllerAutomations Controllers;
  TEngineMIDIControllerAutomation* M = Controllers.AddNew();
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(Controllers.Get(0), M);
  EXPECT_EQ(M->PluginNumber, -1);
  EXPECT_EQ(M->LastValue, -1);
  EXPECT_EQ(M->Channel, 0);
  EXPECT_EQ(M->Controller, 0);
  M->Name = "Controller 7 at channel 1";
  M->PluginNumber = 3;
  M->LastValue = 64;
  EA::SetPoint(&M->Envelopes[0], 1, 1, 1);
  M->Clear();
  EXPECT_TRUE(M->Name.empty());
  EXPECT_EQ(M->PluginNumber, -1);
  EXPECT_EQ(M->LastValue, -1);
  EXPECT_EQ(M->Envelopes[0].Count, 0);
}

TEST(EngineAutomationLists, EnvelopeTableMakesEachPatternsEnvelopeOnce) {
  TEngineAutomationEnvelopeTable Table;
  // Made out of order, found by pattern number.
  for (const int32_t P : {200, 3, 272, 0}) EA::SetPoint(&Table[P], 1, P % 256, 0);
  TEngineAutomationEnvelope* Three = &Table[3];
  EXPECT_EQ(&Table[3], Three); // made once
  for (const int32_t P : {200, 3, 272, 0}) {
    ASSERT_NE(Table.Find(P), nullptr) << P;
    EXPECT_EQ(Table.Find(P)->Values[0], P % 256) << P;
  }
  for (const int32_t P : {-1, 1, 199, 201, 273}) EXPECT_EQ(Table.Find(P), nullptr) << P;
  const TEngineAutomationEnvelopeTable& Read = Table;
  EXPECT_EQ(Read[5].Count, 0);
  EXPECT_EQ(Table.Find(5), nullptr); // reading makes nothing
  EXPECT_THROW(Table[273], std::out_of_range);
  EXPECT_THROW(Table[-1], std::out_of_range);
  EXPECT_EQ(Table.Find(273), nullptr);
  // Copies are deep.
  TEngineAutomationEnvelopeTable Copy = Table;
  EA::SetPoint(&Copy[3], 1, 9, 0);
  EA::SetPoint(&Copy[4], 1, 9, 0);
  EXPECT_EQ(Table.Find(3)->Values[0], 3);
  EXPECT_EQ(Table.Find(4), nullptr);
  EXPECT_EQ(Copy.Find(200)->Values[0], 200);
  EXPECT_NE(Copy.Find(200), Table.Find(200));
  Table.Clear();
  for (const int32_t P : {200, 3, 272, 0}) EXPECT_EQ(Table.Find(P), nullptr) << P;
  EXPECT_NE(Copy.Find(272), nullptr);
}

} // namespace

}  // namespace EngineAutomationTest
