// A 128-bit identifier of a device or driver class, laid out in the usual four parts.
#pragma once
#include <cstdint>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID&) const = default;
  bool IsZero() const { return *this == TGUID{}; }
};
