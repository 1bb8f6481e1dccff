// Tests of the XML parser: its grammar and error cases, the nesting limit, and written documents checked by xmllint and read back.
#include "foundation/QuvaXML.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace QuvaXMLParserTest {

namespace {

std::string Show(const std::u16string& Text) {
  std::string Result;
  for (char16_t C : Text) {
    if (C >= 32 && C < 127) {
      Result += static_cast<char>(C);
    } else {
      char Buffer[16];
      std::snprintf(Buffer, sizeof Buffer, "\\u%04X", static_cast<unsigned>(C));
      Result += Buffer;
    }
  }
  return Result;
}

// A compact picture of a tree: siblings separated by blanks, an element as
// name(attributes){children} or name/ when it closed itself.
std::string Dump(const TQuvaXMLItem& Node) {
  // Each call prints only the children of Node, so the document's own Root never appears in the
  // picture. The recursion for nested elements goes as deep as the tree.
  std::string Result;
  for (int32_t I = 0; I < Node.Items.GetCount(); ++I) {
    const TQuvaXMLItem* Child = Node.Items.GetItem(I);
    if (I > 0) Result += ' ';
    // The prefix letters keep the node kinds apart: T text, C comment, S script, D CDATA, DT
    // document type, X any other declaration. Only wide strings (text and attribute values) go
    // through Show; the byte strings of the other kinds are shown raw.
    if (auto* Text = dynamic_cast<const TQuvaXMLText*>(Child)) {
      Result += "T\"" + Show(Text->Text) + "\"";
    } else if (auto* Comment = dynamic_cast<const TQuvaXMLCommentTag*>(Child)) {
      Result += "C\"" + Comment->Text + "\"";
    } else if (auto* Script = dynamic_cast<const TQuvaXMLScriptTag*>(Child)) {
      Result += "S\"" + Script->Text + "\"";
    } else if (auto* CData = dynamic_cast<const TQuvaXMLCDataTag*>(Child)) {
      Result += "D\"" + CData->Text + "\"";
    } else if (auto* DocType = dynamic_cast<const TQuvaXMLDOCTYPETag*>(Child)) {
      Result += "DT\"" + DocType->Text + "\"";
    } else if (auto* Extra = dynamic_cast<const TQuvaXMLExtraTag*>(Child)) {
      Result += "X\"" + Extra->Text + "\"";
    } else if (auto* Tag = dynamic_cast<const TQuvaXMLTag*>(Child)) {
      // A processing instruction is caught by the plain tag branch, so it needs this second cast
      // to get its question mark.
      if (dynamic_cast<const TQuvaXMLProcessTag*>(Tag)) Result += '?';
      Result += Tag->Name;
      if (!Tag->Parameters.empty()) {
        Result += '(';
        for (size_t P = 0; P < Tag->Parameters.size(); ++P)
          Result += (P ? "," : "") + Tag->Parameters[P]->Name + "=" + Show(Tag->Parameters[P]->Value);
        Result += ')';
      }
      // The slash reports the flag and not the lack of children: <b/> gives "b/", while <b></b>
      // gives just "b".
      if (Tag->IsSelfClosing) Result += '/';
      if (Tag->Items.GetCount() > 0) Result += "{" + Dump(*Tag) + "}";
    } else {
      // A null child also ends up here, because dynamic_cast of a null pointer gives null in each
      // branch above.
      Result += "?node";
    }
  }
  return Result;
}

// One row of a parse table. Input is a C string, so a row cannot hold a zero byte.
struct ParseCase {
  const char* Input;
  bool Ok;
  const char* Tree; // what Root holds afterwards ("" after a failure)
};

// Runs a table of inputs through the parser. The checks on a row use EXPECT, so one bad row does
// not hide the rows after it; only a failure to parse the seed document ends the loop.
void CheckCases(const ParseCase* Cases, size_t Count) {
  for (size_t I = 0; I < Count; ++I) {
    const ParseCase& C = Cases[I];
    TQuvaXML Doc;
    ASSERT_TRUE(Doc.ParseText("<seed/>")); // a failure must not leave this behind either
    EXPECT_EQ(Doc.ParseText(C.Input), C.Ok) << C.Input;
    EXPECT_EQ(Dump(Doc.Root), C.Tree) << C.Input;
  }
}

// Covers the blank rules as well as the grammar. In text, leading blanks go and each later run
// becomes one space, so "\tx  y \n" gives "x y ". In a value only the leading blanks go. A blank
// may stand before the equals sign but not after it. Repeated attributes are all kept, and bytes
// above 127 are read as Windows-1252, so E9 80 gives U+00E9 U+20AC.
TEST(QuvaXMLParse, ElementsAttributesAndText) {
  const ParseCase Cases[] = {
      {"<?xml version=\"1.0\"?>", true, "?xml(version=1.0)"},
      {"<?xml version=\"1.0\"?><song/>", true, "?xml(version=1.0) song/"},
      {"<?xml version='1.0' encoding =\"x\" ?>", true, "?xml(version=1.0,encoding=x)"},
      {"<a><b x=\"1\"><c/></b><b/></a>", true, "a{b(x=1){c/} b/}"},
      {"<a><a></a></a>", true, "a{a}"},
      {"<a>x</a >", true, "a{T\"x\"}"},
      {"<a-b.c_1:d/><_x />", true, "a-b.c_1:d/ _x/"},
      {"<a>\tx  y \n</a>", true, "a{T\"x y \"}"},
      {"<a>x<b/>  y<!--c-->z</a>", true, "a{T\"x\" b/ T\"y\" C\"c\" T\"z\"}"},
      {"one <a/> two", true, "T\"one \" a/ T\"two\""},
      {"", true, ""},
      {" \r\n\t ", true, ""},
      {"x&", true, "T\"x\""},  // an ampersand as the last byte yields nothing
      {"<", true, ""},
      {"<a x=\"1\" y='2' z='\"' w=\"'\"/>", true, "a(x=1,y=2,z=\",w=')/"},
      {"<a x=\"  v w \"/>", true, "a(x=v w )/"},
      {"<a x =\"1\"/>", true, "a(x=1)/"},
      {"<a x=\"\"/>", true, "a(x=)/"},
      {"<a x=\"1\" x=\"2\"/>", true, "a(x=1,x=2)/"},
      {"<a>\xE9\x80</a>", true, "a{T\"\\u00E9\\u20AC\"}"},
      // Malformed: each clears the document.
      {"<a>", false, ""},
      {"<a><b></a>", false, ""},
      {"<a></b>", false, ""},
      {"</a>", false, ""},
      {"<a", false, ""},
      {"<a/", false, ""},
      {"<a/ >", false, ""},
      {"<a x=1/>", false, ""},
      {"<a x= \"1\"/>", false, ""},
      {"<a x/>", false, ""},
      {"<a x=\"1/>", false, ""},
      {"<a x=\"1\"", false, ""},
      {"<1a/>", false, ""},
      {"<?xml", false, ""},
      {"<?xml version=\"1.0\"", false, ""},
      {"<?xml?", false, ""},
      {"<?xml ?x>", false, ""},
      {"<a/>junk<b>", false, ""},
  };
  CheckCases(Cases, std::size(Cases));
}

// A reference that ends in a semicolon but has an unknown name stays as literal text, while one
// without its semicolon fails the parse. Text keeps any UTF-16 unit, but a value is limited to the
// code page: U+4E2D survives in text and turns into a question mark in an attribute. A blank
// written as &#x20; is not dropped from the start of a value, as a plain one would be.
TEST(QuvaXMLParse, Entities) {
  const ParseCase Cases[] = {
      {"&#65;&#x41;&#+66;", true, "T\"AAB\""},
      {"&#x4e2D;&#233;&#x10041;", true, "T\"\\u4E2D\\u00E9\\uD800\\uDC41\""},
      {"&#-1;&#x110041;&#;", true, "T\"\\uFFFFA\\u0000\""}, // other values keep their low 16 bits
      {"&lt;&gt;&amp;&quot;&nbsp;&yuml;&euro;", true, "T\"<>&\"\\u00A0\\u00FF\\u20AC\""},
      {"&foo; &AMP; &;", true, "T\"&foo; &AMP; &;\""},
      {"<a v=\"&lt;&amp;&quot;&#x41;\"/>", true, "a(v=<&\"A)/"},
      {"<a v=\"&#x4E2D;&#233;&euro;&#128;\">&#x4E2D;</a>", true, "a(v=?\\u00E9\\u20AC?){T\"\\u4E2D\"}"},
      {"<a v=\"&#x20;x\"/>", true, "a(v= x)/"},
      {"&#X41;", false, ""},
      {"&amp", false, ""},
      {"&amp x", false, ""},
      {"&#65", false, ""},
      {"&#", false, ""},
      {"&#x", false, ""},
      {"<a>&</a>", false, ""},
      {"<a v=\"&\"/>", false, ""},
  };
  CheckCases(Cases, std::size(Cases));
}

// Each construct ends at the first match of its own terminator, so "<![CDATA[x]]>]]>" leaves "]]>"
// behind as text. The dashes that open a comment cannot also close it: "<!--->" fails, while
// "<!---->" is an empty comment. The DOCTYPE keyword is case-sensitive; in lower case the
// declaration is kept whole as an extra tag.
TEST(QuvaXMLParse, CommentsCDataScriptsAndDeclarations) {
  const ParseCase Cases[] = {
      {"<!-- a -- b -->", true, "C\" a -- b \""},
      {"<!---->", true, "C\"\""},
      {"<!----->", true, "C\"-\""},
      {"<!--a-b--c->d-->", true, "C\"a-b--c->d\""},
      {"<a><!--x--></a>", true, "a{C\"x\"}"},
      {"<![CDATA[a<b&c]]>", true, "D\"a<b&c\""},
      {"<![CDATA[]]]>", true, "D\"]\""},
      {"<![CDATA[x]]>]]>", true, "D\"x\" T\"]]>\""},
      {"<%= a %>", true, "S\"= a \""},
      {"<%%>", true, "S\"\""},
      {"<!DOCTYPE note>", true, "DT\"note\""},
      {"<!DOCTYPE \t note [x]>", true, "DT\"note [x]\""},
      {"<!DOCTYPEnote>", true, "DT\"note\""},
      {"<!doctype note>", true, "X\"doctype note\""},
      {"<!ELEMENT x (a)>", true, "X\"ELEMENT x (a)\""},
      {"<!ELEMENT x <b>", true, "X\"ELEMENT x <b\""},
      {"<!>", true, "X\"\""},
      {"<!", true, ""},
      {"<!--x", false, ""},
      {"<!--x--", false, ""},
      {"<!--->", false, ""},
      {"<!-x-->", false, ""},
      {"<![CDATA[x]]", false, ""},
      {"<![CDAT[x]]>", false, ""},
      {"<%x%", false, ""},
      {"<!DOCTYPE x", false, ""},
      {"<a><!--x", false, ""},
  };
  CheckCases(Cases, std::size(Cases));
}

TEST(QuvaXMLParse, StreamIsReadFromItsStart) {
  TQuvaStream Stream;
  Stream.SetAsString("<a/>");
  // From offset 3 only ">" is left, so the element can be found only if Parse goes back to the
  // start by itself.
  Stream.SetPosition(3);
  TQuvaXML Doc;
  EXPECT_TRUE(Doc.Parse(Stream));
  EXPECT_EQ(Dump(Doc.Root), "a/");

  // A file stream, with terminators that match only in part before they match.
  TestSupport::TempDir Dir;
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("a.xml"), "<a><!--x-->-->--></a>b<![CDATA[]]]]>"));
  // Declared after Dir, so the stream is destroyed before the directory object.
  TQuvaFileStream File(Dir.File("a.xml"));
  File.SetPosition(5);
  EXPECT_TRUE(Doc.Parse(File));
  // The comment closes at its first "-->" and the two later ones are text. The CDATA body is "]]",
  // because only the last two brackets belong to the terminator. Doc is reused, so this also shows
  // that a new parse replaces the earlier tree.
  EXPECT_EQ(Dump(Doc.Root), "a{C\"x\" T\"-->-->\"} T\"b\" D\"]]\"");
}

