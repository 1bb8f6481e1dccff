// Shared fixture of the engine service tests: a scratch "executable" folder and the engine globals put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "TestSupport.h"
#include "foundation/EngineTypes.h"
#include "foundation/EngineUtils.h"
#include "platform/Process.h"

// Puts the "executable" into a scratch folder and restores every global the
// engine services touch, the main thread's SSE mode included. A derived
// fixture does its own clean-up first and then calls this TearDown.
class EngineGlobalsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Platform::SetExecutablePathOverride(Tmp.File("ombrivaster"));
    EngineUtils::ResetLogState();
  }
  void TearDown() override {
    Platform::SetCommandLine(std::vector<std::string>{});
    Platform::SetExecutablePathOverride("");
    EngineUtils::ResetLogState();
    EngineTypes::ProcessorCount = SavedCount;
    EngineTypes::CPUMMX = SavedFlags[0];
    EngineTypes::CPUSSE = SavedFlags[1];
    EngineTypes::CPUSSE2 = SavedFlags[2];
    EngineTypes::CPUSSE3 = SavedFlags[3];
    EngineTypes::PDCEnabled = SavedFlags[4];
    _mm_setcsr(SavedCsr);
  }

  TestSupport::TempDir Tmp;
  const int32_t SavedCount = EngineTypes::ProcessorCount;
  const bool SavedFlags[5] = {EngineTypes::CPUMMX, EngineTypes::CPUSSE, EngineTypes::CPUSSE2,
                              EngineTypes::CPUSSE3, EngineTypes::PDCEnabled};
  const unsigned SavedCsr = _mm_getcsr();
};
