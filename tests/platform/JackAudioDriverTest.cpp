// The JACK driver against a real server of the test's own (jackd, dummy backend).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "JackTestServer.h"
#include "platform/AudioDriver.h"
#include "platform/JackAudioDriver.h"

namespace JackAudioDriverTest {

namespace {

using namespace Platform;

// A minimal host: its thread fills the half named by the last switch with a
// constant per channel and answers with OutputReady.
struct TTestHost {
  TAudioDriver* Driver = nullptr;
  TAudioBufferInfo Infos[2];
  int32_t Frames = 0;
  std::atomic<uint32_t> Pending{0};
  std::atomic<int32_t> Half{0};
  std::atomic<int64_t> LastPosition{-1};
  std::atomic<bool> Quit{false};
  std::thread Thread;

  void Run() {
    while (!Quit.load()) {
      Pending.wait(0);
      if (Quit.load()) break;
      Pending.store(0);
      const int32_t H = Half.load();
      for (int32_t I = 0; I < Frames; ++I) {
        static_cast<float*>(Infos[0].Buffers[H])[I] = 0.25f;
        static_cast<float*>(Infos[1].Buffers[H])[I] = -0.5f;
      }
      Driver->OutputReady();
    }
  }
  void Stop() {
    Quit.store(true);
    Pending.store(1);
    Pending.notify_one();
    if (Thread.joinable()) Thread.join();
  }
};

TTestHost* Host = nullptr;

TAudioTime* OnSwitchTime(TAudioTime* Time, int32_t Index, int32_t) {
  Host->LastPosition.store(Time->SamplePosition);
  Host->Half.store(Index);
  Host->Pending.store(1);
  Host->Pending.notify_one();
  return nullptr;
}
void OnSwitch(int32_t, int32_t) {}
void OnRate(double) {}
intptr_t OnMessage(int32_t Selector, int32_t, void*, double*) { return Selector == amSupportsTimeInfo ? 1 : 0; }

// A second client that takes our two ports in and counts the frames that carry
// the host's values.
struct TCapture {
  jack_client_t* Client = nullptr;
  jack_port_t* In[2] = {};
  std::atomic<int64_t> HostFrames{0};

