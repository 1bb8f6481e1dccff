// Hand poisoning for memory the program keeps for reuse. Under
// AddressSanitizer a kept block that nothing holds is poisoned, so a use of
// it is reported as a use after free would be; elsewhere these do nothing.
// And the mark for loops built without coverage instrumentation.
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

// A function whose branches never depend on the data it reads (a checksum,
// a copy of what was read already) gives a fuzzer nothing to steer by, while
// in a coverage build the callbacks of its comparisons can take most of its
// time: marked with this, it is built without them (the sanitizers' checks
// stay). Coverage builds are clang's; elsewhere the mark is empty. Code the
// function is inlined into keeps its own instrumentation, so a marked
// function called from instrumented code is usually also kept out of line.
#if defined(__clang__)
#define OMBRI_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define OMBRI_NO_COVERAGE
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
