// The wave output device: a queue of prepared buffers played in order, each handed back with
// its done flag, and a position counter; a fake backend with a manual clock and an SDL2 one.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

namespace Platform {

// Results of the wave output calls.
enum : uint32_t {
  woOK = 0,
  woError = 1,
  woBadDevice = 2,
  woAllocated = 4,
  woInvalidHandle = 5,
  woNoDriver = 6,
  woNoMemory = 7,
  woInvalidParameter = 11,
  woBadFormat = 32,
  woStillPlaying = 33,
  woUnprepared = 34,
  woSync = 35,
};

// Header flags.
constexpr uint32_t whDone = 0x01;     // the device has finished with the buffer (or never had it)
constexpr uint32_t whPrepared = 0x02; // prepared for writing
constexpr uint32_t whInQueue = 0x10;  // written and not yet played

// Open flags.
constexpr uint32_t woOpenAllowSync = 0x02; // accept a synchronous device

// Capability flags.
constexpr uint32_t woCapsSampleAccurate = 0x20; // positions in frames are exact

// The device that the system picks itself.
constexpr int32_t woMapperDevice = -1;

// The frame counter of a position in frames counts modulo this value; the byte
// counter counts modulo 2^32.
constexpr uint32_t woSampleCounterWrap = 134217727;

// Format bits of the caps (Formats): four per rate (11025, 22050, 44100, 48000 Hz in
// turn), mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit.
constexpr uint32_t woFormatsAll = 0xFFFF;

struct TWaveOutCaps {
  std::string ProductName; // at most 31 characters
  uint16_t Channels = 2;
  uint32_t Support = 0;    // woCapsSampleAccurate and others
  uint32_t Formats = 0;    // woFormats... bits the device plays
};

// One buffer of the queue. The caller owns it and its data; between Write and
// the done flag the device reads Data.
// The device brings the done flags up to date at each of its calls and at
// UpdateDoneFlags, from whatever thread calls it: Flags is atomic.
struct TWaveHeader {
  uint8_t* Data = nullptr;
  uint32_t BufferLength = 0;
  uint32_t BytesRecorded = 0;
  void* User = nullptr;
  std::atomic<uint32_t> Flags{0};
  uint32_t Loops = 0;
};

enum class TWaveTimeFormat { Samples, Bytes };

// The calls of a device, as a fake device logs them.
enum class TWaveOutCall { Prepare, Unprepare, Write, Reset, Close, Position };

// An open device. The bookkeeping of the queue is common; a backend says how
// the written bytes reach the sound and how many of them have been played.
// Every call is safe from any thread.
class TWaveOutDevice {
public:
  explicit TWaveOutDevice(const TWaveFormat& Format) : Format(Format) {}
  virtual ~TWaveOutDevice() = default;
  TWaveOutDevice(const TWaveOutDevice&) = delete;
  TWaveOutDevice& operator=(const TWaveOutDevice&) = delete;

  uint32_t PrepareHeader(TWaveHeader& Header);
  // woStillPlaying while the header is queued.
  uint32_t UnprepareHeader(TWaveHeader& Header);
  // Queues a prepared header (woUnprepared otherwise) and clears its done flag.
  uint32_t Write(TWaveHeader& Header);
  // Stops playing, hands every queued header back with its done flag, and
  // sets the position to 0.
  uint32_t Reset();
  // Reset, then the backend lets go of the sound; later calls answer woInvalidHandle.
  uint32_t Close();
  // Frames (modulo woSampleCounterWrap) or bytes (modulo 2^32) played since
  // the open or the last Reset.
  uint32_t GetPosition(TWaveTimeFormat Form, uint32_t& Value);
  // Sets the done flag of every header whose bytes have all been played.
  uint32_t UpdateDoneFlags();

  const TWaveFormat& GetFormat() const { return Format; }
  // The frames the device takes from its queue at a time; 0 when it does not say.
  uint32_t GetPeriodFrames() const { return PeriodFrames; }

protected:
  // Hands written bytes to the sound (under the device's lock).
  virtual void Submit(const uint8_t* Data, uint32_t Bytes) = 0;
  // Bytes of the written stream played so far; never more than written.
  virtual uint64_t PlayedBytes() = 0;
  // Drops what is submitted and not yet played (under the device's lock).
  virtual void Flush() = 0;
  // Lets go of the sound (under the device's lock, once).
  virtual void Shut() {}

  // Marks the headers whose bytes have all been played as done.
  void Retire(uint64_t Played);
  // Every call with its result (under the device's lock).
  virtual void Observe(TWaveOutCall, uint32_t) {}

