// Tests of the load dispatcher: reader order and table, allocation failures, ZIP archives and their depth, the clean-up of loaded songs, and real files through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "MemoryLimitGuard.h"
#include "CraftedFiles.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormat669.h"
#include "song/formats/EngineFormatDMF.h"
#include "song/formats/EngineFormatIMF.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMIDI.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatMT2.h"
#include "song/formats/EngineFormatMTM.h"
#include "song/formats/EngineFormatOKT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatSTM.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"

namespace LoadDispatcherTest {

using namespace EngineLoad;

namespace {

// ---------------------------------------------------------------------------
// Test readers. Plain functions (the table holds function pointers), so what
// they do is steered through these variables; every test sets them afresh.

std::vector<int32_t> Calls;
std::vector<int32_t> CallPositions;
int32_t AcceptingSlot = -1;
std::function<void(TEngineTrack&)> Setup; // run by the accepting reader

template <int32_t Slot>
bool RecordingReader(TEngineTrack& Track, TQuvaStream& Stream) {
  Track.Clear();
  Calls.push_back(Slot);
  CallPositions.push_back(Stream.GetPosition());
  uint8_t Magic[4];
  Stream.Read(Magic, sizeof Magic); // moves the position on for the next reader
  if (Slot != AcceptingSlot) return false;
  Track.TrackType = ettS3M;
  Track.Name = "accepted";
  if (Setup) Setup(Track);
  return true;
}

template <int32_t... Slots>
TModuleReaderTable RecordingTable(std::integer_sequence<int32_t, Slots...>) {
  TModuleReaderTable Table;
  (Table.Register(Slots, &RecordingReader<Slots>), ...);
  return Table;
}

TModuleReaderTable AllRecording() { return RecordingTable(std::make_integer_sequence<int32_t, mrsCount>()); }

void Reset(int32_t Accepting = -1, std::function<void(TEngineTrack&)> Steps = nullptr) {
  Calls.clear();
  CallPositions.clear();
  AcceptingSlot = Accepting;
  Setup = std::move(Steps);
}

// A memory stream holding Bytes.
struct TBytes : TQuvaStream {
  explicit TBytes(const std::string& Bytes) { SetAsString(Bytes); }
};

// The dispatcher with the given table on Bytes.
bool Load(TEngineTrack& Song, const std::string& Bytes, const TModuleReaderTable& Table) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  return LoadFromStreamWith(Song, &Stream, Table, 0);
}

bool LoadDefault(TEngineTrack& Song, const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  return LoadFromStream(Song, Stream);
}

void ExpectFailedState(const TEngineTrack& Song, const std::string& Label) {
  EXPECT_EQ(Song.TrackType, ettNone) << Label;
  EXPECT_EQ(Song.EffectNotation, 1) << Label;
  EXPECT_TRUE(Song.Name.empty()) << Label;
  EXPECT_EQ(Song.GetSample(1), nullptr) << Label;
  EXPECT_FALSE(Song.SaveInPlace) << Label;
}

// A 4-channel "M.K." MOD of one pattern and one 16-byte sample, built by hand.
std::string MODFile(const std::string& Title = "Zipped Mod") {
  std::string S(1084, '\0');
  S.replace(0, Title.size(), Title);
  S[20 + 22 + 1] = 8; // sample 1: 8 words
  S[20 + 25] = 64;    // volume
  S[950] = 1;
  S.replace(1080, 4, "M.K.");
  std::string Pattern(1024, '\0');
  Pattern[0] = 0x01; // period 428 (C-5) with sample 1 in the first cell
  Pattern[1] = static_cast<char>(0xAC);
  Pattern[2] = 0x10;
  return S + Pattern + std::string(16, '\x20');
}

std::string ZIPOf(const std::vector<std::pair<std::string, std::string>>& Entries) {
  TQuvaZIP Zip;
  for (const auto& [Name, Bytes] : Entries) {
    TQuvaStream Content;
    Content.SetAsString(Bytes);
    EXPECT_TRUE(Zip.AddFile(Name, Content));
  }
  TQuvaStream Out;
  EXPECT_TRUE(Zip.SaveToStream(Out));
  return Out.GetAsString();
}

// ---------------------------------------------------------------------------
// The table

TEST(LoadDispatcherTest, SlotsRunInTheFixedOrder) {
  const std::vector<std::string> Expected = {"RMID", "MIDI", "own ZIP+XML", "OXVF", "OXVM", "DMF", "IMF", "MT2",
                                             "IT",   "XM",   "S3M",         "OKT",  "MTM",  "STM", "669", "MOD"};
  std::vector<std::string> Names;
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot) Names.push_back(GetReaderSlotName(Slot));
  EXPECT_EQ(Names, Expected);
  EXPECT_STREQ(GetReaderSlotName(-1), "");
  EXPECT_STREQ(GetReaderSlotName(mrsCount), "");

