// Tests of the routing graph as a data structure: default graph, connect rules, numbering, removal, lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/EngineTypes.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "playback/EngineMIDIManager.h"
#include "song/EngineMIDIConfiguration.h"

namespace ModularGraphTest {

namespace {

using Op = TEngineModularOperator;

// Makes an operator with a null constructor argument and hands it to the graph. The raw pointer is
// taken before the move, which empties P. It stays usable as long as the graph keeps the operator.
template <class T>
T* Add(TEngineModularManager& M) {
  auto P = std::make_unique<T>(nullptr);
  T* Raw = P.get();
  EXPECT_GE(M.AddOperator(std::move(P)), 0);
  return Raw;
}

// Keeps the list's order and its duplicates, so a comparison with a vector also checks where a
// link was inserted. A placeholder gives a null entry.
std::vector<Op*> Ops(const TEngineModularOperatorConnectionList& L) {
  std::vector<Op*> R;
  for (int32_t I = 0; I < L.GetCount(); ++I) R.push_back(L.Get(I)->Operator);
  return R;
}

// Every operator with the operators and edges of its links, in list order.
struct Snapshot {
  // One row for each operator: itself, its input operators, its output operators, then the edges
  // of both lists, inputs first.
  std::vector<std::tuple<Op*, std::vector<Op*>, std::vector<Op*>, std::vector<Op*>>> Rows;
  // Compares addresses and their order. Other state, such as the graph's Dirty flag, is not part
  // of it and needs its own check.
  bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const TEngineModularManager& M) {
  Snapshot S;
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    Op* O = M.GetOperator(I);
    std::vector<Op*> Edges;
    for (auto* L : {&O->Inputs, &O->Outputs})
      for (int32_t K = 0; K < L->GetCount(); ++K) Edges.push_back(L->Get(K)->Connection);
    S.Rows.emplace_back(O, Ops(O->Inputs), Ops(O->Outputs), Edges);
  }
  return S;
}

// Checks types, order, links, positions and owner of the three default operators. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void ExpectDefaultGraph(const TEngineModularManager& M) {
  ASSERT_EQ(M.GetCount(), 3);
  auto* F = dynamic_cast<TEngineModularFinalOutOperator*>(M.GetOperator(0));
  auto* Ma = dynamic_cast<TEngineModularMasterOperator*>(M.GetOperator(1));
  auto* E = dynamic_cast<TEngineModularConnectionOperator*>(M.GetOperator(2));
  ASSERT_TRUE(F && Ma && E);
  EXPECT_EQ(M.FinalOut, F);
  EXPECT_EQ(M.Master, Ma);
  EXPECT_EQ(E->GetSource(), Ma);
  EXPECT_EQ(E->GetTarget(), F);
  ASSERT_EQ(Ma->Outputs.GetCount(), 1);
  EXPECT_EQ(Ma->Outputs.Get(0)->Operator, F);
  EXPECT_EQ(Ma->Outputs.Get(0)->Connection, E);
  // The flag tells which side's list the entry is in: false in the master's outputs, true in the
  // final output's inputs, though both describe the same link.
  EXPECT_FALSE(Ma->Outputs.Get(0)->IsInput);
  ASSERT_EQ(F->Inputs.GetCount(), 1);
  EXPECT_EQ(F->Inputs.Get(0)->Operator, Ma);
  EXPECT_EQ(F->Inputs.Get(0)->Connection, E);
  EXPECT_TRUE(F->Inputs.Get(0)->IsInput);
  EXPECT_EQ(Ma->Inputs.GetCount(), 0);
  EXPECT_EQ(F->Outputs.GetCount(), 0);
  EXPECT_EQ(F->X, -120.0f);
  EXPECT_EQ(F->Y, -16.0f);
  EXPECT_EQ(Ma->X, 24.0f);
  EXPECT_EQ(Ma->Y, -16.0f);
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(M.GetOperator(I)->Manager, &M);
  // Callers that rebuild the graph clear Dirty first, so that this shows the rebuild set it.
  EXPECT_TRUE(M.Dirty);
}

TEST(ModularGraph, CreateBuildsTheDefaultGraphWithEngineDefaults) {
  TEngineModularManager M(nullptr, false);
  ExpectDefaultGraph(M);
  EXPECT_FALSE(M.KeepBuffers);
  EXPECT_EQ(M.SampleRate, 44100);
  EXPECT_EQ(M.BlockSize, 2048);
  EXPECT_EQ(M.Channels, 2);
  EXPECT_EQ(M.Tempo, 125);
  EXPECT_EQ(M.TempoFraction, 0);
  // Nodes got the manager's rate and buffers; the edge has none.
  EXPECT_EQ(M.FinalOut->SampleRate, 44100);
  EXPECT_EQ(M.FinalOut->OutputBuffers.Channels, 2);
  EXPECT_EQ(M.FinalOut->OutputBuffers.Frames, 2048);
  EXPECT_EQ(M.GetOperator(2)->OutputBuffers.Channels, 0);
  // Valid indexes here are 0 to 2. One past the end and a negative one both give null and do not
  // fail.
  EXPECT_EQ(M.GetOperator(3), nullptr);
  EXPECT_EQ(M.GetOperator(-1), nullptr);
}

TEST(ModularGraph, FreeOperatorsRestoresTheDefaultGraph) {
  TEngineModularManager M(nullptr, true);
  EXPECT_TRUE(M.KeepBuffers);
  auto* A = Add<TEngineModularEffectOperator>(M);
  ASSERT_TRUE(M.Master->ConnectTo(A));
  M.RemoveOperator(M.FinalOut); // even without its sink the graph comes back whole
  EXPECT_EQ(M.FinalOut, nullptr);
  // Cleared after the edits above, which may have set it, so the check in ExpectDefaultGraph
  // speaks for FreeOperators alone.
  M.Dirty = false;
  M.FreeOperators();
  ExpectDefaultGraph(M);
}

