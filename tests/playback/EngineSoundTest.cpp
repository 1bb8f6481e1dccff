// The audio output interface: the silent output and mode 240, the open steps and buffer geometry, the heard-snapshot search a driver uses, the song position and the MIDI output requests.
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "playback/output/EngineSoundSDL.h"
#include "song/EngineTrack.h"

namespace EngineSoundTest {

namespace {

bool AllZero(const TEngineTrackMixerSnapshot& R) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(&R);
  for (size_t I = 0; I < sizeof(R); ++I)
    if (Bytes[I] != 0) return false;
  return true;
}

template <typename TOutput> void ExpectSilentOutput(TOutput& Sound) {
  EXPECT_EQ(Sound.DeviceIndex, -1);
  EXPECT_EQ(Sound.RequestedDeviceIndex, 0);
  EXPECT_EQ(Sound.RequestedSampleRate, 44100);
  EXPECT_EQ(Sound.RequestedChannels, 2);
  EXPECT_EQ(Sound.RequestedBits, 16);
  EXPECT_EQ(Sound.RequestedBufferLengthMs, 75);
  EXPECT_EQ(Sound.RequestedBufferCount, 4);
  EXPECT_FALSE(Sound.RequestedFloatOutput);
  EXPECT_TRUE(Sound.RequestedSignedOutput);
  EXPECT_TRUE(Sound.APIName.empty());
  EXPECT_FALSE(Sound.Opened);

  EXPECT_FALSE(Sound.Start());
  EXPECT_FALSE(Sound.Opened);
  EXPECT_TRUE(Sound.IsReady());
  EXPECT_FALSE(Sound.Close());
  Sound.Update(); // the idle step of the song's graph, on a real song
  EXPECT_EQ(Sound.GetPlayedSamples(), 0);
  EXPECT_EQ(Sound.GetPlayingBufferIndex(), -1);
  EXPECT_EQ(Sound.GetPlayingBufferData(), nullptr);
  EXPECT_EQ(Sound.GetCurrentSnapshot(), nullptr);
  EXPECT_EQ(Sound.GetSamplesSinceSnapshot(), 0);
  EXPECT_EQ(Sound.GetSongPosition(), 0);
  EXPECT_EQ(Sound.GetSongPositionMs(), 0);
  auto Copy = std::make_unique<TEngineTrackMixerSnapshot>();
  std::memset(Copy.get(), 0xAB, sizeof(*Copy));
  EXPECT_FALSE(Sound.CopySnapshot(*Copy));
  EXPECT_TRUE(AllZero(*Copy));

  // The lock only counts, and never below 0.
  Sound.Unlock();
  EXPECT_EQ(Sound.GetLockCount(), 0);
  Sound.Lock();
  Sound.Lock();
  EXPECT_EQ(Sound.GetLockCount(), 2);
  Sound.Unlock();
  Sound.Unlock();
  Sound.Unlock();
  EXPECT_EQ(Sound.GetLockCount(), 0);
  Sound.ResetMIDIOutput(); // no MIDI output thread: nothing to ask
  Sound.ResyncMIDIOutput();
  EXPECT_EQ(Sound.GetLockCount(), 0);
}

TEST(EngineSound, TheSilentOutputNeverPlays) {
  TEngineTrack Song;
  TEngineTrackMixer Mixer(&Song);
  TEngineSound Sound(&Mixer);
  EXPECT_EQ(Sound.Mixer, &Mixer);
  ExpectSilentOutput(Sound);
}

TEST(EngineSound, ModeTwoFortyBehavesAsTheSilentOutput) {
  static_assert(std::is_base_of_v<TEngineSound, TEngineSoundSDL>);
  EXPECT_EQ(TEngineSoundSDL::OutputMode, 240);
  TEngineTrack Song;
  TEngineTrackMixer Mixer(&Song);
  TEngineSoundSDL Sound(&Mixer);
  ExpectSilentOutput(Sound);
  TEngineSoundSDL Unbound;
  ExpectSilentOutput(Unbound);
}

// What a driver does with the base: its defaults, an Open that calls the
// base first and then opens its device, a Close that counts, and the heard
// snapshot over a set of buffers at a played position of its choosing.
class TFakeDriver : public TEngineSound {
public:
  explicit TFakeDriver(TEngineTrackMixer* AMixer = nullptr) : TEngineSound(AMixer) { SetDriverDefaults("Fake"); }

