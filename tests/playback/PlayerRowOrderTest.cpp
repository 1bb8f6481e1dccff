// A whole tick of the player on built songs: the row reaches the channel through the sequencer, the row reading and the effect dispatch.
#include <gtest/gtest.h>

#include "PlayerSongBuilder.h"
#include "TimelineSupport.h"
#include "playback/EngineChannel.h"
#include "song/EngineEffects.h"

namespace PlayerRowOrderTest {

namespace {

using namespace PlayerSongs;

// The effect column acts before the volume column in IT, after it in every
// other type: a set-volume effect (32, that is 128) and a fine volume-column
// slide up by 1 (4) give 132 in IT and 128 elsewhere.
TEST(PlayerRowOrder, ITRunsTheEffectBeforeTheVolumeColumn) {
  const struct {
    TEngineTrackType Type;
    int32_t Volume;
  } Cases[] = {{ettIT, 132}, {ettS3M, 128}, {ettXM, 128}, {ettMOD, 128}};
  for (const auto& Case : Cases) {
    auto Song = MakeSong(Case.Type, 1, false);
    AddSample(*Song, 1);
    PutCell(*Song, 0, 0, 0, Cell(61, 1, fxVolume, 32, vcFineUp, 1));
    Timelines::StartOnce(*Song);
    Song->Tick();
    const TEngineChannel& Channel = *Song->PatternChannels[0];
    EXPECT_EQ(Channel.Key, 61) << TEngineTrack::GetTrackTypeName(Case.Type);
    EXPECT_EQ(Channel.NoteVolume, Case.Volume) << TEngineTrack::GetTrackTypeName(Case.Type);
    EXPECT_GE(Song->ActiveVoiceCount, 1) << TEngineTrack::GetTrackTypeName(Case.Type); // the struck note is heard
  }
}

} // namespace

}  // namespace PlayerRowOrderTest