// The list gives a MIDI manager of its own to every operator it adds that
// the tracker's MIDI reaches through one (the master, channel operators and
// MIDI output devices), a new one each time; the others hold none.
TEST(ModularGraph, AddedOperatorsGetAFreshMIDIManager) {
  TEngineModularChannelOperator Outside(nullptr);
  EXPECT_EQ(Outside.MIDIManager, nullptr);
  Outside.Reset(); // an operator outside any graph has nothing to end

  TEngineModularManager M(nullptr, false);
  TEngineMIDIConfiguration Blank;
  TEngineChannel Voice{0, false, 0};
  // Plays a note through the operator's manager, which leaves it in a used state. A manager handed
  // on to another operator would then fail the checks in Expect.
  auto NoteOn = [&](Op* O) { O->MIDIManager->NoteEvent(&Voice, 0, 5, 0xC000, 255, 255, 61, 64, &Voice, true, Blank); };
  // Holds for a manager that has played nothing yet. It must also write into the very list its
  // operator returns, which is why the two lists are compared by address.
  auto Expect = [&](Op* O) {
    ASSERT_NE(O->MIDIManager, nullptr);
    EXPECT_EQ(&O->MIDIManager->GetEvents(), &O->GetMIDIEvents());
    EXPECT_EQ(O->MIDIManager->SoloChannel, -1);
    EXPECT_EQ(O->MIDIManager->GetChannelState(0).Program, -1);
    EXPECT_EQ(O->MIDIManager->GetChannelState(0).NoteOn[60], 0);
  };
  const auto ExpectDefault = [&] {
    Expect(M.Master);
    EXPECT_EQ(M.FinalOut->MIDIManager, nullptr);
    // The predicate accepts anything, so the type alone selects. The default graph has a single
    // edge to find.
    const auto* Edge = M.FindOperatorOf<TEngineModularConnectionOperator>([](const auto&) { return true; });
    ASSERT_NE(Edge, nullptr);
    EXPECT_EQ(Edge->MIDIManager, nullptr);
  };
  ExpectDefault();

  auto* A = Add<TEngineModularChannelOperator>(M);
  Expect(A);
  NoteOn(A);
  // A second trace besides the note: if a later operator got this manager, its SoloChannel would
  // be 2 and not -1.
  A->MIDIManager->SoloChannel = 2;
  M.RemoveOperator(A);
  // The second round starts from a rebuilt graph, so it shows that a master made by FreeOperators
  // gets a fresh manager just like the first one.
  for (int32_t Round = 0; Round < 2; ++Round) {
    NoteOn(M.Master);
    M.FreeOperators();
    ExpectDefault();
  }
  Expect(Add<TEngineModularMIDIOutDeviceOperator>(M));
  auto* B = Add<TEngineModularChannelOperator>(M);
  Expect(B);
  NoteOn(B);
  EXPECT_EQ(B->GetMIDIEvents().GetCount(), 3) << "program, bend and note go to the new operator's list";
  // The list held three events; the reset adds one for the note still sounding, which makes four.
  B->Reset();
  EXPECT_EQ(B->GetMIDIEvents().GetCount(), 4) << "a reset ends the note it started";
  for (Op* Plain : {static_cast<Op*>(Add<TEngineModularEffectOperator>(M)),
                    static_cast<Op*>(Add<TEngineModularInstrumentOperator>(M))}) {
    EXPECT_EQ(Plain->MIDIManager, nullptr);
    // Without a manager there is no note to end, so the event list stays empty.
    Plain->Reset();
    EXPECT_EQ(Plain->GetMIDIEvents().GetCount(), 0);
  }
}

// A small graph for the connect rules: F, Ma (default graph), plugins A, B, C,
// D, channel Ch, with links A->B->C->D.
struct RuleGraph {
  TEngineModularManager M{nullptr, false};
  // The cases below name their operators by these keys. "nil" maps to a null pointer, so looking
  // it up succeeds and gives null.
  std::map<std::string, Op*> N;
  // Added to no graph, so this object keeps owning it.
  std::unique_ptr<TEngineModularEffectOperator> Outside = std::make_unique<TEngineModularEffectOperator>(nullptr);
  // A second graph, whose master belongs to a manager but not to M.
  TEngineModularManager Other{nullptr, false};
  RuleGraph() {
    N["F"] = M.FinalOut;
    N["Ma"] = M.Master;
    N["A"] = Add<TEngineModularEffectOperator>(M);
    N["B"] = Add<TEngineModularInternalEffectOperator>(M);
    N["C"] = Add<TEngineModularAmpiferOperator>(M);
    N["D"] = Add<TEngineModularInstrumentOperator>(M);
    N["Ch"] = Add<TEngineModularChannelOperator>(M);
    N["Mo"] = Add<TEngineModularMIDIOutDeviceOperator>(M);
    // The default graph's edge from the master to the final output; it keeps index 2 because later
    // operators are appended.
    N["Edge"] = M.GetOperator(2);
    N["nil"] = nullptr;
    N["outside"] = Outside.get();
    N["foreign"] = Other.Master;
    // These links make the chain in which the cycle cases close a loop: D to A would run A, B, C,
    // D and back to A, while A to C skips B and closes nothing.
    EXPECT_TRUE(N["A"]->ConnectTo(N["B"]));
    EXPECT_TRUE(N["B"]->ConnectTo(N["C"]));
    EXPECT_TRUE(N["C"]->ConnectTo(N["D"]));
  }
};

