// The low-latency output on the fake driver: sample types and their bytes,
// channel selection, the rate it renders at, failing driver calls, the buffer
// switch hand-over, the engine lock and the heard snapshot; and on a real JACK
// server, a song playing through it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "JackTestServer.h"
#include "foundation/QuvaGUIDTools.h"
#include "platform/FakeAudioDriver.h"
#include "platform/JackAudioDriver.h"
#include "playback/EngineTrackMixer.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "playback/output/EngineSoundWin32ASIO.h"
#include "song/EngineTrack.h"

namespace EngineSoundWin32ASIOTest {

namespace {

using namespace Platform;
using Bytes = std::vector<uint8_t>;

constexpr const char* FakeClass = "{0FA4E000-0000-4000-8000-000000000001}";

// Installs a fake driver class made from Setup; the last one made is kept
// for the test to look at (the output owns it).
struct TFakeInstall {
  TFakeAudioDriverSetup Setup;
  TFakeAudioDriver* Made = nullptr;

  TFakeInstall() {
    InstallAudioDriver({FakeClass, "Fake", "test", [this] {
                          auto Driver = std::make_unique<TFakeAudioDriver>(Setup);
                          Made = Driver.get();
                          return std::unique_ptr<TAudioDriver>(std::move(Driver));
                        }});
  }
  ~TFakeInstall() { UninstallAudioDriver(FakeClass); }
};

// An output on the fake driver with a mixer that has no song (it renders
// silence, which the writers turn into zero bytes over the fake's 0xEE fill).
struct TRig {
  TFakeInstall Fake;
  TEngineTrackMixer Mixer{nullptr};
  std::unique_ptr<TEngineSoundWin32ASIO> Output;

  TRig() {
    Output = std::make_unique<TEngineSoundWin32ASIO>(&Mixer);
    Output->RequestedDeviceGUID = FakeClass;
  }
  TFakeAudioDriver& Driver() { return *Fake.Made; }
  // Waits (a few seconds at most) until the rendering thread answered Count switches.
  bool WaitReady(int32_t Count) {
    for (int I = 0; I < 5000 && Driver().OutputReadyCalls.load() < Count; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Driver().OutputReadyCalls.load() >= Count;
  }
  bool HalfIs(int32_t Slot, int32_t Half, uint8_t Value) {
    const uint8_t* Data = Driver().HalfData(Slot, Half);
    for (int32_t I = 0; I < Driver().HalfBytes(Slot); ++I)
      if (Data[I] != Value) return false;
    return true;
  }
};

// Fields of a snapshot record, read by value (records have been packed).
template <class T>
T Field(T Value) {
  return Value;
}

Bytes Write(int32_t Type, std::vector<float> In) {
  const auto Format = TEngineSoundWin32ASIO::FormatOfSampleType(Type);
  if (Format.Writer == nullptr) return {};
  EngineFunctions::TEngineQuantizer Q;
  EngineFunctions::InitQuantizer(std::min(Format.Bits, 32), false, Q, 0.5f);
  Bytes Out(In.size() * static_cast<size_t>(AudioSampleBytes(Type)), 0xEE);
  Format.Writer(In.data(), Out.data(), static_cast<int32_t>(In.size()), Q);
  return Out;
}

} // namespace

// 0.5 and -0.25 in every sample type. The quantiser rounds half-way values to
// even: 0.5 x 32767 = 16383.5 gives 16384.
TEST(EngineSoundWin32ASIO, SampleTypesWriteTheirByteLayouts) {
  struct TCase {
    int32_t Type;
    int32_t Bits;
    bool Float;
    Bytes Expected;
  };
  const std::vector<TCase> Cases = {
      {astInt16LSB, 16, false, {0x00, 0x40, 0x00, 0xE0}},
      {astInt16MSB, 16, false, {0x40, 0x00, 0xE0, 0x00}},
      {astInt24LSB, 24, false, {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0}},
      {astInt24MSB, 24, false, {0x40, 0x00, 0x00, 0xE0, 0x00, 0x00}},
      {astInt32LSB, 32, false, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xE0}},
      {astInt32MSB, 32, false, {0x40, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00}},
      {astFloat32LSB, 32, true, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE}},
      {astFloat32MSB, 32, true, {0x3F, 0x00, 0x00, 0x00, 0xBE, 0x80, 0x00, 0x00}},
      {astFloat64LSB, 64, true, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF}},
      {astFloat64MSB, 64, true, {0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0xBF, 0xD0, 0, 0, 0, 0, 0, 0}},
      // Narrower values sign-extended in 32-bit containers.
      {astInt32LSB16, 16, false, {0x00, 0x40, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0xFF}},
      {astInt32MSB16, 16, false, {0x00, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0xE0, 0x00}},
      {astInt32LSB18, 18, false, {0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF}},
      {astInt32MSB18, 18, false, {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00}},
      {astInt32LSB20, 20, false, {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFE, 0xFF}},
      {astInt32MSB20, 20, false, {0x00, 0x04, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00}},
      {astInt32LSB24, 24, false, {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xE0, 0xFF}},
      {astInt32MSB24, 24, false, {0x00, 0x40, 0x00, 0x00, 0xFF, 0xE0, 0x00, 0x00}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    const auto Format = TEngineSoundWin32ASIO::FormatOfSampleType(C.Type);
    EXPECT_EQ(Format.Bits, C.Bits);
    EXPECT_EQ(Format.Float, C.Float);
    EXPECT_EQ(Write(C.Type, {0.5f, -0.25f}), C.Expected);
  }
  // Full scale stays inside each depth: the 24-bit range in a 32-bit container.
  EXPECT_EQ(Write(astInt32LSB24, {1.0f, -1.0f}), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x01, 0x00, 0x80, 0xFF}));
  for (int32_t Unknown : {5, 6, 7, 12, 15, 21, 23, 28, 32, -1})
    EXPECT_EQ(TEngineSoundWin32ASIO::FormatOfSampleType(Unknown).Writer, nullptr) << Unknown;
}

