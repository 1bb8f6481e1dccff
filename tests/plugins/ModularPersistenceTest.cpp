// Tests of the routing graph's stored forms: record and delay streams (exact bytes, round trips, damage) and the XML with its presets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"

namespace ModularPersistenceTest {

namespace {

using Op = TEngineModularOperator;

// Little-endian fields appended one by one.
struct Bytes {
  // Holds the bytes built so far. Each append returns the object itself, so a whole record can be
  // written as one chain whose order is the order of the fields in the stream.
  std::string S;
  Bytes& U8(uint8_t V) {
    S.push_back(static_cast<char>(V));
    return *this;
  }
  Bytes& I32(int32_t V) {
    // Shifts an unsigned copy, lowest byte first, so the result does not depend on the host's byte
    // order and a negative value keeps its two's complement form: -5 becomes FB FF FF FF.
    for (int I = 0; I < 4; ++I) U8(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I)));
    return *this;
  }
  Bytes& I64(int64_t V) {
    for (int I = 0; I < 8; ++I) U8(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I)));
    return *this;
  }
  Bytes& F32(float V) {
    int32_t Bits;
    // Stores the bit pattern of the float and not a converted number: 0.5f has the bits 0x3F000000
    // and is written as 00 00 00 3F.
    std::memcpy(&Bits, &V, 4);
    return I32(Bits);
  }
  Bytes& Str8(const std::string& T) {
    // The length is cut to one byte while the text is appended whole, so a text handed in here
    // must be at most 255 bytes long, or the length no longer matches what follows it.
    U8(static_cast<uint8_t>(T.size()));
    S += T;
    return *this;
  }
  Bytes& Raw(const std::string& T) {
    S += T;
    return *this;
  }
  // A record: its int32 length, then the record.
  Bytes& Record(const Bytes& Body) {
    // The length counts the body without its own four bytes. A record made of Head alone with no
    // links has a body of 1 + 16 + 4 + 8 = 29 bytes and takes 33 in the stream; each link adds 4.
    I32(static_cast<int32_t>(Body.S.size()));
    S += Body.S;
    return *this;
  }
};

// The fields every record begins with.
Bytes Head(uint8_t Type, float X, float Y, int32_t State, const std::vector<int32_t>& In,
           const std::vector<int32_t>& Out, float W = 96, float H = 32) {
  // The stream order differs from the parameter order: width and height follow the position,
  // before the state. Both link counts come before the first link index, so a reader knows the
  // size of the two lists before it reads either.
  Bytes B;
  B.U8(Type).F32(X).F32(Y).F32(W).F32(H).I32(State);
  B.I32(static_cast<int32_t>(In.size())).I32(static_cast<int32_t>(Out.size()));
  for (int32_t I : In) B.I32(I);
  for (int32_t O : Out) B.I32(O);
  return B;
}

// Replaces what the stream held. Empty data leaves it just cleared, without a write of zero bytes.
// There is no seek back after the write; the callers hand the stream on as it is.
void Fill(TQuvaStream& Stream, const std::string& Data) {
  Stream.Clear();
  if (!Data.empty()) Stream.Write(Data.data(), static_cast<int32_t>(Data.size()));
}

// Gives the stored form as a string, so that two graphs can be compared byte for byte, also when
// they live in different managers.
std::string Saved(TEngineModularManager& M) {
  TQuvaStream S;
  M.SaveToStream(S);
  return S.GetAsString();
}

// Passes on the reader's own verdict. True does not mean that everything stored was kept: skipped
// records and refused edges still give true, while damage gives false with a usable graph left in
// the manager.
bool Load(TEngineModularManager& M, const std::string& Data) {
  TQuvaStream S;
  Fill(S, Data);
  return M.LoadFromStream(S);
}

// Builds an operator, hands its ownership to the manager and returns a plain pointer for setting
// fields. The pointer is taken before the move, since the unique_ptr is empty afterwards, and it
// is good only as long as the manager keeps the operator.
template <class T>
T* Add(TEngineModularManager& M) {
  auto P = std::make_unique<T>(nullptr);
  T* Raw = P.get();
  EXPECT_GE(M.AddOperator(std::move(P)), 0);
  return Raw;
}

TEngineModularConnectionOperator* EdgeAt(const TEngineModularManager& M, int32_t I) {
  // Gives null for an operator that is not an edge. The loops here use that as their test, because
  // edges and nodes share one list.
  return dynamic_cast<TEngineModularConnectionOperator*>(M.GetOperator(I));
}

// Turns links into list positions, keeping their order. Pointers differ between two managers, but
// positions can be compared after a round trip or written down as expected values.
std::vector<int32_t> LinkIndexes(const TEngineModularManager& M, const TEngineModularOperatorConnectionList& L) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < L.GetCount(); ++I) R.push_back(M.IndexOf(L.Get(I)->Operator));
  return R;
}

// (source, target) list positions of every edge, in list order.
std::vector<std::pair<int32_t, int32_t>> Edges(const TEngineModularManager& M) {
  std::vector<std::pair<int32_t, int32_t>> R;
  for (int32_t I = 0; I < M.GetCount(); ++I)
    if (auto* E = EdgeAt(M, I)) R.emplace_back(M.IndexOf(E->GetSource()), M.IndexOf(E->GetTarget()));
  return R;
}

