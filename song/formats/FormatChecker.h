// The module format recogniser of the file browsers (its switches).
#pragma once
#include <atomic>

namespace FormatChecker {

// Whether the recogniser looks inside ZIP archives ("docheckzip" of config.ini's
// section "global"). Read by the browsers' check threads, hence atomic.
inline std::atomic<bool> DoCheckZIP{true};

} // namespace FormatChecker
