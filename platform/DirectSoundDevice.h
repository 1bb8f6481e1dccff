// The looping-ring sound device: devices known by GUIDs, a device creates sound
// buffers, a secondary buffer is a ring that plays in a loop with a play cursor.
// A fake backend with a manual clock, and an SDL2 one whose audio callback reads
// the ring and advances the cursor.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/GUID.h"
#include "platform/WaveFormat.h"

namespace Platform {

// Results.
enum : uint32_t {
  dsOK = 0,
  dsErrGeneric = 0x80004005u,
  dsErrOutOfMemory = 0x8007000Eu,
  dsErrInvalidParameter = 0x80070057u,
  dsErrInvalidCall = 0x88780032u,
  dsErrBadFormat = 0x88780064u,
  dsErrNoDriver = 0x88780078u,
};

// Cooperative levels.
constexpr uint32_t dsLevelNormal = 1;
constexpr uint32_t dsLevelPriority = 2;

// Buffer description flags.
constexpr uint32_t dsbPrimaryBuffer = 0x1;
constexpr uint32_t dsbCtrlFrequency = 0x20;
constexpr uint32_t dsbCtrlVolume = 0x80;
constexpr uint32_t dsbGlobalFocus = 0x8000;
constexpr uint32_t dsbExactCursor = 0x10000;

// Lock and play flags.
constexpr uint32_t dsbLockEntireBuffer = 0x2;
constexpr uint32_t dsbPlayLooping = 0x1;


// Caps flags: the primary buffer's channel layouts and depths.
constexpr uint32_t dscPrimaryMono = 0x1, dscPrimaryStereo = 0x2, dscPrimary8Bit = 0x4, dscPrimary16Bit = 0x8;

struct TDirectSoundCaps {
  uint32_t Flags = 0;
  uint32_t MinSampleRate = 0;
  uint32_t MaxSampleRate = 0;
};

struct TSoundBufferDesc {
  uint32_t Flags = 0;
  uint32_t BufferBytes = 0;               // 0 for the primary buffer
  const TWaveFormat* Format = nullptr;    // none for the primary buffer
  // Frames the device is to read from a secondary buffer at a time (0: the backend's
  // own choice). A backend that cannot read so few reads the fewest it can; the
  // buffer's GetPeriodFrames says how many.
  uint32_t PeriodFrames = 0;
};

// A sound buffer. The primary buffer only takes a format; a secondary buffer
// is the ring.
class TDirectSoundBuffer {
public:
  virtual ~TDirectSoundBuffer() = default;
  virtual uint32_t SetFormat(const TWaveFormat& Format) = 0;
  // Bytes of the ring from Offset (dsbLockEntireBuffer: the whole ring) as up
  // to two regions, the second one when the range wraps. Until Unlock the
  // cursor does not read the ring.
  virtual uint32_t Lock(uint32_t Offset, uint32_t Bytes, uint8_t*& Region1, uint32_t& Bytes1, uint8_t*& Region2,
                        uint32_t& Bytes2, uint32_t Flags) = 0;
  virtual uint32_t Unlock(uint8_t* Region1, uint32_t Bytes1, uint8_t* Region2, uint32_t Bytes2) = 0;
  virtual uint32_t Play(uint32_t Reserved1, uint32_t Priority, uint32_t Flags) = 0;
  virtual uint32_t Stop() = 0;
  // Byte offsets within the ring: the play cursor, and the write cursor (where
  // writing is safe from).
  virtual uint32_t GetCurrentPosition(uint32_t& PlayCursor, uint32_t& WriteCursor) = 0;
  // The frames the device reads at a time, by which the play cursor moves; 0 when it
  // does not say.
  virtual uint32_t GetPeriodFrames() { return 0; }
};

// The ring every secondary buffer shares: the bytes, the cursor, the lock
// between the writer and the reader.
class TDirectSoundRing : public TDirectSoundBuffer {
public:
  TDirectSoundRing(const TWaveFormat& Format, uint32_t Bytes, uint32_t PeriodFrames = 0);
  uint32_t SetFormat(const TWaveFormat&) override { return dsErrInvalidCall; }
  uint32_t Lock(uint32_t Offset, uint32_t Bytes, uint8_t*& Region1, uint32_t& Bytes1, uint8_t*& Region2,
                uint32_t& Bytes2, uint32_t Flags) override;
  uint32_t Unlock(uint8_t* Region1, uint32_t Bytes1, uint8_t* Region2, uint32_t Bytes2) override;
  uint32_t Play(uint32_t Reserved1, uint32_t Priority, uint32_t Flags) override;
  uint32_t Stop() override;
  uint32_t GetCurrentPosition(uint32_t& PlayCursor, uint32_t& WriteCursor) override;
  uint32_t GetPeriodFrames() override { return Period; }

