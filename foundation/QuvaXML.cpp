// XML document nodes, the entity tables, escaping, code-page conversion and the writer.
#include "foundation/QuvaXML.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// ---------------------------------------------------------------------------
// Entity tables

namespace {

using QuvaXML::EntityCount;
using QuvaXML::Entities;
using QuvaXML::TEntitiesCharLookUpItem;

// Orders as unsigned bytes with the shorter prefix first, which is the order
// std::string_view::compare uses. FindEntity searches with that compare, so both must agree or the
// binary search would miss names.
constexpr int StrCompare(const char* A, const char* B) {
  for (;; ++A, ++B) {
    const unsigned char X = static_cast<unsigned char>(*A), Y = static_cast<unsigned char>(*B);
    if (X != Y) return X < Y ? -1 : 1;
    if (X == 0) return 0;
  }
}

// Entry numbers (0-based) ordered by entity text, for a binary search by name.
constexpr std::array<uint8_t, EntityCount> BuildNameOrder() {
  std::array<uint8_t, EntityCount> Order{};
  for (int I = 0; I < EntityCount; ++I) Order[I] = static_cast<uint8_t>(I);
  for (int I = 1; I < EntityCount; ++I)
    for (int J = I; J > 0 && StrCompare(Entities[Order[J - 1]].Text, Entities[Order[J]].Text) > 0; --J)
      std::swap(Order[J - 1], Order[J]);
  return Order;
}

constexpr std::array<TEntitiesCharLookUpItem, 256> BuildCharLookUp() {
  std::array<TEntitiesCharLookUpItem, 256> Table{};
  // The byte itself is the slot number, so two entities with the same Char would share a slot and
  // the later one would win.
  for (const auto& E : Entities) Table[E.Char] = {true, E.Text};
  return Table;
}

constexpr auto NameOrder = BuildNameOrder();
constexpr auto CharLookUp = BuildCharLookUp();
// Needs static storage because EntityCharLookUp returns a reference to it.
constexpr TEntitiesCharLookUpItem NoEntity{};

// NameOrder is sorted, so equal names would be neighbours and comparing adjacent pairs is enough.
// Equal characters would share a slot in CharLookUp and leave fewer used slots than EntityCount.
constexpr bool NamesAndCharsAreUnique() {
  for (int I = 1; I < EntityCount; ++I)
    if (StrCompare(Entities[NameOrder[I - 1]].Text, Entities[NameOrder[I]].Text) == 0) return false;
  int Used = 0;
  for (const auto& Item : CharLookUp) Used += Item.Used ? 1 : 0;
  return Used == EntityCount;
}
// With unique names a lookup by name and by character are inverse to each other.
static_assert(NamesAndCharsAreUnique());

// Windows-1252 from 128 to 159; the unassigned bytes keep their own value.
constexpr char16_t CP1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Inverse of CodePageCharToWide. Codes 128 to 159 are not returned directly but go through the
// table: 0x20AC is found at entry 0 and gives byte 128, 0x0081 at entry 1 gives 129, and 0x0080 is
// not in the table and gives '?'.
char WideCharToCodePage(char16_t C) {
  if (C < 128 || (C >= 160 && C < 256)) return static_cast<char>(C);
  for (int I = 0; I < 32; ++I)
    if (CP1252High[I] == C) return static_cast<char>(128 + I);
  return '?';
}

} // namespace