  bool Open() override {
    if (!TEngineSound::Open()) return false;
    Opened = true;
    return true;
  }
  bool Close() override {
    if (!Opened) return false;
    Opened = false;
    ++Closes;
    return true;
  }
  int64_t GetPlayedSamples() override { return Played; }
  TEngineTrackMixerSnapshot* GetCurrentSnapshot() override {
    FindHeardSnapshot(GetPlayedSamples(), Buffers);
    return SnapshotCopy.get();
  }
  int32_t GetSongPosition() override { return FindHeardSnapshot(GetPlayedSamples(), Buffers).SongPosition; }
  THeardSnapshot Find() { return FindHeardSnapshot(GetPlayedSamples(), Buffers); }
  // Whether another thread could take the engine lock now.
  bool LockFreeForOthers() {
    bool Free = false;
    std::thread Other([&] {
      Free = EngineLock.try_lock();
      if (Free) EngineLock.unlock();
    });
    Other.join();
    return Free;
  }

  int64_t Played = 0;
  std::vector<const TEngineSoundBufferInfo*> Buffers;
  int32_t Closes = 0;
};

TEST(EngineSound, FramesPerBufferAreRoundedUpToEight) {
  struct Case {
    int32_t Ms, Rate, Frames;
  };
  const Case Cases[] = {
      {75, 44100, 3312}, {10, 8000, 80}, {10, 44100, 448}, {250, 96000, 24000}, {0, 44100, 0},
      // 32-bit wrap of ms x rate: 100000 x 96000 = 9.6e9 wraps to 1010065408.
      {100000, 96000, 1010072}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Ms << " ms at " << C.Rate);
    EXPECT_EQ(TEngineSound::ComputeFramesPerBuffer(C.Ms, C.Rate), C.Frames);
    TFakeDriver Sound; // without a mixer the block is the buffer
    Sound.RequestedBufferLengthMs = C.Ms;
    Sound.RequestedSampleRate = C.Rate;
    EXPECT_TRUE(Sound.Open());
    EXPECT_EQ(Sound.FramesPerBuffer, C.Frames);
    EXPECT_EQ(Sound.BlockFrames, C.Frames);
  }
}

TEST(EngineSound, OpenGivesTheMixerItsFormatAndReadsTheBlockBack) {
  TEngineTrack Song;
  TEngineTrackMixer Mixer(&Song);
  TFakeDriver Sound(&Mixer);
  EXPECT_EQ(Sound.DeviceIndex, 0);
  EXPECT_EQ(Sound.RequestedDeviceIndex, -1);
  EXPECT_EQ(Sound.APIName, "Fake");
  Sound.RequestedSampleRate = 48000;
  Sound.RequestedChannels = 1;
  Sound.RequestedBits = 24;
  Sound.RequestedSignedOutput = false;
  Sound.RequestedBufferLengthMs = 20;
  Sound.RequestedBufferCount = 3;
  Sound.RequestedDeviceIndex = 2;
  Sound.RequestedDeviceGUID = "{00000000-0000-0000-0000-000000000001}";
  Sound.RenderedFrames = 5000;
  ASSERT_TRUE(Sound.Open());
  EXPECT_EQ(Sound.SampleRate, 48000);
  EXPECT_EQ(Sound.Channels, 1);
  EXPECT_EQ(Sound.Bits, 24);
  EXPECT_FALSE(Sound.SignedOutput);
  EXPECT_EQ(Sound.BufferLengthMs, 20);
  EXPECT_EQ(Sound.BufferCount, 3);
  EXPECT_EQ(Sound.DeviceIndex, 2);
  EXPECT_EQ(Sound.DeviceGUID, Sound.RequestedDeviceGUID);
  EXPECT_EQ(Sound.FramesPerBuffer, 960);
  EXPECT_EQ(Sound.RenderedFrames, 0);
  EXPECT_EQ(Mixer.SampleRate, 48000);
  EXPECT_EQ(Mixer.OutputChannels, 1);
  EXPECT_EQ(Mixer.Bits, 24);
  EXPECT_FALSE(Mixer.SignedOutput);
  EXPECT_EQ(Mixer.GetBufferLength(), 960);
  EXPECT_EQ(Mixer.GetBufferBytes(), 960 * 3);
  EXPECT_EQ(Sound.BlockFrames, 960);

  // A buffer of no frames: the mixer keeps a block of one, and that is what
  // the output renders per buffer.
  Sound.RequestedBufferLengthMs = 0;
  ASSERT_TRUE(Sound.Open());
  EXPECT_EQ(Sound.FramesPerBuffer, 0);
  EXPECT_EQ(Sound.BlockFrames, 1);
}

