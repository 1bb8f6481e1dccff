// Tests of the start/end log quorl17.log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "foundation/Logger.h"
#include "platform/Process.h"

namespace LoggerTest {

namespace {

// Takes the global logger through start, use and shutdown in a temporary folder and compares the
// log byte for byte. SetUp points the executable path into that folder before InitUnit runs, since
// the log is created beside that path.
const char* const StartEntry = "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\r\n";
const char* const EndEntry = "STATUS INFO : @  MSG : Terminating Application IN : Finalization\r\n\r\n";

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override { Platform::SetExecutablePathOverride(Tmp.File("ombrivaster")); }
  void TearDown() override {
    // Often a second call, after the test's own, so it has to do nothing once the logger is gone.
    // It also ends the logger when an ASSERT left the test early.
    logger::DoneUnit();
    Platform::SetExecutablePathOverride("");
  }
  std::string LogText() const { return TestSupport::ReadFileBytes(Tmp.File("quorl17.log")); }
  TestSupport::TempDir Tmp;
};

TEST_F(LoggerTest, RunLeavesExactlyTheStartAndEndEntries) {
  // Old text in the file shows that InitUnit starts the log afresh instead of appending.
  ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("quorl17.log"), "an older run that crashed"));
  logger::InitUnit();
  ASSERT_TRUE(logger::Logger && logger::Logger->IsOpened());
  EXPECT_EQ(LogText(), StartEntry); // flushed while the program still runs
  logger::DoneUnit();
  EXPECT_EQ(logger::Logger, nullptr);
  EXPECT_EQ(LogText(), std::string(StartEntry) + EndEntry);
}

TEST_F(LoggerTest, UnwritableFolderLeavesTheLogOff) {
  Platform::SetExecutablePathOverride(Tmp.File("missing/ombrivaster"));
  logger::InitUnit();
  ASSERT_NE(logger::Logger, nullptr);
  EXPECT_FALSE(logger::Logger->IsOpened());
  logger::Logger->Log("lost", "nowhere");
  logger::DoneUnit();
  EXPECT_FALSE(std::filesystem::exists(Tmp.File("missing")));
}

} // namespace

}  // namespace LoggerTest
