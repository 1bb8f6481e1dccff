// The real program under a virtual X server, worked by real key events (xdotool): started
// with a module, F5 plays it (SDL's disk audio driver writes what the program plays, which
// must equal the song's offline render with the same mixer settings), F8 stops, Ctrl+S
// saves the song over its file, a second instance hands another module over, Ctrl+Q and
// Enter end the program with exit code 0. The pictures of the steps are kept in the build
// folder (shell_keys_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "foundation/QuvaStream.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"
#include "tests/TestSupport.h"

namespace EndToEndKeysTest {

namespace fs = std::filesystem;

namespace EndToEndKeys {

bool OnPath(const char* Tool) {
  return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& S) {
  std::string Q = "'";
  for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

// The song as the program holds it after loading File (its engine set-up, then the
// load), ready to play from the start as F5 does.
std::unique_ptr<TEngineTrack> LoadAsTheProgram(const std::string& File) {
  auto Song = std::make_unique<TEngineTrack>();
  Song->Clear();
  Song->NewSong(ettOXV);
  Song->IsMainSong = true;
  Song->SetBackgroundChannelCount(128);
  const std::string Bytes = TestSupport::ReadFileBytes(File);
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.SetPosition(0);
  Song->Playing = false;
  Song->Stop();
  Song->Clear();
  Song->FileName = File;
  if (!LoadFromStream(*Song, Stream)) return nullptr;
  Song->UpdatePatternUsage();
  Song->UpdateOrderCount();
  Song->UpdateUsageCounts();
  Song->RemoveEmptySlots();
  Song->Modified = false;
  return Song;
}

// Frames of the song's start, stereo float samples, rendered with the program's mixer
// settings of the config.ini the test writes (44100 Hz, 32-bit float, no dithering, the
// default resampler and buffer length).
std::vector<float> RenderStart(TEngineTrack& Song, int32_t Frames) {
  EngineResampling::InitUnit(); // the program sets the tables up at its start
  TEngineTrackMixer Mixer(&Song);
  Mixer.FlipStereo = false;
  Mixer.Dithering = false;
  Mixer.ResamplingMode = 3;
  Mixer.ResamplingTableMode = 0;
  Mixer.ResamplingPoints = 8;
  Mixer.MaxChannelsToMix = 256;
  Mixer.SampleRate = 44100;
  Mixer.FloatOutput = true;
  Mixer.Bits = 32;
  Mixer.OutputChannels = 2;
  Mixer.SetBufferLength(TEngineSound::ComputeFramesPerBuffer(75, 44100));
  Mixer.Gain = 1.0f;
  Mixer.MetersEnabled = 1;
  Song.LoopCount = Song.LoopsLeft = -1;
  Mixer.PrepareResampler(true);
  // F5: Globals::PlaySong.
  Song.Stop();
  Song.PrepareRenderCopies();
  Song.ResetToStart();
  Song.CurrentOrder = -1;
  Song.NextRow = 0;
  Song.NextOrder = 0;
  Song.PatternMode = false;
  Song.Playing = true;
  std::vector<uint8_t> Block(size_t(Mixer.GetBufferBytes()));
  std::vector<float> Out;
  while (int32_t(Out.size()) < Frames * 2) {
    Mixer.FillBuffer(Block.data(), nullptr);
    const float* F = reinterpret_cast<const float*>(Block.data());
    Out.insert(Out.end(), F, F + 2 * Mixer.GetBufferLength());
  }
  Out.resize(size_t(Frames) * 2);
  return Out;
}

// The index of the first sample above the floor of silence (the mixer's denormal guard
// leaves tiny values in silent output); Samples.size() for none.
size_t FirstSound(const std::vector<float>& Samples) {
  for (size_t I = 0; I < Samples.size(); ++I)
    if (std::fabs(Samples[I]) > 1e-6f) return I & ~size_t(1); // at a frame's start
  return Samples.size();
}

// Whether the cells of Text from (Column, Row) show each glyph in the foreground colour
// on the background colour; Where names the first mismatch.
bool CellsShow(const FrameCapture::TImage& Image, const std::string& Text, int32_t Column, int32_t Row,
               int32_t Foreground, int32_t Background, std::string& Where) {
  const int32_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  for (size_t I = 0; I < Text.size(); ++I)
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const int32_t PX = (Column + int32_t(I)) * W + X, PY = Row * H + Y;
        const bool On = Globals::GlyphPixel(uint8_t(Text[I]), Y, X);
        const auto& Want = Globals::PaletteColors[size_t(On ? Foreground : Background)];
        const uint8_t* Got = &Image.RGB[(size_t(PY) * size_t(Image.Width) + size_t(PX)) * 3];
        auto Near = [](uint8_t A, uint8_t B) { return (A > B ? A - B : B - A) <= 2; };
        if (!Near(Got[0], Want[0]) || !Near(Got[1], Want[1]) || !Near(Got[2], Want[2])) {
          std::ostringstream S;
          S << "'" << Text << "' glyph " << I << " pixel (" << PX << ", " << PY << ")";
          Where = S.str();
          return false;
        }
      }
  return true;
}

bool ReadPicture(const fs::path& File, FrameCapture::TImage& Image) {
  std::ifstream In(File, std::ios::binary);
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return FrameCapture::DecodePNG(Bytes, Image) && Image.Width >= 640 && Image.Height >= 400;
}

} // namespace EndToEndKeys

TEST(EndToEnd, KeysPlayStopSaveTakeAHandedOverFileAndQuit) {
  using namespace EndToEndKeys;
  const bool CI = std::getenv("CI") != nullptr;
  const std::string Real = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/";
  const std::string First = Real + "ZALZA - Tekilla groove.xm";
  const std::string Second = Real + "JUHO - Ihana paiva.xm";
  std::string Missing;
  if (!fs::exists(First) || !fs::exists(Second)) Missing = "the shared fixtures (" + Real + ")";
  else if (!OnPath("xvfb-run")) Missing = "xvfb-run";
  else if (!OnPath("python3")) Missing = "python3";
  else if (!OnPath("xdotool")) Missing = "xdotool";
  else if (!fs::exists(OMBRI_PROGRAM)) Missing = "the program " OMBRI_PROGRAM;
  if (!Missing.empty()) {
    if (CI) FAIL() << "missing: " << Missing;
    GTEST_SKIP() << "missing: " << Missing;
  }

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  fs::copy_file(OMBRI_PROGRAM, Dir / "ombrivaster");
  fs::create_directories(Dir / "run");
  fs::permissions(Dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path Module = Dir / "tekilla.xm", Handed = Dir / "ihana.xm";
  fs::copy_file(First, Module);
  fs::copy_file(Second, Handed);
  fs::permissions(Module, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(TestSupport::WriteFileBytes((Dir / "config.ini").string(),
                                          "[global]\nconfigured=1\nstartendeffects=0\n"
                                          "[audio]\ndithering=0\nbufferlength=75\nbuffercount=4\n"
                                          "[audiodevice]\nmode=16\nsamplerate=44100\nbits=33\nchannels=2\n"));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_keys_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command =
      "cd " + Quote(Dir.string()) + " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" +
      " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Quote(Audio.string()) +
      " SDL_DISK_FILE=" + Quote(Audio.string()) + " XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " XDG_CONFIG_HOME=" + Quote((Dir / "config").string()) + " OMBRIVASTER_CAPTURE_FRAME=" +
      Quote(Capture.string()) + " xvfb-run -a -s '-screen 0 1024x768x24' python3 " +
      Quote(OMBRI_TEST_TOOLS_DIR "/drive_keys.py") + " " + Quote(Capture.string()) + " " + Quote(Steps.string()) +
      " 240 " + Quote(Handed.string()) + " " + Quote((Dir / "ombrivaster").string()) + " " +
      Quote(Module.string()) + " > " + Quote((Dir / "output.txt").string()) + " 2>&1";
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;
  EXPECT_NE(Output.find("second instance exit 0"), std::string::npos) << Output;

  // Ctrl+S wrote the song the program held: what our writer makes of the loaded file.
  auto Song = LoadAsTheProgram(First);
  ASSERT_TRUE(Song);
  {
    TQuvaStream Expected;
    ASSERT_TRUE(SaveXM(*Song, Expected));
    const std::string Saved = TestSupport::ReadFileBytes(Module.string());
    EXPECT_EQ(Saved, std::string(reinterpret_cast<const char*>(Expected.GetData()), size_t(Expected.GetSize())));
    EXPECT_NE(Saved, TestSupport::ReadFileBytes(First)) << "the file was not written again";
    TEngineTrack Reloaded;
    TQuvaStream Stream;
    Stream.Write(Saved.data(), int32_t(Saved.size()));
    Stream.SetPosition(0);
    ASSERT_TRUE(LoadFromStream(Reloaded, Stream));
    EXPECT_EQ(Reloaded.Name, Song->Name);
  }

  // F5 to F8: the audio after its leading silence is the song's start.
  {
    const std::string Raw = TestSupport::ReadFileBytes(Audio.string());
    std::vector<float> Heard(Raw.size() / sizeof(float));
    std::memcpy(Heard.data(), Raw.data(), Heard.size() * sizeof(float));
    const size_t HeardStart = FirstSound(Heard);
    constexpr int32_t Frames = 22050; // half a second
    ASSERT_GE(Heard.size(), HeardStart + 2 * size_t(Frames)) << "not enough audio was written: " << Heard.size();
    auto Fresh = LoadAsTheProgram(First);
    const std::vector<float> Offline = RenderStart(*Fresh, Frames + 44100);
    const size_t OfflineStart = FirstSound(Offline);
    ASSERT_LT(OfflineStart + 2 * size_t(Frames), Offline.size());
    size_t Different = 0;
    float Largest = 0.0f;
    for (size_t I = 0; I < 2 * size_t(Frames); ++I) {
      const float D = std::fabs(Heard[HeardStart + I] - Offline[OfflineStart + I]);
      Largest = std::max(Largest, D);
      if (D > 1e-4f) ++Different;
    }
    EXPECT_EQ(Different, 0u) << "largest difference " << Largest << "; heard from sample " << HeardStart
                             << ", offline from " << OfflineStart;
  }

  // The pictures: the first module's name after the start, the handed-over one's at the
  // end, the exit question in the last.
  Globals::LoadFont((Dir / "font.cfg").string());
  Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  Globals::ApplyPalette();
  FrameCapture::TImage Start, Handover;
  ASSERT_TRUE(ReadPicture(Steps / "1-start.png", Start));
  ASSERT_TRUE(ReadPicture(Steps / "5-handover.png", Handover));
  EXPECT_TRUE(fs::exists(Steps / "6-question.png"));
  std::string Where;
  EXPECT_TRUE(CellsShow(Start, "tekilla.xm", 12, 4, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Handover, "ihana.xm", 12, 4, 5, 0, Where)) << Where;
}

}  // namespace EndToEndKeysTest
