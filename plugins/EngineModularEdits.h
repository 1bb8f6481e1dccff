// The routing graph's edits as the modular editor makes them: a connection started
// from an operator and finished on another, and an operator deleted. Each edit holds
// the locks its host names while it changes the graph, reports by its result, and
// frees what it took out of the graph only after giving the locks back (a plugin's
// unload can take long, and the audio must not wait for it).
#pragma once
#include <cstdint>

class TEngineModularManager;
class TEngineModularOperator;
class TEngineModularConnectionOperator;

// What a graph edit asks of the program around it.
class TEngineModularEditHost {
public:
  // Whatever the audio side reads the graph under, taken in this order and given
  // back in the opposite one.
  virtual void LockGraph() = 0;
  virtual void UnlockGraph() = 0;
  // Under those locks, right after an edit took operators out of the graph.
  virtual void OperatorsRemoved() {}

protected:
  ~TEngineModularEditHost() = default;
};

namespace EngineModularEdits {

// A new connection from Source, standing at (X, Y) in graph units, without a target
// until FinishConnection; nil when none was made: no source, Source a connection or
// the final output, a graph of one operator, or no memory for it.
TEngineModularConnectionOperator* StartConnection(TEngineModularManager& Graph, TEngineModularOperator* Source,
                                                  float X, float Y, TEngineModularEditHost& Host);

enum class TConnectionEnd : uint8_t {
  NotAConnection, // Edge is no connection of the graph: nothing changed
  Linked,         // the connection joins its source to Target; the song is modified
  Removed,        // the link was not allowed (or found no memory): the connection is gone, the
                  // song left unmarked
  Failed,         // no memory to take the connection out: the graph is as it was
};
// Ends the connection Edge on Target (nil: over no operator).
TConnectionEnd FinishConnection(TEngineModularManager& Graph, TEngineModularOperator* Edge,
                                TEngineModularOperator* Target, TEngineModularEditHost& Host);

enum class TDeleteResult : uint8_t {
  Deleted, // the operator and its connections are gone; the song is modified
  Refused, // nil, the final output, the master, or no operator of the graph
  Failed,  // no memory to take it out: the graph is as it was
};
TDeleteResult DeleteOperator(TEngineModularManager& Graph, TEngineModularOperator* Operator,
                             TEngineModularEditHost& Host);

} // namespace EngineModularEdits
