// "TB303": one oscillator of six shapes through a resonant two-pole low-pass whose cutoff an envelope opens at every note, an amplitude rising towards a target raised by accent, and a glide between notes.
#include "plugins/builtin/QVXTB303.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXTB303 {
namespace {

using namespace QVXPlugin;

// Turns MIDI notes into one voice and copies its samples to every output channel. The plugin class
// keeps the host's settings in Values and hands them to TVoice, which stores the derived rates,
// angles and factors. A note sets the voice's targets, and Sample then moves pitch, filter
// envelope and amplitude towards them while it renders. Because Initialise wipes the whole voice,
// ApplyAll has to follow it to bring the settings back.
constexpr TPluginInfo Identity{"TB303", QVXFourCC("T303"), QVXFlagInstrument | QVXFlagReceivesMIDI, 10, 40};
constexpr TParameterSpec Table[] = {
    {"WaveForm", "", 0, 5},    {"CutOff", "", 0, 1000}, {"Resonance", "", 0, 1000}, {"EnvMod", "", 0, 1000},
    {"EnvDecay", "", 0, 1000}, {"AccAmt", "", 0, 1000}, {"Acc", "", 0, 1},          {"GlideSpeed", "", 0, 1000},
    {"Glide", "", 0, 1},       {"NoteOff", "", 0, 1},
};
constexpr const char* WaveNames[] = {"Saw Up", "Sqaure", "Sine", "Triangle", "Saw Up", "Saw Down"};
// These index Table, Values and Defaults, so all share one order. Inside TVoice the members
// WaveForm and NoteOff hide the constants of the same name.
enum { WaveForm, CutOff, Resonance, EnvMod, EnvDecay, AccAmt, Acc, GlideSpeed, Glide, NoteOff };
constexpr long double Pi = std::numbers::pi_v<long double>;

// The synthesizer voice; every value a float unless said otherwise.
struct TVoice {
  double Rate = 0.0;
  int32_t GlideCounter = 0;
  int32_t GlideLength = 0;
  int32_t Stage = 2; // 0 rising, 2 silent
  int32_t FilterCounter = 0;
  int32_t WaveForm = 0;
  float Increment = 0.0f, GlideStart = 0.0f, GlideTarget = 0.0f;
  float Phase = 0.0f; // (-0.5, 0.5]
  float CutoffTerm = 0.0f, EnvelopeModulation = 0.0f, DecayFactor = 0.0f, DecaySetting = 0.0f;
  float ResonanceSetting = 0.0f, Rho = 0.0f;
  float GlideTime = 0.0f, AccentAmount = 0.0f;
  float AttackFactor = 0.0f;
  float Target = 0.0f, Amplitude = 0.0f;
  float A1 = 0.0f, A2 = 0.0f, C = 0.0f, V = 0.0f;
  float E0 = 0.0f, E1 = 0.0f;
  float Y1 = 0.0f, Y2 = 0.0f;
  bool Accent = false, GlideOn = false;

  void Initialise(double NewRate) {
    *this = TVoice();
    // Must come before the setters below, which calculate with Rate.
    Rate = NewRate;
    Increment = static_cast<float>(440.0L / Rate);
    Stage = 2;
    FilterCounter = 64;
    Target = 0.5f;
    Rho = 1.0f;
    AttackFactor = std::bit_cast<float>(0x3D65206Bu); // 0.055939119
    AccentAmount = 0.5f;
    GlideTime = 0.1f;
    SetCutoff(0.9f);
    SetResonance(0.1f);
    SetEnvelopeModulation(1.0f);
    SetEnvelopeDecay(0.1f);
    GlideLength = 1;
  }

