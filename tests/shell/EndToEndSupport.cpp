/*
 * Builds the shell command that runs the real program under a virtual X server, and gives the
 * tests the means to judge what the run left behind. PrepareProgramDir comes first, since
 * DriverCommand starts the program copy and uses the run folder made there. For sound,
 * LoadAsTheProgram and RenderStart produce the expected samples in this process, and FirstSound
 * and CountDifferent line them up with what ReadAudio takes from the disk. For pictures,
 * LoadFontAndPalette fills the global font and palette that CellsShow compares a decoded image
 * against.
 */
#include "EndToEndSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/QuvaStream.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/menus/MenuActions.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "tests/TestSupport.h"

namespace EndToEndSupport {

namespace fs = std::filesystem;

namespace {

// Tool goes into the shell line unquoted, so it must be a plain command name.
bool OnPath(const char* Tool) {
  return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// Names the first thing missing; an empty string means that a run can start.
std::string MissingTool() {
  for (const char* Tool : {"Xvfb", "python3", "xdotool"})
    if (!OnPath(Tool)) return Tool;
  if (!fs::exists(OMBRI_PROGRAM)) return "the program " OMBRI_PROGRAM;
  return {};
}

// The result is a prefix: its trailing space lets the command to run be appended directly.
std::string UnderXServer(const std::string& Screen) {
  return "python3 " + Quote(OMBRI_TEST_TOOLS_DIR "/xserver.py") + (Screen.empty() ? "" : " --screen " + Quote(Screen)) +
         " ";
}

std::string Quote(const std::string& S) {
  std::string Q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

void PrepareProgramDir(const fs::path& Dir) {
  // copy_file throws when the target exists, so Dir must not have been prepared before.
  fs::copy_file(OMBRI_PROGRAM, Dir / "ombrivaster");
  fs::create_directories(Dir / "run");
  // This folder becomes XDG_RUNTIME_DIR, which must be open to its owner alone; replace drops the
  // group and other bits.
  fs::permissions(Dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  // The rate, buffer length, channels and dithering here match those RenderStart sets; change them
  // together, or the two renderings drift apart.
  TestSupport::WriteFileBytes((Dir / "config.ini").string(),
                              "[global]\nconfigured=1\nstartendeffects=0\n"
                              "[audio]\ndithering=0\nbufferlength=75\nbuffercount=4\n"
                              "[audiodevice]\nmode=16\nsamplerate=44100\nbits=33\nchannels=2\n");
}

std::string DriverCommand(const fs::path& Dir, const std::string& Driver, const fs::path& Steps,
                          const fs::path& Capture, const fs::path& Audio, const std::vector<std::string>& DriverArgs,
                          const std::vector<std::string>& ProgramArgs, const std::string& Screen,
                          int32_t TimeoutSeconds) {
  // The variables precede the python3 command, so its child processes inherit them. The caller's
  // ASAN_OPTIONS are kept, with a colon added only if there are any.
  std::string Command =
      "cd " + Quote(Dir.string()) + " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" +
      " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Quote(Audio.string()) +
      " SDL_DISK_FILE=" + Quote(Audio.string()) + " XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " XDG_CONFIG_HOME=" + Quote((Dir / "config").string()) + " OMBRIVASTER_CAPTURE_FRAME=" +
      Quote(Capture.string()) + " " + UnderXServer(Screen) + "python3 " +
      Quote(std::string(OMBRI_TEST_TOOLS_DIR "/") + Driver) + " " + Quote(Capture.string()) + " " +
      Quote(Steps.string()) + " " + std::to_string(TimeoutSeconds);
  for (const std::string& Arg : DriverArgs) Command += " " + Quote(Arg);
  // The program's path stands between the driver's own arguments and those meant for the program.
  Command += " " + Quote((Dir / "ombrivaster").string());
  for (const std::string& Arg : ProgramArgs) Command += " " + Quote(Arg);
  return Command + " > " + Quote((Dir / "output.txt").string()) + " 2>&1";
}

std::unique_ptr<TEngineTrack> LoadAsTheProgram(const std::string& File) {
  auto Song = std::make_unique<TEngineTrack>();
  Song->Clear();
  Song->NewSong(ettOXV);
  Song->IsMainSong = true;
  Song->SetBackgroundChannelCount(128);
  const std::string Bytes = TestSupport::ReadFileBytes(File);
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  // Rewinds after the write, so that loading starts at the first byte.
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
  // Cleared last, so none of the steps above can leave the song marked as changed.
  Song->Modified = false;
  return Song;
}

// Returns Frames * 2 interleaved floats, left and right in turn.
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
  MenuActions::StartSongFromTheTop(Song); // F5
  std::vector<uint8_t> Block(size_t(Mixer.GetBufferBytes()));
  std::vector<float> Out;
  // Whole blocks are mixed and the surplus is cut off below: with 1000-frame blocks, 2500 frames
  // take three blocks, 6000 floats cut to 5000.
  while (int32_t(Out.size()) < Frames * 2) {
    Mixer.FillBuffer(Block.data(), nullptr);
    const float* F = reinterpret_cast<const float*>(Block.data());
    Out.insert(Out.end(), F, F + 2 * Mixer.GetBufferLength());
  }
  Out.resize(size_t(Frames) * 2);
  return Out;
}

std::vector<float> ReadAudio(const fs::path& File) {
  const std::string Raw = TestSupport::ReadFileBytes(File.string());
  // The division drops an incomplete sample at the end: 10 bytes give 2 floats.
  std::vector<float> Samples(Raw.size() / sizeof(float));
  std::memcpy(Samples.data(), Raw.data(), Samples.size() * sizeof(float));
  return Samples;
}

// Rounds down to an even index, the start of a stereo frame: a first sound at 7 gives 6. Silence
// to the end gives the size.
size_t FirstSound(const std::vector<float>& Samples, size_t From) {
  for (size_t I = From; I < Samples.size(); ++I)
    if (std::fabs(Samples[I]) > 1e-6f) return I & ~size_t(1);
  return Samples.size();
}

// Stops quietly at the end of the shorter input, so a caller must check the lengths itself.
// Largest also covers differences too small to be counted.
size_t CountDifferent(const std::vector<float>& A, size_t AStart, const std::vector<float>& B, size_t BStart,
                      size_t Count, float& Largest) {
  size_t Different = 0;
  Largest = 0.0f;
  for (size_t I = 0; I < Count && AStart + I < A.size() && BStart + I < B.size(); ++I) {
    const float D = std::fabs(A[AStart + I] - B[BStart + I]);
    Largest = std::max(Largest, D);
    if (D > 1e-4f) ++Different;
  }
  return Different;
}

// Compares every pixel of the text's cells, background included, and fills Where only at the first
// mismatch. The cells must lie inside Image, as the pixel index is not checked here.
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
        // Each colour channel may be off by 2: 202 passes for 200, 203 does not.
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

// A picture under 640 by 400 counts as unreadable even if it decodes.
bool ReadPicture(const fs::path& File, FrameCapture::TImage& Image) {
  std::ifstream In(File, std::ios::binary);
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return FrameCapture::DecodePNG(Bytes, Image) && Image.Width >= 640 && Image.Height >= 400;
}

// Needs font.cfg in Dir, which PrepareProgramDir does not put there. Pictures match only if the
// program ran with the default palette preset.
void LoadFontAndPalette(const fs::path& Dir) {
  Globals::LoadFont((Dir / "font.cfg").string());
  Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  Globals::ApplyPalette();
}

} // namespace EndToEndSupport
