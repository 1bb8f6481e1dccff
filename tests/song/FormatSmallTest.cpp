// Tests of the 669, STM, MTM and OKT readers: every fixture against reference facts and libopenmpt, and hand-built files for the format rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OpenMPTOracle.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormat669.h"
#include "song/formats/EngineFormatMTM.h"
#include "song/formats/EngineFormatOKT.h"
#include "song/formats/EngineFormatSTM.h"

namespace FormatSmallTest {

namespace {

using Bytes = std::vector<uint8_t>;
using TReader = bool (*)(TEngineTrack&, TQuvaStream&);

// -----------------------------------------------------------------------------
// Helpers

// Loads through Reader and checks that the reader never grew the stream (a
// memory stream grows when positioned past its end).
bool LoadWith(TReader Reader, const std::string& File, TEngineTrack& Song) {
  // One body serves both overloads. The stream holds a copy of exactly the bytes in File, so its
  // size before the call is File.size() and a different size afterwards must come from the reader.
  TQuvaStream Stream;
  Stream.SetAsString(File);
  const bool Loaded = Reader(Song, Stream);
  // The check runs whether the reader accepted or refused the file. It is an EXPECT because an
  // ASSERT needs a function that returns void, and this one has to hand Loaded back to the caller.
  EXPECT_EQ(Stream.GetSize(), int32_t(File.size())) << "the reader grew the stream";
  return Loaded;
}

bool LoadWith(TReader Reader, const Bytes& File, TEngineTrack& Song) {
  // Building the string from the two iterators keeps zero bytes, which these binary files are full
  // of; going through a C string would stop at the first one.
  return LoadWith(Reader, std::string(File.begin(), File.end()), Song);
}

using TestSupport::MD5Hex;

// One tab-separated table with a header line, as rows of column -> value.
std::vector<std::map<std::string, std::string>> ReadTSV(const std::string& Path) {
  std::vector<std::map<std::string, std::string>> Rows;
  std::istringstream In(TestSupport::ReadFileBytes(Path));
  std::string Line;
  std::vector<std::string> Columns;
  // Splits at tabs and keeps empty fields, so columns stay in place: "a", tab, tab, "b" gives
  // three fields, the middle one empty. At least one field is always returned, even for an empty
  // line.
  auto Split = [](const std::string& Text) {
    std::vector<std::string> Fields;
    size_t Start = 0;
    for (;;) {
      const size_t Tab = Text.find('\t', Start);
      Fields.push_back(Text.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
      if (Tab == std::string::npos) return Fields;
      Start = Tab + 1;
    }
  };
  while (std::getline(In, Line)) {
    // The first line gives the column names. Split never returns an empty list, so this branch is
    // taken just once and each later line becomes a row.
    if (Columns.empty()) {
      Columns = Split(Line);
      continue;
    }
    const std::vector<std::string> Fields = Split(Line);
    std::map<std::string, std::string> Row;
    // A row shorter than the header simply lacks its last columns, so a later at() on such a
    // column throws instead of reading an empty value. Fields beyond the header are dropped.
    for (size_t I = 0; I < Columns.size() && I < Fields.size(); ++I) Row[Columns[I]] = Fields[I];
    Rows.push_back(Row);
  }
  return Rows;
}

using ModuleFixtures::Numbers;

std::string Lower(std::string Text) {
  // The cast to uint8_t matters: std::tolower is undefined for negative values other than EOF, and
  // a char above 0x7F can be negative.
  for (char& C : Text) C = char(std::tolower(uint8_t(C)));
  return Text;
}

// -----------------------------------------------------------------------------
// Fixtures of the four formats

struct TFixture {
  std::string Path; // relative to the fixtures folder
  // Stays null when the file name matches none of the four formats; FindFixtures uses that to
  // leave the file out.
  TReader Reader = nullptr;
  std::string Format;
};

// By extension; Oktalyzer files often carry the id as a name prefix instead
// ("OKT.Yes-PartII").
std::vector<TFixture> FindFixtures() {
  // Walks the modules folder with its subfolders and picks the reader by file name alone. Whether
  // the content fits is left to the tests, which is why a file that must be refused can be listed
  // too.
  std::vector<TFixture> Found;
  const std::filesystem::path Root = std::filesystem::path(TestSupport::FixturesDir()) / "modules";
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root)) {
    if (!Entry.is_regular_file()) continue;
    const std::string Name = Entry.path().filename().string();
    const std::string Extension = Lower(Entry.path().extension().string());
    TFixture Fixture;
    // Relative to the fixtures folder and not to Root, so the path starts with "modules/". It has
    // to match the "file" column of the expected tables and the paths in Refusals letter by
    // letter.
    Fixture.Path = std::filesystem::relative(Entry.path(), TestSupport::FixturesDir()).string();
    // The comma operator sets both fields in one statement, which keeps the chain of else branches
    // free of braces.
    if (Extension == ".669") Fixture.Reader = Load669, Fixture.Format = "669";
    else if (Extension == ".stm" || Extension == ".sts") Fixture.Reader = LoadSTM, Fixture.Format = "stm";
    else if (Extension == ".mtm") Fixture.Reader = LoadMTM, Fixture.Format = "mtm";
    else if (Extension == ".okt" || Lower(Name).rfind("okt.", 0) == 0) Fixture.Reader = LoadOKT, Fixture.Format = "okt";
    if (Fixture.Reader) Found.push_back(Fixture);
  }
  // Directory iteration has no defined order; sorting gives the same sequence of fixtures and
  // messages on each run.
  std::sort(Found.begin(), Found.end(), [](const TFixture& A, const TFixture& B) { return A.Path < B.Path; });
  return Found;
}

// Files the format's own rules refuse, with the header bytes that show why.
struct TRefusal {
  const char* Path;
  size_t Offset;
  // Compared over strlen characters, so the expected bytes cannot contain a zero.
  const char* Bytes;
  const char* Reason;
};
// The ten bytes from offset 20 of an STM header are the eight-character tracker id, the marker
// byte at 28 and the file type at 29, the same places that MakeSTM fills below.
const TRefusal Refusals[] = {
    // A Scream Tracker 1 song: other tracker id, and file type 1 (song without samples).
    {"modules/real/fcslide1.sts", 20, "PCSTV1.0\x1a\x01", "not a Scream Tracker 2 module"},
};

}  // namespace

TEST(FormatSmallFixtures, DiscoveryFindsEveryFormat) {
  OMBRI_REQUIRE_FIXTURES();
  // Guards the loops over FindFixtures, which would pass without checking anything if the search
  // came back empty. The limits are minimums, so adding a fixture does not break this test.
  std::map<std::string, int> PerFormat;
  for (const TFixture& Fixture : FindFixtures()) ++PerFormat[Fixture.Format];
  EXPECT_GE(PerFormat["669"], 1);
  EXPECT_GE(PerFormat["stm"], 5);
  EXPECT_GE(PerFormat["mtm"], 4);
  EXPECT_GE(PerFormat["okt"], 1);
}

namespace {

// Notes and instruments of every cell against libopenmpt's reading of the
// same file. Both number notes 1..120 from C-0 and call note cut 254, so the
// values compare as they are; sample numbers are the instruments there. The
// direction of pitch slides is compared too. The result lists the first
// differences.
std::string CompareCells(const TEngineTrack& Song, const OpenMPTOracle::TModule& Oracle, int32_t& Differences) {
  std::ostringstream Report;
  // Reset here, so the caller gets the count of this comparison whatever the variable held before.
  Differences = 0;
  // Counts each difference but writes only the first eight into the report. One wrong rule can
  // spoil thousands of cells, and the count still shows how far it reaches.
  auto Note = [&](const std::string& Text) {
    if (++Differences <= 8) Report << Text << "\n";
  };
  // A different channel count is noted, but the comparison goes on over the channels both sides
  // have.
  if (Oracle.Channels != Song.ChannelCount)
    Note("channels " + std::to_string(Song.ChannelCount) + " vs " + std::to_string(Oracle.Channels));
  // The loop covers all usable patterns of the song, also those past the end of the oracle's list,
  // so that a pattern with content that exists only on our side is found. Oracle patterns from
  // UsablePatterns on are not compared.
  const int32_t Patterns = std::max<int32_t>(TEngineTrack::UsablePatterns, int32_t(Oracle.Patterns.size()));
  for (int32_t Number = 0; Number < Patterns && Number < TEngineTrack::UsablePatterns; ++Number) {
    const TEnginePattern& Pattern = *Song.Patterns[Number];
    // False both for a number beyond the oracle's list and for a listed pattern of zero rows. In
    // either case our pattern may exist, as long as it is empty.
    const bool OracleHas = Number < int32_t(Oracle.Patterns.size()) && Oracle.Patterns[Number].Rows > 0;
    if (!OracleHas) {
      if (Pattern.Rows > 0 && !Pattern.IsEmpty()) Note("pattern " + std::to_string(Number) + " only here");
      continue;
    }
    const OpenMPTOracle::TPattern& Theirs = Oracle.Patterns[Number];
    // With different row counts one note is enough; comparing the cells as well would bury it
    // under follow-up differences, and the rows of one side might not exist on the other.
    if (Theirs.Rows != Pattern.Rows) {
      Note("pattern " + std::to_string(Number) + " rows " + std::to_string(Pattern.Rows) + " vs " +
           std::to_string(Theirs.Rows));
      continue;
    }
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t Channel = 0; Channel < Oracle.Channels && Channel < Pattern.Channels; ++Channel) {
        const TEnginePatternNote Ours = Pattern.GetNote(Row, Channel);
        // The oracle's cells lie row by row, and its own channel count is the row width. With 8
        // channels, row 3 channel 2 is cell 26.
        const OpenMPTOracle::TCell& Cell = Theirs.Cells[size_t(Row) * Oracle.Channels + Channel];
        // libopenmpt's effects 2 and 3 are the pitch slides up and down (for
        // 669 it also repeats a slide on the rows after it, as that tracker
        // keeps sliding; only cells where both read a slide are compared).
        const bool BothSlide = (Cell.Effect == 2 || Cell.Effect == 3) && (Ours.Effect == 5 || Ours.Effect == 6);
        // The two models number the directions the other way round: up is 2 there and 6 here, down
        // is 3 there and 5 here. A cell read as 2 there and 5 here is therefore a slide in the
        // wrong direction.
        if (BothSlide && Ours.Effect != (Cell.Effect == 2 ? 6 : 5))
          Note("pattern " + std::to_string(Number) + " row " + std::to_string(Row) + " channel " +
               std::to_string(Channel) + ": slide " + std::to_string(Ours.Effect) + " vs libopenmpt's " +
               std::to_string(Cell.Effect));
        // The report shows pairs as ours/theirs, for notes and for instruments.
        if (Ours.Note != Cell.Note || Ours.Instrument != Cell.Instrument)
          Note("pattern " + std::to_string(Number) + " row " + std::to_string(Row) + " channel " +
               std::to_string(Channel) + ": note " + std::to_string(Ours.Note) + "/" + std::to_string(Cell.Note) +
               " instrument " + std::to_string(Ours.Instrument) + "/" + std::to_string(Cell.Instrument));
      }
  }
  return Report.str();
}


