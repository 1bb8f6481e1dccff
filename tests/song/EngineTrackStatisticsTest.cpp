// Tests of the song's statistics and clean-up: order counts, pattern usage, slot usage and dangling plugin references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace EngineTrackStatisticsTest {

namespace {

// Replaces the order with Entries, written from position 0 upwards. Clearing first matters for a
// song that already has an order, because a shorter list would leave the old entries standing
// behind it. The index goes straight to Put, so a list of 257 entries also writes position 256.
void SetOrder(TEngineTrack& Song, const std::vector<uint16_t>& Entries) {
  Song.Order->Clear();
  for (size_t I = 0; I < Entries.size(); ++I) Song.Order->Put(static_cast<int32_t>(I), Entries[I]);
}

// The two sizes part ways at a 255 entry: OrderLength ends at the first one, while OrderCount runs
// up to the last entry that is something else. In {0, 1, 255, 3} the 3 at position 3 gives a count
// of 4, but the 255 at position 2 gives a length of 2 and a last position of 1. A list with only
// 255 in positions 0 to 255 expects a count of 256 and a length of 0.
TEST(EngineTrackStatistics, OrderCountsAndLastPositionTable) {
  struct TCase {
    const char* Name;
    std::vector<uint16_t> Entries;
    int32_t OrderCount, OrderLength, LastOrderPosition;
  };
  std::vector<uint16_t> Full(256, 1);
  std::vector<uint16_t> OnlyAt256(257, 255);
  // Positions 0 to 255 hold 255 and only position 256 holds a pattern, so the expected numbers
  // equal those of the empty list.
  OnlyAt256[256] = 4;
  const TCase Cases[] = {
      {"0 1 255 3", {0, 1, 255, 3}, 4, 2, 1},
      {"empty", {}, 256, 0, 0},
      {"one", {0}, 1, 1, 0},
      {"full", Full, 256, 256, 255},
      {"marker 254 counts", {0, 254, 2}, 3, 3, 2},
      {"position 256 is not played", OnlyAt256, 256, 0, 0},
  };
  for (const TCase& Case : Cases) {
    // A new song for each case keeps the counts of one row from leaking into the next.
    TEngineTrack Song;
    SetOrder(Song, Case.Entries);
    Song.UpdateOrderCount();
    Song.UpdatePatternUsage();
    EXPECT_EQ(Song.OrderCount, Case.OrderCount) << Case.Name;
    EXPECT_EQ(Song.OrderLength, Case.OrderLength) << Case.Name;
    EXPECT_EQ(Song.LastOrderPosition, Case.LastOrderPosition) << Case.Name;
  }
}

// UpdatePatternUsage both counts and resizes. A pattern loses its rows only if it is empty, has
// exactly 64 rows and is missing from the order, so patterns 8, 9 and 0 each break one of these
// conditions and must keep their size.
TEST(EngineTrackStatistics, PatternUsageShrinksAndGrowsPatterns) {
  TEngineTrack Song;
  SetOrder(Song, {0, 2});
  Song.Patterns[7]->Resize(64, 4);  // empty, 64 rows, not in the order: shrinks
  Song.Patterns[8]->Resize(32, 4);  // empty but not 64 rows: stays
  Song.Patterns[9]->Resize(64, 4);  // has a note: stays
  TEnginePatternNote Note;
  Note.Note = 61;
  Song.Patterns[9]->SetNote(3, 1, Note);
  Song.Patterns[0]->Resize(64, 4);  // in the order: keeps its rows
  // Pattern 2 is in the order with 0 rows: grows to 64.

  Song.UpdatePatternUsage();
  EXPECT_EQ(Song.Patterns[7]->Rows, 0);
  // Shrinking takes away the rows but leaves the channel width.
  EXPECT_EQ(Song.Patterns[7]->Channels, 4);
  EXPECT_EQ(Song.Patterns[8]->Rows, 32);
  EXPECT_EQ(Song.Patterns[9]->Rows, 64);
  EXPECT_EQ(Song.Patterns[0]->Rows, 64);
  EXPECT_EQ(Song.Patterns[2]->Rows, 64);
  // Nothing in the test gave pattern 2 a width, so the 4 equals the channel count of a new song.
  EXPECT_EQ(Song.Patterns[2]->Channels, 4);
  // The note in pattern 9 counts as use even though the highest number in the order is 2.
  EXPECT_EQ(Song.LastUsedPattern, 9);
  EXPECT_EQ(Song.LastOrderPosition, 1);

  EXPECT_EQ(Song.GetLastUsedPattern(), 9);
  Song.Patterns[9]->Clear();
  // With pattern 9 empty the answer falls back to 2, which the order still names. Pattern 8 is
  // passed over despite its 32 rows: rows without notes are not use.
  EXPECT_EQ(Song.GetLastUsedPattern(), 2);
  Song.Order->Clear();
  Song.Patterns[2]->Clear();
  Song.Patterns[0]->Clear();
  // No order entry and no note is left, so there is no last pattern and the count below is 0.
  EXPECT_EQ(Song.GetLastUsedPattern(), -1);
  Song.UpdateUsageCounts();
  EXPECT_EQ(Song.PatternCount, 0);
}

// A song built in code with slots of every kind of use.
struct TSlotSong {
  TEngineTrack Song;

