// The pattern editor worked in the real program under a virtual X server with real key
// events (xdotool): a phrase of notes with an effect typed into an empty module, a block
// marked, raised and one raise undone, the song saved with Ctrl+S and played with F5.
// libopenmpt reads the saved file; the disk audio driver's output, from the first typed
// row on, is what the saved song renders to offline. The pictures of the steps are kept
// in the build folder (shell_pattern_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "song/EngineTrack.h"
#include "tests/OpenMPTOracle.h"
#include "tests/TestSupport.h"

namespace EndToEndPatternEditorTest {

namespace fs = std::filesystem;

namespace {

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

} // namespace

TEST(EndToEnd, PatternEditorTypesMarksTransposesUndoesSavesAndPlays) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  const fs::path Module = Dir / "phrase.xm";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), BuildXM({})));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_pattern_steps";
  fs::remove_all(Steps);
  const fs::path Capture = Dir / "capture.png", Audio = Dir / "audio.raw";

  const std::string Command =
      DriverCommand(Dir, "drive_pattern.py", Steps, Capture, Audio, {Audio.string()}, {Module.string()});
  OMBRI_RUN(Output, Command, Dir);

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
    const std::vector<float> Heard = ReadAudio(Audio);
    const size_t HeardStart = FirstSound(Heard, Offset & ~size_t(1));
    constexpr int32_t Frames = 22050; // half a second: rows 0 to 3
    ASSERT_GE(Heard.size(), HeardStart + 2 * size_t(Frames)) << "no song after F5: " << Heard.size();
    auto Song = LoadAsTheProgram(Module.string());
    ASSERT_TRUE(Song);
    const std::vector<float> Offline = RenderStart(*Song, Frames + 4410);
    // The song's first row sounds in its first tick.
    const size_t OfflineStart = FirstSound(Offline);
    ASSERT_LT(OfflineStart, size_t(2 * 4410)) << "the first row is silent";
    float Largest = 0.0f;
    EXPECT_EQ(CountDifferent(Heard, HeardStart, Offline, OfflineStart, 2 * size_t(Frames), Largest), 0u) << "largest difference " << Largest << "; heard from sample " << HeardStart
                             << ", offline from " << OfflineStart;
  }

  // The picture after the editing shows the pattern editor page.
  LoadFontAndPalette(Dir);
  FrameCapture::TImage Edited;
  ASSERT_TRUE(ReadPicture(Steps / "2-edited.png", Edited));
  std::string Where;
  EXPECT_TRUE(CellsShow(Edited, "Pattern Editor (F2)", 30, 11, 0, 2, Where)) << Where;
}

} // namespace EndToEndPatternEditorTest
