// Fuzz target for the routing graph's record and delay stream readers: any input reads into a valid graph that writes back stably.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// FinalOut and Master present; every link names an operator of the list and
// carries the edge that stands for it; every edge sits in both ends' links;
// nothing enters a channel or leaves the final output; no cycle.
void CheckGraph(const TEngineModularManager& M) {
  Check(M.FinalOut != nullptr && M.Master != nullptr);
  std::unordered_map<const TEngineModularOperator*, int32_t> Index;
  for (int32_t I = 0; I < M.GetCount(); ++I) Index.emplace(M.GetOperator(I), I);
  Check(Index.count(M.FinalOut) == 1 && Index.count(M.Master) == 1);

  std::vector<int32_t> InDegree(static_cast<size_t>(M.GetCount()), 0);
  int32_t Links = 0;
  int32_t EdgeCount = 0;
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    TEngineModularOperator* O = M.GetOperator(I);
    if (auto* E = dynamic_cast<TEngineModularConnectionOperator*>(O)) {
      ++EdgeCount;
      Check(E->Inputs.GetCount() == 1 && E->Outputs.GetCount() == 1);
      TEngineModularOperator* S = E->GetSource();
      TEngineModularOperator* T = E->GetTarget();
      Check(Index.count(S) == 1 && Index.count(T) == 1);
      Check(dynamic_cast<TEngineModularChannelOperator*>(T) == nullptr);
      Check(dynamic_cast<TEngineModularFinalOutOperator*>(S) == nullptr);
      const int32_t Out = S->Outputs.IndexOfOperator(T);
      const int32_t In = T->Inputs.IndexOfOperator(S);
      Check(Out >= 0 && In >= 0);
      Check(S->Outputs.Get(Out)->Connection == E && T->Inputs.Get(In)->Connection == E);
      continue;
    }
    for (auto* List : {&O->Inputs, &O->Outputs}) {
      for (int32_t K = 0; K < List->GetCount(); ++K) {
        ++Links;
        const TEngineModularOperatorConnection* Link = List->Get(K);
        Check(Index.count(Link->Operator) == 1 && Index.count(Link->Connection) == 1);
        Check(List->IndexOfOperator(Link->Operator) == K); // one link per neighbour
        const bool IsInput = List == &O->Inputs;
        Check(Link->Connection->GetSource() == (IsInput ? Link->Operator : O));
        Check(Link->Connection->GetTarget() == (IsInput ? O : Link->Operator));
      }
    }
    InDegree[static_cast<size_t>(I)] = O->Inputs.GetCount();
  }
  Check(Links == 2 * EdgeCount);

  // Kahn's walk over the nodes: a cycle leaves some never reached.
  std::vector<int32_t> Ready;
  int32_t Nodes = 0;
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    if (dynamic_cast<TEngineModularConnectionOperator*>(M.GetOperator(I)) != nullptr) continue;
    ++Nodes;
    if (InDegree[static_cast<size_t>(I)] == 0) Ready.push_back(I);
  }
  int32_t Reached = 0;
  while (!Ready.empty()) {
    TEngineModularOperator* O = M.GetOperator(Ready.back());
    Ready.pop_back();
    ++Reached;
    for (int32_t K = 0; K < O->Outputs.GetCount(); ++K) {
      const int32_t T = Index[O->Outputs.Get(K)->Operator];
      if (--InDegree[static_cast<size_t>(T)] == 0) Ready.push_back(T);
    }
  }
  Check(Reached == Nodes);
}

std::string Save(TEngineModularManager& M) {
  TQuvaStream S;
  M.SaveToStream(S);
  return S.GetAsString();
}

TEngineModularManager& Graph(int32_t Which) {
  // Reused across inputs: a read must replace whatever graph was there.
  static TEngineModularManager* Graphs[2] = {};
  if (Graphs[Which] == nullptr) {
    Graphs[Which] = new TEngineModularManager(nullptr, false);
    Graphs[Which]->SetBufferSize(16, 2); // small buffers: many operators stay cheap
  }
  return *Graphs[Which];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TQuvaStream Stream;
  Stream.Write(Data, static_cast<int32_t>(Size > 65536 ? 65536 : Size));

  TEngineModularManager& First = Graph(0);
  First.LoadFromStream(Stream);
  CheckGraph(First);

  // What was read writes a stream that reads back whole and writes the same bytes.
  const std::string Written = Save(First);
  TQuvaStream Again;
  Again.SetAsString(Written);
  TEngineModularManager& Second = Graph(1);
  Check(Second.LoadFromStream(Again));
  CheckGraph(Second);
  Check(Save(Second) == Written);

  // The same bytes as a delay stream, then the delays' own round trip.
  First.LoadDelaysFromStream(Stream);
  TQuvaStream Delays;
  First.SaveDelaysToStream(Delays);
  Check(Second.LoadDelaysFromStream(Delays));
  for (int32_t I = 0; I < First.GetCount(); ++I) {
    Check(First.GetOperator(I)->DelayEnabled == Second.GetOperator(I)->DelayEnabled);
    Check(First.GetOperator(I)->DelayMilliseconds == Second.GetOperator(I)->DelayMilliseconds);
  }

  // The XML writer takes whatever was read.
  TQuvaXMLTag Tag;
  TQuvaZIP Archive;
  First.SaveToXML(Tag, Archive);
  Check(Tag.Items.GetCount() == First.GetCount());
  return 0;
}
