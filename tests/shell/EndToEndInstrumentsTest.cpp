// The instrument list worked in the real program under a virtual X server with real key
// events (xdotool): an XM module (a real one, written again by our own writer) loaded,
// F4, a point of instrument 1's volume envelope moved by keys, Ctrl+S. libxmp reads the
// saved file against the one the program started with: the point moved and nothing else
// changed. The pictures of the steps are kept in the build folder
// (shell_instruments_steps/).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if OMBRI_HAVE_XMP
#include <xmp.h>
#endif

#include "foundation/QuvaStream.h"
#include "shell/EndToEndSupport.h"
#include "shell/core/FrameCapture.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/TestSupport.h"

namespace EndToEndInstrumentsTest {

namespace fs = std::filesystem;

namespace {

// What libxmp reads of a module: instrument 1's volume envelope apart, everything else
// as lines of text (header, orders, tracks, instruments, samples with their data).
struct TXmpFacts {
  std::vector<int32_t> VolumeEnvelope; // flags, points, loop and sustain points, then tick/value pairs
  std::vector<std::string> Lines;
};

#if OMBRI_HAVE_XMP
std::vector<int32_t> EnvelopeFacts(const xmp_envelope& E) {
  std::vector<int32_t> Facts = {E.flg, E.npt, E.scl, E.lps, E.lpe, E.sus, E.sue};
  for (int32_t I = 0; I < 2 * E.npt && I < 2 * XMP_MAX_ENV_POINTS; ++I) Facts.push_back(E.data[I]);
  return Facts;
}

std::string Join(const std::vector<int32_t>& Values) {
  std::ostringstream Text;
  for (int32_t V : Values) Text << V << ' ';
  return Text.str();
}

void DescribeInstrument(const xmp_instrument& I, int32_t Index, TXmpFacts& Out) {
  std::ostringstream Text;
  Text << "instrument " << Index << " '" << I.name << "' vol " << I.vol << " nsm " << I.nsm << " rls " << I.rls;
  if (Index != 0) Text << " volume envelope " << Join(EnvelopeFacts(I.aei));
  Text << " panning envelope " << Join(EnvelopeFacts(I.pei)) << " pitch envelope " << Join(EnvelopeFacts(I.fei))
       << " map";
  for (const auto& Key : I.map) Text << ' ' << int(Key.ins) << '/' << int(Key.xpo);
  for (int32_t S = 0; S < I.nsm; ++S) {
    const xmp_subinstrument& Sub = I.sub[S];
    Text << " | " << Join({Sub.vol, Sub.gvl, Sub.pan, Sub.xpo, Sub.fin, Sub.vwf, Sub.vde, Sub.vra, Sub.vsw, Sub.rvv,
                           Sub.sid, Sub.nna, Sub.dct, Sub.dca, Sub.ifc, Sub.ifr});
  }
  Out.Lines.push_back(Text.str());
}

void DescribeModule(const xmp_module& M, TXmpFacts& Out) {
  std::ostringstream Head;
  Head << "'" << M.name << "' " << M.type << ' ' << Join({M.pat, M.trk, M.chn, M.ins, M.smp, M.spd, M.bpm, M.len, M.rst, M.gvl})
       << "orders";
  for (int32_t I = 0; I < M.len; ++I) Head << ' ' << int(M.xxo[I]);
  Out.Lines.push_back(Head.str());
  for (int32_t T = 0; T < M.trk; ++T) {
    std::ostringstream Track;
    Track << "track " << T << ":";
    for (int32_t R = 0; R < M.xxt[T]->rows; ++R) {
      const xmp_event& E = M.xxt[T]->event[R];
      Track << ' ' << Join({E.note, E.ins, E.vol, E.fxt, E.fxp, E.f2t, E.f2p});
    }
    Out.Lines.push_back(Track.str());
  }
  for (int32_t I = 0; I < M.ins; ++I) DescribeInstrument(M.xxi[I], I, Out);
  for (int32_t S = 0; S < M.smp; ++S) {
    const xmp_sample& Sample = M.xxs[S];
    const size_t Bytes = size_t(Sample.len) * ((Sample.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
    Out.Lines.push_back("sample " + std::to_string(S) + " '" + Sample.name + "' " +
                        Join({Sample.len, Sample.lps, Sample.lpe, Sample.flg}) +
                        (Sample.data != nullptr ? std::string(reinterpret_cast<const char*>(Sample.data), Bytes) : ""));
  }
  if (M.ins > 0) Out.VolumeEnvelope = EnvelopeFacts(M.xxi[0].aei);
}
#endif

// libxmp's reading of a module file's bytes; false when it refuses them.
bool ReadWithXmp(const std::string& File, TXmpFacts& Out) {
#if OMBRI_HAVE_XMP
  xmp_context Context = xmp_create_context();
  if (xmp_load_module_from_memory(Context, File.data(), long(File.size())) != 0) {
    xmp_free_context(Context);
    return false;
  }
  xmp_module_info Info;
  xmp_get_module_info(Context, &Info);
  DescribeModule(*Info.mod, Out);
  xmp_release_module(Context);
  xmp_free_context(Context);
  return true;
#else
  (void)File;
  (void)Out;
  return false;
#endif
}

// A real XM module as the program loads it, written again by our XM writer: the file the
// program starts with, so that its save can differ only by the edit.
std::string WrittenByUs(const std::string& Original, const fs::path& Dir) {
  const fs::path Source = Dir / "original.xm";
  if (!TestSupport::WriteFileBytes(Source.string(), Original)) return "";
  std::unique_ptr<TEngineTrack> Song = EndToEndSupport::LoadAsTheProgram(Source.string());
  if (Song == nullptr) return "";
  TQuvaStream Stream;
  if (!SaveXM(*Song, Stream)) return "";
  const uint8_t* Data = Stream.GetData();
  return Data != nullptr ? std::string(reinterpret_cast<const char*>(Data), size_t(Stream.GetSize())) : "";
}

} // namespace

TEST(EndToEnd, InstrumentListMovesAVolumeEnvelopePointAndSavesIt) {
  using namespace EndToEndSupport;
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_END_TO_END_TOOLS();

  TestSupport::TempDir Temp;
  const fs::path Dir = Temp.Path();
  PrepareProgramDir(Dir);
  // Instrument 1 has a volume envelope of nine points, switched on.
  const std::string Original = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/modules/real/rhino sting.xm");
  ASSERT_FALSE(Original.empty());
  const std::string Start = WrittenByUs(Original, Dir);
  ASSERT_FALSE(Start.empty());
  const fs::path Module = Dir / "song.xm", SavedCopy = Dir / "saved-copy.xm";
  ASSERT_TRUE(TestSupport::WriteFileBytes(Module.string(), Start));
  const fs::path Steps = fs::path(OMBRI_BUILD_DIR) / "shell_instruments_steps";
  fs::remove_all(Steps);

  const std::string Command = DriverCommand(Dir, "drive_instruments.py", Steps, Dir / "capture.png",
                                            Dir / "audio.raw", {Module.string(), SavedCopy.string()}, {Module.string()});
  const int Status = std::system(Command.c_str());
  const std::string Output = TestSupport::ReadFileBytes((Dir / "output.txt").string());
  ASSERT_TRUE(WIFEXITED(Status)) << Output;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;

  // The pictures: the page with its title, then the moved point's tick and value as the
  // editor reports them beside its graph.
  LoadFontAndPalette(Dir);
  std::string Where;
  FrameCapture::TImage General, Moved;
  ASSERT_TRUE(ReadPicture(Steps / "2-general.png", General));
  const std::string Title = "Instrument List (F4)";
  EXPECT_TRUE(CellsShow(General, Title, (80 - int32_t(Title.size()) - 1) / 2, 11, 0, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(General, "New Note Action", 54, 20, 0, 2, Where)) << Where;
  ASSERT_TRUE(ReadPicture(Steps / "4-moved.png", Moved));
  EXPECT_TRUE(CellsShow(Moved, "Volume Envelope (Edit)", 32, 19, 3, 2, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Node 1/9", 66, 22, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Tick 9", 66, 24, 2, 0, Where)) << Where;
  EXPECT_TRUE(CellsShow(Moved, "Value 44", 66, 26, 2, 0, Where)) << Where;

  // Ctrl+S saved the moved point, and nothing else changed.
  const std::string Saved = TestSupport::ReadFileBytes(SavedCopy.string());
  ASSERT_FALSE(Saved.empty()) << "the song was not saved: " << Output;
  if (!TestSupport::HaveOracle(OMBRI_HAVE_XMP, "libxmp (libxmp-dev) is not installed")) return;
  TXmpFacts Got, Want;
  ASSERT_TRUE(ReadWithXmp(Saved, Got)) << "libxmp refuses the saved file";
  ASSERT_TRUE(ReadWithXmp(Start, Want));
  ASSERT_GE(Want.VolumeEnvelope.size(), 7u + 4u);
  ASSERT_EQ(Want.VolumeEnvelope[7 + 2], 7); // point 1 at tick 7 with value 41
  ASSERT_EQ(Want.VolumeEnvelope[7 + 3], 41);
  Want.VolumeEnvelope[7 + 2] += 2;
  Want.VolumeEnvelope[7 + 3] += 3;
  EXPECT_EQ(Got.VolumeEnvelope, Want.VolumeEnvelope);
  ASSERT_EQ(Got.Lines.size(), Want.Lines.size());
  for (size_t I = 0; I < Got.Lines.size(); ++I) EXPECT_EQ(Got.Lines[I], Want.Lines[I]) << "line " << I;
}

} // namespace EndToEndInstrumentsTest
