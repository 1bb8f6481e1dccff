// The track mixer's render loop: tick lengths, segments cut at ticks and plugin events, the global volume ramp and its delay line, whole blocks.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "PlayerSongBuilder.h"
#include "TimelineSupport.h"
#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace TrackMixerRenderTest {

namespace {

std::unique_ptr<TEngineTrack> StartedSong(TEngineTrackType Type = ettIT) {
  auto Song = PlayerSongs::MakeSong(Type, 4);
  Timelines::StartOnce(*Song);
  return Song;
}

struct TCursors {
  explicit TCursors(TEngineTrackMixer& Mixer) {
    for (int32_t I = 0; I < Mixer.InternalChannels; ++I) Pointers[I] = Mixer.Buffers[static_cast<size_t>(I)].data();
  }
  float* Pointers[TEngineTrackMixer::MaxInternalChannels] = {};
};

// One segment of Frames frames over a song whose global volume starts at
// Current and moves by Step towards Target; the factors it used.
std::vector<float> VolumeFactors(float Current, float Target, float Step, int32_t Frames, int64_t Latency,
                                 TEngineTrack* SongOut = nullptr) {
  auto Song = StartedSong();
  TEngineTrackMixer Mixer(Song.get());
  Mixer.Latency = Latency;
  Song->GlobalVolumeCurrent = Current;
  Song->GlobalVolumeTarget = Target;
  Song->GlobalVolumeStep = Step;
  Mixer.TickFramesLeft = Frames;
  TCursors Cursors(Mixer);
  EXPECT_EQ(Mixer.RenderSegment(0, Frames, Cursors.Pointers, Frames), Frames);
  if (SongOut != nullptr) {
    SongOut->GlobalVolumeCurrent = Song->GlobalVolumeCurrent;
    SongOut->GlobalVolumeStep = Song->GlobalVolumeStep;
  }
  return {Mixer.VolumeRamp.begin(), Mixer.VolumeRamp.begin() + Frames};
}

} // namespace

// A tick of 882.5 frames (rows-per-beat timing at 44125 Hz: 60 x 44125 /
// (125 x 4 x 6)) lasts 882 and 883 frames in turn.
TEST(TrackMixerRender, FractionalTickLengthsAlternate) {
  auto Song = PlayerSongs::MakeSong(ettOXV, 1);
  Song->RowsPerBeat = 4;
  Timelines::StartOnce(*Song);
  TEngineTrackMixer Mixer(Song.get());
  Song->SetMixingRate(44125);
  std::vector<int64_t> Lengths;
  for (int32_t I = 0; I < 6; ++I) {
    Mixer.ProcessTick();
    Lengths.push_back(Mixer.TickFrames);
    EXPECT_EQ(Mixer.TickFramesLeft, Mixer.TickFrames);
  }
  EXPECT_EQ(Lengths, (std::vector<int64_t>{882, 883, 882, 883, 882, 883}));
}

// An event due at frame 100 of a 256-frame tick ends the first segment there;
// once due (time 0) it is delivered before the next segment, which runs to the
// tick's end.
TEST(TrackMixerRender, PluginEventsCutSegments) {
  auto Song = StartedSong();
  TEngineTrackMixer Mixer(Song.get());
  const int32_t Index =
      Song->ModularManager->AddOperator(std::make_unique<TEngineModularPluginOperator>(Song.get()));
  auto* Operator = static_cast<TEngineModularPluginOperator*>(Song->ModularManager->GetOperator(Index));
  Operator->InputOffset = 100;
  Song->QueuePluginParameter(Operator, 0, 0.5f);
  ASSERT_EQ(Song->GetNextPluginEventTime(), 100);

  Mixer.TickFramesLeft = 256;
  TCursors Cursors(Mixer);
  EXPECT_EQ(Mixer.RenderSegment(0, Mixer.TickFramesLeft, Cursors.Pointers, 1024), 100);
  EXPECT_EQ(Mixer.TickFramesLeft, 156);
  EXPECT_EQ(Song->GetNextPluginEventTime(), 0);
  EXPECT_EQ(Mixer.RenderSegment(100, Mixer.TickFramesLeft, Cursors.Pointers, 1024), 156);
  EXPECT_EQ(Mixer.TickFramesLeft, 0);
  EXPECT_EQ(Song->GetNextPluginEventTime(), std::numeric_limits<int64_t>::max());
  // The cursors moved on over both segments.
  EXPECT_EQ(Cursors.Pointers[0], Mixer.Buffers[0].data() + 256);

  // A segment is also cut at the block's end, and is empty past it.
  Mixer.TickFramesLeft = 500;
  TCursors Fresh(Mixer);
  EXPECT_EQ(Mixer.RenderSegment(1000, 500, Fresh.Pointers, 1024), 24);
  EXPECT_EQ(Mixer.RenderSegment(1100, 476, Fresh.Pointers, 1024), 0);
}

