// "Distortion": clip at ±"Threshold", multiply by 8·"Gain"; while "PhaseInversor" is off
// the sign of the gain flips after every channel, so channels 1, 3, 5 … come out inverted.
#include "plugins/builtin/QVXDistortion.h"

#include "plugins/builtin/QVXPlugin.h"

namespace QVXDistortion {
namespace {

using namespace QVXPlugin;

constexpr TPluginInfo Identity{"Distortion", QVXFourCC("DIST"), QVXFlagEffect, 3, 12};
constexpr TParameterSpec Table[] = {{"Threshold", "%", 0, 100}, {"Gain", "dB", 0, 100}, {"PhaseInversor", "", 0, 1}};

class TDistortion final : public TFloatParameters<3> {
public:
  TDistortion() : TFloatParameters(Identity, Table) {
    Values[0] = 1.0f;
    Values[1] = 0.125f;
    Values[2] = 0.0f;
  }
  std::string ParameterDisplay(int32_t Index) const override {
    if (Index == 0) return IntegerText(Round(100.0L * Values[0]));
    if (Index == 1) return DecibelText(8.0f * Values[1]);
    return SwitchText(Values[2]);
  }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    float G = 8.0f * Values[1];
    const float T = Values[0];
    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t I = 0; I < Frames; ++I) {
        float Y = Inputs[C][I];
        if (Y > T) Y = T;
        if (Y < -T) Y = -T;
        Outputs[C][I] = Y * G;
      }
      if (Values[2] < 0.5f) G = -G;
    }
  }
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TDistortion>(); }

} // namespace QVXDistortion
