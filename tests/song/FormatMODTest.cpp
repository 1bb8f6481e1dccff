// Tests of the MOD reader and writer: the size rules, real files against reference facts and libopenmpt, and written files read back by libopenmpt, libxmp and our reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#if __has_include(<xmp.h>)
#include <xmp.h>
#define OMBRI_TEST_HAVE_XMP_HEADER 1
#else
#define OMBRI_TEST_HAVE_XMP_HEADER 0
#endif

#include "OpenMPTOracle.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMOD.h"

namespace FormatMODTest {

namespace {

using Bytes = std::vector<uint8_t>;

// -----------------------------------------------------------------------------
// Helpers: loading, saving, MD5, TSV tables

bool LoadBytes(const std::string& File, TEngineTrack& Song) {
  TQuvaStream Stream;
  Stream.SetAsString(File);
  return LoadMOD(Song, Stream);
}

std::string SaveBytes(TEngineTrack& Song) {
  TQuvaStream Stream;
  EXPECT_TRUE(SaveMOD(Song, Stream));
  return Stream.GetAsString();
}

uint8_t At(const std::string& File, size_t Offset) { return Offset < File.size() ? uint8_t(File[Offset]) : 0; }

using TestSupport::MD5Hex;

using TRow = std::map<std::string, std::string>;

std::vector<TRow> ReadTSV(const std::string& Path) {
  std::vector<TRow> Rows;
  std::ifstream In(Path);
  std::string Line;
  std::vector<std::string> Columns;
  auto Split = [](const std::string& S) {
    std::vector<std::string> Parts;
    std::string Part;
    std::istringstream Fields(S);
    while (std::getline(Fields, Part, '\t')) Parts.push_back(Part);
    if (!S.empty() && S.back() == '\t') Parts.emplace_back();
    return Parts;
  };
  if (std::getline(In, Line)) Columns = Split(Line);
  while (std::getline(In, Line)) {
    const auto Parts = Split(Line);
    TRow Row;
    for (size_t I = 0; I < Columns.size(); ++I) Row[Columns[I]] = I < Parts.size() ? Parts[I] : "";
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

using ModuleFixtures::Numbers;
using ModuleFixtures::PutCell;
using ModuleFixtures::PutSample;

std::string TrimRight(std::string S) {
  while (!S.empty() && uint8_t(S.back()) < 33) S.pop_back();
  return S;
}

// -----------------------------------------------------------------------------
// A MOD file built byte by byte

struct TSampleSpec {
  std::string Name;
  Bytes Data;             // stored as it is; the header length is Words
  uint16_t Words = 0;
  uint8_t FineTune = 0;   // the nibble
  uint8_t Volume = 64;
  uint16_t LoopStart = 0; // words
  uint16_t LoopLength = 0;
};

struct TModSpec {
  std::string Id = "M.K."; // empty: the 15-sample form without id
  int32_t Channels = 4;    // channels of the stored pattern data
  int32_t StoredPatterns = 1;
  std::string Name = "built";
  uint8_t SongLength = 1;
  uint8_t Restart = 0;
  Bytes Orders = {0};
  std::vector<TSampleSpec> Samples; // slots 1 on
  std::map<std::array<int32_t, 3>, std::array<uint8_t, 4>> Cells;
  std::string Tail; // bytes after the sample data

  void Cell(int32_t Pattern, int32_t Row, int32_t Channel, uint16_t Period, uint8_t Sample, uint8_t Effect,
            uint8_t Parameter) {
    Cells[{Pattern, Row, Channel}] = {uint8_t((Sample & 0xF0) | ((Period >> 8) & 0x0F)), uint8_t(Period),
                                      uint8_t(((Sample & 0x0F) << 4) | (Effect & 0x0F)), Parameter};
  }

  std::string Build() const {
    const bool Old = Id.empty();
    const int32_t Slots = Old ? 15 : 31;
    std::string File(Old ? 600 : 1084, '\0');
    std::memcpy(File.data(), Name.data(), std::min<size_t>(Name.size(), 20));
    for (size_t I = 0; I < Samples.size() && int32_t(I) < Slots; ++I) {
      char* H = File.data() + 20 + 30 * I;
      const TSampleSpec& S = Samples[I];
      std::memcpy(H, S.Name.data(), std::min<size_t>(S.Name.size(), 22));
      H[22] = char(S.Words >> 8), H[23] = char(S.Words);
      H[24] = char(S.FineTune), H[25] = char(S.Volume);
      H[26] = char(S.LoopStart >> 8), H[27] = char(S.LoopStart);
      H[28] = char(S.LoopLength >> 8), H[29] = char(S.LoopLength);
    }
    const size_t SongAt = 20 + 30 * size_t(Slots);
    File[SongAt] = char(SongLength);
    File[SongAt + 1] = char(Restart);
    for (size_t I = 0; I < Orders.size() && I < 128; ++I) File[SongAt + 2 + I] = char(Orders[I]);
    if (!Old) std::memcpy(File.data() + 1080, Id.data(), 4);
    std::string Patterns(size_t(StoredPatterns) * 64 * size_t(Channels) * 4, '\0');
    for (const auto& [Where, Cell] : Cells) {
      const size_t Offset = ((size_t(Where[0]) * 64 + size_t(Where[1])) * size_t(Channels) + size_t(Where[2])) * 4;
      if (Offset + 4 <= Patterns.size()) std::memcpy(Patterns.data() + Offset, Cell.data(), 4);
    }
    File += Patterns;
    for (const TSampleSpec& S : Samples) {
      std::string Data(size_t(S.Words) * 2, '\0');
      std::copy_n(S.Data.begin(), std::min(Data.size(), S.Data.size()), Data.begin());
      File += Data;
    }
    return File + Tail;
  }
};

TSampleSpec RampSample(uint16_t Words, uint8_t Seed = 1) {
  TSampleSpec S;
  S.Words = Words;
  for (uint32_t I = 0; I < 2u * Words; ++I) S.Data.push_back(uint8_t(I * Seed + Seed));
  return S;
}

// -----------------------------------------------------------------------------
// Comparing two songs as the MOD form holds them

::testing::AssertionResult SameSong(const TEngineTrack& A, const TEngineTrack& B, bool SameSampleSlots = true) {
  std::ostringstream Why;
  if (A.Name != B.Name) Why << "name '" << A.Name << "' vs '" << B.Name << "'; ";
  if (A.ChannelCount != B.ChannelCount) Why << "channels " << A.ChannelCount << " vs " << B.ChannelCount << "; ";
  if (A.OrderCount != B.OrderCount) Why << "order count " << A.OrderCount << " vs " << B.OrderCount << "; ";
  for (int32_t Position = 0; Position < 128; ++Position)
    if (A.Order->Get(Position) != B.Order->Get(Position)) {
      Why << "order " << Position << ": " << A.Order->Get(Position) << " vs " << B.Order->Get(Position) << "; ";
      break;
    }
  if (A.PatternCount != B.PatternCount) Why << "patterns " << A.PatternCount << " vs " << B.PatternCount << "; ";
  int32_t CellDifferences = 0;
  for (int32_t Number = 0; Number < 128; ++Number)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t Channel = 0; Channel < std::max(A.ChannelCount, B.ChannelCount); ++Channel) {
        const auto CA = A.Patterns[size_t(Number)]->GetNote(Row, Channel);
        const auto CB = B.Patterns[size_t(Number)]->GetNote(Row, Channel);
        if (CA == CB) continue;
        if (CellDifferences++ < 3)
          Why << "cell " << Number << "/" << Row << "/" << Channel << ": note " << int(CA.Note) << " vs "
              << int(CB.Note) << ", instrument " << int(CA.Instrument) << " vs " << int(CB.Instrument)
              << ", effect " << CA.Effect << " " << CA.Parameter << " vs " << CB.Effect << " " << CB.Parameter << "; ";
      }
  if (CellDifferences) Why << CellDifferences << " cells differ; ";
  if (SameSampleSlots && A.SampleCount != B.SampleCount)
    Why << "sample slots " << A.SampleCount << " vs " << B.SampleCount << "; ";
  for (int32_t Slot = 1; Slot <= 31; ++Slot) {
    const TEngineSample* SA = A.Samples[size_t(Slot)].get();
    const TEngineSample* SB = B.Samples[size_t(Slot)].get();
    if (!SA && !SB) continue;
    if (!SA || !SB) {
      Why << "sample " << Slot << " only in one song; ";
      continue;
    }
    if (SA->Name != SB->Name || SA->Length != SB->Length || SA->Loop != SB->Loop || SA->LoopStart != SB->LoopStart ||
        SA->LoopEnd != SB->LoopEnd || SA->Volume != SB->Volume || SA->FineTune != SB->FineTune ||
        SA->C5Speed != SB->C5Speed || SA->Bits != SB->Bits)
      Why << "sample " << Slot << " header differs (length " << SA->Length << " vs " << SB->Length << ", loop "
          << SA->LoopStart << ".." << SA->LoopEnd << " vs " << SB->LoopStart << ".." << SB->LoopEnd << "); ";
    else if (SA->Length > 0 && std::memcmp(SA->Data.get(), SB->Data.get(), SA->Length) != 0)
      Why << "sample " << Slot << " data differs; ";
  }
  if (Why.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Why.str();
}

// -----------------------------------------------------------------------------
// libxmp as the independent reader of sample data (libopenmpt's interface has
// none). Loaded at run time: the test programs do not link it.

struct TXmpSample {
  int32_t Length = 0, LoopStart = 0, LoopEnd = 0;
  bool Loop = false;
  Bytes Data;
};

struct TXmpModule {
  int32_t Channels = 0, Patterns = 0;
  std::vector<int32_t> Orders;
  std::vector<TXmpSample> Samples;
};

class TXmp {
public:
  TXmp() {
#if OMBRI_TEST_HAVE_XMP_HEADER
    Library = dlopen("libxmp.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!Library) return;
    Create = reinterpret_cast<decltype(Create)>(dlsym(Library, "xmp_create_context"));
    Free = reinterpret_cast<decltype(Free)>(dlsym(Library, "xmp_free_context"));
    LoadMemory = reinterpret_cast<decltype(LoadMemory)>(dlsym(Library, "xmp_load_module_from_memory"));
    Info = reinterpret_cast<decltype(Info)>(dlsym(Library, "xmp_get_module_info"));
    Release = reinterpret_cast<decltype(Release)>(dlsym(Library, "xmp_release_module"));
#endif
  }
  ~TXmp() {
    if (Library) dlclose(Library);
  }
  // Whether libxmp is there; when not, the current test says so (TestSupport::HaveOracle).
  bool Available() const {
    return TestSupport::HaveOracle(Create && Free && LoadMemory && Info && Release,
                                   "libxmp (libxmp.so.4 and xmp.h) is not installed");
  }

  bool Read(const std::string& File, TXmpModule& Out) const {
#if OMBRI_TEST_HAVE_XMP_HEADER
    if (!Available()) return false;
    xmp_context Context = Create();
    if (LoadMemory(Context, File.data(), long(File.size())) != 0) {
      Free(Context);
      return false;
    }
    xmp_module_info MI;
    Info(Context, &MI);
    const xmp_module& M = *MI.mod;
    Out = TXmpModule();
    Out.Channels = M.chn;
    Out.Patterns = M.pat;
    for (int I = 0; I < M.len; ++I) Out.Orders.push_back(M.xxo[I]);
    for (int I = 0; I < M.smp; ++I) {
      const xmp_sample& S = M.xxs[I];
      TXmpSample Sample;
      Sample.Length = S.len;
      Sample.LoopStart = S.lps;
      Sample.LoopEnd = S.lpe;
      Sample.Loop = (S.flg & XMP_SAMPLE_LOOP) != 0;
      if (S.data && S.len > 0) Sample.Data.assign(S.data, S.data + S.len);
      Out.Samples.push_back(std::move(Sample));
    }
    Release(Context);
    Free(Context);
    return true;
#else
    (void)File;
    (void)Out;
    return false;
#endif
  }

private:
  void* Library = nullptr;
#if OMBRI_TEST_HAVE_XMP_HEADER
  xmp_context (*Create)() = nullptr;
  void (*Free)(xmp_context) = nullptr;
  int (*LoadMemory)(xmp_context, const void*, long) = nullptr;
  void (*Info)(xmp_context, xmp_module_info*) = nullptr;
  void (*Release)(xmp_context) = nullptr;
#else
  void* Create = nullptr;
  void* Free = nullptr;
  void* LoadMemory = nullptr;
  void* Info = nullptr;
  void* Release = nullptr;
#endif
};

const TXmp& Xmp() {
  static const TXmp Instance;
  return Instance;
}

// -----------------------------------------------------------------------------
// Our song against libopenmpt's reading of a file
//
// Note numbers: libopenmpt counts C-0 as 1 and middle C (period 428) as 61, the
// same numbering as ours, so a table period maps to the same number in both.
// Periods between table entries are rounded differently: we take the first
// table period at or below (the higher note), libopenmpt the nearest. Periods
// outside 54..1814 we clamp, libopenmpt extends its table.
//
// Cells are matched by their place in the file's pattern data, so a file that
// the size rule reads with 8 channels and libopenmpt with 4 is still compared
// cell by cell over the part both read.

// The periods of a file's cells in file order.
std::vector<uint16_t> CellPeriods(const std::string& File, int32_t HeaderSize, int64_t Cells) {
  std::vector<uint16_t> Periods;
  for (int64_t I = 0; I < Cells; ++I) {
    const size_t Offset = size_t(HeaderSize + I * 4);
    Periods.push_back(uint16_t((At(File, Offset) & 0x0F) << 8 | At(File, Offset + 1)));
  }
  return Periods;
}

// No period, or one of the table's down to 53 (note 97, the reader's highest).
bool OnTable(uint16_t Period) {
  if (Period == 0) return true;
  for (uint16_t P : EngineConstants::AmigaPeriodTable)
    if (P == Period && Period >= 53) return true;
  return false;
}

struct TCellTally {
  int64_t Compared = 0;
  int64_t Differences = 0;
  int64_t OffTable = 0;    // periods between table entries: ours may be one note higher
  int64_t OutOfRange = 0;  // periods outside 54..1814: not compared
  std::string First;
};

// Periods holds the period of every cell of the file in file order.
TCellTally CompareCells(const TEngineTrack& Song, const OpenMPTOracle::TModule& Oracle,
                        const std::vector<uint16_t>& Periods) {
  TCellTally Tally;
  const int32_t OurChannels = Song.ChannelCount;
  const int32_t TheirChannels = Oracle.Channels;
  for (int32_t Number = 0; Number < Song.PatternCount; ++Number)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t Channel = 0; Channel < OurChannels; ++Channel) {
        const int64_t Index = (int64_t(Number) * 64 + Row) * OurChannels + Channel;
        const int64_t TheirPattern = Index / (64 * int64_t(TheirChannels));
        if (TheirPattern >= int64_t(Oracle.Patterns.size())) continue;
        const auto& Pattern = Oracle.Patterns[size_t(TheirPattern)];
        const int64_t InPattern = Index % (64 * int64_t(TheirChannels));
        if (Pattern.Rows != 64 || size_t(InPattern) >= Pattern.Cells.size()) continue;
        const auto& Theirs = Pattern.Cells[size_t(InPattern)];
        const auto Ours = Song.Patterns[size_t(Number)]->GetNote(Row, Channel);
        const uint16_t Period = size_t(Index) < Periods.size() ? Periods[size_t(Index)] : 0;
        ++Tally.Compared;
        bool NoteAgrees = Ours.Note == Theirs.Note;
        if (OnTable(Period)) {
          // compared as they are
        } else if (Period < 54 || Period > 1814) {
          ++Tally.OutOfRange;
          NoteAgrees = true;
        } else {
          ++Tally.OffTable;
          NoteAgrees = Ours.Note == Theirs.Note || Ours.Note == Theirs.Note + 1;
        }
        if (NoteAgrees && Ours.Instrument == Theirs.Instrument) continue;
        if (Tally.Differences++ == 0)
          Tally.First = "pattern " + std::to_string(Number) + " row " + std::to_string(Row) + " channel " +
                        std::to_string(Channel) + " (period " + std::to_string(Period) + "): ours " +
                        std::to_string(Ours.Note) + "/" + std::to_string(Ours.Instrument) + ", libopenmpt " +
                        std::to_string(Theirs.Note) + "/" + std::to_string(Theirs.Instrument);
      }
  return Tally;
}

} // namespace

// =============================================================================
// Reading: ids, periods and the size rules

TEST(FormatMOD, IdsNameTheirChannelCounts) {
  const struct {
    const char* Id;
    int32_t Channels;
  } Cases[] = {
      {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"OCTA", 8}, {"OKTA", 8}, {"CD81", 8},
      {"WOW!", 8}, {"TDZ3", 3}, {"FLT8", 8}, {"EXO6", 6},  {"6CHN", 6}, {"16CH", 16}, {"32CN", 32},
      {"EX12", 12}, {"0CHN", 0}, {"    ", 0}, {"!!CH", -165}, {"FA08", 0}, {"PP20", 0}, {"99CH", 99},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(EngineFormatMOD::ChannelsFromId(reinterpret_cast<const uint8_t*>(Case.Id)), Case.Channels) << Case.Id;
}

TEST(FormatMOD, PeriodsBecomeNotesAndNotesPeriods) {
  const struct {
    uint32_t Period;
    uint8_t Note;
  } Reads[] = {{0, 0}, {4095, 37}, {1814, 37}, {1712, 37}, {1711, 38}, {428, 61}, {440, 61}, {113, 84},
               {56, 96}, {54, 97}, {53, 97}, {20, 97}, {1, 97}};
  for (const auto& Case : Reads) EXPECT_EQ(EngineFormatMOD::NoteFromPeriod(Case.Period), Case.Note) << Case.Period;
  const struct {
    uint8_t Note;
    uint16_t Period;
  } Writes[] = {{1, 1712}, {36, 1712}, {37, 1712}, {61, 428}, {84, 113}, {97, 53}, {108, 28}, {120, 28}};
  for (const auto& Case : Writes) EXPECT_EQ(EngineFormatMOD::PeriodFromNote(Case.Note), Case.Period) << int(Case.Note);
}

TEST(FormatMOD, SizeRulesDecideWhatLoadsAndWithHowManyChannels) {
  // A 15-sample file holding Text where the 31-sample form has its id (row 30 of pattern 0).
  auto OldFileWithIdBytes = [](const char* Text) {
    TModSpec Spec;
    Spec.Id.clear();
    Spec.Samples = {RampSample(10)};
    std::string File = Spec.Build();
    std::memcpy(File.data() + 1080, Text, 4);
    return File;
  };
  auto WithId = [](const char* Id, int32_t Channels, int32_t Stored, Bytes Orders, std::string Tail = "") {
    TModSpec Spec;
    Spec.Id = Id;
    Spec.Channels = Channels;
    Spec.StoredPatterns = Stored;
    Spec.Orders = std::move(Orders);
    Spec.SongLength = uint8_t(Spec.Orders.size());
    Spec.Samples = {RampSample(8), {}, RampSample(3)};
    Spec.Tail = std::move(Tail);
    return Spec.Build();
  };
  Bytes UpTo70;
  for (uint8_t P = 0; P <= 70; ++P) UpTo70.push_back(P);
  const struct {
    const char* What;
    std::string File;
    bool Loads;
    int32_t Channels;
    int32_t Patterns;
    int32_t SampleSlots;
  } Cases[] = {
      {"M.K., exact size", WithId("M.K.", 4, 2, {0, 1}), true, 4, 2, 31},
      {"M.K., one byte more", WithId("M.K.", 4, 2, {0, 1}, "x"), false, 0, 0, 0},
      {"M.K., one byte less", WithId("M.K.", 4, 2, {0, 1}).substr(0, 1084 + 2048 + 22 - 1), false, 0, 0, 0},
      {"M.K. sized for 8 channels", WithId("M.K.", 8, 2, {0, 1}), true, 8, 2, 31},
      {"6CHN sized for 12 channels", WithId("6CHN", 12, 1, {0}), false, 0, 0, 0},
      {"M!K!, orders to 70, 64 stored", WithId("M!K!", 4, 64, UpTo70), false, 0, 0, 0},
      {"M.K., orders to 70, 64 stored", WithId("M.K.", 4, 64, UpTo70), true, 4, 64, 31},
      {"M!K!, orders to 70, 71 stored", WithId("M!K!", 4, 71, UpTo70), true, 4, 71, 31},
      {"M.K., more patterns stored than named", WithId("M.K.", 4, 3, {0, 1}), false, 0, 0, 0},
      {"TDZ3", WithId("TDZ3", 3, 1, {0}), true, 3, 1, 31},
      {"TDZ1", WithId("TDZ1", 1, 1, {0}), true, 1, 1, 31},
      {"16CH", WithId("16CH", 16, 1, {0}), true, 16, 1, 31},
      {"FLT8", WithId("FLT8", 8, 1, {0}), true, 8, 1, 31},
      {"10CN", WithId("10CN", 10, 1, {0}), true, 10, 1, 31},
      {"EX12", WithId("EX12", 12, 1, {0}), true, 12, 1, 31},
      {"order entries of 128 and above name no pattern", WithId("M.K.", 4, 2, {0, 1, 200, 255}), true, 4, 2, 31},
      {"PP20 at the id", WithId("PP20", 4, 1, {0}), false, 0, 0, 0},
      {"31-sample layout without id", WithId("FA08", 4, 1, {0}), false, 0, 0, 0},
      {"shorter than a 31-sample header", std::string(1083, '\0'), false, 0, 0, 0},
      {"15-sample form", OldFileWithIdBytes("\0\0\0\0"), true, 4, 1, 15},
      {"15-sample form, 0CHN at 1080", OldFileWithIdBytes("0CHN"), true, 4, 1, 15},
      {"15-sample form, blanks at 1080", OldFileWithIdBytes("    "), true, 4, 1, 15},
      {"15-sample form, PP at 1080", OldFileWithIdBytes("PP\0\0"), false, 0, 0, 0},
      {"15-sample form, one byte more", OldFileWithIdBytes("\0\0\0\0") + "x", false, 0, 0, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TEngineTrack Song;
    ASSERT_EQ(LoadBytes(Case.File, Song), Case.Loads);
    if (!Case.Loads) {
      // Refused means cleared: no type, no samples, no patterns.
      EXPECT_EQ(Song.TrackType, ettNone);
      EXPECT_EQ(Song.Samples[1], nullptr);
      EXPECT_EQ(Song.Patterns[0]->Rows, 0);
      continue;
    }
    EXPECT_EQ(Song.TrackType, ettMOD);
    EXPECT_EQ(Song.ChannelCount, Case.Channels);
    EXPECT_EQ(Song.PatternCount, Case.Patterns);
    EXPECT_EQ(Song.SampleCount, Case.SampleSlots);
    EXPECT_EQ(Song.AmigaLimits, Case.SampleSlots == 15);
    for (int32_t Number = 0; Number < 128; ++Number)
      EXPECT_EQ(Song.Patterns[size_t(Number)]->Rows, Number < Case.Patterns ? 64 : 0) << Number;
  }
}

TEST(FormatMOD, CellsSamplesAndSongFieldsOfABuiltFile) {
  TModSpec Spec;
  Spec.Id = "6CHN";
  Spec.Channels = 6;
  Spec.StoredPatterns = 2;
  Spec.Name = std::string("tune\x01  \0junk", 13);
  Spec.SongLength = 3;
  Spec.Restart = 1;
  Spec.Orders = {1, 0, 1, 1, 0}; // entries past the song length are dropped
  Spec.Samples.resize(20);
  Spec.Samples[0] = RampSample(500); // 1000 bytes, loop of one word: no loop
  Spec.Samples[0].Name = std::string("first\0hidden", 12);
  Spec.Samples[0].LoopStart = 100;
  Spec.Samples[0].LoopLength = 1;
  Spec.Samples[1] = RampSample(500, 3); // the same with 50 words of loop: cut after the loop
  Spec.Samples[1].LoopStart = 100;
  Spec.Samples[1].LoopLength = 50;
  Spec.Samples[1].FineTune = 8; // -8
  Spec.Samples[1].Volume = 65;  // above 64: the volume stops at 256
  Spec.Samples[2] = RampSample(10, 5); // a loop past the end is shortened to end there
  Spec.Samples[2].LoopStart = 6;
  Spec.Samples[2].LoopLength = 10;
  Spec.Samples[2].FineTune = 7;
  Spec.Samples[3] = RampSample(10, 7); // a loop starting past the end is dropped
  Spec.Samples[3].LoopStart = 11;
  Spec.Samples[3].LoopLength = 4;
  Spec.Samples[4].Name = "only a name";
  Spec.Samples[19] = RampSample(2, 9);
  Spec.Cell(0, 0, 0, 428, 1, 0x0C, 0x20);
  Spec.Cell(0, 1, 5, 440, 17, 0x0F, 0xFF); // high nibble of the sample; F FF kept with 31 samples
  Spec.Cell(1, 63, 2, 0, 2, 0x0D, 0x32);   // sample without note; D 32 is row 32
  Spec.Cell(1, 5, 3, 1712, 0xE3, 0x00, 0x00); // all four high bits of the sample count
  TEngineTrack Song;
  ASSERT_TRUE(LoadBytes(Spec.Build(), Song));

  EXPECT_EQ(Song.Name, "tune");
  EXPECT_EQ(Song.OrderCount, 3);
  EXPECT_EQ(Song.OrderLength, 3);
  EXPECT_EQ(Song.RestartPosition, 1);
  const uint16_t Orders[] = {1, 0, 1, 255, 255};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Song.Order->Get(I), Orders[I]) << I;
  EXPECT_TRUE(Song.Stereo && Song.OldEffects && Song.CompatibleGxx);
  EXPECT_EQ(Song.StereoSeparation, 64);
  EXPECT_EQ(Song.MinPeriod, 56);
  EXPECT_EQ(Song.MaxPeriod, 13696);
  EXPECT_EQ(Song.EffectNotation, 0);
  const int32_t Panning[] = {0, 256, 256, 0, 128, 128};
  for (int32_t C = 0; C < 6; ++C) EXPECT_EQ(Song.ChannelSettings[size_t(C)].Panning, Panning[C]) << C;

  auto Cell = [&](int32_t P, int32_t R, int32_t C) { return Song.Patterns[size_t(P)]->GetNote(R, C); };
  EXPECT_EQ(Cell(0, 0, 0).Note, 61);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 1);
  EXPECT_EQ(Cell(0, 0, 0).Effect, 35); // C: set volume
  EXPECT_EQ(Cell(0, 0, 0).Parameter, 0x20);
  EXPECT_EQ(Cell(0, 1, 5).Note, 61);
  EXPECT_EQ(Cell(0, 1, 5).Instrument, 17);
  EXPECT_EQ(Cell(0, 1, 5).Effect, 36);
  EXPECT_EQ(Cell(0, 1, 5).Parameter, 0xFF);
  EXPECT_EQ(Cell(1, 63, 2).Note, 0);
  EXPECT_EQ(Cell(1, 63, 2).Instrument, 2);
  EXPECT_EQ(Cell(1, 63, 2).Effect, 3);
  EXPECT_EQ(Cell(1, 63, 2).Parameter, 32);
  EXPECT_EQ(Cell(1, 5, 3).Note, 37);
  EXPECT_EQ(Cell(1, 5, 3).Instrument, 0xE3);
  EXPECT_TRUE(Cell(1, 0, 0).IsEmpty());

  const TEngineSample* S1 = Song.Samples[1].get();
  ASSERT_NE(S1, nullptr);
  EXPECT_EQ(S1->Name, "first");
  EXPECT_EQ(S1->Length, 1000u);
  EXPECT_FALSE(S1->Loop);
  EXPECT_EQ(S1->LoopStart, 0u);
  EXPECT_EQ(S1->LoopEnd, 0u);
  EXPECT_EQ(S1->C5Speed, 8363u);
  EXPECT_EQ(S1->Volume, 256);
  EXPECT_EQ(S1->Panning, 128);
  EXPECT_EQ(S1->Bits, 8);
  EXPECT_EQ(S1->Channels, 1);
  EXPECT_EQ(std::memcmp(S1->Data.get(), Spec.Samples[0].Data.data(), 1000), 0);

  const TEngineSample* S2 = Song.Samples[2].get();
  ASSERT_NE(S2, nullptr);
  EXPECT_EQ(S2->Length, 300u);
  EXPECT_TRUE(S2->Loop);
  EXPECT_EQ(S2->LoopStart, 200u);
  EXPECT_EQ(S2->LoopEnd, 300u);
  EXPECT_EQ(S2->FineTune, -128);
  EXPECT_EQ(S2->C5Speed, 7895u);
  EXPECT_EQ(S2->Volume, 256);
  EXPECT_EQ(std::memcmp(S2->Data.get(), Spec.Samples[1].Data.data(), 300), 0);

  const TEngineSample* S3 = Song.Samples[3].get();
  ASSERT_NE(S3, nullptr);
  EXPECT_TRUE(S3->Loop);
  EXPECT_EQ(S3->LoopStart, 12u);
  EXPECT_EQ(S3->LoopEnd, 20u);
  EXPECT_EQ(S3->Length, 20u);
  EXPECT_EQ(S3->FineTune, 112);
  EXPECT_EQ(S3->C5Speed, 8757u);
  EXPECT_EQ(std::memcmp(S3->Data.get(), Spec.Samples[2].Data.data(), 20), 0);

  const TEngineSample* S4 = Song.Samples[4].get();
  ASSERT_NE(S4, nullptr);
  EXPECT_FALSE(S4->Loop);
  EXPECT_EQ(S4->Length, 20u);
  // The samples after them were read from the right place.
  ASSERT_NE(Song.Samples[20], nullptr);
  EXPECT_EQ(std::memcmp(Song.Samples[20]->Data.get(), Spec.Samples[19].Data.data(), 4), 0);

  ASSERT_NE(Song.Samples[5], nullptr); // a name keeps a slot without data
  EXPECT_EQ(Song.Samples[5]->Name, "only a name");
  for (int32_t Slot : {6, 19, 21, 31}) EXPECT_EQ(Song.Samples[size_t(Slot)], nullptr) << Slot;
}

TEST(FormatMOD, SpeedFFIsDroppedOnlyInFifteenSampleFiles) {
  for (const bool Old : {true, false}) {
    TModSpec Spec;
    if (Old) Spec.Id.clear();
    Spec.Samples = {RampSample(4)};
    Spec.Cell(0, 0, 0, 428, 1, 0x0F, 0xFF);
    Spec.Cell(0, 1, 0, 428, 1, 0x0F, 0x06);
    TEngineTrack Song;
    ASSERT_TRUE(LoadBytes(Spec.Build(), Song)) << Old;
    EXPECT_EQ(Song.Patterns[0]->GetNote(0, 0).Effect, Old ? 0 : 36) << Old;
    EXPECT_EQ(Song.Patterns[0]->GetNote(1, 0).Effect, 36) << Old;
  }
}

TEST(FormatMOD, AdpcmSampleIsUnpackedAndTheNextSampleFollowsIt) {
  // 64 values packed in 32 bytes behind "ADPCM" and a 16-byte delta table; the
  // header announces the unpacked 64 bytes, which the size rule counts, so 11
  // bytes of padding follow before the next sample.
  TModSpec Spec;
  Spec.Samples = {RampSample(32), RampSample(2, 40)};
  Bytes Packed = {'A', 'D', 'P', 'C', 'M'};
  for (int32_t I = 0; I < 16; ++I) Packed.push_back(uint8_t(I < 8 ? I : I - 16)); // deltas 0..7, -8..-1
  for (int32_t I = 0; I < 32; ++I) Packed.push_back(uint8_t(0x11 * (I % 8)));     // twice the same index
  Packed.resize(64, 0xEE);
  Spec.Samples[0].Data = Packed;
  TEngineTrack Song;
  ASSERT_TRUE(LoadBytes(Spec.Build(), Song));
  const TEngineSample& S = *Song.Samples[1];
  ASSERT_EQ(S.Length, 64u);
  int8_t Sum = 0;
  for (int32_t I = 0; I < 64; ++I) {
    const int32_t Index = (I / 2) % 8;
    Sum = int8_t(Sum + (Index < 8 ? Index : Index - 16));
    ASSERT_EQ(int8_t(S.Data[size_t(I)]), Sum) << I;
  }
  // Sample 2 is read where the packed data ends, so it starts with the padding.
  ASSERT_NE(Song.Samples[2], nullptr);
  EXPECT_EQ(Song.Samples[2]->Data[0], 0xEE);
}

// =============================================================================
// Real files

namespace {

struct TModFixture {
  std::string Path;    // relative to the fixtures folder
  std::string Matches; // the size arithmetic's verdict; "none" means refused
  int32_t IdChannels = 0;
};

// Every MOD-like file of the fixtures with its size verdict; the packed files
// are not plain modules and must be refused.
std::vector<TModFixture> ModFixtures() {
  std::vector<TModFixture> Files;
  const std::string Root = TestSupport::FixturesDir();
  for (const TRow& Row : ReadTSV(Root + "/expected/mod-header-sizes.tsv"))
    Files.push_back({Row.at("file"), Row.at("matches"), std::stoi(Row.at("id_channels_per_spec_table"))});
  std::vector<std::string> Packed;
  for (const auto& Entry : std::filesystem::directory_iterator(Root + "/modules/packed"))
    if (Entry.path().extension() == ".mod") Packed.push_back("modules/packed/" + Entry.path().filename().string());
  std::sort(Packed.begin(), Packed.end());
  for (const auto& Path : Packed) Files.push_back({Path, "none", 0});
  return Files;
}

const TRow* FindRow(const std::vector<TRow>& Rows, const std::string& File) {
  for (const TRow& Row : Rows)
    if (Row.at("file") == File) return &Row;
  return nullptr;
}

// Where the reader's rules knowingly part from libxmp's reading (module-facts
// and sample-md5) or libopenmpt's.
bool ReadAsEightChannels(const TModFixture& F) { return F.Matches.rfind("8-channel size", 0) == 0; }
// Ultimate Soundtracker keeps its tempo in the restart byte; the reader takes
// the byte as the restart position and the song plays at 125 BPM.
bool StoresTempoInRestartByte(const std::string& File) { return File == "modules/real/lepeltheme.mod"; }

// Startrekker's AM instruments live in a companion ".nt" file, from which libxmp
// builds synthesised samples; the MOD form has no such samples.
bool HasCompanionSynthSamples(const std::string& File) {
  return std::filesystem::exists(TestSupport::FixturesDir() + "/" + File + ".nt");
}

// The restart position as the load dispatcher leaves it: a position that names
// no pattern becomes 0 (libxmp reports it so at once).
int32_t EffectiveRestart(const TEngineTrack& Song) {
  const int32_t R = Song.RestartPosition;
  return (R >= 256 || Song.Order->Get(R) >= 240) ? 0 : R;
}

// Header facts of libxmp's loader dumps.
void CheckModuleFacts(const TEngineTrack& Song, const TRow& Facts, const TModFixture& F) {
  EXPECT_EQ(Song.Name, TrimRight(Facts.at("title")));
  const bool Eight = ReadAsEightChannels(F);
  const bool SameChannels = !Eight || std::stoi(Facts.at("channels")) == 8;
  if (SameChannels) {
    EXPECT_EQ(Song.ChannelCount, std::stoi(Facts.at("channels")));
  }
  EXPECT_EQ(Song.PatternCount, std::stoi(Facts.at("patterns")));
  EXPECT_EQ(Song.SampleCount, std::stoi(Facts.at("samples")));
  EXPECT_EQ(Song.InitialSpeed, std::stoi(Facts.at("initial_speed")));
  if (!StoresTempoInRestartByte(F.Path)) {
    EXPECT_EQ(Song.InitialTempo, std::stoi(Facts.at("initial_tempo_bpm")));
    EXPECT_EQ(EffectiveRestart(Song), std::stoi(Facts.at("restart_position")));
  }
  EXPECT_EQ(Song.OrderCount, std::stoi(Facts.at("song_length")));
  const auto Orders = Numbers(Facts.at("order_list"));
  for (size_t I = 0; I < Orders.size(); ++I) EXPECT_EQ(Song.Order->Get(int32_t(I)), Orders[I]) << "order " << I;
  if (SameChannels) {
    // Channels after the last complete group of four stay in the centre here;
    // libxmp carries the pattern on.
    const auto Pans = Numbers(Facts.at("channel_pan"));
    for (size_t C = 0; C < Pans.size() && C < Song.ChannelSettings.size() / 4 * 4; ++C)
      EXPECT_EQ(Song.ChannelSettings[C].Panning, Pans[C] == 255 ? 256 : Pans[C]) << "channel " << C;
  }
}

// Sample lengths, loops and data against libxmp's dumps. Our reader ends a
// looping sample at its loop end (libxmp keeps the tail), so a cut sample is
// checked for its length and loop only.
void CheckSamples(const TEngineTrack& Song, const std::vector<TRow>& Rows, const std::string& File) {
  int32_t Checked = 0;
  for (const TRow& Row : Rows) {
    if (Row.at("file") != File) continue;
    const int32_t Slot = std::stoi(Row.at("sample_index")) + 1;
    SCOPED_TRACE("sample " + std::to_string(Slot));
    const uint32_t Length = uint32_t(std::stoul(Row.at("length_frames")));
    std::istringstream Flags(Row.at("libxmp_flags"));
    std::string Flag;
    bool Loop = false;
    while (Flags >> Flag) Loop = Loop || Flag == "loop";
    // A loop of one word is no loop in MOD files (libxmp keeps the flag).
    if (std::stoul(Row.at("loop_end")) - std::stoul(Row.at("loop_start")) <= 2) Loop = false;
    // Soundtracker's loops count in bytes and play only the loop; the MOD
    // reader takes every file's loops in words.
    if (Loop && Song.SampleCount == 15) continue;
    const TEngineSample* S = Song.Samples[size_t(Slot)].get();
    ++Checked;
    if (Length == 0) {
      EXPECT_TRUE(S == nullptr || S->Length == 0);
      continue;
    }
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Loop, Loop);
    EXPECT_EQ(S->Bits, 8);
    if (Loop) {
      EXPECT_EQ(S->LoopStart, std::stoul(Row.at("loop_start")));
      EXPECT_EQ(S->LoopEnd, std::stoul(Row.at("loop_end")));
      EXPECT_EQ(S->Length, std::min<uint32_t>(Length, S->LoopEnd));
    } else {
      EXPECT_EQ(S->Length, Length);
    }
    if (S->Length == Length && Row.at("md5") != "-") {
      EXPECT_EQ(MD5Hex(S->Data.get(), S->Length), Row.at("md5"));
    }
  }
  EXPECT_GT(Checked, 0);
}

void CheckAgainstOpenMPT(const TEngineTrack& Song, const std::string& File, const TModFixture& F) {
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  ASSERT_TRUE(OpenMPTOracle::Read(File, Oracle, &Error)) << Error;
  if (!ReadAsEightChannels(F)) {
    EXPECT_EQ(Oracle.Channels, Song.ChannelCount);
  }
  for (int32_t I = 0; I < Song.OrderCount && I < int32_t(Oracle.Orders.size()); ++I)
    EXPECT_EQ(Song.Order->Get(I), Oracle.Orders[size_t(I)]) << "order " << I;
  const int32_t HeaderSize = Song.SampleCount == 15 ? 600 : 1084;
  const auto Periods = CellPeriods(File, HeaderSize, int64_t(Song.PatternCount) * 64 * Song.ChannelCount);
  const TCellTally Tally = CompareCells(Song, Oracle, Periods);
  EXPECT_GT(Tally.Compared, 0);
  EXPECT_EQ(Tally.Differences, 0) << Tally.First;
  if (Tally.OffTable + Tally.OutOfRange > 0)
    std::printf("  %s: %lld cells with periods between table entries, %lld outside 54..1814\n", F.Path.c_str(),
                (long long)Tally.OffTable, (long long)Tally.OutOfRange);
}

} // namespace

TEST(FormatMODFixtures, EveryModLoadsUnlessTheSizeRuleRefusesItAndAgreesWithTheReferences) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  const auto Files = ModFixtures();
  const auto Facts = ReadTSV(Root + "/expected/module-facts.tsv");
  const auto SampleRows = ReadTSV(Root + "/expected/sample-md5.tsv");

