// The codes of the font's symbols that the pages, lists, editors and menus draw beyond
// the drawing primitives' own glyphs (128 to 182), and the characters the keys type that
// are not plain ASCII. The built-in font gives each of them a picture.
#pragma once
#include <array>
#include <cstdint>

namespace GlyphCodes {

// A carriage return in a focused memo: the end of a line (a pilcrow).
constexpr uint8_t LineEnd = 20;
// A popup menu item that leads on: an arrow pointing right.
constexpr uint8_t MenuArrow = 26;

// A thin vertical rule between the columns of lists, browsers, the info page's
// channel table and the pattern editor's channels.
constexpr uint8_t ColumnRule = 168;
// The pattern editor's edit-mask indicator: a field the mask takes, a field it
// leaves, and the line under the rest of the cursor's channel.
constexpr uint8_t MaskSet = 169;
constexpr uint8_t MaskFiller = 170;
constexpr uint8_t MaskClear = 171;

// The vibrato waveform pictures, each two cells wide: a sine, a square, and a ramp
// up (drawn mirrored, right cell first, it is the ramp down).
constexpr uint8_t SineLeft = 185, SineRight = 186;
constexpr uint8_t SquareLeft = 187, SquareRight = 188;
constexpr uint8_t RampLeft = 189, RampRight = 190;
constexpr char SineCaption[] = {char(SineLeft), char(SineRight), 0};
constexpr char SquareCaption[] = {char(SquareLeft), char(SquareRight), 0};
constexpr char RampUpCaption[] = {char(RampLeft), char(RampRight), 0};
constexpr char RampDownMirroredCaption[] = {char(RampRight), char(RampLeft), 0};

// Round dots of nine sizes, from a 2 x 2 pixel speck to the full cell: the info
// page's note dots (NoteDot + a level of 0 to 8) and the slot lists' play marks.
constexpr uint8_t NoteDot = 193;
constexpr int32_t NoteDotSizes = 9;
constexpr uint8_t PlayMark = NoteDot;          // a slot that played or plays
constexpr uint8_t PlayMarkNewRow = NoteDot + 2; // a slot whose note started on this row

// The character the backslash key types into names.
constexpr uint8_t Backslash = 221;

// Every code above, for the check that the font draws them all.
constexpr std::array<uint8_t, 13 + NoteDotSizes> All = [] {
  std::array<uint8_t, 13 + NoteDotSizes> Codes = {LineEnd,  MenuArrow, ColumnRule, MaskSet,    MaskFiller,
                                                  MaskClear, SineLeft, SineRight,  SquareLeft, SquareRight,
                                                  RampLeft,  RampRight, Backslash};
  for (int32_t Size = 0; Size < NoteDotSizes; Size++) Codes[size_t(13 + Size)] = uint8_t(NoteDot + Size);
  return Codes;
}();

} // namespace GlyphCodes
