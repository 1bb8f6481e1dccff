// Moving the sample slots of a song: Alt+Insert opens an empty slot, Alt+Delete closes
// one, and every number that names a moved slot follows it.
#pragma once
#include <cstdint>

class TEngineTrack;

namespace SampleSlots {

// Delta +1: the slots Slot..254 move up by one and Slot becomes empty; nothing moves
// while slot 255 holds a sample that is not empty. Delta -1: the slots Slot+1..255
// move down by one and 255 becomes empty; nothing moves while Slot holds a sample that
// is not empty. A sample dropped on the way has its voices stopped first.
// After a move every reference r >= Slot becomes r + Delta, and 0 when that leaves
// 1..255: the samples' slot numbers, the note maps of instruments 1..255 and, in
// sample mode, the drum channels' instruments and the instrument field of every
// pattern cell. The caller holds the engine lock. True when slots moved.
bool Move(TEngineTrack& Track, int32_t Slot, int32_t Delta);

// The number a reference r to a slot becomes after the move above.
int32_t Renumbered(int32_t Reference, int32_t Slot, int32_t Delta);

} // namespace SampleSlots
