#include "plugins/EngineModularEdits.h"

#include <memory>
#include <new>
#include <vector>

#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace EngineModularEdits {

namespace {

using TRemoved = std::vector<std::unique_ptr<TEngineModularOperator>>;

// The host's locks for one scope, given back also on an early return.
class TGraphLock {
public:
  explicit TGraphLock(TEngineModularEditHost& AHost) : Host(AHost) { Host.LockGraph(); }
  ~TGraphLock() { Host.UnlockGraph(); }
  TGraphLock(const TGraphLock&) = delete;
  TGraphLock& operator=(const TGraphLock&) = delete;

private:
  TEngineModularEditHost& Host;
};

bool IsConnection(const TEngineModularOperator* Operator) {
  return dynamic_cast<const TEngineModularConnectionOperator*>(Operator) != nullptr;
}

// Takes Operator, an operator of the graph, out of it under the locks (Removed keeps
// what went, for the caller to free after them); throws std::bad_alloc, the graph
// unchanged, when there is no memory to do so.
void Remove(TEngineModularManager& Graph, TEngineModularOperator* Operator, TRemoved& Removed,
            TEngineModularEditHost& Host) {
  Graph.RemoveOperator(Operator, Removed);
  if (Graph.Track != nullptr) Graph.Track->RemoveDanglingPluginReferences();
  Host.OperatorsRemoved();
}

// Source links to Target through Edge, both sides or neither; false when not allowed
// or without memory.
bool Link(TEngineModularOperator& Source, TEngineModularOperator* Target, TEngineModularConnectionOperator& Edge) {
  if (Target == nullptr || IsConnection(Target) || !Source.CanConnectTo(Target)) return false;
  Edge.SetTarget(Target);
  if (Source.Outputs.Add(Target, &Edge) == nullptr) return false;
  if (Target->Inputs.Add(&Source, &Edge) == nullptr) {
    Source.Outputs.Delete(Source.Outputs.GetCount() - 1);
    return false;
  }
  return true;
}

} // namespace

TEngineModularConnectionOperator* StartConnection(TEngineModularManager& Graph, TEngineModularOperator* Source,
                                                  float X, float Y, TEngineModularEditHost& Host) {
  if (Source == nullptr || Graph.IndexOf(Source) < 0 || Graph.GetCount() <= 1 || IsConnection(Source) ||
      Source == Graph.FinalOut)
    return nullptr;
  try {
    auto Edge = std::make_unique<TEngineModularConnectionOperator>(Graph.Track);
    TEngineModularConnectionOperator* New = Edge.get();
    New->X = X;
    New->Y = Y;
    TGraphLock Lock(Host);
    if (Graph.AddOperator(std::move(Edge)) < 0) return nullptr;
    New->SetSource(Source);
    New->SetTarget(nullptr);
    return New;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

TConnectionEnd FinishConnection(TEngineModularManager& Graph, TEngineModularOperator* Edge,
                                TEngineModularOperator* Target, TEngineModularEditHost& Host) {
  auto* Connection = dynamic_cast<TEngineModularConnectionOperator*>(Edge);
  if (Connection == nullptr || Graph.IndexOf(Connection) < 0) return TConnectionEnd::NotAConnection;
  TRemoved Removed; // freed after the locks
  TConnectionEnd End = TConnectionEnd::Failed;
  try {
    TGraphLock Lock(Host);
    TEngineModularOperator* Source = Connection->GetSource();
    if (Source != nullptr && Link(*Source, Target, *Connection)) {
      Graph.Dirty = true; // the audio side schedules the new link with its next block
      if (Graph.Track != nullptr) Graph.Track->Modified = true;
      End = TConnectionEnd::Linked;
    } else {
      // Removing the edge also takes back the links it made.
      Remove(Graph, Connection, Removed, Host);
      End = TConnectionEnd::Removed;
    }
  } catch (const std::bad_alloc&) {
    End = TConnectionEnd::Failed;
  }
  return End;
}

TDeleteResult DeleteOperator(TEngineModularManager& Graph, TEngineModularOperator* Operator,
                             TEngineModularEditHost& Host) {
  if (Operator == nullptr || Operator == Graph.FinalOut || Operator == Graph.Master || Graph.IndexOf(Operator) < 0)
    return TDeleteResult::Refused;
  TRemoved Removed; // freed after the locks
  try {
    TGraphLock Lock(Host);
    Remove(Graph, Operator, Removed, Host);
    if (Graph.Track != nullptr) Graph.Track->Modified = true;
    return TDeleteResult::Deleted;
  } catch (const std::bad_alloc&) {
    return TDeleteResult::Failed;
  }
}

} // namespace EngineModularEdits
