// The player's transport: the first tick after a start, the song-wrap reset, stopping the voices, releasing every note, the row-visit loop detection, the random source's replay, and the voice cap.
#include <gtest/gtest.h>

#include <algorithm>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "song/EngineSample.h"

namespace TransportTest {

namespace {

// Builds a two-channel song whose orders 0 and 1 play patterns 0 and 1, each cut to 8 rows. The
// order count is brought up to date once both entries are in, and each test still calls
// ResetToStart before it sets up its own state.
std::unique_ptr<TEngineTrack> TwoOrderSong() {
  auto Song = PlayerSongs::MakeSong(ettMOD, 2);
  Song->Patterns[0]->Resize(8, 2);
  Song->Patterns[1]->Resize(8, 2);
  Song->Order->Put(0, 0);
  Song->Order->Put(1, 1);
  Song->UpdateOrderCount();
  return Song;
}

TEST(Transport, FirstTickAfterAStartFetchesTheRowItWasGiven) {
  auto Song = TwoOrderSong();
  Song->ResetToStart();
  // No order is current yet, so the 1 expected below can only come from NextOrder. The tick plays
  // row 3 and moves NextRow on to 4.
  Song->CurrentOrder = -1;
  Song->NextOrder = 1;
  Song->NextRow = 3;
  Song->Playing = true;
  Song->Tick();
  EXPECT_TRUE(Song->IsNewRow);
  EXPECT_TRUE(Song->IsRowStartTick);
  EXPECT_EQ(Song->CurrentOrder, 1);
  EXPECT_EQ(Song->CurrentPattern, 1);
  EXPECT_EQ(Song->CurrentRow, 3);
  EXPECT_EQ(Song->NextRow, 4);
  EXPECT_EQ(Song->OrderVisits[1], 1);
  // 44100 * 60 / (125 * 24) = 882, at tempo 125.
  EXPECT_EQ(Song->SamplesPerTick, 882);
}

// Two runs of eight draws, each right after a reset, match only if ResetToStart puts the seed
// back; otherwise the second run would carry on where the first stopped.
TEST(Transport, RandomSourceRepeatsAfterEveryStart) {
  auto Song = TwoOrderSong();
  std::vector<int32_t> Runs[2];
  for (auto& Run : Runs) {
    Song->ResetToStart();
    for (int32_t I = 0; I < 8; ++I) Run.push_back(Song->Random());
  }
  EXPECT_EQ(Runs[0], Runs[1]);
  EXPECT_TRUE(std::all_of(Runs[0].begin(), Runs[0].end(), [](int32_t X) { return X >= -64 && X <= 63; }));
}

TEST(Transport, RowVisitedMoreOftenThanItsPatternHasRowsEndsTheSong) {
  auto Song = PlayerSongs::MakeSong(ettIT, 1); // one 64-row pattern
  Song->CurrentOrder = 0;
  Song->CurrentPattern = 0;
  Song->CurrentRow = 5;
  Song->ClearRowVisits();
  // The limit is the pattern's row count: 64 visits to row 5 of a 64-row pattern are still
  // allowed, and the 65th ends the song.
  for (int32_t Visit = 1; Visit <= 64; ++Visit) Song->CountRowVisit();
  EXPECT_FALSE(Song->SongEnded);
  Song->CountRowVisit();
  EXPECT_TRUE(Song->SongEnded);
  // Another order position starts the count afresh.
  Song->SongEnded = false;
  // Row 5 is visited again under a new order, so its count reads 1 instead of carrying on from the
  // earlier 65 visits.
  Song->CurrentOrder = 1;
  Song->CountRowVisit();
  EXPECT_EQ(Song->RowVisits[5], 1);
  EXPECT_FALSE(Song->SongEnded);
}

// The song wrap: timing, global volume, visits and play time from the song;
// the position, loop state and the global-volume factors stay; pattern
// channels are silenced with their settings back.
TEST(Transport, SongWrapResetsTimingAndChannelsButKeepsThePosition) {
  auto Song = TwoOrderSong();
  Song->InitialSpeed = 4;
  Song->InitialTempo = 140;
  Song->InitialGlobalVolume = 200;
  Song->ChannelSettings[0].Volume = 33;
  Song->ResetToStart();
  // From here on the state is moved away from the song's initial values, so that each check after
  // ResetForLoop can tell a restored field from a kept one.
  Song->Speed = 9;
  Song->Tempo = 99;
  Song->GlobalVolume = 10;
  Song->GlobalVolumeCurrent = 0.25f;
  Song->TickCounter = 3;
  Song->CurrentRow = 5;
  Song->CurrentOrder = 1;
  Song->LoopsLeft = 2;
  Song->PatternDelay = 2;
  Song->QuadSurround = true;
  Song->PlayTime = 12345;
  Song->OrderVisits[1] = 1;
  Song->RandomSeed = 7;
  Song->PatternChannels[0]->NoteVolume = 3;
  Song->PatternChannels[0]->EndPosition = 100;
  Song->ResetForLoop();
  EXPECT_EQ(Song->Speed, 4);
  EXPECT_EQ(Song->Tempo, 140);
  EXPECT_EQ(Song->GlobalVolume, 200);
  EXPECT_EQ(Song->GlobalVolumeCurrent, 0.25f);
  EXPECT_EQ(Song->TickCounter, 3);
  EXPECT_EQ(Song->CurrentRow, 5);
  EXPECT_EQ(Song->CurrentOrder, 1);
  EXPECT_EQ(Song->LoopsLeft, 2);
  EXPECT_EQ(Song->PatternDelay, 0);
  EXPECT_FALSE(Song->QuadSurround);
  EXPECT_EQ(Song->PlayTime, 0);
  EXPECT_EQ(Song->OrderVisits[1], 0);
  EXPECT_EQ(Song->RandomSeed, TEngineTrackPlayState::StartRandomSeed);
  // 33 comes from ChannelSettings[0].Volume and replaces the 3 written above.
  EXPECT_EQ(Song->PatternChannels[0]->NoteVolume, 33);
  EXPECT_TRUE(Song->PatternChannels[0]->Fading); // cut: faded out at once
  EXPECT_EQ(Song->PatternChannels[0]->FadeVolume, 0);
  // Worked out from the restored tempo in whole numbers: 2646000 / 3360 = 787.5, cut to 787.
  EXPECT_EQ(Song->SamplesPerTick, 44100 * 60 / (140 * 24));
}

TEST(Transport, StopVoicesKeepsPositionAndTimingAndEmptiesTheVoiceList) {
  auto Song = TwoOrderSong();
  Song->ResetToStart();
  Song->Speed = 9;
  Song->Tempo = 99;
  Song->CurrentRow = 5;
  Song->OrderVisits[1] = 1;
  // The voice list borrows channels that PatternChannels owns. Channel 1 is left out of it, so its
  // cleared EndPosition shows that StopVoices reaches pattern channels that are not in the list.
  Song->Voices[0] = Song->PatternChannels[0].get();
  Song->ActiveVoiceCount = 1;
  Song->PatternChannels[1]->EndPosition = 100;
  Song->StopVoices();
  EXPECT_EQ(Song->Speed, 9);
  EXPECT_EQ(Song->Tempo, 99);
  EXPECT_EQ(Song->CurrentRow, 5);
  EXPECT_EQ(Song->OrderVisits[1], 1);
  EXPECT_EQ(Song->ActiveVoiceCount, 0);
  EXPECT_EQ(Song->Voices[0], nullptr);
  EXPECT_EQ(Song->PatternChannels[1]->EndPosition, 0u);
  // Tempo was written straight to its field, so this value shows that StopVoices works out the
  // tick length anew: 2646000 / 2376, cut to 1113.
  EXPECT_EQ(Song->SamplesPerTick, 44100 * 60 / (99 * 24));
}

TEST(Transport, ReleaseAllNotesKeepsThePlayState) {
  auto Song = TwoOrderSong();
  Song->ResetToStart();
  Song->Speed = 9;
  Song->CurrentRow = 5;
  Song->OrderVisits[1] = 1;
  Song->PatternChannels[0]->EndPosition = 100;
  Song->PatternChannels[0]->ActiveMacro = 3;
  // A copy taken before the release. The order visits are the one difference allowed afterwards,
  // and the visit set above makes their clearing show.
  const TEngineTrackPlayState Before = Song->PlayState();
  Song->ReleaseAllNotes();
  TEngineTrackPlayState Expected = Before;
  Expected.OrderVisits.fill(0);
  EXPECT_TRUE(Song->PlayState() == Expected);
  // Without a voice instrument the release is a cut.
  EXPECT_EQ(Song->PatternChannels[0]->ActiveMacro, 0);
  EXPECT_TRUE(Song->PatternChannels[0]->HardStart);
}

// 300 voices sound and the cap is 64: the 64 loudest are mixed, loudest
// first, and equal volumes keep their update order.
TEST(Transport, VoiceCapKeepsTheLoudestInAStableOrder) {
  auto Song = PlayerSongs::MakeSong(ettIT, 200, false);
  Song->SetBackgroundChannelCount(100);
  Song->SetVoiceCount(300);
  TEngineSample& Sample = PlayerSongs::AddSample(*Song, 1, {.Length = 1000});
  Timelines::StartOnce(*Song);
  // With Playing off, the tick below still updates the voices and picks which are mixed.
  Song->Playing = false;
  Song->MaxVoices = 64;
  // Pattern channels first, then background channels: this is the update order that the tie check
  // below relies on.
  std::vector<TEngineChannel*> All;
  for (auto& C : Song->PatternChannels) All.push_back(C.get());
  for (auto& C : Song->BackgroundChannels) All.push_back(C.get());
  for (size_t I = 0; I < All.size(); ++I) {
    TEngineChannel& V = *All[I];
    V.Sample = V.PlaySample = V.MixSample = &Sample;
    V.EndPosition = 1000;
    V.Period = 1712;
    V.C5Speed = 8363;
    // 37 shares no factor with 64, so 64 neighbouring voices take each multiple of 4 from 0 to 252
    // once, and then the pattern repeats: voices 1 and 65 both get 148. Over 300 voices each
    // volume occurs four or five times, which gives the sort ties to keep in order.
    V.NoteVolume = int32_t(I * 37 % 64) * 4; // repeated volumes
    V.ChannelVolume = 64.0f;
    V.SampleVolume = 1.0f;
    V.FadeVolume = 65536;
  }
  Song->Tick();
  ASSERT_EQ(Song->ActiveVoiceCount, 64);
  // The peak counts the voices before the cap, including those at volume 0.
  EXPECT_EQ(Song->PeakVoiceCount, 300);
  // The list runs from loudest to quietest, so its last entry is the quietest voice that was kept.
  float Weakest = Song->Voices[63]->FinalVolume;
  EXPECT_GT(Weakest, 0.0f);
  for (int32_t I = 0; I < 63; ++I) {
    const TEngineChannel* A = Song->Voices[size_t(I)];
    const TEngineChannel* B = Song->Voices[size_t(I + 1)];
    ASSERT_GE(A->FinalVolume, B->FinalVolume) << I;
    if (A->FinalVolume == B->FinalVolume) {
      EXPECT_LT(std::find(All.begin(), All.end(), A), std::find(All.begin(), All.end(), B)) << I;
    }
  }
  // The comparison is strict, so voices that tie with the last one kept are not counted, whether
  // they made the list or not.
  int32_t Louder = 0;
  for (TEngineChannel* V : All) Louder += V->FinalVolume > Weakest;
  EXPECT_LE(Louder, 64);
}

} // namespace

}  // namespace TransportTest
