// Whole songs through the track mixer: block gain, snapshots recorded by the render loop, and a render loop that allocates nothing once warm.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "PlayerSongBuilder.h"
#include "foundation/EngineTypes.h"
#include "TimelineSupport.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "song/AllocationCounter.h"
#include "song/EngineTrack.h"

namespace TrackMixerSongTest {

namespace {

// Four channels, each starting a looped note of its own sample on row 0.
std::unique_ptr<TEngineTrack> LoopingSong() {
  auto Song = PlayerSongs::MakeSong(ettS3M, 4, false);
  for (int32_t Slot = 1; Slot <= 4; ++Slot) {
    PlayerSongs::TSampleSetup Setup;
    Setup.Length = 256;
    Setup.Loop = true;
    Setup.LoopStart = 16;
    Setup.LoopEnd = 256;
    Setup.C5Speed = 8363 + 1000 * static_cast<uint32_t>(Slot);
    PlayerSongs::AddSample(*Song, Slot, Setup);
    PlayerSongs::PutCell(*Song, 0, 0, Slot - 1, PlayerSongs::Cell(static_cast<uint8_t>(48 + 5 * Slot), static_cast<uint8_t>(Slot)));
  }
  Timelines::StartOnce(*Song);
  return Song;
}

// The first Blocks blocks of 1024 float frames of the song, left and right.
std::vector<float> RenderSong(TEngineTrack& Song, int32_t Blocks, float Gain = 1.0f) {
  TEngineTrackMixer Mixer(&Song);
  Mixer.Gain = Gain;
  Mixer.SetBufferLength(1024);
  std::vector<float> Out;
  for (int32_t B = 0; B < Blocks; ++B) {
    Mixer.RenderBlock(nullptr);
    Out.insert(Out.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + 1024);
    Out.insert(Out.end(), Mixer.Buffers[1].begin(), Mixer.Buffers[1].begin() + 1024);
  }
  return Out;
}

double Energy(const std::vector<float>& Samples) {
  double Sum = 0.0;
  for (float S : Samples) Sum += static_cast<double>(S) * S;
  return Sum;
}

// The frames of a block's snapshots, in list order.
std::vector<int32_t> BlockFrames(const TEngineTrackMixerBlockInfo& Block) {
  std::vector<int32_t> Frames;
  for (const TEngineTrackMixerSnapshot* S = Block.Snapshots; S != nullptr; S = S->NextInBlock) Frames.push_back(S->BlockFrame);
  return Frames;
}

// Renders short blocks until the current tick has Left frames to go.
void BringTickTo(TEngineTrackMixer& Mixer, int64_t Left) {
  while (Mixer.TickFramesLeft != Left)
    Mixer.Render(static_cast<int32_t>(Mixer.TickFramesLeft > Left ? Mixer.TickFramesLeft - Left : Mixer.TickFramesLeft),
                 nullptr);
}

// A song of ticks of 500 frames (tempo 250 at 50000 Hz) in a mixer of
// 1024-frame blocks, one block in.
struct TFiveHundredFrameTicks {
  TFiveHundredFrameTicks() : Song(LoopingSong()) {
    Song->InitialTempo = 250;
    Timelines::StartOnce(*Song);
    Mixer = std::make_unique<TEngineTrackMixer>(Song.get());
    Mixer->SampleRate = 50000;
    Mixer->SetBufferLength(1024);
    Mixer->RenderBlock(nullptr);
  }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TEngineTrackMixer> Mixer;
};

// The largest magnitude of frames [From, To) of a buffer, compared as
// sign-stripped bit patterns.
float LargestMagnitude(const std::vector<float>& Buffer, int32_t From, int32_t To) {
  uint32_t Largest = 0;
  for (int32_t I = From; I < To; ++I)
    Largest = std::max(Largest, std::bit_cast<uint32_t>(Buffer[static_cast<size_t>(I)]) & 0x7FFFFFFFu);
  return std::bit_cast<float>(Largest);
}

} // namespace

// The block gain is the mixer's gain times the song's mixing volume / 128:
// 128 at gain 1.0 leaves the mix as it is, 64 halves it, and the output gain
// scales it as well.
TEST(TrackMixerSong, BlockGain) {
  auto Full = LoopingSong();
  Full->MixingVolume = 128;
  const std::vector<float> Reference = RenderSong(*Full, 4);
  ASSERT_GT(Energy(Reference), 1.0) << "the song must be heard";

  struct TCase {
    int32_t MixingVolume;
    float Gain;
    float Factor;
  };
  for (const TCase& Case : {TCase{64, 1.0f, 0.5f}, TCase{128, 0.25f, 0.25f}, TCase{32, 2.0f, 0.5f}}) {
    SCOPED_TRACE(Case.MixingVolume);
    auto Song = LoopingSong();
    Song->MixingVolume = Case.MixingVolume;
    const std::vector<float> Scaled = RenderSong(*Song, 4, Case.Gain);
    ASSERT_EQ(Scaled.size(), Reference.size());
    for (size_t I = 0; I < Scaled.size(); ++I)
      ASSERT_NEAR(Scaled[I], Reference[I] * Case.Factor, 1e-6f + 1e-5f * std::fabs(Reference[I])) << I;
  }
}

// Ticks of 500 frames (tempo 250 at 50000 Hz) with 300 frames of the current
// tick left: a block of 1024 frames records snapshots at 0, 300, 800 and
// 1023, and without latency each is heard in its own block at that frame.
// Without a block record nothing is recorded.
TEST(TrackMixerSong, SnapshotsOfABlock) {
  TFiveHundredFrameTicks Ticks;
  TEngineTrackMixer& Mixer = *Ticks.Mixer;
  ASSERT_EQ(Mixer.TickFrames, 500);
  EXPECT_EQ(Mixer.PendingSnapshots, nullptr);
  EXPECT_EQ(Mixer.HeardSnapshots, nullptr);

  BringTickTo(Mixer, 300);
  TEngineTrackMixerBlockInfo Block;
  const int64_t Start = Mixer.RenderedFrames.load();
  Mixer.RenderBlock(&Block);
  EXPECT_EQ(BlockFrames(Block), (std::vector<int32_t>{0, 300, 800, 1023}));
  EXPECT_EQ(Block.Snapshots->MixerPosition, Start);
  EXPECT_EQ(Block.Snapshots->NextInBlock->MixerPosition, Start + 300);
  EXPECT_EQ(Block.Playing, 1);

  // The same record used again gives its old snapshots back first.
  Mixer.RenderBlock(&Block);
  EXPECT_EQ(BlockFrames(Block).front(), 0);
  EXPECT_EQ(BlockFrames(Block).back(), 1023);
}

// The output meters on both paths (the SSE one measures them while the
// segment is written, the plain one after the block gain): segments 0..299,
// 300..799 and 800..1023 of a block, each snapshot showing the peaks of the
// segment before it, the block the largest of all.
TEST(TrackMixerSong, OutputPeaksOfEachSegment) {
  const bool SavedSSE = EngineTypes::CPUSSE;
  for (const bool SSE : {true, false}) {
    SCOPED_TRACE(SSE ? "SSE" : "plain");
    EngineTypes::CPUSSE = SSE;
    TFiveHundredFrameTicks Ticks;
    TEngineTrackMixer& Mixer = *Ticks.Mixer;
    Mixer.Gain = 0.75f;
    Mixer.MetersEnabled = Mixer.OutputMetersEnabled = 1;
    BringTickTo(Mixer, 300);
    TEngineTrackMixerBlockInfo Block;
    Mixer.RenderBlock(&Block);
    const std::vector<float>& Left = Mixer.Buffers[0];
    const std::vector<float>& Right = Mixer.Buffers[1];
    ASSERT_GT(LargestMagnitude(Left, 0, 1024), 0.0f) << "the song must be heard";
    EXPECT_EQ(Block.PeakLeft, LargestMagnitude(Left, 0, 1024));
    EXPECT_EQ(Block.PeakRight, LargestMagnitude(Right, 0, 1024));
    EXPECT_EQ(Mixer.PeakLeft, LargestMagnitude(Left, 800, 1024));
    EXPECT_EQ(Mixer.PeakRight, LargestMagnitude(Right, 800, 1024));
    const TEngineTrackMixerSnapshot* AtTick = Block.Snapshots->NextInBlock;
    ASSERT_EQ(AtTick->BlockFrame, 300);
    EXPECT_EQ(AtTick->PeakLeft, LargestMagnitude(Left, 0, 300));
    EXPECT_EQ(AtTick->NextInBlock->PeakRight, LargestMagnitude(Right, 300, 800));
    Mixer.ReleaseBlockSnapshots(Block);
  }
  EngineTypes::CPUSSE = SavedSSE;
}

// With a graph delay of 1500 frames, the state recorded at frame 300 of a
// block is heard in the next block, at frame 776.
TEST(TrackMixerSong, SnapshotsFollowTheLatency) {
  TFiveHundredFrameTicks Ticks;
  TEngineTrackMixer& Mixer = *Ticks.Mixer;
  BringTickTo(Mixer, 300);
  Mixer.Latency = 1500;
  TEngineTrackMixerBlockInfo Blocks[3];
  const int64_t Start = Mixer.RenderedFrames.load();
  for (TEngineTrackMixerBlockInfo& Block : Blocks) Mixer.RenderBlock(&Block);
  // Nothing recorded is heard in the first block, frame 0 of it is heard at
  // 1500 - 1024 = 476 of the second, frame 300 at 776.
  EXPECT_TRUE(BlockFrames(Blocks[0]).empty());
  const std::vector<int32_t> Second = BlockFrames(Blocks[1]);
  ASSERT_GE(Second.size(), 2u);
  EXPECT_EQ(Second[0], 476);
  EXPECT_EQ(Second[1], 776);
  EXPECT_EQ(Blocks[1].Snapshots->NextInBlock->MixerPosition, Start + 300);
}

// Once the snapshot pool and every buffer have grown, blocks allocate nothing
// on the rendering thread.
TEST(TrackMixerSong, NoAllocationOnceWarm) {
  auto Song = LoopingSong();
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SetBufferLength(512);
  TEngineTrackMixerBlockInfo Blocks[4];
  for (int32_t B = 0; B < 16; ++B) Mixer.RenderBlock(&Blocks[B % 4]);
  AllocationCounter::TScope Count;
  for (int32_t B = 0; B < 32; ++B) Mixer.RenderBlock(&Blocks[B % 4]);
  EXPECT_EQ(Count.Bytes(), 0u);
}

}  // namespace TrackMixerSongTest
