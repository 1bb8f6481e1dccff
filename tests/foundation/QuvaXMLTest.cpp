// Tests of the XML document: entity tables, escaping, code-page conversion, node ownership and the writer's layout.
#include "foundation/QuvaXML.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ShortStream.h"

namespace QuvaXMLTest {

namespace {

// Adds a named element and returns a pointer that does not own it. The pointer is read before the
// move, since Tag is empty afterwards, and it is good for as long as Parent keeps the child.
// AddChild returns the index of the child, or -1 on refusal.
TQuvaXMLTag* AddTag(TQuvaXMLItem& Parent, const std::string& Name) {
  auto Tag = std::make_unique<TQuvaXMLTag>();
  TQuvaXMLTag* Result = Tag.get();
  Result->Name = Name;
  EXPECT_GE(Parent.AddChild(std::move(Tag)), 0);
  return Result;
}

// Adds an empty node of the given kind and hands it back for the caller to fill. As in AddTag,
// Parent owns the node and the result only points to it.
template <class TNode>
TNode* AddNode(TQuvaXMLItem& Parent) {
  auto Node = std::make_unique<TNode>();
  TNode* Result = Node.get();
  EXPECT_GE(Parent.AddChild(std::move(Node)), 0);
  return Result;
}

TQuvaXMLText* AddText(TQuvaXMLItem& Parent, const std::u16string& Text) {
  auto* Node = AddNode<TQuvaXMLText>(Parent);
  Node->Text = Text;
  return Node;
}

// Writes into a fresh stream. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value. Doc is not const, since writing may set the self-closing flags of its
// tags.
std::string WriteDocument(TQuvaXML& Doc, int32_t IndentSize = 2) {
  TQuvaStream Stream;
  EXPECT_TRUE(Doc.Write(Stream, IndentSize));
  return Stream.GetAsString();
}

// A document as the program starts every one of its own.
void StartWithDeclaration(TQuvaXML& Doc) { ASSERT_TRUE(Doc.ParseText("<?xml version=\"1.0\"?>")); }

// ---------------------------------------------------------------------------

TEST(QuvaXMLEntities, TableOrderNamesAndLookUps) {
  using namespace QuvaXML;
  const char* First[] = {"&quot;", "&amp;", "&lt;", "&gt;", "&euro;"};
  const uint8_t FirstChars[] = {34, 38, 60, 62, 128};
  for (int I = 0; I < 5; ++I) {
    EXPECT_STREQ(Entities[I].Text, First[I]);
    EXPECT_EQ(Entities[I].Char, FirstChars[I]);
  }
  // After the first five entries the table runs without gaps through the upper half of Latin-1:
  // index 5 is character 160 and index 100 is character 255.
  for (int I = 5; I < EntityCount; ++I) EXPECT_EQ(Entities[I].Char, 155 + I) << Entities[I].Text;
  EXPECT_STREQ(Entities[5].Text, "&nbsp;");
  EXPECT_STREQ(Entities[100].Text, "&yuml;");

  // Every entry is found by its text and by its character, and nothing else is.
  for (int I = 0; I < EntityCount; ++I) {
    // FindEntity counts from 1, so that 0 can mean "not found".
    EXPECT_EQ(FindEntity(Entities[I].Text), I + 1) << Entities[I].Text;
    EXPECT_STREQ(EntityCharLookUp(Entities[I].Char).Name, Entities[I].Text);
  }
  int Used = 0;
  // Together with the loop above, the total proves that no other character has an entry. The
  // counter is 32 bits wide because a char16_t would wrap from 65535 to 0 and the loop would never
  // end.
  for (uint32_t C = 0; C < 65536; ++C) Used += EntityCharLookUp(static_cast<char16_t>(C)).Used ? 1 : 0;
  EXPECT_EQ(Used, EntityCount);
  EXPECT_FALSE(EntityCharLookUp(u'\'').Used); // no &apos;
  EXPECT_FALSE(EntityCharLookUp(0x20AC).Used); // &euro; is the byte 128, not the euro sign
  // Near misses only: wrong case, a missing ampersand or semicolon, an extra letter, and the empty
  // string. The match has to be exact.
  for (const char* Unknown : {"&apos;", "&AMP;", "&amp", "amp;", "&", "", "&yumlx;", "&Yuml;"})
    EXPECT_EQ(FindEntity(Unknown), 0) << Unknown;
}

TEST(QuvaXMLEntities, ConvertToEntitiesTable) {
  struct Case {
    std::u16string In;
    int32_t Indent;
    std::string Out;
  };
  // Indent is the number of spaces put after every line break, and a negative one adds none. CR LF
  // and a lone CR each count as one break, so "a\r\r\nb" has two. Characters without an entity are
  // written in decimal below 256 and in hex from there on. U+0080 becomes &euro; because the table
  // is indexed by byte value, while the real euro sign U+20AC becomes &#x20AC;.
  const Case Cases[] = {
      {u"Tom & Jerry", 0, "Tom &amp; Jerry"},
      {u"\"<>'", 0, "&quot;&lt;&gt;'"},
      {u"\u00E9", 0, "&eacute;"},
      {u"\u20AC", 0, "&#x20AC;"},
      {u"\x07", 0, "&#7;"},
      {std::u16string(1, u'\0'), 0, "&#0;"},
      {u"\x1F\x7F", 0, "&#31;\x7F"},
      {u"\u0080\u0081\u009F\u00A0\u00FF", 0, "&euro;&#129;&#159;&nbsp;&yuml;"},
      {u"\u0100\u1000\uFFFF", 0, "&#x100;&#x1000;&#xFFFF;"},
      {u"\U0001F600", 0, "&#xD83D;&#xDE00;"}, // per UTF-16 unit, as the program always wrote it
      {u"a\tb", 4, "a\tb"},
      {u"a\r\nb", 0, "a\nb"},
      {u"a\rb", 0, "a\nb"},
      {u"a\r\r\nb", 0, "a\n\nb"},
      {u"a\nb", 3, "a\n   b"},
      {u"a\r\nb\rc", 2, "a\n  b\n  c"},
      {u"a\n", 2, "a\n  "},
      {u"a\nb", -5, "a\nb"},
      {u"", 4, ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(QuvaXML::ConvertToEntities(C.In, C.Indent), C.Out) << C.Out;

  // Whatever goes in, only ASCII comes out.
  std::u16string All;
  for (uint32_t C = 0; C < 65536; ++C) All += static_cast<char16_t>(C);
  // Where char is signed, a byte above 127 is negative and would pass the comparison, so it is
  // cast first.
  for (char Byte : QuvaXML::ConvertToEntities(All, 1)) ASSERT_LT(static_cast<uint8_t>(Byte), 128);
}

TEST(QuvaXMLEntities, CodePageIsWindows1252) {
  using namespace QuvaXML;
  EXPECT_EQ(CodePageCharToWide(0x41), u'A');
  EXPECT_EQ(CodePageCharToWide(0x80), u'\u20AC');
  // Windows-1252 assigns no character to 0x81. It maps to the control character of the same value,
  // which lets all 256 bytes make the round trip below.
  EXPECT_EQ(CodePageCharToWide(0x81), u'\u0081');
  EXPECT_EQ(CodePageCharToWide(0x9F), u'\u0178');
  EXPECT_EQ(CodePageCharToWide(0xE9), u'\u00E9');
  // Every byte survives the way there and back; characters without a byte do not.
  std::string Bytes;
  for (int B = 0; B < 256; ++B) Bytes += static_cast<char>(B);
  EXPECT_EQ(WideToCodePage(CodePageToWide(Bytes)), Bytes);
  // U+0080 has no byte of its own, because byte 0x80 stands for the euro sign. It is replaced by a
  // question mark, like U+4E2D.
  EXPECT_EQ(WideToCodePage(u"\u4E2D\u0080\u20AC\u0152"), std::string("??\x80\x8C"));
}

// ---------------------------------------------------------------------------

TEST(QuvaXMLNodes, ChildrenParametersAndClear) {
  TQuvaXMLTag Tag;
  Tag.Name = "t";
  // A null child is refused without taking up a slot, so the next child still gets index 0.
  EXPECT_EQ(Tag.AddChild(nullptr), -1);
  EXPECT_EQ(Tag.AddChild(std::make_unique<TQuvaXMLTag>()), 0);
  EXPECT_EQ(Tag.AddChild(std::make_unique<TQuvaXMLText>()), 1);
  EXPECT_EQ(Tag.Items.GetCount(), 2);
  EXPECT_EQ(Tag.Items.GetItem(2), nullptr);
  EXPECT_EQ(Tag.Items.GetItem(-1), nullptr);
  EXPECT_TRUE(Tag.Items.OwnsItems);
  EXPECT_EQ(Tag.Items.GrowMask, 15);

  EXPECT_TRUE(Tag.AddParameter("a", u"1"));
  EXPECT_TRUE(Tag.AddParameter("b", u"2"));
  EXPECT_TRUE(Tag.AddParameter("a", u"3"));
  EXPECT_FALSE(Tag.AddParameterObject(nullptr));
  // All three parameters stay in the list, in the order they were added and with the repeated
  // name; only the lookup by name has to choose between them.
  ASSERT_EQ(Tag.Parameters.size(), 3u);
  EXPECT_EQ(Tag.FindParameter("a")->Value, u"3"); // the later one wins the index
  EXPECT_EQ(Tag.FindParameter("b")->Value, u"2");
  EXPECT_EQ(Tag.FindParameter("c"), nullptr);

  Tag.IsSelfClosing = true;
  Tag.Clear();
  EXPECT_EQ(Tag.Items.GetCount(), 0);
  EXPECT_TRUE(Tag.Parameters.empty());
  // The index by name has to be emptied along with the list, or a lookup would still find a
  // parameter that Clear has removed.
  EXPECT_EQ(Tag.FindParameter("a"), nullptr);
  EXPECT_TRUE(Tag.Name.empty());
  // Clear resets the name but leaves this flag alone, so code that reuses a tag must set it again.
  EXPECT_TRUE(Tag.IsSelfClosing);
}

TEST(QuvaXMLNodes, ManySiblingsCopyTheChildListRarely) {
  // Each capacity change copies the list; 16 entries at a time would be 12500 copies.
  TQuvaXMLTag Parent;
  // Capacity starts at 0, so the first allocation counts as a change too.
  int32_t Changes = 0, Capacity = 0;
  for (int I = 0; I < 200000; ++I) {
    AddTag(Parent, "s");
    if (Parent.Items.GetCapacity() != Capacity) ++Changes;
    Capacity = Parent.Items.GetCapacity();
  }
  EXPECT_EQ(Parent.Items.GetCount(), 200000);
  // The bound demands growth in proportion to the size. Doubling from 16, for example, passes
  // 200000 at 262144, after 15 changes.
  EXPECT_LE(Changes, 26);
}

TEST(QuvaXMLNodes, DeepTreeIsFreedWithoutDeepRecursion) {
  // Far deeper than any stack would take one recursion per level.
  constexpr int Depth = 200000;
  // The first round frees the tree through Clear and the second through the destructor of the
  // document, so both ways have to cope with the depth.
  for (int Round = 0; Round < 2; ++Round) {
    auto Doc = std::make_unique<TQuvaXML>();
    TQuvaXMLItem* Node = &Doc->Root;
    for (int I = 0; I < Depth; ++I) Node = AddTag(*Node, "d");
    AddText(*Node, u"leaf");
    if (Round == 0) {
      Doc->Root.Clear();
      EXPECT_EQ(Doc->Root.Items.GetCount(), 0);
    } else {
      Doc.reset();
    }
  }
}

// ---------------------------------------------------------------------------

TEST(QuvaXMLWrite, DeclarationAloneIsOneLine) {
  TQuvaXML Doc;
  StartWithDeclaration(Doc);
  EXPECT_EQ(WriteDocument(Doc), "<?xml version=\"1.0\"?>\n");
}

TEST(QuvaXMLWrite, DefaultLayoutIndentsAndSelfCloses) {
  TQuvaXML Doc;
  StartWithDeclaration(Doc);
  TQuvaXMLTag* Song = AddTag(Doc.Root, "song");
  Song->AddParameter("name", u"Tom & Jerry");
  Song->AddParameter("k", u"\u00E9\u20AC\x07");
  TQuvaXMLTag* Row = AddTag(*AddTag(*AddTag(*Song, "patterns"), "pattern"), "row");
  Row->AddParameter("n", u"1");
  Row->AddParameter("n", u"2");
  AddText(*AddTag(*Song, "title"), u"a < b");
  // The first child is a text, so the whole content stays on the line of the tag. Added line
  // breaks or indentation would become part of the text.
  TQuvaXMLTag* Mixed = AddTag(*Song, "p");
  AddText(*Mixed, u"one ");
  AddTag(*Mixed, "b");
  AddText(*Mixed, u" two");
  TQuvaXMLTag* Lines = AddTag(*Song, "v");
  // Inside a value, CR LF is written as a single line feed with no indentation after it, since
  // added spaces would change the value.
  Lines->AddParameter("lines", u"x\r\ny");
  Lines->IsSelfClosing = false; // AutoSelfClose decides

  const std::string Expected = "<?xml version=\"1.0\"?>\n"
                                "<song name=\"Tom &amp; Jerry\" k=\"&eacute;&#x20AC;&#7;\">\n"
                                "  <patterns>\n"
                                "    <pattern>\n"
                                "      <row n=\"1\" n=\"2\" />\n"
                                "    </pattern>\n"
                                "  </patterns>\n"
                                "  <title>a &lt; b</title>\n"
                                "  <p>one <b /> two</p>\n"
                                "  <v lines=\"x\ny\" />\n"
                                "</song>\n";
  EXPECT_EQ(WriteDocument(Doc), Expected);
  // The writer changes the tree: it sets the flag on an element it finds without children.
  EXPECT_TRUE(Lines->IsSelfClosing);

  // An indent size of 0 gives the same lines without their leading spaces.
  std::string Flush;
  bool LineStart = true;
  for (char C : Expected) {
    // Leaves LineStart true, so the whole run of leading spaces is dropped. Spaces further along a
    // line stay, such as the one in "one <b />".
    if (LineStart && C == ' ') continue;
    Flush += C;
    LineStart = C == '\n';
  }
  EXPECT_EQ(WriteDocument(Doc, 0), Flush);
  // Without pretty printing the breaks between nodes vanish whatever the indent size is. The line
  // feed inside the value remains because it is data.
  Doc.PrettyPrint = false;
  EXPECT_EQ(WriteDocument(Doc), "<?xml version=\"1.0\"?>"
                                "<song name=\"Tom &amp; Jerry\" k=\"&eacute;&#x20AC;&#7;\">"
                                "<patterns><pattern><row n=\"1\" n=\"2\" /></pattern></patterns>"
                                "<title>a &lt; b</title><p>one <b /> two</p><v lines=\"x\ny\" /></song>");
}

// Here the first child is an element, so a line break follows the opening tag. From there on the
// text in the list stops further layout: the children stand side by side without indentation and
// the closing tag follows directly.
TEST(QuvaXMLWrite, MixedContentStartingWithAnElement) {
  TQuvaXML Doc;
  TQuvaXMLTag* P = AddTag(*AddTag(Doc.Root, "doc"), "p");
  AddTag(*P, "b");
  AddText(*P, u"t");
  AddNode<TQuvaXMLCommentTag>(*P)->Text = "c";
  EXPECT_EQ(WriteDocument(Doc), "<doc>\n  <p>\n<b />t<!--c--></p>\n</doc>\n");
}

// With AutoSelfClose off, the flag alone decides the form. An empty element is written as a pair
// of tags, and a flagged element is closed at once, so its child "dropped" is missing from the
// output.
TEST(QuvaXMLWrite, WithoutAutoSelfCloseTheBuilderDecides) {
  TQuvaXML Doc;
  Doc.AutoSelfClose = false;
  TQuvaXMLTag* Open = AddTag(Doc.Root, "open");
  TQuvaXMLTag* Closed = AddTag(Doc.Root, "closed");
  Closed->IsSelfClosing = true;
  Closed->AddParameter("x", u"1");
  AddTag(*Closed, "dropped");
  TQuvaXMLTag* Parent = AddTag(Doc.Root, "parent");
  AddTag(*Parent, "child")->IsSelfClosing = true;
  EXPECT_EQ(WriteDocument(Doc), "<open></open>\n<closed x=\"1\" />\n<parent>\n  <child />\n</parent>\n");
  EXPECT_FALSE(Open->IsSelfClosing);
}

// Only text and attribute values are escaped. The bodies of comments, scripts, CDATA sections and
// declarations are written as they stand, so their text must not contain the terminator.
TEST(QuvaXMLWrite, NodeKindsAtTheTopLevel) {
  TQuvaXML Doc;
  AddNode<TQuvaXMLCommentTag>(Doc.Root)->Text = " c ";
  AddNode<TQuvaXMLScriptTag>(Doc.Root)->Text = "= s";
  AddNode<TQuvaXMLCDataTag>(Doc.Root)->Text = "a<b&";
  AddNode<TQuvaXMLDOCTYPETag>(Doc.Root)->Text = "note";
  AddNode<TQuvaXMLExtraTag>(Doc.Root)->Text = "ELEMENT x";
  auto* Pi = AddNode<TQuvaXMLProcessTag>(Doc.Root);
  Pi->Name = "pi";
  Pi->AddParameter("v", u"\"1\"");
  AddText(Doc.Root, u"top & <level>");
  // Pushed straight into the list, because AddParameterObject would refuse the null.
  AddTag(Doc.Root, "e")->Parameters.push_back(nullptr); // null parameters are skipped
  // The null entry still counts as a child, so "f" is written as a pair of tags on two lines,
  // while the childless "e" closes itself.
  AddTag(Doc.Root, "f")->Items.Add(static_cast<TQuvaClass*>(nullptr)); // and null children
  EXPECT_EQ(WriteDocument(Doc), "<!-- c -->\n<%= s%>\n<![CDATA[a<b&]]>\n<!DOCTYPE note>\n<!ELEMENT x>\n"
                                "<?pi v=\"&quot;1&quot;\"?>\ntop &amp; &lt;level&gt;\n<e />\n<f>\n</f>\n");
}

// An element whose only child is a single line of text stays on one line. Text with a line break,
// or text beside other nodes, moves to lines of its own, each indented to its level.
TEST(QuvaXMLWrite, TextOnOwnLines) {
  TQuvaXML Doc;
  Doc.TextOnOwnLines = true;
  TQuvaXMLTag* Song = AddTag(Doc.Root, "song");
  AddText(*AddTag(*Song, "one"), u"single line");
  AddText(*AddTag(*Song, "two"), u"first\r\nsecond");
  TQuvaXMLTag* Mixed = AddTag(*Song, "mixed");
  AddText(*Mixed, u"t");
  AddTag(*Mixed, "b");
  EXPECT_EQ(WriteDocument(Doc), "<song>\n"
                                "  <one>single line</one>\n"
                                "  <two>\n"
                                "    first\n"
                                "    second\n"
                                "  </two>\n"
                                "  <mixed>\n"
                                "    t\n"
                                "    <b />\n"
                                "  </mixed>\n"
                                "</song>\n");
}

TEST(QuvaXMLWrite, ClearsTheStreamFirst) {
  TQuvaXML Doc;
  AddTag(Doc.Root, "a");
  TQuvaStream Stream;
  // The old content is longer than the new output, so anything left over would show up at its end.
  Stream.SetAsString("left over from before, and longer");
  ASSERT_TRUE(Doc.Write(Stream, 2));
  EXPECT_EQ(Stream.GetAsString(), "<a />\n");
}

using TestSupport::TShortStream;

TEST(QuvaXMLWrite, ShortWriteFailsAndKeepsWhatWasWritten) {
  TQuvaXML Doc;
  StartWithDeclaration(Doc);
  TQuvaXMLTag* A = AddTag(Doc.Root, "a");
  AddText(*AddTag(*A, "b"), u"text");
  AddTag(*A, "c")->AddParameter("x", u"y");
  const std::string Full = WriteDocument(Doc);
  // Cut is the number of bytes the stream accepts, from none up to the full length. Only the last
  // round may succeed, and every earlier one must leave exactly the first Cut bytes, so each write
  // call of the writer gets to fail at some point.
  for (int32_t Cut = 0; Cut <= static_cast<int32_t>(Full.size()); ++Cut) {
    TShortStream Stream(Cut);
    EXPECT_EQ(Doc.Write(Stream, 2), Cut == static_cast<int32_t>(Full.size())) << Cut;
    EXPECT_EQ(Stream.GetAsString(), Full.substr(0, static_cast<size_t>(Cut)));
  }
}

} // namespace

}  // namespace QuvaXMLTest