  // Every MOD-like file of the modules folder is in the table.
  std::set<std::string> Listed;
  for (const auto& F : Files) Listed.insert(F.Path);
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root + "/modules")) {
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(), ::tolower);
    if (Extension == ".mod" || Extension == ".wow" || Extension == ".ft") {
      EXPECT_TRUE(Listed.count(std::filesystem::relative(Entry.path(), Root).string())) << Entry.path();
    }
  }

  int32_t Loaded = 0, Refused = 0;
  for (const TModFixture& F : Files) {
    SCOPED_TRACE(F.Path);
    const std::string File = TestSupport::ReadFileBytes(Root + "/" + F.Path);
    ASSERT_FALSE(File.empty());
    TEngineTrack Song;
    const bool Expected = F.Matches != "none";
    ASSERT_EQ(LoadBytes(File, Song), Expected) << F.Matches;
    if (!Expected) {
      ++Refused;
      EXPECT_EQ(Song.TrackType, ettNone);
      continue;
    }
    ++Loaded;
    const bool Old = F.Matches == "15-sample size";
    EXPECT_EQ(Song.SampleCount, Old ? 15 : 31);
    EXPECT_EQ(Song.ChannelCount, Old ? 4 : ReadAsEightChannels(F) ? 8 : F.IdChannels);
    if (const TRow* Row = FindRow(Facts, F.Path)) CheckModuleFacts(Song, *Row, F);
    // Sample data is only comparable where both read the same layout.
    const bool SameLayout = !ReadAsEightChannels(F) || (FindRow(Facts, F.Path) &&
                                                        FindRow(Facts, F.Path)->at("channels") == "8");
    if (FindRow(SampleRows, F.Path) && SameLayout && !HasCompanionSynthSamples(F.Path))
      CheckSamples(Song, SampleRows, F.Path);
    if (OpenMPTOracle::Available()) CheckAgainstOpenMPT(Song, File, F);
  }
  EXPECT_GT(Loaded, 40);
  EXPECT_GT(Refused, 20);
}

