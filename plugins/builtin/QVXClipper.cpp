// "Clipper": every sample limited to -1.0 .. 1.0 while "Active" is at least 0.5.
#include "plugins/builtin/QVXClipper.h"

#include "plugins/builtin/QVXPlugin.h"

namespace QVXClipper {
namespace {

using namespace QVXPlugin;

// Process reads the switch value once per block, then either copies the input or clamps it sample
// by sample; nothing is remembered between blocks, so block size does not affect the result.
constexpr TPluginInfo Identity{"Clipper", QVXFourCC("CLIP"), QVXFlagEffect, 1, 4};
constexpr TParameterSpec Table[] = {{"Active", "", 0, 1}};

class TClipper final : public TFloatParameters<1> {
public:
  TClipper() : TFloatParameters(Identity, Table) { Values[0] = 1.0f; }
  std::string ParameterDisplay(int32_t) const override { return SwitchText(Values[0]); }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    // The negated test also sends a NaN switch value to the plain copy.
    if (!(Values[0] >= 0.5f)) return CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t I = 0; I < Frames; ++I) {
        float Y = Inputs[C][I];
        // A NaN sample fails both comparisons and passes unchanged.
        if (Y > 1.0f) Y = 1.0f;
        if (Y < -1.0f) Y = -1.0f;
        Outputs[C][I] = Y;
      }
    }
  }
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TClipper>(); }

} // namespace QVXClipper
