// The looping-ring sound device: locked regions, the play cursor, device GUIDs, and the SDL2 backend on SDL's dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/DirectSoundDevice.h"

namespace DirectSoundDeviceTest {

using namespace Platform;

namespace {

// Steps a fake looping ring by hand with Advance and SetCursor, so cursor positions and played
// bytes can be checked exactly. The GUID tests then cover how a device name becomes an identifier
// and how Create uses it to choose a device. The last test runs a real SDL ring, which moves in
// its own time and can only be polled. The rings use the format built here, with a frame of 4
// bytes, so a cursor of 8 means two frames.
TWaveFormat Stereo16() {
  TWaveFormat F;
  F.Channels = 2;
  F.SamplesPerSec = 44100;
  F.BitsPerSample = 16;
  F.BlockAlign = 4;
  F.AvgBytesPerSec = 44100 * 4;
  return F;
}

} // namespace

TEST(DirectSoundRing, LockGivesOneRegionOrTwoWhenTheRangeWraps) {
  TFakeDirectSoundRing Ring(Stereo16(), 1000);
  // A range past the end is split: 300 bytes from 800 in a ring of 1000 give 200 up to the end and
  // 100 from the start. The entire-buffer flag overrides both offset and length, so 900 and 5
  // still lock all 1000 bytes from 0. An offset equal to the ring size or a length above it is
  // refused.
  const struct {
    uint32_t Offset, Bytes, Flags;
    uint32_t Result, First, Bytes1, Bytes2;
  } Cases[] = {
      {0, 1000, 0, dsOK, 0, 1000, 0},
      {200, 300, 0, dsOK, 200, 300, 0},
      {800, 300, 0, dsOK, 800, 200, 100},
      {900, 5, dsbLockEntireBuffer, dsOK, 0, 1000, 0},
      {1000, 4, 0, dsErrInvalidParameter, 0, 0, 0},
      {0, 1004, 0, dsErrInvalidParameter, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    uint8_t *R1 = nullptr, *R2 = nullptr;
    uint32_t N1 = 0, N2 = 0;
    ASSERT_EQ(Ring.Lock(C.Offset, C.Bytes, R1, N1, R2, N2, C.Flags), C.Result) << C.Offset;
    EXPECT_EQ(N1, C.Bytes1);
    EXPECT_EQ(N2, C.Bytes2);
    if (C.Result != dsOK) continue;
    // Stepping back by the expected offset gives the ring's base, which a wrapped second region
    // must equal; without a wrap that pointer must be null.
    uint8_t* Start = R1 - C.First;
    EXPECT_EQ(R2, C.Bytes2 ? Start : nullptr);
    EXPECT_EQ(Ring.Unlock(R1, N1, R2, N2), dsOK);
  }
  // Each successful lock above was already released, so this unlock has nothing to match and must
  // be refused.
  EXPECT_EQ(Ring.Unlock(nullptr, 0, nullptr, 0), dsErrInvalidCall);
}

TEST(DirectSoundRing, TheCursorLoopsOverTheRingOnlyWhilePlaying) {
  TFakeDirectSoundRing Ring(Stereo16(), 16);
  uint8_t *R1, *R2;
  uint32_t N1, N2;
  ASSERT_EQ(Ring.Lock(0, 16, R1, N1, R2, N2, 0), dsOK);
  // The bytes run from 1 to 16, so none can be mistaken for the zeros of silence and each shows
  // its place in the ring.
  for (uint32_t I = 0; I < 16; ++I) R1[I] = static_cast<uint8_t>(I + 1);
  Ring.Unlock(R1, N1, R2, N2);
  // 99 lies outside the 16-byte ring, so reading 0 later proves that the call wrote the cursor.
  uint32_t Play = 99, Write = 99;
  Ring.Advance(2); // stopped: silence, the cursor stays
  Ring.GetCurrentPosition(Play, Write);
  EXPECT_EQ(Play, 0u);
  Ring.Play(0, 0, dsbPlayLooping);
  Ring.Advance(3);
  Ring.Advance(3); // wraps: 6 frames of a 4-frame ring
  Ring.GetCurrentPosition(Play, Write);
  EXPECT_EQ(Play, 8u);
  // The two stopped frames give 8 zero bytes. The six playing frames give 24 bytes, the whole ring
  // and then its first 8 again, which leaves the cursor at 24 mod 16 = 8.
  std::vector<uint8_t> Expected(8, 0);
  for (uint32_t I = 0; I < 24; ++I) Expected.push_back(static_cast<uint8_t>(I % 16 + 1));
  EXPECT_EQ(Ring.TakePlayed(), Expected);
  // Positions past the end are reduced to the ring: 20 mod 16 = 4.
  Ring.SetCursor(20);
  Ring.GetCurrentPosition(Play, Write);
  EXPECT_EQ(Play, 4u);
}

TEST(DirectSoundGUID, DerivedFromTheNameStablyAndDistinctly) {
  const TGUID A = SoundGUIDFromName("Built-in Audio Analog Stereo");
  EXPECT_EQ(A, SoundGUIDFromName("Built-in Audio Analog Stereo"));
  // The extra number separates devices that report the same name.
  EXPECT_NE(A, SoundGUIDFromName("Built-in Audio Analog Stereo", 1));
  EXPECT_NE(A, SoundGUIDFromName("Built-in Audio Digital Stereo"));
  EXPECT_FALSE(SoundGUIDFromName("").IsZero());
  // The top four bits of D3 hold the UUID version, 5 for name-based, and the top two bits of D4[0]
  // must be binary 10, the standard variant.
  EXPECT_EQ(A.D3 >> 12, 5);
  EXPECT_EQ(A.D4[0] & 0xC0, 0x80);
  // Settings keep the GUID: the derivation must not change between versions.
  const TGUID Known = SoundGUIDFromName("Disk");
  EXPECT_EQ(Known.D1, 0xC98B3FC9u);
}

TEST(DirectSoundFake, UnknownGUIDsFailAndTheZeroGUIDIsTheDefaultDevice) {
  TFakeDirectSoundSystem System;
  System.Devices.push_back({SoundGUIDFromName("A"), "A"});
  std::unique_ptr<TDirectSoundDevice> Device;
  const TGUID Unknown = SoundGUIDFromName("B"), Zero{};
  EXPECT_EQ(System.Create(&Unknown, Device), dsErrNoDriver);
  EXPECT_EQ(System.Create(&Zero, Device), dsOK);
  EXPECT_TRUE(System.LastWasDefault);
  EXPECT_EQ(System.Create(&System.Devices[0].Guid, Device), dsOK);
  EXPECT_FALSE(System.LastWasDefault);
  // The second successful Create replaced the first device in this pointer; releasing the last one
  // must bring the live count to zero.
  Device.reset();
  EXPECT_EQ(System.LiveObjects.load(), 0);
}

TEST(DirectSoundSDL, EnumeratesAndPlaysTheRingOnTheDummyDriver) {
  // Must run before SDL starts its audio. The final 0 keeps a driver already chosen in the
  // environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TSDLDirectSoundSystem System;
  std::vector<std::pair<bool, std::string>> Seen;
  // The callback captures nothing, so the list reaches it through the context pointer.
  ASSERT_EQ(System.Enumerate(
                [](const TGUID* G, const std::string& Name, const std::string&, void* Context) {
                  static_cast<decltype(Seen)*>(Context)->emplace_back(G != nullptr, Name);
                  return true;
                },
                &Seen),
            dsOK);
  ASSERT_FALSE(Seen.empty());
  EXPECT_FALSE(Seen[0].first); // the default device comes first, without a GUID

  std::unique_ptr<TDirectSoundDevice> Device;
  const TGUID Unknown = SoundGUIDFromName("no such device");
  EXPECT_EQ(System.Create(&Unknown, Device), dsErrNoDriver);
  ASSERT_EQ(System.Create(nullptr, Device), dsOK);
  const TWaveFormat Format = Stereo16();
  // Declared after the device, so the ring is destroyed first even when a failed assertion leaves
  // the test early.
  std::unique_ptr<TDirectSoundBuffer> Ring;
  TWaveFormat Odd = Format;
  Odd.BitsPerSample = 18;
  EXPECT_EQ(Device->CreateSoundBuffer({0, 4096, &Odd}, Ring), dsErrBadFormat);
  // 4096 frames of 4 bytes, about 93 ms at 44100 Hz before the cursor wraps.
  ASSERT_EQ(Device->CreateSoundBuffer({dsbExactCursor, 4096 * 4, &Format}, Ring), dsOK);
  ASSERT_EQ(Ring->Play(0, 0, dsbPlayLooping), dsOK);
  uint32_t Play = 0, Write = 0;
  // SDL's device thread plays in its own time: wait by the wall clock, long
  // enough for a loaded machine.
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Play == 0 && std::chrono::steady_clock::now() < Limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Ring->GetCurrentPosition(Play, Write);
  }
  EXPECT_GT(Play, 0u);
  EXPECT_EQ(Play % 4, 0u);
  EXPECT_EQ(Ring->Stop(), dsOK);
  Ring.reset();
  Device.reset();
}

}  // namespace DirectSoundDeviceTest
