// The wave output device: headers and their done flags, reset, the position counters, and the SDL2 backend on SDL's dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/WaveOutDevice.h"

namespace WaveOutDeviceTest {

using namespace Platform;

namespace {

// Drives a wave output device through its whole life: open, prepare, write, play, reset and close.
// Most tests run on a fake system whose clock moves only when the test advances it, so each
// position and done flag can be worked out beforehand; the last one waits on SDL in real time. The
// shared format has 4 bytes per frame, so a 400-byte buffer lasts 100 frames. The caller owns the
// headers and their bytes, and the device reports back by setting flags in those headers.
TWaveFormat Stereo16() {
  TWaveFormat F;
  F.FormatTag = wfPCM;
  F.Channels = 2;
  F.SamplesPerSec = 44100;
  F.BitsPerSample = 16;
  F.BlockAlign = 4;
  F.AvgBytesPerSec = 44100 * 4;
  return F;
}

// Keeps a header together with the memory it points at. Header.Data is the address of Bytes'
// storage, so Bytes must not be resized, and the object must outlive the device's use of the
// header. A copied TBuffer would have a header that still points at the first one's bytes.
struct TBuffer {
  std::vector<uint8_t> Bytes;
  TWaveHeader Header;
  TBuffer(uint32_t Size, uint8_t Fill) : Bytes(Size, Fill) {
    Header.Data = Bytes.data();
    Header.BufferLength = Size;
  }
};

} // namespace

TEST(WaveOutDevice, HeadersComeBackDoneInOrderAsTheClockPlaysThem) {
  TFakeWaveOutSystem System;
  System.Devices.push_back({"Fake", 2, woCapsSampleAccurate});
  std::unique_ptr<TWaveOutDevice> Device;
  ASSERT_EQ(System.Open(Device, woMapperDevice, Stereo16(), 0, 0), woOK);
  // The clock is moved through LastDevice and the results are read through Device, so both must
  // stand for the same open device.
  TFakeWaveOutDevice& Fake = *System.LastDevice;
  TBuffer A(400, 1), B(400, 2);

  // A header has to be prepared before it is written; the refused write leaves A free to be
  // prepared and queued normally below.
  EXPECT_EQ(Device->Write(A.Header), woUnprepared);
  ASSERT_EQ(Device->PrepareHeader(A.Header), woOK);
  ASSERT_EQ(Device->PrepareHeader(B.Header), woOK);
  ASSERT_EQ(Device->Write(A.Header), woOK);
  ASSERT_EQ(Device->Write(B.Header), woOK);
  // While A is queued it can be neither written a second time nor unprepared.
  EXPECT_EQ(Device->Write(A.Header), woStillPlaying);
  EXPECT_FALSE(A.Header.Flags & whDone);
  EXPECT_EQ(Device->UnprepareHeader(A.Header), woStillPlaying);

  // 99 frames leave A one frame short; the 100th hands it back, B still plays;
  // the clock stops where the written bytes end.
  const struct {
    uint32_t Advance;
    bool ADone, BDone;
  } Steps[] = {{99, false, false}, {1, true, false}, {99, true, false}, {1, true, true}, {50, true, true}};
  uint32_t Total = 0;
  for (const auto& S : Steps) {
    Fake.Advance(S.Advance);
    // Both buffers together hold 800 / 4 = 200 frames. The last step asks for 50 more, and the
    // position has to stay at 200.
    Total = std::min(Total + S.Advance, 200u);
    ASSERT_EQ(Device->UpdateDoneFlags(), woOK);
    EXPECT_EQ(bool(A.Header.Flags & whDone), S.ADone) << "after " << S.Advance;
    EXPECT_EQ(bool(B.Header.Flags & whDone), S.BDone) << "after " << S.Advance;
    uint32_t Position = 0;
    ASSERT_EQ(Device->GetPosition(TWaveTimeFormat::Samples, Position), woOK);
    EXPECT_EQ(Position, Total);
  }
  // The same call was refused while A was queued; with the header done it succeeds and clears
  // whPrepared.
  EXPECT_EQ(Device->UnprepareHeader(A.Header), woOK);
  EXPECT_FALSE(A.Header.Flags & whPrepared);
  // resize keeps the 400 ones and fills only the added half with twos, which gives A's bytes
  // followed by B's.
  std::vector<uint8_t> Expected(400, 1);
  Expected.resize(800, 2);
  EXPECT_EQ(Fake.TakePlayed(), Expected);
}

TEST(WaveOutDevice, ResetOnAStalledDeviceHandsEveryHeaderBackAndZeroesThePosition) {
  TFakeWaveOutSystem System;
  std::unique_ptr<TWaveOutDevice> Device;
  ASSERT_EQ(System.Open(Device, woMapperDevice, Stereo16(), 0, 0), woOK);
  TBuffer A(4000, 1), B(4000, 2);
  for (TBuffer* X : {&A, &B}) {
    Device->PrepareHeader(X->Header);
    Device->Write(X->Header);
  }
  // Ten frames are 40 of A's 4000 bytes, so playing alone cannot have finished either header; the
  // done flags below come from Reset.
  System.LastDevice->Advance(10);
  ASSERT_EQ(Device->Reset(), woOK);
  EXPECT_TRUE(A.Header.Flags & whDone);
  EXPECT_TRUE(B.Header.Flags & whDone);
  EXPECT_EQ(Device->UnprepareHeader(A.Header), woOK);
  EXPECT_EQ(Device->UnprepareHeader(B.Header), woOK);
  // Starts away from zero, so the 0 expected below must have been written by GetPosition.
  uint32_t Position = 99;
  Device->GetPosition(TWaveTimeFormat::Bytes, Position);
  EXPECT_EQ(Position, 0u);
  ASSERT_EQ(Device->Close(), woOK);
  // The object still exists after Close, but the handle is gone: closing again or writing is
  // answered with woInvalidHandle.
  EXPECT_EQ(Device->Close(), woInvalidHandle);
  EXPECT_EQ(Device->Write(A.Header), woInvalidHandle);
}

// The two counters wrap independently. Samples are the frames modulo 134217727, bytes are the
// frames times 4 modulo 2^32. For 1073741924 frames that is 1073741924 - 8 x 134217727 = 108
// samples, and 4294967696 - 4294967296 = 400 bytes.
TEST(WaveOutDevice, TheFrameCounterWrapsAt134217727AndTheByteCounterAt2To32) {
  const struct {
    uint64_t Frames;
    uint32_t Samples, Bytes;
  } Cases[] = {
      {134217726, 134217726, 536870904u},
      {134217727, 0, 536870908u},
      {134217727 + 500, 500, 536872908u},
      {1073741823, 1073741823u % 134217727u, 4294967292u},
      {1073741824 + 100, (1073741824u + 100u) % 134217727u, 400},
  };
  for (const auto& C : Cases) {
    // A fresh system for each case keeps the skipped frames from adding up.
    TFakeWaveOutSystem System;
    std::unique_ptr<TWaveOutDevice> Device;
    ASSERT_EQ(System.Open(Device, woMapperDevice, Stereo16(), 0, 0), woOK);
    System.LastDevice->SkipCounter(C.Frames);
    uint32_t Samples = 0, Bytes = 0;
    Device->GetPosition(TWaveTimeFormat::Samples, Samples);
    Device->GetPosition(TWaveTimeFormat::Bytes, Bytes);
    EXPECT_EQ(Samples, C.Samples) << C.Frames;
    EXPECT_EQ(Bytes, C.Bytes) << C.Frames;
  }
}

TEST(WaveOutDevice, TheFakeSystemAnswersAsTold) {
  TFakeWaveOutSystem System;
  System.Devices.push_back({"One", 2, 0});
  TWaveOutCaps Caps;
  EXPECT_EQ(System.GetDeviceCaps(0, Caps), woOK);
  EXPECT_EQ(Caps.ProductName, "One");
  EXPECT_EQ(System.GetDeviceCaps(1, Caps), woBadDevice);
  // The scripted result answers the first Open only; the second succeeds. The flags of both calls
  // are recorded, those of the failed one included.
  System.OpenResults = {woSync};
  std::unique_ptr<TWaveOutDevice> Device;
  EXPECT_EQ(System.Open(Device, 0, Stereo16(), 0, 0), woSync);
  EXPECT_EQ(System.Open(Device, 0, Stereo16(), woOpenAllowSync, 0), woOK);
  EXPECT_EQ(System.OpenFlagsSeen, (std::vector<uint32_t>{0, woOpenAllowSync}));
}

// SDL's dummy driver plays in real time without a sound card.
TEST(WaveOutDeviceSDL, PlaysQueuedBuffersOnTheDummyDriver) {
  // The last argument 0 keeps a driver already chosen in the environment. The variable is set
  // before the SDL system exists, so that SDL finds it when it picks its driver.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TSDLWaveOutSystem System;
  TWaveOutCaps Caps;
  ASSERT_EQ(System.GetDeviceCaps(woMapperDevice, Caps), woOK);
  EXPECT_TRUE(Caps.Support & woCapsSampleAccurate);

  TWaveFormat Odd = Stereo16();
  Odd.BitsPerSample = 20;
  // Two channels of 20 bits make 40 bits, or 5 bytes, so the block size agrees with the depth and
  // the depth itself is what gets refused.
  Odd.BlockAlign = 5;
  std::unique_ptr<TWaveOutDevice> Device;
  EXPECT_EQ(System.Open(Device, woMapperDevice, Odd, 0, 0), woBadFormat);
  EXPECT_EQ(System.Open(Device, 1000, Stereo16(), 0, 0), woBadDevice);

  TWaveFormat Wide = Stereo16();
  Wide.BitsPerSample = 24;
  Wide.BlockAlign = 6;
  for (const TWaveFormat& Format : {Stereo16(), Wide}) {
    ASSERT_EQ(System.Open(Device, woMapperDevice, Format, 0, 0), woOK);
    // 2048 frames take 8192 bytes at 16 bits and 12288 at 24 bits, and last about 46 ms in both
    // formats. The position expected below is therefore the same for both.
    TBuffer A(Format.BlockAlign * 2048, 0);
    Device->PrepareHeader(A.Header);
    ASSERT_EQ(Device->Write(A.Header), woOK);
    uint32_t Position = 0;
    // SDL's device thread plays in its own time: wait by the wall clock, long
    // enough for a loaded machine.
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The time limit turns a device that never finishes into a failed expectation instead of an
    // endless loop.
    while (!(A.Header.Flags & whDone) && std::chrono::steady_clock::now() < Limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Device->UpdateDoneFlags();
    }
    EXPECT_TRUE(A.Header.Flags & whDone);
    Device->GetPosition(TWaveTimeFormat::Samples, Position);
    EXPECT_EQ(Position, 2048u);
    EXPECT_EQ(Device->Close(), woOK);
    Device.reset();
  }
}

}  // namespace WaveOutDeviceTest
