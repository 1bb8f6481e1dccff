// The real program under a virtual X server: started with a module, it draws its screen
// through OpenGL; one frame read back from the window must show the header's cells, glyph
// by glyph, at their pixel positions; a window-close event ends it with exit code 0 and
// config.ini written into its (temporary) program folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "foundation/QuvaStream.h"
#include "shell/core/FrameCapture.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "shell/EndToEndSupport.h"

namespace EndToEndTest {

namespace fs = std::filesystem;

namespace {

using EndToEndSupport::Quote;

// The song's name as our loader reads it (the header shows it).
std::string SongName(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.SetPosition(0);
  TEngineTrack Track;
  return LoadFromStream(Track, Stream) ? Track.Name : std::string();
}

// Whether the cells of Text from (Column, Row) show each glyph's pixels in the
// foreground colour and the rest in the background colour (within a rounding step);
// Where names the first mismatch.
bool CellsShow(const FrameCapture::TImage& Image, const std::string& Text, int32_t Column, int32_t Row,
               int32_t Foreground, int32_t Background, std::string& Where) {
  const int32_t W = FontMetrics::CharWidth, H = FontMetrics::CharHeight;
  for (size_t I = 0; I < Text.size(); ++I) {
    const uint8_t Char = uint8_t(Text[I]);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const int32_t PX = (Column + int32_t(I)) * W + X, PY = Row * H + Y;
        const auto& Want = Globals::PaletteColors[size_t(Globals::GlyphPixel(Char, Y, X) ? Foreground : Background)];
        const uint8_t* Got = &Image.RGB[(size_t(PY) * size_t(Image.Width) + size_t(PX)) * 3];
        // The colours pass through float arithmetic: a step of rounding is allowed.
        auto Near = [](uint8_t A, uint8_t B) { return (A > B ? A - B : B - A) <= 2; };
        if (!Near(Got[0], Want[0]) || !Near(Got[1], Want[1]) || !Near(Got[2], Want[2])) {
          std::ostringstream S;
          S << "'" << Text << "' glyph " << I << " pixel (" << PX << ", " << PY << "): got " << int(Got[0]) << ","
            << int(Got[1]) << "," << int(Got[2]) << " want " << int(Want[0]) << "," << int(Want[1]) << ","
            << int(Want[2]);
          Where = S.str();
          return false;
        }
      }
  }
  return true;
}

} // namespace

TEST(EndToEnd, TheProgramOpensWithAModuleDrawsItsHeaderAndClosesCleanly) {
  const std::string Module = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/ZALZA - Tekilla groove.xm";
  OMBRI_REQUIRE_NOTHING_MISSING(!fs::exists(Module) ? "the shared fixtures (" + Module + ")"
                                                    : EndToEndSupport::MissingTool());

  // The program in a folder of its own, so that its config.ini lands there.
  char Template[] = "/tmp/ombri-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const fs::path Dir = Template;
  fs::copy_file(OMBRI_PROGRAM, Dir / "ombrivaster");
  fs::create_directories(Dir / "run");
  fs::permissions(Dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  const std::string Capture = std::string(OMBRI_BUILD_DIR) + "/shell_end_to_end.png";
  fs::remove(Capture);

  const std::string Command =
      // Under the address sanitizer the window system's libraries would report their own
      // leaks at exit; the program's are the unit tests' concern.
      "cd " + Quote(Dir.string()) + " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" +
      " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " XDG_CONFIG_HOME=" + Quote((Dir / "config").string()) + " OMBRIVASTER_CAPTURE_FRAME=" + Quote(Capture) +
      " " + EndToEndSupport::UnderXServer("1024x768x24") + "python3 " +
      Quote(OMBRI_TEST_TOOLS_DIR "/run_and_close.py") + " " +
      Quote(Capture) + " 120 " + Quote((Dir / "ombrivaster").string()) + " " + Quote(Module) + " > " +
      Quote((Dir / "output.txt").string()) + " 2>&1";
  OMBRI_RUN(Output, Command, Dir);
  {
    std::ifstream Config(Dir / "config.ini");
    const std::string Text((std::istreambuf_iterator<char>(Config)), std::istreambuf_iterator<char>());
    EXPECT_NE(Text.find("configured=1"), std::string::npos) << "config.ini not written at the end:\n" << Text;
  }
  EXPECT_FALSE(fs::exists(Dir / "config")) << "config.ini belongs in the writable program folder";

  std::ifstream PNGFile(Capture, std::ios::binary);
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(PNGFile)), std::istreambuf_iterator<char>());
  FrameCapture::TImage Image;
  ASSERT_TRUE(FrameCapture::DecodePNG(Bytes, Image)) << Output;
  ASSERT_GE(Image.Width, 640);
  ASSERT_GE(Image.Height, 400);

  // The built-in font and the default palette, as the program uses them.
  Globals::LoadFont((Dir / "font.cfg").string());
  Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  Globals::ApplyPalette();
  const std::string Name = SongName(Module);
  ASSERT_FALSE(Name.empty());
  std::string Where;
  EXPECT_TRUE(CellsShow(Image, "Song Name", 2, 3, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Image, "File Name", 2, 4, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Image, Name.substr(0, 25), 12, 3, 5, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Image, "ZALZA - Tekilla gr", 12, 4, 5, 0, Where)) << Where;
  fs::remove_all(Dir);
}

