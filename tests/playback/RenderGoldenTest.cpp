// Renders of fixture modules compared bit for bit with hashes recorded from an earlier build: a change meant only to make the mixer or the tick faster must not change a single output bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "TestSupport.h"
#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/TimelineSupport.h"
#include "playback/fastsinc/EngineFASTSINC.h"

namespace RenderGoldenTest {

namespace {

// The modules: the formats RenderFixturesTest plays, and real songs of the
// common formats with many voices, filters, envelopes and new-note actions,
// and the songs whose tick costs the most next to their mixing.
const char* const Modules[] = {
    "modules/quirks/mpt116_32chn.it",
    "modules/quirks/portamento_offset.it",
    "modules/quirks/stereo.it",
    "modules/quirks/finefx_ft2.xm",
    "modules/quirks/stereo.xm",
    "modules/quirks/stereo.s3m",
    "modules/real/bonus.ft",
    "modules/quirks/TEMPO2.MTM",
    "modules/quirks/finefx_imf.imf",
    "modules/quirks/pattern_jump_st2_break.stm",
    "modules/real/sonic_boom.669",
    "modules/real/OKT.Yes-PartII",
    "modules/real/4th_Symmetriad.it",
    "modules/real/Fight2.it",
    "modules/real/another life.it",
    "modules/real/MRHPx-HBTN LUCiFER.xm",
    "modules/real/dontyou.xm",
    "modules/real/data_jack.s3m",
    "modules/real/astaris.imf",
    "modules/real/rhino sting.xm",
    "modules/real/xyce-dans_la_rue.xm",
    "modules/real/ZALZA - Tekilla groove.xm",
    "modules/real/ZONE-2A.mod",
};

// Nearest, linear, cubic spline, polyphase FIR, the FastSINC of 8 and 16 taps
// and the directly computed sinc of 8 points.
constexpr int32_t Modes[] = {0, 1, 2, 3, 4, 5, 12};

// Seconds rendered per module, mode and kernel set: enough for several rows
// of every song, in blocks of 1000 frames so that blocks and ticks rarely
// line up.
constexpr int32_t Seconds = 2;
constexpr int32_t BlockFrames = 1000;

// FNV-1a, 64 bits.
struct TFNV {
  uint64_t Value = 0xcbf29ce484222325ull;
  void Add(const void* Data, size_t Size) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    for (size_t I = 0; I < Size; ++I) Value = (Value ^ Bytes[I]) * 0x100000001b3ull;
  }
};

// The hash of Seconds of Song from its start at Mode through FillBuffer (the
// render and the float conversion, as the audio output asks), with one mixing
// thread, clipping off so that every value counts as it was mixed.
uint64_t RenderHash(TEngineTrack& Song, int32_t Mode, bool SSE) {
  const bool SavedSSE = EngineTypes::CPUSSE;
  const int32_t SavedProcessors = EngineTypes::ProcessorCount;
  EngineTypes::CPUSSE = SSE;
  EngineTypes::ProcessorCount = 1;
  // Instrument swings draw from the process-wide random source: every render
  // starts it where the program starts it, whatever ran before.
  EngineFunctions::RandomSeed = 123;
  TFNV Hash;
  {
    TEngineTrackMixer Mixer(&Song);
    Mixer.SampleRate = 44100;
    Mixer.FloatOutput = true;
    Mixer.Bits = 32;
    Mixer.OutputChannels = 2;
    Mixer.Clipping = false;
    Mixer.ResamplingMode = Mode;
    Mixer.ResamplingPoints = 8;
    Mixer.SetBufferLength(BlockFrames);
    Timelines::StartOnce(Song);
    std::vector<uint8_t> Out(size_t(Mixer.GetBufferBytes()));
    for (int32_t Frames = 0; Frames < Seconds * 44100; Frames += BlockFrames) {
      Mixer.FillBuffer(Out.data(), nullptr);
      Hash.Add(Out.data(), Out.size());
    }
  }
  EngineTypes::CPUSSE = SavedSSE;
  EngineTypes::ProcessorCount = SavedProcessors;
  return Hash.Value;
}

std::string Key(const char* Module, int32_t Mode, bool SSE) {
  return std::string(Module) + " mode " + std::to_string(Mode) + (SSE ? " sse" : " plain");
}

// Recorded before the mixer's speed work; set OMBRI_PRINT_RENDER_HASHES=1 to
// print the current values in this form.
const std::map<std::string, uint64_t>& Recorded() {
  static const std::map<std::string, uint64_t> Table = {
#include "RenderGoldenHashes.inc"
  };
  return Table;
}

class RenderGolden : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EngineResampling::InitUnit();
    for (int32_t Kind = 0; Kind <= 1; ++Kind) ASSERT_TRUE(EngineResampling::FASTSINC->BuildTable(Kind));
  }
  static void TearDownTestSuite() {
    EngineResampling::DoneUnit();
    EngineResampling::InitUnit();
  }
};

TEST_F(RenderGolden, EveryModuleRendersBitForBitAsRecorded) {
  OMBRI_REQUIRE_FIXTURES();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The same renders take minutes under the sanitizers (the plain kernels
  // compute in extended precision); RenderFixturesTest covers this path there.
  GTEST_SKIP() << "bit-identical renders are compared in the optimised build only (too slow under the sanitizers)";
#endif
  const bool Print = std::getenv("OMBRI_PRINT_RENDER_HASHES") != nullptr;
  for (const char* Module : Modules) {
    auto Song = Timelines::LoadModule(Module);
    ASSERT_NE(Song, nullptr) << Module;
    for (const bool SSE : {true, false})
      for (const int32_t Mode : Modes) {
        const std::string Name = Key(Module, Mode, SSE);
        const uint64_t Value = RenderHash(*Song, Mode, SSE);
        if (Print) std::printf("    {\"%s\", 0x%016llxull},\n", Name.c_str(), static_cast<unsigned long long>(Value));
        const auto Found = Recorded().find(Name);
        if (Found == Recorded().end()) {
          ADD_FAILURE() << Name << ": no recorded hash";
          continue;
        }
        EXPECT_EQ(Value, Found->second) << Name << " renders differently from the recorded output";
      }
  }
}

} // namespace

}  // namespace RenderGoldenTest
