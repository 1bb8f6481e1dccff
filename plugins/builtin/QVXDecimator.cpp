// "Decimator": a phase advancing by "Rate" per frame keeps the samples where it wraps,
// quantised to 2^b steps (b = Round(31·"Bits")); every other sample is 0, not held.
#include "plugins/builtin/QVXDecimator.h"

#include <algorithm>
#include <cmath>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXDecimator {
namespace {

using namespace QVXPlugin;

constexpr TPluginInfo Identity{"Decimator", QVXFourCC("DECI"), QVXFlagEffect, 2, 8};
constexpr TParameterSpec Table[] = {{"Bits", "bits", 0, 31}, {"Rate", "%", 0, 100}};

class TDecimator final : public TFloatParameters<2> {
public:
  TDecimator() : TFloatParameters(Identity, Table) {
    Values[0] = 1.0f;
    Values[1] = 1.0f;
  }
  std::string ParameterDisplay(int32_t Index) const override {
    if (Index == 0) return IntegerText(Round(31.0L * Values[0]) + 1);
    return IntegerText(Round(100.0L * Values[1]));
  }
  void Reset() override { Phase = 0.0f; }
  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    // The host keeps "Bits" within 0 .. 1 (b up to 31); the clamp keeps the shift defined beyond.
    const int64_t B = std::clamp<int64_t>(Round(31.0L * Values[0]), 0, 62);
    const int64_t Q = int64_t{1} << B;
    const float R = 1.0f / static_cast<float>(Q);
    const float Rate = Values[1];
    float Phi = Phase;
    for (int32_t C = 0; C < Channels; ++C) {
      Phi = Phase;
      for (int32_t I = 0; I < Frames; ++I) {
        Phi = Phi + Rate;
        float Y = 0.0f;
        if (Phi > 1.0f) {
          Phi = Phi - 1.0f;
          // q·x and the rounded value times 1/q are exact in double precision.
          Y = static_cast<float>(std::nearbyint(static_cast<double>(Q) * Inputs[C][I]) * R);
        }
        Outputs[C][I] = std::clamp(Y, -1.0f, 1.0f);
      }
    }
    Phase = Phi;
  }

private:
  float Phase = 0.0f; // behind the parameter block, not part of the chunk
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TDecimator>(); }

} // namespace QVXDecimator