// Each case asks CanConnectTo, then calls ConnectTo, and both must give the same answer. A refusal
// must leave the graph as it was; an accepted link must add exactly one edge and one entry at each
// end.
TEST(ModularGraph, ConnectRules) {
  const struct {
    const char* Source;
    const char* Target;
    bool Accepted;
    const char* Why;
  } Cases[] = {
      {"A", "A", false, "self"},
      {"Ma", "F", false, "duplicate"},
      {"A", "B", false, "duplicate of a link made by ConnectTo"},
      {"B", "A", false, "reverse duplicate"},
      {"A", "Ch", false, "into a channel operator"},
      {"Ma", "Ch", false, "into a channel operator"},
      {"F", "A", false, "out of the final output"},
      {"A", "nil", false, "nil target"},
      {"C", "A", false, "closes a cycle of three"},
      {"D", "A", false, "closes a cycle of four"},
      {"D", "B", false, "closes a cycle of three further down"},
      {"Edge", "A", false, "an edge as source"},
      {"A", "Edge", false, "an edge as target"},
      {"A", "outside", false, "target in no graph"},
      {"outside", "A", false, "source in no graph"},
      {"A", "foreign", false, "target in another graph"},
      {"Ch", "A", true, "out of a channel operator"},
      {"Ma", "A", true, "master into a plugin"},
      {"D", "F", true, "into the final output"},
      {"A", "C", true, "a shortcut over the chain (no cycle)"},
      {"A", "D", true, "a longer shortcut"},
      {"Ch", "F", true, "channel straight out"},
      {"D", "Mo", true, "into a MIDI-out device"},
      {"Mo", "F", true, "out of a MIDI-out device"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Source) + " -> " + C.Target + ": " + C.Why);
    // Built anew for each case, so a link accepted in one cannot turn a later one into a duplicate
    // or a cycle.
    RuleGraph G;
    Op* S = G.N.at(C.Source);
    Op* T = G.N.at(C.Target);
    Snapshot Before = Take(G.M);
    // Clears the graph's flag and keeps the same false as the value expected after a refusal.
    bool Dirty = (G.M.Dirty = false);
    // Asked before the link is made, since afterwards the same question would be about a
    // duplicate.
    EXPECT_EQ(S->CanConnectTo(T), C.Accepted);
    EXPECT_EQ(S->ConnectTo(T), C.Accepted);
    if (!C.Accepted) {
      EXPECT_TRUE(Take(G.M) == Before) << "a refused link changed the graph";
      EXPECT_EQ(G.M.Dirty, Dirty);
      continue;
    }
    ASSERT_EQ(G.M.GetCount(), static_cast<int32_t>(Before.Rows.size()) + 1);
    // The edge of a new link is appended, so it is the last operator.
    auto* E = dynamic_cast<TEngineModularConnectionOperator*>(G.M.GetOperator(G.M.GetCount() - 1));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->GetSource(), S);
    EXPECT_EQ(E->GetTarget(), T);
    EXPECT_TRUE(S->HasOutputTo(T));
    // A link has one direction; the target does not count the source among its outputs.
    EXPECT_FALSE(T->HasOutputTo(S));
    EXPECT_EQ(S->Outputs.Get(S->Outputs.GetCount() - 1)->Operator, T);
    EXPECT_EQ(T->Inputs.Get(T->Inputs.GetCount() - 1)->Operator, S);
    // Just the input entry is checked for its edge. The output entry gets its edge when
    // RelinkConnections runs.
    EXPECT_EQ(T->Inputs.Get(T->Inputs.GetCount() - 1)->Connection, E);
    EXPECT_TRUE(G.M.Dirty);
    // Linking again is now a duplicate.
    EXPECT_FALSE(S->ConnectTo(T));
  }
}

TEST(ModularGraph, RelinkStoresEachEdgeInBothEnds) {
  RuleGraph G;
  Op* A = G.N["A"];
  Op* B = G.N["B"];
  // The edge is reached from the target's side, because ConnectTo leaves the source's entry
  // without one.
  auto* E = dynamic_cast<TEngineModularConnectionOperator*>(B->Inputs.Get(0)->Connection);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(A->Outputs.Get(0)->Connection, nullptr); // set only by the relink step
  // Fills in the missing edge on the source's side and leaves the target's side as it was.
  G.M.RelinkConnections();
  EXPECT_EQ(A->Outputs.Get(0)->Connection, E);
  EXPECT_EQ(B->Inputs.Get(0)->Connection, E);
  EXPECT_FALSE(A->HasOutputTo(nullptr));
}

TEST(ModularGraph, PluginNumbersAreTheLowestFree) {
  TEngineModularManager M(nullptr, false);
  auto* P0 = Add<TEngineModularEffectOperator>(M);
  auto* Amp = Add<TEngineModularAmpiferOperator>(M); // takes no number
  auto* P1 = Add<TEngineModularInternalInstrumentOperator>(M);
  // Gets 2 although it is the fourth operator added, because the amplifier between took no number.
  auto* P2 = Add<TEngineModularMIDIOutDeviceOperator>(M);
  EXPECT_EQ(P0->PluginNumber, 0);
  EXPECT_EQ(P1->PluginNumber, 1);
  EXPECT_EQ(P2->PluginNumber, 2);
  // The number is kept twice, in the operator and in its plugin slot, and adding sets both.
  EXPECT_EQ(P2->Plugin->PluginNumber, 2);
  (void)Amp;

  // After removals the gaps are filled lowest first.
  M.RemoveOperator(P1);
  M.RemoveOperator(P0);
  auto* Q0 = Add<TEngineModularInstrumentOperator>(M);
  auto* Q1 = Add<TEngineModularEffectOperator>(M);
  // Only 2 was still taken after the removals. The two operators before this one filled 0 and 1,
  // so the lowest free number is now 3.
  auto* Q3 = Add<TEngineModularEffectOperator>(M);
  EXPECT_EQ(Q0->PluginNumber, 0);
  EXPECT_EQ(Q1->PluginNumber, 1);
  EXPECT_EQ(Q3->PluginNumber, 3);
  EXPECT_EQ(Q3->Plugin->PluginNumber, 3);

  // A number set after adding (as a reader does) is respected by later ones;
  // negative numbers block nothing.
  Q0->PluginNumber = 7;
  Q1->PluginNumber = -4;
  // The numbers in use are now 7, -4, 2 and 3. Zero is free again, and after it 1.
  auto* R = Add<TEngineModularEffectOperator>(M);
  EXPECT_EQ(R->PluginNumber, 0);
  auto* S = Add<TEngineModularEffectOperator>(M);
  EXPECT_EQ(S->PluginNumber, 1);
}

