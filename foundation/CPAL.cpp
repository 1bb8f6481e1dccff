// Platform wrappers forwarding to the platform layer.
#include "foundation/CPAL.h"

#include "platform/Clock.h"
#include "platform/Keyboard.h"

namespace CPAL {

// Passes clock, delay and modifier key requests straight to the platform layer; only the colour is
// computed here, packed with red lowest and alpha highest.
uint32_t GetTicks() { return Platform::GetTicks(); }

void Sleep(int32_t Milliseconds) { Platform::Delay(Milliseconds); }

uint32_t MakeRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16) | (uint32_t(A) << 24);
}

int32_t GetModifierState() { return Platform::GetModifierState(); }

} // namespace CPAL