// The channels' sample types decide the output's depth (the last channel's);
// the mixer is given a depth its own conversion defines.
TEST(EngineSoundWin32ASIO, OpenTakesTheDepthOfTheDriversChannels) {
  struct TCase {
    std::vector<int32_t> Types;
    int32_t Bits;
    bool Float;
    int32_t MixerBits;
  };
  const std::vector<TCase> Cases = {
      {{astInt16LSB}, 16, false, 16},   {{astInt24MSB}, 24, false, 24},   {{astInt32LSB}, 32, false, 32},
      {{astFloat32LSB}, 32, true, 32},  {{astFloat64MSB}, 64, true, 32},  {{astInt32LSB18}, 18, false, 24},
      {{astInt32MSB20}, 20, false, 24}, {{astInt32LSB24}, 24, false, 24},
      {{astInt16LSB, astFloat32LSB}, 32, true, 32},
      // An unsupported type on the second channel leaves the first one's depth.
      {{astInt24LSB, 13}, 24, false, 24},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Types[0]);
    TRig Rig;
    Rig.Fake.Setup.SampleTypes = C.Types;
    ASSERT_TRUE(Rig.Output->Start());
    EXPECT_EQ(Rig.Output->Bits, C.Bits);
    EXPECT_EQ(Rig.Output->FloatOutput, C.Float);
    EXPECT_EQ(Rig.Output->RequestedBits, C.Bits);
    EXPECT_EQ(Rig.Mixer.Bits, C.MixerBits);
    EXPECT_EQ(Rig.Mixer.FloatOutput, C.Float);
    EXPECT_FALSE(Rig.Output->SettingsChanged());
    // Every supported channel is written; an unsupported one is left alone.
    Rig.Driver().Switch(0);
    ASSERT_TRUE(Rig.WaitReady(2)); // the open's probe and the switch
    Rig.Output->Lock();
    EXPECT_TRUE(Rig.HalfIs(0, 0, 0x00));
    if (C.Types.size() > 1) {
      EXPECT_EQ(Rig.HalfIs(1, 0, 0x00), C.Types[1] != 13);
    }
    EXPECT_TRUE(Rig.HalfIs(0, 1, 0xEE));
    Rig.Output->Unlock();
  }
}

