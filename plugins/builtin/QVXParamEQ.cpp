// "Parametric equalizer": ten parallel two-pole band-passes, run once or twice, their gains in a range of ±6, ±12 or ±24 dB.
#include "plugins/builtin/QVXParamEQ.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXParamEQ {

using namespace QVXPlugin;

// Shapes the sound by adding ten band-pass outputs, each scaled by its own gain, to a quarter of
// the pre-amplified input. BandCoefficients designs a band from its centre and width;
// UpdateCoefficients refreshes designs and gain factors at the start of an active block by
// comparing parameters with cached copies; Process then runs the recursive filters frame by frame.
// Filter histories belong to channel, pass and band, while the three history indexes are shared by
// the whole instance and move once per frame. Clear empties caches and histories, and a new sample
// rate must go through it because the caches do not record the rate.
TBandCoefficients BandCoefficients(int32_t Frequency, int32_t Octave, double InverseRate) {
  // Octave is 16.16 fixed point: 65536 is one octave, so Q is 1.414 and a centre of 1000 Hz has
  // its lower edge at 707 Hz.
  const double Q = std::pow(2.0, (Octave / 65536.0) / 2.0);
  const double F1 = Frequency / Q; // the lower edge of the band
  const auto Theta = [InverseRate](double F) { return 2.0 * std::numbers::pi * F * InverseRate; };
  const double T = Theta(F1);
  const double T0 = Theta(Frequency);
  const double C0 = std::cos(T0);
  const double C = std::cos(T);
  const double S = std::sin(T);
  const double A = 0.5 * C0 * C0 - C * C0 + 0.5 - S * S;
  const double B = C * C + 0.5 * C0 * C0 - C * C0 - 0.5 + S * S;
  const double Cc = 0.125 * C0 * C0 - 0.25 * C * C0 + 0.125 - 0.25 * S * S;
  // Completing the square: the roots of A·X² + B·X + Cc are H ± sqrt(D).
  const double K = Cc - B * B / (4.0 * A);
  const double H = -B / (2.0 * A);
  const double D = -K / A;
  TBandCoefficients Band;
  // A Frequency or InverseRate of 0 makes A zero and the quotients NaN; the negated test catches
  // that as well as a negative D.
  if (!(D >= 0.0) || !std::isfinite(D) || !std::isfinite(H)) return Band; // no solution: a silent band
  // A centre at or above half the rate has no band to pass.
  if (!(Frequency * InverseRate < 0.5)) return Band;
  const double X = std::min(H - std::sqrt(D), H + std::sqrt(D));
  Band.Beta = static_cast<float>(2.0 * X);
  Band.Alpha = static_cast<float>(0.5 - X);
  Band.Gamma = static_cast<float>(2.0 * (0.5 + X) * C0);
  // The poles of 1 - Gamma·z^-1 + Beta·z^-2 (as stored) lie inside the unit
  // circle exactly when |Beta| < 1 and |Gamma| < 1 + Beta; a band whose poles
  // are not (wide bands high up) would grow without bound: it is silent too.
  const double Beta = Band.Beta, Gamma = Band.Gamma;
  if (!(std::fabs(Beta) < 1.0 && std::fabs(Gamma) < 1.0 + Beta)) return TBandCoefficients();
  return Band;
}

