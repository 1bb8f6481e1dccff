// "Stereo Delay": channels 0, 2, 4 … echo with the left settings, channels 1, 3, 5 … with the right ones.
#include "plugins/builtin/QVXStereoDelay.h"

#include <algorithm>

#include "plugins/builtin/QVXDelay.h"

namespace QVXStereoDelay {
namespace {

using namespace QVXPlugin;

// Holds the eleven settings in one block, P, that the base class also points to. GetParameter and
// SetParameter convert between the host's fractions and the stored units, finding the field by
// index through Float or Integer. Process works out both delay lengths from the current settings
// at each call, so a changed setting needs no further step to take effect. Table, TParameters and
// the two lookups must keep the same order.
constexpr TPluginInfo Identity{"Stereo Delay", QVXFourCC("STDE"), QVXFlagEffect, 11, 44};
constexpr TParameterSpec Table[] = {
    {"BPM/Tempo", "", 0, 255},           {"Speed", "", 0, 255},
    {"Rows per Beat", "rows per beat", 0, 255}, {"Delay Rows Left", "rows", 0, 255},
    {"Delay Ticks Left", "ticks", 0, 255}, {"FeedBack Left", "%", 0, 2000},
    {"Delay Rows Right", "rows", 0, 255}, {"Delay Ticks Right", "ticks", 0, 255},
    {"FeedBack Right", "%", 0, 2000},    {"Wet", "%", 0, 1000},
    {"Dry", "%", 0, 1000},
};

struct TParameters {
  int32_t Tempo = 0;
  int32_t Speed = 6;
  int32_t RowsPerBeat = 4;
  int32_t RowsLeft = 6;
  int32_t TicksLeft = 0;
  float FeedBackLeft = 0.5f; // -1.0 .. 1.0
  int32_t RowsRight = 12;
  int32_t TicksRight = 0;
  float FeedBackRight = 0.5f;
  float Wet = 1.0f;
  float Dry = 1.0f;
};
// Eleven fields of four bytes leave no padding; 44 is also the number given in Identity, so a new
// field changes both.
static_assert(sizeof(TParameters) == 44);

bool IsFeedBack(int32_t Index) { return Index == 5 || Index == 8; }
bool IsLevel(int32_t Index) { return Index >= 9; }

class TStereoDelay final : public QVXDelay::TDelayPlugin {
public:
  // The base is constructed before P, so its constructor can keep the address but finds no values
  // there yet.
  TStereoDelay() : TDelayPlugin(Identity, &P, Table) {}

  std::string ParameterDisplay(int32_t Index) const override {
    if (Index == 0 && P.Tempo == 0) return "Autodetect";
    if (IsFeedBack(Index) || IsLevel(Index)) return FixedText(100.0L * *Float(Index), 1);
    return IntegerText(*Integer(Index));
  }
  float GetParameter(int32_t Index) const override {
    // Maps -1..1 to 0..1: a feedback of 0.5 reads as 0.75, which SetParameter turns back into 0.5.
    if (IsFeedBack(Index)) return static_cast<float>((static_cast<long double>(*Float(Index)) + 1.0L) / 2.0L);
    if (IsLevel(Index)) return *Float(Index);
    return static_cast<float>(static_cast<long double>(*Integer(Index)) / 255.0L);
  }
  void SetParameter(int32_t Index, float X) override {
    if (IsFeedBack(Index)) {
      *Float(Index) = static_cast<float>(2.0L * X - 1.0L);
    } else if (IsLevel(Index)) {
      *Float(Index) = X;
    } else {
      *Integer(Index) = Round32(255.0L * X);
    }
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    // Stays 0 when there are no lines or the left length is negative; CopyThrough then gets 0 as
    // the first channel not echoed.
    int32_t Handled = 0;
    if (Lines.Length() > 0) {
      const int32_t Left = Length(P.Tempo, P.Speed, P.RowsPerBeat, P.RowsLeft, P.TicksLeft);
      const int32_t Right = Length(P.Tempo, P.Speed, P.RowsPerBeat, P.RowsRight, P.TicksRight);
      if (Left >= 0) {
        Handled = std::min(Channels, Lines.Channels());
        for (int32_t C = 0; C < Handled; ++C) {
          const bool IsLeft = C % 2 == 0;
          Lines.Run(C, Inputs[C], Outputs[C], Frames, IsLeft ? Left : Right, IsLeft ? P.FeedBackLeft : P.FeedBackRight,
                    P.Wet, P.Dry);
        }
      }
    }
    CopyThrough(Inputs, Outputs, Frames, Handled, Channels);
  }

private:
  float* Float(int32_t Index) {
    float* const Fields[] = {&P.FeedBackLeft, &P.FeedBackRight, &P.Wet, &P.Dry};
    // Takes only 5, 8, 9 and 10: index 5 picks slot 0, 8 picks slot 1 and 10 picks slot 3.
    return Fields[Index == 5 ? 0 : Index - 7];
  }
  const float* Float(int32_t Index) const { return const_cast<TStereoDelay*>(this)->Float(Index); }
  int32_t* Integer(int32_t Index) {
    // The null fills the place of index 5, a float, so that 6 and 7 reach the right side's rows
    // and ticks.
    int32_t* const Fields[] = {&P.Tempo, &P.Speed, &P.RowsPerBeat, &P.RowsLeft, &P.TicksLeft,
                               nullptr, &P.RowsRight, &P.TicksRight};
    return Fields[Index];
  }
  const int32_t* Integer(int32_t Index) const { return const_cast<TStereoDelay*>(this)->Integer(Index); }

  TParameters P;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TStereoDelay>(); }

} // namespace QVXStereoDelay