// Header facts against module-facts.tsv. Where the reference's model differs
// from ours the comparison maps it:
// - libxmp keeps one sample slot per file slot and the file's pattern count;
//   we keep slots and patterns up to the last one in use, so ours may be lower
//   when everything above is empty.
// - 669 files have no title field; libxmp shows the first 36-character line of
//   the message, which we keep whole in Message.
// - 669 speed: libxmp reports its default 6 and plays the speed that every
//   pattern sets on its first row; we start at 4, which the file's speed list
//   gives row 0 of the first pattern anyway.
// - Global volume is 0..64 there and 0..256 here.
void CheckFacts(const TEngineTrack& Song, const std::map<std::string, std::string>& Facts,
                const std::string& Format) {
  if (Format == "669") {
    EXPECT_EQ(Song.Name, "");
    // The comparison is as long as the reference's title, so the rest of our message may hold more
    // text without failing.
    EXPECT_EQ(Song.Message.substr(0, Facts.at("title").size()), Facts.at("title"));
    // Looks at the first pattern played, which need not be pattern 0. The speed is expected in
    // channel 0, which holds as long as that cell has no command of its own, because the reader
    // puts it into the first free cell of the row.
    const TEnginePatternNote First = Song.Patterns[Song.Order->Get(0)]->GetNote(0, 0);
    EXPECT_EQ(First.Effect, 1);
    EXPECT_EQ(First.Parameter, Song.InitialSpeed);
  } else {
    EXPECT_EQ(Song.Name, Facts.at("title"));
    EXPECT_EQ(Song.InitialSpeed, std::stoi(Facts.at("initial_speed")));
  }
  EXPECT_EQ(Song.InitialTempo, std::stoi(Facts.at("initial_tempo_bpm")));
  EXPECT_EQ(Song.ChannelCount, std::stoi(Facts.at("channels")));
  // Scales 0..64 to 0..256, so the full volume 64 there must be 256 here.
  EXPECT_EQ(Song.InitialGlobalVolume, 4 * std::stoi(Facts.at("global_volume")));
  EXPECT_EQ(Song.RestartPosition, std::stoi(Facts.at("restart_position")));

  const int32_t Patterns = std::stoi(Facts.at("patterns"));
  EXPECT_LE(Song.PatternCount, Patterns);
  // Each pattern the file counts but we dropped must really be empty. If the file has 5 and we
  // keep 3, patterns 3 and 4 are checked; without this loop a reader that lost music at the end
  // would pass.
  for (int32_t Number = Song.PatternCount; Number < Patterns && Number < TEngineTrack::UsablePatterns; ++Number)
    EXPECT_TRUE(Song.Patterns[Number]->IsEmpty()) << "pattern " << Number;
  EXPECT_LE(Song.SampleCount, std::stoi(Facts.at("samples")));

  const std::vector<int32_t> Orders = Numbers(Facts.at("order_list"));
  // The lengths are compared first, and the loop then walks the reference list, so both a missing
  // and a wrong entry show up.
  EXPECT_EQ(Song.OrderCount, int32_t(Orders.size()));
  for (int32_t Position = 0; Position < int32_t(Orders.size()); ++Position)
    EXPECT_EQ(Song.Order->Get(Position), Orders[Position]) << "order " << Position;
}

// Samples against sample-md5.tsv (lengths in frames, loops, MD5 of the signed
// data). libxmp keeps the length of a sample it loads no data for (STM samples
// of volume 0 and of a few bytes); we drop those samples, so there the length
// to expect is 0. Oktalyzer keeps 7-bit data for paired channels, which libxmp
// doubles before hashing; the one Oktalyzer fixture pairs all its channels, so
// its lines match our data doubled.
void CheckSamples(const TEngineTrack& Song, const std::vector<std::map<std::string, std::string>>& Lines) {
  for (const auto& Line : Lines) {
    // The table counts samples from 0, the song's slots from 1, so sample_index 0 is slot 1.
    const int32_t Slot = std::stoi(Line.at("sample_index")) + 1;
    SCOPED_TRACE("sample " + std::to_string(Slot));
    const TEngineSample* Sample = Song.GetSample(Slot);
    const bool NoData = Line.at("reproduced_libxmp_git").find("no data loaded") != std::string::npos;
    const uint32_t Length = NoData ? 0 : uint32_t(std::stoul(Line.at("length_frames")));
    // GetSample may give null, which counts as length 0 here. It must be an ASSERT: once a length
    // above 0 has matched, Sample cannot be null, and the lines below dereference it.
    ASSERT_EQ(Sample ? Sample->Length : 0, Length);
    if (Length == 0) continue;
    const bool Looped = Line.at("libxmp_flags").find("loop") != std::string::npos;
    EXPECT_EQ(Sample->Loop, Looped);
    // Loop points are compared only for looped samples; what a reader leaves in them otherwise is
    // not part of the check.
    if (Looped) {
      EXPECT_EQ(Sample->LoopStart, std::stoul(Line.at("loop_start")));
      EXPECT_EQ(Sample->LoopEnd, std::stoul(Line.at("loop_end")));
    }
    const std::string Expected = Line.at("md5");
    // Length counts frames, while the hash needs bytes. A mono 16-bit sample of 500 frames gives
    // 500 * 1 * 2 = 1000.
    const size_t Size = size_t(Sample->Length) * Sample->Channels * (Sample->Bits / 8);
    const std::string Plain = MD5Hex(Sample->Data.get(), Size);
    Bytes Doubled(Sample->Data.get(), Sample->Data.get() + Size);
    // Doubling works on the raw byte and also fits negative values: -3 is 0xFD, shifted it is
    // 0xFA, which is -6. The bit that falls out at the top is only a copy of the sign as long as
    // the data has 7 bits.
    for (uint8_t& Value : Doubled) Value = uint8_t(Value << 1);
    if (Song.TrackType == ettOKT) EXPECT_EQ(MD5Hex(Doubled.data(), Doubled.size()), Expected);
    else EXPECT_EQ(Plain, Expected);
  }
}

}  // namespace

TEST(FormatSmallFixtures, EveryModuleLoadsAndAgrees) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir() + "/";
  // Facts has one line per file, while the sample table has one line per sample, hence the vector
  // in the second map.
  std::map<std::string, std::map<std::string, std::string>> Facts;
  for (const auto& Line : ReadTSV(Root + "expected/module-facts.tsv")) Facts[Line.at("file")] = Line;
  std::map<std::string, std::vector<std::map<std::string, std::string>>> SampleLines;
  for (const auto& Line : ReadTSV(Root + "expected/sample-md5.tsv")) SampleLines[Line.at("file")].push_back(Line);
  int32_t FactsChecked = 0;
  for (const TFixture& Fixture : FindFixtures()) {
    SCOPED_TRACE(Fixture.Path);
    const std::string File = TestSupport::ReadFileBytes(Root + Fixture.Path);
    // A new song for each fixture, so nothing from the previous file can hide a field that the
    // reader forgot to set. Reuse of a song is covered by the test with the malformed files.
    TEngineTrack Song;
    const bool Loaded = LoadWith(Fixture.Reader, File, Song);
    const TRefusal* Refusal = nullptr;
    for (const TRefusal& Candidate : Refusals)
      if (Fixture.Path == Candidate.Path) Refusal = &Candidate;
    // A listed refusal must fail to load and must also contain the bytes that justify it. If the
    // fixture were replaced by another file, the second check would fail instead of the test
    // passing for the wrong reason.
    if (Refusal) {
      EXPECT_FALSE(Loaded) << Refusal->Reason;
      EXPECT_EQ(File.substr(Refusal->Offset, std::strlen(Refusal->Bytes)), Refusal->Bytes) << Refusal->Reason;
      continue;
    }
    // Ends the whole test, not just this fixture, so the fixtures sorted after a failing one are
    // not looked at in that run.
    ASSERT_TRUE(Loaded);
    // The expected tables need not list a fixture. One without a line skips these checks and is
    // still compared with libopenmpt.
    if (Facts.count(Fixture.Path)) {
      ++FactsChecked;
      CheckFacts(Song, Facts.at(Fixture.Path), Fixture.Format);
    }
    if (SampleLines.count(Fixture.Path)) CheckSamples(Song, SampleLines.at(Fixture.Path));
    // Without the library the loop still checks facts and samples; only the cell comparison is
    // left out.
    if (!OpenMPTOracle::Available()) continue;
    OpenMPTOracle::TModule Oracle;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(File, Oracle, &Error)) << Error;
    int32_t Differences = 0;
    const std::string Report = CompareCells(Song, Oracle, Differences);
    // The count decides and the report is just the message, so a difference beyond the eight
    // reported ones still fails.
    EXPECT_EQ(Differences, 0) << Report;
  }
  // Catches a key that no longer matches: if paths and "file" column were written differently, the
  // lookups above would find nothing and silently check nothing. Refused files do not count, since
  // they leave the loop earlier.
  EXPECT_EQ(FactsChecked, 6) << "module-facts.tsv lists six loadable modules of these formats";
}