namespace {

constexpr int32_t Bands = 10;
constexpr TPluginInfo Identity{"Parametric equalizer", QVXFourCC("PAEQ"), QVXFlagEffect, 28, 50};

#pragma pack(push, 2)
// Packed to two bytes: the four-byte alignment of Octave would otherwise round the 50 bytes up to
// 52.
struct TParameters {
  uint8_t Active = 0;
  uint8_t Mode = 1;
  // 2400 is the middle of 0 .. 4800, which is 0 dB in each gain range.
  uint16_t PreAmp = 2400;
  int32_t Octave = 65536;
  uint8_t Cascade = 0;
  uint8_t AdditionalCascade = 0;
  uint16_t Frequency[Bands] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  uint16_t Gain[Bands] = {2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400, 2400};
};
#pragma pack(pop)
static_assert(sizeof(TParameters) == 50);

constexpr const char* FixedNames[] = {"Active", "Mode", "PreAmp", "Octave", "Cascade", "Additional cascade"};

uint8_t SwitchByte(float X) { return X > 0.5f ? 1 : 0; }
// Clamped before narrowing, as 65536 would otherwise wrap to 0.
uint16_t Word(long double X) { return static_cast<uint16_t>(std::clamp<int64_t>(Round(X), 0, 65535)); }

// The last three inputs and outputs of one band in one pass of one channel.
struct THistory {
  float In[3];
  float Out[3];
};
// Room for two passes is reserved even when Cascade is off, so that switch needs no allocation
// during processing.
constexpr int64_t HistoriesPerChannel = 2 * Bands;

class TParamEQ final : public TPlugin {
public:
  // Clear also gives the cache arrays their first values, since they have no initialisers.
  TParamEQ() : TPlugin(Identity, &P) { Clear(); }

  std::string ParameterName(int32_t Index) const override {
    if (Index < 6) return FixedNames[Index];
    // From index 6 on, even indexes are frequencies and odd ones gains: 8 and 9 belong to band 1.
    return "Band " + IntegerText((Index - 6) / 2) + ((Index % 2 == 0) ? " Hz" : " Gain");
  }
  std::string ParameterLabel(int32_t Index) const override {
    if (Index == 2) return "dB";
    if (Index < 6) return "";
    return Index % 2 == 0 ? "Hz" : "dB";
  }
  bool ParameterRange(int32_t Index, int32_t& Minimum, int32_t& Maximum) const override {
    constexpr int32_t Fixed[] = {1, 2, 4800, 2147483647, 1, 1};
    Minimum = 0;
    Maximum = Index < 6 ? Fixed[Index] : (Index % 2 == 0 ? 65535 : 4800);
    return true;
  }
  std::string ParameterDisplay(int32_t Index) const override {
    switch (Index) {
    case 0: return SwitchText(P.Active, true);
    case 1: return P.Mode == 0 ? "6 dB" : P.Mode == 1 ? "12 dB" : P.Mode == 2 ? "24 dB" : "";
    case 2: return GainText(P.PreAmp);
    case 3: return FixedText(P.Octave / 65536.0L, 2);
    case 4: return SwitchText(P.Cascade, true);
    case 5: return SwitchText(P.AdditionalCascade, true);
    default:
      if (Index % 2 == 0) return IntegerText(*Frequency(Index));
      return GainText(*Gain(Index));
    }
  }
  float GetParameter(int32_t Index) const override {
    switch (Index) {
    case 0: return P.Active ? 1.0f : 0.0f;
    case 1: return static_cast<float>(P.Mode / 2.0L);
    case 2: return static_cast<float>(P.PreAmp / 4800.0L);
    case 3: return static_cast<float>(P.Octave / 2147483647.0L);
    case 4: return P.Cascade ? 1.0f : 0.0f;
    case 5: return P.AdditionalCascade ? 1.0f : 0.0f;
    default:
      if (Index % 2 == 0) return static_cast<float>(*Frequency(Index) / 65535.0L);
      return static_cast<float>(*Gain(Index) / 4800.0L);
    }
  }
  void SetParameter(int32_t Index, float X) override {
    switch (Index) {
    case 0: P.Active = SwitchByte(X); break;
    case 1: P.Mode = static_cast<uint8_t>(std::clamp<int64_t>(Round(2.0L * X), 0, 255)); break;
    case 2: P.PreAmp = Word(4800.0L * X); break;
    // The range is so wide that the default of one octave sits at only about 0.00003.
    case 3: P.Octave = Round32(2147483647.0L * X); break;
    case 4: P.Cascade = SwitchByte(X); break;
    case 5: P.AdditionalCascade = SwitchByte(X); break;
    default:
      if (Index % 2 == 0) {
        *Frequency(Index) = Word(65535.0L * X);
      } else {
        *Gain(Index) = Word(4800.0L * X);
      }
    }
  }