// Builds Depth opening tags and then as many closing ones: Nested(2) is "<e><e></e></e>".
std::string Nested(int Depth) {
  std::string Text;
  for (int I = 0; I < Depth; ++I) Text += "<e>";
  for (int I = 0; I < Depth; ++I) Text += "</e>";
  return Text;
}

TEST(QuvaXMLParse, NestingLimit) {
  const int Limit = QuvaXML::MaxNestingDepth;
  TQuvaXML Doc;
  ASSERT_TRUE(Doc.ParseText(Nested(Limit)));
  int Depth = 0;
  // Follows first children only, which is enough because each level of Nested holds one element.
  // Root is not counted, so a single element gives a depth of 1.
  for (const TQuvaXMLItem* Node = &Doc.Root; Node->Items.GetCount() > 0; Node = Node->Items.GetItem(0)) ++Depth;
  EXPECT_EQ(Depth, Limit);
  // Self-closing elements open nothing, so they may stand at the innermost level.
  std::string Deepest = Nested(Limit);
  // Each "<e>" takes three bytes, so this offset lies between the last opening tag and the first
  // closing tag.
  Deepest.insert(static_cast<size_t>(3 * Limit), "<leaf/>");
  EXPECT_TRUE(Doc.ParseText(Deepest));

  // One level more than the limit must be refused, and the check below makes sure that none of the
  // accepted levels stay in the document.
  EXPECT_FALSE(Doc.ParseText(Nested(Limit + 1)));
  EXPECT_EQ(Doc.Root.Items.GetCount(), 0);
  // Far beyond the limit the parse still ends cleanly, however the input goes on.
  EXPECT_FALSE(Doc.ParseText(Nested(1000000)));
  EXPECT_EQ(Doc.Root.Items.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Written documents: xmllint as an independent reader, and write-parse-write.

// Random documents of the kind the program writes: ASCII content, one root
// element, valid names, no blank at the start of a value or a text (the parser
// drops those, as it collapses runs of blanks in text).
class TDocumentMaker {
public:
  explicit TDocumentMaker(uint32_t Seed) : Random(Seed) {}

  // The declaration comes from the parser and the rest is built by hand. The parse must come first
  // because it replaces the whole content of the document. ASSERT_TRUE needs a void function, and
  // on failure it leaves only Fill.
  void Fill(TQuvaXML& Doc) {
    ASSERT_TRUE(Doc.ParseText("<?xml version=\"1.0\"?>"));
    if (Chance(30)) AddComment(Doc.Root);
    Element(Doc.Root, 0);
  }

private:
  // Pick(100) gives 0 to 99, so Chance(30) holds for 30 of the 100 values.
  bool Chance(int Percent) { return Pick(100) < Percent; }
  // Gives 0 to N - 1; N must be above zero. A plain modulo of mt19937, whose sequence the standard
  // fixes, is used instead of a library distribution, whose results may differ between
  // implementations.
  int Pick(int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); }

  std::string Name() {
    static const char Start[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
    static const char Rest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-.0123456789";
    // The sizeof of a character array counts its terminating zero, hence the - 1. Digits, dots and
    // dashes are absent from Start because a name may not begin with them; the parser refuses
    // "<1a/>".
    std::string N(1, Start[Pick(sizeof Start - 1)]);
    for (int I = Pick(7); I > 0; --I) N += Rest[Pick(sizeof Rest - 1)];
    return N;
  }

  // Printable ASCII (and, in values, tab, line feed and carriage return).
  std::u16string Chars(bool Value, const char* Avoid = "") {
    std::u16string S;
    // Makes 1 to 12 attempts. Characters skipped below are not replaced, so the result can be
    // shorter.
    for (int I = 1 + Pick(12); I > 0; --I) {
      char16_t C = static_cast<char16_t>(33 + Pick(94));
      // Only values receive tabs and line breaks. A text gets plain spaces, so no line break
      // inside it can be indented by the writer and change on the next round.
      if (Value && Chance(15)) C = u"\t\n\r "[Pick(4)];
      else if (!Value && Chance(15)) C = u' ';
      // With the default empty Avoid nothing is skipped: strchr would then match only a zero
      // character, and C is never zero.
      if (std::strchr(Avoid, static_cast<char>(C))) continue;
      // The parser merges runs of blanks in text, so a double space would not survive the round
      // trip. Values keep their runs and need no such check.
      if (C == u' ' && !Value && !S.empty() && S.back() == u' ') continue;
      if ((C == u' ' || C == u'\t' || C == u'\n' || C == u'\r') && S.empty()) continue;
      S += C;
    }
    // Every attempt may have been skipped, so a fallback keeps the result from ever being empty.
    return S.empty() ? u"x" : S;
  }
  // Narrowing loses nothing here, because Chars(false) yields only characters from 32 to 126.
  std::string Bytes(const char* Avoid) {
    std::string S;
    for (char16_t C : Chars(false, Avoid)) S += static_cast<char>(C);
    return S;
  }

  void AddComment(TQuvaXMLItem& Parent) {
    auto Node = std::make_unique<TQuvaXMLCommentTag>();
    // Without dashes the body can neither end the comment early nor contain "--", which XML
    // forbids inside comments.
    Node->Text = Bytes("-");
    Parent.AddChild(std::move(Node));
  }

  void Element(TQuvaXMLItem& Parent, int Depth) {
    auto Node = std::make_unique<TQuvaXMLTag>();
    // The reference is taken before the pointer is moved away. The node stays at the same address
    // under its new owner, so it can still be filled after it has joined the tree.
    TQuvaXMLTag& Tag = *Node;
    Parent.AddChild(std::move(Node));
    Tag.Name = Name();
    for (int I = Pick(4); I > 0; --I) {
      const std::string P = Name() + std::to_string(I); // distinct within the tag
      Tag.AddParameter(P, Chars(true));
    }
    // The root element has depth 0, so elements nest at most six deep (0 to 5), and those at depth
    // 5 have attributes but no children.
    if (Depth >= 5) return;
    bool LastWasText = false;
    for (int I = Pick(5); I > 0; --I) {
      const int Kind = Pick(10);
      if (Kind < 5) {
        Element(Tag, Depth + 1);
      } else if (Kind < 7 && !LastWasText) {
        auto Text = std::make_unique<TQuvaXMLText>();
        Text->Text = Chars(false);
        Tag.AddChild(std::move(Text));
        LastWasText = true;
        // Skips the reset at the end of the loop body, which would otherwise forget that a text
        // was just added.
        continue;
      } else if (Kind < 8) {
        AddComment(Tag);
      } else if (Kind < 9) {
        auto CData = std::make_unique<TQuvaXMLCDataTag>();
        // Leaving out the closing bracket makes sure that "]]>" cannot appear inside the section.
        CData->Text = Bytes("]");
        Tag.AddChild(std::move(CData));
      } else {
        auto Pi = std::make_unique<TQuvaXMLProcessTag>();
        // The prefix keeps the target from ever being "xml", a name that XML reserves for the
        // declaration.
        Pi->Name = "pi" + Name();
        Pi->AddParameter("v", Chars(true));
        Tag.AddChild(std::move(Pi));
      }
      LastWasText = false;
    }
  }

  // The only state of the maker. Each draw advances it, so adding or reordering a Pick changes
  // every document that follows from a given seed.
  std::mt19937 Random;
};

std::string Write(TQuvaXML& Doc) {
  TQuvaStream Stream;
  EXPECT_TRUE(Doc.Write(Stream, 2));
  return Stream.GetAsString();
}

// Compares the two written texts and not the trees, because the first write may normalise: a
// carriage return in a built value becomes a line feed. From then on, parsing and writing must
// change nothing.
TEST(QuvaXMLRoundTrip, WriteParseWriteIsAFixedPoint) {
  for (uint32_t Seed = 1; Seed <= 300; ++Seed) {
    TQuvaXML Built;
    TDocumentMaker(Seed).Fill(Built);
    const std::string First = Write(Built);
    TQuvaXML Parsed;
    ASSERT_TRUE(Parsed.ParseText(First)) << First;
    ASSERT_EQ(Write(Parsed), First) << "seed " << Seed;
  }
}

// The line breaks and indentation between elements must not turn into text nodes, while the space
// at the end of "one " must stay. Writing the tree again has to give back the same bytes, so the
// expected layout is checked in both directions.
TEST(QuvaXMLRoundTrip, ParsingTheDefaultLayoutGivesTheSameTree) {
  const std::string Text = "<?xml version=\"1.0\"?>\n"
                           "<song name=\"x &amp; y\">\n"
                           "  <patterns count=\"2\">\n"
                           "    <pattern index=\"0\" />\n"
                           "    <pattern index=\"1\">\n"
                           "      <row>a &lt; b</row>\n"
                           "    </pattern>\n"
                           "  </patterns>\n"
                           "  <p>one <b />two</p>\n"
                           "</song>\n";
  TQuvaXML Doc;
  ASSERT_TRUE(Doc.ParseText(Text));
  EXPECT_EQ(Dump(Doc.Root), "?xml(version=1.0) song(name=x & y){patterns(count=2){pattern(index=0)/ "
                            "pattern(index=1){row{T\"a < b\"}}} p{T\"one \" b/ T\"two\"}}");
  EXPECT_EQ(Write(Doc), Text);
}

TEST(QuvaXMLRoundTrip, XmllintAcceptsWrittenDocuments) {
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("xmllint"));
  TestSupport::TempDir Dir;
  ASSERT_FALSE(Dir.Path().empty());
  std::string Files;
  for (uint32_t Seed = 1; Seed <= 60; ++Seed) {
    TQuvaXML Doc;
    TDocumentMaker(Seed).Fill(Doc);
    const std::string Name = Dir.File("doc" + std::to_string(Seed) + ".xml");
    ASSERT_TRUE(TestSupport::WriteFileBytes(Name, Write(Doc)));
    // The quotes keep a path with blanks together as one shell argument.
    Files += " '" + Name + "'";
  }
  // The fixed example as well, with every escape that ASCII content can need.
  TQuvaXML Doc;
  ASSERT_TRUE(Doc.ParseText("<?xml version=\"1.0\"?><a q='\"&apos;&lt;&gt;&amp;'>&lt;x&gt; &amp; \"y\"</a>"));
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("fixed.xml"), Write(Doc)));
  Files += " '" + Dir.File("fixed.xml") + "'";

  const std::string Log = Dir.File("xmllint.log");
  // All files go to a single xmllint run, whose exit status is zero only if it accepted each of
  // them. Standard output is redirected first and standard error then joins it, so the log holds
  // the messages that the check below prints.
  const int Status = std::system(("xmllint --noout" + Files + " >'" + Log + "' 2>&1").c_str());
  EXPECT_EQ(Status, 0) << TestSupport::ReadFileBytes(Log);
}

} // namespace

}  // namespace QuvaXMLParserTest