// The broken files of every kind, and every fixture of these formats cut at
// many lengths, go through each of the four readers: each either loads or
// refuses, never reads or writes out of bounds (the sanitizer build watches) and
// never grows the stream.
TEST(FormatSmallFixtures, MalformedAndCutFilesLoadOrFailCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir() + "/";
  std::vector<std::pair<std::string, std::string>> Files; // name, bytes
  for (const auto& Entry : std::filesystem::directory_iterator(Root + "malformed"))
    if (Entry.is_regular_file())
      Files.emplace_back(Entry.path().filename().string(), TestSupport::ReadFileBytes(Entry.path().string()));
  // An exact count, so it has to be changed together with the files in the malformed folder.
  EXPECT_EQ(Files.size(), 388u);
  for (const TFixture& Fixture : FindFixtures()) {
    const std::string Whole = TestSupport::ReadFileBytes(Root + Fixture.Path);
    for (size_t Cut = 0; Cut < 40; ++Cut) {
      // The first twenty cuts are multiples of 64, from 0 to 1216, and so fall inside the fixed
      // headers (497 bytes for 669, 1168 for STM). The other twenty go through the file in steps
      // of 5 percent, from 0 to 95. For a file shorter than the cut, substr returns all of it.
      const size_t Length = Cut < 20 ? Cut * 64 : Whole.size() * (Cut - 20) / 20;
      Files.emplace_back(Fixture.Path + " cut to " + std::to_string(Length), Whole.substr(0, Length));
    }
  }
  const TReader Readers[] = {Load669, LoadSTM, LoadMTM, LoadOKT};
  // One song per reader, reused: a reader must start from whatever the last
  // file left behind.
  TEngineTrack Songs[4];
  for (const auto& [Name, File] : Files) {
    SCOPED_TRACE(Name);
    // Each file goes to all four readers, not just to the one for its format, so every reader also
    // meets data that was never meant for it.
    for (int32_t I = 0; I < 4; ++I) {
      if (LoadWith(Readers[I], File, Songs[I])) {
        // Whether a damaged file loads is left open, but a reader that reports success must have
        // set the type of the song.
        EXPECT_NE(Songs[I].TrackType, ettNone);
      }
    }
  }
}

// -----------------------------------------------------------------------------
// Hand-built files

namespace {

void PutWord(Bytes& File, size_t At, uint16_t Value) {
  // Low byte first, as in 669, STM and MTM files: 0x1234 is stored as 34 12. The caller must make
  // sure that both bytes lie inside File. The OKT helpers further down write the high byte first.
  File[At] = uint8_t(Value);
  File[At + 1] = uint8_t(Value >> 8);
}
void PutDWord(Bytes& File, size_t At, uint32_t Value) {
  for (int I = 0; I < 4; ++I) File[At + I] = uint8_t(Value >> (8 * I));
}
void PutText(Bytes& File, size_t At, const std::string& Text) {
  // Writes no terminating zero and does not enlarge File. The builders start from zero-filled
  // buffers, so a shorter text ends at the zeros already there.
  std::memcpy(File.data() + At, Text.data(), Text.size());
}

// The tests fill this by position, as in {100, 0, 0, 0x81, 64, 0, 30}, so the order of the fields
// is part of its use. Inserting a field in the middle would silently shift those values.
struct TSampleSpec {
  uint32_t Length = 0;
  uint32_t LoopStart = 0;
  // The end position for 669, STM and MTM. SampleEntries writes the same field as a loop length,
  // since OKT stores it that way.
  uint32_t LoopEnd = 0;
  uint8_t Fill = 0;        // every data byte
  uint8_t Volume = 64;
  uint8_t Attributes = 0;  // MTM: bit 0 = 16-bit
  uint32_t DataBytes = 0xFFFFFFFF; // bytes of data in the file; all of Length when not set
};

Bytes SampleData(const TSampleSpec& Spec) {
  // The header gets Length and the file gets DataBytes, so the two can disagree to imitate a cut
  // file. A DataBytes of 0 really means no data; only the default value stands for all of Length.
  return Bytes(Spec.DataBytes == 0xFFFFFFFF ? Spec.Length : Spec.DataBytes, Spec.Fill);
}

// The first value of a sample's data as a signed byte.
int32_t FirstValue(const TEngineTrack& Song, int32_t Slot) {
  const TEngineSample* Sample = Song.GetSample(Slot);
  // 1000 lies outside -128..127, so a missing or empty sample can never equal an expected value.
  return Sample && Sample->DataSize > 0 ? int8_t(Sample->Data[0]) : 1000;
}

// ---- 669

constexpr size_t Header669 = 497;

struct T669 {
  std::string Id = "if";
  int32_t Patterns = 1;
  std::vector<TSampleSpec> Samples;
};

size_t Cell669(const T669& Spec, int32_t Pattern, int32_t Row, int32_t Channel) {
  // After the header come 25 bytes per sample header, then 1536 bytes per pattern (64 rows * 8
  // channels * 3 bytes). Without samples, pattern 0, row 1, channel 2 is at 497 + 10 * 3 = 527.
  // The spec must have the same number of samples as the one the file was made from.
  return Header669 + 25 * Spec.Samples.size() + size_t(Pattern) * 1536 + size_t(Row * 8 + Channel) * 3;
}

// Empty cells, orders 0..Patterns-1, no speed or break entries.
Bytes Make669(const T669& Spec) {
  Bytes File(Header669, 0);
  PutText(File, 0, Spec.Id);
  File[110] = uint8_t(Spec.Samples.size());
  File[111] = uint8_t(Spec.Patterns);
  // Three tables of 128 bytes follow each other: orders at 113, speeds at 241, break rows at 369,
  // ending at 497. The speeds stay 0 for no entry, and 63 is the last row, so no break has to be
  // inserted.
  for (int32_t I = 0; I < 128; ++I) {
    File[113 + I] = I < Spec.Patterns ? uint8_t(I) : 0xFF;
    File[369 + I] = 63;
  }
  for (const TSampleSpec& Sample : Spec.Samples) {
    Bytes Header(25, 0);
    PutDWord(Header, 13, Sample.Length);
    PutDWord(Header, 17, Sample.LoopStart);
    PutDWord(Header, 21, Sample.LoopEnd);
    File.insert(File.end(), Header.begin(), Header.end());
  }
  // 512 cells are 64 rows of 8 channels. The cell FF 00 FF has no note, no volume and no command.
  for (int32_t Cell = 0; Cell < std::min(Spec.Patterns, 240) * 512; ++Cell) {
    File.push_back(0xFF);
    File.push_back(0x00);
    File.push_back(0xFF);
  }
  // The data comes last and without gaps. A sample whose data is shorter than its header says must
  // therefore be the last one, or it would take the bytes of the next.
  for (const TSampleSpec& Sample : Spec.Samples) {
    const Bytes Data = SampleData(Sample);
    File.insert(File.end(), Data.begin(), Data.end());
  }
  return File;
}

struct TCellCase {
  const char* Name;
  // Four bytes for an STM cell; a 669 cell uses the first three. Extended matters to the 669 test
  // only, where it picks the file id.
  uint8_t Bytes[4];
  bool Extended;
  TEnginePatternNote Expected;
};

TEnginePatternNote CellOf(uint8_t Note, uint8_t Instrument, uint8_t VolumeCommand, uint8_t Volume, uint16_t Effect,
                          uint16_t Parameter) {
  // The arguments follow the order of the text from Describe, so a failure message can be read
  // against the table line directly.
  TEnginePatternNote Cell;
  Cell.Note = Note;
  Cell.Instrument = Instrument;
  Cell.VolumeCommand = VolumeCommand;
  Cell.Volume = Volume;
  Cell.Effect = Effect;
  Cell.Parameter = Parameter;
  return Cell;
}

// Cells are compared as text, so that a failure shows all six fields at once and not just the
// first one that differs.
std::string Describe(const TEnginePatternNote& Cell) {
  return "note " + std::to_string(Cell.Note) + " instrument " + std::to_string(Cell.Instrument) + " volume " +
         std::to_string(Cell.VolumeCommand) + "/" + std::to_string(Cell.Volume) + " effect " +
         std::to_string(Cell.Effect) + "/" + std::to_string(Cell.Parameter);
}

}  // namespace

