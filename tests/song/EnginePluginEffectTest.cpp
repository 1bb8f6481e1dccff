// Tests of the plugin-effect list with its index by effect code, and of the polyphonic tracks' voice operations.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "playback/EngineChannel.h"
#include "song/EnginePluginEffect.h"

namespace EnginePluginEffectTest {

namespace {

// Counts the effects that are freed while a test runs.
int32_t Freed = 0;
// Freed is shared by the tests and never reset here, so a test that reads it has to set it to 0
// first.
struct TCountedEffect : TEnginePluginEffect {
  ~TCountedEffect() { ++Freed; }
};

// The list owns the effect and the caller gets a plain pointer to it. Code is written after AddNew
// as an ordinary field, so the index can't know the new code until RebuildIndex runs.
TEnginePluginEffect* AddWithCode(TEnginePluginEffects& L, int32_t Code) {
  TEnginePluginEffect* E = L.AddNew();
  E->Code = Code;
  return E;
}

TEST(EnginePluginEffect, ClearSetsEveryFieldToZero) {
  TEnginePluginEffect E;
  E.Parameter = 3;
  E.Code = 900;
  E.Smooth = true;
  E.StartValue = 0.5f;
  E.Step = 0.1f;
  // Any non-null address will do, since the test only compares the pointer and never follows it.
  E.Plugin = reinterpret_cast<TEnginePlugin*>(&E);
  E.Clear();
  EXPECT_EQ(E.Plugin, nullptr);
  EXPECT_EQ(E.Operator, nullptr);
  EXPECT_EQ(E.Parameter, 0);
  EXPECT_EQ(E.Code, 0);
  EXPECT_FALSE(E.Smooth);
  EXPECT_EQ(E.StartValue, 0.0f);
  EXPECT_EQ(E.Step, 0.0f);
}

TEST(EnginePluginEffects, GetOutsideTheListIsNil) {
  TEnginePluginEffects L;
  EXPECT_EQ(L.Get(0), nullptr);
  TEnginePluginEffect* E = L.AddNew();
  EXPECT_EQ(L.Get(0), E);
  EXPECT_EQ(L.Get(-1), nullptr);
  // With one effect GetCount() is 1, the first position past the end.
  EXPECT_EQ(L.Get(L.GetCount()), nullptr);
}

TEST(EnginePluginEffects, CapacityGrowsInStepsOf4096) {
  TEnginePluginEffects L;
  EXPECT_EQ(L.GetCapacity(), 4096);
  // 5000 effects pass the first step of 4096 but fit in the second, 2 * 4096 = 8192.
  for (int32_t I = 0; I < 5000; ++I) ASSERT_NE(L.AddNew(), nullptr);
  EXPECT_EQ(L.GetCapacity(), 8192);
  // Emptying the list also brings the capacity back to one step, which is where the Grow cases
  // below start.
  L.SetCount(0);
  EXPECT_EQ(L.GetCount(), 0);
  EXPECT_EQ(L.GetCapacity(), 4096);

  // The cases run in order on the same list, so each starts from the capacity the one before left.
  // The argument acts like a position to make room for: 4095 still fits in 4096 entries, 4096
  // needs a second step. The last two values change nothing.
  struct {
    int32_t Grow, Capacity;
  } const Cases[] = {{0, 4096}, {4095, 4096}, {4096, 8192}, {-1, 8192}, {0x1FFFFFFF, 8192}};
  for (const auto& C : Cases) {
    L.Grow(C.Grow);
    EXPECT_EQ(L.GetCapacity(), C.Capacity) << C.Grow;
  }
  for (int32_t N : {-1, 0x1FFFFFFF, 8192}) L.SetCapacity(N); // ignored
  EXPECT_EQ(L.GetCapacity(), 8192);
}

TEST(EnginePluginEffects, IndexHoldsTheEffectsOfEachCodeInListOrder) {
  TEnginePluginEffects L;
  TEnginePluginEffect* A = AddWithCode(L, 62);
  TEnginePluginEffect* B = AddWithCode(L, 1295);
  TEnginePluginEffect* C = AddWithCode(L, 62);
  // RebuildIndex must skip the codes 1300 and -1 rather than use them as subscripts.
  TEnginePluginEffect* Outside = AddWithCode(L, 1300);
  TEnginePluginEffect* Negative = AddWithCode(L, -1);
  L.RebuildIndex();
  EXPECT_EQ(L.GetCount(), 5);
  EXPECT_EQ(L.Index[62], (TEnginePluginEffectEntrys{A, C}));
  EXPECT_EQ(L.Index[1295], (TEnginePluginEffectEntrys{B}));
  EXPECT_TRUE(L.Index[1296].empty());
  EXPECT_EQ(L.Get(3), Outside); // kept in the list, not indexed
  EXPECT_EQ(L.Get(4), Negative);
  // Summing over the whole index shows that the two skipped effects landed under no other code:
  // two entries for 62 and one for 1295 make 3.
  size_t Indexed = 0;
  for (const auto& Entries : L.Index) Indexed += Entries.size();
  EXPECT_EQ(Indexed, 3u);
  EXPECT_TRUE(L.EffectsOfCode(5000).empty());
  EXPECT_TRUE(L.EffectsOfCode(-1).empty());

  // Rebuilding twice does not double the entries.
  L.RebuildIndex();
  EXPECT_EQ(L.Index[62].size(), 2u);
}

// However the list was emptied, no index array names an effect afterwards:
// a clear of an emptied list leaves the index alone.
TEST(EnginePluginEffects, AnEmptiedListHasAnEmptyIndex) {
  const auto IndexedCount = [](const TEnginePluginEffects& L) {
    size_t Indexed = 0;
    for (const auto& Entries : L.Index) Indexed += Entries.size();
    return Indexed;
  };
  // 0 empties the list by Clear, 1 by SetCount(0), 2 by removing the effects one at a time.
  for (const int32_t How : {0, 1, 2}) {
    SCOPED_TRACE(How);
    TEnginePluginEffects L;
    TEnginePluginEffect* A = AddWithCode(L, 62);
    AddWithCode(L, 7);
    L.RebuildIndex();
    ASSERT_EQ(IndexedCount(L), 2u);
    if (How == 0) {
      L.Clear();
    } else if (How == 1) {
      L.SetCount(0);
    } else {
      L.Remove(A);
      // With A gone the effect of code 7 has moved up to position 0.
      L.Remove(L.Get(0));
    }
    EXPECT_EQ(L.GetCount(), 0);
    EXPECT_EQ(IndexedCount(L), 0u);
    L.Clear();
    EXPECT_EQ(IndexedCount(L), 0u);
  }
}

TEST(EnginePluginEffects, RemoveTakesTheEffectOutOfListAndIndexAndFreesIt) {
  Freed = 0;
  {
    TEnginePluginEffects L;
    auto Owned = std::make_unique<TCountedEffect>();
    // Taken before the move below, which leaves Owned null. First is valid only until Remove frees
    // the effect.
    TCountedEffect* First = Owned.get();
    First->Code = 100;
    EXPECT_EQ(L.Add(std::move(Owned)), 0);
    TEnginePluginEffect* Second = AddWithCode(L, 100);
    L.RebuildIndex();

    // An effect of another list is neither removed nor freed.
    TCountedEffect Foreign;
    EXPECT_EQ(L.Remove(&Foreign), -1);
    EXPECT_EQ(L.Remove(nullptr), -1);
    EXPECT_EQ(Freed, 0);
    EXPECT_EQ(L.GetCount(), 2);

    // The effect's code changed after indexing: no entry may stay behind.
    First->Code = 7;
    // The entry still sits under 100 while Code says 7. A search under the present code alone
    // would leave a dangling pointer in Index[100].
    EXPECT_EQ(L.Remove(First), 0);
    EXPECT_EQ(Freed, 1);
    EXPECT_EQ(L.GetCount(), 1);
    EXPECT_EQ(L.Get(0), Second);
    EXPECT_EQ(L.Index[100], (TEnginePluginEffectEntrys{Second}));
    EXPECT_TRUE(L.Index[7].empty());
  }
  EXPECT_EQ(Freed, 2); // the list's own effect and the foreign one, each once
}

TEST(EnginePluginEffects, LoweringTheCountFreesAndUnindexesWhatFallsOff) {
  Freed = 0;
  TEnginePluginEffects L;
  for (int32_t I = 0; I < 3; ++I) {
    auto E = std::make_unique<TCountedEffect>();
    E->Code = 500;
    L.Add(std::move(E));
  }
  L.RebuildIndex();
  L.SetCount(1);
  EXPECT_EQ(Freed, 2);
  EXPECT_EQ(L.Index[500].size(), 1u);
  L.SetCount(3); // new entries are nil
  EXPECT_EQ(L.Get(1), nullptr);
  EXPECT_EQ(L.Get(2), nullptr);
  // Positions 1 and 2 are nil now, so rebuilding has to pass over them without reading a code.
  L.RebuildIndex();
  L.Clear();
  // Two were freed by SetCount(1) and the third by Clear; nil entries add nothing.
  EXPECT_EQ(Freed, 3);
  EXPECT_EQ(L.GetCount(), 0);
  EXPECT_TRUE(L.Index[500].empty());
}

TEST(EnginePolyphonicTrack, VoiceOperationsTouchOnlyEntries5To125) {
  // Owns the channels, while Track gets plain pointers to them. Being declared first, it is
  // destroyed after Track.
  std::vector<std::unique_ptr<TEngineChannel>> Channels;
  TEnginePolyphonicTrack Track;
  TEngineSample* SomeSample = reinterpret_cast<TEngineSample*>(&Track);
  for (int32_t I = 0; I < TEnginePolyphonicTrack::EntryCount; ++I) {
    // The entry stays null, so both voice operations have to step over it.
    if (I == 60) continue; // a hole in the block
    Channels.push_back(std::make_unique<TEngineChannel>(I, false, 0));
    TEngineChannel* C = Channels.back().get();
    // Each field gets a value other than the one expected after a reset, so an untouched channel
    // can be told from a reset one.
    C->Position = 12345;
    C->Sample = SomeSample;
    C->EffectMemory[4] = 9;
    C->VolumeEnvPos = 17;
    C->Cell.Note = 50;
    C->FadeVolume = 65536;
    Track.Channels[static_cast<size_t>(I)] = C;
  }

  TEnginePolyphonicTrackList List;
  EXPECT_FALSE(List.OwnsItems);
  List.Add(&Track);
  ASSERT_EQ(List.Get(0), &Track);
  EXPECT_EQ(List.Get(1), nullptr);

  EnginePolyphonicTrack::CutVoices(List.Get(0));
  // The checks below see the result of both calls together: resetting after the cut must leave
  // Fading set and FadeVolume at 0.
  EnginePolyphonicTrack::ResetVoices(List.Get(0));
  for (int32_t I = 0; I < TEnginePolyphonicTrack::EntryCount; ++I) {
    const TEngineChannel* C = Track.Channels[static_cast<size_t>(I)];
    if (C == nullptr) continue;
    // Entries 0 to 4 must keep all the values set above.
    const bool Voice = I >= 5;
    SCOPED_TRACE(I);
    EXPECT_EQ(C->Fading, Voice);
    EXPECT_EQ(C->FadeVolume, Voice ? 0 : 65536);
    EXPECT_EQ(C->Position, Voice ? 0u : 12345u);
    EXPECT_EQ(C->Sample, Voice ? nullptr : SomeSample);
    EXPECT_EQ(C->EffectMemory[4], Voice ? 0 : 9);
    EXPECT_EQ(C->VolumeEnvPos, Voice ? 0 : 17);
    EXPECT_EQ(C->Cell.Note, Voice ? 0 : 50);
    if (Voice) {
      EXPECT_EQ(C->Cell, TEngineChannelCell());
    }
  }
  EnginePolyphonicTrack::CutVoices(nullptr);
  EnginePolyphonicTrack::ResetVoices(nullptr);
  // Track lives on the stack, so a list that owned its items would delete an object that was never
  // allocated with new.
  List.Clear(); // not owning: the track stays
}

} // namespace

}  // namespace EnginePluginEffectTest
