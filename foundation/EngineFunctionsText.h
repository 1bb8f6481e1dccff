// The engine's helpers for fixed-size text fields, byte order, byte fills and hex text.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaUtils.h"

namespace EngineFunctions {

using QuvaUtils::LowerCase;
using QuvaUtils::Trim;
using QuvaUtils::TrimRight;
using QuvaUtils::UpperCase;

// The text before the first byte 0; the whole text when it holds none.
std::string CutAtNull(const std::string& S);

// Cuts at the last byte 0 (dropping it and all after it), then turns every byte 0
// left into a blank: "Name\0\0" gives "Name ". A text without byte 0 is unchanged.
std::string NullsToSpacesA(const std::string& S);
std::string NullsToSpacesB(const std::string& S);

// True when the 32 bytes at P are all below 33 (a null P holds nothing visible).
bool IsBlankString32(const void* P);

// Byte order: the program runs little-endian, so the LittleEndian forms change nothing.
inline uint16_t BigEndianWord(uint16_t Value) { return QuvaUtils::SwapWord(Value); }
inline uint32_t BigEndianDWord(uint32_t Value) { return QuvaUtils::SwapDWord(Value); }
inline void BigEndianDWordInPlace(uint32_t& Value) { Value = QuvaUtils::SwapDWord(Value); }
inline void BigEndianDWordInPlace(int32_t& Value) {
  Value = static_cast<int32_t>(QuvaUtils::SwapDWord(static_cast<uint32_t>(Value)));
}
inline uint16_t LittleEndianWord(uint16_t Value) { return Value; }
inline uint32_t LittleEndianDWord(uint32_t Value) { return Value; }
inline void LittleEndianWordInPlace(uint16_t&) {}
inline void LittleEndianWordInPlace(int16_t&) {}
inline void LittleEndianDWordInPlace(uint32_t&) {}
inline void LittleEndianDWordInPlace(int32_t&) {}

// Fills Count bytes at P with Value; nothing for Count <= 0.
inline void FillBytes(void* P, int32_t Count, uint8_t Value) { QuvaUtils::FastFillChar(P, Count, Value); }

using QuvaUtils::ByteToHex; // exactly two upper-case digits
using QuvaUtils::WordToHex; // exactly four upper-case digits

} // namespace EngineFunctions
