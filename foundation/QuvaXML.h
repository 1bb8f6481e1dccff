// XML documents held as a tree of nodes, written to a stream as ASCII text and parsed back.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QuvaClass.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaStringTree.h"

// Text and attribute values are std::u16string: the document's wide text is a
// sequence of UTF-16 code units. Everything that touches them works per 16-bit
// unit - the escape table is indexed by a 16-bit code, the writer writes a
// reference per unit (a character above U+FFFF therefore leaves as its two
// surrogate references) and a numeric reference in the input yields one unit
// (or a surrogate pair for U+10000..U+10FFFF). A 32-bit type would hold values
// the writer could not express any differently.

class TQuvaXMLItem;

// The children of a node. It owns and frees them.
class TQuvaXMLItemList : public TQuvaClassList {
public:
  TQuvaXMLItemList();
  // nullptr when Index is out of range; the number of children is GetCount().
  TQuvaXMLItem* GetItem(int32_t Index) const;
};

// A node with children. The document's root is a plain item and is never
// written itself; its children are the top-level nodes.
class TQuvaXMLItem : public TQuvaClass {
public:
  TQuvaXMLItem() = default;
  ~TQuvaXMLItem() override;
  TQuvaXMLItem(const TQuvaXMLItem&) = delete;
  TQuvaXMLItem& operator=(const TQuvaXMLItem&) = delete;

  // Frees all children.
  virtual void Clear();
  // Hands Node to this node and returns its index; -1 (and Node is freed) when it
  // is null or the list is full.
  int32_t AddChild(std::unique_ptr<TQuvaXMLItem> Node);

  TQuvaXMLItemList Items;

protected:
  // Frees the whole subtree without recursing per level, so that a deep tree
  // built by a caller cannot exhaust the stack when it goes away.
  void FreeChildren() noexcept;
};

class TQuvaXMLParameter : public TQuvaClass {
public:
  std::string Name;
  std::u16string Value;
};

// Character data between tags; only the parser makes these.
class TQuvaXMLText : public TQuvaXMLItem {
public:
  std::u16string Text;
};

// Between "<!--" and "-->", written as it is.
class TQuvaXMLCommentTag : public TQuvaXMLItem {
public:
  std::string Text;
};

// An element: a name, attributes in the order they were added, children.
class TQuvaXMLTag : public TQuvaXMLItem {
public:
  // Frees children and parameters and empties Name; IsSelfClosing keeps its value.
  void Clear() override;
  // Appends Parameter (the tag now owns it) and maps its name to it, replacing the
  // mapping of an earlier parameter of that name (both stay and both are written).
  // False when Parameter is null or memory runs out.
  bool AddParameterObject(std::unique_ptr<TQuvaXMLParameter> Parameter);
  bool AddParameter(const std::string& Name, const std::u16string& Value);
  // The parameter of that name added last; nullptr when there is none.
  TQuvaXMLParameter* FindParameter(const std::string& Name) const;

  TQuvaStringTree ParameterIndex; // name -> TQuvaXMLParameter*
  std::string Name;
  std::vector<std::unique_ptr<TQuvaXMLParameter>> Parameters;
  bool IsSelfClosing = false;
};

// A processing instruction ("<?name params?>"), such as the XML declaration.
class TQuvaXMLProcessTag : public TQuvaXMLTag {};

// Between "<%" and "%>".
class TQuvaXMLScriptTag : public TQuvaXMLItem {
public:
  std::string Text;
};

// Between "<![CDATA[" and "]]>".
class TQuvaXMLCDataTag : public TQuvaXMLItem {
public:
  std::string Text;
};

// What follows the keyword of "<!DOCTYPE ...>".
class TQuvaXMLDOCTYPETag : public TQuvaXMLItem {
public:
  std::string Text;
};

// Any other declaration between "<!" and ">".
class TQuvaXMLExtraTag : public TQuvaXMLItem {
public:
  std::string Text;
};

class TQuvaXML : public TQuvaClass {
public:
  // Clears Stream and writes the tree as ASCII text; false when a write fell short
  // (what was written before stays in the stream) or memory ran out.
  bool Write(TQuvaStream& Stream, int32_t IndentSize);
  // Parses the whole stream from its start into Root. On any error Root is left
  // empty and the result is false.
  bool Parse(TQuvaStream& Stream);
  bool ParseText(const std::string& Text);

