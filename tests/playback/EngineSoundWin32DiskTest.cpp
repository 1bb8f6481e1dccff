// The wave and ring outputs through SDL2 for real: SDL's disk driver writes what it plays to a file, which must hold the song as the mixer renders it offline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr int32_t SDLPeriod = 1024;    // frames per SDL device period
constexpr int32_t ComparedFrames = 66150; // 1.5 s

// The offline render: a fresh song and mixer, block by block.
std::vector<uint8_t> OfflineRender(int32_t BlockFrames, int32_t Frames) {
  auto Song = MakeTune();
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

// Plays the tune through Sound until the file holds Frames frames, and
// returns the file.
std::vector<uint8_t> PlayToDisk(TEngineSound& Sound, const std::string& Path, int64_t Frames) {
  Sound.RequestedBufferLengthMs = 100;
  Sound.RequestedBufferCount = 8;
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

}  // namespace EngineSoundWin32DiskTest