// Everything a usable graph must satisfy: FinalOut and Master present, every
// link names an operator of the list and carries the edge that stands for it,
// every edge sits in the links of both its ends, no link breaks the
// connection rules, no cycle.
void ExpectValidGraph(const TEngineModularManager& M, bool MasterFeeds = true) {
  // An ASSERT that fails leaves this function only, not the test that called it, so the caller's
  // next lines still run. The null checks come first because later lines follow these pointers.
  ASSERT_NE(M.FinalOut, nullptr);
  ASSERT_NE(M.Master, nullptr);
  EXPECT_GE(M.IndexOf(M.FinalOut), 0);
  EXPECT_GE(M.IndexOf(M.Master), 0);
  // Callers pass false for stored graphs in which the master is allowed to have no outputs.
  if (MasterFeeds) {
    EXPECT_GT(M.Master->Outputs.GetCount(), 0) << "the master feeds nothing";
  }
  // Links are counted at the nodes and edges on their own, so that the two totals can be compared
  // after the loop.
  int32_t LinkCount = 0;
  int32_t EdgeCount = 0;
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    Op* O = M.GetOperator(I);
    if (auto* E = EdgeAt(M, I)) {
      ++EdgeCount;
      ASSERT_EQ(E->Inputs.GetCount(), 1);
      ASSERT_EQ(E->Outputs.GetCount(), 1);
      Op* S = E->GetSource();
      Op* T = E->GetTarget();
      ASSERT_GE(M.IndexOf(S), 0);
      ASSERT_GE(M.IndexOf(T), 0);
      // Starts from the edge and looks for it at both ends; the loop further down starts from the
      // links and looks for their edge. Together they catch an edge missing from a node as well as
      // a link whose edge belongs elsewhere.
      int32_t Out = S->Outputs.IndexOfOperator(T);
      int32_t In = T->Inputs.IndexOfOperator(S);
      ASSERT_GE(Out, 0);
      ASSERT_GE(In, 0);
      EXPECT_EQ(S->Outputs.Get(Out)->Connection, E);
      EXPECT_EQ(T->Inputs.Get(In)->Connection, E);
      EXPECT_EQ(dynamic_cast<TEngineModularChannelOperator*>(T), nullptr) << "link into a channel";
      EXPECT_EQ(dynamic_cast<TEngineModularFinalOutOperator*>(S), nullptr) << "link out of the final output";
      // The two links an edge holds name its own ends. They were checked above and must stay out
      // of LinkCount, or the total below would not add up.
      continue;
    }
    for (auto* L : {&O->Inputs, &O->Outputs}) {
      // A new set for each list, so a repeat is looked for among the inputs and among the outputs
      // separately.
      std::set<Op*> Seen;
      for (int32_t K = 0; K < L->GetCount(); ++K) {
        ++LinkCount;
        auto* Link = L->Get(K);
        ASSERT_GE(M.IndexOf(Link->Operator), 0);
        EXPECT_TRUE(Seen.insert(Link->Operator).second) << "two links to one operator";
        ASSERT_NE(Link->Connection, nullptr);
        ASSERT_GE(M.IndexOf(Link->Connection), 0);
        // The side a link sits on gives its direction: among the inputs the linked operator is the
        // source, among the outputs it is the target.
        Op* From = L == &O->Inputs ? Link->Operator : O;
        Op* To = L == &O->Inputs ? O : Link->Operator;
        EXPECT_EQ(Link->Connection->GetSource(), From);
        EXPECT_EQ(Link->Connection->GetTarget(), To);
      }
    }
  }
  // An edge shows up once in the outputs of its source and once in the inputs of its target. The
  // default graph has one edge and thus two links; a stray link would make the number too high.
  EXPECT_EQ(LinkCount, 2 * EdgeCount);
  // No cycle: repeatedly peel operators without inputs.
  std::vector<Op*> Nodes;
  // Edges stay out of the peeling, since the links of a node already name the operators at the
  // other end.
  for (int32_t I = 0; I < M.GetCount(); ++I)
    if (!EdgeAt(M, I)) Nodes.push_back(M.GetOperator(I));
  std::set<Op*> Done;
  // Repeats until a pass finishes no further node. Nodes on a cycle wait for each other and never
  // become ready, nor does anything fed by them, so Done stays smaller than Nodes and the loop
  // still ends.
  for (bool Progress = true; Progress;) {
    Progress = false;
    for (Op* N : Nodes) {
      if (Done.count(N)) continue;
      bool Ready = true;
      for (int32_t K = 0; K < N->Inputs.GetCount(); ++K) Ready = Ready && Done.count(N->Inputs.Get(K)->Operator);
      // The insert stands on the left so that it runs even when Progress is already true. With the
      // operands swapped, a pass would add just one node.
      if (Ready) Progress = Done.insert(N).second || Progress;
    }
  }
  EXPECT_EQ(Done.size(), Nodes.size()) << "the graph holds a cycle";
}

// Pattern channels 0..3 and drum channels 0..1 of a pretend song; the graph
// only compares and stores these pointers.
struct FakeSong {
  // Six bytes that serve as six distinct addresses: 0 to 3 for the pattern channels, 4 and 5 for
  // the drum channels. The pointers made from them must never be followed, as no channel object
  // lies there.
  char Storage[6] = {};
  TEngineChannel* Pattern(int32_t I) { return reinterpret_cast<TEngineChannel*>(&Storage[I]); }
  TEngineChannel* Drum(int32_t I) { return reinterpret_cast<TEngineChannel*>(&Storage[4 + I]); }

  // Writes -1 to both results first, so a null or foreign channel comes out as index -1 and kind
  // -1. Kind 0 is a pattern channel and kind 1 a drum channel: Drum(1) gives index 1, kind 1.
  static void ToIndex(void* Context, TEngineChannel* Channel, int32_t& Index, int32_t& Kind) {
    auto* Song = static_cast<FakeSong*>(Context);
    Index = -1;
    Kind = -1;
    for (int32_t I = 0; I < 4; ++I)
      if (Channel == Song->Pattern(I)) Index = I, Kind = 0;
    for (int32_t I = 0; I < 2; ++I)
      if (Channel == Song->Drum(I)) Index = I, Kind = 1;
  }
  // The inverse of ToIndex. A pair outside 0..3 for kind 0 or 0..1 for kind 1 gives null and not a
  // pointer past the storage.
  static TEngineChannel* ToChannel(void* Context, int32_t Index, int32_t Kind) {
    auto* Song = static_cast<FakeSong*>(Context);
    if (Kind == 0 && Index >= 0 && Index < 4) return Song->Pattern(Index);
    if (Kind == 1 && Index >= 0 && Index < 2) return Song->Drum(Index);
    return nullptr;
  }
  // The manager keeps the plain address of this song as the context of both callbacks, so the song
  // must outlive its use by the manager. The tests declare the song before the manager for that
  // reason: it is then destroyed after it.
  void Install(TEngineModularManager& M) {
    M.ChannelToIndex = &ToIndex;
    M.ChannelToIndexContext = this;
    M.IndexToChannel = &ToChannel;
    M.IndexToChannelContext = this;
  }
};

// Puts a state into the plugin by the same call that takes stored bytes, so a test can give an
// operator state without a plugin file being present.
void GiveState(TEnginePlugin& Plugin, const std::string& State) {
  TQuvaStream S;
  Fill(S, State);
  Plugin.LoadState(&S);
}

// A stored QVX state: kind 1, chunk "abc", ratio 0.5, enabled.
const std::string QVXState = Bytes().U8(1).I32(3).Raw("abc").F32(0.5f).U8(1).S;

// Written with the lowest byte first, the number appears in the stream as 44 45 4C 41, which are
// the letters in reading order.
constexpr int32_t DelayID = 0x414C4544; // "DELA"

// ---------------------------------------------------------------------------
// Record stream: exact bytes

TEST(ModularPersistence, DefaultGraphWritesThreeRecords) {
  // A new manager already holds three operators: the final output at 0, the master at 1 and the
  // edge between them at 2. The two nodes name each other by position and not the edge; the edge
  // lists its source as input and its target as output.
  TEngineModularManager M(nullptr, false);
  Bytes Expected;
  Expected.Record(Head(2, -120, -16, 1, {1}, {}));
  Expected.Record(Head(3, 24, -16, 1, {}, {0}));
  Expected.Record(Head(1, 0, 0, 1, {1}, {0}));
  EXPECT_EQ(Saved(M), Expected.S);
}

// FinalOut 0, Master 1, edge 2 (Master -> FinalOut), effect 3, channel 4,
// Ampifer 5, MIDI out 6, internal effect 7, then the edges made by linking
// channel -> effect -> Ampifer -> FinalOut and Master -> MIDI out.
struct SmallGraph {
  // Declared before M, so it is destroyed after it and the context pointer held by M stays good
  // for the manager's whole life.
  FakeSong Song;
  TEngineModularManager M{nullptr, false};
  TEngineModularEffectOperator* Effect = nullptr;
  TEngineModularChannelOperator* Channel = nullptr;
  TEngineModularAmpiferOperator* Amp = nullptr;
  TEngineModularMIDIOutDeviceOperator* MIDIOut = nullptr;
  TEngineModularInternalEffectOperator* Internal = nullptr;