  void SetCutoff(float X) {
    CutoffTerm = static_cast<float>(Rate / 44100.0L * 0.5L * X);
    UpdateCutoff();
  }
  void SetResonance(float X) {
    ResonanceSetting = X;
    // Ranges from about 0.30 at 0 to 9.5 at 1. A larger Rho brings K in Sample closer to 1, so the
    // filter rings longer.
    Rho = static_cast<float>(std::exp(3.455L * X - 1.2L));
    UpdateCutoff();
  }
  void SetEnvelopeModulation(float X) {
    EnvelopeModulation = X;
    UpdateCutoff();
  }
  void SetEnvelopeDecay(float X) {
    DecaySetting = X;
    // Sample applies the factor once per 64 samples, hence the 64 in the exponent. At 44100 Hz a
    // setting of 0 gives T = 8820 and a factor of about 0.983; the lower bound of 1 keeps the
    // division valid.
    const long double T = std::max((2.3L * X + 0.2L) * Rate, 1.0L);
    DecayFactor = static_cast<float>(Power(0.1L, 64.0L / T)); // a tenth in 2.3·x + 0.2 seconds
  }
  // Finds the envelope's floor E0 and its span E1 as angles per sample. With Cut 0 and Q 1,
  // raising M from 0 to 1 moves the upper frequency from about 450 to 2201 Hz and the lower from
  // about 274 to 123 Hz. E0 acts at the next sample, but E1 only at the next note, when NoteOn
  // copies it to V.
  void UpdateCutoff() {
    const long double Cut = CutoffTerm;
    const long double M = EnvelopeModulation;
    const long double Q = ResonanceSetting;
    const long double Upper = std::exp(1.5876L * M + 6.109L + 2.1553L * Cut - 1.2L * (1.0L - Q));
    const long double Lower = std::exp(5.613L - 0.8L * M + 2.1553L * Cut - 0.7696L * (1.0L - Q));
    E0 = static_cast<float>(Lower * Pi / Rate);
    E1 = static_cast<float>(Upper * Pi / Rate - E0);
    FilterCounter = 64;
  }

  void NoteOn(int32_t Note, bool WithAccent, bool WithGlide) {
    Accent = WithAccent;
    GlideOn = WithGlide;
    // Increment changes only when a glide ends, so a note that arrives during a glide starts from
    // the last pitch completed.
    GlideStart = Increment;
    GlideTarget = static_cast<float>(Power(2.0L, (Note - 57) / 12.0L) * 440.0L / Rate); // note 57 is 440 Hz
    GlideLength = static_cast<int32_t>(std::clamp<int64_t>(Trunc(Rate * static_cast<long double>(GlideTime)), 0, INT32_MAX));
    // Sample divides by this length, so it must not be 0.
    if (GlideLength == 0) GlideLength = 1;
    // Without glide the next sample raises the counter to GlideLength, which makes T 1 and jumps
    // straight to the target.
    GlideCounter = GlideOn ? 0 : GlideLength - 1;
    Stage = 0;
    V = E1;
    FilterCounter = 64;
    // An accent amount of 0.5 gives 0.75 instead of 0.5. Amplitude is not reset, so a note without
    // a note-off before it continues from the present level.
    Target = static_cast<float>(0.5L + (Accent ? 0.5L * AccentAmount : 0.0L));
  }
  // Cuts the oscillator's input at once, while Y1 and Y2 let the filter ring out.
  void NoteOff() {
    Amplitude = 0.0f;
    Stage = 2;
  }

  float Oscillator() const {
    const long double P = Phase;
    switch (WaveForm) {
    case 0: return Phase;
    case 1: return std::signbit(Phase) ? -0.5f : 0.5f;
    case 2: return static_cast<float>(0.5L * std::sin(4.0L * Pi * P));
    case 3: return static_cast<float>(0.5L * (std::fabs(8.0L * P - 2.0L) - 1.0L));
    case 4: return static_cast<float>(2.0L * P - 0.5L);
    default: return static_cast<float>(0.5L - 2.0L * P);
    }
  }