TEST(FormatMODFixtures, OpenMPTLoaderTestFile) {
  OMBRI_REQUIRE_FIXTURES();
  TEngineTrack Song;
  ASSERT_TRUE(LoadBytes(TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/modules/quirks/openmpt/test.mod"), Song));
  EXPECT_EQ(Song.Name, "MOD_Test___________X");
  EXPECT_EQ(Song.ChannelCount, 4);
  EXPECT_EQ(Song.SampleCount, 31);
  EXPECT_EQ(Song.OrderCount, 4);
  EXPECT_EQ(Song.RestartPosition, 0);
  const uint16_t Orders[] = {0, 1, 2, 0, 255};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Song.Order->Get(I), Orders[I]);
  EXPECT_EQ(Song.PatternCount, 3);

  const TEngineSample* S1 = Song.Samples[1].get();
  ASSERT_NE(S1, nullptr);
  EXPECT_EQ(S1->Name, "Sample_1_____________X");
  EXPECT_EQ(S1->Bits, 8);
  EXPECT_EQ(S1->Channels, 1);
  EXPECT_TRUE(S1->Loop);
  EXPECT_EQ(S1->LoopStart, 0u);
  EXPECT_EQ(S1->LoopEnd, 128u);
  EXPECT_EQ(S1->Length, 128u); // 1244 bytes in the file; the reader ends a looping sample with its loop
  EXPECT_EQ(S1->FineTune, 0x70);
  EXPECT_EQ(S1->Volume, 256);
  EXPECT_EQ(S1->GlobalVolume, 64);
  EXPECT_EQ(int8_t(S1->Data[0]), 0);
  EXPECT_EQ(int8_t(S1->Data[1]), 0);
  EXPECT_EQ(int8_t(S1->Data[2]), -29);

  const TEngineSample* S3 = Song.Samples[3].get();
  ASSERT_NE(S3, nullptr);
  EXPECT_EQ(S3->Name, "OpenMPT Module Loader");
  EXPECT_EQ(S3->Length, 0u);
  EXPECT_EQ(S3->FineTune, -0x80);
  EXPECT_EQ(S3->Volume, 4);

  const TEnginePattern& P2 = *Song.Patterns[2];
  EXPECT_EQ(P2.GetNote(1, 0).Note, 73);
  EXPECT_EQ(P2.GetNote(1, 0).Instrument, 1);
  EXPECT_EQ(P2.GetNote(16, 3).Note, 0);
  EXPECT_EQ(P2.GetNote(16, 3).Instrument, 1);
  EXPECT_EQ(P2.GetNote(19, 3).Effect, 24); // 8xx: panning
  EXPECT_EQ(P2.GetNote(19, 3).Parameter, 0x28);
  EXPECT_EQ(P2.GetNote(20, 0).Effect, 36); // F20: the player takes it as a tempo
  EXPECT_EQ(P2.GetNote(20, 0).Parameter, 0x20);
  EXPECT_EQ(P2.GetNote(20, 1).Effect, 36); // F1F: a speed
  EXPECT_EQ(P2.GetNote(20, 1).Parameter, 0x1F);
}

// =============================================================================
// Writing

namespace {

void StartSong(TEngineTrack& Song, int32_t Channels, const std::string& Name = "written") {
  Song.Clear();
  Song.TrackType = ettMOD;
  Song.SetChannelCount(Channels);
  Song.Name = Name;
}

void PutOrders(TEngineTrack& Song, std::initializer_list<uint16_t> Orders) {
  int32_t Position = 0;
  for (uint16_t Entry : Orders) Song.Order->Put(Position++, Entry);
  Song.UpdateOrderCount();
}

// libopenmpt reads two files alike: channels, orders and every field of every
// cell (but those Excused names by pattern and cell index).
::testing::AssertionResult OpenMPTReadsAlike(const std::string& A, const std::string& B,
                                             const std::function<bool(size_t, size_t)>& Excused = nullptr) {
  OpenMPTOracle::TModule MA, MB;
  std::string Error;
  if (!OpenMPTOracle::Read(A, MA, &Error)) return ::testing::AssertionFailure() << "first: " << Error;
  if (!OpenMPTOracle::Read(B, MB, &Error)) return ::testing::AssertionFailure() << "second: " << Error;
  if (MA.Channels != MB.Channels || MA.Orders != MB.Orders || MA.Patterns.size() != MB.Patterns.size())
    return ::testing::AssertionFailure() << "channels " << MA.Channels << "/" << MB.Channels << ", orders "
                                         << MA.Orders.size() << "/" << MB.Orders.size() << ", patterns "
                                         << MA.Patterns.size() << "/" << MB.Patterns.size();
  for (size_t P = 0; P < MA.Patterns.size(); ++P) {
    if (MA.Patterns[P].Rows != MB.Patterns[P].Rows) return ::testing::AssertionFailure() << "rows of " << P;
    for (size_t I = 0; I < MA.Patterns[P].Cells.size(); ++I) {
      const auto& X = MA.Patterns[P].Cells[I];
      const auto& Y = MB.Patterns[P].Cells[I];
      if (X.Note == Y.Note && X.Instrument == Y.Instrument && X.VolumeEffect == Y.VolumeEffect &&
          X.Volume == Y.Volume && X.Effect == Y.Effect && X.Parameter == Y.Parameter)
        continue;
      if (!Excused || !Excused(P, I))
        return ::testing::AssertionFailure()
               << "pattern " << P << " cell " << I << ": " << int(X.Note) << "/" << int(X.Instrument) << "/"
               << int(X.Effect) << "/" << int(X.Parameter) << " vs " << int(Y.Note) << "/" << int(Y.Instrument)
               << "/" << int(Y.Effect) << "/" << int(Y.Parameter);
    }
  }
  return ::testing::AssertionSuccess();
}

// libxmp's samples of a written file hold exactly our data, padded to whole
// words, with our loops.
::testing::AssertionResult XmpSamplesMatch(const std::string& File, const TEngineTrack& Song) {
  TXmpModule Module;
  if (!Xmp().Read(File, Module)) return ::testing::AssertionFailure() << "libxmp refused the file";
  for (int32_t Slot = 1; Slot <= 31; ++Slot) {
    const TEngineSample* S = Song.Samples[size_t(Slot)].get();
    const uint32_t Length = S ? std::min<uint32_t>(S->Length, 128000) : 0;
    const uint32_t Padded = (Length + 1) & ~1u;
    if (size_t(Slot) > Module.Samples.size()) {
      if (Length) return ::testing::AssertionFailure() << "libxmp has no sample " << Slot;
      continue;
    }
    const TXmpSample& X = Module.Samples[size_t(Slot) - 1];
    if (uint32_t(X.Length) != Padded)
      return ::testing::AssertionFailure() << "sample " << Slot << ": length " << X.Length << ", expected " << Padded;
    if (Length == 0) continue;
    if (X.Data.size() != Padded || std::memcmp(X.Data.data(), S->Data.get(), Length) != 0 ||
        (Padded > Length && X.Data[Length] != 0))
      return ::testing::AssertionFailure() << "sample " << Slot << ": data differs";
    if (S->Loop && S->LoopEnd - S->LoopStart > 2 && S->LoopEnd <= 128000 &&
        (!X.Loop || uint32_t(X.LoopStart) != S->LoopStart || uint32_t(X.LoopEnd) != S->LoopEnd))
      return ::testing::AssertionFailure() << "sample " << Slot << ": loop " << X.LoopStart << ".." << X.LoopEnd
                                           << ", expected " << S->LoopStart << ".." << S->LoopEnd;
  }
  return ::testing::AssertionSuccess();
}

} // namespace

TEST(FormatMODWriter, IdFollowsTheChannelCount) {
  // Always the 31-sample form: a 4-channel song with few samples too, and with
  // what the 15-sample form would lose (finetune; F FF, which its readers drop).
  enum TTwist { None, FineTune, SpeedFF };
  const struct {
    int32_t Channels;
    int32_t Samples;
    const char* Id;
    TTwist Twist = None;
  } Cases[] = {
      {4, 0, "M.K."},  {4, 12, "M.K."}, {4, 15, "M.K."}, {4, 16, "M.K."}, {4, 31, "M.K."},
      {1, 1, "TDZ1"},  {3, 2, "TDZ3"},  {5, 1, "5CHN"},  {6, 3, "6CHN"},  {9, 1, "9CHN"},
      {10, 1, "10CH"}, {12, 1, "12CH"}, {32, 1, "32CH"}, {33, 1, "32CH"}, {40, 20, "32CH"},
      {256, 1, "32CH"}, {4, 12, "M.K.", FineTune}, {4, 12, "M.K.", SpeedFF},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Channels) + " channels, " + std::to_string(Case.Samples) + " samples, twist " +
                 std::to_string(Case.Twist));
    TEngineTrack Song;
    StartSong(Song, Case.Channels);
    for (int32_t Slot = 1; Slot <= Case.Samples; ++Slot) PutSample(Song, Slot, 10, 3);
    if (Case.Twist == FineTune) Song.Samples[3]->FineTune = -16;
    PutCell(Song, 0, 0, Case.Channels - 1, 61, uint8_t(Case.Samples));
    if (Case.Twist == SpeedFF) PutCell(Song, 0, 1, 0, 0, 0, 36, 0xFF);
    PutOrders(Song, {0});
    const std::string File = SaveBytes(Song);
    const int32_t FileChannels = std::min(Case.Channels, 32);
    ASSERT_EQ(File.size(), 1084 + size_t(FileChannels) * 256 + 10 * size_t(Case.Samples));
    EXPECT_EQ(File.substr(1080, 4), Case.Id);
    TEngineTrack Back;
    ASSERT_TRUE(LoadBytes(File, Back));
    EXPECT_EQ(Back.ChannelCount, FileChannels);
    EXPECT_EQ(Back.SampleCount, 31);
    if (Case.Channels <= 32) {
      EXPECT_EQ(Back.Patterns[0]->GetNote(0, Case.Channels - 1).Note, 61);
    }
    if (Case.Twist == FineTune) {
      EXPECT_EQ(Back.Samples[3]->FineTune, -16);
    }
    if (Case.Twist == SpeedFF) {
      EXPECT_EQ(Back.Patterns[0]->GetNote(1, 0).Effect, 36);
      EXPECT_EQ(Back.Patterns[0]->GetNote(1, 0).Parameter, 0xFF);
    }
    if (OpenMPTOracle::Available()) {
      OpenMPTOracle::TModule Oracle;
      std::string Error;
      ASSERT_TRUE(OpenMPTOracle::Read(File, Oracle, &Error)) << Error;
      EXPECT_EQ(Oracle.Channels, FileChannels);
      EXPECT_EQ(Oracle.Type, "mod");
    }
  }
}

