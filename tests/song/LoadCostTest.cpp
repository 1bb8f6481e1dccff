// Tests of what loading leaves out: readers that refuse a file leave the song alone, the clean-up keeps the float copies the readers built, and patterns hold no automation blocks that nothing wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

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

// Whatever the dispatcher's clean-up left of the float copies is what a fresh
// build from the data gives, and no pattern of a format without automation
// got an automation block.
TEST(LoadCost, LoadedSongsHaveCurrentFloatCopiesAndNoEmptyAutomationBlocks) {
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
    for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount - 1; ++Slot) {
      TEngineSample* Sample = Song.GetSample(Slot);
      if (!Sample) continue;
      ++Samples;
      ASSERT_TRUE(Sample->RenderCopiesCurrent()) << Name << " sample " << Slot;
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
