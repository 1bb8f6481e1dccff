// Hand poisoning for memory the program keeps for reuse. Under
// AddressSanitizer a kept block that nothing holds is poisoned, so a use of
// it is reported as a use after free would be; elsewhere these do nothing.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRI_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(OMBRI_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define OMBRI_ADDRESS_SANITIZER 1
#endif
#if defined(OMBRI_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace EngineSanitizer {

inline void Poison([[maybe_unused]] const volatile void* Address, [[maybe_unused]] size_t Bytes) {
#if defined(OMBRI_ADDRESS_SANITIZER)
  if (Bytes > 0) __asan_poison_memory_region(Address, Bytes);
#endif
}

inline void Unpoison([[maybe_unused]] const volatile void* Address, [[maybe_unused]] size_t Bytes) {
#if defined(OMBRI_ADDRESS_SANITIZER)
  if (Bytes > 0) __asan_unpoison_memory_region(Address, Bytes);
#endif
}

} // namespace EngineSanitizer
