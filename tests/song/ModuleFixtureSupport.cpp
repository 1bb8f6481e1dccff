// Shared helpers of the module-format tests (see the header).
#include "ModuleFixtureSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"

namespace ModuleFixtures {

namespace {

// Supplies tests with fixture data and with comparisons of songs, samples and renderings. On the
// usual path ReadFixtureBytes fetches a file, DamagedCopy may spoil it, LoadWith puts it in a
// stream for a reader, and SaveWith runs a writer, such as one chosen by WriterOf, and hands the
// bytes back. PutSample and PutCell build songs by hand instead. The comparisons stop at the first
// difference and describe it in the returned AssertionResult. Nothing is kept between calls;
// running values such as the note count and the random state belong to the caller.
std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Fields;
  std::stringstream In(Line);
  std::string Field;
  while (std::getline(In, Field, '\t')) Fields.push_back(Field);
  // getline yields nothing after a trailing tab, so a line of "a", tab, "b", tab would give two
  // fields; this adds the empty third.
  if (!Line.empty() && Line.back() == '\t') Fields.push_back("");
  return Fields;
}

} // namespace

// Returns the lines whose first column equals File, each as a map from column title to text. A
// table that cannot be opened gives no rows, just like a file without entries.
std::vector<TRow> TableRows(const std::string& Table, const std::string& File) {
  std::vector<TRow> Rows;
  std::ifstream In(TestSupport::FixturesDir() + "/expected/" + Table);
  std::string Line;
  if (!std::getline(In, Line)) return Rows;
  const std::vector<std::string> Columns = SplitTabs(Line);
  while (std::getline(In, Line)) {
    const std::vector<std::string> Fields = SplitTabs(Line);
    if (Fields.empty() || Fields[0] != File) continue;
    TRow Row;
    // A line with too few fields gets empty text for the rest, so every titled column is present
    // in each row; surplus fields are ignored.
    for (size_t I = 0; I < Columns.size(); ++I) Row[Columns[I]] = I < Fields.size() ? Fields[I] : "";
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// Reading stops at the first text that is not a number: "3 5 x 7" gives 3 and 5.
std::vector<int32_t> Numbers(const std::string& Text) {
  std::vector<int32_t> Out;
  std::stringstream In(Text);
  int32_t N;
  while (In >> N) Out.push_back(N);
  return Out;
}

// Extensions must be given in lower case with their dot, as ".mod", because the file's own
// extension is lowered before the comparison. The paths returned are relative to the fixtures
// directory, the form ReadFixture takes.
std::vector<std::string> FixtureModules(std::initializer_list<const char*> Extensions) {
  std::vector<std::string> Files;
  const std::string Root = TestSupport::FixturesDir();
  // With an empty root the walk below would start at "/modules" of the file system, and the
  // iterator throws if that does not exist.
  if (Root.empty()) return Files;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root + "/modules")) {
    if (!Entry.is_regular_file()) continue;
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    for (const char* Wanted : Extensions)
      if (Extension == Wanted) {
        Files.push_back(std::filesystem::relative(Entry.path(), Root).string());
        break;
      }
  }
  // Directory order is unspecified; sorting makes the list the same on every run.
  std::sort(Files.begin(), Files.end());
  return Files;
}

std::string ReadFixture(const std::string& RelativePath) {
  return TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath);
}

// Values from NoteFadeFirst up to, but not including, NoteCut count as one and the same note; all
// others must match exactly.
bool SameNote(uint8_t A, uint8_t B) {
  auto Fade = [](uint8_t N) { return N >= TEnginePatternNote::NoteFadeFirst && N < TEnginePatternNote::NoteCut; };
  return A == B || (Fade(A) && Fade(B));
}

