// The pattern editor worked in the real program under a virtual X server with real key
// events (xdotool): a phrase of notes with an effect typed into an empty module, a block
// marked, raised and one raise undone, the song saved with Ctrl+S and played with F5.
// libopenmpt reads the saved file; the disk audio driver's output, from the first typed
// row on, is what the saved song renders to offline. The pictures of the steps are kept
// in the build folder (shell_pattern_steps/).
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
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "tests/OpenMPTOracle.h"
#include "tests/TestSupport.h"

namespace EndToEndPatternEditorTest {

namespace fs = std::filesystem;

namespace {

bool PatternOnPath(const char* Tool) {
  return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string PatternQuote(const std::string& S) {
  std::string Q = "'";
  for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

// One cell of the hand-built module, in the XM file's own values.
struct TXMCell {
  int32_t Row, Channel;
  uint8_t Note, Instrument, Volume, Effect, Parameter;
};

// An XM module of 4 channels, one pattern of 64 rows holding Cells, and one instrument
// whose sample is a short square wave that ends by itself (2000 frames, no loop).
std::string BuildXM(const std::vector<TXMCell>& Cells) {
  std::string B;
  auto Put8 = [&](uint32_t V) { B += char(V & 0xFF); };
  auto Put16 = [&](uint32_t V) { Put8(V); Put8(V >> 8); };
  auto Put32 = [&](uint32_t V) { Put16(V); Put16(V >> 16); };
  auto PutText = [&](const std::string& T, size_t N) {
    std::string F = T.substr(0, N);
    F.resize(N, '\0');
    B += F;
  };
  PutText("Extended Module: ", 17);
  PutText("phrase", 20);
  Put8(0x1A);
  PutText("test", 20);
  Put16(0x0104);
  Put32(276); // header size from here
  Put16(1);   // song length
  Put16(0);   // restart
  Put16(4);   // channels
  Put16(1);   // patterns
  Put16(1);   // instruments
  Put16(1);   // linear frequencies
  Put16(6);   // speed
  Put16(125); // tempo
  for (int32_t I = 0; I < 256; ++I) Put8(0);
  // The pattern, unpacked: five bytes a cell.
  std::vector<uint8_t> Grid(64 * 4 * 5, 0);
  for (const TXMCell& C : Cells) {
    uint8_t* P = &Grid[size_t((C.Row * 4 + C.Channel) * 5)];
    P[0] = C.Note;
    P[1] = C.Instrument;
    P[2] = C.Volume;
    P[3] = C.Effect;
    P[4] = C.Parameter;
  }
  Put32(9);
  Put8(0);
  Put16(64);
  Put16(uint32_t(Grid.size()));
  B.append(reinterpret_cast<const char*>(Grid.data()), Grid.size());
  // The instrument and its sample header.
  Put32(263);
  PutText("square", 22);
  Put8(0);
  Put16(1);
  Put32(40);
  for (int32_t I = 0; I < 96 + 48 + 48; ++I) Put8(0); // keymap, envelopes
  for (int32_t I = 0; I < 2 + 6 + 2 + 4; ++I) Put8(0); // point counts, sustain and loops, types, vibrato
  Put16(0);                                           // fadeout
  for (int32_t I = 0; I < 22; ++I) Put8(0);
  constexpr int32_t Frames = 2000;
  Put32(Frames);
  Put32(0);
  Put32(0);
  Put8(64);  // volume
  Put8(0);   // finetune
  Put8(0);   // 8-bit, no loop
  Put8(128); // panning
  Put8(0);   // relative note
  Put8(0);
  PutText("square", 22);
  // Delta-coded 8-bit data: +48 and -48 in turns of 16 frames.
  int32_t Previous = 0;
  for (int32_t I = 0; I < Frames; ++I) {
    const int32_t V = (I / 16) % 2 == 0 ? 48 : -48;
    Put8(uint32_t(V - Previous) & 0xFF);
    Previous = V;
  }
  return B;
}

// The song as the program holds it after loading File (its engine set-up, then the
// load), ready to play from the start as F5 does.
std::unique_ptr<TEngineTrack> PatternLoadAsTheProgram(const std::string& File) {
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

// Frames of the song's start, stereo float samples, with the mixer settings of the
// config.ini the test writes (44100 Hz, 32-bit float, no dithering, the default
// resampler and buffer length).
std::vector<float> PatternRenderStart(TEngineTrack& Song, int32_t Frames) {
  EngineResampling::InitUnit();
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
  // F5: the song from its start.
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

// The first sample from From on above the floor of silence, at a frame's start;
// Samples.size() for none.
size_t PatternFirstSound(const std::vector<float>& Samples, size_t From = 0) {
  for (size_t I = From; I < Samples.size(); ++I)
    if (std::fabs(Samples[I]) > 1e-6f) return I & ~size_t(1);
  return Samples.size();
}

// Whether the cells of Text from (Column, Row) show each glyph in the foreground colour
// on the background colour; Where names the first mismatch.
bool PatternCellsShow(const FrameCapture::TImage& Image, const std::string& Text, int32_t Column, int32_t Row,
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

bool PatternReadPicture(const fs::path& File, FrameCapture::TImage& Image) {
  std::ifstream In(File, std::ios::binary);
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return FrameCapture::DecodePNG(Bytes, Image) && Image.Width >= 640 && Image.Height >= 400;
}

} // namespace

TEST(EndToEnd, PatternEditorTypesMarksTransposesUndoesSavesAndPlays) {
  const bool CI = std::getenv("CI") != nullptr;
  std::string Missing;
  if (!PatternOnPath("xvfb-run")) Missing = "xvfb-run";
  else if (!PatternOnPath("python3")) Missing = "python3";
  else if (!PatternOnPath("xdotool")) Missing = "xdotool";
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
  const fs::path Module = Dir / "phrase.xm";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), BuildXM({})));
  ASSERT_TRUE(TestSupport::WriteFileBytes((Dir / "config.ini").string(),
                                          "[global]\nconfigured=1\nstartendeffects=0\n"
                                          "[audio]\ndithering=0\nbufferlength=75\nbuffercount=4\n"
                                          "[audiodevice]\nmode=16\nsamplerate=44100\nbits=33\nchannels=2\n"));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_pattern_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command =
      "cd " + PatternQuote(Dir.string()) + " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" +
      " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + PatternQuote(Audio.string()) +
      " SDL_DISK_FILE=" + PatternQuote(Audio.string()) + " XDG_RUNTIME_DIR=" + PatternQuote((Dir / "run").string()) +
      " XDG_CONFIG_HOME=" + PatternQuote((Dir / "config").string()) + " OMBRIVASTER_CAPTURE_FRAME=" +
      PatternQuote(Capture.string()) + " xvfb-run -a -s '-screen 0 1024x768x24' python3 " +
      PatternQuote(OMBRI_TEST_TOOLS_DIR "/drive_pattern.py") + " " + PatternQuote(Capture.string()) + " " +
      PatternQuote(Steps.string()) + " 240 " + PatternQuote(Audio.string()) + " " +
      PatternQuote((Dir / "ombrivaster").string()) + " " + PatternQuote(Module.string()) + " > " +
      PatternQuote((Dir / "output.txt").string()) + " 2>&1";
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;

  // The typed notes C-4 E-4 G-4 C-5 with instrument 1, raised by one semitone, and the
  // effect C30 on the first row. The file counts notes from the song's C-1: C#4 is 38.
  const std::vector<TXMCell> Expected = {
      {0, 0, 38, 1, 0, 0x0C, 0x30}, {1, 0, 42, 1, 0, 0, 0}, {2, 0, 45, 1, 0, 0, 0}, {3, 0, 50, 1, 0, 0, 0}};
  const std::string Saved = TestSupport::ReadFileBytes(Module.string());
  EXPECT_NE(Saved, BuildXM({})) << "the file was not saved";
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Got, Want;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Saved, Got, &Error)) << Error;
    ASSERT_TRUE(OpenMPTOracle::Read(BuildXM(Expected), Want, &Error)) << Error;
    ASSERT_FALSE(Got.Patterns.empty());
    ASSERT_EQ(Got.Channels, 4);
    const OpenMPTOracle::TPattern& G = Got.Patterns[0];
    const OpenMPTOracle::TPattern& W = Want.Patterns[0];
    ASSERT_EQ(G.Rows, 64);
    ASSERT_EQ(G.Cells.size(), W.Cells.size());
    for (size_t I = 0; I < G.Cells.size(); ++I) {
      const OpenMPTOracle::TCell& A = G.Cells[I];
      const OpenMPTOracle::TCell& B = W.Cells[I];
      EXPECT_TRUE(A.Note == B.Note && A.Instrument == B.Instrument && A.VolumeEffect == B.VolumeEffect &&
                  A.Volume == B.Volume && A.Effect == B.Effect && A.Parameter == B.Parameter)
          << "row " << I / 4 << " channel " << I % 4 << ": note " << int(A.Note) << " instrument "
          << int(A.Instrument) << " effect " << int(A.Effect) << " parameter " << int(A.Parameter)
          << ", expected note " << int(B.Note) << " instrument " << int(B.Instrument) << " effect "
          << int(B.Effect) << " parameter " << int(B.Parameter);
    }
  }

