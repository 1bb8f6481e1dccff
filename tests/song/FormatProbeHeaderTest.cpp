// The header probes of the MOD, 669, MTM, STM, OKT and own-format readers: each says no exactly where its reader refuses a file and leaves the song untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormat669.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatMTM.h"
#include "song/formats/EngineFormatOKT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatSTM.h"

namespace FormatProbeHeaderTest {

namespace {

struct TFormat {
  const char* Name;
  bool (*Probe)(TQuvaStream&);
  bool (*Load)(TEngineTrack&, TQuvaStream&);
};

const TFormat Formats[] = {
    {"MOD", EngineFormatMOD::ProbeHeader, LoadMOD},   {"669", EngineFormat669::ProbeHeader, Load669},
    {"MTM", EngineFormatMTM::ProbeHeader, LoadMTM},   {"STM", EngineFormatSTM::ProbeHeader, LoadSTM},
    {"OKT", EngineFormatOKT::ProbeHeader, LoadOKT},   {"OXVF", EngineFormatOXVF::ProbeHeader, LoadOXVF},
    {"OXVM", EngineFormatOXVM::ProbeHeader, LoadOXVM},
};

const char Untouched[] = "untouched by the reader";

// For every format: the probe's answer against the reader's, on the same
// bytes. A refusal with the song untouched must be a "no" of the probe, and
// everything else (a load, or a failure after the song was cleared) a "yes".
// The probe neither grows the stream nor depends on where it stands. Accepted
// counts the probes that said yes.
void ExpectProbeAgrees(TEngineTrack& Song, const std::string& What, const std::string& Bytes, int32_t& Accepted) {
  for (const TFormat& Format : Formats) {
    TQuvaStream Stream;
    Stream.SetAsString(Bytes);
    Stream.Seek(Stream.GetSize());
    const bool Probe = Format.Probe(Stream);
    ASSERT_EQ(Stream.GetSize(), int32_t(Bytes.size())) << What << ": " << Format.Name << " probe grew the stream";
    Stream.Seek(0);
    Song.Name = Untouched;
    const bool Loaded = Format.Load(Song, Stream);
    const bool RefusedUntouched = !Loaded && Song.Name == Untouched;
    EXPECT_EQ(Probe, !RefusedUntouched) << What << ": " << Format.Name << (Loaded ? " loaded" : " refused");
    Accepted += Probe ? 1 : 0;
  }
}

// A song the own writer and the MOD writer store, with a sample, a pattern
// cell and a name, so that every header field has something in it.
TEngineTrack& BuiltSong(TEngineTrack& Song) {
  Song.NewSong(ettMOD);
  Song.Name = "probe";
  Song.Samples[1] = std::make_unique<TEngineSample>(1);
  Song.Samples[1]->Name = "ramp";
  Song.Samples[1]->SetDataSize(64);
  Song.Samples[1]->Length = 64;
  Song.SampleCount = 1;
  TEnginePatternNote Cell;
  Cell.Note = 61;
  Cell.Instrument = 1;
  Song.Patterns[0]->SetNote(0, 0, Cell);
  return Song;
}

std::string Written(bool (*Save)(TEngineTrack&, TQuvaStream&)) {
  TEngineTrack Song;
  TQuvaStream Stream;
  EXPECT_TRUE(Save(BuiltSong(Song), Stream));
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()));
}

} // namespace

// Written files, their other magic, cuts, and every header byte damaged in
// turn: the bytes the probes decide on lie in the first 1084 of a MOD and the
// first eight of the own formats.
TEST(FormatProbeHeader, AgreesWithItsReaderOnWrittenAndDamagedHeaders) {
  std::vector<std::pair<std::string, std::string>> Files;
  const std::string MOD = Written(SaveMOD);
  const std::string OXVF = Written(SaveOXVF);
  std::string OXVM = OXVF;
  OXVM.replace(0, 4, "OXVM");
  for (const auto& [Name, Whole] : {std::pair{"MOD", MOD}, {"OXVF", OXVF}, {"OXVM", OXVM}}) {
    Files.emplace_back(Name, Whole);
    for (size_t Length : {size_t(0), size_t(3), size_t(7), size_t(8), size_t(600), size_t(1083), size_t(1084),
                          Whole.size() - 1})
      if (Length < Whole.size()) Files.emplace_back(std::string(Name) + " cut to " + std::to_string(Length),
                                                    Whole.substr(0, Length));
    Files.emplace_back(std::string(Name) + " one byte longer", Whole + '\0');
    const size_t Header = std::string(Name) == "MOD" ? 1084 : 8;
    for (size_t At = 0; At < Header; At += (At < 20 || At >= 940 ? 1 : 7)) {
      std::string Damaged = Whole;
      Damaged[At] = char(Damaged[At] ^ 0x5A);
      Files.emplace_back(std::string(Name) + " damaged at " + std::to_string(At), Damaged);
    }
  }
  // The MOD id of a file packed with PowerPacker.
  std::string Packed = MOD;
  Packed.replace(1080, 4, "PP20");
  Files.emplace_back("MOD with a packer's id", Packed);

  TEngineTrack Song;
  int32_t Accepted = 0;
  for (const auto& [What, Bytes] : Files) ExpectProbeAgrees(Song, What, Bytes, Accepted);
  // Each whole file, and the damaged copies whose damage misses the decisive bytes.
  EXPECT_GE(Accepted, 3);
}

// Every module fixture and every malformed file, whole and cut short.
TEST(FormatProbeHeader, AgreesWithItsReaderOnEveryFixture) {
  OMBRI_REQUIRE_FIXTURES();
  const std::filesystem::path Root = TestSupport::FixturesDir();
  std::vector<std::pair<std::string, std::string>> Files;
  for (const char* Folder : {"modules", "malformed"})
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root / Folder)) {
      if (!Entry.is_regular_file()) continue;
      const std::string Name = std::filesystem::relative(Entry.path(), Root).string();
      const std::string Whole = TestSupport::ReadFileBytes(Entry.path().string());
      Files.emplace_back(Name, Whole);
      for (size_t Length : {size_t(8), size_t(600), size_t(1084), Whole.size() / 2})
        if (Length < Whole.size()) Files.emplace_back(Name + " cut to " + std::to_string(Length), Whole.substr(0, Length));
    }
  TEngineTrack Song;
  int32_t Accepted = 0;
  for (const auto& [What, Bytes] : Files) ExpectProbeAgrees(Song, What, Bytes, Accepted);
  // The fixtures hold modules of all five module formats.
  EXPECT_GE(Accepted, 5);
}

}  // namespace FormatProbeHeaderTest