  void Reset() override { Clear(); }
  void SetSampleRate(int32_t Rate) override {
    SampleRate = Rate;
    InverseRate = Rate != 0 ? 1.0 / Rate : 0.0;
    // Coefficients depend on the rate but are cached by frequency, so they must be dropped here.
    Clear();
  }
  void SetBufferSize(int32_t, int32_t Channels) override {
    Channels = std::max(Channels, 0);
    if (Channels == Count) return;
    Count = Channels;
    Histories.Free();
    // A THistory is six floats; two channels take 2 · 20 · 6 = 240.
    if (Count > 0 && !Histories.Allocate(Count * HistoriesPerChannel * 6)) {
      LogAllocationFailure(Identity, "the filter histories");
      // With Count 0 Process touches no history and copies the input.
      Count = 0;
    }
    Clear();
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    if (!P.Active) return CopyThrough(Inputs, Outputs, Frames, 0, Channels);
    UpdateCoefficients();
    const int32_t Passes = P.Cascade ? 2 : 1;
    const bool Sum = P.AdditionalCascade != 0;
    const int32_t Handled = std::min(Channels, Count);
    auto* H = reinterpret_cast<THistory*>(Histories.Get());
    for (int32_t N = 0; N < Frames; ++N) {
      for (int32_t C = 0; C < Handled; ++C) {
        const auto X = static_cast<float>(static_cast<long double>(Inputs[C][N]) * PreAmp);
        float Out = 0.0f;
        float O = X;
        for (int32_t Pass = 0; Pass < Passes; ++Pass) {
          // Without the additional cascade the second pass replaces the first one's output; with
          // it the second is added on top. Either way the second pass filters what the first
          // produced.
          if (!Sum) Out = 0.0f;
          // Channel 1, pass 1 starts at history (1 · 2 + 1) · 10 = 30.
          THistory* Band = H + (static_cast<int64_t>(C) * 2 + Pass) * Bands;
          for (int32_t B = 0; B < Bands; ++B) {
            THistory& Q = Band[B];
            const TBandCoefficients& K = Coefficients[B];
            // The bands run in parallel: each gets the same O, which changes only between passes.
            Q.In[I] = O;
            // The input one frame back is not needed, since the filter takes the difference of
            // inputs two frames apart.
            const float Y = Guard18(static_cast<long double>(K.Alpha) * (static_cast<long double>(Q.In[I]) - Q.In[Kx]) +
                                    static_cast<long double>(K.Gamma) * Q.Out[J] -
                                    static_cast<long double>(K.Beta) * Q.Out[Kx]);
            Q.Out[I] = Y;
            Out = Out + static_cast<float>(static_cast<long double>(Y) * GainFactor[B]);
          }
          O = Out;
        }
        const auto Y = static_cast<float>(static_cast<long double>(X) * 0.25L + Out);
        if (std::isfinite(Y)) {
          Outputs[C][N] = Y;
        } else {
          // A non-finite input (or an overflow) reached this channel's bands:
          // the channel starts again from silence instead of keeping it.
          std::fill_n(reinterpret_cast<float*>(H + static_cast<int64_t>(C) * HistoriesPerChannel),
                      HistoriesPerChannel * 6, 0.0f);
          Outputs[C][N] = 0.0f;
        }
      }
      // Moved after all channels of the frame, since they share the indexes: 0, 2, 1 becomes 1, 0,
      // 2, so the slot just written is now one back.
      I = (I + 1) % 3;
      J = (J + 1) % 3;
      Kx = (Kx + 1) % 3;
    }
    CopyThrough(Inputs, Outputs, Frames, Handled, Channels);
  }

private:
  // The words of parameters 6 + 2b and 7 + 2b. The parameter count includes a
  // band 10 that the block has no room for: its two words live outside the
  // block, are not stored and do not sound.
  uint16_t* Frequency(int32_t Index) { return Index >= 26 ? &Band10[0] : &P.Frequency[(Index - 6) / 2]; }
  uint16_t* Gain(int32_t Index) { return Index >= 26 ? &Band10[1] : &P.Gain[(Index - 6) / 2]; }
  const uint16_t* Frequency(int32_t Index) const { return const_cast<TParamEQ*>(this)->Frequency(Index); }
  const uint16_t* Gain(int32_t Index) const { return const_cast<TParamEQ*>(this)->Gain(Index); }

