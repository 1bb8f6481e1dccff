// The edits the sample list makes to one sample, apart from the controls that ask for
// them: loop modes, loop bounds, speed and tuning. The caller holds the engine lock.
#pragma once
#include <cstdint>
#include <string>

class TEngineSample;

namespace SampleEdits {

// The loop modes of the Loop and SusLoop selectors: 0 off, 1 forwards, 2 ping-pong,
// 3 backwards. The mode of a loop's flags, -1 for flags that are none of these.
int32_t LoopMode(bool On, bool PingPong, bool Backward);
// Sets the normal (or the sustain) loop's flags to Mode and rebuilds the sample's loop
// copies, so that a loop switched on plays its own frames at once.
void SetLoopMode(TEngineSample& Sample, int32_t Mode, bool Sustain);

enum class TBound { LoopStart, LoopEnd, SustainStart, SustainEnd };
// The decimal number of Text (digits up to the first other character; 0 for none),
// stopping at the largest 32-bit value.
uint32_t ParseNumber(const std::string& Text);
// Stores a typed bound, limited to the sample's length: a sample that plays while a
// bound is typed never loops beyond its data. The loop is validated and rebuilt only
// by Prepare (Enter on the edit).
void SetBound(TEngineSample& Sample, TBound Bound, const std::string& Text);
// The C-5 speed typed (8363 for 0 or no number), relative note and fine tune from it.
void SetSpeed(TEngineSample& Sample, const std::string& Text);
// Relative note and fine tune, the speed from them.
void SetTuning(TEngineSample& Sample, int32_t RelativeNote, int32_t FineTune);
// One semitone (Octave false) or octave up (Up) or down. The types whose samples keep
// a C-5 speed (SpeedTuned) change the speed and derive the note; the others change
// the relative note (within -128..127) and derive the speed.
void Transpose(TEngineSample& Sample, bool SpeedTuned, bool Octave, bool Up);

} // namespace SampleEdits
