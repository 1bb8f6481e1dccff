// The texts of the help page as data: the keys of each page that has a help section,
// the global keys, and the pattern editor's effect summary and keys, whose lines carry
// the song types and effect notations they are listed for. Every line starts with the
// colour code of the read-only text view ("|" plain, "#" marked, "%" a rule).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace HelpTexts {

// A page's help section: a framed heading (Title indented by Indent cells), then Lines.
struct TSection {
  int32_t Indent;
  const char* Title;
  std::span<const char* const> Lines;
};

extern const TSection InfoPage;
extern const TSection SampleList;
extern const TSection InstrumentList;
extern const TSection MessageEditor;
extern const TSection OrderList;
extern const TSection ModularEditor;
// The pattern editor's heading; its lines are PatternEditorLines.
extern const TSection PatternEditor;

// The keys every help text ends with.
extern const std::span<const char* const> GlobalKeys;

// A line of the pattern editor's section with the song types (bit t for type t) and the
// effect notations (bit n for notation n) it is listed for.
struct TTaggedLine {
  uint8_t Notations;
  uint32_t Types;
  const char* Text;
};
inline constexpr uint8_t AnyNotation = 0xFF;
inline constexpr uint32_t AnyType = 0xFFFFFFFF;

extern const std::span<const TTaggedLine> PatternEditorLines;

// Whether the line is listed for a song of Type in effect Notation. A line tied to some
// types or notations is listed for none outside the bits (a type of 32 or more, a
// notation of 8 or more).
constexpr bool Listed(const TTaggedLine& Line, uint8_t Type, uint8_t Notation) {
  const bool TypeFits = Line.Types == AnyType || (Type < 32 && ((Line.Types >> Type) & 1) != 0);
  const bool NotationFits = Line.Notations == AnyNotation || (Notation < 8 && ((Line.Notations >> Notation) & 1) != 0);
  return TypeFits && NotationFits;
}

// What every help text (and the about text) starts as: one empty plain line.
inline constexpr char EmptyText[] = "|\r";
// Appends Line and the carriage return that ends it.
void AppendLine(std::string& Text, std::string_view Line);

// The three lines of a framed heading: a frame with thin top and left edges and thick
// right and bottom edges around Title, Indent spaces in.
std::array<std::string, 3> FramedHeading(int32_t Indent, std::string_view Title);

} // namespace HelpTexts
