// "Bass Booster": one direct-form-I low-shelf biquad per channel, recomputed only when something changed.
#include "plugins/builtin/QVXBassBooster.h"

#include <cmath>
#include <numbers>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXBassBooster {

using namespace QVXPlugin;

namespace {

// The low shelf of shelf term Beta at the given A, cos ω and sin ω, with the
// feedback signs flipped and everything divided by a0; all zero (silence)
// when a0 vanishes, and any coefficient that is not a normal number flushed.
TCoefficients LowShelf(long double LA, long double Beta, float Cs, float Sn) {
  TCoefficients K;
  K.Beta = static_cast<float>(Beta);
  const long double B = Beta;
  const long double Ap = LA + 1.0L;
  const long double Am = LA - 1.0L;
  const auto B0 = static_cast<float>(LA * (Ap - Am * Cs + B * Sn));
  const auto B1 = static_cast<float>(2.0L * LA * (Am - Ap * Cs));
  const auto B2 = static_cast<float>(LA * (Ap - Am * Cs - B * Sn));
  const float A0 = Flush(static_cast<float>(Ap + Am * Cs + B * Sn));
  const auto A1 = static_cast<float>(-2.0L * (Am + Ap * Cs));
  const auto A2 = static_cast<float>(Ap + Am * Cs - B * Sn);
  if (A0 == 0.0f) return K; // the shelf term made a0 vanish: silence
  K.A0 = A0;
  K.A1 = Flush(static_cast<float>(-static_cast<long double>(A1) / A0));
  K.A2 = Flush(static_cast<float>(-static_cast<long double>(A2) / A0));
  K.B0 = Flush(static_cast<float>(static_cast<long double>(B0) / A0));
  K.B1 = Flush(static_cast<float>(static_cast<long double>(B1) / A0));
  K.B2 = Flush(static_cast<float>(static_cast<long double>(B2) / A0));
  return K;
}

// The poles of 1 - A1·z^-1 - A2·z^-2 lie inside the unit circle. A vanished
// a0 leaves no filter of these coefficients at all, and counts as unstable.
bool Stable(const TCoefficients& K) {
  const double A1 = K.A1, A2 = K.A2;
  return K.A0 != 0.0f && std::fabs(A2) < 1.0 && std::fabs(A1) < 1.0 - A2;
}

} // namespace

TCoefficients ComputeCoefficients(float Frequency, float Bandwidth, float Boost, float SampleRate) {
  const auto A = static_cast<float>(Power(10.0L, 64.0L * Boost / 40.0L));
  const long double Pi = std::numbers::pi_v<long double>;
  const auto Omega = static_cast<float>(static_cast<long double>(Frequency) * 22050.0L * 2.0L * Pi / SampleRate);
  const auto Cs = static_cast<float>(std::cos(static_cast<long double>(Omega)));
  const auto Sn = static_cast<float>(std::sin(static_cast<long double>(Omega)));
  const auto S = static_cast<float>(4.0L * Power(Bandwidth, 4.0L) + 0.1L);
  const long double Root = std::sqrt(2.0L * A);
  const long double LA = A;
  const TCoefficients Own = LowShelf(LA, static_cast<float>(S != 0.0f ? Root / S - LA * LA : Root), Cs, Sn);
  if (Stable(Own)) return Own;

  // Where the own shelf term leaves the poles on or outside the unit circle
  // (large boosts, wide bandwidths), the shelf at the same frequency and boost
  // takes the usual shelf term of slope 1, sqrt((A² + 1)/1 - (A - 1)²) =
  // sqrt(2A): the steepest shelf whose gain rises from 1 to A² without
  // overshoot (the own shelf grows steeper, then resonant, towards the border).
  TCoefficients K;
  if (!(Omega > 0.0f)) {
    K.B0 = 1.0f; // a shelf at 0 Hz boosts nothing
    return K;
  }
  if (!(Omega < static_cast<float>(Pi))) {
    K.B0 = static_cast<float>(LA * LA); // a shelf at or above half the rate boosts everything
    return K;
  }
  K = LowShelf(LA, static_cast<float>(Root), Cs, Sn);
  if (Stable(K)) return K;
  K = TCoefficients(); // a corner too low for float coefficients: the signal passes
  K.B0 = 1.0f;
  return K;
}

namespace {

constexpr TPluginInfo Identity{"Bass Booster", QVXFourCC("BABO"), QVXFlagEffect, 3, 12};
constexpr TParameterSpec Table[] = {{"Frequency", "Hz", 0, 22050}, {"Bandwidth", "%", 0, 1000}, {"dB Boost", "dB", 0, 640}};

class TBassBooster final : public TFloatParameters<3> {
public:
  TBassBooster() : TFloatParameters(Identity, Table) {
    Values[0] = 0.00907029f; // 200 Hz
    Values[1] = 0.25f;
    Values[2] = 0.1875f; // 12 dB
  }
  std::string ParameterDisplay(int32_t Index) const override {
    constexpr long double Scale[] = {22050.0L, 100.0L, 64.0L};
    return FixedText(Scale[Index] * Values[Index], 1);
  }
  void SetParameter(int32_t Index, float X) override {
    Values[Index] = X;
    Valid = false;
  }
  void Reset() override { ClearRequest = true; }
  void SetSampleRate(int32_t Rate) override {
    SampleRate = static_cast<float>(Rate);
    ClearRequest = true;
  }
  void SetBufferSize(int32_t, int32_t Channels) override {
    if (Channels == Count) return;
    Count = Channels;
    Memories.Free();
    Missing = Count > 0 && !Memories.Allocate(4 * static_cast<int64_t>(Count));
    if (Missing) LogAllocationFailure(Identity, "the filter memories");
    ClearRequest = true;
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    if (Channels != Count) return; // another channel count than announced: the outputs stay untouched
    if (Missing) return CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    if (ClearRequest) {
      Memories.Zero();
      ClearRequest = false;
      Valid = false;
    }
    if (!Valid) {
      K = ComputeCoefficients(Values[0], Values[1], Values[2], SampleRate);
      Valid = true;
    }
    for (int32_t C = 0; C < Channels; ++C) {
      float* M = Memories.Get() + 4 * static_cast<int64_t>(C);
      float Y1 = Flush(M[0]), Y2 = Flush(M[1]), X1 = Flush(M[2]), X2 = Flush(M[3]);
      const float* In = Inputs[C];
      float* Out = Outputs[C];
      for (int32_t I = 0; I < Frames; ++I) {
        const float X = In[I];
        const float Y = Guard24(static_cast<long double>(K.B0) * X + static_cast<long double>(K.B1) * X1 +
                                static_cast<long double>(K.B2) * X2 + static_cast<long double>(K.A1) * Y1 +
                                static_cast<long double>(K.A2) * Y2);
        Y2 = Y1;
        Y1 = Y;
        X2 = X1;
        X1 = X;
        Out[I] = Y;
      }
      M[0] = Y1;
      M[1] = Y2;
      M[2] = X1;
      M[3] = X2;
    }
  }

private:
  TFloatBuffer Memories; // y1, y2, x1, x2 per channel
  int32_t Count = 0;
  float SampleRate = 0.0f;
  TCoefficients K;
  bool ClearRequest = false;
  bool Valid = false;
  bool Missing = false; // the memories could not be had
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TBassBooster>(); }

} // namespace QVXBassBooster
