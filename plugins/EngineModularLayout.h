// The modular editor's first layout of a graph that a song file described
// without positions (MT2 plugins, XM/IT plugin slots).
#pragma once

class TEngineModularManager;
class TEngineModularOperator;

namespace EngineModularLayout {

// FinalOut at the origin and, depth first, every operator reached through its
// input links (with AlongOutputs also its output links): 128 to the right for
// an operator's first link, 128 down for each further one. MIDIOut (may be
// nil) goes 100 up and left of Master; then the whole graph is centred.
void LayOut(TEngineModularManager& Graph, TEngineModularOperator* MIDIOut, bool AlongOutputs);

} // namespace EngineModularLayout