  // The program's table: the readers that exist, each in its own slot; the
  // rest answer "not this format".
  const std::map<int32_t, TModuleReader> Wired = {
      {mrsRMID, &LoadRMID}, {mrsMIDI, &LoadMIDIFile},
      {mrsOXVF, &LoadOXVF}, {mrsOXVM, &LoadOXVM}, {mrsIT, &LoadIT},   {mrsXM, &LoadXM},   {mrsS3M, &LoadS3M},
      {mrsOKT, &LoadOKT},   {mrsMTM, &LoadMTM},   {mrsSTM, &LoadSTM}, {mrs669, &Load669}, {mrsMOD, &LoadMOD},
      {mrsDMF, &LoadDMF},   {mrsIMF, &LoadIMF},   {mrsMT2, &LoadMT2}};
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot) {
    const auto It = Wired.find(Slot);
    EXPECT_EQ(ModuleReaders().Get(Slot), It == Wired.end() ? nullptr : It->second) << GetReaderSlotName(Slot);
  }
  EXPECT_EQ(&ModuleReaders(), &ModuleReaders());
}

TEST(LoadDispatcherTest, ReadersAreOfferedTheDataInOrderUntilOneAccepts) {
  const TModuleReaderTable Table = AllRecording();
  for (const int32_t Accepting : {-1, int32_t(mrsRMID), int32_t(mrsIT), int32_t(mrsS3M), int32_t(mrsMOD)}) {
    const std::string Label = "accepting " + std::string(GetReaderSlotName(Accepting));
    Reset(Accepting);
    TEngineTrack Song;
    const bool Loaded = Load(Song, "some bytes of a file", Table);
    const int32_t Last = Accepting < 0 ? mrsCount - 1 : Accepting;
    std::vector<int32_t> Expected;
    for (int32_t Slot = 0; Slot <= Last; ++Slot) Expected.push_back(Slot);
    EXPECT_EQ(Calls, Expected) << Label;
    // Every reader starts at the beginning, whatever its predecessor read.
    EXPECT_EQ(CallPositions, std::vector<int32_t>(Expected.size(), 0)) << Label;
    EXPECT_EQ(Loaded, Accepting >= 0) << Label;
    if (Accepting < 0) {
      ExpectFailedState(Song, Label);
    } else {
      EXPECT_EQ(Song.Name, "accepted") << Label;
    }
  }

  // Empty slots are passed over.
  TModuleReaderTable Sparse;
  Sparse.Register(mrsXM, &RecordingReader<mrsXM>);
  Sparse.Register(mrsMOD, &RecordingReader<mrsMOD>);
  Sparse.Register(mrsCount, &RecordingReader<mrsMOD>); // outside the table: ignored
  Reset(mrsMOD);
  TEngineTrack Song;
  EXPECT_TRUE(Load(Song, "bytes", Sparse));
  EXPECT_EQ(Calls, (std::vector<int32_t>{mrsXM, mrsMOD}));
}

TEST(LoadDispatcherTest, NilOrEmptyStreamsReachNoReader) {
  const TModuleReaderTable Table = AllRecording();
  Reset(mrsMOD);
  TEngineTrack Song;
  Song.Name = "old";
  EXPECT_FALSE(LoadFromStreamWith(Song, nullptr, Table, 0));
  TQuvaStream Empty;
  EXPECT_FALSE(LoadFromStreamWith(Song, &Empty, Table, 0));
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Song.TrackType, ettNone);
  EXPECT_TRUE(Song.Name.empty());
  EXPECT_FALSE(LoadFromStream(Song, nullptr));
}

// ---------------------------------------------------------------------------
// Allocation failure inside a reader

template <typename TError>
bool FailingReader(TEngineTrack& Track, TQuvaStream& Stream) {
  Track.Clear();
  const std::string Bytes = Stream.GetAsString();
  if (Bytes.starts_with("MOD")) { // the well-formed kind of file
    Track.TrackType = ettMOD;
    Track.Name = Bytes;
    return true;
  }
  // Half a song, then the failure.
  Track.Name = "half loaded";
  Track.Samples[1] = std::make_unique<TEngineSample>(1);
  if constexpr (std::is_same_v<TError, std::bad_alloc>)
    throw std::bad_alloc();
  else
    throw TError("vector too long");
}