namespace QuvaXML {

const TEntitiesCharLookUpItem& EntityCharLookUp(char16_t C) {
  // The bound check matters because C can be up to 65535 while the table ends at 255.
  return C < CharLookUp.size() ? CharLookUp[C] : NoEntity;
}

int32_t FindEntity(std::string_view EntityText) {
  // Low and High enclose a half-open range of NameOrder that may still hold the name; when it is
  // empty the name is unknown.
  size_t Low = 0, High = NameOrder.size();
  while (Low < High) {
    const size_t Mid = (Low + High) / 2;
    const int32_t Index = NameOrder[Mid];
    const int Cmp = std::string_view(Entities[Index].Text).compare(EntityText);
    // One is added so that 0 stays free for "unknown"; a caller subtracts it again before indexing
    // Entities.
    if (Cmp == 0) return Index + 1;
    if (Cmp < 0)
      Low = Mid + 1;
    else
      High = Mid;
  }
  return 0;
}

std::string ConvertToEntities(const std::u16string& Text, int32_t Indent) {
  std::string Result;
  Result.reserve(Text.size());
  const size_t Spaces = Indent > 0 ? static_cast<size_t>(Indent) : 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    char16_t C = Text[I];
    if (C == 13) {
      // Only the CR is dropped here; the next pass writes the LF and its indentation. With Indent
      // 2, "a", CR, LF, "b" becomes "a", LF, two spaces, "b".
      if (I + 1 < Text.size() && Text[I + 1] == 10) continue; // the LF follows
      C = 10;
    }
    const TEntitiesCharLookUpItem& Entity = EntityCharLookUp(C);
    if (Entity.Used) {
      Result += Entity.Name;
    } else if (C == 9 || C == 10 || (C >= 32 && C <= 127)) {
      Result += static_cast<char>(C);
      if (C == 10) Result.append(Spaces, ' ');
    } else if (C < 255) {
      Result += "&#" + std::to_string(C) + ";";
    } else {
      static const char Digits[] = "0123456789ABCDEF";
      std::string Hex;
      // C is at least 256 here, because 255 has an entity of its own, so the digits cannot come
      // out empty. Digits are taken from the low end and put in front: 0x20AC gives "20AC".
      for (uint32_t V = C; V != 0; V >>= 4) Hex.insert(Hex.begin(), Digits[V & 15]);
      Result += "&#x" + Hex + ";";
    }
  }
  return Result;
}

char16_t CodePageCharToWide(uint8_t C) {
  return C >= 128 && C < 160 ? CP1252High[C - 128] : static_cast<char16_t>(C);
}

std::u16string CodePageToWide(const std::string& Text) {
  std::u16string Result(Text.size(), u'\0');
  for (size_t I = 0; I < Text.size(); ++I) Result[I] = CodePageCharToWide(static_cast<uint8_t>(Text[I]));
  return Result;
}

std::string WideToCodePage(const std::u16string& Text) {
  std::string Result(Text.size(), '\0');
  // Works per UTF-16 unit, so the length is kept and a surrogate pair turns into two '?'.
  for (size_t I = 0; I < Text.size(); ++I) Result[I] = WideCharToCodePage(Text[I]);
  return Result;
}

} // namespace QuvaXML

// ---------------------------------------------------------------------------
// Nodes

TQuvaXMLItemList::TQuvaXMLItemList() {
  OwnsItems = true;
  GrowMask = 15;
  GrowExtra = 0;
}

TQuvaXMLItem* TQuvaXMLItemList::GetItem(int32_t Index) const {
  // The cast also gives nullptr for an empty entry or one that is not an XML node, so callers have
  // to accept null even for a valid Index.
  return dynamic_cast<TQuvaXMLItem*>(TQuvaClassList::GetItem(Index));
}

// Runs before the member Items is destroyed, so that the list's own destructor normally finds
// nothing left to free and does not descend into the tree.
TQuvaXMLItem::~TQuvaXMLItem() { FreeChildren(); }

void TQuvaXMLItem::Clear() { FreeChildren(); }

int32_t TQuvaXMLItem::AddChild(std::unique_ptr<TQuvaXMLItem> Node) {
  if (!Node) return -1;
  return Items.Add(std::unique_ptr<TQuvaClass>(std::move(Node)));
}

namespace {

// Takes the entries of List into Pending. The room is made first, so that an
// allocation failure leaves every child where it was.
void MoveChildren(TQuvaXMLItemList& List, std::vector<std::unique_ptr<TQuvaClass>>& Pending) {
  const int32_t Count = List.GetCount();
  if (Count == 0) return;
  Pending.reserve(Pending.size() + static_cast<size_t>(Count));
  TQuvaClass* const* Children = List.GetItems();
  for (int32_t I = 0; I < Count; ++I)
    if (Children[I]) Pending.emplace_back(Children[I]);
  // The pointers belong to Pending now. A clearing that frees the entries would delete them a
  // second time.
  List.ClearNoFree();
}

} // namespace

