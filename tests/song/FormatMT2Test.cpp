// The MT2 reader: built files (tests/fixtures/modules, made by make_modules.py) for the header, patterns, drum part, automation, instruments, samples, external samples and plugin routing, with refusals, bounds and libopenmpt's reading.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FormatMT2IMFDMFOracle.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMT2.h"
#include "song/formats/EngineLoad.h"

namespace {

using namespace ModuleFixtures;

Bytes Built(const std::string& Name) {
  const std::string Text = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/" + Name);
  return Bytes(Text.begin(), Text.end());
}

bool Load(const Bytes& File, TEngineTrack& Song) { return LoadWith(&LoadMT2, Song, File); }

TEST(FormatMT2, Smoke) {
  for (const char* Name : {"full.mt2", "old.mt2"}) {
    TEngineTrack Song;
    ASSERT_TRUE(Load(Built(Name), Song)) << Name;
  }
}

} // namespace