// A want of memory in a reader fails the load as a whole for want of memory: no other
// reader is offered the file, and inside an archive no other entry is tried.
TEST(LoadDispatcherTest, AWantOfMemoryInAReaderFailsTheWholeLoad) {
  for (const TModuleReader Reader : {&FailingReader<std::bad_alloc>, &FailingReader<std::length_error>}) {
    TModuleReaderTable Table;
    Table.Register(mrsIT, Reader);
    Table.Register(mrsMOD, &RecordingReader<mrsMOD>);
    Reset(mrsMOD);
    TEngineTrack Song;
    for (const std::string& Bytes :
         {std::string("broken file"), ZIPOf({{"a.bin", "broken entry"}, {"b.bin", "MOD number two"}})}) {
      TBytes Stream(Bytes);
      EXPECT_EQ(LoadModuleWith(Song, &Stream, Table, 0), TLoadResult::ShortOfMemory);
      ExpectFailedState(Song, "after a failure");
      EXPECT_TRUE(Calls.empty()) << "the load ends with the failure";
    }
  }
  // The wants of memory of earlier loads are theirs alone.
  TEngineTrack Song;
  Reset();
  TBytes Stream("no module");
  EXPECT_EQ(LoadModuleWith(Song, &Stream, AllRecording(), 0), TLoadResult::NotAModule);
  Reset(mrsMOD);
  EXPECT_EQ(LoadModuleWith(Song, &Stream, AllRecording(), 0), TLoadResult::Loaded);
}

// Real modules of every reader, the own format, a ZIP archive and an RMID file whose
// bank the full conversion builds samples of, where the sample data cannot be had:
// each load fails for want of memory, however its reader deals with a sample it cannot
// fill (cleared, left empty and freed, or the file refused). With the memory, each loads.
TEST(LoadDispatcherTest, AModuleWhoseSampleDataCannotBeHadFailsForWantOfMemory) {
  OMBRI_REQUIRE_FIXTURES();
  struct TCase {
    std::string Name, Bytes;
    bool FullMIDIConversion = false;
  };
  std::vector<TCase> Cases;
  const std::string Real = TestSupport::FixturesDir() + "/modules/real/";
  for (const char* Name : {"4th_Symmetriad.it", "dontyou.xm", "data_jack.s3m", "ode2ptk.mod", "fall1.mtm",
                           "fracture.stm", "sonic_boom.669", "astaris.imf", "OKT.Yes-PartII"})
    Cases.push_back({Name, TestSupport::ReadFileBytes(Real + Name)});
  {
    TEngineTrack Song;
    ASSERT_TRUE(LoadDefault(Song, Cases[0].Bytes));
    TQuvaStream Own;
    ASSERT_TRUE(SaveOXVF(Song, Own));
    Cases.push_back({"the own format", Own.GetAsString()});
  }
  Cases.push_back({"an IT in a ZIP archive", ZIPOf({{"song.it", Cases[0].Bytes}})});
  Cases.push_back({"an RMID file", CraftedFiles::RMIDWithBank(), true});
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineTrack Song;
    Song.MIDIImportFullConvert = Case.FullMIDIConversion;
    {
      const TestSupport::TMemoryLimitGuard Limits({.DataBytes = 1024});
      TBytes Stream(Case.Bytes);
      EXPECT_EQ(LoadModule(Song, &Stream), TLoadResult::ShortOfMemory);
      ExpectFailedState(Song, "after the failure");
    }
    TBytes Stream(Case.Bytes);
    EXPECT_EQ(LoadModule(Song, &Stream), TLoadResult::Loaded);
  }
}

// ---------------------------------------------------------------------------
// ZIP archives

