// The looping-ring sound device: the ring, the fake backend and the SDL2 backend.
#include "platform/DirectSoundDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/SDLAudio.h"

namespace Platform {

// --- the ring

TDirectSoundRing::TDirectSoundRing(const TWaveFormat& Format, uint32_t Bytes, uint32_t PeriodFrames)
    : Format(Format), Period(PeriodFrames), Data(Bytes, 0) {}

// On success this returns with the mutex held, so the same thread must call Unlock, and must not
// call Lock again before that. On failure the mutex is not taken and both regions stay empty.
uint32_t TDirectSoundRing::Lock(uint32_t Offset, uint32_t Bytes, uint8_t*& Region1, uint32_t& Bytes1,
                                uint8_t*& Region2, uint32_t& Bytes2, uint32_t Flags) {
  Region1 = Region2 = nullptr;
  Bytes1 = Bytes2 = 0;
  const uint32_t Size = GetBytes();
  if (Flags & dsbLockEntireBuffer) {
    Offset = 0;
    Bytes = Size;
  }
  // Checked before locking; it also ensures that Size - Offset below cannot underflow and that the
  // range wraps at most once.
  if (Offset >= Size || Bytes == 0 || Bytes > Size) return dsErrInvalidParameter;
  Mutex.lock();
  Locked = true;
  Region1 = Data.data() + Offset;
  // In a ring of 1000 bytes, 300 bytes from offset 900 give 100 bytes at the end and 200 at the
  // start.
  Bytes1 = std::min(Bytes, Size - Offset);
  if (Bytes > Bytes1) {
    Region2 = Data.data();
    Bytes2 = Bytes - Bytes1;
  }
  return dsOK;
}

uint32_t TDirectSoundRing::Unlock(uint8_t*, uint32_t, uint8_t*, uint32_t) {
  // Only the thread that locked calls this; Locked is its own to read.
  if (!Locked) return dsErrInvalidCall;
  // Cleared while the mutex is still held, since the next thread to lock sets it to true.
  Locked = false;
  Mutex.unlock();
  return dsOK;
}

uint32_t TDirectSoundRing::Play(uint32_t, uint32_t, uint32_t) {
  Playing.store(true, std::memory_order_release);
  return dsOK;
}

uint32_t TDirectSoundRing::Stop() {
  // The cursor is left where it is, so a later Play goes on from the same place.
  Playing.store(false, std::memory_order_release);
  return dsOK;
}

uint32_t TDirectSoundRing::GetCurrentPosition(uint32_t& PlayCursor, uint32_t& WriteCursor) {
  // Reads the atomic without the mutex, so a writer can ask for the position even between Lock and
  // Unlock. Both cursors are the same offset: the next byte to be read.
  PlayCursor = WriteCursor = Cursor.load(std::memory_order_acquire);
  return dsOK;
}

void TDirectSoundRing::Read(uint8_t* Out, uint32_t Bytes) {
  // Waits while a writer holds the ring, so a half-written region is never read; a long Lock
  // therefore delays the audio callback.
  std::lock_guard<std::mutex> L(Mutex);
  const uint32_t Size = GetBytes();
  if (!IsPlaying() || Size == 0) {
    // Unsigned 8-bit PCM has its midpoint at 0x80; for the other formats silence is all zeros.
    std::memset(Out, Format.FormatTag == wfPCM && Format.BitsPerSample == 8 ? 0x80 : 0, Bytes);
    return;
  }
  uint32_t At = Cursor.load(std::memory_order_relaxed);
  while (Bytes > 0) {
    // Copies up to the end of the ring, then goes on from its start. With 1000 bytes and the
    // cursor at 900, a read of 300 takes 100, then 200, and leaves the cursor at 200. A request
    // longer than the ring repeats it.
    const uint32_t Part = std::min(Bytes, Size - At);
    std::memcpy(Out, Data.data() + At, Part);
    Out += Part;
    Bytes -= Part;
    At = (At + Part) % Size;
  }
  Cursor.store(At, std::memory_order_release);
}

// --- the fake backend

void TFakeDirectSoundRing::Advance(uint32_t Frames) {
  // 100 frames of 16-bit stereo, 4 bytes each, make 400 bytes. The ring must be unlocked by now,
  // since Read takes the same mutex. While stopped, the silence from Read is still added to Heard.
  const uint32_t Bytes = Frames * Format.BlockAlign;
  Scratch.resize(Bytes);
  Read(Scratch.data(), Bytes);
  Heard.insert(Heard.end(), Scratch.begin(), Scratch.end());
}

void TFakeDirectSoundRing::SetCursor(uint32_t Offset) {
  // Wraps the offset, so 1200 in a ring of 1000 bytes becomes 200; the test for an empty ring
  // avoids a division by zero.
  Cursor.store(GetBytes() == 0 ? 0 : Offset % GetBytes(), std::memory_order_release);
}

std::vector<uint8_t> TFakeDirectSoundRing::TakePlayed() {
  std::vector<uint8_t> Result;
  // The swap leaves Heard empty, so the next call returns just what was played since this one.
  Result.swap(Heard);
  return Result;
}

namespace {

// A primary buffer only keeps its format.
class TPrimaryBuffer : public TDirectSoundBuffer {
public:
  explicit TPrimaryBuffer(uint32_t SetFormatResult) : SetFormatResult(SetFormatResult) {}
  uint32_t SetFormat(const TWaveFormat& NewFormat) override {
    // A result set by the test wins over the format check, and the stored format changes only on
    // success.
    if (SetFormatResult != dsOK) return SetFormatResult;
    uint16_t SDLFormat = 0;
    bool Widen = false;
    if (!SDLAudio::SampleFormatFor(NewFormat, SDLFormat, Widen)) return dsErrBadFormat;
    Format = NewFormat;
    return dsOK;
  }
  uint32_t Lock(uint32_t, uint32_t, uint8_t*& Region1, uint32_t& Bytes1, uint8_t*& Region2, uint32_t& Bytes2,
                uint32_t) override {
    Region1 = Region2 = nullptr;
    Bytes1 = Bytes2 = 0;
    return dsErrInvalidCall;
  }
  uint32_t Unlock(uint8_t*, uint32_t, uint8_t*, uint32_t) override { return dsErrInvalidCall; }
  uint32_t Play(uint32_t, uint32_t, uint32_t) override { return dsOK; }
  uint32_t Stop() override { return dsOK; }
  uint32_t GetCurrentPosition(uint32_t& PlayCursor, uint32_t& WriteCursor) override {
    PlayCursor = WriteCursor = 0;
    return dsOK;
  }
  TWaveFormat Format;

private:
  uint32_t SetFormatResult;
};

// What a secondary buffer description must hold.
uint32_t CheckSecondary(const TSoundBufferDesc& Desc) {
  if (Desc.Format == nullptr || Desc.BufferBytes == 0) return dsErrInvalidParameter;
  uint16_t SDLFormat = 0;
  bool Widen = false;
  if (!SDLAudio::SampleFormatFor(*Desc.Format, SDLFormat, Widen)) return dsErrBadFormat;
  // The ring must hold whole frames, or the wrap would split one: with a BlockAlign of 4, 4096
  // bytes pass and 4098 are refused.
  if (Desc.BufferBytes % Desc.Format->BlockAlign != 0) return dsErrInvalidParameter;
  return dsOK;
}

// Fake objects count themselves alive, so that tests see every one released.
template <class T>
class TCounted : public T {
public:
  template <class... A>
  explicit TCounted(std::atomic<int32_t>& Live, A&&... Args) : T(std::forward<A>(Args)...), Live(Live) {
    // Counted only after the base class has been constructed, so a constructor that throws leaves
    // the count unchanged.
    Live.fetch_add(1);
  }
  ~TCounted() override { Live.fetch_sub(1); }

private:
  std::atomic<int32_t>& Live;
};

// Results are looked up in System at each call, so a test can change them after the device exists.
// The system is held by reference and must outlive the device.
class TFakeDirectSoundDevice : public TDirectSoundDevice {
public:
  explicit TFakeDirectSoundDevice(TFakeDirectSoundSystem& System) : System(System) {}
  uint32_t GetCaps(TDirectSoundCaps& Caps) override {
    if (System.CapsResult != dsOK) return System.CapsResult;
    Caps = {0, 4000, 192000};
    return dsOK;
  }
  uint32_t SetCooperativeLevel(void*, uint32_t Level) override {
    System.LastLevel = Level;
    return System.CooperativeResult;
  }
  uint32_t CreateSoundBuffer(const TSoundBufferDesc& Desc, std::unique_ptr<TDirectSoundBuffer>& Result) override {
    if (Desc.Flags & dsbPrimaryBuffer) {
      if (System.PrimaryResult != dsOK) return System.PrimaryResult;
      // The SetFormat result is copied into the buffer here; changing it in the system later
      // affects only primary buffers created afterwards.
      Result = std::make_unique<TCounted<TPrimaryBuffer>>(System.LiveObjects, System.SetFormatResult);
      return dsOK;
    }
    if (System.SecondaryResult != dsOK) return System.SecondaryResult;
    if (const uint32_t Check = CheckSecondary(Desc); Check != dsOK) return Check;
    System.LastSecondaryDesc = Desc;
    // The larger period wins: asking for 256 frames with a LeastPeriod of 512 gives a ring that
    // reports 512.
    auto Ring = std::make_unique<TCounted<TFakeDirectSoundRing>>(System.LiveObjects, *Desc.Format, Desc.BufferBytes,
                                                                 std::max(Desc.PeriodFrames, System.LeastPeriod));
    // A plain pointer for the test; the caller owns the ring, so it is valid only until the caller
    // releases the buffer.
    System.LastRing = Ring.get();
    Result = std::move(Ring);
    return dsOK;
  }

private:
  TFakeDirectSoundSystem& System;
};

} // namespace

uint32_t TFakeDirectSoundSystem::Create(const TGUID* Guid, std::unique_ptr<TDirectSoundDevice>& Result) {
  // The request is recorded before any result is decided, so a test can see it even when Create
  // fails.
  LastWasDefault = Guid == nullptr || Guid->IsZero();
  LastGuid = Guid != nullptr ? *Guid : TGUID{};
  if (CreateResult != dsOK) return CreateResult;
  if (!LastWasDefault &&
      std::none_of(Devices.begin(), Devices.end(), [&](const auto& D) { return D.Guid == *Guid; }))
    return dsErrNoDriver;
  Result = std::make_unique<TCounted<TFakeDirectSoundDevice>>(LiveObjects, *this);
  return dsOK;
}

uint32_t TFakeDirectSoundSystem::Enumerate(TDirectSoundEnumCallback Callback, void* Context) {
  if (EnumerateResult != dsOK) return EnumerateResult;
  if (!Callback(nullptr, "Primary device", "", Context)) return dsOK;
  for (const auto& D : Devices)
    if (!Callback(&D.Guid, D.Description, "", Context)) break;
  return dsOK;
}

// --- the SDL2 backend

TGUID SoundGUIDFromName(const std::string& Name, int32_t Occurrence) {
  // Two 64-bit FNV-1a hashes of the name (and the occurrence), with different
  // starting values, make the 16 bytes; version 5 and the standard variant.
  auto Hash = [&](uint64_t H) {
    auto Mix = [&H](uint8_t Byte) {
      H ^= Byte;
      H *= 0x100000001B3ull;
    };
    for (const char C : Name) Mix(static_cast<uint8_t>(C));
    // The occurrence goes in as four bytes, lowest first, by shifts rather than by memory layout,
    // so the byte order of the machine does not matter.
    for (int32_t I = 0; I < 4; ++I) Mix(static_cast<uint8_t>(static_cast<uint32_t>(Occurrence) >> (8 * I)));
    return H;
  };
  const uint64_t A = Hash(0xCBF29CE484222325ull), B = Hash(0x84222325CBF29CE4ull);
  TGUID G;
  G.D1 = static_cast<uint32_t>(A >> 32);
  G.D2 = static_cast<uint16_t>(A >> 16);
  // The low 12 bits of A stay and the top digit becomes the version: 0xABCD turns into 0x5BCD.
  G.D3 = static_cast<uint16_t>((A & 0x0FFF) | 0x5000);
  for (int32_t I = 0; I < 8; ++I) G.D4[I] = static_cast<uint8_t>(B >> (8 * (7 - I)));
  // The top two bits become binary 10 for the variant, so 0xFF turns into 0xBF.
  G.D4[0] = static_cast<uint8_t>((G.D4[0] & 0x3F) | 0x80);
  return G;
}

namespace {

// SDL's playback devices with their GUIDs (audio acquired by the caller).
std::vector<std::pair<TGUID, std::string>> SDLDevicesWithGUIDs() {
  std::vector<std::pair<TGUID, std::string>> Result;
  std::map<std::string, int32_t> Seen;
  const int Count = SDL_GetNumAudioDevices(0);
  for (int I = 0; I < Count; ++I) {
    const char* Name = SDL_GetAudioDeviceName(I, 0);
    const std::string Text = Name != nullptr ? Name : "";
    // A name not seen before starts at 0 in the map, so two devices called "USB" get occurrences 0
    // and 1, in SDL's order, and hence different GUIDs.
    Result.emplace_back(SoundGUIDFromName(Text, Seen[Text]++), Text);
  }
  return Result;
}

// The SDL device opens at the first Play, so that its sound begins with the
// ring (its thread would otherwise play silence until then); the description
// was tried at creation.
class TSDLDirectSoundRing : public TDirectSoundRing {
public:
  // The ring takes its own reference to SDL audio, so it does not depend on the device object that
  // created it staying alive.
  TSDLDirectSoundRing(const TWaveFormat& Format, uint32_t Bytes, uint32_t PeriodFrames, const std::string& Name)
      : TDirectSoundRing(Format, Bytes, PeriodFrames), Name(Name) {
    SDLAudio::Acquire();
  }
  ~TSDLDirectSoundRing() override {
    // Closing ends the callback before the ring and Narrow, which it uses, are destroyed.
    if (ID != 0) SDL_CloseAudioDevice(ID);
    SDLAudio::Release();
  }

