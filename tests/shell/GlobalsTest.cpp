// Tests of the shell's engine lock entry points, MIDI import defaults and helper copies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"

namespace GlobalsTest {

namespace {

// Points Globals::Sound at an output for one test and puts the old one back.
class SoundScope {
public:
  explicit SoundScope(TEngineSound* S) : Old(Globals::Sound) { Globals::Sound = S; }
  ~SoundScope() { Globals::Sound = Old; }

private:
  TEngineSound* Old;
};

} // namespace

TEST(GlobalsLock, LockSoundTakesTheOutputsEngineLock) {
  TEngineSound Sound;
  SoundScope Scope(&Sound);
  Globals::LockSound();
  Globals::LockSound();
  EXPECT_EQ(Sound.GetLockCount(), 2);

  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    Globals::LockSound();
    Entered = true;
    Globals::UnlockSound();
  });
  Globals::UnlockSound();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Entered.load()) << "the lock is still held once";
  Globals::UnlockSound();
  Other.join();
  EXPECT_TRUE(Entered.load());
  EXPECT_EQ(Sound.GetLockCount(), 0);
}

TEST(GlobalsLock, WithoutAnOutputLockingDoesNothing) {
  SoundScope Scope(nullptr);
  Globals::LockSound();
  // Held here, it keeps no other thread out: the other one gets through while
  // this one holds it (waited for as long as a loaded machine may take).
  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    Globals::LockSound();
    Entered = true;
    Globals::UnlockSound();
  });
  for (int32_t Wait = 0; Wait < 1000 && !Entered.load(); ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Entered.load());
  Globals::UnlockSound();
  Other.join();
  Globals::UnlockSound(); // one more than was taken: nothing to give back, nothing happens
}

TEST(Globals, MIDIImportDefaults) {
  EXPECT_EQ(Globals::MIDIImportRowsPerBeat, 0);
  EXPECT_EQ(Globals::MIDIImportPatternSize, 0);
  EXPECT_FALSE(Globals::MIDIImportScan);
  EXPECT_FALSE(Globals::MIDIImportFullConvert);
}

TEST(Globals, TextAndPathCopies) {
  EXPECT_EQ(Globals::IntToStr(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(Globals::IntToStr(std::numeric_limits<int32_t>::max()), "2147483647");
  EXPECT_EQ(Globals::IntToStrZeroPad(7, 2), "07");
  EXPECT_EQ(Globals::StrToIntZero("$1F"), 31);
  EXPECT_EQ(Globals::StrToIntZero("12a"), 0);
  // Paths we build use '/', and nothing already in the text is converted.
  EXPECT_EQ(Globals::IncludeTrailingBackslash(""), "");
  EXPECT_EQ(Globals::IncludeTrailingBackslash("Plugins"), "Plugins/");
  EXPECT_EQ(Globals::IncludeTrailingBackslash("a/b/"), "a/b/");
  EXPECT_EQ(Globals::IncludeTrailingBackslash("a\\b"), "a\\b/");
  EXPECT_EQ(Globals::ExtractFileExt("dir.x/name"), "");
  EXPECT_EQ(Globals::ChangeFileExt("a.b\\c", ".d"), "a.b\\c.d");
  EXPECT_TRUE(Globals::WildcardMatch("SONG.IT", "*.IT"));
}

}  // namespace GlobalsTest