  SmallGraph() {
    Song.Install(M);
    // The order of these calls fixes the list positions 3 to 7, and SmallGraphBytes refers to
    // operators by them. Adding an operator in between would shift the later indexes there.
    Effect = Add<TEngineModularEffectOperator>(M);
    Channel = Add<TEngineModularChannelOperator>(M);
    Amp = Add<TEngineModularAmpiferOperator>(M);
    MIDIOut = Add<TEngineModularMIDIOutDeviceOperator>(M);
    Internal = Add<TEngineModularInternalEffectOperator>(M);
    // 10.5 and -3.25 are exact in binary, so the expected bytes can be written from the same
    // decimal literals without rounding trouble.
    Effect->X = 10.5f;
    Effect->Y = -3.25f;
    Effect->ShowNumber = true;
    Effect->Plugin->FileName = "Reverb.dll";
    GiveState(*Effect->Plugin, QVXState);
    Channel->Channel = Song.Drum(1);
    Amp->State = EngineModular::StateMute;
    Amp->Gain = 0.5f;
    MIDIOut->Device = -1;
    Internal->Plugin->UniqueID = DelayID;
    // The number is held by the operator and again by its plugin; both are set so that they agree,
    // as they do after a read.
    Internal->PluginNumber = 7;
    Internal->Plugin->PluginNumber = 7;
    Internal->Width = 120;
    // Each link appends an edge operator, so these four calls make the operators 8 to 11 in this
    // order. The order also decides how links are listed at a node: the final output has the
    // master first and the Ampifer second.
    EXPECT_TRUE(Channel->ConnectTo(Effect));
    EXPECT_TRUE(Effect->ConnectTo(Amp));
    EXPECT_TRUE(Amp->ConnectTo(M.FinalOut));
    EXPECT_TRUE(M.Master->ConnectTo(MIDIOut));
  }
};

std::string SmallGraphBytes() {
  // Laid out by hand and not taken from the writer, so it can serve both as the expected output
  // and as the input of the reader.
  Bytes B;
  // Inputs 1 and 5 are the master and the Ampifer, as list positions.
  B.Record(Head(2, -120, -16, 1, {1, 5}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {0, 6}));
  B.Record(Head(1, 0, 0, 1, {1}, {0}));
  B.Record(Head(5, 10.5f, -3.25f, 1, {4}, {5})
               .Str8("Reverb.dll")
               .I32(0) // plugin number: the first plugin operator added
               .U8(1)
               .I32(static_cast<int32_t>(QVXState.size()))
               .Raw(QVXState));
  B.Record(Head(4, 0, 0, 1, {}, {3}).I32(1).I32(1)); // drum channel 1
  // State 2 is what StateMute becomes in the stream. The gain is the one field this kind adds to
  // the common head.
  B.Record(Head(7, 0, 0, 2, {3}, {0}).F32(0.5f));
  // The device comes first, then the plugin number, which is 1 because this is the second plugin
  // operator added, then the show flag. This kind stores neither a name nor a state.
  B.Record(Head(8, 0, 0, 1, {1}, {}).I32(-1).I32(1).U8(0));
  // An internal effect has its id where the external kinds have a file name. No state was given,
  // so the record ends with a state length of 0.
  B.Record(Head(9, 0, 0, 1, {}, {}, 120).I32(DelayID).I32(7).U8(0).I32(0));
  // The four edges made by ConnectTo, in call order: 4 to 3, 3 to 5, 5 to 0 and 1 to 6.
  B.Record(Head(1, 0, 0, 1, {4}, {3}));
  B.Record(Head(1, 0, 0, 1, {3}, {5}));
  B.Record(Head(1, 0, 0, 1, {5}, {0}));
  B.Record(Head(1, 0, 0, 1, {1}, {6}));
  return B.S;
}

// A round trip alone would still pass if writer and reader changed in the same way. The comparison
// with fixed bytes is what holds the format in place for graphs already stored.
TEST(ModularPersistence, SmallGraphWritesEveryFieldInPlace) {
  SmallGraph G;
  EXPECT_EQ(Saved(G.M), SmallGraphBytes());
}

TEST(ModularPersistence, SmallGraphReadsBackToTheSameBytes) {
  FakeSong Song;
  TEngineModularManager M(nullptr, false);
  Song.Install(M);
  // Cleared by hand so that the check after the load can succeed only if the load itself set it.
  M.Dirty = false;
  ASSERT_TRUE(Load(M, SmallGraphBytes()));
  EXPECT_TRUE(M.Dirty);
  ExpectValidGraph(M);
  EXPECT_EQ(Saved(M), SmallGraphBytes());
  auto* Channel = dynamic_cast<TEngineModularChannelOperator*>(M.GetOperator(4));
  ASSERT_NE(Channel, nullptr);
  // The record holds index 1 and kind 1; the pointer comes from the callback installed above,
  // which is why the song must be installed before the load.
  EXPECT_EQ(Channel->Channel, Song.Drum(1));
  EXPECT_EQ(M.FindPluginOperatorByNumber(7), M.GetOperator(7));
}

// ---------------------------------------------------------------------------
// Record stream: round trip of every kind

TEST(ModularPersistence, EveryOperatorKindSurvivesARoundTrip) {
  // Starts from the twelve operators of the small graph, so the three added here take positions 12
  // to 14 and the edges linked below follow from 15.
  SmallGraph G;
  auto* Instrument = Add<TEngineModularInstrumentOperator>(G.M);
  auto* InternalInstrument = Add<TEngineModularInternalInstrumentOperator>(G.M);
  auto* Channel2 = Add<TEngineModularChannelOperator>(G.M);
  Instrument->Plugin->FileName = "Bass Synth.so";
  GiveState(*Instrument->Plugin, Bytes().U8(255).I32(2).Raw("xy").F32(0.0f).U8(0).S);
  Instrument->PluginNumber = 0; // the same number as the effect before it: both keep it
  InternalInstrument->Plugin->UniqueID = 0x33303354; // "T303"
  InternalInstrument->State = EngineModular::StateOff;
  Channel2->Channel = G.Song.Pattern(3);
  ASSERT_TRUE(Instrument->ConnectTo(G.M.Master));
  ASSERT_TRUE(InternalInstrument->ConnectTo(G.Internal));
  ASSERT_TRUE(Channel2->ConnectTo(G.Internal));
  ASSERT_TRUE(G.Internal->ConnectTo(G.M.FinalOut));
  const std::string First = Saved(G.M);

  // A second song has other addresses, so the channel pointers checked below can only come from
  // the callbacks of M2 and not from the graph that was saved.
  FakeSong Song2;
  TEngineModularManager M2(nullptr, false);
  Song2.Install(M2);
  ASSERT_TRUE(Load(M2, First));
  ExpectValidGraph(M2);
  ASSERT_EQ(M2.GetCount(), G.M.GetCount());
  EXPECT_EQ(M2.FinalOut, M2.GetOperator(0));
  EXPECT_EQ(M2.Master, M2.GetOperator(1));
  for (int32_t I = 0; I < G.M.GetCount(); ++I) {
    Op* A = G.M.GetOperator(I);
    Op* B = M2.GetOperator(I);
    SCOPED_TRACE(I);
    EXPECT_EQ(A->GetTypeCode(), B->GetTypeCode());
    EXPECT_EQ(A->X, B->X);
    EXPECT_EQ(A->Y, B->Y);
    EXPECT_EQ(A->Width, B->Width);
    EXPECT_EQ(A->Height, B->Height);
    EXPECT_EQ(A->State, B->State);
    // Compares positions in order, so a link that came back in another place fails here too, not
    // just a lost one.
    EXPECT_EQ(LinkIndexes(G.M, A->Inputs), LinkIndexes(M2, B->Inputs));
    EXPECT_EQ(LinkIndexes(G.M, A->Outputs), LinkIndexes(M2, B->Outputs));
    if (auto* PA = dynamic_cast<TEngineModularPluginOperator*>(A)) {
      auto* PB = dynamic_cast<TEngineModularPluginOperator*>(B);
      ASSERT_NE(PB, nullptr);
      EXPECT_EQ(PA->PluginNumber, PB->PluginNumber);
      EXPECT_EQ(PB->Plugin->PluginNumber, PB->PluginNumber);
      EXPECT_EQ(PA->ShowNumber, PB->ShowNumber);
      EXPECT_FALSE(PB->Plugin->Loaded);
      // A MIDI out operator passes the cast to a plugin operator, but its record has no file name,
      // id or state, so there is nothing to compare for it.
      if (dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(A) == nullptr) {
        EXPECT_EQ(PA->Plugin->FileName, PB->Plugin->FileName);
        EXPECT_EQ(PA->Plugin->UniqueID, PB->Plugin->UniqueID);
        EXPECT_EQ(PA->Plugin->LoadedState.GetAsString(), PB->Plugin->LoadedState.GetAsString());
      }
    }
  }
  EXPECT_EQ(dynamic_cast<TEngineModularChannelOperator*>(M2.GetOperator(4))->Channel, Song2.Drum(1));
  auto* C2 = dynamic_cast<TEngineModularChannelOperator*>(M2.GetOperator(G.M.IndexOf(Channel2)));
  ASSERT_NE(C2, nullptr);
  EXPECT_EQ(C2->Channel, Song2.Pattern(3));
  EXPECT_EQ(C2->ChannelIndex, 3);
  EXPECT_EQ(C2->ChannelKind, 0);
  EXPECT_EQ(dynamic_cast<TEngineModularAmpiferOperator*>(M2.GetOperator(5))->Gain, 0.5f);
  EXPECT_EQ(dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(M2.GetOperator(6))->Device, -1);
  // Two operators stored with plugin number 0: lookups find the first.
  EXPECT_EQ(M2.FindPluginOperatorByNumber(0), M2.GetOperator(3));
  // Saving once more covers whatever the writer stores, also fields the loop above does not look
  // at.
  EXPECT_EQ(Saved(M2), First);
}