TEST(ModularGraph, RemovingAnOperatorTakesItsEdgesAndLinks) {
  TEngineModularManager M(nullptr, false);
  Op* F = M.FinalOut;
  Op* Ma = M.Master;
  auto* A = Add<TEngineModularEffectOperator>(M);
  auto* Ch = Add<TEngineModularChannelOperator>(M);
  auto* Amp = Add<TEngineModularAmpiferOperator>(M);
  ASSERT_TRUE(Ma->ConnectTo(A));
  ASSERT_TRUE(Ch->ConnectTo(A));
  ASSERT_TRUE(A->ConnectTo(F));
  ASSERT_TRUE(Ch->ConnectTo(Amp));
  M.RelinkConnections();
  // Three default operators, three added ones and one edge for each of the four new links.
  ASSERT_EQ(M.GetCount(), 10);
  // Read beforehand, since RemoveOperator returns the index the operator had and A can't be looked
  // up afterwards.
  int32_t IndexOfA = M.IndexOf(A);

  M.Dirty = false;
  EXPECT_EQ(M.RemoveOperator(A), IndexOfA);
  EXPECT_TRUE(M.Dirty);
  // Left: F, Ma, edge Ma->F, Ch, Amp, edge Ch->Amp.
  ASSERT_EQ(M.GetCount(), 6);
  EXPECT_EQ(M.IndexOf(A), -1);
  EXPECT_EQ(Ops(Ma->Outputs), std::vector<Op*>{F});
  EXPECT_EQ(Ops(F->Inputs), std::vector<Op*>{Ma});
  EXPECT_EQ(Ops(Ch->Outputs), std::vector<Op*>{Amp});
  // An edge left behind with a removed end would hold a pointer to a freed operator, so both ends
  // of each remaining edge must still be in the list.
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    auto* E = dynamic_cast<TEngineModularConnectionOperator*>(M.GetOperator(I));
    if (E == nullptr) continue;
    EXPECT_NE(M.IndexOf(E->GetSource()), -1);
    EXPECT_NE(M.IndexOf(E->GetTarget()), -1);
  }
}

// The form that hands the removed operators over: the same graph is left, and the
// operator and its three edges live on in the caller's list, freed only with it.
TEST(ModularGraph, RemovingIntoAListHandsOverTheOperatorAndItsEdges) {
  TEngineModularManager M(nullptr, false);
  auto* A = Add<TEngineModularEffectOperator>(M);
  auto* Ch = Add<TEngineModularChannelOperator>(M);
  ASSERT_TRUE(M.Master->ConnectTo(A));
  ASSERT_TRUE(Ch->ConnectTo(A));
  ASSERT_TRUE(A->ConnectTo(M.FinalOut));
  M.RelinkConnections();
  // Three default operators, two added ones and three edges.
  ASSERT_EQ(M.GetCount(), 8);
  // Only a difference is expected after the removal, not a particular step.
  const uint64_t Generation = M.GetGeneration();

  // Declared after M, so the operators it takes over are freed before the manager is.
  std::vector<std::unique_ptr<TEngineModularOperator>> Removed;
  // The index A had, behind the three default operators.
  EXPECT_EQ(M.RemoveOperator(A, Removed), 3);
  ASSERT_EQ(M.GetCount(), 4); // F, Ma, edge Ma->F, Ch
  EXPECT_NE(M.GetGeneration(), Generation);
  EXPECT_EQ(Ops(M.Master->Outputs), std::vector<Op*>{M.FinalOut});
  EXPECT_EQ(Ch->Outputs.GetCount(), 0);
  // A and its three edges, which matches the drop from 8 operators to 4.
  ASSERT_EQ(Removed.size(), 4u);
  int32_t Edges = 0;
  for (const auto& R : Removed) {
    EXPECT_EQ(M.IndexOf(R.get()), -1);
    Edges += dynamic_cast<TEngineModularConnectionOperator*>(R.get()) != nullptr ? 1 : 0;
  }
  EXPECT_EQ(Edges, 3);
  // The operator comes after its edges in the list. A is still alive here, owned by Removed, so
  // the next call can be given its pointer.
  EXPECT_EQ(Removed.back().get(), A);
  EXPECT_EQ(M.RemoveOperator(A, Removed), -1); // gone from the list: nothing more
  EXPECT_EQ(Removed.size(), 4u);
}

// Removing the edge empties the link entries at both ends but leaves the two operators in place,
// and nothing of the old link blocks a new one.
TEST(ModularGraph, RemovingAnEdgeUnlinksBothEndsOnly) {
  TEngineModularManager M(nullptr, false);
  Op* E = M.GetOperator(2);
  EXPECT_EQ(M.RemoveOperator(E), 2);
  ASSERT_EQ(M.GetCount(), 2);
  EXPECT_EQ(M.Master->Outputs.GetCount(), 0);
  EXPECT_EQ(M.FinalOut->Inputs.GetCount(), 0);
  EXPECT_EQ(M.FinalOut, M.GetOperator(0));
  // The two ends can be linked again.
  EXPECT_TRUE(M.Master->ConnectTo(M.FinalOut));
}

TEST(ModularGraph, RemovingWhatIsNotInTheListChangesNothing) {
  TEngineModularManager M(nullptr, false);
  // Lives on the stack and was never added, so the graph must neither find it nor take it over.
  TEngineModularAmpiferOperator Loose(nullptr);
  Snapshot Before = Take(M);
  M.Dirty = false;
  EXPECT_EQ(M.RemoveOperator(&Loose), -1);
  EXPECT_EQ(M.RemoveOperator(nullptr), -1);
  EXPECT_TRUE(Take(M) == Before);
  EXPECT_FALSE(M.Dirty);
}

