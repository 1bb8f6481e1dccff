// Settings files: finding and reading values, placing written keys, and saving
// that never destroys a file it could not read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "foundation/INI.h"
#include "foundation/QuvaUtils.h"

namespace INITest {

namespace {

using namespace std::string_literals;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

// A scratch folder with one settings file in it.
class INIFile : public ::testing::Test {
protected:
  TestSupport::TempDir Dir;
  std::string Path = Dir.File("config.ini");

  std::unique_ptr<TINI> Open(const std::string& Bytes) {
    EXPECT_TRUE(WriteFileBytes(Path, Bytes));
    return std::make_unique<TINI>(Path);
  }
  // Names in the folder, so a left-over temporary file shows up.
  std::vector<std::string> Entries() const {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir.Path()))
      Names.push_back(E.path().filename().string());
    return Names;
  }
};

} // namespace

TEST_F(INIFile, FindsValuesBySectionIgnoringCaseAndKeyRespectingIt) {
  // Mixed line ends, a comment, a line of blanks inside a section, a header
  // with blanks around it (not found by name, but it ends the section above).
  auto Ini = Open("; comment\r\n[global]\n Width = 640 \r  \t\r\nDepth=3\r\nHeight=\nName=a=b\n"
                  "[Other]\r\nOnlyHere=1\r\n [Spaced] \r\nX=1\r\n[Last]\r\nTail=end");
  EXPECT_FALSE(Ini->LoadFailed());
  struct Case {
    const char* Section;
    const char* Key;
    const char* Expected;
  };
  const Case Cases[] = {
      {"GLOBAL", "Width", "640"},  {"global", "WIDTH", "dflt"}, {"global", "Depth", "3"},
      {"global", "Height", "dflt"}, // empty value
      {"global", "Name", "a=b"},      {"global", "OnlyHere", "dflt"}, {"Missing", "Width", "dflt"},
      {"Spaced", "X", "dflt"},        {"Other", "X", "dflt"},         {"Last", "Tail", "end"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Ini->ReadString(C.Section, C.Key, "dflt"), C.Expected) << C.Section << "/" << C.Key;
}

TEST_F(INIFile, ReadsIntegersAndBooleansByTheNumberGrammar) {
  struct Case {
    const char* Value;
    int32_t Expected; // with default 77
  };
  const Case Cases[] = {
      {"0x1F", 31},   {"0X1f", 31},         {"$1F", 31},          {"x1F", 31},
      {"-5", -5},     {"+7", 7},            {"0", 0},             {"0x", 77},
      {"12abc", 77},  {"$", 77},            {"-", 77},            {"1 2", 77},
      {"2147483647", INT_MAX},              {"-2147483648", INT_MIN},
      {"2147483648", 77},                   {"$FFFFFFFF", -1},    {"$100000000", 77},
      {"-$10", -16},  {"0x0000000000FF", 255},
  };
  const auto KeyOf = [](size_t I) { return std::string(1, 'k').append(std::to_string(I)); };
  std::string File = "[n]\r\n";
  for (size_t I = 0; I < std::size(Cases); ++I)
    File.append(KeyOf(I)).append("=").append(Cases[I].Value).append("\r\n");
  auto Ini = Open(File);
  for (size_t I = 0; I < std::size(Cases); ++I)
    EXPECT_EQ(Ini->ReadInteger("n", KeyOf(I), 77), Cases[I].Expected) << Cases[I].Value;
  EXPECT_EQ(Ini->ReadInteger("n", "missing", 77), 77);

  auto Bools = Open("[b]\r\ntwo=2\r\nminus=-1\r\nzero=0\r\nyes=yes\r\n");
  EXPECT_TRUE(Bools->ReadBool("b", "two", false));
  EXPECT_TRUE(Bools->ReadBool("b", "minus", false));
  EXPECT_FALSE(Bools->ReadBool("b", "zero", true));
  EXPECT_TRUE(Bools->ReadBool("b", "yes", true));
  EXPECT_FALSE(Bools->ReadBool("b", "yes", false));
  EXPECT_TRUE(Bools->ReadBool("b", "missing", true));
}

TEST(INIGrammar, AgreesWithStrToIntZero) {
  // Every text is either valid with the same value, or invalid where StrToIntZero gives 0.
  const char* Texts[] = {"  12", " -$1f", "+x10", "0x7FFFFFFF", "x", "0x", "12a", "--1", " ",
                         "", "-2147483649", "4294967295", "$FFFFFFFF", "-0", "0X", "1e3"};
  for (const char* S : Texts) {
    int32_t Value = 12345;
    const bool Valid = INI::ParseInteger(S, Value);
    if (Valid)
      EXPECT_EQ(Value, QuvaUtils::StrToIntZero(S)) << '"' << S << '"';
    else
      EXPECT_EQ(QuvaUtils::StrToIntZero(S), 0) << '"' << S << '"';
  }
}

TEST_F(INIFile, WritesPlaceKeysAndSaveTheWholeFileEachTime) {
  {
    TINI Ini(Path); // no file yet
    EXPECT_FALSE(Ini.LoadFailed());
    Ini.WriteString("Sec", "Key", "Val");
    EXPECT_EQ(ReadFileBytes(Path), "[Sec]\r\nKey=Val\r\n");
    Ini.WriteInteger("Two", "N", -3);
    EXPECT_EQ(ReadFileBytes(Path), "[Sec]\r\nKey=Val\r\n\r\n[Two]\r\nN=-3\r\n");
    Ini.WriteBool("sec", "On", true); // the section is found whatever its letter case
    EXPECT_EQ(ReadFileBytes(Path), "[Sec]\r\nKey=Val\r\nOn=1\r\n\r\n[Two]\r\nN=-3\r\n");
  }

  auto Ini = Open("[a]\r\n;note\r\n x = 1\r\n\r\n[b]\r\ny=2\r\n");
  Ini->WriteString("a", "z", "3"); // above the blank line that separates the sections
  Ini->WriteString("a", "x", "9"); // replaced where it stands
  Ini->WriteString("a", "X", "5"); // keys respect case: a new key
  Ini->WriteBool("b", "w", false); // the last section: appended
  EXPECT_EQ(ReadFileBytes(Path),
            "[a]\r\n;note\r\nx=9\r\nz=3\r\nX=5\r\n\r\n[b]\r\ny=2\r\nw=0\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(INIFile, ABatchIsWrittenOnceWhenFreed) {
  ASSERT_TRUE(WriteFileBytes(Path, "[a]\nx=1\n"));
  {
    TINI Ini(Path, TINI::SaveWhenFreed);
    Ini.WriteInteger("a", "x", 2);
    Ini.WriteInteger("b", "y", 3);
    EXPECT_EQ(Ini.ReadInteger("a", "x", 0), 2);
    EXPECT_EQ(ReadFileBytes(Path), "[a]\nx=1\n") << "written before the batch ended";
  }
  EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=2\r\n\r\n[b]\r\ny=3\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(INIFile, EmptyKeyAddsOnlyTheHeaderAndStillSaves) {
  auto Ini = Open("[a]\nx=1");
  Ini->WriteString("a", "", "v");
  EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=1\r\n") << "saved although nothing changed";
  Ini->WriteString("New", "", "v");
  EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=1\r\n\r\n[New]\r\n");
}

TEST_F(INIFile, FreeingSavesEvenWithoutChanges) {
  Open("[a]\nx=1\r")->ReadString("a", "x", "");
  EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=1\r\n");
}

TEST_F(INIFile, LineBreaksInWrittenTextCannotForgeLines) {
  {
    auto Ini = Open("");
    Ini->WriteString("s", "k", "a\r\n[evil]\nz=1");
  }
  TINI Again(Path);
  EXPECT_EQ(Again.ReadString("evil", "z", "none"), "none");
  EXPECT_EQ(Again.ReadString("s", "k", ""), "a  [evil] z=1");
}

// A damaged file (garbage lines, byte 0 anywhere) is rewritten with its well-formed
// lines alone: sections, keys (unknown ones too), comments and blank lines.
TEST_F(INIFile, ARewriteKeepsOnlyWellFormedLines) {
  {
    auto Ini = Open("[a]\r\nx=1\r\ngarbage line\r\n=no key\r\n\x01\x02\r\n"
                    "y=2\0\0\r\n\0\r\n;note\r\n[b\r\nunknown = kept\r\n\r\n"
                    "[b]\r\n  z = 3  \r\nw\0x=4"s);
    EXPECT_EQ(Ini->ReadInteger("a", "y", 0), 2);
    EXPECT_EQ(Ini->ReadInteger("b", "wx", 0), 4);
    Ini->WriteString("a", "v", std::string("t\0u", 3));
  }
  EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=1\r\n\r\ny=2\r\n\r\n;note\r\nunknown = kept\r\nv=tu\r\n\r\n"
                                 "[b]\r\n  z = 3  \r\nwx=4\r\n");
}

// Headers, keys and comments that are not UTF-8 (random bytes among them) go as the
// file is loaded; a value is kept as the bytes it holds (a folder's name in Latin-1,
// say), so it reads back and is rewritten unchanged.
TEST_F(INIFile, LinesThatAreNotUTF8AreDroppedButValuesAreBytes) {
  struct TCase {
    const char* What;
    std::string Line;
    bool Kept;
    std::string Value; // of key k, when kept
  };
  const TCase Cases[] = {
      {"two-byte", "k=caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"three-byte", "k=\xE2\x82\xAC", true, "\xE2\x82\xAC"},
      {"four-byte", "k=\xF0\x9F\x8E\xB5", true, "\xF0\x9F\x8E\xB5"},
      {"random bytes", "\x9B\xFF\x13\xC7\x80\x01\xFE", false, ""},
      {"random bytes with '='", "\x9B\xFF\x13=\xC7\x80\x01\xFE", false, ""},
      {"Latin-1 value", "k=caf\xE9", true, "caf\xE9"},
      {"Latin-1 key", "\xE9t\xE9=1", false, ""},
      {"Latin-1 section", "[s\xE9]", false, ""},
      {"Latin-1 comment", ";caf\xE9", false, ""},
      {"stray continuation", "k=a\x80", true, "a\x80"},
      {"overlong slash", "k=\xC0\xAF", true, "\xC0\xAF"},
      {"surrogate", "k=\xED\xA0\x80", true, "\xED\xA0\x80"},
      {"beyond U+10FFFF", "k=\xF4\x90\x80\x80", true, "\xF4\x90\x80\x80"},
      {"cut short at the end", "k=\xE2\x82", true, "\xE2\x82"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    {
      auto Ini = Open("[a]\r\nx=1\r\n" + C.Line + "\r\ny=2\r\n");
      EXPECT_EQ(Ini->ReadInteger("a", "y", 0), 2) << "the lines around it stay";
      EXPECT_EQ(Ini->ReadString("a", "k", ""), C.Value);
      Ini->WriteString("a", "x", "3");
    }
    EXPECT_EQ(ReadFileBytes(Path), "[a]\r\nx=3\r\n" + (C.Kept ? C.Line + "\r\n" : "") + "y=2\r\n");
    EXPECT_EQ(TINI(Path).ReadString("a", "k", ""), C.Value);
  }
  // Written as bytes, read back as the same bytes.
  const std::string Folder = "/m\xE9" "dia/\xC3\x28/caf\xC3\xA9/\xFF/";
  TINI(Path, TINI::SaveWhenFreed).WriteString("directories", "modules", Folder);
  EXPECT_EQ(TINI(Path).ReadString("directories", "modules", ""), Folder);
}

// A file that begins with a UTF-8 byte-order mark, as some editors write it: the first
// header is read, and a rewrite keeps every key in its section and drops the mark.
TEST_F(INIFile, AByteOrderMarkAtTheStartIsSkipped) {
  {
    auto Ini = Open("\xEF\xBB\xBF[global]\r\nconfigured=1\r\nscreenwidth=800\r\n\r\n[audio]\r\nbits=16\r\n");
    EXPECT_EQ(Ini->ReadInteger("global", "configured", 0), 1);
    EXPECT_EQ(Ini->ReadInteger("global", "screenwidth", 0), 800);
    Ini->WriteInteger("global", "screenheight", 600);
  }
  EXPECT_EQ(ReadFileBytes(Path),
            "[global]\r\nconfigured=1\r\nscreenwidth=800\r\nscreenheight=600\r\n\r\n[audio]\r\nbits=16\r\n");
}

// Any number of UTF-8 marks at the start go, as a single one does.
TEST_F(INIFile, EveryByteOrderMarkAtTheStartIsSkipped) {
  const std::string Mark = "\xEF\xBB\xBF";
  for (const std::string& Marks : {Mark + Mark, Mark + Mark + Mark}) {
    SCOPED_TRACE(Marks.size() / 3);
    {
      auto Ini = Open(Marks + "[global]\r\nconfigured=1\r\n");
      EXPECT_EQ(Ini->ReadInteger("global", "configured", 0), 1);
    }
    EXPECT_EQ(ReadFileBytes(Path), "[global]\r\nconfigured=1\r\n");
  }
}

namespace {

// The bytes of a text in UTF-16 with its mark, in either byte order.
std::string UTF16(const std::u16string& Text, bool BigEndian) {
  std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t Unit : Text) {
    const char High = static_cast<char>(Unit >> 8), Low = static_cast<char>(Unit & 0xFF);
    Bytes += BigEndian ? High : Low;
    Bytes += BigEndian ? Low : High;
  }
  return Bytes;
}

} // namespace

// A file in UTF-16, as some editors save it, reads as the same text in UTF-8: characters
// beyond U+FFFF from their surrogate pairs, a mark inside the text skipped. A surrogate
// without its partner and an odd last byte read as U+FFFD and lose nothing around them.
// The rewrite is UTF-8 without a mark.
TEST_F(INIFile, AUTF16FileIsReadAsItsTextInUTF8) {
  const std::u16string Text = u"[global]\r\nname=caf\u00E9 \u20AC \U0001F3B5\r\n[audio]\r\nbits=16\r\n";
  const std::string UTF8 = "[global]\r\nname=caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\r\n[audio]\r\nbits=16\r\n";
  const std::u16string High(1, char16_t(0xD83C)), Low(1, char16_t(0xDFB5));
  const std::string Replacement = "\xEF\xBF\xBD";
  for (const bool BigEndian : {false, true}) {
    SCOPED_TRACE(BigEndian ? "big-endian" : "little-endian");
    const struct {
      const char* What;
      std::string File, Name, Rewritten;
    } Cases[] = {
        {"whole", UTF16(Text, BigEndian), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", UTF8},
        {"a mark inside", UTF16(u"\uFEFF" + Text, BigEndian), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", UTF8},
        {"a lone high surrogate", UTF16(u"[global]\r\nname=a" + High + u"b\r\nbits=16", BigEndian),
         "a" + Replacement + "b", "[global]\r\nname=a" + Replacement + "b\r\nbits=16\r\n"},
        {"a high surrogate at the end", UTF16(u"[global]\r\nbits=16\r\nname=a" + High, BigEndian),
         "a" + Replacement, "[global]\r\nbits=16\r\nname=a" + Replacement + "\r\n"},
        {"a lone low surrogate", UTF16(u"[global]\r\nname=a" + Low + u"b\r\nbits=16", BigEndian),
         "a" + Replacement + "b", "[global]\r\nname=a" + Replacement + "b\r\nbits=16\r\n"},
        {"an odd last byte", UTF16(u"[global]\r\nbits=16\r\nname=ab", BigEndian) + "x",
         "ab" + Replacement, "[global]\r\nbits=16\r\nname=ab" + Replacement + "\r\n"},
    };
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.What);
      {
        auto Ini = Open(C.File);
        EXPECT_EQ(Ini->ReadString("global", "name", ""), C.Name);
        EXPECT_EQ(Ini->ReadInteger(C.Rewritten == UTF8 ? "audio" : "global", "bits", 0), 16);
      }
      EXPECT_EQ(ReadFileBytes(Path), C.Rewritten);
    }
  }
}

TEST_F(INIFile, SavingKeepsModeAndSymbolicLinks) {
  const std::string Real = Dir.File("real.ini");
  ASSERT_TRUE(WriteFileBytes(Real, "[a]\r\n"));
  ASSERT_EQ(chmod(Real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.ini", Path.c_str()), 0);
  {
    TINI Ini(Path);
    Ini.WriteString("a", "k", "v");
  }
  struct stat St {};
  ASSERT_EQ(lstat(Path.c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  EXPECT_EQ(ReadFileBytes(Real), "[a]\r\nk=v\r\n");
  ASSERT_EQ(stat(Real.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
}

namespace {

// Runs the rest of a scope as an unprivileged user when the tests run as root,
// for whom file permissions would not apply.
class TUnprivileged {
public:
  explicit TUnprivileged(const std::string& Folder) {
    if (geteuid() != 0) {
      Ok = true;
      return;
    }
    // The folder itself must stay writable, so that only the file's own
    // permission keeps it from being read.
    Ok = chmod(Folder.c_str(), 0777) == 0 && seteuid(65534) == 0;
    Switched = Ok;
  }
  ~TUnprivileged() {
    if (Switched) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }
  bool Ok = false;

private:
  bool Switched = false;
};

} // namespace

TEST_F(INIFile, AFileThatCannotBeReadIsNeverOverwritten) {
  const std::string Original = "[global]\r\nwidth=640\n;mixed line ends\r[x]";
  ASSERT_TRUE(WriteFileBytes(Path, Original));
  ASSERT_EQ(chmod(Path.c_str(), 0), 0);
  {
    TUnprivileged User(Dir.Path());
    if (!User.Ok) GTEST_SKIP() << "cannot drop root privileges to make a file unreadable";
    {
      // Saving in this folder works for this user: a missing file is created.
      TINI Fresh(Dir.File("fresh.ini"));
      Fresh.WriteString("s", "k", "v");
      EXPECT_EQ(ReadFileBytes(Dir.File("fresh.ini")), "[s]\r\nk=v\r\n");
    }
    TINI Ini(Path);
    EXPECT_TRUE(Ini.LoadFailed());
    EXPECT_EQ(Ini.ReadInteger("global", "width", 5), 5);
    Ini.WriteString("global", "width", "1");
    Ini.WriteString("new", "k", "v");
  } // the destructor must not save either
  ASSERT_EQ(chmod(Path.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(Path), Original);
  auto Names = Entries();
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"config.ini", "fresh.ini"}));
}

TEST_F(INIFile, AFolderOrFIFOInPlaceOfTheFileIsLeftAlone) {
  struct Case {
    const char* Kind;
    int (*Make)(const char*);
    bool (*Still)(mode_t);
  };
  const Case Cases[] = {
      {"fifo", [](const char* P) { return mkfifo(P, 0600); }, [](mode_t M) { return S_ISFIFO(M); }},
      {"folder", [](const char* P) { return mkdir(P, 0700); }, [](mode_t M) { return S_ISDIR(M); }},
  };
  for (const Case& C : Cases) {
    const std::string P = Dir.File(C.Kind);
    ASSERT_EQ(C.Make(P.c_str()), 0) << C.Kind;
    {
      TINI Ini(P); // a FIFO without a writer must not block the load
      EXPECT_TRUE(Ini.LoadFailed()) << C.Kind;
      Ini.WriteString("s", "k", "v");
    }
    struct stat St {};
    ASSERT_EQ(lstat(P.c_str(), &St), 0) << C.Kind;
    EXPECT_TRUE(C.Still(St.st_mode)) << C.Kind;
  }
  EXPECT_EQ(Entries().size(), 2u) << "no temporary files remain";
}

}  // namespace INITest