TEST(FormatSmall669, CellsAndCommands) {
  // In the first case the top six bits of 0x12 are 4, expected as note 41. Its low two bits, 2,
  // and the high digit 3 of 0x34 form sample 0x23 = 35, counted from 1 as 36. The low digit 4 is
  // the volume, expected as 18. In the third byte the high digit is the command and the low digit
  // its value: 0x54 is command 5 with 4, expected as speed 6.
  const TCellCase Cases[] = {
      {"note, sample and volume", {0x12, 0x34, 0xFF}, false, CellOf(41, 36, 1, 18, 0, 0)},
      {"volume only", {0xFE, 0x35, 0xFF}, false, CellOf(0, 0, 1, 22, 0, 0)},
      {"empty", {0xFF, 0x35, 0xFF}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"speed 4 + 2", {0xFF, 0, 0x54}, false, CellOf(0, 0, 0, 0, 1, 6)},
      {"speed 0 in 669", {0xFF, 0, 0x50}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"speed 0 in extended 669", {0xFF, 0, 0x50}, true, CellOf(0, 0, 0, 0, 1, 1)},
      {"slide up", {0xFF, 0, 0x03}, false, CellOf(0, 0, 0, 0, 6, 3)},
      {"slide down", {0xFF, 0, 0x13}, false, CellOf(0, 0, 0, 0, 5, 3)},
      {"tone portamento", {0xFF, 0, 0x27}, false, CellOf(0, 0, 0, 0, 7, 7)},
      {"frequency adjust", {0xFF, 0, 0x32}, false, CellOf(0, 0, 0, 0, 34, 0x52)},
      {"vibrato", {0xFF, 0, 0x45}, false, CellOf(0, 0, 0, 0, 8, 0x45)},
      {"pan slide 0", {0xFF, 0, 0x60}, false, CellOf(0, 0, 0, 0, 16, 0xFE)},
      {"pan slide 1", {0xFF, 0, 0x61}, false, CellOf(0, 0, 0, 0, 16, 0xFF)},
      {"pan slide 2", {0xFF, 0, 0x62}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"retrigger in 669", {0xFF, 0, 0x73}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"retrigger in extended 669", {0xFF, 0, 0x73}, true, CellOf(0, 0, 0, 0, 17, 3)},
      {"command byte 0x80", {0xFF, 0, 0x80}, false, CellOf(0, 0, 0, 0, 0, 0)},
  };
  for (const TCellCase& Case : Cases) {
    T669 Spec;
    Spec.Id = Case.Extended ? "JN" : "if";
    Bytes File = Make669(Spec);
    // Row 1 keeps the cell away from row 0, where an entry of the speed list would land, and from
    // row 63. Only three of the four case bytes belong to the cell; copying the fourth would
    // damage the next one.
    std::memcpy(File.data() + Cell669(Spec, 0, 1, 2), Case.Bytes, 3);
    TEngineTrack Song;
    ASSERT_TRUE(LoadWith(Load669, File, Song)) << Case.Name;
    EXPECT_EQ(Describe(Song.Patterns[0]->GetNote(1, 2)), Describe(Case.Expected)) << Case.Name;
  }
}

TEST(FormatSmall669, SpeedAndBreakListsLandInTheFirstFreeCell) {
  T669 Spec;
  Spec.Patterns = 2;
  Bytes File = Make669(Spec);
  // The speed list starts at 241 and the break list at 369, one byte per pattern, so 242 below
  // belongs to pattern 1.
  File[241] = 3;  // pattern 0: speed 3, break after row 20
  File[369] = 20;
  File[242] = 5;  // pattern 1: speed 5, break 63 (the natural end)
  // Takes up the first cell of the row, so the speed has to move on to channel 1 and the vibrato
  // must survive.
  File[Cell669(Spec, 0, 0, 0) + 2] = 0x45; // row 0 channel 0 already has vibrato
  File[Cell669(Spec, 0, 20, 0) + 2] = 0x80; // no command: takes the break
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(Load669, File, Song));
  const TEnginePattern& First = *Song.Patterns[0];
  EXPECT_EQ(First.GetNote(0, 0).Effect, 8);
  EXPECT_EQ(Describe(First.GetNote(0, 1)), Describe(CellOf(0, 0, 0, 0, 1, 3)));
  // The speed must be written once; a reader that went on after the first free cell would fill
  // channel 2 as well.
  EXPECT_EQ(First.GetNote(0, 2).Effect, 0);
  EXPECT_EQ(Describe(First.GetNote(20, 0)), Describe(CellOf(0, 0, 0, 0, 3, 0)));
  EXPECT_EQ(First.GetNote(20, 1).Effect, 0);
  const TEnginePattern& Second = *Song.Patterns[1];
  EXPECT_EQ(Describe(Second.GetNote(0, 0)), Describe(CellOf(0, 0, 0, 0, 1, 5)));
  // The loop includes row 63: a break entry of 63 must not put a command there.
  for (int32_t Row = 1; Row < 64; ++Row) EXPECT_EQ(Second.GetNote(Row, 0).Effect, 0) << Row;
}

TEST(FormatSmall669, HeaderRefusalsAndSongFields) {
  T669 Spec;
  Spec.Patterns = 3;
  Bytes File = Make669(Spec);
  // Order entries are not checked against the pattern count: 98 stays although the file has three
  // patterns, while 99 turns into the empty marker.
  File[113] = 98;
  File[114] = 99;
  File[115] = 2;
  // The message starts at offset 2. The expected text shows its three rules: the line feed is
  // dropped, zeros in the middle become spaces, and the zeros after the last character are cut
  // off.
  PutText(File, 2, std::string("Line one\nLine two") + std::string(10, '\0') + "x");
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(Load669, File, Song));
  EXPECT_EQ(Song.Order->Get(0), 98);
  EXPECT_EQ(Song.Order->Get(1), TEnginePatternOrder::Empty);
  EXPECT_EQ(Song.Order->Get(2), 2);
  EXPECT_EQ(Song.Message, "Line oneLine two" + std::string(10, ' ') + "x");
  EXPECT_EQ(Song.TrackType, ett669);
  EXPECT_EQ(Song.ChannelCount, 8);
  // Even channels sit on one side and odd ones on the other; the first and the last channel stand
  // for the two sides.
  EXPECT_EQ(Song.ChannelSettings[0].Panning, 208);
  EXPECT_EQ(Song.ChannelSettings[7].Panning, 48);
  EXPECT_EQ(Song.InitialSpeed, 4);
  EXPECT_EQ(Song.InitialTempo, 78);

  struct TRefusalCase {
    const char* Name;
    std::function<void(Bytes&)> Damage;
  };
  // The spec has no samples, so the last byte of the file belongs to the last pattern and cutting
  // one byte is enough to make the pattern data incomplete.
  const TRefusalCase Cases[] = {
      {"241 patterns", [](Bytes& F) { F[111] = 241; }},
      {"wrong id", [](Bytes& F) { F[0] = 'I'; }},
      {"header cut", [](Bytes& F) { F.resize(Header669 - 1); }},
      {"pattern cut", [](Bytes& F) { F.resize(F.size() - 1); }},
  };
  for (const TRefusalCase& Case : Cases) {
    // Each case starts from a newly built file, so one kind of damage cannot be the reason for the
    // refusal in the next case.
    Bytes Damaged = Make669(Spec);
    Case.Damage(Damaged);
    TEngineTrack Refused;
    EXPECT_FALSE(LoadWith(Load669, Damaged, Refused)) << Case.Name;
  }
}

TEST(FormatSmall669, SamplesLoopsAndData) {
  T669 Spec;
  // Each sample gets its own fill byte, so a value read from the wrong place shows which sample it
  // came from. 669 data is unsigned, with 0x80 as the middle: fill 0x80 must load as 0, and slot
  // 39 with 0x80 + 38 as 38.
  for (int32_t I = 0; I < 40; ++I) Spec.Samples.push_back({10, 0, 0xFFFFF, uint8_t(0x80 + I)});
  Spec.Samples[1] = {100, 10, 20, 0x90};      // a real loop
  Spec.Samples[2] = {100, 10, 150, 0x90};     // a loop end beyond the sample: no loop
  // This has to be the last sample, because only there does missing data mean the end of the file.
  // The header says 100 bytes and 30 follow.
  Spec.Samples[39] = {100, 0, 0, 0x81, 64, 0, 30}; // data cut by the end of the file
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(Load669, Make669(Spec), Song));
  EXPECT_EQ(Song.SampleCount, 40);
  EXPECT_EQ(FirstValue(Song, 1), 0);
  // Also proves that the reader moved on by the right lengths, including the two samples of 100
  // bytes among those of 10.
  EXPECT_EQ(FirstValue(Song, 39), 38);
  EXPECT_FALSE(Song.GetSample(1)->Loop) << "the end 0xFFFFF marks a sample without loop";
  EXPECT_TRUE(Song.GetSample(2)->Loop);
  EXPECT_EQ(Song.GetSample(2)->LoopStart, 10u);
  EXPECT_EQ(Song.GetSample(2)->LoopEnd, 20u);
  EXPECT_FALSE(Song.GetSample(3)->Loop);
  EXPECT_EQ(Song.GetSample(40)->Length, 30u) << "a cut file gives the data it holds";
  EXPECT_EQ(FirstValue(Song, 40), 1);
}

// ---- STM

