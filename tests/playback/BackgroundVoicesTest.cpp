// Background voices that have settled are passed over by the tick's voice update until something wakes them: a new-note action that takes one must be heard on the next tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace BackgroundVoicesTest {

namespace {

using namespace PlayerSongs;

// The instrument and note of a row on channel 0, with its new-note action.
void StrikeNote(TEngineTrack& Song, uint8_t Note) {
  TEngineChannel& V = *Song.PatternChannels[0];
  V.Cell = TEngineChannelCell();
  V.Cell.Note = Note;
  V.Cell.Instrument = 1;
  V.Key = V.DisplayKey = Note;
  Song.ApplyNewNoteAction(V, 1, Note, false);
  Song.SetInstrument(V, 1, {.SetVolume = true, .ResetEnvelopes = true});
  Song.NoteOn(V, Note, {.ResetNoteState = Song.TrackType != ettXM});
}

// One tick's update of the background voices; whether Voice was listed.
bool UpdateListsVoice(TEngineTrack& Song, const TEngineChannel& Voice) {
  Song.ActiveVoiceCount = 0;
  EXPECT_TRUE(Song.UpdateBackgroundChannels());
  const auto End = Song.Voices.begin() + Song.ActiveVoiceCount;
  return std::find(Song.Voices.begin(), End, &Voice) != End;
}

TEST(BackgroundVoices, ASettledVoiceThatANewNoteActionTakesIsHeardOnTheNextTick) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint8_t Action;
  };
  const TCase Cases[] = {
      {"XM: the old note cut with a ramp", ettXM, TEngineInstrument::ennaContinue},
      {"IT: the old note continues", ettIT, TEngineInstrument::ennaContinue},
      {"IT: the old note fades", ettIT, TEngineInstrument::ennaNoteFade},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(C.Type, 1);
    AddSample(*Song, 1, {.Length = 1000, .Loop = true, .LoopStart = 0, .LoopEnd = 1000});
    TInstrumentSetup Setup;
    Setup.NewNoteAction = C.Action;
    Setup.FadeOut = 64;
    AddInstrument(*Song, 1, Setup);
    const TEngineChannel& Copy = *Song->BackgroundChannels[0];
    // Two ticks with nothing in the background: every voice there settles.
    EXPECT_FALSE(UpdateListsVoice(*Song, Copy));
    EXPECT_FALSE(UpdateListsVoice(*Song, Copy));

    // A sounding note moves out to the first background voice.
    StrikeNote(*Song, 49);
    TEngineChannel& V = *Song->PatternChannels[0];
    V.Increment = int64_t(1) << 32;
    V.Position = uint64_t(30) << 32;
    V.CurrentGainLeft = V.CurrentGainRight = 0.5f;
    StrikeNote(*Song, 52);
    ASSERT_NE(Copy.EndPosition, 0u);
    EXPECT_TRUE(UpdateListsVoice(*Song, Copy));
    EXPECT_NE(Copy.Increment, 0);

    // Once it has ended and settled, the next note that moves out takes the
    // same voice, which sounds again.
    // The mixer ends it as it reaches the end of the sample.
    TEngineChannel& Ended = *Song->BackgroundChannels[0];
    Ended.MixSample = nullptr;
    Ended.EndPosition = 0;
    Ended.CurrentGainLeft = Ended.CurrentGainRight = 0.0f;
    Ended.RampSamples = 0;
    for (int32_t Tick = 0; Tick < 3; ++Tick) EXPECT_FALSE(UpdateListsVoice(*Song, Copy));
    V.CurrentGainLeft = V.CurrentGainRight = 0.5f;
    V.Increment = int64_t(1) << 32;
    StrikeNote(*Song, 55);
    ASSERT_NE(Copy.EndPosition, 0u);
    EXPECT_TRUE(UpdateListsVoice(*Song, Copy));
  }
}

} // namespace

} // namespace BackgroundVoicesTest