void TQuvaXMLItem::FreeChildren() noexcept {
  // Every node is emptied of its children before it is deleted, so no destructor
  // below this one has more than its own fields to free.
  std::vector<std::unique_ptr<TQuvaClass>> Pending;
  try {
    MoveChildren(Items, Pending);
    while (!Pending.empty()) {
      // The node is taken out before its children are appended, since appending may reallocate
      // Pending. For a chain A, B, C: A is popped, B moves to Pending, A is deleted childless,
      // then B is handled the same way.
      std::unique_ptr<TQuvaClass> Node = std::move(Pending.back());
      Pending.pop_back();
      if (auto* Item = dynamic_cast<TQuvaXMLItem*>(Node.get())) MoveChildren(Item->Items, Pending);
    }
  } catch (...) {
    // Out of memory for the work list: whatever is still attached is freed the
    // recursive way (Pending frees its own entries when it goes).
    Items.Clear();
  }
}

void TQuvaXMLTag::Clear() {
  FreeChildren();
  // The index holds bare pointers into Parameters, so it is emptied before the objects they point
  // to are freed.
  ParameterIndex.Clear();
  Parameters.clear();
  Name.clear();
}

bool TQuvaXMLTag::AddParameterObject(std::unique_ptr<TQuvaXMLParameter> Parameter) {
  if (!Parameter) return false;
  try {
    // The address is kept for the index because the move on the next line leaves Parameter null.
    TQuvaXMLParameter* Added = Parameter.get();
    Parameters.push_back(std::move(Parameter));
    // An empty name cannot be a key; such a parameter is written but not found.
    if (!Added->Name.empty()) ParameterIndex.Add(Added->Name, Added, true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQuvaXMLTag::AddParameter(const std::string& Name, const std::u16string& Value) {
  try {
    auto Parameter = std::make_unique<TQuvaXMLParameter>();
    Parameter->Name = Name;
    Parameter->Value = Value;
    return AddParameterObject(std::move(Parameter));
  } catch (const std::exception&) {
    return false;
  }
}

TQuvaXMLParameter* TQuvaXMLTag::FindParameter(const std::string& Name) const {
  void* Data = nullptr;
  // The index carries untyped pointers. AddParameterObject puts in a TQuvaXMLParameter*, so the
  // cast must go back to exactly that type.
  return ParameterIndex.Find(Name, Data) ? static_cast<TQuvaXMLParameter*>(Data) : nullptr;
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Writes a tree depth first. WriteItem chooses the form by node type, WriteTag lays out elements,
// and both descend through WriteChildren. Finished pieces go out through WriteBytes, and once
// Error is set nothing more is written. Indent belongs to the node being written: WriteItem raises
// it on entry and lowers it by the same amount on exit.
class TXMLWriter {
public:
  // Indent starts two steps below zero because the root takes one step without being written. With
  // IndentSize 2 it goes from -4 to -2 at the root, 0 at top-level nodes and 2 at their children.
  TXMLWriter(TQuvaXML& Document, TQuvaStream& Stream, int32_t IndentSize)
      : Document(Document), Stream(Stream), IndentSize(IndentSize),
        Indent(-2 * static_cast<int64_t>(IndentSize)) {}

  void WriteItem(TQuvaXMLItem* Node, bool DoIndent);
  bool Error = false;

private:
  void WriteBytes(const std::string& Bytes);
  // A line feed follows when PrettyPrint and the node's DoIndent are both set.
  void WriteLine(std::string& Line, bool DoIndent);
  void WriteChildren(TQuvaXMLItem& Node, bool DoIndent);
  void WriteTag(TQuvaXMLTag& Tag, std::string& Line, bool DoIndent);
  std::string Indentation(bool DoIndent) const;
  // Indent is kept in 64 bits so that deep nesting with a large step cannot overflow; it is
  // narrowed only here.
  int32_t IndentArgument() const { return static_cast<int32_t>(std::clamp<int64_t>(Indent, 0, INT32_MAX)); }

  TQuvaXML& Document;
  TQuvaStream& Stream;
  const int64_t IndentSize;
  int64_t Indent;
};

void AppendParameters(const TQuvaXMLTag& Tag, std::string& Line) {
  for (const auto& Parameter : Tag.Parameters) {
    if (!Parameter) continue;
    Line += ' ';
    Line += Parameter->Name;
    Line += "=\"";
    // A double quote in the value leaves as "&quot;" and so cannot end the attribute early. Indent
    // 0 keeps spaces from being added after a line feed inside the value.
    Line += QuvaXML::ConvertToEntities(Parameter->Value, 0);
    Line += '"';
  }
}

void AppendEndTag(std::string& Line, const std::string& Name) {
  Line += "</";
  Line += Name;
  Line += '>';
}

bool HasLineBreak(const std::u16string& Text) {
  return Text.find_first_of(u"\r\n") != std::u16string::npos;
}

void TXMLWriter::WriteBytes(const std::string& Bytes) {
  if (Error) return;
  // Checked before the cast below, which could otherwise turn a huge size into a wrong or negative
  // count.
  if (Bytes.size() > static_cast<size_t>(TQuvaStream::MaxSize)) {
    Error = true;
    return;
  }
  const auto Count = static_cast<int32_t>(Bytes.size());
  if (Stream.Write(Bytes.data(), Count) != Count) Error = true;
}

void TXMLWriter::WriteLine(std::string& Line, bool DoIndent) {
  if (Document.PrettyPrint && DoIndent) Line += '\n';
  WriteBytes(Line);
}

std::string TXMLWriter::Indentation(bool DoIndent) const {
  // A negative Indent must not reach the cast below, where it would become an enormous length.
  if (!Document.PrettyPrint || !DoIndent || Indent <= 0) return std::string();
  return std::string(static_cast<size_t>(Indent), ' ');
}

void TXMLWriter::WriteChildren(TQuvaXMLItem& Node, bool DoIndent) {
  for (int32_t I = 0; I < Node.Items.GetCount() && !Error; ++I) WriteItem(Node.Items.GetItem(I), DoIndent);
}

void TXMLWriter::WriteItem(TQuvaXMLItem* Node, bool DoIndent) {
  // Leaves before Indent is touched, so the raising and lowering below stay paired.
  if (Error || !Node) return;
  Indent += IndentSize;
  std::string Line = Indentation(DoIndent);
  bool Leaf = true; // steps for the nodes that hold text write their children alike
  if (auto* Text = dynamic_cast<TQuvaXMLText*>(Node)) {
    // On its own lines, text keeps the indentation, and its continuation lines are aligned to it.
    // Otherwise the assignment discards the indentation, since blanks in front would become part
    // of the text.
    if (Document.TextOnOwnLines)
      Line += QuvaXML::ConvertToEntities(Text->Text, IndentArgument());
    else
      Line = QuvaXML::ConvertToEntities(Text->Text, 0);
  } else if (auto* Comment = dynamic_cast<TQuvaXMLCommentTag*>(Node)) {
    Line += "<!--" + Comment->Text + "-->";
  } else if (auto* Script = dynamic_cast<TQuvaXMLScriptTag*>(Node)) {
    Line += "<%" + Script->Text + "%>";
  } else if (auto* CData = dynamic_cast<TQuvaXMLCDataTag*>(Node)) {
    Line += "<![CDATA[" + CData->Text + "]]>";
  } else if (auto* DocType = dynamic_cast<TQuvaXMLDOCTYPETag*>(Node)) {
    Line += "<!DOCTYPE " + DocType->Text + ">";
  } else if (auto* Extra = dynamic_cast<TQuvaXMLExtraTag*>(Node)) {
    Line += "<!" + Extra->Text + ">";
  } else if (auto* Process = dynamic_cast<TQuvaXMLProcessTag*>(Node)) {
    // TQuvaXMLProcessTag derives from TQuvaXMLTag, so this test must stay ahead of the one for
    // elements; after it, an instruction would be written as an ordinary element.
    Line += "<?" + Process->Name;
    AppendParameters(*Process, Line);
    Line += "?>";
  } else if (auto* Tag = dynamic_cast<TQuvaXMLTag*>(Node)) {
    // WriteTag writes the children itself, because the closing tag has to follow them.
    WriteTag(*Tag, Line, DoIndent);
    Leaf = false;
  } else {
    // Line is dropped unwritten, so the root leaves no trace of its own in the output.
    WriteChildren(*Node, DoIndent); // the root
    Leaf = false;
  }
  if (Leaf) {
    WriteLine(Line, DoIndent);
    WriteChildren(*Node, DoIndent);
  }
  Indent -= IndentSize;
}

void TXMLWriter::WriteTag(TQuvaXMLTag& Tag, std::string& Line, bool DoIndent) {
  const int32_t Count = Tag.Items.GetCount();
  // Overwrites the flag in the tree in both directions, so writing can change the document. With
  // AutoSelfClose off, the value set by the parser or the caller decides.
  if (Document.AutoSelfClose) Tag.IsSelfClosing = Count == 0;
  Line += '<';
  Line += Tag.Name;
  AppendParameters(Tag, Line);
  if (Tag.IsSelfClosing) {
    Line += " />";
    WriteLine(Line, DoIndent);
    return;
  }
  if (Count == 0) {
    Line += '>';
    AppendEndTag(Line, Tag.Name);
    WriteLine(Line, DoIndent);
    return;
  }
  // A single text child is kept between its tags on one line, as in "<a>text</a>". Only a line
  // break in the text together with TextOnOwnLines leads to the longer layout below.
  const auto* OnlyText = Count == 1 ? dynamic_cast<const TQuvaXMLText*>(Tag.Items.GetItem(0)) : nullptr;
  if (OnlyText && (!Document.TextOnOwnLines || !HasLineBreak(OnlyText->Text))) {
    Line += '>';
    Line += QuvaXML::ConvertToEntities(OnlyText->Text, 0);
    AppendEndTag(Line, Tag.Name);
    WriteLine(Line, DoIndent);
    return;
  }
  bool AnyText = false;
  for (int32_t I = 0; I < Count; ++I) AnyText = AnyText || dynamic_cast<TQuvaXMLText*>(Tag.Items.GetItem(I));
  Line += ">";
  // Mixed content stays on the element's line: no line feed may enter the text.
  if (dynamic_cast<TQuvaXMLText*>(Tag.Items.GetItem(0)) && !Document.TextOnOwnLines)
    WriteBytes(Line);
  else
    WriteLine(Line, DoIndent);
  // One text child is enough to turn off indentation and line feeds for all children, unless text
  // has its own lines. "Hi " followed by an element b thus gives "<p>Hi <b>x</b></p>".
  const bool ChildIndent = DoIndent && (!AnyText || (Document.PrettyPrint && Document.TextOnOwnLines));
  WriteChildren(Tag, ChildIndent);
  // The children have restored Indent, so it is this element's level again. ChildIndent decides
  // the blanks before the closing tag, as they would join mixed text, while DoIndent decides the
  // line feed after it, which belongs to the parent's layout.
  std::string Closing = Indentation(ChildIndent);
  AppendEndTag(Closing, Tag.Name);
  WriteLine(Closing, DoIndent);
}

} // namespace

bool TQuvaXML::Write(TQuvaStream& Stream, int32_t IndentSize) {
  try {
    Stream.Clear();
    TXMLWriter Writer(*this, Stream, IndentSize);
    // DoIndent starts as PrettyPrint and can only be switched off further down, by WriteTag for
    // mixed content.
    Writer.WriteItem(&Root, PrettyPrint);
    return !Writer.Error;
  } catch (const std::exception&) {
    return false; // out of memory for a line or for the stream
  }
}
