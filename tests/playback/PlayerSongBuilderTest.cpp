// The song builder the player's tests share: what it builds is what the player will read.
#include <gtest/gtest.h>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace PlayerSongBuilderTest {

namespace {

using namespace PlayerSongs;

// Builds one XM song with every builder function and reads each result back through the engine's
// own accessors, so a fault in the builder shows here and not as a puzzling failure in a player
// test. The checks dwell on values the builder derives, such as transposed notes and filled-in
// loop ends, besides those it copies.
TEST(PlayerSongBuilder, BuildsTheSongSamplesInstrumentsAndCellsAsked) {
  auto Song = MakeSong(ettXM, 6, true);
  EXPECT_EQ(Song->TrackType, ettXM);
  EXPECT_EQ(Song->ChannelCount, 6);
  EXPECT_EQ(Song->PatternChannels[5]->SongType, ettXM);
  EXPECT_EQ(Song->PatternChannels[5]->ChannelVolume, 64.0f);
  EXPECT_EQ(Song->BackgroundChannels.size(), size_t(Song->BackgroundChannelCount));

  // Designated initializers must follow the order in which TSampleSetup declares its fields; those
  // left out keep their defaults.
  TEngineSample& S = AddSample(*Song, 2,
                               {.Length = 300, .Bits = 16, .Loop = true, .LoopStart = 100, .LoopEnd = 200,
                                .SustainLoop = true, .SustainLoopStart = 10, .SustainLoopEnd = 20, .C5Speed = 22050,
                                .Volume = 128, .GlobalVolume = 32});
  EXPECT_EQ(Song->GetSample(2), &S);
  EXPECT_EQ(S.Bits, 16);
  EXPECT_EQ(S.Length, 300u);
  EXPECT_TRUE(S.Loop && S.SustainLoop);
  EXPECT_EQ(S.LoopEnd, 200u);
  EXPECT_EQ(S.SustainLoopStart, 10u);
  EXPECT_EQ(S.C5Speed, 22050u);
  EXPECT_EQ(S.Volume, 128);
  EXPECT_EQ(S.GlobalVolume, 32);
  // Holds only because AddSample prepares the sample after its last field is set.
  EXPECT_TRUE(S.RenderCopiesCurrent());

  TInstrumentSetup Setup;
  // The ranges meet between keys 60 and 61, so both sides of the border can be checked. Sample 3
  // is never added: the key map stores only its number.
  Setup.Keys = {{1, 60, 2, 0}, {61, 128, 3, -12}};
  Setup.Volume = {.Points = {{0, 64}, {4, 32}, {8, 0}}, .LoopStart = 1, .LoopEnd = 2, .SustainStart = 0};
  Setup.FadeOut = 512;
  Setup.NewNoteAction = TEngineInstrument::ennaNoteFade;
  Setup.DuplicateCheckType = TEngineInstrument::edctSample;
  Setup.DuplicateCheckAction = TEngineInstrument::edcaNoteOff;
  Setup.GlobalVolume = 100;
  TEngineInstrument& I = AddInstrument(*Song, 1, Setup);
  EXPECT_EQ(Song->GetInstrument(1), &I);
  EXPECT_EQ(I.NoteMap.GetSample(60), 2);
  EXPECT_EQ(I.NoteMap.GetNote(60), 60);
  EXPECT_EQ(I.NoteMap.GetSample(61), 3);
  // Key 73 lies in the second range: 73 - 12 = 61.
  EXPECT_EQ(I.NoteMap.GetNote(73), 61);
  EXPECT_TRUE(I.VolumeEnvelope.Enabled && I.VolumeEnvelope.Loop && I.VolumeEnvelope.SustainLoop);
  EXPECT_EQ(I.VolumeEnvelope.Count, 3);
  EXPECT_EQ(I.VolumeEnvelope.Ticks[2], 8);
  EXPECT_EQ(I.VolumeEnvelope.LoopEnd, 2);
  // SustainEnd was left at -1 and is raised to SustainStart, giving a sustain loop on point 0
  // alone.
  EXPECT_EQ(I.VolumeEnvelope.SustainEnd, 0);
  EXPECT_FALSE(I.PanningEnvelope.Enabled);
  EXPECT_EQ(I.FadeOut, 512);
  EXPECT_EQ(I.NewNoteAction, TEngineInstrument::ennaNoteFade);
  EXPECT_EQ(I.GlobalVolume, 100);
  EXPECT_EQ(AddInstrument(*Song, 4).NoteMap.GetSample(30), 4); // no key ranges: the instrument's own slot

  // The nonzero volume command and volume show that the volume column survives, which PutCell's
  // first write alone wouldn't carry.
  PutCell(*Song, 0, 3, 5, Cell(61, 1, fxVolumeSlide, 0x0F, 1, 40));
  const TEnginePatternNote Got = Song->Patterns[0]->GetNote(3, 5);
  EXPECT_EQ(Got.Note, 61);
  EXPECT_EQ(Got.Instrument, 1);
  EXPECT_EQ(Got.Effect, fxVolumeSlide);
  EXPECT_EQ(Got.Parameter, 0x0F);
  EXPECT_EQ(Got.VolumeCommand, 1);
  EXPECT_EQ(Got.Volume, 40);
}

} // namespace

}  // namespace PlayerSongBuilderTest
