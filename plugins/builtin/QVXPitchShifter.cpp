// "PitchShifter": every channel is written into a 1024-sample ring and read back through two taps half a ring apart whose delays sweep at the pitch ratio, each weighted by a raised cosine of its delay.
#include "plugins/builtin/QVXPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXPitchShifter {

using namespace QVXPlugin;

// Turns the two stored values into a delay change per sample and reads the sound back through two
// moving taps to change its pitch. Process takes the step from PhaseStep at the start of a block,
// runs the channels one after another from the same tap phases and write position, and stores the
// end values afterwards. SetBufferSize has to provide the rings first; a channel without a ring is
// copied unchanged.
int32_t PhaseStep(float Tune, float FineTune) {
  // Whole semitones, 48·Tune - 24: 0.5 gives 0 and 0.75 gives 12, so R is 2 and, with FineTune at
  // 0.5, the result is 8192 - 4096 = 4096.
  const int64_t S = Round(-((1.0L - Tune) * 48.0L - 24.0L));
  const auto R = static_cast<float>(Power(2.0L, static_cast<long double>(S) / 12.0L));
  const long double Fine = 0.5L - (1.0L - FineTune);
  return static_cast<int32_t>(std::clamp<int64_t>(Round(4096.0L * (R + Fine * 0.25L * R)) - 4096, INT32_MIN, INT32_MAX));
}

namespace {

constexpr int32_t Ring = 1024;
constexpr TPluginInfo Identity{"PitchShifter", QVXFourCC("PISH"), QVXFlagEffect, 2, 8};
constexpr TParameterSpec Table[] = {{"Tune", "", -24, 24}, {"FineTune", "", -128, 127}};
constexpr const char* NoteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr uint32_t StartB = 512 * 4096;

class TPitchShifter final : public TFloatParameters<2> {
public:
  TPitchShifter() : TFloatParameters(Identity, Table) {
    Values[0] = 0.5f;
    Values[1] = 0.5f;
    for (int32_t I = 0; I < Ring; ++I) {
      // The weight is near 0 at both ends of the ring and near 1 in the middle, which hides the
      // jump when a tap's delay wraps between 0 and 1023.
      Window[I] = static_cast<float>(0.5L + 0.5L * std::cos(2.0L * 3.141592L * (I / 1023.0L - 0.5L)));
    }
  }
  std::string ParameterDisplay(int32_t Index) const override {
    if (Index == 1) return IntegerText(Round(256.0L * Values[1]) - 128);
    const int64_t N = std::clamp<int64_t>(Round(48.0L * Values[0]), -1000000, 1000000);
    // Division rounded down, so that the note index stays within 0 to 11 for a negative N: -1
    // gives octave -1 and note 11.
    const int64_t Octave = N >= 0 ? N / 12 : -((11 - N) / 12);
    return std::string(NoteNames[N - Octave * 12]) + IntegerText(Octave);
  }

  void Reset() override {
    A = 0;
    B = StartB;
    WritePosition = 0;
    Rings.Zero();
  }
  void SetBufferSize(int32_t, int32_t Channels) override {
    if (Channels <= 0) {
      Rings.Free();
      Count = 0;
      return;
    }
    // The new rings are filled before the old ones go, so channels that remain keep their sound.
    // On failure Count becomes 0 and Process copies the channels through.
    TFloatBuffer Fresh;
    if (!Fresh.Allocate(static_cast<int64_t>(Channels) * Ring)) {
      LogAllocationFailure(Identity, "the channel rings");
      Rings.Free();
      Count = 0;
      return;
    }
    if (Rings) std::memcpy(Fresh.Get(), Rings.Get(), sizeof(float) * Ring * static_cast<size_t>(std::min(Count, Channels)));
    Rings = std::move(Fresh);
    Count = Channels;
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    Step = PhaseStep(Values[0], Values[1]);
    const auto Delta = static_cast<uint32_t>(Step);
    uint32_t EndA = A, EndB = B;
    int32_t EndP = WritePosition;
    for (int32_t C = 0; C < Channels; ++C) {
      if (C >= Count) {
        CopyThrough(Inputs, Outputs, Frames, C, C + 1);
        continue;
      }
      float* R = Rings.Get() + static_cast<int64_t>(C) * Ring;
      uint32_t TapA = A, TapB = B;
      uint32_t P = static_cast<uint32_t>(WritePosition);
      const float* In = Inputs[C];
      float* Out = Outputs[C];
      for (int32_t I = 0; I < Frames; ++I) {
        // Written before the reads because a delay of 0 reads this very sample; it also lets Out
        // be the same buffer as In.
        R[P] = Guard24(In[I]);
        const uint32_t DA = TapA >> 12;
        const uint32_t DB = TapB >> 12;
        const float S1 = Guard24(static_cast<long double>(R[(P - DA) & 1023u]) * Window[DA & 1023u]);
        const float S2 = Guard24(static_cast<long double>(R[(P - DB) & 1023u]) * Window[DB & 1023u]);
        Out[I] = Guard24(static_cast<long double>(S1) + S2);
        // Unsigned wrap-around is relied on here: a negative step becomes an addition, and the 20
        // delay bits wrap at a multiple of 1024, so the masked delay runs on without a break.
        TapA -= Delta;
        TapB -= Delta;
        P = (P + 1) & 1023u;
      }
      EndA = TapA;
      EndB = TapB;
      EndP = static_cast<int32_t>(P);
    }
    A = EndA;
    B = EndB;
    WritePosition = EndP;
  }

private:
  float Window[Ring];
  TFloatBuffer Rings; // Count rings of 1024 samples
  int32_t Count = 0;
  uint32_t A = 0;      // read phases, 20.12: the tap delay in the upper bits
  uint32_t B = StartB;
  int32_t WritePosition = 0;
  int32_t Step = -4095;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TPitchShifter>(); }

} // namespace QVXPitchShifter
