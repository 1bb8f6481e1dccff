// End-to-end renders of fixture modules of every format the readers take, at every resampling mode: finite output, a peak within what the song's voices and gains allow, and a length equal to the row timeline's total.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "TestSupport.h"
#include "foundation/EngineTypes.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/TimelineSupport.h"
#include "playback/fastsinc/EngineFASTSINC.h"

namespace RenderFixturesTest {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Instrumented = true;
#else
constexpr bool Instrumented = false;
#endif

// The resampling modes rendered: nearest, linear, cubic spline, polyphase
// FIR, the FastSINC of 8 and 16 taps, and the directly computed sinc with 8
// points. The FastSINC of 32 to 1024 taps run the same kernel template over
// bigger tables, which take 64 MiB to 1 GiB and one to thirteen seconds of a
// core each to build (too much for every run of the suite, twice in CI); a
// mode whose table is missing would only play through the 8-tap kernel, so
// rendering them without their tables would test nothing new.
// FastSINCRealTablesTest builds and plays the big tables in the optimised build.
const std::vector<int32_t>& RenderedModes() {
  static const std::vector<int32_t> Modes = {0, 1, 2, 3, 4, 5, 12};
  return Modes;
}

// A module of one format. Whole: rendered to its end at every mode (short
// songs); otherwise only the first CapSeconds at every mode, and to its end at
// mode 0 (a whole play of the long songs at every mode would take minutes).
// In the sanitizer builds every render stops after CapSeconds and the length
// is checked only for the songs whose whole play is that short.
struct TCase {
  const char* Module;
  bool Whole;
};

const TCase Cases[] = {
    {"modules/quirks/mpt116_32chn.it", true},          // IT, 32 channels
    {"modules/quirks/portamento_offset.it", true},     // IT, sample mode
    {"modules/quirks/stereo.it", true},                // IT, stereo samples
    {"modules/quirks/finefx_ft2.xm", true},            // XM
    {"modules/quirks/stereo.xm", true},                // XM, stereo samples
    {"modules/quirks/stereo.s3m", true},               // S3M, stereo samples
    {"modules/real/bonus.ft", false},                  // MOD (6CHN)
    {"modules/quirks/TEMPO2.MTM", true},               // MTM
    {"modules/quirks/finefx_imf.imf", true},           // IMF
    {"modules/quirks/pattern_jump_st2_break.stm", true}, // STM
    {"modules/real/sonic_boom.669", false},            // 669
    {"modules/real/OKT.Yes-PartII", false},            // OKT
};

constexpr double CapSeconds = Instrumented ? 2.5 : 3.0;

// The frame at which the song ends when played once from the start: the
// agreed reference timeline's total where we play its rows as it does,
// otherwise our sequencer's own timeline (PlayTicks), which the mixer must
// reproduce frame for frame. Source says which.
uint64_t TimelineTotal(const std::string& Module, std::string& Source) {
  static const Timelines::TTable Summary = Timelines::ReadTable("expected/module-timelines/SUMMARY.tsv");
  const int32_t ModuleColumn = Summary.Column("module"), Verdict = Summary.Column("verdict"),
                Total = Summary.Column("total_samples_openmpt");
  for (const auto& Line : Summary.Rows)
    if (Line[size_t(ModuleColumn)] == Module && Line[size_t(Verdict)] == "agree" &&
        Timelines::KnownDifferences().count(Module) == 0) {
      Source = "reference timeline";
      return std::stoull(Line[size_t(Total)]);
    }
  auto Song = Timelines::LoadModule(Module);
  if (!Song) return 0;
  Timelines::StartOnce(*Song);
  Source = "our sequencer's timeline";
  return Timelines::PlayTicks(*Song, int64_t{1} << 24, [](const Timelines::TTick&) {});
}

class RenderFixtures : public ::testing::Test {
protected:
  // The FastSINC tables of 8 and 16 taps (48 MiB), built once before the first
  // render: the mixer never builds a table itself.
  static void SetUpTestSuite() {
    EngineResampling::InitUnit();
    for (int32_t Kind = 0; Kind <= 1; ++Kind) ASSERT_TRUE(EngineResampling::FASTSINC->BuildTable(Kind));
  }
  // A fresh tables object: the big tables do not outlive this suite.
  static void TearDownTestSuite() {
    EngineResampling::DoneUnit();
    EngineResampling::InitUnit();
  }
};

// What one render found.
struct TRenderResult {
  uint64_t Frames = 0;            // frames rendered
  int64_t EndedAt = -1;           // the frame at which SongEnded was first seen set, -1 never
  bool Finite = true;
  float Peak = 0.0f;              // largest magnitude of either channel
  float Bound = 0.0f;             // the largest the song may ask for (see Render)
  int32_t PeakVoices = 0;
};

// Renders Song (started once) at Mode for up to Limit frames through the render
// loop in blocks of 1000 frames (so that blocks and ticks rarely line up),
// reading the float buffers before any clipping. When Expected is within
// Limit, the blocks are cut so that one ends exactly at Expected and one more
// frame follows: the song must not have ended after the first, and must have
// ended after the second (the tick that ends it is processed at frame Expected).
//
// Peak bound: every voice plays sample data within -1..1 at gains of at most 1
// per side; the resamplers' kernels add at most the sum of their coefficients'
// magnitudes, below 1.5 for every mode here (ringing of cubic and sinc
// kernels); a voice that is cut leaves a click-removal tail of at most its last
// value beside the voice that follows it on the channel. So no frame exceeds
// Gain x MixingVolume / 128 x 1.5 x 2 x the most voices the song played at
// once. The global volume and the songs chosen here only lower that (no
// resonant filters).
TRenderResult Render(TEngineTrack& Song, int32_t Mode, bool SSE, uint64_t Limit, uint64_t Expected) {
  const bool SavedSSE = EngineTypes::CPUSSE;
  const int32_t SavedProcessors = EngineTypes::ProcessorCount;
  EngineTypes::CPUSSE = SSE;
  EngineTypes::ProcessorCount = 1; // one mixing thread: no workers
  TEngineTrackMixer Mixer(&Song);
  Mixer.SampleRate = 44100;
  Mixer.FloatOutput = true;
  Mixer.Bits = 32;
  Mixer.OutputChannels = 2;
  Mixer.ResamplingMode = Mode;
  Mixer.ResamplingPoints = 8;
  Mixer.SetBufferLength(1000);
  Timelines::StartOnce(Song);
  TRenderResult R;
  const uint64_t Stop = Expected <= Limit ? Expected + 1 : Limit;
  while (R.Frames < Stop && R.EndedAt < 0) {
    uint64_t Count = std::min<uint64_t>(1000, Stop - R.Frames);
    if (R.Frames < Expected) Count = std::min(Count, Expected - R.Frames);
    Mixer.Render(int32_t(Count), nullptr);
    for (int32_t C = 0; C < 2; ++C)
      for (uint64_t I = 0; I < Count; ++I) {
        const float V = Mixer.Buffers[size_t(C)][I];
        R.Finite = R.Finite && std::isfinite(V);
        R.Peak = std::max(R.Peak, std::fabs(V));
      }
    R.Frames += Count;
    if (Song.SongEnded) R.EndedAt = int64_t(R.Frames) - 1; // frame of the block's last tick boundary at the latest
  }
  R.PeakVoices = Song.PeakVoiceCount;
  R.Bound = Mixer.Gain * float(Song.MixingVolume) / 128.0f * 1.5f * 2.0f * float(std::max(R.PeakVoices, 1));
  EngineTypes::CPUSSE = SavedSSE;
  EngineTypes::ProcessorCount = SavedProcessors;
  return R;
}

TEST_F(RenderFixtures, EveryFormatAtEveryModeIsFiniteBoundedAndAsLongAsItsTimeline) {
  OMBRI_REQUIRE_FIXTURES();
  const uint64_t Cap = uint64_t(CapSeconds * 44100);
  for (const TCase& Case : Cases) {
    std::string Source;
    const uint64_t Expected = TimelineTotal(Case.Module, Source);
    auto Song = Timelines::LoadModule(Case.Module);
    ASSERT_NE(Song, nullptr) << Case.Module;
    ASSERT_GT(Expected, 0u) << Case.Module;
    // The SSE kernels, as the program selects them on these processors, to the
    // end (see TCase); the plain kernels over the first CapSeconds.
    for (const bool SSE : {true, false})
      for (const int32_t Mode : RenderedModes()) {
        SCOPED_TRACE(std::string(Case.Module) + " at mode " + std::to_string(Mode) + (SSE ? ", SSE" : ", plain"));
        const bool ToTheEnd = SSE && (Instrumented ? Expected <= Cap : (Case.Whole || Mode == 0));
        const TRenderResult R = Render(*Song, Mode, SSE, ToTheEnd ? UINT64_MAX : Cap, Expected);
        EXPECT_TRUE(R.Finite);
        EXPECT_GT(R.Peak, 1e-3f) << "silent";
        EXPECT_LE(R.Peak, R.Bound) << R.PeakVoices << " voices";
        if (ToTheEnd) {
          EXPECT_EQ(R.EndedAt, int64_t(Expected)) << "frames until the song ended, against the " << Source;
        } else {
          EXPECT_EQ(R.EndedAt, Expected < R.Frames ? int64_t(Expected) : -1)
              << "ended before " << R.Frames << " frames; the " << Source << " ends at " << Expected;
        }
        if (Mode == 0 && SSE)
          std::cout << "[ render ] " << Case.Module << ": " << Expected << " frames (" << Source << "), peak "
                    << R.Peak << " of " << R.Bound << " allowed (" << R.PeakVoices << " voices)\n";
      }
  }
}

} // namespace

}  // namespace RenderFixturesTest
