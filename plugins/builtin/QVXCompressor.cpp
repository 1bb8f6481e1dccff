// "Compressor/Limiter": per channel pair a level detector (peak or RMS, mid or per side) over a window, an envelope follower, a gain computer above the threshold and a smoothed gain with input and output gains.
#include "plugins/builtin/QVXCompressor.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXCompressor {
namespace {

using namespace QVXPlugin;

// Lowers the gain of a channel pair while its measured level is above the threshold. Process first
// copies the input to the outputs and then works on them in place: Detect measures a level over
// the window, ComputeGain turns it into a smoothed gain, and ProcessPair multiplies that with the
// input and make-up gains. Windows are rebuilt by SetSampleRate and SetBufferSize, and a pair
// without a window for the current rate remains a plain copy. Envelopes and gains carry over
// between calls, while coefficients and window length are worked out again in each active call, so
// a changed parameter acts from the next block.
constexpr TPluginInfo Identity{"Compressor/Limiter", QVXFourCC("COMP"), QVXFlagEffect | QVXFlagNeedsInput, 10, 34};
constexpr TParameterSpec Table[] = {
    {"Mode", "", 0, 4},         {"Threshold", "dB", 0, 100000}, {"Ratio", "", 0, 100},
    {"LookAhead", "ms", 0, 1000}, {"SoftHardKnee", "%", 0, 100}, {"Attack", "ms", 0, 1000},
    {"Release", "ms", 0, 1000}, {"InGain", "dB", 0, 1000},      {"OutGain", "dB", 0, 1000},
    {"AutoOutGain", "", 0, 1},
};
constexpr const char* ModeNames[] = {"Off", "Mono Peak", "Mono RMS", "Stereo Peak", "Stereo RMS"};

#pragma pack(push, 1)
// Packed to one byte so that the block is 1 + 8 · 4 + 1 = 34 bytes; with normal alignment of the
// floats it would be 40.
struct TParameters {
  uint8_t Mode = 2; // 0 off, 1 mono peak, 2 mono RMS, 3 stereo peak, 4 stereo RMS
  // Stored values are scaled on use: ratio 0.046875 · 64 = 3, both gains 0.125 · 8 = 1.0, and the
  // three times are in seconds.
  float Value[8] = {0.75f, 0.046875f, 0.001f, 1.0f, 0.3f, 0.2f, 0.125f, 0.125f}; // parameters 1 to 8
  uint8_t AutoOutGain = 0;
};
#pragma pack(pop)
static_assert(sizeof(TParameters) == 34);

enum { Threshold, Ratio, LookAhead, Knee, Attack, Release, InGain, OutGain };

// The float whose bit pattern is ((b - 1.0's) >> 1) + 1.0's: a rough square root.
float ApproximateSqrt(float X) {
  constexpr int32_t One = 0x3F800000;
  const int32_t B = std::bit_cast<int32_t>(X);
  // Halving the distance to the bits of 1.0 roughly halves the exponent: 4.0 gives exactly 2.0,
  // while 2.0 gives 1.5 instead of 1.414.
  return std::bit_cast<float>(((B - One) >> 1) + One);
}

float FlushDenormalOnly(float X) { return std::fpclassify(X) == FP_SUBNORMAL ? 0.0f : X; }

// One pair's detector and gain state; pair k uses the state of channel k.
struct TChannelState {
  float EnvelopeLeft = 0.0f, GainLeft = 0.0f, EnvelopeRight = 0.0f, GainRight = 0.0f;
  float LevelLeft = 0.0f, LevelRight = 0.0f;
  float Decay = 0.0f;
  float InputGain = 0.0f;
  TFloatBuffer Window; // rate pairs (left, right)
  int32_t WindowRate = 0;
  int32_t Position = 0;
  // In the RMS modes Sum runs over the window, while Total gathers the squares written since
  // position 0 and replaces Sum at the wrap.
  float SumLeft = 0.0f, SumRight = 0.0f, TotalLeft = 0.0f, TotalRight = 0.0f;
  int32_t N = 1;
  float InverseN = 1.0f;

  void ClearWindowState() {
    Position = 0;
    SumLeft = SumRight = TotalLeft = TotalRight = 0.0f;
  }
};

// The block constants of one Process call.
struct TBlock {
  long double Attack, Release, Knee, Slope, Threshold, MakeUp;
};

class TCompressor final : public TPlugin {
public:
  TCompressor() : TPlugin(Identity, &P, Table) {}

