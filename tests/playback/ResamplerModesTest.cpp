// The resampler each resampling mode selects, and the shared tables' place in the program's start-up.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

#include "foundation/EngineStartup.h"
#include "foundation/EngineTestSupport.h"
#include "platform/Process.h"
#include "playback/EngineResampling.h"
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"

namespace ResamplerModesTest {

namespace {

TEST(ResamplingModes, EachModeSelectsItsResamplerAndOthersNone) {
  EngineResampling::InitUnit();
  const std::vector<std::type_index> Expected = {
      typeid(TEngineTrackMixerResamplerNearest),       typeid(TEngineTrackMixerResamplerLinear),
      typeid(TEngineTrackMixerResamplerCubicSpline),   typeid(TEngineTrackMixerResamplerPolyphaseFIR),
      typeid(TEngineTrackMixerResamplerFastSINC8),     typeid(TEngineTrackMixerResamplerFastSINC16),
      typeid(TEngineTrackMixerResamplerFastSINC32),    typeid(TEngineTrackMixerResamplerFastSINC64),
      typeid(TEngineTrackMixerResamplerFastSINC128),   typeid(TEngineTrackMixerResamplerFastSINC256),
      typeid(TEngineTrackMixerResamplerFastSINC512),   typeid(TEngineTrackMixerResamplerFastSINC1024),
      typeid(TEngineTrackMixerResamplerSINC)};
  ASSERT_EQ(static_cast<int32_t>(Expected.size()), EngineResampling::ResamplingModeCount);
  for (int32_t Mode = 0; Mode < EngineResampling::ResamplingModeCount; ++Mode) {
    const auto Resampler = EngineResampling::CreateResampler(Mode);
    ASSERT_NE(Resampler, nullptr) << "mode " << Mode;
    EXPECT_EQ(std::type_index(typeid(*Resampler)), Expected[static_cast<size_t>(Mode)]) << "mode " << Mode;
  }
  for (int32_t Mode : {-1, 13, 255}) EXPECT_EQ(EngineResampling::CreateResampler(Mode), nullptr) << "mode " << Mode;
}

std::vector<std::string> Trace;
void Record(const char* Name, bool Starting) { Trace.push_back(std::string(Starting ? "init " : "done ") + Name); }

class ResamplerStartup : public EngineGlobalsTest {};

// Linked into the program, the resampler unit starts right after the logger
// (its log line is the first of log.txt) and ends just before it.
TEST_F(ResamplerStartup, ProgramStartCreatesTheTablesAndTheEndFreesThem) {
  EngineResampling::DoneUnit();
  Platform::SetCommandLine({"-log", "-nocpucheck"});
  Trace.clear();
  EngineStartup::SetUnitObserver(Record);
  EngineStartup::InitUnits();
  EXPECT_NE(EngineResampling::CubicSpline, nullptr);
  EXPECT_NE(EngineResampling::FASTSINC, nullptr);
  EXPECT_NE(EngineResampling::PolyphaseFir, nullptr);
  const std::string Log = TestSupport::ReadFileBytes(Tmp.File("log.txt"));
  // The MIDI output unit starts first and empties the log; the tables follow.
  EXPECT_EQ(Log.rfind("Initializing MIDI output devices...\r\n", 0), 0u) << Log;
  EXPECT_NE(Log.find("Create resampler lookup tables...\r\n"), std::string::npos) << Log;
  EngineStartup::DoneUnits();
  EngineStartup::SetUnitObserver(nullptr);
  EXPECT_EQ(EngineResampling::CubicSpline, nullptr);
  EXPECT_EQ(EngineResampling::FASTSINC, nullptr);
  EXPECT_EQ(EngineResampling::PolyphaseFir, nullptr);
  const std::vector<std::string> Expected = {
      "init logger",          "init EngineMIDIOutput", "init EngineResampling", "init EngineUtils",
      "init EngineFunctions", "done EngineFunctions",  "done EngineUtils",      "done EngineResampling",
      "done EngineMIDIOutput", "done logger"};
  EXPECT_EQ(Trace, Expected);
  EngineResampling::InitUnit(); // the other tests of this program read the tables
}

} // namespace

}  // namespace ResamplerModesTest
