// Crafted files of at most 64 KB that ask for hundreds of patterns, channels, samples or re-reads: each loads through the dispatcher within a bounded peak heap and a bounded amount of work, and what it holds arrives; the same bytes are the regression inputs of the fuzz targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "CraftedFiles.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace SmallFileLoadsTest {

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;

struct TLoaded {
  bool Loaded = false;
  uint64_t PeakBytes = 0;
};

TLoaded LoadCounted(const std::string& Bytes, TEngineTrack& Song) {
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.Seek(0);
  AllocationCounter::TScope Counter;
  TLoaded Result;
  Result.Loaded = LoadFromStream(Song, Stream);
  Result.PeakBytes = Counter.PeakBytes();
  return Result;
}

// Bytes the song's patterns hold in cells.
int64_t StoredPatternBytes(const TEngineTrack& Song) {
  int64_t Bytes = 0;
  for (const auto& Pattern : Song.Patterns)
    if (Pattern) Bytes += Pattern->GetStoredByteSize();
  return Bytes;
}

// The first pattern, row and channel holding Note, or Pattern -1.
struct TPlace {
  int32_t Pattern = -1, Row = -1, Channel = -1;
};
TPlace FindNote(const TEngineTrack& Song, uint8_t Note) {
  for (int32_t P = 0; P < TEngineTrack::PatternObjects; ++P) {
    const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
    for (int32_t C = 0; C < Pattern.Channels; ++C)
      for (int32_t R = 0; R < Pattern.Rows; ++R)
        if (Pattern.GetNote(R, C).Note == Note) return {P, R, C};
  }
  return {};
}

struct TCrafted {
  const char* Name;       // the regression input's file name
  const char* FuzzTarget; // its folder under tests/fuzz/regressions
  std::function<std::string()> Build;
  bool Loads;
  uint64_t PeakLimit;
  std::function<void(const TEngineTrack&)> Check; // for a song that loaded
  std::function<void(TEngineTrack&)> Setup = nullptr; // the import settings a user chose
};