TEST(FormatMODWriter, BuiltSongReadsBackAlikeInAllThreeReaders) {
  // The song in the program's numbering, and the same song written by hand in
  // MOD numbering: what our writer makes of the first must read like the second.
  TEngineTrack Song;
  StartSong(Song, 6, "written by us");
  TModSpec Spec;
  Spec.Id = "6CHN";
  Spec.Channels = 6;
  Spec.StoredPatterns = 3;
  Spec.Name = "written by us";
  Spec.SongLength = 4;
  Spec.Orders = {2, 0, 1, 0};
  PutOrders(Song, {2, 0, 1, 0});
  Spec.Samples.resize(18);
  for (int32_t Slot = 1; Slot <= 18; ++Slot) {
    const uint32_t Length = Slot == 5 ? 1001 : 200 + 20 * uint32_t(Slot); // sample 5: odd length
    TEngineSample& S = PutSample(Song, Slot, Length, uint8_t(Slot * 3));
    TSampleSpec& Raw = Spec.Samples[size_t(Slot) - 1];
    Raw.Name = S.Name;
    Raw.Data.assign(S.Data.get(), S.Data.get() + Length);
    Raw.Words = uint16_t((Length + 1) / 2);
    Raw.Volume = uint8_t(Slot * 3);
    S.Volume = uint16_t(Raw.Volume * 4);
    Raw.FineTune = uint8_t(Slot % 16);
    S.FineTune = (Slot % 16 < 8 ? Slot % 16 : Slot % 16 - 16) * 16;
    if (Slot % 3 == 0) { // a loop over the second half, ending with the sample
      S.Loop = true;
      S.LoopStart = Length / 2;
      S.LoopEnd = Length;
      S.Prepare(true);
      Raw.LoopStart = uint16_t(Length / 4);
      Raw.LoopLength = uint16_t(Length / 4);
    }
  }
  const struct {
    int32_t Pattern, Row, Channel;
    uint8_t Note, Instrument;
    uint16_t Effect, Parameter;    // ours
    uint8_t ModEffect, ModParameter; // in the file
  } Cells[] = {
      {0, 0, 0, 61, 1, 35, 0x20, 0x0C, 0x20},  {0, 1, 5, 37, 18, 36, 0x06, 0x0F, 0x06},
      {0, 2, 2, 97, 5, 6, 0x03, 0x01, 0x03},    {0, 63, 1, 0, 3, 3, 16, 0x0D, 0x16},
      {1, 5, 3, 73, 16, 10, 0x37, 0x00, 0x37},  {1, 6, 4, 48, 17, 34, 0xC3, 0x0E, 0xC3},
      {2, 0, 0, 85, 9, 2, 1, 0x0B, 0x01},       {2, 10, 5, 60, 12, 8, 0x44, 0x04, 0x44},
      {2, 11, 5, 62, 0, 4, 0x0F, 0x0A, 0x0F},  {2, 12, 0, 0, 0, 36, 0x7D, 0x0F, 0x7D},
  };
  for (const auto& C : Cells) {
    PutCell(Song, C.Pattern, C.Row, C.Channel, C.Note, C.Instrument, C.Effect, C.Parameter);
    Spec.Cell(C.Pattern, C.Row, C.Channel, C.Note ? EngineFormatMOD::PeriodFromNote(C.Note) : 0, C.Instrument,
              C.ModEffect, C.ModParameter);
  }
  const std::string Expected = Spec.Build();
  const std::string File = SaveBytes(Song);

  // The odd sample: 501 words in its header and one zero byte after its data.
  EXPECT_EQ(At(File, 20 + 4 * 30 + 22), 501 >> 8);
  EXPECT_EQ(At(File, 20 + 4 * 30 + 23), 501 & 0xFF);
  EXPECT_EQ(File.size(), Expected.size());

  TEngineTrack Back, Reference;
  ASSERT_TRUE(LoadBytes(File, Back));
  ASSERT_TRUE(LoadBytes(Expected, Reference));
  EXPECT_TRUE(SameSong(Back, Reference));
  ASSERT_NE(Back.Samples[5], nullptr);
  EXPECT_EQ(Back.Samples[5]->Length, 1002u);
  EXPECT_EQ(Back.Samples[5]->Data[1001], 0);
  EXPECT_EQ(std::memcmp(Back.Samples[5]->Data.get(), Song.Samples[5]->Data.get(), 1001), 0);
  for (const auto& C : Cells) {
    const auto Cell = Back.Patterns[size_t(C.Pattern)]->GetNote(C.Row, C.Channel);
    EXPECT_EQ(Cell.Note, C.Note);
    EXPECT_EQ(Cell.Instrument, C.Instrument);
  }
  if (OpenMPTOracle::Available()) {
    EXPECT_TRUE(OpenMPTReadsAlike(File, Expected));
  }
  if (Xmp().Available()) {
    EXPECT_TRUE(XmpSamplesMatch(File, Song));
  }
}