  std::string ParameterDisplay(int32_t Index) const override {
    switch (Index) {
    case 0: return P.Mode <= 4 ? ModeNames[P.Mode] : "";
    case 1: return DecibelText(P.Value[Threshold]);
    case 2: return IntegerText(Trunc(64.0L * P.Value[Ratio]) + 1) + ":1";
    case 3: return IntegerText(Trunc(1000.0L * P.Value[LookAhead]));
    case 4: return IntegerText(Trunc(100.0L * P.Value[Knee]));
    case 5: return IntegerText(Trunc(1000.0L * P.Value[Attack]));
    case 6: return IntegerText(Trunc(1000.0L * P.Value[Release]));
    case 7: return DecibelText(8.0f * P.Value[InGain]);
    case 8: return DecibelText(8.0f * P.Value[OutGain]);
    default: return P.AutoOutGain == 1 ? "On" : "Off";
    }
  }
  float GetParameter(int32_t Index) const override {
    if (Index == 0) return static_cast<float>(P.Mode / 4.0L);
    if (Index == 9) return P.AutoOutGain ? 1.0f : 0.0f;
    return P.Value[Index - 1];
  }
  void SetParameter(int32_t Index, float X) override {
    if (Index == 0) {
      P.Mode = static_cast<uint8_t>(std::clamp<int64_t>(Trunc(4.0L * X), 0, 255));
    } else if (Index == 9) {
      P.AutoOutGain = X >= 0.5f ? 1 : 0;
    } else {
      P.Value[Index - 1] = X;
    }
  }

  void Reset() override {
    for (TChannelState& S : States) {
      // Full gain is the starting point; a newly made state holds 0.0, from which the gain would
      // first have to rise.
      S.EnvelopeLeft = S.GainLeft = S.EnvelopeRight = S.GainRight = 1.0f;
      if (S.Window && S.WindowRate == Rate) S.Window.Zero();
      // Position may stay: with a zeroed window and zeroed sums, counting can start at any slot.
      S.SumLeft = S.SumRight = S.TotalLeft = S.TotalRight = 0.0f;
    }
  }
  void SetSampleRate(int32_t NewRate) override {
    Rate = NewRate;
    AllocateWindows();
  }
  void SetBufferSize(int32_t, int32_t Channels) override {
    for (TChannelState& S : States) S.Window.Free();
    States.resize(static_cast<size_t>(std::max(Channels, 0)));
    AllocateWindows();
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    if (P.Mode < 1 || P.Mode > 4 || Rate <= 0) return;
    const TBlock B = BlockConstants();
    const auto Count = static_cast<int32_t>(States.size());
    for (int32_t K = 0; K < Channels && K < Count; K += 2) {
      TChannelState& S = States[static_cast<size_t>(K)];
      if (!S.Window || S.WindowRate != Rate) continue; // no window: this pair passes through
      PrepareState(S);
      float* Left = Outputs[K];
      float* Right = K + 1 < Channels ? Outputs[K + 1] : nullptr;
      ProcessPair(S, B, Left, Right, Frames);
    }
  }

private:
  // Every state gets a zeroed window of rate pairs, taken here and not on the audio path.
  void AllocateWindows() {
    bool Failed = false;
    for (TChannelState& S : States) {
      S.Window.Free();
      S.ClearWindowState();
      S.WindowRate = 0;
      if (Rate <= 0) continue;
      // One second of pairs is at least as long as the longest N, so a position left over from a
      // longer detection window is still inside the buffer.
      if (2 * static_cast<int64_t>(Rate) <= INT32_MAX && S.Window.Allocate(2 * static_cast<int64_t>(Rate))) {
        S.WindowRate = Rate;
      } else {
        Failed = true;
      }
    }
    if (Failed) LogAllocationFailure(Identity, "the detector windows");
  }