TEST(ModularGraph, RemovingTheSinkOrMasterClearsTheManagersReference) {
  TEngineModularManager M(nullptr, false);
  M.RemoveOperator(M.Master);
  EXPECT_EQ(M.Master, nullptr);
  // The edge to the final output goes with the master, so one of three operators is left.
  ASSERT_EQ(M.GetCount(), 1);
  EXPECT_EQ(M.FinalOut->Inputs.GetCount(), 0);
  M.RemoveOperator(M.FinalOut);
  EXPECT_EQ(M.FinalOut, nullptr);
  EXPECT_EQ(M.GetCount(), 0);
}

// Whatever a damaged file linked together, removal leaves no link to a freed operator.
TEST(ModularGraph, RemovalInADamagedGraphLeavesNoDanglingLink) {
  TEngineModularManager M(nullptr, false);
  auto* A = Add<TEngineModularAmpiferOperator>(M);
  Op* Previous = A;
  for (int I = 0; I < 2000; ++I) { // edges whose source is the edge before
    auto* E = Add<TEngineModularConnectionOperator>(M);
    // Sets the ends directly, past the rules of ConnectTo, which refuses an edge as source or
    // target.
    E->SetSource(Previous);
    E->SetTarget(M.FinalOut);
    Previous = E;
  }
  // An entry made by hand: it names A as the target but carries the last edge of the chain, whose
  // own ends are different. Removal can't rely on an edge and its link entries agreeing.
  M.Master->Outputs.Add(A, dynamic_cast<TEngineModularConnectionOperator*>(Previous));
  // A separate list from Inputs, which has to lose its entry for A as well.
  M.FinalOut->LocalInputs.Add(A);
  M.RemoveOperator(A);
  EXPECT_EQ(M.FinalOut->LocalInputs.GetCount(), 0);
  M.RemoveOperator(M.GetOperator(3)); // an edge that is now the chain's head
  // Whatever operator or edge a remaining link names must still be in the graph's list. An entry
  // without an edge is allowed.
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    Op* O = M.GetOperator(I);
    for (auto* L : {&O->Inputs, &O->Outputs})
      for (int32_t K = 0; K < L->GetCount(); ++K) {
        EXPECT_GE(M.IndexOf(L->Get(K)->Operator), 0);
        if (L->Get(K)->Connection != nullptr) {
          EXPECT_GE(M.IndexOf(L->Get(K)->Connection), 0);
        }
      }
  }
}

TEST(ModularGraph, Lookups) {
  TEngineModularManager M(nullptr, false);
  auto* A = Add<TEngineModularEffectOperator>(M);
  auto* B = Add<TEngineModularInternalEffectOperator>(M);
  auto* Mo = Add<TEngineModularMIDIOutDeviceOperator>(M);
  auto* Dup = Add<TEngineModularInstrumentOperator>(M);
  Dup->PluginNumber = 1; // same stored number as B: the first in list order wins
  // The channels are just distinct addresses of integers, so the lookups may compare these
  // pointers but must not read through them.
  int ChannelObjects[3] = {};
  auto Channel = [&](int I) { return reinterpret_cast<TEngineChannel*>(&ChannelObjects[I]); };
  auto* C0 = Add<TEngineModularChannelOperator>(M);
  auto* C1 = Add<TEngineModularChannelOperator>(M);
  auto* C1b = Add<TEngineModularChannelOperator>(M);
  C0->Channel = Channel(0);
  C1->Channel = Channel(1);
  C1b->Channel = Channel(1);

  EXPECT_EQ(M.FindPluginOperatorByNumber(0), A);
  EXPECT_EQ(M.FindPluginOperatorByNumber(1), B);
  EXPECT_EQ(M.FindPluginOperatorByNumber(2), Mo);
  EXPECT_EQ(M.FindPluginOperatorByNumber(9), nullptr);
  // Returns the plugin slot, where FindPluginOperatorByNumber returns the operator that owns it.
  EXPECT_EQ(M.FindPluginByNumber(1), B->Plugin.get());
  EXPECT_EQ(M.FindPluginByNumber(-1), nullptr);
  EXPECT_EQ(M.FindPluginOperator(Dup->Plugin.get()), Dup);
  EXPECT_EQ(M.GetPluginNumber(Mo->Plugin.get()), 2);
  // The number comes from the operator's stored value, here the one set by hand above, and not
  // from its place in the list.
  EXPECT_EQ(M.GetPluginNumber(Dup->Plugin.get()), 1);
  TEnginePlugin Foreign;
  EXPECT_EQ(M.GetPluginNumber(&Foreign), -1);
  EXPECT_EQ(M.GetPluginNumber(nullptr), -1);
  EXPECT_EQ(M.FindPluginOperator(nullptr), nullptr);

  EXPECT_EQ(M.FindChannelOperator(Channel(0)), C0);
  // C1 and C1b share this channel; the first in list order is found.
  EXPECT_EQ(M.FindChannelOperator(Channel(1)), C1);
  EXPECT_EQ(M.FindChannelOperator(Channel(2)), nullptr);
  EXPECT_EQ(M.FindChannelOperator(nullptr), nullptr);
  EXPECT_TRUE(M.HasChannelOperator(Channel(1)));
  EXPECT_FALSE(M.HasChannelOperator(Channel(2)));

  EXPECT_EQ(M.IndexOf(C1b), M.GetCount() - 1);
  EXPECT_EQ(M.IndexOf(nullptr), -1);
}

// Gives four distinct addresses to serve as channels. The callbacks below read the first two as
// kind 0 and the last two as kind 1, with index 0 and 1 in each.
struct FakeSong {
  int Channels[4] = {};
  TEngineChannel* Get(int I) { return reinterpret_cast<TEngineChannel*>(&Channels[I]); }
};

