// The engine lock for the whole program: a scope holds it (also through an exception,
// and given back early at most once), and an edit of the song runs under it and only
// a change marks the song.
#include <gtest/gtest.h>

#include <stdexcept>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/SongEdit.h"
#include "song/EngineTrack.h"
#include "tests/shell/SongLockProbe.h"

namespace SongEditTest {

namespace {

using SongLockProbe::TLockDepthSound;

class SongEdits : public ::testing::Test {
protected:
  void SetUp() override {
    OldSound = Globals::Sound;
    OldTrack = Globals::Track;
    Globals::Sound = &Spy;
    Globals::Track = &Song;
    Song.Modified = false;
  }
  void TearDown() override {
    Globals::Sound = OldSound;
    Globals::Track = OldTrack;
  }
  TLockDepthSound Spy;
  TEngineTrack Song;
  TEngineSound* OldSound = nullptr;
  TEngineTrack* OldTrack = nullptr;
};

} // namespace

TEST_F(SongEdits, AnEditRunsUnderTheLockAndOnlyAChangeMarksTheSong) {
  for (const bool Changes : {false, true}) {
    Song.Modified = false;
    int32_t DepthInside = -1;
    EXPECT_EQ(SongEdit::EditSong([&] {
                DepthInside = Spy.Depth;
                return Changes;
              }),
              Changes);
    EXPECT_EQ(DepthInside, 1);
    EXPECT_EQ(Song.Modified, Changes);
  }
  EXPECT_EQ(SongEdit::UnderEngineLock([&] { return Spy.Depth * 10; }), 10);
  EXPECT_EQ(Spy.Depth, 0);
}

TEST_F(SongEdits, TheScopeGivesTheLockBackOnceAlsoThroughAnException) {
  EXPECT_THROW(SongEdit::UnderEngineLock([]() -> int { throw std::runtime_error("no memory"); }),
               std::runtime_error);
  EXPECT_EQ(Spy.Depth, 0);
  EXPECT_EQ(Spy.GetLockCount(), 0);
  {
    SongEdit::TEngineLock Locked;
    EXPECT_EQ(Spy.Depth, 1);
    Locked.Unlock();
    EXPECT_EQ(Spy.Depth, 0);
    Locked.Unlock();
    EXPECT_EQ(Spy.Depth, 0);
  }
  EXPECT_EQ(Spy.Depth, 0) << "the scope's end gives back nothing more";
  // Without an output (and without a song) nothing is locked nor marked.
  Globals::Sound = nullptr;
  Globals::Track = nullptr;
  EXPECT_TRUE(SongEdit::EditSong([] { return true; }));
}

} // namespace SongEditTest