  float Sample() {
    if (FilterCounter >= 64) {
      const long double W = static_cast<long double>(E0) + V;
      V = static_cast<float>(static_cast<long double>(V) * DecayFactor);
      // K is the radius of the filter's poles and stays below 1 while W and Rho are positive,
      // which keeps the filter stable.
      const long double K = std::exp(-W / Rho);
      A1 = static_cast<float>(2.0L * std::cos(2.0L * W) * K);
      A2 = static_cast<float>(-K * K);
      // Makes the gain 1 for a constant input, whatever the cutoff and resonance.
      C = static_cast<float>(1.0L - A1 - A2);
      FilterCounter = 0;
    }
    const long double O = Oscillator();
    const auto Y = static_cast<float>(static_cast<long double>(A1) * Y1 + static_cast<long double>(A2) * Y2 +
                                      C * O * Amplitude);
    Y2 = Y1;
    Y1 = Y;
    ++FilterCounter;
    // The counter stops once the glide is over, where nothing changes any more.
    if (GlideCounter < GlideLength) ++GlideCounter;
    const auto T = static_cast<float>(static_cast<long double>(GlideCounter) / GlideLength);
    long double Used;
    if (T >= 1.0f) {
      Increment = GlideTarget;
      Used = Increment;
    } else {
      Used = (1.0L - T) * GlideStart + static_cast<long double>(T) * GlideTarget;
    }
    Phase = static_cast<float>(Phase + Used);
    // One subtraction is enough as long as the increment is at most 1.
    if (Phase > 0.5f) Phase = Phase - 1.0f;
    // Closes about 5.6 % of the gap per sample: from 0 towards 0.5 the first step reaches about
    // 0.028.
    if (Stage == 0) Amplitude = static_cast<float>(Amplitude + (static_cast<long double>(Target) - Amplitude) * AttackFactor);
    return Y;
  }
};

class TTB303 final : public TFloatParameters<10> {
public:
  TTB303() : TFloatParameters(Identity, Table) {
    constexpr float Defaults[] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.1f, 0.0f, 1.0f};
    std::memcpy(Values, Defaults, sizeof(Values));
    Voice.Initialise(44100.0);
    ApplyAll();
  }
  std::string ParameterDisplay(int32_t Index) const override {
    if (Index == WaveForm) {
      const int64_t W = Trunc(5.0L * Values[WaveForm]);
      return W >= 0 && W <= 5 ? WaveNames[W] : "";
    }
    if (Index == Acc || Index == Glide || Index == NoteOff) return SwitchText(Values[Index]);
    return FixedText(100.0L * Values[Index], 1);
  }
  void SetParameter(int32_t Index, float X) override {
    Values[Index] = X;
    switch (Index) {
    case WaveForm: Voice.WaveForm = static_cast<int32_t>(std::clamp<int64_t>(Trunc(5.0L * X), 0, 5)); break;
    case CutOff: Voice.SetCutoff(X); break;
    case Resonance: Voice.SetResonance(X); break;
    case EnvMod: Voice.SetEnvelopeModulation(X); break;
    case EnvDecay: Voice.SetEnvelopeDecay(X); break;
    case AccAmt: Voice.AccentAmount = X; break;
    case GlideSpeed: Voice.GlideTime = X; break;
    default: break; // read at note-on and note-off
    }
  }
  void ChunkLoaded() override { ApplyAll(); }
  void SetSampleRate(int32_t Rate) override {
    Voice.Initialise(Rate);
    ApplyAll();
  }
  void ProcessEvent(const TQVXEvent& Event) override {
    const int32_t Kind = Event.Status & 0xF0;
    // Drops the channel number, so notes on every MIDI channel play the voice.
    if (Kind == 0x90 && Event.Data2 != 0) {
      Voice.NoteOn(Event.Data1, Values[Acc] >= 0.5f, Values[Glide] >= 0.5f);
    } else if ((Kind == 0x90 || Kind == 0x80) && Values[NoteOff] >= 0.5f) {
      Voice.NoteOff();
    }
  }
  void Process(float**, float** Outputs, int32_t Frames, int32_t Channels) override {
    float* First = Outputs[0];
    // Rendered once only, because each Sample call advances the voice.
    for (int32_t I = 0; I < Frames; ++I) First[I] = Voice.Sample();
    for (int32_t C = 1; C < Channels; ++C) std::memcpy(Outputs[C], First, sizeof(float) * static_cast<size_t>(Frames));
  }

private:
  void ApplyAll() {
    for (int32_t I = 0; I < 10; ++I) SetParameter(I, Values[I]);
  }
  TVoice Voice;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TTB303>(); }

} // namespace QVXTB303