namespace {

constexpr size_t HeaderSTM = 1168;

struct TSTM {
  std::string Id = "!Scream!";
  uint8_t Tempo = 0x60;
  uint8_t GlobalVolume = 64;
  int32_t Patterns = 1;
  std::vector<TSampleSpec> Samples; // slots 1.. (at most 31)
  // An offset other than the real position makes MakeSTM leave out the data of that sample.
  std::vector<uint32_t> DataOffsets; // when set, the parapointer x 16 of each sample
};

size_t CellSTM(int32_t Pattern, int32_t Row, int32_t Channel) {
  // A pattern takes 1024 bytes: 64 rows of 4 channels with 4 bytes each. Pattern 0, row 5, channel
  // 3 is at 1168 + 23 * 4 = 1260.
  return HeaderSTM + size_t(Pattern) * 1024 + size_t(Row * 4 + Channel) * 4;
}

// Empty cells, orders 0..Patterns-1; sample data paragraph-aligned after the patterns.
Bytes MakeSTM(const TSTM& Spec) {
  Bytes File(HeaderSTM, 0);
  PutText(File, 0, "Song");
  PutText(File, 20, Spec.Id);
  File[28] = 26;
  File[29] = 2;
  File[32] = Spec.Tempo;
  File[33] = uint8_t(Spec.Patterns);
  File[34] = Spec.GlobalVolume;
  // The order table follows the 31 sample headers: 48 + 31 * 32 = 1040, and its 128 bytes end at
  // 1168, where the patterns start.
  for (int32_t I = 0; I < 128; ++I) File[1040 + I] = I < Spec.Patterns ? uint8_t(I) : 0xFF;
  for (int32_t Cell = 0; Cell < std::min(Spec.Patterns, 240) * 256; ++Cell) {
    // An empty cell needs the volume 65, which means none: the low three bits of 0x01 give 1 and
    // the high digit of 0x80, shifted right by one, gives 64. Zeros there would be volume 0 and
    // silence the channel.
    const uint8_t Empty[4] = {0xFF, 0x01, 0x80, 0x00};
    File.insert(File.end(), Empty, Empty + 4);
  }
  for (size_t I = 0; I < Spec.Samples.size(); ++I) {
    const TSampleSpec& Sample = Spec.Samples[I];
    // There is room for 31 headers. A 32nd would start at 1040 and overwrite the order table.
    const size_t Header = 48 + 32 * I;
    std::string Name = std::to_string(I + 1); // "S4.smp"; built in steps to spare g++ 12 a false warning
    Name.insert(Name.begin(), 'S');
    Name += ".smp";
    PutText(File, Header, Name);
    PutWord(File, Header + 16, uint16_t(Sample.Length));
    PutWord(File, Header + 18, uint16_t(Sample.LoopStart));
    PutWord(File, Header + 20, uint16_t(Sample.LoopEnd));
    File[Header + 22] = Sample.Volume;
    PutWord(File, Header + 24, 8363);
    while (File.size() % 16 != 0) File.push_back(0);
    // The header holds the position divided by 16, so the padding above must come before
    // File.size() is taken; otherwise the division would lose the remainder and the reader would
    // start too early.
    const uint32_t Offset = I < Spec.DataOffsets.size() ? Spec.DataOffsets[I] : uint32_t(File.size());
    PutWord(File, Header + 14, uint16_t(Offset / 16));
    // Data is added only when the stated position is the real end of the file. For a made-up
    // offset nothing is written, and the header points to where the test wants it.
    if (Offset == File.size()) {
      const Bytes Data = SampleData(Sample);
      File.insert(File.end(), Data.begin(), Data.end());
    }
  }
  return File;
}

}  // namespace

TEST(FormatSmallSTM, HeaderChecksAndSongFields) {
  struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Change;
    bool Loads;
  };
  // The first case changes nothing and shows that the built file itself loads, so the refusals
  // below come from the change made in each case.
  const TCase Cases[] = {
      {"mixed-case id", [](Bytes&) {}, true},
      {"converted from MOD", [](Bytes& F) { PutText(F, 20, "bmod2stm"); }, true},
      {"other tracker", [](Bytes& F) { PutText(F, 20, "!SCREAM?"); }, false},
      {"marker 27", [](Bytes& F) { F[28] = 27; }, false},
      {"file type 1 (song)", [](Bytes& F) { F[29] = 1; }, false},
      {"241 patterns", [](Bytes& F) { F[33] = 241; }, false},
      {"header cut", [](Bytes& F) { F.resize(HeaderSTM - 1); }, false},
      {"pattern cut", [](Bytes& F) { F.resize(F.size() - 1); }, false},
  };
  for (const TCase& Case : Cases) {
    Bytes File = MakeSTM(TSTM());
    Case.Change(File);
    TEngineTrack Song;
    EXPECT_EQ(LoadWith(LoadSTM, File, Song), Case.Loads) << Case.Name;
  }

  struct TTiming {
    uint8_t Tempo, GlobalVolume;
    int32_t Speed, Volume;
  };
  // The speed is the high digit of the tempo byte: 0xF3 gives 15, and 0 falls back to 6. The
  // global volume is multiplied by 4, so 20 gives 80, while both 0 and the too large 80 give the
  // full 256.
  for (const TTiming& Case : {TTiming{0x60, 0, 6, 256}, TTiming{0x00, 80, 6, 256}, TTiming{0xF3, 20, 15, 80}}) {
    TSTM Spec;
    Spec.Tempo = Case.Tempo;
    Spec.GlobalVolume = Case.GlobalVolume;
    TEngineTrack Song;
    ASSERT_TRUE(LoadWith(LoadSTM, MakeSTM(Spec), Song));
    EXPECT_EQ(Song.InitialSpeed, Case.Speed) << int(Case.Tempo);
    EXPECT_EQ(Song.InitialGlobalVolume, Case.Volume) << int(Case.GlobalVolume);
    EXPECT_EQ(Song.InitialTempo, 125);
    EXPECT_EQ(Song.Name, "Song");
    EXPECT_EQ(Song.TrackType, ettSTM);
  }
}

TEST(FormatSmallSTM, Cells) {
  // In the first case 0x42 is octave 4, semitone 2: 4 * 12 + 2 + 37 = 87. The top five bits of
  // 0x1D are sample 3 and its low three bits are 5; the high digit of 0x53 adds 0x50 / 2 = 40, so
  // the volume is 45. The low digit is command 3, whose value 0x12 is read as decimal 12.
  const TCellCase Cases[] = {
      {"note, sample, volume, break as decimal digits", {0x42, 0x1D, 0x53, 0x12}, false, CellOf(87, 3, 1, 45, 3, 12)},
      {"speed takes the high nibble", {0xFF, 0x00, 0x01, 0x60}, false, CellOf(0, 0, 1, 0, 1, 6)},
      {"plain command", {0xFF, 0x09, 0x8A, 0x37}, false, CellOf(0, 1, 0, 0, 10, 0x37)},
      {"last plain command", {0xFF, 0x01, 0x8C, 0x21}, false, CellOf(0, 0, 0, 0, 12, 0x21)},
      {"command 13 does nothing", {0xFF, 0x01, 0x8D, 0x21}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"note cut 252", {252, 0x01, 0x80, 0}, false, CellOf(254, 0, 0, 0, 0, 0)},
      {"note cut 254", {254, 0x01, 0x80, 0}, false, CellOf(254, 0, 0, 0, 0, 0)},
      {"no note 251", {251, 0x01, 0x80, 0}, false, CellOf(0, 0, 0, 0, 0, 0)},
      // Octave 7 would give a value that means "note fade": no note.
      {"note beyond B-9", {0x75, 0x01, 0x80, 0}, false, CellOf(0, 0, 0, 0, 0, 0)},
      {"volume 64", {0xFF, 0x00, 0x80, 0}, false, CellOf(0, 0, 1, 64, 0, 0)},
      {"volume 65 is none", {0xFF, 0x01, 0x80, 0}, false, CellOf(0, 0, 0, 0, 0, 0)},
  };
  for (const TCellCase& Case : Cases) {
    Bytes File = MakeSTM(TSTM());
    // The last channel of a row in the middle of the pattern, so a wrong row width or cell size
    // would move the result to another cell.
    std::memcpy(File.data() + CellSTM(0, 5, 3), Case.Bytes, 4);
    TEngineTrack Song;
    ASSERT_TRUE(LoadWith(LoadSTM, File, Song)) << Case.Name;
    EXPECT_EQ(Describe(Song.Patterns[0]->GetNote(5, 3)), Describe(Case.Expected)) << Case.Name;
  }
}

