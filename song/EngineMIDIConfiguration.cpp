// The song's MIDI macros: 153 texts of 32 bytes for song start and stop, notes, programs and the SFx and Zxx macro effects.
#include "song/EngineMIDIConfiguration.h"

#include <algorithm>
#include <cstring>

void TEngineMIDIConfiguration::SetDefault() {
  *this = TEngineMIDIConfiguration();
  SetMacro(mcStart, "FF");
  SetMacro(mcStop, "FC");
  SetMacro(mcNoteOn, "9c n v");
  SetMacro(mcNoteOff, "9c n 0");
  SetMacro(mcProgramChange, "Cc p");
  SetMacro(mcParametered, "F0F000z");
  // Z80..Z8F: the filter resonance in sixteen steps of 8.
  static const char Hex[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t v = 8 * i;
    std::string text = "F0F001";
    text += Hex[(v >> 4) & 15];
    text += Hex[v & 15];
    SetMacro(mcFixed + i, text);
  }
}

void TEngineMIDIConfiguration::SetMacro(int32_t Slot, std::string_view Text) {
  if (Slot < 0 || Slot >= MacroCount) return;
  uint8_t* slot = Macros[Slot];
  std::fill_n(slot, MacroLength, uint8_t{0});
  const size_t n = std::min<size_t>(Text.size(), MacroLength);
  std::memcpy(slot, Text.data(), n);
}

std::string TEngineMIDIConfiguration::GetMacro(int32_t Slot) const {
  if (Slot < 0 || Slot >= MacroCount) return std::string();
  const uint8_t* slot = Macros[Slot];
  const auto* end = std::find(slot, slot + MacroLength, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(slot), static_cast<size_t>(end - slot));
}