TEST(EngineSound, AnOpenOutputWithUnchangedSettingsIsNotReopened) {
  TFakeDriver Sound;
  EXPECT_TRUE(Sound.SettingsChanged()) << "closed";
  ASSERT_TRUE(Sound.Open());
  EXPECT_FALSE(Sound.SettingsChanged());
  EXPECT_FALSE(Sound.Open());
  EXPECT_TRUE(Sound.Opened);
  EXPECT_EQ(Sound.Closes, 0);

  // Each requested value on its own makes the next Open close and reopen.
  const std::vector<std::pair<const char*, std::function<void(TEngineSound&)>>> Changes = {
      {"device", [](TEngineSound& S) { S.RequestedDeviceIndex = 3; }},
      {"rate", [](TEngineSound& S) { S.RequestedSampleRate = 22050; }},
      {"channels", [](TEngineSound& S) { S.RequestedChannels = 1; }},
      {"bits", [](TEngineSound& S) { S.RequestedBits = 8; }},
      {"float", [](TEngineSound& S) { S.RequestedFloatOutput = true; }},
      {"length", [](TEngineSound& S) { S.RequestedBufferLengthMs = 100; }},
      {"count", [](TEngineSound& S) { S.RequestedBufferCount = 8; }},
      {"GUID", [](TEngineSound& S) { S.RequestedDeviceGUID = "{X}"; }},
      {"signedness", [](TEngineSound& S) { S.RequestedSignedOutput = false; }},
  };
  int32_t Closes = 0;
  for (const auto& [Name, Change] : Changes) {
    SCOPED_TRACE(Name);
    Change(Sound);
    EXPECT_TRUE(Sound.SettingsChanged());
    EXPECT_TRUE(Sound.Open());
    EXPECT_EQ(Sound.Closes, ++Closes);
    EXPECT_FALSE(Sound.SettingsChanged());
  }
}

// Two buffers of a driver's ring and the snapshots the mixer handed them.
struct TRing {
  TEngineTrackMixerSnapshot Snapshots[6]{};
  TEngineSoundBufferInfo Buffers[2];

  // Links Snapshots[First..First+Count-1] into buffer B at the given frames.
  void Link(int32_t B, int32_t First, std::initializer_list<int32_t> Frames) {
    TEngineTrackMixerSnapshot* Previous = nullptr;
    int32_t I = First;
    for (int32_t Frame : Frames) {
      Snapshots[I].BlockFrame = Frame;
      Snapshots[I].MixerPosition = 100000 * (I + 1);
      Snapshots[I].Row = static_cast<uint8_t>(I + 1); // tells the copies apart
      if (Previous != nullptr)
        Previous->NextInBlock = &Snapshots[I];
      else
        Buffers[B].Block.Snapshots = &Snapshots[I];
      Previous = &Snapshots[I];
      ++I;
    }
  }
};

TEST(EngineSound, TheHeardSnapshotIsTheLatestNotAfterThePlayedPosition) {
  auto Ring = std::make_unique<TRing>();
  Ring->Buffers[0].StartFrame = 1000;
  Ring->Link(0, 0, {0, 300, 500});    // times 1000, 1300, 1500
  Ring->Buffers[1].StartFrame = 1400;
  Ring->Link(1, 3, {100, 100, 600});  // times 1500, 1500, 2000
  TFakeDriver Sound;
  Sound.Buffers = {&Ring->Buffers[0], nullptr, &Ring->Buffers[1]};

  struct Case {
    int64_t Played;
    int32_t Index; // of the heard snapshot, -1 none
    int32_t Since;
  };
  const Case Cases[] = {
      {999, -1, 0},   {1000, 0, 0},   {1299, 0, 299}, {1300, 1, 0},
      {1499, 1, 199}, // three snapshots at 1500: the later buffer's later one wins
      {1500, 4, 0},   {1999, 4, 499}, {2000, 5, 0},   {int64_t{1} << 40, 5, static_cast<int32_t>((int64_t{1} << 40) - 2000)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Played);
    Sound.Played = C.Played;
    const auto Heard = Sound.Find();
    if (C.Index < 0) {
      EXPECT_EQ(Heard.Snapshot, nullptr);
      EXPECT_EQ(Heard.SamplesSince, 0);
      EXPECT_EQ(Heard.SongPosition, 0);
      continue;
    }
    EXPECT_EQ(Heard.Snapshot, &Ring->Snapshots[C.Index]);
    EXPECT_EQ(Heard.SamplesSince, C.Since);
    EXPECT_EQ(Heard.SongPosition, static_cast<int32_t>(static_cast<uint32_t>(C.Since) + 100000u * (C.Index + 1)));
    EXPECT_EQ(Sound.GetSamplesSinceSnapshot(), C.Since) << "the base: song position less the mixer position";
    EXPECT_EQ(Sound.GetCurrentSnapshot()->Row, C.Index + 1);
  }
}