TEST(FormatSmallSTM, Samples) {
  TSTM Spec;
  // The cut sample has to stay last, since the builder writes the data in slot order.
  Spec.Samples = {
      {3, 0, 0, 0x10},            // too short to play
      {100, 0, 0, 0x10, 0},       // silent
      {100, 10, 0xFFFF, 0x11},    // no loop
      {100, 10, 50, 0x12},        // loop
      {100, 0, 0, 0x13, 64, 0, 40}, // data cut by the end of the file
  };
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadSTM, MakeSTM(Spec), Song));
  // Both a missing sample and one without data are accepted, because either plays nothing.
  EXPECT_EQ(Song.GetSample(1) ? Song.GetSample(1)->Length : 0, 0u);
  EXPECT_EQ(Song.GetSample(2) ? Song.GetSample(2)->Length : 0, 0u);
  EXPECT_EQ(Song.GetSample(3)->Length, 100u);
  EXPECT_FALSE(Song.GetSample(3)->Loop);
  // STM data is signed already, so the byte arrives unchanged; the 669 and MTM readers have to
  // move theirs by 0x80.
  EXPECT_EQ(FirstValue(Song, 3), 0x11);
  EXPECT_TRUE(Song.GetSample(4)->Loop);
  EXPECT_EQ(Song.GetSample(4)->LoopStart, 10u);
  EXPECT_EQ(Song.GetSample(4)->LoopEnd, 50u);
  EXPECT_EQ(Song.GetSample(4)->FileName, "S4.smp");
  EXPECT_EQ(Song.GetSample(5)->Length, 40u);

  // Data offsets beyond the file leave the sample without data; the stream
  // must not grow to reach them (LoadWith checks).
  Spec.Samples = {{100, 0, 0, 0x10}};
  // A multiple of 16, so the division in the header loses nothing. The file with one empty pattern
  // is just 1168 + 1024 = 2192 bytes long, far below this position.
  Spec.DataOffsets = {0xFFF0};
  TEngineTrack Far;
  ASSERT_TRUE(LoadWith(LoadSTM, MakeSTM(Spec), Far));
  EXPECT_EQ(Far.GetSample(1)->Length, 0u);
}

// ---- MTM

namespace {

struct TMTM {
  uint8_t Channels = 4;
  uint8_t LastOrder = 0;
  std::vector<Bytes> Tracks;                 // 192 bytes each
  // Track numbers count from 1, and 0 stands for an empty track.
  std::vector<std::vector<uint16_t>> Table;  // per pattern up to 32 track numbers
  std::string Comment;
  std::vector<TSampleSpec> Samples;
};

Bytes MakeTrack(std::initializer_list<std::pair<int32_t, std::array<uint8_t, 3>>> Rows) {
  Bytes Track(192, 0);
  // 192 bytes are 64 rows of 3 bytes, so Row must stay below 64. Rows that are not listed remain
  // zero, which is an empty cell.
  for (const auto& [Row, Cell] : Rows) std::memcpy(Track.data() + Row * 3, Cell.data(), 3);
  return Track;
}

Bytes MakeMTM(const TMTM& Spec) {
  Bytes File(66, 0);
  PutText(File, 0, "MTM\x10");
  PutText(File, 4, "Multi");
  PutWord(File, 24, uint16_t(Spec.Tracks.size()));
  // The header holds the number of the last pattern, not the count: two table entries are written
  // as 1. An empty table also gives 0 and so still announces one pattern.
  File[26] = uint8_t(Spec.Table.empty() ? 0 : Spec.Table.size() - 1);
  File[27] = Spec.LastOrder;
  PutWord(File, 28, uint16_t(Spec.Comment.size()));
  File[30] = uint8_t(Spec.Samples.size());
  File[32] = 64;
  File[33] = Spec.Channels;
  for (int32_t I = 0; I < 32; ++I) File[34 + I] = uint8_t(I);
  for (const TSampleSpec& Sample : Spec.Samples) {
    // The parts follow each other without offsets: header, 37 bytes per sample, 128 orders,
    // tracks, track table, comment, sample data. A size that is wrong in one part shifts all those
    // after it.
    Bytes Header(37, 0);
    PutText(Header, 0, "Sample");
    PutDWord(Header, 22, Sample.Length);
    PutDWord(Header, 26, Sample.LoopStart);
    PutDWord(Header, 30, Sample.LoopEnd);
    Header[34] = 0x0F; // finetune -1
    Header[35] = Sample.Volume;
    Header[36] = Sample.Attributes;
    File.insert(File.end(), Header.begin(), Header.end());
  }
  for (int32_t I = 0; I < 128; ++I) File.push_back(uint8_t(I));
  for (const Bytes& Track : Spec.Tracks) File.insert(File.end(), Track.begin(), Track.end());
  for (const auto& Entry : Spec.Table) {
    // The table has 32 words per pattern whatever the channel count, and unused channels stay 0.
    // An entry longer than 32 would write past the row.
    Bytes Row(64, 0);
    for (size_t Channel = 0; Channel < Entry.size(); ++Channel) PutWord(Row, 2 * Channel, Entry[Channel]);
    File.insert(File.end(), Row.begin(), Row.end());
  }
  File.insert(File.end(), Spec.Comment.begin(), Spec.Comment.end());
  for (const TSampleSpec& Sample : Spec.Samples) {
    const Bytes Data = SampleData(Sample);
    File.insert(File.end(), Data.begin(), Data.end());
  }
  return File;
}

}  // namespace

TEST(FormatSmallMTM, HeaderOrdersAndComment) {
  TMTM Spec;
  Spec.Table = {{}};
  Spec.LastOrder = 9;
  // The comment is made of lines of 40 characters filled up with zeros: 5 letters and 35 zeros
  // each. The expected text has the filling removed and a single carriage return between the
  // lines.
  Spec.Comment = "HELLO" + std::string(35, '\0') + "WORLD" + std::string(35, '\0');
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadMTM, MakeMTM(Spec), Song));
  EXPECT_EQ(Song.Order->Get(9), 9);
  EXPECT_EQ(Song.Order->Get(10), TEnginePatternOrder::Empty);
  EXPECT_EQ(Song.Message, "HELLO\rWORLD");
  EXPECT_EQ(Song.Name, "Multi");
  EXPECT_EQ(Song.ChannelCount, 4);
  EXPECT_EQ(Song.ChannelSettings[3].Panning, 3 * 16 + 8);
  EXPECT_EQ(Song.TrackType, ettMTM);

  // The header allows 256 order positions; the table holds 128.
  Spec.LastOrder = 255;
  // No channels at all is expected to load as one channel, not to be refused.
  Spec.Channels = 0;
  TEngineTrack Long;
  ASSERT_TRUE(LoadWith(LoadMTM, MakeMTM(Spec), Long));
  EXPECT_EQ(Long.Order->Get(127), 127);
  EXPECT_EQ(Long.Order->Get(128), TEnginePatternOrder::Empty);
  EXPECT_EQ(Long.ChannelCount, 1);

  struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Damage;
  };
  const TCase Refusals[] = {
      {"33 channels", [](Bytes& F) { F[33] = 33; }},
      {"last pattern 241", [](Bytes& F) { F[26] = 241; }},
      {"wrong id", [](Bytes& F) { F[2] = 'N'; }},
      {"comment cut", [](Bytes& F) { F.resize(F.size() - 1); }},
      {"order table cut", [](Bytes& F) { F.resize(66 + 100); }},
  };
  // Takes back the unusual values from above, so that each refusal can only come from its own
  // damage. There are no samples, so the last byte of the file is the last one of the comment.
  Spec.LastOrder = 0;
  Spec.Channels = 4;
  for (const TCase& Case : Refusals) {
    Bytes File = MakeMTM(Spec);
    Case.Damage(File);
    TEngineTrack Refused;
    EXPECT_FALSE(LoadWith(LoadMTM, File, Refused)) << Case.Name;
  }
}

TEST(FormatSmallMTM, PatternsFromTracks) {
  TMTM Spec;
  Spec.Channels = 3;
  // The cell 1C 2A 05 splits into six bits of note (7, expected as 44), six bits of sample (2),
  // four bits of effect (0xA, expected as volume slide 4) and the value 5. The second cell sits in
  // row 63 to check the end of the track.
  Spec.Tracks = {MakeTrack({{0, {0x1C, 0x2A, 0x05}}, {63, {0x04, 0x10, 0x00}}}),
                 MakeTrack({{1, {0x00, 0x1F, 0x06}}})};
  // Channel 1 has no track; channel 2 names track 9 of 2.
  Spec.Table = {{1, 0, 9}, {2, 1, 0}};
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadMTM, MakeMTM(Spec), Song));
  const TEnginePattern& First = *Song.Patterns[0];
  EXPECT_EQ(Describe(First.GetNote(0, 0)), Describe(CellOf(44, 2, 0, 0, 4, 5)));
  EXPECT_EQ(Describe(First.GetNote(63, 0)), Describe(CellOf(38, 1, 0, 0, 0, 0)));
  for (int32_t Row = 0; Row < 64; ++Row) {
    EXPECT_TRUE(First.GetNote(Row, 1).IsEmpty()) << Row;
    EXPECT_TRUE(First.GetNote(Row, 2).IsEmpty()) << "a track beyond the track count is empty; row " << Row;
  }
  // Row 1 of track 2: sample 1 with speed 6.
  EXPECT_EQ(Describe(Song.Patterns[1]->GetNote(1, 0)), Describe(CellOf(0, 1, 0, 0, 36, 6)));
  // Track 1 is used by both patterns, on channel 0 in the first and on channel 1 here, so a track
  // has to be copied to wherever the table names it.
  EXPECT_EQ(Song.Patterns[1]->GetNote(0, 1).Note, 44);

  // A pattern table cut by the end of the file reads as empty tracks.
  Bytes File = MakeMTM(Spec);
  // Cuts inside the first track: 66 bytes of header, 128 orders and 100 of its 192 bytes. The
  // whole table is gone, so even the rows that are present belong to no channel.
  File.resize(66 + 128 + 100);
  TEngineTrack Cut;
  ASSERT_TRUE(LoadWith(LoadMTM, File, Cut));
  EXPECT_TRUE(Cut.Patterns[0]->IsEmpty());
  File = MakeMTM(Spec);
  // The table is the last part here, 2 * 64 bytes. Taking 70 away leaves 58, which still hold the
  // entries of all three channels of pattern 0 but nothing of pattern 1.
  File.resize(File.size() - 70);
  TEngineTrack Table;
  ASSERT_TRUE(LoadWith(LoadMTM, File, Table));
  EXPECT_EQ(Table.Patterns[0]->GetNote(0, 0).Note, 44);
  EXPECT_TRUE(Table.Patterns[1]->IsEmpty());
}

