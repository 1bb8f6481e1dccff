// The engine lock for the whole program: a scope holds it (also through an exception,
// and given back early at most once), and an edit of the song runs under it and only
// a change marks the song. The engine lock with the MIDI output thread's: taken in that
// order and given back in the other, also through an exception, by the scope and by the
// file operations that use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "song/EngineTrack.h"
#include "tests/shell/CoreTestSupport.h"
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

namespace {

bool MIDILockHeld() { return Globals::MIDIOutputThread != nullptr && Globals::MIDIOutputThread->LockCount() > 0; }

// An output that counts the times the engine lock was taken from free, or given back
// to free, while the MIDI output thread's lock was held (the two threads could then
// wait on each other), and counts the MIDI resets made while both locks were held.
class TLockOrderSound : public CoreTestSupport::TCountingSound {
public:
  using TCountingSound::TCountingSound;
  void Lock() override {
    if (GetLockCount() == 0 && MIDILockHeld()) ++OutOfOrder;
    TCountingSound::Lock();
  }
  void Unlock() override {
    if (GetLockCount() == 1 && MIDILockHeld()) ++OutOfOrder;
    TCountingSound::Unlock();
  }
  void ResetMIDIOutput() override {
    if (GetLockCount() > 0 && MIDILockHeld()) ++ResetsUnderBoth;
    TCountingSound::ResetMIDIOutput();
  }
  int32_t OutOfOrder = 0;
  int32_t ResetsUnderBoth = 0;
};

class EngineAndMIDILocks : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    MainCore::DestroyEngine();
    MainCore::SetSoundOutputFactory([](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
      return std::make_unique<TLockOrderSound>(Mixer);
    });
    MainCore::CreateEngine();
    ASSERT_NE(Globals::MIDIOutputThread, nullptr);
  }
  TLockOrderSound& Probe() { return *static_cast<TLockOrderSound*>(Globals::Sound); }
  static TEngineMIDIOutputThread& MIDI() { return *Globals::MIDIOutputThread; }
};

} // namespace

TEST_F(EngineAndMIDILocks, TheScopeTakesTheEngineFirstAndGivesItBackLastAlsoThroughAnException) {
  {
    SongEdit::TEngineAndMIDILock Locks;
    EXPECT_EQ(Probe().GetLockCount(), 1);
    EXPECT_EQ(MIDI().LockCount(), 1);
  }
  EXPECT_EQ(Probe().GetLockCount(), 0);
  EXPECT_EQ(MIDI().LockCount(), 0);
  EXPECT_THROW(SongEdit::UnderEngineAndMIDILock([]() -> int { throw std::runtime_error("no memory"); }),
               std::runtime_error);
  EXPECT_EQ(Probe().GetLockCount(), 0);
  EXPECT_EQ(MIDI().LockCount(), 0);
  EXPECT_EQ(Probe().OutOfOrder, 0);
  // Without a MIDI output thread the scope holds the engine lock alone.
  TEngineMIDIOutputThread& Thread = MIDI();
  Globals::MIDIOutputThread = nullptr;
  EXPECT_EQ(SongEdit::UnderEngineAndMIDILock([&] { return Probe().GetLockCount() * 10 + Thread.LockCount(); }), 10);
  Globals::MIDIOutputThread = &Thread;
  EXPECT_EQ(Probe().GetLockCount(), 0);
}

// A load while playing, a save and a clear stop the notes under both locks and never
// take them the other way round.
TEST_F(EngineAndMIDILocks, LoadSaveAndClearHoldBothInOrder) {
  SongEdit::UnderEngineLock([] { Globals::PlaySong(); });
  Globals::LoadFileName = File("missing.it");
  Globals::LoadPending = true;
  MainCore::ProcessPendingFileOperations();
  EXPECT_GE(Probe().ResetsUnderBoth, 1) << "the load while playing";
  Track().NewSong(ettIT);
  Globals::SaveFileName = File("saved.it");
  Globals::SavePending = true;
  MainCore::ProcessPendingFileOperations();
  ASSERT_TRUE(std::filesystem::exists(File("saved.it")));
  const int32_t BeforeClear = Probe().ResetsUnderBoth;
  Globals::ClearPending = true;
  MainCore::ProcessPendingFileOperations();
  EXPECT_GT(Probe().ResetsUnderBoth, BeforeClear) << "the clear";
  EXPECT_EQ(Probe().OutOfOrder, 0);
  EXPECT_EQ(Probe().GetLockCount(), 0);
  EXPECT_EQ(MIDI().LockCount(), 0);
}

} // namespace SongEditTest
