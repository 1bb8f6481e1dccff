// Note names, note keys of the three keyboard layouts, effect and digit characters.
#include <array>

#include "foundation/EngineFunctions.h"

namespace EngineFunctions {

namespace {

constexpr const char* PitchClassNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};

enum : uint8_t { NoteCut = 254, NoteOff = 255, NoteFadeKeyNote = 252, NoteFadeKey = 221 };

// The note keys of one layout in pitch order: row 0 C..B, row 1 C..B, row 2 C..E.
constexpr int32_t KeysPerLayout = 29;
constexpr std::array<const char*, 3> LayoutKeys = {
    "ZSXDCVGBHNJMQ2W3ER5T6Y7UI9O0P",  // QWERTY
    "YSXDCVGBHNJMQ2W3ER5T6Z7UI9O0P",  // QWERTZ
    "WSXDCVGBHNJKA2Z3ER5T6Y7UI9O0P",  // AZERTY
};

} // namespace

std::string NoteToText(uint8_t Note) {
  if (Note >= 1 && Note <= 120) {
    std::string Text = PitchClassNames[(Note - 1) % 12];
    Text += static_cast<char>('0' + (Note - 1) / 12);
    return Text;
  }
  if (Note == NoteCut) return "^^^";
  if (Note == NoteOff) return "===";
  if (Note >= 128) return "~~~";
  return "...";
}

std::string NoteToXMLText(uint8_t Note) {
  if (Note == NoteCut) return "cut";
  if (Note == NoteOff) return "off";
  if (Note >= 128) return "fade";
  return NoteToText(Note);
}

bool KeyToNote(uint8_t Key, int32_t& Note, int32_t& Octave) {
  if (Key == '1' || Key == NoteFadeKey) {
    Note = Key == '1' ? NoteCut : NoteFadeKeyNote;
    Octave = -1;
    return true;
  }
  // A layout number from a hand-edited configuration must not turn every key
  // into a note: anything unknown reads as the default layout.
  const int32_t Layout = KeyboardLayout >= klQWERTY && KeyboardLayout <= klAZERTY
                             ? KeyboardLayout
                             : klQWERTY;
  const char* Keys = LayoutKeys[static_cast<size_t>(Layout)];
  for (int32_t I = 0; I < KeysPerLayout; ++I) {
    if (static_cast<uint8_t>(Keys[I]) == Key) {
      Note = I % 12;
      Octave += I / 12;
      return true;
    }
  }
  return false;
}

char EffectToChar(uint8_t Effect) {
  // The letters run on into the digits; values above 36 continue the sequence
  // within the byte.
  if (Effect <= 26) return static_cast<char>('@' + Effect);
  return static_cast<char>(static_cast<uint8_t>(Effect - 27 + '0'));
}

char DigitToChar(uint8_t Digit) {
  if (Digit <= 9) return static_cast<char>('0' + Digit);
  if (Digit <= 37) return static_cast<char>('A' + Digit - 10);
  return '\0';
}

uint8_t CharToDigit(char C) {
  if (C >= '0' && C <= '9') return static_cast<uint8_t>(C - '0');
  if (C >= 'A' && C <= 'Z') return static_cast<uint8_t>(C - 'A' + 10);
  if (C >= 'a' && C <= 'z') return static_cast<uint8_t>(C - 'a' + 10);
  return 0;
}

std::string IntToHexSigned(int32_t Value) {
  // The magnitude in unsigned arithmetic, so the most negative value has one.
  uint32_t Magnitude = static_cast<uint32_t>(Value);
  if (Value < 0) Magnitude = 0u - Magnitude;
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  char Buffer[9];
  int32_t Pos = 9;
  do {
    Buffer[--Pos] = HexDigits[Magnitude & 15u];
    Magnitude >>= 4;
  } while (Magnitude != 0);
  std::string Text = Value < 0 ? "-" : "";
  Text.append(Buffer + Pos, Buffer + 9);
  return Text;
}

} // namespace EngineFunctions