TEST(TrackMixerRender, GlobalVolumeRamps) {
  struct TCase {
    const char* Name;
    float Current, Target, Step;
    float LastFactor;   // the factor of frame 999
    float EndCurrent;   // GlobalVolumeCurrent after the segment
    int32_t StepAfter;  // 0 kept, 1 cleared, 2 either (the sum lands on the target within rounding)
  };
  const TCase Cases[] = {
      {"rising to its target", 0.5f, 1.0f, 0.5f / 1000, 1.0f, 1.0f, 2},
      {"rising, still below", 0.5f, 1.0f, 0.25f / 1000, 0.75f, 0.75f, 0},
      {"rising past its target", 0.5f, 1.0f, 0.6f / 1000, 1.1f, 1.0f, 1},
      {"falling past its target", 1.0f, 0.25f, -1.0f / 1000, 0.0f, 0.25f, 1},
      {"falling, still above", 1.0f, 0.25f, -0.5f / 1000, 0.5f, 0.5f, 0},
      {"still", 0.75f, 0.75f, 0.0f, 0.75f, 0.75f, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineTrack After;
    const std::vector<float> Factors = VolumeFactors(Case.Current, Case.Target, Case.Step, 1000, 0, &After);
    EXPECT_NEAR(Factors[0], Case.Current + Case.Step, 1e-6); // the first frame already carries a step
    EXPECT_NEAR(Factors[999], Case.LastFactor, 1e-4);
    EXPECT_NEAR(After.GlobalVolumeCurrent, Case.EndCurrent, 1e-4);
    if (Case.StepAfter == 1) {
      EXPECT_EQ(After.GlobalVolumeStep, 0.0f);
    } else if (Case.StepAfter == 0) {
      EXPECT_EQ(After.GlobalVolumeStep, Case.Step);
    }
  }
}

// With a graph delay of 300 frames the output follows the same factors 300
// frames later; before that it hears the delay line's silence.
TEST(TrackMixerRender, GlobalVolumeFollowsTheGraphDelay) {
  const std::vector<float> Direct = VolumeFactors(0.5f, 1.0f, 0.5f / 1000, 1000, 0);
  const std::vector<float> Delayed = VolumeFactors(0.5f, 1.0f, 0.5f / 1000, 1000, 300);
  for (int32_t I = 0; I < 300; ++I) ASSERT_EQ(Delayed[static_cast<size_t>(I)], 0.0f) << I;
  for (int32_t I = 300; I < 1000; ++I) ASSERT_EQ(Delayed[static_cast<size_t>(I)], Direct[static_cast<size_t>(I - 300)]) << I;
}

// A block runs ticks at their boundaries and carries the rest of a tick into
// the next block; the position counts every frame.
TEST(TrackMixerRender, BlocksCarryTheTick) {
  auto Song = StartedSong(); // 125 BPM at 44100 Hz: 882 frames per tick
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SetBufferLength(1024);
  Mixer.FloatOutput = true;
  Mixer.UpdateFormat();
  EXPECT_FALSE(Mixer.Rendered.load());
  ASSERT_TRUE(Mixer.RenderBlock(nullptr));
  EXPECT_TRUE(Mixer.Rendered.load());
  EXPECT_EQ(Mixer.RenderedFrames.load(), 1024);
  EXPECT_EQ(Mixer.TickFrames, 882);
  EXPECT_EQ(Mixer.TickFramesLeft, 2 * 882 - 1024);
  EXPECT_EQ(Song->Mixer, &Mixer);
  std::vector<uint8_t> Out(static_cast<size_t>(Mixer.GetBufferBytes()));
  ASSERT_TRUE(Mixer.FillBuffer(Out.data(), nullptr));
  EXPECT_EQ(Mixer.RenderedFrames.load(), 2048);
  EXPECT_EQ(Mixer.TickFramesLeft, 3 * 882 - 2048);
  Mixer.ResetPosition();
  EXPECT_EQ(Mixer.RenderedFrames.load(), 0);
  EXPECT_FALSE(Mixer.Rendered.load());
}

}  // namespace TrackMixerRenderTest
