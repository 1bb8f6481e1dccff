// The file associations: the Exec quoting of awkward program paths, the desktop entry
// and the MIME package checked by the desktop's own tools (desktop-file-validate,
// xmllint, update-mime-database, update-desktop-database), and the registration into a
// data folder, also when one of its steps cannot be done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pages/settings/RegExt.h"
#include "tests/TestSupport.h"

namespace RegExtTest {

namespace {

// A program path with a blank, both quotes, a percent sign, a dollar and a backslash.
const std::string AwkwardPath = "/opt/My Tracker/it's \"100%\" $HOME\\bin/ombrivaster";

// Runs a shell command; its output is kept in Log.
int RunTool(const std::string& Command, std::string& Log, const TestSupport::TempDir& Dir) {
  const std::string LogFile = Dir.File("tool.log");
  const int Status = std::system((Command + " >'" + LogFile + "' 2>&1").c_str());
  Log = TestSupport::ReadFileBytes(LogFile);
  return Status;
}

TEST(RegExt, ExecArgumentQuotesAndEscapesThePath) {
  struct TCase {
    std::string Path, Expected;
  };
  // Quoting escapes '"', '`', '$' and '\' with a backslash and doubles '%'; the
  // value's string escapes then double every backslash.
  const TCase Cases[] = {
      {"/opt/my tracker/ombrivaster", "\"/opt/my tracker/ombrivaster\""},
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"/opt/100%/x", "\"/opt/100%%/x\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/a$b`c'd", "\"/a\\\\$b\\\\`c'd\""},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(RegExt::ExecArgument(Case.Path), Case.Expected) << Case.Path;
}

TEST(RegExt, DataHomeFollowsTheXDGRule) {
  EXPECT_EQ(RegExt::DataHome("/srv/data", "/home/u"), "/srv/data/");
  EXPECT_EQ(RegExt::DataHome("relative", "/home/u"), "/home/u/.local/share/");
  EXPECT_EQ(RegExt::DataHome("", "/home/u/"), "/home/u/.local/share/");
  EXPECT_EQ(RegExt::DataHome("", ""), "");
}

TEST(RegExt, DesktopEntryForAnAwkwardPathValidates) {
  const std::string Text = RegExt::DesktopEntryText(AwkwardPath);
  EXPECT_NE(Text.find("Exec=" + RegExt::ExecArgument(AwkwardPath) + " %f\n"), std::string::npos) << Text;
  for (const RegExt::TAssociation& A : RegExt::Associations)
    EXPECT_NE(Text.find(std::string(A.MimeType) + ";"), std::string::npos) << A.Extension;
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("desktop-file-validate"));
  TestSupport::TempDir Dir;
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("ombrivaster.desktop"), Text));
  std::string Log;
  EXPECT_EQ(RunTool("desktop-file-validate '" + Dir.File("ombrivaster.desktop") + "'", Log, Dir), 0) << Log << Text;
  EXPECT_EQ(Log.find("error"), std::string::npos) << Log;
}

TEST(RegExt, MimePackageIsReadByXmllintAndTheMimeDatabase) {
  TestSupport::TempDir Dir;
  const std::string Package = Dir.File("mime/packages/ombrivaster.xml");
  std::filesystem::create_directories(Dir.File("mime/packages"));
  ASSERT_TRUE(TestSupport::WriteFileBytes(Package, RegExt::MimePackageText()));
  std::string Log;
  if (TestSupport::HaveTool("xmllint")) {
    EXPECT_EQ(RunTool("xmllint --noout '" + Package + "'", Log, Dir), 0) << Log;
  }
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("update-mime-database"));
  ASSERT_EQ(RunTool("update-mime-database '" + Dir.File("mime") + "'", Log, Dir), 0) << Log;
  // Every extension maps to its type in the database built from the package alone.
  const std::string Globs = TestSupport::ReadFileBytes(Dir.File("mime/globs2"));
  for (const RegExt::TAssociation& A : RegExt::Associations)
    EXPECT_NE(Globs.find(std::string(A.MimeType) + ":*" + A.Extension), std::string::npos) << A.Extension << "\n"
                                                                                            << Globs;
}