TEST(LoadDispatcherTest, ModulesLoadFromZIPArchives) {
  TEngineTrack Song;
  ASSERT_TRUE(LoadDefault(Song, MODFile()));
  const int32_t Channels = Song.ChannelCount;

  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Loads;
  };
  const TCase Cases[] = {
      {"a MOD in a ZIP", ZIPOf({{"song.mod", MODFile()}}), true},
      {"a text, then a MOD", ZIPOf({{"readme.txt", std::string(2000, 't')}, {"song.mod", MODFile()}}), true},
      {"the own ZIP+XML format", ZIPOf({{"mimetype", "audio/oxv"}, {"song.mod", MODFile()}}), false},
      {"another mimetype", ZIPOf({{"mimetype", "audio/x-mod"}, {"song.mod", MODFile()}}), true},
      {"only texts", ZIPOf({{"a.txt", "aaa"}, {"b.txt", std::string(3000, 'b')}}), false},
      // Cut inside the compressed data of its only entry.
      {"a damaged archive", ZIPOf({{"song.mod", MODFile()}}).substr(0, 50), false},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(LoadDefault(Song, Case.Bytes), Case.Loads) << Case.Name;
    if (Case.Loads) {
      EXPECT_EQ(Song.TrackType, ettMOD) << Case.Name;
      EXPECT_EQ(Song.Name, "Zipped Mod") << Case.Name;
      EXPECT_EQ(Song.ChannelCount, Channels) << Case.Name;
      EXPECT_TRUE(Song.SaveInPlace) << Case.Name;
    } else {
      ExpectFailedState(Song, Case.Name);
    }
  }

  TBytes NotZip(MODFile());
  EXPECT_FALSE(LoadZIP(Song, NotZip));
  TBytes Zip(ZIPOf({{"song.mod", MODFile()}}));
  EXPECT_TRUE(LoadZIP(Song, Zip));
  EXPECT_EQ(Song.TrackType, ettMOD);
}

TEST(LoadDispatcherTest, ArchivesInsideArchivesAreFollowedToAFixedDepth) {
  std::string Nested = MODFile();
  for (int32_t Depth = 1; Depth <= MaxArchiveDepth + 1; ++Depth) {
    Nested = ZIPOf({{"note.txt", "a note"}, {"level" + std::to_string(Depth) + ".zip", Nested}});
    TEngineTrack Song;
    const bool Loads = Depth <= MaxArchiveDepth;
    EXPECT_EQ(LoadDefault(Song, Nested), Loads) << Depth;
    EXPECT_EQ(Song.TrackType, Loads ? ettMOD : ettNone) << Depth;
  }

  // The readers see an archive too deep to open as plain bytes.
  Reset(-1);
  TEngineTrack Song;
  TBytes Deep(ZIPOf({{"song.mod", MODFile()}}));
  EXPECT_FALSE(LoadFromStreamWith(Song, &Deep, AllRecording(), MaxArchiveDepth));
  EXPECT_EQ(Calls.size(), size_t(mrsCount));
}

// The bytes of every stream the content-recording reader was given.
std::vector<std::string> SeenContents;

bool ContentRecordingReader(TEngineTrack&, TQuvaStream& Stream) {
  SeenContents.push_back(Stream.GetAsString());
  return false;
}

// Whatever came before, longer or at another level, a reader gets each
// entry's bytes alone, and the archive's last.
TEST(LoadDispatcherTest, EachEntryReachesTheReadersAsItsOwnBytes) {
  const auto Bytes = [](size_t Size, char Seed) {
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(Seed + I * 7 + (I >> 9));
    return S;
  };
  const std::string Big = Bytes(300000, 'b'), Small = "abc", InnerBig = Bytes(200000, 'i'), Last = "f";
  const std::string Inner = ZIPOf({{"a.bin", InnerBig}, {"b.bin", "de"}});
  const std::string Outer = ZIPOf({{"big.bin", Big}, {"small.bin", Small}, {"inner.zip", Inner}, {"last.bin", Last}});
  const std::vector<std::string> Expected = {Big, Small, InnerBig, "de", Inner, Last, Outer};

  TModuleReaderTable Table;
  Table.Register(mrsMOD, &ContentRecordingReader);
  TEngineTrack Song;
  SeenContents.clear();
  EXPECT_FALSE(Load(Song, Outer, Table));
  EXPECT_TRUE(SeenContents == Expected);
}