TEST(EngineSoundWin32ASIO, AtMostTwoOutputsAreCreatedAndOneIsMono) {
  struct TCase {
    int32_t Outputs;
    int32_t Channels;
  };
  for (const TCase C : {TCase{8, 2}, TCase{2, 2}, TCase{1, 1}}) {
    SCOPED_TRACE(C.Outputs);
    TRig Rig;
    Rig.Fake.Setup.Outputs = C.Outputs;
    ASSERT_TRUE(Rig.Output->Start());
    EXPECT_EQ(Rig.Output->OutputCount, C.Outputs);
    EXPECT_EQ(Rig.Output->Channels, C.Channels);
    EXPECT_EQ(Rig.Mixer.OutputChannels, C.Channels);
    ASSERT_EQ(Rig.Driver().CreatedChannels(), C.Channels);
    for (int32_t I = 0; I < C.Channels; ++I) EXPECT_EQ(Rig.Driver().ChannelOfSlot(I), I);
    EXPECT_EQ(Rig.Output->BufferCount, 2);
    EXPECT_EQ(Rig.Output->BlockFrames, 256);
    EXPECT_EQ(Rig.Output->FramesPerBuffer, 256);
  }
  // No output at all: nothing to play.
  TRig Rig;
  Rig.Fake.Setup.Outputs = 0;
  EXPECT_FALSE(Rig.Output->Start());
  EXPECT_FALSE(Rig.Output->Driver);
}

// The mixer renders at the rate the driver really runs at: the requested rate
// when the driver takes it, the driver's own otherwise.
TEST(EngineSoundWin32ASIO, TheMixerRendersAtTheDriversActualRate) {
  struct TCase {
    double DriverRate;
    std::vector<double> Accepted; // empty: any rate above 0
    int32_t Requested;
    bool Opens;
    int32_t Rate;
    std::vector<double> SetCalls;
  };
  const std::vector<TCase> Cases = {
      {48000, {}, 44100, true, 44100, {44100}},
      {48000, {48000}, 44100, true, 48000, {}},
      {48000, {}, 48000, true, 48000, {}},
      {0, {}, 44100, true, 44100, {44100}},
      {96000, {}, 44100, true, 44100, {44100}},
      {96000, {96000}, 44100, true, 96000, {}},
      {22050, {22050, 88200}, 88200, true, 88200, {88200}},
      // No usable rate, and the fallback to 44100 Hz refused.
      {0, {48000}, 44100, false, 0, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.DriverRate);
    SCOPED_TRACE(C.Requested);
    TRig Rig;
    Rig.Fake.Setup.SampleRate = C.DriverRate;
    Rig.Fake.Setup.AcceptedRates = C.Accepted;
    Rig.Output->RequestedSampleRate = C.Requested;
    ASSERT_EQ(Rig.Output->Start(), C.Opens);
    if (!C.Opens) continue; // the driver is gone
    EXPECT_EQ(Rig.Driver().SetRateCalls, C.SetCalls);
    EXPECT_EQ(Rig.Driver().Setup.SampleRate, C.Rate);
    EXPECT_EQ(Rig.Output->DriverSampleRate, C.Rate);
    EXPECT_EQ(Rig.Output->SampleRate, C.Rate);
    EXPECT_EQ(Rig.Mixer.SampleRate, C.Rate);
    EXPECT_EQ(Rig.Output->RequestedSampleRate, C.Rate);
    EXPECT_EQ(Rig.Output->BufferLengthMs, 256 * 1000 / C.Rate);
  }
}