TEST(ModularGraph, ChannelMappingCallbacks) {
  TEngineModularManager M(nullptr, false);
  FakeSong Song;
  // Starts away from -1, so the checks show that the call wrote both values although no callback
  // is set.
  int32_t Index = 5, Kind = 5;
  M.CallChannelToIndex(Song.Get(1), Index, Kind);
  EXPECT_EQ(Index, -1);
  EXPECT_EQ(Kind, -1);
  EXPECT_EQ(M.CallIndexToChannel(1, 0), nullptr);

  M.ChannelToIndexContext = &Song;
  // The lambda captures nothing and gets its song through the context pointer. Channel 3 becomes
  // index 3 % 2 = 1 and kind 3 / 2 = 1. For an unknown channel it writes nothing.
  M.ChannelToIndex = [](void* Ctx, TEngineChannel* Channel, int32_t& I, int32_t& K) {
    auto* S = static_cast<FakeSong*>(Ctx);
    for (int N = 0; N < 4; ++N)
      if (S->Get(N) == Channel) {
        I = N % 2;
        K = N / 2;
      }
  };
  M.IndexToChannelContext = &Song;
  // The reverse of the mapping above: index 0 of kind 1 is channel 1 * 2 + 0 = 2. Values outside 0
  // and 1 give null before the array is touched.
  M.IndexToChannel = [](void* Ctx, int32_t I, int32_t K) -> TEngineChannel* {
    if (I < 0 || I > 1 || K < 0 || K > 1) return nullptr;
    return static_cast<FakeSong*>(Ctx)->Get(K * 2 + I);
  };
  M.CallChannelToIndex(Song.Get(3), Index, Kind);
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(Kind, 1);
  int Stranger = 0;
  // Both variables still hold 1 from the call before, and the callback leaves them alone for this
  // address. The -1 must therefore come from CallChannelToIndex itself.
  M.CallChannelToIndex(reinterpret_cast<TEngineChannel*>(&Stranger), Index, Kind);
  EXPECT_EQ(Index, -1);
  EXPECT_EQ(Kind, -1);
  EXPECT_EQ(M.CallIndexToChannel(0, 1), Song.Get(2));
  EXPECT_EQ(M.CallIndexToChannel(2, 0), nullptr);
}

TEST(ModularGraph, BroadcastsReachEveryOperator) {
  TEngineModularManager M(nullptr, false);
  auto* A = Add<TEngineModularEffectOperator>(M);
  auto* Mo = Add<TEngineModularMIDIOutDeviceOperator>(M);
  // Set after the operators were added, so the new rate has to be passed on to each of them, the
  // edge included.
  M.SetSampleRate(48000);
  M.SetBufferSize(64, 4);
  for (int32_t I = 0; I < M.GetCount(); ++I) EXPECT_EQ(M.GetOperator(I)->SampleRate, 48000);
  EXPECT_EQ(A->OutputBuffers.Frames, 64);
  EXPECT_EQ(A->OutputBuffers.Channels, 4);
  EXPECT_EQ(A->RenderBuffers.Channels, 4);
  EXPECT_EQ(A->PluginBuffers.Frames, 64);
  EXPECT_EQ(M.GetOperator(2)->OutputBuffers.Channels, 0); // the edge keeps none
  // An operator added later takes the current format.
  auto* Amp = Add<TEngineModularAmpiferOperator>(M);
  EXPECT_EQ(Amp->SampleRate, 48000);
  EXPECT_EQ(Amp->OutputBuffers.Frames, 64);

  // Marks the last frame of the last channel, beyond the 32 frames cleared below; frame 10 of the
  // first channel lies within them.
  A->OutputBuffers.Data[3][63] = 1.0f;
  A->OutputBuffers.Data[0][10] = 1.0f;
  M.InvalidateAndClearAll(32);
  EXPECT_TRUE(A->Pending);
  EXPECT_EQ(A->OutputBuffers.Data[0][10], 0.0f);
  EXPECT_EQ(A->OutputBuffers.Data[3][63], 1.0f); // only the block's frames are cleared

  EXPECT_TRUE(M.SetPosition(12345));
  EXPECT_EQ(Mo->Position, 12345);
  // Cleared so that the next check shows ResetOperators asking for a graph update.
  M.Dirty = false;
  M.ResetOperators();
  EXPECT_TRUE(M.Dirty);
  // No MIDI output device can be open, so nothing is ever sent.
  EXPECT_FALSE(M.QueueMIDIOut());
  EXPECT_FALSE(M.SendDueMIDIOut(1000));
  EXPECT_FALSE(M.SendAllMIDIOut());
  EXPECT_FALSE(M.MIDIOutAllNotesOff());
  EXPECT_EQ(Mo->Device, -1);
  EXPECT_TRUE(Mo->Bypass);
}

// Process does its work when the operator is pending and clears that mark, so a second call in the
// same block returns false. An operator that feeds several others is thus not run again for each
// of them.
TEST(ModularGraph, ProcessRunsOncePerInvalidation) {
  TEngineModularManager M(nullptr, false);
  Op* Edge = M.GetOperator(2);
  EXPECT_FALSE(Edge->Process(16)); // never invalidated
  M.InvalidateAll();
  EXPECT_TRUE(Edge->Process(16));
  EXPECT_FALSE(Edge->Process(16));
  EXPECT_FALSE(Edge->Pending);
}

