// The song's MIDI macros: 153 texts of 32 bytes for song start and stop, notes, programs and the SFx and Zxx macro effects.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// 4896 bytes; each text is zero-padded, and a text of exactly 32 characters has
// no terminating zero. Formats copy the block as raw bytes (Data()).
struct TEngineMIDIConfiguration {
  static constexpr int32_t MacroLength = 32;
  static constexpr int32_t MacroCount = 153;
  static constexpr int32_t ByteSize = MacroLength * MacroCount; // 4896

  // Slots.
  enum : int32_t {
    mcStart = 0,
    mcStop = 1,
    mcTick = 2,
    mcNoteOn = 3,
    mcNoteOff = 4,
    mcVolume = 5,
    mcPanning = 6,
    mcBankSelect = 7,
    mcProgramChange = 8,
    mcParametered = 9, // SF0..SFF: 9..24
    mcFixed = 25,      // Z80..ZFF: 25..152
    mcParameteredCount = 16,
    mcFixedCount = 128,
  };

  uint8_t Macros[MacroCount][MacroLength] = {};

  // Everything zero, then the default texts.
  void SetDefault();
  // Zero-fills the slot and copies at most 32 characters of Text; a slot outside
  // 0..152 is ignored.
  void SetMacro(int32_t Slot, std::string_view Text);
  // The slot's text up to its first zero byte (at most 32 characters); empty
  // outside 0..152.
  std::string GetMacro(int32_t Slot) const;

  uint8_t* Data() { return &Macros[0][0]; }
  const uint8_t* Data() const { return &Macros[0][0]; }
  bool operator==(const TEngineMIDIConfiguration&) const = default;
};
static_assert(sizeof(TEngineMIDIConfiguration) == TEngineMIDIConfiguration::ByteSize,
              "the MIDI configuration is 4896 raw bytes");
