// Float sample data from a sound bank at any level: what the mixer makes of it stays finite in every resampling mode, and levels above full scale that a mix can hold are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineTypes.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/TimelineSupport.h"
#include "song/EngineTrack.h"
#include "song/MIDIImportBuilder.h"
#include "song/SoundBankBuilder.h"
#include "song/formats/EngineFormatMIDI.h"

namespace FloatSampleLevelTest {

namespace {

// A DLS bank of one instrument whose region plays a 32-bit float wave.
std::string FloatBank(const std::vector<float>& Values) {
  using namespace SoundBankBuilder;
  std::string Data;
  for (float V : Values) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, 4);
    Data += U32(Bits);
  }
  const std::string Format = U16(3) + U16(1) + U32(22050) + U32(22050 * 4) + U16(4) + U16(32);
  const std::string Wave = List("wave", Chunk("fmt ", Format) + Chunk("data", Data));
  const std::string Region = List("rgn ", Chunk("rgnh", U16(0) + U16(127) + U16(0) + U16(127) + U16(0) + U16(0)) +
                                              Chunk("wlnk", U16(0) + U16(0) + U32(1) + U32(0)));
  const std::string Instrument = List("ins ", Chunk("insh", U32(1) + U32(0) + U32(0)) + List("lrgn", Region));
  return Riff("DLS ", Chunk("colh", U32(1)) + List("lins", Instrument) + Chunk("ptbl", U32(8) + U32(1) + U32(0)) +
                          List("wvpl", Wave));
}

// An RMID file: that bank and one long note of its instrument.
std::unique_ptr<TEngineTrack> LoadSong(const std::vector<float>& Wave) {
  using namespace MIDIImportBuilder;
  const std::string Notes = Header(0, 1, 96) + TTrack().On(0, 0, 60, 127).Off(384, 0, 60).Chunk();
  const std::string File =
      SoundBankBuilder::RMID({FloatBank(Wave), SoundBankBuilder::Chunk("data", Notes)});
  auto Song = std::make_unique<TEngineTrack>();
  Song->MIDIImportFullConvert = true;
  TQuvaStream Stream;
  Stream.SetAsString(File);
  if (!LoadRMID(*Song, Stream)) return nullptr;
  return Song;
}

struct TResult {
  bool Finite = true;
  float Peak = 0.0f;
};

// The first 8000 frames at Mode, read from the float buffers with clipping off.
TResult Render(TEngineTrack& Song, int32_t Mode, bool SSE) {
  const bool SavedSSE = EngineTypes::CPUSSE;
  const int32_t SavedProcessors = EngineTypes::ProcessorCount;
  EngineTypes::CPUSSE = SSE;
  EngineTypes::ProcessorCount = 1;
  TEngineTrackMixer Mixer(&Song);
  Mixer.SampleRate = 44100;
  Mixer.FloatOutput = true;
  Mixer.Bits = 32;
  Mixer.Clipping = false;
  Mixer.ResamplingMode = Mode;
  Mixer.ResamplingPoints = 8;
  Mixer.SetBufferLength(1000);
  Mixer.PrepareResampler(true);
  Timelines::StartOnce(Song);
  TResult R;
  for (int32_t Block = 0; Block < 8; ++Block) {
    Mixer.Render(1000, nullptr);
    for (int32_t C = 0; C < 2; ++C)
      for (int32_t I = 0; I < 1000; ++I) {
        const float V = Mixer.Buffers[size_t(C)][size_t(I)];
        R.Finite = R.Finite && std::isfinite(V);
        R.Peak = std::max(R.Peak, std::fabs(V));
      }
  }
  EngineTypes::CPUSSE = SavedSSE;
  EngineTypes::ProcessorCount = SavedProcessors;
  return R;
}

class FloatSampleLevel : public ::testing::Test {
protected:
  void SetUp() override {
    if (!EngineResampling::FASTSINC) EngineResampling::InitUnit();
  }
};

TEST_F(FloatSampleLevel, HugeAndNonFiniteValuesMixFiniteInEveryMode) {
  const float Max = std::numeric_limits<float>::max();
  const float Cycle[] = {Max,  -Max, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 4.0f};
  std::vector<float> Wave;
  for (int32_t I = 0; I < 4000; ++I) Wave.push_back(Cycle[I % 8]);
  auto Song = LoadSong(Wave);
  ASSERT_NE(Song, nullptr);
  const TEngineSample* Sample = Song->GetSample(1);
  ASSERT_NE(Sample, nullptr);
  ASSERT_TRUE(Sample->Float);
  // Every kernel: the table-driven sinc modes of 32 taps and more differ from
  // those of 8 and 16 only in the length of their tables, which take seconds
  // to build.
  for (const bool SSE : {true, false})
    for (const int32_t Mode : {0, 1, 2, 3, 4, 5, 12}) {
      SCOPED_TRACE("mode " + std::to_string(Mode) + (SSE ? ", SSE" : ", plain"));
      const TResult R = Render(*Song, Mode, SSE);
      EXPECT_TRUE(R.Finite);
      EXPECT_GT(R.Peak, 1.0f) << "silent";
      // One voice at gains of at most 1 through kernels that add at most 1.5,
      // with a click-removal tail beside it: far below the 3.4e29 of 1e30.
      EXPECT_LT(R.Peak, 65536.0f * 1.5f * 2.0f);
    }
}

TEST_F(FloatSampleLevel, LevelsAboveFullScaleStayAsTheyAre) {
  // A wave of 4.0 sounds eight times as loud as one of 0.5, not clipped to
  // full scale.
  auto Loud = LoadSong(std::vector<float>(4000, 4.0f));
  auto Quiet = LoadSong(std::vector<float>(4000, 0.5f));
  ASSERT_NE(Loud, nullptr);
  ASSERT_NE(Quiet, nullptr);
  for (int32_t Mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(Mode));
    const TResult A = Render(*Loud, Mode, true);
    const TResult B = Render(*Quiet, Mode, true);
    ASSERT_GT(B.Peak, 0.0f);
    EXPECT_FLOAT_EQ(A.Peak / B.Peak, 8.0f);
  }
}

} // namespace

}  // namespace FloatSampleLevelTest