TEST(EngineSoundWin32ASIO, AFailingDriverCallReleasesTheDriver) {
  for (uint32_t Failure : {fafInit, fafGetChannels, fafGetBufferSize, fafGetSampleRate, fafCreateBuffers,
                           fafGetChannelInfo, fafGetLatencies, fafStart}) {
    SCOPED_TRACE(Failure);
    TRig Rig;
    Rig.Fake.Setup.Failures = Failure;
    EXPECT_FALSE(Rig.Output->Start());
    EXPECT_FALSE(Rig.Output->Opened);
    EXPECT_FALSE(Rig.Output->Driver);
    EXPECT_EQ(Rig.Output->GetPlayedSamples(), 0);
  }
  // A failing output-ready probe only says the driver lacks it.
  TRig Rig;
  Rig.Fake.Setup.Failures = fafOutputReady;
  ASSERT_TRUE(Rig.Output->Start());
  EXPECT_FALSE(Rig.Output->OutputReadySupported);
  // A class nobody installed.
  TEngineTrackMixer Mixer(nullptr);
  TEngineSoundWin32ASIO Output(&Mixer);
  Output.RequestedDeviceGUID = "{00000000-1111-2222-3333-444444444444}";
  EXPECT_FALSE(Output.Start());
}

TEST(EngineSoundWin32ASIO, OpenReportsTheDriverAndKeepsItsSettings) {
  TRig Rig;
  Rig.Fake.Setup.Name = "  Fake Driver\t";
  ASSERT_TRUE(Rig.Output->Start());
  EXPECT_EQ(Rig.Output->APIName, "ASIO");
  EXPECT_EQ(Rig.Output->DeviceName, "Fake Driver");
  EXPECT_EQ(Rig.Output->OutputLatency, 512);
  EXPECT_TRUE(Rig.Output->OutputReadySupported);
  EXPECT_TRUE(Rig.Driver().Started);
  EXPECT_EQ(QuvaGUIDTools::GUIDToString(Rig.Output->DriverClass), FakeClass);
  // Unchanged settings: a second open changes nothing.
  EXPECT_FALSE(Rig.Output->Open());
  EXPECT_EQ(Rig.Driver().StartCalls, 1);
  // Stop releases the driver; a new start makes a new one.
  Rig.Output->Stop();
  EXPECT_FALSE(Rig.Output->Opened);
  EXPECT_FALSE(Rig.Output->Driver);
  EXPECT_FALSE(Rig.Output->Close());
  ASSERT_TRUE(Rig.Output->Start());
  Rig.Driver().Switch(1);
  EXPECT_TRUE(Rig.WaitReady(2));
}

TEST(EngineSoundWin32ASIO, DriverMessagesAreAnswered) {
  struct TCase {
    int32_t Selector, Value;
    intptr_t Answer;
  };
  const std::vector<TCase> Cases = {
      {amSelectorSupported, 2, 1}, {amSelectorSupported, 3, 1}, {amSelectorSupported, 4, 0},
      {amSelectorSupported, 5, 1}, {amSelectorSupported, 6, 1}, {amSelectorSupported, 7, 1},
      {amSelectorSupported, 8, 1}, {amSelectorSupported, 1, 0}, {amEngineVersion, 0, 2},
      {amResetRequest, 0, 1},      {amBufferSizeChange, 0, 1},  {amResyncRequest, 0, 0},
      {amLatenciesChanged, 0, 1},  {amSupportsTimeInfo, 0, 1},  {amSupportsTimeCode, 0, 0},
      {99, 0, 0},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(TEngineSoundWin32ASIO::AsioMessage(C.Selector, C.Value, nullptr, nullptr), C.Answer)
        << C.Selector << " " << C.Value;
}

// The switch is rendered at the driver's position: the half's start frame and
// the frames handed over follow it.
TEST(EngineSoundWin32ASIO, ASwitchRendersTheNamedHalfAtTheDriversPosition) {
  TRig Rig;
  ASSERT_TRUE(Rig.Output->Start());
  Rig.Driver().SetSamplePosition(1000);
  Rig.Driver().Switch(1); // plays one more half: position 1256
  ASSERT_TRUE(Rig.WaitReady(2));
  Rig.Output->Lock();
  EXPECT_EQ(Rig.Output->Halves[1].StartFrame, 1256);
  EXPECT_EQ(Rig.Output->RenderedFrames, 1256 + 256);
  EXPECT_TRUE(Rig.HalfIs(0, 1, 0x00));
  EXPECT_TRUE(Rig.HalfIs(1, 1, 0x00));
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0xEE));
  Rig.Output->Unlock();

  // With time information; positions beyond 32 bits keep their low word.
  Rig.Driver().SwitchWithTime(0, (int64_t{5} << 32) + 64);
  ASSERT_TRUE(Rig.WaitReady(3));
  Rig.Output->Lock();
  EXPECT_EQ(Rig.Output->Halves[0].StartFrame, 64);
  EXPECT_EQ(Rig.Output->RenderedFrames, (int64_t{5} << 32) + 64 + 256);
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0x00));
  Rig.Output->Unlock();
}

