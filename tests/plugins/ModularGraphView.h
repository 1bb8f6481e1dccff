// What the audio side reads of a routing graph's structure, for the tests that check
// the graph changes only under the locks: its generation, operators and links.
#pragma once
#include <cstdint>
#include <tuple>

#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"

namespace ModularGraphView {

using TGraphView = std::tuple<uint64_t, int32_t, int32_t>;

inline TGraphView Of(const TEngineModularManager& Graph) {
  int32_t Links = 0;
  for (int32_t I = 0; I < Graph.GetCount(); ++I)
    Links += Graph.GetOperator(I)->Inputs.GetCount() + Graph.GetOperator(I)->Outputs.GetCount();
  return {Graph.GetGeneration(), Graph.GetCount(), Links};
}

} // namespace ModularGraphView
