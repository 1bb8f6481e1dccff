// The file browsers' recogniser and the loader give every file the same yes or no: every fixture module, archive and damaged file, and a table of damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"

namespace RecogniserAgreementTest {

namespace {

using namespace EngineLoad;

bool Recognised(const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  uint8_t Kind = 0;
  std::string Text, Title;
  FormatChecker::GetModuleInfo(Stream, Kind, Text, Title);
  return Kind != 0;
}

// The loader's answer: the load dispatcher loads the file, or one of its
// readers takes the file for its format and then fails on what follows the
// header. A reader that refuses "not this format" leaves the song untouched;
// one that recognises the file clears the song before it reads.
bool LoaderTakes(const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  TEngineTrack Song;
  if (LoadFromStream(Song, Stream)) return true;
  const std::string Marker = "not touched by any reader";
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot) {
    const TModuleReader Reader = ModuleReaders().Get(Slot);
    if (!Reader) continue;
    TEngineTrack Marked;
    Marked.Name = Marker;
    Stream.Seek(0);
    if (Reader(Marked, Stream) || Marked.Name != Marker) return true;
  }
  return false;
}

TEST(RecogniserAgreementTest, TheRecogniserOrderIsItsOwn) {
  // The recogniser tests formats in an order of its own (see
  // EngineLoad::ModuleFormatTable); the loader's order is the slot order.
  std::vector<std::string> Names;
  for (const TModuleReaderSlot Slot : RecogniserOrder()) Names.push_back(GetReaderSlotName(Slot));
  EXPECT_EQ(Names, (std::vector<std::string>{"RMID", "MIDI", "OXVF", "IT", "XM", "S3M", "STM", "MTM", "IMF", "DMF",
                                             "MT2", "OKT", "669", "MOD"}));
}

// Every file of the fixture folders that holds modules, archives of modules
// and damaged modules.
TEST(RecogniserAgreementTest, EveryFixtureFile) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  // The recogniser reads a format's whole header block or names nothing; the
  // IT reader takes a file by its first four bytes and fails on the rest of
  // the header. Both refuse to load it.
  const std::string HeaderCut = "malformed/load_it_truncated_header.it";
  int32_t Files = 0, Modules = 0;
  for (const char* Folder : {"/modules", "/archives", "/malformed"}) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root + Folder)) {
      if (!Entry.is_regular_file()) continue;
      const std::string Relative = std::filesystem::relative(Entry.path(), Root).string();
      const std::string Bytes = TestSupport::ReadFileBytes(Entry.path().string());
      const bool Recognises = Recognised(Bytes);
      if (Relative == HeaderCut) {
        EXPECT_FALSE(Recognises) << Relative;
        EXPECT_TRUE(LoaderTakes(Bytes)) << Relative;
      } else {
        EXPECT_EQ(Recognises, LoaderTakes(Bytes)) << Relative << ": the recogniser says " << Recognises;
      }
      ++Files;
      Modules += Recognises;
    }
  }
  EXPECT_GT(Files, 800);
  EXPECT_GT(Modules, 300);
}

// Damaged copies of one fixture per format. Rules of the recogniser's own,
// where it answers otherwise than the loader, are cases of their own with the
// answer of each side.
struct TDamage {
  const char* Name;
  const char* Fixture; // relative to the fixtures folder
  std::function<void(std::string&)> Change;
  bool Recogniser;
  bool Loader;
};

void Put16(std::string& S, size_t At, uint16_t V) {
  S[At] = char(V & 0xFF);
  S[At + 1] = char(V >> 8);
}