TEST(EngineSoundWin32ASIO, TwoSwitchesBeforeTheThreadWakesRenderOnlyTheLastHalf) {
  TRig Rig;
  ASSERT_TRUE(Rig.Output->Start());
  // Holding the thread's own lock (not the counted engine lock) keeps it out.
  Rig.Output->ASIOThread->Lock();
  Rig.Driver().Switch(0);
  Rig.Driver().Switch(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Rig.Driver().OutputReadyCalls.load(), 1);
  Rig.Output->ASIOThread->Unlock();
  ASSERT_TRUE(Rig.WaitReady(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Rig.Output->Lock();
  EXPECT_EQ(Rig.Driver().OutputReadyCalls.load(), 2);
  EXPECT_TRUE(Rig.HalfIs(0, 1, 0x00));
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0xEE));
  EXPECT_EQ(Rig.Output->Halves[1].StartFrame, 512);
  Rig.Output->Unlock();
}

TEST(EngineSoundWin32ASIO, NothingRendersWhileTheEngineLockIsHeld) {
  TRig Rig;
  ASSERT_TRUE(Rig.Output->Start());
  Rig.Output->Lock();
  Rig.Driver().Switch(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Rig.Driver().OutputReadyCalls.load(), 1);
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0xEE));
  // The step itself, run under a counted lock: no render and no output-ready.
  TAudioTime Time;
  Time.Flags = atfSamplePositionValid;
  Rig.Output->FillBuffers(Time, 0);
  EXPECT_EQ(Rig.Driver().OutputReadyCalls.load(), 1);
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0xEE));
  Rig.Output->Unlock();
  // The switch waiting for the lock is rendered once it is free.
  ASSERT_TRUE(Rig.WaitReady(2));
  Rig.Output->Lock();
  EXPECT_TRUE(Rig.HalfIs(0, 0, 0x00));
  // Halves other than 0 and 1 are not rendered.
  Rig.Output->Unlock();
  Rig.Output->FillBuffers(Time, 2);
  EXPECT_EQ(Rig.Driver().OutputReadyCalls.load(), 2);
}

