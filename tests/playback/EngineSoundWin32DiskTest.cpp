// The wave and ring outputs through SDL2 for real: SDL's disk driver writes what it plays to a file, which must hold the song as the mixer renders it offline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "PlayerSongBuilder.h"
#include "TimelineSupport.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "playback/output/EngineSoundWin32.h"
#include "playback/output/EngineSoundWin32DirectSound.h"
#include "song/EngineTrack.h"

namespace EngineSoundWin32DiskTest {

namespace {

// A short song: one looping sample played from the first row.
std::unique_ptr<TEngineTrack> MakeTune() {
  auto Song = PlayerSongs::MakeSong(ettIT, 1, false);
  PlayerSongs::TSampleSetup Setup;
  Setup.Length = 64;
  Setup.Loop = true;
  Setup.LoopEnd = 64;
  PlayerSongs::AddSample(*Song, 1, Setup);
  PlayerSongs::PutCell(*Song, 0, 0, 0, PlayerSongs::Cell(60, 1));
  PlayerSongs::PutCell(*Song, 0, 16, 0, PlayerSongs::Cell(67, 1));
  Timelines::StartOnce(*Song);
  return Song;
}

// Sets an environment variable for this process, and puts it back.
class TScopedEnv {
public:
  TScopedEnv(const char* Name, const std::string& Value) : Name(Name) {
    if (const char* Old = std::getenv(Name)) Previous = Old;
    setenv(Name, Value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (Previous)
      setenv(Name, Previous->c_str(), 1);
    else
      unsetenv(Name);
  }

private:
  const char* Name;
  std::optional<std::string> Previous;
};

constexpr int32_t FrameBytes = 4;      // 16-bit stereo
constexpr int32_t SDLPeriod = 1024;    // frames per SDL device period at buffers of 100 ms
constexpr int32_t ComparedFrames = 66150; // 1.5 s

// The offline render of Song: a fresh mixer, block by block.
std::vector<uint8_t> OfflineRenderOf(std::unique_ptr<TEngineTrack> Song, int32_t BlockFrames, int32_t Frames) {
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SampleRate = 44100;
  Mixer.Bits = 16;
  Mixer.OutputChannels = 2;
  Mixer.SetBufferLength(BlockFrames);
  TEngineTrackMixerBlockInfo Block;
  std::vector<uint8_t> Result;
  std::vector<uint8_t> Data(static_cast<size_t>(Mixer.GetBufferBytes()));
  while (Result.size() < static_cast<size_t>(Frames) * FrameBytes) {
    Mixer.FillBuffer(Data.data(), &Block);
    Result.insert(Result.end(), Data.begin(), Data.end());
  }
  Result.resize(static_cast<size_t>(Frames) * FrameBytes);
  Mixer.ReleaseBlockSnapshots(Block);
  return Result;
}

// The offline render of the tune.
std::vector<uint8_t> OfflineRender(int32_t BlockFrames, int32_t Frames) {
  return OfflineRenderOf(MakeTune(), BlockFrames, Frames);
}

// Plays the tune through Sound with buffers of LengthMs, Count of them, until
// the file holds Frames frames, and returns the file.
std::vector<uint8_t> PlayToDisk(TEngineSound& Sound, const std::string& Path, int64_t Frames, int32_t LengthMs = 100,
                                int32_t Count = 8) {
  Sound.RequestedBufferLengthMs = LengthMs;
  Sound.RequestedBufferCount = Count;
  if (!Sound.Start()) return {};
  for (int32_t Wait = 0; Wait < 2000; ++Wait) {
    std::error_code Error;
    const auto Size = std::filesystem::file_size(Path, Error);
    if (!Error && Size >= static_cast<uint64_t>(Frames) * FrameBytes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Sound.Stop();
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// The file is Silence frames of zeros, then the render. SDL's device thread
// may play whole periods of silence between its start and the first sound:
// returns how many it played, or -1 when no such count makes the file match.
int32_t MatchAfterSilence(const std::vector<uint8_t>& File, const std::vector<uint8_t>& Render, int32_t Silence) {
  for (int32_t Periods = 0; Periods <= 8; ++Periods) {
    const size_t Start = static_cast<size_t>(Silence + Periods * SDLPeriod) * FrameBytes;
    if (File.size() < Start + Render.size()) return -1;
    bool Quiet = true;
    for (size_t I = 0; I < Start && Quiet; ++I) Quiet = File[I] == 0;
    if (!Quiet) return -1;
    if (std::equal(Render.begin(), Render.end(), File.begin() + static_cast<ptrdiff_t>(Start))) return Periods;
  }
  return -1;
}

// A sine held for seconds: a loop of one period played at its own rate, so
// that once the note is under way every frame equals the one a period before
// it. A period of 61 frames (a prime) goes into no length of buffers, rings or
// device periods: a replayed stretch of the ring shows too.
constexpr int32_t SinePeriod = 61;
std::unique_ptr<TEngineTrack> MakeSine() {
  auto Song = PlayerSongs::MakeSong(ettIT, 1, false);
  PlayerSongs::TSampleSetup Setup;
  Setup.Length = SinePeriod;
  Setup.Loop = true;
  Setup.LoopEnd = SinePeriod;
  Setup.C5Speed = 44100;
  TEngineSample& Sample = PlayerSongs::AddSample(*Song, 1, Setup);
  for (int32_t I = 0; I < SinePeriod; ++I)
    Sample.Data[I] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * M_PI * I / SinePeriod))));
  Sample.Prepare(true);
  PlayerSongs::PutCell(*Song, 0, 0, 0, PlayerSongs::Cell(61, 1)); // C-5
  Timelines::StartOnce(*Song);
  return Song;
}

// The breaks in Checked frames of a recording of the sine, from Settle frames
// after its first sound: a hole of silence or a replayed stretch shows as
// frames that differ from the frame a period before them; differences closer
// than four periods to each other are one break. -1 when the recording is
// shorter.
int32_t CountBreaks(const std::vector<uint8_t>& File, int64_t Settle, int64_t Checked) {
  const int64_t Frames = static_cast<int64_t>(File.size()) / FrameBytes;
  const auto Frame = [&](int64_t I) { return File.data() + I * FrameBytes; };
  int64_t First = 0;
  while (First < Frames && std::all_of(Frame(First), Frame(First) + FrameBytes, [](uint8_t B) { return B == 0; }))
    ++First;
  if (First + Settle + Checked > Frames) return -1;
  int32_t Breaks = 0;
  int64_t LastDifference = INT64_MIN / 2;
  for (int64_t I = First + Settle; I < First + Settle + Checked; ++I) {
    if (std::memcmp(Frame(I), Frame(I - SinePeriod), FrameBytes) == 0) continue;
    if (I - LastDifference > 4 * SinePeriod) ++Breaks;
    LastDifference = I;
  }
  return Breaks;
}

class EngineSoundWin32Disk : public testing::Test {
protected:
  void SetUp() override {
    Path = testing::TempDir() + "ombri-disk-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
  }
  void TearDown() override { std::remove(Path.c_str()); }
  std::string Path;
};

} // namespace

// The wave output queues its first buffer as SDL's device opens: the sound
// starts at once.
TEST_F(EngineSoundWin32Disk, TheWaveOutputWritesTheOfflineRender) {
  TScopedEnv Driver("SDL_AUDIODRIVER", "disk"), File("SDL_DISKAUDIOFILE", Path), Delay("SDL_DISKAUDIODELAY", "12");
  auto Song = MakeTune();
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32 Sound(&Mixer);
  const std::vector<uint8_t> Played = PlayToDisk(Sound, Path, ComparedFrames + 9 * SDLPeriod);
  ASSERT_FALSE(Played.empty()) << "SDL's disk driver could not start";
  EXPECT_EQ(Sound.FramesPerBuffer, 4416);
  const int32_t Periods = MatchAfterSilence(Played, OfflineRender(4416, ComparedFrames), 0);
  EXPECT_GE(Periods, 0);
  EXPECT_FALSE(Sound.Opened);
}

// The ring plays from the open: one ring of silence (8 blocks of 4416
// frames) comes before the first block.
TEST_F(EngineSoundWin32Disk, TheRingOutputWritesTheOfflineRenderAfterOneRingOfSilence) {
  TScopedEnv Driver("SDL_AUDIODRIVER", "disk"), File("SDL_DISKAUDIOFILE", Path), Delay("SDL_DISKAUDIODELAY", "12");
  auto Song = MakeTune();
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32DirectSound Sound(&Mixer);
  constexpr int32_t Ring = 8 * 4416;
  const std::vector<uint8_t> Played = PlayToDisk(Sound, Path, Ring + ComparedFrames + 9 * SDLPeriod);
  ASSERT_FALSE(Played.empty()) << "SDL's disk driver could not start";
  const int32_t Periods = MatchAfterSilence(Played, OfflineRender(4416, ComparedFrames), Ring);
  EXPECT_GE(Periods, 0);
  EXPECT_FALSE(Sound.Opened);
}

// At the smallest buffers offered (10 ms, two of them: a ring of 896 frames)
// a held sine plays without a hole or a replayed stretch through either
// output. The disk driver takes each period of the device 10 ms after the last
// (slower than the sound plays, so a busy machine still feeds it in time):
// a device period longer than the ring breaks the sound whatever the pace.
TEST_F(EngineSoundWin32Disk, TheSmallestBuffersPlayASineWithoutABreak) {
  constexpr int64_t Settle = 1024, Checked = 22050; // 0.5 s
  for (const bool Ring : {false, true}) {
    SCOPED_TRACE(Ring ? "ring output" : "wave output");
    std::remove(Path.c_str());
    TScopedEnv Driver("SDL_AUDIODRIVER", "disk"), File("SDL_DISKAUDIOFILE", Path), Delay("SDL_DISKAUDIODELAY", "10");
    auto Song = MakeSine();
    TEngineTrackMixer Mixer(Song.get());
    std::unique_ptr<TEngineSound> Sound;
    if (Ring)
      Sound = std::make_unique<TEngineSoundWin32DirectSound>(&Mixer);
    else
      Sound = std::make_unique<TEngineSoundWin32>(&Mixer);
    // Room for the ring of silence and for periods SDL's thread plays before the first.
    const std::vector<uint8_t> Played = PlayToDisk(*Sound, Path, 896 + 4096 + Settle + Checked, 10, 2);
    ASSERT_FALSE(Played.empty()) << "SDL's disk driver could not start";
    EXPECT_EQ(Sound->FramesPerBuffer, 448);
    EXPECT_EQ(CountBreaks(Played, Settle, Checked), 0);
  }
  // The measure finds none in the offline render and finds a hole.
  std::vector<uint8_t> Render = OfflineRenderOf(MakeSine(), 448, 1024 + Settle + Checked);
  EXPECT_EQ(CountBreaks(Render, Settle, Checked), 0);
  std::fill_n(Render.begin() + (1024 + Settle + 5000) * FrameBytes, 128 * FrameBytes, uint8_t{0});
  EXPECT_EQ(CountBreaks(Render, Settle, Checked), 1);
}

}  // namespace EngineSoundWin32DiskTest
