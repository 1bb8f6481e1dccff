// The wave output device: its queue of headers, the fake backend and the SDL2 backend.
#include "platform/WaveOutDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/SDLAudio.h"

namespace Platform {

// --- the queue

void TWaveOutDevice::Retire(uint64_t Played) {
  // Expects Mutex to be held. End marks do not fall along the queue, so the first header not fully
  // played ends the search: buffers of 400 and 600 bytes end at 400 and 1000, and 700 played bytes
  // retire just the first.
  while (!Queue.empty() && Queue.front().EndByte <= Played) {
    TWaveHeader& Header = *Queue.front().Header;
    Header.Flags = (Header.Flags & ~whInQueue) | whDone;
    Queue.pop_front();
  }
}

uint32_t TWaveOutDevice::PrepareHeader(TWaveHeader& Header) {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Prepare, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  if (Header.Data == nullptr && Header.BufferLength != 0) return Report(woInvalidParameter);
  Header.Flags |= whPrepared;
  return Report(woOK);
}

uint32_t TWaveOutDevice::UnprepareHeader(TWaveHeader& Header) {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Unprepare, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  // Catches up first, or a header that has finished since the last call would still be refused as
  // playing.
  Retire(PlayedBytes());
  if (Header.Flags & whInQueue) return Report(woStillPlaying);
  Header.Flags &= ~whPrepared;
  return Report(woOK);
}

uint32_t TWaveOutDevice::Write(TWaveHeader& Header) {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Write, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  if (!(Header.Flags & whPrepared)) return Report(woUnprepared);
  Retire(PlayedBytes());
  if (Header.Flags & whInQueue) return Report(woStillPlaying);
  Header.Flags = (Header.Flags & ~whDone) | whInQueue;
  // The total is raised before the push so that EndByte marks the end of this buffer, not its
  // start. The queue keeps the header's address, so the header has to stay alive and in place
  // until whDone is set.
  WrittenBytes += Header.BufferLength;
  Queue.push_back({&Header, WrittenBytes});
  Submit(Header.Data, Header.BufferLength);
  return Report(woOK);
}

uint32_t TWaveOutDevice::Reset() {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Reset, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  // The order matters: the flush makes the backend count everything written as played, and that
  // total then becomes the new zero. With 1000 bytes written and 700 played, PositionBase becomes
  // 1000 and the position 0. WrittenBytes runs on, so later end marks still match the backend's
  // count.
  Flush();
  Retire(UINT64_MAX);
  PositionBase = PlayedBytes();
  CounterShift = 0;
  return Report(woOK);
}

uint32_t TWaveOutDevice::Close() {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Close, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  Flush();
  // No header may stay in the queue past Close, so all are marked done whatever was played. Closed
  // then turns away a second Close, which keeps Shut from running twice.
  Retire(UINT64_MAX);
  Shut();
  Closed = true;
  return Report(woOK);
}

uint32_t TWaveOutDevice::GetPosition(TWaveTimeFormat Form, uint32_t& Value) {
  std::lock_guard<std::mutex> L(Mutex);
  const auto Report = [this](uint32_t Result) {
    Observe(TWaveOutCall::Position, Result);
    return Result;
  };
  if (Closed) return Report(woInvalidHandle);
  const uint64_t Played = PlayedBytes();
  Retire(Played);
  // Both forms start from the bytes since the last reset. Bytes wrap at 32 bits through the cast;
  // samples are whole frames, wrapped at woSampleCounterWrap: 4002 bytes in 4-byte frames give
  // 1000 before the wrap.
  const uint64_t Bytes = Played - PositionBase + CounterShift;
  if (Form == TWaveTimeFormat::Bytes)
    Value = static_cast<uint32_t>(Bytes);
  else
    Value = Format.BlockAlign == 0 ? 0 : static_cast<uint32_t>(Bytes / Format.BlockAlign % woSampleCounterWrap);
  return Report(woOK);
}

uint32_t TWaveOutDevice::UpdateDoneFlags() {
  std::lock_guard<std::mutex> L(Mutex);
  if (Closed) return woInvalidHandle;
  // For callers that watch whDone: the flags move on when a call retires headers, not as the sound
  // plays.
  Retire(PlayedBytes());
  return woOK;
}

// --- the fake backend

void TFakeWaveOutDevice::Submit(const uint8_t* Data, uint32_t Bytes) {
  Pending.insert(Pending.end(), Data, Data + Bytes);
  Written += Bytes;
}

void TFakeWaveOutDevice::Flush() {
  Pending.clear();
  Played = Written;
}

void TFakeWaveOutDevice::Advance(uint32_t Frames) {
  std::lock_guard<std::mutex> L(Mutex);
  // Plays no more than is pending: 100 frames of 4 bytes ask for 400, but with 250 waiting just
  // 250 are played. Headers are not marked here; the next call that retires does it.
  const uint64_t Bytes = std::min<uint64_t>(uint64_t(Frames) * Format.BlockAlign, Pending.size());
  Heard.insert(Heard.end(), Pending.begin(), Pending.begin() + static_cast<ptrdiff_t>(Bytes));
  Pending.erase(Pending.begin(), Pending.begin() + static_cast<ptrdiff_t>(Bytes));
  Played += Bytes;
}

void TFakeWaveOutDevice::SkipCounter(uint64_t Frames) {
  std::lock_guard<std::mutex> L(Mutex);
  // Shifts the reported position alone and leaves the queue and the played count as they are, so
  // the wrap can be reached without playing up to it. Reset clears the shift.
  CounterShift += Frames * Format.BlockAlign;
}

std::vector<uint8_t> TFakeWaveOutDevice::TakePlayed() {
  std::lock_guard<std::mutex> L(Mutex);
  std::vector<uint8_t> Result;
  Result.swap(Heard);
  return Result;
}

uint64_t TFakeWaveOutDevice::GetWrittenBytes() {
  std::lock_guard<std::mutex> L(Mutex);
  return Written;
}

uint32_t TFakeWaveOutSystem::GetDeviceCaps(int32_t Device, TWaveOutCaps& Caps) {
  if (CapsResult != woOK) return CapsResult;
  if (Device == woMapperDevice) Device = 0;
  if (Device < 0 || Device >= static_cast<int32_t>(Devices.size())) return woBadDevice;
  Caps = Devices[static_cast<size_t>(Device)];
  return woOK;
}

uint32_t TFakeWaveOutSystem::Open(std::unique_ptr<TWaveOutDevice>& Result, int32_t Device, const TWaveFormat& Format,
                                  uint32_t Flags, uint32_t PeriodFrames) {
  OpenFlagsSeen.push_back(Flags);
  PeriodsAsked.push_back(PeriodFrames);
  if (!OpenResults.empty()) {
    const uint32_t Answer = OpenResults.front();
    OpenResults.erase(OpenResults.begin());
    if (Answer != woOK) return Answer;
  }
  if (Device != woMapperDevice && (Device < 0 || Device >= static_cast<int32_t>(Devices.size()))) return woBadDevice;
  if (Format.BlockAlign == 0) return woBadFormat;
  auto Fake = std::make_unique<TFakeWaveOutDevice>(Format, &Calls, std::max(PeriodFrames, LeastPeriod));
  // Result owns the device, so this pointer is good only while that device lives.
  LastDevice = Fake.get();
  Result = std::move(Fake);
  return woOK;
}

// --- the SDL2 backend

namespace {

// The SDL device is tried at the open and opened for good at the first write,
// so that its sound begins with the first buffer (its thread would otherwise
// play silence until then). Should that second open fail, what is written
// counts as played at once.
class TSDLWaveOutDevice : public TWaveOutDevice {
public:
  TSDLWaveOutDevice(const TWaveFormat& Format, const std::string& Name, const SDL_AudioSpec& Spec, bool Widen)
      : TWaveOutDevice(Format), Name(Name), Spec(Spec), Widen(Widen) {
    PeriodFrames = Spec.samples;
  }
  // Close has to run here, while this class's Flush and Shut can still be reached; in the base
  // destructor they are gone.
  ~TSDLWaveOutDevice() override { Close(); }

protected:
  void Submit(const uint8_t* Data, uint32_t Bytes) override {
    // ID is also 0 after a failed open, so each later write tries again.
    if (ID == 0) {
      // In the period the trial obtained, taken as SDL gives it again.
      SDL_AudioSpec Have{};
      ID = SDL_OpenAudioDevice(Name.empty() ? nullptr : Name.c_str(), 0, &Spec, &Have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    if (Widen) {
      // 300 packed bytes are 100 samples and become 400 bytes. SDL_QueueAudio copies what it gets,
      // so Wide can be reused by the next write.
      const uint32_t Samples = Bytes / 3;
      Wide.resize(std::max<size_t>(Wide.size(), size_t(Samples) * 4));
      SDLAudio::Widen24(Data, Samples, Wide.data());
      Data = Wide.data();
      Bytes = Samples * 4;
    }
    // Counted even when the device failed to open, which is what makes PlayedBytes report such
    // bytes as played.
    Queued += Bytes;
    if (ID == 0) return;
    SDL_QueueAudio(ID, Data, Bytes);
    // SDL opens a device paused and Flush pauses it again, so the first write after either has to
    // start it.
    if (!Playing) {
      SDL_PauseAudioDevice(ID, 0);
      Playing = true;
    }
  }
  uint64_t PlayedBytes() override {
    // What SDL has taken from its queue counts as played. Queued is in SDL's bytes but the headers
    // are in the caller's, so widened audio is scaled back: 400 queued with 100 left gives 300, or
    // 225 packed bytes.
    const uint64_t Still = ID == 0 ? 0 : std::min<uint64_t>(SDL_GetQueuedAudioSize(ID), Queued);
    const uint64_t Played = Queued - Still;
    return Widen ? Played / 4 * 3 : Played;
  }
  void Flush() override {
    if (ID == 0) return;
    SDL_PauseAudioDevice(ID, 1);
    Playing = false;
    SDL_ClearQueuedAudio(ID);
  }
  void Shut() override {
    // The device goes before the reference, since the last Release stops the subsystem under it.
    if (ID != 0) SDL_CloseAudioDevice(ID);
    ID = 0;
    SDLAudio::Release();
  }

private:
  std::string Name; // empty for SDL's default device
  SDL_AudioSpec Spec;
  bool Widen;
  SDL_AudioDeviceID ID = 0;
  bool Playing = false;
  uint64_t Queued = 0; // bytes handed over, in SDL's format
  std::vector<uint8_t> Wide;
};

} // namespace

uint32_t TSDLWaveOutSystem::GetDeviceCount() {
  return static_cast<uint32_t>(SDLAudio::PlaybackDeviceNames().size());
}

uint32_t TSDLWaveOutSystem::GetDeviceCaps(int32_t Device, TWaveOutCaps& Caps) {
  std::string Name;
  if (Device != woMapperDevice) {
    const std::vector<std::string> Names = SDLAudio::PlaybackDeviceNames();
    // When audio cannot start the list is empty, so an index gives woBadDevice, while the mapper
    // gives woNoDriver.
    if (Device < 0 || Device >= static_cast<int32_t>(Names.size())) return woBadDevice;
    Name = Names[static_cast<size_t>(Device)];
  } else if (SDLAudio::Acquire()) {
    const char* Driver = SDL_GetCurrentAudioDriver();
    Name = Driver != nullptr ? Driver : "";
    SDLAudio::Release();
  } else {
    return woNoDriver;
  }
  Caps.ProductName = Name.substr(0, 31);
  Caps.Channels = 2;
  // SDL converts whatever it is given: every rate and depth plays.
  Caps.Formats = woFormatsAll;
  Caps.Support = woCapsSampleAccurate;
  return woOK;
}

uint32_t TSDLWaveOutSystem::Open(std::unique_ptr<TWaveOutDevice>& Result, int32_t Device, const TWaveFormat& Format,
                                 uint32_t, uint32_t PeriodFrames) {
  uint16_t SDLFormat = 0;
  bool Widen = false;
  // Checked before Acquire, so a bad format has no reference to give back; the failures after
  // Acquire release theirs.
  if (!SDLAudio::SampleFormatFor(Format, SDLFormat, Widen)) return woBadFormat;
  if (!SDLAudio::Acquire()) return woNoDriver;
  std::string Name;
  if (Device != woMapperDevice) {
    const int Count = SDL_GetNumAudioDevices(0);
    const char* Found = Device >= 0 && Device < Count ? SDL_GetAudioDeviceName(Device, 0) : nullptr;
    if (Found == nullptr) {
      SDLAudio::Release();
      return woBadDevice;
    }
    Name = Found;
  }
  SDL_AudioSpec Want{};
  Want.freq = static_cast<int>(Format.SamplesPerSec);
  Want.format = SDLFormat;
  Want.channels = static_cast<uint8_t>(Format.Channels);
  Want.samples = SDLAudio::PeriodOf(PeriodFrames);
  // SDL takes its buffers from the queue in the driver's own size: the trial learns
  // it, and the device opens with it.
  SDL_AudioSpec Have{};
  const SDL_AudioDeviceID Trial =
      SDL_OpenAudioDevice(Name.empty() ? nullptr : Name.c_str(), 0, &Want, &Have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (Trial == 0) {
    SDLAudio::Release();
    return woAllocated;
  }
  SDL_CloseAudioDevice(Trial);
  Want.samples = Have.samples;
  Result = std::make_unique<TSDLWaveOutDevice>(Format, Name, Want, Widen); // keeps the reference
  return woOK;
}

TWaveOutSystem& DefaultWaveOutSystem() {
  static TSDLWaveOutSystem System;
  return System;
}

} // namespace Platform