  TBlock BlockConstants() const {
    const long double R = Rate;
    TBlock B;
    const auto Coefficient = [R](float Seconds) {
      // The share of the old envelope kept per frame: 0.3 s at 44100 Hz gives exp(-1/13230), about
      // 0.99992; 0 s gives 0, so the envelope jumps to the level.
      return Seconds == 0.0f ? 0.0L : static_cast<long double>(static_cast<float>(std::exp(-1.0L / (R * Seconds))));
    };
    B.Attack = Coefficient(P.Value[Attack]);
    B.Release = Coefficient(P.Value[Release]);
    const auto Clamp = [](long double X, long double Lo, long double Hi) {
      // A clamp without branches: X = 2 between 0 and 1 gives (0 + 2 + 1 - 1) / 2 = 1.
      return (Lo + std::fabs(X - Lo) + Hi - std::fabs(X - Hi)) / 2.0L;
    };
    const long double Floor = 0.00003f;
    const long double Knee2 = static_cast<long double>(P.Value[Knee]) * P.Value[Knee];
    // The share of the gap that the gain closes per frame: knee 0.5 gives 0.25 at 44100 Hz and
    // 0.0625 at 88200 Hz. The floor keeps it above zero at usual rates, so the gain still moves at
    // knee 0.
    const long double Smooth = Clamp(Power(Clamp(Knee2, Floor, 1.0L), R / 44100.0L), Power(Floor, R / 44100.0L), 1.0L);
    B.Knee = FlushDenormalOnly(static_cast<float>(Smooth));
    const long double C = 64.0L * P.Value[Ratio];
    B.Slope = static_cast<float>(1.0L / (C < 1.0L ? 1.0L : C));
    B.Threshold = P.Value[Threshold];
    if (P.AutoOutGain) {
      const bool Peak = P.Mode == 1 || P.Mode == 3;
      const float T = P.Value[Threshold];
      const float U = Peak ? T : T * T;
      if (U == 0.0f) {
        B.MakeUp = 1.0L;
      } else {
        // Threshold 0.75 gives 1.333 in the peak modes but about 1.389 in the RMS modes, where the
        // root of 1 / 0.5625 is the rough one.
        B.MakeUp = Peak ? static_cast<float>(1.0L / U) : ApproximateSqrt(static_cast<float>(1.0L / U));
      }
    } else {
      B.MakeUp = 8.0f * P.Value[OutGain];
    }
    return B;
  }

  // The per-pair values of this call: decay, window length and input gain.
  void PrepareState(TChannelState& S) const {
    // Keeps the peak decay per second the same at other rates: 0.9998 at 44100 Hz becomes about
    // 0.9999 at 88200 Hz.
    S.Decay = static_cast<float>(Power(0.9998f, 44100.0L / Rate));
    int64_t N = std::max<int64_t>(Trunc(static_cast<long double>(Rate) * P.Value[LookAhead]), 1);
    // At 44100 Hz a look-ahead of 0.001 s gives 44 frames and 1 s is cut to 4410; the last max
    // covers rates below 10, where Rate / 10 is 0.
    N = std::min<int64_t>(N, Rate / 10);
    S.N = static_cast<int32_t>(std::max<int64_t>(N, 1));
    S.InverseN = static_cast<float>(1.0L / S.N);
    S.InputGain = 8.0f * P.Value[InGain];
  }

  // One side's envelope follower and gain computer.
  static void ComputeGain(const TBlock& B, float Level, float& Envelope, float& Gain) {
    Envelope = Flush(Envelope);
    const float L = std::fabs(Flush(Level));
    const long double C = L > Envelope ? B.Attack : B.Release;
    Envelope = static_cast<float>((1.0L - C) * L + C * Envelope);
    long double H = 1.0L;
    if (Envelope > B.Threshold) {
      // With threshold 0.75, slope 1/3 and envelope 1.5 the gain is 0.5^(2/3), about 0.63: a level
      // of twice the threshold comes out at 1.26 times the threshold.
      const long double Ratio = B.Threshold / Envelope;
      const long double Exponent = 1.0L - B.Slope;
      // Threshold 0 gives ratio 0 and so silence, except at 1:1, where the exponent is 0 and the
      // gain stays 1.
      H = Ratio > 0.0L ? Power(Ratio, Exponent) : (Exponent == 0.0L ? 1.0L : 0.0L);
    }
    Gain = Flush(static_cast<float>(Gain + (H - Gain) * B.Knee));
  }