TEST(EngineSoundWin32ASIO, FlipStereoAndMonoChooseTheChannelBuffers) {
  TRig Stereo;
  ASSERT_TRUE(Stereo.Output->Start());
  Stereo.Output->Lock();
  Stereo.Output->ChooseChannelBuffers();
  EXPECT_EQ(Stereo.Output->ChannelBuffers[0], Stereo.Mixer.Buffers[0].data());
  EXPECT_EQ(Stereo.Output->ChannelBuffers[1], Stereo.Mixer.Buffers[1].data());
  Stereo.Mixer.FlipStereo = true;
  Stereo.Output->ChooseChannelBuffers();
  EXPECT_EQ(Stereo.Output->ChannelBuffers[0], Stereo.Mixer.Buffers[1].data());
  EXPECT_EQ(Stereo.Output->ChannelBuffers[1], Stereo.Mixer.Buffers[0].data());
  Stereo.Output->Unlock();
  Stereo.Output->Stop();

  // A mono device hears both sides, not just the left one.
  TRig Mono;
  Mono.Fake.Setup.Outputs = 1;
  ASSERT_TRUE(Mono.Output->Start());
  Mono.Output->Lock();
  Mono.Mixer.Buffers[0][3] = 0.5f;
  Mono.Mixer.Buffers[1][3] = -0.25f;
  Mono.Mixer.Buffers[1][4] = 1.0f;
  Mono.Output->ChooseChannelBuffers();
  EXPECT_EQ(Mono.Output->ChannelBuffers[0][3], 0.125f);
  EXPECT_EQ(Mono.Output->ChannelBuffers[0][4], 0.5f);
  Mono.Output->Unlock();
}

// The switch's time information crosses from the driver's thread whole: the
// reader never sees fields of two different switches.
TEST(EngineSoundWin32ASIO, SwitchTimeIsHandedOverWithoutTearing) {
  TEngineSoundWin32ASIOThread Thread(nullptr); // never started
  constexpr int64_t Count = 200000;
  std::atomic<bool> Done{false};
  std::thread Writer([&] {
    for (int64_t K = 1; K <= Count; ++K) {
      TAudioTime Time;
      Time.Flags = static_cast<uint32_t>(K);
      Time.SamplePosition = K;
      Time.SystemTime = 3 * K;
      Time.SampleRate = static_cast<double>(K);
      Thread.PostSwitch(Time, static_cast<int32_t>(K & 1));
    }
    Done.store(true);
  });
  int64_t Torn = 0, Reads = 0, Last = 0;
  bool Backwards = false;
  while (!Done.load() || Reads == 0) {
    TAudioTime Time;
    int32_t Index = -1;
    Thread.ReadSwitch(Time, Index);
    ++Reads;
    const int64_t K = Time.SamplePosition;
    if (K == 0) continue;
    if (Time.SystemTime != 3 * K || Time.Flags != static_cast<uint32_t>(K) || Time.SampleRate != K || Index != (K & 1))
      ++Torn;
    if (K < Last) Backwards = true;
    Last = K;
  }
  Writer.join();
  EXPECT_EQ(Torn, 0);
  EXPECT_FALSE(Backwards);
  TAudioTime Time;
  int32_t Index = -1;
  Thread.ReadSwitch(Time, Index);
  EXPECT_EQ(Time.SamplePosition, Count);
}