TEST(FormatSmallMTM, SamplesAndTheirData) {
  TMTM Spec;
  Spec.Table = {{}};
  // The data blocks lie one behind the other, so the first value of each sample depends on the
  // reader having passed all earlier ones by their full byte length, including the two that load
  // empty.
  Spec.Samples = {
      {4, 0, 0, 0x81},             // four bytes: loaded empty, its bytes still skipped
      {3, 0, 0, 0x82},             // three bytes: the same
      {200, 100, 103, 0x90},       // a loop of 3 bytes is no loop
      {200, 50, 300, 0x91},        // loop end beyond the sample: cut to its end
      {1000, 0, 0, 0xA0, 64, 1},   // 16-bit: 1000 bytes hold 500 frames
      {100, 0, 0, 0xB0, 64, 0, 60}, // cut by the end of the file
  };
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadMTM, MakeMTM(Spec), Song));
  EXPECT_EQ(Song.GetSample(1)->Length, 0u);
  EXPECT_EQ(Song.GetSample(1)->Name, "Sample");
  EXPECT_EQ(Song.GetSample(2)->Length, 0u);
  EXPECT_EQ(Song.GetSample(3)->Length, 200u);
  EXPECT_EQ(FirstValue(Song, 3), 0x10) << "read from after the skipped bytes";
  EXPECT_FALSE(Song.GetSample(3)->Loop);
  EXPECT_TRUE(Song.GetSample(4)->Loop);
  // The loop is shortened to 200 and kept. This differs from 669, where a loop end beyond the
  // sample removes the loop.
  EXPECT_EQ(Song.GetSample(4)->LoopEnd, 200u);
  // The low digit of the finetune byte is a signed number: 0x0F is -1, and one step counts 16
  // here. A negative finetune must also bring C5Speed below 8363.
  EXPECT_EQ(Song.GetSample(4)->FineTune, -16);
  EXPECT_LT(Song.GetSample(4)->C5Speed, 8363u);
  EXPECT_EQ(Song.GetSample(5)->Bits, 16);
  EXPECT_EQ(Song.GetSample(5)->Length, 500u);
  // The two bytes are joined low byte first. MTM data is unsigned, so 0xA0A0 has to arrive as
  // 0xA0A0 - 0x8000 = 0x20A0; moving each byte on its own would give 0x2020.
  EXPECT_EQ(int16_t(Song.GetSample(5)->Data[0] | Song.GetSample(5)->Data[1] << 8), int16_t(0xA0A0 - 0x8000));
  EXPECT_EQ(Song.GetSample(6)->Length, 60u);
  EXPECT_EQ(FirstValue(Song, 6), 0x30) << "the 16-bit sample took exactly its 1000 bytes";
}

// ---- OKT

namespace {

Bytes Chunk(const char* Id, const Bytes& Body, int64_t DeclaredLength = -1) {
  Bytes Result(Id, Id + 4);
  // DeclaredLength lets a chunk claim more than it holds. It is a 64-bit value, so -1 can mean the
  // real size while all 32-bit lengths remain possible.
  const uint32_t Length = DeclaredLength < 0 ? uint32_t(Body.size()) : uint32_t(DeclaredLength);
  // The length is stored high byte first: 1000 becomes 00 00 03 E8. No padding is added after an
  // odd body, so the next chunk starts right behind it.
  for (int Shift = 24; Shift >= 0; Shift -= 8) Result.push_back(uint8_t(Length >> Shift));
  Result.insert(Result.end(), Body.begin(), Body.end());
  return Result;
}

Bytes Words(std::initializer_list<uint16_t> Values) {
  Bytes Result;
  for (uint16_t Value : Values) {
    Result.push_back(uint8_t(Value >> 8));
    Result.push_back(uint8_t(Value));
  }
  return Result;
}

Bytes SampleEntries(const std::vector<TSampleSpec>& Samples) {
  Bytes Body;
  for (const TSampleSpec& Sample : Samples) {
    Bytes Entry(32, 0);
    PutText(Entry, 0, "okt sample");
    // Each entry is 32 bytes, with the length in bytes as a 32-bit number. The loop fields after
    // it are 16-bit and count words of two bytes, so a value of 10 there means byte 20.
    for (int I = 0; I < 4; ++I) Entry[20 + I] = uint8_t(Sample.Length >> (24 - 8 * I));
    Entry[24] = uint8_t(Sample.LoopStart >> 8), Entry[25] = uint8_t(Sample.LoopStart);
    Entry[26] = uint8_t(Sample.LoopEnd >> 8), Entry[27] = uint8_t(Sample.LoopEnd); // the loop length in words
    Entry[29] = Sample.Volume;
    Body.insert(Body.end(), Entry.begin(), Entry.end());
  }
  return Body;
}

Bytes MakeOKT(std::initializer_list<Bytes> Chunks) {
  Bytes File{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'G'};
  for (const Bytes& Part : Chunks) File.insert(File.end(), Part.begin(), Part.end());
  return File;
}

// One pattern of Rows rows for 4 channels, every cell empty but the one given.
Bytes PatternBody(uint16_t Rows, int32_t Row, int32_t Channel, std::array<uint8_t, 4> Cell) {
  Bytes Body = Words({Rows});
  // A row count of 0 stands for 64 rows. The header keeps the 0 as given, while the body gets all
  // 256 cells.
  const int32_t Count = (Rows == 0 ? 64 : Rows) * 4;
  for (int32_t I = 0; I < Count; ++I) {
    const bool Here = I == Row * 4 + Channel;
    for (int B = 0; B < 4; ++B) Body.push_back(Here ? Cell[B] : 0);
  }
  return Body;
}

}  // namespace

TEST(FormatSmallOKT, SongChunks) {
  // The id alone, without a single chunk, is a valid file and shows the defaults.
  TEngineTrack Empty;
  ASSERT_TRUE(LoadWith(LoadOKT, MakeOKT({}), Empty));
  EXPECT_EQ(Empty.ChannelCount, 4);
  EXPECT_EQ(Empty.SampleCount, 0);
  EXPECT_EQ(Empty.TrackType, ettOKT);

  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadOKT,
                       MakeOKT({Chunk("CMOD", Words({1, 0, 1, 0})), Chunk("PLEN", Words({5})),
                                Chunk("PATT", Bytes{3, 2, 1, 0, 4, 5, 6, 7}), Chunk("XTRA", Bytes(7, 9)),
                                Chunk("SPEE", Words({3}))}),
                       Song));
  // Each nonzero entry of the CMOD chunk splits one of the four channels in two, so 1, 0, 1, 0
  // gives 4 + 2 = 6.
  EXPECT_EQ(Song.ChannelCount, 6);
  for (int32_t Channel = 0; Channel < 6; ++Channel)
    EXPECT_EQ(Song.ChannelSettings[Channel].Panning, Channel % 2 ? 0 : 255) << Channel;
  EXPECT_EQ(Song.Order->Get(0), 3);
  EXPECT_EQ(Song.Order->Get(4), 4);
  // The PATT chunk has eight entries, but the length chunk says five, so the sixth must stay
  // empty.
  EXPECT_EQ(Song.Order->Get(5), TEnginePatternOrder::Empty);
  // The speed chunk comes after the unknown chunk of 7 bytes. Reading 3 here proves that the
  // reader skipped exactly those 7 and no padding byte.
  EXPECT_EQ(Song.InitialSpeed, 3);

  // The speed is limited to 1..31: 0 is raised to 1, 40 is lowered to 31, and 6 passes unchanged.
  for (const auto& [Value, Speed] : {std::pair{0, 1}, std::pair{40, 31}, std::pair{6, 6}}) {
    TEngineTrack Timed;
    ASSERT_TRUE(LoadWith(LoadOKT, MakeOKT({Chunk("SPEE", Words({uint16_t(Value)}))}), Timed));
    EXPECT_EQ(Timed.InitialSpeed, Speed) << Value;
  }

  // Counts beyond the song's model are capped before anything is written.
  TEngineTrack Capped;
  ASSERT_TRUE(LoadWith(LoadOKT,
                       MakeOKT({Chunk("CMOD", Words({255, 255, 255, 255})), Chunk("PLEN", Words({1000})),
                                Chunk("PATT", Bytes(300, 7))}),
                       Capped));
  EXPECT_EQ(Capped.ChannelCount, TEngineTrack::MaxChannels);
  EXPECT_EQ(Capped.Order->Get(256), 7) << "the 257 order entries are filled";
}

