// The depth-first placing of an imported graph and its centring.
#include "plugins/EngineModularLayout.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"

namespace EngineModularLayout {

namespace {

constexpr float Step = 128.0f;

// Keeps its own stack instead of recursing, so the depth of a long chain costs heap, not call
// stack. A null Start places nothing.
void PlaceFrom(TEngineModularOperator* Start, bool AlongOutputs) {
  struct TFrame {
    TEngineModularOperator* Operator;
    float X, Y;
    int32_t Link;
  };
  std::set<const TEngineModularOperator*> Placed;
  std::vector<TFrame> Stack;
  auto Enter = [&](TEngineModularOperator* Operator, float X, float Y) {
    // An operator keeps the first position it gets, which also ends the walk on loops and shared
    // inputs.
    if (!Operator || !Placed.insert(Operator).second) return;
    Operator->X = X;
    Operator->Y = Y;
    Stack.push_back({Operator, X, Y, 0});
  };
  Enter(Start, 0.0f, 0.0f);
  while (!Stack.empty()) {
    TFrame& Frame = Stack.back();
    TEngineModularOperator* Operator = Frame.Operator;
    const int32_t Inputs = Operator->Inputs.GetCount();
    const int32_t Links = Inputs + (AlongOutputs ? Operator->Outputs.GetCount() : 0);
    if (Frame.Link >= Links) {
      Stack.pop_back();
      continue;
    }
    // Frame is a cursor, so links of an operator at (0, 0) go to (128, 0), (128, 128), (128, 256).
    // A null or already placed link still uses up its slot.
    const int32_t Link = Frame.Link++;
    if (Link == 0) Frame.X += Step;
    else Frame.Y += Step;
    const TEngineModularOperatorConnection* Entry =
        Link < Inputs ? Operator->Inputs.Get(Link) : Operator->Outputs.Get(Link - Inputs);
    const float X = Frame.X, Y = Frame.Y;
    // Enter may reallocate Stack, so Frame must not be used after this call.
    Enter(Entry ? Entry->Operator : nullptr, X, Y);
  }
}

void Centre(TEngineModularManager& Graph) {
  if (Graph.GetCount() == 0) return;
  float MinX = std::numeric_limits<float>::max(), MinY = MinX;
  // lowest() rather than min(), which for float is the smallest positive value and would miss
  // all-negative coordinates.
  float MaxX = std::numeric_limits<float>::lowest(), MaxY = MaxX;
  for (int32_t I = 0; I < Graph.GetCount(); ++I) {
    const TEngineModularOperator* Operator = Graph.GetOperator(I);
    MinX = std::min(MinX, Operator->X), MaxX = std::max(MaxX, Operator->X);
    MinY = std::min(MinY, Operator->Y), MaxY = std::max(MaxY, Operator->Y);
  }
  // Uses the extents alone: X from 0 to 256 gives DX = -(128 + 48) = -176.
  const float DX = -((MaxX - MinX) / 2 + 48), DY = -((MaxY - MinY) / 2 + 16);
  for (int32_t I = 0; I < Graph.GetCount(); ++I) {
    TEngineModularOperator* Operator = Graph.GetOperator(I);
    Operator->X += DX;
    Operator->Y += DY;
  }
}

} // namespace

void LayOut(TEngineModularManager& Graph, TEngineModularOperator* MIDIOut, bool AlongOutputs) {
  PlaceFrom(Graph.FinalOut, AlongOutputs);
  // Runs after the walk, which can move Master, and before Centre, so that MIDIOut shifts with the
  // rest.
  if (MIDIOut) {
    MIDIOut->X = Graph.Master->X - 100.0f;
    MIDIOut->Y = Graph.Master->Y - 100.0f;
  }
  Centre(Graph);
}

} // namespace EngineModularLayout