// The heard snapshot is searched over both halves at the driver's position.
TEST(EngineSoundWin32ASIO, TheHeardSnapshotFollowsTheDriversPosition) {
  TFakeInstall Fake;
  auto Song = PlayerSongs::MakeSong(ettXM, 2);
  Timelines::StartOnce(*Song);
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32ASIO Output(&Mixer);
  Output.RequestedDeviceGUID = FakeClass;
  ASSERT_TRUE(Output.Start());
  TFakeAudioDriver& Driver = *Fake.Made;

  // Freshly open: an all-zero record, and half 0.
  auto Copy = std::make_unique<TEngineTrackMixerSnapshot>();
  std::memset(Copy.get(), 0xAB, sizeof(*Copy));
  Output.Lock();
  EXPECT_TRUE(Output.CopySnapshot(*Copy));
  EXPECT_EQ(Field(Copy->MixerPosition), 0);
  EXPECT_EQ(Field(Copy->Playing), 0);
  EXPECT_EQ(Output.GetPlayingBufferIndex(), 0);
  EXPECT_EQ(Output.GetSongPosition(), 0);
  Output.Unlock();

  Driver.SwitchWithTime(0, 256);
  for (int I = 0; I < 5000 && Driver.OutputReadyCalls.load() < 2; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Driver.SwitchWithTime(1, 512);
  for (int I = 0; I < 5000 && Driver.OutputReadyCalls.load() < 3; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Driver.OutputReadyCalls.load(), 3);

  struct TCase {
    int64_t Played;
    int32_t Half;
  };
  Output.Lock();
  for (const TCase C : {TCase{256, 0}, TCase{400, 0}, TCase{512, 1}, TCase{700, 1}}) {
    SCOPED_TRACE(C.Played);
    Driver.SetSamplePosition(C.Played);
    EXPECT_EQ(Output.GetPlayedSamples(), C.Played);
    EXPECT_EQ(Output.GetPlayingBufferIndex(), C.Half);
    EXPECT_EQ(Output.GetPlayingBufferData(), &Output.Halves[static_cast<size_t>(C.Half)].Block);
    ASSERT_TRUE(Output.CopySnapshot(*Copy));
    EXPECT_EQ(Field(Copy->Playing), 1);
    // The snapshot heard last in the half: its time is not after the position.
    const int64_t T = Output.Halves[static_cast<size_t>(C.Half)].StartFrame + Copy->BlockFrame;
    EXPECT_LE(T, C.Played);
    EXPECT_EQ(Output.GetSamplesSinceSnapshot(), C.Played - T);
    EXPECT_EQ(Output.GetSongPosition(), static_cast<int32_t>(C.Played - T + Copy->MixerPosition));
  }
  Output.Unlock();
}

TEST(EngineSoundWin32ASIO, DestroyingAnOpenOutputStopsItsThreadAndDriver) {
  TFakeInstall Fake;
  TEngineTrackMixer Mixer(nullptr);
  {
    TEngineSoundWin32ASIO Output(&Mixer);
    EXPECT_EQ(TEngineSoundWin32ASIO::CurrentOutput.load(), &Output);
    Output.RequestedDeviceGUID = FakeClass;
    ASSERT_TRUE(Output.Start());
    Fake.Made->Switch(0);
    for (int I = 0; I < 5000 && Fake.Made->OutputReadyCalls.load() < 2; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(Output.ASIOThread->Running.load());
  }
  EXPECT_EQ(TEngineSoundWin32ASIO::CurrentOutput.load(), nullptr);
  // Never started: the thread ends behind its start gate.
  { TEngineSoundWin32ASIO Idle(&Mixer); }
  EXPECT_EQ(TEngineSoundWin32ASIO::CurrentOutput.load(), nullptr);
}

namespace {
size_t ThreadCount() {
  size_t Count = 0;
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)Entry;
    ++Count;
  }
  return Count;
}
} // namespace

// Starting, stopping and replacing the output leaves no thread behind.
TEST(EngineSoundWin32ASIO, SwitchingOutputsLeavesNoThreadBehind) {
  TFakeInstall Fake;
  TEngineTrackMixer Mixer(nullptr);
  const size_t Before = ThreadCount();
  for (int32_t Round = 0; Round < 3; ++Round) {
    auto Output = std::make_unique<TEngineSoundWin32ASIO>(&Mixer);
    Output->RequestedDeviceGUID = FakeClass;
    ASSERT_TRUE(Output->Start());
    Fake.Made->Switch(Round & 1);
    Output->Stop();
    ASSERT_TRUE(Output->Start());
    Output.reset(); // destroyed while open
  }
  EXPECT_EQ(ThreadCount(), Before);
}

