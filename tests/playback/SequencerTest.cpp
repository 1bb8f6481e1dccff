// The sequencer on songs built in code: row lengths with pattern delays, the order walk with skip and end markers, loop counts, the tick length, and the song-level effects per type.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"

namespace SequencerTest {

namespace {

using PlayerSongs::Cell;

// A song of Type with Channels channels whose patterns 0..Patterns-1 have
// Rows rows and stand in the order list in that order.
std::unique_ptr<TEngineTrack> FlowSong(TEngineTrackType Type, int32_t Channels, int32_t Rows, int32_t Patterns = 1) {
  auto Song = PlayerSongs::MakeSong(Type, Channels);
  for (int32_t P = 0; P < Patterns; ++P) {
    Song->Patterns[size_t(P)]->Resize(Rows, Channels);
    Song->Order->Put(P, uint16_t(P));
  }
  Song->Order->Put(Patterns, TEnginePatternOrder::Empty);
  Song->UpdateOrderCount();
  return Song;
}

void Put(TEngineTrack& Song, int32_t Pattern, int32_t Row, int32_t Channel, uint16_t Effect, uint16_t Parameter) {
  PlayerSongs::PutCell(Song, Pattern, Row, Channel, Cell(0, 0, Effect, Parameter));
}

// The (order, row) of every row fetch until the song ends or MaxTicks pass.
std::vector<std::pair<int32_t, int32_t>> PlayedRows(TEngineTrack& Song, int32_t LoopCount = 0, int64_t MaxTicks = 5000) {
  Timelines::StartOnce(Song);
  Song.LoopCount = Song.LoopsLeft = LoopCount;
  std::vector<std::pair<int32_t, int32_t>> Rows;
  Timelines::PlayTicks(Song, MaxTicks, [&Rows](const Timelines::TTick& Tick) {
    if (Tick.NewRow) Rows.emplace_back(Tick.Order, Tick.Row);
  });
  return Rows;
}

// The ticks at which each row was fetched.
std::vector<int32_t> FetchTicks(TEngineTrack& Song, int64_t MaxTicks) {
  Timelines::StartOnce(Song);
  std::vector<int32_t> Ticks;
  int32_t Index = 0;
  Timelines::PlayTicks(Song, MaxTicks, [&](const Timelines::TTick& Tick) {
    if (Tick.NewRow) Ticks.push_back(Index);
    ++Index;
  });
  return Ticks;
}

using Rows = std::vector<std::pair<int32_t, int32_t>>;

TEST(Sequencer, PatternDelayRepeatsTheRowStartOutsideXM) {
  for (TEngineTrackType Type : {ettMOD, ettXM}) {
    auto Song = FlowSong(Type, 1, 4);
    Put(*Song, 0, 0, 0, fxMODExtended, 0xE1); // two passes
    Timelines::StartOnce(*Song);
    std::vector<int32_t> RowStarts, NewRows;
    for (int32_t T = 0; T < 13; ++T) {
      Song->Tick();
      if (Song->IsRowStartTick) RowStarts.push_back(T);
      if (Song->IsNewRow) NewRows.push_back(T);
    }
    EXPECT_EQ(NewRows, (std::vector<int32_t>{0, 12})) << TEngineTrack::GetTrackTypeName(Type);
    const std::vector<int32_t> Expected = Type == ettXM ? std::vector<int32_t>{0, 12} : std::vector<int32_t>{0, 6, 12};
    EXPECT_EQ(RowStarts, Expected) << TEngineTrack::GetTrackTypeName(Type);
  }
}

TEST(Sequencer, FinePatternDelayLengthensEveryPassInS3M) {
  auto Song = FlowSong(ettS3M, 2, 4);
  Put(*Song, 0, 0, 0, fxS3MExtended, 0x63);
  Put(*Song, 0, 0, 1, fxS3MExtended, 0xE1);
  Timelines::StartOnce(*Song);
  std::vector<int32_t> RowStarts;
  for (int32_t T = 0; T < 19; ++T) {
    Song->Tick();
    if (Song->IsRowStartTick) RowStarts.push_back(T);
  }
  EXPECT_EQ(RowStarts, (std::vector<int32_t>{0, 9, 18}));
  EXPECT_EQ(Song->CurrentRow, 1);
}

TEST(Sequencer, OrderWalkSkipsMarkersAndEndsOrLoopsAtTheEnd) {
  auto Song = FlowSong(ettMOD, 1, 2, 2);
  Song->Order->Put(0, 0);
  Song->Order->Put(1, 254);
  Song->Order->Put(2, 1);
  Song->Order->Put(3, 255);
  Song->UpdateOrderCount();
  EXPECT_EQ(PlayedRows(*Song), (Rows{{0, 0}, {0, 1}, {2, 0}, {2, 1}}));
  // One more play from the restart position, then the end.
  Song->RestartPosition = 2;
  EXPECT_EQ(PlayedRows(*Song, 1), (Rows{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 0}, {2, 1}}));
  // Without a loop count the song never ends there.
  EXPECT_EQ(PlayedRows(*Song, -1, 6 * 40).size(), 40u);
  EXPECT_FALSE(Song->SongEnded);
}

TEST(Sequencer, BackwardJumpCountsASongLoop) {
  auto Song = FlowSong(ettMOD, 1, 2, 2);
  Put(*Song, 1, 1, 0, fxPositionJump, 0);
  Timelines::StartOnce(*Song);
  Song->LoopCount = Song->LoopsLeft = 2;
  for (int32_t T = 0; T < 3 * 6 + 1; ++T) Song->Tick(); // into the last row
  EXPECT_EQ(Song->CurrentOrder, 1);
  EXPECT_EQ(Song->CurrentRow, 1);
  EXPECT_EQ(Song->LoopsLeft, 1);
  EXPECT_EQ(Song->NextOrder, 0);
  // With no loops left the song ends where it would repeat.
  EXPECT_EQ(PlayedRows(*Song, 0), (Rows{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
}

TEST(Sequencer, JumpOutOfTheOrderListOrOntoPlayedRowsEndsThePlayOnce) {
  // A break past the last position wraps to the restart position, here the
  // position being played: the order visits cannot see it, the rows can.
  auto Song = FlowSong(ettIT, 1, 4);
  Put(*Song, 0, 1, 0, fxPatternBreak, 0);
  EXPECT_EQ(PlayedRows(*Song), (Rows{{0, 0}, {0, 1}}));
  // A jump back within the position to rows not played yet plays them; the
  // next jump back onto them ends the play.
  auto Later = FlowSong(ettIT, 2, 8);
  Put(*Later, 0, 1, 0, fxPositionJump, 0);
  Put(*Later, 0, 1, 1, fxPatternBreak, 5);
  Put(*Later, 0, 6, 0, fxPositionJump, 0);
  Put(*Later, 0, 6, 1, fxPatternBreak, 2);
  EXPECT_EQ(PlayedRows(*Later), (Rows{{0, 0}, {0, 1}, {0, 5}, {0, 6}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}));
}

struct TTickLengthCase {
  const char* Name;
  TEngineTrackType Type;
  int32_t Rate, Tempo, Fraction, RowsPerBeat, Speed, TimingSpeed;
  int64_t Whole;
  double Fraction01; // expected fraction of a sample
};

TEST(Sequencer, TickLengthByTimingModel) {
  const TTickLengthCase Cases[] = {
      {"rows per beat, whole tempo", ettOXV, 44100, 125, 0, 4, 6, 6, 882, 0.0},
      {"rows per beat, tempo 125.5", ettOXV, 44100, 125, 32768, 4, 6, 6, 878, 0.48605577},
      {"classic, fraction dropped", ettXM, 48000, 33, 0, 0, 6, 6, 3636, 0.0},
      {"classic ignores rows per beat", ettIT, 44100, 125, 32768, 4, 6, 6, 882, 0.0},
      {"tempo 0 counts as 1", ettMOD, 44100, 0, 0, 0, 6, 6, 110250, 0.0},
      {"rows-per-beat product wraps to 0", ettOXV, 44100, 256, 0, 256, 256, 256, 1, 0.0},
      {"rows-per-beat product wraps below 0", ettMT2, 44100, 32768, 0, 2, 1, 32768, 1, 0.0},
  };
  for (const auto& C : Cases) {
    auto Song = PlayerSongs::MakeSong(C.Type, 1);
    Song->SetMixingRate(C.Rate);
    Song->Tempo = C.Tempo;
    Song->TempoFraction = C.Fraction;
    Song->CurrentRowsPerBeat = C.RowsPerBeat;
    Song->Speed = C.Speed;
    Song->TimingSpeed = C.TimingSpeed;
    Song->Playing = true;
    Song->UpdateSamplesPerTick();
    EXPECT_EQ(Song->SamplesPerTick, C.Whole) << C.Name;
    EXPECT_NEAR(double(Song->SamplesPerTickFraction) / 4294967296.0, C.Fraction01, 1e-8) << C.Name;
  }
}

TEST(Sequencer, TempoZeroUpdatesNoVoiceButTheTickStillHasALength) {
  auto Song = FlowSong(ettMOD, 1, 4);
  Timelines::StartOnce(*Song);
  Song->MinBPM = 0;
  Song->Tempo = 0;
  Song->ActiveVoiceCount = 3;
  EXPECT_FALSE(Song->ProcessTick());
  EXPECT_EQ(Song->ActiveVoiceCount, 3); // the list keeps its previous content
  Song->UpdateSamplesPerTick();
  EXPECT_EQ(Song->SamplesPerTick, 110250);
}

// The song-level effects of a row, per type: the speed and tempo the row
// leaves after all its ticks.
struct TFlowCase {
  const char* Name;
  TEngineTrackType Type;
  uint16_t Effect, Parameter;
  int32_t StartTempo;
  int32_t Speed, Tempo;
};

TEST(Sequencer, SpeedAndTempoCommandsByType) {
  const TFlowCase Cases[] = {
      {"S3M A80 sets no speed", ettS3M, fxSpeed, 0x80, 125, 6, 125},
      {"S3M A81 sets speed 1", ettS3M, fxSpeed, 0x81, 125, 1, 125},
      {"MOD speed above 128 ignored", ettMOD, fxSpeed, 0xC8, 125, 6, 125},
      {"MOD speed 128 is the largest", ettMOD, fxSpeed, 0x80, 125, 128, 125},
      {"IT speed up to 256", ettIT, fxSpeed, 0xC8, 125, 200, 125},
      {"XM speed-tempo 0x20 is a tempo", ettXM, fxSpeedTempo, 0x20, 125, 6, 32},
      {"IT speed-tempo 0x20 is a speed", ettIT, fxSpeedTempo, 0x20, 125, 32, 125},
      {"MOD speed-tempo 0x20 is a tempo", ettMOD, fxSpeedTempo, 0x20, 125, 6, 32},
      {"S3M T05 slides down 5 on 5 ticks", ettS3M, fxTempo, 0x05, 125, 6, 100},
      {"S3M T15 slides up", ettS3M, fxTempo, 0x15, 125, 6, 150},
      {"S3M T05 stops at 32", ettS3M, fxTempo, 0x05, 40, 6, 32},
      {"own type T05 goes below 32", ettOXV, fxTempo, 0x05, 40, 6, 15},
      {"S3M T1F held at the song's maximum", ettS3M, fxTempo, 0x1F, 250, 6, 255},
      {"IT T50 sets the tempo", ettIT, fxTempo, 0x50, 125, 6, 80},
      {"own type bpm", ettOXV, fxBPM, 0x0120, 125, 6, 288},
      {"ticks set speed", ettOXV, fxTicks, 0x03, 125, 3, 125},
  };
  for (const auto& C : Cases) {
    auto Song = FlowSong(C.Type, 1, 4);
    Song->MaxBPM = C.Type == ettOXV ? 1000 : 255;
    Song->MinBPM = 1;
    Song->InitialTempo = C.StartTempo;
    Put(*Song, 0, 0, 0, C.Effect, C.Parameter);
    Timelines::StartOnce(*Song);
    for (int32_t T = 0; T < 6; ++T) Song->Tick();
    EXPECT_EQ(Song->Speed, C.Speed) << C.Name;
    EXPECT_EQ(Song->Tempo, C.Tempo) << C.Name;
  }
}

TEST(Sequencer, BPMCommandsRememberTheirWholeParameter) {
  auto Song = FlowSong(ettOXV, 1, 4);
  Song->MaxBPM = 1000;
  Put(*Song, 0, 0, 0, fxBPM, 0x0190);
  Put(*Song, 0, 1, 0, fxTicks, 0x06);
  Put(*Song, 0, 2, 0, fxBPM, 0x0100); // low byte 0: the memory (0x190), not 0x100
  Put(*Song, 0, 3, 0, fxFractionalBPM, 0x8000); // low byte 0: the memory, 0 here
  Timelines::StartOnce(*Song);
  for (int32_t T = 0; T < 6 * 3 + 1; ++T) Song->Tick();
  EXPECT_EQ(Song->Tempo, 0x190);
  EXPECT_EQ(Song->TempoFraction, 0);
}

TEST(Sequencer, PatternLoopsPerTypeAndTheSharedS3MLoop) {
  // XM: E60 / E62 plays the looped rows three times.
  auto XM = FlowSong(ettXM, 1, 4);
  Put(*XM, 0, 0, 0, fxMODExtended, 0x60);
  Put(*XM, 0, 1, 0, fxMODExtended, 0x62);
  EXPECT_EQ(PlayedRows(*XM), (Rows{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  // One channel sets the loop start, another loops: in S3M all channels share
  // one loop, in IT the second channel loops from its own start (row 0).
  for (TEngineTrackType Type : {ettS3M, ettIT}) {
    auto Song = FlowSong(Type, 2, 4);
    Put(*Song, 0, 1, 0, fxS3MExtended, 0xB0);
    Put(*Song, 0, 2, 1, fxS3MExtended, 0xB1);
    const Rows Expected = Type == ettS3M ? Rows{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}
                                         : Rows{{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}};
    EXPECT_EQ(PlayedRows(*Song), Expected) << TEngineTrack::GetTrackTypeName(Type);
  }
  // A pattern delay on the row that loops back starts the loop one row later.
  auto Delayed = FlowSong(ettXM, 2, 4);
  Put(*Delayed, 0, 0, 0, fxMODExtended, 0x60);
  Put(*Delayed, 0, 1, 0, fxMODExtended, 0x61);
  Put(*Delayed, 0, 1, 1, fxMODExtended, 0xE1);
  EXPECT_EQ(PlayedRows(*Delayed), (Rows{{0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(Sequencer, PatternDelayFirstWinsInS3MFamilyLastElsewhere) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    int32_t SecondRowTick;
  } Cases[] = {{ettIT, fxS3MExtended, 18}, {ettMOD, fxMODExtended, 12}, {ettXM, fxMODExtended, 12}};
  for (const auto& C : Cases) {
    auto Song = FlowSong(C.Type, 2, 4);
    Put(*Song, 0, 0, 0, C.Effect, 0xE2);
    Put(*Song, 0, 0, 1, C.Effect, 0xE1);
    const std::vector<int32_t> Ticks = FetchTicks(*Song, 30);
    ASSERT_GE(Ticks.size(), 2u);
    EXPECT_EQ(Ticks[1], C.SecondRowTick) << TEngineTrack::GetTrackTypeName(C.Type);
  }
  // S3M SE0 adds no pass; IT SE0 asks for one pass, the row as it is.
  for (TEngineTrackType Type : {ettS3M, ettIT}) {
    auto Song = FlowSong(Type, 1, 4);
    Put(*Song, 0, 0, 0, fxS3MExtended, 0xE0);
    EXPECT_EQ(FetchTicks(*Song, 10)[1], 6) << TEngineTrack::GetTrackTypeName(Type);
  }
}

TEST(Sequencer, BreaksAndJumpsPerType) {
  // XM: a jump turns a pending break of an earlier channel into row 0.
  for (TEngineTrackType Type : {ettXM, ettMOD}) {
    auto Song = FlowSong(Type, 2, 8, 2);
    Put(*Song, 0, 0, 0, fxPatternBreak, 5);
    Put(*Song, 0, 0, 1, fxPositionJump, 1);
    const Rows Played = PlayedRows(*Song);
    ASSERT_GE(Played.size(), 2u);
    EXPECT_EQ(Played[1], std::make_pair(1, Type == ettXM ? 0 : 5)) << TEngineTrack::GetTrackTypeName(Type);
  }
  // S3M: a break to row 64 or more is ignored.
  auto S3M = FlowSong(ettS3M, 1, 4, 2);
  Put(*S3M, 0, 0, 0, fxPatternBreak, 0x40);
  EXPECT_EQ(PlayedRows(*S3M)[1], std::make_pair(0, 1));
  // A break to a row the next pattern does not have starts it at row 0; its
  // last row is still reached.
  for (const auto& [Break, Row] : {std::pair{4, 0}, std::pair{3, 3}}) {
    auto Short = FlowSong(ettMOD, 1, 8, 2);
    Short->Patterns[1]->Resize(4, 1);
    Put(*Short, 0, 0, 0, fxPatternBreak, uint16_t(Break));
    const Rows Played = PlayedRows(*Short);
    ASSERT_GE(Played.size(), 2u);
    EXPECT_EQ(Played[1], std::make_pair(1, Row)) << "break to " << Break;
  }
}

TEST(Sequencer, JumpsWithinTheOrderBeingPlayed) {
  // A jump onto the row being played is no jump: the song goes on with the
  // next row, though the jump back counts as a song loop.
  auto Self = FlowSong(ettIT, 2, 4);
  Put(*Self, 0, 1, 0, fxPositionJump, 0);
  Put(*Self, 0, 1, 1, fxPatternBreak, 1);
  Timelines::StartOnce(*Self);
  Self->LoopCount = Self->LoopsLeft = 2;
  for (int32_t T = 0; T < 2 * 6 + 1; ++T) Self->Tick(); // into row 2
  EXPECT_EQ(Self->CurrentOrder, 0);
  EXPECT_EQ(Self->CurrentRow, 2);
  EXPECT_EQ(Self->LoopsLeft, 1);
  EXPECT_EQ(PlayedRows(*Self), (Rows{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  // A song caught in jumps back within one order, with unlimited loops, ends
  // at the jump taken as often as the pattern has rows.
  auto Stuck = FlowSong(ettIT, 2, 4);
  Put(*Stuck, 0, 2, 0, fxPositionJump, 0);
  Put(*Stuck, 0, 2, 1, fxPatternBreak, 1);
  EXPECT_EQ(PlayedRows(*Stuck, -1), (Rows{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}}));
  EXPECT_TRUE(Stuck->SongEnded);
}

TEST(Sequencer, ExtendedCommandMemoryInTheS3MFamilyOnly) {
  // S61 then S00: the memory repeats the fine pattern delay in S3M and IT;
  // a MOD E00 is nothing.
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    int32_t ThirdRowTick;
  } Cases[] = {{ettS3M, fxS3MExtended, 14}, {ettIT, fxS3MExtended, 14}, {ettMOD, fxExtraFinePorta, 13}};
  for (const auto& C : Cases) {
    auto Song = FlowSong(C.Type, 1, 4);
    Put(*Song, 0, 0, 0, C.Effect, 0x61);
    Put(*Song, 0, 1, 0, C.Effect == fxExtraFinePorta ? uint16_t(fxMODExtended) : C.Effect, 0x00);
    EXPECT_EQ(FetchTicks(*Song, 20)[2], C.ThirdRowTick) << TEngineTrack::GetTrackTypeName(C.Type);
  }
}

TEST(Sequencer, LiveAndPreviewCellsArriveAtTheRow) {
  auto Song = FlowSong(ettXM, 1, 4);
  Song->IsMainSong = true;
  Timelines::StartOnce(*Song);
  Song->Playing = false;
  Song->PatternChannels[0]->PendingCell.Note = 49;
  Song->PatternChannels[0]->HasPendingCell = true;
  Song->PreviewChannel->Cell.Note = 12;
  Song->Tick();
  EXPECT_EQ(Song->PatternChannels[0]->Cell.Note, 49);
  EXPECT_FALSE(Song->PatternChannels[0]->HasPendingCell);
  EXPECT_EQ(Song->PreviewChannel->Cell.Note, 0); // stopped: the empty cell
}

TEST(Sequencer, DrumCellsBecomeChannelCells) {
  auto Song = FlowSong(ettOXV, 1, 4);
  Song->SetDrumChannelCount(1);
  Song->DrumInstruments[0] = 7;
  Song->SetDrumCell(0, 0, 0, {49, 3, 40, 32});
  Song->DrumOrder->Put(0, 0);
  Timelines::StartOnce(*Song);
  Song->Tick();
  const TEngineChannelCell& C = Song->DrumChannels[0]->Cell;
  EXPECT_EQ(C.Note, 49);
  EXPECT_EQ(C.Instrument, 7);
  EXPECT_EQ(C.VolumeCommand, 1);
  EXPECT_EQ(C.Volume, 32);
  EXPECT_EQ(C.Panning, 40);
  EXPECT_EQ(C.Effect, fxDrumDelay);
  EXPECT_EQ(C.Parameter, 3);
}

TEST(Sequencer, CanJumpForwardWalksTheTargetRows) {
  // Orders 0, 254, 1, 2 (pattern 0 twice); pattern 0 has a jump back to
  // order 0 at row 6, a break at row 4, a same-order jump with a break to
  // row 2 at row 3.
  auto Song = FlowSong(ettIT, 2, 8, 2);
  Song->Order->Put(0, 0);
  Song->Order->Put(1, 254);
  Song->Order->Put(2, 1);
  Song->Order->Put(3, 0);
  Song->UpdateOrderCount();
  Put(*Song, 0, 3, 0, fxPositionJump, 0);
  Put(*Song, 0, 3, 1, fxPatternBreak, 2);
  Put(*Song, 0, 4, 1, fxPatternBreak, 0);
  Put(*Song, 0, 6, 0, fxPositionJump, 0);
  Song->CurrentPattern = 0;
  struct TCase {
    int32_t FromOrder, FromRow, TargetOrder, TargetRow;
    bool Expected;
  } Cases[] = {
      {0, 7, 1, 0, true},   // the skip marker leads to order 2, later
      {2, 0, 0, 0, false},  // an earlier order
      {240, 0, 241, 0, false},
      {0, 7, 0, 4, true},   // row 4 breaks to the next order
      {0, 7, 0, 5, false},  // row 6 jumps back to order 0
      {0, 7, 0, 2, false},  // row 3 goes back to row 2: visited
      {0, 7, 0, 8, false},  // beyond the pattern
      {0, 5, 0, 7, true},   // leaves the pattern at its end
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Song->CanJumpForward(C.FromOrder, C.FromRow, C.TargetOrder, C.TargetRow), C.Expected)
        << C.FromOrder << "," << C.FromRow << " -> " << C.TargetOrder << "," << C.TargetRow;
}

TEST(Sequencer, XMLoopCarriesItsStartIntoTheNextPattern) {
  // A loop taken in an XM pattern makes the next pattern start at the loop's
  // row; a break clears that again. Other types start at row 0.
  for (TEngineTrackType Type : {ettXM, ettMOD}) {
    auto Song = FlowSong(Type, 1, 4, 2);
    Put(*Song, 0, 2, 0, fxMODExtended, 0x60);
    Put(*Song, 0, 3, 0, fxMODExtended, 0x61);
    const Rows Played = PlayedRows(*Song);
    ASSERT_GE(Played.size(), 7u);
    EXPECT_EQ(Played[6], std::make_pair(1, Type == ettXM ? 2 : 0)) << TEngineTrack::GetTrackTypeName(Type);
  }
}

TEST(Sequencer, QueuedOrderFollowsThePatternOnce) {
  auto Song = FlowSong(ettMOD, 1, 2, 3);
  Timelines::StartOnce(*Song);
  Song->QueuedOrder = 2;
  std::vector<std::pair<int32_t, int32_t>> Played;
  Timelines::PlayTicks(*Song, 6 * 6, [&Played](const Timelines::TTick& Tick) {
    if (Tick.NewRow) Played.emplace_back(Tick.Order, Tick.Row);
  });
  EXPECT_EQ(Played, (Rows{{0, 0}, {0, 1}, {2, 0}, {2, 1}}));
  EXPECT_EQ(Song->QueuedOrder, -1);
}

TEST(Sequencer, GlobalVolumeRampsOverTheTick) {
  auto Song = FlowSong(ettIT, 1, 4);
  Timelines::StartOnce(*Song);
  Song->Tick(); // snaps to the song's global volume
  EXPECT_EQ(Song->GlobalVolumeCurrent, 1.0f);
  EXPECT_EQ(Song->GlobalVolumeStep, 0.0f);
  Song->GlobalVolume = 128;
  Song->Tick();
  EXPECT_EQ(Song->GlobalVolumeTarget, 0.5f);
  EXPECT_FLOAT_EQ(Song->GlobalVolumeStep, -0.5f / 882.0f);
}

} // namespace

}  // namespace SequencerTest