namespace {

// What the MOD form loses, applied to a song as read: the writer keeps five
// bits of a cell's sample number and 128000 bytes of a sample.
void DropWhatTheFormLoses(TEngineTrack& Song) {
  for (int32_t Number = 0; Number < 128; ++Number) {
    TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t Channel = 0; Channel < Pattern.Channels; ++Channel) {
        TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
        Cell.Instrument &= 0x1F;
        Pattern.SetNote(Row, Channel, Cell);
      }
  }
}

// A sample over 128000 bytes comes back cut there; its loop may be lost.
::testing::AssertionResult LongSamplesCut(TEngineTrack& Fresh, const TEngineTrack& Back) {
  for (int32_t Slot = 1; Slot <= 31; ++Slot) {
    TEngineSample* S = Fresh.Samples[size_t(Slot)].get();
    if (!S || S->Length <= 128000) continue;
    const TEngineSample* B = Back.Samples[size_t(Slot)].get();
    if (!B || B->Length > 128000 || std::memcmp(B->Data.get(), S->Data.get(), B->Length) != 0)
      return ::testing::AssertionFailure() << "sample " << Slot << " not cut to 128000 bytes";
    // Compared above; take the written form for the comparison of the rest.
    S->Assign(B);
  }
  return ::testing::AssertionSuccess();
}

