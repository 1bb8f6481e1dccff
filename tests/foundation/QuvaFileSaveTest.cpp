// Crash-safe file replacement: the temporary file's name stays a legal name beside a
// target whose own name is as long as the folder allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaFileSave.h"

namespace QuvaFileSaveTest {

namespace {

TEST(QuvaFileSaveName, TheTemporaryNameKeepsWithinTheLimit) {
  struct TCase {
    const char* Name;
    std::string Target;
    std::string Expected;
  };
  const std::string Long(250, 'a');
  const TCase Cases[] = {
      {"a short name keeps its stem", "/d/song.it", "/d/song.it.tmp7-0"},
      {"a name without a folder", "song.it", "song.it.tmp7-0"},
      {"a long name gives up the end of its stem", "/d/" + Long, "/d/" + Long.substr(0, 248) + ".tmp7-0"},
      {"the folder's part is never cut", "/" + std::string(300, 'f') + "/x", "/" + std::string(300, 'f') + "/x.tmp7-0"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Temp = QuvaFileSave::TemporaryName(C.Target, ".tmp7-0", 255);
    EXPECT_EQ(Temp, C.Expected);
    EXPECT_LE(Temp.size() - Temp.rfind('/') - 1, 255u);
  }
}

TEST(QuvaFileSave, ATargetWithALongLegalNameIsSavedAndReplaced) {
  TestSupport::TempDir Dir;
  for (const size_t Length : {248u, 255u}) {
    SCOPED_TRACE(Length);
    const std::string Name = std::string(Length - 3, 'n') + ".it";
    const std::string Target = Dir.File(Name);
    ASSERT_TRUE(QuvaFileSave::ReplaceFile(Target, "first", 5));
    ASSERT_TRUE(QuvaFileSave::ReplaceFile(Target, "second", 6));
    EXPECT_EQ(TestSupport::ReadFileBytes(Target), "second");
  }
  // Nothing but the two targets: no temporary file was left behind.
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    Names.push_back(Entry.path().filename().string());
  EXPECT_EQ(Names.size(), 2u);
}

} // namespace

} // namespace QuvaFileSaveTest