TEST(EngineSound, ADriverAlwaysHasASnapshotToCopy) {
  auto Ring = std::make_unique<TRing>();
  Ring->Buffers[0].StartFrame = 1000;
  Ring->Link(0, 0, {0});
  TFakeDriver Sound;
  Sound.Buffers = {&Ring->Buffers[0]};
  ASSERT_TRUE(Sound.Open());
  auto Copy = std::make_unique<TEngineTrackMixerSnapshot>();

  // Before the first snapshot is heard: an all-zero record, and true.
  Sound.Played = 500;
  std::memset(Copy.get(), 0xAB, sizeof(*Copy));
  EXPECT_TRUE(Sound.CopySnapshot(*Copy));
  EXPECT_TRUE(AllZero(*Copy));
  Sound.Played = 1200;
  EXPECT_TRUE(Sound.CopySnapshot(*Copy));
  EXPECT_EQ(Copy->Row, 1);
  // Played position back before every snapshot: the copy keeps the last one.
  Sound.Played = 10;
  EXPECT_TRUE(Sound.CopySnapshot(*Copy));
  EXPECT_EQ(Copy->Row, 1);
  // A new open starts from zeros again.
  Sound.RequestedSampleRate = 48000;
  ASSERT_TRUE(Sound.Open());
  EXPECT_TRUE(Sound.CopySnapshot(*Copy));
  EXPECT_TRUE(AllZero(*Copy));
}

// T = StartFrame + BlockFrame in 32 bits, widened with sign; the search
// starts from time 0, so a time that wrapped negative is never heard, and a
// time of exactly 0 is.
TEST(EngineSound, SnapshotTimesWrapIn32Bits) {
  auto Ring = std::make_unique<TRing>();
  Ring->Buffers[0].StartFrame = INT32_MAX - 10;
  Ring->Link(0, 0, {5, 20}); // INT32_MAX - 5, and a wrap to INT32_MIN + 9
  Ring->Buffers[1].StartFrame = -100;
  Ring->Link(1, 2, {100});   // time 0
  TFakeDriver Sound;
  Sound.Buffers = {&Ring->Buffers[0]};
  Sound.Played = int64_t{INT32_MAX} + 100;
  EXPECT_EQ(Sound.Find().Snapshot, &Ring->Snapshots[0]);
  Sound.Buffers = {&Ring->Buffers[1]};
  Sound.Played = 0;
  EXPECT_EQ(Sound.Find().Snapshot, &Ring->Snapshots[2]);
  // The song position keeps only the low 32 bits of the mixer position.
  Ring->Snapshots[2].MixerPosition = (int64_t{1} << 32) + 7;
  Sound.Played = 3;
  EXPECT_EQ(Sound.Find().SongPosition, 10);
}

// The position in milliseconds reads the song position as unsigned.
TEST(EngineSound, SongPositionInMilliseconds) {
  class TPositionOutput : public TEngineSound {
  public:
    int32_t GetSongPosition() override { return Position; }
    int32_t Position = 0;
  };
  struct Case {
    int32_t Position, Rate;
    int64_t Ms;
  };
  const Case Cases[] = {
      {44100, 44100, 1000}, {44099, 44100, 999}, {-1, 44100, 97391548}, {INT32_MIN, 48000, 44739242},
      {12345, 0, 0},        {1000, -1000, -1000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Position << " at " << C.Rate);
    TPositionOutput Sound;
    Sound.Position = C.Position;
    Sound.SampleRate = C.Rate;
    EXPECT_EQ(Sound.GetSongPositionMs(), C.Ms);
  }
}

class TFakeMIDIOutput : public TEngineMIDIOutputRequests {
public:
  explicit TFakeMIDIOutput(TEngineSound& ASound, bool AThrows) : Sound(ASound), Throws(AThrows) {}
  void RequestAllNotesOff() override { Record("notes off"); }
  void RequestResync() override { Record("resync"); }

  std::vector<std::string> Calls;
  std::vector<int32_t> LockCounts;

private:
  void Record(const char* Call) {
    Calls.push_back(Call);
    LockCounts.push_back(Sound.GetLockCount());
    if (Throws) throw std::runtime_error("device gone");
  }
  TEngineSound& Sound;
  bool Throws;
};

TEST(EngineSound, MIDIRequestsRunUnderTheLockAndSurviveExceptions) {
  for (bool Throws : {false, true}) {
    SCOPED_TRACE(Throws ? "throwing" : "quiet");
    TFakeDriver Sound;
    TFakeMIDIOutput MIDI(Sound, Throws);
    Sound.MIDIOutputThread = &MIDI;
    Sound.ResetMIDIOutput();
    Sound.ResyncMIDIOutput();
    EXPECT_EQ(MIDI.Calls, (std::vector<std::string>{"notes off", "resync"}));
    EXPECT_EQ(MIDI.LockCounts, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Sound.GetLockCount(), 0);
    EXPECT_TRUE(Sound.LockFreeForOthers());
  }
}

} // namespace

}  // namespace EngineSoundTest
