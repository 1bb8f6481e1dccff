// Tests of the base text, number, byte-order, file-name and directory-search routines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaUtils.h"

namespace QuvaUtilsTest {

using namespace QuvaUtils;
using namespace std::string_literals;

TEST(QuvaUtilsText, TrimAndCaseTouchAsciiOnly) {
  struct Case {
    std::string In, Trim, Left, Right;
  };
  // Control bytes such as 0, 1 and 0x1F are trimmed like spaces, but blanks between other
  // characters stay. The s suffix keeps a byte 0 inside the text, where a plain literal would end.
  const Case Cases[] = {
      {"", "", "", ""},
      {" \t\0\r\n "s, "", "", ""},
      {"\x01 ab c\x1F", "ab c", "ab c\x1F", "\x01 ab c"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"}, // byte 160 is no blank here
      {"\0x\0"s, "x", "x\0"s, "\0x"s},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Trim(C.In), C.Trim) << testing::PrintToString(C.In);
    EXPECT_EQ(TrimLeft(C.In), C.Left) << testing::PrintToString(C.In);
    EXPECT_EQ(TrimRight(C.In), C.Right) << testing::PrintToString(C.In);
  }
  // The signs {, `, @ and [ sit directly beside the letter ranges in ASCII, so a range check that
  // is off by one would change them. Bytes from 0x80 up must pass through unchanged.
  EXPECT_EQ(UpperCase("az AZ 09 \xE4\xFF{`@["), "AZ AZ 09 \xE4\xFF{`@[");
  EXPECT_EQ(LowerCase("az AZ 09 \xC4\xDF{`@["), "az az 09 \xC4\xDF{`@[");
  EXPECT_EQ(UpCase('q'), 'Q');
  EXPECT_EQ(UpCase('\xE4'), '\xE4');
}

TEST(QuvaUtilsText, ReplaceFirstAndAll) {
  struct Case {
    std::string S, Find, Repl;
    bool FirstResult;
    std::string AfterFirst;
    bool AllResult;
    std::string AfterAll;
  };
  // ReplaceAll searches the changed text again from its start, so "aab" with "ab" -> "b" goes to
  // "ab" and then "b". Likewise "bba" goes to "baab", "aabab" and "aaaabb". When the replacement
  // contains the search text, both routines refuse and leave the text alone, as they do for an
  // empty search text.
  const Case Cases[] = {
      {"aaa", "a", "b", true, "baa", true, "bbb"},
      {"%A%-%A%", "%A%", "x%A%y", false, "%A%-%A%", false, "%A%-%A%"}, // would never end
      {"abc", "x", "y", false, "abc", false, "abc"},
      {"abc", "", "y", false, "abc", false, "abc"},
      {"Abc abc", "abc", "", true, "Abc ", true, "Abc "},            // case-sensitive
      {"aab", "ab", "b", true, "ab", true, "b"},                    // new occurrence forms to the left
      {"bba", "ba", "aab", true, "baab", true, "aaaabb"},           // rescanned from the start
      {"%W%\\%W%", "%W%", "C:\\WIN", true, "C:\\WIN\\%W%", true, "C:\\WIN\\C:\\WIN"},
  };
  for (const Case& C : Cases) {
    std::string S = C.S;
    EXPECT_EQ(ReplaceFirst(S, C.Find, C.Repl), C.FirstResult) << C.S << " / " << C.Find;
    EXPECT_EQ(S, C.AfterFirst);
    // ReplaceFirst may have changed S, so ReplaceAll needs a fresh copy.
    S = C.S;
    EXPECT_EQ(ReplaceAll(S, C.Find, C.Repl), C.AllResult) << C.S << " / " << C.Find;
    EXPECT_EQ(S, C.AfterAll);
  }
}

TEST(QuvaUtilsText, ReplaceAllStopsARuleThatGrowsWithoutBound) {
  // "ba" -> "aab" turns b^n a into a^(2^n) b^n: with 40 b's that is a terabyte.
  std::string S = std::string(40, 'b') + "a";
  // Stopping early still counts as success, since replacements were made. The two size checks
  // leave the exact limit open: it has to let the text pass 1000 bytes but stay below 1048576.
  EXPECT_TRUE(ReplaceAll(S, "ba", "aab"));
  EXPECT_LT(S.size(), 1u << 20);
  EXPECT_GT(S.size(), 1000u);
}

TEST(QuvaUtilsWildcard, MatchTable) {
  struct Case {
    const char* Text;
    const char* Mask;
    bool Match;
  };
  // A set takes exactly one character, so even "[^A]" fails on an empty text. "[]" matches
  // nothing, "[^]" matches any one character, and a set without its closing bracket fails. A star
  // may have to give up its first choice: for "AAAB" and "*AB" it must grow to "AA" before "AB"
  // fits. In "AXBXC" the mask "A*X?" needs the second X, because after the first one "B" is not
  // the end of the text.
  const Case Cases[] = {
      {"SONG.IT", "*.IT", true},   {".IT", "*.IT", true},       {"SONG.ITZ", "*.IT", false},
      {"song.it", "*.IT", false},  {"AC", "A?C", false},        {"ABC", "A?C", true},
      {"BX", "[A-C]X", true},      {"DX", "[A-C]X", false},     {"AX", "[A-C]X", true},
      {"CX", "[A-C]X", true},      {"B", "[^A]", true},         {"A", "[^A]", false},
      {"", "[^A]", false},         {"", "[A]", false},          {"A", "[]", false},
      {"", "[]", false},           {"A", "[AB", false},         {"", "[AB", false},
      {"", "*", true},             {"", "", true},              {"A", "", false},
      {"", "?", false},            {"ABC", "*", true},          {"ABC", "**", true},
      {"ABC", "A*", true},         {"ABC", "*C", true},         {"ABC", "*B*", true},
      {"ABC", "*D*", false},       {"ABC", "A*B*C", true},      {"ABC", "A*C*", true},
      {"AXBXC", "A*X?C", false},    {"AXBXC", "A*X?", true},  {"AAAB", "*AB", true},       {"ABAB", "*A?", true},
      {"x", "[a-]", false},        {"x", "[a-", false},         {"x", "[", false},
      {"[", "[[]", false},         {"]", "[]]", false},         {"-", "[a-c-]", true}, 
      {"b", "[xa-cy]", true},      {"y", "[xa-cy]", true},      {"d", "[xa-cy]", false},
      {"^", "[a^]", true},         {"Q", "[^]", true},          {"\xE4", "[\x80-\xFF]", true},
      {"a", "[\x80-\xFF]", false}, {"ABC", "*[BC]", true},      {"AB", "*[^B]", false},
      {"X", "*[", false},          {"FILE.TXT", "*.*", true},   {"FILE", "*.*", false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(WildcardMatch(C.Text, C.Mask), C.Match)
        << "text \"" << C.Text << "\" mask \"" << C.Mask << '"';
    // The string overload must agree with the pointer overload on the whole table.
    EXPECT_EQ(WildcardMatch(std::string(C.Text), std::string(C.Mask)), C.Match);
  }
  // Both texts end at their first byte 0; a null pointer is the empty text.
  EXPECT_TRUE(WildcardMatch("AB\0CD"s, "AB"s));
  // The mask ends at its byte 0, leaving "A?", so the X behind it plays no part.
  EXPECT_TRUE(WildcardMatch("AB"s, "A?\0X"s));
  EXPECT_TRUE(WildcardMatch(nullptr, "*"));
  EXPECT_FALSE(WildcardMatch("A", nullptr));
}

TEST(QuvaUtilsWildcard, ManyStarsStayFast) {
  // A recursive matcher tries every split: 2^30 paths for this mask.
  const std::string Text(200, 'A');
  std::string Mask;
  for (int I = 0; I < 30; ++I) Mask += "*A";
  // The final B occurs nowhere in the text, so this call must fail, and a matcher that tries each
  // split would do so only after exhausting them all. The next mask needs just 30 of the 200
  // letters and lets its last star take the rest.
  EXPECT_FALSE(WildcardMatch(Text, Mask + "B"));
  EXPECT_TRUE(WildcardMatch(Text, Mask + "*"));
}

TEST(QuvaUtilsNumbers, NumberTextTable) {
  struct StrCase {
    std::string Text;
    int32_t Value;
  };
  // Bad text gives 0, so callers cannot tell it from a real "0". Leading spaces are accepted, but
  // a tab, a trailing space or a byte 0 spoils the number. Decimal values must fit int32_t, while
  // hex values may use all 32 bits and wrap: "$FFFFFFFF" is -1, but "$100000000" needs a 33rd bit
  // and gives 0. Leading zeros do not count towards overflow.
  const StrCase Strs[] = {
      {"0", 0},           {"42", 42},          {"  42", 42},           {"-42", -42},
      {"+42", 42},        {"12a", 0},          {"$1F", 31},            {"$1f", 31},
      {"x1F", 31},        {"X1F", 31},         {"0x1F", 31},           {"0X1f", 31},
      {"-$10", -16},      {"", 0},             {" ", 0},               {"-", 0},
      {"$", 0},           {"0x", 0},           {"42 ", 0},             {"\t42", 0},
      {"4 2", 0},         {"1F", 0},           {"007", 7},             {"--1", 0},
      {"2147483647", 2147483647},              {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", 0},  {"-2147483649", 0},  {"99999999999999999999999", 0},
      {"$7FFFFFFF", 2147483647},               {"$FFFFFFFF", -1},       {"$80000000", std::numeric_limits<int32_t>::min()},
      {"$100000000", 0},  {"$0000000000000010", 16},                   {"0000000000000000000001", 1},
      {"1\0"s, 0},
  };
  for (const StrCase& C : Strs)
    EXPECT_EQ(StrToIntZero(C.Text), C.Value) << testing::PrintToString(C.Text);

  struct PadCase {
    int32_t Value, Width;
    std::string Text;
  };
  // The width includes the minus sign, and the zeros go after it: -5 at width 3 is "-05". A width
  // too small for the number, zero or negative adds nothing and cuts nothing.
  const PadCase Pads[] = {
      {7, 2, "07"}, {123, 2, "123"}, {0, 3, "000"}, {5, 0, "5"}, {5, -3, "5"}, {-5, 3, "-05"},
      {std::numeric_limits<int32_t>::min(), 1, "-2147483648"},
  };
  for (const PadCase& C : Pads) EXPECT_EQ(IntToStrZeroPad(C.Value, C.Width), C.Text) << C.Value << "," << C.Width;
  // The result is capped at 4096 characters, so an absurd width does not ask for two gigabytes of
  // zeros.
  EXPECT_EQ(IntToStrZeroPad(1, std::numeric_limits<int32_t>::max()).size(), 4096u);

  struct FloatCase {
    long double Value;
    std::string Text;
  };
  // A whole number that fits int64 prints as plain digits, and negative zero loses its sign.
  // Everything else finite gets 15 significant digits and a four-digit exponent, so 2/3 ends in a
  // rounded 7. The int64 range is lopsided: -2^63 still fits, but +2^63 does not and takes the
  // exponent form. 1e-4000 is far below the range of double, so this case needs the wider long
  // double.
  const FloatCase Floats[] = {
      {3.0L, "3"},
      {2.0L, "2"},
      {-7.0L, "-7"},
      {0.0L, "0"},
      {-0.0L, "0"},
      {0.5L, "5.00000000000000E-0001"},
      {1.5L, "1.50000000000000E+0000"},
      {-0.25L, "-2.50000000000000E-0001"},
      {123456.789L, "1.23456789000000E+0005"},
      {1.0L / 3.0L, "3.33333333333333E-0001"},
      {2.0L / 3.0L, "6.66666666666667E-0001"},
      {9.9999999999999999L, "1.00000000000000E+0001"}, // rounding carries into the exponent
      {-9223372036854775808.0L, "-9223372036854775808"},
      {9223372036854775808.0L, "9.22337203685478E+0018"}, // beyond int64: no integer form
      {1e300L, "1.00000000000000E+0300"},
      {1e-4000L, "1.00000000000000E-4000"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const FloatCase& C : Floats) EXPECT_EQ(FloatToStr(C.Value), C.Text) << static_cast<double>(C.Value);

  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToStr(-1), "-1");
  // IntToHex writes no leading zeros, which leaves zero itself as an empty text. WordToHex and
  // ByteToHex keep a fixed four and two digits.
  EXPECT_EQ(IntToHex(0), "");
  EXPECT_EQ(IntToHex(0x1Fu), "1F");
  EXPECT_EQ(IntToHex(0xFEDCBA9876543210ull), "FEDCBA9876543210");
  EXPECT_EQ(WordToHex(0), "0000");
  EXPECT_EQ(WordToHex(0xBEEF), "BEEF");
  EXPECT_EQ(WordToHex(0x00A1), "00A1");
  EXPECT_EQ(ByteToHex(0x0F), "0F");
  EXPECT_EQ(ByteToHex(0xF0), "F0");
}

TEST(QuvaUtilsBytes, SwapsAndFill) {
  EXPECT_EQ(SwapWord(0x1234), 0x3412);
  // Both values are negative as int16_t, so a sign bit smeared by a shift would show up here.
  EXPECT_EQ(SwapSmallInt(static_cast<int16_t>(0x80FF)), static_cast<int16_t>(0xFF80));
  EXPECT_EQ(SwapDWord(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapDWord(0xFF000001u), 0x010000FFu);
  // Getting the input back unchanged is right only on a little-endian host; a big-endian one would
  // have to swap.
  EXPECT_EQ(LittleEndianToHost16(0x1234), 0x1234);
  EXPECT_EQ(LittleEndianToHost32(0x12345678u), 0x12345678u);

  for (int32_t Count : {0, -1, 1, 11, 12, 13, 1000}) {
    // The 0x11 bytes are guards. Even the longest fill, 1000 bytes from offset 3, leaves 37 of
    // them behind it, so a write past either end is caught.
    std::vector<uint8_t> Buf(1040, 0x11);
    FastFillChar(Buf.data() + 3, Count, 0xAB); // unaligned start
    for (size_t I = 0; I < Buf.size(); ++I) {
      // A count of 12 covers bytes 3 to 14. A negative count is clamped to 0 here, as the fill
      // must then write nothing.
      const bool Inside = I >= 3 && static_cast<int64_t>(I) < 3 + std::max(Count, 0);
      ASSERT_EQ(Buf[I], Inside ? 0xAB : 0x11) << "count " << Count << " byte " << I;
    }
  }
  FastFillChar(nullptr, 10, 1); // nothing to fill
}

TEST(QuvaUtilsFileNames, FileNameTable) {
  struct Case {
    std::string Name, FileName, FilePath, Ext, Changed; // Changed: ChangeFileExt(Name, ".d")
  };
  // Slash, backslash and colon all end a folder part, and the last of them decides. A dot before
  // that point starts no extension: "a.b\\c" has none, so ChangeFileExt appends ".d". A name such
  // as ".hidden" is all extension, so changing it leaves just ".d".
  const Case Cases[] = {
      {"song.it", "song.it", "song.it", ".it", "song.d"}, // a bare name is its own path
      {"C:\\x\\song.it", "song.it", "C:\\x\\", ".it", "C:\\x\\song.d"},
      {"/home/u/song.mod", "song.mod", "/home/u/", ".mod", "/home/u/song.d"},
      {"a.b\\c", "c", "a.b\\", "", "a.b\\c.d"},
      {"a.b/c", "c", "a.b/", "", "a.b/c.d"},
      {"disk:name", "name", "disk:", "", "disk:name.d"},
      {"dir/", "", "dir/", "", "dir/.d"},
      {"", "", "", "", ".d"},
      {"x.tar.gz", "x.tar.gz", "x.tar.gz", ".gz", "x.tar.d"},
      {"dir/.hidden", ".hidden", "dir/", ".hidden", "dir/.d"},
      {"name.", "name.", "name.", ".", "name.d"},
      {"a/b\\c:d.e", "d.e", "a/b\\c:", ".e", "a/b\\c:d.d"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ExtractFileName(C.Name), C.FileName) << C.Name;
    EXPECT_EQ(ExtractFilePath(C.Name), C.FilePath) << C.Name;
    EXPECT_EQ(ExtractFileExt(C.Name), C.Ext) << C.Name;
    EXPECT_EQ(ChangeFileExt(C.Name, ".d"), C.Changed) << C.Name;
  }
  // An empty new extension removes the old one together with its dot.
  EXPECT_EQ(ChangeFileExt("a.b", ""), "a");
  // An empty path stays empty; adding a slash would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(IncludeTrailingPathDelimiter("dir"), "dir/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("dir/"), "dir/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\dir\\"), "C:\\dir\\/"); // nothing converted
  EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
}

// A folder with files of every kind the search must tell apart.
class QuvaUtilsFind : public testing::Test {
protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-built
  // folder.
  void SetUp() override {
    ASSERT_FALSE(Tmp.Path().empty());
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("a.it"), "12345"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("b.XM"), ""));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("noext"), "x"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File(".hidden.it"), "x"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("Song [x].it"), "x"));
    ASSERT_EQ(::mkdir(Tmp.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Tmp.File(".hiddendir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Tmp.File("empty").c_str(), 0755), 0);
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("sub/inner.it"), "x"));
    // A relative link target is resolved from the folder that holds the link, so the working
    // directory of the test run does not matter.
    ASSERT_EQ(::symlink("sub", Tmp.File("linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("a.it", Tmp.File("linkfile.it").c_str()), 0);
    // No entry called "missing" is created, so this link has no target to take its size or kind
    // from.
    ASSERT_EQ(::symlink("missing", Tmp.File("dangling").c_str()), 0);
    // A pipe is neither a regular file nor a directory, and so falls under faSysFile.
    ASSERT_EQ(::mkfifo(Tmp.File("pipe").c_str(), 0644), 0);
  }

  // Name -> Attr of every entry FindFirst/FindNext return.
  std::map<std::string, int32_t> List(const std::string& Mask, int32_t Attr) {
    std::map<std::string, int32_t> Found;
    TSearchRec Rec;
    int32_t Code = FindFirst(Tmp.File(Mask), Attr, Rec);
    // FindFirst already fills Rec with the first match, so each entry is stored before FindNext
    // overwrites it. The map sorts the names, which makes the result independent of the order the
    // directory yields them in.
    while (Code == 0) {
      EXPECT_TRUE(Found.emplace(Rec.Name, Rec.Attr).second) << "listed twice: " << Rec.Name;
      Code = FindNext(Rec);
    }
    // ENOENT is the normal end of a search; another code would mean that it broke off.
    EXPECT_EQ(Code, ENOENT);
    EXPECT_EQ(Rec.FindHandle, nullptr) << "a finished search is closed";
    return Found;
  }

  // Names come out in byte order, so capitals stand before small letters in the expected lists.
  static std::vector<std::string> Names(const std::map<std::string, int32_t>& Found) {
    std::vector<std::string> Result;
    for (const auto& [Name, Attr] : Found) Result.push_back(Name);
    return Result;
  }

  // GoogleTest builds a new fixture for each test, so changes such as the chmod of a.it do not
  // reach the others.
  TestSupport::TempDir Tmp;
};

TEST_F(QuvaUtilsFind, AttrSelectsKindsOfEntries) {
  using V = std::vector<std::string>;
  // Attr 0: plain files only; links count as their targets.
  EXPECT_EQ(Names(List("*", 0)), (V{"Song [x].it", "a.it", "b.XM", "linkfile.it", "noext"}));
  // "*.*" is every name, also without a dot; with directories come "." and "..".
  EXPECT_EQ(Names(List("*.*", faDirectory)),
            (V{".", "..", "Song [x].it", "a.it", "b.XM", "empty", "linkdir", "linkfile.it", "noext", "sub"}));
  // ".hiddendir" matches neither the mask nor the flags: it would need faDirectory as well as
  // faHidden.
  EXPECT_EQ(Names(List("*.it", faHidden)), (V{".hidden.it", "Song [x].it", "a.it", "linkfile.it"}));
  EXPECT_EQ(Names(List("*", faSysFile)),
            (V{"Song [x].it", "a.it", "b.XM", "dangling", "linkfile.it", "noext", "pipe"}));
  EXPECT_EQ(Names(List("*.xm", 0)), V{}); // case-sensitive
  // The Attr the recursive file search uses: everything but directories.
  EXPECT_EQ(List("*", 47).size(), 8u);
}

TEST_F(QuvaUtilsFind, AttributesOfEachKind) {
  // An entry with two special traits needs both flags, as ".hiddendir" does, so all three are
  // passed to list the whole folder.
  const auto All = List("*", faHidden | faSysFile | faDirectory);
  const std::map<std::string, int32_t> Expected = {
      {".", faDirectory},
      {"..", faDirectory},
      {".hidden.it", faArchive | faHidden},
      {".hiddendir", faDirectory | faHidden},
      {"Song [x].it", faArchive},
      {"a.it", faArchive},
      {"b.XM", faArchive},
      {"dangling", faSysFile | faSymLink},
      {"empty", faDirectory},
      {"linkdir", faDirectory | faSymLink},
      {"linkfile.it", faArchive | faSymLink},
      {"noext", faArchive},
      {"pipe", faSysFile},
      {"sub", faDirectory},
  };
  std::map<std::string, int32_t> Masked;
  // Read-only depends on permissions, and those of ".." are not set by the fixture, so the bit is
  // left out here. The next test checks it on a file whose mode it sets.
  for (const auto& [Name, Attr] : All) Masked[Name] = Attr & ~faReadOnly;
  EXPECT_EQ(Masked, Expected);
}

TEST_F(QuvaUtilsFind, RecordHoldsSizeTimeAndReadOnly) {
  struct tm Local = {};
  Local.tm_year = 2001 - 1900;
  Local.tm_mon = 1;
  Local.tm_mday = 3;
  Local.tm_hour = 4;
  Local.tm_min = 5;
  Local.tm_sec = 7;
  // -1 lets mktime work out whether summer time applies, so the local clock time stays 04:05:07 in
  // the time zone of the test run.
  Local.tm_isdst = -1;
  const time_t When = std::mktime(&Local);
  const struct utimbuf Times = {When, When};
  ASSERT_EQ(::utime(Tmp.File("a.it").c_str(), &Times), 0);
  ASSERT_EQ(::chmod(Tmp.File("a.it").c_str(), 0444), 0);

  TSearchRec Rec;
  // Attr 0 still finds this read-only file; faReadOnly is not among the excluded attributes
  // checked below.
  ASSERT_EQ(FindFirst(Tmp.File("a.it"), 0, Rec), 0);
  EXPECT_EQ(Rec.Name, "a.it");
  EXPECT_EQ(Rec.Size, 5);
  EXPECT_EQ(Rec.Attr, faArchive | faReadOnly);
  // The date goes in the high word, with years counted from 1980: 2001 gives 21, so the word is
  // 0x2A43. In the low word, 7 seconds halve to 3, giving 0x20A3. Rec.Time is then 0x2A4320A3, and
  // the odd second is lost.
  const uint32_t Date = (21u << 9) | (2u << 5) | 3u;
  const uint32_t Clock = (4u << 11) | (5u << 5) | 3u; // two-second steps
  EXPECT_EQ(static_cast<uint32_t>(Rec.Time), (Date << 16) | Clock);
  // Each kind of entry not asked for in Attr is excluded, so Attr 0 puts all four flags here.
  EXPECT_EQ(Rec.ExcludeAttr, faHidden | faSysFile | faVolumeID | faDirectory);

  // The link reports its target's size and time.
  TSearchRec Link;
  ASSERT_EQ(FindFirst(Tmp.File("linkfile.it"), 0, Link), 0);
  EXPECT_EQ(Link.Size, 5);
  EXPECT_EQ(Link.Time, Rec.Time);

  // Moving hands the open search over.
  TSearchRec Moved(std::move(Rec));
  EXPECT_EQ(Rec.FindHandle, nullptr);
  // The mask names a single file, so the moved search has nothing left. Reaching the end already
  // closes it, which means both FindClose calls below meet a closed record.
  EXPECT_EQ(FindNext(Moved), ENOENT);
  FindClose(Moved);
  FindClose(Moved); // closing twice is harmless
}

TEST_F(QuvaUtilsFind, FailuresCloseTheSearch) {
  TSearchRec Rec;
  EXPECT_EQ(FindFirst(Tmp.File("nothing*"), faDirectory, Rec), ENOENT);
  EXPECT_EQ(Rec.FindHandle, nullptr);
  EXPECT_EQ(FindFirst(Tmp.File("nofolder/*"), faDirectory, Rec), ENOENT);
  EXPECT_EQ(Rec.FindHandle, nullptr);
  // The folder part names a regular file, so the system's own error comes back instead of ENOENT.
  EXPECT_EQ(FindFirst(Tmp.File("a.it/*"), faDirectory, Rec), ENOTDIR);
  // After the final slash no mask is left, and an empty mask finds nothing, not even the folder
  // itself.
  EXPECT_EQ(FindFirst(Tmp.Path() + "/", faDirectory, Rec), ENOENT);
  EXPECT_EQ(FindFirst("", faDirectory, Rec), ENOENT);
  EXPECT_NE(FindNext(Rec), 0); // no search open
  // A new search on a record with an open one closes the old one first.
  ASSERT_EQ(FindFirst(Tmp.File("*"), faDirectory, Rec), 0);
  // The result must come from the new folder and mask; entries left over from the first search
  // must not appear.
  ASSERT_EQ(FindFirst(Tmp.File("sub/*.it"), 0, Rec), 0);
  EXPECT_EQ(Rec.Name, "inner.it");
  EXPECT_EQ(FindNext(Rec), ENOENT);
}

TEST_F(QuvaUtilsFind, FileExistsTable) {
  struct Case {
    std::string Name;
    bool Exists;
  };
  const Case Cases[] = {
      {"a.it", true},        {"sub", true},         {"sub/", true},       {"missing", false},
      {"a.it/", false},      {"*.it", true},        {"sub/*.it", true},   {"*.mod", false},
      {"empty/*", false},    {"empty/*.*", false},  {"Song [x].it", true}, {"dangling", false},
      {"linkdir", true},     {".hidden.it", true},  {"su?", true},        {"nofolder/*", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(FileExists(Tmp.File(C.Name)), C.Exists) << C.Name;
  EXPECT_FALSE(FileExists(""));
}

}  // namespace QuvaUtilsTest