TEST(FormatSmallOKT, Cells) {
  struct TCase {
    const char* Name;
    std::array<uint8_t, 4> Bytes;
    TEnginePatternNote Expected;
  };
  // Notes count from 1 and are stored 48 higher, so 1 is 49 and 72 is 120, the last valid note.
  // Samples count from 0 in the file, so 254 is instrument 255. A sample number counts only
  // together with a note.
  const TCase Cases[] = {
      {"note and sample", {1, 0, 0, 0}, CellOf(49, 1, 0, 0, 0, 0)},
      {"highest note", {72, 254, 0, 0}, CellOf(120, 255, 0, 0, 0, 0)},
      {"note beyond B-9", {73, 3, 0, 0}, CellOf(0, 0, 0, 0, 0, 0)},
      {"sample without note", {0, 3, 0, 0}, CellOf(0, 0, 0, 0, 0, 0)},
      {"portamento up", {0, 0, 1, 5}, CellOf(0, 0, 0, 0, 6, 5)},
      {"portamento up 0", {0, 0, 1, 0}, CellOf(0, 0, 0, 0, 0, 0)},
      {"portamento down", {0, 0, 21, 7}, CellOf(0, 0, 0, 0, 5, 7)},
      {"arpeggio", {0, 0, 11, 0x37}, CellOf(0, 0, 0, 0, 10, 0x37)},
      {"filter", {0, 0, 15, 0x21}, CellOf(0, 0, 0, 0, 34, 1)},
      {"position jump", {0, 0, 25, 3}, CellOf(0, 0, 0, 0, 2, 3)},
      {"speed", {0, 0, 28, 4}, CellOf(0, 0, 0, 0, 1, 4)},
      {"volume", {0, 0, 31, 0x20}, CellOf(0, 0, 0, 0, 35, 0x20)},
      {"volume down 5", {0, 0, 31, 0x45}, CellOf(0, 0, 0, 0, 4, 5)},
      {"volume down 0", {0, 0, 31, 0x40}, CellOf(0, 0, 0, 0, 4, 15)},
      {"volume up 3", {0, 0, 31, 0x53}, CellOf(0, 0, 0, 0, 4, 0x30)},
      {"volume up 0", {0, 0, 31, 0x50}, CellOf(0, 0, 0, 0, 4, 0xF0)},
      {"fine volume down", {0, 0, 31, 0x62}, CellOf(0, 0, 0, 0, 34, 0xB2)},
      {"fine volume down 0", {0, 0, 31, 0x60}, CellOf(0, 0, 0, 0, 34, 0xBF)},
      {"fine volume up", {0, 0, 31, 0x7A}, CellOf(0, 0, 0, 0, 34, 0xAA)},
      {"volume command 0x80", {0, 0, 31, 0x80}, CellOf(0, 0, 0, 0, 0, 0)},
      {"unknown command", {0, 0, 7, 1}, CellOf(0, 0, 0, 0, 0, 0)},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    // The row count given is 0, so each case also checks that it loads as 64 rows.
    ASSERT_TRUE(LoadWith(LoadOKT, MakeOKT({Chunk("PBOD", PatternBody(0, 9, 2, Case.Bytes))}), Song)) << Case.Name;
    EXPECT_EQ(Song.Patterns[0]->Rows, 64);
    EXPECT_EQ(Describe(Song.Patterns[0]->GetNote(9, 2)), Describe(Case.Expected)) << Case.Name;
  }

  // The n-th pattern chunk is pattern n - 1, with its own row count.
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(
      LoadOKT, MakeOKT({Chunk("PBOD", PatternBody(16, 0, 0, {1, 0, 0, 0})), Chunk("PBOD", PatternBody(32, 31, 3, {2, 1, 0, 0}))}),
      Song));
  EXPECT_EQ(Song.Patterns[0]->Rows, 16);
  EXPECT_EQ(Song.Patterns[1]->Rows, 32);
  EXPECT_EQ(Song.Patterns[1]->GetNote(31, 3).Note, 50);
}

// What the song cannot hold is said: samples beyond slot 255 (those with data) and
// patterns beyond pattern 239.
TEST(FormatSmallOKT, WhatTheSongCannotHoldIsSaid) {
  // Samples 255, 256 and 257, counted from 0, belong to slots 256 to 258 and do not fit. The one
  // emptied on the next line loses nothing, so 2 are to be reported.
  std::vector<TSampleSpec> Samples(258, TSampleSpec{2, 0, 0});
  Samples[256].Length = 0;
  std::vector<Bytes> Parts = {Chunk("SAMP", SampleEntries(Samples))};
  // 243 patterns are numbers 0 to 242; 240, 241 and 242 have no place, which makes the 3 of the
  // message. One row each keeps the file small.
  for (int32_t P = 0; P < 243; ++P) Parts.push_back(Chunk("PBOD", PatternBody(1, 0, 0, {1, 0, 0, 0})));
  // Put together by hand because MakeOKT takes an initializer list, which cannot be made from a
  // vector filled in a loop.
  Bytes File{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'G'};
  for (const Bytes& Part : Parts) File.insert(File.end(), Part.begin(), Part.end());
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadOKT, File, Song));
  EXPECT_EQ(Song.LeftOut, (std::vector<std::string>{"3 patterns beyond pattern 239", "2 samples beyond slot 255"}));
  // The opposite case: a file that fits must leave the list empty.
  TEngineTrack Fits;
  ASSERT_TRUE(LoadWith(LoadOKT, MakeOKT({Chunk("SAMP", SampleEntries({{2, 0, 0}}))}), Fits));
  EXPECT_TRUE(Fits.LeftOut.empty());
}

TEST(FormatSmallOKT, SamplesAndTheirData) {
  const std::vector<TSampleSpec> Samples = {
      {1001, 0, 0}, // odd length: the last byte is dropped
      {100, 10, 20}, // loop of 20 words from word 10
      {100, 40, 1},  // a loop of one word is none
  };
  // A fourth data chunk for three samples. Data chunks carry no number, so they belong to the
  // samples in the order in which they come.
  Bytes Extra(50, 0x55);
  TEngineTrack Song;
  ASSERT_TRUE(LoadWith(LoadOKT,
                       MakeOKT({Chunk("SAMP", SampleEntries(Samples)), Chunk("SBOD", Bytes(1001, 0x11)),
                                Chunk("SBOD", Bytes(100, 0x22)), Chunk("SBOD", Bytes(100, 0x33)),
                                Chunk("SBOD", Extra)}),
                       Song));
  EXPECT_EQ(Song.SampleCount, 3);
  EXPECT_EQ(Song.GetSample(1)->Length, 1000u);
  EXPECT_EQ(FirstValue(Song, 1), 0x11);
  EXPECT_EQ(Song.GetSample(1)->Name, "okt sample");
  EXPECT_TRUE(Song.GetSample(2)->Loop);
  EXPECT_EQ(Song.GetSample(2)->LoopStart, 20u);
  // Both loop values are words: the start 10 is byte 20, and the length 20 adds 40 bytes, which
  // gives 60.
  EXPECT_EQ(Song.GetSample(2)->LoopEnd, 60u);
  EXPECT_FALSE(Song.GetSample(3)->Loop);
  EXPECT_EQ(FirstValue(Song, 3), 0x33) << "the fourth data chunk has no sample and is skipped";

  // A data chunk that reaches past the end of the file gives what is there.
  TEngineTrack Cut;
  // The chunk claims 1000 bytes, as the sample entry does, but 100 follow. Cut sample data is
  // tolerated, while cut pattern, order or entry chunks are refused in the test below.
  Bytes File = MakeOKT({Chunk("SAMP", SampleEntries({{1000, 0, 0}})), Chunk("SBOD", Bytes(100, 0x44), 1000)});
  ASSERT_TRUE(LoadWith(LoadOKT, File, Cut));
  EXPECT_EQ(Cut.GetSample(1)->Length, 100u);

  // More sample entries than pattern cells can reach: slots 1..255 only.
  std::vector<TSampleSpec> Many(300, TSampleSpec{0, 0, 0});
  TEngineTrack Capped;
  ASSERT_TRUE(LoadWith(LoadOKT, MakeOKT({Chunk("SAMP", SampleEntries(Many))}), Capped));
  // Slot 255 must exist even though its entry has length 0; the limit is on the slot number, not
  // on samples with data.
  EXPECT_NE(Capped.GetSample(255), nullptr);
  EXPECT_EQ(Capped.GetSample(256), nullptr);
}

TEST(FormatSmallOKT, Refusals) {
  struct TCase {
    const char* Name;
    Bytes File;
  };
  Bytes CutHeader = MakeOKT({Chunk("SPEE", Words({6}))});
  // A chunk header is 8 bytes, an id and a length. Three stray bytes after a complete chunk are
  // too few for one, and the file is expected to be refused although all before them is valid.
  CutHeader.insert(CutHeader.end(), {'P', 'B', 'O'});
  // The chunks are short in two ways: some state their true length but hold less than the field
  // needs, such as one byte for a speed word, and others claim more than the file has left. In the
  // last case one row needs 16 bytes of cells and 3 are there.
  const TCase Cases[] = {
      {"wrong id", Bytes{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'X'}},
      {"id cut", Bytes{'O', 'K', 'T'}},
      {"chunk header cut", CutHeader},
      {"speed chunk too short", MakeOKT({Chunk("SPEE", Bytes{6})})},
      {"pattern length chunk too short", MakeOKT({Chunk("SLEN", Bytes{})})},
      {"order length chunk too short", MakeOKT({Chunk("PLEN", Bytes{1})})},
      {"sample entries cut", MakeOKT({Chunk("SAMP", Bytes(40, 0), 64)})},
      {"order chunk cut", MakeOKT({Chunk("PLEN", Words({4})), Chunk("PATT", Bytes{1, 2}, 4)})},
      {"pattern cells cut", MakeOKT({Chunk("PBOD", Bytes{0, 1, 0, 0, 0})})},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    EXPECT_FALSE(LoadWith(LoadOKT, Case.File, Song)) << Case.Name;
  }
}

}  // namespace FormatSmallTest