TEST(RegExt, RegistrationWritesBothFilesAndUpdatesTheDatabases) {
  TestSupport::TempDir Dir;
  const std::string Data = Dir.File("data with space");
  RegExt::RegisterFileExtensionsIn(Data, AwkwardPath);
  const std::string Entry = TestSupport::ReadFileBytes(Data + "/" + RegExt::DesktopEntryName);
  const std::string Package = TestSupport::ReadFileBytes(Data + "/" + RegExt::MimePackageName);
  EXPECT_EQ(Entry, RegExt::DesktopEntryText(AwkwardPath));
  EXPECT_EQ(Package, RegExt::MimePackageText());
  // Registering again changes nothing, and leaves no temporary file behind.
  RegExt::RegisterFileExtensionsIn(Data, AwkwardPath);
  EXPECT_EQ(TestSupport::ReadFileBytes(Data + "/" + RegExt::DesktopEntryName), Entry);
  size_t Files = 0;
  for (const auto& Item : std::filesystem::directory_iterator(Data + "/applications"))
    Files += Item.path().extension() == ".desktop" || Item.path().filename() == "mimeinfo.cache" ? 0 : 1;
  EXPECT_EQ(Files, 0u);
  if (TestSupport::HaveTool("update-mime-database")) {
    EXPECT_TRUE(std::filesystem::exists(Data + "/mime/globs2"));
  }
  if (TestSupport::HaveTool("update-desktop-database")) {
    const std::string Cache = TestSupport::ReadFileBytes(Data + "/applications/mimeinfo.cache");
    EXPECT_NE(Cache.find("audio/x-oxv=ombrivaster.desktop;"), std::string::npos) << Cache;
  }
}

TEST(RegExt, AStepThatFailsLeavesTheOthersDone) {
  TestSupport::TempDir Dir;
  // A file where the applications folder belongs: no desktop entry can be written.
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("applications"), "in the way"));
  RegExt::RegisterFileExtensionsIn(Dir.Path(), "/usr/bin/ombrivaster");
  EXPECT_EQ(TestSupport::ReadFileBytes(Dir.File("applications")), "in the way");
  EXPECT_EQ(TestSupport::ReadFileBytes(Dir.File(RegExt::MimePackageName)), RegExt::MimePackageText());
  if (TestSupport::HaveTool("update-mime-database")) {
    EXPECT_TRUE(std::filesystem::exists(Dir.File("mime/globs2")));
  }
}

// A desktop entry's values are UTF-8 text: a program path of other bytes cannot be
// written there, and the registration says so and leaves the data folder untouched.
TEST(RegExt, APathThatIsNotUTF8IsNotRegistered) {
  struct TCase {
    std::string Path;
    bool Writable;
  };
  const TCase Cases[] = {
      {"/opt/M\xC3\xBCsik/\xE2\x99\xAA/ombrivaster", true}, // UTF-8 letters and a note sign
      {"/opt/tab\there/line\nbreak", true},                   // written with the string escapes
      {"/opt/Latin1-\xFC/ombrivaster", false},                  // a lone byte above 127
      {"/opt/\xC0\xAF/ombrivaster", false},                    // an overlong '/'
      {"/opt/\xED\xA0\x80/ombrivaster", false},               // a surrogate
      {"/opt/cut\xE2\x99", false},                             // a sequence cut short
      {"/opt/bell\x07/ombrivaster", false},                     // a control character
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(RegExt::CanWriteExec(Case.Path), Case.Writable);
    if (Case.Writable) continue;
    TestSupport::TempDir Dir;
    EXPECT_FALSE(RegExt::RegisterFileExtensionsIn(Dir.Path(), Case.Path));
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  }
  // A UTF-8 path's entry is one the desktop's validator accepts.
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("desktop-file-validate"));
  TestSupport::TempDir Dir;
  ASSERT_TRUE(RegExt::RegisterFileExtensionsIn(Dir.Path(), Cases[0].Path));
  std::string Log;
  EXPECT_EQ(RunTool("desktop-file-validate '" + Dir.File(RegExt::DesktopEntryName) + "'", Log, Dir), 0) << Log;
  EXPECT_EQ(Log.find("error"), std::string::npos) << Log;
}

} // namespace

} // namespace RegExtTest
