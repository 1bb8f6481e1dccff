// "PhaseInvert": y = -x on every channel while "Active" is at least 0.5.
#include "plugins/builtin/QVXPhaseInvert.h"

#include "plugins/builtin/QVXPlugin.h"

namespace QVXPhaseInvert {
namespace {

using namespace QVXPlugin;

// Flips the sign of each sample while its one parameter is on and otherwise copies the input; the
// parameter is read once per block, so a switch takes effect at the next Process call.
constexpr TPluginInfo Identity{"PhaseInvert", QVXFourCC("PHIN"), QVXFlagEffect, 1, 4};
constexpr TParameterSpec Table[] = {{"Active", "", 0, 1}};

class TPhaseInvert final : public TFloatParameters<1> {
public:
  TPhaseInvert() : TFloatParameters(Identity, Table) { Values[0] = 0.0f; }
  std::string ParameterDisplay(int32_t) const override { return SwitchText(Values[0]); }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    // The negated test sends NaN down the copying branch too, since a comparison with NaN is
    // false.
    if (!(Values[0] >= 0.5f)) return CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t I = 0; I < Frames; ++I) Outputs[C][I] = -Inputs[C][I];
    }
  }
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TPhaseInvert>(); }

} // namespace QVXPhaseInvert