const std::vector<TCrafted>& Cases() {
  using namespace CraftedFiles;
  static const std::vector<TCrafted> List = {
      {"far-note.mid", "midi_reader", MIDIFarNote, true, 4 * MiB,
       [](const TEngineTrack& Song) {
         // The note of pattern 240 arrives; the song has the columns the notes use.
         const TPlace Far = FindNote(Song, 64 + 1);
         EXPECT_EQ(Far.Pattern, 240);
         EXPECT_EQ(Song.Patterns[240]->Rows, 256);
         EXPECT_LE(Song.ChannelCount, 3);
         EXPECT_LT(StoredPatternBytes(Song), 64 * 1024);
       }},
      {"wide-song.mid", "midi_reader", MIDIWideSong, true, 16 * MiB,
       [](const TEngineTrack& Song) {
         // 130 notes held at once and the one that moves on.
         EXPECT_EQ(Song.ChannelCount, 131);
         for (int32_t P = 0; P < 240; ++P) ASSERT_EQ(Song.Patterns[size_t(P)]->Channels, 131) << P;
         EXPECT_EQ(Song.Patterns[239]->GetNote(255, 130).Note, 60 + 1);
         // Only the columns that hold notes cost cells: the first pattern's 131
         // and one or two in each pattern after it.
         EXPECT_LT(StoredPatternBytes(Song), int64_t(131 + 2 * 240) * 256 * 10);
       }},
      // 2,048 controller automations, each with envelopes in patterns 0 and
      // 240 alone (a whole table of envelopes each would be over 400 MB).
      {"every-controller.mid", "midi_reader", MIDIEveryController, true, 32 * MiB,
       [](const TEngineTrack& Song) {
         ASSERT_EQ(Song.MIDIControllerAutomations->GetCount(), 16 * 128);
         const TEngineMIDIControllerAutomation* Last = Song.MIDIControllerAutomations->Get(16 * 128 - 1);
         EXPECT_EQ(Last->Channel, 15);
         EXPECT_EQ(Last->Controller, 127);
         ASSERT_TRUE(Last->Envelopes.Find(0) && Last->Envelopes.Find(240));
         EXPECT_EQ(Last->Envelopes[0].Values[0], 127 * 255 / 127);
         EXPECT_EQ(Last->Envelopes[240].Values[0], 0);
         EXPECT_FALSE(Last->Envelopes.Find(1));
       },
       [](TEngineTrack& Song) { Song.MIDIImportFullConvert = false; }},
      {"one-wave-bank.rmi", "midi_reader", RMIDWithBank, true, 64 * MiB,
       [](const TEngineTrack& Song) {
         EXPECT_EQ(FindNote(Song, 64 + 1).Pattern, 240);
         // The first programs get the bank's samples, each region its own, until
         // the frames made pass what the bank's size pays for.
         int32_t Samples = 0;
         for (int32_t Slot = 1; Slot < 256; ++Slot) Samples += Song.GetSample(Slot) ? 1 : 0;
         EXPECT_GE(Samples, 32);
         EXPECT_LE(Samples, 64);
         ASSERT_TRUE(Song.GetSample(1) && Song.GetSample(2));
         EXPECT_NE(Song.GetSample(1)->LoopStart, Song.GetSample(2)->LoopStart);
       }},
      {"empty-chunks.oxv", "oxv_reader", OXVFEmptyChunks, true, 4 * MiB,
       [](const TEngineTrack& Song) {
         EXPECT_EQ(Song.ChannelCount, 256);
         EXPECT_EQ(Song.Patterns[239]->Rows, 256);
         EXPECT_EQ(StoredPatternBytes(Song), 0);
         for (int32_t P = 0; P < 240; ++P) ASSERT_FALSE(Song.Patterns[size_t(P)]->ChannelAutomations.Find(0)) << P;
       }},
      {"note-per-column.mt2", "foreign_modules", [] { return MT2Patterns(false, 240); }, true, 8 * MiB,
       [](const TEngineTrack& Song) {
         EXPECT_EQ(Song.ChannelCount, 256);
         for (int32_t P : {0, 239}) {
           EXPECT_EQ(Song.Patterns[size_t(P)]->Rows, 256);
           EXPECT_EQ(Song.Patterns[size_t(P)]->GetNote(0, 0).Note, 60);
           EXPECT_EQ(Song.Patterns[size_t(P)]->GetNote(1, 16).Note, 61);
         }
         EXPECT_EQ(StoredPatternBytes(Song), int64_t(2) * 240 * 256 * 10);
       }},
      {"automation-masks.mt2", "foreign_modules", [] { return MT2Patterns(true, 40); }, true, 4 * MiB,
       [](const TEngineTrack& Song) {
         EXPECT_EQ(Song.Patterns[39]->Rows, 256);
         for (int32_t P = 0; P < 40; ++P) ASSERT_FALSE(Song.Patterns[size_t(P)]->ChannelAutomations.Find(7)) << P;
       }},
      // A walk of half a billion rows is refused once it passes what the file's
      // size pays for.
      {"zero-length-records.dmf", "foreign_modules", DMFZeroLengthRecords, false, 4 * MiB, nullptr},
      {"overlapping-records.dmf", "foreign_modules", DMFOverlappingRecords, true, 96 * MiB,
       [](const TEngineTrack& Song) {
         // Each record reads the headers after its own (three rows each, the
         // first with instrument 0x40), then the shared cells: the later ones
         // take the rows the first read and read on beyond them.
         for (int32_t P : {0, 1, 50}) {
           SCOPED_TRACE(P);
           const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
           ASSERT_EQ(Pattern.Rows, 0x4040);
           const int32_t Shared = 3 * (240 - P);
           EXPECT_EQ(Pattern.GetNote(0, 0).Instrument, 0x40);
           EXPECT_EQ(Pattern.GetNote(Shared - 3, 0).Instrument, 0x40);
           EXPECT_TRUE(Pattern.GetNote(Shared - 1, 0).IsEmpty());
           EXPECT_EQ(Pattern.GetNote(Shared, 0).Instrument, 1);
           EXPECT_EQ(Pattern.GetNote(0x4040 - 1, 0).Instrument, 1);
         }
       }},
  };
  return List;
}