  std::string GainText(int32_t G) const {
    if (P.Mode > 2) return "";
    const int32_t E = RangeOf(P.Mode);
    // In Mode 1, G = 3600 gives 3600 · 24 / 4800 - 12 = 6 dB; G = 0 gives -12 dB.
    return FixedText(static_cast<long double>(G * 2 * E) / 4800.0L - E, 2);
  }
  static int32_t RangeOf(int32_t Mode) { return Mode == 0 ? 6 : Mode == 1 ? 12 : 24; }
  static float Factor(int32_t G, int32_t E) {
    // Decibels to amplitude: 0 dB gives 1.0 and 6 dB about 1.995, so the lowest setting still lets
    // the band sound.
    return static_cast<float>(Power(10.0L, (static_cast<long double>(G * 2 * E) / 4800.0L - E) / 20.0L));
  }

  // Recomputes what changed since the last block: band coefficients by frequency,
  // gain factors and the pre-amplification by gain and "Mode".
  void UpdateCoefficients() {
    const int32_t E = RangeOf(P.Mode);
    for (int32_t B = 0; B < Bands; ++B) {
      if (P.Frequency[B] != CachedFrequency[B]) {
        CachedFrequency[B] = P.Frequency[B];
        Coefficients[B] = BandCoefficients(P.Frequency[B], P.Octave, InverseRate);
      }
      // Mode sets the decibel range, so changing it alters the factor of an unchanged gain.
      if (P.Gain[B] != CachedGain[B] || P.Mode != CachedMode) {
        CachedGain[B] = P.Gain[B];
        GainFactor[B] = Factor(P.Gain[B], E);
      }
    }
    if (P.PreAmp != CachedPreAmp || P.Mode != CachedMode) {
      CachedPreAmp = P.PreAmp;
      PreAmp = Factor(P.PreAmp, E);
    }
    // Stored last because the gain and pre-amplification tests above still need the old mode.
    CachedMode = P.Mode;
  }

  void Clear() {
    for (int32_t B = 0; B < Bands; ++B) {
      // No 16-bit parameter can equal -1, so the next active block recomputes each entry.
      CachedFrequency[B] = -1;
      CachedGain[B] = -1;
      GainFactor[B] = 0.0f;
      Coefficients[B] = TBandCoefficients();
    }
    CachedMode = -1;
    CachedPreAmp = -1;
    PreAmp = 0.0f;
    // The three indexes must start on different slots; the rotation then keeps them apart.
    I = 0;
    J = 2;
    Kx = 1;
    Histories.Zero();
  }

  TParameters P;
  uint16_t Band10[2] = {0, 0};
  int32_t CachedFrequency[Bands];
  int32_t CachedGain[Bands];
  float GainFactor[Bands];
  TBandCoefficients Coefficients[Bands];
  int32_t CachedMode = -1;
  int32_t CachedPreAmp = -1;
  float PreAmp = 0.0f;
  int32_t I = 0, J = 2, Kx = 1; // history indexes: now, one back, two back
  TFloatBuffer Histories;        // THistory per channel, pass and band
  int32_t Count = 0;
  double InverseRate = 0.0;
  int32_t SampleRate = 0;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TParamEQ>(); }

} // namespace QVXParamEQ