::testing::AssertionResult SameCellsAsOracle(const TEngineTrack& Track, const OpenMPTOracle::TModule& Oracle,
                                             int64_t& Notes) {
  for (int32_t P = 0; P < Track.PatternCount && P < int32_t(Oracle.Patterns.size()); ++P) {
    const OpenMPTOracle::TPattern& Pattern = Oracle.Patterns[size_t(P)];
    if (Pattern.Rows != Track.Patterns[size_t(P)]->Rows)
      return ::testing::AssertionFailure() << "pattern " << P << " has " << Track.Patterns[size_t(P)]->Rows
                                           << " rows, libopenmpt " << Pattern.Rows;
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t C = 0; C < Oracle.Channels; ++C) {
        // The oracle's cells lie row after row: with 4 channels, row 2 channel 3 is cell 2 * 4 + 3
        // = 11.
        const OpenMPTOracle::TCell& Expected = Pattern.Cells[size_t(Row) * size_t(Oracle.Channels) + size_t(C)];
        const TEnginePatternNote Cell = Track.Patterns[size_t(P)]->GetNote(Row, C);
        // Notes is only added to, never reset, so a caller can sum it over several songs and see
        // that the comparison met real notes.
        Notes += Cell.Note != 0;
        if (!SameNote(Cell.Note, Expected.Note) || Cell.Instrument != Expected.Instrument)
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": note " << int(Cell.Note)
                 << " instrument " << int(Cell.Instrument) << ", libopenmpt " << int(Expected.Note) << " / "
                 << int(Expected.Instrument);
      }
  }
  return ::testing::AssertionSuccess();
}

// Stores the low byte first and drops everything above bit 15, which lets Put32 pass its whole
// value. B must already reach At + 1, since indexing does not grow it.
void Put16(Bytes& B, size_t At, uint32_t V) {
  B[At] = uint8_t(V);
  B[At + 1] = uint8_t(V >> 8);
}
// 0x12345678 becomes the bytes 78 56 34 12.
void Put32(Bytes& B, size_t At, uint32_t V) {
  Put16(B, At, V);
  Put16(B, At + 2, V >> 16);
}
uint16_t Get16(const Bytes& B, size_t At) { return uint16_t(B[At] | (B[At + 1] << 8)); }
// The upper half is widened before the shift; as a promoted int it would not fit once its top bit
// is set.
uint32_t Get32(const Bytes& B, size_t At) { return Get16(B, At) | (uint32_t(Get16(B, At + 2)) << 16); }

void Fill(TQuvaStream& Stream, const Bytes& In) {
  Stream.Clear();
  if (!In.empty()) Stream.Write(In.data(), int32_t(In.size()));
  // Writing leaves the position at the end, so the stream is rewound for the reader.
  Stream.Seek(0);
}

Bytes BytesOf(const TQuvaStream& Stream) {
  const uint8_t* P = Stream.GetData();
  return P ? Bytes(P, P + Stream.GetSize()) : Bytes();
}

Bytes ReadFixtureBytes(const std::string& RelativePath) {
  const std::string Text = ReadFixture(RelativePath);
  return Bytes(Text.begin(), Text.end());
}

// A refused file is no test failure here; the verdict goes back to the caller, which makes this
// usable for damaged input too.
bool LoadWith(bool (*Reader)(TEngineTrack&, TQuvaStream&), TEngineTrack& Track, const Bytes& File) {
  TQuvaStream Stream;
  Fill(Stream, File);
  const bool Result = Reader(Track, Stream);
  EXPECT_EQ(Stream.GetSize(), int32_t(File.size())) << "the reader must never grow the stream";
  return Result;
}

// If the writer fails, the expectation is recorded and whatever it had written is still returned.
Bytes SaveWith(bool (*Writer)(TEngineTrack&, TQuvaStream&), TEngineTrack& Track) {
  TQuvaStream Stream;
  EXPECT_TRUE(Writer(Track, Stream));
  return BytesOf(Stream);
}

TWriter WriterOf(uint8_t Type) {
  switch (Type) {
  case ettMOD: return SaveMOD;
  case ettS3M: return SaveS3M;
  case ettXM: return SaveXM;
  case ettIT: return SaveIT;
  default: return SaveOXVF;
  }
}

