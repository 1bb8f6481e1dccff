// The mark for loops built without coverage instrumentation.
#pragma once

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
