// The sample list's edits of one sample.
#include "pages/samplelist/SampleEdits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "song/EngineSample.h"

namespace SampleEdits {

namespace {
constexpr uint32_t DefaultSpeed = 8363;
} // namespace

// Folds the three flags into the mode number SetLoopMode unpacks; -1 marks flags that match no
// mode, such as a direction without On, or both directions at once.
int32_t LoopMode(bool On, bool PingPong, bool Backward) {
  if (!On) return !PingPong && !Backward ? 0 : -1;
  if (!PingPong && !Backward) return 1;
  if (PingPong && !Backward) return 2;
  if (!PingPong && Backward) return 3;
  return -1;
}

// A Mode outside 1..3, -1 included, clears all three flags of the chosen loop.
void SetLoopMode(TEngineSample& Sample, int32_t Mode, bool Sustain) {
  const bool On = Mode >= 1 && Mode <= 3, PingPong = Mode == 2, Backward = Mode == 3;
  if (Sustain) {
    Sample.SustainLoop = On;
    Sample.SustainLoopPingPong = PingPong;
    Sample.SustainLoopBackward = Backward;
  } else {
    Sample.Loop = On;
    Sample.LoopPingPong = PingPong;
    Sample.LoopBackward = Backward;
  }
  Sample.Prepare(true);
}

// Reads leading digits only: "12a4" gives 12, while empty text or "-5" gives 0.
uint32_t ParseNumber(const std::string& Text) {
  uint64_t Value = 0;
  for (const char Ch : Text) {
    if (Ch < '0' || Ch > '9') break;
    // Capping at every digit keeps the 64-bit product from overflowing, however long the text.
    Value = std::min<uint64_t>(Value * 10 + uint64_t(Ch - '0'), std::numeric_limits<uint32_t>::max());
  }
  return uint32_t(Value);
}

void SetBound(TEngineSample& Sample, TBound Bound, const std::string& Text) {
  // With Length 1000, "5000" is stored as 1000.
  const uint32_t Value = std::min(ParseNumber(Text), Sample.Length);
  switch (Bound) {
  case TBound::LoopStart: Sample.LoopStart = Value; break;
  case TBound::LoopEnd: Sample.LoopEnd = Value; break;
  case TBound::SustainStart: Sample.SustainLoopStart = Value; break;
  case TBound::SustainEnd: Sample.SustainLoopEnd = Value; break;
  }
}

void SetSpeed(TEngineSample& Sample, const std::string& Text) {
  const uint32_t Speed = ParseNumber(Text);
  // Empty or non-numeric text parses to 0 and so selects the default.
  Sample.C5Speed = Speed == 0 ? DefaultSpeed : Speed;
  Sample.SpeedToRelativeNote();
}

void SetTuning(TEngineSample& Sample, int32_t RelativeNote, int32_t FineTune) {
  Sample.RelativeNote = RelativeNote;
  Sample.FineTune = FineTune;
  Sample.RelativeNoteToSpeed();
}

// From speed 8363, a semitone up rounds to 8860 and an octave down truncates to 4181.
void Transpose(TEngineSample& Sample, bool SpeedTuned, bool Octave, bool Up) {
  if (SpeedTuned) {
    double Speed = Sample.C5Speed;
    if (Octave)
      Speed = Up ? Speed * 2.0 : std::trunc(Speed / 2.0);
    else
      Speed = std::nearbyint(Speed * std::pow(2.0, (Up ? 1.0 : -1.0) / 12.0));
    // Halving speed 1 truncates to 0, which the lower limit lifts back to 1.
    Sample.C5Speed = uint32_t(std::clamp(Speed, 1.0, double(std::numeric_limits<uint32_t>::max())));
    Sample.SpeedToRelativeNote();
    return;
  }
  const int32_t Step = (Octave ? 12 : 1) * (Up ? 1 : -1);
  // Clamping loses the excess: 120 plus an octave stops at 127, and an octave down then gives 115.
  Sample.RelativeNote = std::clamp(Sample.RelativeNote + Step, -128, 127);
  Sample.RelativeNoteToSpeed();
}

} // namespace SampleEdits