// Cells of the nibble rule: a volume slide with both nibbles set reads as
// the slide up alone (A6A as A60), so libopenmpt sees the written A60.
bool IsNibbleRuleCell(const std::string& File, int32_t Channels, size_t Pattern, size_t Cell) {
  const size_t Offset = 1084 + (Pattern * 64 * size_t(Channels) + Cell) * 4;
  const uint8_t Effect = At(File, Offset + 2) & 0x0F;
  const uint8_t Parameter = At(File, Offset + 3);
  return (Effect == 5 || Effect == 6 || Effect == 0x0A) && (Parameter & 0xF0) && (Parameter & 0x0F);
}

} // namespace

TEST(FormatMODWriter, EveryLoadedFixtureIsWrittenAndReadBackAlike) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  int32_t Written = 0;
  auto Check = [&](const TModFixture& F) {
    const std::string Original = TestSupport::ReadFileBytes(Root + "/" + F.Path);
    TEngineTrack Song, Fresh, Back;
    ASSERT_TRUE(LoadBytes(Original, Song));
    ASSERT_TRUE(LoadBytes(Original, Fresh));
    const std::string File = SaveBytes(Song);
    ASSERT_TRUE(LoadBytes(File, Back));
    ++Written;
    DropWhatTheFormLoses(Fresh);
    EXPECT_TRUE(LongSamplesCut(Fresh, Back));
    EXPECT_TRUE(SameSong(Fresh, Back, false));
    if (OpenMPTOracle::Available()) {
      OpenMPTOracle::TModule Oracle;
      std::string Error;
      ASSERT_TRUE(OpenMPTOracle::Read(File, Oracle, &Error)) << Error;
      EXPECT_EQ(Oracle.Channels, Back.ChannelCount);
      for (int32_t I = 0; I < Back.OrderCount; ++I)
        EXPECT_EQ(Back.Order->Get(I), Oracle.Orders[size_t(I)]) << "order " << I;
      const TCellTally Tally =
          CompareCells(Back, Oracle, CellPeriods(File, 1084, int64_t(Back.PatternCount) * 64 * Back.ChannelCount));
      EXPECT_EQ(Tally.Differences, 0) << Tally.First;
      EXPECT_EQ(Tally.OffTable + Tally.OutOfRange, 0);
      // Against libopenmpt's own reading of the original, where both files
      // have one layout: not for the 15-sample files (libopenmpt reads their
      // commands as Soundtracker's, we as ProTracker's) nor for files the size
      // rule reads with 8 channels.
      if (Fresh.SampleCount == 31 && !ReadAsEightChannels(F)) {
        EXPECT_TRUE(OpenMPTReadsAlike(File, Original, [&](size_t P, size_t I) {
          return IsNibbleRuleCell(Original, Fresh.ChannelCount, P, I);
        }));
      }
    }
    if (Xmp().Available()) {
      EXPECT_TRUE(XmpSamplesMatch(File, Song));
    }
  };
  for (const TModFixture& F : ModFixtures()) {
    if (F.Matches == "none") continue;
    SCOPED_TRACE(F.Path);
    Check(F);
  }
  EXPECT_GT(Written, 40);
}

