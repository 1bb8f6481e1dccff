// "Amplifer": y = 2·"Gain"·x; the default 0.5 passes the input bit for bit.
#include "plugins/builtin/QVXAmplifer.h"

#include <cmath>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXAmplifer {
namespace {

using namespace QVXPlugin;

// Scales each sample by a factor taken from the single stored parameter at the start of every
// Process call, so a change takes effect with the next block.
constexpr TPluginInfo Identity{"Amplifer", QVXFourCC("AMPL"), QVXFlagEffect, 1, 4};
constexpr TParameterSpec Table[] = {{"Gain", "db", 0, 100}};

class TAmplifer final : public TFloatParameters<1> {
public:
  TAmplifer() : TFloatParameters(Identity, Table) { Values[0] = 0.5f; }
  // Formats the same factor that Process applies, so text and sound agree.
  std::string ParameterDisplay(int32_t) const override { return DecibelText(2.0f * Values[0]); }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    const float G = 2.0f * Values[0];
    // Floats next to 1 differ from it by about 6e-8, so only a factor of exactly 1 takes this
    // copy.
    if (std::fabs(static_cast<long double>(G) - 1.0L) < 1e-12L) return CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t I = 0; I < Frames; ++I) Outputs[C][I] = G * Inputs[C][I];
    }
  }
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TAmplifer>(); }

} // namespace QVXAmplifer