std::string RegressionPath(const TCrafted& Case) {
  return TestSupport::TestDataDir() + "/../fuzz/regressions/" + Case.FuzzTarget + "/" + Case.Name;
}

TEST(SmallFileLoads, CraftedFilesLoadWithinBoundedMemory) {
  for (const TCrafted& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const std::string Bytes = Case.Build();
    ASSERT_LE(Bytes.size(), 64u * 1024);
    TEngineTrack Song;
    if (Case.Setup) Case.Setup(Song);
    const TLoaded Result = LoadCounted(Bytes, Song);
    EXPECT_EQ(Result.Loaded, Case.Loads);
    EXPECT_LT(Result.PeakBytes, Case.PeakLimit);
    if (Result.Loaded && Case.Check) Case.Check(Song);
  }
}

// The regression inputs are these very bytes (OMBRI_WRITE_CRAFTED=1 writes them).
TEST(SmallFileLoads, CraftedFilesAreTheFuzzRegressionInputs) {
  const bool Write = std::getenv("OMBRI_WRITE_CRAFTED") != nullptr;
  std::vector<TCrafted> Inputs = Cases();
  // The bank alone, for the sound bank target.
  Inputs.push_back({"one-wave-bank.dls", "sound_bank", [] { return CraftedFiles::DLSOfOneWave(8, 36000); }, false, 0,
                    nullptr});
  for (const TCrafted& Case : Inputs) {
    SCOPED_TRACE(Case.Name);
    if (Write) {
      ASSERT_TRUE(TestSupport::WriteFileBytes(RegressionPath(Case), Case.Build()));
    }
    EXPECT_TRUE(TestSupport::ReadFileBytes(RegressionPath(Case)) == Case.Build()) << RegressionPath(Case);
  }
}

// A record whose data starts inside the rows another record reads (each reads
// on to the chunk's end) takes those rows from it and reads on beyond them:
// its pattern is what reading it alone gives.
TEST(SmallFileLoads, DMFRecordsThatReadIntoAnothersRowsHoldWhatReadingAloneGives) {
  using namespace CraftedFiles;
  const std::string Cells = CraftedFiles::DMFRows(400);
  const auto Record = [](int32_t Rows) { return U8(1) + U8(0) + U16(uint32_t(Rows)) + U32(0); };
  // Record 0 reads record 1's header as three rows, then 197 rows of the
  // cells; record 1 (320 rows, so that its header reads so) starts where those
  // 197 do and reads on past them.
  const std::string Both = DMF(2, Record(200) + Record(0x140), Cells);
  const std::string Alone = DMF(1, Record(0x140), Cells);
  TEngineTrack Shared, Own;
  ASSERT_TRUE(LoadCounted(Both, Shared).Loaded);
  ASSERT_TRUE(LoadCounted(Alone, Own).Loaded);
  ASSERT_EQ(Shared.Patterns[0]->Rows, 200);
  EXPECT_EQ(Shared.Patterns[0]->GetNote(3, 0), Own.Patterns[0]->GetNote(0, 0));
  EXPECT_EQ(Shared.Patterns[0]->GetNote(199, 0), Own.Patterns[0]->GetNote(196, 0));
  const TEnginePattern& Taken = *Shared.Patterns[1];
  const TEnginePattern& Read = *Own.Patterns[0];
  ASSERT_EQ(Taken.Rows, 0x140);
  ASSERT_EQ(Read.Rows, 0x140);
  int32_t Notes = 0;
  for (int32_t R = 0; R < 0x140; ++R) {
    ASSERT_EQ(Taken.GetNote(R, 0), Read.GetNote(R, 0)) << "row " << R;
    Notes += Read.GetNote(R, 0).Note != 0 ? 1 : 0;
  }
  EXPECT_GT(Notes, 150);
}

