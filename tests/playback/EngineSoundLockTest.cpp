// The engine lock of the audio output: counted, re-entrant, excluding other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/output/EngineSound.h"

namespace EngineSoundLockTest {

TEST(EngineSoundLock, NestsAndCountsAndIgnoresUnmatchedUnlock) {
  TEngineSound sound;
  sound.Unlock(); // unmatched: harmless
  EXPECT_EQ(sound.GetLockCount(), 0);
  sound.Lock();
  sound.Lock();
  EXPECT_EQ(sound.GetLockCount(), 2);

  std::atomic<bool> entered{false};
  std::thread other([&] {
    sound.Unlock(); // holds no entry: must not release ours
    sound.Lock();
    entered = true;
    sound.Unlock();
  });
  sound.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load()) << "one Unlock of two must keep the lock";
  EXPECT_EQ(sound.GetLockCount(), 1);
  sound.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(sound.GetLockCount(), 0);
}

}  // namespace EngineSoundLockTest
