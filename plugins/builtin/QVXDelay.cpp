// "Delay": one tempo-synchronised feedback echo for all channels, and the delay lines and delay length shared with "Stereo Delay".
#include "plugins/builtin/QVXDelay.h"

#include <algorithm>

namespace QVXDelay {

using namespace QVXPlugin;

// Produces an echo by reading a circular line a computed number of samples behind the write
// position. Process turns tempo, rows and ticks into that distance through DelayLength in each
// block, then lets TDelayLines run one channel after another; without a tempo or lines the input
// is copied. SetRate and SetChannels must have built the lines first, and DelayLength must be
// given the same rate, since Run wraps once and relies on a delay of at most one line. At 44100
// Hz, tempo 125, speed 6 and 4 rows per beat, a tick is 882 samples, so 6 rows give 31752.
int32_t DelayLength(int32_t Tempo, int32_t HostTempo, int32_t HostFraction, int32_t Speed, int32_t RowsPerBeat,
                    int32_t Rows, int32_t Ticks, int32_t Rate) {
  int64_t B = Tempo;
  int64_t F = 0;
  if (B == 0) {
    B = HostTempo;
    F = HostFraction & 0xFFFF;
  }
  if (B <= 0) return -1;
  // g: one tick in samples, or a 24th of a beat when speed or rows per beat are unset.
  long double G;
  if (RowsPerBeat <= 0 || Speed <= 0) {
    G = static_cast<long double>(60 * static_cast<int64_t>(Rate)) / static_cast<long double>(24 * B);
  } else {
    // Scaled by 65536 to match the tempo below, which has its fraction in the low 16 bits.
    const long double N = static_cast<long double>((60 * static_cast<int64_t>(Rate)) << 16);
    const long double D = static_cast<long double>((B << 16) | F) * RowsPerBeat * Speed;
    G = N / D;
  }
  const int64_t D = Round(static_cast<long double>(Speed) * G * Rows + Ticks * G);
  const int64_t L = 4 * static_cast<int64_t>(Rate);
  return static_cast<int32_t>(std::clamp<int64_t>(D, 0, std::max<int64_t>(L, 0)));
}

void TDelayLines::Allocate(bool KeepPositions) {
  const int64_t L = 4 * static_cast<int64_t>(Rate);
  Ready = true;
  // Length() reports 0 from here until the last line, so a failed or empty allocation leaves
  // Process copying.
  LineLength = 0;
  for (TLine& Line : Lines) {
    Line.Samples.Free();
    if (!KeepPositions) Line.Position = 0;
  }
  if (L <= 0 || Lines.empty()) return;
  if (L <= INT32_MAX) {
    for (TLine& Line : Lines) {
      if (!Line.Samples.Allocate(L)) Ready = false;
    }
  } else {
    Ready = false;
  }
  if (!Ready) {
    // All or nothing: lines that did succeed are freed too, so Run does not meet a missing one.
    for (TLine& Line : Lines) Line.Samples.Free();
    LogAllocationFailure(Info, "the delay lines");
    return;
  }
  LineLength = static_cast<int32_t>(L);
}

void TDelayLines::SetRate(int32_t NewRate) {
  Rate = NewRate;
  Allocate(true);
}

void TDelayLines::SetChannels(int32_t Count) {
  Count = std::max(Count, 0);
  // The same count keeps the lines and the echoes in them.
  if (Count == Channels()) return;
  for (TLine& Line : Lines) Line.Samples.Free();
  Lines.clear();
  Lines.resize(static_cast<size_t>(Count));
  Allocate(false);
}

void TDelayLines::Clear() {
  for (TLine& Line : Lines) {
    Line.Samples.Zero();
    Line.Position = 0;
  }
}

void TDelayLines::Run(int32_t Channel, const float* In, float* Out, int32_t Frames, int32_t Delay, float FeedBack,
                      float Wet, float Dry) {
  TLine& Line = Lines[static_cast<size_t>(Channel)];
  float* const S = Line.Samples.Get();
  const int32_t L = LineLength;
  int32_t P = Line.Position;
  for (int32_t I = 0; I < Frames; ++I) {
    // A position kept across a drop in rate can lie beyond the shorter line.
    if (P >= L) P = 0;
    // At Delay = L this lands on slot P itself, which is read before it is overwritten and so
    // still holds the value from L frames ago.
    int32_t R = P - Delay;
    if (R < 0) R += L;
    const float X = In[I];
    const float T = Guard24(static_cast<long double>(S[R]) * FeedBack);
    // The scaled echo goes back into the line: with 0.5 the repeats come at 0.5, 0.25, 0.125. The
    // first echo is scaled too, so FeedBack 0 gives none.
    S[P] = X + T;
    Out[I] = static_cast<float>(static_cast<long double>(X) * Dry + static_cast<long double>(T) * Wet);
    ++P;
  }
  Line.Position = P;
}

namespace {

constexpr TPluginInfo Identity{"Delay", QVXFourCC("DELA"), QVXFlagEffect, 8, 32};
constexpr TParameterSpec Table[] = {
    {"BPM/Tempo", "", 0, 255}, {"Speed", "", 0, 255}, {"Rows per Beat", "rows per beat", 0, 255},
    {"Delay Rows", "rows", 0, 255}, {"Delay Ticks", "ticks", 0, 255}, {"FeedBack", "%", 0, 2000},
    {"Wet", "%", 0, 1000}, {"Dry", "%", 0, 1000},
};

struct TParameters {
  int32_t Tempo = 0;
  int32_t Speed = 6;
  int32_t RowsPerBeat = 4;
  int32_t DelayRows = 6;
  int32_t DelayTicks = 0;
  float FeedBack = 0.5f; // -1.0 .. 1.0
  float Wet = 1.0f;
  float Dry = 1.0f;
};
static_assert(sizeof(TParameters) == 32);

class TDelay final : public TDelayPlugin {
public:
  TDelay() : TDelayPlugin(Identity, &P, Table) {}