  void ProcessPair(TChannelState& S, const TBlock& B, float* Left, float* Right, int32_t Frames) const {
    float* W = S.Window.Get();
    const int32_t N = S.N;
    const long double G = S.InputGain;
    for (int32_t I = 0; I < Frames; ++I) {
      const float L = Left[I];
      // A single channel also stands in for the right side, so its mid equals the channel itself.
      const float R = Right ? Right[I] : L;
      Detect(S, W, N, G, L, R);
      ComputeGain(B, S.LevelLeft, S.EnvelopeLeft, S.GainLeft);
      ComputeGain(B, S.LevelRight, S.EnvelopeRight, S.GainRight);
      // L is the raw sample, while the window was fed with G already included, so G still has to
      // be applied here.
      Left[I] = Guard18(static_cast<long double>(L) * S.GainLeft * G * B.MakeUp);
      if (Right) Right[I] = Guard18(static_cast<long double>(R) * S.GainRight * G * B.MakeUp);
    }
  }

  // The detector of the mode: sets both levels from the window.
  void Detect(TChannelState& S, float* W, int32_t N, long double G, float L, float R) const {
    int32_t& Pos = S.Position;
    if (P.Mode == 1 || P.Mode == 3) {
      // Samples keep their sign because the mid is taken later: 0.5 and -0.5 must cancel to 0.
      W[2 * Pos] = static_cast<float>(L * G);
      W[2 * Pos + 1] = static_cast<float>(R * G);
      Pos = (Pos + 1) % N;
      const long double Decay = S.Decay;
      if (P.Mode == 1) {
        float Peak = 0.0f;
        for (int32_t I = 0; I < N; ++I) {
          const auto Mid = static_cast<float>(std::fabs((static_cast<long double>(W[2 * I]) + W[2 * I + 1]) / 2.0L));
          Peak = std::max(static_cast<float>(Peak * Decay), Mid);
        }
        S.LevelLeft = S.LevelRight = Peak;
      } else {
        float PeakL = 0.0f;
        float PeakR = 0.0f;
        for (int32_t I = 0; I < N; ++I) {
          PeakL = std::max(static_cast<float>(PeakL * Decay), std::fabs(W[2 * I]));
          PeakR = std::max(static_cast<float>(PeakR * Decay), std::fabs(W[2 * I + 1]));
        }
        S.LevelLeft = PeakL;
        S.LevelRight = PeakR;
      }
      return;
    }
    const auto Level = [&S](float Sum) {
      const long double Q = static_cast<long double>(Sum) * S.InverseN;
      // The running float sum can drift slightly below zero by rounding, and that must not reach
      // the square root.
      return Q <= static_cast<long double>(Tiny18) ? 0.0f : static_cast<float>(std::sqrt(Q));
    };
    if (P.Mode == 2) {
      const long double Mid = (static_cast<long double>(L) + R) / 2.0L * G;
      const auto V = static_cast<float>(Mid * Mid);
      // With a steady N the slot holds the square from N frames ago; it leaves the sum before
      // being overwritten below, which avoids adding up the window in each frame.
      S.SumLeft = static_cast<float>(static_cast<long double>(S.SumLeft) - W[2 * Pos] + V);
      S.TotalLeft = S.TotalLeft + V;
      W[2 * Pos] = V;
      if (++Pos >= N) { // >=: the window shrinks when LookAhead is lowered
        Pos = 0;
        // Total was built without subtractions, so taking it over discards the rounding error
        // gathered in Sum.
        S.SumLeft = S.TotalLeft;
        S.TotalLeft = 0.0f;
      }
      S.LevelLeft = S.LevelRight = Level(S.SumLeft);
      return;
    }
    const auto VL = static_cast<float>((L * G) * (L * G));
    const auto VR = static_cast<float>((R * G) * (R * G));
    S.SumLeft = static_cast<float>(static_cast<long double>(S.SumLeft) - W[2 * Pos] + VL);
    S.SumRight = static_cast<float>(static_cast<long double>(S.SumRight) - W[2 * Pos + 1] + VR);
    S.TotalLeft = S.TotalLeft + VL;
    S.TotalRight = S.TotalRight + VR;
    W[2 * Pos] = VL;
    W[2 * Pos + 1] = VR;
    if (++Pos >= N) {
      Pos = 0;
      S.SumLeft = S.TotalLeft;
      S.SumRight = S.TotalRight;
      S.TotalLeft = S.TotalRight = 0.0f;
    }
    S.LevelLeft = Level(S.SumLeft);
    S.LevelRight = Level(S.SumRight);
  }

  TParameters P;
  std::vector<TChannelState> States;
  int32_t Rate = 44100;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TCompressor>(); }

} // namespace QVXCompressor