  // Opens the SDL device paused, for the period asked at creation; the period
  // becomes the one SDL gives. Keep false closes it again (a trial).
  uint32_t OpenDevice(bool Keep) {
    uint16_t SDLFormat = 0;
    if (!SDLAudio::SampleFormatFor(Format, SDLFormat, Widen)) return dsErrBadFormat;
    SDL_AudioSpec Want{};
    Want.freq = static_cast<int>(Format.SamplesPerSec);
    Want.format = SDLFormat;
    Want.channels = static_cast<uint8_t>(Format.Channels);
    Want.samples = SDLAudio::PeriodOf(Asked);
    Want.callback = &Callback;
    Want.userdata = this;
    SDL_AudioSpec Have{};
    // Only the buffer length may differ from the request; SDL converts rate, format and channels
    // itself, so the callback can count on the format in Want.
    const SDL_AudioDeviceID Opened =
        SDL_OpenAudioDevice(Name.empty() ? nullptr : Name.c_str(), 0, &Want, &Have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (Opened == 0) return dsErrNoDriver;
    // Set in the trial as well, so GetPeriodFrames already gives SDL's answer before the first
    // Play.
    Period = Have.samples;
    if (!Keep) {
      SDL_CloseAudioDevice(Opened);
      return dsOK;
    }
    // Have.size counts 4-byte samples and Narrow needs 3 bytes for each: 8192 bytes give 6144. It
    // is sized here, while the device is still paused, so the callback need not allocate.
    if (Widen) Narrow.resize(Have.size / 4 * 3);
    ID = Opened;
    return dsOK;
  }

  uint32_t Play(uint32_t Reserved1, uint32_t Priority, uint32_t Flags) override {
    // The device is opened once and reused after Stop. If opening fails, ID stays 0 and the ring
    // stays stopped, so a later Play tries again.
    if (ID == 0 && OpenDevice(true) != dsOK) return dsErrGeneric;
    // The ring is marked as playing before the device is unpaused; otherwise the first callback
    // could deliver silence.
    TDirectSoundRing::Play(Reserved1, Priority, Flags);
    SDL_PauseAudioDevice(ID, 0);
    return dsOK;
  }
  uint32_t Stop() override {
    TDirectSoundRing::Stop();
    if (ID != 0) SDL_PauseAudioDevice(ID, 1);
    return dsOK;
  }

private:
  static void SDLCALL Callback(void* User, Uint8* Stream, int Length) {
    auto& Self = *static_cast<TSDLDirectSoundRing*>(User);
    if (!Self.Widen) {
      Self.Read(Stream, static_cast<uint32_t>(Length));
      return;
    }
    // Limits the count to what Narrow holds, so that Read cannot write past its end.
    const uint32_t Samples = std::min<uint32_t>(static_cast<uint32_t>(Length) / 4,
                                                static_cast<uint32_t>(Self.Narrow.size() / 3));
    Self.Read(Self.Narrow.data(), Samples * 3);
    SDLAudio::Widen24(Self.Narrow.data(), Samples, Stream);
  }

  std::string Name;
  // Initialised after the base class, so it takes the period passed to the constructor. It is kept
  // apart because OpenDevice overwrites Period, and the second opening must ask for the original
  // value.
  uint32_t Asked = Period; // the period asked at creation
  SDL_AudioDeviceID ID = 0;
  bool Widen = false;
  std::vector<uint8_t> Narrow; // one callback's 24-bit samples
};

class TSDLDirectSoundDevice : public TDirectSoundDevice {
public:
  explicit TSDLDirectSoundDevice(const std::string& Name) : Name(Name) {}
  // Gives back the reference that TSDLDirectSoundSystem::Create acquired; the constructor takes
  // none of its own.
  ~TSDLDirectSoundDevice() override { SDLAudio::Release(); }
  uint32_t GetCaps(TDirectSoundCaps& Caps) override {
    // SDL converts what it is given: mono and stereo, 8 and 16 bits all play.
    Caps = {dscPrimaryMono | dscPrimaryStereo | dscPrimary8Bit | dscPrimary16Bit, 4000, 192000};
    return dsOK;
  }
  uint32_t SetCooperativeLevel(void*, uint32_t) override { return dsOK; }
  uint32_t CreateSoundBuffer(const TSoundBufferDesc& Desc, std::unique_ptr<TDirectSoundBuffer>& Result) override {
    if (Desc.Flags & dsbPrimaryBuffer) {
      Result = std::make_unique<TPrimaryBuffer>(dsOK);
      return dsOK;
    }
    if (const uint32_t Check = CheckSecondary(Desc); Check != dsOK) return Check;
    auto Ring = std::make_unique<TSDLDirectSoundRing>(*Desc.Format, Desc.BufferBytes, Desc.PeriodFrames, Name);
    // Opens and closes the device once, so that an unusable format or device is reported here and
    // not at the first Play. On failure the ring is destroyed and Result is left untouched.
    if (const uint32_t Tried = Ring->OpenDevice(false); Tried != dsOK) return Tried;
    Result = std::move(Ring);
    return dsOK;
  }

private:
  std::string Name; // empty for the default device
};

} // namespace

uint32_t TSDLDirectSoundSystem::Create(const TGUID* Guid, std::unique_ptr<TDirectSoundDevice>& Result) {
  if (!SDLAudio::Acquire()) return dsErrNoDriver;
  std::string Name;
  if (Guid != nullptr && !Guid->IsZero()) {
    bool Found = false;
    for (const auto& [G, Text] : SDLDevicesWithGUIDs())
      if (G == *Guid) {
        Name = Text;
        Found = true;
        break;
      }
    if (!Found) {
      // No device object exists yet to release the reference, so this path must do it.
      SDLAudio::Release();
      return dsErrNoDriver;
    }
  }
  Result = std::make_unique<TSDLDirectSoundDevice>(Name); // keeps the reference
  return dsOK;
}

uint32_t TSDLDirectSoundSystem::Enumerate(TDirectSoundEnumCallback Callback, void* Context) {
  if (!SDLAudio::Acquire()) return dsErrNoDriver;
  const auto Devices = SDLDevicesWithGUIDs();
  // The list holds copies of the names, so SDL audio can be released before the callbacks run. The
  // GUID pointers they receive point into this list and end with it.
  SDLAudio::Release();
  if (!Callback(nullptr, "Primary device", "", Context)) return dsOK;
  for (const auto& [G, Text] : Devices)
    if (!Callback(&G, Text, "", Context)) break;
  return dsOK;
}

TDirectSoundSystem& DefaultDirectSoundSystem() {
  static TSDLDirectSoundSystem System;
  return System;
}

} // namespace Platform
