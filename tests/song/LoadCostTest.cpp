// Tests of what loading leaves out: readers that refuse a file leave the song alone, a loaded song holds no float copies until it is prepared for playing, and patterns hold no automation blocks that nothing wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace LoadCostTest {

namespace {

using namespace EngineLoad;

std::vector<float> BlockOf(const TEngineSampleRenderBlock& Block) {
  if (!Block) return {};
  return std::vector<float>(Block.Start(), Block.Start() + Block.BlockSize());
}

// The bytes the beginning of a file holds, and then nothing that a format needs.
const struct {
  const char* Name;
  std::string Bytes;
} NotModules[] = {
    {"short text", "not a module"},
    {"4 KB of text", std::string(4096, 'x')},
    {"4 KB of zeros", std::string(4096, '\0')},
};

TEST(LoadCost, ReadersThatRefuseLeaveTheSongAloneAndTheDispatcherClearsIt) {
  for (const auto& Input : NotModules) {
    for (int32_t Slot = 0; Slot < mrsCount; ++Slot) {
      const TModuleReader Reader = ModuleReaders().Get(Slot);
      if (!Reader) continue;
      SCOPED_TRACE(std::string(Input.Name) + ", reader " + GetReaderSlotName(Slot));
      TEngineTrack Song;
      Song.Name = "kept";
      Song.TrackType = ettXM;
      TEnginePatternNote Cell;
      Cell.Note = 49;
      Song.Patterns[0]->Resize(64, 4);
      Song.Patterns[0]->SetNote(3, 1, Cell);
      TQuvaStream Stream;
      Stream.SetAsString(Input.Bytes);
      ASSERT_FALSE(Reader(Song, Stream));
      EXPECT_EQ(Song.Name, "kept");
      EXPECT_EQ(Song.TrackType, ettXM);
      EXPECT_EQ(Song.Patterns[0]->GetNote(3, 1), Cell);
    }
    // Every reader refused: the dispatcher leaves a cleared song without a type.
    TEngineTrack Song;
    Song.Name = "kept";
    Song.Patterns[0]->Resize(64, 4);
    TEnginePatternNote Cell;
    Cell.Note = 49;
    Song.Patterns[0]->SetNote(0, 0, Cell);
    TQuvaStream Stream;
    Stream.SetAsString(Input.Bytes);
    EXPECT_FALSE(LoadFromStream(Song, &Stream)) << Input.Name;
    EXPECT_EQ(Song.TrackType, ettNone);
    EXPECT_TRUE(Song.Name.empty());
    EXPECT_TRUE(Song.Patterns[0]->GetNote(0, 0).IsEmpty());
  }
}

// A loaded song holds no float copies: every sample is validated with its
// copies due. Starting to play builds them, and they are then exactly what a
// fresh Prepare (true) builds from the data. No pattern of a format without
// automation got an automation block.
TEST(LoadCost, LoadedSongsHoldNoFloatCopiesUntilPreparedForPlaying) {
  OMBRI_REQUIRE_FIXTURES();
  int32_t Loaded = 0, Samples = 0;
  for (const auto& Entry :
       std::filesystem::directory_iterator(TestSupport::FixturesDir() + "/modules/real")) {
    if (!Entry.is_regular_file()) continue;
    const std::string Name = Entry.path().filename().string();
    TQuvaStream Stream;
    Stream.SetAsString(TestSupport::ReadFileBytes(Entry.path().string()));
    TEngineTrack Song;
    if (!LoadFromStream(Song, &Stream)) continue;
    ++Loaded;
    for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount; ++Slot) {
      const TEngineSample* Sample = Song.GetSample(Slot);
      if (!Sample) continue;
      ASSERT_TRUE(Sample->RenderCopiesPending()) << Name << " sample " << Slot;
      ASSERT_FALSE(Sample->RenderData || Sample->LoopRenderData || Sample->SustainRenderData ||
                   Sample->SustainLoopRenderData)
          << Name << " sample " << Slot;
      // The loops are validated already: what the player reads of them holds.
      ASSERT_LE(Sample->LoopEnd, Sample->Length) << Name << " sample " << Slot;
      ASSERT_LE(Sample->SustainLoopEnd, Sample->Length) << Name << " sample " << Slot;
      if (Sample->Loop) {
        ASSERT_LT(Sample->LoopStart, Sample->LoopEnd) << Name << " sample " << Slot;
      }
    }
    ASSERT_TRUE(Song.PrepareRenderCopies()) << Name;
    for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount; ++Slot) {
      TEngineSample* Sample = Song.GetSample(Slot);
      if (!Sample) continue;
      ++Samples;
      ASSERT_FALSE(Sample->RenderCopiesPending()) << Name << " sample " << Slot;
      ASSERT_TRUE(Sample->RenderCopiesCurrent()) << Name << " sample " << Slot;
      ASSERT_GE(Sample->RenderData.ValueCapacity(), uint64_t(Sample->Length) * Sample->Channels) << Name;
      ASSERT_EQ(bool(Sample->LoopRenderData), Sample->Loop) << Name << " sample " << Slot;
      ASSERT_EQ(bool(Sample->SustainRenderData), Sample->SustainLoop) << Name << " sample " << Slot;
      const TEngineSampleRenderBlock* Blocks[] = {&Sample->RenderData, &Sample->LoopRenderData,
                                                  &Sample->SustainRenderData, &Sample->SustainLoopRenderData};
      std::vector<std::vector<float>> Before;
      for (const auto* Block : Blocks) Before.push_back(BlockOf(*Block));
      Sample->Prepare(true);
      for (size_t I = 0; I < std::size(Blocks); ++I)
        ASSERT_TRUE(Before[I] == BlockOf(*Blocks[I])) << Name << " sample " << Slot << " block " << I;
    }
    for (int32_t Number = 0; Number < TEngineTrack::UsablePatterns; ++Number) {
      const TEnginePattern& Pattern = *Song.Patterns[Number];
      for (size_t Channel = 0; Channel < Pattern.ChannelAutomations.size(); ++Channel)
        ASSERT_EQ(Pattern.ChannelAutomations.Find(Channel), nullptr) << Name << " pattern " << Number;
    }
  }
  EXPECT_GT(Loaded, 30);
  EXPECT_GT(Samples, 300);
}

} // namespace

}  // namespace LoadCostTest