TEST(RecogniserAgreementTest, DamagedHeaders) {
  OMBRI_REQUIRE_FIXTURES();
  const char* const S3M = "modules/quirks/openmpt/test.s3m";
  const char* const XM = "modules/quirks/openmpt/test.xm";
  const char* const IT = "modules/quirks/storlek_01.it";
  const char* const MOD = "modules/quirks/openmpt/test.mod";
  const char* const Six = "modules/real/sonic_boom.669";
  const char* const MTM = "modules/real/fall1.mtm";
  const char* const STM = "modules/real/jimmy.stm";
  const char* const OKT = "modules/real/OKT.Yes-PartII";
  const auto Cut = [](size_t Size) { return [Size](std::string& F) { F.resize(Size); }; };
  const auto Byte = [](size_t At, uint8_t V) { return [At, V](std::string& F) { F[At] = char(V); }; };
  const auto Word = [](size_t At, uint16_t V) { return [At, V](std::string& F) { Put16(F, At, V); }; };
  const TDamage Cases[] = {
      {"S3M as it is", S3M, [](std::string&) {}, true, true},
      {"S3M of 240 patterns", S3M, Word(36, 240), true, true},
      {"S3M of 241 patterns", S3M, Word(36, 241), false, false},
      {"S3M of 257 orders", S3M, Word(32, 257), false, false},
      {"S3M of 257 instruments", S3M, Word(34, 257), false, false},
      {"S3M with another magic", S3M, Byte(47, 'N'), false, false},
      {"S3M of file type 17", S3M, Byte(29, 17), false, false},
      {"S3M cut inside its header", S3M, Cut(95), false, false},
      {"S3M cut after its header", S3M, Cut(96), true, true},
      {"S3M cut inside its order table", S3M, Cut(100), true, true},
      {"XM as it is", XM, [](std::string&) {}, true, true},
      {"XM with another magic", XM, Byte(9, 'm'), false, false},
      {"XM cut inside its song header", XM, Cut(79), false, true},
      {"XM cut after its song header", XM, Cut(80), true, true},
      {"IT as it is", IT, [](std::string&) {}, true, true},
      {"IT with another magic", IT, Byte(3, 'N'), false, false},
      {"IT cut inside its header", IT, Cut(191), false, true},
      {"IT cut after its header", IT, Cut(192), true, true},
      {"MOD as it is", MOD, [](std::string&) {}, true, true},
      {"MOD one byte longer", MOD, [](std::string& F) { F.push_back('\0'); }, false, false},
      {"MOD cut by a byte", MOD, [](std::string& F) { F.pop_back(); }, false, false},
      {"MOD with an unknown id", MOD, Byte(1081, '?'), false, false},
      {"MOD marked packed", MOD, [](std::string& F) { F[1080] = 'P'; F[1081] = 'P'; }, false, false},
      {"669 as it is", Six, [](std::string&) {}, true, true},
      {"669 of 241 patterns", Six, Byte(111, 241), false, false},
      {"669 with another magic", Six, Byte(0, 'x'), false, false},
      {"669 cut inside its header", Six, Cut(496), false, false},
      {"MTM as it is", MTM, [](std::string&) {}, true, true},
      {"MTM of 33 channels", MTM, Byte(33, 33), false, false},
      {"MTM of 241 patterns", MTM, Byte(26, 241), false, false},
      {"MTM with another magic", MTM, Byte(2, 'N'), false, false},
      {"MTM cut inside its header", MTM, Cut(65), false, false},
      {"STM as it is", STM, [](std::string&) {}, true, true},
      {"STM naming 241 patterns", STM, Byte(33, 241), false, false},
      {"STM with another id", STM, Byte(20, 'x'), false, false},
      {"STM of type 1 (a song)", STM, Byte(29, 1), false, false},
      {"STM without the end-of-text byte", STM, Byte(28, 0), false, false},
      {"STM cut inside its header", STM, Cut(1167), false, false},
      {"OKT as it is", OKT, [](std::string&) {}, true, true},
      {"OKT with another magic", OKT, Byte(7, 'X'), false, false},
      {"OKT cut to its magic and a chunk header", OKT, Cut(31), true, true},
      // The recogniser never names a file of 30 bytes or less, whatever it holds.
      {"OKT cut to 30 bytes", OKT, Cut(30), false, true},
  };
  for (const TDamage& Case : Cases) {
    std::string File = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + Case.Fixture);
    ASSERT_FALSE(File.empty()) << Case.Fixture;
    Case.Change(File);
    EXPECT_EQ(Recognised(File), Case.Recogniser) << Case.Name;
    EXPECT_EQ(LoaderTakes(File), Case.Loader) << Case.Name;
  }
}

} // namespace

}  // namespace RecogniserAgreementTest