// One load unpacks at most its budget, counted over every entry at every
// level, and stops at the first entry that loads.
TEST(LoadDispatcherTest, ArchivesShareOneUnpackingBudget) {
  const int64_t MiB = 1 << 20;
  const std::string Zeros(MiB, '\0');
  const std::string Inner = ZIPOf({{"z0.bin", Zeros}, {"z1.bin", Zeros}, {"z2.bin", Zeros}, {"z3.bin", Zeros}});
  const std::string Middle = ZIPOf({{"i0.zip", Inner}, {"i1.zip", Inner}, {"i2.zip", Inner}});
  const std::string Outer = ZIPOf({{"m0.zip", Middle}, {"m1.zip", Middle}, {"song.mod", MODFile()}});
  // Everything the archive holds, at every level.
  const int64_t Whole =
      2 * (int64_t(Middle.size()) + 3 * (int64_t(Inner.size()) + 4 * MiB)) + int64_t(MODFile().size());

  TEngineTrack Song;
  TBytes Stream(Outer);
  TUnpackBudget Ample;
  EXPECT_TRUE(LoadFromStreamWith(Song, &Stream, ModuleReaders(), 0, Ample));
  EXPECT_EQ(Song.TrackType, ettMOD);
  EXPECT_EQ(Ample.Unpacked, Whole);
  EXPECT_EQ(Ample.Left, MaxUnpackedPerLoad - Whole);
  EXPECT_EQ(Ample.Entries, 2 * (1 + 3 * (1 + 4)) + 1);

  // With 2.5 MiB two of the 24 entries of zeros fit; every later one is
  // refused unread, and the small module at the end still loads.
  TUnpackBudget Tight;
  Tight.Left = 5 * MiB / 2;
  EXPECT_TRUE(LoadFromStreamWith(Song, &Stream, ModuleReaders(), 0, Tight));
  EXPECT_EQ(Song.TrackType, ettMOD);
  EXPECT_EQ(Tight.Unpacked, 2 * int64_t(Middle.size()) + 6 * int64_t(Inner.size()) + 2 * MiB +
                                int64_t(MODFile().size()));
  EXPECT_EQ(Tight.Left, 5 * MiB / 2 - Tight.Unpacked);

  // The first entry that loads ends the load: the zeros after it stay packed.
  const std::string ModFirst = ZIPOf({{"song.mod", MODFile()}, {"z.bin", Zeros}, {"m.zip", Middle}});
  TBytes First(ModFirst);
  TUnpackBudget Counted;
  EXPECT_TRUE(LoadFromStreamWith(Song, &First, ModuleReaders(), 0, Counted));
  EXPECT_EQ(Counted.Entries, 1);
  EXPECT_EQ(Counted.Unpacked, int64_t(MODFile().size()));
}

// A fuzz input of 7.6 KB: two archives of four entries of 512 MiB of zeros
// each. An entry larger than what is left of the budget is refused unread.
TEST(LoadDispatcherTest, ArchiveOfArchivesCostsOnlyItsSmallEntries) {
  const std::string Bytes = TestSupport::ReadFileBytes(TestSupport::TestDataDir() +
                                                       "/../fuzz/regressions/load_dispatcher/archive-of-archives.zip");
  ASSERT_EQ(Bytes.size(), 7650u);
  TEngineTrack Song;
  TBytes Stream(Bytes);
  TUnpackBudget Budget;
  EXPECT_FALSE(LoadFromStreamWith(Song, &Stream, ModuleReaders(), 0, Budget));
  // The two inner archives (about 2 MB each) and nothing of their entries.
  EXPECT_LT(Budget.Unpacked, 5 << 20);
  EXPECT_EQ(Budget.Entries, 2 + 2 * 4);
}

TEST(LoadDispatcherTest, RealArchivesLoad) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir() + "/archives/";
  // A MOD behind a dozen text entries; a MOD in a ZIP64 archive.
  for (const char* Name : {"zipdata2", "ponylips.64.zip"}) {
    TEngineTrack Song;
    EXPECT_TRUE(LoadDefault(Song, TestSupport::ReadFileBytes(Root + Name))) << Name;
    EXPECT_EQ(Song.TrackType, ettMOD) << Name;
  }
}

// ---------------------------------------------------------------------------
// The clean-up of a loaded song

struct TNormalCase {
  const char* Name;
  std::function<void(TEngineTrack&)> Setup;
  std::function<void(const TEngineTrack&)> Check;
};