// SIGTERM ends the program wherever its start-up is: before the window, while the
// window and the engine are made, loading the module, in the first frames, and
// about when it first rests with nothing to do (1.3 to 2.5 s with the module here).
// A frame that took the signal and then rested waited for ever: the unit tests of
// the window reach that moment on every run; these starts only try it.
TEST(EndToEnd, TerminationEndsTheProgramAtAnyPointOfItsStart) {
  const std::string Module = std::string(OMBRI_FIXTURES_DIR) + "/modules/real/ZALZA - Tekilla groove.xm";
  OMBRI_REQUIRE_END_TO_END_TOOLS();
  char Template[] = "/tmp/ombri-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const fs::path Dir = Template;
  EndToEndSupport::PrepareProgramDir(Dir);
  // A bound for a loaded machine, not an expectation of speed.
  const std::string Command =
      "cd " + Quote(Dir.string()) + " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" +
      " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " " + EndToEndSupport::UnderXServer() + "python3 " + Quote(OMBRI_TEST_TOOLS_DIR "/term_during_start.py") +
      " 30 0.01,0.05,0.1,0.2,0.4,0.8,1.2,1.5,1.8,2.2 " + Quote((Dir / "ombrivaster").string()) +
      (fs::exists(Module) ? " " + Quote(Module) : std::string()) + " > " + Quote((Dir / "output.txt").string()) +
      " 2>&1";
  OMBRI_RUN(Output, Command, Dir);
  fs::remove_all(Dir);
}

// Started where there is no display (as over SSH without X forwarding), the program
// says so and ends with a failure code at once, writing nothing: before, SDL's
// offscreen driver took over and the program ran unseen.
TEST(EndToEnd, WithoutADisplayTheProgramSaysSoAndEnds) {
  OMBRI_REQUIRE_NOTHING_MISSING(fs::exists(OMBRI_PROGRAM) ? "" : "the program " OMBRI_PROGRAM);
  char Template[] = "/tmp/ombri-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const fs::path Dir = Template;
  EndToEndSupport::PrepareProgramDir(Dir);
  // The video system's own choice on this machine, as the program will make it, asked
  // in a process of its own: started and stopped here, it would unload the GL driver
  // that the tests before this one loaded, and with it what the driver keeps.
  const std::string Probe =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " python3 -c 'import ctypes\n"
      "sdl = ctypes.CDLL(\"libSDL2-2.0.so.0\")\n"
      "sdl.SDL_GetCurrentVideoDriver.restype = ctypes.c_char_p\n"
      "print(sdl.SDL_GetCurrentVideoDriver().decode() if sdl.SDL_VideoInit(None) == 0 else \"\")' > " +
      Quote((Dir / "driver.txt").string()) + " 2>/dev/null";
  ASSERT_EQ(std::system(Probe.c_str()), 0);
  std::string Chosen = TestSupport::ReadFileBytes((Dir / "driver.txt").string());
  Chosen = Chosen.substr(0, Chosen.find('\n'));
  if (Chosen != "offscreen" && Chosen != "dummy") {
    fs::remove_all(Dir);
    GTEST_SKIP() << "this machine has a display without X or Wayland: \"" << Chosen << "\"";
  }
  const std::string ConfigBefore = TestSupport::ReadFileBytes((Dir / "config.ini").string());
  // A bound for a loaded machine; the program ends within a second.
  const std::string Command =
      "cd " + Quote(Dir.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" +
      " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy" +
      " OMBRIVASTER_NO_MESSAGE_BOX=1 XDG_RUNTIME_DIR=" + Quote((Dir / "run").string()) +
      " XDG_CONFIG_HOME=" + Quote((Dir / "config").string()) + " timeout -s KILL 60 ./ombrivaster > " +
      Quote((Dir / "output.txt").string()) + " 2>&1";
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 1) << Output;
  EXPECT_NE(Output.find("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)"), std::string::npos)
      << Output;
  EXPECT_NE(Output.find("Unable to create window!"), std::string::npos) << Output;
  EXPECT_EQ(TestSupport::ReadFileBytes((Dir / "config.ini").string()), ConfigBefore);
  fs::remove_all(Dir);
}

}  // namespace EndToEndTest
