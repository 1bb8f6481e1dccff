// Recursive-descent parser that reads 8-bit XML text from a stream into a TQuvaXML tree.
#include "foundation/QuvaXML.h"

#include <exception>

namespace {

bool IsNameStart(uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsNameChar(uint8_t C) {
  return IsNameStart(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == ':';
}
bool IsBlank(uint8_t C) { return C == 9 || C == 10 || C == 13 || C == 32; }
bool IsLetterOrDigit(uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'); }

int HexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A numeric reference as UTF-16. Only the low 16 bits of other values count, as
// the program has always read them; a valid code point above U+FFFF becomes its
// surrogate pair rather than an unrelated character.
std::u16string CharacterFromReference(uint32_t Value) {
  if (Value >= 0x10000 && Value <= 0x10FFFF) {
    const uint32_t V = Value - 0x10000;
    return {static_cast<char16_t>(0xD800 + (V >> 10)), static_cast<char16_t>(0xDC00 + (V & 0x3FF))};
  }
  return std::u16string(1, static_cast<char16_t>(Value & 0xFFFF));
}

// One parse: the input, the character under examination and the two flags that
// stop every loop. Current is 0 once the input has ended.
class TQuvaXMLParseState {
public:
  // The stream must stand at its start; it is not changed while the parse runs.
  TQuvaXMLParseState(TQuvaStream& Stream, TQuvaXMLItem& Root)
      : Stream(Stream), Root(Root), Size(Stream.GetSize()) {}

  // Returns whether the closing tag of Parent ended the loop.
  bool ParseItems(TQuvaXMLItem& Parent, bool TopLevel);
  bool Error = false;

private:
  bool IsEnd() const { return AtEnd || Position > Size; }
  bool IsEndOrError() const { return Error || IsEnd(); }
  void Fail() { Error = true; }

  void NextChar();
  void SkipBlank();
  std::string ParseName();
  bool ExpectChar(uint8_t C);
  bool ExpectString(const char* S);
  bool ParseUntil(std::string& Text, const std::string& Terminator);
  uint32_t ParseNumber(uint32_t Base);
  std::u16string ParseEntity();
  std::u16string ParseQuotedValue(uint8_t Quote);
  void ParseParameters(TQuvaXMLTag& Tag);
  void ParseTextItem(TQuvaXMLItem& Parent);
  void ParseProcessTag(TQuvaXMLItem& Parent);
  void ParseDelimited(TQuvaXMLItem& Parent, std::unique_ptr<TQuvaXMLItem> Node, std::string& Text,
                      const std::string& Terminator);
  void ParseExtraTag(TQuvaXMLItem& Parent);
  bool ParseTag(TQuvaXMLItem& Parent);
  void AddChild(TQuvaXMLItem& Parent, std::unique_ptr<TQuvaXMLItem> Node);

  TQuvaStream& Stream;
  TQuvaXMLItem& Root;
  // Position and Size are kept here so that a file stream costs one call per byte.
  const int64_t Size;
  int64_t Position = 0;
  uint8_t Current = 0;
  bool AtEnd = false;
  int32_t Depth = 0; // elements open around the current position
};

void TQuvaXMLParseState::NextChar() {
  if (Error) return;
  uint8_t Byte = 0;
  if (Stream.Read(&Byte, 1) == 1) {
    Current = Byte;
    ++Position;
  } else {
    AtEnd = true;
    Current = 0;
  }
}

void TQuvaXMLParseState::SkipBlank() {
  while (!IsEndOrError() && IsBlank(Current)) NextChar();
}

std::string TQuvaXMLParseState::ParseName() {
  std::string Name;
  if (IsEndOrError() || !IsNameStart(Current)) return Name;
  do {
    Name += static_cast<char>(Current);
    NextChar();
  } while (!IsEndOrError() && IsNameChar(Current));
  return Name;
}

bool TQuvaXMLParseState::ExpectChar(uint8_t C) {
  if (IsEndOrError() || Current != C) return false;
  NextChar();
  return true;
}

bool TQuvaXMLParseState::ExpectString(const char* S) {
  for (; *S; ++S)
    if (!ExpectChar(static_cast<uint8_t>(*S))) return false;
  return true;
}

bool TQuvaXMLParseState::ParseUntil(std::string& Text, const std::string& Terminator) {
  const auto Length = static_cast<int64_t>(Terminator.size());
  while (!IsEndOrError()) {
    const int64_t Remaining = Size - Position + 1; // with Current
    if (Current == static_cast<uint8_t>(Terminator[0]) && Remaining >= Length) {
      const int64_t SavedPosition = Position;
      const bool SavedAtEnd = AtEnd;
      const uint8_t SavedCurrent = Current;
      size_t Matched = 1;
      for (; Matched < Terminator.size(); ++Matched) {
        NextChar();
        if (IsEndOrError() || Current != static_cast<uint8_t>(Terminator[Matched])) break;
      }
      if (Matched == Terminator.size()) return true; // Current on the terminator's last byte
      if (Error) return false;
      if (Stream.SetPosition(static_cast<int32_t>(SavedPosition)) != SavedPosition) {
        Fail();
        return false;
      }
      Position = SavedPosition;
      AtEnd = SavedAtEnd;
      Current = SavedCurrent;
    }
    Text += static_cast<char>(Current);
    NextChar();
  }
  return false;
}

uint32_t TQuvaXMLParseState::ParseNumber(uint32_t Base) {
  // Wraps in 32 bits; only the low bits of an absurd number matter.
  bool Negative = false;
  if (!IsEndOrError() && (Current == '-' || Current == '+')) {
    Negative = Current == '-';
    NextChar();
  }
  uint32_t Value = 0;
  while (!IsEndOrError()) {
    const int Digit = HexValue(Current);
    if (Digit < 0 || static_cast<uint32_t>(Digit) >= Base) break;
    Value = Value * Base + static_cast<uint32_t>(Digit);
    NextChar();
  }
  return Negative ? 0u - Value : Value;
}

std::u16string TQuvaXMLParseState::ParseEntity() {
  NextChar(); // the ampersand
  if (IsEndOrError()) return {};
  if (Current == '#') {
    NextChar();
    if (IsEndOrError()) {
      Fail();
      return {};
    }
    uint32_t Value = 0;
    if (Current == 'x') {
      NextChar();
      Value = ParseNumber(16);
    } else {
      Value = ParseNumber(10);
    }
    if (!ExpectChar(';')) {
      Fail();
      return {};
    }
    return CharacterFromReference(Value);
  }
  std::string Text = "&";
  while (!IsEndOrError() && IsLetterOrDigit(Current)) {
    Text += static_cast<char>(Current);
    NextChar();
  }
  if (!ExpectChar(';')) {
    Fail();
    return {};
  }
  Text += ';';
  const int32_t Index = QuvaXML::FindEntity(Text);
  if (Index > 0) return std::u16string(1, QuvaXML::CodePageCharToWide(QuvaXML::Entities[Index - 1].Char));
  return QuvaXML::CodePageToWide(Text); // an unknown entity stays as written
}

std::u16string TQuvaXMLParseState::ParseQuotedValue(uint8_t Quote) {
  SkipBlank();
  std::u16string Value;
  while (!IsEndOrError() && Current != Quote) {
    if (Current == '&') {
      Value += ParseEntity();
    } else {
      Value += QuvaXML::CodePageCharToWide(Current);
      NextChar();
    }
  }
  if (IsEndOrError()) {
    Fail();
    return {};
  }
  NextChar(); // the closing quote
  // Values pass through the 8-bit code page, as every reader of them expects.
  return QuvaXML::CodePageToWide(QuvaXML::WideToCodePage(Value));
}

void TQuvaXMLParseState::ParseParameters(TQuvaXMLTag& Tag) {
  SkipBlank();
  while (!IsEndOrError() && IsNameStart(Current)) {
    const std::string Name = ParseName();
    SkipBlank();
    if (!ExpectChar('=') || IsEndOrError() || (Current != '"' && Current != '\'')) {
      Fail();
      return;
    }
    const uint8_t Quote = Current;
    NextChar();
    const std::u16string Value = ParseQuotedValue(Quote);
    if (Error) return;
    if (!Tag.AddParameter(Name, Value)) {
      Fail();
      return;
    }
    SkipBlank();
  }
}

void TQuvaXMLParseState::AddChild(TQuvaXMLItem& Parent, std::unique_ptr<TQuvaXMLItem> Node) {
  if (Parent.AddChild(std::move(Node)) < 0) Fail();
}

void TQuvaXMLParseState::ParseTextItem(TQuvaXMLItem& Parent) {
  SkipBlank();
  std::u16string Text;
  while (!IsEndOrError() && Current != '<') {
    if (Current == '&') {
      Text += ParseEntity();
    } else if (IsBlank(Current)) {
      Text += u' ';
      SkipBlank();
    } else {
      Text += QuvaXML::CodePageCharToWide(Current);
      NextChar();
    }
  }
  if (Error || Text.empty()) return;
  auto Node = std::make_unique<TQuvaXMLText>();
  Node->Text = std::move(Text);
  AddChild(Parent, std::move(Node));
}

void TQuvaXMLParseState::ParseProcessTag(TQuvaXMLItem& Parent) {
  NextChar(); // the question mark
  const std::string Name = ParseName();
  if (IsEndOrError()) {
    Fail();
    return;
  }
  auto Node = std::make_unique<TQuvaXMLProcessTag>();
  TQuvaXMLProcessTag& Tag = *Node;
  Tag.Name = Name;
  AddChild(Parent, std::move(Node));
  if (Error) return;
  ParseParameters(Tag);
  if (Error) return;
  if (!ExpectChar('?') || IsEndOrError() || Current != '>') Fail();
}

// Scripts, comments and CDATA sections: the node is in the tree before its text
// is read, so a missing terminator fails a tree that already holds it.
void TQuvaXMLParseState::ParseDelimited(TQuvaXMLItem& Parent, std::unique_ptr<TQuvaXMLItem> Node,
                                        std::string& Text, const std::string& Terminator) {
  AddChild(Parent, std::move(Node));
  if (Error) return;
  if (!ParseUntil(Text, Terminator)) Fail();
}

void TQuvaXMLParseState::ParseExtraTag(TQuvaXMLItem& Parent) {
  std::string Text;
  if (!ParseUntil(Text, ">")) {
    Fail();
    return;
  }
  if (Text.compare(0, 7, "DOCTYPE") == 0) {
    size_t Start = 7;
    while (Start < Text.size() && static_cast<uint8_t>(Text[Start]) < 33) ++Start;
    auto Node = std::make_unique<TQuvaXMLDOCTYPETag>();
    Node->Text = Text.substr(Start);
    AddChild(Parent, std::move(Node));
  } else {
    auto Node = std::make_unique<TQuvaXMLExtraTag>();
    Node->Text = std::move(Text);
    AddChild(Parent, std::move(Node));
  }
}

bool TQuvaXMLParseState::ParseTag(TQuvaXMLItem& Parent) {
  std::string Name;
  if (Current == '/') {
    NextChar();
    if (IsEndOrError()) {
      Fail();
      return false;
    }
    Name = '/';
    Name += ParseName();
  } else {
    Name = ParseName();
  }
  if (IsEndOrError()) {
    Fail();
    return false;
  }
  auto Node = std::make_unique<TQuvaXMLTag>();
  TQuvaXMLTag& Tag = *Node;
  Tag.Name = Name;
  ParseParameters(Tag);
  if (Error) return false;
  if (Current == '/') {
    Tag.IsSelfClosing = true;
    NextChar();
  }
  if (IsEndOrError() || Current != '>') {
    Fail();
    return false;
  }
  const auto* ParentTag = dynamic_cast<const TQuvaXMLTag*>(&Parent);
  if (ParentTag && &Parent != &Root && Name.size() == ParentTag->Name.size() + 1 && Name[0] == '/' &&
      Name.compare(1, std::string::npos, ParentTag->Name) == 0)
    return true; // the parent's closing tag
  AddChild(Parent, std::move(Node));
  if (Error || Tag.IsSelfClosing) return false;
  if (Depth >= QuvaXML::MaxNestingDepth) {
    Fail();
    return false;
  }
  ++Depth;
  ParseItems(Tag, false);
  --Depth;
  return false;
}

bool TQuvaXMLParseState::ParseItems(TQuvaXMLItem& Parent, bool TopLevel) {
  bool Closed = false;
  while (!IsEndOrError() && !Closed) {
    NextChar(); // past the '>' that ended the previous construct
    ParseTextItem(Parent);
    if (IsEndOrError()) break;
    NextChar(); // past the '<'
    if (IsEndOrError()) break;
    switch (Current) {
    case '/':
      Closed = ParseTag(Parent);
      break;
    case '?':
      ParseProcessTag(Parent);
      break;
    case '%': {
      NextChar();
      auto Node = std::make_unique<TQuvaXMLScriptTag>();
      std::string& Text = Node->Text;
      ParseDelimited(Parent, std::move(Node), Text, "%>");
      break;
    }
    case '!':
      NextChar();
      if (IsEndOrError()) break;
      if (Current == '-') {
        if (!ExpectString("--")) {
          Fail();
          break;
        }
        auto Node = std::make_unique<TQuvaXMLCommentTag>();
        std::string& Text = Node->Text;
        ParseDelimited(Parent, std::move(Node), Text, "-->");
      } else if (Current == '[') {
        if (!ExpectString("[CDATA[")) {
          Fail();
          break;
        }
        auto Node = std::make_unique<TQuvaXMLCDataTag>();
        std::string& Text = Node->Text;
        ParseDelimited(Parent, std::move(Node), Text, "]]>");
      } else {
        ParseExtraTag(Parent);
      }
      break;
    default:
      Closed = ParseTag(Parent);
      break;
    }
  }
  if (!Closed && !TopLevel) Fail(); // an element left open
  return Closed;
}

} // namespace

bool TQuvaXML::Parse(TQuvaStream& Stream) {
  Root.Clear();
  bool Ok = false;
  try {
    if (Stream.SetPosition(0) != 0) return false; // nothing to read from
    TQuvaXMLParseState State(Stream, Root);
    State.ParseItems(Root, true);
    Ok = !State.Error;
  } catch (const std::exception&) {
    Ok = false; // out of memory on outside data fails the parse like any malformed input
  }
  if (!Ok) Root.Clear();
  return Ok;
}

bool TQuvaXML::ParseText(const std::string& Text) {
  try {
    TQuvaStream Stream;
    Stream.SetAsString(Text);
    return Parse(Stream);
  } catch (const std::exception&) {
    Root.Clear();
    return false;
  }
}
