// Round trips through the own chunked module format: a song that uses every chunk, and every module fixture the load dispatcher reads, saved and read back equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RichSong.h"
#include "SongEquality.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"

namespace FormatOXVFRoundTripTest {

namespace {

using RichSong::BuildRichSong;
using RichSong::Cell;

// ---------------------------------------------------------------------------
// Files

std::string SaveToBytes(TEngineTrack& Track) {
  TQuvaStream S;
  EXPECT_TRUE(SaveOXVF(Track, S));
  return S.GetAsString();
}

void FillStream(TQuvaStream& S, const std::string& Bytes) {
  S.Clear();
  S.SetAsString(Bytes);
  S.Seek(0);
}

// The chunk ids of a file, in file order.
std::vector<std::string> ChunkIds(const std::string& File) {
  std::vector<std::string> Ids;
  size_t At = 8;
  while (At + 8 <= File.size()) {
    uint32_t Length = 0;
    std::memcpy(&Length, File.data() + At + 4, 4);
    Ids.push_back(File.substr(At, 4));
    At += 8 + static_cast<size_t>(Length);
  }
  return Ids;
}

// Saving converts the song first: the features the round trip is meant to
// carry must still be there, or an equal reload would prove little.
void ExpectRichContentKept(const TEngineTrack& T) {
  EXPECT_EQ(T.TrackType, ettOXV);
  EXPECT_EQ(T.PatternCount, 6); // the empty pattern 5 counts: it is in the order list
  EXPECT_EQ(T.SampleCount, 7);
  EXPECT_EQ(T.InstrumentCount, 4);
  EXPECT_EQ(T.Patterns[0]->GetNote(0, 0).Parameter, 0x0123);
  EXPECT_EQ(T.Patterns[0]->GetNote(8, 2).Effect, 100);
  EXPECT_EQ(T.Patterns[0]->GetNote(63, 3).Parameter, 0xFF00);
  const TEngineSample* Float = T.GetSample(4);
  ASSERT_NE(Float, nullptr);
  EXPECT_TRUE(Float->Float && Float->Bits == 32 && Float->Channels == 2);
  ASSERT_NE(T.GetSample(3), nullptr);
  EXPECT_EQ(T.GetSample(3)->Bits, 24);
  ASSERT_NE(T.GetSample(2), nullptr);
  EXPECT_EQ(T.GetSample(2)->JumpPoints.size(), 4u);
  ASSERT_NE(T.GetInstrument(1), nullptr);
  EXPECT_EQ(T.GetInstrument(1)->VolumeEnvelope.Kinds[1], TEngineEnvelope::eikCosine);
  EXPECT_EQ(T.GetInstrument(1)->FilterResonanceEnvelope.LFOOffset, -7);
  EXPECT_EQ(T.PluginAutomations->GetCount(), 2);
  EXPECT_EQ(T.PluginEffects->GetCount(), 3);
  EXPECT_EQ(T.MIDIControllerAutomations->GetCount(), 2);
  EXPECT_EQ(T.DrumChannelCount, 3);
  EXPECT_EQ(T.InitialTempo, 300);
  EXPECT_EQ(T.RowsPerBeat, 4);
}

struct TRichCase {
  const char* Name;
  uint8_t PatternCompression;
};

class RichSongRoundTrip : public ::testing::TestWithParam<TRichCase> {};

TEST_P(RichSongRoundTrip, SavesAndReloadsEqualThroughTheReaderAndTheDispatcher) {
  TEngineTrack Song;
  BuildRichSong(Song, GetParam().PatternCompression);
  const std::string File = SaveToBytes(Song);

  // The song is rich enough: every chunk the format has is in the file.
  const std::vector<std::string> Ids = ChunkIds(File);
  const std::set<std::string> Present(Ids.begin(), Ids.end());
  for (const char* Id : {"NAME", "AUTH", "COPY", "MESS", "INFO", "BPMI", "BPMD", "PAIN", "ITHI", "MIDI", "CHAN",
                         "PORD", "PATT", "PAEX", "PAAU", "SAIN", "SADA", "SAJP", "MODU", "MPDC", "INST", "PLAU",
                         "PLEF", "DRCI", "DPNA", "DPCH", "DPAU", "DPOR", "MCAU", "MPEQ", "MPFX", "MPCF", "DONE"})
    EXPECT_TRUE(Present.count(Id)) << "no " << Id << " chunk";
  ASSERT_FALSE(Ids.empty());
  EXPECT_EQ(Ids.back(), "DONE");
  // Saving converted the song in place; what it kept is what the file must give back.
  ExpectRichContentKept(Song);
  EXPECT_EQ(Song.PatternsPacked, GetParam().PatternCompression != 0);

  TQuvaStream Stream;
  {
    TEngineTrack Back;
    FillStream(Stream, File);
    ASSERT_TRUE(LoadOXVF(Back, Stream));
    EXPECT_TRUE(SongEquality::SameSong(Song, Back)) << "LoadOXVF";
    EXPECT_EQ(Back.PatternCompression, GetParam().PatternCompression != 0 ? 1 : 0);
    // Read back and saved again, the song writes the same file (the packing
    // level is not stored: level 2 comes back as 1 and may pack differently).
    if (GetParam().PatternCompression <= 1) {
      EXPECT_TRUE(SaveToBytes(Back) == File) << "a second save differs";
    }
  }
  {
    TEngineTrack Back;
    FillStream(Stream, File);
    ASSERT_TRUE(LoadFromStream(Back, Stream));
    EXPECT_EQ(Back.TrackType, ettOXV);
    EXPECT_TRUE(SongEquality::SameSong(Song, Back)) << "load dispatcher";
  }
}

INSTANTIATE_TEST_SUITE_P(Packing, RichSongRoundTrip,
                         ::testing::Values(TRichCase{"Unpacked", 0}, TRichCase{"Packed", 1},
                                           TRichCase{"PackedLevel2", 2}),
                         [](const ::testing::TestParamInfo<TRichCase>& Info) { return Info.param.Name; });

// The comparison itself must see what a lossy round trip loses.
TEST(SongEqualityTest, NamesTheFirstDifferences) {
  TEngineTrack A, B;
  BuildRichSong(A, 1);
  BuildRichSong(B, 1);
  A.UpdateUsageCounts(); // as a save leaves them: the comparison walks the stored slots
  B.UpdateUsageCounts();
  EXPECT_TRUE(SongEquality::SameSong(A, B));

  B.Patterns[1]->SetNote(149, 2, Cell(37, 3, 10, 0x0310));
  B.Samples[3]->Data[5] ^= 1;
  B.Instruments[2]->PitchEnvelope.Kinds[1] = TEngineEnvelope::eikLinear;
  B.EditDrumAutomation(2, 1)->Envelopes[4].Values[0] = 8;
  B.PluginEffects->Get(1)->Code = 99;
  B.MIDIConfiguration.SetMacro(3, "90 n v");
  B.ModularManager->GetOperator(3)->X = 1.0f;
  const ::testing::AssertionResult R = SongEquality::SameSong(A, B, 10);
  ASSERT_FALSE(R);
  const std::string Message = R.message();
  for (const char* Expected : {"Patterns[1] row 149 channel 2.Parameter: expected 528, got 784",
                               "Samples[3].Data", "Instruments[2].PitchEnvelope.Kinds[1]",
                               "DrumPatternAutomations channel 2 pattern 1.Envelopes[4].Values[0]",
                               "PluginEffects[1].Code: expected 1295, got 99", "MIDIConfiguration.Macros[3]",
                               "ModularManager (SaveToStream)"})
    EXPECT_NE(Message.find(Expected), std::string::npos) << Expected << "\n" << Message;

  // What the format does not keep is not held against a song read back.
  TEngineTrack C;
  BuildRichSong(C, 2);
  C.UpdateUsageCounts();
  C.DrumPatternNames[2].clear();
  C.SetDrumCell(1, 1, 3, TEngineDrumCell{});
  A.Instruments[1]->NoteMap.Samples[0] = 300; // a key's sample number is stored in 8 bits
  C.Instruments[1]->NoteMap.Samples[0] = 44;
  EXPECT_TRUE(SongEquality::SameSong(A, C));
}

// ---------------------------------------------------------------------------
// Every module fixture the dispatcher reads

std::vector<std::string> AllFixtureFiles() {
  std::vector<std::string> Files;
  const std::filesystem::path Root = std::filesystem::path(TestSupport::FixturesDir()) / "modules";
  std::error_code Error;
  for (auto It = std::filesystem::recursive_directory_iterator(Root, Error);
       !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
    if (It->is_regular_file(Error)) Files.push_back(It->path().string());
  std::sort(Files.begin(), Files.end());
  return Files;
}

TEST(FormatOXVFRoundTrip, EveryModuleFixtureTheDispatcherLoadsComesBackEqual) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<std::string> Files = AllFixtureFiles();
  ASSERT_FALSE(Files.empty());
  // Two songs reused for every file: each load starts with a cleared song.
  TEngineTrack Song, Back;
  TQuvaStream Stream;
  int32_t Loaded = 0, Failed = 0;
  for (const std::string& Path : Files) {
    FillStream(Stream, TestSupport::ReadFileBytes(Path));
    if (!LoadFromStream(Song, Stream)) continue;
    ++Loaded;
    const std::string Name = Path.substr(TestSupport::FixturesDir().size());
    // Packing dominates the time of a save and a load; every fourth song is
    // packed, so that real patterns go through it too and the test stays quick.
    Song.PatternCompression = Loaded % 4 == 1 ? 1 : 0;
    const std::string File = SaveToBytes(Song);
    FillStream(Stream, File);
    if (!LoadFromStream(Back, Stream)) {
      ADD_FAILURE() << Name << ": the saved file does not load";
      ++Failed;
      continue;
    }
    const ::testing::AssertionResult Same = SongEquality::SameSong(Song, Back, 4);
    // The first few files in full; the rest only counted.
    if (!Same && ++Failed <= 10) ADD_FAILURE() << Name << ": " << Same.message();
  }
  EXPECT_EQ(Failed, 0) << "of " << Loaded << " fixtures loaded";
  EXPECT_GT(Loaded, 0);
  RecordProperty("FixturesLoaded", Loaded);
}

} // namespace

}  // namespace FormatOXVFRoundTripTest
