// The routing graph's edits without an editor, on a song's default graph with a
// channel operator: which connections start, how one ends (linked, or removed when
// the link is not allowed), which operators a delete refuses; every change of the
// graph under the host's locks, the host told of removals under them, and what left
// the graph freed after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>

#include "plugins/EngineModular.h"
#include "plugins/EngineModularEdits.h"
#include "plugins/EngineModularManager.h"
#include "plugins/ModularGraphView.h"
#include "song/EngineTrack.h"

namespace ModularEditsTest {

namespace {

using namespace EngineModularEdits;

using ModularGraphView::TGraphView;
// Yields a value that compares with == and !=, so a view kept from before an edit shows whether
// the graph changed since.
constexpr auto GraphView = ModularGraphView::Of;

// Watches the graph: it may change only while the locks are held.
class TWatchingHost final : public TEngineModularEditHost {
public:
  // Takes the first view here, so a change made before the first lock counts as one outside the
  // locks.
  explicit TWatchingHost(const TEngineModularManager& AGraph) : Graph(AGraph), Unlocked(GraphView(AGraph)) {}
  // Compares the graph with the view of the last unlock, but just for the outermost lock: an edit
  // made between two locked sections shows up at the next lock as one violation. Nested locks skip
  // the comparison, since the graph may already have changed under the outer one.
  void LockGraph() override {
    ++Locks;
    if (Depth++ == 0 && GraphView(Graph) != Unlocked) ++Violations;
  }
  // Renews the view when the last lock goes. Renewing it at an inner unlock would be too early,
  // because the outer section may still edit.
  void UnlockGraph() override {
    if (--Depth == 0) Unlocked = GraphView(Graph);
  }
  void OperatorsRemoved() override {
    ++Removals;
    if (Depth == 0) ++Violations;
  }
  // The changes outside the locks, counting one after the last unlock.
  int32_t Outside() const { return Violations + (GraphView(Graph) != Unlocked ? 1 : 0); }

  const TEngineModularManager& Graph;
  TGraphView Unlocked;
  int32_t Depth = 0, Locks = 0, Removals = 0, Violations = 0;
  // Lets an operator's destructor find the host without holding a pointer to it. It is null
  // outside a running test, as the probe can be freed after the host.
  static inline const TWatchingHost* Current = nullptr;
};

// A channel operator that notes whether a host's locks were held when it was freed.
class TFreeProbe final : public TEngineModularChannelOperator {
public:
  using TEngineModularChannelOperator::TEngineModularChannelOperator;
  ~TFreeProbe() override {
    ++Frees;
    if (TWatchingHost::Current != nullptr && TWatchingHost::Current->Depth != 0) ++FreesUnderLock;
  }
  // Static, because the counts are read after the probe they tell of is gone. SetUp zeroes them
  // for each test.
  static inline int32_t Frees = 0, FreesUnderLock = 0;
};

class ModularEdits : public ::testing::Test {
protected:
  // The order matters: the probe joins the graph first, then the modified flag and the counters
  // are cleared, and the host takes its view last, so none of the preparation counts as an edit.
  void SetUp() override {
    Graph().SetSampleRate(44100);
    auto Probe = std::make_unique<TFreeProbe>(&Song);
    Channel = Probe.get();
    ASSERT_GE(Graph().AddOperator(std::move(Probe)), 0);
    Song.Modified = false;
    TFreeProbe::Frees = TFreeProbe::FreesUnderLock = 0;
    Host = std::make_unique<TWatchingHost>(Graph());
    TWatchingHost::Current = Host.get();
  }
  // Host is destroyed before Song, being declared after it. A probe still in the song's graph
  // would otherwise ask a destroyed host for its lock depth.
  void TearDown() override { TWatchingHost::Current = nullptr; }
  TEngineModularManager& Graph() { return *Song.ModularManager; }
  // The fixed position is read back from the new connection's X and Y in the first test.
  TEngineModularConnectionOperator* Start(TEngineModularOperator* Source) {
    return StartConnection(Graph(), Source, 12.5f, -3.0f, *Host);
  }

