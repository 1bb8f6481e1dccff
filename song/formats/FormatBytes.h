// Fixed-size text fields of module and sample files, as their readers and writers decode and encode them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"

namespace FormatBytes {

// A fixed-size text field: up to its first zero byte, blanks and control
// characters at the end removed.
inline std::string FieldText(const uint8_t* P, size_t Size) {
  return EngineFunctions::TrimRight(EngineFunctions::CutAtNull(std::string(reinterpret_cast<const char*>(P), Size)));
}

// Writes the first Limit bytes of Text into a field the caller zeroed: a text
// that fills the field has no terminating zero.
inline void PutText(uint8_t* P, const std::string& Text, size_t Limit) {
  std::memcpy(P, Text.data(), std::min(Text.size(), Limit));
}

} // namespace FormatBytes
