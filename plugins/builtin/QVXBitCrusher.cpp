// "BitCrusher": y = clamp(2^(32·"Bit Shift")·x, -1, 1); the display's whole bits are only a display.
#include "plugins/builtin/QVXBitCrusher.h"

#include "plugins/builtin/QVXPlugin.h"

namespace QVXBitCrusher {
namespace {

using namespace QVXPlugin;

// Amplifies by a power of two and clips to ±1; the factor is worked out once per Process call and
// shared by all channels.
constexpr TPluginInfo Identity{"BitCrusher", QVXFourCC("BICR"), QVXFlagEffect, 1, 4};
constexpr TParameterSpec Table[] = {{"Bit Shift", "bits ", 0, 32}};

class TBitCrusher final : public TFloatParameters<1> {
public:
  TBitCrusher() : TFloatParameters(Identity, Table) { Values[0] = 0.0f; }
  // Rounds for the text only: a stored 0.1 shows 3, while Process uses the exponent 3.2.
  std::string ParameterDisplay(int32_t) const override { return IntegerText(Round(32.0L * Values[0])); }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    // A stored 0.25 gives 2^8 = 256, so an input of 0.01 becomes 2.56 and is clipped to 1; 0 gives
    // a factor of 1.
    const auto G = static_cast<float>(Power(2.0L, 32.0L * Values[0]));
    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t I = 0; I < Frames; ++I) {
        float Y = G * Inputs[C][I];
        if (Y > 1.0f) Y = 1.0f;
        if (Y < -1.0f) Y = -1.0f;
        Outputs[C][I] = Y;
      }
    }
  }
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TBitCrusher>(); }

} // namespace QVXBitCrusher