  std::mutex Mutex;
  TWaveFormat Format;
  // Bytes added to the position counter (a fake device's counter can start late).
  uint64_t CounterShift = 0;
  uint32_t PeriodFrames = 0; // set by the backend at the open

private:
  struct TQueued {
    TWaveHeader* Header;
    uint64_t EndByte; // in the written stream
  };
  std::deque<TQueued> Queue;
  uint64_t WrittenBytes = 0;
  uint64_t PositionBase = 0; // played bytes at the open or the last Reset
  bool Closed = false;
};

// The devices of one backend.
class TWaveOutSystem {
public:
  virtual ~TWaveOutSystem() = default;
  virtual uint32_t GetDeviceCount() = 0;
  // Device woMapperDevice, or 0 .. GetDeviceCount - 1.
  virtual uint32_t GetDeviceCaps(int32_t Device, TWaveOutCaps& Caps) = 0;
  // PeriodFrames: the frames the device is to take from its queue at a time (0: the
  // backend's own choice). A backend that cannot take so few takes the fewest it can;
  // the device's GetPeriodFrames says how many.
  virtual uint32_t Open(std::unique_ptr<TWaveOutDevice>& Result, int32_t Device, const TWaveFormat& Format,
                        uint32_t Flags, uint32_t PeriodFrames) = 0;
};

// A device for tests: the clock moves only when the test says so, and the
// played bytes are kept for inspection.
class TFakeWaveOutDevice : public TWaveOutDevice {
public:
  // Calls: where the calls are logged (may be nil; it must outlive the device).
  TFakeWaveOutDevice(const TWaveFormat& Format, std::vector<std::pair<TWaveOutCall, uint32_t>>* Calls,
                     uint32_t Period = 0)
      : TWaveOutDevice(Format), Calls(Calls) {
    PeriodFrames = Period;
  }
  // Plays Frames frames (at most what is written and not played).
  void Advance(uint32_t Frames);
  // The position counter jumps Frames ahead, as if they had been played
  // before the first write (for the wrap-around of the counters).
  void SkipCounter(uint64_t Frames);
  // Bytes played so far, in order.
  std::vector<uint8_t> TakePlayed();
  uint64_t GetWrittenBytes();

protected:
  void Submit(const uint8_t* Data, uint32_t Bytes) override;
  uint64_t PlayedBytes() override { return Played; }
  void Flush() override;
  void Observe(TWaveOutCall Call, uint32_t Result) override {
    if (Calls != nullptr) Calls->emplace_back(Call, Result);
  }

private:
  std::vector<std::pair<TWaveOutCall, uint32_t>>* Calls;
  std::vector<uint8_t> Pending; // written, not yet played
  std::vector<uint8_t> Heard;
  uint64_t Played = 0;
  uint64_t Written = 0;
};

// The fake system: a list of devices with given capabilities; answers and
// failures can be set. The last device opened stays reachable.
class TFakeWaveOutSystem : public TWaveOutSystem {
public:
  std::vector<TWaveOutCaps> Devices;
  uint32_t CapsResult = woOK;           // answered by GetDeviceCaps when not woOK
  std::vector<uint32_t> OpenResults;    // answered by the next opens, in order
  std::vector<uint32_t> OpenFlagsSeen;  // the flags of every open
  std::vector<uint32_t> PeriodsAsked;   // the period of every open
  uint32_t LeastPeriod = 0;             // the fewest frames a device takes at a time
  TFakeWaveOutDevice* LastDevice = nullptr;
  // Every call on the devices of this system with its result, in order
  // (read it while no device is in use).
  std::vector<std::pair<TWaveOutCall, uint32_t>> Calls;

  uint32_t GetDeviceCount() override { return static_cast<uint32_t>(Devices.size()); }
  uint32_t GetDeviceCaps(int32_t Device, TWaveOutCaps& Caps) override;
  uint32_t Open(std::unique_ptr<TWaveOutDevice>& Result, int32_t Device, const TWaveFormat& Format, uint32_t Flags,
                uint32_t PeriodFrames) override;
};

// SDL2 audio in queue mode: written buffers are queued to an SDL device, and
// the played bytes are those queued minus those still queued. The device
// starts playing at the first write after an open or a Reset (so the sound
// begins with the first buffer, not with silence). Device numbers are SDL's
// playback devices; the mapper is SDL's default device. 24-bit samples are
// widened to 32 bits for SDL. Sample-accurate. The period asked for is SDL's
// buffer size; the device's period is the one SDL gives.
class TSDLWaveOutSystem : public TWaveOutSystem {
public:
  uint32_t GetDeviceCount() override;
  uint32_t GetDeviceCaps(int32_t Device, TWaveOutCaps& Caps) override;
  uint32_t Open(std::unique_ptr<TWaveOutDevice>& Result, int32_t Device, const TWaveFormat& Format, uint32_t Flags,
                uint32_t PeriodFrames) override;
};

// The backend of the program: SDL2.
TWaveOutSystem& DefaultWaveOutSystem();

} // namespace Platform
