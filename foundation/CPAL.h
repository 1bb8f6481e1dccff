// One-line platform wrappers the engine and the pages call.
#pragma once
#include <cstdint>

namespace CPAL {

uint32_t GetTicks();                 // wrapping millisecond clock
void Sleep(int32_t Milliseconds);
uint32_t MakeRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A);
int32_t GetModifierState();          // modifier bits, 0 when no keyboard state exists

} // namespace CPAL