  // F5: after the offset the driver saw before pressing it, the audio is the saved
  // song's start, its first typed row sounding at once.
  {
    const size_t Pos = Output.find("audio offset ");
    ASSERT_NE(Pos, std::string::npos) << Output;
    const size_t Offset = size_t(std::strtoull(Output.c_str() + Pos + 13, nullptr, 10)) / sizeof(float);
    const std::string Raw = TestSupport::ReadFileBytes(Audio.string());
    std::vector<float> Heard(Raw.size() / sizeof(float));
    std::memcpy(Heard.data(), Raw.data(), Heard.size() * sizeof(float));
    const size_t HeardStart = PatternFirstSound(Heard, Offset & ~size_t(1));
    constexpr int32_t Frames = 22050; // half a second: rows 0 to 3
    ASSERT_GE(Heard.size(), HeardStart + 2 * size_t(Frames)) << "no song after F5: " << Heard.size();
    auto Song = PatternLoadAsTheProgram(Module.string());
    ASSERT_TRUE(Song);
    const std::vector<float> Offline = PatternRenderStart(*Song, Frames + 4410);
    // The song's first row sounds in its first tick.
    const size_t OfflineStart = PatternFirstSound(Offline);
    ASSERT_LT(OfflineStart, size_t(2 * 4410)) << "the first row is silent";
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

  // The picture after the editing shows the pattern editor page.
  Globals::LoadFont((Dir / "font.cfg").string());
  Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  Globals::ApplyPalette();
  FrameCapture::TImage Edited;
  ASSERT_TRUE(PatternReadPicture(Steps / "2-edited.png", Edited));
  std::string Where;
  EXPECT_TRUE(PatternCellsShow(Edited, "Pattern Editor (F2)", 30, 11, 0, 2, Where)) << Where;
}

} // namespace EndToEndPatternEditorTest