  TQuvaXMLItem Root;
  bool AutoSelfClose = true;  // a childless element is written as "<name ... />"
  bool PrettyPrint = true;    // one node per line, indented
  bool TextOnOwnLines = false;
};

namespace QuvaXML {

// Elements nested deeper than this (top-level elements are level 1) fail a parse.
inline constexpr int32_t MaxNestingDepth = 256;

struct TEntity {
  const char* Text; // with the ampersand and the semicolon
  uint8_t Char;     // a character of the 8-bit code page
};

inline constexpr int32_t EntityCount = 101;

// The named entities, in this order: the four markup characters, "&euro;" for the
// code-page byte 128, then the Latin-1 names for 160..255. There is deliberately
// no "&apos;": attribute values are always written in double quotes.
inline constexpr std::array<TEntity, EntityCount> Entities = {{
    {"&quot;", 34},    {"&amp;", 38},     {"&lt;", 60},      {"&gt;", 62},      {"&euro;", 128},
    {"&nbsp;", 160},   {"&iexcl;", 161},  {"&cent;", 162},   {"&pound;", 163},  {"&curren;", 164},
    {"&yen;", 165},    {"&brvbar;", 166}, {"&sect;", 167},   {"&uml;", 168},    {"&copy;", 169},
    {"&ordf;", 170},   {"&laquo;", 171},  {"&not;", 172},    {"&shy;", 173},    {"&reg;", 174},
    {"&macr;", 175},   {"&deg;", 176},    {"&plusmn;", 177}, {"&sup2;", 178},   {"&sup3;", 179},
    {"&acute;", 180},  {"&micro;", 181},  {"&para;", 182},   {"&middot;", 183}, {"&cedil;", 184},
    {"&sup1;", 185},   {"&ordm;", 186},   {"&raquo;", 187},  {"&frac14;", 188}, {"&frac12;", 189},
    {"&frac34;", 190}, {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},
    {"&Atilde;", 195}, {"&Auml;", 196},   {"&Aring;", 197},  {"&AElig;", 198},  {"&Ccedil;", 199},
    {"&Egrave;", 200}, {"&Eacute;", 201}, {"&Ecirc;", 202},  {"&Euml;", 203},   {"&Igrave;", 204},
    {"&Iacute;", 205}, {"&Icirc;", 206},  {"&Iuml;", 207},   {"&ETH;", 208},    {"&Ntilde;", 209},
    {"&Ograve;", 210}, {"&Oacute;", 211}, {"&Ocirc;", 212},  {"&Otilde;", 213}, {"&Ouml;", 214},
    {"&times;", 215},  {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219},
    {"&Uuml;", 220},   {"&Yacute;", 221}, {"&THORN;", 222},  {"&szlig;", 223},  {"&agrave;", 224},
    {"&aacute;", 225}, {"&acirc;", 226},  {"&atilde;", 227}, {"&auml;", 228},   {"&aring;", 229},
    {"&aelig;", 230},  {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},
    {"&euml;", 235},   {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},  {"&iuml;", 239},
    {"&eth;", 240},    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244},
    {"&otilde;", 245}, {"&ouml;", 246},   {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249},
    {"&uacute;", 250}, {"&ucirc;", 251},  {"&uuml;", 252},   {"&yacute;", 253}, {"&thorn;", 254},
    {"&yuml;", 255},
}};

struct TEntitiesCharLookUpItem {
  bool Used = false;
  const char* Name = nullptr; // the entity text when Used
};

// The entity that escapes the wide character C; a clear record for every
// character without one. The tables are compile-time constants: nothing needs
// setting up at start-up and they may be read from any thread at any time.
const TEntitiesCharLookUpItem& EntityCharLookUp(char16_t C);

// The 1-based position in Entities of an entity text such as "&amp;"; 0 when unknown.
int32_t FindEntity(std::string_view EntityText);

// Escapes Text into ASCII: CR LF and lone CR become LF, followed by Indent spaces;
// characters with an entity become it; tab, LF and 32..127 stay; other codes
// below 255 become "&#<decimal>;", the rest "&#x<upper-case hex>;".
std::string ConvertToEntities(const std::u16string& Text, int32_t Indent);

// The platform's 8-bit code page is Windows-1252, the code page the program's
// module and sample names come in. Its five unassigned bytes map to the C1
// controls of the same value; a wide character without a byte becomes '?'.
char16_t CodePageCharToWide(uint8_t C);
std::u16string CodePageToWide(const std::string& Text);
std::string WideToCodePage(const std::u16string& Text);

} // namespace QuvaXML