TEnginePatternNote CellAt(const TEngineTrack& Track, int32_t Pattern, int32_t Row, int32_t Channel) {
  return Track.Patterns[size_t(Pattern)]->GetNote(Row, Channel);
}

int32_t ValueAt(const TEngineSample& Sample, uint64_t I) {
  if (Sample.Bits == 16) return int16_t(uint16_t(Sample.Data[2 * I] | (Sample.Data[2 * I + 1] << 8)));
  return int8_t(Sample.Data[I]);
}

::testing::AssertionResult RenderingHoldsSample(const std::vector<float> (&Side)[2], uint32_t Frames,
                                                const TEngineSample& Sample, const std::string& What) {
  for (int32_t Channel = 0; Channel < 2; ++Channel) {
    if (Side[Channel].size() < Frames) return ::testing::AssertionFailure() << What << ": rendering too short";
    // A mono sample is expected on both sides.
    const int32_t Source = Sample.Channels == 2 ? Channel : 0;
    double Cross = 0, Power = 0;
    for (uint32_t F = 0; F < Frames; ++F) {
      const double E = ValueAt(Sample, uint64_t(F) * Sample.Channels + Source);
      Cross += E * Side[Channel][F];
      Power += E * E;
    }
    // A side of pure zeros offers nothing to measure a gain by, and the division below would be 0
    // / 0.
    if (Power == 0) continue;
    // The least-squares gain from sample to rendering, so the player's own volume does not matter.
    // Values 100 and -50 rendered as 0.5 and -0.25 give 62.5 / 12500 = 0.005.
    const double Gain = Cross / Power;
    if (!(Gain > 0)) return ::testing::AssertionFailure() << What << " is silent in libopenmpt";
    for (uint32_t F = 0; F < Frames; ++F) {
      const double E = ValueAt(Sample, uint64_t(F) * Sample.Channels + Source);
      // The tolerance is half a sample step at that gain: 0.0025 in the example above.
      if (std::fabs(Side[Channel][F] - Gain * E) > Gain * 0.5)
        return ::testing::AssertionFailure() << What << " frame " << F << " side " << Channel << ": "
                                             << Side[Channel][F] / Gain << " in libopenmpt, " << E << " here";
    }
  }
  return ::testing::AssertionSuccess();
}

// The damage depends only on the arguments, so the same Random value repeats it exactly. Random is
// advanced for the caller, and the next call damages differently. HeadSpan must not be 0, as it
// can become the divisor of a remainder.
Bytes DamagedCopy(const Bytes& Original, uint32_t& Random, bool Cut, size_t HeadSpan) {
  auto Next = [&] { return Random = Random * 1664525u + 1013904223u; };
  Bytes Damaged = Original;
  // The new size is between 0 and one less than the old, so a cut copy may be empty; the loop
  // below tests for that.
  if (Cut && !Damaged.empty()) Damaged.resize(Next() % Damaged.size());
  const int32_t Changes = 1 + int32_t(Next() % 8);
  for (int32_t I = 0; I < Changes && !Damaged.empty(); ++I) {
    // An odd draw confines the change to the first HeadSpan bytes, where a damaged header is
    // likelier to be hit; an even draw allows the whole copy.
    const size_t Span = std::min<size_t>(Damaged.size(), Next() % 2 ? HeadSpan : Damaged.size());
    Damaged[Next() % Span] = uint8_t(Next() >> 24);
  }
  return Damaged;
}

// Length counts frames: 100 frames of 16-bit stereo are 400 bytes. The product is widened first so
// that it cannot overflow 32 bits.
uint64_t DataBytes(const TEngineSample& Sample) {
  return uint64_t(Sample.Length) * Sample.Channels * (Sample.Bits / 8);
}