TEST(LoadDispatcherTest, LoadedSongsAreBroughtIntoAPlayableState) {
  const TNormalCase Cases[] = {
      {"speed 0 becomes 6",
       [](TEngineTrack& T) {
         T.InitialSpeed = 0;
         T.InitialTempo = 125;
       },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.InitialSpeed, 6);
         EXPECT_EQ(T.Speed, 6);
         EXPECT_EQ(T.TickCounter, 6);
         EXPECT_EQ(T.RowTick, 6);
       }},
      {"tempo 0 becomes 1 and the speed stays",
       [](TEngineTrack& T) {
         T.InitialSpeed = 0;
         T.InitialTempo = 0;
       },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.InitialTempo, 1);
         EXPECT_EQ(T.InitialSpeed, 0);
       }},
      {"current tempo within the song's bounds",
       [](TEngineTrack& T) {
         T.InitialTempo = 300;
         T.InitialSpeed = 3;
         T.InitialGlobalVolume = 100;
         T.CurrentOrder = 5;
         T.CurrentRow = 9;
       },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.InitialTempo, 300);
         EXPECT_EQ(T.Tempo, 255);
         EXPECT_EQ(T.Speed, 3);
         EXPECT_EQ(T.GlobalVolume, 100);
         EXPECT_EQ(T.CurrentOrder, 0);
         EXPECT_EQ(T.CurrentRow, 0);
       }},
      {"message line feeds removed", [](TEngineTrack& T) { T.Message = "A\r\nB\n"; },
       [](const TEngineTrack& T) { EXPECT_EQ(T.Message, "A\rB"); }},
      {"a pattern in the order without rows",
       [](TEngineTrack& T) {
         T.SetChannelCount(6);
         T.Order->Put(0, 3);
         T.OrderCount = 1;
         T.Patterns[3]->Resize(0, 2);
         T.Patterns[4]->Resize(0, 2); // not in the order: left alone
       },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.Patterns[3]->Rows, 64);
         EXPECT_EQ(T.Patterns[3]->Channels, 6);
         EXPECT_EQ(T.Patterns[4]->Rows, 0);
       }},
      {"an order recounted by the clean-up",
       [](TEngineTrack& T) {
         T.Order->Put(0, 0);
         T.Order->Put(5, 200); // past the order count: the recount takes it in
         T.OrderCount = 1;
       },
       [](const TEngineTrack& T) {
         ASSERT_EQ(T.OrderCount, 6);
         EXPECT_EQ(T.Patterns[200]->Rows, 64);
       }},
      {"an order count beyond the list names no pattern",
       [](TEngineTrack& T) {
         T.Patterns[0]->Resize(0, 4);
         T.OrderCount = 300;
       },
       [](const TEngineTrack& T) { EXPECT_EQ(T.Patterns[0]->Rows, 0); }},
      {"restart position 300", [](TEngineTrack& T) { T.RestartPosition = 300; },
       [](const TEngineTrack& T) { EXPECT_EQ(T.RestartPosition, 0); }},
      {"negative restart position", [](TEngineTrack& T) { T.RestartPosition = -2; },
       [](const TEngineTrack& T) { EXPECT_EQ(T.RestartPosition, 0); }},
      {"restart on a marker",
       [](TEngineTrack& T) {
         T.Order->Put(0, 0);
         T.Order->Put(1, 254);
         T.Order->Put(2, 1);
         T.OrderCount = 3;
         T.RestartPosition = 1;
       },
       [](const TEngineTrack& T) { EXPECT_EQ(T.RestartPosition, 0); }},
      {"restart on a pattern",
       [](TEngineTrack& T) {
         T.Order->Put(0, 0);
         T.Order->Put(1, 1);
         T.OrderCount = 2;
         T.RestartPosition = 1;
       },
       [](const TEngineTrack& T) { EXPECT_EQ(T.RestartPosition, 1); }},
      {"channel settings limited and applied",
       [](TEngineTrack& T) {
         T.SetChannelCount(3);
         T.ChannelSettings[0].Volume = 80;
         T.ChannelSettings[0].Panning = 300;
         T.ChannelSettings[1].Volume = -1;
         T.ChannelSettings[1].Panning = 256;
         T.ChannelSettings[2].Volume = 20;
         T.ChannelSettings[2].Mute = true;
         T.SetDrumChannelCount(2);
         T.DrumChannelSettings[1].Volume = 99;
         T.DrumChannelSettings[1].Panning = -4;
       },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.ChannelSettings[0].Volume, 64);
         EXPECT_EQ(T.ChannelSettings[0].Panning, 128);
         EXPECT_EQ(T.ChannelSettings[1].Volume, 64);
         EXPECT_EQ(T.ChannelSettings[1].Panning, 256);
         EXPECT_EQ(T.PatternChannels[0]->ChannelVolume, 64.0f);
         EXPECT_EQ(T.PatternChannels[1]->Panning, 256);
         EXPECT_EQ(T.PatternChannels[2]->ChannelVolume, 20.0f);
         EXPECT_TRUE(T.PatternChannels[2]->Muted);
         for (const auto& C : T.PatternChannels) {
           EXPECT_EQ(C->NoteVolume, 256);
           EXPECT_EQ(C->Cutoff, 127.0f);
         }
         EXPECT_EQ(T.DrumChannelSettings[1].Volume, 64);
         EXPECT_EQ(T.DrumChannelSettings[1].Panning, 128);
         EXPECT_EQ(T.DrumChannels[1]->ChannelVolume, 64.0f);
       }},
      {"mixing volume above 128", [](TEngineTrack& T) { T.MixingVolume = 200; },
       [](const TEngineTrack& T) { EXPECT_EQ(T.MixingVolume, 128); }},
      {"negative mixing volume", [](TEngineTrack& T) { T.MixingVolume = -5; },
       [](const TEngineTrack& T) { EXPECT_EQ(T.MixingVolume, 0); }},
      {"samples prepared, except in slot 512",
       [](TEngineTrack& T) {
         for (const int32_t Slot : {1, 512}) {
           auto S = std::make_unique<TEngineSample>(Slot);
           S->Bits = 8;
           S->Channels = 1;
           ASSERT_TRUE(S->SetDataSize(100));
           S->Data[0] = 64;
           S->Length = 100;
           S->Loop = true;
           S->LoopStart = 50;
           S->LoopEnd = 500;
           T.Samples[Slot] = std::move(S);
         }
       },
       [](const TEngineTrack& T) {
         ASSERT_NE(T.GetSample(1), nullptr);
         EXPECT_LE(T.GetSample(1)->LoopEnd, 100u);
         // Validated now, the float copies built when the song is to be played.
         EXPECT_TRUE(T.GetSample(1)->RenderCopiesPending());
         ASSERT_TRUE(T.GetSample(1)->PrepareRenderCopies());
         EXPECT_NE(T.GetSample(1)->RenderData.Values()[0], 0.0f);
         ASSERT_NE(T.GetSample(512), nullptr);
         EXPECT_EQ(T.GetSample(512)->LoopEnd, 500u);
       }},
      {"empty slots removed",
       [](TEngineTrack& T) { T.Samples[5] = std::make_unique<TEngineSample>(5); },
       [](const TEngineTrack& T) { EXPECT_EQ(T.GetSample(5), nullptr); }},
      {"the song's bookkeeping",
       [](TEngineTrack& T) {
         T.Modified = true;
         T.SaveInPlace = false;
       },
       [](const TEngineTrack& T) {
         EXPECT_FALSE(T.Modified);
         EXPECT_TRUE(T.SaveInPlace);
         for (const auto& C : T.PatternChannels) EXPECT_EQ(C->SongType, ettS3M);
       }},
  };
  const TModuleReaderTable Table = AllRecording();
  for (const TNormalCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Reset(mrsS3M, Case.Setup);
    TEngineTrack Song;
    ASSERT_TRUE(Load(Song, "the file", Table));
    Case.Check(Song);
  }
}