  const TWaveFormat& GetFormat() const { return Format; }
  uint32_t GetBytes() const { return static_cast<uint32_t>(Data.size()); }
  bool IsPlaying() const { return Playing.load(std::memory_order_acquire); }

protected:
  // The reader: Bytes bytes from the cursor (wrapping) into Out, and the
  // cursor moves on; silence while stopped (the cursor stays).
  void Read(uint8_t* Out, uint32_t Bytes);

  TWaveFormat Format;
  std::atomic<uint32_t> Cursor{0}; // byte offset of the play cursor
  uint32_t Period = 0;             // set by the backend

private:
  std::mutex Mutex; // held from Lock to Unlock, and by Read
  std::vector<uint8_t> Data;
  std::atomic<bool> Playing{false};
  bool Locked = false; // only touched with Mutex held
};

// An open device.
class TDirectSoundDevice {
public:
  virtual ~TDirectSoundDevice() = default;
  virtual uint32_t GetCaps(TDirectSoundCaps& Caps) = 0;
  // The window is not needed here: the sound plays whatever has the focus.
  virtual uint32_t SetCooperativeLevel(void* Window, uint32_t Level) = 0;
  virtual uint32_t CreateSoundBuffer(const TSoundBufferDesc& Desc, std::unique_ptr<TDirectSoundBuffer>& Result) = 0;
};

// Answers true to go on enumerating. Guid is none for the default device.
using TDirectSoundEnumCallback = bool (*)(const TGUID* Guid, const std::string& Description,
                                          const std::string& Module, void* Context);

class TDirectSoundSystem {
public:
  virtual ~TDirectSoundSystem() = default;
  // Guid none or the zero GUID: the default device.
  virtual uint32_t Create(const TGUID* Guid, std::unique_ptr<TDirectSoundDevice>& Result) = 0;
  // The default device first (no GUID), then every device.
  virtual uint32_t Enumerate(TDirectSoundEnumCallback Callback, void* Context) = 0;
};

// For tests: a ring whose cursor moves when the test says so.
class TFakeDirectSoundRing : public TDirectSoundRing {
public:
  using TDirectSoundRing::TDirectSoundRing;
  // Plays Frames frames (nothing moves while stopped); the bytes read are kept.
  void Advance(uint32_t Frames);
  // Puts the play cursor at byte Offset (within the ring) without playing.
  void SetCursor(uint32_t Offset);
  std::vector<uint8_t> TakePlayed();

private:
  std::vector<uint8_t> Heard;
  std::vector<uint8_t> Scratch;
};

struct TFakeDirectSoundDeviceInfo {
  TGUID Guid;
  std::string Description;
};

// For tests: devices with given GUIDs and answers that can be set per call.
class TFakeDirectSoundSystem : public TDirectSoundSystem {
public:
  std::vector<TFakeDirectSoundDeviceInfo> Devices;
  uint32_t CreateResult = dsOK, CapsResult = dsOK, EnumerateResult = dsOK, CooperativeResult = dsOK,
           PrimaryResult = dsOK, SetFormatResult = dsOK, SecondaryResult = dsOK;
  // Seen by the fake: the last GUID asked for (zero for the default), the
  // cooperative level, the primary format and the secondary description.
  TGUID LastGuid;
  bool LastWasDefault = false;
  uint32_t LastLevel = 0;
  TWaveFormat LastPrimaryFormat;
  TSoundBufferDesc LastSecondaryDesc;
  uint32_t LeastPeriod = 0; // the fewest frames a ring is read by at a time
  TFakeDirectSoundRing* LastRing = nullptr; // the last secondary buffer created
  std::atomic<int32_t> LiveObjects{0};     // devices and buffers not yet released

  uint32_t Create(const TGUID* Guid, std::unique_ptr<TDirectSoundDevice>& Result) override;
  uint32_t Enumerate(TDirectSoundEnumCallback Callback, void* Context) override;
};

// SDL2: a device for each of SDL's playback devices, known by a GUID derived
// from its name; the ring is read by the SDL device's audio callback, which
// moves the cursor by what it reads. 24-bit samples are widened to 32 bits.
// The period asked for is SDL's buffer size; the ring's period is the one SDL
// gives.
class TSDLDirectSoundSystem : public TDirectSoundSystem {
public:
  uint32_t Create(const TGUID* Guid, std::unique_ptr<TDirectSoundDevice>& Result) override;
  uint32_t Enumerate(TDirectSoundEnumCallback Callback, void* Context) override;
};

// The GUID of a device name: the same name gives the same GUID on every run
// and machine. Occurrence counts the earlier devices of the same name, so
// that two devices of one name differ.
TGUID SoundGUIDFromName(const std::string& Name, int32_t Occurrence = 0);

// The backend of the program: SDL2.
TDirectSoundSystem& DefaultDirectSoundSystem();

} // namespace Platform
