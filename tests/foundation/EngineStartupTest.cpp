// Tests of the unit start-up and shut-down order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "foundation/EngineStartup.h"
#include "foundation/EngineUtils.h"
#include "foundation/Logger.h"
#include "platform/Process.h"

namespace EngineStartupTest {

namespace {

// Drives the whole unit start-up and shut-down inside a scratch folder and checks two records of
// it: the text left in the log files and the order noted in Trace. SetUp installs Record as the
// unit observer, so InitUnits adds an "init" entry for a unit and DoneUnits a "done" entry. Both
// tests share Trace, which is why SetUp empties it before the observer goes in.
std::vector<std::string> Trace;
void Record(const char* Name, bool Starting) {
  Trace.push_back(std::string(Starting ? "init " : "done ") + Name);
}

class EngineStartupTest : public EngineGlobalsTest {
protected:
  void SetUp() override {
    EngineGlobalsTest::SetUp();
    // With -nocpucheck the processor check writes no lines, so the expected log.txt is the same on
    // every machine.
    Platform::SetCommandLine({"-log", "-nocpucheck"});
    Trace.clear();
    EngineStartup::SetUnitObserver(Record);
  }
  void TearDown() override {
    // Must come before the base TearDown, while the scratch folder is still in force. It ends
    // units a test leaves running and does nothing after a complete shut-down.
    EngineStartup::DoneUnits();
    EngineStartup::SetUnitObserver(nullptr);
    EngineGlobalsTest::TearDown();
  }
  std::string File(const char* Name) const { return TestSupport::ReadFileBytes(Tmp.File(Name)); }
};

TEST_F(EngineStartupTest, UnitsStartInOrderAndEndInReverse) {
  EngineStartup::InitUnits();
  EXPECT_EQ(File("quorl17.log"),
            "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\r\n");
  // The engine services (the default bank's search, then the engine) run
  // before the engine functions unit.
  EXPECT_EQ(File("log.txt"), "Searching and loading default MIDI soundfount bank...\r\nInitializing engine...\r\n"
                             "Initializing functions...\r\n");
  EXPECT_FALSE(EngineUtils::ProgramDirectory.empty());

  EngineStartup::DoneUnits();
  EXPECT_EQ(File("log.txt"), "Searching and loading default MIDI soundfount bank...\r\nInitializing engine...\r\n"
                             "Initializing functions...\r\nDeinitializing engine...\r\n");
  EXPECT_EQ(File("quorl17.log"),
            "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\r\n"
            "STATUS INFO : @  MSG : Terminating Application IN : Finalization\r\n\r\n");
  EXPECT_TRUE(EngineUtils::ProgramDirectory.empty());
  EXPECT_EQ(logger::Logger, nullptr);

  const std::vector<std::string> Expected = {
      "init logger",          "init EngineUtils", "init EngineFunctions",
      "done EngineFunctions", "done EngineUtils", "done logger"};
  EXPECT_EQ(Trace, Expected);
}

TEST_F(EngineStartupTest, RepeatedCallsRunEachStepOnce) {
  EngineStartup::InitUnits();
  EngineStartup::InitUnits();
  EngineStartup::DoneUnits();
  EngineStartup::DoneUnits();
  // Three units, each started and ended once, give 6 entries; steps repeated by the doubled calls
  // would give more.
  EXPECT_EQ(Trace.size(), 6u);
  EXPECT_EQ(File("quorl17.log"),
            "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\r\n"
            "STATUS INFO : @  MSG : Terminating Application IN : Finalization\r\n\r\n");

  // A second run after a complete shut-down starts from scratch.
  EngineUtils::ResetLogState();
  Trace.clear();
  EngineStartup::InitUnits();
  EXPECT_EQ(Trace.size(), 3u);
  // The first run's two entries are gone, so a new start replaces the old file instead of
  // appending to it.
  EXPECT_EQ(File("quorl17.log"),
            "STATUS INFO : @  MSG : Starting Application IN : Initialization\r\n\r\n");
}

} // namespace

}  // namespace EngineStartupTest
