// Order lists: the sequence of pattern numbers that the song (or its drum part) plays.
#include "song/EnginePatternOrder.h"

#include <algorithm>

// Keeps a fixed array of 257 16-bit entries, which loading fills from bytes and saving narrows to
// bytes again. Access by position is range-checked, and loading clears first, so positions that a
// short or nil input does not reach stay empty.
void TEnginePatternOrder::Clear() { std::fill_n(Entries, EntryCount, Empty); }

uint16_t TEnginePatternOrder::Get(int32_t Position) const {
  return Position >= 0 && Position < EntryCount ? Entries[Position] : 0;
}

void TEnginePatternOrder::Put(int32_t Position, uint16_t Value) {
  if (Position >= 0 && Position < EntryCount) Entries[Position] = Value;
}

void TEnginePatternOrder::LoadFromBytes(const uint8_t* Bytes, int32_t Count) {
  Clear();
  if (Bytes == nullptr) return;
  const int32_t n = std::clamp(Count, 0, EntryCount);
  for (int32_t i = 0; i < n; ++i) Entries[i] = Bytes[i];
}

void TEnginePatternOrder::SaveToBytes(uint8_t* Bytes, int32_t Count) const {
  if (Bytes == nullptr) return;
  const int32_t n = std::clamp(Count, 0, EntryCount);
  // An entry above 255 loses its high byte: 0x0105 is written as 5.
  for (int32_t i = 0; i < n; ++i) Bytes[i] = static_cast<uint8_t>(Entries[i] & 0xFF);
}

bool TEnginePatternOrder::Contains(uint8_t Pattern) const {
  return std::find(Entries, Entries + 256, static_cast<uint16_t>(Pattern)) != Entries + 256;
}