::testing::AssertionResult SameSampleFields(const TEngineSample& A, const TEngineSample& B) {
  // Taking int64_t makes byte-sized fields print as numbers instead of characters.
  auto Fail = [](const char* What, int64_t X, int64_t Y) {
    return ::testing::AssertionFailure() << What << ": " << X << " vs " << Y;
  };
  if (A.Length != B.Length) return Fail("Length", A.Length, B.Length);
  if (A.Bits != B.Bits) return Fail("Bits", A.Bits, B.Bits);
  if (A.Channels != B.Channels) return Fail("Channels", A.Channels, B.Channels);
  if (A.Loop != B.Loop) return Fail("Loop", A.Loop, B.Loop);
  if (A.LoopPingPong != B.LoopPingPong) return Fail("LoopPingPong", A.LoopPingPong, B.LoopPingPong);
  if (A.LoopStart != B.LoopStart) return Fail("LoopStart", A.LoopStart, B.LoopStart);
  if (A.LoopEnd != B.LoopEnd) return Fail("LoopEnd", A.LoopEnd, B.LoopEnd);
  if (A.SustainLoop != B.SustainLoop) return Fail("SustainLoop", A.SustainLoop, B.SustainLoop);
  if (A.C5Speed != B.C5Speed) return Fail("C5Speed", A.C5Speed, B.C5Speed);
  if (A.RelativeNote != B.RelativeNote) return Fail("RelativeNote", A.RelativeNote, B.RelativeNote);
  if (A.FineTune != B.FineTune) return Fail("FineTune", A.FineTune, B.FineTune);
  if (A.Volume != B.Volume) return Fail("Volume", A.Volume, B.Volume);
  if (A.GlobalVolume != B.GlobalVolume) return Fail("GlobalVolume", A.GlobalVolume, B.GlobalVolume);
  if (A.Name != B.Name) return ::testing::AssertionFailure() << "Name: '" << A.Name << "' vs '" << B.Name << "'";
  // One size serves both sides because Length, Bits and Channels have already been found equal.
  if (DataBytes(A) > 0 && std::memcmp(A.Data.get(), B.Data.get(), size_t(DataBytes(A))) != 0)
    return ::testing::AssertionFailure() << "the decoded data differs";
  return ::testing::AssertionSuccess();
}

// Replaces whatever the slot held, so an earlier reference to its sample is no longer valid. The
// data is a repeatable pattern: slot 2 with seed 7 starts 2, 9, 16 and wraps at 256.
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint32_t Length, uint8_t Seed) {
  auto& Place = Song.Samples[size_t(Slot)];
  Place = std::make_unique<TEngineSample>(uint32_t(Slot));
  Place->Name = "sample " + std::to_string(Slot);
  Place->Bits = 8;
  Place->Channels = 1;
  EXPECT_TRUE(Place->SetDataSize(Length));
  for (uint32_t I = 0; I < Length; ++I) Place->Data[I] = uint8_t(I * Seed + uint32_t(Slot));
  Place->Length = Length;
  // Prepare runs last, once the data and Length are in place.
  Place->Prepare(true);
  return *Place;
}

void PutCell(TEngineTrack& Song, int32_t Number, int32_t Row, int32_t Channel, uint8_t Note, uint8_t Instrument,
             uint16_t Effect, uint16_t Parameter, uint8_t VolumeCommand, uint8_t Volume) {
  TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
  // The first cell put into a pattern without rows gives it 64 rows and the song's present channel
  // count, so ChannelCount must be set beforehand. A pattern that already has rows keeps its size.
  if (Pattern.Rows == 0) Pattern.Resize(64, Song.ChannelCount);
  TEnginePatternNote Cell;
  Cell.Note = Note;
  Cell.Instrument = Instrument;
  Cell.Effect = Effect;
  Cell.Parameter = Parameter;
  Cell.VolumeCommand = VolumeCommand;
  Cell.Volume = Volume;
  Pattern.SetNote(Row, Channel, Cell);
}

} // namespace ModuleFixtures