  // The song owns the new sample, and an object already in the slot is destroyed by the
  // assignment. The returned reference is good only until the slot is replaced or freed, for
  // example by RemoveEmptySlots.
  TEngineSample& AddSample(int32_t Slot) {
    Song.Samples[Slot] = std::make_unique<TEngineSample>(Slot);
    return *Song.Samples[Slot];
  }
  TEngineInstrument& AddInstrument(int32_t Slot) {
    Song.Instruments[Slot] = std::make_unique<TEngineInstrument>(Slot);
    return *Song.Instruments[Slot];
  }
};

// One song carries a slot for each reason to keep or free it. The steps go from query to counting
// to removal, since removal destroys the empty slots that the first two have to see.
TEST(EngineTrackStatistics, SlotUsageAndRemovalOfEmptySlots) {
  TSlotSong Fixture;
  TEngineTrack& Song = Fixture.Song;
  Fixture.AddSample(1).Length = 100;           // data
  Fixture.AddSample(2).Name = "named";         // no data but a name: stays and counts
  Fixture.AddSample(3);                        // nothing: freed
  Fixture.AddSample(4).FileName = "x.wav";
  Fixture.AddSample(300).Length = 10;          // above 255: never counted or freed
  // An existing but empty sample shows that a mapping alone does not make instrument 5 used: the
  // mapped sample must have content.
  Fixture.AddSample(9);                        // nothing, mapped only by instrument 5

  struct TInstrumentCase {
    int32_t Slot;
    const char* What;
    bool Used;
  };
  std::vector<TInstrumentCase> Cases = {
      {1, "nothing", false},
      {2, "MIDI program 5", true},
      {3, "maps a sample with data", true},
      {4, "name", true},
      {5, "maps only an empty sample", false},
      {6, "MIDI channel 1", true},
      {7, "bank with no set bits", true},
      {8, "drum key 36", true},
      {10, "pitch range cents", true},
      {11, "plugin operator in the graph", true},
      {12, "plugin operator not in the graph", false},
      {13, "MIDI channel 231", false},
  };
  Fixture.AddInstrument(1);
  Fixture.AddInstrument(2).MIDIProgram = 5;
  Fixture.AddInstrument(3).NoteMap.Samples[59] = 1;
  Fixture.AddInstrument(4).Name = "Lead";
  Fixture.AddInstrument(5).NoteMap.Samples[10] = 9;
  Fixture.AddInstrument(6).MIDIChannel = 1;
  // Zero is a real bank here, unlike the untouched value in instrument 1, which does not count as
  // use. PitchRangeCents of 0 in instrument 10 works the same way.
  Fixture.AddInstrument(7).MIDIBank = 0;
  Fixture.AddInstrument(8).MIDIDrumKey = 36;
  Fixture.AddInstrument(10).PitchRangeCents = 0;
  auto Effect = std::make_unique<TEngineModularEffectOperator>(&Song);
  // The raw pointer is taken before the move, because Effect is null once the manager owns the
  // operator.
  auto* EffectRaw = Effect.get();
  Song.ModularManager->AddOperator(std::move(Effect));
  Fixture.AddInstrument(11).PluginOperator = EffectRaw->PluginNumber;
  Fixture.AddInstrument(12).PluginOperator = EffectRaw->PluginNumber + 1;
  Fixture.AddInstrument(13).MIDIChannel = 231;
  Fixture.AddInstrument(400); // above 255

  for (const TInstrumentCase& Case : Cases)
    EXPECT_EQ(Song.IsInstrumentSlotUsed(Case.Slot), Case.Used) << Case.Slot << " " << Case.What;

  Song.UpdateUsageCounts();
  // This is the highest used slot number and not a tally: slots 1, 2 and 4 are used, which gives
  // 4. Likewise eight instruments are used but the highest is 11, as 12 and 13 count as empty.
  EXPECT_EQ(Song.SampleCount, 4);
  EXPECT_EQ(Song.InstrumentCount, 11);
  EXPECT_NE(Song.Samples[3], nullptr); // counting frees nothing

  Song.TrackType = ettXM;
  Song.RemoveEmptySlots();
  for (const TInstrumentCase& Case : Cases)
    EXPECT_EQ(Song.Instruments[Case.Slot] != nullptr, Case.Used) << Case.Slot << " " << Case.What;
  EXPECT_NE(Song.Samples[1], nullptr);
  EXPECT_NE(Song.Samples[2], nullptr);
  EXPECT_EQ(Song.Samples[3], nullptr);
  EXPECT_NE(Song.Samples[4], nullptr);
  EXPECT_EQ(Song.Samples[9], nullptr);
  EXPECT_NE(Song.Samples[300], nullptr);
  EXPECT_NE(Song.Instruments[400], nullptr);
  EXPECT_EQ(Song.SampleCount, 4);
  EXPECT_EQ(Song.InstrumentCount, 11);
  // RemoveEmptySlots also hands the song's type on to the pattern channels.
  for (const auto& Channel : Song.PatternChannels) EXPECT_EQ(Channel->SongType, ettXM);
}

// An empty order leaves a stored OrderCount alone here, whereas UpdateOrderCount turns it into
// 256. As soon as the list has entries the count is worked out again: {0, 255, 5} ends at position
// 2, giving 3.
TEST(EngineTrackStatistics, RemoveEmptySlotsKeepsTheOrderCountOfAnEmptyList) {
  TEngineTrack Song;
  Song.OrderCount = 17;
  Song.RemoveEmptySlots();
  EXPECT_EQ(Song.OrderCount, 17);
  SetOrder(Song, {0, 255, 5});
  Song.RemoveEmptySlots();
  EXPECT_EQ(Song.OrderCount, 3);
}

TEST(EngineTrackStatistics, RemoveEmptySlotsStopsTheVoicesOfFreedSlots) {
  TEngineTrack Song;
  Song.Samples[5] = std::make_unique<TEngineSample>(5);
  // Channels hold plain pointers to samples, so a voice left on a freed slot would read released
  // memory.
  Song.BackgroundChannels[2]->Sample = Song.Samples[5].get();
  Song.RemoveEmptySlots();
  EXPECT_EQ(Song.Samples[5], nullptr);
  EXPECT_EQ(Song.BackgroundChannels[2]->Sample, nullptr);
}

TEST(EngineTrackStatistics, DanglingPluginReferencesAreRemoved) {
  TEngineTrack Song;
  auto AddEffect = [&Song](int64_t Delay) {
    auto Operator = std::make_unique<TEngineModularEffectOperator>(&Song);
    // The delay puts parameter changes into the queue. With no delay they would be applied at once
    // and leave nothing to clean up.
    Operator->InputOffset = Delay;
    auto* Raw = Operator.get();
    Song.ModularManager->AddOperator(std::move(Operator));
    return Raw;
  };
  TEngineModularEffectOperator* Kept = AddEffect(100);
  TEngineModularEffectOperator* Deleted = AddEffect(100);
  const int32_t KeptNumber = Kept->PluginNumber;
  const int32_t DeletedNumber = Deleted->PluginNumber;
  TEnginePlugin* KeptPlugin = Kept->Plugin.get();
  TEnginePlugin* DeletedPlugin = Deleted->Plugin.get();
  ASSERT_NE(KeptNumber, DeletedNumber);

  // Kept and deleted plugins alternate, so removal has to close gaps between survivors as well as
  // at the end.
  for (TEnginePlugin* Plugin : {KeptPlugin, DeletedPlugin, KeptPlugin, DeletedPlugin}) {
    Song.PluginAutomations->AddNew()->Plugin = Plugin;
    TEnginePluginEffect* Effect = Song.PluginEffects->AddNew();
    Effect->Plugin = Plugin;
    Effect->Code = 100;
  }
  // Plugin and Code were set after AddNew, so the lookup by code is rebuilt once the fields are
  // final.
  Song.PluginEffects->RebuildIndex();
  for (int32_t Number : {KeptNumber, DeletedNumber, -1})
    Song.MIDIControllerAutomations->AddNew()->PluginNumber = Number;
  Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  Song.Instruments[1]->PluginOperator = DeletedNumber;
  Song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  Song.Instruments[2]->PluginOperator = KeptNumber;
  Song.QueuePluginParameter(Deleted, 1, 0.1f);
  Song.QueuePluginParameter(Kept, 2, 0.2f);
  Song.QueuePluginParameter(Deleted, 3, 0.3f);
  Song.BlobPluginOperators[0] = Deleted;
  Song.BlobPluginOperators[1] = Kept;

  // Deleting the plugin from the graph frees the operator: the queue still names it.
  Song.ModularManager->RemoveOperator(Deleted);
  // From here on Deleted and DeletedPlugin are stale addresses. The clean-up can match them
  // against the live graph but must not follow them.
  Song.RemoveDanglingPluginReferences();

  ASSERT_EQ(Song.PluginAutomations->GetCount(), 2);
  for (int32_t I = 0; I < 2; ++I) EXPECT_EQ(Song.PluginAutomations->Get(I)->Plugin, KeptPlugin);
  ASSERT_EQ(Song.PluginEffects->GetCount(), 2);
  for (int32_t I = 0; I < 2; ++I) EXPECT_EQ(Song.PluginEffects->Get(I)->Plugin, KeptPlugin);
  // The lookup by code has to lose the two removed effects too, or it would still lead to entries
  // that are gone.
  EXPECT_EQ(Song.PluginEffects->EffectsOfCode(100).size(), 2u);
  ASSERT_EQ(Song.MIDIControllerAutomations->GetCount(), 2);
  EXPECT_EQ(Song.MIDIControllerAutomations->Get(0)->PluginNumber, KeptNumber);
  EXPECT_EQ(Song.MIDIControllerAutomations->Get(1)->PluginNumber, -1); // the song's own output
  EXPECT_EQ(Song.Instruments[1]->PluginOperator, -1);
  EXPECT_EQ(Song.Instruments[2]->PluginOperator, KeptNumber);
  EXPECT_EQ(Song.BlobPluginOperators[0], nullptr);
  EXPECT_EQ(Song.BlobPluginOperators[1], Kept);

  ASSERT_EQ(TEngineTrack::CountEventNodes(Song.PluginEventQueue), 1);
  EXPECT_EQ(Song.PluginEventQueue->Operator, Kept);
  // The nodes of the two removed events are recycled instead of being lost.
  EXPECT_EQ(TEngineTrack::CountEventNodes(Song.PluginEventFreeList), 2);

  EXPECT_TRUE(Song.IsOperatorValid(KeptPlugin));
  EXPECT_FALSE(Song.IsOperatorValid(nullptr));
  TEnginePlugin Loose;
  // Being a real object is not enough: a plugin is valid only while the song's graph holds it.
  EXPECT_FALSE(Song.IsOperatorValid(&Loose));
}

TEST(EngineTrackStatistics, ClearPartsWithoutRoutingKeepsOnlyLiveReferences) {
  TEngineTrack Song;
  auto Operator = std::make_unique<TEngineModularEffectOperator>(&Song);
  TEnginePlugin* Live = Operator->Plugin.get();
  Song.ModularManager->AddOperator(std::move(Operator));
  TEnginePlugin Gone;
  Song.PluginEffects->AddNew()->Plugin = Live;
  Song.PluginEffects->AddNew()->Plugin = &Gone;
  // No part is selected for clearing, yet the effect that names a plugin outside the graph must
  // still go.
  Song.ClearParts(false, false, false, false, false, false, false);
  ASSERT_EQ(Song.PluginEffects->GetCount(), 1);
  EXPECT_EQ(Song.PluginEffects->Get(0)->Plugin, Live);
}

} // namespace

}  // namespace EngineTrackStatisticsTest