  TEngineTrack Song;
  TEngineModularOperator* Channel = nullptr;
  std::unique_ptr<TWatchingHost> Host;
};

TEST_F(ModularEdits, AConnectionStartsOnlyFromAnOperatorThatCanFeedAnother) {
  TEngineModularChannelOperator Stranger(&Song); // in no graph
  struct TCase {
    const char* Name;
    std::function<TEngineModularOperator*()> Source;
  };
  // Operator 2 is the default graph's own connection from the master to the final output. The
  // stranger has the right type but is not in this graph's list.
  const TCase Refused[] = {
      {"none", [] { return nullptr; }},
      {"the final output", [&] { return Graph().FinalOut; }},
      {"a connection", [&] { return Graph().GetOperator(2); }},
      {"an operator of no graph", [&] { return &Stranger; }},
  };
  for (const TCase& C : Refused) {
    SCOPED_TRACE(C.Name);
    const TGraphView Before = GraphView(Graph());
    EXPECT_EQ(Start(C.Source()), nullptr);
    EXPECT_EQ(GraphView(Graph()), Before);
  }
  // The four refusals are decided before any lock is taken.
  EXPECT_EQ(Host->Locks, 0);

  TEngineModularConnectionOperator* Edge = Start(Channel);
  ASSERT_NE(Edge, nullptr);
  EXPECT_EQ(Graph().IndexOf(Edge), Graph().GetCount() - 1);
  EXPECT_EQ(Edge->GetSource(), Channel);
  EXPECT_EQ(Edge->GetTarget(), nullptr);
  EXPECT_EQ(Edge->X, 12.5f);
  EXPECT_EQ(Edge->Y, -3.0f);
  EXPECT_EQ(Channel->Outputs.GetCount(), 0) << "no link before the connection ends";
  EXPECT_EQ(Host->Outside(), 0);
  // Back at zero, so every lock taken was released.
  EXPECT_EQ(Host->Depth, 0);
}

TEST_F(ModularEdits, AConnectionEndsLinkedOrIsRemoved) {
  struct TCase {
    const char* Name;
    std::function<TEngineModularOperator*()> Target;
    bool Linked;
  };
  // The order matters: the first case makes the link from the channel operator to the master, and
  // it stays for the rest. That is why the last case, with the same target, is a duplicate.
  const TCase Cases[] = {
      {"the master", [&] { return Graph().Master; }, true},
      {"over nothing", [] { return nullptr; }, false},
      {"its own source", [&] { return Channel; }, false},
      {"a connection", [&] { return Graph().GetOperator(2); }, false},
      {"already linked", [&] { return Graph().Master; }, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Song.Modified = false;
    Graph().Dirty = false;
    // Counted before the connection starts. The first case goes from 4 operators to 5 and stays
    // there; each later one goes from 5 to 6 and back to 5.
    const int32_t Count = Graph().GetCount();
    const int32_t Removals = Host->Removals;
    TEngineModularConnectionOperator* Edge = Start(Channel);
    ASSERT_NE(Edge, nullptr);
    TEngineModularOperator* Target = C.Target();
    const TConnectionEnd End = FinishConnection(Graph(), Edge, Target, *Host);
    if (C.Linked) {
      EXPECT_EQ(End, TConnectionEnd::Linked);
      EXPECT_EQ(Graph().GetCount(), Count + 1);
      EXPECT_EQ(Edge->GetTarget(), Target);
      ASSERT_EQ(Channel->Outputs.GetCount(), 1);
      EXPECT_EQ(Channel->Outputs.Get(0)->Operator, Target);
      EXPECT_EQ(Channel->Outputs.Get(0)->Connection, Edge);
      EXPECT_TRUE(Target->Inputs.Contains(Channel));
      EXPECT_TRUE(Graph().Dirty);
      EXPECT_TRUE(Song.Modified);
    } else {
      EXPECT_EQ(End, TConnectionEnd::Removed);
      EXPECT_EQ(Graph().GetCount(), Count);
      // Edge has left the graph here and serves merely as an address to look for.
      EXPECT_EQ(Graph().IndexOf(Edge), -1);
      EXPECT_EQ(Host->Removals, Removals + 1);
      // A connection that was started and dropped does not mark the song as modified.
      EXPECT_FALSE(Song.Modified);
    }
    EXPECT_EQ(Channel->Outputs.GetCount(), 1) << "the first link stays, no other is made";
  }
  EXPECT_EQ(FinishConnection(Graph(), Graph().Master, Channel, *Host), TConnectionEnd::NotAConnection);
  EXPECT_EQ(Host->Outside(), 0);
  EXPECT_EQ(Host->Depth, 0);
}

TEST_F(ModularEdits, DeleteRefusesTheFixedOperatorsAndFreesTheRestAfterTheLocks) {
  TEngineModularChannelOperator Stranger(&Song);
  // The casts give the braced list one element type, which the loop needs.
  for (TEngineModularOperator* Fixed : {static_cast<TEngineModularOperator*>(nullptr),
                                        static_cast<TEngineModularOperator*>(Graph().FinalOut),
                                        static_cast<TEngineModularOperator*>(Graph().Master),
                                        static_cast<TEngineModularOperator*>(&Stranger)})
    EXPECT_EQ(DeleteOperator(Graph(), Fixed, *Host), TDeleteResult::Refused);
  // The three default operators and the channel operator, all still there.
  EXPECT_EQ(Graph().GetCount(), 4);
  EXPECT_FALSE(Song.Modified);

  TEngineModularConnectionOperator* Edge = Start(Channel);
  ASSERT_EQ(FinishConnection(Graph(), Edge, Graph().Master, *Host), TConnectionEnd::Linked);
  // Linking has set the flag, so it is cleared to let the delete show that it sets it too.
  Song.Modified = false;
  EXPECT_EQ(DeleteOperator(Graph(), Channel, *Host), TDeleteResult::Deleted);
  // Five operators before: the default three, the channel operator and its connection to the
  // master. Two go, and the default connection stays.
  EXPECT_EQ(Graph().GetCount(), 3) << "the operator and its connection";
  EXPECT_EQ(Graph().IndexOf(Edge), -1);
  EXPECT_FALSE(Graph().Master->Inputs.Contains(Channel));
  EXPECT_TRUE(Song.Modified);
  // One notice covers both removed operators.
  EXPECT_EQ(Host->Removals, 1);
  // The connection is no probe, so just the channel operator is counted.
  EXPECT_EQ(TFreeProbe::Frees, 1);
  EXPECT_EQ(TFreeProbe::FreesUnderLock, 0);
  EXPECT_EQ(Host->Outside(), 0);
  EXPECT_EQ(Host->Depth, 0);
}

} // namespace

} // namespace ModularEditsTest