TEST(FormatMODWriter, SongsOfMoreThan32ChannelsKeepTheirFirst32) {
  TEngineTrack Song;
  StartSong(Song, 40);
  PutSample(Song, 1, 100, 5);
  for (int32_t Channel = 0; Channel < 40; ++Channel) PutCell(Song, 0, Channel, Channel, uint8_t(40 + Channel), 1);
  PutOrders(Song, {0});
  const std::string File = SaveBytes(Song);
  EXPECT_EQ(File.substr(1080, 4), "32CH");
  TEngineTrack Back;
  ASSERT_TRUE(LoadBytes(File, Back));
  ASSERT_EQ(Back.ChannelCount, 32);
  for (int32_t Channel = 0; Channel < 32; ++Channel)
    EXPECT_EQ(Back.Patterns[0]->GetNote(Channel, Channel).Note, 40 + Channel) << Channel;
  if (OpenMPTOracle::Available()) {
    OpenMPTOracle::TModule Oracle;
    ASSERT_TRUE(OpenMPTOracle::Read(File, Oracle));
    ASSERT_EQ(Oracle.Channels, 32);
    for (int32_t Channel = 0; Channel < 32; ++Channel)
      EXPECT_EQ(Oracle.Patterns[0].Cells[size_t(Channel * 32 + Channel)].Note, 40 + Channel) << Channel;
  }
}

TEST(FormatMODWriter, CellsAndPatternsTheFormCannotHoldAsTheyAre) {
  TEngineTrack Song;
  StartSong(Song, 4);
  PutSample(Song, 1, 64, 1);
  const struct {
    int32_t Row;
    uint8_t Note, Instrument;
    uint16_t Effect, Parameter;
    uint16_t Period;          // written
    uint8_t Sample;           // written
    uint8_t ModEffect, ModParameter;
  } Cases[] = {
      {0, 36, 1, 0, 0, 1712, 1, 0, 0},        // below the table: its first period
      {1, 1, 1, 0, 0, 1712, 1, 0, 0},
      {2, 120, 1, 0, 0, 28, 1, 0, 0},         // above it: its last
      {3, 254, 1, 0, 0, 0, 1, 0, 0},          // note cut: no note (the conversion adds EC0 to an empty cell)
      {4, 61, 0x25, 0, 0, 428, 0x05, 0, 0},   // sample numbers keep five bits
      {5, 61, 0x31, 0, 0, 428, 0x11, 0, 0},
      {6, 61, 1, 22, 0x40, 428, 1, 0, 0},     // global volume (MOD/XM 16) has no four-bit form
      {7, 61, 1, 33, 0x15, 428, 1, 0, 0},     // nor extra-fine portamento (MOD/XM 33)
      {8, 61, 1, 35, 0x40, 428, 1, 0x0C, 0x40},
      // Note fades have no period: no note, and the conversion's cut command
      // E C0 in an empty effect; an effect there stays, and the fade is lost.
      {9, 121, 1, 0, 0, 0, 1, 0x0E, 0xC0},
      {10, 200, 2, 8, 0x34, 0, 2, 0x04, 0x34},
      {11, 253, 0, 0, 0, 0, 0, 0x0E, 0xC0},
  };
  for (const auto& C : Cases) PutCell(Song, 1, C.Row, 0, C.Note, C.Instrument, C.Effect, C.Parameter);
  PutCell(Song, 3, 0, 0, 61, 1); // named by no order: stored through position 127
  PutOrders(Song, {1, 0, 255, 200, 1});
  const std::string File = SaveBytes(Song);

  // MOD has no end entry: the song ends where the order list's first one stands.
  EXPECT_EQ(At(File, 950), 2); // song length
  const uint8_t Orders[] = {1, 0, 0, 0, 0};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(At(File, 952 + size_t(I)), Orders[I]) << I;
  EXPECT_EQ(At(File, 952 + 127), 3);
  ASSERT_EQ(File.size(), 1084 + 4 * 1024 + 64u);
  for (const auto& C : Cases) {
    SCOPED_TRACE("row " + std::to_string(C.Row));
    const size_t Offset = 1084 + 1024 + size_t(C.Row) * 16;
    EXPECT_EQ((At(File, Offset) & 0x0F) << 8 | At(File, Offset + 1), C.Period);
    EXPECT_EQ((At(File, Offset) & 0xF0) | At(File, Offset + 2) >> 4, C.Sample);
    if (C.Row != 3) { // the cut gained EC0 in the conversion, as the fades below
      EXPECT_EQ(At(File, Offset + 2) & 0x0F, C.ModEffect);
      EXPECT_EQ(At(File, Offset + 3), C.ModParameter);
    }
  }
  TEngineTrack Back;
  ASSERT_TRUE(LoadBytes(File, Back));
  for (int32_t Row : {9, 10, 11}) EXPECT_EQ(Back.Patterns[1]->GetNote(Row, 0).Note, 0) << "fade in row " << Row;
  EXPECT_EQ(Back.PatternCount, 4);
  EXPECT_EQ(Back.Patterns[3]->GetNote(0, 0).Note, 61);
  EXPECT_EQ(Back.Order->Get(1), 0);
  EXPECT_EQ(Back.Order->Get(2), 255);   // beyond the song length
  EXPECT_EQ(Back.Order->Get(127), 255);
}

