// Little-endian fields, fixed-size text fields and bounded reads, as every module and sample file reader and writer uses them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaStream.h"

namespace FormatBytes {

inline uint16_t Get16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
inline uint32_t Get32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void Put32(uint8_t* P, uint32_t V) {
  Put16(P, V);
  Put16(P + 2, V >> 16);
}

// Reads exactly Count bytes at Position. Never seeks past the end: a memory
// stream would grow to reach such a position.
inline bool ReadAt(TQuvaStream& Stream, int64_t Position, void* Buffer, int64_t Count) {
  const int64_t Size = Stream.GetSize();
  if (Position < 0 || Count < 0 || Position > Size || Count > Size - Position) return false;
  if (Count == 0) return true;
  if (Stream.Seek(static_cast<int32_t>(Position)) != Position) return false;
  auto* Out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int32_t Got = Stream.Read(Out, static_cast<int32_t>(std::min<int64_t>(Count, 0x40000000)));
    if (Got <= 0) return false;
    Out += Got;
    Count -= Got;
  }
  return true;
}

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