TEST(LoadDispatcherTest, OnlyTheMainSongTurnsForeignTypesIntoTheOwnType) {
  const TModuleReaderTable Table = AllRecording();
  const struct {
    TEngineTrackType Loaded;
    bool MainSong;
    TEngineTrackType Expected;
  } Cases[] = {
      {ettMTM, true, ettOXV}, {ettMTM, false, ettMTM}, {ettOKT, true, ettOXV},
      {ettS3M, true, ettS3M}, {ettIT, true, ettIT},    {ettMOD, true, ettMOD},
  };
  for (const auto& Case : Cases) {
    Reset(mrsMTM, [&](TEngineTrack& T) { T.TrackType = Case.Loaded; });
    TEngineTrack Song;
    Song.IsMainSong = Case.MainSong;
    ASSERT_TRUE(Load(Song, "file", Table));
    EXPECT_EQ(Song.TrackType, Case.Expected) << int(Case.Loaded) << " main " << Case.MainSong;
    EXPECT_EQ(Song.PatternChannels[0]->SongType, Case.Expected);
  }
}

// A save in place goes where the song's name says: a song another format's reader made
// of the own type is named for the own format beside its file, never for the file itself.
TEST(LoadDispatcherTest, ASongAnotherFormatsReaderMadeOfTheOwnTypeIsNamedForTheOwnFormat) {
  const TModuleReaderTable Table = AllRecording();
  const struct {
    int32_t Slot;
    TEngineTrackType Made;
    const char* Source;
    const char* Expected;
  } Cases[] = {
      {mrsDMF, ettOXV, "/m/song.dmf", "/m/song.oxv"},
      {mrsIMF, ettOXV, "/m/astaris.imf", "/m/astaris.oxv"},
      {mrsMIDI, ettOXV, "/m/tune.mid", "/m/tune.OXV"},
      {mrsRMID, ettOXV, "/m/tune.rmi", "/m/tune.OXV"},
      {mrsOXVF, ettOXV, "/m/song.oxv", "/m/song.oxv"},
      {mrsOXVM, ettOXV, "/m/old.oxv", "/m/old.oxv"},
      {mrsIT, ettIT, "/m/song.it", "/m/song.it"},
      // Turned into the own type by the clean-up, not by its reader: saved through the save page.
      {mrsMTM, ettMTM, "/m/song.mtm", "/m/song.mtm"},
      {mrsIMF, ettOXV, "/m.d/noextension", "/m.d/noextension.oxv"},
      {mrsDMF, ettOXV, "", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(GetReaderSlotName(Case.Slot)) + " " + Case.Source);
    Reset(Case.Slot, [&](TEngineTrack& T) { T.TrackType = Case.Made; });
    TEngineTrack Song;
    Song.IsMainSong = true;
    Song.SourceFileName = Case.Source;
    ASSERT_TRUE(Load(Song, "file", Table));
    EXPECT_EQ(Song.SourceFileName, Case.Expected);
  }

  // Inside an archive the archive's name is the one the song takes.
  Reset(mrsDMF, [](TEngineTrack& T) { T.TrackType = ettOXV; });
  TEngineTrack Song;
  Song.SourceFileName = "/m/pack.zip";
  ASSERT_TRUE(Load(Song, ZIPOf({{"song.dmf", "DDMF"}}), Table));
  EXPECT_EQ(Song.SourceFileName, "/m/pack.oxv");

  // The program's way: the file's full path first, the song's name after.
  TQuvaStream Stream;
  Stream.SetAsString(MODFile());
  ASSERT_EQ(LoadModuleFile(Song, &Stream, "song.mod"), TLoadResult::Loaded);
  const std::string Full = (std::filesystem::current_path() / "song.mod").string();
  EXPECT_EQ(Song.SourceFileName, Full);
  EXPECT_EQ(Song.FileName, Full);
  EXPECT_EQ(ModuleFilePath("/a/b.xm"), "/a/b.xm");
}

