// The wave output on the fake device: the format it opens, the device name, the ring of buffers, the played position and its wrap-arounds, the heard snapshot, closing a stalled device, and the feed thread against the engine lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PlayerSongBuilder.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSoundWin32.h"
#include "song/EngineTrack.h"

namespace EngineSoundWin32Test {

using namespace Platform;

namespace {

struct TFixture {
  TFakeWaveOutSystem System;
  TEngineTrackMixer Mixer{nullptr};
  TEngineSoundWin32 Sound{&Mixer, &System};
  explicit TFixture(bool SampleAccurate = true, bool Thread = false) {
    System.Devices.push_back({"  Fake Device\t", 2, SampleAccurate ? woCapsSampleAccurate : 0u});
    Sound.FeedThreadEnabled = Thread;
  }
  TFakeWaveOutDevice& Device() { return *System.LastDevice; }
};

bool WaitFor(const std::function<bool()>& Condition) {
  for (int32_t I = 0; I < 1000; ++I) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

} // namespace

TEST(EngineSoundWin32, ConstructionNamesTheInterfaceAndAsksForTheMapper) {
  TFixture F;
  EXPECT_EQ(F.Sound.APIName, "WaveOut");
  EXPECT_EQ(F.Sound.DeviceIndex, 0);
  EXPECT_EQ(F.Sound.RequestedDeviceIndex, -1);
  EXPECT_EQ(TEngineSoundWin32::OutputMode, 16);
  EXPECT_FALSE(F.Sound.Opened);
  EXPECT_EQ(TEngineSoundWin32Thread::PollInterval(75), 10);
  EXPECT_EQ(TEngineSoundWin32Thread::PollInterval(250), 31);
  EXPECT_EQ(TEngineSoundWin32Thread::PollInterval(1000), 40);
}

// Mono and stereo, 8-bit unsigned, signed PCM and float; float depths above
// 32 bits are 32-bit float as the mixer writes them.
TEST(EngineSoundWin32, OpensTheDeviceInTheFormatTheMixerWrites) {
  const struct {
    int32_t Channels, Bits;
    bool Float;
    uint16_t Tag, DeviceBits, BlockAlign;
    bool Signed;
  } Cases[] = {
      {2, 8, false, wfPCM, 8, 2, false},   {1, 8, false, wfPCM, 8, 1, false},   {2, 16, false, wfPCM, 16, 4, true},
      {1, 16, false, wfPCM, 16, 2, true},  {2, 24, false, wfPCM, 24, 6, true},  {2, 32, false, wfPCM, 32, 8, true},
      {2, 32, true, wfFloat, 32, 8, true}, {1, 32, true, wfFloat, 32, 4, true}, {2, 64, true, wfFloat, 32, 8, true},
  };
  for (const auto& C : Cases) {
    TFixture F;
    F.Sound.RequestedChannels = C.Channels;
    F.Sound.RequestedBits = C.Bits;
    F.Sound.RequestedFloatOutput = C.Float;
    ASSERT_TRUE(F.Sound.Start()) << C.Bits;
    const TWaveFormat& W = F.Device().GetFormat();
    EXPECT_EQ(W.FormatTag, C.Tag) << C.Channels << "x" << C.Bits;
    EXPECT_EQ(W.Channels, C.Channels);
    EXPECT_EQ(W.BitsPerSample, C.DeviceBits);
    EXPECT_EQ(W.BlockAlign, C.BlockAlign);
    EXPECT_EQ(W.AvgBytesPerSec, 44100u * C.BlockAlign);
    EXPECT_EQ(F.Sound.SignedOutput, C.Signed);
    EXPECT_EQ(F.Mixer.SignedOutput, C.Signed);
    EXPECT_EQ(F.Sound.Headers[0]->Header.BufferLength, 3312u * C.BlockAlign);
  }
}

// The device is asked to take at most half a block at a time (a power of two, at
// most 1024 frames); one that takes more than half a block is noted for the user.
TEST(EngineSoundWin32, AsksForPeriodsOfHalfABlockAndNotesADeviceThatTakesMore) {
  const struct {
    int32_t LengthMs, Rate;
    uint32_t Least, Asked;
    bool Noted;
  } Cases[] = {{10, 44100, 0, 128, false},   {20, 44100, 0, 256, false},    {10, 22050, 0, 64, false},
               {10, 192000, 0, 512, false},  {75, 44100, 0, 1024, false},   {250, 48000, 0, 1024, false},
               {10, 44100, 512, 128, true},  {10, 44100, 224, 128, false},  {75, 44100, 2048, 1024, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.LengthMs << " ms at " << C.Rate << ", device least " << C.Least);
    TFixture F;
    F.System.LeastPeriod = C.Least;
    F.Sound.RequestedBufferLengthMs = C.LengthMs;
    F.Sound.RequestedBufferCount = 2;
    F.Sound.RequestedSampleRate = C.Rate;
    ASSERT_TRUE(F.Sound.Start());
    EXPECT_EQ(F.System.PeriodsAsked.back(), C.Asked);
    EXPECT_EQ(F.Device().GetPeriodFrames(), std::max(C.Asked, C.Least));
    EXPECT_EQ(!F.Sound.DeviceNotice.empty(), C.Noted) << F.Sound.DeviceNotice;
    if (C.Noted) {
      EXPECT_NE(F.Sound.DeviceNotice.find(std::to_string(C.Least) + " frames"), std::string::npos);
    }
  }
}

TEST(EngineSoundWin32, NamesTheDeviceAndRetriesASynchronousOne) {
  {
    TFixture F;
    ASSERT_TRUE(F.Sound.Start());
    EXPECT_EQ(F.Sound.DeviceName, "WaveMapper");
    EXPECT_TRUE(F.Sound.SampleAccurate);
  }
  {
    TFixture F;
    F.Sound.RequestedDeviceIndex = 0;
    F.System.OpenResults = {woSync};
    ASSERT_TRUE(F.Sound.Start());
    EXPECT_EQ(F.Sound.DeviceName, "Fake Device");
    EXPECT_EQ(F.System.OpenFlagsSeen, (std::vector<uint32_t>{0, woOpenAllowSync}));
  }
  {
    TFixture F;
    F.Sound.RequestedDeviceIndex = 0;
    F.System.CapsResult = woBadDevice;
    ASSERT_TRUE(F.Sound.Start());
    EXPECT_EQ(F.Sound.DeviceName, "");
    EXPECT_FALSE(F.Sound.SampleAccurate);
  }
  {
    TFixture F;
    F.System.OpenResults = {woAllocated};
    EXPECT_FALSE(F.Sound.Start());
    EXPECT_FALSE(F.Sound.Opened);
    EXPECT_EQ(F.Sound.OpenResult, woAllocated);
    EXPECT_FALSE(F.Sound.Close());
  }
}

// Four buffers of 3312 frames: the heard buffer follows the device through
// the ring, and buffer 0 comes back with the start 13248; the feed thread
// waits until the buffer to be filled next is played (at most a buffer's 75
// ms) and a quarter of a buffer more, or the poll interval where the device
// should have finished it.
TEST(EngineSoundWin32, ThePlayingBufferFollowsTheDeviceThroughTheRing) {
  TFixture F;
  ASSERT_TRUE(F.Sound.Start());
  ASSERT_EQ(F.Sound.FramesPerBuffer, 3312);
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(F.Sound.FeedDelayMs(), 0) << I; // the next buffer is wanted at once
    F.Sound.Update();
  }
  F.Sound.Update(); // every buffer is queued: nothing to fill
  EXPECT_EQ(F.Sound.RenderedFrames, 4 * 3312);
  EXPECT_EQ(F.Sound.NextBuffer, 0);
  const struct {
    uint32_t PlayTo;
    int32_t Updates, Index, StartOfBuffer0, Delay;
  } Steps[] = {
      {0, 0, -1, 0, 93},     {2000, 0, -1, 0, 48},      {3311, 0, -1, 0, 19},      {3312, 0, 1, 0, 0},
      {6623, 0, 1, 0, 0},    {6624, 0, 2, 0, 0},        {9936, 0, 3, 0, 0},        {9936, 1, 3, 13248, 0},
      {13247, 0, 3, 13248, 0}, {13248, 0, 0, 13248, 0},
  };
  uint32_t At = 0;
  for (const auto& S : Steps) {
    F.Device().Advance(S.PlayTo - At);
    At = S.PlayTo;
    for (int32_t U = 0; U < S.Updates; ++U) F.Sound.Update();
    EXPECT_EQ(F.Sound.GetPlayedSamples(), S.PlayTo);
    EXPECT_EQ(F.Sound.GetPlayingBufferIndex(), S.Index) << "at " << S.PlayTo;
    EXPECT_EQ(F.Sound.Headers[0]->Record->StartFrame, S.StartOfBuffer0) << "at " << S.PlayTo;
    EXPECT_EQ(F.Sound.GetPlayingBufferData(),
              S.Index < 0 ? nullptr : &F.Sound.Headers[static_cast<size_t>(S.Index)]->Record->Block);
    EXPECT_EQ(F.Sound.FeedDelayMs(), S.Delay) << "at " << S.PlayTo;
  }
  // Buffer 1 comes next: done at 6624, long played; the feed catches up at once.
  for (int32_t I = 0; I < 3; ++I) F.Sound.Update();
  EXPECT_EQ(F.Sound.NextBuffer, 0);
  EXPECT_EQ(F.Sound.FeedDelayMs(), 93); // buffer 0 again, filled last at 13248
}

// The frame counter wraps at 134217727 frames; a byte counter read as frames
// wraps where 2^32 bytes end, and its wrap is bridged by the buffer length.
TEST(EngineSoundWin32, ThePlayedPositionContinuesOverTheCounterWraps) {
  const struct {
    bool SampleAccurate;
    uint64_t Before, Skip;
    int64_t PlayedBefore, PlayedAfter;
  } Cases[] = {
      {true, 134217000, 727 + 500, 134217000, 134217727 + 500},
      {true, 134217726, 1, 134217726, 134217727},
      {false, 1073741000, 924, 1073741000, 1073744312},      // bytes 4294964000 -> 400: frames 100
      {false, 1073741000, 824 + 5000, 1073741000, 1073746000}, // frames 5000 > 3312: the last position only
      {false, 134217000, 1227, 134217000, 134218227},          // no wrap: a byte counter goes on
  };
  for (const auto& C : Cases) {
    TFixture F(C.SampleAccurate);
    ASSERT_TRUE(F.Sound.Start());
    F.Device().SkipCounter(C.Before);
    EXPECT_EQ(F.Sound.GetPlayedSamples(), C.PlayedBefore);
    F.Device().SkipCounter(C.Skip);
    EXPECT_EQ(F.Sound.GetPlayedSamples(), C.PlayedAfter) << C.Before << " + " << C.Skip;
    EXPECT_EQ(F.Sound.GetPlayedSamples(), C.PlayedAfter);
  }
}

// On a song the heard snapshot is the last one whose time has come: the
// mixer records one at the start and the end of every buffer and one at every
// tick (882 frames at tempo 125).
TEST(EngineSoundWin32, TheHeardSnapshotIsTheLastOneReached) {
  auto Song = PlayerSongs::MakeSong(ettIT, 1, false);
  TFakeWaveOutSystem System;
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32 Sound(&Mixer, &System);
  Sound.FeedThreadEnabled = false;
  ASSERT_TRUE(Sound.Start());
  // Before anything is filled the copy is all zeros, and it is given.
  auto Copy = std::make_unique<TEngineTrackMixerSnapshot>();
  EXPECT_TRUE(Sound.CopySnapshot(*Copy));
  EXPECT_EQ(int64_t{Copy->MixerPosition}, 0); // a packed field: compared by value
  EXPECT_EQ(Sound.GetSongPosition(), 0);
  for (int32_t I = 0; I < 4; ++I) Sound.Update();
  const struct {
    uint32_t PlayTo, Heard; // the device position, the time of the heard snapshot
  } Steps[] = {{0, 0}, {881, 0}, {882, 882}, {3310, 2646}, {3311, 3311}, {3312, 3312}, {5000, 4410}, {13247, 13247}};
  uint32_t At = 0;
  for (const auto& S : Steps) {
    System.LastDevice->Advance(S.PlayTo - At);
    At = S.PlayTo;
    const TEngineTrackMixerSnapshot* Heard = Sound.GetCurrentSnapshot();
    ASSERT_EQ(Heard, Sound.GetCurrentSnapshot());
    EXPECT_EQ(int32_t{Heard->BlockFrame}, static_cast<int32_t>(S.Heard % 3312)) << "at " << S.PlayTo;
    EXPECT_EQ(Sound.GetSamplesSinceSnapshot(), static_cast<int32_t>(S.PlayTo - S.Heard)) << "at " << S.PlayTo;
    const int32_t Position = static_cast<int32_t>(S.PlayTo - S.Heard) + static_cast<int32_t>(Heard->MixerPosition);
    EXPECT_EQ(Sound.GetSongPosition(), Position) << "at " << S.PlayTo;
    EXPECT_EQ(Sound.GetSongPositionMs(), int64_t{Position} * 1000 / 44100);
  }
  Sound.Stop();
  EXPECT_EQ(Mixer.HeardSnapshots, nullptr); // the records went back with the buffers
}

// Closing resets the device first: queued buffers come back at once, even
// from a device that stopped playing, and no unprepare meets a playing one.
TEST(EngineSoundWin32, ClosingAStalledDeviceResetsItBeforeUnpreparing) {
  TFixture F;
  ASSERT_TRUE(F.Sound.Start());
  for (int32_t I = 0; I < 4; ++I) F.Sound.Update();
  F.System.Calls.clear();
  EXPECT_TRUE(F.Sound.Close());
  EXPECT_FALSE(F.Sound.Opened);
  EXPECT_TRUE(F.Sound.Headers.empty());
  std::vector<std::pair<TWaveOutCall, uint32_t>> Expected = {{TWaveOutCall::Reset, woOK}};
  for (int32_t I = 0; I < 4; ++I) Expected.emplace_back(TWaveOutCall::Unprepare, woOK);
  Expected.emplace_back(TWaveOutCall::Close, woOK);
  EXPECT_EQ(F.System.Calls, Expected);
  EXPECT_FALSE(F.Sound.Close());
}

// A second open with the same settings keeps the device; a changed rate
// reopens it; every open device is closed again.
TEST(EngineSoundWin32, ReopensOnlyForChangedSettings) {
  TFixture F;
  ASSERT_TRUE(F.Sound.Start());
  EXPECT_FALSE(F.Sound.Open());
  EXPECT_TRUE(F.Sound.Opened);
  EXPECT_EQ(F.System.OpenFlagsSeen.size(), 1u);
  F.Sound.RequestedSampleRate = 22050;
  EXPECT_TRUE(F.Sound.Open());
  EXPECT_EQ(F.System.OpenFlagsSeen.size(), 2u);
  EXPECT_EQ(F.Mixer.SampleRate, 22050);
  F.Sound.Stop();
  int32_t Opens = static_cast<int32_t>(F.System.OpenFlagsSeen.size()), Closes = 0;
  for (const auto& C : F.System.Calls) Closes += C.first == TWaveOutCall::Close;
  EXPECT_EQ(Opens, 2);
  EXPECT_EQ(Closes, 2);
}

// The feed thread fills the ring by itself, but not while the GUI holds the
// engine lock.
TEST(EngineSoundWin32, TheFeedThreadRendersNothingWhileTheLockIsHeld) {
  TFixture F(true, true);
  ASSERT_TRUE(F.Sound.Start());
  const uint64_t Ring = 4ull * 3312 * 4;
  TFakeWaveOutDevice& Device = F.Device();
  ASSERT_TRUE(WaitFor([&] { return Device.GetWrittenBytes() == Ring; }));
  F.Sound.Lock();
  Device.Advance(3312);
  std::this_thread::sleep_for(std::chrono::milliseconds(60)); // several polls
  EXPECT_EQ(Device.GetWrittenBytes(), Ring);
  EXPECT_EQ(F.Sound.RenderedFrames, 4 * 3312);
  F.Sound.Unlock();
  EXPECT_TRUE(WaitFor([&] { return Device.GetWrittenBytes() == Ring + 3312 * 4; }));
  F.Sound.Stop();
  F.Sound.RequestedBufferCount = 2;
  ASSERT_TRUE(F.Sound.Start()); // the thread runs again for the new device
  TFakeWaveOutDevice& Second = F.Device();
  EXPECT_TRUE(WaitFor([&] { return Second.GetWrittenBytes() == 2ull * 3312 * 4; }));
}

}  // namespace EngineSoundWin32Test