// ---------------------------------------------------------------------------
// Record stream: what the reader leaves out

TEST(ModularPersistence, StoredPluginIdentityAndStateComeBackUnchangedWithoutLoading) {
  // A name with directories is kept exactly as stored; nothing is loaded from it.
  const std::string Name = "..\\..\\Plug-ins\\Reverb.dll";
  // The chunk is a C string literal, so it must hold no zero byte, which would end it early. The
  // whole state is 1 + 4 + 4 + 4 + 1 = 14 bytes.
  const std::string Raw = Bytes().U8(255).I32(4).Raw("\x01\x02\x03\x04").F32(0.25f).U8(1).S;
  Bytes B;
  B.Record(Head(2, -120, -16, 1, {1}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {0}));
  B.Record(Head(1, 0, 0, 1, {1}, {0}));
  B.Record(Head(6, 1, 2, 1, {}, {}).Str8(Name).I32(3).U8(1).I32(static_cast<int32_t>(Raw.size())).Raw(Raw));
  B.Record(Head(10, 3, 4, 1, {}, {}).I32(12345).I32(9).U8(0).I32(0));
  TEngineModularManager M(nullptr, false);
  ASSERT_TRUE(Load(M, B.S));
  auto* Instrument = dynamic_cast<TEngineModularInstrumentOperator*>(M.GetOperator(3));
  auto* Internal = dynamic_cast<TEngineModularInternalInstrumentOperator*>(M.GetOperator(4));
  // Both casts are checked here because the lines below follow the pointers.
  ASSERT_TRUE(Instrument && Internal);
  EXPECT_FALSE(Instrument->Plugin->Loaded);
  EXPECT_FALSE(Internal->Plugin->Loaded);
  EXPECT_EQ(Instrument->Plugin->FileName, Name);
  EXPECT_EQ(Instrument->Plugin->LoadedState.GetAsString(), Raw);
  EXPECT_EQ(Instrument->PluginNumber, 3);
  EXPECT_TRUE(Instrument->ShowNumber);
  EXPECT_EQ(Internal->Plugin->UniqueID, 12345);
  EXPECT_EQ(Internal->Plugin->FileName, "");
  EXPECT_EQ(Internal->PluginNumber, 9);
  EXPECT_EQ(Saved(M), B.S);
}

TEST(ModularPersistence, UnknownRecordsAreSkippedAndLinksStillFindTheirOperators) {
  // Records 2 (type 0) and 3 (type 77) are skipped; the stored indexes keep
  // counting them, so record 5 is still the Ampifer and record 7's link to
  // the skipped record 2 goes with it.
  Bytes B;
  B.Record(Head(2, -120, -16, 1, {1}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {0, 2, 5}));
  B.Record(Head(0, 0, 0, 1, {1}, {}).Str8("Plain.dll").I32(0).U8(0).I32(0));
  // The reader cannot know the layout of this body and has just the record length to find the next
  // one, so the text inside must not be taken for fields.
  B.Record(Bytes().U8(77).Raw("whatever follows an unknown type"));
  B.Record(Head(1, 0, 0, 1, {1}, {0}));
  B.Record(Head(7, 5, 6, 1, {1}, {}).F32(2.0f));
  B.Record(Head(1, 0, 0, 1, {1}, {5}));
  B.Record(Head(1, 0, 0, 1, {1}, {2}));
  TEngineModularManager M(nullptr, false);
  EXPECT_TRUE(Load(M, B.S));
  ExpectValidGraph(M);
  // Eight records are stored. The two unknown ones go, and so does the edge to record 2, which
  // leaves the final output, the master, their edge, the Ampifer and its edge.
  ASSERT_EQ(M.GetCount(), 5);
  auto* Amp = dynamic_cast<TEngineModularAmpiferOperator*>(M.GetOperator(3));
  ASSERT_NE(Amp, nullptr);
  EXPECT_EQ(Amp->X, 5.0f);
  EXPECT_EQ(Amp->Gain, 2.0f);
  // The stored outputs 0, 2 and 5 become 0 and 3: the link to the skipped record is gone, and
  // record 5 now stands at position 3.
  EXPECT_EQ(LinkIndexes(M, M.Master->Outputs), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(Edges(M), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 3}}));
}

TEST(ModularPersistence, FixedFieldsMissingAtTheEndOfARecordReadAsZero) {
  Bytes B;
  B.Record(Head(2, -120, -16, 1, {1}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {0}));
  B.Record(Head(1, 0, 0, 1, {1}, {0}));
  // The body is five bytes long. Ending early in the fixed fields is not damage, so the load gives
  // true; a count or length that promises more than the record holds is treated differently, as
  // the damage cases show.
  B.Record(Bytes().U8(7).F32(8)); // an Ampifer record that stops after its x
  TEngineModularManager M(nullptr, false);
  EXPECT_TRUE(Load(M, B.S));
  auto* Amp = dynamic_cast<TEngineModularAmpiferOperator*>(M.GetOperator(3));
  ASSERT_NE(Amp, nullptr);
  EXPECT_EQ(Amp->X, 8.0f);
  // Zero and not the 96 that a newly made operator has: a field that is absent does not fall back
  // to the default.
  EXPECT_EQ(Amp->Width, 0.0f);
  EXPECT_EQ(Amp->State, 0);
  EXPECT_EQ(Amp->Gain, 0.0f);
}