// A song played through the JACK driver of a server of the test's own: the
// server's rate wins over the requested one, the frames delivered count up at
// that rate and the song moves on.
TEST(EngineSoundWin32ASIO, ASongPlaysThroughJack) {
  TJackTestServer Server(48000, 256);
  OMBRI_REQUIRE_JACK(Server);
  auto Song = PlayerSongs::MakeSong(ettXM, 2);
  Timelines::StartOnce(*Song);
  TEngineTrackMixer Mixer(Song.get());
  TEngineSoundWin32ASIO Output(&Mixer);
  Output.RequestedDeviceGUID = JackAudioDriverClassID;
  ASSERT_TRUE(Output.Start());
  EXPECT_EQ(Output.DeviceName, "JACK");
  EXPECT_EQ(Output.SampleRate, 48000);
  EXPECT_EQ(Mixer.SampleRate, 48000);
  EXPECT_EQ(Output.BlockFrames, 256);

  // The server's own frame count is the clock, not the wall: a loaded machine
  // slows the dummy backend and the rendering thread alike.
  TJackFrameCounter Counter;
  ASSERT_TRUE(Counter.Open());
  auto* Jack = static_cast<TJackAudioDriver*>(Output.Driver->Inner());
  ASSERT_TRUE(JackWaitFor([&] { return Jack->FramesFromHost() > 0; })) << "no rendered frame was played";
  int64_t Mixed0 = 0, Host0 = 0;
  const auto First = Counter.Read([&] {
    Output.Lock();
    const int64_t Played = Jack->FramesPlayed();
    Mixed0 = Mixer.RenderedFrames.load();
    Host0 = Jack->FramesFromHost();
    Output.Unlock();
    return Played;
  });
  ASSERT_TRUE(JackWaitFor([&] { return Counter.Frames() >= First.After + 24000; }));
  ASSERT_TRUE(JackWaitFor([&] { return Jack->FramesFromHost() >= Host0 + 24000; }))
      << "the rendered frames stopped reaching the server";
  int64_t Mixed1 = 0, HostFrames = 0, Position = 0;
  auto Heard = std::make_unique<TEngineTrackMixerSnapshot>();
  const auto Second = Counter.Read([&] {
    Output.Lock();
    const int64_t Played = Jack->FramesPlayed();
    Mixed1 = Mixer.RenderedFrames.load();
    EXPECT_TRUE(Output.CopySnapshot(*Heard));
    Position = Output.GetSongPosition();
    HostFrames = Jack->FramesFromHost();
    Output.Unlock();
    return Played;
  });

  // The driver counts the server's frames (give or take a period at either
  // end for the order of the clients within a cycle).
  EXPECT_GE(Second.Value - First.Value, Second.Before - First.After - 2 * 256);
  EXPECT_LE(Second.Value - First.Value, Second.After - First.Before + 2 * 256);
  // Every frame the mixer rendered is played from the driver's short queue:
  // the two counts differ by no more than what the queue and the half being
  // rendered hold.
  const int64_t Slack = (TJackAudioDriver::QueuePeriods + 2) * 256;
  EXPECT_NEAR(static_cast<double>(Mixed1 - Mixed0), static_cast<double>(HostFrames - Host0), static_cast<double>(Slack));
  // What is heard is the playing song, at a position near the device's.
  EXPECT_EQ(Field(Heard->Playing), 1);
  EXPECT_GT(Field(Heard->MixerPosition), 0);
  EXPECT_GT(Position, 0);
  // The heard position is the device's less the silence it played before
  // the first block came (the song's first render builds its tables). A
  // loaded machine may add silence later too, which the heard position
  // counts: it lies between the frames heard from the mixer and the device's.
  EXPECT_GE(Position, HostFrames - 4 * 256);
  EXPECT_LE(Position, Second.Value + 4 * 256);
  Output.Stop();
  EXPECT_FALSE(Output.Opened);
  // The client is gone from the server once stopped.
  jack_status_t Status{};
  jack_client_t* Probe = jack_client_open("ombri_check", JackNoStartServer, &Status);
  ASSERT_NE(Probe, nullptr);
  const char** Ports = jack_get_ports(Probe, "ombrivaster", nullptr, 0);
  EXPECT_EQ(Ports, nullptr);
  if (Ports != nullptr) jack_free(Ports);
  jack_client_close(Probe);
}

}  // namespace EngineSoundWin32ASIOTest