TEST(FormatMOD, RestartByteAndNoLoopValue) {
  // Reading: a restart byte at or beyond the song length (127 from the usual
  // writers, a tempo from the oldest) restarts at the top.
  const struct {
    uint8_t Byte;
    int32_t Restart;
  } Reads[] = {{0, 0}, {2, 2}, {3, 0}, {127, 0}, {200, 0}};
  for (const auto& R : Reads) {
    TModSpec Spec;
    Spec.SongLength = 3;
    Spec.Orders = {0, 0, 0};
    Spec.Restart = R.Byte;
    TEngineTrack Song;
    ASSERT_TRUE(LoadBytes(Spec.Build(), Song)) << int(R.Byte);
    EXPECT_EQ(Song.RestartPosition, R.Restart) << "restart byte " << int(R.Byte);
  }

  // Writing: 127 for a song that restarts at the top or at no written
  // position; a sample without a loop (or with one of a word or less, which
  // reads back as none) has loop start 0 and loop length 1 word.
  const struct {
    int32_t Restart;
    uint8_t Byte;
  } Writes[] = {{0, 127}, {1, 1}, {2, 2}, {3, 127}, {300, 127}};
  for (const auto& W : Writes) {
    SCOPED_TRACE("restart " + std::to_string(W.Restart));
    TEngineTrack Song;
    StartSong(Song, 4);
    PutOrders(Song, {0, 0, 0});
    Song.RestartPosition = W.Restart;
    PutSample(Song, 1, 400, 3);                 // no loop
    TEngineSample& Looped = PutSample(Song, 2, 400, 5);
    Looped.Loop = true, Looped.LoopStart = 100, Looped.LoopEnd = 300;
    TEngineSample& Tiny = PutSample(Song, 3, 400, 7);
    Tiny.Loop = true, Tiny.LoopStart = 100, Tiny.LoopEnd = 102;
    PutCell(Song, 0, 0, 0, 61, 1);
    const std::string File = SaveBytes(Song);
    EXPECT_EQ(At(File, 951), W.Byte);
    const uint16_t Loops[3][2] = {{0, 1}, {50, 100}, {0, 1}};
    for (int32_t Slot = 1; Slot <= 3; ++Slot) {
      const size_t H = 20 + 30 * size_t(Slot - 1);
      EXPECT_EQ(At(File, H + 26) << 8 | At(File, H + 27), Loops[Slot - 1][0]) << "loop start of " << Slot;
      EXPECT_EQ(At(File, H + 28) << 8 | At(File, H + 29), Loops[Slot - 1][1]) << "loop length of " << Slot;
    }
    TEngineTrack Back;
    ASSERT_TRUE(LoadBytes(File, Back));
    EXPECT_EQ(Back.RestartPosition, W.Byte == 127 ? 0 : W.Restart);
    EXPECT_FALSE(Back.Samples[1]->Loop);
    EXPECT_EQ(Back.Samples[1]->Length, 400u);
    EXPECT_TRUE(Back.Samples[2]->Loop);
    EXPECT_FALSE(Back.Samples[3]->Loop);
    EXPECT_EQ(Back.Samples[3]->Length, 400u);
  }
}

TEST(FormatMODWriter, NeverWritesAFileTheReaderRefuses) {
  // Channel counts, sample slots (odd lengths, the 128000-byte limit, loops)
  // and order lists of many shapes: every file written loads again, with the
  // channels, orders and pattern count it was written with.
  const int32_t ChannelCounts[] = {1, 3, 4, 5, 10, 32, 33};
  const std::vector<std::vector<uint16_t>> OrderLists = {
      {}, {0}, {5, 3}, {0, 255, 2}, {127}, {200, 0}, {254, 1, 254}, {64, 65, 70}};
  int32_t Files = 0;
  for (int32_t Channels : ChannelCounts)
    for (size_t List = 0; List < OrderLists.size(); ++List)
      for (int32_t Samples : {0, 1, 31}) {
        SCOPED_TRACE(std::to_string(Channels) + " channels, orders " + std::to_string(List) + ", " +
                     std::to_string(Samples) + " samples");
        TEngineTrack Song;
        StartSong(Song, Channels);
        for (int32_t Slot = 1; Slot <= Samples; ++Slot) {
          TEngineSample& S = PutSample(Song, Slot, uint32_t(Slot * 37 % 101) + (Slot == 7 ? 130000 : 0), 3);
          if (Slot % 4 == 0 && S.Length > 4) {
            S.Loop = true;
            S.LoopStart = 1;
            S.LoopEnd = S.Length;
            S.Prepare(true);
          }
        }
        int32_t Position = 0;
        for (uint16_t Entry : OrderLists[List]) Song.Order->Put(Position++, Entry);
        Song.UpdateOrderCount();
        PutCell(Song, 9, 3, Channels - 1, 50, 2); // a pattern no order names
        const std::string File = SaveBytes(Song);
        TEngineTrack Back;
        ASSERT_TRUE(LoadBytes(File, Back));
        ++Files;
        EXPECT_EQ(Back.ChannelCount, std::min(Channels, 32));
        // Every pattern up to the highest one named or used (9) is stored.
        int32_t Named = 0;
        for (uint16_t Entry : OrderLists[List])
          if (Entry <= 127) Named = std::max<int32_t>(Named, Entry);
        EXPECT_EQ(Back.PatternCount, std::max(10, Named + 1));
        // The orders up to the first end entry, without the skip entries MOD has no form for.
        std::vector<uint16_t> Written;
        for (uint16_t Entry : OrderLists[List]) {
          if (Entry == 255) break;
          if (Entry != 254) Written.push_back(Entry);
        }
        for (int32_t I = 0; I < int32_t(Written.size()); ++I) EXPECT_EQ(Back.Order->Get(I), Written[size_t(I)]);
        EXPECT_EQ(Back.Order->Get(int32_t(Written.size())), 255);
        EXPECT_EQ(Back.Patterns[9]->GetNote(3, std::min(Channels, 32) - 1).Note, Channels <= 32 ? 50 : 0);
      }
  EXPECT_EQ(Files, 7 * 8 * 3);
}

TEST(FormatMODFixtures, DamagedFilesLoadOrFailCleanlyAndLoadedOnesWriteBack) {
  // Run under the sanitizers this shows that no count in a damaged file makes
  // the reader go past its data; what loads keeps the song's invariants and
  // is written as a file the reader takes again.
  OMBRI_REQUIRE_FIXTURES();
  int32_t Files = 0, Loaded = 0;
  for (const char* Folder : {"/malformed", "/modules/packed"})
    for (const auto& Entry : std::filesystem::directory_iterator(TestSupport::FixturesDir() + Folder)) {
      SCOPED_TRACE(Entry.path().string());
      const std::string Original = TestSupport::ReadFileBytes(Entry.path().string());
      TEngineTrack Song;
      ++Files;
      if (!LoadBytes(Original, Song)) {
        EXPECT_EQ(Song.TrackType, ettNone);
        continue;
      }
      ++Loaded;
      for (int32_t Slot = 1; Slot <= 31; ++Slot)
        if (const TEngineSample* S = Song.Samples[size_t(Slot)].get()) {
          EXPECT_LE(S->Length, S->DataSize);
          EXPECT_LE(S->LoopEnd, S->Length);
        }
      TEngineTrack Back;
      EXPECT_TRUE(LoadBytes(SaveBytes(Song), Back));
    }
  EXPECT_GT(Files, 300);
  std::printf("  %d damaged or packed files, %d of them loaded as MOD\n", Files, Loaded);
}

}  // namespace FormatMODTest