// Stored edges go through the connection rules: a refused edge is dropped
// with its links. Operators: 0 FinalOut, 1 Master, 2 channel, 3..5 Ampifers;
// the edge list is written after them, each node record listing its links as
// a careless writer would.
TEST(ModularPersistence, StoredEdgesThatTheConnectionRulesRefuseAreDropped) {
  using EdgeList = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    // Shown by SCOPED_TRACE, so that a failure in the loop tells which case it belongs to.
    const char* Name;
    EdgeList Stored;
    EdgeList Kept; // in list positions after the read
  };
  // After the six nodes, kept edges follow in stored order from position 6.
  const std::vector<Case> Cases = {
      {"plain chain", {{1, 3}, {3, 0}}, {{1, 3}, {3, 0}}},
      {"self link", {{1, 0}, {3, 3}}, {{1, 0}}},
      {"duplicate", {{1, 0}, {1, 0}}, {{1, 0}}},
      {"both directions", {{1, 0}, {3, 4}, {4, 3}}, {{1, 0}, {3, 4}}},
      {"into a channel", {{1, 0}, {3, 2}}, {{1, 0}}},
      {"out of the final output", {{1, 0}, {0, 3}}, {{1, 0}}},
      {"closing a cycle", {{1, 0}, {3, 4}, {4, 5}, {5, 3}}, {{1, 0}, {3, 4}, {4, 5}}},
      {"to an index past the records", {{1, 0}, {3, 40}}, {{1, 0}}},
      {"from an edge", {{1, 0}, {6, 0}}, {{1, 0}}},
      {"without ends", {{1, 0}, {-1, -1}}, {{1, 0}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // One type for each of the stored indexes 0 to 5. The edge records follow, so the first edge
    // has stored index 6, which is what the case that links from an edge points at.
    const uint8_t Types[6] = {2, 3, 4, 7, 7, 7};
    Bytes B;
    for (int32_t N = 0; N < 6; ++N) {
      std::vector<int32_t> In, Out;
      // Lists each stored edge at the nodes it names, the refused ones too. With 3 to 40, node 3
      // lists an output 40 that no record has; with -1 to -1 no node matches and the pair appears
      // just in its edge record.
      for (auto [S, T] : C.Stored) {
        if (T == N) In.push_back(S);
        if (S == N) Out.push_back(T);
      }
      Bytes R = Head(Types[N], 0, 0, 1, In, Out);
      // A channel record needs its index and kind after the head, and an Ampifer its gain, or
      // those fields would be read as absent.
      if (Types[N] == 4) R.I32(0).I32(0);
      if (Types[N] == 7) R.F32(1.0f);
      B.Record(R);
    }
    // A list with one element, even for -1: the edge has an input and an output count of 1 and an
    // index that names nothing, which is not the same as an edge with empty lists.
    for (auto [S, T] : C.Stored) B.Record(Head(1, 0, 0, 1, {S}, {T}));
    TEngineModularManager M(nullptr, false);
    // A refused edge is not damage. With the cycle, 3 to 4 and 4 to 5 are in place when 5 to 3
    // arrives, so that last one is dropped and the load still gives true.
    EXPECT_TRUE(Load(M, B.S));
    ExpectValidGraph(M);
    EXPECT_EQ(M.GetCount(), 6 + static_cast<int32_t>(C.Kept.size()));
    EXPECT_EQ(Edges(M), C.Kept);
  }
}

TEST(ModularPersistence, PluginFileNamesAtTheLengthLimit) {
  // The name's length is one byte: 255 bytes are stored whole.
  struct Case {
    const char* Name;
    std::string Given;
    std::string Stored;
  };
  // Nine bytes long, so 246 more make 255, which fits whole, and 247 make 256, which does not. In
  // the second case the directory goes and the 247 bytes of the file's name remain.
  const std::string Dir = "Plug-ins/";
  const std::vector<Case> Cases = {
      {"255 bytes with a directory: as given", Dir + std::string(246, 'a'), Dir + std::string(246, 'a')},
      {"256 bytes with a directory: the file's name", Dir + std::string(247, 'a'), std::string(247, 'a')},
      {"255 bytes without a directory", std::string(255, 'b'), std::string(255, 'b')},
      {"256 bytes without a directory: the first 255", std::string(256, 'b'), std::string(255, 'b')},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineModularManager M(nullptr, false);
    // The name is set directly on the plugin, so the shortening under test happens while the graph
    // is saved and not when the name is given.
    Add<TEngineModularEffectOperator>(M)->Plugin->FileName = C.Given;
    Bytes Expected;
    Expected.Record(Head(2, -120, -16, 1, {1}, {}));
    Expected.Record(Head(3, 24, -16, 1, {}, {0}));
    Expected.Record(Head(1, 0, 0, 1, {1}, {0}));
    Expected.Record(Head(5, 0, 0, 1, {}, {}).Str8(C.Stored).I32(0).U8(0).I32(0));
    const std::string Written = Saved(M);
    EXPECT_EQ(Written, Expected.S);
    TEngineModularManager Back(nullptr, false);
    ASSERT_TRUE(Load(Back, Written));
    auto* Effect = dynamic_cast<TEngineModularEffectOperator*>(Back.GetOperator(3));
    ASSERT_NE(Effect, nullptr);
    // Compared with the stored name and not the given one, as what was cut off cannot come back.
    EXPECT_EQ(Effect->Plugin->FileName, C.Stored);
  }
}

// The node records list their links in an order of their own; the edge
// records make the links. Operators: 0 FinalOut, 1 Master, 2..4 Ampifers.
TEST(ModularPersistence, LinksTakeTheOrderTheirNodeRecordsList) {
  using EdgeList = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* Name;
    // Holds stored indexes, which here equal the list positions after the read, because the five
    // nodes come first and none is dropped.
    std::vector<int32_t> ListedInputs; // the final output's record
    EdgeList Stored;                   // edge records, in stream order
    std::vector<int32_t> Inputs;       // the final output's inputs after the read
  };
  // In the case with some listed, the edges arrive from 4, 1, 3 and 2 and the record lists just 3.
  // So 3 goes to the front and the others keep their edge order, which gives 3, 4, 1, 2.
  const std::vector<Case> Cases = {
      {"as the edges", {1, 2, 3, 4}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {1, 2, 3, 4}},
      {"reversed", {4, 3, 2, 1}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {4, 3, 2, 1}},
      {"mixed", {3, 1, 4, 2}, {{4, 0}, {1, 0}, {2, 0}, {3, 0}}, {3, 1, 4, 2}},
      // Links no node record lists follow in the order of their edges.
      {"some listed only by their edges", {3}, {{4, 0}, {1, 0}, {3, 0}, {2, 0}}, {3, 4, 1, 2}},
      {"none listed", {}, {{4, 0}, {2, 0}, {1, 0}}, {4, 2, 1}},
      // A listed link whose edge never came is not made.
      {"listed without an edge", {2, 1}, {{1, 0}}, {1}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes B;
    B.Record(Head(2, -120, -16, 1, C.ListedInputs, {}));
    B.Record(Head(3, 24, -16, 1, {}, {})); // its output is listed by no node either
    // The Ampifers list no outputs although edges leave them. Their links must still be made, from
    // the edge records alone.
    for (int32_t N = 2; N < 5; ++N) B.Record(Head(7, 0, 0, 1, {}, {}).F32(1));
    for (auto [S, T] : C.Stored) B.Record(Head(1, 0, 0, 1, {S}, {T}));
    TEngineModularManager M(nullptr, false);
    EXPECT_TRUE(Load(M, B.S));
    ExpectValidGraph(M, false);
    EXPECT_EQ(LinkIndexes(M, M.FinalOut->Inputs), C.Inputs);
    // Read back, the graph is written with the links in that order.
    TEngineModularManager Again(nullptr, false);
    // Edge records and node lists may disagree on the order, so the second read shows that the
    // writer put the order into the node records.
    ASSERT_TRUE(Load(Again, Saved(M)));
    EXPECT_EQ(LinkIndexes(Again, Again.FinalOut->Inputs), C.Inputs);
  }
}

TEST(ModularPersistence, OperatorCapOfAStoredGraph) {
  // Edges without ends cost no audio buffers and count toward the cap while
  // the stream is read; the last operator read is an Ampifer.
  constexpr int32_t Cap = 16384;
  // Operators counts the stored records, Intact is the result expected of the load, and LastKept
  // tells whether the final Ampifer is there afterwards.
  struct Case {
    const char* Name;
    int32_t Operators;
    bool Intact;
    bool LastKept;
  };
  const Case Cases[] = {{"exactly at the cap", Cap, true, true}, {"one past it", Cap + 1, false, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes B;
    B.Record(Head(2, -120, -16, 1, {1}, {}));
    B.Record(Head(3, 24, -16, 1, {}, {0}));
    B.Record(Head(1, 0, 0, 1, {1}, {0}));
    // Built once and appended thousands of times; it is 33 bytes long, its length field included.
    const std::string Endless = Bytes().Record(Head(1, 0, 0, 1, {}, {})).S;
    // Three records stand before the loop and one follows it. At the cap that makes 3 + 16380 + 1
    // = 16384 records, and one more in the second case.
    for (int32_t I = 3; I < C.Operators - 1; ++I) B.S += Endless;
    B.Record(Head(7, 5, 6, 1, {}, {}).F32(2.0f));
    TEngineModularManager M(nullptr, false);
    EXPECT_EQ(Load(M, B.S), C.Intact);
    ExpectValidGraph(M);
    // The edges without ends count while the stream is read but are gone from the finished graph.
    // What remains is the default three operators, plus the Ampifer if it was within the cap.
    ASSERT_EQ(M.GetCount(), C.LastKept ? 4 : 3);
    if (C.LastKept) {
      EXPECT_NE(dynamic_cast<TEngineModularAmpiferOperator*>(M.GetOperator(3)), nullptr);
    }
  }
}

// A stored graph makes no more plugins than a song has plugin slots: the plugin
// records beyond are dropped before anything is loaded, and the records after them
// (numbered as stored) are still read.
TEST(ModularPersistence, PluginRecordsBeyondTheSlotsAreDropped) {
  constexpr int32_t Slots = TEngineModularManager::MaxStoredPlugins;
  // Once exactly at the limit, where nothing may be lost, and once 50 beyond it.
  for (const int32_t Plugins : {Slots, Slots + 50}) {
    SCOPED_TRACE(Plugins);
    Bytes B;
    B.Record(Head(2, -120, -16, 1, {1}, {}));
    B.Record(Head(3, 24, -16, 1, {}, {0}));
    B.Record(Head(1, 0, 0, 1, {1}, {0}));
    for (int32_t I = 0; I < Plugins; ++I) B.Record(Head(10, 3, 4, 1, {}, {}).I32(12345).I32(I).U8(0).I32(0));
    B.Record(Head(7, 5, 6, 1, {}, {}).F32(2.0f));
    TEngineModularManager M(nullptr, false);
    // Dropping plugins past the limit does not count as damage, unlike going past the operator
    // cap, which makes the load give false.
    EXPECT_TRUE(Load(M, B.S));
    ExpectValidGraph(M);
    int32_t Made = 0;
    for (int32_t I = 0; I < M.GetCount(); ++I)
      Made += dynamic_cast<TEngineModularInternalInstrumentOperator*>(M.GetOperator(I)) != nullptr;
    // The same number in both runs: the limit itself is allowed, and the extra 50 leave no
    // operator behind.
    EXPECT_EQ(Made, Slots);
    // The Ampifer is stored after the last plugin record, so finding it at the end shows that the
    // reader went on after the dropped ones.
    EXPECT_NE(dynamic_cast<TEngineModularAmpiferOperator*>(M.GetOperator(M.GetCount() - 1)), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Record stream: damage

std::string DefaultPrefixWithoutEdge() {
  // The two nodes list each other, but no edge record backs those links. A read that stops after
  // them must still end with the master feeding the final output.
  Bytes B;
  B.Record(Head(2, -120, -16, 1, {1}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {0}));
  return B.S;
}

TEST(ModularPersistence, DamagedRecordEndsTheReadAndLeavesAValidGraph) {
  struct Case {
    const char* Name;
    std::string Tail; // appended to FinalOut and Master, whose edge never arrives
  };
  // Wraps a body in its correct length, so that in those cases the damage lies inside the record
  // and not in its length.
  auto Record = [](const Bytes& Body) { return Bytes().Record(Body).S; };
  // The three loose bytes are followed by a valid record whose length, 33, begins with 0x21. Read
  // together they make the length 0x21030201, far more than is left. In the output count case the
  // record promises three outputs and holds one.
  const std::vector<Case> Cases = {
      {"negative record length", Bytes().I32(-5).Raw(std::string(40, 'x')).S},
      {"record length past the end", Bytes().I32(1000).Raw(std::string(40, '\0')).S},
      {"three bytes where a length belongs", "\x01\x02\x03"},
      {"negative input count", Record(Bytes().U8(1).F32(0).F32(0).F32(96).F32(32).I32(1).I32(-1).I32(1).I32(0))},
      {"input count past the record", Record(Bytes().U8(1).F32(0).F32(0).F32(96).F32(32).I32(1).I32(0x7FFFFFFF).I32(1))},
      {"output count past the record", Record(Bytes().U8(1).F32(0).F32(0).F32(96).F32(32).I32(1).I32(1).I32(3).I32(1).I32(0))},
      {"file name past the record", Record(Head(5, 0, 0, 1, {}, {}).U8(200).Raw("abc"))},
      {"negative state length", Record(Head(5, 0, 0, 1, {}, {}).Str8("a.dll").I32(0).U8(0).I32(-1))},
      {"state length past the record", Record(Head(5, 0, 0, 1, {}, {}).Str8("a.dll").I32(0).U8(0).I32(1000).Raw("zz"))},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A valid record after the damage must not be reached.
    std::string Data = DefaultPrefixWithoutEdge() + C.Tail + Record(Head(7, 0, 0, 1, {}, {}).F32(1));
    TEngineModularManager M(nullptr, false);
    M.Dirty = false;
    // False reports the damage, but the manager is not left half filled: the checks below want the
    // same checks passed as after a good read, and Dirty set as well.
    EXPECT_FALSE(Load(M, Data));
    EXPECT_TRUE(M.Dirty);
    ExpectValidGraph(M);
    // Final output, master and the edge between them. A fourth operator would mean that the
    // damaged record or the valid one after it had been taken in.
    ASSERT_EQ(M.GetCount(), 3);
    EXPECT_EQ(M.FinalOut, M.GetOperator(0));
    EXPECT_EQ(M.Master, M.GetOperator(1));
    EXPECT_EQ(Edges(M), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  }
}

TEST(ModularPersistence, EveryTruncationOfAStreamLeavesAValidGraph) {
  const std::string Full = SmallGraphBytes();
  // Holds the offsets at which a record begins, found by stepping from length to length. Offset 0
  // is among them, so an empty stream counts as a read without damage.
  std::set<size_t> Boundaries;
  for (size_t At = 0; At < Full.size();) {
    Boundaries.insert(At);
    int32_t Length;
    std::memcpy(&Length, Full.data() + At, 4);
    At += 4 + static_cast<size_t>(Length);
  }
  for (size_t Cut = 0; Cut < Full.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    TEngineModularManager M(nullptr, false);
    // A cut between two records cannot be told from a shorter stream and gives true; a cut inside
    // a length or a body must give false.
    EXPECT_EQ(Load(M, Full.substr(0, Cut)), Boundaries.count(Cut) == 1);
    ExpectValidGraph(M);
    // One failing cut is enough to go by; without the break the same cause would be reported again
    // for many of the cuts after it.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ModularPersistence, StreamWithoutFinalOutOrMasterGetsThem) {
  struct Case {
    const char* Name;
    std::string Data;
    int32_t Count;
  };
  // Three operators are the least a graph ends up with: final output, master and their edge. The
  // lone Ampifer makes it four, while the stored final output is used as it is and adds nothing.
  const std::vector<Case> Cases = {
      {"empty stream", "", 3},
      {"only an Ampifer", Bytes().Record(Head(7, 0, 0, 1, {}, {}).F32(1)).S, 4},
      {"only a final output", Bytes().Record(Head(2, 0, 0, 1, {}, {})).S, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineModularManager M(nullptr, false);
    EXPECT_TRUE(Load(M, C.Data));
    ExpectValidGraph(M);
    EXPECT_EQ(M.GetCount(), C.Count);
  }
}

TEST(ModularPersistence, MasterStoredWithoutOutputsStaysUnlinked) {
  // The user took the master out of the mix; only the Ampifer reaches the output.
  Bytes B;
  // The final output lists just the Ampifer at 2, and the master lists no output. This master is
  // stored and not added by the reader, so it must not be linked again as in the test before.
  B.Record(Head(2, -120, -16, 1, {2}, {}));
  B.Record(Head(3, 24, -16, 1, {}, {}));
  B.Record(Head(7, 0, 0, 1, {}, {0}).F32(1));
  B.Record(Head(1, 0, 0, 1, {2}, {0}));
  TEngineModularManager M(nullptr, false);
  EXPECT_TRUE(Load(M, B.S));
  ExpectValidGraph(M, false);
  EXPECT_EQ(M.Master->Outputs.GetCount(), 0);
  EXPECT_EQ(Saved(M), B.S);
}

// ---------------------------------------------------------------------------
// Delay stream

TEST(ModularPersistence, DelayStreamHasItsExactLayout) {
  // The layout is an int32 that is 0, the operator count, then nine bytes for each operator in
  // list order: a flag byte and an int64. For three operators that is 8 + 27 = 35 bytes.
  TEngineModularManager M(nullptr, false);
  M.Master->DelayEnabled = true;
  // Whole milliseconds sit above the lower 32 bits, so 10 ms is stored as 42949672960.
  M.Master->DelayMilliseconds = int64_t(10) << 32; // 10 ms
  // Operator 2 is the edge, which shows that edges have entries of their own; the -1 checks that a
  // negative value is written over all eight bytes.
  M.GetOperator(2)->DelayMilliseconds = -1;
  // Writing the delays sets the flag, so it is cleared first to make the check after the call mean
  // something.
  M.Dirty = false;
  TQuvaStream S;
  M.SaveDelaysToStream(S);
  EXPECT_TRUE(M.Dirty);
  const std::string Expected =
      Bytes().I32(0).I32(3).U8(0).I64(0).U8(1).I64(int64_t(10) << 32).U8(0).I64(-1).S;
  EXPECT_EQ(S.GetAsString(), Expected);
}

TEST(ModularPersistence, DelayStreamIsReadOnlyForTheSameOperatorCount) {
  struct Case {
    const char* Name;
    std::string Data;
    bool Result;
    std::vector<std::pair<bool, int64_t>> After; // per operator of the default graph
  };
  // The value 77 is put into each operator before the read and occurs in none of the streams, so
  // an operator that still has it was not written to.
  const std::pair<bool, int64_t> Untouched{false, 77};
  // In the first case the leading int32 is 5 and the read still succeeds. The flag bytes 0xFE and
  // 3 give false and true, so the lowest bit decides. In the cut case the first entry stays
  // applied, while the second, with four of its eight delay bytes, leaves even the flag alone.
  const std::vector<Case> Cases = {
      {"matching count", Bytes().I32(5).I32(3).U8(0xFE).I64(1).U8(3).I64(2).U8(1).I64(-3).S, true,
       {{false, 1}, {true, 2}, {true, -3}}},
      {"two entries for three operators", Bytes().I32(0).I32(2).U8(1).I64(1).U8(1).I64(2).S, false,
       {Untouched, Untouched, Untouched}},
      {"four entries for three operators",
       Bytes().I32(0).I32(4).U8(1).I64(1).U8(1).I64(2).U8(1).I64(3).U8(1).I64(4).S, false,
       {Untouched, Untouched, Untouched}},
      {"cut inside the second entry", Bytes().I32(0).I32(3).U8(1).I64(1).U8(1).I32(2).S, false,
       {{true, 1}, Untouched, Untouched}},
      {"header only", Bytes().I32(0).S, false, {Untouched, Untouched, Untouched}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineModularManager M(nullptr, false);
    for (int32_t I = 0; I < 3; ++I) M.GetOperator(I)->DelayMilliseconds = 77;
    M.Dirty = false;
    TQuvaStream S;
    Fill(S, C.Data);
    EXPECT_EQ(M.LoadDelaysFromStream(S), C.Result);
    // Holds for the refused streams too: Dirty does not tell whether any delay changed.
    EXPECT_TRUE(M.Dirty);
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_EQ(M.GetOperator(I)->DelayEnabled, C.After[I].first) << I;
      EXPECT_EQ(M.GetOperator(I)->DelayMilliseconds, C.After[I].second) << I;
    }
  }
}

// ---------------------------------------------------------------------------
// XML form and presets

std::string RunCommand(const std::string& Command) {
  // Returns what the command prints to standard output. Errors come along only if the command
  // itself redirects them, which is why the calls below end in 2>&1.
  std::string Output;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Output;
  char Buffer[256];
  while (size_t Got = fread(Buffer, 1, sizeof Buffer, Pipe)) Output.append(Buffer, Got);
  const int Status = pclose(Pipe);
  // Appending the status makes a command that fails without a word differ from the expected text.
  if (Status != 0) Output += "\n[exit status " + std::to_string(Status) + "]";
  return Output;
}

// FinalOut 0, Master 1, edge 2 (Master -> FinalOut), Ampifer 3 (muted, gain
// 0.5), effect 4 (number 3, file given with a directory), internal effect 5
// (number 4), drum channel 6, MIDI out 7 (number 0), edge 8 (Master -> Ampifer).
struct XMLGraph {
  // Declared before M for the same reason as in SmallGraph: the callbacks of M point to it.
  FakeSong Song;
  TEngineModularManager M{nullptr, false};
  TQuvaXML Doc;
  TQuvaZIP Archive;

  XMLGraph() {
    Song.Install(M);
    auto* Amp = Add<TEngineModularAmpiferOperator>(M);
    auto* Effect = Add<TEngineModularEffectOperator>(M);
    auto* Internal = Add<TEngineModularInternalEffectOperator>(M);
    // Set by hand because the numbers become part of the preset file names that the tests expect.
    Effect->PluginNumber = 3;
    Internal->PluginNumber = 4;
    Add<TEngineModularChannelOperator>(M)->Channel = Song.Drum(1);
    Add<TEngineModularMIDIOutDeviceOperator>(M)->Device = -1;
    Amp->State = EngineModular::StateMute;
    Amp->Gain = 0.5f;
    Amp->X = 1.25f;
    Effect->Plugin->FileName = "C:\\VST\\Reverb.dll";
    // 0.1 has no exact float. The expected text 0.100000001490116 is that float at 15 significant
    // digits.
    Effect->Plugin->WetDryRatio = 0.1f;
    Internal->ShowNumber = true;
    // A state without a name, to have it written as the number 7 where the others are written as
    // words such as on and mute.
    Internal->State = 7;
    EXPECT_TRUE(M.Master->ConnectTo(Amp));
    auto Root = std::make_unique<TQuvaXMLTag>();
    Root->Name = "modular";
    // Taken before the move, as Root is empty afterwards. Doc then owns the tag, and R is used to
    // fill it in place.
    TQuvaXMLTag* R = Root.get();
    Doc.Root.AddChild(std::move(Root));
    // Fills the tag and puts the presets into Archive in the same call, so the archive already has
    // its preset files when a test starts.
    M.SaveToXML(*R, Archive);
  }
  // Can be called more than once on the same graph with either setting: the compact form is for
  // exact comparison, the pretty one for the outside tools.
  std::string Text(bool Pretty) {
    Doc.PrettyPrint = Pretty;
    TQuvaStream S;
    EXPECT_TRUE(Doc.Write(S, 2));
    return S.GetAsString();
  }
};

TEST(ModularPersistence, XMLDescribesEveryOperatorAsLaidOut) {
  // The ids are list positions, and a connection tag takes one as well: it stands at 2, so the
  // Ampifer has id 3. A preset name is made from the plugin number and the file name without
  // directory and extension, which for the internal effect with its empty name leaves "4 - .qvx".
  XMLGraph G;
  const std::string Expected =
      "<modular>"
      "<operator type=\"finalout\" x=\"-120\" y=\"-16\" width=\"96\" height=\"32\" state=\"on\">"
      "<input><link id=\"1\" /></input><output /></operator>"
      "<operator type=\"master\" x=\"24\" y=\"-16\" width=\"96\" height=\"32\" state=\"on\">"
      "<input /><output><link id=\"0\" /><link id=\"3\" /></output></operator>"
      "<connection><input><link id=\"1\" /></input><output><link id=\"0\" /></output></connection>"
      "<operator type=\"ampifer\" x=\"1.25\" y=\"0\" width=\"96\" height=\"32\" state=\"mute\" gain=\"0.5\">"
      "<input><link id=\"1\" /></input><output /></operator>"
      "<operator type=\"effect\" x=\"0\" y=\"0\" width=\"96\" height=\"32\" state=\"on\" pluginnumber=\"3\" "
      "pluginshownumber=\"FALSE\" pluginfile=\"Reverb.dll\" presetfile=\"data/pluginpresets/3 - Reverb.qvx\" "
      "wetdryratio=\"0.100000001490116\"><input /><output /></operator>"
      "<operator type=\"unknown\" x=\"0\" y=\"0\" width=\"96\" height=\"32\" state=\"7\" pluginnumber=\"4\" "
      "pluginshownumber=\"true\" pluginfile=\"\" presetfile=\"data/pluginpresets/4 - .qvx\" wetdryratio=\"0\">"
      "<input /><output /></operator>"
      "<operator type=\"channel\" x=\"0\" y=\"0\" width=\"96\" height=\"32\" state=\"on\" "
      "channeltype=\"drumchannel\" channel=\"1\"><input /><output /></operator>"
      "<operator type=\"midiout\" x=\"0\" y=\"0\" width=\"96\" height=\"32\" state=\"on\" pluginnumber=\"0\" "
      "pluginshownumber=\"FALSE\" device=\"-1\"><input /><output /></operator>"
      "<connection><input><link id=\"1\" /></input><output><link id=\"3\" /></output></connection>"
      "</modular>";
  EXPECT_EQ(G.Text(false), Expected);
}

TEST(ModularPersistence, XMLPassesXmllintAndPresetsAreInTheArchive) {
  // Both tools judge the output independently of this program's own XML and ZIP code, which could
  // agree with itself on a wrong form.
  const bool HaveXmllint = TestSupport::HaveTool("xmllint"), HavePython = TestSupport::HaveTool("python3");
  OMBRI_REQUIRE_ORACLE(HaveXmllint && HavePython);
  XMLGraph G;
  TestSupport::TempDir Dir;
  const std::string XMLFile = Dir.File("modular.xml");
  ASSERT_TRUE(TestSupport::WriteFileBytes(XMLFile, G.Text(true)));
  // With --noout xmllint prints nothing for a well-formed document, so an empty result is the
  // pass.
  EXPECT_EQ(RunCommand("xmllint --noout '" + XMLFile + "' 2>&1"), "");

  TQuvaStream XMLStream;
  Fill(XMLStream, G.Text(true));
  // Added after the presets, which were put in when the graph was built; the names are expected in
  // that order below.
  ASSERT_TRUE(G.Archive.AddFile("data/modular.xml", XMLStream, 10));
  TQuvaStream ZIPStream;
  ASSERT_TRUE(G.Archive.SaveToStream(ZIPStream));
  const std::string ZIPFile = Dir.File("song.zip");
  ASSERT_TRUE(TestSupport::WriteFileBytes(ZIPFile, ZIPStream.GetAsString()));
  // The path goes in as an argument and not into the script text. testzip reads each entry, checks
  // its CRC and gives the first bad name, or None if there is none.
  const std::string Names = RunCommand(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "print(z.namelist()); print(z.testzip())\" '" + ZIPFile + "' 2>&1");
  EXPECT_EQ(Names,
            "['data/pluginpresets/3 - Reverb.qvx', 'data/pluginpresets/4 - .qvx', 'data/modular.xml']\nNone\n");
}

TEST(ModularPersistence, XMLPresetOfTheSameNameIsReplacedNotAdded) {
  TEngineModularManager M(nullptr, false);
  // Same number and same file name, so both operators lead to the same preset name in the archive.
  for (int I = 0; I < 2; ++I) {
    auto* E = Add<TEngineModularEffectOperator>(M);
    E->PluginNumber = 5;
    E->Plugin->FileName = "Same.dll";
  }
  TQuvaXMLTag Tag;
  TQuvaZIP Archive;
  M.SaveToXML(Tag, Archive);
  // Both effects still have their own tag: three from the default graph and two added. Just the
  // archive entry is shared.
  EXPECT_EQ(Tag.Items.GetCount(), 5);
  ASSERT_EQ(Archive.Files.GetCount(), 1);
  EXPECT_EQ(Archive.Files.GetItem(0)->Name, "data/pluginpresets/5 - Same.qvx");
}

} // namespace

}  // namespace ModularPersistenceTest