// ---------------------------------------------------------------------------
// Real files: the dispatcher gives the same song as the format's own reader.

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

TEST(LoadDispatcherTest, FixtureModulesLoadAsTheirOwnReaderReadsThem) {
  OMBRI_REQUIRE_FIXTURES();
  const std::map<std::string, TModuleReader> ByExtension = {
      {".mod", &LoadMOD}, {".wow", &LoadMOD}, {".ft", &LoadMOD},   {".s3m", &LoadS3M},
      {".stm", &LoadSTM}, {".mtm", &LoadMTM}, {".669", &Load669}};
  int32_t Loaded = 0;
  for (const auto& Entry :
       std::filesystem::recursive_directory_iterator(TestSupport::FixturesDir() + "/modules")) {
    if (!Entry.is_regular_file()) continue;
    const std::string Name = Entry.path().filename().string();
    auto It = ByExtension.find(Lower(Entry.path().extension().string()));
    TModuleReader Reader = It == ByExtension.end() ? nullptr : It->second;
    if (Name.starts_with("OKT.")) Reader = &LoadOKT;
    if (!Reader) continue;
    const std::string Bytes = TestSupport::ReadFileBytes(Entry.path().string());
    TBytes Stream(Bytes);
    TEngineTrack Direct;
    if (!Reader(Direct, Stream)) continue;
    ++Loaded;

    for (const bool MainSong : {false, true}) {
      TEngineTrack Song;
      Song.IsMainSong = MainSong;
      ASSERT_TRUE(LoadDefault(Song, Bytes)) << Name;
      const bool Converted = MainSong && TEngineTrack::IsForeignType(Direct.TrackType);
      EXPECT_EQ(Song.TrackType, Converted ? ettOXV : Direct.TrackType) << Name;
      EXPECT_EQ(Song.Name, Direct.Name) << Name;
      EXPECT_EQ(Song.ChannelCount, Direct.ChannelCount) << Name;
      // A song turned into another type is not saved over its file.
      EXPECT_EQ(Song.SaveInPlace, !Converted) << Name;
      EXPECT_FALSE(Song.Modified);
    }
  }
  EXPECT_GT(Loaded, 60);
}

} // namespace

}  // namespace LoadDispatcherTest