// Regions that play one wave with loops of their own decode it once: an
// instrument of 32 such regions asks for little more than its 32 samples'
// data (decoding per region would ask for the packed wave, a decoding buffer
// and the data again for each), and every sample is the one its region alone
// gives.
TEST(SmallFileLoads, RegionsOfOneWaveDecodeItOnce) {
  const std::string Bytes = CraftedFiles::DLSOfOneWave(1, 36000);
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.Seek(0);
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Bank.LoadFromStream(Stream));
  TEngineTrack Song;
  uint64_t Asked = 0;
  {
    // As a load makes them: the data alone, the render copies left to the player.
    const TEngineSample::TRenderCopiesDeferral Loading;
    AllocationCounter::TScope Counter;
    ASSERT_TRUE(Bank.CreateInstrument(Song, 1, true, 0, 0));
    Asked = Counter.Bytes();
  }
  const TEngineSample* First = Song.GetSample(1);
  ASSERT_TRUE(First);
  const uint64_t DataBytes = uint64_t(First->DataSize) + 16;
  EXPECT_GT(DataBytes, 100000u);
  EXPECT_LT(Asked, 32 * DataBytes * 5 / 4);
  for (int32_t Region = 0; Region < 32; ++Region) {
    SCOPED_TRACE(Region);
    TEngineTrack Alone;
    ASSERT_TRUE(Bank.CreateSample(Alone, 1, 0, -1, Region, 0));
    const TEngineSample* Shared = Song.GetSample(Region + 1);
    const TEngineSample* Own = Alone.GetSample(1);
    ASSERT_TRUE(Shared && Own);
    ASSERT_EQ(Shared->DataSize, Own->DataSize);
    EXPECT_EQ(std::memcmp(Shared->Data.get(), Own->Data.get(), Own->DataSize), 0);
    EXPECT_EQ(Shared->Length, Own->Length);
    EXPECT_EQ(Shared->Loop, Own->Loop);
    EXPECT_EQ(Shared->LoopStart, Own->LoopStart);
    EXPECT_EQ(Shared->LoopEnd, Own->LoopEnd);
    EXPECT_EQ(Shared->C5Speed, Own->C5Speed);
    EXPECT_EQ(Shared->RelativeNote, Own->RelativeNote);
    EXPECT_EQ(Shared->FineTune, Own->FineTune);
    EXPECT_EQ(Shared->GlobalVolume, Own->GlobalVolume);
    EXPECT_EQ(Shared->Name, Own->Name);
  }
  EXPECT_NE(Song.GetSample(1)->LoopStart, Song.GetSample(32)->LoopStart);
}

// A bank alone: instruments of a wave that many regions share are made as
// the sound bank fuzz target makes them.
TEST(SmallFileLoads, OneWaveBankMakesItsInstrumentsWithinBoundedMemory) {
  const std::string Bytes = CraftedFiles::DLSOfOneWave(8, 36000);
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.Seek(0);
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Bank.LoadFromStream(Stream));
  ASSERT_EQ(Bank.Presets.size(), 8u);
  TEngineTrack Song;
  // As a MIDI import makes them: the render copies are left to the player.
  const TEngineSample::TRenderCopiesDeferral Loading;
  AllocationCounter::TScope Counter;
  for (int32_t P = 0; P < 8; ++P) EXPECT_TRUE(Bank.CreateInstrument(Song, P + 1, true, 0, P));
  // 255 samples of 72,000 frames each: their data (36 MB) and little more.
  EXPECT_LT(Counter.PeakBytes(), 64 * MiB);
  // Each region kept its own loop.
  const TEngineSample* First = Song.GetSample(1);
  const TEngineSample* Last = Song.GetSample(255);
  ASSERT_TRUE(First && Last);
  EXPECT_NE(First->LoopStart, Last->LoopStart);
}

} // namespace

}  // namespace SmallFileLoadsTest
