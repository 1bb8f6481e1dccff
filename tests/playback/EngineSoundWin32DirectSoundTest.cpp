// The ring output on the fake device: the open steps and their failures, the device name by GUID, the feed step that follows the cursor, the played position and heard snapshot under the cursor, and the feed thread against the engine lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PlayerSongBuilder.h"
#include "foundation/QuvaGUIDTools.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSoundWin32DirectSound.h"
#include "song/EngineTrack.h"

namespace EngineSoundWin32DirectSoundTest {

using namespace Platform;

namespace {

std::string GUIDText(const TGUID& G) {
  TGUID T;
  T.D1 = G.D1;
  T.D2 = G.D2;
  T.D3 = G.D3;
  std::memcpy(T.D4, G.D4, sizeof(T.D4));
  return QuvaGUIDTools::GUIDToString(T);
}

struct TFixture {
  TFakeDirectSoundSystem System;
  TEngineTrackMixer Mixer{nullptr};
  TEngineSoundWin32DirectSound Sound{&Mixer, &System};
  explicit TFixture(bool Thread = false) {
    System.Devices.push_back({SoundGUIDFromName("Card"), " Card\n"});
    Sound.FeedThreadEnabled = Thread;
  }
  TFakeDirectSoundRing& Ring() { return *System.LastRing; }
};

bool WaitFor(const std::function<bool()>& Condition) {
  for (int32_t I = 0; I < 1000; ++I) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

} // namespace

TEST(EngineSoundWin32DirectSound, OpensTheChosenDeviceWithAPriorityLevelAndALoopingRing) {
  TFixture F;
  EXPECT_EQ(F.Sound.APIName, "DirectSound");
  EXPECT_EQ(F.Sound.RequestedDeviceIndex, -1);
  EXPECT_EQ(TEngineSoundWin32DirectSound::OutputMode, 17);
  ASSERT_TRUE(F.Sound.Start());
  EXPECT_TRUE(F.System.LastWasDefault);
  EXPECT_EQ(F.Sound.DeviceName, ""); // the default device has no entry
  EXPECT_EQ(F.System.LastLevel, dsLevelPriority);
  EXPECT_EQ(F.System.LastSecondaryDesc.Flags, 0x180A0u);
  EXPECT_EQ(F.Sound.BlockBytes, 13248);
  EXPECT_EQ(F.Sound.RingBytes, 52992);
  EXPECT_EQ(F.System.LastSecondaryDesc.BufferBytes, 52992u);
  EXPECT_TRUE(F.Ring().IsPlaying());
  EXPECT_EQ(F.System.LiveObjects.load(), 3); // device, primary and secondary buffer
  F.Sound.Stop();
  EXPECT_EQ(F.System.LiveObjects.load(), 0);

  F.Sound.RequestedDeviceGUID = GUIDText(F.System.Devices[0].Guid);
  F.Sound.RequestedChannels = 1;
  F.Sound.RequestedBits = 8;
  ASSERT_TRUE(F.Sound.Start());
  EXPECT_FALSE(F.System.LastWasDefault);
  EXPECT_EQ(F.System.LastGuid, F.System.Devices[0].Guid);
  EXPECT_EQ(F.Sound.DeviceName, "Card");
  EXPECT_FALSE(F.Sound.SignedOutput); // 8-bit samples are unsigned
  EXPECT_EQ(F.Ring().GetFormat().FormatTag, wfPCM);
  EXPECT_EQ(F.Ring().GetFormat().BlockAlign, 1);
  EXPECT_EQ(F.Sound.BlockBytes, 3312);
}

// The ring is to be read half a block at a time at most (a power of two); a device
// that reads more than half a block at a time is noted for the user.
TEST(EngineSoundWin32DirectSound, AsksForPeriodsOfHalfABlockAndNotesADeviceThatTakesMore) {
  const struct {
    int32_t LengthMs;
    uint32_t Least, Asked;
    bool Noted;
  } Cases[] = {{10, 0, 128, false}, {75, 0, 1024, false}, {10, 512, 128, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.LengthMs << " ms, device least " << C.Least);
    TFixture F;
    F.System.LeastPeriod = C.Least;
    F.Sound.RequestedBufferLengthMs = C.LengthMs;
    F.Sound.RequestedBufferCount = 2;
    ASSERT_TRUE(F.Sound.Start());
    EXPECT_EQ(F.System.LastSecondaryDesc.PeriodFrames, C.Asked);
    EXPECT_EQ(F.Ring().GetPeriodFrames(), std::max(C.Asked, C.Least));
    EXPECT_EQ(!F.Sound.DeviceNotice.empty(), C.Noted) << F.Sound.DeviceNotice;
  }
}

TEST(EngineSoundWin32DirectSound, AnyFailingOpenStepFailsTheStartAndReleasesWhatItMade) {
  const struct {
    uint32_t TFakeDirectSoundSystem::*Answer;
    const char* Step;
  } Steps[] = {
      {&TFakeDirectSoundSystem::CreateResult, "create"},        {&TFakeDirectSoundSystem::CapsResult, "caps"},
      {&TFakeDirectSoundSystem::EnumerateResult, "enumerate"},  {&TFakeDirectSoundSystem::CooperativeResult, "level"},
      {&TFakeDirectSoundSystem::PrimaryResult, "primary"},      {&TFakeDirectSoundSystem::SetFormatResult, "format"},
      {&TFakeDirectSoundSystem::SecondaryResult, "secondary"},
  };
  for (const auto& S : Steps) {
    TFixture F;
    F.System.*S.Answer = dsErrGeneric;
    EXPECT_FALSE(F.Sound.Start()) << S.Step;
    EXPECT_FALSE(F.Sound.Opened) << S.Step;
    F.System.*S.Answer = dsOK;
    EXPECT_TRUE(F.Sound.Start()) << S.Step; // a later start succeeds
    F.Sound.Stop();
    EXPECT_EQ(F.System.LiveObjects.load(), 0) << S.Step;
  }
  TFixture F;
  F.Sound.RequestedDeviceGUID = GUIDText(SoundGUIDFromName("Unplugged"));
  EXPECT_FALSE(F.Sound.Start());
  F.Sound.RequestedDeviceGUID = "not a GUID"; // the zero GUID: the default device
  EXPECT_TRUE(F.Sound.Start());
  EXPECT_TRUE(F.System.LastWasDefault);
}

// 4 blocks of 3312 frames of 16-bit stereo: the block under the cursor, the
// played frame, whether the feed step fills the next block, and how long the
// feed thread then waits: until the cursor leaves the block to be filled next
// (at most a buffer's 75 ms) and a quarter of a buffer more; the poll interval
// for less than a frame.
TEST(EngineSoundWin32DirectSound, TheFeedStepFillsTheBlockTheCursorHasLeft) {
  const struct {
    uint32_t Cursor;
    int32_t CurrentBlock;
    int64_t Played;
    int32_t Index;
    bool Fills;
    int32_t Delay;
  } Cases[] = {
      {0, 0, 0, 0, false, 93},        {13247, 0, 3311, 0, false, 10}, {13248, 0, 3312, 1, true, 93},
      {20000, 1, 5000, 1, false, 55}, {20000, 2, 5000, 1, true, 0},   {52988, 3, 13247, 3, false, 19},
      {52988, 0, 13247, 3, true, 0},  {0, 3, 0, 0, true, 93},
  };
  for (const auto& C : Cases) {
    TFixture F;
    ASSERT_TRUE(F.Sound.Start());
    F.Ring().SetCursor(C.Cursor);
    F.Sound.CurrentBlock = C.CurrentBlock;
    EXPECT_EQ(F.Sound.GetPlayedSamples(), C.Played) << C.Cursor;
    EXPECT_EQ(F.Sound.GetPlayingBufferIndex(), C.Index) << C.Cursor;
    EXPECT_EQ(F.Sound.GetPlayingBufferData(), &F.Sound.Blocks[static_cast<size_t>(C.Index)]->Record->Block);
    F.Sound.Update();
    EXPECT_EQ(F.Sound.RenderedFrames, C.Fills ? 3312 : 0) << C.Cursor << " block " << C.CurrentBlock;
    EXPECT_EQ(F.Sound.CurrentBlock, C.Fills ? (C.CurrentBlock + 1) % 4 : C.CurrentBlock);
    EXPECT_EQ(F.Sound.FeedDelayMs(), C.Delay) << C.Cursor << " block " << C.CurrentBlock;
  }
}

// The cursor moves a quarter block at a time: each block is filled once the
// cursor has left it, one block per move, and the heard snapshot lies in the
// block under the cursor.
TEST(EngineSoundWin32DirectSound, BlocksAreFilledBehindTheCursorAndHeardUnderIt) {
  auto Song = PlayerSongs::MakeSong(ettIT, 1, false);
  TFakeDirectSoundSystem System;
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32DirectSound Sound(&Mixer, &System);
  Sound.FeedThreadEnabled = false;
  Sound.RequestedBufferLengthMs = 10; // 448 frames, a ring of 1792
  ASSERT_TRUE(Sound.Start());
  ASSERT_EQ(Sound.BlockFrames, 448);
  TFakeDirectSoundRing& Ring = *System.LastRing;
  std::vector<int32_t> Starts, FillSteps;
  for (int32_t Step = 0; Step < 40; ++Step) {
    Ring.Advance(112);
    const int32_t Block = Sound.CurrentBlock;
    const int64_t Before = Sound.RenderedFrames;
    Sound.Update();
    Sound.Update();
    if (Sound.RenderedFrames == Before) continue;
    EXPECT_EQ(Sound.RenderedFrames, Before + 448);
    FillSteps.push_back(Step);
    Starts.push_back(Sound.Blocks[static_cast<size_t>(Block)]->Record->StartFrame);
  }
  EXPECT_EQ(FillSteps, (std::vector<int32_t>{3, 7, 11, 15, 19, 23, 27, 31, 35, 39}));
  EXPECT_EQ(Starts, (std::vector<int32_t>{0, 448, 896, 1344, 1792, 2240, 2688, 3136, 3584, 4032}));
  // The cursor is at ring frame 896 + 100, in block 2, which holds mixer
  // frames 2688 to 3135 (no tick among them): its first snapshot is heard.
  Ring.Advance(100);
  const TEngineTrackMixerSnapshot* Heard = Sound.GetCurrentSnapshot();
  EXPECT_EQ(Sound.GetPlayedSamples(), 996);
  EXPECT_EQ(int32_t{Heard->BlockFrame}, 0);
  EXPECT_EQ(Sound.GetSamplesSinceSnapshot(), 100);
  EXPECT_EQ(Sound.GetSongPosition(), 2788);
  Sound.Stop();
  EXPECT_EQ(Mixer.HeardSnapshots, nullptr);
}

TEST(EngineSoundWin32DirectSound, TheFeedThreadRendersNothingWhileTheLockIsHeld) {
  TFixture F(true);
  ASSERT_TRUE(F.Sound.Start());
  TFakeDirectSoundRing& Ring = F.Ring();
  Ring.SetCursor(13248); // in block 1: block 0 is due
  ASSERT_TRUE(WaitFor([&] {
    F.Sound.Lock();
    const bool Done = F.Sound.RenderedFrames == 3312;
    F.Sound.Unlock();
    return Done;
  }));
  F.Sound.Lock();
  Ring.SetCursor(26496); // block 1 is due now
  std::this_thread::sleep_for(std::chrono::milliseconds(60)); // several polls
  EXPECT_EQ(F.Sound.RenderedFrames, 3312);
  F.Sound.Unlock();
  EXPECT_TRUE(WaitFor([&] {
    F.Sound.Lock();
    const bool Done = F.Sound.RenderedFrames == 2 * 3312;
    F.Sound.Unlock();
    return Done;
  }));
  F.Sound.Stop();
  EXPECT_EQ(F.System.LiveObjects.load(), 0);
}

}  // namespace EngineSoundWin32DirectSoundTest
