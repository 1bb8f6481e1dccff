// Order lists: the sequence of pattern numbers that the song (or its drum part) plays.
#pragma once
#include <cstdint>

// 257 entries, positions 0..256. An entry is a pattern number 0..239 or a marker:
// 255 is an empty position and the used part of the list ends at the first 255;
// 240..254 name no pattern and are kept as they come.
class TEnginePatternOrder {
public:
  static constexpr int32_t EntryCount = 257;
  static constexpr uint16_t Empty = 255;

  // Create: every entry empty.
  TEnginePatternOrder() { Clear(); }

  void Clear();
  // The entry at 0..256; 0 for any other position.
  uint16_t Get(int32_t Position) const;
  // Ignored outside 0..256.
  void Put(int32_t Position, uint16_t Value);
  // Clears the list, then takes byte i as entry i for i below Count and 257.
  void LoadFromBytes(const uint8_t* Bytes, int32_t Count);
  // Writes the low byte of entry i to Bytes[i] for i below Count and 257; bytes
  // from 257 on are not written.
  void SaveToBytes(uint8_t* Bytes, int32_t Count) const;
  // Whether the byte value Pattern stands at one of the positions 0..255.
  bool Contains(uint8_t Pattern) const;

private:
  uint16_t Entries[EntryCount];
};
