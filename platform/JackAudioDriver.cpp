// The low-latency driver over a JACK client.
#include "platform/JackAudioDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Platform {

namespace {

// The steady clock never runs backwards, so successive time stamps stay in order; they are not the
// time of day.
int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// libjack reports a missing server on the console; asking for a server that is
// not there is an ordinary answer here.
void Quiet(const char*) {}

} // namespace

std::unique_ptr<TAudioDriver> NewJackAudioDriver() {
  // The static runs its initialiser once, on the first call. libjack keeps these handlers for the
  // whole process, so they have to be set before Init tries to open a client.
  static const bool Silenced = [] {
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
    return true;
  }();
  (void)Silenced;
  return std::make_unique<TJackAudioDriver>();
}

TJackAudioDriver::~TJackAudioDriver() { Close(); }

// Does nothing without a client, so Init can call it after a partial set-up and the destructor can
// call it at any time. The callback is stopped before the client it uses is closed.
void TJackAudioDriver::Close() {
  if (Client == nullptr) return;
  if (Active) jack_deactivate(Client);
  Active = false;
  jack_client_close(Client);
  Client = nullptr;
}

int32_t TJackAudioDriver::Init(void*) {
  // A repeated Init keeps the open client, with its ports and buffers.
  if (Client != nullptr) return 1;
  jack_status_t Status{};
  // Never starts a server: without one the driver is simply not there.
  Client = jack_client_open("ombrivaster", JackNoStartServer, &Status);
  if (Client == nullptr) {
    Error = "No JACK server is running";
    return 0;
  }
  // Rate and Period are read once here; buffer sizes, latencies and rate checks all rest on these
  // values.
  Rate = static_cast<int32_t>(jack_get_sample_rate(Client));
  Period = static_cast<int32_t>(jack_get_buffer_size(Client));
  for (int32_t I = 0; I < Channels; ++I) {
    const std::string Name = "out_" + std::to_string(I + 1);
    Ports[I] = jack_port_register(Client, Name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  // JACK takes a process callback only while the client is inactive, so it is set here, before
  // Start. On failure Close resets Client to null, and later calls such as Start answer
  // AudioNotPresent.
  if (Ports[0] == nullptr || Ports[1] == nullptr || Rate <= 0 || Period <= 0 ||
      jack_set_process_callback(Client, &TJackAudioDriver::ProcessCallback, this) != 0) {
    Error = "The JACK client could not be set up";
    Close();
    return 0;
  }
  return 1;
}

std::string TJackAudioDriver::ClientName() const {
  return Client != nullptr ? std::string(jack_get_client_name(Client)) : std::string();
}

void TJackAudioDriver::GetDriverName(char* Name) { CopyText(Name, "JACK", 32); }

void TJackAudioDriver::GetErrorMessage(char* Text) { CopyText(Text, Error, 124); }

int32_t TJackAudioDriver::Start() {
  // CreateBuffers must come first, as SlotCount stays 0 until it succeeds.
  if (Client == nullptr || SlotCount == 0) return AudioNotPresent;
  if (Active) return AudioOK;
  // Reset before activation, while no callback runs. The first cycle then counts only its own
  // frames, not the time spent stopped.
  ClockStarted = false;
  // Armed has to be set before activation, because cycles may begin before jack_activate returns.
  // The release pairs with the acquire in Process, so that thread sees the finished buffers and
  // callbacks.
  Armed.store(true, std::memory_order_release);
  if (jack_activate(Client) != 0) {
    Armed.store(false);
    return AudioHardwareFault;
  }
  Active = true;
  // Connect to the first physical playback ports, when the server has any.
  if (const char** Targets = jack_get_ports(Client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsPhysical | JackPortIsInput)) {
    // The list ends with a null, so a server with one playback port gets only out_1 connected.
    // Connecting needs an active client, and Start succeeds even if a connection fails.
    for (int32_t I = 0; I < Channels && Targets[I] != nullptr; ++I)
      jack_connect(Client, jack_port_name(Ports[I]), Targets[I]);
    jack_free(Targets);
  }
  return AudioOK;
}

int32_t TJackAudioDriver::Stop() {
  if (Client == nullptr) return AudioNotPresent;
  // Returns once the process callback has left for good.
  if (Active) jack_deactivate(Client);
  Active = false;
  // The acquire load that follows pairs with the release at the end of Process, which makes the
  // last cycle's writes visible here before the buffers are reused.
  Armed.store(false, std::memory_order_relaxed);
  (void)Cycles.load(std::memory_order_acquire);
  return AudioOK;
}

int32_t TJackAudioDriver::GetChannels(int32_t& Inputs, int32_t& Outputs) {
  if (Client == nullptr) return AudioNotPresent;
  Inputs = 0;
  Outputs = Channels;
  return AudioOK;
}

int32_t TJackAudioDriver::GetLatencies(int32_t& Input, int32_t& Output) {
  if (Client == nullptr) return AudioNotPresent;
  Input = 0;
  // Two periods, so a Period of 256 reports 512 frames.
  Output = 2 * Period;
  return AudioOK;
}

int32_t TJackAudioDriver::GetBufferSize(int32_t& Minimum, int32_t& Maximum, int32_t& Preferred,
                                        int32_t& Granularity) {
  if (Client == nullptr) return AudioNotPresent;
  // The server fixes the period, so one size is offered, and CreateBuffers refuses any other.
  Minimum = Maximum = Preferred = Period;
  Granularity = 0;
  return AudioOK;
}

int32_t TJackAudioDriver::CanSampleRate(double Value) {
  if (Client == nullptr) return AudioNotPresent;
  // Exact match only: on a 48000 server, asking for 44100 gives AudioNoClock.
  return Value == static_cast<double>(Rate) ? AudioOK : AudioNoClock;
}

int32_t TJackAudioDriver::GetSampleRate(double& Value) {
  if (Client == nullptr) return AudioNotPresent;
  Value = Rate;
  return AudioOK;
}

int32_t TJackAudioDriver::SetSampleRate(double Value) {
  // The server's rate is the only one.
  return CanSampleRate(Value);
}

int32_t TJackAudioDriver::GetClockSources(TAudioClockSource* Sources, int32_t& Count) {
  return OneClockSource(Sources, Count, "JACK server");
}

int32_t TJackAudioDriver::SetClockSource(int32_t Reference) {
  return Reference == 0 ? AudioOK : AudioInvalidParameter;
}

int32_t TJackAudioDriver::GetSamplePosition(int64_t& Position, int64_t& TimeStamp) {
  if (Client == nullptr) return AudioNotPresent;
  // Both values date from the latest cycle, so the position moves in steps. Neither Start nor
  // CreateBuffers sets it back to 0.
  Position = Played.load(std::memory_order_acquire);
  TimeStamp = CycleTime.load(std::memory_order_relaxed);
  return AudioOK;
}

int32_t TJackAudioDriver::GetChannelInfo(TAudioChannelInfo& Info) {
  if (Client == nullptr) return AudioNotPresent;
  if (Info.IsInput || Info.Channel < 0 || Info.Channel >= Channels) return AudioInvalidParameter;
  Info.IsActive = 0;
  for (int32_t S = 0; S < SlotCount; ++S)
    if (PortOfSlot[S] == Info.Channel) Info.IsActive = 1;
  Info.ChannelGroup = 0;
  Info.SampleType = astFloat32LSB;
  CopyText(Info.Name, "out_" + std::to_string(Info.Channel + 1), 32);
  return AudioOK;
}

int32_t TJackAudioDriver::CreateBuffers(TAudioBufferInfo* Infos, int32_t Count, int32_t BufferSize,
                                        const TAudioCallbacks* NewCallbacks) {
  if (Client == nullptr) return AudioNotPresent;
  // Buffers in use are never replaced; DisposeBuffers has to release them first.
  if (Active || SlotCount > 0) return AudioInvalidMode;
  if (BufferSize != Period || Count < 1 || Count > Channels || NewCallbacks == nullptr) return AudioInvalidMode;
  // Checks every entry before changing anything, so a bad one leaves both the driver and Infos as
  // they were.
  for (int32_t S = 0; S < Count; ++S)
    if (Infos[S].IsInput || Infos[S].Channel < 0 || Infos[S].Channel >= Channels) return AudioInvalidParameter;
  for (int32_t S = 0; S < Count; ++S) {
    PortOfSlot[S] = Infos[S].Channel;
    for (int32_t H = 0; H < 2; ++H) {
      Halves[S][H].assign(static_cast<size_t>(Period), 0.0f);
      Infos[S].Buffers[H] = Halves[S][H].data();
    }
  }
  // Both ports get a queue, even when one channel is created; the other port's queue stays zero
  // and plays silence. With a Period of 256, each holds 4 * 256 = 1024 frames.
  for (auto& Q : Queue) Q.assign(static_cast<size_t>(Period) * QueuePeriods, 0.0f);
  QueueWritten.store(0);
  QueueRead.store(0);
  // Cycle flips this value before each request, so starting at 1 makes half 0 the first one asked
  // for. Answered starts true so that the first cycle can ask at once.
  RequestedHalf.store(1);
  Answered.store(true);
  UnansweredCycles = 0;
  Callbacks = *NewCallbacks;
  // The timed callback is used only if the host supplies it and answers 1 when asked. The choice
  // holds until the next CreateBuffers.
  UseTimeInfo = Callbacks.BufferSwitchTimeInfo != nullptr && Callbacks.Message != nullptr &&
                Callbacks.Message(amSupportsTimeInfo, 0, nullptr, nullptr) == 1;
  // Set last, so an OutputReady made from within the Message call above finds no slots and
  // returns.
  SlotCount = Count;
  return AudioOK;
}

int32_t TJackAudioDriver::DisposeBuffers() {
  if (Client == nullptr) return AudioNotPresent;
  // The process thread reads the halves, callbacks and slots, so it must be out before they are
  // cleared.
  Stop();
  SlotCount = 0;
  for (int32_t S = 0; S < Channels; ++S) {
    PortOfSlot[S] = -1;
    // Swapping with an empty vector releases the memory, which clear() need not do. The host's
    // buffer pointers end here.
    for (auto& Half : Halves[S]) std::vector<float>().swap(Half);
  }
  Callbacks = TAudioCallbacks{};
  return AudioOK;
}

int32_t TJackAudioDriver::OutputReady() {
  if (Client == nullptr || SlotCount == 0) return AudioOK;
  // Only an answer to an outstanding switch carries a filled half.
  if (Answered.exchange(true, std::memory_order_acq_rel)) return AudioOK;
  // The acquire pairs with the release in Cycle: frames counted as read have been copied out, so
  // their space may be overwritten.
  const uint64_t Read = QueueRead.load(std::memory_order_acquire);
  const uint64_t Written = QueueWritten.load(std::memory_order_relaxed);
  const uint64_t Size = static_cast<uint64_t>(Period) * QueuePeriods;
  // A full queue drops this half: with Period 256, Written 1024 and Read 0, 1280 exceeds 1024.
  // Answered is already true, so a later cycle can still ask again.
  if (Written - Read + static_cast<uint64_t>(Period) > Size) return AudioOK;
  const int32_t Half = RequestedHalf.load(std::memory_order_relaxed);
  // The counters only grow, and the remainder gives the place: 1280 % 1024 = 256. Both the queue
  // size and each write are whole periods, so a copy never runs past the end.
  const size_t At = static_cast<size_t>(Written % Size);
  for (int32_t S = 0; S < SlotCount; ++S)
    std::memcpy(Queue[PortOfSlot[S]].data() + At, Halves[S][Half].data(), sizeof(float) * static_cast<size_t>(Period));
  // Published after the copy, so a cycle that sees the new count also sees the samples.
  QueueWritten.store(Written + static_cast<uint64_t>(Period), std::memory_order_release);
  return AudioOK;
}

int TJackAudioDriver::ProcessCallback(jack_nframes_t Frames, void* Self) {
  static_cast<TJackAudioDriver*>(Self)->Process(Frames);
  return 0;
}

void TJackAudioDriver::Process(jack_nframes_t Frames) {
  if (!Armed.load(std::memory_order_acquire)) return;
  Cycle(Frames);
  Cycles.fetch_add(1, std::memory_order_release);
}

void TJackAudioDriver::Cycle(jack_nframes_t Frames) {
  const int64_t Count = static_cast<int64_t>(Frames);
  float* Out[Channels];
  // JACK may hand out a different buffer in each cycle, so the pointers are fetched anew and not
  // kept.
  for (int32_t C = 0; C < Channels; ++C) Out[C] = static_cast<float*>(jack_port_get_buffer(Ports[C], Frames));

  const uint64_t Size = static_cast<uint64_t>(Period) * QueuePeriods;
  const uint64_t Written = QueueWritten.load(std::memory_order_acquire);
  uint64_t Read = QueueRead.load(std::memory_order_relaxed);
  const bool OnePeriod = Count == Period;
  // Only a cycle of exactly one period takes from the queue. Any other length would leave Read
  // inside a period, and later copies could run past the end.
  if (OnePeriod && Written - Read >= Frames) {
    const size_t At = static_cast<size_t>(Read % Size);
    for (int32_t C = 0; C < Channels; ++C) std::memcpy(Out[C], Queue[C].data() + At, sizeof(float) * Frames);
    Read += Frames;
    QueueRead.store(Read, std::memory_order_release);
    FromHost.fetch_add(Count, std::memory_order_release);
  } else {
    // The port buffers must be written in any case, or old data could be heard. FromHost does not
    // grow here, so it falls behind Played by the silent frames.
    for (int32_t C = 0; C < Channels; ++C) std::memset(Out[C], 0, sizeof(float) * Frames);
  }
  // The device position follows the server's clock, not this client's
  // cycles: a cycle the server ran without this client (its process thread
  // late on a loaded machine) still moved the device on. A clock that went
  // back or jumped by more than a minute counts as one cycle.
  const jack_nframes_t CycleStart = jack_last_frame_time(Client);
  // Unsigned arithmetic keeps this right when the frame counter wraps. With ClockEnd 1000 and 256
  // frames, a start at 1000 gives 256, and a start at 1256 gives 512, counting one missed cycle. A
  // start at 700 wraps to a huge number and fails the upper limit below.
  const jack_nframes_t Elapsed = static_cast<jack_nframes_t>(CycleStart + Frames - ClockEnd);
  const int64_t Moved = ClockStarted && Elapsed >= Frames && Elapsed <= Frames + static_cast<jack_nframes_t>(Rate) * 60
                            ? static_cast<int64_t>(Elapsed)
                            : Count;
  ClockStarted = true;
  ClockEnd = CycleStart + Frames;
  // fetch_add returns the old value, so Moved is added again to get the position at the end of
  // this cycle.
  const int64_t Position = Played.fetch_add(Moved, std::memory_order_acq_rel) + Moved;
  CycleTime.store(NowNanoseconds(), std::memory_order_relaxed);

  if (SlotCount == 0 || !OnePeriod) return;
  // The counter grows only while a switch is unanswered. Three such cycles return here, and the
  // fourth goes on to make a new request.
  if (!Answered.load(std::memory_order_acquire) && ++UnansweredCycles < UnansweredCyclesBeforeRepeat) return;
  const uint64_t Queued = Written - Read;
  // Asks only when one more period fits, so the answer will have room. Queued already leaves out
  // what this cycle played.
  if (Queued + static_cast<uint64_t>(Period) > Size) return;
  UnansweredCycles = 0;
  // Flips on every request, including one made after a skipped switch, which therefore asks for
  // the other half.
  const int32_t Half = RequestedHalf.load(std::memory_order_relaxed) ^ 1;
  RequestedHalf.store(Half, std::memory_order_relaxed);
  // Cleared before the callback, since the host may call OutputReady from inside it; clearing it
  // afterwards would wipe out that answer. The release also publishes RequestedHalf.
  Answered.store(false, std::memory_order_release);
  if (UseTimeInfo) {
    // The half starts to play once the queued periods are out.
    TAudioTime Time;
    Time.Flags = atfSystemTimeValid | atfSamplePositionValid | atfSampleRateValid;
    // With Position 10240 and 512 frames queued, the new half is due at 10752.
    Time.SamplePosition = Position + static_cast<int64_t>(Queued);
    Time.SystemTime = CycleTime.load(std::memory_order_relaxed);
    Time.SampleRate = Rate;
    Callbacks.BufferSwitchTimeInfo(&Time, Half, 0);
  } else if (Callbacks.BufferSwitch) {
    Callbacks.BufferSwitch(Half, 0);
  }
}

} // namespace Platform