TEST(ModularGraph, OperatorsOfEveryStoredType) {
  // Goes through every value a stored byte can have, so unknown codes are shown to give null.
  for (int Code = 0; Code < 256; ++Code) {
    auto O = EngineModular::CreateOperator(static_cast<uint8_t>(Code), nullptr);
    if (Code >= 1 && Code <= 10) {
      ASSERT_NE(O, nullptr) << Code;
      EXPECT_EQ(O->GetTypeCode(), Code);
      // The final output and the master start at the positions of the default graph; the other
      // types start at 0.
      EXPECT_EQ(O->X, Code == EngineModular::TypeFinalOut ? -120.0f : Code == EngineModular::TypeMaster ? 24.0f : 0.0f);
      EXPECT_EQ(O->Width, 96.0f);
      EXPECT_EQ(O->Height, 32.0f);
      EXPECT_EQ(O->State, EngineModular::StateOn);
      bool IsPlugin = dynamic_cast<TEngineModularPluginOperator*>(O.get()) != nullptr;
      EXPECT_EQ(IsPlugin, Code == 5 || Code == 6 || Code == 8 || Code == 9 || Code == 10) << Code;
      // Internal plugins are a subset of the plugin types above: 9 and 10 satisfy both casts,
      // while 5, 6 and 8 satisfy just the first.
      bool IsInternal = dynamic_cast<TEngineModularInternalPluginOperator*>(O.get()) != nullptr;
      EXPECT_EQ(IsInternal, Code == 9 || Code == 10) << Code;
    } else {
      EXPECT_EQ(O, nullptr) << Code;
    }
  }
  // The abstract plugin classes are stored as code 0.
  EXPECT_EQ(TEngineModularPluginOperator(nullptr).GetTypeCode(), 0);
  EXPECT_EQ(TEngineModularInternalPluginOperator(nullptr).GetTypeCode(), 0);
  TEngineModularChannelOperator Ch(nullptr);
  EXPECT_EQ(Ch.ChannelIndex, -1);
  EXPECT_EQ(Ch.ChannelKind, -1);
  EXPECT_EQ(Ch.MixerFrames, -1);
  EXPECT_EQ(TEngineModularAmpiferOperator(nullptr).Gain, 1.0f);
}

TEST(ModularGraph, ClearingAnOperatorDropsItsLinksAndBinding) {
  TEngineModularChannelOperator Ch(nullptr);
  TEngineModularAmpiferOperator Amp(nullptr);
  // Entered on one side only and without an edge, which is enough for Clear, as it empties the
  // operator's own lists.
  Ch.Outputs.Add(&Amp);
  Ch.Inputs.AddPlaceholder(4);
  Ch.ChannelIndex = 3;
  Ch.ChannelKind = 1;
  Ch.Clear();
  EXPECT_EQ(Ch.Inputs.GetCount(), 0);
  EXPECT_EQ(Ch.Outputs.GetCount(), 0);
  EXPECT_EQ(Ch.ChannelIndex, -1);
  EXPECT_EQ(Ch.ChannelKind, -1);
  // A cleared operator is left marked for processing.
  EXPECT_TRUE(Ch.Pending);
}

TEST(ModularGraph, LinkListsDeleteAndPlaceholders) {
  // Made as an input list, so each entry carries IsInput, the placeholder included.
  TEngineModularOperatorConnectionList L(true);
  TEngineModularAmpiferOperator A(nullptr), B(nullptr);
  L.Add(&A);
  // Holds an operator's index with no pointer yet.
  L.AddPlaceholder(7);
  L.Add(&B);
  L.Add(&A);
  EXPECT_EQ(L.Get(1)->OperatorIndex, 7);
  EXPECT_EQ(L.Get(1)->Operator, nullptr);
  EXPECT_TRUE(L.Get(1)->IsInput);
  EXPECT_EQ(L.Get(4), nullptr);
  EXPECT_EQ(L.Get(-1), nullptr);
  // Returns how many entries went. The list was A, placeholder, B, A; both entries of A go, and
  // the placeholder and B keep their order.
  EXPECT_EQ(L.RemoveOperator(&A), 2);
  ASSERT_EQ(L.GetCount(), 2);
  EXPECT_EQ(L.Get(1)->Operator, &B);
  L.Delete(5); // out of range: ignored
  // Takes out the placeholder, so B moves to index 0.
  L.Delete(0);
  EXPECT_EQ(L.GetCount(), 1);
  EXPECT_EQ(L.IndexOfOperator(&B), 0);
  EXPECT_EQ(L.IndexOfOperator(nullptr), -1);
}

TEST(ModularGraph, DelayLineLengths) {
  TEngineModularDelayLine D;
  // The length is rounded up to a power of two, so that the mask, one less than the length, can
  // wrap a position: 100 becomes 128 with mask 127.
  D.SetLength(100, 2);
  EXPECT_EQ(D.Length, 128);
  EXPECT_EQ(D.Mask, 127);
  ASSERT_EQ(D.Lines.size(), 2u);
  D.Position = 100;
  D.Lines[1][5] = 0.5f;
  D.SetLength(128, 2); // unchanged: contents kept
  EXPECT_EQ(D.Lines[1][5], 0.5f);
  // A real change of length wraps the position into the new line, 100 % 64 = 36, and clears the
  // samples.
  D.SetLength(64, 2);
  EXPECT_EQ(D.Position, 100 % 64);
  EXPECT_EQ(D.Lines[1][5], 0.0f);
  D.SetLength(0, 2);
  EXPECT_EQ(D.Length, 0);
  // An empty line has mask 0; one less than the length would be -1 here.
  EXPECT_EQ(D.Mask, 0);
  EXPECT_EQ(D.Position, 0);
  D.SetLength(-5, -1);
  EXPECT_EQ(D.Channels, 0);
  D.SetLength(1, 1);
  EXPECT_EQ(D.Length, 1);
  // The smallest real line: one sample, so each position wraps to 0.
  EXPECT_EQ(D.Mask, 0);
  // A length from a damaged song cannot make the line absurdly large.
  D.SetLength(0x7FFFFFFF, 1);
  EXPECT_EQ(D.Length, TEngineModularDelayLine::MaxLength);
}