  std::string ParameterDisplay(int32_t Index) const override {
    switch (Index) {
    case 0: return P.Tempo == 0 ? "Autodetect" : IntegerText(P.Tempo);
    case 1: return IntegerText(P.Speed);
    case 2: return IntegerText(P.RowsPerBeat);
    case 3: return IntegerText(P.DelayRows);
    case 4: return IntegerText(P.DelayTicks);
    case 5: return FixedText(100.0L * P.FeedBack, 1);
    case 6: return FixedText(100.0L * P.Wet, 1);
    default: return FixedText(100.0L * P.Dry, 1);
    }
  }
  float GetParameter(int32_t Index) const override {
    // Maps -1 .. 1 to the host's 0 .. 1: the default 0.5 is reported as 0.75, and SetParameter
    // undoes it.
    switch (Index) {
    case 5: return static_cast<float>((static_cast<long double>(P.FeedBack) + 1.0L) / 2.0L);
    case 6: return P.Wet;
    case 7: return P.Dry;
    default: return static_cast<float>(static_cast<long double>(*Integer(Index)) / 255.0L);
    }
  }
  void SetParameter(int32_t Index, float X) override {
    switch (Index) {
    case 5: P.FeedBack = static_cast<float>(2.0L * X - 1.0L); break;
    case 6: P.Wet = X; break;
    case 7: P.Dry = X; break;
    // Whole numbers travel as a share of 255: 6 becomes about 0.0235 and rounds back to 6.
    default: *Integer(Index) = Round32(255.0L * X); break;
    }
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    const int32_t D = Length(P.Tempo, P.Speed, P.RowsPerBeat, P.DelayRows, P.DelayTicks);
    // Stays 0 without a tempo or lines, so the copy below then covers every channel.
    int32_t Handled = 0;
    if (D >= 0 && Lines.Length() > 0) {
      Handled = std::min(Channels, Lines.Channels());
      for (int32_t C = 0; C < Handled; ++C) Lines.Run(C, Inputs[C], Outputs[C], Frames, D, P.FeedBack, P.Wet, P.Dry);
    }
    CopyThrough(Inputs, Outputs, Frames, Handled, Channels);
  }

private:
  int32_t* Integer(int32_t Index) {
    // The order must match parameters 0 to 4; a larger index would read past the array.
    int32_t* const Fields[] = {&P.Tempo, &P.Speed, &P.RowsPerBeat, &P.DelayRows, &P.DelayTicks};
    return Fields[Index];
  }
  const int32_t* Integer(int32_t Index) const { return const_cast<TDelay*>(this)->Integer(Index); }

  TParameters P;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TDelay>(); }

} // namespace QVXDelay