  // The server runs our client before this one in each cycle and orders the
  // two through its shared memory, which a race checker cannot see.
  __attribute__((no_sanitize("thread"))) static int Process(jack_nframes_t Frames, void* Self) {
    auto* C = static_cast<TCapture*>(Self);
    auto* L = static_cast<const float*>(jack_port_get_buffer(C->In[0], Frames));
    auto* R = static_cast<const float*>(jack_port_get_buffer(C->In[1], Frames));
    int64_t Count = 0;
    for (jack_nframes_t I = 0; I < Frames; ++I) Count += (L[I] == 0.25f && R[I] == -0.5f) ? 1 : 0;
    C->HostFrames.fetch_add(Count);
    return 0;
  }
  bool Open() {
    jack_status_t Status{};
    Client = jack_client_open("ombri_capture", JackNoStartServer, &Status);
    if (Client == nullptr) return false;
    In[0] = jack_port_register(Client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    In[1] = jack_port_register(Client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(Client, &TCapture::Process, this);
    return jack_activate(Client) == 0;
  }
  ~TCapture() {
    if (Client) {
      jack_deactivate(Client);
      jack_client_close(Client);
    }
  }
};

} // namespace

TEST(JackAudioDriver, WithoutAServerInitFailsAndNothingIsStarted) {
  setenv("JACK_DEFAULT_SERVER", "ombri_no_such_server", 1);
  auto Driver = NewJackAudioDriver();
  EXPECT_EQ(Driver->Init(nullptr), 0);
  int32_t In = -1, Out = -1;
  EXPECT_EQ(Driver->GetChannels(In, Out), AudioNotPresent);
  EXPECT_EQ(Driver->Start(), AudioNotPresent);
  unsetenv("JACK_DEFAULT_SERVER");
}

TEST(JackAudioDriver, PlaysTheHostsHalvesAtTheServersRate) {
  TJackTestServer Server(48000, 256);
  OMBRI_REQUIRE_JACK(Server);

  auto Made = CreateAudioDriver(JackAudioDriverClassID);
  ASSERT_TRUE(Made);
  auto* Driver = static_cast<TJackAudioDriver*>(Made.get());
  ASSERT_EQ(Driver->Init(nullptr), 1);

  // The server's rate and period are the driver's; other rates are refused.
  int32_t In = 0, Out = 0, Min = 0, Max = 0, Preferred = 0, Granularity = 0;
  double Rate = 0;
  ASSERT_EQ(Driver->GetChannels(In, Out), AudioOK);
  EXPECT_EQ(In, 0);
  EXPECT_EQ(Out, 2);
  ASSERT_EQ(Driver->GetBufferSize(Min, Max, Preferred, Granularity), AudioOK);
  EXPECT_EQ(Preferred, 256);
  ASSERT_EQ(Driver->GetSampleRate(Rate), AudioOK);
  EXPECT_EQ(Rate, 48000.0);
  EXPECT_EQ(Driver->CanSampleRate(48000.0), AudioOK);
  EXPECT_EQ(Driver->CanSampleRate(44100.0), AudioNoClock);
  EXPECT_EQ(Driver->SetSampleRate(44100.0), AudioNoClock);
  TAudioChannelInfo Info;
  Info.Channel = 1;
  ASSERT_EQ(Driver->GetChannelInfo(Info), AudioOK);
  EXPECT_EQ(Info.SampleType, astFloat32LSB);

  TTestHost TheHost;
  Host = &TheHost;
  TheHost.Driver = Driver;
  TheHost.Frames = Preferred;
  TheHost.Infos[1].Channel = 1;
  const TAudioCallbacks Callbacks{&OnSwitch, &OnRate, &OnMessage, &OnSwitchTime};
  ASSERT_EQ(Driver->CreateBuffers(TheHost.Infos, 2, Preferred, &Callbacks), AudioOK);
  // An answer before any switch carries nothing.
  EXPECT_EQ(Driver->OutputReady(), AudioOK);
  TheHost.Thread = std::thread([&] { TheHost.Run(); });

  TCapture Capture;
  ASSERT_TRUE(Capture.Open());
  ASSERT_EQ(Driver->Start(), AudioOK);
  const std::string Name = Driver->ClientName();
  ASSERT_EQ(jack_connect(Capture.Client, (Name + ":out_1").c_str(), "ombri_capture:in_1"), 0);
  ASSERT_EQ(jack_connect(Capture.Client, (Name + ":out_2").c_str(), "ombri_capture:in_2"), 0);

  // The server's own frame count is the clock: a loaded machine slows the
  // dummy backend and the host thread alike, and changes none of what follows.
  TJackFrameCounter Counter;
  ASSERT_TRUE(Counter.Open());
  ASSERT_TRUE(JackWaitFor([&] { return Driver->FramesFromHost() > 0; })) << "the host's answers never played";
  int64_t Stamp0 = 0, Stamp1 = 0;
  const auto Read = [&](int64_t& Stamp) {
    int64_t Position = 0;
    EXPECT_EQ(Driver->GetSamplePosition(Position, Stamp), AudioOK);
    return Position;
  };
  const auto First = Counter.Read([&] { return Read(Stamp0); });
  const int64_t Host0 = Driver->FramesFromHost();
  // Half a second of the server's frames, and as many from the host.
  ASSERT_TRUE(JackWaitFor([&] { return Counter.Frames() >= First.After + 24000; }));
  ASSERT_TRUE(JackWaitFor([&] { return Driver->FramesFromHost() >= Host0 + 24000; }))
      << "the host's halves stopped reaching the server";
  const auto Second = Counter.Read([&] { return Read(Stamp1); });

  // The position counts the server's frames, in whole periods: as many as the
  // server ran between the two reads, give or take a period at either end for
  // the order of the two clients within a cycle.
  EXPECT_EQ(Second.Value % 256, 0);
  EXPECT_GE(Second.Value - First.Value, Second.Before - First.After - 2 * 256);
  EXPECT_LE(Second.Value - First.Value, Second.After - First.Before + 2 * 256);
  EXPECT_GT(Stamp1, Stamp0);
  // What came from the host reached the other client with the host's values.
  EXPECT_LE(Driver->FramesFromHost(), Driver->FramesPlayed());
  EXPECT_GT(Capture.HostFrames.load(), 0);
  // A switch names the frame at which its half will start to play: never in the past.
  EXPECT_GE(TheHost.LastPosition.load(), First.Value);

  EXPECT_EQ(Driver->Stop(), AudioOK);
  const int64_t Stopped = Driver->FramesPlayed();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Driver->FramesPlayed(), Stopped);
  TheHost.Stop();
  EXPECT_EQ(Driver->DisposeBuffers(), AudioOK);
  Host = nullptr;
}

}  // namespace JackAudioDriverTest