TEST(ModularGraph, ProcessThreadsRunAndStopWithTheManager) {
  // The processor count is global to the process and is put back at the end, so that other tests
  // see the old value.
  int32_t Saved = EngineTypes::ProcessorCount;
  EngineTypes::ProcessorCount = 3;
  {
    TEngineModularManager M(nullptr, false);
    // One thread fewer than processors.
    ASSERT_EQ(M.ProcessThreads.size(), 2u);
    EXPECT_NE(M.FinalOut->Lock, nullptr);
    M.SetBufferSize(32, 2);
    // Worker threads have buffers of their own, which must follow the manager's buffer size too.
    for (auto& T : M.ProcessThreads) {
      EXPECT_EQ(T->OutputBuffers.Frames, 32);
      EXPECT_EQ(T->Manager, &M);
      // One fork and join round trip.
      EngineThread::SignalEvent(T->StartEvent);
      // Returns once the thread has answered the start signal; a thread that did not run would
      // leave the test waiting here.
      EngineThread::WaitEvent(T->DoneEvent);
      // The thread stays alive after a round and ends with the manager, at the close of this
      // block.
      EXPECT_FALSE(T->HasEnded());
    }
  }
  EngineTypes::ProcessorCount = 1;
  {
    TEngineModularManager M(nullptr, false);
    EXPECT_TRUE(M.ProcessThreads.empty());
    // With a single processor there are no threads, and the operators get no lock.
    EXPECT_EQ(M.FinalOut->Lock, nullptr);
  }
  EngineTypes::ProcessorCount = Saved;
}

// ---------------------------------------------------------------------------
// The plugin slot without plugin hosts

std::string Bytes(TQuvaStream& S) { return S.GetAsString(); }

TEST(EnginePluginSlot, AnUnloadableLibraryKeepsItsNameAndPassesAudio) {
  TEnginePlugin P;
  // Loading fails, yet the name is kept, so the slot can still show and store which plugin belongs
  // there.
  EXPECT_FALSE(P.LoadFromFile("Reverb.dll"));
  EXPECT_FALSE(P.Loaded);
  EXPECT_EQ(P.Kind, TEnginePlugin::KindNone);
  EXPECT_EQ(P.DisplayName, "Reverb.dll");
  EXPECT_EQ(P.FileName, "Reverb.dll");
  EXPECT_FALSE(P.LoadInternal(nullptr));
  EXPECT_EQ(P.GetParameter(0), 0.0f);
  P.SetParameter(0, 0.5f);
  EXPECT_EQ(P.GetParameterMIDI(0), 0);

  float In0[4] = {1, 2, 3, 4}, In1[4] = {-1, -2, -3, -4}, Out0[4] = {}, Out1[4] = {};
  float* Ins[2] = {In0, In1};
  float* Outs[2] = {Out0, Out1};
  // With nothing loaded the input is copied to the output. The two channels hold different values,
  // so swapped or mixed channels would show.
  P.Process(Ins, Outs, 4, 44100, 1, 125, 0, 2);
  EXPECT_EQ(std::memcmp(In0, Out0, sizeof In0), 0);
  EXPECT_EQ(std::memcmp(In1, Out1, sizeof In1), 0);
}

TEST(EnginePluginSlot, AnUnloadedSlotWritesBackTheStateItWasGiven) {
  TEnginePlugin P;
  TQuvaStream Given;
  // The length is given because the data contains zero bytes, at which the string would otherwise
  // end.
  Given.SetAsString(std::string("\x02\x05\x00\x00\x00zzzzz\x00\x00\x80\x3e\x01", 15));
  // Moved off the start on purpose: the whole content must still be taken over, and the position
  // must be 3 again afterwards.
  Given.Seek(3);
  P.LoadState(&Given);
  EXPECT_EQ(Given.GetPosition(), 3);
  TQuvaStream Out;
  Out.WriteByte(0xAA); // appended after what is there
  P.SaveState(&Out);
  EXPECT_EQ(Bytes(Out), "\xAA" + Bytes(Given));

  // A raw state from another tracker's file is written in the raw form.
  TQuvaStream Raw;
  Raw.SetAsString("abc");
  P.SetStateFromStream(&Raw);
  // Set after the state was given, so the output has to carry the slot's current values and not
  // ones saved with the state.
  P.WetDryRatio = 0.25f;
  P.WetDryEnabled = true;
  TQuvaStream Out2;
  P.SaveState(&Out2);
  // The pieces add up to 13 bytes: the leading byte, a four-byte length of 3, the text, the ratio
  // as a four-byte float and the enabled flag. The literal is split before the text because a, b
  // and c are hex digits and would be read as part of the escape.
  EXPECT_EQ(Bytes(Out2), std::string("\xFF\x03\x00\x00\x00"
                                     "abc\x00\x00\x80\x3e\x01",
                                     13));
  // Null streams just have to be accepted; nothing is read or written.
  P.SaveState(nullptr);
  P.LoadState(nullptr);
}

TEST(EnginePluginSlot, PluginOperatorOwnsASlotWiredToIt) {
  TEngineModularManager M(nullptr, false);
  auto* A = Add<TEngineModularEffectOperator>(M);
  ASSERT_NE(A->Plugin, nullptr);
  // The callback gets its operator back through this pointer, so it must be the operator that owns
  // the slot.
  EXPECT_EQ(A->Plugin->OnMIDIOutputContext, A);
  EXPECT_NE(A->Plugin->OnMIDIOutput, nullptr);
  EXPECT_FALSE(A->Bypass);
  EXPECT_FALSE(A->ShowNumber);
  // Written directly, without a load, so that there is a name for Clear to remove.
  A->Plugin->FileName = "Reverb.dll";
  A->Plugin->Reconfigure = true;
  // Adding the operator may have set the flag; cleared, it can only be set again by the reset.
  M.Dirty = false;
  A->Reset(); // a reconfiguration request turns into a graph update
  EXPECT_FALSE(A->Plugin->Reconfigure);
  EXPECT_TRUE(M.Dirty);
  A->Clear(); // unloads
  EXPECT_EQ(A->Plugin->FileName, "");
}

} // namespace

}  // namespace ModularGraphTest
