// Modifier state: forwards to the window layer's provider once one is installed.
#include "platform/Keyboard.h"

#include <atomic>

namespace Platform {

namespace {
std::atomic<TModifierStateProvider> gProvider{nullptr};
}

int32_t GetModifierState() {
  const TModifierStateProvider provider = gProvider.load(std::memory_order_acquire);
  return provider ? provider() : 0;
}

void SetModifierStateProvider(TModifierStateProvider Provider) {
  gProvider.store(Provider, std::memory_order_release);
}

} // namespace Platform
